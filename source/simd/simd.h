// simd.h - choosing between the code paths of a vectorised subsystem: plain C++, SSE2 or
// AVX2. The frame conversion, the sound mixer and the drawing layer each keep a
// simd::Chosen that starts at the fastest path this build and processor have, and offers
// it through the same names in its own detail namespace: current_path() and use_path(Path)
// (with path_available and best_path from here); their tests switch it to prove every path
// gives the same results. AVX2 functions are marked QEL_TARGET_AVX2. Not installed.
#ifndef QEL_SIMD_H
#define QEL_SIMD_H

#include <atomic>

// Set where the vector kernels are compiled: SSE2 as the build's target allows, AVX2
// always (with a target attribute) and run only where the processor reports it.
#if defined(__x86_64__) || defined(__i386__)
#define QEL_SIMD_X86 1
// Marks a function compiled for AVX2 whatever the build's own target; it may only be
// called where path_available(Path::avx2) says so.
#define QEL_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace qel {
namespace detail {
namespace simd {

enum class Path { scalar, sse2, avx2 };

// Whether this build on this processor can run `path`.
bool path_available(Path path);

// The fastest available path.
Path best_path();

// The path one subsystem's kernels use now: best_path() to begin with. Changes take effect
// from the next kernel call, on any thread; they are not meant to happen while another
// thread is inside a kernel.
class Chosen {
public:
    Chosen() : path_(best_path()) {}
    Chosen(const Chosen&) = delete;
    Chosen& operator=(const Chosen&) = delete;

    Path current() const { return path_.load(std::memory_order_relaxed); }

    // Makes `path` the current one; false (and nothing changed) when it is not available.
    bool use(Path path)
    {
        if (!path_available(path))
            return false;
        path_.store(path, std::memory_order_relaxed);
        return true;
    }

private:
    std::atomic<Path> path_;
};

} // namespace simd
} // namespace detail
} // namespace qel

#endif
