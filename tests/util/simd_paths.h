// simd_paths.h - the names of the vector code paths (simd/simd.h), for the messages and
// traces of the tests that run every path. Tests that include it see the library's
// private headers (source/ on their include path).
#ifndef QEL_TEST_SIMD_PATHS_H
#define QEL_TEST_SIMD_PATHS_H

#include "simd/simd.h"

namespace qeltest {

inline const char* path_name(qel::detail::simd::Path path)
{
    switch (path) {
    case qel::detail::simd::Path::scalar: return "scalar";
    case qel::detail::simd::Path::sse2: return "sse2";
    case qel::detail::simd::Path::avx2: return "avx2";
    }
    return "?";
}

} // namespace qeltest

#endif
