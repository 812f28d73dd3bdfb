// input.cpp - the input layer: its state (keys, mouse, pads, the frame counter, the
// recording being written and the replay running), the hook procEvent calls, and the API.
//
// Library calls: SDL_PollEvent, SDL_PushEvent, SDL_EnableUNICODE, SDL_GetKeyState,
// SDL_GetModState, SDL_GetMouseState, SDL_WasInit, SDL_InitSubSystem, SDL_NumJoysticks,
// SDL_JoystickOpen, SDL_JoystickName, SDL_JoystickNumAxes/Buttons/Hats,
// SDL_JoystickGetAxis/Button/Hat, SDL_JoystickEventState; the recording's file through
// input_recording.cpp. Resizes
// that poll delivers go to the scaled view (view/view.cpp), as procEvent's do.
//
// Every event the layer takes - through poll or through procEvent's hook - is first brought
// into one plain form (Recorded: a kind and up to five integers; input_event.cpp converts).
// That form is what the state is updated from, what a recording writes, what a replay reads
// back and pushes into SDL's queue (the file: input_recording.cpp), and what a replay
// compares the events it meets in the queue with: an event that is not the next one the
// replay put there is real input, and is skipped.
//
// Pads by name: after each raw pad event the pad's standard layout is worked out afresh
// (input_pads.cpp); the layout's events that gives are recorded and kept for poll, which
// hands them out next. They never go through SDL's queue: a replay hands its recorded ones
// to poll once the events before them have been met in the queue.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/internal.h"
#include "core/layer_hooks.h"
#include "image/safe_file.h"
#include "input/input_internal.h"
#include "input/input_pads.h"
#include "qel_input.h"

