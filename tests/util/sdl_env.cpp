/*
 * Reports facts about the process a test runs in, namely the linked SDL version and the DISPLAY
 * setting, and turns one surface pixel into its colour components. Nothing is cached, so each call
 * asks again.
 */
#include "util/sdl_env.h"

#include <cstdlib>
#include <cstring>

namespace qeltest {

bool sdl_is_compat()
{
    const SDL_version* v = SDL_Linked_Version();
    return v->major == 1 && v->minor == 2 && v->patch >= 50;
}

std::string sdl_implementation()
{
    const SDL_version* v = SDL_Linked_Version();
    std::string version = std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
    return (sdl_is_compat() ? "sdl12-compat " : "classic SDL ") + version;
}

bool have_display()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

Rgb read_pixel(SDL_Surface* surface, int x, int y)
{
    const int bpp = surface->format->BytesPerPixel;
    // Rows lie pitch bytes apart, which can be more than width times bpp. The caller must keep x
    // and y inside the surface.
    const Uint8* at = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * bpp;
    Uint32 pixel = 0;
    switch (bpp) {
    case 1: pixel = *at; break;
    case 2: {
        Uint16 p;
        // Copying avoids a misaligned or wrongly typed 16-bit read.
        std::memcpy(&p, at, 2);
        pixel = p;
        break;
    }
    // Assembled low byte first: bytes 10 20 30 (hex) give 0x302010.
    case 3: pixel = at[0] | (at[1] << 8) | (at[2] << 16); break;
    default: std::memcpy(&pixel, at, 4); break;
    }
    Uint8 r, g, b;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return {r, g, b};
}

} // namespace qeltest
