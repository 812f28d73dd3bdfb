// The frame conversion on its own, over plain memory: every code path against a reference
// computed here, and the paths against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/present.h"
#include "util/pixel.h"
#include "util/simd_paths.h"

namespace {

namespace present = qel::detail::present;
using present::Path;
using present::ScreenOrder;
using qeltest::path_name;
using qeltest::rgba;

// Every path, and a restore of the one the process started with at the end of each case.
class Conversion : public ::testing::Test {
protected:
    void TearDown() override { present::use_path(start_path); }

    std::vector<Path> paths()
    {
        std::vector<Path> available;
        for (Path p : {Path::scalar, Path::sse2, Path::avx2})
            if (present::path_available(p))
                available.push_back(p);
        return available;
    }

    std::vector<std::uint32_t> convert(Path path, const std::vector<std::uint32_t>& src, ScreenOrder order,
                                       std::uint32_t extra)
    {
        EXPECT_TRUE(present::use_path(path)) << path_name(path);
        EXPECT_EQ(present::current_path(), path);
        // One guard pixel past the end: the row converter writes exactly `count` pixels.
        std::vector<std::uint32_t> dst(src.size() + 1, 0xDEADBEEFu);
        present::convert_row(src.data(), dst.data(), static_cast<int>(src.size()), order, extra);
        EXPECT_EQ(dst.back(), 0xDEADBEEFu) << path_name(path) << " wrote past the row";
        dst.pop_back();
        return dst;
    }

    const Path start_path = present::current_path();
};

// Checks one converted pixel against c * a / 255 worked out in floating point: exact at
// a = 0 and a = 255, within one elsewhere.
::testing::AssertionResult pixel_ok(std::uint32_t in, std::uint32_t out, ScreenOrder order, std::uint32_t extra)
{
    const int a = static_cast<int>(in >> 24);
    const int src[3] = {static_cast<int>(in & 0xFF), static_cast<int>((in >> 8) & 0xFF),
                        static_cast<int>((in >> 16) & 0xFF)};
    const int red_shift = order == ScreenOrder::rgb ? 0 : 16, blue_shift = 16 - red_shift;
    const int got[3] = {static_cast<int>((out >> red_shift) & 0xFF), static_cast<int>((out >> 8) & 0xFF),
                        static_cast<int>((out >> blue_shift) & 0xFF)};
    if ((out & 0xFF000000u) != (extra & 0xFF000000u))
        return ::testing::AssertionFailure() << "top byte " << (out >> 24) << ", want " << (extra >> 24);
    for (int c = 0; c < 3; ++c) {
        const double want = src[c] * a / 255.0;
        const bool exact = a == 0 || a == 255;
        if (exact ? got[c] != src[c] * a / 255 : std::fabs(got[c] - want) >= 1.0)
            return ::testing::AssertionFailure()
                   << "channel " << c << " of (" << src[0] << "," << src[1] << "," << src[2] << "," << a << ") is "
                   << got[c] << ", want " << want << (exact ? " exactly" : " within one");
    }
    return ::testing::AssertionSuccess();
}

TEST(ScreenOrder, KnowsTheTwoLayoutsItConverts)
{
    struct Case {
        int bpp;
        std::uint32_t r, g, b;
        ScreenOrder want;
    };
    const Case cases[] = {
        {4, 0x000000FF, 0x0000FF00, 0x00FF0000, ScreenOrder::rgb},
        {4, 0x00FF0000, 0x0000FF00, 0x000000FF, ScreenOrder::bgr},
        {4, 0xFF000000, 0x00FF0000, 0x0000FF00, ScreenOrder::other}, // rgbx
        {3, 0x00FF0000, 0x0000FF00, 0x000000FF, ScreenOrder::other}, // 24 bits
        {2, 0xF800, 0x07E0, 0x001F, ScreenOrder::other},             // 565
        {4, 0x000003FF, 0x000FFC00, 0x3FF00000, ScreenOrder::other}, // 10 bits a channel
    };
    for (const Case& c : cases)
        EXPECT_EQ(present::screen_order(c.bpp, c.r, c.g, c.b), c.want)
            << c.bpp << " bytes, masks " << std::hex << c.r << " " << c.g << " " << c.b;
}

// Every colour value at every alpha, in one row whose alpha changes from pixel to pixel (so
// each SIMD group mixes opaque, transparent and partial pixels) and whose length leaves a
// tail of 7 pixels for the 4- and 8-pixel loops.
TEST_F(Conversion, EveryPathGetsEveryColourAtEveryAlphaRight)
{
    std::vector<std::uint32_t> src;
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned a = 0; a < 256; ++a)
            src.push_back(rgba(c, 255 - c, c ^ 0x5A, a));
    for (unsigned a : {255u, 0u, 255u, 128u, 255u, 0u, 255u}) // the tail: opaque and transparent again
        src.push_back(rgba(200, 100, 255, a));
    for (Path path : paths())
        for (ScreenOrder order : {ScreenOrder::rgb, ScreenOrder::bgr})
            for (std::uint32_t extra : {0u, 0xFF000000u}) {
                const std::vector<std::uint32_t> dst = convert(path, src, order, extra);
                for (std::size_t i = 0; i < src.size(); ++i)
                    ASSERT_TRUE(pixel_ok(src[i], dst[i], order, extra))
                        << path_name(path) << (order == ScreenOrder::rgb ? " rgb" : " bgr") << " pixel " << i;
            }
}

