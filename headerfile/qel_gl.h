// qel_gl.h - the OpenGL presenter: an OpenGL window showing a client surface with
// glDrawPixels, windowed or full screen.
//
// A run on the OpenGL path:
//   qel::system::init_system();
//   qel::video::Surface* fb = qel::gl::init_gl_buffer(640, 480);   // opens the window
//   each frame: draw into fb->buffer, then qel::gl::draw_surface(fb); qel::gl::swap_gl_buffers();
//   qel::system::stop_system();
// Every call is made on the thread that opened the window (it owns the OpenGL context).
// The presenter keeps no texture or other OpenGL object: each frame is sent as pixels.
#ifndef QEL_GL_H
#define QEL_GL_H

#include <SDL.h>

#include "qel_video.h"

namespace qel {
namespace gl {

// The OpenGL window's screen surface, set by init_gl_buffer and toggle_fullscreen; null
// when the last of them could not set its video mode (SDL_GetError says why).
extern SDL_Surface* front;

// True after an odd number of toggle_fullscreen calls; selects draw_surface's full-screen
// placement. Not reset by init_gl_buffer or stop_system.
extern bool fullscreen_;

// Free for the client; the library never touches it.
extern SDL_Surface* copy_surf;

// Opens a width x height OpenGL window (double-buffered, at least 5/6/5 bits of red,
// green and blue and a 16-bit depth buffer; whatever the client set for these before is
// overridden) and returns a new client surface of that size, all bytes 0; the caller
// deletes it. Sets qel::system::width and height to the size asked for, even when the
// mode cannot be set. No caption is set.
// The surface is made before the window is opened, so a size whose memory cannot be had
// throws qel::Exception("Could not allocate Memory!") with no window opened and no global
// changed. When the video mode cannot be set the surface is still returned and `front` is
// null; draw_surface and swap_gl_buffers then do nothing, and toggle_fullscreen tries again.
qel::video::Surface* init_gl_buffer(int width, int height);

// Switches the OpenGL window between windowed and full screen at the size in
// qel::system::width and height. The first switch of the process asks for full screen,
// each later one for the other mode, whatever mode the window is in and whether or not
// the last switch succeeded; fullscreen_ is negated every time. On success
// qel::system::width and height become the new screen surface's size (which may differ
// from the size asked for); when the mode cannot be set `front` is null and they stay.
// This switch's state is its own: qel::system::toggle_fullscreen neither reads nor
// changes it. Does nothing while SDL's video service is not running.
void toggle_fullscreen();

// Shows the back buffer. Does nothing when no OpenGL window is open (front null, after
// stop_system, or after the window was switched to a 2D mode).
void swap_gl_buffers();

// Draws `surface` into the back buffer at 1:1 scale, its first row on top; clears nothing
// and swaps nothing. The viewport is the whole window; the projection follows the surface.
// Windowed, the surface's top-left corner is the window's top-left corner. Full screen
// (fullscreen_ true), it is drawn from the left edge, centred vertically: its top row is
// window row (screen height + surface height) / 2 counted from the bottom, which puts
// 720-row surfaces at row 760 on 800-row screens and 1080-row surfaces at row 1140 on
// 1200-row screens; a surface taller than the screen starts at the screen's top row and
// loses its bottom rows. Parts outside the window are clipped. Pixels are drawn as they
// are, alpha included (no blending). Leaves the matrix mode at GL_MODELVIEW and the pixel
// zoom at (1, -1).
// Draws nothing, and makes no OpenGL call, when no OpenGL window is open (see
// swap_gl_buffers) or `surface` cannot be drawn: null, no buffer, a width or height under
// 1, or bytes_per_pixel other than 4.
void draw_surface(qel::video::Surface* surface);

} // namespace gl
} // namespace qel

#endif
