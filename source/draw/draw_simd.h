// draw_simd.h - which row loops the drawing layer runs; not installed.
//
// The drawing layer picks the widest vector code the processor has the first time it draws
// (AVX2, else SSE2 on x86, else plain C++). Every variant gives the same pixels; the tests
// select each in turn with useSimd to prove it.
#ifndef QEL_DRAW_SIMD_H
#define QEL_DRAW_SIMD_H

#include "simd/simd.h"

namespace qel {
namespace draw {
namespace detail {

using Simd = ::qel::detail::simd::Path;

// The widest variant this processor can run.
Simd bestSimd();

// Makes later drawing calls run `level`; false (and nothing changes) when the processor
// cannot run it. Not meant to be called while another thread draws.
bool useSimd(Simd level);

// The variant drawing calls run now.
Simd activeSimd();

} // namespace detail
} // namespace draw
} // namespace qel

#endif
