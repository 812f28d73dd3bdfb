// text_blend.cpp - the glyph blend: coverage times the colour's alpha, then "source over" by
// the drawing layer's Blend::alpha rule, in plain C++, SSE2 (4 pixels a step) and AVX2 (8);
// and opaque monochrome ink stored from row masks, in the same three ways.
// Text is redrawn every frame, so this is the loop that decides its cost; every path gives
// the same integers (the tests compare them).
//
// Library calls: none; SSE2/AVX2 intrinsics where simd.h says the build has them.
#include <algorithm>

#include "text/text_internal.h"

#if defined(QEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace qel {
namespace text {
namespace detail {

namespace {

using std::uint32_t;
using std::uint8_t;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr int kAlphaShift = 0;
#else
constexpr int kAlphaShift = 24;
#endif
constexpr uint32_t kAlphaMask = 0xFFu << kAlphaShift;

// floor(x / 255) for 0 <= x <= 65535 in each 16-bit lane of a word.
inline uint32_t div255_lanes(uint32_t x)
{
    return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// `s1` (alpha byte 255) over `d` at alpha a: (s a + d (255 - a) + 127) / 255 a channel, the
// alpha byte a + (dA (255 - a) + 127) / 255, which is the same formula with s = 255.
inline uint32_t over(uint32_t d, uint32_t s1, uint32_t a)
{
    const uint32_t na = 255 - a;
    const uint32_t lo = (s1 & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * na + 0x007F007Fu;
    const uint32_t hi = ((s1 >> 8) & 0x00FF00FFu) * a + ((d >> 8) & 0x00FF00FFu) * na + 0x007F007Fu;
    return div255_lanes(lo) | (div255_lanes(hi) << 8);
}

inline void blend_one(uint32_t& d, uint32_t s1, uint32_t alpha, uint32_t c)
{
    const uint32_t a = alpha == 255 ? c : (c * alpha + 127) / 255;
    if (a == 255)
        d = s1;
    else if (a != 0)
        d = over(d, s1, a);
}

void rows_scalar(uint32_t* dst, std::ptrdiff_t dstride, const uint8_t* cov, std::ptrdiff_t cstride, int w, int h,
                 uint32_t s1, uint32_t alpha)
{
    for (int r = 0; r < h; ++r, dst += dstride, cov += cstride)
        for (int c = 0; c < w; ++c)
            if (cov[c] != 0)
                blend_one(dst[c], s1, alpha, cov[c]);
}

#if defined(QEL_SIMD_X86)

// Four pixels: d over by coverage bytes c0..c3 (low 32 bits of cv).
inline __m128i sse2_step(__m128i d, __m128i cv, __m128i s16, __m128i alpha16, bool opaque)
{
    const __m128i zero = _mm_setzero_si128();
    if (!opaque) {
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(cv, zero), alpha16), _mm_set1_epi16(127));
        t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
        cv = _mm_packus_epi16(t, t);
    }
    const __m128i x = _mm_unpacklo_epi8(cv, cv);
    const __m128i y = _mm_unpacklo_epi16(x, x); // each pixel's alpha in its four bytes
    const __m128i max = _mm_set1_epi16(255), bias = _mm_set1_epi16(127);
    const __m128i alo = _mm_unpacklo_epi8(y, zero), ahi = _mm_unpackhi_epi8(y, zero);
    const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    __m128i lo =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s16, alo), _mm_mullo_epi16(dlo, _mm_sub_epi16(max, alo))), bias);
    __m128i hi =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s16, ahi), _mm_mullo_epi16(dhi, _mm_sub_epi16(max, ahi))), bias);
    const __m128i div = _mm_set1_epi16(static_cast<short>(0x8081)); // floor(x / 255) = (x * 0x8081) >> 23
    lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, div), 7);
    hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, div), 7);
    return _mm_packus_epi16(lo, hi);
}

