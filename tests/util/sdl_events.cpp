// sdl_events.cpp - the SDL event makers of sdl_events.h.
#include "util/sdl_events.h"

namespace qeltest {

SDL_Event sdl_event(Uint8 type)
{
    // Every SDL 1.2 event struct begins with the type byte, so setting it through the union marks
    // the event whichever member is filled in next.
    SDL_Event e{};
    e.type = type;
    return e;
}

// The type is not checked: only SDL_KEYDOWN gives SDL_PRESSED, and any other value is stored with
// SDL_RELEASED.
SDL_Event key_event(Uint8 type, int sym, int mod, Uint16 unicode)
{
    SDL_Event e = sdl_event(type);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = static_cast<SDLKey>(sym);
    e.key.keysym.mod = static_cast<SDLMod>(mod);
    e.key.keysym.unicode = unicode;
    return e;
}

// Position and movement are independent here: motion_event(10, 5) reports the pointer at (10, 5)
// with no movement, since xrel and yrel are not worked out from earlier events.
SDL_Event motion_event(Uint16 x, Uint16 y, Sint16 xrel, Sint16 yrel)
{
    SDL_Event e = sdl_event(SDL_MOUSEMOTION);
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    return e;
}

SDL_Event button_event(Uint8 type, Uint8 button, Uint16 x, Uint16 y)
{
    SDL_Event e = sdl_event(type);
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event joy_axis_event(Uint8 which, Uint8 axis, Sint16 value)
{
    SDL_Event e = sdl_event(SDL_JOYAXISMOTION);
    e.jaxis.which = which;
    e.jaxis.axis = axis;
    e.jaxis.value = value;
    return e;
}

SDL_Event joy_button_event(Uint8 type, Uint8 which, Uint8 button)
{
    SDL_Event e = sdl_event(type);
    e.jbutton.which = which;
    e.jbutton.button = button;
    e.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// The value is a mask of directions, so up and right together are SDL_HAT_UP | SDL_HAT_RIGHT, 1 |
// 2 = 3.
SDL_Event joy_hat_event(Uint8 which, Uint8 hat, Uint8 value)
{
    SDL_Event e = sdl_event(SDL_JOYHATMOTION);
    e.jhat.which = which;
    e.jhat.hat = hat;
    e.jhat.value = value;
    return e;
}

// This only describes a new size; no surface or window is touched.
SDL_Event resize_event(int w, int h)
{
    SDL_Event e = sdl_event(SDL_VIDEORESIZE);
    e.resize.w = w;
    e.resize.h = h;
    return e;
}

SDL_Event active_event(Uint8 gain, Uint8 state)
{
    SDL_Event e = sdl_event(SDL_ACTIVEEVENT);
    e.active.gain = gain;
    e.active.state = state;
    return e;
}

} // namespace qeltest
