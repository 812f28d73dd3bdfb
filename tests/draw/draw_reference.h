// draw_reference.h - the drawing layer's pixel formulas written out byte by byte, as
// qel_draw.h states them (the reference the draw tests check every path against), and the
// patterned surfaces the tests draw on.
#ifndef QEL_TEST_DRAW_REFERENCE_H
#define QEL_TEST_DRAW_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <qel/qel_video.h>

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

// A flash of s in colour c: c's R, G, B with the alpha (sA cA + 127) / 255.
inline std::uint32_t flash_of(std::uint32_t s, std::uint32_t c)
{
    return qeltest::rgba(byte_of(c, 0), byte_of(c, 1), byte_of(c, 2), (byte_of(s, 3) * byte_of(c, 3) + 127) / 255);
}

using qeltest::rgba;

// A deterministic, varied pixel for position (x, y), alpha included; any int coordinates.
inline std::uint32_t pattern(long x, long y)
{
    const unsigned long h = static_cast<unsigned long>(x * 73856093L ^ y * 19349663L);
    return rgba(h & 255, (h >> 8) & 255, (h >> 16) & 255, (h >> 5) & 255);
}

struct Rng {
    std::uint32_t state;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
};

struct Canvas {
    qel::video::Surface s;
    Canvas(int w, int h, std::uint32_t fill = 0)
    {
        s.createSurface(w, h, 4);
        std::fill_n(s.buffer, static_cast<std::size_t>(w) * h, fill);
    }
    // Every pixel from pattern(x + ox, y + oy).
    static Canvas patterned(int w, int h, int ox = 0, int oy = 0)
    {
        Canvas c(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                c.at(x, y) = pattern(x + ox, y + oy);
        return c;
    }
    std::uint32_t& at(int x, int y) { return s.buffer[y * s.width + x]; }
    std::vector<std::uint32_t> pixels() const
    {
        return std::vector<std::uint32_t>(s.buffer, s.buffer + static_cast<std::size_t>(s.width) * s.height);
    }
};

} // namespace drawref

#endif
