// draw.cpp - the drawing layer: clip rectangles, primitives and blits on client surfaces.
//
// Geometry is worked out in 64-bit (128-bit where products of two coordinate differences
// arise) integers and clipped once per call, before any pixel is touched; the pixel loops
// then run without bounds tests. Rectangles of pixels (fills, blits, spans) go through a
// table of row loops chosen at first use: AVX2 where the processor has it, else SSE2, else
// plain C++ (draw_simd.h). All variants compute the same integers.

#include "qel_draw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "draw/draw_simd.h"

#if defined(QEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace qel {
namespace draw {

namespace {

using qel::video::Surface;
using std::int64_t;
using std::uint32_t;
typedef __int128 Wide;

// The A byte's place in a pixel word (the bytes in memory are R, G, B, A).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr int kAlphaShift = 0;
#else
constexpr int kAlphaShift = 24;
#endif
constexpr uint32_t kAlphaMask = 0xFFu << kAlphaShift;

inline uint32_t alpha_of(uint32_t pixel)
{
    return (pixel >> kAlphaShift) & 0xFFu;
}

// ---- pixel arithmetic -------------------------------------------------------------------

// floor(x / 255) for 0 <= x <= 65535 in each 16-bit lane of a word (lanes at bits 0 and 16).
inline uint32_t div255_lanes(uint32_t x)
{
    return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// `s` over `d` with straight alpha. The alpha byte follows the colour formula with the
// source's own channel taken as 255: (255 a + dA (255 - a) + 127) / 255 is exactly
// a + (dA (255 - a) + 127) / 255. Two channels share a word; s a + d (255 - a) + 127 is at
// most 65152, so the lanes never carry into each other.
inline uint32_t blend_pixel(uint32_t d, uint32_t s)
{
    const uint32_t a = alpha_of(s);
    const uint32_t na = 255 - a;
    const uint32_t s1 = s | kAlphaMask;
    const uint32_t lo = (s1 & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * na + 0x007F007Fu;
    const uint32_t hi = ((s1 >> 8) & 0x00FF00FFu) * a + ((d >> 8) & 0x00FF00FFu) * na + 0x007F007Fu;
    return div255_lanes(lo) | (div255_lanes(hi) << 8);
}

// ---- row loops ----------------------------------------------------------------------------
//
// Each works on a w x h block of pixels; strides are in pixels. w and h are at least 1.

using FillFn = void (*)(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel);
using BlendFn = void (*)(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h);
using KeyFn = void (*)(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h,
                       uint32_t key);

struct Kernels {
    detail::Simd level;
    FillFn fill;       // every pixel becomes `pixel`
    FillFn fill_blend; // `pixel` over every pixel (its alpha is neither 0 nor 255)
    BlendFn blend;     // source over destination
    KeyFn key;         // source copied where its R, G, B differ from the key's
};

// Pixels x ... w - 1 of one row, one at a time: the whole row in the plain variant, the
// ragged end in the vector ones.
inline void fill_blend_span(uint32_t* d, int x, int w, uint32_t pixel)
{
    for (; x < w; ++x)
        d[x] = blend_pixel(d[x], pixel);
}

inline void blend_span(uint32_t* d, const uint32_t* s, int x, int w)
{
    for (; x < w; ++x) {
        const uint32_t a = alpha_of(s[x]);
        if (a == 255)
            d[x] = s[x];
        else if (a != 0)
            d[x] = blend_pixel(d[x], s[x]);
    }
}

inline void key_span(uint32_t* d, const uint32_t* s, int x, int w, uint32_t key)
{
    for (; x < w; ++x)
        if (((s[x] ^ key) & ~kAlphaMask) != 0)
            d[x] = s[x];
}

void fill_scalar(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    for (int y = 0; y < h; ++y, d += stride)
        std::fill_n(d, w, pixel);
}

void fill_blend_scalar(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    for (int y = 0; y < h; ++y, d += stride)
        fill_blend_span(d, 0, w, pixel);
}

// The rows of a narrow blit (a sprite) lie a stride apart, each on a page of its own, where
// the processor's own prefetching does not follow; the blend loops ask for the target row
// kRowsAhead rows on while they work on this one (every line of it: its ends and each 64
// bytes between). Wider rows are left to the processor.
constexpr int kRowsAhead = 6;
constexpr int kNarrowRow = 64;

inline void prefetch_row(const uint32_t* row, int w)
{
    for (int x = 0; x < w; x += 16)
        __builtin_prefetch(row + x, 1);
    __builtin_prefetch(row + w - 1, 1);
}

void blend_scalar(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h)
{
    for (int y = 0; y < h; ++y, d += dstride, s += sstride)
        blend_span(d, s, 0, w);
}

void key_scalar(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h,
                uint32_t key)
{
    for (int y = 0; y < h; ++y, d += dstride, s += sstride)
        key_span(d, s, 0, w, key);
}

constexpr Kernels kScalar = {detail::Simd::scalar, fill_scalar, fill_blend_scalar, blend_scalar, key_scalar};

#if defined(QEL_SIMD_X86)
// In the vector code a pixel's four channels widen to four 16-bit lanes; the alpha lane is
// the last of each four (x86 is little-endian). Dividing by 255 is exact as
// (x * 0x8081) >> 23 for every x up to 65535.

// ---- SSE2 ----

inline __m128i div255_epu16(__m128i x)
{
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Four pixels of `s` over four of `d`.
inline __m128i blend4_sse2(__m128i d, __m128i s)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha_mask = _mm_set1_epi32(static_cast<int>(kAlphaMask));
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i c127 = _mm_set1_epi16(127);
    const __m128i s_lo = _mm_unpacklo_epi8(s, zero);
    const __m128i s_hi = _mm_unpackhi_epi8(s, zero);
    const __m128i a_lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_lo, 0xFF), 0xFF);
    const __m128i a_hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_hi, 0xFF), 0xFF);
    const __m128i s1 = _mm_or_si128(s, alpha_mask);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s1, zero), a_lo),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(c255, a_lo)));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s1, zero), a_hi),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(c255, a_hi)));
    lo = div255_epu16(_mm_add_epi16(lo, c127));
    hi = div255_epu16(_mm_add_epi16(hi, c127));
    return _mm_packus_epi16(lo, hi);
}

