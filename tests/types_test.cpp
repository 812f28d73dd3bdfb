// Colours, pixels, surfaces and the error class: no window needed.
#include <qel/qel.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <exception>

namespace {

TEST(QelRgb, BytesInMemoryAreRgbThenOpaqueAlpha)
{
    const std::uint32_t pixel = qel::QEL_RGB(0x12, 0x34, 0x56);
    unsigned char bytes[4];
    // Copying the bytes out shows the order in memory itself; the word compared at the end,
    // 0xFF563412, has that order only on a little-endian machine.
    std::memcpy(bytes, &pixel, 4);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x56);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(pixel, 0xFF563412u); // little-endian word: top byte alpha, bottom byte red
}

TEST(Color, IsOnePixelWithOpaqueAlpha)
{
    qel::Color c(10, 20, 30);
    EXPECT_EQ(c.r, 10);
    EXPECT_EQ(c.g, 20);
    EXPECT_EQ(c.b, 30);
    EXPECT_EQ(c.a, 255);
    std::uint32_t word;
    // The word matches only if r, g, b and a lie at offsets 0 to 3 in the order QEL_RGB uses: 10,
    // 20, 30, 255 reads as 0xFF1E140A.
    std::memcpy(&word, &c, 4);
    EXPECT_EQ(word, qel::QEL_RGB(10, 20, 30));
}

TEST(QelColor, WithoutStagingSurfaceGivesTheColoursOwnComponents)
{
    // The values expected below are for a null staging surface, so the test ends here if one is
    // set.
    ASSERT_EQ(qel::video::s, nullptr);
    qel::Color c(200, 100, 7);
    unsigned char r = 0, g = 0, b = 0;
    qel::QEL_COLOR(c, r, g, b);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 100);
    EXPECT_EQ(b, 7);
}

TEST(Surface, ConstructedEmpty)
{
    qel::video::Surface s;
    EXPECT_EQ(s.owns_buffer, 1);
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.bytes_per_pixel, 0);
    EXPECT_EQ(s.reserved, 0);
}

TEST(Surface, NewSurfaceIsZeroFilled)
{
    qel::video::Surface* s = qel::video::newSurface(640, 480);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 640);
    EXPECT_EQ(s->height, 480);
    EXPECT_EQ(s->bytes_per_pixel, 4);
    EXPECT_EQ(s->owns_buffer, 1);
    EXPECT_EQ(s->reserved, 0);
    ASSERT_NE(s->buffer, nullptr);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(s->buffer);
    // ASSERT ends the test at the first bad byte; EXPECT could report up to 1228800 of them.
    for (int i = 0; i < 640 * 480 * 4; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    // The caller owns the object newSurface returns, and deleting it also releases the pixels,
    // since owns_buffer is 1.
    delete s;
}

// Geometries that must be refused, leaving the surface as it was: negative sizes, and
// byte counts beyond 2147483647 -- including those whose 32-bit product would wrap to a
// small positive number (65536 x 65537 x 4 wraps to 262144).
struct BadGeometry {
    int width, height, bpp;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadGeometry; without it a failing parameter is shown as raw bytes.
void PrintTo(const BadGeometry& g, std::ostream* os)
{
    *os << g.width << "x" << g.height << "x" << g.bpp;
}

class CreateSurfaceRefuses : public ::testing::TestWithParam<BadGeometry> {};

TEST_P(CreateSurfaceRefuses, ThrowsAndChangesNothing)
{
    const BadGeometry g = GetParam();
    qel::video::Surface s;
    // Start from a valid surface with a buffer, so that a refusal which had already overwritten a
    // field or the pointer would show below.
    s.createSurface(2, 3, 4);
    std::uint32_t* before = s.buffer;
    try {
        s.createSurface(g.width, g.height, g.bpp);
        // FAIL returns from the test, so the checks after the handler run only when the exception
        // came.
        FAIL() << "no exception for " << g.width << "x" << g.height << "x" << g.bpp;
    } catch (qel::Exception& e) {
        EXPECT_EQ(e.message, "Could not allocate Memory!");
    }
    EXPECT_EQ(s.buffer, before);
    EXPECT_EQ(s.width, 2);
    EXPECT_EQ(s.height, 3);
    EXPECT_EQ(s.bytes_per_pixel, 4);
}

INSTANTIATE_TEST_SUITE_P(Geometries, CreateSurfaceRefuses,
                         ::testing::Values(BadGeometry{-1, 10, 4}, BadGeometry{10, -1, 4},
                                           BadGeometry{10, 10, -4}, BadGeometry{65536, 65537, 4},
                                           BadGeometry{46341, 46341, 1}, BadGeometry{INT_MAX, INT_MAX, INT_MAX},
                                           BadGeometry{INT_MIN, -1, 4}));

TEST(Surface, LargestCountThatFitsIsAccepted)
{
    // 2147483647 bytes is the ceiling; just under it must not be refused for its size
    // (the allocation itself may still fail on a small machine, and then throws).
    qel::video::Surface s;
    try {
        EXPECT_TRUE(s.createSurface(INT_MAX, 1, 1));
        EXPECT_EQ(s.width, INT_MAX);
    } catch (qel::Exception& e) {
        EXPECT_EQ(e.message, "Could not allocate Memory!");
    }
}

TEST(Surface, SecondCreateGivesNewZeroedBufferAndKeepsTheOld)
{
    qel::video::Surface s;
    s.createSurface(4, 4, 4);
    std::uint32_t* old = s.buffer;
    old[0] = 0xDEADBEEF;
    // 8 x 2 needs the same 64 bytes as 4 x 4, yet a new buffer is made. The old one is not freed,
    // so a caller must keep its pointer, as done above.
    s.createSurface(8, 2, 4);
    EXPECT_NE(s.buffer, old);
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.height, 2);
    EXPECT_EQ(s.buffer[0], 0u);
    EXPECT_EQ(old[0], 0xDEADBEEFu); // still ours to free
    std::free(old);
}

TEST(Surface, DestructorFreesOnlyOwnedBuffers)
{
    std::uint32_t* memory = static_cast<std::uint32_t*>(std::calloc(16, 4));
    {
        qel::video::Surface s;
        s.owns_buffer = 0;
        s.buffer = memory;
    }
    memory[15] = 7; // still allocated: writing is fine (ASan would object otherwise)
    EXPECT_EQ(memory[15], 7u);
    std::free(memory);
    qel::video::Surface empty; // null buffer: nothing to release
}

// The inner handler would take the exception first if it derived from std::exception; code that
// catches only that type misses this one.
TEST(Exception, IsNotAStdException)
{
    bool std_caught = false, qel_caught = false;
    try {
        try {
            qel::video::newSurface(-5, 5);
        } catch (std::exception&) {
            std_caught = true;
        }
    } catch (qel::Exception& e) {
        qel_caught = true;
        EXPECT_EQ(e.message, "Could not allocate Memory!");
    }
    EXPECT_FALSE(std_caught);
    EXPECT_TRUE(qel_caught);
}

TEST(Exception, CopiesItsText)
{
    std::string text = "something";
    qel::Exception e(text);
    // An exception that merely referred to the caller's string would now read "Xomething".
    text[0] = 'X';
    EXPECT_EQ(e.message, "something");
}

} // namespace
