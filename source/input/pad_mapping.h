// pad_mapping.h - the standard pad layout as data: a mapping line of the community game
// controller database parsed into bindings, and a pad's named buttons and axes worked out
// from its raw controls through them (pad_mapping.cpp); not installed.
#ifndef QEL_PAD_MAPPING_H
#define QEL_PAD_MAPPING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qel_input.h"

namespace qel {
namespace input {
namespace detail {

struct PadState;

constexpr std::size_t kMaxMappingLine = 4096;
constexpr std::size_t kMaxMappingName = 255;

// One "output:input" field of a line. The input is a raw button, axis (whole, or its
// positive or negative half, optionally inverted) or a hat direction; the output a named
// button or axis (a whole axis or one half of it).
struct Binding {
    enum class In : unsigned char { button, axis, hat } in = In::button;
    enum class Range : signed char { negative = -1, full = 0, positive = 1 };
    int index = 0;    // button, axis or hat number
    int hat_mask = 0; // hat: the SDL_HAT_* bits
    Range in_range = Range::full;
    bool invert = false; // the '~' after an axis
    bool to_axis = false;
    int target = 0; // a PadButton or PadAxis as an int
    Range out_range = Range::full;
};

using Guid = std::array<std::uint8_t, 16>;

struct Mapping {
    Guid guid{};
    std::string name;
    std::vector<Binding> bindings;
};

// Parses one line (without its line feed; a trailing '\r' is allowed). Returns:
//   taken          - a valid line for this platform, in `out`;
//   other_platform - a valid line whose platform field names another platform;
//   blank          - no mapping: empty, blanks only, or a comment ('#' first);
//   refused        - malformed, with the reason in `why`.
enum class LineResult { taken, other_platform, blank, refused };
LineResult parse_mapping_line(const std::string& line, Mapping& out, std::string& why);

// The same on a line written without GUID and name ("a:b0,b:b1,..."): the layouts the
// library knows of itself (the browser's standard mapping) are written so.
bool parse_bindings(const std::string& fields, Mapping& out, std::string& why);

// "" when every binding names a control `pad` has, else which one it lacks.
std::string check_against(const Mapping& m, const PadState& pad);

// 32 lowercase hex digits, and back (false for anything else).
std::string guid_text(const Guid& g);
bool parse_guid(const std::string& text, Guid& g);

// What a pad's named controls read, worked out from its raw state through a mapping.
struct MappedValues {
    std::array<bool, kPadButtons> buttons{};
    std::array<float, kPadAxes> axes{}; // before the dead zone: sticks -1..1, triggers 0..1
};
MappedValues evaluate(const Mapping& m, const PadState& pad);

// `value` after a dead zone of `fraction` (0..0.9): 0 within it, the rest stretched to 0..±1.
float apply_dead_zone(float value, float fraction);

// The database lines' names of the buttons and axes, by PadButton / PadAxis.
const char* button_field(int button);
const char* axis_field(int axis);

} // namespace detail
} // namespace input
} // namespace qel

#endif
