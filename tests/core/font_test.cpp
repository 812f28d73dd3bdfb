// Bitmap fonts: both loaders on the same images, their refusals, and blank fonts.
#include <qel/qel_font.h>

#include "util/capture.h"
#include "util/descriptors.h"
#include "util/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void put_int(Bytes& bytes, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

// A font image: the header, then `cells` cells counting up from `first` (all of them when
// cells is -1), then `extra` stray bytes (a cell cut part-way).
Bytes image(std::int32_t magic, std::int32_t rows, std::int32_t cols, std::int32_t fill, long cells = -1,
            std::int32_t first = 0, int extra = 0)
{
    Bytes bytes;
    put_int(bytes, magic);
    put_int(bytes, rows);
    put_int(bytes, cols);
    put_int(bytes, fill);
    if (cells < 0)
        cells = 128L * rows * cols;
    bytes.reserve(bytes.size() + static_cast<std::size_t>(cells) * 4 + static_cast<std::size_t>(extra));
    for (long i = 0; i < cells; ++i)
        put_int(bytes, first + static_cast<std::int32_t>(i));
    for (int i = 0; i < extra; ++i)
        bytes.push_back(0x7F);
    return bytes;
}

// A temporary directory for the test's font files, removed with everything in it.
class FontFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = qeltest::make_temp_dir("qel-font"); }
    void TearDown() override
    {
        for (const std::string& file : files_)
            std::remove(file.c_str());
        if (!dir_.empty())
            rmdir(dir_.c_str());
    }

    std::string write(const Bytes& bytes)
    {
        const std::string path = dir_ + "/font" + std::to_string(files_.size()) + ".fnt";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        files_.push_back(path);
        return path;
    }

    std::string dir_;
    std::vector<std::string> files_;
};

// Every cell of `font` against the cells of `bytes` (a valid header): a cell wholly inside
// the image has its stored value, any other the fill value.
void expect_cells_of(const qel::font::Font& font, const Bytes& bytes)
{
    std::int32_t header[4];
    std::memcpy(header, bytes.data(), sizeof header);
    const std::int32_t rows = header[1], cols = header[2], fill = header[3];
    ASSERT_EQ(font.rows, rows);
    ASSERT_EQ(font.cols, cols);
    EXPECT_EQ(font.alloc_rows, rows);
    EXPECT_EQ(font.alloc_cols, cols);
    EXPECT_EQ(font.fill, 0);
    for (int g = 0; g < 128; ++g) {
        ASSERT_NE(font.glyphs[g], nullptr) << "glyph " << g;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const std::size_t at = 16 + 4 * ((static_cast<std::size_t>(g) * rows + r) * cols + c);
                std::int32_t want = fill;
                if (at + 4 <= bytes.size())
                    std::memcpy(&want, bytes.data() + at, 4);
                ASSERT_EQ(font.glyphs[g][r][c], want) << "glyph " << g << " row " << r << " cell " << c;
            }
        }
    }
}

struct Loadable {
    const char* name;
    Bytes bytes;
};

// Images both loaders accept. Short ones keep the fill value in every cell they lack.
std::vector<Loadable> loadable()
{
    return {
        {"header only, 0 x 0", image(-100, 0, 0, 9)},
        {"rows 0", image(-100, 0, 7, 9)},
        {"cols 0", image(-100, 5, 0, 9)},
        {"2 x 3 counting up", image(-100, 2, 3, -1)},
        {"cut after the header", image(-100, 4, 4, 0x55AA, 0)},
        {"cut inside glyph 3", image(-100, 3, 5, -7, 3 * 15 + 7, 1000)},
        {"last cell cut part-way", image(-100, 2, 2, 42, 9, 1, 3)},
        {"stray bytes after a complete font", image(-100, 1, 2, 5, -1, 10, 2)},
        {"250 x 250", image(-100, 250, 250, 3)},
    };
}

TEST_F(FontFiles, BothLoadersGiveTheSameCells)
{
    for (const Loadable& item : loadable()) {
        SCOPED_TRACE(item.name);
        qel::font::Font from_memory;
        std::string err = qeltest::capture_stderr(
            [&] { EXPECT_TRUE(from_memory.loadFont(item.bytes.data(), static_cast<unsigned>(item.bytes.size()))); });
        EXPECT_EQ(err, "");
        expect_cells_of(from_memory, item.bytes);
        from_memory.freeFont();

        qel::font::Font from_file;
        const std::string path = write(item.bytes);
        QEL_EXPECT_NO_DESCRIPTOR_LEAK(
            err = qeltest::capture_stderr([&] { EXPECT_TRUE(from_file.loadFont(path.c_str())); }));
        EXPECT_EQ(err, "");
        expect_cells_of(from_file, item.bytes);
        from_file.freeFont();
    }
}