void fill_sse2(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
    for (int y = 0; y < h; ++y, d += stride) {
        int x = 0;
        for (; x + 16 <= w; x += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 8), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 12), v);
        }
        for (; x + 4 <= w; x += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
        for (; x < w; ++x)
            d[x] = pixel;
    }
}

void fill_blend_sse2(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    const __m128i zero = _mm_setzero_si128();
    const uint32_t a = alpha_of(pixel);
    // s a + 127 per lane (the alpha lane's s taken as 255), and 255 - a.
    const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(pixel | kAlphaMask)), zero);
    const __m128i sa = _mm_add_epi16(_mm_mullo_epi16(s16, _mm_set1_epi16(static_cast<short>(a))), _mm_set1_epi16(127));
    const __m128i na = _mm_set1_epi16(static_cast<short>(255 - a));
    for (int y = 0; y < h; ++y, d += stride) {
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            const __m128i lo = div255_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), na), sa));
            const __m128i hi = div255_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), na), sa));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
        }
        fill_blend_span(d, x, w, pixel);
    }
}

void blend_sse2(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h)
{
    const __m128i alpha_mask = _mm_set1_epi32(static_cast<int>(kAlphaMask));
    const __m128i zero = _mm_setzero_si128();
    const bool narrow = w <= kNarrowRow;
    if (narrow)
        for (int k = 0; k < h && k < kRowsAhead; ++k)
            prefetch_row(d + k * dstride, w);
    for (int y = 0; y < h; ++y, d += dstride, s += sstride) {
        if (narrow && y + kRowsAhead < h)
            prefetch_row(d + kRowsAhead * dstride, w);
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i a = _mm_and_si128(sv, alpha_mask);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha_mask)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), sv);
                continue;
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF)
                continue;
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), blend4_sse2(dv, sv));
        }
        blend_span(d, s, x, w);
    }
}

void key_sse2(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h,
              uint32_t key)
{
    const __m128i colour = _mm_set1_epi32(static_cast<int>(~kAlphaMask));
    const __m128i k = _mm_set1_epi32(static_cast<int>(key & ~kAlphaMask));
    for (int y = 0; y < h; ++y, d += dstride, s += sstride) {
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            const __m128i skip = _mm_cmpeq_epi32(_mm_and_si128(sv, colour), k);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                             _mm_or_si128(_mm_and_si128(skip, dv), _mm_andnot_si128(skip, sv)));
        }
        key_span(d, s, x, w, key);
    }
}

constexpr Kernels kSse2 = {detail::Simd::sse2, fill_sse2, fill_blend_sse2, blend_sse2, key_sse2};

// ---- AVX2 (compiled for it here, run only where the processor has it) ----

#define QEL_AVX2 __attribute__((target("avx2")))

QEL_AVX2 inline __m256i div255_epu16_avx2(__m256i x)
{
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Eight pixels of `s` over eight of `d`. Each channel pair (s, d) is moved to -128 ... 127
// and meets the weights (a, 255 - a) in one multiply-add: s a + d (255 - a) - 32640, which
// lies within -32640 ... 32385 (no saturation); adding 32767 gives s a + d (255 - a) + 127.
// Unpack and pack work per 128-bit half, so the pixel order is kept.
QEL_AVX2 inline __m256i blend8_avx2(__m256i d, __m256i s)
{
    const __m256i alpha_mask = _mm256_set1_epi32(static_cast<int>(kAlphaMask));
    const __m256i centre = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i complement = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i bias = _mm256_set1_epi16(32767);
    // Each 16-bit lane of pixel p gets its alpha byte twice; the XOR turns that into (a, 255 - a).
    const __m256i spread_lo = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7, 3, 3, 3, 3, 3, 3, 3, 3,
                                               7, 7, 7, 7, 7, 7, 7, 7);
    const __m256i spread_hi = _mm256_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15, 11, 11,
                                               11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15);
    const __m256i w_lo = _mm256_xor_si256(_mm256_shuffle_epi8(s, spread_lo), complement);
    const __m256i w_hi = _mm256_xor_si256(_mm256_shuffle_epi8(s, spread_hi), complement);
    const __m256i sc = _mm256_xor_si256(_mm256_or_si256(s, alpha_mask), centre);
    const __m256i dc = _mm256_xor_si256(d, centre);
    __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(w_lo, _mm256_unpacklo_epi8(sc, dc)), bias);
    __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(w_hi, _mm256_unpackhi_epi8(sc, dc)), bias);
    return _mm256_packus_epi16(div255_epu16_avx2(lo), div255_epu16_avx2(hi));
}

