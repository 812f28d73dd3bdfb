// Colours, pixels, surfaces and the error class: no window needed.
#include <qel/qel.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Pins down the byte order of packed pixels and who owns a Surface's memory, reading and writing
// the public fields directly. The size tests cover what createSurface refuses and what
// detail::surfaceBytes accepts around the limit of INT_MAX bytes. The value tests build surfaces
// with numbered, then copy, move or store them, and check the outcome with expect_numbered and
// expect_empty, so that a shared, lost or stale buffer shows as a wrong pixel, pointer or field.
// Where a test holds a raw buffer that no Surface owns, it releases it itself with std::free.
TEST(QelRgb, BytesInMemoryAreRgbThenOpaqueAlpha)
{
    const std::uint32_t pixel = qel::QEL_RGB(0x12, 0x34, 0x56);
    unsigned char bytes[4];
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
    // Compares raw storage, so r, g, b and a must be the first four bytes of Color, in that order.
    std::memcpy(&word, &c, 4);
    EXPECT_EQ(word, qel::QEL_RGB(10, 20, 30));
}

TEST(QelColor, WithoutStagingSurfaceGivesTheColoursOwnComponents)
{
    // The components expected below are for a null qel::video::s, so a test in the same process
    // that left it set would stop this one here.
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
    for (int i = 0; i < 640 * 480 * 4; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    // The caller owns what newSurface returns; with owns_buffer 1, deleting the record releases
    // the pixels too.
    delete s;
}

// Geometries that must be refused, leaving the surface as it was: negative sizes, and
// byte counts beyond 2147483647 -- including those whose 32-bit product would wrap to a
// small positive number (65536 x 65537 x 4 wraps to 262144).
struct BadGeometry {
    int width, height, bpp;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BadGeometry's
// namespace; otherwise a failing parameter is printed as raw bytes.
void PrintTo(const BadGeometry& g, std::ostream* os)
{
    *os << g.width << "x" << g.height << "x" << g.bpp;
}

class CreateSurfaceRefuses : public ::testing::TestWithParam<BadGeometry> {};

TEST_P(CreateSurfaceRefuses, ThrowsAndChangesNothing)
{
    const BadGeometry g = GetParam();
    qel::video::Surface s;
    // Starts from a valid 2 x 3 surface so that a refusal coming after some fields were already
    // changed would show below.
    s.createSurface(2, 3, 4);
    std::uint32_t* before = s.buffer;
    try {
        s.createSurface(g.width, g.height, g.bpp);
        // FAIL records the failure and returns from the test; by default it throws nothing, so the
        // handler below does not see it.
        FAIL() << "no exception for " << g.width << "x" << g.height << "x" << g.bpp;
    } catch (qel::Exception& e) {
        EXPECT_EQ(e.message, "Could not allocate Memory!");
    }
    EXPECT_EQ(s.buffer, before);
    EXPECT_EQ(s.width, 2);
    EXPECT_EQ(s.height, 3);
    EXPECT_EQ(s.bytes_per_pixel, 4);
}

// 46341 x 46341 is 2147488281, just 4634 past the limit. INT_MAX cubed is near 2^93, too large
// even for a 64-bit product, and INT_MIN x -1 has a positive product, so each factor's sign
// matters, not just the result's.
INSTANTIATE_TEST_SUITE_P(Geometries, CreateSurfaceRefuses,
                         ::testing::Values(BadGeometry{-1, 10, 4}, BadGeometry{10, -1, 4}, BadGeometry{10, 10, -4},
                                           BadGeometry{65536, 65537, 4}, BadGeometry{46341, 46341, 1},
                                           BadGeometry{INT_MAX, INT_MAX, INT_MAX}, BadGeometry{INT_MIN, -1, 4}));

// The check createSurface makes, on its own: the allocation of a count that passes may
// still fail on a small machine, which is not the check's concern.
TEST(Surface, ByteCountCheckAcceptsEverythingUpToTheLargestInt)
{
    struct Case {
        int width, height, bpp;
        bool fits;
        int bytes;
    };
    // INT_MAX x 0 x 4 must pass with 0 bytes although width times bytes per pixel alone is past
    // the limit: only the full product counts.
    const Case cases[] = {
        {0, 0, 0, true, 0},
        {640, 480, 4, true, 640 * 480 * 4},
        {INT_MAX, 1, 1, true, INT_MAX}, // the largest count there is
        {1, INT_MAX, 1, true, INT_MAX},
        {1, 1, INT_MAX, true, INT_MAX},
        {46340, 46340, 1, true, 46340 * 46340}, // the largest square
        {23170, 23170, 4, true, 23170 * 23170 * 4},
        {INT_MAX, 1, 2, false, 0},
        {46341, 46341, 1, false, 0},
        {65536, 65537, 4, false, 0}, // wraps to 262144 in 32 bits
        {65536, 32768, 1, false, 0}, // 2^31: one past the largest
        {INT_MAX, INT_MAX, INT_MAX, false, 0},
        {INT_MAX, 0, 4, true, 0},
        {-1, 10, 4, false, 0},
        {10, -1, 4, false, 0},
        {10, 10, -1, false, 0},
        {INT_MIN, -1, 4, false, 0},
    };
    for (const Case& c : cases) {
        // A marker that no accepted case yields, showing that a refused geometry leaves the output
        // argument unwritten.
        int bytes = -123;
        EXPECT_EQ(qel::video::detail::surfaceBytes(c.width, c.height, c.bpp, bytes), c.fits)
            << c.width << "x" << c.height << "x" << c.bpp;
        EXPECT_EQ(bytes, c.fits ? c.bytes : -123) << c.width << "x" << c.height << "x" << c.bpp;
    }
}

// ---- Value semantics --------------------------------------------------------------------

qel::video::Surface numbered(int w, int h)
{
    qel::video::Surface s;
    s.createSurface(w, h, 4);
    // Each pixel depends on its index: pixel 5 is 0x05000005, pixel 201 is 0x010000C9. Pixel 0 is
    // 0, so a merely zeroed buffer differs only from pixel 1 on.
    for (int i = 0; i < w * h; ++i)
        s.buffer[i] = 0x01000000u * static_cast<std::uint32_t>(i % 200) + static_cast<std::uint32_t>(i);
    // Nonzero, unlike a fresh surface, so that a copy or move that forgets this field is noticed.
    s.reserved = 9;
    return s;
}

// The formula must stay the same as in numbered. A failing ASSERT leaves only this helper, not the
// calling test, which carries on.
void expect_numbered(const qel::video::Surface& s, int w, int h)
{
    ASSERT_NE(s.buffer, nullptr);
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
    EXPECT_EQ(s.bytes_per_pixel, 4);
    EXPECT_EQ(s.reserved, 9);
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(s.buffer[i], 0x01000000u * static_cast<std::uint32_t>(i % 200) + static_cast<std::uint32_t>(i))
            << "pixel " << i;
}

// The state of a default-constructed Surface: owns_buffer is 1 even though there is nothing to
// own.
void expect_empty(const qel::video::Surface& s)
{
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(s.owns_buffer, 1);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.bytes_per_pixel, 0);
    EXPECT_EQ(s.reserved, 0);
}

TEST(SurfaceValue, CopyOfAnOwnerOwnsItsOwnPixels)
{
    const qel::video::Surface original = numbered(7, 5);
    qel::video::Surface constructed(original);
    qel::video::Surface assigned = numbered(2, 2); // its buffer goes when assigned over
    assigned = original;
    for (qel::video::Surface* copy : {&constructed, &assigned}) {
        expect_numbered(*copy, 7, 5);
        EXPECT_EQ(copy->owns_buffer, 1);
        EXPECT_NE(copy->buffer, original.buffer);
        // Marks pixel 0, which was 0. If the two copies shared a buffer, the second pass would
        // fail on it; if they shared the original's, the check after the loop would.
        copy->buffer[0] = 0xFFFFFFFFu;
    }
    expect_numbered(original, 7, 5); // untouched by writes into the copies
    // The reference names the same object, so an assignment that released its old buffer before
    // copying would lose the pixels, including the mark written above.
    const qel::video::Surface& same = assigned;
    assigned = same; // onto itself: nothing lost
    EXPECT_EQ(assigned.buffer[0], 0xFFFFFFFFu);
}

TEST(SurfaceValue, CopyOfAViewIsAnotherView)
{
    std::uint32_t memory[6] = {1, 2, 3, 4, 5, 6};
    qel::video::Surface view;
    // Has to be cleared by hand, since a new Surface starts as an owner and its destructor would
    // then free stack memory.
    view.owns_buffer = 0;
    view.buffer = memory;
    view.width = 3;
    view.height = 2;
    view.bytes_per_pixel = 4;
    {
        qel::video::Surface copy(view);
        qel::video::Surface assigned;
        assigned = view;
        for (const qel::video::Surface* c : {&copy, &assigned}) {
            EXPECT_EQ(c->owns_buffer, 0);
            EXPECT_EQ(c->buffer, memory);
            EXPECT_EQ(c->width, 3);
            EXPECT_EQ(c->height, 2);
        }
    } // neither frees the stack memory (ASan and the allocator would object)
    EXPECT_EQ(memory[5], 6u);
}

TEST(SurfaceValue, MoveHandsTheBufferOverAndLeavesTheSourceEmpty)
{
    qel::video::Surface source = numbered(4, 3);
    std::uint32_t* pixels = source.buffer;
    qel::video::Surface moved(std::move(source));
    EXPECT_EQ(moved.buffer, pixels);
    expect_numbered(moved, 4, 3);
    expect_empty(source);

    qel::video::Surface target = numbered(9, 9); // its buffer goes when moved over
    target = std::move(moved);
    EXPECT_EQ(target.buffer, pixels);
    expect_numbered(target, 4, 3);
    expect_empty(moved);
    // std::vector moves elements on growth only if that cannot throw; otherwise it copies a
    // copyable type, here duplicating every pixel buffer.
    static_assert(std::is_nothrow_move_constructible<qel::video::Surface>::value,
                  "vectors must move surfaces, not copy them");
}

TEST(SurfaceValue, AGrowingVectorKeepsEverySurface)
{
    std::vector<qel::video::Surface> surfaces;
    for (int i = 1; i <= 40; ++i) {
        surfaces.push_back(numbered(i, 3));
        // The argument refers to an element of the same vector, so it must be copied before a
        // reallocation gives up the old storage.
        if (i % 5 == 0)
            surfaces.push_back(surfaces.front()); // copies too, while the vector reallocates
    }
    std::vector<qel::video::Surface> copy = surfaces;
    // Shifts the remaining surfaces down by move assignment and destroys the last ten slots; the
    // vector copied beforehand must not notice.
    surfaces.erase(surfaces.begin(), surfaces.begin() + 10);
    int i = 1;
    for (std::size_t n = 0; n < copy.size(); ++n) {
        // Every sixth entry is a copy of the first: indices 0 to 4 have widths 1 to 5, index 5 has
        // width 1, and index 6 goes on with width 6. That is why i stands still on copies.
        const bool is_copy_of_first = n > 0 && n % 6 == 5;
        expect_numbered(copy[n], is_copy_of_first ? 1 : i, 3);
        if (!is_copy_of_first)
            ++i;
    }
    // Two owners of one buffer would free it twice, so all 48 entries are compared pairwise.
    for (std::size_t a = 0; a < copy.size(); ++a)
        for (std::size_t b = a + 1; b < copy.size(); ++b)
            ASSERT_NE(copy[a].buffer, copy[b].buffer);
}

TEST(SurfaceValue, CopyOfASurfaceWithoutPixelsHasNone)
{
    qel::video::Surface empty;
    empty.width = 5; // a size without a buffer copies as it is
    qel::video::Surface copy(empty);
    EXPECT_EQ(copy.buffer, nullptr);
    EXPECT_EQ(copy.width, 5);
    qel::video::Surface broken;
    broken.createSurface(1, 1, 4);
    broken.width = -1; // no byte count to copy by
    try {
        qel::video::Surface never(broken);
        FAIL() << "copied a surface of width -1";
    } catch (qel::Exception& e) {
        EXPECT_EQ(e.message, "Could not allocate Memory!");
    }
}

TEST(Surface, SecondCreateGivesNewZeroedBufferAndKeepsTheOld)
{
    qel::video::Surface s;
    s.createSurface(4, 4, 4);
    // Kept because the second createSurface replaces the pointer without freeing the first 64
    // bytes, which would otherwise leak.
    std::uint32_t* old = s.buffer;
    old[0] = 0xDEADBEEF;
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
    // Sixteen pixels from the C allocator, matching the std::free at the end; index 15 below is
    // the last one.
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

TEST(Exception, IsNotAStdException)
{
    bool std_caught = false, qel_caught = false;
    try {
        // The inner handler gets the first chance, so it would take the error if qel::Exception
        // derived from std::exception. Callers that catch only std::exception therefore miss the
        // library's errors.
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
    // Changing the source afterwards shows that the message is a string of its own, still valid
    // once the text it was made from is gone.
    text[0] = 'X';
    EXPECT_EQ(e.message, "something");
}

} // namespace
