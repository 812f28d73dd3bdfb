// bench_draw.h - what the drawing benchmarks share: surface records over their own pixels,
// the opaque background, and the premultiplied pixels and image records pixman takes.
#ifndef QEL_BENCH_DRAW_H
#define QEL_BENCH_DRAW_H

#include <qel/qel.h>

#include <pixman.h>

#include <cstdint>
#include <vector>

#include "common.h"

namespace qelbench {

inline unsigned channel(std::uint32_t p, int i)
{
    return (p >> (8 * i)) & 0xFFu;
}

// A surface record over memory of the benchmark's own (the record does not free it).
inline qel::video::Surface wrap(std::vector<std::uint32_t>& pixels, int w, int h)
{
    qel::video::Surface s;
    s.owns_buffer = 0;
    s.buffer = pixels.data();
    s.width = w;
    s.height = h;
    s.bytes_per_pixel = 4;
    return s;
}

// The same pixels with each colour channel premultiplied by alpha (what pixman expects).
inline std::vector<std::uint32_t> premultiplied(const std::vector<std::uint32_t>& image)
{
    std::vector<std::uint32_t> out(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::uint32_t a = image[i] >> 24;
        std::uint32_t p = a << 24;
        for (int c = 0; c < 3; ++c)
            p |= ((channel(image[i], c) * a + 127) / 255) << (8 * c);
        out[i] = p;
    }
    return out;
}

// The photo-like background, opaque (alpha 255).
inline std::vector<std::uint32_t> opaque_background(int w = 1920, int h = 1080)
{
    return photo_like(w, h, 11);
}

inline pixman_image_t* pixman_over(std::vector<std::uint32_t>& pixels, int w, int h)
{
    // R, G, B, A bytes in memory: a little-endian word a8b8g8r8.
    return pixman_image_create_bits(PIXMAN_a8b8g8r8, w, h, pixels.data(), w * 4);
}

} // namespace qelbench

#endif
