// view_internal.h - what the view's files share: the state the window keeps for the OpenGL
// view, and the one function list of the view's platform half, defined once on the
// desktop (view_gl.cpp: OpenGL, SDL's event filter, swap control) and once in the browser
// (view_web.cpp: WebGL through core/web.cpp; no event filter, no swap control). CMake
// builds one of the two. view.cpp keeps the window and hands everything these need in (the
// viewport, the window's size, this state), so neither calls back into it. Not installed.
#ifndef QEL_VIEW_INTERNAL_H
#define QEL_VIEW_INTERNAL_H

#include <SDL.h>

#include "qel_view.h"

namespace qel {
namespace view {
namespace detail {

// The state of the OpenGL view, part of view.cpp's window state.
struct GlView {
    unsigned mode = 1; // counts video-mode changes (view.cpp's set_mode and the toggles)

    // The desktop's texture, its size and the video mode it was made in (the browser's
    // lives in core/web.cpp, one a context). Zero when open_view makes a new window.
    unsigned texture = 0;
    int texture_width = 0;
    int texture_height = 0;
    unsigned texture_mode = 0;
};

// ---- the platform half: view_gl.cpp or view_web.cpp ----------------------------------------

// The framebuffer into the texture of the current video mode; false when no texture of its
// size could be made.
bool upload(GlView& gl, const qel::video::Surface& fb);

// The texture holds the current mode's picture of a w x h framebuffer.
bool texture_holds(const GlView& gl, int w, int h);

// Draws into the back buffer of the window_width x window_height window: black, then the
// texture's picture of a fb_width x fb_height framebuffer on the viewport `v` (window
// pixel X samples texel (X - v.x) * fb_width / v.width, as the 2D path does), blended over
// black by its alpha; just black when `v` is empty. Leaves the client's OpenGL state as it
// was.
void draw_texture(const GlView& gl, int window_width, int window_height, int fb_width, int fb_height,
                  const Viewport& v);

// The back buffer's width x height pixels as R, G, B, A bytes, bottom row first, into
// `rows` (width * height words). Leaves the client's pixel packing as it was.
void read_back_buffer(int width, int height, Uint32* rows);

// Asks for swap control (vsync) `on` in the next OpenGL video mode; nothing where there is
// none.
void request_swap_control(bool on);

// Whether this build's SDL can set swap control at all.
bool has_swap_control();

// Whether the current OpenGL video mode has swap control `on` (false where there is none).
bool swap_control_is(bool on);

// From now on every event SDL's event filter sees goes to `note` first, then to the filter
// that was there before (each installed once however often this is called). Nothing in the
// browser, whose SDL has no event filter (and its canvas no resize events).
void watch_events(void (*note)(const SDL_Event&));

} // namespace detail
} // namespace view
} // namespace qel

#endif
