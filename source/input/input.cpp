// input.cpp - the input layer: events as InputEvent records, key/mouse/pad state of the
// layer's own, recording input to a text file and replaying it through SDL's queue.
//
// Library calls: SDL_PollEvent, SDL_PushEvent, SDL_EnableUNICODE, SDL_GetKeyState,
// SDL_GetModState, SDL_GetMouseState, SDL_WasInit, SDL_InitSubSystem, SDL_NumJoysticks,
// SDL_JoystickOpen, SDL_JoystickName, SDL_JoystickNumAxes/Buttons/Hats,
// SDL_JoystickGetAxis/Button/Hat, SDL_JoystickEventState; stdio for the files. Resizes
// that poll delivers go to the scaled view (view.cpp), as procEvent's do.
//
// Every event the layer takes - through poll or through procEvent's hook - is first brought
// into one plain form (Recorded: a kind and up to five integers). That form is what the
// state is updated from, what a recording writes, what a replay reads back and pushes into
// SDL's queue, and what a replay compares the events it meets in the queue with: an event
// that is not the next one the replay put there is real input, and is skipped.
#include <algorithm>
#include <bitset>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "core/layer_hooks.h"
#include "core/internal.h"
#include "qel_input.h"

namespace qel {
namespace input {

namespace {

// ---- the plain form of an event ------------------------------------------------------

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
    count
};

struct Recorded {
    std::uint32_t frame = 0;
    Rk kind = Rk::quit;
    int f[5] = {};
};

// Names and field ranges in the recording format, by Rk. The ranges are those of the SDL
// fields they come from (key symbols: 0 to SDLK_LAST - 1), so every event the layer takes
// can be written, and every one read back can be pushed.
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

const KindFormat kKinds[] = {
    {"key_down", 3, {0, 0, 0}, {kSymMax, kU16, kU16}},                                   // sym mod unicode
    {"key_up", 3, {0, 0, 0}, {kSymMax, kU16, kU16}},                                     // sym mod unicode
    {"mouse_move", 5, {0, 0, kS16min, kS16min, 0}, {kU16, kU16, kS16max, kS16max, kU8}}, // x y xrel yrel state
    {"mouse_down", 3, {0, 0, 0}, {kU8, kU16, kU16}},                                     // button x y
    {"mouse_up", 3, {0, 0, 0}, {kU8, kU16, kU16}},                                       // button x y
    {"pad_axis", 3, {0, 0, kS16min}, {kU8, kU8, kS16max}},                               // pad axis value
    {"pad_button_down", 2, {0, 0}, {kU8, kU8}},                                          // pad button
    {"pad_button_up", 2, {0, 0}, {kU8, kU8}},                                            // pad button
    {"pad_hat", 3, {0, 0, 0}, {kU8, kU8, kU8}},                                          // pad hat value
    {"resize", 2, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}},                               // width height
    {"focus", 2, {0, 0}, {kU8, kU8}},                                                    // gain state
    {"quit", 0, {}, {}},
};
static_assert(sizeof kKinds / sizeof kKinds[0] == static_cast<int>(Rk::count), "one entry per kind");

const KindFormat& format_of(Rk kind)
{
    return kKinds[static_cast<int>(kind)];
}

// The plain form of an SDL event; false for the kinds the layer does not describe and for
// key symbols outside SDL's range.
bool from_sdl(const SDL_Event& e, Recorded& r)
{
    int* f = r.f;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // The symbol and modifiers are enums that a pushed event may fill with any value:
        // read as the integers they are stored as.
        int sym = 0, mod = 0;
#ifdef __EMSCRIPTEN__
        sym = e.key.keysym.sym; // plain integers in the browser's SDL
        mod = e.key.keysym.mod;
#else
        static_assert(sizeof e.key.keysym.sym == sizeof sym && sizeof e.key.keysym.mod == sizeof mod,
                      "int-sized enums");
        std::memcpy(&sym, &e.key.keysym.sym, sizeof sym);
        std::memcpy(&mod, &e.key.keysym.mod, sizeof mod);
#endif
        if (sym < 0 || sym > kSymMax)
            return false;
        r.kind = e.type == SDL_KEYDOWN ? Rk::key_down : Rk::key_up;
        f[0] = sym;
        f[1] = mod & 0xFFFF;
        f[2] = e.key.keysym.unicode;
#ifdef __EMSCRIPTEN__
        // The browser's SDL gives keys that type nothing (arrows, function keys: symbols past
        // 0xFF) their own symbol as the character; on the desktop they have none.
        if (sym > 0xFF && f[2] == (sym & 0xFFFF))
            f[2] = 0;
#endif
        return true;
    }
    case SDL_MOUSEMOTION:
        r.kind = Rk::mouse_move;
        f[0] = e.motion.x;
        f[1] = e.motion.y;
        f[2] = e.motion.xrel;
        f[3] = e.motion.yrel;
        f[4] = e.motion.state;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        r.kind = e.type == SDL_MOUSEBUTTONDOWN ? Rk::mouse_down : Rk::mouse_up;
        f[0] = e.button.button;
        f[1] = e.button.x;
        f[2] = e.button.y;
        return true;
    case SDL_JOYAXISMOTION:
        r.kind = Rk::pad_axis;
        f[0] = e.jaxis.which;
        f[1] = e.jaxis.axis;
        f[2] = e.jaxis.value;
        return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        r.kind = e.type == SDL_JOYBUTTONDOWN ? Rk::pad_button_down : Rk::pad_button_up;
        f[0] = e.jbutton.which;
        f[1] = e.jbutton.button;
        return true;
    case SDL_JOYHATMOTION:
        r.kind = Rk::pad_hat;
        f[0] = e.jhat.which;
        f[1] = e.jhat.hat;
        f[2] = e.jhat.value;
        return true;
    case SDL_VIDEORESIZE:
        r.kind = Rk::resize;
        f[0] = e.resize.w;
        f[1] = e.resize.h;
        return true;
    case SDL_ACTIVEEVENT:
        r.kind = Rk::focus;
        f[0] = e.active.gain;
        f[1] = e.active.state;
        return true;
    case SDL_QUIT: r.kind = Rk::quit; return true;
    default: return false;
    }
}