void rows_sse2(uint32_t* dst, std::ptrdiff_t dstride, const uint8_t* cov, std::ptrdiff_t cstride, int w, int h,
               uint32_t s1, uint32_t alpha, bool mono, int avail)
{
    const __m128i colour = _mm_set1_epi32(static_cast<int>(s1));
    const __m128i s16 = _mm_unpacklo_epi8(colour, _mm_setzero_si128());
    const __m128i alpha16 = _mm_set1_epi16(static_cast<short>(alpha));
    const bool opaque = alpha == 255;
    for (int r = 0; r < h; ++r, dst += dstride, cov += cstride) {
        int c = 0;
        for (; c < w && c + 4 <= avail; c += 4) {
            std::uint32_t bits;
            __builtin_memcpy(&bits, cov + c, 4);
            if (bits == 0)
                continue;
            __m128i* p = reinterpret_cast<__m128i*>(dst + c);
            const __m128i cv = _mm_cvtsi32_si128(static_cast<int>(bits));
            const __m128i d = _mm_loadu_si128(p);
            if (mono && opaque) {
                const __m128i x = _mm_unpacklo_epi8(cv, cv);
                const __m128i m = _mm_unpacklo_epi16(x, x);
                _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(m, d), _mm_and_si128(m, colour)));
            } else {
                _mm_storeu_si128(p, sse2_step(d, cv, s16, alpha16, opaque));
            }
        }
        for (; c < w; ++c)
            if (cov[c] != 0)
                blend_one(dst[c], s1, alpha, cov[c]);
    }
}

#define QEL_AVX2 __attribute__((target("avx2")))

// Lanes 0 .. n - 1 of eight set, for n = 0 .. 8.
alignas(32) const std::int32_t kTailMask[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

QEL_AVX2 inline __m256i tail_mask(int n)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTailMask + 8 - n));
}

// Eight pixels d over by the coverage bytes in cv's low 64 bits.
QEL_AVX2 inline __m256i avx2_step(__m256i d, __m128i cv, __m256i s16, __m128i alpha16, bool opaque)
{
    if (!opaque) {
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(_mm_cvtepu8_epi16(cv), alpha16), _mm_set1_epi16(127));
        t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
        cv = _mm_packus_epi16(t, t);
    }
    const __m256i max = _mm256_set1_epi16(255), bias = _mm256_set1_epi16(127);
    const __m256i div = _mm256_set1_epi16(static_cast<short>(0x8081));
    const __m256i alo =
        _mm256_cvtepu8_epi16(_mm_shuffle_epi8(cv, _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3)));
    const __m256i ahi =
        _mm256_cvtepu8_epi16(_mm_shuffle_epi8(cv, _mm_setr_epi8(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7)));
    const __m256i dlo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(d));
    const __m256i dhi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(d, 1));
    __m256i lo = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s16, alo), _mm256_mullo_epi16(dlo, _mm256_sub_epi16(max, alo))), bias);
    __m256i hi = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s16, ahi), _mm256_mullo_epi16(dhi, _mm256_sub_epi16(max, ahi))), bias);
    // floor(x / 255) is (x * 0x8081) >> 23 for every 16-bit x: the high half of the product, >> 7.
    lo = _mm256_srli_epi16(_mm256_mulhi_epu16(lo, div), 7);
    hi = _mm256_srli_epi16(_mm256_mulhi_epu16(hi, div), 7);
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

