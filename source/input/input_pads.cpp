// input_pads.cpp - the standard pad layout in the input layer: where each open pad's mapping
// comes from, the mapping lines users add, and each pad's named buttons and axes kept up to
// date from its raw state (the state itself lives in the PadState records input.cpp keeps).
//
// The sources, the first that knows a pad wins: the lines added (addPadMappings, the file
// variant, SDL_GAMECONTROLLERCONFIG and the file SDL_GAMECONTROLLERCONFIG_FILE names), by
// GUID; on sdl12-compat the game controller mapping of the SDL2 underneath for the same
// device (looked up in the SDL2 that sdl12-compat loaded, so that nothing links SDL2); on
// classic SDL 1.2 on Linux the layout the device's gamepad button codes imply
// (pad_linux.cpp); in the browser the Gamepad API's "standard" mapping. A GUID is matched
// exactly, then with the name checksum some systems put in bytes 2-3 ignored, then with the
// version (bytes 12-13) ignored, as the database writes some lines without them.
//
// Library calls: dlopen/dlsym (SDL2's SDL_WasInit, SDL_InitSubSystem, SDL_NumJoysticks,
// SDL_JoystickNameForIndex, SDL_JoystickGetDeviceGUID, SDL_GameControllerMappingForDeviceIndex,
// SDL_free), SDL_Linked_Version, getenv, stdio for mapping files; in the browser
// navigator.getGamepads through EM_JS.
#include "input/input_pads.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>

#include "core/internal.h"
#include "input/pad_linux.h"
#include "input/pad_mapping.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <dlfcn.h>
#endif

