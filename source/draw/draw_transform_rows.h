// draw_transform_rows.h - the sampling loops of the transformed blit (draw_transform_rows.cpp): one
// row of target pixels mapped back into the source part and sampled, nearest or bilinear,
// in a table a code path (plain C++, AVX2; SSE2 takes the plain loops). draw_transform.cpp
// works out which pixels of each row the part covers and hands each run to the current path;
// every path gives the same pixels, which draw_transform_test checks path by path. Not
// installed.
#ifndef QEL_DRAW_TRANSFORM_ROWS_H
#define QEL_DRAW_TRANSFORM_ROWS_H

#include <cstddef>
#include <cstdint>

#include "draw/draw_rows.h"

namespace qel {
namespace draw {
namespace detail {

// One row of the mapping: target pixel X samples the part at
//   u = ru + ((X + 0.5) - x) * du,  v = rv + ((X + 0.5) - x) * dv
// (bilinear: u' and v', the half pixel already taken off ru and rv). Every path evaluates
// exactly these double operations in this order, so all of them see the same points.
struct RowMap {
    double ru, rv;             // the row's part of the mapping
    double x;                  // where the pivot lands, along the row
    double du, dv;             // the change of u and v from one pixel to the next
    const std::uint32_t* base; // the part's top-left pixel
    std::ptrdiff_t stride;     // pixels from one row of the part to the next
    int sw, sh;                // the part's size
};

inline double row_offset(std::int64_t X, double x)
{
    return (static_cast<double>(X) + 0.5) - x;
}

// The longest run a sampling loop is given.
constexpr int kMaxRun = 512;

// Samples target pixels X0 ... X0 + n - 1 of a row into out[0 ... n - 1] (n <= kMaxRun),
// straight alpha; out has room for kMaxRun pixels, and the loops may write past n up to the
// next multiple of 4.
// Nearest: every one of them maps inside the part. Bilinear: each has a pixel of the part
// with a non-zero weight (the others count as transparent).
using SampleFn = void (*)(std::uint32_t* out, std::int64_t X0, int n, const RowMap& m);

struct SampleKernels {
    Path path;
    SampleFn nearest;
    SampleFn bilinear;
};

// The sampling loops of the drawing layer's current path (current_path()).
const SampleKernels& sample_kernels();

// The bilinear sample of the part at (u', v') (the rule in qel_draw.h), one pixel: the plain
// loops' and the vector loops' fallback.
std::uint32_t bilinear_sample(double u, double v, const RowMap& m);

} // namespace detail
} // namespace draw
} // namespace qel

#endif
