// view.cpp - a framebuffer scaled into a window of any size (2D and OpenGL), resizes,
// the mouse mapped back, window screenshots: the view's window and its API.
//
// Library calls: SDL_SetVideoMode, SDL_GetVideoSurface, SDL_WM_SetCaption,
// SDL_Lock/UnlockSurface, SDL_CreateRGBSurface, SDL_FillRect, SDL_BlitSurface,
// SDL_UpdateRect, SDL_GL_SetAttribute, SDL_GL_SwapBuffers, SDL_GetRGB.
//
// 2D: view_scale.cpp writes the scaled picture straight into screens whose format
// present.cpp's row conversion handles; other screens get it in the staging format and
// SDL's fill and blit, as copy_surface gives them.
//
// OpenGL: the platform half draws the framebuffer as a texture on one quad, sampled by the
// 2D rule: view_gl.cpp on the desktop, view_web.cpp in the browser (view_internal.h lists
// what both define). It also holds what the two platforms' SDLs do differently for the
// window: SDL's event filter and swap control. Everything it needs comes in as arguments
// (the viewport, the window's size, the OpenGL view's state), so it never calls back here.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/internal.h"
#include "core/layer_hooks.h"
#include "core/present.h"
#include "qel_gl.h"
#include "qel_system.h"
#include "qel_view.h"
#include "view/view_internal.h"
#include "view/view_scale.h"

namespace qel {
namespace view {

namespace {

namespace present = qel::detail::present;
using present::ScreenOrder;

// The row conversion's name for a screen of format `f` (`other`: SDL's fill and blit).
ScreenOrder order_of(const SDL_PixelFormat* f)
{
    return present::screen_order(f->BytesPerPixel, f->Rmask, f->Gmask, f->Bmask);
}

// ---- state ---------------------------------------------------------------------------

struct State {
    bool open = false;
    unsigned start_up = 0; // qel::detail::start_ups when the window was opened
    bool gl = false;
    bool resizable = false;
    bool fullscreen = false;
    Fit fit = Fit::integer;
    int fb_width = 0; // the framebuffer last presented (or made by open_view)
    int fb_height = 0;
    bool vsync = false;

    // Fallback path: the scaled picture in the staging format.
    SDL_Surface* staging = nullptr;