namespace qel {
namespace input {

using detail::kMaxControls;
using detail::kMaxPads;
using detail::kSyms;
using detail::PadState;
using detail::Recorded;
using detail::Recording;
using detail::Rk;
using detail::Snapshot;

namespace {

// ---- state ---------------------------------------------------------------------------

struct Layer {
    unsigned start_up = 0; // qel::detail::start_ups the state belongs to
    std::bitset<kSyms> held, pressed, released;
    int mods = 0;
    int mouse_x = 0, mouse_y = 0;
    std::uint32_t buttons = 0;
    std::vector<PadState> pads;
    long frame = 0;
    detail::Typing typing;           // poll's second event of a key going down, half a surrogate pair
    std::deque<Recorded> mapped_out; // the standard layout's events, for poll to hand out
    bool browser_read = false;       // the browser's pads read in this frame
};

constexpr std::size_t kMaxMappedOut = 4096; // a client that drains with procEvent leaves them

// The pads as opened by the layer: SDL's handles, valid while SDL's joystick service runs
// in the start-up they were opened in.
struct Handles {
    bool open = false;
    unsigned start_up = 0;
    bool started = false;
    std::vector<SDL_Joystick*> list;
};

// The replay running: the recording read back, and how far into SDL's queue it has gone.
struct Replay {
    bool active = false;
    Recording rec;
    std::size_t next = 0;             // the first event not yet pushed
    std::deque<std::size_t> in_queue; // pushed, not yet met in the queue
};

Layer L;
Handles pads_open;
Replay R;
detail::Writer W; // the recording being written

// ---- pads ----------------------------------------------------------------------------

bool sdl_running()
{
    return qel::detail::sdl_started || SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

bool handles_alive()
{
    return pads_open.open && SDL_WasInit(SDL_INIT_JOYSTICK) != 0 && pads_open.start_up == qel::detail::start_ups &&
           pads_open.started == qel::detail::sdl_started;
}

// The pads' state as SDL reports it now.
std::vector<PadState> read_pads()
{
    std::vector<PadState> pads;
    for (std::size_t i = 0; i < pads_open.list.size(); ++i) {
        PadState pad;
        const char* name = SDL_JoystickName(static_cast<int>(i));
        pad.name = name != nullptr ? name : "";
        if (pad.name.size() > 255)
            pad.name.resize(255);
        if (SDL_Joystick* h = pads_open.list[i]) {
            const int axes = std::min<int>(SDL_JoystickNumAxes(h), kMaxControls);
            const int buttons = std::min<int>(SDL_JoystickNumButtons(h), kMaxControls);
            const int hats = std::min<int>(SDL_JoystickNumHats(h), kMaxControls);
            for (int a = 0; a < axes; ++a)
                pad.axes.push_back(SDL_JoystickGetAxis(h, a));
            for (int b = 0; b < buttons; ++b)
                pad.buttons.push_back(SDL_JoystickGetButton(h, b) != 0 ? 1 : 0);
            for (int t = 0; t < hats; ++t)
                pad.hats.push_back(SDL_JoystickGetHat(h, t));
        }
        pads.push_back(std::move(pad));
    }
    detail::find_layouts(pads);
    return pads;
}

// Opens the joystick service and every pad once per start-up of SDL; while a replay runs
// the recording's pads stand in for them.
void deliver_mapped(const std::vector<Recorded>& made);

void ensure_pads()
{
#ifdef __EMSCRIPTEN__
    // The browser's SDL counts empty gamepad slots: the page's pads are read directly.
    if (!R.active && !L.browser_read) {
        L.browser_read = true;
        std::vector<Recorded> made;
        detail::read_browser_pads(L.pads, made);
        deliver_mapped(made);
    }
    return;
#endif
    if (R.active || handles_alive())
        return;
    pads_open = Handles{};
    L.pads.clear();
    detail::forget_layouts();
    if (!sdl_running())
        return;
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0)
        return; // tried again at the next question
    SDL_JoystickEventState(SDL_ENABLE);
    const int count = std::min<int>(SDL_NumJoysticks(), kMaxPads);
    for (int i = 0; i < count; ++i)
        pads_open.list.push_back(SDL_JoystickOpen(i)); // null when it fails: a pad without controls
    pads_open.open = true;
    pads_open.start_up = qel::detail::start_ups;
    pads_open.started = qel::detail::sdl_started;
    L.pads = read_pads();
}

const PadState* pad_at(int pad)
{
    ensure_pads();
    if (pad < 0 || static_cast<std::size_t>(pad) >= L.pads.size())
        return nullptr;
    return &L.pads[static_cast<std::size_t>(pad)];
}

int element(const std::vector<int>& list, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)] : 0;
}

// ---- applying events -----------------------------------------------------------------

void apply(const Recorded& r)
{
    const int* f = r.f;
    switch (r.kind) {
    case Rk::key_down:
        if (f[0] > 0) {
            if (!L.held[f[0]])
                L.pressed.set(f[0]);
            L.held.set(f[0]);
        }
        L.mods = f[1];
        break;
    case Rk::key_up:
        if (f[0] > 0) {
            L.released.set(f[0]);
            L.held.reset(f[0]);
        }
        L.mods = f[1];
        break;
    case Rk::mouse_move:
        L.mouse_x = f[0];
        L.mouse_y = f[1];
        break;
    case Rk::mouse_down:
    case Rk::mouse_up:
        L.mouse_x = f[1];
        L.mouse_y = f[2];
        if (f[0] >= 1 && f[0] <= 32 && f[0] != SDL_BUTTON_WHEELUP && f[0] != SDL_BUTTON_WHEELDOWN) {
            const std::uint32_t bit = std::uint32_t(1) << (f[0] - 1);
            L.buttons = r.kind == Rk::mouse_down ? L.buttons | bit : L.buttons & ~bit;
        }
        break;
    case Rk::pad_axis:
    case Rk::pad_button_down:
    case Rk::pad_button_up:
    case Rk::pad_hat: {
        if (static_cast<std::size_t>(f[0]) >= L.pads.size())
            break;
        PadState& pad = L.pads[static_cast<std::size_t>(f[0])];
        std::vector<int>& list = r.kind == Rk::pad_axis ? pad.axes : r.kind == Rk::pad_hat ? pad.hats : pad.buttons;
        if (static_cast<std::size_t>(f[1]) < list.size())
            list[static_cast<std::size_t>(f[1])] = r.kind == Rk::pad_axis || r.kind == Rk::pad_hat ? f[2]
                                                   : r.kind == Rk::pad_button_down                 ? 1
                                                                                                   : 0;
        break;
    }
    case Rk::pad_mapped_down:
    case Rk::pad_mapped_up:
    case Rk::pad_mapped_axis: detail::apply_layout_event(L.pads, r); break;
    default: break;
    }
}

// Standard-layout events the layer made (already applied): recorded, and kept for poll.
void deliver_mapped(const std::vector<Recorded>& made)
{
    for (const Recorded& r : made) {
        if (W.active())
            W.event(L.frame, r);
        L.mapped_out.push_back(r);
        if (L.mapped_out.size() > kMaxMappedOut)
            L.mapped_out.pop_front();
    }
}

// ---- replay --------------------------------------------------------------------------

constexpr std::size_t kPushWindow = 64; // of the recording's events in SDL's queue at once

// Puts the events of the frames up to the current one into SDL's queue, as far as it has
// room (the rest follow as the queue drains). The standard layout's events never go to
// SDL: each one is handed out when the events before it have been met in the queue.
void top_up()
{
    while (R.next < R.rec.events.size() && static_cast<long>(R.rec.events[R.next].frame) <= L.frame &&
           R.in_queue.size() < kPushWindow) {
        if (detail::is_mapped(R.rec.events[R.next].kind)) {
            if (!R.in_queue.empty())
                return;
            apply(R.rec.events[R.next]);
            L.mapped_out.push_back(R.rec.events[R.next++]);
            if (L.mapped_out.size() > kMaxMappedOut)
                L.mapped_out.pop_front();
            continue;
        }
        SDL_Event e = detail::to_sdl(R.rec.events[R.next]);
        if (SDL_PushEvent(&e) != 0)
            return;
        R.in_queue.push_back(R.next++);
    }
}

void set_state(const Snapshot& s)
{
    L.held.reset();
    for (int sym : s.keys)
        L.held.set(static_cast<std::size_t>(sym));
    L.pressed.reset();
    L.released.reset();
    L.mods = s.mods;
    L.mouse_x = s.mouse_x;
    L.mouse_y = s.mouse_y;
    L.buttons = s.buttons;
    L.pads = s.pads;
    L.typing = detail::Typing{};
    L.mapped_out.clear();
}

// The real devices' state, as SDL knows it.
void resync_real()
{
    Snapshot s;
    if (sdl_running()) {
        int count = 0;
#ifdef __EMSCRIPTEN__
        const Uint8* keys = SDL_GetKeyboardState(&count); // the browser's SDL names it so
#else
        const Uint8* keys = SDL_GetKeyState(&count);
#endif
        for (int sym = 1; keys != nullptr && sym < std::min(count, kSyms); ++sym)
            if (keys[sym] != 0)
                s.keys.push_back(sym);
        s.mods = static_cast<int>(SDL_GetModState()) & 0xFFFF;
        const Uint8 buttons = SDL_GetMouseState(&s.mouse_x, &s.mouse_y);
        s.buttons = buttons & ~(SDL_BUTTON(SDL_BUTTON_WHEELUP) | SDL_BUTTON(SDL_BUTTON_WHEELDOWN));
    }
    set_state(s);
    if (handles_alive()) {
        L.pads = read_pads();
    } else {
        pads_open = Handles{};
        detail::forget_layouts();
    }
}

void end_replay()
{
    R = Replay{};
    resync_real();
}

// A new start-up of SDL: nothing is held, no pad is open, and a replay's queued events
// were lost with SDL's queue.
void follow_start_ups()
{
    if (L.start_up == qel::detail::start_ups)
        return;
    const long frame = L.frame;
    L = Layer{};
    L.start_up = qel::detail::start_ups;
    L.frame = frame;
    pads_open = Handles{};
    detail::forget_layouts();
    R = Replay{};
}

// One SDL 1.2 implementation forgets the setting at every SDL_Init: it is switched on
// again for every start-up (and asked until SDL runs).
bool unicode_on = false;
unsigned unicode_start_up = 0;

void ensure_unicode()
{
    if (unicode_on && unicode_start_up == qel::detail::start_ups)
        return;
    if (!sdl_running())
        return;
    if (SDL_EnableUNICODE(-1) == 0)
        SDL_EnableUNICODE(1);
    unicode_on = true;
    unicode_start_up = qel::detail::start_ups;
}

// The state as a recording starts from it.
Snapshot snapshot()
{
    Snapshot s;
    s.mouse_x = L.mouse_x;
    s.mouse_y = L.mouse_y;
    s.buttons = L.buttons;
    s.mods = L.mods;
    for (int sym = 1; sym < kSyms; ++sym)
        if (L.held[static_cast<std::size_t>(sym)])
            s.keys.push_back(sym);
    s.pads = L.pads;
    return s;
}

// The recording being written ends with the current frame.
void finish_recording()
{
    W.finish(L.frame + 1);
}

// An event into the recording, its key as the file numbers keys (left out when the file has
// no number for it).
void write_event(const Recorded& r)
{
    Recorded out = r;
    if (out.kind == Rk::key_down || out.kind == Rk::key_up) {
        out.f[0] = detail::file_sym(r.f[0]);
        if (out.f[0] < 0)
            return;
    }
    W.event(L.frame, out);
}

// The state as the file numbers keys.
Snapshot file_snapshot(Snapshot s)
{
    std::vector<int> keys;
    for (int sym : s.keys)
        if (detail::file_sym(sym) > 0)
            keys.push_back(detail::file_sym(sym));
    std::sort(keys.begin(), keys.end());
    s.keys = keys;
    return s;
}

// A recording read back, its keys as this build numbers them.
void to_native_keys(Recording& rec)
{
    std::vector<int> keys;
    for (int sym : rec.start.keys)
        if (detail::native_sym(sym) > 0 && detail::native_sym(sym) < kSyms)
            keys.push_back(detail::native_sym(sym));
    std::sort(keys.begin(), keys.end());
    rec.start.keys = keys;
    for (Recorded& r : rec.events)
        if (r.kind == Rk::key_down || r.kind == Rk::key_up)
            r.f[0] = detail::native_sym(r.f[0]);
}

enum class Taken { yes, undescribed, not_replayed };

// Everything an event taken off SDL's queue goes through, whoever drained it.
Taken take(const SDL_Event& e, Recorded& r)
{
    bool described = detail::from_sdl(e, r);
    if (R.active) {
        if (described && !R.in_queue.empty() && detail::same_replayed(R.rec.events[R.in_queue.front()], r)) {
            // The event as recorded: the browser's SDL keeps only part of a pushed event.
            r = R.rec.events[R.in_queue.front()];
            R.in_queue.pop_front();
            top_up();
        } else if (e.type != SDL_QUIT) {
            return Taken::not_replayed;
        }
    }
    if (!described)
        return Taken::undescribed;
    apply(r);
    if (W.active())
        write_event(r);
    if (!R.active && (r.kind == Rk::pad_axis || r.kind == Rk::pad_button_down || r.kind == Rk::pad_button_up ||
                      r.kind == Rk::pad_hat)) {
        std::vector<Recorded> made;
        detail::derive_layout(L.pads, r.f[0], made);
        deliver_mapped(made);
    }
    return Taken::yes;
}

// The next standard-layout event for poll, if one waits.
bool next_mapped(InputEvent& event)
{
    if (L.mapped_out.empty())
        return false;
    const Recorded r = L.mapped_out.front();
    L.mapped_out.pop_front();
    return detail::translate(r, event, L.typing);
}

} // namespace

