// pad_mapping.cpp - the mapping lines of the community game controller database, parsed into
// bindings, and the standard layout's buttons and axes worked out from a pad's raw state.
//
// A line is "GUID,NAME,field,field,...": the GUID 32 hex digits, the name free text without
// commas, each field "output:input". Outputs are the layout's names (a, b, x, y, back, guide,
// start, leftstick, rightstick, leftshoulder, rightshoulder, dpup, dpdown, dpleft, dpright,
// leftx, lefty, rightx, righty, lefttrigger, righttrigger; an axis optionally prefixed '+' or
// '-' for one half of it), plus names the layout has no place for (misc1, paddle1, touchpad,
// ...), which are checked and dropped, and the line's own settings (platform, crc, hint,
// sdk...). Inputs are bN, hN.M (hat N, direction bits M) or aN, optionally with '+'/'-'
// before the 'a' for one half and '~' after for inverted. The parser takes only that; every
// refusal says why, and no line is longer than kMaxMappingLine, so any input costs time
// linear in its size and no memory beyond a line.
//
// Library calls: none.
#include "input/pad_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "input/input_internal.h"

namespace qel {
namespace input {
namespace detail {

namespace {

const char* const kButtonFields[kPadButtons] = {"a",
                                                "b",
                                                "x",
                                                "y",
                                                "back",
                                                "guide",
                                                "start",
                                                "leftstick",
                                                "rightstick",
                                                "leftshoulder",
                                                "rightshoulder",
                                                "dpup",
                                                "dpdown",
                                                "dpleft",
                                                "dpright"};
const char* const kAxisFields[kPadAxes] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};

// Controls the layout has no place for: checked like the others, then dropped.
const char* const kOtherControls[] = {"misc1",   "misc2",   "misc3",   "misc4",   "misc5",   "misc6",
                                      "paddle1", "paddle2", "paddle3", "paddle4", "touchpad"};
// A line's own settings, not controls.
const char* const kSettings[] = {"platform", "crc", "hint", "sdk>=", "sdk<=", "type", "face"};

#ifdef __EMSCRIPTEN__
const char* const kPlatform = "Emscripten";
#else
const char* const kPlatform = "Linux";
#endif

template <std::size_t N>
int find(const char* const (&names)[N], const std::string& key)
{
    for (std::size_t i = 0; i < N; ++i)
        if (key == names[i])
            return static_cast<int>(i);
    return -1;
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Decimal 0..max from text[at...], advancing `at`; at most three digits.
bool small_number(const std::string& text, std::size_t& at, int max, int& value)
{
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3)
        value = value * 10 + (text[at++] - '0');
    return at > start && value <= max && (at == text.size() || text[at] < '0' || text[at] > '9');
}

// The input side of a field: bN, hN.M, [+-]aN[~].
bool parse_input(const std::string& text, Binding& b)
{
    std::size_t at = 0;
    b.in_range = Binding::Range::full;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        b.in_range = text[at] == '+' ? Binding::Range::positive : Binding::Range::negative;
        ++at;
        if (at >= text.size() || text[at] != 'a')
            return false;
    }
    if (at >= text.size())
        return false;
    const char kind = text[at++];
    const int max_index = static_cast<int>(kMaxControls) - 1;
    if (kind == 'b') {
        b.in = Binding::In::button;
        return small_number(text, at, max_index, b.index) && at == text.size();
    }
    if (kind == 'a') {
        b.in = Binding::In::axis;
        if (!small_number(text, at, max_index, b.index))
            return false;
        if (at < text.size() && text[at] == '~') {
            b.invert = true;
            ++at;
        }
        return at == text.size();
    }
    if (kind == 'h') {
        b.in = Binding::In::hat;
        if (!small_number(text, at, max_index, b.index) || at >= text.size() || text[at] != '.')
            return false;
        ++at;
        return small_number(text, at, 15, b.hat_mask) && b.hat_mask != 0 && at == text.size();
    }
    return false;
}

// A raw axis value as -1..1.
float axis_normal(int v)
{
    return v >= 0 ? static_cast<float>(v) / 32767.0f : static_cast<float>(v) / 32768.0f;
}

// How far a binding's input is on, 0..1 (`digital`: a button or hat direction, 0 or 1);
// false for a control the pad lacks.
bool input_level(const Binding& b, const PadState& pad, float& level, bool& digital)
{
    digital = b.in != Binding::In::axis;
    const std::vector<int>& list = b.in == Binding::In::button ? pad.buttons
                                   : b.in == Binding::In::axis ? pad.axes
                                                               : pad.hats;
    if (b.index < 0 || static_cast<std::size_t>(b.index) >= list.size())
        return false;
    const int raw = list[static_cast<std::size_t>(b.index)];
    if (b.in == Binding::In::button) {
        level = raw != 0 ? 1.0f : 0.0f;
    } else if (b.in == Binding::In::hat) {
        level = (raw & b.hat_mask) == b.hat_mask ? 1.0f : 0.0f;
    } else {
        const float n = axis_normal(raw);
        level = b.in_range == Binding::Range::full       ? (n + 1.0f) / 2.0f
                : b.in_range == Binding::Range::positive ? std::max(n, 0.0f)
                                                         : std::max(-n, 0.0f);
        if (b.invert)
            level = 1.0f - level;
    }
    return true;
}

bool is_trigger(int axis)
{
    return axis == static_cast<int>(PadAxis::left_trigger) || axis == static_cast<int>(PadAxis::right_trigger);
}

} // namespace

const char* button_field(int button)
{
    return button >= 0 && button < kPadButtons ? kButtonFields[button] : "";
}

const char* axis_field(int axis)
{
    return axis >= 0 && axis < kPadAxes ? kAxisFields[axis] : "";
}

std::string guid_text(const Guid& g)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : g) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

