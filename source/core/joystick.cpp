// joystick.cpp - joysticks answering key codes from hat 0 and their buttons.
//
// Library calls: SDL_NumJoysticks, SDL_JoystickOpen, SDL_JoystickName,
// SDL_JoystickGetHat, SDL_JoystickGetButton, SDL_JoystickClose, SDL_WasInit.
#include <iostream>

#include "qel_event.h"
#include "qel_joystick.h"

namespace qel {
namespace input {

SDL_Joystick* stick[4] = {};
int joy_offset = 0;
int num_joy = SDL_NumJoysticks();
unsigned char extra[16] = {};

namespace {

constexpr int kSlots = sizeof stick / sizeof stick[0];

// Entry k - 1 belongs to key code k: a hat mask for the four directions, a button
// number for the rest.
constexpr int kMap[12] = {
    SDL_HAT_LEFT,
    SDL_HAT_RIGHT,
    SDL_HAT_UP,
    SDL_HAT_DOWN, // keys 1-4
    1,
    3,
    4, // return, space, escape
    2,
    8,
    0,
    0,
    0, // keys 8-12
};
static_assert(event::QEL_KEY_LEFT == 1 && event::QEL_KEY_DOWN == 4 && event::QEL_KEY_ESCAPE == 7,
              "the map is laid out by key code");

// The handles SDL gave out die with its joystick service: once that is down, not one
// of them may be touched.
bool service_running()
{
    return SDL_WasInit(SDL_INIT_JOYSTICK) != 0;
}

} // namespace

void init_joystick()
{
#ifdef __EMSCRIPTEN__
    return; // the browser's SDL reads no hat (always centred): qel offers no joystick there
#endif
    for (int i = 0; i < SDL_NumJoysticks() && joy_offset < kSlots; ++i) {
        SDL_Joystick* handle = SDL_JoystickOpen(i);
        if (handle == nullptr)
            continue;
        stick[joy_offset] = handle;
        // A null name would put std::cout into a failed state for good.
        const char* name = SDL_JoystickName(i);
        std::cout << "Joystick: " << (name != nullptr ? name : "") << " at offet: " << joy_offset << "\n";
        ++joy_offset;
    }
}

int num_joystick()
{
    return joy_offset;
}

bool poll_joystick(int joystick, int key)
{
    if (joystick < 0 || joystick >= kSlots || key < 1 || key > 12)
        return false;
    SDL_Joystick* handle = stick[joystick];
    if (handle == nullptr || !service_running())
        return false;
    if (key <= event::QEL_KEY_DOWN)
        return (SDL_JoystickGetHat(handle, 0) & kMap[key - 1]) != 0;
    return SDL_JoystickGetButton(handle, kMap[key - 1]) != 0;
}

void close_joystick()
{
    const bool running = service_running();
    for (int slot = 0; slot < kSlots; ++slot) {
        if (running && slot < joy_offset && stick[slot] != nullptr)
            SDL_JoystickClose(stick[slot]);
        stick[slot] = nullptr;
    }
    joy_offset = 0;
}

} // namespace input
} // namespace qel
