// draw_rows.cpp - the drawing layer's row loops, one table a code path: plain C++, SSE2 and
// AVX2 (compiled for it here whatever the build's target, run only where the processor has
// it). They are the hot loops of every fill, span and blit, kept apart from the geometry so
// that each instruction set reads on its own; every path computes the same integers as the
// plain loops (draw_rows.h), which draw_test checks path by path.
// Library calls: none (compiler intrinsics, and the string store instruction for long fills).

#include "draw/draw_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(QEL_SIMD_X86)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace qel {
namespace draw {
namespace detail {

namespace {

using std::uint32_t;
// Pixels x ... w - 1 of one row, one at a time: the whole row in the plain loops, the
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

// Blend::add and Blend::multiply, and tints, one pixel at a time: whole rows here, the ragged
// ends in the vector loops.
inline void add_span(uint32_t* d, const uint32_t* s, int x, int w)
{
    for (; x < w; ++x)
        if (alpha_of(s[x]) != 0)
            d[x] = add_pixel(d[x], s[x]);
}

inline void multiply_span(uint32_t* d, const uint32_t* s, int x, int w)
{
    for (; x < w; ++x)
        if (alpha_of(s[x]) != 0)
            d[x] = multiply_pixel(d[x], s[x]);
}

inline void tint_span(uint32_t* d, const uint32_t* s, int x, int n, uint32_t tint)
{
    for (; x < n; ++x)
        d[x] = multiply_bytes(s[x], tint);
}

void add_scalar(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h)
{
    for (int y = 0; y < h; ++y, d += dstride, s += sstride)
        add_span(d, s, 0, w);
}

void multiply_scalar(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h)
{
    for (int y = 0; y < h; ++y, d += dstride, s += sstride)
        multiply_span(d, s, 0, w);
}

void fill_add_scalar(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    for (int y = 0; y < h; ++y, d += stride)
        for (int x = 0; x < w; ++x)
            d[x] = add_pixel(d[x], pixel);
}

void fill_multiply_scalar(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    for (int y = 0; y < h; ++y, d += stride)
        for (int x = 0; x < w; ++x)
            d[x] = multiply_pixel(d[x], pixel);
}

void tint_scalar(uint32_t* d, const uint32_t* s, int n, uint32_t tint)
{
    tint_span(d, s, 0, n, tint);
}

constexpr Kernels kScalar = {Path::scalar, fill_scalar,     fill_blend_scalar, blend_scalar,         key_scalar,
                             add_scalar,   multiply_scalar, fill_add_scalar,   fill_multiply_scalar, tint_scalar};

#if defined(QEL_SIMD_X86)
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

// In the vector code a pixel's four channels widen to four 16-bit lanes; the alpha lane is
// the last of each four (x86 is little-endian). Dividing by 255 is exact as
// (x * 0x8081) >> 23 for every x up to 65535.

// Long runs of one pixel: the processor's string store ("rep stos"), where it reports the
// fast one (ERMS). Like the C library's memset on such processors, it fills whole cache lines
// without reading them first, which plain vector stores of this size cannot; below
// kStringFill pixels its start-up costs more than it saves.
constexpr int kStringFill = 1 << 16;

bool fast_string_stores()
{
    static const bool fast = [] {
        unsigned a, b, c, d;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1u << 9)) != 0;
    }();
    return fast;
}

inline void string_fill(uint32_t* d, std::size_t n, uint32_t pixel)
{
    __asm__ volatile("rep stosl" : "+D"(d), "+c"(n) : "a"(pixel) : "memory");
}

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
    if (h == 1 && w >= kStringFill && fast_string_stores())
        return string_fill(d, static_cast<std::size_t>(w), pixel);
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

// (x y + 127) / 255 for the 16-bit lanes of x and y (bytes each), as mul255_avx2 does it.
inline __m128i mul255_sse2(__m128i x, __m128i y)
{
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Four pixels of `s` added onto four of `d`: (s a + 127) / 255 per colour channel, a itself
// in the alpha channel (s's alpha taken as 255), added with unsigned saturation.
inline __m128i add4_sse2(__m128i d, __m128i s)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i s1 = _mm_or_si128(s, _mm_set1_epi32(static_cast<int>(kAlphaMask)));
    const __m128i s_lo = _mm_unpacklo_epi8(s, zero);
    const __m128i s_hi = _mm_unpackhi_epi8(s, zero);
    const __m128i a_lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_lo, 0xFF), 0xFF);
    const __m128i a_hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_hi, 0xFF), 0xFF);
    const __m128i lo = mul255_sse2(_mm_unpacklo_epi8(s1, zero), a_lo);
    const __m128i hi = mul255_sse2(_mm_unpackhi_epi8(s1, zero), a_hi);
    return _mm_adds_epu8(d, _mm_packus_epi16(lo, hi));
}