bool parse_guid(const std::string& text, Guid& g)
{
    if (text.size() != 32)
        return false;
    for (std::size_t i = 0; i < 32; ++i)
        if (!is_hex(text[i]))
            return false;
    for (std::size_t i = 0; i < 16; ++i)
        g[i] = static_cast<std::uint8_t>(hex_value(text[2 * i]) * 16 + hex_value(text[2 * i + 1]));
    return true;
}

// The fields after GUID and name; `platform` gets the platform field's value ("" for none).
namespace {
bool parse_fields(const std::string& line, std::size_t at, Mapping& out, std::string& platform, std::string& why)
{
    bool any = false;
    while (at <= line.size()) {
        std::size_t comma = line.find(',', at);
        if (comma == std::string::npos)
            comma = line.size();
        const std::string field = line.substr(at, comma - at);
        at = comma + 1;
        if (field.empty())
            continue; // the database ends its lines with a comma
        const std::size_t colon = field.find(':');
        if (colon == std::string::npos || colon == 0) {
            why = "field \"" + field.substr(0, 40) + "\" is not name:value";
            return false;
        }
        std::string key = field.substr(0, colon);
        const std::string value = field.substr(colon + 1);
        if (find(kSettings, key) >= 0) {
            if (key == "platform")
                platform = value;
            continue;
        }
        Binding b;
        b.out_range = Binding::Range::full;
        if (key[0] == '+' || key[0] == '-') {
            b.out_range = key[0] == '+' ? Binding::Range::positive : Binding::Range::negative;
            key.erase(0, 1);
        }
        const int button = find(kButtonFields, key);
        const int axis = find(kAxisFields, key);
        const int other = find(kOtherControls, key);
        if (button < 0 && axis < 0 && other < 0) {
            why = "unknown control \"" + key.substr(0, 40) + "\"";
            return false;
        }
        if (b.out_range != Binding::Range::full && axis < 0) {
            why = "\"" + field.substr(0, 40) + "\": only an axis has halves";
            return false;
        }
        if (value.empty())
            continue; // "leftx:": the database's way of saying the pad has none
        if (!parse_input(value, b)) {
            why = "\"" + field.substr(0, 40) + "\": the input is not bN, hN.M or aN";
            return false;
        }
        if (other >= 0)
            continue;
        b.to_axis = axis >= 0;
        b.target = axis >= 0 ? axis : button;
        out.bindings.push_back(b);
        any = true;
        if (out.bindings.size() > 256) {
            why = "more than 256 controls";
            return false;
        }
    }
    if (!any) {
        why = "binds none of the layout's controls";
        return false;
    }
    return true;
}
} // namespace

