// qel.h - everything qel offers, in one include: #include <qel/qel.h>
#ifndef QEL_H
#define QEL_H

#include "qel_error.h"
#include "qel_types.h"
#include "qel_video.h"
#include "qel_system.h"
#include "qel_gl.h"
#include "qel_event.h"
#include "qel_joystick.h"
#include "qel_font.h"
#include "qel_scanner.h"
#include "qel_token.h"
#include "qel_fbrowse.h"
#include "qel_text.h"
#include "qel_compare.h"
#include "qel_image.h"
#include "qel_draw.h"
#include "qel_view.h"
#include "qel_sound.h"
#include "qel_input.h"

#endif
