// common.h - inputs the benchmarks make for themselves, deterministically.
#ifndef QEL_BENCH_COMMON_H
#define QEL_BENCH_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

namespace qelbench {

// xorshift32: cheap, deterministic noise.
struct Noise {
    std::uint32_t state;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// A photo-like R,G,B,A image (alpha 255): smooth gradients, a fine texture, hard-edged
// shapes and sensor noise, so that encoders and decoders do realistic work. Same seed, same
// pixels.
std::vector<std::uint32_t> photo_like(int width, int height, std::uint32_t seed = 1);

// A temporary directory for the run, removed at exit.
const std::string& scratch_dir();

std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

} // namespace qelbench

#endif
