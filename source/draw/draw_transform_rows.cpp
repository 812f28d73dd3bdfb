// draw_transform_rows.cpp - the sampling loops of the transformed blit, one table a code path:
// plain C++ and AVX2 (compiled for it here whatever the build's target, run only where the
// processor has it; SSE2 has no gather, and takes the plain loops). They map each target
// pixel of a run back into the source part and fetch its nearest pixel or its bilinear
// sample; every path evaluates the same double operations (draw_transform_rows.h) and the
// same integers, which draw_transform_test checks path by path.
// Library calls: none (compiler intrinsics only).

#include "draw/draw_transform_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(QEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace qel {
namespace draw {
namespace detail {

using std::int64_t;
using std::uint32_t;

namespace {

inline uint32_t byte_at(uint32_t p, int shift)
{
    return (p >> shift) & 0xFFu;
}

} // namespace

uint32_t bilinear_sample(double u, double v, const RowMap& m)
{
    const double fu = std::floor(u), fv = std::floor(v);
    const int i = static_cast<int>(fu), j = static_cast<int>(fv);
    const uint32_t fx = static_cast<uint32_t>(std::min(127, static_cast<int>((u - fu) * 128.0)));
    const uint32_t fy = static_cast<uint32_t>(std::min(127, static_cast<int>((v - fv) * 128.0)));
    // The four pixels, those outside the part clear; their weights.
    uint32_t p[4] = {0, 0, 0, 0};
    const bool rows[2] = {j >= 0 && j < m.sh, j + 1 >= 0 && j + 1 < m.sh};
    const bool columns[2] = {i >= 0 && i < m.sw, i + 1 >= 0 && i + 1 < m.sw};
    for (int b = 0; b < 2; ++b)
        for (int a = 0; a < 2; ++a)
            if (rows[b] && columns[a])
                p[2 * b + a] = m.base[static_cast<std::ptrdiff_t>(j + b) * m.stride + (i + a)];
    const uint32_t w[4] = {(128 - fx) * (128 - fy), fx * (128 - fy), (128 - fx) * fy, fx * fy};
    // wa <= 16384 * 255 and each wc <= 16384 * 255 * 255: 2 wc + wa stays below 2^32.
    uint32_t wa = 0, wc0 = 0, wc1 = 0, wc2 = 0;
    const int s0 = kAlphaShift == 24 ? 0 : 24, s1 = kAlphaShift == 24 ? 8 : 16, s2 = kAlphaShift == 24 ? 16 : 8;
    for (int k = 0; k < 4; ++k) {
        const uint32_t q = w[k] * byte_at(p[k], kAlphaShift);
        wa += q;
        wc0 += q * byte_at(p[k], s0);
        wc1 += q * byte_at(p[k], s1);
        wc2 += q * byte_at(p[k], s2);
    }
    if (wa == 0)
        return 0;
    const uint32_t d = 2 * wa;
    return ((wa + 8192) >> 14) << kAlphaShift | ((2 * wc0 + wa) / d) << s0 | ((2 * wc1 + wa) / d) << s1 |
           ((2 * wc2 + wa) / d) << s2;
}

namespace {

void nearest_scalar(uint32_t* out, int64_t X0, int n, const RowMap& m)
{
    for (int k = 0; k < n; ++k) {
        const double dx = row_offset(X0 + k, m.x);
        const double u = m.ru + dx * m.du, v = m.rv + dx * m.dv;
        out[k] = m.base[static_cast<std::ptrdiff_t>(v) * m.stride + static_cast<std::ptrdiff_t>(u)];
    }
}

void bilinear_scalar(uint32_t* out, int64_t X0, int n, const RowMap& m)
{
    for (int k = 0; k < n; ++k) {
        const double dx = row_offset(X0 + k, m.x);
        out[k] = bilinear_sample(m.ru + dx * m.du, m.rv + dx * m.dv, m);
    }
}

constexpr SampleKernels kScalar = {Path::scalar, nearest_scalar, bilinear_scalar};
constexpr SampleKernels kSse2 = {Path::sse2, nearest_scalar, bilinear_scalar};

#if defined(QEL_SIMD_X86)
// ---- AVX2 (compiled for it here, run only where the processor has it) ----
//
// Four target pixels at a time: their dx as four doubles, formed as the plain loops form
// them (the integer X converted exactly, then + 0.5, then - x), u and v by one multiply and
// one add each (no fused multiply-add: the build keeps contraction off for these files), and
// the source pixels fetched by gathers. The gathers take 32-bit offsets: parts whose rows
// reach past 2^31 pixels from their first take the plain loops.

bool offsets_fit(const RowMap& m)
{
    return (static_cast<int64_t>(m.sh) + 1) * (m.stride < 0 ? -m.stride : m.stride) < (int64_t(1) << 31);
}

// The dx of target pixels X0 + k ... X0 + k + 3.
QEL_TARGET_AVX2 inline __m256d offsets4(int64_t X, double x)
{
    const __m256d steps = _mm256_setr_pd(0, 1, 2, 3);
    const __m256d at = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(X)), steps);
    return _mm256_sub_pd(_mm256_add_pd(at, _mm256_set1_pd(0.5)), _mm256_set1_pd(x));
}

QEL_TARGET_AVX2 void nearest_avx2(uint32_t* out, int64_t X0, int n, const RowMap& m)
{
    if (!offsets_fit(m))
        return nearest_scalar(out, X0, n, m);
    const __m256d ru = _mm256_set1_pd(m.ru), rv = _mm256_set1_pd(m.rv);
    const __m256d du = _mm256_set1_pd(m.du), dv = _mm256_set1_pd(m.dv);
    const __m128i stride = _mm_set1_epi32(static_cast<int>(m.stride));
    // The offsets of the whole run first, then the pixels, one load each (faster than a gather
    // on the processors measured, and the loads do not wait on the conversions).
    alignas(16) int at[kMaxRun];
    const int groups = n / 4;
    for (int g = 0; g < groups; ++g) {
        const __m256d dx = offsets4(X0 + 4 * g, m.x);
        const __m256d u = _mm256_add_pd(ru, _mm256_mul_pd(dx, du));
        const __m256d v = _mm256_add_pd(rv, _mm256_mul_pd(dx, dv));
        // u and v are at least 0 here: truncation is the floor.
        _mm_store_si128(reinterpret_cast<__m128i*>(at + 4 * g),
                        _mm_add_epi32(_mm_mullo_epi32(_mm256_cvttpd_epi32(v), stride), _mm256_cvttpd_epi32(u)));
    }
    const int k = 4 * groups;
    for (int q = 0; q < k; ++q)
        out[q] = m.base[at[q]];
    nearest_scalar(out + k, X0 + k, n - k, m);
}

// The 64-bit words at p + o[0] ... p + o[3] (offsets in pixels).
QEL_TARGET_AVX2 inline __m256i pairs4(const long long* p, const int* o)
{
    auto at = [p](int k) {
        long long v;
        std::memcpy(&v, reinterpret_cast<const char*>(p) + static_cast<std::ptrdiff_t>(k) * 4, 8);
        return v;
    };
    return _mm256_setr_epi64x(at(o[0]), at(o[1]), at(o[2]), at(o[3]));
}

// The colour sums of two points (one in each 128-bit half): t16 and b16 hold the pixels
// (i, j), (i + 1, j) and (i, j + 1), (i + 1, j + 1) as 16-bit lanes, wy1 the weight fy in
// every lane, wx the pair (128 - fx, fx) in every 32-bit lane.
QEL_TARGET_AVX2 inline __m256i bilinear_half_avx2(__m256i t16, __m256i b16, __m256i wy1, __m256i wx)
{
    // (left r, g, b, a, right r, g, b, a) as (left r, right r, left g, right g, ...).
    const __m256i pair = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                          11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i wy0 = _mm256_sub_epi16(_mm256_set1_epi16(128), wy1);
    const __m256i vert = _mm256_add_epi16(_mm256_mullo_epi16(t16, wy0), _mm256_mullo_epi16(b16, wy1));
    const __m256i sums = _mm256_madd_epi16(_mm256_shuffle_epi8(vert, pair), wx);
    return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(8192)), 14);
}

