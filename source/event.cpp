// event.cpp - event polling, key translation and timers.
//
// Library calls: SDL_PollEvent (procEvent), SDL_AddTimer and SDL_RemoveTimer (timers).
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

// stopped[i]: timer i was stopped by stopTimer. SDL hands a freed id to a later timer,
// so a stopped entry must never reach SDL_RemoveTimer again. Kept beside `timers` so
// that the exported ids stay exactly what SDL returned.
std::vector<bool> stopped;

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
    SDL_TimerID id = nullptr;
    if (internal::sdl_started && callback != nullptr)
        id = SDL_AddTimer(interval, callback, nullptr);
    if (id == nullptr) {
        std::cerr << kTimerError << "\n";
        throw qel::Exception(kTimerError);
    }
    timers.push_back(id);
    stopped.resize(timers.size(), false);
    const unsigned index = static_cast<unsigned>(timers.size() - 1);
    std::cout << "Created Timer with Index: " << index << "\n";
    return index;
}

bool stopTimer(unsigned index)
{
    if (index >= timers.size())
        return false;
    if (index >= stopped.size())
        stopped.resize(timers.size(), false); // a client appended ids of its own
    if (stopped[index])
        return false;
    stopped[index] = true;
    return SDL_RemoveTimer(timers[index]) != SDL_FALSE;
}

} // namespace event
} // namespace qel
