// The 2D window path under SDL's dummy video driver: frames are presented for real and the
// screen surface's pixels are read back through its own pixel format.
#include <qel/qel.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/internal.h"
#include "core/present.h"
#include "util/capture.h"
#include "util/sdl_env.h"
#include "util/pixel.h"

namespace {

using qeltest::read_pixel;
using qeltest::Rgb;

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
        fb.reset(qel::system::init_surface(64, 48));
        ASSERT_NE(fb, nullptr);
    }
    void TearDown() override
    {
        fb.reset();
        qel::system::stop_system();
    }

    // Every screen pixel equals `expected` within `tolerance` per channel.
    void expect_screen(const std::function<Rgb(int x, int y)>& expected, int tolerance = 0)
    {
        SDL_Surface* screen = SDL_GetVideoSurface();
        ASSERT_NE(screen, nullptr);
        for (int y = 0; y < screen->h; ++y)
            for (int x = 0; x < screen->w; ++x) {
                const Rgb got = read_pixel(screen, x, y), want = expected(x, y);
                ASSERT_NEAR(got.r, want.r, tolerance) << "red at " << x << "," << y;
                ASSERT_NEAR(got.g, want.g, tolerance) << "green at " << x << "," << y;
                ASSERT_NEAR(got.b, want.b, tolerance) << "blue at " << x << "," << y;
            }
    }

    void fill(qel::video::Surface& s, std::uint32_t pixel)
    {
        for (int i = 0; i < s.width * s.height; ++i)
            s.buffer[i] = pixel;
    }

    std::unique_ptr<qel::video::Surface> fb;
};

using qeltest::rgba;

TEST(Implementation, RunsOnTheSdlItIsMeantTo)
{
    // The ".altsdl" runs load the other implementation at run time; make sure they really do.
    const bool built_against_compat = SDL_PATCHLEVEL >= 50;
    const bool expect_alt = std::getenv("QEL_EXPECT_ALT_SDL") != nullptr;
    EXPECT_EQ(qeltest::sdl_is_compat(), built_against_compat != expect_alt) << qeltest::sdl_implementation();
}

TEST_F(Window, OpensWithCaptionGlobalsAndStagingFormat)
{
    char* caption = nullptr;
    char* icon = nullptr;
    SDL_WM_GetCaption(&caption, &icon);
    ASSERT_NE(caption, nullptr);
    EXPECT_STREQ(caption, "[qel]");
    EXPECT_EQ(qel::system::width, 64);
    EXPECT_EQ(qel::system::height, 48);

    EXPECT_EQ(fb->width, 64);
    EXPECT_EQ(fb->height, 48);
    EXPECT_EQ(fb->bytes_per_pixel, 4);
    for (int i = 0; i < 64 * 48; ++i)
        ASSERT_EQ(fb->buffer[i], 0u);

    ASSERT_NE(copy_surf, nullptr);
    EXPECT_EQ(qel::video::s, copy_surf);
    EXPECT_EQ(dst_surf, SDL_GetVideoSurface());
    EXPECT_EQ(copy_surf->w, 64);
    EXPECT_EQ(copy_surf->h, 48);
    EXPECT_EQ(copy_surf->pitch, 64 * 4);
    const SDL_PixelFormat* f = copy_surf->format;
    EXPECT_EQ(f->BitsPerPixel, 32);
    EXPECT_EQ(f->Rmask, 0x000000FFu);
    EXPECT_EQ(f->Gmask, 0x0000FF00u);
    EXPECT_EQ(f->Bmask, 0x00FF0000u);
    EXPECT_EQ(f->Amask, 0xFF000000u);
}