// Eight-pixel steps inside the glyph's width, then four-pixel ones (which may run on to
// `avail`, over zero coverage), then single pixels.
QEL_AVX2 void rows_avx2(uint32_t* dst, std::ptrdiff_t dstride, const uint8_t* cov, std::ptrdiff_t cstride, int w, int h,
                        uint32_t s1, uint32_t alpha, bool mono, int avail)
{
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(s1));
    const bool opaque = alpha == 255;
    const int full = w & ~7;
    const __m256i tail = tail_mask(w - full);
    if (mono && opaque) { // ink pixels take the colour
        for (int r = 0; r < h; ++r, dst += dstride, cov += cstride) {
            int c = 0;
            for (; c < full; c += 8) {
                long long bits;
                __builtin_memcpy(&bits, cov + c, 8);
                if (bits != 0) {
                    __m256i* p = reinterpret_cast<__m256i*>(dst + c);
                    _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), colour,
                                                              _mm256_cvtepi8_epi32(_mm_cvtsi64_si128(bits))));
                }
            }
            if (c < w) {
                long long bits;
                __builtin_memcpy(&bits, cov + c, 8);
                const __m256i m = _mm256_and_si256(_mm256_cvtepi8_epi32(_mm_cvtsi64_si128(bits)), tail);
                _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + c), m, colour);
            }
        }
        return;
    }
    const __m256i s16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(s1)));
    const __m128i s16x = _mm256_castsi256_si128(s16);
    const __m128i alpha16 = _mm_set1_epi16(static_cast<short>(alpha));
    const int wide = std::max(full, avail & ~7); // eight-pixel steps end here
    for (int r = 0; r < h; ++r, dst += dstride, cov += cstride) {
        int c = 0;
        for (; c + 4 < w && c + 8 <= wide; c += 8) { // while more than four are left
            long long bits;
            __builtin_memcpy(&bits, cov + c, 8);
            if (bits == 0)
                continue;
            __m256i* p = reinterpret_cast<__m256i*>(dst + c);
            _mm256_storeu_si256(p, avx2_step(_mm256_loadu_si256(p), _mm_cvtsi64_si128(bits), s16, alpha16, opaque));
        }
        for (; c < w && c + 4 <= avail; c += 4) { // four at a time, past w only over zero coverage
            std::uint32_t bits;
            __builtin_memcpy(&bits, cov + c, 4);
            if (bits != 0) {
                __m128i* p = reinterpret_cast<__m128i*>(dst + c);
                _mm_storeu_si128(
                    p, sse2_step(_mm_loadu_si128(p), _mm_cvtsi32_si128(static_cast<int>(bits)), s16x, alpha16, opaque));
            }
        }
        for (; c < w; ++c)
            if (cov[c] != 0)
                blend_one(dst[c], s1, alpha, cov[c]);
    }
}

#endif

// ---- opaque ink of a pixel-font line ----------------------------------------------------------
//
// One walk over the line for every path, with the path's ink store inlined into it (each
// path's function is flattened), so that placing a glyph and storing it overlap.

template <class Store>
inline void ink_walk(InkLine& t, const Store& store)
{
    const BitmapGlyphs& bm = *t.face;
    const char32_t* text = t.text;
    const std::int32_t* direct = bm.direct.data();
    const char32_t direct_size = static_cast<char32_t>(bm.direct.size());
    const InkCell* cells = bm.ink.data();
    const long long left = t.left, right = t.right;
    long long pen = t.pen, min_x = t.min_x, max_x = t.max_x;
    int min_y = t.min_y, max_y = t.max_y;
    InkLater* later = t.later + t.later_count;
    auto place = [&](int gi) {
        const InkCell& c = cells[gi];
        const long long gx = pen + c.x_off;
        if (c.kind == InkCell::kInk && gx >= left && gx + c.width <= right)
            store(c, static_cast<int>(gx));
        else if (c.kind != InkCell::kBlank)
            *later++ = InkLater{gi, gx};
        if (c.y_end != c.y_off) { // pixels: the box takes them
            min_x = std::min(min_x, gx);
            max_x = std::max(max_x, pen + c.x_end);
            min_y = std::min(min_y, c.y_off);
            max_y = std::max(max_y, c.y_end);
        }
        pen += c.advance;
    };
    for (std::size_t i = t.begin; i < t.end; ++i) {
        for (; i < t.end && text[i] < direct_size; ++i) { // no call in this loop
            const int gi = direct[text[i]] >= 0 ? direct[text[i]] : t.replacement;
            if (gi >= 0)
                place(gi);
        }
        if (i == t.end)
            break;
        const int far = bm.find_far(text[i]);
        const int gi = far >= 0 ? far : t.replacement;
        if (gi >= 0)
            place(gi);
    }
    t.pen = pen;
    t.min_x = min_x;
    t.max_x = max_x;
    t.min_y = min_y;
    t.max_y = max_y;
    t.later_count = static_cast<std::size_t>(later - t.later);
}