SDL_Event to_sdl(const Recorded& r)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    const int* f = r.f;
    switch (r.kind) {
    case Rk::key_down:
    case Rk::key_up:
        e.type = r.kind == Rk::key_down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = r.kind == Rk::key_down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = static_cast<SDLKey>(f[0]);
        e.key.keysym.mod = static_cast<SDLMod>(f[1]);
        e.key.keysym.unicode = static_cast<Uint16>(f[2]);
        break;
    case Rk::mouse_move:
        e.type = SDL_MOUSEMOTION;
        e.motion.x = static_cast<Uint16>(f[0]);
        e.motion.y = static_cast<Uint16>(f[1]);
        e.motion.xrel = static_cast<Sint16>(f[2]);
        e.motion.yrel = static_cast<Sint16>(f[3]);
        e.motion.state = static_cast<Uint8>(f[4]);
        break;
    case Rk::mouse_down:
    case Rk::mouse_up:
        e.type = r.kind == Rk::mouse_down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.state = r.kind == Rk::mouse_down ? SDL_PRESSED : SDL_RELEASED;
        e.button.button = static_cast<Uint8>(f[0]);
        e.button.x = static_cast<Uint16>(f[1]);
        e.button.y = static_cast<Uint16>(f[2]);
        break;
    case Rk::pad_axis:
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.which = static_cast<Uint8>(f[0]);
        e.jaxis.axis = static_cast<Uint8>(f[1]);
        e.jaxis.value = static_cast<Sint16>(f[2]);
        break;
    case Rk::pad_button_down:
    case Rk::pad_button_up:
        e.type = r.kind == Rk::pad_button_down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
        e.jbutton.state = r.kind == Rk::pad_button_down ? SDL_PRESSED : SDL_RELEASED;
        e.jbutton.which = static_cast<Uint8>(f[0]);
        e.jbutton.button = static_cast<Uint8>(f[1]);
        break;
    case Rk::pad_hat:
        e.type = SDL_JOYHATMOTION;
        e.jhat.which = static_cast<Uint8>(f[0]);
        e.jhat.hat = static_cast<Uint8>(f[1]);
        e.jhat.value = static_cast<Uint8>(f[2]);
        break;
    case Rk::resize:
        e.type = SDL_VIDEORESIZE;
        e.resize.w = f[0];
        e.resize.h = f[1];
        break;
    case Rk::focus:
        e.type = SDL_ACTIVEEVENT;
        e.active.gain = static_cast<Uint8>(f[0]);
        e.active.state = static_cast<Uint8>(f[1]);
        break;
    case Rk::quit:
    case Rk::count: e.type = SDL_QUIT; break;
    }
    return e;
}