// Four pixels of `s` multiplied onto four of `d`.
inline __m128i multiply4_sse2(__m128i d, __m128i s)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha_mask = _mm_set1_epi32(static_cast<int>(kAlphaMask));
    const __m128i lo = mul255_sse2(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
    const __m128i hi = mul255_sse2(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
    const __m128i m =
        _mm_or_si128(_mm_andnot_si128(alpha_mask, _mm_packus_epi16(lo, hi)), _mm_and_si128(s, alpha_mask));
    return blend4_sse2(d, m);
}

void add_sse2(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h)
{
    for (int y = 0; y < h; ++y, d += dstride, s += sstride) {
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), add4_sse2(dv, sv));
        }
        add_span(d, s, x, w);
    }
}

void multiply_sse2(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h)
{
    for (int y = 0; y < h; ++y, d += dstride, s += sstride) {
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), multiply4_sse2(dv, sv));
        }
        multiply_span(d, s, x, w);
    }
}

void fill_add_sse2(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    // The added amount is the same for every pixel: add_pixel onto zero.
    const uint32_t amount = add_pixel(0, pixel);
    const __m128i v = _mm_set1_epi32(static_cast<int>(amount));
    for (int y = 0; y < h; ++y, d += stride) {
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_adds_epu8(dv, v));
        }
        for (; x < w; ++x)
            d[x] = add_pixel(d[x], pixel);
    }
}

void fill_multiply_sse2(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    const __m128i sv = _mm_set1_epi32(static_cast<int>(pixel));
    for (int y = 0; y < h; ++y, d += stride) {
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), multiply4_sse2(dv, sv));
        }
        for (; x < w; ++x)
            d[x] = multiply_pixel(d[x], pixel);
    }
}

void tint_sse2(uint32_t* d, const uint32_t* s, int n, uint32_t tint)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i t = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(tint)), zero);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i lo = mul255_sse2(_mm_unpacklo_epi8(sv, zero), t);
        const __m128i hi = mul255_sse2(_mm_unpackhi_epi8(sv, zero), t);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
    tint_span(d, s, x, n, tint);
}

constexpr Kernels kSse2 = {Path::sse2, fill_sse2,     fill_blend_sse2, blend_sse2,         key_sse2,
                           add_sse2,   multiply_sse2, fill_add_sse2,   fill_multiply_sse2, tint_sse2};

// ---- AVX2 (compiled for it here, run only where the processor has it) ----