// Rows of every width up to 40, so that every tail length of every loop is met, in runs of
// opaque pixels broken by single other ones: the paths must give identical bytes, and
// opaque and transparent pixels exact colours in every position.
TEST_F(Conversion, AllPathsGiveIdenticalRowsOfEveryWidth)
{
    const std::vector<Path> available = paths();
    ASSERT_FALSE(available.empty());
    const unsigned alphas[] = {255, 255, 255, 0, 255, 255, 255, 255, 255, 1, 255, 0, 0, 254, 255, 255, 128};
    for (int width = 1; width <= 40; ++width) {
        std::vector<std::uint32_t> src;
        for (int i = 0; i < width; ++i)
            src.push_back(rgba((i * 37 + width) & 255, (i * 91) & 255, 255 - i, alphas[(i + width) % 17]));
        for (ScreenOrder order : {ScreenOrder::rgb, ScreenOrder::bgr}) {
            const std::vector<std::uint32_t> scalar = convert(Path::scalar, src, order, 0xFF000000u);
            for (int i = 0; i < width; ++i)
                ASSERT_TRUE(pixel_ok(src[i], scalar[i], order, 0xFF000000u)) << "width " << width << " pixel " << i;
            for (Path path : available)
                ASSERT_EQ(convert(path, src, order, 0xFF000000u), scalar) << path_name(path) << ", width " << width;
        }
    }
}

TEST_F(Conversion, TheMachinesVectorPathsAreThere)
{
    // On x86-64 SSE2 is always there; AVX2 wherever the processor has it. A build that
    // silently fell back to the scalar loop would pass every other case.
#if defined(__x86_64__)
    EXPECT_TRUE(present::path_available(Path::sse2));
    EXPECT_EQ(present::best_path(), __builtin_cpu_supports("avx2") ? Path::avx2 : Path::sse2);
    EXPECT_EQ(start_path, present::best_path());
#else
    GTEST_SKIP() << "no vector paths on this processor";
#endif
}

TEST_F(Conversion, FramesKeepToTheirPitchAndLeaveThePaddingAlone)
{
    constexpr int kW = 13, kH = 5, kStride = 16, kPitchPixels = 19;
    std::vector<std::uint32_t> src(kStride * kH);
    for (int i = 0; i < kStride * kH; ++i)
        src[i] = rgba(i & 255, (i * 3) & 255, (i * 7) & 255, i % 3 == 0 ? 255 : (i * 11) & 255);
    for (Path path : paths()) {
        ASSERT_TRUE(present::use_path(path));
        std::vector<std::uint32_t> dst(kPitchPixels * kH, 0x12345678u);
        present::convert_frame(src.data(), kStride, dst.data(), kPitchPixels * 4, kW, kH, ScreenOrder::bgr, 0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kPitchPixels; ++x) {
                const std::uint32_t out = dst[y * kPitchPixels + x];
                if (x < kW)
                    ASSERT_TRUE(pixel_ok(src[y * kStride + x], out, ScreenOrder::bgr, 0))
                        << path_name(path) << " at " << x << "," << y;
                else
                    ASSERT_EQ(out, 0x12345678u) << path_name(path) << " padding at " << x << "," << y;
            }
    }
}

// Frames whose rows follow each other in both buffers are converted as one run, from the
// screen's first 32-byte boundary on: every start of the screen buffer within a vector, and
// frames of a few pixels, give what the plain loop gives row by row.
TEST_F(Conversion, ContiguousFramesAtEveryAlignmentMatchThePlainLoop)
{
    for (const int w : {1, 3, 7, 29}) {
        const int h = 3;
        std::vector<std::uint32_t> src(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = rgba((i * 37) & 255, (i * 91) & 255, 255 - (i & 255), i % 5 == 0 ? 77 : 255);
        ASSERT_TRUE(present::use_path(Path::scalar));
        std::vector<std::uint32_t> want(src.size());
        present::convert_frame(src.data(), w, want.data(), w * 4, w, h, ScreenOrder::bgr, 0xFF000000u);
        for (Path path : paths()) {
            ASSERT_TRUE(present::use_path(path));
            for (int shift = 0; shift < 8; ++shift) {
                std::vector<std::uint32_t> dst(src.size() + 16, 0x12345678u);
                present::convert_frame(src.data(), w, dst.data() + shift, w * 4, w, h, ScreenOrder::bgr, 0xFF000000u);
                for (std::size_t i = 0; i < dst.size(); ++i) {
                    const bool in = i >= std::size_t(shift) && i < shift + src.size();
                    ASSERT_EQ(dst[i], in ? want[i - shift] : 0x12345678u)
                        << path_name(path) << " width " << w << " shift " << shift << " word " << i;
                }
            }
        }
    }
}

} // namespace
