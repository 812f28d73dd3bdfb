// web.h - what qel does differently in the browser (emscripten); see web.cpp. Not installed.
#ifndef QEL_WEB_H
#define QEL_WEB_H
#ifdef __EMSCRIPTEN__

#include <SDL.h>

#include "qel_video.h"

namespace qel {
namespace internal {

// Makes a screen surface from SDL_SetVideoMode describe the browser's screen fully: its
// pixels are R, G, B, A bytes (the canvas's order), and the shifts say so too (emscripten
// leaves them 0). Null is ignored.
void web_adopt_screen(SDL_Surface* screen);

// The OpenGL presenter's frame: `surface` 1:1 with its top row at window row `top_row`
// (counted from the bottom, as OpenGL counts) of a `screen_w` x `screen_h` window, drawn as
// a texture on a quad, since WebGL has no glDrawPixels. False when WebGL refused.
bool web_draw_surface(int screen_w, int screen_h, int top_row, const qel::video::Surface& surface);

} // namespace internal
} // namespace qel

#endif
#endif