bool parse_bindings(const std::string& fields, Mapping& out, std::string& why)
{
    out.bindings.clear();
    std::string platform;
    return parse_fields(fields, 0, out, platform, why);
}

LineResult parse_mapping_line(const std::string& text, Mapping& out, std::string& why)
{
    std::string line = text;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > kMaxMappingLine) {
        why = "longer than " + std::to_string(kMaxMappingLine) + " bytes";
        return LineResult::refused;
    }
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#')
        return LineResult::blank;
    if (first != 0) {
        why = "starts with blanks";
        return LineResult::refused;
    }
    for (char c : line)
        if (static_cast<unsigned char>(c) < 32 && c != '\t') {
            why = "holds a control character";
            return LineResult::refused;
        }
    Mapping m;
    const std::size_t comma1 = line.find(',');
    if (comma1 == std::string::npos || !parse_guid(line.substr(0, comma1), m.guid)) {
        why = "does not start with a GUID of 32 hex digits";
        return LineResult::refused;
    }
    const std::size_t comma2 = line.find(',', comma1 + 1);
    if (comma2 == std::string::npos) {
        why = "no controls after the name";
        return LineResult::refused;
    }
    m.name = line.substr(comma1 + 1, comma2 - comma1 - 1);
    if (m.name.empty() || m.name.size() > kMaxMappingName) {
        why = m.name.empty() ? "no name" : "a name longer than " + std::to_string(kMaxMappingName) + " bytes";
        return LineResult::refused;
    }
    std::string platform;
    if (!parse_fields(line, comma2 + 1, m, platform, why))
        return LineResult::refused;
    if (!platform.empty() && platform != kPlatform)
        return LineResult::other_platform;
    out = std::move(m);
    return LineResult::taken;
}

std::string check_against(const Mapping& m, const PadState& pad)
{
    for (const Binding& b : m.bindings) {
        const std::size_t have = b.in == Binding::In::button ? pad.buttons.size()
                                 : b.in == Binding::In::axis ? pad.axes.size()
                                                             : pad.hats.size();
        if (static_cast<std::size_t>(b.index) >= have) {
            const char* what = b.in == Binding::In::button ? "button" : b.in == Binding::In::axis ? "axis" : "hat";
            return std::string(b.to_axis ? axis_field(b.target) : button_field(b.target)) + " names " + what + " " +
                   std::to_string(b.index) + ", the pad has " + std::to_string(have);
        }
    }
    return "";
}

MappedValues evaluate(const Mapping& m, const PadState& pad)
{
    MappedValues v;
    std::array<bool, kPadAxes> set{};
    for (const Binding& b : m.bindings) {
        float level = 0;
        bool digital = false;
        if (!input_level(b, pad, level, digital))
            continue;
        if (!b.to_axis) {
            if (level > 0.5f)
                v.buttons[static_cast<std::size_t>(b.target)] = true;
            continue;
        }
        // The output range: a stick's whole axis -1..1, a trigger's 0..1, a half 0..±1.
        const float lo = b.out_range == Binding::Range::full && !is_trigger(b.target) ? -1.0f : 0.0f;
        const float hi = b.out_range == Binding::Range::negative ? -1.0f : 1.0f;
        if (digital && level < 0.5f)
            continue; // a released button or hat direction leaves the axis alone
        const float value = digital ? hi : lo + level * (hi - lo);
        float& out = v.axes[static_cast<std::size_t>(b.target)];
        if (!set[static_cast<std::size_t>(b.target)] || std::fabs(value) > std::fabs(out))
            out = value;
        set[static_cast<std::size_t>(b.target)] = true;
    }
    for (int a = 0; a < kPadAxes; ++a) {
        float& out = v.axes[static_cast<std::size_t>(a)];
        out = std::min(1.0f, std::max(is_trigger(a) ? 0.0f : -1.0f, out));
    }
    return v;
}

float apply_dead_zone(float value, float fraction)
{
    const float size = std::fabs(value);
    if (size <= fraction)
        return 0.0f;
    const float stretched = std::min(1.0f, (size - fraction) / (1.0f - fraction));
    return value < 0 ? -stretched : stretched;
}

} // namespace detail
} // namespace input
} // namespace qel
