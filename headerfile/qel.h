// qel.h - everything qel offers, in one include: #include <qel/qel.h>
#ifndef QEL_H
#define QEL_H

#include "qel_error.h"
#include "qel_types.h"
#include "qel_video.h"
#include "qel_system.h"

#endif