QEL_TARGET_AVX2 inline __m256i div255_epu16_avx2(__m256i x)
{
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Eight pixels of `s` over eight of `d`. Each channel pair (s, d) is moved to -128 ... 127
// and meets the weights (a, 255 - a) in one multiply-add: s a + d (255 - a) - 32640, which
// lies within -32640 ... 32385 (no saturation); adding 32767 gives s a + d (255 - a) + 127.
// Unpack and pack work per 128-bit half, so the pixel order is kept.
QEL_TARGET_AVX2 inline __m256i blend8_avx2(__m256i d, __m256i s)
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
QEL_TARGET_AVX2 void fill_avx2(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
{
    if (h == 1 && w >= kStringFill && fast_string_stores())
        return string_fill(d, static_cast<std::size_t>(w), pixel);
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

QEL_TARGET_AVX2 void fill_blend_avx2(uint32_t* d, std::ptrdiff_t stride, int w, int h, uint32_t pixel)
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

QEL_TARGET_AVX2 void blend_avx2(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w,
                                int h)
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

QEL_TARGET_AVX2 void key_avx2(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w,
                              int h, uint32_t key)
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

// (x y + 127) / 255 for the 16-bit lanes of x and y (bytes each): for t = x y + 128 that is
// (t * 257) >> 16, the rounded quotient (x y / 255 never lies half way), in one high multiply.
QEL_TARGET_AVX2 inline __m256i mul255_avx2(__m256i x, __m256i y)
{
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(128)),
                              _mm256_set1_epi16(257));
}

QEL_TARGET_AVX2 inline __m256i add8_avx2(__m256i d, __m256i s)
{
    const __m256i zero = _mm256_setzero_si256();
    // Each 16-bit lane of pixel p gets its alpha byte (the high byte cleared).
    const char z = static_cast<char>(0x80);
    const __m256i spread_lo = _mm256_setr_epi8(3, z, 3, z, 3, z, 3, z, 7, z, 7, z, 7, z, 7, z, 3, z, 3, z, 3, z, 3, z,
                                               7, z, 7, z, 7, z, 7, z);
    const __m256i spread_hi = _mm256_setr_epi8(11, z, 11, z, 11, z, 11, z, 15, z, 15, z, 15, z, 15, z, 11, z, 11, z, 11,
                                               z, 11, z, 15, z, 15, z, 15, z, 15, z);
    const __m256i s1 = _mm256_or_si256(s, _mm256_set1_epi32(static_cast<int>(kAlphaMask)));
    const __m256i lo = mul255_avx2(_mm256_unpacklo_epi8(s1, zero), _mm256_shuffle_epi8(s, spread_lo));
    const __m256i hi = mul255_avx2(_mm256_unpackhi_epi8(s1, zero), _mm256_shuffle_epi8(s, spread_hi));
    return _mm256_adds_epu8(d, _mm256_packus_epi16(lo, hi));
}

QEL_TARGET_AVX2 void add_avx2(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w,
                              int h)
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
        // Sixteen pixels a round, one test for both halves: clear, opaque (every alpha byte
        // 255: (s 255 + 127) / 255 is s, and dA + 255 saturates), or the formula.
        for (; x + 16 <= w; x += 16) {
            const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
            const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 8));
            if (_mm256_testz_si256(_mm256_or_si256(s0, s1), alpha_mask))
                continue;
            const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
            const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x + 8));
            if (_mm256_testc_si256(_mm256_and_si256(s0, s1), alpha_mask)) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_adds_epu8(d0, s0));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 8), _mm256_adds_epu8(d1, s1));
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), add8_avx2(d0, s0));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 8), add8_avx2(d1, s1));
            }
        }
        if (x + 8 <= w) {
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
            const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), add8_avx2(dv, sv));
            x += 8;
        }
        if (x + 4 <= w) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), add4_sse2(dv, sv));
            x += 4;
        }
        add_span(d, s, x, w);
    }
}

QEL_TARGET_AVX2 void multiply_avx2(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride,
                                   int w, int h)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha_mask = _mm256_set1_epi32(static_cast<int>(kAlphaMask));
    for (int y = 0; y < h; ++y, d += dstride, s += sstride) {
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
            if (_mm256_testz_si256(sv, alpha_mask))
                continue;
            const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
            const __m256i lo = mul255_avx2(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero));
            const __m256i hi = mul255_avx2(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero));
            const __m256i m = _mm256_or_si256(_mm256_andnot_si256(alpha_mask, _mm256_packus_epi16(lo, hi)),
                                              _mm256_and_si256(sv, alpha_mask));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), blend8_avx2(dv, m));
        }
        if (x + 4 <= w) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), multiply4_sse2(dv, sv));
            x += 4;
        }
        multiply_span(d, s, x, w);
    }
}

QEL_TARGET_AVX2 void tint_avx2(uint32_t* d, const uint32_t* s, int n, uint32_t tint)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i t = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(tint)), zero);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i lo = mul255_avx2(_mm256_unpacklo_epi8(sv, zero), t);
        const __m256i hi = mul255_avx2(_mm256_unpackhi_epi8(sv, zero), t);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_packus_epi16(lo, hi));
    }
    tint_sse2(d + x, s + x, n - x, tint);
}

// The fills of Blend::add and Blend::multiply are the SSE2 ones: rare enough.
constexpr Kernels kAvx2 = {Path::avx2, fill_avx2,     fill_blend_avx2, blend_avx2,         key_avx2,
                           add_avx2,   multiply_avx2, fill_add_sse2,   fill_multiply_sse2, tint_avx2};
#endif

// The row loops of an available path.
const Kernels& kernels_for(Path path)
{
    switch (path) {
#if defined(QEL_SIMD_X86)
    case Path::avx2: return kAvx2;
    case Path::sse2: return kSse2;
#endif
    default: return kScalar;
    }
}

// The path in use: process-wide, the widest available one to begin with.
::qel::detail::simd::Chosen& chosen()
{
    static ::qel::detail::simd::Chosen path;
    return path;
}

} // namespace

const Kernels& kernels()
{
    return kernels_for(chosen().current());
}

Path current_path()
{
    return kernels().path;
}

bool use_path(Path path)
{
    return chosen().use(path);
}

} // namespace detail
} // namespace draw
} // namespace qel
