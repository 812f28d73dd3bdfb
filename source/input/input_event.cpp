// input_event.cpp - an input event's forms and the conversions between them: an SDL event
// into the layer's plain form (a kind and up to five integers) and back, and the plain
// form into poll's InputEvent records. The standard layout's events exist in the plain form
// and as records only: the layer makes them (input_pads.cpp), SDL never sees them. The state, the recording file and the replay work
// on the plain form alone, so this file is the one place that knows SDL's event layout and
// the browser SDL's differences in it.
//
// Library calls: none (SDL's event structures are read and filled here, not sent).
#include <climits>
#include <cstring>

#include "input/input_internal.h"

namespace qel {
namespace input {
namespace detail {

namespace {

// Each kind's name in the recording format and its fields' ranges, by Rk.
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
    {"pad_mapped_down", 2, {0, 0}, {kU8, kPadButtons - 1}},             // pad button
    {"pad_mapped_up", 2, {0, 0}, {kU8, kPadButtons - 1}},               // pad button
    {"pad_mapped_axis", 3, {0, 0, -32767}, {kU8, kPadAxes - 1, 32767}}, // pad axis value
};
static_assert(sizeof kKinds / sizeof kKinds[0] == static_cast<int>(Rk::count), "one entry per kind");

} // namespace

const KindFormat& format_of(Rk kind)
{
    return kKinds[static_cast<int>(kind)];
}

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
    case Rk::pad_mapped_down:
    case Rk::pad_mapped_up:
    case Rk::pad_mapped_axis: e.type = SDL_NOEVENT; break; // the layer's own: never pushed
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

bool same_replayed(const Recorded& pushed, const Recorded& met)
{
    if (pushed.kind != Rk::mouse_move)
        return same_event(pushed, met);
    // Emscripten's own SDL_PushEvent copies a pushed event only as far as its key event's
    // size, so a mouse move's relative motion came back as whatever memory followed; qel's
    // replaces it (core/web.cpp), and a replay does not depend on it either: position and
    // buttons identify the move, the recorded relative motion is what is delivered.
    return met.kind == Rk::mouse_move && pushed.f[0] == met.f[0] && pushed.f[1] == met.f[1] && pushed.f[4] == met.f[4];
}

bool translate(const Recorded& r, InputEvent& out, Typing& typing)
{
    out = InputEvent{};
    const int* f = r.f;
    switch (r.kind) {
    case Rk::key_down: {
        std::uint32_t text = 0;
        const std::uint32_t u = static_cast<std::uint32_t>(f[2]);
        if (u >= 0xD800 && u <= 0xDBFF) {
            typing.high_surrogate = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            if (typing.high_surrogate != 0)
                text = 0x10000 + ((typing.high_surrogate - 0xD800) << 10) + (u - 0xDC00);
            typing.high_surrogate = 0;
        } else if (u != 0) {
            typing.high_surrogate = 0;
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
            typing.pending = typed;
            typing.has_pending = true;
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
    case Rk::pad_mapped_axis:
        out.kind = r.kind == Rk::pad_axis  ? Kind::pad_axis
                   : r.kind == Rk::pad_hat ? Kind::pad_hat
                                           : Kind::pad_mapped_axis;
        out.pad = f[0];
        out.axis = f[1];
        out.value = f[2];
        return true;
    case Rk::pad_button_down:
    case Rk::pad_button_up:
    case Rk::pad_mapped_down:
    case Rk::pad_mapped_up:
        out.kind = r.kind == Rk::pad_button_down   ? Kind::pad_button_down
                   : r.kind == Rk::pad_button_up   ? Kind::pad_button_up
                   : r.kind == Rk::pad_mapped_down ? Kind::pad_mapped_down
                                                   : Kind::pad_mapped_up;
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

} // namespace detail
} // namespace input
} // namespace qel
