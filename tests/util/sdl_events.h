// sdl_events.h - SDL 1.2 events made as a driver would send them, for the tests that push
// them into SDL's queue. Every field the maker does not take is zero, and a pressed or
// released byte follows the type; a test that needs a field otherwise sets it afterwards.
#ifndef QEL_TEST_SDL_EVENTS_H
#define QEL_TEST_SDL_EVENTS_H

#include <SDL.h>

namespace qeltest {

// An event of `type` and nothing else: for the kinds without fields, and the undescribed.
SDL_Event sdl_event(Uint8 type);

// SDL_KEYDOWN or SDL_KEYUP; sym and mod are stored as the integers given, in range or not.
SDL_Event key_event(Uint8 type, int sym, int mod = 0, Uint16 unicode = 0);

SDL_Event motion_event(Uint16 x, Uint16 y, Sint16 xrel = 0, Sint16 yrel = 0);

// SDL_MOUSEBUTTONDOWN or SDL_MOUSEBUTTONUP.
SDL_Event button_event(Uint8 type, Uint8 button, Uint16 x, Uint16 y);

SDL_Event joy_axis_event(Uint8 which, Uint8 axis, Sint16 value);

// SDL_JOYBUTTONDOWN or SDL_JOYBUTTONUP.
SDL_Event joy_button_event(Uint8 type, Uint8 which, Uint8 button);

SDL_Event joy_hat_event(Uint8 which, Uint8 hat, Uint8 value);

SDL_Event resize_event(int w, int h);

// SDL_ACTIVEEVENT: gain 1 or 0, state a mask of SDL_APPMOUSEFOCUS, SDL_APPINPUTFOCUS and
// SDL_APPACTIVE.
SDL_Event active_event(Uint8 gain, Uint8 state);

} // namespace qeltest

#endif