// A file that cannot be read at an offset, such as a pipe, is read through stdio instead:
// the same cells as from a regular file.
TEST_F(FontFiles, PipeGivesTheSameCellsAsARegularFile)
{
    std::signal(SIGPIPE, SIG_IGN); // a writer outliving the loader's read must not end the test
    const std::string fifo = dir_ + "/font.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    files_.push_back(fifo);
    for (const Loadable& item : loadable()) {
        SCOPED_TRACE(item.name);
        std::thread writer([&] {
            std::FILE* out = std::fopen(fifo.c_str(), "wb");
            if (out == nullptr)
                return;
            if (!item.bytes.empty())
                std::fwrite(item.bytes.data(), 1, item.bytes.size(), out);
            std::fclose(out);
        });
        qel::font::Font font;
        const bool loaded = font.loadFont(fifo.c_str());
        writer.join();
        EXPECT_TRUE(loaded);
        expect_cells_of(font, item.bytes);
        font.freeFont();
    }
}

TEST(Font, CellsLieGlyphThenRowThenColumn)
{
    const Bytes bytes = image(-100, 2, 3, -1);
    qel::font::Font font;
    ASSERT_TRUE(font.loadFont(bytes.data(), static_cast<unsigned>(bytes.size())));
    EXPECT_EQ(font.glyphs[0][1][2], 5);
    EXPECT_EQ(font.glyphs[1][0][0], 6);
    EXPECT_EQ(font.glyphs[127][1][2], 127 * 6 + 5);
    font.freeFont();
}

// The file loader reads a header cut short as zeros: magic alone is a 0 x 0 font.
TEST_F(FontFiles, FileCutInsideItsHeaderReadsMissingFieldsAsZero)
{
    Bytes bytes;
    put_int(bytes, -100);
    put_int(bytes, 3);
    bytes.push_back(2); // cols cut after one byte: 0, not 2
    qel::font::Font font;
    ASSERT_TRUE(font.loadFont(write(bytes).c_str()));
    EXPECT_EQ(font.rows, 3);
    EXPECT_EQ(font.cols, 0);
    font.freeFont();
}

struct Refusal {
    const char* name;
    Bytes bytes;
    const char* file_message;
    const char* memory_message;
};

const char kInvalid[] = "Error invalid font file format!\n";
const char kCorrupted[] = "Error font corrupted..\n";

std::vector<Refusal> refusals()
{
    Bytes cut_header = image(-100, 1, 1, 0);
    cut_header.resize(15);
    return {
        {"magic 100", image(100, 1, 1, 0), "", kCorrupted},
        {"empty", {}, "", kCorrupted},
        {"memory image shorter than its header", cut_header, nullptr, kCorrupted},
        {"rows 251", image(-100, 251, 1, 77, 0), kInvalid, kInvalid},
        {"cols 251", image(-100, 1, 251, 77, 0), kInvalid, kInvalid},
        {"rows -1", image(-100, -1, 2, 77, 0), kInvalid, kInvalid},
        {"cols -2147483648", image(-100, 2, INT32_MIN, 77, 0), kInvalid, kInvalid},
    };
}

// Refusals leave the font that was loaded before untouched, `fill` included, and the file
// loader closes the file it refused.
TEST_F(FontFiles, RefusedImagesReportAndLoseNothing)
{
    const Bytes good = image(-100, 2, 3, 0, -1, 50);
    for (const Refusal& item : refusals()) {
        SCOPED_TRACE(item.name);
        qel::font::Font font;
        ASSERT_TRUE(font.loadFont(good.data(), static_cast<unsigned>(good.size())));
        std::int32_t** const glyph0 = font.glyphs[0];

        const std::string err = qeltest::capture_stderr(
            [&] { EXPECT_FALSE(font.loadFont(item.bytes.data(), static_cast<unsigned>(item.bytes.size()))); });
        EXPECT_EQ(err, item.memory_message);
        if (item.file_message != nullptr) {
            const std::string path = write(item.bytes);
            std::string file_err;
            QEL_EXPECT_NO_DESCRIPTOR_LEAK(
                file_err = qeltest::capture_stderr([&] { EXPECT_FALSE(font.loadFont(path.c_str())); }));
            EXPECT_EQ(file_err, item.file_message);
        }
        EXPECT_EQ(font.glyphs[0], glyph0);
        expect_cells_of(font, good);
        font.freeFont();
    }
}

TEST_F(FontFiles, FileThatCannotBeOpenedIsRefusedSilently)
{
    qel::font::Font font;
    for (const std::string& path : {dir_ + "/missing.fnt", dir_}) {
        SCOPED_TRACE(path);
        std::string err;
        QEL_EXPECT_NO_DESCRIPTOR_LEAK(err =
                                          qeltest::capture_stderr([&] { EXPECT_FALSE(font.loadFont(path.c_str())); }));
        EXPECT_EQ(err, "");
    }
    EXPECT_FALSE(font.loadFont(static_cast<const char*>(nullptr)));
    EXPECT_EQ(font.glyphs[0], nullptr);
    const std::string err = qeltest::capture_stderr([&] { EXPECT_FALSE(font.loadFont(nullptr, 64)); });
    EXPECT_EQ(err, kCorrupted);
}

