// view_web.cpp - the view's browser half: the OpenGL view drawn with WebGL, reading the
// back buffer. Built in the browser only; the desktop builds view_gl.cpp, which defines
// the same list (view_internal.h).
//
// Library calls: glGetIntegerv, glPixelStorei, glReadPixels; the texture and the quad are
// core/web.cpp's (web_upload, web_holds, web_draw).
//
// WebGL has no fixed-function drawing: the view's texture is drawn on a quad at the
// viewport by web.cpp's GLES2 program, whose fragment shader picks each window pixel's
// texel by the 2D rule and blends over black. web.cpp keeps one texture a context, so
// the view's own texture state (GlView) goes unused here. Emscripten's SDL has neither
// swap control nor an event filter (and its canvas sends no resize events).

#include <GL/gl.h>

#include "core/web.h"
#include "view/view_internal.h"

namespace qel {
namespace view {
namespace detail {

namespace web = qel::detail;

bool upload(GlView&, const qel::video::Surface& fb)
{
    return web::web_upload(web::WebPicture::view, fb);
}

bool texture_holds(const GlView&, int w, int h)
{
    return web::web_holds(web::WebPicture::view, w, h);
}

void draw_texture(const GlView&, int, int window_height, int, int, const Viewport& v)
{
    web::WebQuad quad;
    quad.over_black = true;
    if (v.width > 0 && v.height > 0) {
        quad.x = v.x;
        quad.y = window_height - v.y - v.height; // OpenGL counts rows from the bottom
        quad.width = v.width;
        quad.height = v.height;
    }
    web::web_draw(web::WebPicture::view, quad);
}

void read_back_buffer(int width, int height, Uint32* rows)
{
    GLint alignment = 4; // WebGL has no attribute stack, and no other packing setting
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}

void request_swap_control(bool)
{}

bool has_swap_control()
{
    return false;
}

bool swap_control_is(bool)
{
    return false;
}

void watch_events(void (*)(const SDL_Event&))
{}

} // namespace detail
} // namespace view
} // namespace qel
