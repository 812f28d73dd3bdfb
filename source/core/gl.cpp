// gl.cpp - the OpenGL presenter.
//
// Library calls: SDL_GL_SetAttribute, SDL_SetVideoMode, SDL_GetVideoSurface, SDL_WasInit,
// SDL_GL_SwapBuffers; glViewport, glMatrixMode, glLoadIdentity, gluOrtho2D,
// glRasterPos2i, glWindowPos2i, glPixelZoom, glDrawPixels.
//
// A frame is one glDrawPixels of the client's R, G, B, A bytes as they lie in memory; the
// pixel zoom of (1, -1) lays the rows downward from the raster position, so the surface's
// first row is shown on top without reordering memory.

#ifndef __EMSCRIPTEN__
#include <GL/gl.h>
#include <GL/glu.h>
#endif

#include "core/internal.h"
#include "qel_gl.h"
#include "qel_system.h"
#include "core/layer_hooks.h"
#include "core/web.h"

namespace qel {

namespace detail {
bool gl_switch_full = false;
}

namespace gl {

SDL_Surface* front = nullptr;
bool fullscreen_ = false;
SDL_Surface* copy_surf = nullptr;

namespace {

// Full screen, a surface is centred vertically: its top row goes to window row
// (screen + surface) / 2 counted from the bottom. That is row 760 for 720 rows on an
// 800-row screen and row 1140 for 1080 rows on a 1200-row screen; a fixed row per surface
// height would push the picture's top out of any other screen. A surface taller than the
// screen starts at the top row.
int fullscreen_top_row(int screen_height, int surface_height)
{
    if (surface_height >= screen_height)
        return screen_height;
    return static_cast<int>((static_cast<long long>(screen_height) + surface_height) / 2);
}

// glDrawPixels reads width x height x 4 bytes from the buffer; anything else would be
// read past its end, or is an empty picture that gluOrtho2D rejects.
bool drawable(const qel::video::Surface* surface)
{
    return surface != nullptr && surface->buffer != nullptr && surface->width > 0 && surface->height > 0 &&
           surface->bytes_per_pixel == 4;
}

// `front` when it is still SDL's current OpenGL screen. SDL_Quit frees the screen surface
// without telling us, and a 2D mode switch leaves no OpenGL context behind, so the
// pointer alone is not enough. It is compared before anything is read through it.
SDL_Surface* live_front()
{
    if (front == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0 || front != SDL_GetVideoSurface())
        return nullptr;
    return (front->flags & SDL_OPENGL) != 0 ? front : nullptr;
}

// Before every video-mode call: the attributes apply to the context that call makes.
void set_attributes()
{
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
}

} // namespace

qel::video::Surface* init_gl_buffer(int width, int height)
{
    qel::video::Surface* client = qel::video::newSurface(width, height);
    set_attributes();
    front = SDL_SetVideoMode(width, height, 32, SDL_OPENGL);
    qel::system::width = width;
    qel::system::height = height;
    return client;
}

void toggle_fullscreen()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    set_attributes();
    const bool was_full = detail::gl_switch_full;
    detail::gl_switch_full = !was_full;
    front =
        SDL_SetVideoMode(qel::system::width, qel::system::height, 32,
                         (was_full ? SDL_OPENGL : SDL_OPENGL | SDL_FULLSCREEN) | detail::view_switch_flags(!was_full));
    fullscreen_ = !fullscreen_;
    if (front != nullptr) {
        qel::system::width = front->w;
        qel::system::height = front->h;
    }
}

void swap_gl_buffers()
{
    if (live_front() != nullptr)
        SDL_GL_SwapBuffers();
}

void draw_surface(qel::video::Surface* surface)
{
    SDL_Surface* screen = live_front();
    if (screen == nullptr || !drawable(surface))
        return;
    qel::detail::input_frame_presented(*surface);
#ifdef __EMSCRIPTEN__
    // WebGL has no glDrawPixels: the same picture through a texture (web.cpp).
    qel::detail::web_draw_surface(screen->w, screen->h,
                                  fullscreen_ ? fullscreen_top_row(screen->h, surface->height) : screen->h, *surface);
#else
    glViewport(0, 0, screen->w, screen->h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, static_cast<double>(surface->width), 0.0, static_cast<double>(surface->height));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    if (fullscreen_)
        glWindowPos2i(0, fullscreen_top_row(screen->h, surface->height));
    else
        glRasterPos2i(0, surface->height); // the viewport's top-left corner, whatever the sizes
    glPixelZoom(1.0f, -1.0f);
    glDrawPixels(surface->width, surface->height, GL_RGBA, GL_UNSIGNED_BYTE, surface->buffer);
#endif
}

} // namespace gl
} // namespace qel