struct ScalarInk {
    // Copies, not a reference to the InkLine: a vector store may alias anything, so fields
    // read through one would be read again after every store.
    uint32_t* band;
    std::ptrdiff_t dstride;
    long long right;
    const std::uint64_t* pool;
    uint32_t s1;
    void operator()(const InkCell& c, int x) const
    {
        uint32_t* dst = band + c.top * dstride + x;
        const std::uint64_t* masks = pool + c.masks;
        for (int r = 0; r < c.rows; ++r, dst += dstride)
            for (std::uint64_t m = masks[r]; m != 0; m &= m - 1)
                dst[__builtin_ctzll(m)] = s1;
    }
};

__attribute__((flatten)) void ink_line_scalar(InkLine& t)
{
    ink_walk(t, ScalarInk{t.band, t.dstride, t.right, t.face->rows.data(), t.colour | kAlphaMask});
}

#if defined(QEL_SIMD_X86)

// Four columns a step (and, andnot, or), single pixels where fewer than four may be written.
struct Sse2Ink {
    // Copies, not a reference to the InkLine: a vector store may alias anything, so fields
    // read through one would be read again after every store.
    uint32_t* band;
    std::ptrdiff_t dstride;
    long long right;
    const std::uint64_t* pool;
    uint32_t s1;
    __m128i colour, bit;
    void operator()(const InkCell& c, int x) const
    {
        const int width = c.width, span = static_cast<int>(std::min<long long>(right - x, (width + 7) & ~7));
        uint32_t* dst = band + c.top * dstride + x;
        const std::uint64_t* masks = pool + c.masks;
        for (int r = 0; r < c.rows; ++r, dst += dstride) {
            const std::uint64_t m = masks[r];
            int k = 0;
            for (; k < width && k + 4 <= span; k += 4) {
                const __m128i sel =
                    _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>((m >> k) & 0xF)), bit), bit);
                __m128i* p = reinterpret_cast<__m128i*>(dst + k);
                _mm_storeu_si128(p,
                                 _mm_or_si128(_mm_andnot_si128(sel, _mm_loadu_si128(p)), _mm_and_si128(sel, colour)));
            }
            for (; k < width; ++k)
                if ((m >> k) & 1)
                    dst[k] = s1;
        }
    }
};

__attribute__((flatten)) void ink_line_sse2(InkLine& t)
{
    const uint32_t s1 = t.colour | kAlphaMask;
    ink_walk(t, Sse2Ink{t.band, t.dstride, t.right, t.face->rows.data(), s1, _mm_set1_epi32(static_cast<int>(s1)),
                        _mm_setr_epi32(1, 2, 4, 8)});
}

