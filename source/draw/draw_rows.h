// draw_rows.h - the drawing layer's row loops: fills, blends and colour-key copies of whole
// blocks of pixels, in a table a code path (plain C++, SSE2, AVX2). draw.cpp clips and
// hands every rectangle of pixels to the table of the current path; the tests switch the
// path with use_path to prove every one gives the same pixels. Not installed.
#ifndef QEL_DRAW_ROWS_H
#define QEL_DRAW_ROWS_H

#include <cstddef>
#include <cstdint>

#include "simd/simd.h"

namespace qel {
namespace draw {
namespace detail {

// ---- pixel arithmetic (the plain loops, and the reference every path matches) -----------

// The A byte's place in a pixel word (the bytes in memory are R, G, B, A).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr int kAlphaShift = 0;
#else
constexpr int kAlphaShift = 24;
#endif
constexpr std::uint32_t kAlphaMask = 0xFFu << kAlphaShift;

inline std::uint32_t alpha_of(std::uint32_t pixel)
{
    return (pixel >> kAlphaShift) & 0xFFu;
}

// floor(x / 255) for 0 <= x <= 65535 in each 16-bit lane of a word (lanes at bits 0 and 16).
inline std::uint32_t div255_lanes(std::uint32_t x)
{
    return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// `s` over `d` with straight alpha. The alpha byte follows the colour formula with the
// source's own channel taken as 255: (255 a + dA (255 - a) + 127) / 255 is exactly
// a + (dA (255 - a) + 127) / 255. Two channels share a word; s a + d (255 - a) + 127 is at
// most 65152, so the lanes never carry into each other.
inline std::uint32_t blend_pixel(std::uint32_t d, std::uint32_t s)
{
    const std::uint32_t a = alpha_of(s);
    const std::uint32_t na = 255 - a;
    const std::uint32_t s1 = s | kAlphaMask;
    const std::uint32_t lo = (s1 & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * na + 0x007F007Fu;
    const std::uint32_t hi = ((s1 >> 8) & 0x00FF00FFu) * a + ((d >> 8) & 0x00FF00FFu) * na + 0x007F007Fu;
    return div255_lanes(lo) | (div255_lanes(hi) << 8);
}

// min(255, x) in each 16-bit lane of a word, for lanes up to 510.
inline std::uint32_t saturate_lanes(std::uint32_t x)
{
    const std::uint32_t over = (x >> 8) & 0x00010001u;
    return (x | (over * 0xFFu)) & 0x00FF00FFu;
}

// Blend::add: each colour channel min(255, d + (s a + 127) / 255), the alpha byte
// min(255, dA + a) (the colour formula with the source's own channel taken as 255).
inline std::uint32_t add_pixel(std::uint32_t d, std::uint32_t s)
{
    const std::uint32_t a = alpha_of(s);
    const std::uint32_t s1 = s | kAlphaMask;
    const std::uint32_t lo = div255_lanes((s1 & 0x00FF00FFu) * a + 0x007F007Fu);
    const std::uint32_t hi = div255_lanes(((s1 >> 8) & 0x00FF00FFu) * a + 0x007F007Fu);
    return saturate_lanes((d & 0x00FF00FFu) + lo) | (saturate_lanes(((d >> 8) & 0x00FF00FFu) + hi) << 8);
}

// (x * y + 127) / 255 for each byte of two pixels.
inline std::uint32_t multiply_bytes(std::uint32_t x, std::uint32_t y)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t p = ((x >> shift) & 0xFFu) * ((y >> shift) & 0xFFu) + 127;
        out |= ((p + 1 + (p >> 8)) >> 8) << shift;
    }
    return out;
}

// Blend::multiply: the colour channels' products (d s + 127) / 255 blended over d by a.
inline std::uint32_t multiply_pixel(std::uint32_t d, std::uint32_t s)
{
    return blend_pixel(d, (multiply_bytes(d, s) & ~kAlphaMask) | (s & kAlphaMask));
}

// ---- the row loops ------------------------------------------------------------------------
//
// Each works on a w x h block of pixels; strides are in pixels. w and h are at least 1.

using FillFn = void (*)(std::uint32_t* d, std::ptrdiff_t stride, int w, int h, std::uint32_t pixel);
using BlendFn = void (*)(std::uint32_t* d, std::ptrdiff_t dstride, const std::uint32_t* s, std::ptrdiff_t sstride,
                         int w, int h);
using KeyFn = void (*)(std::uint32_t* d, std::ptrdiff_t dstride, const std::uint32_t* s, std::ptrdiff_t sstride, int w,
                       int h, std::uint32_t key);

// n pixels of s tinted into d (d and s the same array, or apart).
using TintFn = void (*)(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t tint);

using Path = ::qel::detail::simd::Path;

struct Kernels {
    Path path;
    FillFn fill;          // every pixel becomes `pixel`
    FillFn fill_blend;    // `pixel` over every pixel (its alpha is neither 0 nor 255)
    BlendFn blend;        // source over destination
    KeyFn key;            // source copied where its R, G, B differ from the key's
    BlendFn add;          // Blend::add of the source onto the destination
    BlendFn multiply;     // Blend::multiply
    FillFn fill_add;      // Blend::add of `pixel` onto every pixel
    FillFn fill_multiply; // Blend::multiply of `pixel`
    TintFn tint;          // each byte (c t + 127) / 255
};

// The row loops of the current path.
const Kernels& kernels();

// ---- the path chooser -----------------------------------------------------------------------
//
// Process-wide: the widest path this build and processor have (AVX2, else SSE2 on x86, else
// plain C++) to begin with.

// Whether this build on this processor can run `path`.
using ::qel::detail::simd::path_available;

// The fastest available path (what a process starts with).
using ::qel::detail::simd::best_path;

// The path drawing calls run now.
Path current_path();

// Makes later drawing calls run `path`; false (and nothing changed) when it is not
// available. Not meant to be called while another thread draws.
bool use_path(Path path);

} // namespace detail
} // namespace draw
} // namespace qel

#endif
