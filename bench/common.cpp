/*
 * Supplies the benchmarks with repeatable input and a place for their files. Pixels are computed
 * from position plus a seeded noise stream, so no image asset is needed. The scratch directory is
 * created on first request and shared by later callers, while the file helpers move whole files as
 * bytes and throw when a file cannot be opened.
 */
#include "common.h"

#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qelbench {

namespace {

// Saturates because a bare narrowing cast would wrap 256 to 0, a black speck in a bright area.
unsigned char clamp(int v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

std::vector<std::uint32_t> photo_like(int width, int height, std::uint32_t seed)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    // The + 1 gives seed 0 a state of 1; xorshift started from 0 would yield only zeros.
    Noise noise{seed * 2654435761u + 1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            // sky-to-ground gradient with a soft vignette
            int r = static_cast<int>(90 + 120 * v + 30 * std::sin(u * 6.0));
            int g = static_cast<int>(140 + 60 * std::cos(v * 4.0 + u));
            int b = static_cast<int>(220 - 150 * v);
            // texture: a fine weave
            const int t = static_cast<int>(12 * std::sin(x * 0.9) * std::cos(y * 0.7));
            r += t;
            g += t;
            b += t;
            // hard edges: a few discs and bars
            const double dx = u - 0.3, dy = v - 0.55;
            if (dx * dx + dy * dy < 0.02) {
                r = 230;
                g = 40;
                b = 30;
            }
            if (((x / 97) + (y / 61)) % 7 == 0) {
                r = r / 2 + 100;
                g /= 2;
            }
            if (x > width * 0.7 && x < width * 0.72)
                r = g = b = 20;
            // sensor noise
            const int n = static_cast<int>(noise.next() % 13) - 6;
            // One draw, -6 to 6, shifts all three channels alike, so the grain is grey.
            const unsigned char bytes[4] = {clamp(r + n), clamp(g + n), clamp(b + n), 255};
            std::uint32_t p;
            std::memcpy(&p, bytes, 4);
            pixels[static_cast<std::size_t>(y) * width + x] = p;
        }
    }
    return pixels;
}

const std::string& scratch_dir()
{
    static const std::string dir = [] {
        char name[] = "/tmp/qel-bench-XXXXXX";
        if (mkdtemp(name) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        std::string d = name;
        static std::string to_remove = d;
        // Registered after to_remove is constructed, so the handler runs before that string is
        // destroyed.
        std::atexit([] { std::filesystem::remove_all(to_remove); });
        return d;
    }();
    return dir;
}

std::vector<unsigned char> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also lands here, since write does nothing on a failed stream.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace qelbench
