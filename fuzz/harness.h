// harness.h - what the fuzz targets share: a check that stops the run with a message, a
// private temporary folder for the targets that go through files, the limit on decoded
// image sizes, and the models the font targets compare the loaders with.
//
// Each target is one LLVMFuzzerTestOneInput. Built with -fsanitize=fuzzer it is a libFuzzer
// program; linked with main.cpp it replays seeds and regression files as a test.
#ifndef QEL_FUZZ_HARNESS_H
#define QEL_FUZZ_HARNESS_H

#include <qel/qel_font.h>
#include <qel/qel_video.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelfuzz {

// Reports the failed property (through the sanitizer's report stream when there is one,
// since libFuzzer may have closed stderr) and aborts, which libFuzzer records as a crash.
[[noreturn]] void fail(const char* what, const char* file, int line);

#define QEL_CHECK(condition) ((condition) ? static_cast<void>(0) : ::qelfuzz::fail(#condition, __FILE__, __LINE__))

// A path named `name` inside a temporary folder of this process's own, made on first use
// (under $TMPDIR) and removed with its files when the process exits normally.
std::string temp_path(const char* name);

// Replaces the file at `path` with exactly these bytes.
void write_file(const std::string& path, const std::uint8_t* data, std::size_t size);

// ---- image size limit -------------------------------------------------------------------
//
// A tiny image file can declare a picture of gigabytes. Such a load is legitimate (a
// surface may hold up to 2147483647 bytes) but the fuzzer would spend its time and memory
// there, so the targets skip inputs that declare more than kMaxPixels pixels. Declared
// sizes whose surface cannot exist at all are kept where the decoder reaches the surface
// without allocating the image first (PNG): the load must then throw.
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 22;

enum class Size {
    fits,     // nothing declared, or at most kMaxPixels
    skip,     // more than kMaxPixels: not worth decoding here
    too_large // more than a surface can hold (4 bytes a pixel, 2147483647 bytes)
};

// What an image file says about its picture before any pixel.
struct Declared {
    Size size = Size::fits;
    int frames = 0;          // how many size declarations were found
    std::uint32_t width = 0; // those of the last one found
    std::uint32_t height = 0;
    unsigned components = 0; // JPEG only
};

// The size in every IHDR chunk before the image data (libpng reads the first and refuses
// any other); `size` is the worst of them, and `skip` also when a chunk declares more
// than libpng's 8000000-byte chunk limit (it warns, then allocates that much anyway).
Declared png_declared(const std::uint8_t* data, std::size_t size);

// Every start-of-frame marker in the bytes; `size` is the worst of them. The scan is
// deliberately blunt (it also looks inside other segments), so it may skip an input that
// libjpeg would not read that far, never the other way round; with exactly one frame
// found, it is the one libjpeg reads.
Declared jpeg_declared(const std::uint8_t* data, std::size_t size);

// The 8-byte signature every PNG starts with.
bool png_signature(const std::uint8_t* data, std::size_t size);

// ---- surfaces ---------------------------------------------------------------------------

// The fields of a surface before a load, and a copy of its pixels, to prove that a failed
// load changed nothing.
struct SurfaceState {
    std::uint32_t* buffer;
    std::int32_t width, height, bytes_per_pixel, owns_buffer, reserved;
    std::vector<std::uint32_t> pixels;
};

// A small surface with a recognisable pattern, whose pixels no load can produce by chance
// in the same buffer.
void make_sentinel(qel::video::Surface& surface);
SurfaceState state_of(const qel::video::Surface& surface);
void check_unchanged(const qel::video::Surface& surface, const SurfaceState& before);

// What every successful load must give: the stated size, 4 bytes a pixel, a new buffer,
// alpha 255 everywhere. `before` is the state before the load; its buffer stays the
// caller's (a load does not release it) and is freed here.
void check_loaded(qel::video::Surface& surface, const SurfaceState& before);

// Two loaded surfaces hold the same picture: size and every pixel.
void check_same(const qel::video::Surface& a, const qel::video::Surface& b);

// ---- fonts ------------------------------------------------------------------------------

// A font with storage and known cells, so that a failed load can be seen to change nothing.
void make_sentinel(qel::font::Font& font);
void check_sentinel(const qel::font::Font& font);

// Checks `font` against the bytes it was loaded from: header fields read as 0 when cut off
// (the file loader's rule; the memory loader needs the whole header), cells copied when
// wholly present and the fill value otherwise.
void check_font(const qel::font::Font& font, const std::uint8_t* data, std::size_t size);

// A 250 x 250 font is 8 million cells to fill and check, a quarter of a second under the
// sanitizers; the loaders take the same paths for any size, so the targets skip inputs
// whose header asks for more than kMaxFontCells cells a glyph (refused sizes still run).
constexpr std::int64_t kMaxFontCells = 64 * 64;
bool font_too_slow(const std::uint8_t* data, std::size_t size);

// Whether the loaders must accept these bytes: the magic number -100 and both sizes in 0
// to 250, with the header fields that are cut off reading as 0.
bool font_acceptable(const std::uint8_t* data, std::size_t size);

} // namespace qelfuzz

#endif