bool same_event(const Recorded& a, const Recorded& b)
{
    if (a.kind != b.kind)
        return false;
    for (int i = 0; i < format_of(a.kind).fields; ++i)
        if (a.f[i] != b.f[i])
            return false;
    return true;
}

// ---- state ---------------------------------------------------------------------------

constexpr int kSyms = static_cast<int>(kSymMax) + 1;
constexpr std::size_t kMaxPads = 256; // SDL 1.2 numbers joysticks in a byte
constexpr std::size_t kMaxControls = 256;

struct PadState {
    std::string name;
    std::vector<int> axes;
    std::vector<int> buttons; // 0 or 1
    std::vector<int> hats;
};

// What the queries answer and what a recording starts from.
struct Snapshot {
    int mouse_x = 0, mouse_y = 0;
    std::uint32_t buttons = 0;
    int mods = 0;
    std::vector<int> keys; // held, ascending
    std::vector<PadState> pads;
};

struct Layer {
    unsigned start_up = 0; // detail::start_ups the state belongs to
    std::bitset<kSyms> held, pressed, released;
    int mods = 0;
    int mouse_x = 0, mouse_y = 0;
    std::uint32_t buttons = 0;
    std::vector<PadState> pads;
    long frame = 0;
    // poll's second event of a key going down, and half of a surrogate pair
    bool has_pending = false;
    InputEvent pending;
    std::uint32_t high_surrogate = 0;
};

// The pads as opened by the layer: SDL's handles, valid while SDL's joystick service runs
// in the start-up they were opened in.
struct Handles {
    bool open = false;
    unsigned start_up = 0;
    bool started = false;
    std::vector<SDL_Joystick*> list;
};

struct Recording {
    Snapshot start;
    std::vector<Recorded> events;
    std::uint32_t frames = 0;
};

struct Replay {
    bool active = false;
    Recording rec;
    std::size_t next = 0;             // the first event not yet pushed
    std::deque<std::size_t> in_queue; // pushed, not yet met in the queue
};

struct Writer {
    std::FILE* file = nullptr;
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t events = 0;
    bool failed = false;
};

Layer L;
Handles pads_open;
Replay R;
Writer W;

// ---- CRC-32 (the common one: reflected, polynomial 0xEDB88320) -------------------------

std::uint32_t crc_table[256];

std::uint32_t crc32(std::uint32_t crc, const char* data, std::size_t size)
{
    if (crc_table[1] == 0)
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            crc_table[n] = c;
        }
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = crc_table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// ---- pads ----------------------------------------------------------------------------

bool sdl_running()
{
    return detail::sdl_started || SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

bool handles_alive()
{
    return pads_open.open && SDL_WasInit(SDL_INIT_JOYSTICK) != 0 && pads_open.start_up == detail::start_ups &&
           pads_open.started == detail::sdl_started;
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
    return pads;
}

// Opens the joystick service and every pad once per start-up of SDL; while a replay runs
// the recording's pads stand in for them.
void ensure_pads()
{
    if (R.active || handles_alive())
        return;
    pads_open = Handles{};
    L.pads.clear();
    if (!sdl_running())
        return;
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0)
        return; // tried again at the next question
    SDL_JoystickEventState(SDL_ENABLE);
#ifdef __EMSCRIPTEN__
    const int count = 0; // the browser's SDL counts empty gamepad slots: no pads there
#else
    const int count = std::min<int>(SDL_NumJoysticks(), kMaxPads);
#endif
    for (int i = 0; i < count; ++i)
        pads_open.list.push_back(SDL_JoystickOpen(i)); // null when it fails: a pad without controls
    pads_open.open = true;
    pads_open.start_up = detail::start_ups;
    pads_open.started = detail::sdl_started;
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
    default: break;
    }
}

