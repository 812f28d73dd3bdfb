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
    const int fx = std::min(127, static_cast<int>((u - fu) * 128.0));
    const int fy = std::min(127, static_cast<int>((v - fv) * 128.0));
    const uint32_t wx[2] = {static_cast<uint32_t>(128 - fx), static_cast<uint32_t>(fx)};
    const uint32_t wy[2] = {static_cast<uint32_t>(128 - fy), static_cast<uint32_t>(fy)};
    std::uint64_t wa = 0, wc[3] = {0, 0, 0};
    for (int b = 0; b < 2; ++b) {
        const int jj = j + b;
        if (jj < 0 || jj >= m.sh || wy[b] == 0)
            continue;
        for (int a = 0; a < 2; ++a) {
            const int ii = i + a;
            if (ii < 0 || ii >= m.sw || wx[a] == 0)
                continue;
            const uint32_t p = m.base[static_cast<std::ptrdiff_t>(jj) * m.stride + ii];
            const std::uint64_t q = std::uint64_t(wx[a] * wy[b]) * byte_at(p, kAlphaShift);
            wa += q;
            // The colour bytes: every byte but the alpha one.
            int c = 0;
            for (int shift = 0; shift < 32; shift += 8)
                if (shift != kAlphaShift)
                    wc[c++] += q * byte_at(p, shift);
        }
    }
    if (wa == 0)
        return 0;
    uint32_t out = static_cast<uint32_t>((wa + 8192) >> 14) << kAlphaShift;
    int c = 0;
    for (int shift = 0; shift < 32; shift += 8)
        if (shift != kAlphaShift)
            out |= static_cast<uint32_t>((2 * wc[c++] + wa) / (2 * wa)) << shift;
    return out;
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
constexpr SampleKernels kAvx2 = {Path::avx2, nearest_scalar, bilinear_scalar};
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