TEST_F(Window, QelColorReadsThroughTheStagingFormat)
{
    qel::Color c(10, 20, 30);
    unsigned char r = 0, g = 0, b = 0;
    qel::QEL_COLOR(c, r, g, b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
}

TEST_F(Window, FreshSurfaceShowsBlackAndOpaqueRedShowsRed)
{
    SDL_FillRect(SDL_GetVideoSurface(), nullptr, SDL_MapRGB(SDL_GetVideoSurface()->format, 9, 99, 199));
    EXPECT_TRUE(qel::system::copy_surface(*fb)); // every byte 0: A = 0, nothing over black
    expect_screen([](int, int) { return Rgb{0, 0, 0}; });

    fill(*fb, qel::QEL_RGB(255, 0, 0));
    EXPECT_TRUE(qel::system::copy_surface(*fb));
    expect_screen([](int, int) { return Rgb{255, 0, 0}; });
}

TEST_F(Window, EachPixelIsItsColourScaledTowardBlackByAlpha)
{
    // One row per alpha, one column per colour; the two SDL implementations round the
    // blend differently by one.
    const unsigned alphas[] = {0, 1, 64, 127, 128, 200, 254, 255};
    const Rgb colours[] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 130, 250}, {90, 45, 180}};
    for (int y = 0; y < fb->height; ++y)
        for (int x = 0; x < fb->width; ++x) {
            const Rgb c = colours[x % 6];
            fb->buffer[y * fb->width + x] = rgba(c.r, c.g, c.b, alphas[y % 8]);
        }
    ASSERT_TRUE(qel::system::copy_surface(*fb));
    expect_screen(
        [&](int x, int y) {
            const Rgb c = colours[x % 6];
            const int a = static_cast<int>(alphas[y % 8]);
            return Rgb{c.r * a / 255, c.g * a / 255, c.b * a / 255};
        },
        1);
}

// Screen formats: copy_surface converts the common 32-bit ones itself and leaves the others
// to SDL. Either way a frame must look as SDL's own fill-black-then-blend-blit makes it, to
// within 1 per channel. The formats are given to copy_surface by pointing dst_surf at an
// off-screen surface of that format.
struct ScreenFormat {
    const char* name;
    int bpp;
    Uint32 r, g, b, a;
};

void PrintTo(const ScreenFormat& f, std::ostream* os)
{
    *os << f.name;
}

class ScreenFormats : public ::testing::TestWithParam<ScreenFormat> {};

TEST_P(ScreenFormats, FrameMatchesSdlsOwnBlendOverBlack)
{
    const ScreenFormat f = GetParam();
    constexpr int kW = 67; // not a multiple of the 4 or 8 pixels converted at a time
    ASSERT_TRUE(qel::system::init_system());
    // Opaque rows, then every alpha next to different ones, over colours covering each channel value.
    std::unique_ptr<qel::video::Surface> fb(qel::system::init_surface(kW, 256));
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < kW; ++x)
            fb->buffer[y * kW + x] = rgba((x * 4) & 255, (255 - x * 4) & 255, (x * 37 + y) & 255,
                                          y < 8 ? 255 : (y + x * 53) & 255); // opaque runs, then mixed

    SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, kW, 256, f.bpp, f.r, f.g, f.b, f.a);
    SDL_Surface* reference = SDL_CreateRGBSurface(SDL_SWSURFACE, kW, 256, f.bpp, f.r, f.g, f.b, f.a);
    SDL_Surface* client =
        SDL_CreateRGBSurfaceFrom(fb->buffer, kW, 256, 32, kW * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    ASSERT_TRUE(screen && reference && client) << SDL_GetError();
    SDL_FillRect(reference, nullptr, 0);
    SDL_BlitSurface(client, nullptr, reference, nullptr);

    // Every code path of the conversion in turn; they must give identical screens.
    namespace present = qel::detail::present;
    const present::Path start_path = present::current_path();
    std::vector<Uint8> first_screen;
    for (present::Path path : {present::Path::scalar, present::Path::sse2, present::Path::avx2}) {
        if (!present::use_path(path))
            continue;
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 1, 2, 3));
        SDL_Surface* real_screen = dst_surf;
        dst_surf = screen;
        EXPECT_TRUE(qel::system::copy_surface(*fb));
        dst_surf = real_screen;

        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < kW; ++x) {
                const Rgb got = read_pixel(screen, x, y), want = read_pixel(reference, x, y);
                ASSERT_NEAR(got.r, want.r, 1) << "red at " << x << "," << y;
                ASSERT_NEAR(got.g, want.g, 1) << "green at " << x << "," << y;
                ASSERT_NEAR(got.b, want.b, 1) << "blue at " << x << "," << y;
            }
        const Uint8* bytes = static_cast<const Uint8*>(screen->pixels);
        const std::vector<Uint8> now(bytes, bytes + screen->pitch * screen->h);
        if (first_screen.empty())
            first_screen = now;
        else
            EXPECT_EQ(now, first_screen) << "path " << static_cast<int>(path) << " differs from the scalar one";
    }
    present::use_path(start_path);
    SDL_FreeSurface(client);
    SDL_FreeSurface(reference);
    SDL_FreeSurface(screen);
    fb.reset();
    qel::system::stop_system();
}