// Four bilinear samples by the rule itself, for points whose four pixels have different
// alphas or lie partly outside the part (given as 0): `top` holds the pixels (i, j) of the
// four points, then their (i + 1, j); `bottom` the row below; fx and fy the weights'
// fractions. wa = sum w a < 2^22 and wc = sum w a c < 2^30, so 2 wc + wa fits an int.
QEL_TARGET_AVX2 inline __m128i bilinear_mixed4_avx2(__m256i top, __m256i bottom, __m128i fx, __m128i fy)
{
    const __m128i c128 = _mm_set1_epi32(128);
    const __m256i wx = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_sub_epi32(c128, fx)), fx, 1);
    const __m128i fy0 = _mm_sub_epi32(c128, fy);
    const __m256i wy0 = _mm256_inserti128_si256(_mm256_castsi128_si256(fy0), fy0, 1);
    const __m256i wy1 = _mm256_inserti128_si256(_mm256_castsi128_si256(fy), fy, 1);
    // The weights are at most 16384 and the alphas 255, each in the low half of its lane.
    const __m256i q_top = _mm256_madd_epi16(_mm256_mullo_epi16(wx, wy0), _mm256_srli_epi32(top, 24));
    const __m256i q_bottom = _mm256_madd_epi16(_mm256_mullo_epi16(wx, wy1), _mm256_srli_epi32(bottom, 24));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m128i wa = _mm_add_epi32(_mm256_castsi256_si128(q_top), _mm256_extracti128_si256(q_top, 1));
    const __m128i wa_all =
        _mm_add_epi32(wa, _mm_add_epi32(_mm256_castsi256_si128(q_bottom), _mm256_extracti128_si256(q_bottom, 1)));
    // 1 / (2 wa) once; n / (2 wa) <= 256 is then within 2^-44 of n times it, while a quotient
    // that is not a whole number lies at least 1 / (2 wa) >= 2^-23 below the next one: adding
    // 2^-30 before truncating gives the exact floor.
    const __m256d r = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_cvtepi32_pd(_mm_add_epi32(wa_all, wa_all)));
    const __m256d nudge = _mm256_set1_pd(1.0 / 1073741824.0);
    __m128i out = _mm_slli_epi32(_mm_srli_epi32(_mm_add_epi32(wa_all, _mm_set1_epi32(8192)), 14), 24);
    for (int shift = 0; shift < 24; shift += 8) {
        const __m256i c_top = _mm256_and_si256(_mm256_srli_epi32(top, shift), byte);
        const __m256i c_bottom = _mm256_and_si256(_mm256_srli_epi32(bottom, shift), byte);
        const __m256i wc8 = _mm256_add_epi32(_mm256_mullo_epi32(q_top, c_top), _mm256_mullo_epi32(q_bottom, c_bottom));
        const __m128i wc = _mm_add_epi32(_mm256_castsi256_si128(wc8), _mm256_extracti128_si256(wc8, 1));
        const __m256d n = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_add_epi32(wc, wc), wa_all));
        const __m128i c = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(n, r), nudge));
        out = _mm_or_si128(out, _mm_slli_epi32(c, shift));
    }
    // wa = 0: the sample is 0 (the quotient above was not a number).
    return _mm_andnot_si128(_mm_cmpeq_epi32(wa_all, _mm_setzero_si128()), out);
}

