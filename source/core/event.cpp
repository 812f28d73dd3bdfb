// event.cpp - event polling, key translation and timers.
//
// Library calls: SDL_PollEvent (procEvent), SDL_AddTimer and SDL_RemoveTimer (timers).

#include <atomic>
#include <iostream>
#include <thread>

#include "core/layer_hooks.h"
#include "core/internal.h"
#include "qel_error.h"
#include "qel_event.h"

namespace qel {
namespace event {

std::deque<Event> event_que;
std::vector<SDL_TimerID> timers;

namespace {

// procEvent's poll buffer; only the wanted fields are copied out of it.
SDL_Event polled;

// One entry per timer, beside `timers` so that the exported ids stay exactly what SDL
// returned. SDL hands the id of an ended timer to a later one, so an entry must never
// reach SDL_RemoveTimer once its timer has ended: stopped by stopTimer, ended by its own
// callback returning 0 (the trampoline below notes that on the timer thread), or ended by
// stop_system (the entry belongs to an earlier start-up). A deque keeps each entry at one
// address while more are added, since the timer thread holds a pointer to it.
struct TimerEntry {
    unsigned (*callback)(unsigned interval, void* param) = nullptr;
    unsigned start_up = 0;            // detail::start_ups when the timer was made
    std::atomic<bool> stopped{false}; // set by stopTimer
    std::atomic<bool> ended_itself{false};
    std::atomic<bool> in_callback{false}; // the timer thread is inside the trampoline
};
std::deque<TimerEntry> entries;

// SDL 1.2 cannot be trusted with every interval. One implementation rounds up to its 10 ms
// resolution in 32 bits, so 0 and anything near UINT_MAX become 0, and a timer of interval
// 0 whose callback returns 0 is never removed; it also compares intervals as signed 32-bit
// numbers, so 2^31 ms or more fires at once. Every interval that reaches SDL is therefore
// kept within these bounds (about 24.8 days at most).
constexpr Uint32 kShortestInterval = 1;
constexpr Uint32 kLongestInterval = 0x7FFFFFF0;

Uint32 bounded(Uint32 interval)
{
    return interval < kShortestInterval ? kShortestInterval : interval > kLongestInterval ? kLongestInterval : interval;
}

// Entries for ids a client appended to `timers` itself: stopped once, like any other.
void cover_client_ids()
{
    while (entries.size() < timers.size())
        entries.emplace_back().start_up = detail::start_ups;
}

// Runs the client's callback, with the null user pointer it always gets, unless its timer
// has been stopped or has ended. SDL does not always remove a timer whose callback returned
// 0 (it skips the removal when its timer list changed during the call), so an ended entry
// answers 0 again at every later call without calling the client, until SDL drops it. A
// stopped entry asks for the longest wait instead, so that SDL keeps the timer until
// stopTimer removes it. `in_callback` is raised before `stopped` is read and stopTimer waits
// for it after raising `stopped` (both sequentially consistent), so once stopTimer has
// returned the client's callback cannot run again.
thread_local const TimerEntry* running_entry = nullptr; // the entry this thread's call serves

Uint32 trampoline(Uint32 interval, void* param)
{
    TimerEntry* entry = static_cast<TimerEntry*>(param);
    entry->in_callback = true;
    running_entry = entry;
    Uint32 next = 0;
    if (entry->stopped)
        next = kLongestInterval;
    else if (!entry->ended_itself) {
        next = entry->callback(interval, nullptr);
        if (next == 0)
            entry->ended_itself = true;
        else
            next = bounded(next);
    }
    running_entry = nullptr;
    entry->in_callback = false;
    return next;
}

const char kTimerError[] = "Error could not create timer";

} // namespace

int transKey(int sym)
{
    switch (sym) {
    case SDLK_LEFT: return QEL_KEY_LEFT;
    case SDLK_RIGHT: return QEL_KEY_RIGHT;
    case SDLK_UP: return QEL_KEY_UP;
    case SDLK_DOWN: return QEL_KEY_DOWN;
    case SDLK_RETURN: return QEL_KEY_RETURN;
    case SDLK_SPACE: return QEL_KEY_SPACE;
    case SDLK_ESCAPE: return QEL_KEY_ESCAPE;
    default: return sym;
    }
}

bool Event::procEvent()
{
    type = QEL_EVENT_NONE;
    sym = 0;
    key = 0;
    button = 0;
    state = 0;
    if (SDL_PollEvent(&polled) == 0)
        return false;
    // The input layer (qel_input.h) keeps its state from every event delivered; during
    // one of its replays it turns real input into SDL_NOEVENT, described below as type 0.
    detail::input_event_delivered(polled);
    detail::view_note_event(polled); // a resize, for a scaled view (reported here as kind 0)
    switch (polled.type) {
    case SDL_QUIT:
        type = QEL_EVENT_QUIT;
        state = 4;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        type = QEL_EVENT_MOUSEBUTTON;
        x = polled.button.x; // Uint16 and Uint8: zero-extended
        y = polled.button.y;
        button = polled.button.button;
        state = polled.type == SDL_MOUSEBUTTONDOWN ? 2 : 1;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        type = polled.type == SDL_KEYDOWN ? QEL_EVENT_KEYDOWN : QEL_EVENT_KEYUP;
        sym = polled.key.keysym.sym;
        key = transKey(sym);
        break;
    default: break;
    }
    return true;
}

unsigned createTimer(unsigned interval, unsigned (*callback)(unsigned interval, void* param))
{
    // One SDL 1.2 implementation makes timers even while SDL is down, and they would
    // outlive stop_system; so the library's own start-up decides, not SDL.
    if (!detail::sdl_started || callback == nullptr) {
        std::cerr << kTimerError << "\n";
        throw qel::Exception(kTimerError);
    }
    cover_client_ids();
    TimerEntry& entry = entries.emplace_back();
    entry.callback = callback;
    entry.start_up = detail::start_ups;
    const SDL_TimerID id = SDL_AddTimer(bounded(interval), trampoline, &entry);
    if (!id) { // a null pointer on the desktop, 0 in the browser
        entries.pop_back();
        std::cerr << kTimerError << "\n";
        throw qel::Exception(kTimerError);
    }
    timers.push_back(id);
    const unsigned index = static_cast<unsigned>(timers.size() - 1);
    std::cout << "Created Timer with Index: " << index << "\n";
    return index;
}

bool stopTimer(unsigned index)
{
    if (index >= timers.size())
        return false;
    cover_client_ids();
    TimerEntry& entry = entries[index];
    const bool was_stopped = entry.stopped.exchange(true);
    // A call under way finishes before the timer counts as stopped (unless this is that
    // call, stopping its own timer, which would wait for itself).
    while (entry.in_callback && running_entry != &entry)
        std::this_thread::yield();
    const bool running =
        !was_stopped && !entry.ended_itself && detail::sdl_started && entry.start_up == detail::start_ups;
    return running && SDL_RemoveTimer(timers[index]) != SDL_FALSE;
}

} // namespace event
} // namespace qel
