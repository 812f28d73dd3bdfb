// simd.cpp - which vector code paths this build and processor can run. See simd.h.

#include "simd/simd.h"

namespace qel {
namespace detail {
namespace simd {

namespace {

#if defined(QEL_SIMD_X86)
bool cpu_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

bool path_available(Path path)
{
    switch (path) {
    case Path::scalar: return true;
    case Path::sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case Path::avx2:
#if defined(QEL_SIMD_X86)
        return cpu_has_avx2();
#else
        return false;
#endif
    }
    return false;
}

Path best_path()
{
    if (path_available(Path::avx2))
        return Path::avx2;
    if (path_available(Path::sse2))
        return Path::sse2;
    return Path::scalar;
}

} // namespace simd
} // namespace detail
} // namespace qel
