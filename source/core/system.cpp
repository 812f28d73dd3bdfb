// system.cpp - SDL start-up and shut-down, the 2D window, presenting frames.
//
// Library calls: SDL_Init, SDL_Quit, SDL_GetTicks, SDL_SetVideoMode, SDL_WM_SetCaption,
// SDL_CreateRGBSurface(From), SDL_FreeSurface, SDL_Lock/UnlockSurface, SDL_FillRect,
// SDL_BlitSurface, SDL_UpdateRect.
//
// Presenting a client surface: SDL would convert the client's R, G, B, A bytes into the
// screen's format and blend each pixel over black by its A byte. Lending the staging
// surface the client's buffer by swapping its `pixels` pointer only works on classic
// SDL 1.2 (sdl12-compat blits from the memory of its own inner surface and would show
// black), and SDL's generic per-pixel-alpha blit is slow (on classic SDL many times a
// memcpy). So:
// - nearly every screen is 32 bits with 8-bit channels in R,G,B or B,G,R order; for those
//   the frame is converted in one pass, straight from the client buffer into the screen
//   (present.cpp), blending over black as SDL's fill-then-blit does (to within the one
//   step of rounding that the two SDL implementations already differ by);
// - any other screen gets SDL's fill and blit from a surface that wraps the client
//   buffer (SDL_CreateRGBSurfaceFrom with the staging masks, hence per-pixel alpha), made
//   the first time that buffer and geometry is presented and reused after.
// Either way a frame copies nothing and allocates nothing.

// Assertions guard preconditions whose breach would corrupt memory; they stay on in
// every build type.
#undef NDEBUG
#include <cassert>

#include <iostream>

#include "core/internal.h"
#include "core/present.h"
#include "qel_system.h"
#include "core/layer_hooks.h"
#include "core/web.h"

SDL_Surface* dst_surf = nullptr;
SDL_Surface* copy_surf = nullptr;