// ---- the interface -------------------------------------------------------------------

const char* kindName(Kind kind)
{
    static const char* const names[] = {
        "none",  "key_down",        "key_up",          "text",           "mouse_move", "mouse_down", "mouse_up",
        "wheel", "pad_axis",        "pad_button_down", "pad_button_up",  "pad_hat",    "resize",     "focus",
        "quit",  "pad_mapped_down", "pad_mapped_up",   "pad_mapped_axis"};
    const int k = static_cast<int>(kind);
    return k >= 0 && k < static_cast<int>(sizeof names / sizeof names[0]) ? names[k] : "?";
}

bool poll(InputEvent& event)
{
    follow_start_ups();
    ensure_unicode();
    if (L.typing.has_pending) {
        event = L.typing.pending;
        L.typing.has_pending = false;
        return true;
    }
#ifdef __EMSCRIPTEN__
    ensure_pads(); // the page's pads, once a frame
#endif
    SDL_Event e;
    Recorded r;
    for (;;) {
        if (next_mapped(event))
            return true;
        if (R.active)
            top_up();
        if (next_mapped(event))
            return true;
        if (SDL_PollEvent(&e) == 0)
            return false;
        const Taken taken = take(e, r);
        if (e.type == SDL_VIDEORESIZE && taken != Taken::not_replayed)
            qel::detail::view_note_event(e); // a scaled view follows resizes, as with procEvent
        if (taken == Taken::yes && detail::translate(r, event, L.typing))
            return true;
    }
}