// A fill may write a pixel twice with the same value, so the ragged ends of a row are done
// by unaligned stores that overlap the aligned middle instead of by loops of single pixels
// (short spans, as circles and triangles have, would pay a mispredicted loop exit each).
QEL_AVX2 void fill_avx2(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    const __m256i v = _mm256_set1_epi32(static_cast<int>(pixel));
    const __m128i v4 = _mm256_castsi256_si128(v);
    for (int y = 0; y < h; ++y, d += stride) {
        if (w < 8) {
            if (w >= 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v4);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + w - 4), v4);
            } else {
                for (int x = 0; x < w; ++x)
                    d[x] = pixel;
            }
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + w - 8), v);
        // The middle from the first 32-byte boundary after d, in aligned stores.
        int x = static_cast<int>((8 - ((reinterpret_cast<std::uintptr_t>(d) >> 2) & 7)) & 7);
        for (; x + 32 <= w; x += 32) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(d + x), v);
            _mm256_store_si256(reinterpret_cast<__m256i*>(d + x + 8), v);
            _mm256_store_si256(reinterpret_cast<__m256i*>(d + x + 16), v);
            _mm256_store_si256(reinterpret_cast<__m256i*>(d + x + 24), v);
        }
        for (; x + 8 <= w; x += 8)
            _mm256_store_si256(reinterpret_cast<__m256i*>(d + x), v);
    }
}

QEL_AVX2 void fill_blend_avx2(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    const __m256i zero = _mm256_setzero_si256();
    const uint32_t a = alpha_of(pixel);
    const __m256i s16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(pixel | kAlphaMask)), zero);
    const __m256i sa =
        _mm256_add_epi16(_mm256_mullo_epi16(s16, _mm256_set1_epi16(static_cast<short>(a))), _mm256_set1_epi16(127));
    const __m256i na = _mm256_set1_epi16(static_cast<short>(255 - a));
    for (int y = 0; y < h; ++y, d += stride) {
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
            const __m256i lo =
                div255_epu16_avx2(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), na), sa));
            const __m256i hi =
                div255_epu16_avx2(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), na), sa));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_packus_epi16(lo, hi));
        }
        fill_blend_span(d, x, w, pixel);
    }
}

QEL_AVX2 void blend_avx2(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h)
{
    const __m256i alpha_mask = _mm256_set1_epi32(static_cast<int>(kAlphaMask));
    const bool narrow = w <= kNarrowRow;
    if (narrow)
        for (int k = 0; k < h && k < kRowsAhead; ++k)
            prefetch_row(d + k * dstride, w);
    for (int y = 0; y < h; ++y, d += dstride, s += sstride) {
        if (narrow && y + kRowsAhead < h)
            prefetch_row(d + kRowsAhead * dstride, w);
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
            if (_mm256_testc_si256(sv, alpha_mask)) { // every alpha byte 255
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), sv);
                continue;
            }
            if (_mm256_testz_si256(sv, alpha_mask)) // every alpha byte 0
                continue;
            const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), blend8_avx2(dv, sv));
        }
        if (x + 4 <= w) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), blend4_sse2(dv, sv));
            x += 4;
        }
        blend_span(d, s, x, w);
    }
}

QEL_AVX2 void key_avx2(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h,
                       uint32_t key)
{
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(~kAlphaMask));
    const __m256i k = _mm256_set1_epi32(static_cast<int>(key & ~kAlphaMask));
    for (int y = 0; y < h; ++y, d += dstride, s += sstride) {
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
            const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
            const __m256i skip = _mm256_cmpeq_epi32(_mm256_and_si256(sv, colour), k);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_blendv_epi8(sv, dv, skip));
        }
        key_span(d, s, x, w, key);
    }
}

constexpr Kernels kAvx2 = {detail::Simd::avx2, fill_avx2, fill_blend_avx2, blend_avx2, key_avx2};
#endif

// The row loops of an available variant.
const Kernels& kernels_for(detail::Simd level)
{
    switch (level) {
#if defined(QEL_SIMD_X86)
    case detail::Simd::avx2: return kAvx2;
    case detail::Simd::sse2: return kSse2;
#endif
    default: return kScalar;
    }
}

// The variant in use: process-wide, the widest available one to begin with.
::qel::detail::simd::Chosen& chosen()
{
    static ::qel::detail::simd::Chosen level;
    return level;
}

const Kernels& kernels()
{
    return kernels_for(chosen().current());
}

// ---- surfaces and clip rectangles -------------------------------------------------------