namespace qel {

namespace video {
SDL_Surface* s = nullptr; // the staging format's surface: set by init_surface, cleared by stop_system
}

namespace detail {
bool sdl_started = false;
unsigned start_ups = 0;
bool window_switch_full = false;
}

namespace system {

int width = 0;
int height = 0;
int flags = 0;

namespace {

constexpr Uint32 kRedMask = 0x000000FF;
constexpr Uint32 kGreenMask = 0x0000FF00;
constexpr Uint32 kBlueMask = 0x00FF0000;
constexpr Uint32 kAlphaMask = 0xFF000000;

// The surface wrapping the client buffer last presented, and what it wraps.
SDL_Surface* client_view = nullptr;
const void* client_view_memory = nullptr;
int client_view_width = 0;
int client_view_height = 0;

void drop_client_view()
{
    if (client_view != nullptr)
        SDL_FreeSurface(client_view);
    client_view = nullptr;
    client_view_memory = nullptr;
    client_view_width = 0;
    client_view_height = 0;
}

SDL_Surface* view_of(qel::video::Surface& surface)
{
    if (client_view != nullptr && client_view_memory == surface.buffer && client_view_width == surface.width &&
        client_view_height == surface.height)
        return client_view;
    drop_client_view();
    client_view = SDL_CreateRGBSurfaceFrom(surface.buffer, surface.width, surface.height, 32, surface.width * 4,
                                           kRedMask, kGreenMask, kBlueMask, kAlphaMask);
    if (client_view == nullptr)
        return nullptr;
    // Per-pixel alpha, as the staging surface has it.
    SDL_SetAlpha(client_view, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
    client_view_memory = surface.buffer;
    client_view_width = surface.width;
    client_view_height = surface.height;
    return client_view;
}

void update_window(int w, int h)
{
    SDL_UpdateRect(dst_surf, 0, 0, static_cast<Uint32>(w), static_cast<Uint32>(h));
}

// Black, then `from` blended over it by SDL, then the rectangle (0, 0, w, h) to the window.
void present(SDL_Surface* from, int w, int h)
{
    SDL_FillRect(dst_surf, nullptr, 0);
    SDL_BlitSurface(from, nullptr, dst_surf, nullptr);
    update_window(w, h);
}

// The one-pass present of a client buffer of exactly the screen's size; false when the
// screen's format is not one it handles.
bool present_directly(const Uint32* pixels, int w, int h)
{
    namespace conversion = detail::present;
    const SDL_PixelFormat* f = dst_surf->format;
    const auto order = conversion::screen_order(f->BytesPerPixel, f->Rmask, f->Gmask, f->Bmask);
    if (order == conversion::ScreenOrder::other || dst_surf->w != w || dst_surf->h != h)
        return false;
    if (SDL_MUSTLOCK(dst_surf) && SDL_LockSurface(dst_surf) < 0)
        return false;
    conversion::convert_frame(pixels, w, dst_surf->pixels, dst_surf->pitch, w, h, order,
                              ~(f->Rmask | f->Gmask | f->Bmask));
    if (SDL_MUSTLOCK(dst_surf))
        SDL_UnlockSurface(dst_surf);
    return true;
}

} // namespace

bool init_system()
{
    detail::sdl_started = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) >= 0;
    if (detail::sdl_started) {
        ++detail::start_ups;
        detail::input_system_started(); // QEL_RECORD, QEL_REPLAY, QEL_SHOT
    }
    return detail::sdl_started;
}

int stop_system()
{
    detail::input_system_stopping();
    drop_client_view();
    if (copy_surf != nullptr)
        SDL_FreeSurface(copy_surf);
    copy_surf = nullptr;
    detail::sdl_started = false;
    SDL_Quit();
    // SDL_Quit released the screen surface; forget it, and the staging format with it.
    dst_surf = nullptr;
    qel::video::s = nullptr;
    return 0;
}

Uint32 tick_system()
{
    return SDL_GetTicks();
}

qel::video::Surface* init_surface(int width, int height)
{
    qel::video::Surface* client = nullptr;
    try {
        client = new qel::video::Surface;
        client->createSurface(width, height, 4);

        dst_surf = SDL_SetVideoMode(width, height, 32, SDL_SWSURFACE);
#ifdef __EMSCRIPTEN__
        detail::web_adopt_screen(dst_surf); // see web.cpp
#endif
        SDL_WM_SetCaption("[qel]", nullptr);
        if (dst_surf == nullptr)
            throw qel::Exception("Error could not create Generic Surface");

        SDL_Surface* staging =
            CreateBuffer(static_cast<unsigned long>(dst_surf->w), static_cast<unsigned long>(dst_surf->h));
        if (staging == nullptr)
            throw qel::Exception("Error could not create Generic Surface");
        drop_client_view();
        if (copy_surf != nullptr)
            SDL_FreeSurface(copy_surf); // a second init_surface without stop_system
        copy_surf = staging;

        system::width = width;
        system::height = height;
        qel::video::s = copy_surf;
        return client;
    } catch (qel::Exception& error) {
        delete client;
        std::cerr << error.message << "\n";
        throw;
    }
}

bool copy_surface(qel::video::Surface& surface)
{
    assert(surface.buffer != 0);
    if (copy_surf == nullptr || dst_surf == nullptr)
        return false;
    if (!detail::rows_fit(dst_surf) || !detail::rows_fit(copy_surf))
        return false; // a wrapped pitch: SDL's fill, blit or the conversion would write past the screen
    // The blit reads staging height rows of staging width x 4 bytes: anything smaller
    // would be read past its end.
    if (surface.width != copy_surf->w || surface.height != copy_surf->h || surface.bytes_per_pixel != 4)
        return false;
    detail::input_frame_presented(surface);
    if (present_directly(surface.buffer, surface.width, surface.height)) {
        update_window(system::width, system::height);
        return true;
    }
    SDL_Surface* view = view_of(surface);
    if (view == nullptr)
        return false;
    present(view, system::width, system::height);
    return true;
}

void* direct_system_memory()
{
    if (copy_surf == nullptr)
        return nullptr;
    if (SDL_MUSTLOCK(copy_surf))
        SDL_LockSurface(copy_surf);
    return copy_surf->pixels;
}

void swap_memory()
{
    if (copy_surf == nullptr || dst_surf == nullptr)
        return;
    if (SDL_MUSTLOCK(copy_surf))
        SDL_UnlockSurface(copy_surf);
    if (!detail::rows_fit(dst_surf) || !detail::rows_fit(copy_surf))
        return; // see copy_surface
    if (copy_surf->pitch == copy_surf->w * 4 &&
        present_directly(static_cast<const Uint32*>(copy_surf->pixels), copy_surf->w, copy_surf->h))
        update_window(dst_surf->w, dst_surf->h);
    else
        present(copy_surf, dst_surf->w, dst_surf->h);
}

void toggle_fullscreen()
{
    const bool was_full = detail::window_switch_full;
    detail::window_switch_full = !was_full;
    dst_surf = SDL_SetVideoMode(system::width, system::height, 32,
                                (was_full ? SDL_SWSURFACE : SDL_FULLSCREEN) | detail::view_switch_flags(!was_full));
#ifdef __EMSCRIPTEN__
    detail::web_adopt_screen(dst_surf); // see web.cpp
#endif
}

SDL_Surface* CreateBuffer(unsigned long width, unsigned long height)
{
    return SDL_CreateRGBSurface(SDL_SWSURFACE, static_cast<int>(width), static_cast<int>(height), 32, kRedMask,
                                kGreenMask, kBlueMask, kAlphaMask);
}

void check_callbacks()
{}

} // namespace system
} // namespace qel
