// view_scale.h - the view's 2D scaler (view_scale.cpp): a framebuffer converted for the
// screen and widened into a window of any size, and the code path of the widening, which
// tests choose on its own (the row conversion has its own in core/present.h). Not
// installed.
#ifndef QEL_VIEW_SCALE_H
#define QEL_VIEW_SCALE_H

#include <SDL.h>

#include "core/present.h"
#include "qel_view.h"
#include "simd/simd.h"

namespace qel {
namespace view {
namespace detail {

// Writes the picture of `fb` placed at viewport `v` into `to` (32 bits a pixel, `pitch`
// bytes a row, w x h): window pixel (x, y) inside `v` shows framebuffer pixel
// ((x - v.x) * fb.width / v.width, (y - v.y) * fb.height / v.height), converted for
// `order` with present.h's row conversion (`extra` in the bits outside the colour masks;
// the raw pixels for `other`); every pixel outside `v` is `black`.
void scale_into(Uint8* to, int pitch, int w, int h, const qel::video::Surface& fb, const Viewport& v,
                qel::detail::present::ScreenOrder order, Uint32 extra, Uint32 black);

// The code paths of the widening. The fastest one the build and the processor have is
// used unless a test chooses another; every path gives the same pixels.
using Path = qel::detail::simd::Path;

// The path scale_into widens with now.
Path current_path();

// For tests: makes scale_into widen with `path`; false (and nothing changed) when it is
// not available. Not meant to be called while another thread presents.
bool use_path(Path path);

} // namespace detail
} // namespace view
} // namespace qel

#endif
