// input_internal.h - how the rest of qel feeds the input layer (qel_input.h); not installed.
#ifndef QEL_INPUT_INTERNAL_H
#define QEL_INPUT_INTERNAL_H

#include <SDL.h>

namespace qel {
namespace internal {

// Called by procEvent for every event it took off SDL's queue, before reading it: the
// layer applies the event to its state and records it. During a replay an event that is
// not the recording's is turned into SDL_NOEVENT, so that procEvent describes it as type 0.
void input_event_delivered(SDL_Event& event);

} // namespace internal
} // namespace qel

#endif
