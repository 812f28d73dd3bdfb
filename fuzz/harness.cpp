// harness.cpp - the shared checks, temporary files and size limits of the fuzz targets.
//
// Library calls: mkdtemp, unlink, rmdir, stdio; __sanitizer_report_error_summary when a
// sanitizer runtime is linked in.
#include "harness.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Present when a sanitizer runtime is linked in; its report stream survives libFuzzer's
// -close_fd_mask.
extern "C" void __sanitizer_report_error_summary(const char* summary) __attribute__((weak));

namespace qelfuzz {

namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

unsigned be16(const std::uint8_t* p)
{
    return unsigned(p[0]) << 8 | p[1];
}

Size classify(std::uint64_t width, std::uint64_t height)
{
    const std::uint64_t pixels = width * height; // both below 2^32: no overflow
    if (pixels > static_cast<std::uint64_t>(INT_MAX) / 4)
        return Size::too_large;
    return pixels > kMaxPixels ? Size::skip : Size::fits;
}

std::string temp_dir;
std::vector<std::string> temp_files;

void remove_temp()
{
    for (const std::string& file : temp_files)
        unlink(file.c_str());
    if (!temp_dir.empty())
        rmdir(temp_dir.c_str());
}

const std::int32_t kPattern[3] = {0x5A5A5A5A, -7, 0x01020304};

// A font header field as the loaders read it: the host's native integer, 0 when cut off.
std::int32_t font_int(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    std::int32_t value = 0;
    if (at + 4 <= size)
        std::memcpy(&value, data + at, 4);
    return value;
}

} // namespace

void fail(const char* what, const char* file, int line)
{
    char message[512];
    std::snprintf(message, sizeof message, "qel fuzz check failed: %s at %s:%d", what, file, line);
    if (__sanitizer_report_error_summary != nullptr)
        __sanitizer_report_error_summary(message);
    else
        std::fprintf(stderr, "%s\n", message);
    std::abort();
}

std::string temp_path(const char* name)
{
    if (temp_dir.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qel-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            std::perror("qel fuzz: mkdtemp");
            std::abort();
        }
        temp_dir = buffer.data();
        std::atexit(remove_temp);
    }
    std::string path = temp_dir + "/" + name;
    for (const std::string& known : temp_files)
        if (known == path)
            return path;
    temp_files.push_back(path);
    return path;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror("qel fuzz: writing the input file");
        std::abort();
    }
}

Declared png_declared(const std::uint8_t* data, std::size_t size)
{
    // libpng skips unknown ancillary chunks even before IHDR, so walk the chunks as it
    // does: length (4), type (4), body, CRC (4). It refuses a second IHDR, but only after
    // reading it; count them all.
    Declared declared;
    for (std::size_t at = 8; at + 8 <= size;) { // libpng acts on a chunk's length and type alone
        const std::uint32_t length = be32(data + at);
        // libpng allocates a text or profile chunk's whole declared length before reading
        // it; the build here only warns about lengths above its 8000000-byte chunk limit.
        if (length > 8000000 && declared.size == Size::fits)
            declared.size = Size::skip;
        if (at + 12 > size || length > size - at - 12)
            break;
        if (std::memcmp(data + at + 4, "IHDR", 4) == 0 && length >= 8) {
            ++declared.frames;
            declared.width = be32(data + at + 8);
            declared.height = be32(data + at + 12);
            const Size here = classify(declared.width, declared.height);
            if (here == Size::too_large || (here == Size::skip && declared.size == Size::fits))
                declared.size = here;
        }
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            break; // libpng reads no header chunk after the image data starts
        at += 12 + length;
    }
    return declared;
}

Declared jpeg_declared(const std::uint8_t* data, std::size_t size)
{
    Declared declared;
    // FF Cn, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning),
    // then length (2), precision (1), height (2), width (2), components (1).
    for (std::size_t i = 0; i + 10 <= size; ++i) {
        if (data[i] != 0xFF || (data[i + 1] & 0xF0) != 0xC0 || data[i + 1] == 0xC4 || data[i + 1] == 0xC8 ||
            data[i + 1] == 0xCC)
            continue;
        ++declared.frames;
        declared.height = be16(data + i + 5);
        declared.width = be16(data + i + 7);
        declared.components = data[i + 9];
        const Size here = classify(declared.width, declared.height);
        if (here == Size::too_large || (here == Size::skip && declared.size == Size::fits))
            declared.size = here;
    }
    return declared;
}

bool png_signature(const std::uint8_t* data, std::size_t size)
{
    static const std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    return size >= 8 && std::memcmp(data, signature, 8) == 0;
}

// ---- surfaces ---------------------------------------------------------------------------

void make_sentinel(qel::video::Surface& surface)
{
    surface.createSurface(3, 2, 4);
    for (int i = 0; i < 6; ++i)
        surface.buffer[i] = 0x00C0FFEEu + static_cast<std::uint32_t>(i); // alpha 0: no load makes these
    surface.reserved = 0x2B;
}