INSTANTIATE_TEST_SUITE_P(Formats, ScreenFormats,
                         ::testing::Values(ScreenFormat{"xrgb8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
                                           ScreenFormat{"xbgr8888", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
                                           ScreenFormat{"argb8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                                           ScreenFormat{"rgbx8888", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0},
                                           ScreenFormat{"rgb888", 24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
                                           ScreenFormat{"rgb565", 16, 0xF800, 0x07E0, 0x001F, 0},
                                           ScreenFormat{"rgb555", 16, 0x7C00, 0x03E0, 0x001F, 0}),
                         [](const ::testing::TestParamInfo<ScreenFormat>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Window, PresentsWhateverBufferAndGeometryComesNext)
{
    // A second client surface of the window's size, presented in turn with the first: each
    // frame must show the surface handed over, not one seen before.
    std::unique_ptr<qel::video::Surface> other(qel::video::newSurface(64, 48));
    fill(*fb, qel::QEL_RGB(0, 0, 255));
    fill(*other, qel::QEL_RGB(0, 255, 0));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(qel::system::copy_surface(*other));
        expect_screen([](int, int) { return Rgb{0, 255, 0}; });
        ASSERT_TRUE(qel::system::copy_surface(*fb));
        expect_screen([](int, int) { return Rgb{0, 0, 255}; });
    }
    // Drawing into the same buffer between frames shows the new pixels.
    fb->buffer[5 * 64 + 7] = qel::QEL_RGB(1, 2, 3);
    ASSERT_TRUE(qel::system::copy_surface(*fb));
    expect_screen([](int x, int y) { return x == 7 && y == 5 ? Rgb{1, 2, 3} : Rgb{0, 0, 255}; });
}

TEST_F(Window, RefusesSurfacesOfAnotherGeometry)
{
    fill(*fb, qel::QEL_RGB(0, 0, 255));
    ASSERT_TRUE(qel::system::copy_surface(*fb));

    struct Geometry {
        int w, h, bpp;
    };
    for (const Geometry g : {Geometry{32, 48, 4}, Geometry{64, 24, 4}, Geometry{128, 48, 4}, Geometry{64, 96, 4},
                             Geometry{64, 48, 3}, Geometry{64, 48, 2}}) {
        qel::video::Surface wrong;
        wrong.createSurface(g.w, g.h, g.bpp);
        std::memset(wrong.buffer, 0xFF, static_cast<std::size_t>(g.w) * g.h * g.bpp);
        EXPECT_FALSE(qel::system::copy_surface(wrong)) << g.w << "x" << g.h << "x" << g.bpp;
        expect_screen([](int, int) { return Rgb{0, 0, 255}; }); // the last good frame stays
    }
}

TEST_F(Window, DirectMemoryPointerSurvivesCopySurfaceAndSwapShowsIt)
{
    void* before = qel::system::direct_system_memory();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before, copy_surf->pixels);

    qel::system::swap_memory(); // nothing drawn yet: black
    expect_screen([](int, int) { return Rgb{0, 0, 0}; });

    fill(*fb, qel::QEL_RGB(255, 0, 0));
    ASSERT_TRUE(qel::system::copy_surface(*fb));
    void* after = qel::system::direct_system_memory();
    EXPECT_EQ(after, before);

    std::uint32_t* pixels = static_cast<std::uint32_t*>(after);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            pixels[y * 64 + x] = x < 32 ? qel::QEL_RGB(0, 255, 0) : rgba(0, 0, 255, 128);
    qel::system::swap_memory();
    expect_screen([](int x, int) { return x < 32 ? Rgb{0, 255, 0} : Rgb{0, 0, 128}; }, 1);
}

TEST_F(Window, ToggleAsksForFullScreenFirstThenAWindow)
{
    qel::detail::window_switch_full = false; // as in a fresh process
    SDL_Surface* staging = copy_surf;
    ASSERT_EQ(dst_surf->flags & SDL_FULLSCREEN, 0u);
    qel::system::toggle_fullscreen();
    ASSERT_NE(dst_surf, nullptr);
    EXPECT_EQ(dst_surf, SDL_GetVideoSurface());
    EXPECT_NE(dst_surf->flags & SDL_FULLSCREEN, 0u);
    EXPECT_EQ(dst_surf->w, 64);
    EXPECT_EQ(dst_surf->h, 48);

    qel::system::toggle_fullscreen();
    ASSERT_NE(dst_surf, nullptr);
    EXPECT_EQ(dst_surf->flags & SDL_FULLSCREEN, 0u);
    EXPECT_EQ(copy_surf, staging);
    EXPECT_EQ(qel::video::s, staging);
    EXPECT_EQ(qel::system::width, 64);
    EXPECT_EQ(qel::system::height, 48);

    // Presenting works on the new screen surface.
    fill(*fb, qel::QEL_RGB(255, 255, 0));
    ASSERT_TRUE(qel::system::copy_surface(*fb));
    expect_screen([](int, int) { return Rgb{255, 255, 0}; });
}

// SDL 1.2 keeps a row's byte count in 16 bits: a 32-bit screen 20000 pixels wide gets a pitch
// of 14464 (one SDL; the other refuses the mode), with only height x 14464 bytes behind it.
// init_surface of that width fails for want of a staging surface but leaves SDL's screen as
// SDL made it; presenting the earlier window's surface must then write nothing into it (the
// fill and blit SDL would do write whole rows: the ASan build sees every byte past the end).
TEST_F(Window, NothingIsWrittenIntoAScreenWhoseRowsDoNotFitItsPitch)
{
    fill(*fb, qel::QEL_RGB(255, 0, 0));
    ASSERT_TRUE(qel::system::copy_surface(*fb));
    std::string thrown;
    qeltest::capture_stderr([&] {
        try {
            delete qel::system::init_surface(20000, 100);
        } catch (qel::Exception& e) {
            thrown = e.message;
        }
    });
    EXPECT_EQ(thrown, "Error could not create Generic Surface");
    SCOPED_TRACE(qeltest::sdl_implementation());
    if (dst_surf != nullptr) {
        EXPECT_LT(dst_surf->pitch, 20000 * 4) << "the screen this test is about";
    }
    EXPECT_FALSE(qel::system::copy_surface(*fb));
    qel::system::swap_memory();
    EXPECT_EQ(qel::system::direct_system_memory(), copy_surf->pixels) << "the staging surface stays";
}

TEST_F(Window, NullBufferStopsTheProgramWithItsAssertion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qel::video::Surface empty;
    EXPECT_DEATH(qel::system::copy_surface(empty), "copy_surface.*surface.buffer != 0");
}

TEST_F(Window, AfterStopNothingIsPresentedAndNothingCrashes)
{
    EXPECT_EQ(qel::system::stop_system(), 0);
    EXPECT_EQ(copy_surf, nullptr);
    EXPECT_EQ(dst_surf, nullptr);
    EXPECT_EQ(qel::video::s, nullptr);
    EXPECT_FALSE(qel::system::copy_surface(*fb));
    EXPECT_EQ(qel::system::direct_system_memory(), nullptr);
    qel::system::swap_memory();
    EXPECT_EQ(qel::system::stop_system(), 0); // twice: frees nothing, still 0

    qel::Color c(1, 2, 3);
    unsigned char r, g, b;
    qel::QEL_COLOR(c, r, g, b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 3);
}

TEST_F(Window, ANewRunAfterStopPresents)
{
    qel::system::stop_system();
    fb.reset();
    ASSERT_TRUE(qel::system::init_system());
    fb.reset(qel::system::init_surface(32, 16));
    fill(*fb, qel::QEL_RGB(0, 255, 255));
    ASSERT_TRUE(qel::system::copy_surface(*fb));
    expect_screen([](int, int) { return Rgb{0, 255, 255}; });
}

TEST(Clock, CountsMillisecondsSinceStart)
{
    ASSERT_TRUE(qel::system::init_system());
    const Uint32 start = qel::system::tick_system();
    SDL_Delay(30);
    const Uint32 later = qel::system::tick_system();
    EXPECT_GE(later - start, 30u);
    EXPECT_LT(later, 60000u); // counted from SDL's start, not from some epoch
    qel::system::stop_system();
}

TEST(CreateBuffer, MakesSurfacesInTheStagingFormat)
{
    ASSERT_TRUE(qel::system::init_system());
    SDL_Surface* b = qel::system::CreateBuffer(10, 7);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->w, 10);
    EXPECT_EQ(b->h, 7);
    EXPECT_EQ(b->format->Rmask, 0x000000FFu);
    EXPECT_EQ(b->format->Amask, 0xFF000000u);
    SDL_FreeSurface(b);
    qel::system::check_callbacks();
    qel::system::stop_system();
}

// Bytes the allocator has handed out and not had back.
std::size_t heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct InitFailure {
    const char* name;
    const char* video_driver;
    int width, height;
    const char* message;
};

void PrintTo(const InitFailure& f, std::ostream* os)
{
    *os << f.name << " (" << f.width << "x" << f.height << ", driver " << f.video_driver << ")";
}

class InitSurfaceFails : public ::testing::TestWithParam<InitFailure> {};

TEST_P(InitSurfaceFails, SaysWhyThrowsAndReleasesTheClientSurface)
{
    const InitFailure f = GetParam();
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const std::string driver_before = driver != nullptr ? driver : "";
    setenv("SDL_VIDEODRIVER", f.video_driver, 1);
    // A failed init_surface leaves the size globals as the last good window left them
    // (a test before this one in the same process may have opened one).
    const int width_before = qel::system::width, height_before = qel::system::height;
    qel::system::init_system(); // may fail for the unknown driver; init_surface must cope
    const std::size_t before = heap_in_use();
    std::string thrown;
    const std::string err = qeltest::capture_stderr([&] {
        try {
            qel::system::init_surface(f.width, f.height);
        } catch (qel::Exception& e) {
            thrown = e.message;
        }
    });
    EXPECT_EQ(thrown, f.message);
    EXPECT_EQ(err, std::string(f.message) + "\n");
    // The client surface's 8 MB of pixels went back (SDL's own bookkeeping is far smaller).
    EXPECT_LT(heap_in_use(), before + 1024 * 1024);
    EXPECT_EQ(dst_surf, nullptr);
    EXPECT_EQ(copy_surf, nullptr);
    EXPECT_EQ(qel::video::s, nullptr);
    EXPECT_EQ(qel::system::width, width_before);
    EXPECT_EQ(qel::system::height, height_before);
    qel::system::stop_system();
    if (driver != nullptr)
        setenv("SDL_VIDEODRIVER", driver_before.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, InitSurfaceFails,
    ::testing::Values(InitFailure{"NoMemory", "dummy", -1, 480, "Could not allocate Memory!"},
                      InitFailure{"NoMemoryForHugeGeometry", "dummy", 65536, 65537, "Could not allocate Memory!"},
                      InitFailure{"NoWindow", "no-such-driver", 1024, 2048, "Error could not create Generic Surface"}),
    [](const ::testing::TestParamInfo<InitFailure>& info) { return std::string(info.param.name); });

} // namespace
