// internal.h - state shared between qel's own source files; not installed.
#ifndef QEL_INTERNAL_H
#define QEL_INTERNAL_H

namespace qel {
namespace detail {

// True between a successful qel::system::init_system and the next stop_system. SDL's own
// answer (SDL_WasInit) cannot be trusted for this: one SDL 1.2 implementation does not
// report its timer service there.
extern bool sdl_started;

// How many times init_system has succeeded: a timer made in an earlier start-up was ended
// by the stop_system after it.
extern unsigned start_ups;

// The direction the last full-screen switch asked for (true: full screen), one for the 2D
// window's qel::system::toggle_fullscreen (defined and written in system.cpp) and one for
// the OpenGL window's qel::gl::toggle_fullscreen (gl.cpp). Both start false and outlive
// stop_system; tests set them back to false to start each case as a fresh process would.
extern bool window_switch_full;
extern bool gl_switch_full;

} // namespace detail
} // namespace qel

#endif
