// sdl_env.h - facts about the SDL 1.2 implementation a test runs on, and reading the
// screen back.
#ifndef QEL_TEST_SDL_ENV_H
#define QEL_TEST_SDL_ENV_H

#include <SDL.h>

#include <cstdint>
#include <string>

namespace qeltest {

// sdl12-compat (SDL 1.2 over SDL2) reports 1.2.50 or later; classic SDL 1.2 reports 1.2.15.
bool sdl_is_compat();
std::string sdl_implementation(); // "classic SDL 1.2.15" / "sdl12-compat 1.2.60", for messages

// An X display is available for OpenGL tests.
bool have_display();

struct Rgb {
    int r, g, b;
};

// Pixel (x, y) of `surface` split through its own format.
Rgb read_pixel(SDL_Surface* surface, int x, int y);

} // namespace qeltest

#endif
