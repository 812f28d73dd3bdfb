// qel_event.h - window events as small integer records, key translation, and timers.
//
// A main loop drains SDL's queue once a frame:
//   qel::event::Event ev;
//   while (ev.procEvent()) {
//       if (ev.type == qel::event::QEL_EVENT_KEYDOWN && ev.key == qel::event::QEL_KEY_ESCAPE) ...
//   }
// Events arrive once init_system has run and a window is open. Call procEvent, createTimer
// and stopTimer from the main thread only.
#ifndef QEL_EVENT_H
#define QEL_EVENT_H

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "qel_error.h"

namespace qel {
namespace event {

// Values of Event::type.
enum {
    QEL_EVENT_NONE = 0, // nothing pending, or a kind the record does not describe
    QEL_EVENT_KEYUP = 1,
    QEL_EVENT_KEYDOWN = 2,
    QEL_EVENT_MOUSEBUTTON = 3, // down or up, told apart by `state`
    QEL_EVENT_QUIT = 4,
};

// Key codes for the keys programs steer with. Every other key is reported by its SDL key
// symbol, and SDL has none from 1 to 7, so the two never collide. Joysticks
// (qel_joystick.h) answer in the same codes.
enum {
    QEL_KEY_LEFT = 1,   // SDLK_LEFT (276)
    QEL_KEY_RIGHT = 2,  // SDLK_RIGHT (275)
    QEL_KEY_UP = 3,     // SDLK_UP (273)
    QEL_KEY_DOWN = 4,   // SDLK_DOWN (274)
    QEL_KEY_RETURN = 5, // SDLK_RETURN (13)
    QEL_KEY_SPACE = 6,  // SDLK_SPACE (32)
    QEL_KEY_ESCAPE = 7, // SDLK_ESCAPE (27)
};

// One event, eight 32-bit integers in this order. No constructor: declare one and pass
// it to procEvent again and again.
class Event {
public:
    // Takes the next pending SDL event into this record. First zeroes type, key, sym,
    // button and state; then
    //   key down/up:       type 2/1, sym = SDL's key symbol, key = transKey(sym);
    //   mouse button down/up: type 3, x, y (0-65535), button (1 left, 2 middle, 3 right,
    //                      4 wheel up, 5 wheel down), state 2 down / 1 up (the event's own
    //                      pressed byte is not consulted);
    //   quit:              type 4, state 4;
    //   any other kind:    nothing more, so type 0.
    // Only mouse-button events write x and y: other events leave them at the last click.
    // aux is never touched. Returns false when nothing was pending, true for every event
    // consumed, of a described kind or not, so a draining loop also discards the others.
    // Polling also refreshes SDL's joystick state.
    bool procEvent();

    std::int32_t type;
    std::int32_t aux; // the client's own; the library neither reads nor writes it
    std::int32_t key;
    std::int32_t sym;
    std::int32_t x;
    std::int32_t y;
    std::int32_t button;
    std::int32_t state;
};

// The key code of an SDL key symbol: the seven steering keys give 1-7, every other value
// (0, negatives, neighbours of the arrows) comes back unchanged.
int transKey(int sym);

// A queue for the client's own use; the library creates it empty and never touches it.
extern std::deque<Event> event_que;

// ---- timers --------------------------------------------------------------------------

// The ids SDL_AddTimer returned, in creation order; a timer's index is its position.
// Entries are only ever appended, so an index is never reused.
extern std::vector<SDL_TimerID> timers;

// Starts an SDL timer calling `callback(interval, nullptr)` every `interval` ms on SDL's
// timer thread; the callback returns the next interval, or 0 to end the timer. Prints
// "Created Timer with Index: N" to stdout and returns N. Intervals, the first and those the
// callback returns, are kept within 1 .. 2147483632 ms (SDL 1.2 mishandles 0 and values of
// 2^31 and more). Once the callback has returned 0 it is never called again.
// When no timer can be made (init_system has not run, or stop_system has; `callback` is
// null; SDL fails) it writes "Error could not create timer" to stderr, throws
// qel::Exception with that message and appends nothing.
unsigned createTimer(unsigned interval, unsigned (*callback)(unsigned interval, void* param));

// Stops the timer at `index`; its entry stays. True when a running timer was removed.
// When it returns, the timer's callback is not running and will not be called again (a
// call under way on the timer thread is waited for).
// An index at or beyond timers.size() does nothing. Once its timer has ended - stopped
// here, its callback returned 0, or stop_system ran since it was made - an index never
// reaches SDL again, so it cannot stop a later timer to which SDL gave the same id.
bool stopTimer(unsigned index);

} // namespace event
} // namespace qel

#endif