// Columns x0 ... x1 - 1 and rows y0 ... y1 - 1; empty unless x0 < x1 and y0 < y1.
struct Box {
    int64_t x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

bool usable(const Surface& s)
{
    return s.buffer != nullptr && s.bytes_per_pixel == 4 && s.width >= 0 && s.height >= 0;
}

Box whole(const Surface& s)
{
    return {0, 0, s.width, s.height};
}

Box intersect(Box a, Box b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// A rectangle as a box (a negative size: empty), within the surface.
Box within(const Surface& s, const Rect& r)
{
    if (r.width < 0 || r.height < 0)
        return {0, 0, 0, 0};
    return intersect(whole(s), {r.x, r.y, int64_t(r.x) + r.width, int64_t(r.y) + r.height});
}

// What a clip rectangle was set for, so that a changed record is recognised.
struct ClipEntry {
    const std::uint32_t* buffer;
    int width, height, bytes_per_pixel;
    Rect rect;

    bool matches(const Surface& s) const
    {
        return buffer == s.buffer && width == s.width && height == s.height && bytes_per_pixel == s.bytes_per_pixel;
    }
};

// The clip rectangles of all surfaces, by record address: process-wide, behind a lock.
// `clip_count` lets the usual case, no clip set anywhere, go without taking the lock.
std::mutex clip_lock;
std::atomic<std::size_t> clip_count{0};

std::unordered_map<const Surface*, ClipEntry>& clip_table()
{
    static auto* table = new std::unordered_map<const Surface*, ClipEntry>; // lives until exit
    return *table;
}

// Where drawing on `s` may write: empty for a surface that cannot be drawn on.
Box target_box(const Surface& s)
{
    if (!usable(s))
        return {0, 0, 0, 0};
    if (clip_count.load(std::memory_order_acquire) == 0)
        return whole(s);
    std::lock_guard<std::mutex> hold(clip_lock);
    auto& table = clip_table();
    const auto found = table.find(&s);
    if (found == table.end())
        return whole(s);
    if (!found->second.matches(s)) {
        table.erase(found);
        clip_count.store(table.size(), std::memory_order_release);
        return whole(s);
    }
    return within(s, found->second.rect);
}

inline uint32_t* pixel_at(const Surface& s, int64_t x, int64_t y)
{
    return s.buffer + static_cast<std::ptrdiff_t>(y) * s.width + x;
}

// How a primitive's pixel is written, after looking at its alpha.
enum class Write { nothing, copy, blend };

Write write_mode(uint32_t pixel, Blend blend)
{
    if (blend != Blend::alpha)
        return Write::copy;
    const uint32_t a = alpha_of(pixel);
    return a == 255 ? Write::copy : a == 0 ? Write::nothing : Write::blend;
}

// Fills the columns x0 ... x1 - 1 of rows y0 ... y1 - 1 (already within the target box).
void fill_box(Surface& s, Box b, uint32_t pixel, Write mode)
{
    if (b.empty() || mode == Write::nothing)
        return;
    const Kernels& k = kernels();
    const FillFn fill = mode == Write::copy ? k.fill : k.fill_blend;
    const int64_t w = b.x1 - b.x0, h = b.y1 - b.y0;
    if (w == s.width && h * w <= INT32_MAX) // whole rows: one run
        fill(pixel_at(s, b.x0, b.y0), 0, static_cast<int>(w * h), 1, pixel);
    else
        fill(pixel_at(s, b.x0, b.y0), s.width, static_cast<int>(w), static_cast<int>(h), pixel);
}

// One row's span x0 ... x1 (inclusive), clipped to the box's columns.
inline void span(Surface& s, const Box& box, int64_t y, int64_t x0, int64_t x1, uint32_t pixel, FillFn fill)
{
    x0 = std::max(x0, box.x0);
    x1 = std::min(x1, box.x1 - 1);
    if (x0 <= x1)
        fill(pixel_at(s, x0, y), 0, static_cast<int>(x1 - x0 + 1), 1, pixel);
}

inline void plot(uint32_t* p, uint32_t pixel, Write mode)
{
    *p = mode == Write::copy ? pixel : blend_pixel(*p, pixel);
}

inline void plot_in(Surface& s, const Box& box, int64_t x, int64_t y, uint32_t pixel, Write mode)
{
    if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1)
        plot(pixel_at(s, x, y), pixel, mode);
}

// floor(a / b) and ceil(a / b) for b > 0.
template <class T>
inline T floor_div(T a, T b)
{
    const T q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

template <class T>
inline T ceil_div(T a, T b)
{
    const T q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// floor(sqrt(v)).
int64_t isqrt(int64_t v)
{
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r > 0 && r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// ---- lines ---------------------------------------------------------------------------------

// A walk along the line: the pixel at offset o of the buffer, and the running remainder of
// the error term; each step moves `major` pixels on, and `minor` pixels aside whenever the
// remainder reaches two_du.
struct LineWalk {
    std::ptrdiff_t o;
    int64_t rem;
    std::ptrdiff_t major, minor;
    int64_t two_adv, two_du;
    void step()
    {
        o += major;
        rem += two_adv;
        if (rem >= two_du) {
            rem -= two_du;
            o += minor;
        }
    }
};

// Writes `count` pixels of a walk from `base`. Whether a pixel steps aside follows no
// pattern a branch predictor could learn, and a walk step by step is one long chain of
// dependent additions; so four walks run side by side, each taking every fourth pixel: four
// steps of one are q4 sideways moves plus one more when its remainder wraps, chosen by a
// conditional move instead of a branch. The walks may step past the line's end (and the
// buffer) in offsets, never in pixels written.
constexpr std::ptrdiff_t kAhead = 4;

template <bool kBlend, bool kSteep>
__attribute__((noinline)) void run_line(uint32_t* base, LineWalk at, int64_t count, uint32_t pixel)
{
    const int64_t span4 = 4 * at.two_adv;
    const int64_t q4 = span4 / at.two_du, r4 = span4 % at.two_du, two_du = at.two_du;
    const std::ptrdiff_t jump = 4 * at.major + q4 * at.minor, minor = at.minor;
    std::ptrdiff_t o[4];
    int64_t rem[4];
    for (int k = 0; k < 4; ++k) {
        o[k] = at.o;
        rem[k] = at.rem - two_du; // kept less two_du: its sign says whether it wrapped
        at.step();
    }
    auto put = [&](std::ptrdiff_t offset) {
        uint32_t* q = base + offset;
        *q = kBlend ? blend_pixel(*q, pixel) : pixel;
    };
    const std::ptrdiff_t jump_aside = jump + minor;
    auto advance = [&](std::ptrdiff_t& offset, int64_t& r) {
        const int64_t t = r + r4;
        const bool wrap = t >= 0; // the remainder reached two_du
        r = wrap ? t - two_du : t;
        offset += wrap ? jump_aside : jump;
    };
    std::ptrdiff_t o0 = o[0], o1 = o[1], o2 = o[2], o3 = o[3];
    int64_t r0 = rem[0], r1 = rem[1], r2 = rem[2], r3 = rem[3];
    // A steep line writes a new row at every pixel, each a cache line of its own: ask for the
    // line of the pixel kAhead rounds on (sideways drift of a pixel or two stays in that line).
    const std::ptrdiff_t ahead = kSteep ? kAhead * jump : 0;
    if (kSteep) // the lines the loop's first rounds write, before it asks for later ones
        for (std::ptrdiff_t j = 0; j < kAhead && 4 * j < count; ++j)
            for (const std::ptrdiff_t start : o)
                __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base) +
                                                                 static_cast<std::uintptr_t>((start + j * jump) * 4)),
                                   1);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        if (kSteep) // an address only, never read: formed as an integer
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base) +
                                                             static_cast<std::uintptr_t>((o3 + ahead) * 4)),
                               1);
        put(o0);
        put(o1);
        put(o2);
        put(o3);
        advance(o0, r0);
        advance(o1, r1);
        advance(o2, r2);
        advance(o3, r3);
    }
    const std::ptrdiff_t last[4] = {o0, o1, o2, o3};
    for (int k = 0; i + k < count; ++k)
        put(last[k]);
}

