// input_pads.h - the input layer's standard pad layout (input_pads.cpp): where each open
// pad's mapping comes from, the mapping lines users add, and the named buttons and axes kept
// up to date from the raw state; not installed.
#ifndef QEL_INPUT_PADS_H
#define QEL_INPUT_PADS_H

#include <string>
#include <vector>

#include "input/input_internal.h"

namespace qel {
namespace input {
namespace detail {

// The pads just opened or read afresh (`pads`, by SDL's device index): each one's mapping
// looked up (the lines added, SDL_GAMECONTROLLERCONFIG, then the system's own source) and
// its layout set from its raw state, without events.
void find_layouts(std::vector<PadState>& pads);

// No pads open any more: the mappings in force are dropped.
void forget_layouts();

// After pad `pad`'s raw state changed: its layout worked out afresh, and the events that
// changed appended to `out` (the layout already updated).
void derive_layout(std::vector<PadState>& pads, int pad, std::vector<Recorded>& out);

// Every open pad's layout worked out afresh (the dead zone or a mapping changed).
void derive_all(std::vector<PadState>& pads, std::vector<Recorded>& out);

// One standard-layout event (a replay's) applied to the pads' layouts, or to one.
void apply_layout_event(std::vector<PadState>& pads, const Recorded& r);
void apply_layout_event_to(PadLayout& layout, const Recorded& r);

// pressed/released start afresh for every pad.
void layouts_begin_frame(std::vector<PadState>& pads);

// The GUID of open pad `pad` ("" when unknown).
std::string layout_guid(int pad);

float dead_zone();
void set_dead_zone(float fraction);

// Adds mapping lines from `text`; `source` names them in the messages ("" for a string).
// When `live`, `pads` are the open pads: a line for one of them is checked against its
// controls and applies at once (events to `out`). Returns as addPadMappings.
int add_mapping_text(const char* text, std::size_t size, const std::string& source, std::vector<PadState>& pads,
                     bool live, std::vector<Recorded>& out);

// The same from a file of at most 16 MiB; -1 (and a line on stderr) when it cannot be read.
int add_mapping_file(const std::string& path, std::vector<PadState>& pads, bool live, std::vector<Recorded>& out);

// The lines added so far forgotten (for the fuzz target, which adds many).
void forget_added_mappings();

#ifdef __EMSCRIPTEN__
// The page's gamepads read afresh (the Gamepad API): their raw state into `pads`, pads that
// came or went added or dropped, the layout's events of what changed to `out`.
void read_browser_pads(std::vector<PadState>& pads, std::vector<Recorded>& out);
#endif

} // namespace detail
} // namespace input
} // namespace qel

#endif