// Four bilinear samples. Where all four pixels around a point lie inside the part and have
// one alpha a, the rule's sample is a with colour (sum of weight * channel + 8192) / 16384
// (a cancels), and 0 when a is 0: integer sums of 16-bit products, vertical first (at most
// 255 * 128 per lane), then horizontal in 32 bits. The other points go to bilinear_sample.
// The points' pixel (i, j) and weights' fractions (fx, fy), from u' and v'.
struct Grid {
    __m128i i, j, fx, fy;
};

QEL_TARGET_AVX2 inline Grid grid4_avx2(__m256d u, __m256d v)
{
    const __m256d fu = _mm256_floor_pd(u), fv = _mm256_floor_pd(v);
    const __m256d k128 = _mm256_set1_pd(128.0);
    const __m128i c127 = _mm_set1_epi32(127);
    return {_mm256_cvttpd_epi32(fu), _mm256_cvttpd_epi32(fv),
            _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(u, fu), k128)), c127),
            _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(v, fv), k128)), c127)};
}

// Which of four points have all four pixels inside the part (a bit each).
QEL_TARGET_AVX2 inline __m128i inside4(__m128i i, __m128i j, const RowMap& m)
{
    const __m128i minus1 = _mm_set1_epi32(-1);
    return _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(i, minus1), _mm_cmpgt_epi32(_mm_set1_epi32(m.sw - 1), i)),
                         _mm_and_si128(_mm_cmpgt_epi32(j, minus1), _mm_cmpgt_epi32(_mm_set1_epi32(m.sh - 1), j)));
}