namespace qel {
namespace input {
namespace detail {

namespace {

constexpr std::size_t kMaxMappings = 1 << 16;     // distinct GUIDs the added lines may hold
constexpr long long kMaxMappingFile = 16ll << 20; // bytes

// A mapping in force for an open pad, and the pad's GUID.
struct Live {
    bool has_guid = false;
    Guid guid{};
    std::shared_ptr<const Mapping> mapping; // null: unmapped
};

std::map<Guid, std::shared_ptr<const Mapping>> added; // the lines added, by GUID
std::vector<Live> live;
float zone = 0.1f;
std::string env_config_read, env_file_read; // SDL_GAMECONTROLLERCONFIG(_FILE) as last taken

// The GUIDs a pad's lines are looked up by, in order: its own, without the name checksum
// (bytes 2-3), and without the version too (bytes 12-13).
std::array<Guid, 3> lookup_keys(const Guid& pad)
{
    std::array<Guid, 3> keys{pad, pad, pad};
    keys[1][2] = keys[1][3] = keys[2][2] = keys[2][3] = 0;
    keys[2][12] = keys[2][13] = 0;
    return keys;
}

const Mapping* added_for(const Guid& pad)
{
    for (const Guid& key : lookup_keys(pad)) {
        const auto it = added.find(key);
        if (it != added.end())
            return it->second.get();
    }
    return nullptr;
}

// Whether a line for `line` is the one added_for finds for `pad` once it is added.
bool line_applies(const Guid& line, const Guid& pad)
{
    for (const Guid& key : lookup_keys(pad)) {
        if (key == line)
            return true;
        if (added.find(key) != added.end())
            return false;
    }
    return false;
}

// ---- SDL2 under sdl12-compat ---------------------------------------------------------

struct Sdl2Guid {
    std::uint8_t data[16];
};

struct Sdl2 {
    bool loaded = false;
    unsigned (*was_init)(unsigned) = nullptr;
    int (*init_sub_system)(unsigned) = nullptr;
    void (*quit_sub_system)(unsigned) = nullptr;
    int (*num_joysticks)() = nullptr;
    const char* (*name_for_index)(int) = nullptr;
    Sdl2Guid (*device_guid)(int) = nullptr;
    char* (*mapping_for_index)(int) = nullptr;
    void (*free)(void*) = nullptr;
};

constexpr unsigned kSdl2InitGameController = 0x2000;

// The SDL2 that sdl12-compat runs on, when that is what SDL 1.2 is here.
Sdl2 find_sdl2()
{
    Sdl2 s;
#ifndef __EMSCRIPTEN__
    const SDL_version* v = SDL_Linked_Version();
    if (v == nullptr || v->patch < 50) // sdl12-compat calls itself 1.2.50 and later
        return s;
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (lib == nullptr)
        return s;
    s.was_init = reinterpret_cast<decltype(s.was_init)>(dlsym(lib, "SDL_WasInit"));
    s.init_sub_system = reinterpret_cast<decltype(s.init_sub_system)>(dlsym(lib, "SDL_InitSubSystem"));
    s.quit_sub_system = reinterpret_cast<decltype(s.quit_sub_system)>(dlsym(lib, "SDL_QuitSubSystem"));
    s.num_joysticks = reinterpret_cast<decltype(s.num_joysticks)>(dlsym(lib, "SDL_NumJoysticks"));
    s.name_for_index = reinterpret_cast<decltype(s.name_for_index)>(dlsym(lib, "SDL_JoystickNameForIndex"));
    s.device_guid = reinterpret_cast<decltype(s.device_guid)>(dlsym(lib, "SDL_JoystickGetDeviceGUID"));
    s.mapping_for_index =
        reinterpret_cast<decltype(s.mapping_for_index)>(dlsym(lib, "SDL_GameControllerMappingForDeviceIndex"));
    s.free = reinterpret_cast<decltype(s.free)>(dlsym(lib, "SDL_free"));
    dlclose(lib); // only the reference taken here: sdl12-compat keeps SDL2 loaded
    s.loaded = s.was_init && s.init_sub_system && s.quit_sub_system && s.num_joysticks && s.name_for_index &&
               s.device_guid && s.mapping_for_index && s.free;
#endif
    return s;
}

// SDL2's device index of 1.2 pad `pad` (the same index when the names agree, else the
// first unused device of that name), -1 for none.
int sdl2_device(const Sdl2& s, const std::vector<PadState>& pads, std::size_t pad, std::vector<bool>& used)
{
    const int count = s.num_joysticks();
    auto name_is = [&](int i) {
        const char* n = s.name_for_index(i);
        return std::string(n != nullptr ? n : "").substr(0, 255) == pads[pad].name;
    };
    if (static_cast<int>(pad) < count && !used[pad] && name_is(static_cast<int>(pad)))
        return static_cast<int>(pad);
    for (int i = 0; i < count && static_cast<std::size_t>(i) < used.size(); ++i)
        if (!used[static_cast<std::size_t>(i)] && name_is(i))
            return i;
    return -1;
}

// ---- lines -----------------------------------------------------------------------------

void report(const std::string& source, long line, const std::string& why)
{
    std::cerr << "qel input: pad mapping " << (source.empty() ? "" : source + " ") << "line " << line
              << " refused: " << why << "\n";
}

// The pad's layout set from its raw state through the mapping in force, without events.
void set_layout(PadState& pad, const Live& l)
{
    pad.layout = PadLayout{};
    if (!l.mapping)
        return;
    pad.layout.mapped = true;
    pad.layout.name = l.mapping->name;
    const MappedValues v = evaluate(*l.mapping, pad);
    for (int b = 0; b < kPadButtons; ++b)
        pad.layout.held[static_cast<std::size_t>(b)] = v.buttons[static_cast<std::size_t>(b)];
    for (int a = 0; a < kPadAxes; ++a)
        pad.layout.values[static_cast<std::size_t>(a)] =
            static_cast<int>(std::lround(apply_dead_zone(v.axes[static_cast<std::size_t>(a)], zone) * 32767.0f));
}

Recorded mapped_event(Rk kind, int pad, int what, int value = 0)
{
    Recorded r;
    r.kind = kind;
    r.f[0] = pad;
    r.f[1] = what;
    r.f[2] = value;
    return r;
}

// The events that take `layout` to `v`, applied to it.
void move_to(PadLayout& layout, int pad, const MappedValues& v, std::vector<Recorded>& out)
{
    for (int b = 0; b < kPadButtons; ++b) {
        const std::size_t i = static_cast<std::size_t>(b);
        if (v.buttons[i] == layout.held[i])
            continue;
        const Recorded r = mapped_event(v.buttons[i] ? Rk::pad_mapped_down : Rk::pad_mapped_up, pad, b);
        apply_layout_event_to(layout, r);
        out.push_back(r);
    }
    for (int a = 0; a < kPadAxes; ++a) {
        const std::size_t i = static_cast<std::size_t>(a);
        const int value = static_cast<int>(std::lround(apply_dead_zone(v.axes[i], zone) * 32767.0f));
        if (value == layout.values[i])
            continue;
        const Recorded r = mapped_event(Rk::pad_mapped_axis, pad, a, value);
        apply_layout_event_to(layout, r);
        out.push_back(r);
    }
}

} // namespace

void apply_layout_event_to(PadLayout& layout, const Recorded& r)
{
    const std::size_t what = static_cast<std::size_t>(r.f[1]);
    switch (r.kind) {
    case Rk::pad_mapped_down:
        if (what < layout.held.size()) {
            layout.held[what] = true;
            layout.pressed[what] = true;
        }
        break;
    case Rk::pad_mapped_up:
        if (what < layout.held.size()) {
            layout.held[what] = false;
            layout.released[what] = true;
        }
        break;
    case Rk::pad_mapped_axis:
        if (what < layout.values.size())
            layout.values[what] = std::max(-32767, std::min(32767, r.f[2]));
        break;
    default: break;
    }
}

void find_layouts(std::vector<PadState>& pads)
{
    // The environment's lines, once for each value they have.
    if (const char* config = std::getenv("SDL_GAMECONTROLLERCONFIG")) {
        if (env_config_read != config) {
            env_config_read = config;
            std::vector<Recorded> none;
            add_mapping_text(config, std::strlen(config), "SDL_GAMECONTROLLERCONFIG", pads, false, none);
        }
    }
    if (const char* file = std::getenv("SDL_GAMECONTROLLERCONFIG_FILE")) {
        if (env_file_read != file) {
            env_file_read = file;
            std::vector<Recorded> none;
            add_mapping_file(file, pads, false, none);
        }
    }

    live.assign(pads.size(), Live{});
    const Sdl2 sdl2 = find_sdl2();
    // SDL2's mapping database comes with its game controller service. Started here, it is
    // stopped again below: left running it would keep SDL2's joysticks open past SDL 1.2's
    // shutdown, which stops only the services SDL 1.2 started.
    const bool start_service = sdl2.loaded && sdl2.was_init(kSdl2InitGameController) == 0 &&
                               sdl2.init_sub_system(kSdl2InitGameController) == 0;
    std::vector<bool> used(pads.size(), false);
    std::vector<LinuxDevice> devices;
#if !defined(__EMSCRIPTEN__) && defined(__linux__)
    if (!sdl2.loaded)
        devices = linux_joysticks("/sys/class/input", true);
#endif
    const std::vector<int> device_of = match_devices(pads, devices);

    for (std::size_t i = 0; i < pads.size(); ++i) {
        Live& l = live[i];
        std::shared_ptr<const Mapping> system; // the system's own mapping, if any
        if (sdl2.loaded) {
            const int device = sdl2_device(sdl2, pads, i, used);
            if (device >= 0) {
                used[static_cast<std::size_t>(device)] = true;
                const Sdl2Guid g = sdl2.device_guid(device);
                std::memcpy(l.guid.data(), g.data, 16);
                l.has_guid = true;
                if (char* text = sdl2.mapping_for_index(device)) {
                    auto m = std::make_shared<Mapping>();
                    std::string why;
                    const std::string line = text;
                    sdl2.free(text);
                    if (parse_mapping_line(line, *m, why) == LineResult::taken)
                        system = m;
                }
            }
        }
        const int device = i < device_of.size() ? device_of[i] : -1;
        if (!l.has_guid && device >= 0) {
            const LinuxDevice& dev = devices[static_cast<std::size_t>(device)];
            l.guid = linux_guid(dev);
            l.has_guid = true;
            auto m = std::make_shared<Mapping>();
            if (button_code_layout(dev, *m))
                system = m;
        }
        const Mapping* user = l.has_guid ? added_for(l.guid) : nullptr;
        if (user != nullptr) {
            const std::string lacks = check_against(*user, pads[i]);
            if (lacks.empty())
                l.mapping = added[user->guid];
            else
                std::cerr << "qel input: the pad mapping for pad " << i << " (" << pads[i].name
                          << ") does not fit it: " << lacks << "\n";
        }
        if (!l.mapping && system && check_against(*system, pads[i]).empty())
            l.mapping = system;
        set_layout(pads[i], l);
    }
    if (start_service)
        sdl2.quit_sub_system(kSdl2InitGameController);
}

void forget_layouts()
{
    live.clear();
}

void derive_layout(std::vector<PadState>& pads, int pad, std::vector<Recorded>& out)
{
    if (pad < 0 || static_cast<std::size_t>(pad) >= pads.size() || static_cast<std::size_t>(pad) >= live.size())
        return;
    const Live& l = live[static_cast<std::size_t>(pad)];
    if (!l.mapping)
        return;
    PadState& p = pads[static_cast<std::size_t>(pad)];
    move_to(p.layout, pad, evaluate(*l.mapping, p), out);
}

void derive_all(std::vector<PadState>& pads, std::vector<Recorded>& out)
{
    for (std::size_t i = 0; i < pads.size(); ++i)
        derive_layout(pads, static_cast<int>(i), out);
}

void apply_layout_event(std::vector<PadState>& pads, const Recorded& r)
{
    if (static_cast<std::size_t>(r.f[0]) < pads.size())
        apply_layout_event_to(pads[static_cast<std::size_t>(r.f[0])].layout, r);
}

void layouts_begin_frame(std::vector<PadState>& pads)
{
    for (PadState& p : pads) {
        p.layout.pressed.fill(false);
        p.layout.released.fill(false);
    }
}

std::string layout_guid(int pad)
{
    if (pad < 0 || static_cast<std::size_t>(pad) >= live.size() || !live[static_cast<std::size_t>(pad)].has_guid)
        return "";
    return guid_text(live[static_cast<std::size_t>(pad)].guid);
}

float dead_zone()
{
    return zone;
}

void set_dead_zone(float fraction)
{
    zone = std::isnan(fraction) ? 0.1f : std::min(0.9f, std::max(0.0f, fraction));
}

int add_mapping_text(const char* text, std::size_t size, const std::string& source, std::vector<PadState>& pads,
                     bool live_pads, std::vector<Recorded>& out)
{
    int taken = 0;
    bool valid = false;
    long number = 0;
    std::string line;
    for (std::size_t at = 0; at < size;) {
        const void* nl = std::memchr(text + at, '\n', size - at);
        const std::size_t end = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) : size;
        ++number;
        const std::size_t length = end - at;
        if (length > kMaxMappingLine + 1) { // a '\r' may follow the longest line
            report(source, number, "longer than " + std::to_string(kMaxMappingLine) + " bytes");
            at = end + 1;
            continue;
        }
        line.assign(text + at, length);
        at = end + 1;
        Mapping m;
        std::string why;
        const LineResult result = parse_mapping_line(line, m, why);
        if (result == LineResult::blank)
            continue;
        if (result == LineResult::refused) {
            report(source, number, why);
            continue;
        }
        if (result == LineResult::other_platform) {
            valid = true; // a line for elsewhere is no error, but not taken
            continue;
        }
        // Checked against every open pad it would apply to, before anything changes.
        std::string lacks;
        for (std::size_t i = 0; live_pads && i < pads.size() && i < live.size() && lacks.empty(); ++i)
            if (live[i].has_guid && line_applies(m.guid, live[i].guid)) {
                lacks = check_against(m, pads[i]);
                if (!lacks.empty())
                    lacks = "for pad " + std::to_string(i) + " (" + pads[i].name + "): " + lacks;
            }
        if (!lacks.empty()) {
            report(source, number, lacks);
            continue;
        }
        if (added.size() >= kMaxMappings && added.find(m.guid) == added.end()) {
            report(source, number, "more than " + std::to_string(kMaxMappings) + " mappings");
            continue;
        }
        const Guid guid = m.guid;
        added[guid] = std::make_shared<const Mapping>(std::move(m));
        ++taken;
        valid = true;
        for (std::size_t i = 0; live_pads && i < pads.size() && i < live.size(); ++i)
            if (live[i].has_guid && line_applies(guid, live[i].guid)) {
                live[i].mapping = added[guid];
                pads[i].layout.mapped = true;
                pads[i].layout.name = live[i].mapping->name;
                derive_layout(pads, static_cast<int>(i), out);
            }
    }
    return valid ? taken : -1;
}

void forget_added_mappings()
{
    added.clear();
}

int add_mapping_file(const std::string& path, std::vector<PadState>& pads, bool live_pads, std::vector<Recorded>& out)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::cerr << "qel input: cannot read the pad mappings " << path << ": " << std::strerror(errno) << "\n";
        return -1;
    }
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    bool too_large = false;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (static_cast<long long>(text.size() + got) > kMaxMappingFile) {
            too_large = true;
            break;
        }
        text.append(buffer, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (too_large || failed) {
        std::cerr << "qel input: cannot read the pad mappings " << path << ": "
                  << (too_large ? "larger than " + std::to_string(kMaxMappingFile >> 20) + " MiB" : "read error")
                  << "\n";
        return -1;
    }
    return add_mapping_text(text.data(), text.size(), path, pads, live_pads, out);
}

#ifdef __EMSCRIPTEN__

// The page's gamepads, as integers: the number of slots, then for each slot 0 (empty) or
// 1, standard (1/0), axes, buttons, each axis x 32767, each button's pressed (1/0) and
// value x 32767. At most 16 slots of 64 axes and 64 buttons. (Plain JavaScript that the C
// preprocessor passes through: no strict comparisons, no single quotes.)
// clang-format off
EM_JS(int, qel_web_read_gamepads, (int* out, int capacity), {
    var list = [];
    try { list = (navigator.getGamepads && navigator.getGamepads()) || []; } catch (e) { list = []; }
    var at = 0;
    function put(v) { if (at < capacity) HEAP32[(out >> 2) + at] = v; at++; }
    function clamp(v, lo) { v = Number(v); return isFinite(v) ? Math.max(lo, Math.min(1, v)) : 0; }
    var n = Math.min(Number(list.length) || 0, 16);
    put(n);
    for (var i = 0; i < n; i++) {
        var p = list[i];
        if (!p || p.connected == false) { put(0); continue; }
        var axes = p.axes || [], buttons = p.buttons || [];
        var na = Math.min(Number(axes.length) || 0, 64), nb = Math.min(Number(buttons.length) || 0, 64);
        put(1);
        put(p.mapping == "standard" ? 1 : 0);
        put(na);
        put(nb);
        for (var a = 0; a < na; a++) put(Math.round(clamp(axes[a], -1) * 32767));
        for (var b = 0; b < nb; b++) {
            var button = buttons[b];
            var object = button != null && typeof button == "object";
            var value = clamp(object ? button.value : button, 0);
            put((object ? Boolean(button.pressed) : value > 0.5) ? 1 : 0);
            put(Math.round(value * 32767));
        }
    }
    return at;
});

EM_JS(void, qel_web_gamepad_id, (int slot, char* out, int size), {
    var list = [];
    try { list = (navigator.getGamepads && navigator.getGamepads()) || []; } catch (e) { list = []; }
    var p = list[slot];
    stringToUTF8(p && typeof p.id == "string" ? p.id : "", out, size);
});
// clang-format on

namespace {

// The standard mapping's buttons by PadButton, and the trigger buttons.
constexpr int kStandardButtons[kPadButtons] = {0, 1, 2, 3, 8, 16, 9, 10, 11, 4, 5, 12, 13, 14, 15};
constexpr int kLeftTriggerButton = 6, kRightTriggerButton = 7;

struct BrowserPad {
    bool present = false;
    bool standard = false;
    std::string id;
    std::vector<int> button_values; // x 32767
};
std::vector<BrowserPad> browser;

} // namespace

void read_browser_pads(std::vector<PadState>& pads, std::vector<Recorded>& out)
{
    static std::vector<int> data(1 + 16 * (4 + 64 + 128));
    const int got = qel_web_read_gamepads(data.data(), static_cast<int>(data.size()));
    if (got <= 0 || static_cast<std::size_t>(got) > data.size())
        return;
    std::size_t at = 0;
    const int slots = data[at++];
    std::vector<BrowserPad> now(static_cast<std::size_t>(std::max(0, slots)));
    std::vector<PadState> raw(now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (data[at++] == 0)
            continue;
        BrowserPad& b = now[i];
        b.present = true;
        b.standard = data[at++] != 0;
        const int axes = data[at++], buttons = data[at++];
        for (int a = 0; a < axes; ++a)
            raw[i].axes.push_back(data[at++]);
        for (int k = 0; k < buttons; ++k) {
            raw[i].buttons.push_back(data[at++]);
            b.button_values.push_back(data[at++]);
        }
        char id[256];
        qel_web_gamepad_id(static_cast<int>(i), id, sizeof id);
        b.id = id;
        raw[i].name = b.id;
    }
    // Pads at the end that are gone leave no empty slots behind.
    while (!now.empty() && !now.back().present) {
        now.pop_back();
        raw.pop_back();
    }
    for (std::size_t i = now.size(); i < pads.size(); ++i) { // gone: everything let go
        move_to(pads[i].layout, static_cast<int>(i), MappedValues{}, out);
    }
    const std::size_t had = pads.size(); // fewer than last read after a replay: those start afresh
    pads.resize(now.size());
    browser.resize(now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        PadState& pad = pads[i];
        const bool same = i < had && browser[i].present && now[i].present && browser[i].id == now[i].id &&
                          browser[i].standard == now[i].standard;
        if (!same) {
            move_to(pad.layout, static_cast<int>(i), MappedValues{}, out); // the pad that was here let go
            pad.layout = PadLayout{};
            pad.layout.mapped = now[i].standard;
            pad.layout.name = now[i].standard ? now[i].id.substr(0, kMaxMappingName) : "";
            if (pad.layout.mapped && pad.layout.name.empty())
                pad.layout.name = "standard";
        }
        pad.name = raw[i].name;
        pad.axes = raw[i].axes;
        pad.buttons = raw[i].buttons;
        pad.hats.clear();
        if (!now[i].standard)
            continue;
        MappedValues v;
        for (int b = 0; b < kPadButtons; ++b) {
            const std::size_t k = static_cast<std::size_t>(kStandardButtons[b]);
            v.buttons[static_cast<std::size_t>(b)] = k < pad.buttons.size() && pad.buttons[k] != 0;
        }
        for (int a = 0; a < 4; ++a)
            v.axes[static_cast<std::size_t>(a)] =
                static_cast<std::size_t>(a) < pad.axes.size()
                    ? static_cast<float>(pad.axes[static_cast<std::size_t>(a)]) / 32767.0f
                    : 0.0f;
        const std::vector<int>& values = now[i].button_values;
        auto trigger = [&](int k) {
            return static_cast<std::size_t>(k) < values.size()
                       ? static_cast<float>(values[static_cast<std::size_t>(k)]) / 32767.0f
                       : 0.0f;
        };
        v.axes[static_cast<std::size_t>(PadAxis::left_trigger)] = trigger(kLeftTriggerButton);
        v.axes[static_cast<std::size_t>(PadAxis::right_trigger)] = trigger(kRightTriggerButton);
        move_to(pad.layout, static_cast<int>(i), v, out);
    }
    browser = std::move(now);
}

#endif

} // namespace detail
} // namespace input
} // namespace qel
