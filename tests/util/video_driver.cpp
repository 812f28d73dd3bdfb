// Part of every test program: run whole from a shell, without CTest's environment, it
// uses the video driver CTest would give it (SDL's dummy driver, or X11 for the OpenGL
// tests) instead of whatever SDL finds first. A driver set in the environment wins.
#include <stdlib.h>

namespace {

const bool driver_chosen = [] { return setenv("SDL_VIDEODRIVER", QEL_TEST_VIDEODRIVER, 0) == 0; }();

} // namespace