// Four samples; `o` the offsets of their pixels (i, j) where all four are inside, which
// `inside_bits` says.
QEL_TARGET_AVX2 inline void bilinear4_avx2(uint32_t* out, __m128i i, __m128i j, __m128i fx, __m128i fy, const int* o,
                                           int inside_bits, const RowMap& m)
{
    const __m128i minus1 = _mm_set1_epi32(-1);
    if (inside_bits != 0xF) {
        // Some point has pixels outside the part: each of the four pixels fetched only where it
        // lies inside, else 0.
        // (Points past the end of a run, which the last group may hold, can lie anywhere.)
        const __m128i minus2 = _mm_set1_epi32(-2);
        const __m128i w = _mm_set1_epi32(m.sw), w1 = _mm_set1_epi32(m.sw - 1);
        const __m128i h = _mm_set1_epi32(m.sh), h1 = _mm_set1_epi32(m.sh - 1);
        const __m128i left = _mm_and_si128(_mm_cmpgt_epi32(i, minus1), _mm_cmpgt_epi32(w, i));
        const __m128i right = _mm_and_si128(_mm_cmpgt_epi32(i, minus2), _mm_cmpgt_epi32(w1, i));
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi32(j, minus1), _mm_cmpgt_epi32(h, j));
        const __m128i lower = _mm_and_si128(_mm_cmpgt_epi32(j, minus2), _mm_cmpgt_epi32(h1, j));
        // Offsets clamped into the part, so that every load reads a pixel of it; the masks
        // then clear those outside.
        const __m128i zero4 = _mm_setzero_si128(), one = _mm_set1_epi32(1);
        const __m128i stride = _mm_set1_epi32(static_cast<int>(m.stride));
        const __m128i i0 = _mm_min_epi32(_mm_max_epi32(i, zero4), w1);
        const __m128i i1 = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(i, one), zero4), w1);
        const __m128i j0 = _mm_mullo_epi32(_mm_min_epi32(_mm_max_epi32(j, zero4), h1), stride);
        const __m128i j1 = _mm_mullo_epi32(_mm_min_epi32(_mm_max_epi32(_mm_add_epi32(j, one), zero4), h1), stride);
        alignas(16) int o[4][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(o[0]), _mm_add_epi32(j0, i0));
        _mm_store_si128(reinterpret_cast<__m128i*>(o[1]), _mm_add_epi32(j0, i1));
        _mm_store_si128(reinterpret_cast<__m128i*>(o[2]), _mm_add_epi32(j1, i0));
        _mm_store_si128(reinterpret_cast<__m128i*>(o[3]), _mm_add_epi32(j1, i1));
        auto load4 = [&m](const int* at) {
            return _mm_setr_epi32(static_cast<int>(m.base[at[0]]), static_cast<int>(m.base[at[1]]),
                                  static_cast<int>(m.base[at[2]]), static_cast<int>(m.base[at[3]]));
        };
        const __m128i p00 = _mm_and_si128(load4(o[0]), _mm_and_si128(upper, left));
        const __m128i p10 = _mm_and_si128(load4(o[1]), _mm_and_si128(upper, right));
        const __m128i p01 = _mm_and_si128(load4(o[2]), _mm_and_si128(lower, left));
        const __m128i p11 = _mm_and_si128(load4(o[3]), _mm_and_si128(lower, right));
        const __m256i top = _mm256_inserti128_si256(_mm256_castsi128_si256(p00), p10, 1);
        const __m256i bottom = _mm256_inserti128_si256(_mm256_castsi128_si256(p01), p11, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bilinear_mixed4_avx2(top, bottom, fx, fy));
        return;
    }
    {
        const long long* top = reinterpret_cast<const long long*>(m.base);
        const long long* bottom = reinterpret_cast<const long long*>(m.base + m.stride);
        // Each 64-bit lane: pixel (i, j), then (i + 1, j); loaded one by one, which is faster
        // than a gather on the processors measured.
        const __m256i t = pairs4(top, o);
        const __m256i b = pairs4(bottom, o);
        const __m256i alpha_mask = _mm256_set1_epi32(static_cast<int>(kAlphaMask));
        if (_mm256_testz_si256(_mm256_or_si256(t, b), alpha_mask)) { // all clear: the samples are 0
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_setzero_si128());
            return;
        }
        // One alpha for all four pixels of each point.
        const __m256i differ = _mm256_and_si256(
            _mm256_or_si256(_mm256_xor_si256(t, _mm256_shuffle_epi32(t, 0xB1)), _mm256_xor_si256(t, b)), alpha_mask);
        const __m256i same = _mm256_cmpeq_epi64(differ, _mm256_setzero_si256());
        const int mixed = 0xF & ~_mm256_movemask_pd(_mm256_castsi256_pd(same));
        // The weights, a pixel's in every lane of its 128-bit half: points 0 and 2 (lo), 1 and 3 (hi).
        const __m256i fy64 = _mm256_cvtepu32_epi64(fy);
        const __m256i wx64 =
            _mm256_cvtepu32_epi64(_mm_or_si128(_mm_slli_epi32(fx, 16), _mm_sub_epi32(_mm_set1_epi32(128), fx)));
        const __m256i spread16_lo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
                                                     0, 1, 0, 1, 0, 1, 0, 1, 0, 1);
        const __m256i spread16_hi = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9,
                                                     8, 9, 8, 9, 8, 9, 8, 9, 8, 9);
        const __m256i spread32_lo = _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1,
                                                     2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
        const __m256i spread32_hi = _mm256_setr_epi8(8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10,
                                                     11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i lo =
            bilinear_half_avx2(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(b, zero),
                               _mm256_shuffle_epi8(fy64, spread16_lo), _mm256_shuffle_epi8(wx64, spread32_lo));
        const __m256i hi =
            bilinear_half_avx2(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(b, zero),
                               _mm256_shuffle_epi8(fy64, spread16_hi), _mm256_shuffle_epi8(wx64, spread32_hi));
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(lo, hi), zero);
        __m128i px = _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)); // points 0, 1, 2, 3
        const __m128i clear =
            _mm_cmpeq_epi32(_mm_and_si128(px, _mm_set1_epi32(static_cast<int>(kAlphaMask))), _mm_setzero_si128());
        px = _mm_andnot_si128(clear, px);
        if (mixed != 0) {
            const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
            const __m128i general = bilinear_mixed4_avx2(_mm256_permutevar8x32_epi32(t, split),
                                                         _mm256_permutevar8x32_epi32(b, split), fx, fy);
            const __m128i take = _mm_cmpeq_epi32(_mm_and_si128(_mm_setr_epi32(1, 2, 4, 8), _mm_set1_epi32(mixed)),
                                                 _mm_setr_epi32(1, 2, 4, 8));
            px = _mm_blendv_epi8(px, general, take);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), px);
    }
}

