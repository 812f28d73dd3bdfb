// The benchmarks run headless: SDL's dummy video driver unless a display was asked for.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The same memory conditions for every benchmark, whatever ran before it: glibc's
    // allocator otherwise moves its mmap and trim thresholds as large blocks come and go,
    // so that whether a benchmark's fresh memory must first be faulted in would depend on
    // the order of the (interleaved) runs. With these, blocks up to 32 MiB come from the
    // heap, which is never given back, and larger ones are mapped afresh every time.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