SurfaceState state_of(const qel::video::Surface& surface)
{
    SurfaceState state{surface.buffer,
                       surface.width,
                       surface.height,
                       surface.bytes_per_pixel,
                       surface.owns_buffer,
                       surface.reserved,
                       {}};
    state.pixels.assign(surface.buffer, surface.buffer + surface.width * surface.height);
    return state;
}

void check_unchanged(const qel::video::Surface& surface, const SurfaceState& before)
{
    QEL_CHECK(surface.buffer == before.buffer);
    QEL_CHECK(surface.width == before.width && surface.height == before.height);
    QEL_CHECK(surface.bytes_per_pixel == before.bytes_per_pixel);
    QEL_CHECK(surface.owns_buffer == before.owns_buffer && surface.reserved == before.reserved);
    QEL_CHECK(std::memcmp(surface.buffer, before.pixels.data(), before.pixels.size() * 4) == 0);
}

void check_loaded(qel::video::Surface& surface, const SurfaceState& before)
{
    QEL_CHECK(surface.buffer != nullptr && surface.buffer != before.buffer);
    QEL_CHECK(surface.width > 0 && surface.height > 0);
    QEL_CHECK(surface.bytes_per_pixel == 4);
    QEL_CHECK(surface.owns_buffer == before.owns_buffer && surface.reserved == before.reserved);
    const std::size_t count = static_cast<std::size_t>(surface.width) * static_cast<std::size_t>(surface.height);
    for (std::size_t i = 0; i < count; ++i)
        QEL_CHECK(surface.buffer[i] >> 24 == 0xFF);
    // The old pixels are still there, untouched: a load does not release or reuse them.
    QEL_CHECK(std::memcmp(before.buffer, before.pixels.data(), before.pixels.size() * 4) == 0);
    std::free(before.buffer);
}

void check_same(const qel::video::Surface& a, const qel::video::Surface& b)
{
    QEL_CHECK(a.width == b.width && a.height == b.height && a.bytes_per_pixel == b.bytes_per_pixel);
    const std::size_t count = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height);
    QEL_CHECK(std::memcmp(a.buffer, b.buffer, count * 4) == 0);
}

// ---- fonts ------------------------------------------------------------------------------

void make_sentinel(qel::font::Font& font)
{
    font.initFont(1, 3, 0);
    for (int g = 0; g < 128; ++g)
        for (int c = 0; c < 3; ++c)
            font.glyphs[g][0][c] = kPattern[c] + g;
}

void check_sentinel(const qel::font::Font& font)
{
    QEL_CHECK(font.rows == 1 && font.cols == 3 && font.fill == 0);
    QEL_CHECK(font.alloc_rows == 1 && font.alloc_cols == 3);
    for (int g = 0; g < 128; ++g)
        for (int c = 0; c < 3; ++c)
            QEL_CHECK(font.glyphs[g][0][c] == kPattern[c] + g);
}

bool font_too_slow(const std::uint8_t* data, std::size_t size)
{
    return font_acceptable(data, size) &&
           std::int64_t(font_int(data, size, 4)) * font_int(data, size, 8) > kMaxFontCells;
}

bool font_acceptable(const std::uint8_t* data, std::size_t size)
{
    const std::int32_t rows = font_int(data, size, 4);
    const std::int32_t cols = font_int(data, size, 8);
    return font_int(data, size, 0) == -100 && rows >= 0 && rows <= 250 && cols >= 0 && cols <= 250;
}

void check_font(const qel::font::Font& font, const std::uint8_t* data, std::size_t size)
{
    const std::int32_t rows = font_int(data, size, 4);
    const std::int32_t cols = font_int(data, size, 8);
    const std::int32_t fill = font_int(data, size, 12);
    QEL_CHECK(font.rows == rows && font.cols == cols);
    QEL_CHECK(font.alloc_rows == rows && font.alloc_cols == cols);
    QEL_CHECK(font.fill == 0);
    // Row by row: the whole cells still in the image, then the fill value. Cells are the
    // image's bytes read as native integers, so they compare byte for byte.
    const std::vector<std::int32_t> fill_row(static_cast<std::size_t>(cols), fill);
    const std::size_t row_bytes = static_cast<std::size_t>(cols) * 4;
    std::size_t at = 16;
    for (int g = 0; g < 128; ++g) {
        QEL_CHECK(font.glyphs[g] != nullptr);
        for (std::int32_t r = 0; r < rows; ++r, at += row_bytes) {
            const std::int32_t* row = font.glyphs[g][r];
            QEL_CHECK(row != nullptr);
            std::size_t present = at < size ? (size - at) / 4 : 0;
            if (present > static_cast<std::size_t>(cols))
                present = static_cast<std::size_t>(cols);
            if (present != 0)
                QEL_CHECK(std::memcmp(row, data + at, present * 4) == 0);
            if (present < static_cast<std::size_t>(cols))
                QEL_CHECK(std::memcmp(row + present, fill_row.data(), row_bytes - present * 4) == 0);
        }
    }
}

} // namespace qelfuzz
