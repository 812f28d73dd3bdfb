// font.cpp - bitmap fonts: the font format's loaders and blank fonts.
//
// Library calls: fopen, fread, fclose, fwrite (messages to stderr), setvbuf, ftello,
// fileno, preadv, malloc, free.
//
// New glyph storage is always built completely before it replaces the old, so a load or
// initFont that fails part-way (bad header, no memory) never leaves a font half-made and
// never loses the font it already held.
#include "qel_font.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/uio.h>

namespace qel {
namespace font {

namespace {

constexpr std::int32_t kMagic = -100;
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
    return n >= 0 && n <= maxSize;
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

// 128 row tables of `rows` rows of `cols` cells, the cells not yet set: the loaders write
// the cells they read and give only the rest the fill value (fill_from), so that no cell is
// written twice. On failure releases what it made and returns false.
bool make_storage(Storage& storage, std::int32_t rows, std::int32_t cols)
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
            table[r] = static_cast<std::int32_t*>(allocate(row_bytes));
            if (table[r] == nullptr) {
                release(storage.glyphs, rows);
                return false;
            }
        }
    }
    return true;
}

// Sets every cell from cell number `first` on (counting in file order: glyph, row, cell) to
// `fill`.
void fill_from(Storage& storage, std::int32_t rows, std::int32_t cols, std::size_t first, std::int32_t fill)
{
    if (cols == 0)
        return;
    const auto per_row = static_cast<std::size_t>(cols);
    for (std::size_t row = first / per_row; row < static_cast<std::size_t>(kGlyphs) * rows; ++row) {
        std::int32_t* cells = storage.glyphs[row / rows][row % rows];
        for (std::size_t c = row == first / per_row ? first % per_row : 0; c < per_row; ++c)
            cells[c] = fill;
    }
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

// Reads the cells after the header straight into the rows, as many rows per system call as
// the system takes: the file's bytes are copied once, where a stdio read copies them twice
// (into its buffer, then out of it). Returns the number of cell bytes read before the file
// ended or a read failed, or -1 when the file cannot be read this way (a pipe, say) and
// nothing was read.
long long read_cells_direct(std::FILE* file, Storage& storage, std::int32_t rows, std::int32_t cols)
{
#if defined(__EMSCRIPTEN__)
    constexpr int kBatch = 1; // the browser's preadv reads every part from the same offset
#elif defined(IOV_MAX)
    constexpr int kBatch = IOV_MAX < 1024 ? IOV_MAX : 1024;
#else
    constexpr int kBatch = 16; // the least POSIX promises
#endif
    const off_t start = ftello(file); // the header's end; stdio may have read further ahead
    if (start < 0)
        return -1;
    const std::size_t row_bytes = static_cast<std::size_t>(cols) * sizeof(std::int32_t);
    const std::size_t total_rows = static_cast<std::size_t>(kGlyphs) * rows;
    std::size_t done = 0; // bytes read so far
    while (done < total_rows * row_bytes) {
        iovec parts[kBatch];
        int count = 0;
        for (std::size_t row = done / row_bytes; row < total_rows && count < kBatch; ++row, ++count) {
            const std::size_t skip = count == 0 ? done % row_bytes : 0;
            parts[count].iov_base = reinterpret_cast<char*>(storage.glyphs[row / rows][row % rows]) + skip;
            parts[count].iov_len = row_bytes - skip;
        }
        const ssize_t got = preadv(fileno(file), parts, count, start + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && done == 0)
            return -1;
        if (got <= 0)
            break; // the end of the file, or a failed read after some cells
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

// Reads the cells after the header into the rows; the number of cell bytes read.
std::size_t read_cells(std::FILE* file, Storage& storage, std::int32_t rows, std::int32_t cols)
{
    const std::size_t row_bytes = static_cast<std::size_t>(cols) * sizeof(std::int32_t);
    if (row_bytes == 0 || rows == 0)
        return 0;
    const long long direct = read_cells_direct(file, storage, rows, cols);
    if (direct >= 0)
        return static_cast<std::size_t>(direct);
    // Through stdio, a whole row per fread.
    std::size_t done = 0;
    for (int g = 0; g < kGlyphs; ++g) {
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::size_t got = std::fread(storage.glyphs[g][r], 1, row_bytes, file);
            done += got;
            if (got < row_bytes)
                return done;
        }
    }
    return done;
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
    if (!make_storage(storage, rows, cols)) {
        freeFont();
        return;
    }
    fill_from(storage, rows, cols, 0, fill);
    adopt(*this, storage, rows, cols);
}

bool Font::loadFont(const char* path)
{
    if (path == nullptr)
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    // The cells are read past stdio where the file allows (read_cells); where it does not,
    // stdio's own buffer of one file-system block would take thousands of read calls for
    // a 32 MB font.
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
    if (!make_storage(storage, rows, cols)) {
        std::fclose(file);
        return false;
    }
    // Once the file ends (or a read fails) the cells read stop; the cut cell, which may
    // have been read in part, gets the fill value back like every cell after it.
    const std::size_t bytes = read_cells(file, storage, rows, cols);
    fill_from(storage, rows, cols, bytes / sizeof(std::int32_t), fill);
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
    if (!make_storage(storage, rows, cols))
        return false;

    // Only whole cells inside `size` are copied; the rest get the fill value.
    const std::size_t present = (size - kHeaderBytes) / sizeof(std::int32_t);
    std::size_t cells_left = present;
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
    fill_from(storage, rows, cols, present, fill);
    adopt(*this, storage, rows, cols);
    return true;
}

} // namespace font
} // namespace qel