// n pixels from p become `pixel` (n >= 1). Pixels may be written more than once (the same
// value), so short runs take a fixed few stores that overlap instead of a loop whose exit
// would be mispredicted at every run of another length.
inline void put_run(uint32_t* p, int64_t n, uint32_t pixel)
{
#if defined(QEL_DRAW_X86)
    if (n < 4) {
        p[0] = pixel;
        p[n >> 1] = pixel;
        p[n - 1] = pixel;
        return;
    }
    const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
    auto put4 = [&](int64_t x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), v); };
    if (n <= 8) {
        put4(0);
        put4(n - 4);
        return;
    }
    if (n <= 16) {
        put4(0);
        put4(4);
        put4(n - 8);
        put4(n - 4);
        return;
    }
    int64_t x = 0;
    for (; x + 16 <= n; x += 16) {
        put4(x);
        put4(x + 4);
        put4(x + 8);
        put4(x + 12);
    }
    if (x < n) {
        put4(n - 16);
        put4(n - 12);
        put4(n - 8);
        put4(n - 4);
    }
#else
    std::fill_n(p, n, pixel);
#endif
}

// Writes `count` pixels of a walk that moves one pixel along a row per step and aside (to
// another row) at most every second step, as runs along the rows. Each run but the first and
// last has q or q + 1 pixels: with 2 du = q 2 adv + r, the remainder left after a run's wrap
// grows by r per run, and the run is q + 1 long when that passes 2 adv.
__attribute__((noinline)) void run_rows(uint32_t* base, const LineWalk& at, int64_t count, uint32_t pixel)
{
    uint32_t* p = base + at.o;
    if (at.two_adv == 0) {
        put_run(p, count, pixel);
        return;
    }
    const int64_t a = at.two_adv, q = at.two_du / a, r = at.two_du % a;
    // The first run ends at the first step where rem reaches two_du: it has
    // floor((two_du - 1 - rem) / a) + 1 pixels; f is what that division leaves.
    const int64_t e = at.two_du - 1 - at.rem;
    int64_t n = e / a + 1, f = e % a;
    const std::ptrdiff_t minor = at.minor;
    while (n < count) {
        put_run(p, n, pixel);
        p += n + minor; // the next pixel of the line, which is there
        count -= n;
        f += r;
        n = q;
        if (f >= a) {
            f -= a;
            ++n;
        }
    }
    put_run(p, count, pixel);
}

// The pixels t_first ... t_last of a line that lie in the box, and where the first of them
// sits: offset m from v0 and the remainder of its error term.
struct LinePart {
    int64_t t_first, t_last, m, rem;
};

// Works out the part of a line (as `line` describes it) whose offsets stay within k_lo ...
// k_hi and whose t lies within lo ... hi, in integers of type T (wide enough for
// 2 du (k_hi + 1) and 2 adv du); false when no pixel is left.
template <class T>
bool clip_line(int64_t du, int64_t adv, int64_t k_lo, int64_t k_hi, int64_t lo, int64_t hi, LinePart& part)
{
    T t_first = std::max<int64_t>(0, lo);
    T t_last = std::min<int64_t>(du, hi);
    if (adv != 0) {
        if (k_lo > 0) // the first t with m(t) >= k_lo
            t_first = std::max(t_first, ceil_div<T>(T(2) * du * k_lo - du, T(2) * adv));
        // the last t with m(t) <= k_hi
        t_last = std::min(t_last, floor_div<T>(T(2) * du * (k_hi + 1) - du - 1, T(2) * adv));
    } else if (k_lo > 0) {
        return false;
    }
    if (t_first > t_last)
        return false;
    const T start = T(2) * adv * t_first + du;
    part.t_first = static_cast<int64_t>(t_first);
    part.t_last = static_cast<int64_t>(t_last);
    part.m = static_cast<int64_t>(start / (T(2) * du));
    part.rem = static_cast<int64_t>(start % (T(2) * du));
    return true;
}

