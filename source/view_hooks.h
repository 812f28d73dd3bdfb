// view_hooks.h - the calls through which the rest of the library tells the scaled view
// (view.cpp) about events and mode switches; not installed.
#ifndef QEL_VIEW_HOOKS_H
#define QEL_VIEW_HOOKS_H

#include <SDL.h>

namespace qel {
namespace internal {

// procEvent hands over every event it takes out of SDL's queue: a window resize is noted
// for the view's next present (events added with SDL_PushEvent never pass SDL's event
// filter, so the filter alone would miss them).
void view_note_event(const SDL_Event& event);

// The full-screen toggles call this just before their SDL_SetVideoMode and add the result
// to its flags: SDL_RESIZABLE when a resizable view window goes back to a window, else 0.
// It also tells the view that the video mode is being set again.
Uint32 view_switch_flags(bool to_fullscreen);

} // namespace internal
} // namespace qel

#endif
