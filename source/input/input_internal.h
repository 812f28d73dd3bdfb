// input_internal.h - what the input layer's files share; not installed.
//
// input.cpp holds the layer's state, the hook procEvent calls and the API; input_event.cpp
// turns events from one form into another (SDL's event, the plain form below, poll's
// InputEvent records); input_recording.cpp writes and reads the recording file;
// input_pads.cpp keeps each pad's standard layout (PadLayout below) up to date. The plain
// form and the state a recording starts from are the types they pass between them.
#ifndef QEL_INPUT_INTERNAL_H
#define QEL_INPUT_INTERNAL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qel_input.h"

namespace qel {
namespace detail {
class SafeOutput;
}
} // namespace qel

namespace qel {
namespace input {
namespace detail {

// ---- the plain form of an event ----------------------------------------------------------

enum class Rk : unsigned char {
    key_down,
    key_up,
    mouse_move,
    mouse_down,
    mouse_up,
    pad_axis,
    pad_button_down,
    pad_button_up,
    pad_hat,
    resize,
    focus,
    quit,
    pad_mapped_down, // the standard layout's events: made by the layer, never in SDL's queue
    pad_mapped_up,
    pad_mapped_axis,
    count
};

// Whether an event is one of the standard layout's, made by the layer (input_pads.cpp).
inline bool is_mapped(Rk kind)
{
    return kind == Rk::pad_mapped_down || kind == Rk::pad_mapped_up || kind == Rk::pad_mapped_axis;
}

// An event as the layer keeps it: its kind and up to five integers (which, by kind, are
// listed in input_event.cpp's table), and the frame it arrived in.
struct Recorded {
    std::uint32_t frame = 0;
    Rk kind = Rk::quit;
    int f[5] = {};
};

// A kind's name in the recording format and the range of each of its fields. The ranges
// are those of the SDL fields they come from (key symbols: 0 to kSymMax), so every event
// the layer takes can be written, and every one read back can be pushed.
struct KindFormat {
    const char* name;
    int fields;
    long long min[5];
    long long max[5];
};

constexpr long long kU8 = 255, kU16 = 65535, kS16min = -32768, kS16max = 32767;
#ifdef __EMSCRIPTEN__
constexpr long long kSymMax = 0xFFFF; // the browser's SDL keeps the state of keys 0..0xFFFF
#else
constexpr long long kSymMax = SDLK_LAST - 1;
#endif
constexpr int kSyms = static_cast<int>(kSymMax) + 1;
constexpr std::size_t kMaxPads = 256; // SDL 1.2 numbers joysticks in a byte
constexpr std::size_t kMaxControls = 256;

// ---- the state a recording starts from ---------------------------------------------------

// A pad's standard layout as a game sees it (input_pads.cpp keeps it up to date).
struct PadLayout {
    bool mapped = false;
    std::string name;                         // the mapping's name
    std::array<bool, kPadButtons> held{};     // by PadButton
    std::array<bool, kPadButtons> pressed{};  // since the last beginFrame (not recorded)
    std::array<bool, kPadButtons> released{}; // since the last beginFrame (not recorded)
    std::array<int, kPadAxes> values{};       // by PadAxis: after the dead zone, x 32767
};

struct PadState {
    std::string name;
    std::vector<int> axes;
    std::vector<int> buttons; // 0 or 1
    std::vector<int> hats;
    PadLayout layout;
};

// What the queries answer and what a recording starts from.
struct Snapshot {
    int mouse_x = 0, mouse_y = 0;
    std::uint32_t buttons = 0;
    int mods = 0;
    std::vector<int> keys; // held, ascending
    std::vector<PadState> pads;
};

// A recording read back whole.
struct Recording {
    Snapshot start;
    std::vector<Recorded> events; // frames ascending, each below `frames`
    std::uint32_t frames = 0;
};

// ---- the forms of an event (input_event.cpp) ---------------------------------------------

const KindFormat& format_of(Rk kind);

// The plain form of an SDL event; false for the kinds the layer does not describe and for
// key symbols outside SDL's range.
bool from_sdl(const SDL_Event& e, Recorded& r);

// The SDL event a recorded one is pushed as.
SDL_Event to_sdl(const Recorded& r);

// Whether two events are the same (kind and fields; the frame aside).
bool same_event(const Recorded& a, const Recorded& b);

// Whether `met`, taken off SDL's queue, is the event `pushed` that a replay put there: the
// same event, but for a mouse move only its position and buttons (the fields every SDL
// hands back whole).
bool same_replayed(const Recorded& pushed, const Recorded& met);

// What poll carries from one event to the next: the text of a key going down, handed out
// by the next call, and the first half of a surrogate pair.
struct Typing {
    bool has_pending = false;
    InputEvent pending;
    std::uint32_t high_surrogate = 0;
};

// poll's records of a taken event: none, one, or a key_down and its text (the second is
// kept in `typing` for the next call).
bool translate(const Recorded& r, InputEvent& out, Typing& typing);

// ---- the recording file (input_recording.cpp) --------------------------------------------

// A recording being written: its file, and the checksum and event count of what went in.
// The file goes through SafeOutput (image/safe_file.h): a regular file is written to a
// temporary file beside it and renamed over it only when finished, so the old recording stays
// until the new one is complete. A write that fails stops the recording at once: the
// temporary file is removed, a line goes to stderr and active() is false from then on.
class Writer {
public:
    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool active() const { return out_ != nullptr; }
    const std::string& name() const { return name_; }

