// internal.h - state shared between qel's own source files; not installed.
#ifndef QEL_INTERNAL_H
#define QEL_INTERNAL_H

#include <SDL.h>

namespace qel {
namespace detail {

// Whether SDL's surface `s` holds its rows: pitch (bytes from one row to the next) at least
// w pixels' worth. SDL 1.2 keeps the pitch in 16 bits, so a 4-byte surface wider than 16383
// pixels gets a wrapped one (20000 gives 14464, 16384 gives 0) with only h * pitch bytes
// behind it: nothing may write a row of such a surface, SDL's own fill and blit included.
// Every path that writes a screen asks this first, after every mode change.
inline bool rows_fit(const SDL_Surface* s)
{
    return s != nullptr && s->format != nullptr && s->w >= 0 && s->h >= 0 &&
           static_cast<long long>(s->pitch) >= static_cast<long long>(s->w) * s->format->BytesPerPixel;
}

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