// poll's records of a taken event: none, one, or a key_down and its text (the second is
// kept for the next call).
bool translate(const Recorded& r, InputEvent& out)
{
    out = InputEvent{};
    const int* f = r.f;
    switch (r.kind) {
    case Rk::key_down: {
        std::uint32_t text = 0;
        const std::uint32_t u = static_cast<std::uint32_t>(f[2]);
        if (u >= 0xD800 && u <= 0xDBFF) {
            L.high_surrogate = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            if (L.high_surrogate != 0)
                text = 0x10000 + ((L.high_surrogate - 0xD800) << 10) + (u - 0xDC00);
            L.high_surrogate = 0;
        } else if (u != 0) {
            L.high_surrogate = 0;
            if (u >= 32 && u != 127)
                text = u;
        }
        InputEvent typed;
        if (text != 0) {
            typed.kind = Kind::text;
            typed.codepoint = text;
            typed.sym = f[0];
            typed.mods = f[1];
        }
        if (f[0] == 0) { // text without a key
            out = typed;
            return text != 0;
        }
        out.kind = Kind::key_down;
        out.sym = f[0];
        out.mods = f[1];
        if (text != 0) {
            L.pending = typed;
            L.has_pending = true;
        }
        return true;
    }
    case Rk::key_up:
        if (f[0] == 0)
            return false;
        out.kind = Kind::key_up;
        out.sym = f[0];
        out.mods = f[1];
        return true;
    case Rk::mouse_move:
        out.kind = Kind::mouse_move;
        out.x = f[0];
        out.y = f[1];
        out.dx = f[2];
        out.dy = f[3];
        return true;
    case Rk::mouse_down:
    case Rk::mouse_up:
        if (f[0] == 0)
            return false;
        out.x = f[1];
        out.y = f[2];
        if (f[0] == SDL_BUTTON_WHEELUP || f[0] == SDL_BUTTON_WHEELDOWN) {
            if (r.kind == Rk::mouse_up)
                return false;
            out.kind = Kind::wheel;
            out.dy = f[0] == SDL_BUTTON_WHEELUP ? 1 : -1;
            return true;
        }
        out.kind = r.kind == Rk::mouse_down ? Kind::mouse_down : Kind::mouse_up;
        out.button = f[0];
        return true;
    case Rk::pad_axis:
    case Rk::pad_hat:
        out.kind = r.kind == Rk::pad_axis ? Kind::pad_axis : Kind::pad_hat;
        out.pad = f[0];
        out.axis = f[1];
        out.value = f[2];
        return true;
    case Rk::pad_button_down:
    case Rk::pad_button_up:
        out.kind = r.kind == Rk::pad_button_down ? Kind::pad_button_down : Kind::pad_button_up;
        out.pad = f[0];
        out.button = f[1];
        return true;
    case Rk::resize:
        out.kind = Kind::resize;
        out.width = f[0];
        out.height = f[1];
        return true;
    case Rk::focus:
        if ((f[1] & SDL_APPINPUTFOCUS) == 0)
            return false;
        out.kind = Kind::focus;
        out.gained = f[0] != 0;
        return true;
    case Rk::quit: out.kind = Kind::quit; return true;
    default: return false;
    }
}

// ---- writing a recording -------------------------------------------------------------

void emit(const std::string& text)
{
    if (W.file == nullptr)
        return;
    W.crc = crc32(W.crc, text.data(), text.size());
    if (std::fwrite(text.data(), 1, text.size(), W.file) != text.size())
        W.failed = true;
}

std::string list_line(const char* name, const std::vector<int>& values)
{
    std::string line = name;
    for (int v : values)
        line += " " + std::to_string(v);
    return line + "\n";
}

