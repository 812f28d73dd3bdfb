// colour_arg.h - the colour argument the tools share: "0xRRGGBB", "#RRGGBB" or "RRGGBB".
#ifndef QEL_TOOLS_COLOUR_ARG_H
#define QEL_TOOLS_COLOUR_ARG_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qel {
namespace tools {

// Exactly six hex digits after the optional prefix; `rgb` becomes 0xRRGGBB.
inline bool parseColourArg(const char* text, std::uint32_t& rgb)
{
    if (std::strncmp(text, "0x", 2) == 0 || std::strncmp(text, "0X", 2) == 0)
        text += 2;
    else if (*text == '#')
        ++text;
    if (std::strlen(text) != 6 || std::strspn(text, "0123456789abcdefABCDEF") != 6)
        return false;
    rgb = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16));
    return true;
}

} // namespace tools
} // namespace qel

#endif