void beginFrame()
{
    detail::client_begins_frames = true;
    detail::next_frame();
}

namespace detail {

bool client_begins_frames = false;

void next_frame()
{
    follow_start_ups();
    ensure_unicode();
    L.pressed.reset();
    L.released.reset();
    W.flush(); // a failed write shows at the end of the frame that made it
    detail::layouts_begin_frame(L.pads);
    L.browser_read = false;
    ++L.frame;
    if (R.active) {
        if (L.frame >= static_cast<long>(R.rec.frames)) {
            end_replay();
            env_replay_ended();
        } else {
            top_up();
        }
    }
}

} // namespace detail

long frame()
{
    return L.frame;
}

namespace {
bool sym_ok(int sym)
{
    return sym > 0 && sym < kSyms;
}
} // namespace

bool keyHeld(int sym)
{
    follow_start_ups();
    return sym_ok(sym) && L.held[static_cast<std::size_t>(sym)];
}

bool keyPressed(int sym)
{
    follow_start_ups();
    return sym_ok(sym) && L.pressed[static_cast<std::size_t>(sym)];
}

bool keyReleased(int sym)
{
    follow_start_ups();
    return sym_ok(sym) && L.released[static_cast<std::size_t>(sym)];
}

int modifiers()
{
    follow_start_ups();
    return L.mods;
}

