// Fonts: loading the largest font the format allows (250 x 250 cells, 32 MB) from a file
// and from memory, against the least any loader must do - reading the file into memory,
// and copying the 32 MB - each into memory it allocates, as the font's glyph storage is
// allocated by the load. Releasing the memory afterwards is not timed on either side.
#include <qel/qel.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"

namespace {

// Builds one synthetic font image in memory, writes it once to a scratch file, and times four ways
// of bringing those bytes into fresh memory. The image and the file are function-local statics
// made on first request; each benchmark asks for them before its timed loop, so building them is
// never measured. The two font-loading benchmarks first do an untimed load and compare every cell
// with the image, reporting an error instead of a time on a mismatch. All four divide by the same
// byte count, which keeps their rates comparable.
constexpr int kRows = 250, kCols = 250;

const std::vector<unsigned char>& font_image()
{
    static const std::vector<unsigned char> image = [] {
        // Four header words, then 128 glyphs of 250 x 250 one-word cells: 8,000,000 cells, so
        // 32,000,016 bytes in all.
        std::vector<std::int32_t> words = {-100, kRows, kCols, 7};
        std::uint32_t state = 99;
        for (int i = 0; i < 128 * kRows * kCols; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed yields the same image on
            // every run.
            state = state * 1664525u + 1013904223u;
            // The shift leaves 24 bits, so a cell is never negative and its top byte is zero.
            words.push_back(static_cast<std::int32_t>(state >> 8));
        }
        std::vector<unsigned char> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size()); // the format is little-endian, as is this host
        return bytes;
    }();
    return image;
}

const std::string& font_path()
{
    static const std::string path = [] {
        const std::string p = qelbench::scratch_dir() + "/max.font";
        qelbench::write_file(p, font_image());
        return p;
    }();
    return path;
}

// Every cell of the loaded font against the image it came from.
bool same_cells(const qel::font::Font& font, const std::vector<unsigned char>& image)
{
    // The sizes must match first, because the loops below index the glyph rows by kRows and kCols.
    if (font.rows != kRows || font.cols != kCols)
        return false;
    // Skips the four 4-byte header words; the pointer then advances 1000 bytes per row, through
    // the glyphs in file order.
    const unsigned char* cell = image.data() + 16;
    for (int g = 0; g < 128; ++g)
        for (int r = 0; r < kRows; ++r, cell += kCols * 4)
            if (std::memcmp(font.glyphs[g][r], cell, kCols * 4) != 0)
                return false;
    return true;
}

void set_rate(benchmark::State& state)
{
    // Counts the whole image, including its 16 header bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * font_image().size()));
}

void BM_font_file_qel(benchmark::State& state)
{
    const std::string& path = font_path();
    qel::font::Font font;
    if (!font.loadFont(path.c_str()) || !same_cells(font, font_image()))
        return state.SkipWithError("the font did not load as written");
    // Drops the checked load, so the first timed load starts from a released font as the later
    // ones do.
    font.freeFont();
    for (auto _ : state) {
        font.loadFont(path.c_str());
        benchmark::DoNotOptimize(font.glyphs[127]);
        state.PauseTiming();
        font.freeFont();
        state.ResumeTiming();
    }
    set_rate(state);
}

void BM_font_file_read(benchmark::State& state)
{
    const std::string& path = font_path();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        // Allocated inside the timed part, so the cost of obtaining new memory counts here too.
        void* memory = std::malloc(static_cast<std::size_t>(size));
        if (std::fread(memory, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size))
            state.SkipWithError("short read");
        std::fclose(file);
        benchmark::DoNotOptimize(memory);
        state.PauseTiming();
        std::free(memory);
        state.ResumeTiming();
    }
    set_rate(state);
}

void BM_font_memory_qel(benchmark::State& state)
{
    const std::vector<unsigned char>& image = font_image();
    qel::font::Font font;
    if (!font.loadFont(image.data(), static_cast<unsigned>(image.size())) || !same_cells(font, image))
        return state.SkipWithError("the font did not load as made");
    font.freeFont();
    for (auto _ : state) {
        font.loadFont(image.data(), static_cast<unsigned>(image.size()));
        benchmark::DoNotOptimize(font.glyphs[127]);
        state.PauseTiming();
        font.freeFont();
        state.ResumeTiming();
    }
    set_rate(state);
}

void BM_font_memory_memcpy(benchmark::State& state)
{
    const std::vector<unsigned char>& image = font_image();
    for (auto _ : state) {
        void* memory = std::malloc(image.size());
        std::memcpy(memory, image.data(), image.size());
        benchmark::DoNotOptimize(memory);
        state.PauseTiming();
        std::free(memory);
        state.ResumeTiming();
    }
    set_rate(state);
}

BENCHMARK(BM_font_file_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_font_file_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_font_memory_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_font_memory_memcpy)->Unit(benchmark::kMillisecond);

} // namespace