    // The file for a recording `name`; null with the reason on stderr when it cannot be
    // written. Opening it changes no file yet.
    static std::unique_ptr<qel::detail::SafeOutput> open(const std::string& name);

    // Takes over `out`, opened for `name`, and writes the version line and the state
    // `start`, up to the "events" line. Only while no recording is being written.
    void begin(std::unique_ptr<qel::detail::SafeOutput> out, const std::string& name, const Snapshot& start);

    // One event's line; `frame` is the frame it arrived in.
    void event(long frame, const Recorded& r);

    // A frame is over: what it wrote is handed to the system, so that a failure (a full
    // disk) shows now rather than at the end.
    void flush();

    // The end line (the recording holds `frames` frames), and the file finished; a failure is
    // reported on stderr and the old file kept. Nothing while no recording is being written.
    void finish(long frames);

private:
    void emit(const std::string& text);
    void fail(int error);
    void reset();

    std::unique_ptr<qel::detail::SafeOutput> out_;
    std::string name_;
    std::uint32_t crc_ = 0;
    std::uint64_t events_ = 0;
};

// The file at `path`, read and checked whole; false with the reason in `error` when it is
// refused (no file, too large, another version, damaged, a checksum that does not match).
bool read_recording(const std::string& path, Recording& rec, std::string& error);

// ---- one key numbering in every file (input_keys.cpp) ------------------------------------

// Recordings number keys as the desktop's SDL 1.2 does, wherever they are made. The symbol
// a recording file holds for this build's key symbol `sym`: -1 for a key the desktop's SDL
// has no symbol for (such a key is left out of a recording). The same number on the desktop.
int file_sym(int sym);
// This build's key symbol for a symbol read from a file.
int native_sym(int file_sym);

// ---- frames and the QEL_* settings (input.cpp, input_env.cpp) ----------------------------

// beginFrame's work; beginFrame also notes that the program counts its own frames.
void next_frame();
// True once the program has called beginFrame: until then presents count as frames while
// a QEL_* setting is followed.
extern bool client_begins_frames;
// beginFrame saw the replay run out: after QEL_REPLAY's replay a quit event follows.
void env_replay_ended();

// One picture QEL_SHOT asks for: the one presented in `frame` (kLast: the last one
// presented), to `file`.
struct Shot {
    static constexpr long kLast = -1;
    long frame = 0;
    std::string file;
};
// QEL_SHOT's value, "FRAME:FILE[,FRAME:FILE...]" with FRAME a decimal number from 0 (no
// leading zeros, at most 9 digits) or "last" and FILE not empty; false with the reason in
// `error` for anything else.
bool parse_shot_list(const std::string& text, std::vector<Shot>& shots, std::string& error);

} // namespace detail
} // namespace input
} // namespace qel

#endif
