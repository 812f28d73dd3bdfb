// qel_system.h - SDL start-up and shut-down, the 2D window and its framebuffer.
//
// A run on the 2D path:
//   qel::system::init_system();
//   qel::video::Surface* fb = qel::system::init_surface(640, 480);   // opens the window
//   each frame: draw into fb->buffer, then qel::system::copy_surface(*fb);
//   qel::system::stop_system();
// or, instead of a client surface, draw through direct_system_memory() and swap_memory().
#ifndef QEL_SYSTEM_H
#define QEL_SYSTEM_H

#include <SDL.h>

#include "qel_video.h"

// The 2D window's screen surface and the staging surface, in the staging pixel format
// (R, G, B, A bytes), through which frames are presented.
extern SDL_Surface* dst_surf;
extern SDL_Surface* copy_surf;

namespace qel {
namespace system {

extern int width; // logical window size, written by init_surface and qel::gl
extern int height;
extern int flags; // free for the client; the library never touches it

// Starts SDL's timer and video services; false when SDL cannot start.
bool init_system();

// Frees the staging surface and shuts SDL down (closing the window, ending timers).
// Clears dst_surf, copy_surf and qel::video::s. Always 0; safe to call twice.
int stop_system();

// Milliseconds since SDL was started.
Uint32 tick_system();

// Opens a width x height window captioned "[qel]" and returns a new client surface of
// that size, all bytes 0; the caller deletes it. On failure writes the error's message
// and a newline to stderr and throws qel::Exception: "Could not allocate Memory!" or
// "Error could not create Generic Surface".
qel::video::Surface* init_surface(int width, int height);

// Shows `surface` in the window, each pixel blended over black by its A byte.
// `surface` must have a buffer (a null buffer fails an assertion). Returns false and shows
// nothing when its geometry is not the window's (width x height, 4 bytes a pixel), no
// window is open, or the window's rows do not fit SDL's pitch (SDL 1.2 counts a row's bytes
// in 16 bits: a 32-bit screen wider than 16383 pixels gets a wrapped one, and nothing is
// written into it). Presenting copies nothing and allocates nothing, except the first time
// a client buffer or geometry is seen.
bool copy_surface(qel::video::Surface& surface);

// The staging surface's own pixels (rows of width x 4 bytes, R, G, B, A) for drawing
// directly; present them with swap_memory(). Null when no window is open.
void* direct_system_memory();

// Shows the staging surface's own pixels. Does nothing when no window is open or its rows
// do not fit SDL's pitch (as for copy_surface).
void swap_memory();

// Switches the 2D window between windowed and full screen; the first switch of the
// process asks for full screen. The staging surface and the width/height globals stay.
void toggle_fullscreen();

// A new surface in the staging format, or null (SDL_GetError says why); free it with
// SDL_FreeSurface.
SDL_Surface* CreateBuffer(unsigned long width, unsigned long height);

// Does nothing.
void check_callbacks();

} // namespace system
} // namespace qel

#endif
