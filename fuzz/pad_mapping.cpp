// pad_mapping.cpp - the pad mapping line parser (addPadMappings and the line parser under
// it) on arbitrary bytes.
//
// Each line of the input is parsed alone. A taken line must hold a name of 1 to 255 bytes
// without a comma, 1 to 256 bindings whose controls, hat directions and targets are in
// range; written back as a line it must parse to the same bindings; worked out against a
// pad with every control (raw values taken from the input) it must fit and read buttons and
// axes in range (sticks -1..1, triggers 0..1). The whole input given to addPadMappings must
// be taken line for line as the parser takes them: the count of taken lines, or -1 when no
// line was valid. AddressSanitizer sees any read outside the input's bytes.
#include "harness.h"

#include <qel/qel_input.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "input/input_internal.h"
#include "input/input_pads.h"
#include "input/pad_mapping.h"

namespace {

using namespace qel::input;
using namespace qel::input::detail;

std::string input_text(const Binding& b)
{
    std::string s;
    if (b.in == Binding::In::axis && b.in_range != Binding::Range::full)
        s += b.in_range == Binding::Range::positive ? "+" : "-";
    if (b.in == Binding::In::button)
        return s + "b" + std::to_string(b.index);
    if (b.in == Binding::In::hat)
        return s + "h" + std::to_string(b.index) + "." + std::to_string(b.hat_mask);
    return s + "a" + std::to_string(b.index) + (b.invert ? "~" : "");
}

std::string line_of(const Mapping& m)
{
    std::string line = guid_text(m.guid) + "," + m.name + ",";
    for (const Binding& b : m.bindings) {
        if (b.out_range != Binding::Range::full)
            line += b.out_range == Binding::Range::positive ? "+" : "-";
        line += std::string(b.to_axis ? axis_field(b.target) : button_field(b.target)) + ":" + input_text(b) + ",";
    }
    return line;
}

bool same(const Binding& a, const Binding& b)
{
    return a.in == b.in && a.index == b.index && a.hat_mask == b.hat_mask && a.in_range == b.in_range &&
           a.invert == b.invert && a.to_axis == b.to_axis && a.target == b.target && a.out_range == b.out_range;
}

void check_taken(const Mapping& m, const std::uint8_t* data, std::size_t size)
{
    QEL_CHECK(!m.name.empty() && m.name.size() <= kMaxMappingName && m.name.find(',') == std::string::npos);
    QEL_CHECK(!m.bindings.empty() && m.bindings.size() <= 256);
    for (const Binding& b : m.bindings) {
        QEL_CHECK(b.index >= 0 && b.index < 256);
        QEL_CHECK(b.in != Binding::In::hat || (b.hat_mask >= 1 && b.hat_mask <= 15));
        QEL_CHECK(b.target >= 0 && b.target < (b.to_axis ? kPadAxes : kPadButtons));
        QEL_CHECK(b.to_axis || b.out_range == Binding::Range::full);
    }
    Mapping again;
    std::string why;
    QEL_CHECK(parse_mapping_line(line_of(m), again, why) == LineResult::taken);
    QEL_CHECK(again.guid == m.guid && again.name == m.name && again.bindings.size() == m.bindings.size());
    for (std::size_t i = 0; i < m.bindings.size(); ++i)
        QEL_CHECK(same(m.bindings[i], again.bindings[i]));

    PadState pad;
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t byte = size > 0 ? data[i % size] : 0;
        pad.axes.push_back(static_cast<int>(byte) * 257 - 32768);
        pad.buttons.push_back(byte & 1);
        pad.hats.push_back(byte & 15);
    }
    QEL_CHECK(check_against(m, pad).empty());
    const MappedValues v = evaluate(m, pad);
    for (int a = 0; a < kPadAxes; ++a) {
        const float value = v.axes[static_cast<std::size_t>(a)];
        const bool trigger = a >= static_cast<int>(PadAxis::left_trigger);
        QEL_CHECK(std::isfinite(value) && value <= 1.0f && value >= (trigger ? 0.0f : -1.0f));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    int taken = 0;
    bool valid = false;
    for (std::size_t at = 0; at < size;) {
        const void* nl = std::memchr(text + at, '\n', size - at);
        const std::size_t end = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) : size;
        Mapping m;
        std::string why;
        const LineResult result = parse_mapping_line(std::string(text + at, end - at), m, why);
        at = end + 1;
        if (result == LineResult::refused)
            QEL_CHECK(!why.empty());
        if (result == LineResult::other_platform)
            valid = true;
        if (result == LineResult::taken) {
            check_taken(m, data, size);
            ++taken;
            valid = true;
        }
    }
    // The refusals' messages are not wanted here; the lines added before are forgotten, so
    // that the layer's bound on mappings is never what decides.
    forget_added_mappings();
    std::streambuf* const err = std::cerr.rdbuf(nullptr);
    const int got = addPadMappings(std::string(text, size));
    std::cerr.rdbuf(err);
    std::cerr.clear();
    QEL_CHECK(got == (valid ? taken : -1));
    return 0;
}