void line(Surface& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t pixel, Blend blend)
{
    const Box box = target_box(s);
    const Write mode = write_mode(pixel, blend);
    if (box.empty() || mode == Write::nothing)
        return;
    const bool x_major = std::llabs(x1 - x0) >= std::llabs(y1 - y0);
    // u is the long axis, v the other; the end with the smaller u comes first.
    int64_t u0 = x_major ? x0 : y0, v0 = x_major ? y0 : x0;
    int64_t u1 = x_major ? x1 : y1, v1 = x_major ? y1 : x1;
    if (u1 < u0) {
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    const int64_t du = u1 - u0;
    if (du == 0) {
        plot_in(s, box, x0, y0, pixel, mode);
        return;
    }
    const int64_t adv = std::llabs(v1 - v0);
    const bool v_down = v1 < v0;
    // Pixel t (0 ... du) of the line sits at u0 + t and v0 -/+ m(t) with
    // m(t) = floor((2 adv t + du) / (2 du)): the ideal offset rounded, halves away from v0.
    const int64_t cu0 = x_major ? box.x0 : box.y0, cu1 = (x_major ? box.x1 : box.y1) - 1;
    const int64_t cv0 = x_major ? box.y0 : box.x0, cv1 = (x_major ? box.y1 : box.x1) - 1;
    // The offsets m that keep v inside the box.
    const int64_t k_lo = v_down ? v0 - cv1 : cv0 - v0;
    const int64_t k_hi = v_down ? v0 - cv0 : cv1 - v0;
    if (k_hi < 0 || k_lo > adv)
        return;
    LinePart part;
    // With du, adv and both offsets within 2^30, every product below stays under 2^62.
    constexpr int64_t kSmall = int64_t(1) << 30;
    const bool small = du <= kSmall && adv <= kSmall && std::llabs(k_lo) <= kSmall && std::llabs(k_hi) <= kSmall;
    if (!(small ? clip_line<int64_t>(du, adv, k_lo, k_hi, cu0 - u0, cu1 - u0, part)
                : clip_line<Wide>(du, adv, k_lo, k_hi, cu0 - u0, cu1 - u0, part)))
        return;
    const int64_t t_first = part.t_first, t_last = part.t_last, m = part.m, rem = part.rem;
    const int64_t u = u0 + t_first;
    const int64_t v = v_down ? v0 - m : v0 + m;
    const std::ptrdiff_t o = x_major ? pixel_at(s, u, v) - s.buffer : pixel_at(s, v, u) - s.buffer;
    const std::ptrdiff_t major = x_major ? 1 : s.width;
    const std::ptrdiff_t minor = (x_major ? s.width : 1) * (v_down ? -1 : 1);
    const int64_t count = t_last - t_first + 1;
    const LineWalk walk = {o, rem, major, minor, 2 * adv, 2 * du};
    if (mode == Write::copy && x_major && 2 * adv <= du)
        run_rows(s.buffer, walk, count, pixel);
    else if (mode == Write::copy)
        x_major ? run_line<false, false>(s.buffer, walk, count, pixel)
                : run_line<false, true>(s.buffer, walk, count, pixel);
    else
        x_major ? run_line<true, false>(s.buffer, walk, count, pixel)
                : run_line<true, true>(s.buffer, walk, count, pixel);
}

// ---- triangles -----------------------------------------------------------------------------

struct Edge {
    int64_t xa, ya; // start
    int64_t a, b;   // E(p) = a (px - xa) + b (py - ya), positive inside
    int64_t t;      // a pixel is in when E >= t: 0 on a top or left edge, else 1
};

// The spans of rows y0 ... y1 under three edges, in integers of type T (wide enough for
// b * (py - ya)).
template <class T>
void triangle_rows(Surface& s, const Box& box, const Edge (&edges)[3], int64_t y0, int64_t y1, uint32_t pixel,
                   FillFn fill)
{
    for (int64_t y = y0; y <= y1; ++y) {
        T lo = box.x0, hi = box.x1 - 1;
        for (const Edge& e : edges) {
            // a (px - xa) >= t - b (py - ya)
            const T r = T(e.t) - T(e.b) * T(y - e.ya);
            if (e.a > 0)
                lo = std::max<T>(lo, e.xa + ceil_div<T>(r, e.a));
            else if (e.a < 0)
                hi = std::min<T>(hi, e.xa + floor_div<T>(-r, -e.a));
            else if (r > 0)
                hi = lo - 1;
        }
        if (lo <= hi)
            fill(pixel_at(s, static_cast<int64_t>(lo), y), 0, static_cast<int>(hi - lo + 1), 1, pixel);
    }
}

} // namespace

namespace detail {

Simd bestSimd()
{
    return ::qel::detail::simd::best_path();
}

bool useSimd(Simd level)
{
    return chosen().use(level);
}

Simd activeSimd()
{
    return kernels().level;
}

} // namespace detail

// ---- the interface -------------------------------------------------------------------------

void setClip(Surface& target, const Rect* clip)
{
    std::lock_guard<std::mutex> hold(clip_lock);
    auto& table = clip_table();
    if (clip == nullptr)
        table.erase(&target);
    else
        table[&target] = ClipEntry{target.buffer, target.width, target.height, target.bytes_per_pixel, *clip};
    clip_count.store(table.size(), std::memory_order_release);
}

Rect getClip(const Surface& target)
{
    const Box b = target_box(target);
    if (b.empty())
        return {0, 0, 0, 0};
    return {static_cast<int>(b.x0), static_cast<int>(b.y0), static_cast<int>(b.x1 - b.x0),
            static_cast<int>(b.y1 - b.y0)};
}