    // OpenGL: the video-mode count and the texture, handed to the platform half.
    detail::GlView gl_view;
};

State state;

// A resize waiting for the next present, packed as width << 32 | height; 0 for none. The
// event filter may run on SDL's event thread, hence the atomic.
std::atomic<std::uint64_t> pending_resize{0};

// The view window was opened in this start-up of SDL (stop_system closes it).
bool opened()
{
    return state.open && qel::detail::sdl_started && state.start_up == qel::detail::start_ups;
}

bool accepts_resizes()
{
    return opened() && state.resizable && !state.fullscreen;
}

// A resize past the bound is one to the bound: the window gets as large as a view window can.
void note_resize(const SDL_Event& event)
{
    if (event.type != SDL_VIDEORESIZE || event.resize.w < 1 || event.resize.h < 1 || !accepts_resizes())
        return;
    const int w = std::min(event.resize.w, kMaxWindowSide), h = std::min(event.resize.h, kMaxWindowSide);
    pending_resize = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(w)) << 32) | static_cast<std::uint32_t>(h);
}

void free_staging()
{
    if (state.staging != nullptr)
        SDL_FreeSurface(state.staging);
    state.staging = nullptr;
}

// True while the window open_view made is still SDL's window.
bool live()
{
    if (!opened())
        return false;
    SDL_Surface* video = SDL_GetVideoSurface();
    if (video == nullptr)
        return false;
    if (state.gl)
        return qel::gl::front == video && (video->flags & SDL_OPENGL) != 0;
    return dst_surf != nullptr && (video->flags & SDL_OPENGL) == 0;
}

// The surface the picture goes to.
SDL_Surface* screen()
{
    return state.gl ? qel::gl::front : dst_surf;
}

void set_gl_attributes()
{
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    detail::request_swap_control(state.vsync);
}

// The flags of the view's window in its current mode: in full screen (after a toggle) it
// stays there, in a window it is resizable when asked.
Uint32 window_flags()
{
    const Uint32 path = state.gl ? SDL_OPENGL : SDL_SWSURFACE;
    if (state.fullscreen)
        return path | SDL_FULLSCREEN;
    return path | (state.resizable ? SDL_RESIZABLE : 0);
}

// Sets the video mode of the view's window; on success the path's screen global and the
// width/height globals follow it. A screen whose rows do not fit its pitch (SDL 1.2's pitch
// is 16 bits) is a failure too: nothing would be safe to write into it.
SDL_Surface* set_mode(int width, int height)
{
    if (state.gl)
        set_gl_attributes();
    ++state.gl_view.mode;
    SDL_Surface* made = SDL_SetVideoMode(width, height, 32, window_flags());
    if (made != nullptr && !state.gl && !qel::detail::rows_fit(made)) {
        SDL_SetError("the screen's rows of %d bytes do not fit its pitch of %d", made->w * made->format->BytesPerPixel,
                     made->pitch);
        made = nullptr;
    }
    if (state.gl)
        qel::gl::front = made;
    else
        dst_surf = made;
    if (made != nullptr) {
        qel::system::width = made->w;
        qel::system::height = made->h;
    }
    return made;
}

// A new video mode for the open window; when SDL cannot set it, the mode before is set again,
// so that the view goes on presenting at its old size. False when the new mode failed.
bool change_mode(int width, int height)
{
    SDL_Surface* now = screen();
    const int before_w = now != nullptr ? now->w : 0, before_h = now != nullptr ? now->h : 0;
    if (set_mode(width, height) != nullptr)
        return true;
    if (before_w >= 1 && before_h >= 1)
        set_mode(before_w, before_h);
    return false;
}

void apply_pending_resize()
{
    const std::uint64_t packed = pending_resize.exchange(0);
    if (packed == 0 || !accepts_resizes())
        return;
    const int w = static_cast<int>(packed >> 32), h = static_cast<int>(packed & 0xFFFFFFFFu);
    SDL_Surface* now = screen();
    if (now != nullptr && now->w == w && now->h == h)
        return;
    change_mode(w, h);
}

bool presentable(const qel::video::Surface& fb)
{
    return fb.buffer != nullptr && fb.width >= 1 && fb.height >= 1 && fb.bytes_per_pixel == 4;
}

bool present_2d(const qel::video::Surface& fb, bool show)
{
    SDL_Surface* to = dst_surf;
    if (!qel::detail::rows_fit(to))
        return false; // a screen a full-screen switch made too wide for SDL's pitch
    const Viewport v = viewport_for(fb.width, fb.height, to->w, to->h, state.fit);
    const ScreenOrder order = order_of(to->format);
    if (order != ScreenOrder::other) {
        const SDL_PixelFormat* f = to->format;
        const Uint32 extra = ~(f->Rmask | f->Gmask | f->Bmask);
        if (SDL_MUSTLOCK(to) && SDL_LockSurface(to) < 0)
            return false;
        detail::scale_into(static_cast<Uint8*>(to->pixels), to->pitch, to->w, to->h, fb, v, order, extra, extra);
        if (SDL_MUSTLOCK(to))
            SDL_UnlockSurface(to);
    } else {
        // The scaled picture in the staging format (bars fully transparent, hence black
        // over black), then SDL's fill and per-pixel-alpha blit, as copy_surface does.
        if (state.staging == nullptr || state.staging->w != to->w || state.staging->h != to->h) {
            free_staging();
            state.staging =
                qel::system::CreateBuffer(static_cast<unsigned long>(to->w), static_cast<unsigned long>(to->h));
            if (state.staging == nullptr || !qel::detail::rows_fit(state.staging)) {
                free_staging();
                return false;
            }
            SDL_SetAlpha(state.staging, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
        }
        if (SDL_MUSTLOCK(state.staging) && SDL_LockSurface(state.staging) < 0)
            return false;
        detail::scale_into(static_cast<Uint8*>(state.staging->pixels), state.staging->pitch, to->w, to->h, fb, v,
                           ScreenOrder::other, 0, 0);
        if (SDL_MUSTLOCK(state.staging))
            SDL_UnlockSurface(state.staging);
        SDL_FillRect(to, nullptr, 0);
        SDL_BlitSurface(state.staging, nullptr, to, nullptr);
    }
    if (show)
        SDL_UpdateRect(to, 0, 0, 0, 0);
    return true;
}

// ---- OpenGL --------------------------------------------------------------------------

// Draws the texture's picture of a fb_width x fb_height framebuffer into the back buffer,
// placed by the fit; black for a 0 x 0 one.
void draw_gl(int fb_width, int fb_height)
{
    SDL_Surface* to = qel::gl::front;
    const Viewport v = viewport_for(fb_width, fb_height, to->w, to->h, state.fit);
    detail::draw_texture(state.gl_view, to->w, to->h, fb_width, fb_height, v);
}

bool present_gl(const qel::video::Surface& fb, bool show)
{
    if (!detail::upload(state.gl_view, fb))
        return false;
    draw_gl(fb.width, fb.height);
    if (show)
        SDL_GL_SwapBuffers();
    return true;
}

bool show_frame(const qel::video::Surface& fb, bool show)
{
    if (!live() || !presentable(fb))
        return false;
    apply_pending_resize();
    if (screen() == nullptr)
        return false;
    state.fb_width = fb.width;
    state.fb_height = fb.height;
    return state.gl ? present_gl(fb, show) : present_2d(fb, show);
}

// The window as it shows now, as R, G, B, A = 255 pixels.
bool read_window(qel::video::Surface& out)
{
    SDL_Surface* from = screen();
    out.createSurface(from->w, from->h, 4);
    if (state.gl) {
        if (detail::texture_holds(state.gl_view, state.fb_width, state.fb_height))
            draw_gl(state.fb_width, state.fb_height);
        else
            draw_gl(0, 0); // nothing presented in this mode yet: black
        std::vector<Uint32> rows(static_cast<std::size_t>(from->w) * from->h);
        detail::read_back_buffer(from->w, from->h, rows.data());
        for (int y = 0; y < from->h; ++y) // OpenGL counts rows from the bottom
            for (int x = 0; x < from->w; ++x)
                out.buffer[y * from->w + x] =
                    rows[static_cast<std::size_t>(from->h - 1 - y) * from->w + x] | 0xFF000000u;
        return true;
    }
    if (!qel::detail::rows_fit(from) || (SDL_MUSTLOCK(from) && SDL_LockSurface(from) < 0))
        return false;
    const int bpp = from->format->BytesPerPixel;
    for (int y = 0; y < from->h; ++y) {
        const Uint8* row = static_cast<const Uint8*>(from->pixels) + static_cast<std::ptrdiff_t>(y) * from->pitch;
        for (int x = 0; x < from->w; ++x) {
            const Uint8* at = row + x * bpp;
            Uint32 pixel = 0;
            switch (bpp) {
            case 1: pixel = *at; break;
            case 2: {
                Uint16 p;
                std::memcpy(&p, at, 2);
                pixel = p;
                break;
            }
            case 3: pixel = static_cast<Uint32>(at[0] | (at[1] << 8) | (at[2] << 16)); break;
            default: std::memcpy(&pixel, at, 4); break;
            }
            Uint8 r, g, b;
            SDL_GetRGB(pixel, from->format, &r, &g, &b);
            out.buffer[y * from->w + x] = qel::QEL_RGB(r, g, b);
        }
    }
    if (SDL_MUSTLOCK(from))
        SDL_UnlockSurface(from);
    return true;
}

std::string size_text(int w, int h)
{
    return std::to_string(w) + " x " + std::to_string(h);
}

} // namespace

Viewport viewport_for(int fb_width, int fb_height, int window_width, int window_height, Fit fit)
{
    if (fb_width < 1 || fb_height < 1 || window_width < 1 || window_height < 1)
        return {0, 0, 0, 0};
    const long long fw = fb_width, fh = fb_height, ww = window_width, wh = window_height;
    long long w = fw, h = fh;
    switch (fit) {
    case Fit::none: return {0, 0, fb_width, fb_height};
    case Fit::stretch: return {0, 0, window_width, window_height};
    case Fit::integer: {
        const long long k = std::max(1LL, std::min(ww / fw, wh / fh));
        w = k * fw;
        h = k * fh;
        break;
    }
    case Fit::aspect:
        if (ww * fh >= wh * fw) {
            w = wh * fw / fh;
            h = wh;
        } else {
            w = ww;
            h = ww * fh / fw;
        }
        break;
    }
    return {static_cast<int>(std::max(0LL, (ww - w) / 2)), static_cast<int>(std::max(0LL, (wh - h) / 2)),
            static_cast<int>(w), static_cast<int>(h)};
}

qel::video::Surface* open_view(int fb_width, int fb_height, int window_width, int window_height, Fit fit,
                               bool resizable, bool opengl)
{
    const std::string where = "qel::view::open_view: ";
    if (!qel::detail::sdl_started)
        throw qel::Exception(where + "qel::system::init_system has not run");
    if (fb_width < 1 || fb_height < 1)
        throw qel::Exception(where + "framebuffer size " + size_text(fb_width, fb_height) + " is under 1");
    if (window_width < 1 || window_height < 1)
        throw qel::Exception(where + "window size " + size_text(window_width, window_height) + " is under 1");
    if (window_width > kMaxWindowSide || window_height > kMaxWindowSide)
        throw qel::Exception(where + "window size " + size_text(window_width, window_height) +
                             " is over the largest a view window can have, " +
                             size_text(kMaxWindowSide, kMaxWindowSide));
    qel::video::Surface* fb = new qel::video::Surface;
    try {
        fb->createSurface(fb_width, fb_height, 4);
    } catch (qel::Exception&) {
        delete fb;
        throw qel::Exception(where + "no memory for a framebuffer of " + size_text(fb_width, fb_height));
    }

    free_staging();
    state.open = false;
    state.gl = opengl;
    state.resizable = resizable;
    state.fullscreen = false;
    state.gl_view.texture = 0; // a new window, a new context
    state.gl_view.texture_width = state.gl_view.texture_height = 0;
    pending_resize = 0;
    if (opengl)
        dst_surf = nullptr; // the 2D presenters must not draw into an OpenGL screen
    else
        qel::gl::front = nullptr;
    SDL_Surface* made = set_mode(window_width, window_height);
    if (made == nullptr) {
        delete fb;
        throw qel::Exception(where + "SDL could not open a window of " + size_text(window_width, window_height) + ": " +
                             SDL_GetError());
    }
    SDL_WM_SetCaption("[qel]", nullptr);
    state.open = true;
    state.start_up = qel::detail::start_ups;
    state.fit = fit;
    state.fb_width = fb_width;
    state.fb_height = fb_height;
    detail::watch_events(note_resize);
    return fb;
}

bool present(const qel::video::Surface& framebuffer)
{
    if (live() && presentable(framebuffer))
        qel::detail::input_frame_presented(framebuffer); // QEL_SHOT's pictures, frames by presents
    return show_frame(framebuffer, true);
}

bool render(const qel::video::Surface& framebuffer)
{
    return show_frame(framebuffer, false);
}

void set_fit(Fit fit)
{
    state.fit = fit;
}

Fit fit()
{
    return state.fit;
}

Viewport viewport()
{
    if (!live() || screen() == nullptr)
        return {0, 0, 0, 0};
    return viewport_for(state.fb_width, state.fb_height, screen()->w, screen()->h, state.fit);
}

bool window_to_framebuffer(int window_x, int window_y, int* fb_x, int* fb_y)
{
    if (!live() || screen() == nullptr)
        return false;
    SDL_Surface* s = screen();
    if (window_x < 0 || window_y < 0 || window_x >= s->w || window_y >= s->h)
        return false;
    const Viewport v = viewport_for(state.fb_width, state.fb_height, s->w, s->h, state.fit);
    if (window_x < v.x || window_y < v.y || window_x >= v.x + v.width || window_y >= v.y + v.height)
        return false;
    if (fb_x != nullptr)
        *fb_x = static_cast<int>(static_cast<long long>(window_x - v.x) * state.fb_width / v.width);
    if (fb_y != nullptr)
        *fb_y = static_cast<int>(static_cast<long long>(window_y - v.y) * state.fb_height / v.height);
    return true;
}

void set_caption(const std::string& caption)
{
    SDL_WM_SetCaption(caption.c_str(), nullptr);
}

bool save_window(const std::string& file)
{
    if (!live() || screen() == nullptr)
        return false;
    const std::string lower = qel::video::lowerString(file);
    if (lower.find(".png") == std::string::npos && lower.find(".jpg") == std::string::npos)
        return false;
    qel::video::Surface picture;
    try {
        if (!read_window(picture))
            return false;
    } catch (qel::Exception&) {
        return false; // no memory for the copy
    }
    // saveImage reports no result: the file must hold a picture of the window's size.
    std::remove(file.c_str());
    picture.saveImage(file);
    qel::video::Surface check;
    try {
        return check.loadImage(file) == 1 && check.width == picture.width && check.height == picture.height;
    } catch (qel::Exception&) {
        return false;
    }
}

bool resized(int* width, int* height)
{
    const std::uint64_t packed = pending_resize.load();
    if (packed == 0 || !accepts_resizes())
        return false;
    if (width != nullptr)
        *width = static_cast<int>(packed >> 32);
    if (height != nullptr)
        *height = static_cast<int>(packed & 0xFFFFFFFFu);
    return true;
}

bool set_vsync(bool on)
{
    state.vsync = on;
    if (!detail::has_swap_control() || !live() || !state.gl)
        return false;
    SDL_Surface* now = qel::gl::front;
    if (!change_mode(now->w, now->h))
        return false;
    return detail::swap_control_is(on);
}

} // namespace view

namespace detail {

void view_note_event(const SDL_Event& event)
{
    view::note_resize(event);
}

Uint32 view_switch_flags(bool to_fullscreen)
{
    if (!view::opened())
        return 0;
    ++view::state.gl_view.mode;
    view::state.fullscreen = to_fullscreen;
    view::pending_resize = 0;
    return view::state.resizable && !to_fullscreen ? SDL_RESIZABLE : 0;
}

} // namespace detail
} // namespace qel