int mouseX()
{
    follow_start_ups();
    return L.mouse_x;
}

int mouseY()
{
    follow_start_ups();
    return L.mouse_y;
}

std::uint32_t mouseButtons()
{
    follow_start_ups();
    return L.buttons;
}

int padCount()
{
    follow_start_ups();
    ensure_pads();
    return static_cast<int>(L.pads.size());
}

std::string padName(int pad)
{
    follow_start_ups();
    const PadState* p = pad_at(pad);
    return p != nullptr ? p->name : std::string();
}

int padAxes(int pad)
{
    follow_start_ups();
    const PadState* p = pad_at(pad);
    return p != nullptr ? static_cast<int>(p->axes.size()) : 0;
}

int padButtons(int pad)
{
    follow_start_ups();
    const PadState* p = pad_at(pad);
    return p != nullptr ? static_cast<int>(p->buttons.size()) : 0;
}

int padHats(int pad)
{
    follow_start_ups();
    const PadState* p = pad_at(pad);
    return p != nullptr ? static_cast<int>(p->hats.size()) : 0;
}

int padAxis(int pad, int axis)
{
    follow_start_ups();
    const PadState* p = pad_at(pad);
    return p != nullptr ? element(p->axes, axis) : 0;
}

bool padButton(int pad, int button)
{
    follow_start_ups();
    const PadState* p = pad_at(pad);
    return p != nullptr && element(p->buttons, button) != 0;
}

int padHat(int pad, int hat)
{
    follow_start_ups();
    const PadState* p = pad_at(pad);
    return p != nullptr ? element(p->hats, hat) : 0;
}

// ---- pads by name ------------------------------------------------------------------------

namespace {
const detail::PadLayout* layout_at(int pad)
{
    follow_start_ups();
    const PadState* p = pad_at(pad);
    return p != nullptr && p->layout.mapped ? &p->layout : nullptr;
}

std::size_t button_index(PadButton b)
{
    return static_cast<std::size_t>(b);
}
} // namespace

const char* padButtonName(PadButton b)
{
    static const char* const names[kPadButtons] = {"south",       "east",          "west",           "north",
                                                   "back",        "guide",         "start",          "left_stick",
                                                   "right_stick", "left_shoulder", "right_shoulder", "dpad_up",
                                                   "dpad_down",   "dpad_left",     "dpad_right"};
    const int i = static_cast<int>(b);
    return i >= 0 && i < kPadButtons ? names[i] : "?";
}

const char* padAxisName(PadAxis a)
{
    static const char* const names[kPadAxes] = {"left_x",  "left_y",       "right_x",
                                                "right_y", "left_trigger", "right_trigger"};
    const int i = static_cast<int>(a);
    return i >= 0 && i < kPadAxes ? names[i] : "?";
}