void putPixel(Surface& s, int x, int y, uint32_t pixel, Blend blend)
{
    const Write mode = write_mode(pixel, blend);
    if (mode != Write::nothing)
        plot_in(s, target_box(s), x, y, pixel, mode);
}

uint32_t getPixel(const Surface& s, int x, int y)
{
    if (!usable(s) || x < 0 || y < 0 || x >= s.width || y >= s.height)
        return 0;
    return *pixel_at(s, x, y);
}

void fillRect(Surface& s, Rect r, uint32_t pixel, Blend blend)
{
    if (r.width <= 0 || r.height <= 0)
        return;
    const Box b = intersect(target_box(s), {r.x, r.y, int64_t(r.x) + r.width, int64_t(r.y) + r.height});
    fill_box(s, b, pixel, write_mode(pixel, blend));
}

void drawRect(Surface& s, Rect r, uint32_t pixel, Blend blend)
{
    if (r.width <= 0 || r.height <= 0)
        return;
    const Box box = target_box(s);
    const Write mode = write_mode(pixel, blend);
    const int64_t x0 = r.x, y0 = r.y, x1 = x0 + r.width - 1, y1 = y0 + r.height - 1;
    fill_box(s, intersect(box, {x0, y0, x1 + 1, y0 + 1}), pixel, mode); // top
    if (y1 > y0)
        fill_box(s, intersect(box, {x0, y1, x1 + 1, y1 + 1}), pixel, mode); // bottom
    if (y1 - y0 >= 2) {
        fill_box(s, intersect(box, {x0, y0 + 1, x0 + 1, y1}), pixel, mode); // left, between them
        if (x1 > x0)
            fill_box(s, intersect(box, {x1, y0 + 1, x1 + 1, y1}), pixel, mode); // right
    }
}

void drawLine(Surface& s, int x0, int y0, int x1, int y1, uint32_t pixel, Blend blend)
{
    line(s, x0, y0, x1, y1, pixel, blend);
}

void drawCircle(Surface& s, int cx, int cy, int radius, uint32_t pixel, Blend blend)
{
    if (radius < 0)
        return;
    const Box box = target_box(s);
    const Write mode = write_mode(pixel, blend);
    if (box.empty() || mode == Write::nothing)
        return;
    const int64_t r = radius, limit = r * r + r;
    // Columns: the disc's top and bottom pixel of each column where the outline is flatter
    // than 45 degrees (|dx| <= h). Rows: its left and right pixel of each row where it is
    // steeper (|dy| < h). The two sets never share a pixel.
    const int64_t dx_first = std::max(-r, box.x0 - cx), dx_last = std::min(r, box.x1 - 1 - cx);
    for (int64_t dx = dx_first; dx <= dx_last; ++dx) {
        const int64_t h = isqrt(limit - dx * dx);
        if (std::llabs(dx) > h)
            continue;
        plot_in(s, box, cx + dx, cy + h, pixel, mode);
        if (h != 0)
            plot_in(s, box, cx + dx, cy - h, pixel, mode);
    }
    const int64_t dy_first = std::max(-r, box.y0 - cy), dy_last = std::min(r, box.y1 - 1 - cy);
    for (int64_t dy = dy_first; dy <= dy_last; ++dy) {
        const int64_t h = isqrt(limit - dy * dy);
        if (std::llabs(dy) >= h)
            continue;
        plot_in(s, box, cx + h, cy + dy, pixel, mode);
        plot_in(s, box, cx - h, cy + dy, pixel, mode);
    }
}

void fillCircle(Surface& s, int cx, int cy, int radius, uint32_t pixel, Blend blend)
{
    if (radius < 0)
        return;
    const Box box = target_box(s);
    const Write mode = write_mode(pixel, blend);
    if (box.empty() || mode == Write::nothing)
        return;
    const FillFn fill = mode == Write::copy ? kernels().fill : kernels().fill_blend;
    const int64_t r = radius, limit = r * r + r;
    const int64_t dy_first = std::max(-r, box.y0 - cy), dy_last = std::min(r, box.y1 - 1 - cy);
    // Row dy spans the columns within floor(sqrt(radius (radius + 1) - dy^2)) of cx.
    for (int64_t dy = dy_first; dy <= dy_last; ++dy) {
        const int64_t h = isqrt(limit - dy * dy);
        span(s, box, cy + dy, cx - h, cx + h, pixel, fill);
    }
}

void fillTriangle(Surface& s, int x0, int y0, int x1, int y1, int x2, int y2, uint32_t pixel, Blend blend)
{
    const Box box = target_box(s);
    const Write mode = write_mode(pixel, blend);
    if (box.empty() || mode == Write::nothing)
        return;
    int64_t vx[3] = {x0, x1, x2}, vy[3] = {y0, y1, y2};
    const Wide area = Wide(vx[1] - vx[0]) * (vy[2] - vy[0]) - Wide(vy[1] - vy[0]) * (vx[2] - vx[0]);
    if (area == 0)
        return;
    if (area < 0) { // make the inside the positive side of every edge
        std::swap(vx[1], vx[2]);
        std::swap(vy[1], vy[2]);
    }
    Edge edges[3];
    bool small = true;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        Edge& e = edges[i];
        e.xa = vx[i];
        e.ya = vy[i];
        e.a = -(vy[j] - vy[i]);
        e.b = vx[j] - vx[i];
        e.t = (e.a > 0 || (e.a == 0 && e.b > 0)) ? 0 : 1;
        small = small && std::llabs(vx[i]) <= (int64_t(1) << 29) && std::llabs(vy[i]) <= (int64_t(1) << 29);
    }
    const int64_t row_first = std::max(std::min({vy[0], vy[1], vy[2]}), box.y0);
    const int64_t row_last = std::min(std::max({vy[0], vy[1], vy[2]}), box.y1 - 1);
    const FillFn fill = mode == Write::copy ? kernels().fill : kernels().fill_blend;
    // With every coordinate within 2^29, b (py - ya) stays below 2^62.
    if (small)
        triangle_rows<int64_t>(s, box, edges, row_first, row_last, pixel, fill);
    else
        triangle_rows<Wide>(s, box, edges, row_first, row_last, pixel, fill);
}

