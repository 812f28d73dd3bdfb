// draw_reference.h - the drawing layer's pixel formulas written out byte by byte, as
// qel_draw.h states them: the reference the draw tests check every path against.
#ifndef QEL_TEST_DRAW_REFERENCE_H
#define QEL_TEST_DRAW_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "util/pixel.h"

namespace drawref {

inline unsigned byte_of(std::uint32_t pixel, int i)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &pixel, 4);
    return bytes[i];
}

// "Source over" with straight alpha.
inline std::uint32_t over(std::uint32_t d, std::uint32_t s)
{
    const unsigned a = byte_of(s, 3);
    unsigned out[4];
    for (int c = 0; c < 3; ++c)
        out[c] = (byte_of(s, c) * a + byte_of(d, c) * (255 - a) + 127) / 255;
    out[3] = a + (byte_of(d, 3) * (255 - a) + 127) / 255;
    return qeltest::rgba(out[0], out[1], out[2], out[3]);
}

// Blend::add: min(255, d + (s a + 127) / 255) per colour channel, min(255, dA + a).
inline std::uint32_t added(std::uint32_t d, std::uint32_t s)
{
    const unsigned a = byte_of(s, 3);
    unsigned out[4];
    for (int c = 0; c < 3; ++c)
        out[c] = std::min(255u, byte_of(d, c) + (byte_of(s, c) * a + 127) / 255);
    out[3] = std::min(255u, byte_of(d, 3) + a);
    return qeltest::rgba(out[0], out[1], out[2], out[3]);
}

// Blend::multiply: m = (d s + 127) / 255 blended over d by a; alpha as "source over".
inline std::uint32_t multiplied(std::uint32_t d, std::uint32_t s)
{
    const unsigned a = byte_of(s, 3);
    unsigned out[4];
    for (int c = 0; c < 3; ++c) {
        const unsigned m = (byte_of(d, c) * byte_of(s, c) + 127) / 255;
        out[c] = (m * a + byte_of(d, c) * (255 - a) + 127) / 255;
    }
    out[3] = a + (byte_of(d, 3) * (255 - a) + 127) / 255;
    return qeltest::rgba(out[0], out[1], out[2], out[3]);
}

// Each byte (c t + 127) / 255.
inline std::uint32_t tint_of(std::uint32_t s, std::uint32_t t)
{
    unsigned out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = (byte_of(s, c) * byte_of(t, c) + 127) / 255;
    return qeltest::rgba(out[0], out[1], out[2], out[3]);
}

} // namespace drawref

#endif
