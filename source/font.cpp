// font.cpp - bitmap fonts: the font format's loaders and blank fonts.
//
// Library calls: fopen, fread, fclose, fwrite (messages to stderr), malloc, free.
//
// New glyph storage is always built completely before it replaces the old, so a load or
// initFont that fails part-way (bad header, no memory) never leaves a font half-made and
// never loses the font it already held.
#include "qel_font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel {
namespace font {

namespace {

constexpr std::int32_t kMagic = -100;
constexpr std::int32_t kMaxSize = 250;
constexpr unsigned kHeaderBytes = 16;
constexpr int kGlyphs = 128;

const char kInvalidFormat[] = "Error invalid font file format!\n";
const char kCorrupted[] = "Error font corrupted..\n";

// Writes the message without its terminating NUL.
template <std::size_t N>
void report(const char (&message)[N])
{
    std::fwrite(message, 1, N - 1, stderr);
}

bool size_in_range(std::int32_t n)
{
    return n >= 0 && n <= kMaxSize;
}

// Glyph storage not yet owned by a Font.
struct Storage {
    std::int32_t** glyphs[kGlyphs] = {};
};

// malloc that never answers a request for 0 bytes with null, so that every glyph and row
// pointer of a made font is non-null and null can mean "nothing allocated".
void* allocate(std::size_t bytes)
{
    return std::malloc(bytes != 0 ? bytes : 1);
}

void release(std::int32_t** glyphs[kGlyphs], std::int32_t rows)
{
    for (int g = 0; g < kGlyphs; ++g) {
        if (glyphs[g] == nullptr)
            continue;
        for (std::int32_t r = 0; r < rows; ++r)
            std::free(glyphs[g][r]);
        std::free(glyphs[g]);
        glyphs[g] = nullptr;
    }
}

// 128 row tables of `rows` rows of `cols` cells, every cell `fill`. On failure releases
// what it made and returns false.
bool make_storage(Storage& storage, std::int32_t rows, std::int32_t cols, std::int32_t fill)
{
    if (rows < 0 || cols < 0)
        return false;
    const std::size_t row_bytes = static_cast<std::size_t>(cols) * sizeof(std::int32_t);
    for (int g = 0; g < kGlyphs; ++g) {
        auto** table = static_cast<std::int32_t**>(allocate(static_cast<std::size_t>(rows) * sizeof(std::int32_t*)));
        if (table == nullptr) {
            release(storage.glyphs, rows);
            return false;
        }
        for (std::int32_t r = 0; r < rows; ++r)
            table[r] = nullptr; // so that a failure below frees only the rows made
        storage.glyphs[g] = table;
        for (std::int32_t r = 0; r < rows; ++r) {
            auto* row = static_cast<std::int32_t*>(allocate(row_bytes));
            if (row == nullptr) {
                release(storage.glyphs, rows);
                return false;
            }
            for (std::int32_t c = 0; c < cols; ++c)
                row[c] = fill;
            table[r] = row;
        }
    }
    return true;
}

// Makes `storage` the font's, releasing what the font held.
void adopt(Font& font, Storage& storage, std::int32_t rows, std::int32_t cols)
{
    font.freeFont();
    std::memcpy(font.glyphs, storage.glyphs, sizeof font.glyphs);
    font.rows = font.alloc_rows = rows;
    font.cols = font.alloc_cols = cols;
    font.fill = 0;
}

// One header integer; a field cut off by the end of the file reads as 0. fread of a
// partial element would leave its value indeterminate, hence the byte count.
std::int32_t read_header_int(std::FILE* file)
{
    unsigned char bytes[4];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes)
        return 0;
    return readInt(bytes);
}

} // namespace

int readInt(void* p)
{
    std::int32_t value;
    std::memcpy(&value, p, sizeof value); // p may be unaligned inside a font image
    return value;
}

void Font::freeFont()
{
    release(glyphs, alloc_rows);
    rows = cols = fill = alloc_rows = alloc_cols = 0;
}

void Font::initFont(int rows, int cols, int fill)
{
    Storage storage;
    if (!make_storage(storage, rows, cols, fill)) {
        freeFont();
        return;
    }
    adopt(*this, storage, rows, cols);
}

bool Font::loadFont(const char* path)
{
    if (path == nullptr)
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    // stdio's own buffer is one file-system block: a 32 MB font would take thousands of
    // read calls through it.
    char buffer[1 << 16];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    if (read_header_int(file) != kMagic) {
        std::fclose(file);
        return false;
    }
    const std::int32_t rows = read_header_int(file);
    const std::int32_t cols = read_header_int(file);
    const std::int32_t fill = read_header_int(file);
    if (!size_in_range(rows) || !size_in_range(cols)) {
        report(kInvalidFormat);
        std::fclose(file);
        return false;
    }
    Storage storage;
    if (!make_storage(storage, rows, cols, fill)) {
        std::fclose(file);
        return false;
    }

    // A whole row per fread. Once a read comes up short the file has ended (or failed):
    // the cut cell, which fread may have filled in part, gets the fill value back, and the
    // cells after it keep theirs.
    const std::size_t row_bytes = static_cast<std::size_t>(cols) * sizeof(std::int32_t);
    bool more = row_bytes != 0;
    for (int g = 0; g < kGlyphs && more; ++g) {
        for (std::int32_t r = 0; r < rows && more; ++r) {
            std::int32_t* row = storage.glyphs[g][r];
            const std::size_t got = std::fread(row, 1, row_bytes, file);
            if (got < row_bytes) {
                for (std::size_t c = got / sizeof(std::int32_t); c < static_cast<std::size_t>(cols); ++c)
                    row[c] = fill;
                more = false;
            }
        }
    }
    std::fclose(file);
    adopt(*this, storage, rows, cols);
    return true;
}

bool Font::loadFont(const void* data, unsigned size)
{
    if (data == nullptr || size < kHeaderBytes) {
        report(kCorrupted);
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    if (readInt(bytes) != kMagic) {
        report(kCorrupted);
        return false;
    }
    const std::int32_t rows = readInt(bytes + 4);
    const std::int32_t cols = readInt(bytes + 8);
    const std::int32_t fill = readInt(bytes + 12);
    if (!size_in_range(rows) || !size_in_range(cols)) {
        report(kInvalidFormat);
        return false;
    }
    Storage storage;
    if (!make_storage(storage, rows, cols, fill))
        return false;

    // Only whole cells inside `size` are copied; the rest keep the fill value.
    std::size_t cells_left = (size - kHeaderBytes) / sizeof(std::int32_t);
    const unsigned char* from = bytes + kHeaderBytes;
    for (int g = 0; g < kGlyphs && cells_left != 0; ++g) {
        for (std::int32_t r = 0; r < rows && cells_left != 0; ++r) {
            std::size_t n = static_cast<std::size_t>(cols);
            if (n > cells_left)
                n = cells_left;
            std::memcpy(storage.glyphs[g][r], from, n * sizeof(std::int32_t));
            from += n * sizeof(std::int32_t);
            cells_left -= n;
        }
    }
    adopt(*this, storage, rows, cols);
    return true;
}

} // namespace font
} // namespace qel