namespace {

// The pixel memory of a surface, as a range, for the overlap test.
bool overlapping(const Surface& a, const Surface& b)
{
    const uint32_t* a_end = a.buffer + static_cast<std::size_t>(a.width) * a.height;
    const uint32_t* b_end = b.buffer + static_cast<std::size_t>(b.width) * b.height;
    return a.buffer < b_end && b.buffer < a_end;
}

// Copies rows with `blend`; d and s are the top-left pixels, strides in pixels.
void blit_rows(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h,
               Blend blend, uint32_t key)
{
    switch (blend) {
    case Blend::copy:
        for (int y = 0; y < h; ++y, d += dstride, s += sstride)
            std::memcpy(d, s, static_cast<std::size_t>(w) * 4);
        break;
    case Blend::alpha: kernels().blend(d, dstride, s, sstride, w, h); break;
    case Blend::key: kernels().key(d, dstride, s, sstride, w, h, key); break;
    }
}

// The part of `src` a blit reads, or an empty box.
Box source_part(const Surface& src, const Rect* src_rect)
{
    if (!usable(src))
        return {0, 0, 0, 0};
    return src_rect != nullptr ? within(src, *src_rect) : whole(src);
}

// The pixels of `part` of `src`, copied out (for blits whose source and target overlap).
std::vector<uint32_t> copy_out(const Surface& src, const Box& part)
{
    const int64_t w = part.x1 - part.x0, h = part.y1 - part.y0;
    std::vector<uint32_t> copy(static_cast<std::size_t>(w * h));
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(copy.data() + y * w, pixel_at(src, part.x0, part.y0 + y), static_cast<std::size_t>(w) * 4);
    return copy;
}

} // namespace

void blit(Surface& dst, int x, int y, const Surface& src, const Rect* src_rect, Blend blend, uint32_t key_colour)
{
    const Box part = source_part(src, src_rect);
    if (part.empty())
        return;
    const int64_t sw = part.x1 - part.x0, sh = part.y1 - part.y0;
    const Box d = intersect(target_box(dst), {x, y, x + sw, y + sh});
    if (d.empty())
        return;
    const int w = static_cast<int>(d.x1 - d.x0), h = static_cast<int>(d.y1 - d.y0);
    const int64_t sx = part.x0 + (d.x0 - x), sy = part.y0 + (d.y0 - y);
    uint32_t* to = pixel_at(dst, d.x0, d.y0);
    if (overlapping(dst, src)) {
        const Box read = {sx, sy, sx + w, sy + h};
        const std::vector<uint32_t> copy = copy_out(src, read);
        blit_rows(to, dst.width, copy.data(), w, w, h, blend, key_colour);
        return;
    }
    blit_rows(to, dst.width, pixel_at(src, sx, sy), src.width, w, h, blend, key_colour);
}

void blitScaled(Surface& dst, Rect dst_rect, const Surface& src, const Rect* src_rect, Blend blend, uint32_t key_colour)
{
    const Box part = source_part(src, src_rect);
    if (part.empty() || dst_rect.width == 0 || dst_rect.height == 0)
        return;
    const int64_t sw = part.x1 - part.x0, sh = part.y1 - part.y0;
    const int64_t dw = std::llabs(int64_t(dst_rect.width)), dh = std::llabs(int64_t(dst_rect.height));
    const int64_t x = dst_rect.x, y = dst_rect.y;
    const Box d = intersect(target_box(dst), {x, y, x + dw, y + dh});
    if (d.empty())
        return;
    const int w = static_cast<int>(d.x1 - d.x0);
    // Read from a copy when the pixels overlap; `base` and `stride` locate the part.
    std::vector<uint32_t> copy;
    const uint32_t* base = pixel_at(src, part.x0, part.y0);
    std::ptrdiff_t stride = src.width;
    if (overlapping(dst, src)) {
        copy = copy_out(src, part);
        base = copy.data();
        stride = sw;
    }
    // (X - x) * sw < 2^32 * 2^31: no overflow in 64 bits.
    std::vector<int> columns(static_cast<std::size_t>(w));
    for (int i = 0; i < w; ++i) {
        int64_t j = (d.x0 + i - x) * sw / dw;
        columns[i] = static_cast<int>(dst_rect.width < 0 ? sw - 1 - j : j);
    }
    std::vector<uint32_t> row(static_cast<std::size_t>(w));
    int64_t gathered = -1; // the source row `row` holds
    for (int64_t Y = d.y0; Y < d.y1; ++Y) {
        int64_t i = (Y - y) * sh / dh;
        if (dst_rect.height < 0)
            i = sh - 1 - i;
        if (i != gathered) {
            const uint32_t* from = base + i * stride;
            for (int c = 0; c < w; ++c)
                row[c] = from[columns[c]];
            gathered = i;
        }
        blit_rows(pixel_at(dst, d.x0, Y), 0, row.data(), 0, w, 1, blend, key_colour);
    }
}

} // namespace draw
} // namespace qel
