// qel_joystick.h - joysticks answering the key codes of qel_event.h.
//
// SDL's joystick service is not started by init_system; start it first:
//   qel::system::init_system();
//   SDL_InitSubSystem(SDL_INIT_JOYSTICK);
//   qel::input::init_joystick();
//   each frame, after draining events: qel::input::poll_joystick(0, qel::event::QEL_KEY_LEFT) ...
//   qel::input::close_joystick();   // before stop_system
//   qel::system::stop_system();
// Call these from the main thread, the one that polls events: procEvent refreshes the
// joystick state that poll_joystick reads.
#ifndef QEL_JOYSTICK_H
#define QEL_JOYSTICK_H

#include <SDL.h>

#include "qel_event.h" // the key codes

namespace qel {
namespace input {

// Handles of the recorded joysticks, slots 0-3 filled from 0 on; unfilled slots are null.
extern SDL_Joystick* stick[4];
// Number of slots filled, which is also the next free slot.
extern int joy_offset;
// SDL_NumJoysticks() when the library was loaded: always 0, since SDL's joystick service
// cannot be running yet. The library does not use it.
extern int num_joy;
// 16 bytes for the client's own use; the library neither reads nor writes them.
extern unsigned char extra[16];

// Opens every joystick SDL reports and records it in the next free slot, printing
// "Joystick: NAME at offet: SLOT" to stdout for each. A device that fails to open is
// skipped silently, and so is every device once the four slots are full (it is not
// opened). Does not reset joy_offset: a second call appends, and a device already
// recorded then takes a second slot (closing both balances SDL's count of opens).
void init_joystick();

// joy_offset: the number of joysticks recorded.
int num_joystick();

// Whether `key` is held on the joystick in slot `joystick`:
//   1 left, 2 right, 3 up, 4 down:  hat 0 (a diagonal holds two of them);
//   5 return: button 1, 6 space: button 3, 7 escape: button 4,
//   8: button 2, 9: button 8, 10-12: button 0 (buttons counted from 0).
// False for any other key, a slot outside 0-3 or not filled, a pad without hat 0 or
// without that button, and once SDL's joystick service has been shut down. Reads the
// state SDL recorded at the last event poll.
bool poll_joystick(int joystick, int key);

// Closes every recorded joystick, then empties the slots and sets joy_offset to 0, so
// that no closed handle is used again and a new init_joystick starts from slot 0. Call
// it before stop_system; afterwards SDL has already released the handles, so it only
// empties the slots.
void close_joystick();

} // namespace input
} // namespace qel

#endif
