// view_gl.cpp - the view's desktop half: the OpenGL view's texture and quad, reading the
// back buffer, swap control and SDL's event filter. Built on the desktop only; the browser
// builds view_web.cpp, which defines the same list (view_internal.h).
//
// Library calls: glGenTextures, glIsTexture, glBindTexture, glGetTexLevelParameteriv,
// glTexImage2D, glTexSubImage2D, glTexParameteri, glPush/PopAttrib,
// glPush/PopClientAttrib, glPixelStorei, glBegin/glEnd (one textured quad), glReadPixels;
// SDL_GL_Set/GetAttribute, SDL_Get/SetEventFilter.
//
// The framebuffer is uploaded into a texture sampled with GL_NEAREST and drawn as one quad
// blended over black by its alpha. The quad's texture coordinates are placed so that
// window pixel X samples texel ((X - vx) * fb_width + 1/2) / vw: the floor of that is
// exactly the 2D rule's (X - vx) * fb_width / vw, with half a step of 1 / vw to spare on
// either side for the rasteriser's rounding.

#include <GL/gl.h>

#include "view/view_internal.h"

namespace qel {
namespace view {
namespace detail {

namespace {

// The texture of the current video mode for a w x h framebuffer. A video-mode change may
// or may not have made a new OpenGL context; the texture is kept only when its name is
// still a texture of its size.
bool texture_for(GlView& gl, int w, int h)
{
    if (gl.texture != 0 && gl.texture_mode != gl.mode) {
        GLint tw = 0, th = 0;
        bool kept = glIsTexture(gl.texture) == GL_TRUE;
        if (kept) {
            glBindTexture(GL_TEXTURE_2D, gl.texture);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
            kept = tw == gl.texture_width && th == gl.texture_height;
        }
        if (!kept)
            gl.texture = 0; // it went with its context
        gl.texture_mode = gl.mode;
    }
    if (gl.texture == 0) {
        glGenTextures(1, &gl.texture);
        gl.texture_width = 0;
        gl.texture_height = 0;
        gl.texture_mode = gl.mode;
    }
    glBindTexture(GL_TEXTURE_2D, gl.texture);
    if (gl.texture_width != w || gl.texture_height != h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (glGetError() != GL_NO_ERROR)
            return false;
        gl.texture_width = w;
        gl.texture_height = h;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

// Texture coordinate (0..1 across the framebuffer) at window coordinate `at` along an axis
// where the viewport starts at `start` and is `size` long, over `fb` texels; see the top
// of the file.
double texcoord(double at, int start, int size, int fb)
{
    return ((at - 0.5 - start) * fb + 0.5) / size / fb;
}

// The chained event filter: what watch_events was given, and the filter found before it.
void (*noted)(const SDL_Event&) = nullptr;
SDL_EventFilter previous_filter = nullptr;

int filter(const SDL_Event* event)
{
    if (noted != nullptr)
        noted(*event);
    return previous_filter != nullptr && previous_filter != filter ? previous_filter(event) : 1;
}

} // namespace

bool upload(GlView& gl, const qel::video::Surface& fb)
{
    glPushAttrib(GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    const bool ready = texture_for(gl, fb.width, fb.height);
    if (ready) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fb.width, fb.height, GL_RGBA, GL_UNSIGNED_BYTE, fb.buffer);
    }
    glPopClientAttrib();
    glPopAttrib();
    return ready;
}

bool texture_holds(const GlView& gl, int w, int h)
{
    return gl.texture != 0 && gl.texture_mode == gl.mode && gl.texture_width == w && gl.texture_height == h;
}

void draw_texture(const GlView& gl, int window_width, int window_height, int fb_width, int fb_height, const Viewport& v)
{
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT |
                 GL_CURRENT_BIT | GL_SCISSOR_BIT);
    glViewport(0, 0, window_width, window_height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DITHER);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (v.width > 0 && v.height > 0) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, window_width, window_height, 0, -1, 1); // window pixels, y downward
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, gl.texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ZERO); // over black: colour times alpha
        const double left = v.x, right = v.x + v.width, top = v.y, bottom = v.y + v.height;
        const double u0 = texcoord(left, v.x, v.width, fb_width), u1 = texcoord(right, v.x, v.width, fb_width);
        const double t0 = texcoord(top, v.y, v.height, fb_height), t1 = texcoord(bottom, v.y, v.height, fb_height);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2d(u0, t0);
        glVertex2d(left, top);
        glTexCoord2d(u1, t0);
        glVertex2d(right, top);
        glTexCoord2d(u1, t1);
        glVertex2d(right, bottom);
        glTexCoord2d(u0, t1);
        glVertex2d(left, bottom);
        glEnd();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    glPopAttrib();
}

void read_back_buffer(int width, int height, Uint32* rows)
{
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    glPopClientAttrib();
}

void request_swap_control(bool on)
{
#if SDL_VERSION_ATLEAST(1, 2, 10)
    SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, on ? 1 : 0);
#else
    (void)on;
#endif
}

bool has_swap_control()
{
    return SDL_VERSION_ATLEAST(1, 2, 10);
}

bool swap_control_is(bool on)
{
#if SDL_VERSION_ATLEAST(1, 2, 10)
    int granted = -1;
    if (SDL_GL_GetAttribute(SDL_GL_SWAP_CONTROL, &granted) < 0)
        return false;
    return granted == (on ? 1 : 0);
#else
    (void)on;
    return false;
#endif
}

void watch_events(void (*note)(const SDL_Event&))
{
    noted = note;
    SDL_EventFilter current = SDL_GetEventFilter();
    if (current != filter) {
        previous_filter = current;
        SDL_SetEventFilter(filter);
    }
}

} // namespace detail
} // namespace view
} // namespace qel