// The image is placed so that its last byte is the last readable byte before a page that
// faults when touched: a loader that reads at or past `size` crashes here.
TEST(Font, MemoryLoaderReadsNothingPastSize)
{
    const long page = sysconf(_SC_PAGESIZE);
    auto* map = static_cast<unsigned char*>(
        mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(map + page, static_cast<std::size_t>(page), PROT_NONE), 0);

    const Bytes full = image(-100, 2, 2, -9, -1, 1);
    // Header only, a cell cut after one byte, five whole cells, five and a part; then two
    // sizes below the header.
    for (const std::size_t size : {16u, 17u, 36u, 39u, 15u, 3u}) {
        SCOPED_TRACE(size);
        unsigned char* data = map + page - size;
        std::memcpy(data, full.data(), size);
        qel::font::Font font;
        bool loaded = false;
        const std::string err =
            qeltest::capture_stderr([&] { loaded = font.loadFont(data, static_cast<unsigned>(size)); });
        EXPECT_EQ(loaded, size >= 16);
        EXPECT_EQ(err, loaded ? "" : kCorrupted);
        if (loaded)
            expect_cells_of(font, Bytes(full.begin(), full.begin() + static_cast<long>(size)));
        font.freeFont();
    }
    munmap(map, static_cast<std::size_t>(2 * page));
}

TEST(Font, DeclaredFontIsEmpty)
{
    qel::font::Font font;
    EXPECT_EQ(font.rows, 0);
    EXPECT_EQ(font.cols, 0);
    EXPECT_EQ(font.alloc_rows, 0);
    EXPECT_EQ(font.alloc_cols, 0);
    for (int g = 0; g < 128; ++g)
        EXPECT_EQ(font.glyphs[g], nullptr);
}

TEST(Font, InitFontMakesABlankFont)
{
    struct Case {
        int rows, cols, fill;
    };
    for (const Case c : {Case{3, 4, 17}, Case{0, 0, 1}, Case{0, 6, 2}, Case{6, 0, 3}, Case{250, 250, -5}}) {
        SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.cols);
        qel::font::Font font;
        font.fill = 99;
        font.initFont(c.rows, c.cols, c.fill);
        EXPECT_EQ(font.rows, c.rows);
        EXPECT_EQ(font.cols, c.cols);
        EXPECT_EQ(font.alloc_rows, c.rows);
        EXPECT_EQ(font.alloc_cols, c.cols);
        EXPECT_EQ(font.fill, 0);
        for (int g = 0; g < 128; ++g) {
            ASSERT_NE(font.glyphs[g], nullptr);
            for (int r = 0; r < c.rows; ++r) {
                ASSERT_NE(font.glyphs[g][r], nullptr);
                for (int col = 0; col < c.cols; ++col)
                    ASSERT_EQ(font.glyphs[g][r][col], c.fill);
            }
        }
        font.freeFont();
    }
}

// A second initFont or load replaces the storage (a leak of the first shows under
// QEL_SANITIZE's leak checker or valgrind); freeFont empties the font and may be repeated.
TEST(Font, ReplacingAndFreeingStorage)
{
    qel::font::Font font;
    font.initFont(4, 4, 1);
    font.initFont(2, 8, 2);
    EXPECT_EQ(font.rows, 2);
    EXPECT_EQ(font.glyphs[127][1][7], 2);
    const Bytes bytes = image(-100, 3, 1, 0, -1, 7);
    ASSERT_TRUE(font.loadFont(bytes.data(), static_cast<unsigned>(bytes.size())));
    expect_cells_of(font, bytes);

    font.freeFont();
    EXPECT_EQ(font.rows, 0);
    EXPECT_EQ(font.cols, 0);
    EXPECT_EQ(font.alloc_rows, 0);
    EXPECT_EQ(font.alloc_cols, 0);
    for (int g = 0; g < 128; ++g)
        EXPECT_EQ(font.glyphs[g], nullptr);
    font.freeFont();
}

TEST(Font, InitFontWithNegativeSizeLeavesTheFontEmpty)
{
    struct Case {
        int rows, cols;
    };
    for (const Case c : {Case{-1, 2}, Case{2, -3}, Case{INT32_MIN, INT32_MIN}}) {
        SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.cols);
        qel::font::Font font;
        font.initFont(2, 2, 1);
        font.initFont(c.rows, c.cols, 0);
        EXPECT_EQ(font.rows, 0);
        EXPECT_EQ(font.cols, 0);
        EXPECT_EQ(font.alloc_rows, 0);
        EXPECT_EQ(font.glyphs[0], nullptr);
    }
}

TEST(Font, ReadIntIsHostOrderAtAnyAlignment)
{
    unsigned char bytes[7] = {0, 0, 0x9C, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(qel::font::readInt(bytes + 2), -100);
    const std::int32_t value = 0x12345678;
    std::memcpy(bytes + 1, &value, 4);
    EXPECT_EQ(qel::font::readInt(bytes + 1), 0x12345678);
}

} // namespace
