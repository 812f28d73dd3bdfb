// layer_hooks.h - the calls the core makes into the layers beside it; not installed.
//
// The core owns these declarations and calls them at fixed points (procEvent, the full-screen
// toggles, a Surface record going away, start-up and shut-down, presents); the layers define
// them: view/view.cpp the two view hooks, input/input.cpp and input/input_env.cpp the input
// hooks, draw/draw.cpp the surface hook. Every layer is built into the one library, so each
// hook has exactly one definition. A layer that is not in use answers with its neutral result
// (no view open: flags 0; no recording or replay: the event passes unchanged; no QEL_*
// setting: presents pass unseen).
#ifndef QEL_LAYER_HOOKS_H
#define QEL_LAYER_HOOKS_H

#include <SDL.h>

namespace qel {
namespace video {
class Surface;
}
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

// init_system calls this once SDL has started: at the first start-up the input layer
// follows the QEL_RECORD, QEL_REPLAY and QEL_SHOT settings. Defined in input/input_env.cpp.
void input_system_started();

// stop_system calls this before SDL_Quit: pictures QEL_SHOT still holds are written.
// Defined in input/input_env.cpp.
void input_system_stopping();

// Every present of a client's framebuffer (copy_surface, qel::gl::draw_surface,
// qel::view::present) hands it over: QEL_SHOT's pictures are taken from it, and while a
// QEL_* setting is followed in a program that never calls beginFrame, the present ends a
// frame. Defined in input/input_env.cpp.
void input_frame_presented(const qel::video::Surface& framebuffer);

// A Surface record is being destroyed or given another buffer (qel::video::detail::surfaceChanged,
// which the record's members in qel_video.h call): the drawing layer drops the clip rectangle
// it keeps for that address. Cheap when no clip is set anywhere (no lock). Defined in
// draw/draw.cpp.
void draw_surface_changed(const void* record) noexcept;

} // namespace detail
} // namespace qel

#endif
