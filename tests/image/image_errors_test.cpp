// Image loads and saves that fail: each result code of the loaders, reached with a real
// file, and every file the call opened closed again (the sanitizers' leak checks do not
// see a FILE* left open, so the descriptors are counted).
#include <qel/qel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/tools_support.h"
#include "util/capture.h"
#include "util/descriptors.h"
#include "util/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class ImageErrors : public ::testing::Test {
protected:
    void SetUp() override
    {
        qel::video::Surface picture;
        picture.createSurface(16, 8, 4);
        for (int i = 0; i < 16 * 8; ++i)
            picture.buffer[i] = qel::QEL_RGB(i * 2, 255 - i, i * 7);
        qeltest::capture_stderr([&] {
            picture.saveImage(dir.file("good.png"));
            picture.saveImage(dir.file("good.jpg"));
        });
        png = qeltest::read_bytes(dir.file("good.png"));
        jpeg = qeltest::read_bytes(dir.file("good.jpg"));
        ASSERT_GT(png.size(), 60u);
        ASSERT_GT(jpeg.size(), 200u);
    }

    std::string file(const std::string& name, const Bytes& bytes)
    {
        qeltest::write_bytes(dir.file(name), bytes);
        return dir.file(name);
    }

    qeltest::TempDir dir{"qel-image-errors"};
    Bytes png, jpeg;
};

Bytes cut(const Bytes& bytes, std::size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

TEST_F(ImageErrors, EveryFileLoaderResultClosesWhatItOpened)
{
    Bytes bad_header = png;
    bad_header[16] ^= 0xFF; // the width inside IHDR, whose CRC then fails
    Bytes bad_jpeg = cut(jpeg, 2);
    bad_jpeg.insert(bad_jpeg.end(), 64, 0x55); // a start-of-image marker and no markers after it
    const struct {
        std::string name;
        Bytes bytes;
        int result;
    } cases[] = {
        {"good.png", png, 1},
        {"good.jpg", jpeg, 1},
        {"picture.bmp", png, 0},
        {"short.png", cut(png, 5), -2},
        {"text.png", Bytes(100, 'x'), -2},
        {"header.png", bad_header, -5},
        {"signature.png", cut(png, 8), -5},
        {"pixels.png", cut(png, png.size() - 30), -6},
        {"garbage.jpg", bad_jpeg, -7},
        {"empty.jpg", Bytes(), -7},
    };
    for (const auto& c : cases) {
        const std::string path = file(c.name, c.bytes);
        qel::video::Surface s;
        int result = 99;
        QEL_EXPECT_NO_DESCRIPTOR_LEAK(qeltest::capture_stderr([&] { result = s.loadImage(path); }));
        EXPECT_EQ(result, c.result) << c.name;
        if (result == 1) {
            EXPECT_EQ(s.width, 16) << c.name;
        }
    }
    qel::video::Surface s;
    QEL_EXPECT_NO_DESCRIPTOR_LEAK(EXPECT_EQ(s.loadImage(dir.file("missing.png")), -1));
    QEL_EXPECT_NO_DESCRIPTOR_LEAK(EXPECT_EQ(s.loadImage(dir.file("missing.jpg")), -1));
}

// The in-memory loader: fewer than 8 bytes are no PNG; exactly the 8-byte signature is a
// PNG cut before its header.
TEST_F(ImageErrors, MemoryLoaderAtTheSignatureBoundary)
{
    const struct {
        std::size_t size;
        int result;
    } cases[] = {{0, -9}, {7, -9}, {8, -5}, {33, -5}};
    for (const auto& c : cases) {
        const Bytes bytes = cut(png, c.size); // exactly `size` bytes: ASan sees a read past them
        qel::video::Surface s;
        int result = 99;
        qeltest::capture_stderr(
            [&] { result = s.loadImage(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned>(c.size)); });
        EXPECT_EQ(result, c.result) << c.size << " bytes";
        EXPECT_EQ(s.buffer, nullptr) << c.size << " bytes";
    }
    qel::video::Surface s;
    EXPECT_EQ(s.loadImage(png.data(), static_cast<unsigned>(png.size())), 1);
}

TEST_F(ImageErrors, FailedSavesCloseTheirFiles)
{
    qel::video::Surface empty;
    empty.createSurface(0, 0, 4);
    qel::video::Surface picture;
    picture.createSurface(4, 4, 4);
    for (const std::string& name :
         {dir.file("empty.png"), dir.file("empty.jpg"), dir.file("no/such/dir.png"), dir.file("no/such/dir.jpg")})
        QEL_EXPECT_NO_DESCRIPTOR_LEAK(qeltest::capture_stderr([&] {
            empty.saveImage(name);
            picture.saveImage(name);
        }));
}

} // namespace
