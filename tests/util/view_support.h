// view_support.h - what a scaled view must show, worked out here from the placement and
// sampling rules themselves (not with the library's code), for view_test and view_gl_test.
#ifndef QEL_TEST_VIEW_SUPPORT_H
#define QEL_TEST_VIEW_SUPPORT_H

#include <qel/qel.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "util/sdl_env.h"

namespace qeltest {

// A framebuffer pixel for every (x, y) that no shift of rows or columns reproduces. Rows
// with y % 4 == 3 get every alpha value, the others are opaque (the converters treat the
// two differently). Opaque pixels are never black, so a bar is never mistaken for one.
inline std::uint32_t view_pattern(int x, int y)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    if (y % 4 != 3)
        h |= 0xFF000000u | 0x00000040u; // opaque, red at least 64
    return h;
}

inline std::unique_ptr<qel::video::Surface> patterned_framebuffer(int w, int h)
{
    std::unique_ptr<qel::video::Surface> fb(qel::video::newSurface(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            fb->buffer[y * w + x] = view_pattern(x, y);
    return fb;
}

// A pixel blended over black by its A byte, with exact rounding (the library may be off
// by one).
inline Rgb over_black(std::uint32_t pixel)
{
    unsigned char b[4];
    std::memcpy(b, &pixel, 4);
    auto c = [&](int v) { return (v * b[3] * 2 + 255) / 510; };
    return {c(b[0]), c(b[1]), c(b[2])};
}

// Window pixel (x, y) of a view placed at `v` showing `fb`: the framebuffer pixel at
// ((x - vx) * fb_width / vw, (y - vy) * fb_height / vh) over black, or black outside.
inline Rgb expected_view_pixel(const qel::video::Surface& fb, const qel::view::Viewport& v, int x, int y)
{
    if (x < v.x || y < v.y || x >= v.x + v.width || y >= v.y + v.height)
        return {0, 0, 0};
    const long long fx = static_cast<long long>(x - v.x) * fb.width / v.width;
    const long long fy = static_cast<long long>(y - v.y) * fb.height / v.height;
    return over_black(fb.buffer[fy * fb.width + fx]);
}

} // namespace qeltest

#endif
