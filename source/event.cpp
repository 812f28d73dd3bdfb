// event.cpp - event polling, key translation and timers.
//
// Library calls: SDL_PollEvent (procEvent), SDL_AddTimer and SDL_RemoveTimer (timers).

#include <atomic>
#include <iostream>

#include "internal.h"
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
    unsigned start_up = 0;              // internal::start_ups when the timer was made
    bool stopped = false;               // main thread only
    std::atomic<bool> ended_itself{false};
};
std::deque<TimerEntry> entries;

// Entries for ids a client appended to `timers` itself: stopped once, like any other.
void cover_client_ids()
{
    while (entries.size() < timers.size())
        entries.emplace_back().start_up = internal::start_ups;
}

// Runs the client's callback, with the null user pointer it always gets.
Uint32 trampoline(Uint32 interval, void* param)
{
    TimerEntry* entry = static_cast<TimerEntry*>(param);
    const Uint32 next = entry->callback(interval, nullptr);
    if (next == 0)
        entry->ended_itself = true;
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
    default:
        break;
    }
    return true;
}

unsigned createTimer(unsigned interval, unsigned (*callback)(unsigned interval, void* param))
{
    // One SDL 1.2 implementation makes timers even while SDL is down, and they would
    // outlive stop_system; so the library's own start-up decides, not SDL.
    if (!internal::sdl_started || callback == nullptr) {
        std::cerr << kTimerError << "\n";
        throw qel::Exception(kTimerError);
    }
    cover_client_ids();
    TimerEntry& entry = entries.emplace_back();
    entry.callback = callback;
    entry.start_up = internal::start_ups;
    const SDL_TimerID id = SDL_AddTimer(interval, trampoline, &entry);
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
    const bool running = !entry.stopped && !entry.ended_itself && internal::sdl_started &&
                         entry.start_up == internal::start_ups;
    entry.stopped = true;
    return running && SDL_RemoveTimer(timers[index]) != SDL_FALSE;
}

} // namespace event
} // namespace qel