// Bytes outside '!'..'~', '%' and a lone "-" (which stands for the empty name) as %XX.
std::string encode_name(const std::string& name)
{
    if (name.empty())
        return "-";
    if (name == "-")
        return "%2D";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (c > ' ' && c < 127 && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void write_event(const Recorded& r)
{
    std::string line = std::to_string(L.frame) + " " + format_of(r.kind).name;
    for (int i = 0; i < format_of(r.kind).fields; ++i)
        line += " " + std::to_string(r.f[i]);
    emit(line + "\n");
    ++W.events;
}

void finish_recording()
{
    if (W.file == nullptr)
        return;
    char end[96];
    std::snprintf(end, sizeof end, "end %ld %llu %08x\n", L.frame + 1, static_cast<unsigned long long>(W.events),
                  static_cast<unsigned>(W.crc));
    emit(end);
    if (std::fflush(W.file) != 0 || std::ferror(W.file))
        W.failed = true;
    if (std::fclose(W.file) != 0)
        W.failed = true;
    if (W.failed)
        std::cerr << "qel input: could not write the recording " << W.name << "\n";
    W = Writer{};
}

// ---- reading a recording -------------------------------------------------------------

constexpr long long kMaxFileBytes = 64ll << 20;
constexpr std::size_t kMaxLine = 4096;
constexpr int kVersion = 1;

class Reader {
public:
    Reader(const char* data, std::size_t size) : data_(data), end_(data + size) {}

    // The next line without its '\n'; false at the end or for a line without one.
    bool line(std::string& out)
    {
        if (data_ == end_)
            return false;
        const char* nl = static_cast<const char*>(std::memchr(data_, '\n', static_cast<std::size_t>(end_ - data_)));
        if (nl == nullptr)
            return false;
        out.assign(data_, nl);
        data_ = nl + 1;
        ++number_;
        return true;
    }
    int number() const { return number_; }

private:
    const char* data_;
    const char* end_;
    int number_ = 0;
};

// Space-separated tokens, each at least one character: "a  b", " a" and "a " are damaged.
bool split(const std::string& line, std::vector<std::string>& tokens, std::size_t max_tokens = SIZE_MAX)
{
    tokens.clear();
    std::size_t at = 0;
    while (tokens.size() + 1 < max_tokens) {
        const std::size_t space = line.find(' ', at);
        if (space == std::string::npos)
            break;
        if (space == at)
            return false;
        tokens.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    tokens.push_back(line.substr(at));
    return !tokens.back().empty();
}

// A decimal integer as the writer makes it: "0", or an optional '-' and digits without a
// leading zero; within [min, max].
bool number(const std::string& token, long long min, long long max, long long& value)
{
    std::size_t i = token[0] == '-' ? 1 : 0;
    if (i == token.size() || token.size() - i > 12 || (token[i] == '0' && token.size() > i + 1) ||
        (i == 1 && token == "-0"))
        return false;
    long long v = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9')
            return false;
        v = v * 10 + (token[i] - '0');
    }
    value = token[0] == '-' ? -v : v;
    return value >= min && value <= max;
}

bool decode_name(const std::string& token, std::string& name)
{
    name.clear();
    if (token == "-")
        return true;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c != '%') {
            if (c <= ' ' || c >= 127)
                return false;
            name += static_cast<char>(c);
            continue;
        }
        if (i + 2 >= token.size())
            return false;
        int value = 0;
        for (int k = 1; k <= 2; ++k) {
            const char h = token[i + k];
            const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        if (value == 0)
            return false;
        name += static_cast<char>(value);
        i += 2;
    }
    return name.size() <= 255;
}

class Parser {
public:
    Parser(const char* data, std::size_t size) : data_(data), size_(size), in_(data, size) {}

    bool parse(Recording& rec)
    {
        std::string line;
        std::vector<std::string> t;
        long long v = 0;
        // The version first, so that a file of another version says so.
        if (!in_.line(line) || !split(line, t) || t.size() != 2 || t[0] != "qel-input")
            return fail("not a qel input recording");
        if (!number(t[1], 0, INT_MAX, v))
            return fail("not a qel input recording");
        if (v != kVersion)
            return fail("recording version " + t[1] + "; this library reads version " + std::to_string(kVersion));
        if (!check_end(rec))
            return false;

        // mouse X Y BUTTONS / mods M / keys N SYM... / pads N
        long long x = 0, y = 0, b = 0;
        if (!next(line, t, "mouse", 4) || !number(t[1], INT_MIN, INT_MAX, x) || !number(t[2], INT_MIN, INT_MAX, y) ||
            !number(t[3], 0, 0xFFFFFFFFll, b))
            return damaged();
        rec.start.mouse_x = static_cast<int>(x);
        rec.start.mouse_y = static_cast<int>(y);
        rec.start.buttons = static_cast<std::uint32_t>(b);
        if (!next(line, t, "mods", 2) || !number(t[1], 0, kU16, v))
            return damaged();
        rec.start.mods = static_cast<int>(v);
        if (!next(line, t, "keys", 0) || !number(t[1], 0, kSymMax, v) || t.size() != static_cast<std::size_t>(v) + 2)
            return damaged();
        for (std::size_t i = 2; i < t.size(); ++i) {
            long long sym = 0;
            if (!number(t[i], 1, kSymMax, sym) || (!rec.start.keys.empty() && sym <= rec.start.keys.back()))
                return damaged();
            rec.start.keys.push_back(static_cast<int>(sym));
        }
        long long pads = 0;
        if (!next(line, t, "pads", 2) || !number(t[1], 0, kMaxPads, pads))
            return damaged();
        for (long long p = 0; p < pads; ++p) {
            // pad AXES BUTTONS HATS NAME / axes V... / buttons B... / hats H...
            PadState pad;
            long long counts[3] = {};
            if (!in_.line(line) || line.size() > kMaxLine || !split(line, t, 5) || t.size() != 5 || t[0] != "pad")
                return damaged();
            for (int k = 0; k < 3; ++k)
                if (!number(t[1 + k], 0, kMaxControls, counts[k]))
                    return damaged();
            if (!decode_name(t[4], pad.name))
                return damaged();
            if (!values("axes", counts[0], kS16min, kS16max, pad.axes) ||
                !values("buttons", counts[1], 0, 1, pad.buttons) || !values("hats", counts[2], 0, kU8, pad.hats))
                return false;
            rec.start.pads.push_back(std::move(pad));
        }
        if (!in_.line(line) || line != "events")
            return damaged();

        // FRAME KIND FIELDS..., up to the end line
        for (;;) {
            if (!in_.line(line))
                return damaged();
            if (in_.number() == end_line_)
                break;
            if (line.size() > kMaxLine || !split(line, t) || t.size() < 2)
                return damaged();
            Recorded r;
            long long frame = 0;
            if (!number(t[0], 0, static_cast<long long>(rec.frames) - 1, frame) ||
                (!rec.events.empty() && frame < rec.events.back().frame))
                return damaged();
            r.frame = static_cast<std::uint32_t>(frame);
            int kind = 0;
            while (kind < static_cast<int>(Rk::count) && t[1] != kKinds[kind].name)
                ++kind;
            if (kind == static_cast<int>(Rk::count))
                return damaged();
            r.kind = static_cast<Rk>(kind);
            const KindFormat& s = kKinds[kind];
            if (t.size() != static_cast<std::size_t>(s.fields) + 2)
                return damaged();
            for (int i = 0; i < s.fields; ++i) {
                if (!number(t[2 + i], s.min[i], s.max[i], v))
                    return damaged();
                r.f[i] = static_cast<int>(v);
            }
            rec.events.push_back(r);
        }
        if (rec.events.size() != events_)
            return fail("the end line counts " + std::to_string(events_) + " events, the file holds " +
                        std::to_string(rec.events.size()));
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& why)
    {
        error_ = why;
        return false;
    }
    bool damaged() { return fail("damaged at line " + std::to_string(in_.number())); }

    // The next line, starting with `name`; with `count` tokens unless count is 0.
    bool next(std::string& line, std::vector<std::string>& t, const char* name, std::size_t count)
    {
        return in_.line(line) && line.size() <= kMaxLine && split(line, t) && t[0] == name &&
               (count == 0 ? t.size() >= 2 : t.size() == count);
    }

    // "NAME V1 V2 ..." with exactly `count` values in [min, max].
    bool values(const char* name, long long count, long long min, long long max, std::vector<int>& out)
    {
        std::string line;
        std::vector<std::string> t;
        if (!in_.line(line) || line.size() > kMaxLine || !split(line, t) || t[0] != name ||
            t.size() != static_cast<std::size_t>(count) + 1)
            return damaged();
        for (std::size_t i = 1; i < t.size(); ++i) {
            long long v = 0;
            if (!number(t[i], min, max, v))
                return damaged();
            out.push_back(static_cast<int>(v));
        }
        return true;
    }

    // The last line, "end FRAMES EVENTS CRC", and the checksum of everything before it.
    bool check_end(Recording& rec)
    {
        if (size_ == 0 || data_[size_ - 1] != '\n')
            return fail("cut short (no end line)");
        std::size_t start = size_ - 1;
        while (start > 0 && data_[start - 1] != '\n')
            --start;
        const std::string line(data_ + start, data_ + size_ - 1);
        std::vector<std::string> t;
        long long frames = 0, events = 0;
        if (line.size() > kMaxLine || !split(line, t) || t.size() != 4 || t[0] != "end")
            return fail("cut short (no end line)");
        if (!number(t[1], 1, INT_MAX, frames) || !number(t[2], 0, INT_MAX, events) || t[3].size() != 8 ||
            t[3].find_first_not_of("0123456789abcdef") != std::string::npos)
            return fail("damaged end line");
        const std::uint32_t stored = static_cast<std::uint32_t>(std::stoul(t[3], nullptr, 16));
        if (crc32(0, data_, start) != stored)
            return fail("damaged (the checksum does not match)");
        rec.frames = static_cast<std::uint32_t>(frames);
        events_ = static_cast<std::size_t>(events);
        end_line_ = static_cast<int>(std::count(data_, data_ + size_, '\n'));
        return true;
    }

    const char* data_;
    std::size_t size_;
    Reader in_;
    std::string error_;
    std::size_t events_ = 0;
    int end_line_ = 0;
};

// The whole file, at most kMaxFileBytes.
bool read_file(const std::string& path, std::vector<char>& bytes, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (static_cast<long long>(bytes.size() + got) > kMaxFileBytes) {
            std::fclose(file);
            error = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read it";
        return false;
    }
    return true;
}

// ---- replay --------------------------------------------------------------------------

constexpr std::size_t kPushWindow = 64; // of the recording's events in SDL's queue at once

// Puts the events of the frames up to the current one into SDL's queue, as far as it has
// room (the rest follow as the queue drains).
void top_up()
{
    while (R.next < R.rec.events.size() && R.rec.events[R.next].frame <= L.frame && R.in_queue.size() < kPushWindow) {
        SDL_Event e = to_sdl(R.rec.events[R.next]);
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
    L.has_pending = false;
    L.high_surrogate = 0;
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
    if (handles_alive())
        L.pads = read_pads();
    else
        pads_open = Handles{};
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
    if (L.start_up == detail::start_ups)
        return;
    const long frame = L.frame;
    L = Layer{};
    L.start_up = detail::start_ups;
    L.frame = frame;
    pads_open = Handles{};
    R = Replay{};
}

// One SDL 1.2 implementation forgets the setting at every SDL_Init: it is switched on
// again for every start-up (and asked until SDL runs).
bool unicode_on = false;
unsigned unicode_start_up = 0;

void ensure_unicode()
{
    if (unicode_on && unicode_start_up == detail::start_ups)
        return;
    if (!sdl_running())
        return;
    if (SDL_EnableUNICODE(-1) == 0)
        SDL_EnableUNICODE(1);
    unicode_on = true;
    unicode_start_up = detail::start_ups;
}

enum class Taken { yes, undescribed, not_replayed };

// Everything an event taken off SDL's queue goes through, whoever drained it.
Taken take(const SDL_Event& e, Recorded& r)
{
    const bool described = from_sdl(e, r);
    if (R.active) {
        if (described && !R.in_queue.empty() && same_event(R.rec.events[R.in_queue.front()], r)) {
            R.in_queue.pop_front();
            top_up();
        } else if (e.type != SDL_QUIT) {
            return Taken::not_replayed;
        }
    }
    if (!described)
        return Taken::undescribed;
    apply(r);
    if (W.file != nullptr)
        write_event(r);
    return Taken::yes;
}

} // namespace

// ---- the interface -------------------------------------------------------------------

const char* kindName(Kind kind)
{
    static const char* const names[] = {"none",          "key_down", "key_up", "text",     "mouse_move",
                                        "mouse_down",    "mouse_up", "wheel",  "pad_axis", "pad_button_down",
                                        "pad_button_up", "pad_hat",  "resize", "focus",    "quit"};
    const int k = static_cast<int>(kind);
    return k >= 0 && k < static_cast<int>(sizeof names / sizeof names[0]) ? names[k] : "?";
}

bool poll(InputEvent& event)
{
    follow_start_ups();
    ensure_unicode();
    if (L.has_pending) {
        event = L.pending;
        L.has_pending = false;
        return true;
    }
    SDL_Event e;
    Recorded r;
    for (;;) {
        if (R.active)
            top_up();
        if (SDL_PollEvent(&e) == 0)
            return false;
        const Taken taken = take(e, r);
        if (e.type == SDL_VIDEORESIZE && taken != Taken::not_replayed)
            detail::view_note_event(e); // a scaled view follows resizes, as with procEvent
        if (taken == Taken::yes && translate(r, event))
            return true;
    }
}

void beginFrame()
{
    follow_start_ups();
    ensure_unicode();
    L.pressed.reset();
    L.released.reset();
    ++L.frame;
    if (R.active) {
        if (L.frame >= static_cast<long>(R.rec.frames))
            end_replay();
        else
            top_up();
    }
}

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

bool startRecording(const std::string& file)
{
    follow_start_ups();
    if (W.file != nullptr && W.name == file)
        finish_recording(); // before the file is opened afresh, not into it afterwards
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        std::cerr << "qel input: cannot write the recording " << file << ": " << std::strerror(errno) << "\n";
        return false;
    }
    finish_recording();
    if (R.active)
        end_replay();
    ensure_pads();
    W.file = out;
    W.name = file;
    L.frame = 0; // frame 0 starts here
    L.pressed.reset();
    L.released.reset();

    emit("qel-input " + std::to_string(kVersion) + "\n");
    emit("mouse " + std::to_string(L.mouse_x) + " " + std::to_string(L.mouse_y) + " " + std::to_string(L.buttons) +
         "\n");
    emit("mods " + std::to_string(L.mods) + "\n");
    std::vector<int> keys;
    for (int sym = 1; sym < kSyms; ++sym)
        if (L.held[static_cast<std::size_t>(sym)])
            keys.push_back(sym);
    keys.insert(keys.begin(), static_cast<int>(keys.size()));
    emit(list_line("keys", keys));
    emit("pads " + std::to_string(L.pads.size()) + "\n");
    for (const PadState& pad : L.pads) {
        emit("pad " + std::to_string(pad.axes.size()) + " " + std::to_string(pad.buttons.size()) + " " +
             std::to_string(pad.hats.size()) + " " + encode_name(pad.name) + "\n");
        emit(list_line("axes", pad.axes));
        emit(list_line("buttons", pad.buttons));
        emit(list_line("hats", pad.hats));
    }
    emit("events\n");
    return true;
}

void stopRecording()
{
    finish_recording();
}

bool recording()
{
    return W.file != nullptr;
}

bool startReplay(const std::string& file)
{
    follow_start_ups();
    std::vector<char> bytes;
    std::string error;
    Recording rec;
    if (read_file(file, bytes, error)) {
        Parser parser(bytes.data(), bytes.size());
        if (!parser.parse(rec))
            error = parser.error();
    }
    if (!error.empty()) {
        std::cerr << "qel input: refusing the recording " << file << ": " << error << "\n";
        return false;
    }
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
    if (input::take(event, r) == input::Taken::not_replayed)
        event.type = SDL_NOEVENT;
}

} // namespace detail
} // namespace qel