// Eight columns a step: a blend where all eight may be written, a masked store where fewer
// may (slow on some processors, so only there). Glyphs up to eight wide, the pixel fonts',
// take the loop without columns.
struct Avx2Ink {
    // Copies, not a reference to the InkLine: a vector store may alias anything, so fields
    // read through one would be read again after every store.
    uint32_t* band;
    std::ptrdiff_t dstride;
    long long right;
    const std::uint64_t* pool;
    __m256i colour, bit, to_sign;
    __m256 colour_ps;
    QEL_AVX2 void operator()(const InkCell& c, int x) const
    {
        const int width = c.width, span = static_cast<int>(std::min<long long>(right - x, (width + 7) & ~7));
        uint32_t* dst = band + c.top * dstride + x;
        const std::uint64_t* masks = pool + c.masks;
        const int rows = c.rows;
        if (span == 8) {
            // Lane j's sign bit is the mask's bit j (shifted up by 31 - j), which is all that
            // blendv_ps reads of it.
#pragma GCC unroll 2
            for (int r = 0; r < rows; ++r, dst += dstride) {
                const __m256 sel =
                    _mm256_castsi256_ps(_mm256_sllv_epi32(_mm256_set1_epi32(static_cast<int>(masks[r])), to_sign));
                float* p = reinterpret_cast<float*>(dst);
                _mm256_storeu_ps(p, _mm256_blendv_ps(_mm256_loadu_ps(p), colour_ps, sel));
            }
            return;
        }
        for (int r = 0; r < rows; ++r, dst += dstride) {
            const std::uint64_t m = masks[r];
            for (int k = 0; k < width; k += 8) {
                const __m256i sel = _mm256_cmpeq_epi32(
                    _mm256_and_si256(_mm256_set1_epi32(static_cast<int>((m >> k) & 0xFF)), bit), bit);
                if (k + 8 <= span) {
                    __m256i* p = reinterpret_cast<__m256i*>(dst + k);
                    _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), colour, sel));
                } else {
                    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + k), sel, colour);
                }
            }
        }
    }
};

QEL_AVX2 __attribute__((flatten)) void ink_line_avx2(InkLine& t)
{
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(t.colour | kAlphaMask));
    ink_walk(t, Avx2Ink{t.band, t.dstride, t.right, t.face->rows.data(), colour,
                        _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128),
                        _mm256_setr_epi32(31, 30, 29, 28, 27, 26, 25, 24), _mm256_castsi256_ps(colour)});
}

#endif

} // namespace

void storeInk(uint32_t* dst, std::ptrdiff_t dstride, const std::uint64_t* masks, int h, int c0, int c1, uint32_t colour)
{
    const std::uint64_t keep =
        (c1 >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << c1) - 1) & ~((std::uint64_t(1) << c0) - 1);
    const uint32_t s1 = colour | kAlphaMask;
    for (int r = 0; r < h; ++r, dst += dstride)
        for (std::uint64_t m = masks[r] & keep; m != 0; m &= m - 1)
            dst[__builtin_ctzll(m)] = s1;
}

namespace {

::qel::detail::simd::Chosen& chosen_path()
{
    static ::qel::detail::simd::Chosen chosen;
    return chosen;
}

} // namespace

::qel::detail::simd::Path current_path()
{
    return chosen_path().current();
}

bool use_path(::qel::detail::simd::Path path)
{
    return chosen_path().use(path);
}

void inkLine(InkLine& line)
{
#if defined(QEL_SIMD_X86)
    switch (current_path()) {
    case ::qel::detail::simd::Path::avx2: ink_line_avx2(line); return;
    case ::qel::detail::simd::Path::sse2: ink_line_sse2(line); return;
    case ::qel::detail::simd::Path::scalar: break;
    }
#endif
    ink_line_scalar(line);
}

void blendCoverage(uint32_t* dst, std::ptrdiff_t dstride, const uint8_t* cov, std::ptrdiff_t cstride, int w, int h,
                   uint32_t colour, bool mono, int avail)
{
    const uint32_t alpha = (colour >> kAlphaShift) & 0xFFu;
    if (alpha == 0 || w <= 0 || h <= 0)
        return;
    const uint32_t s1 = colour | kAlphaMask;
#if defined(QEL_SIMD_X86)
    switch (current_path()) {
    case ::qel::detail::simd::Path::avx2: rows_avx2(dst, dstride, cov, cstride, w, h, s1, alpha, mono, avail); return;
    case ::qel::detail::simd::Path::sse2: rows_sse2(dst, dstride, cov, cstride, w, h, s1, alpha, mono, avail); return;
    case ::qel::detail::simd::Path::scalar: break;
    }
#else
    (void)mono;
    (void)avail;
#endif
    rows_scalar(dst, dstride, cov, cstride, w, h, s1, alpha);
}

} // namespace detail
} // namespace text
} // namespace qel
