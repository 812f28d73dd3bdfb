// web.h - what qel does differently in the browser (emscripten); see web.cpp. Not installed.
#ifndef QEL_WEB_H
#define QEL_WEB_H
#ifdef __EMSCRIPTEN__

#include <SDL.h>

#include <string>

#include "qel_video.h"

namespace qel {
namespace detail {

// Makes a screen surface from SDL_SetVideoMode describe the browser's screen fully: its
// pixels are R, G, B, A bytes (the canvas's order), and the shifts say so too (emscripten
// leaves them 0). Null is ignored.
void web_adopt_screen(SDL_Surface* screen);

// Pictures that WebGL draws as a texture on a quad with a GLES2 program, since it has
// neither glDrawPixels nor fixed-function drawing: the OpenGL presenter's and the OpenGL
// view's, each with a texture of its own in the current context.
enum class WebPicture { presenter = 0, view = 1 };

// Where and how web_draw draws a picture: scaled into the rectangle, window pixel (X, Y)
// (from the rectangle's top-left corner) showing picture pixel
// (X * picture_width / width, Y * picture_height / height), as the scaled view's 2D path
// picks it; a rectangle of the picture's size shows it 1:1.
struct WebQuad {
    // The window rectangle the quad fills, as glViewport takes it (rows from the bottom).
    int x = 0, y = 0, width = 0, height = 0;
    // The window cleared to black first, and the picture blended over black by its alpha
    // (opaque), whatever the client's scissor, blending, depth test or colour mask;
    // otherwise its pixels go to the window as they are, through those settings.
    bool over_black = false;
};

// Puts `surface`'s pixels (R, G, B, A bytes) into the picture's texture. False when WebGL
// refused.
bool web_upload(WebPicture which, const qel::video::Surface& surface);
// The picture's texture in the current context holds a picture of width x height.
bool web_holds(WebPicture which, int width, int height);
// Draws the picture as web_upload left it. WebGL's state is left as it was.
bool web_draw(WebPicture which, const WebQuad& quad);

// The OpenGL presenter's frame: `surface` 1:1 with its top row at window row `top_row`
// (counted from the bottom, as OpenGL counts) of a `screen_w` x `screen_h` window.
bool web_draw_surface(int screen_w, int screen_h, int top_row, const qel::video::Surface& surface);

// Before SDL_CloseAudio: the browser's SDL would cancel its pending audio timer without
// releasing the hold it keeps on the page's runtime, so a program that closed its audio
// would never end. The timer is left to fire (it finds the audio closed and does nothing).
void web_release_audio_timers();

// Offers the picture just saved at `file` in the page's file system to the user as a
// download, unless it is under /tmp/. Nothing outside a page (under node).
void web_offer_download(const std::string& file);

} // namespace detail
} // namespace qel

#endif
#endif