bool padMapped(int pad)
{
    return layout_at(pad) != nullptr;
}

std::string padMappingName(int pad)
{
    const detail::PadLayout* l = layout_at(pad);
    return l != nullptr ? l->name : std::string();
}

std::string padGuid(int pad)
{
    follow_start_ups();
    return pad_at(pad) != nullptr && !R.active ? detail::layout_guid(pad) : std::string();
}

bool padButtonHeld(int pad, PadButton b)
{
    const detail::PadLayout* l = layout_at(pad);
    return l != nullptr && button_index(b) < l->held.size() && l->held[button_index(b)];
}

bool padButtonPressed(int pad, PadButton b)
{
    const detail::PadLayout* l = layout_at(pad);
    return l != nullptr && button_index(b) < l->pressed.size() && l->pressed[button_index(b)];
}

bool padButtonReleased(int pad, PadButton b)
{
    const detail::PadLayout* l = layout_at(pad);
    return l != nullptr && button_index(b) < l->released.size() && l->released[button_index(b)];
}

float padAxisValue(int pad, PadAxis a)
{
    const detail::PadLayout* l = layout_at(pad);
    const std::size_t i = static_cast<std::size_t>(a);
    return l != nullptr && i < l->values.size() ? static_cast<float>(l->values[i]) / 32767.0f : 0.0f;
}

void setPadDeadZone(float fraction)
{
    follow_start_ups();
    detail::set_dead_zone(fraction);
    if (!R.active && handles_alive()) {
        std::vector<Recorded> made;
        detail::derive_all(L.pads, made);
        deliver_mapped(made);
    }
}

float padDeadZone()
{
    return detail::dead_zone();
}

int addPadMappings(const std::string& text)
{
    follow_start_ups();
    std::vector<Recorded> made;
    const int taken =
        detail::add_mapping_text(text.data(), text.size(), "", L.pads, !R.active && handles_alive(), made);
    deliver_mapped(made);
    return taken;
}

int addPadMappingsFromFile(const std::string& path)
{
    follow_start_ups();
    std::vector<Recorded> made;
    const int taken = detail::add_mapping_file(path, L.pads, !R.active && handles_alive(), made);
    deliver_mapped(made);
    return taken;
}

bool startRecording(const std::string& file)
{
    follow_start_ups();
    if (W.active() && W.name() == file)
        finish_recording(); // complete before it is begun afresh
    // A regular file is written beside itself and replaced when the recording is finished:
    // until then the file keeps what it held.
    std::unique_ptr<qel::detail::SafeOutput> out = detail::Writer::open(file);
    if (out == nullptr)
        return false;
    finish_recording();
    if (R.active)
        end_replay();
    ensure_pads();
    L.frame = 0; // frame 0 starts here
    L.pressed.reset();
    L.released.reset();
    detail::layouts_begin_frame(L.pads);
    W.begin(std::move(out), file, file_snapshot(snapshot()));
    return true;
}

void stopRecording()
{
    finish_recording();
}

bool recording()
{
    return W.active();
}

bool startReplay(const std::string& file)
{
    follow_start_ups();
    std::string error;
    Recording rec;
    if (!detail::read_recording(file, rec, error)) {
        std::cerr << "qel input: refusing the recording " << file << ": " << error << "\n";
        return false;
    }
    to_native_keys(rec);
    finish_recording();
    if (R.active)
        end_replay();
    set_state(rec.start);
    R = Replay{};
    R.active = true;
    R.rec = std::move(rec);
    L.frame = 0;
    top_up();
    return true;
}

void stopReplay()
{
    follow_start_ups();
    if (R.active)
        end_replay();
}

bool replaying()
{
    follow_start_ups();
    return R.active;
}

} // namespace input

namespace detail {

void input_event_delivered(SDL_Event& event)
{
    input::follow_start_ups();
    input::Recorded r;
    const input::Taken taken = input::take(event, r);
    if (taken == input::Taken::not_replayed)
        event.type = SDL_NOEVENT;
    else if (taken == input::Taken::yes && input::replaying())
        event = input::detail::to_sdl(r); // the replayed event as recorded
}

} // namespace detail
} // namespace qel