QEL_TARGET_AVX2 void bilinear_avx2(uint32_t* out, int64_t X0, int n, const RowMap& m)
{
    if (!offsets_fit(m))
        return bilinear_scalar(out, X0, n, m);
    const __m256d ru = _mm256_set1_pd(m.ru), rv = _mm256_set1_pd(m.rv);
    const __m256d du = _mm256_set1_pd(m.du), dv = _mm256_set1_pd(m.dv);
    // Two passes: the points of the whole run first, then the samples, so that the long chain
    // of double operations and conversions of one group does not hold up the next group's
    // loads and sums.
    alignas(16) int grid[5][kMaxRun];
    unsigned char inside[kMaxRun / 4];
    const int groups = (n + 3) / 4; // the last one may reach past the run: out has the room
    const __m128i stride = _mm_set1_epi32(static_cast<int>(m.stride));
    for (int g = 0; g < groups; ++g) {
        const __m256d dx = offsets4(X0 + 4 * g, m.x);
        const Grid p = grid4_avx2(_mm256_add_pd(ru, _mm256_mul_pd(dx, du)), _mm256_add_pd(rv, _mm256_mul_pd(dx, dv)));
        const __m128i in = inside4(p.i, p.j, m);
        _mm_store_si128(reinterpret_cast<__m128i*>(grid[0] + 4 * g), p.i);
        _mm_store_si128(reinterpret_cast<__m128i*>(grid[1] + 4 * g), p.j);
        _mm_store_si128(reinterpret_cast<__m128i*>(grid[2] + 4 * g), p.fx);
        _mm_store_si128(reinterpret_cast<__m128i*>(grid[3] + 4 * g), p.fy);
        _mm_store_si128(reinterpret_cast<__m128i*>(grid[4] + 4 * g),
                        _mm_and_si128(_mm_add_epi32(_mm_mullo_epi32(p.j, stride), p.i), in));
        inside[g] = static_cast<unsigned char>(_mm_movemask_ps(_mm_castsi128_ps(in)));
    }
    for (int g = 0; g < groups; ++g) {
        auto at = [&](int row) { return _mm_load_si128(reinterpret_cast<const __m128i*>(grid[row] + 4 * g)); };
        bilinear4_avx2(out + 4 * g, at(0), at(1), at(2), at(3), grid[4] + 4 * g, inside[g], m);
    }
}

constexpr SampleKernels kAvx2 = {Path::avx2, nearest_avx2, bilinear_avx2};
#endif

} // namespace

const SampleKernels& sample_kernels()
{
    switch (current_path()) {
#if defined(QEL_SIMD_X86)
    case Path::avx2: return kAvx2;
#endif
    case Path::sse2: return kSse2;
    default: return kScalar;
    }
}

} // namespace detail
} // namespace draw
} // namespace qel
