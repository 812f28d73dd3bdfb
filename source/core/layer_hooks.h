// layer_hooks.h - the calls the core makes into the layers beside it; not installed.
//
// The core owns these declarations and calls them at fixed points (procEvent, the full-screen
// toggles, a Surface record going away); the layers define them: view/view.cpp the two view
// hooks, input/input.cpp the input hook, draw/draw.cpp the surface hook. Every layer is built into the one library, so each hook has exactly one definition.
// A layer that is not in use answers with its neutral result (no view open: flags 0; no
// recording or replay: the event passes unchanged).
#ifndef QEL_LAYER_HOOKS_H
#define QEL_LAYER_HOOKS_H

#include <SDL.h>

namespace qel {
namespace detail {

// procEvent hands over every event it takes out of SDL's queue: a window resize is noted
// for the view's next present (events added with SDL_PushEvent never pass SDL's event
// filter, so the filter alone would miss them). Defined in view/view.cpp.
void view_note_event(const SDL_Event& event);

// The full-screen toggles call this just before their SDL_SetVideoMode and add the result
// to its flags: SDL_RESIZABLE when a resizable view window goes back to a window, else 0.
// It also tells the view that the video mode is being set again. Defined in view/view.cpp.
Uint32 view_switch_flags(bool to_fullscreen);

// Called by procEvent for every event it took off SDL's queue, before reading it: the input
// layer applies the event to its state and records it. During a replay an event that is not
// the recording's is turned into SDL_NOEVENT, so that procEvent describes it as type 0.
// Defined in input/input.cpp.
void input_event_delivered(SDL_Event& event);

// A Surface record is being destroyed or given another buffer (qel::video::detail::surfaceChanged,
// which the record's members in qel_video.h call): the drawing layer drops the clip rectangle
// it keeps for that address. Cheap when no clip is set anywhere (no lock). Defined in
// draw/draw.cpp.
void draw_surface_changed(const void* record) noexcept;

} // namespace detail
} // namespace qel

#endif
