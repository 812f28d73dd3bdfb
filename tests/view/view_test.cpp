// The scaled view on the 2D path under SDL's dummy video driver: placement, every window
// pixel read back through the screen's own format, the mouse mapping, resizes pushed into
// SDL's queue, full-screen switches, screenshots and bad input.
#include <qel/qel.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/internal.h"
#include "core/present.h"
#include "util/sdl_env.h"
#include "util/view_support.h"
#include "view/view_scale.h"

namespace {

using qel::view::Fit;
using qel::view::Viewport;
using qeltest::read_pixel;
using qeltest::Rgb;

const char* fit_name(Fit f)
{
    switch (f) {
    case Fit::none: return "none";
    case Fit::integer: return "integer";
    case Fit::aspect: return "aspect";
    case Fit::stretch: return "stretch";
    }
    return "?";
}

struct Placement {
    int fb_w, fb_h, win_w, win_h;
    Fit fit;
    Viewport want;
};

std::string describe(const Placement& p)
{
    std::ostringstream s;
    s << p.fb_w << "x" << p.fb_h << " in " << p.win_w << "x" << p.win_h << " " << fit_name(p.fit);
    return s.str();
}

void expect_viewport(const Viewport& got, const Viewport& want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
}

// Worked out by hand from the placement rules.
const Placement kPlacements[] = {
    {320, 240, 1280, 960, Fit::integer, {0, 0, 1280, 960}},    // exactly 4x
    {320, 240, 1300, 970, Fit::integer, {10, 5, 1280, 960}},   // leftovers 20 and 10
    {320, 240, 1279, 960, Fit::integer, {159, 120, 960, 720}}, // one pixel short of 4x: 3x
    {480, 270, 1920, 1080, Fit::integer, {0, 0, 1920, 1080}},
    {320, 240, 200, 100, Fit::integer, {0, 0, 320, 240}},  // does not fit: 1x, cut
    {320, 240, 400, 100, Fit::integer, {40, 0, 320, 240}}, // wide enough only
    {640, 480, 1920, 1080, Fit::aspect, {240, 0, 1440, 1080}},
    {640, 480, 1000, 1000, Fit::aspect, {0, 125, 1000, 750}},
    {3, 7, 10, 10, Fit::aspect, {3, 0, 4, 10}}, // 30/7 rounds down
    {7, 3, 11, 11, Fit::aspect, {0, 3, 11, 4}},
    {320, 240, 100, 50, Fit::aspect, {17, 0, 66, 50}}, // smaller than the framebuffer
    {1000, 1, 3, 500, Fit::aspect, {0, 250, 3, 0}},    // too thin to show
    {320, 240, 1000, 10, Fit::stretch, {0, 0, 1000, 10}},
    {320, 240, 100, 50, Fit::none, {0, 0, 320, 240}},
    {10, 10, 100, 50, Fit::none, {0, 0, 10, 10}},
};

TEST(ViewPlacement, FollowsTheRulesForEverySizeAndFit)
{
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(describe(p));
        expect_viewport(qel::view::viewport_for(p.fb_w, p.fb_h, p.win_w, p.win_h, p.fit), p.want);
    }
}

class View : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qel::system::init_system()) << SDL_GetError(); }
    void TearDown() override
    {
        fb.reset();
        qel::system::stop_system();
    }

    void open(int fb_w, int fb_h, int win_w, int win_h, Fit fit, bool resizable = false)
    {
        fb.reset(qel::view::open_view(fb_w, fb_h, win_w, win_h, fit, resizable, false));
        ASSERT_NE(fb, nullptr);
        ASSERT_NE(dst_surf, nullptr);
        ASSERT_EQ(dst_surf, SDL_GetVideoSurface());
    }

    // Every pixel of `screen` is what a view placed at `v` showing `shown` must show.
    static void expect_picture(SDL_Surface* screen, const qel::video::Surface& shown, const Viewport& v)
    {
        long wrong = 0;
        std::ostringstream first;
        for (int y = 0; y < screen->h; ++y)
            for (int x = 0; x < screen->w; ++x) {
                const Rgb got = read_pixel(screen, x, y), want = qeltest::expected_view_pixel(shown, v, x, y);
                const bool bar = want.r == 0 && want.g == 0 && want.b == 0;
                const int tolerance = bar ? 0 : 1;
                if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
                    std::abs(got.b - want.b) > tolerance) {
                    if (wrong++ == 0)
                        first << "first at " << x << "," << y << ": got " << got.r << "," << got.g << "," << got.b
                              << " want " << want.r << "," << want.g << "," << want.b;
                }
            }
        EXPECT_EQ(wrong, 0) << wrong << " of " << screen->w * screen->h << " pixels differ; " << first.str();
    }

    // Opens the window of `p`, presents a patterned framebuffer and checks every pixel.
    void expect_shown(const Placement& p);

    std::unique_ptr<qel::video::Surface> fb;
};

// The table's cases small enough to read back whole, and more odd leftovers.
const Placement kShown[] = {
    {32, 24, 128, 96, Fit::integer, {0, 0, 128, 96}},
    {32, 24, 131, 101, Fit::integer, {1, 2, 128, 96}},
    {32, 24, 20, 10, Fit::integer, {0, 0, 32, 24}},
    {32, 24, 60, 10, Fit::integer, {14, 0, 32, 24}},
    {64, 48, 193, 108, Fit::aspect, {24, 0, 144, 108}},
    {64, 48, 100, 120, Fit::aspect, {0, 22, 100, 75}},
    {64, 48, 50, 30, Fit::aspect, {5, 0, 40, 30}},
    {32, 24, 70, 50, Fit::integer, {3, 1, 64, 48}}, // 2x
    {16, 12, 50, 40, Fit::integer, {1, 2, 48, 36}}, // 3x
    {30, 20, 97, 61, Fit::stretch, {0, 0, 97, 61}},
    {8, 4, 15, 4, Fit::stretch, {0, 0, 15, 4}}, // 2x with a short last run: the row ends mid-store
    {8, 4, 31, 4, Fit::stretch, {0, 0, 31, 4}}, // 4x likewise
    {30, 20, 97, 61, Fit::none, {0, 0, 30, 20}},
    {30, 20, 20, 10, Fit::none, {0, 0, 30, 20}},
    {480, 270, 1920, 1080, Fit::integer, {0, 0, 1920, 1080}},
    {640, 480, 1920, 1080, Fit::aspect, {240, 0, 1440, 1080}},
};

using Path = qel::detail::simd::Path;
const Path kPaths[] = {Path::scalar, Path::sse2, Path::avx2};

std::string path_name(Path path)
{
    switch (path) {
    case Path::scalar: return "scalar";
    case Path::sse2: return "sse2";
    case Path::avx2: return "avx2";
    }
    return "?";
}

TEST_F(View, ShowsEveryWindowPixelByTheSamplingRule)
{
    // On every code path the row conversion has here, the widening on its fastest.
    namespace present = qel::detail::present;
    const Path start = present::current_path();
    for (Path path : kPaths)
        if (present::use_path(path))
            for (const Placement& p : kShown) {
                SCOPED_TRACE(describe(p) + " converted on " + path_name(path));
                expect_shown(p);
                if (HasFailure())
                    break;
            }
    present::use_path(start);
}

TEST_F(View, WidensToTheSamePixelsOnEveryPath)
{
    // On every code path the widening has here, the conversion on its fastest: each window
    // pixel by the sampling rule, and every screen byte the same as on the scalar path.
    namespace scale = qel::view::detail;
    const Path start = scale::current_path();
    for (const Placement& p : kShown) {
        std::vector<Uint8> scalar_screen;
        for (Path path : kPaths) {
            if (!scale::use_path(path))
                continue;
            EXPECT_EQ(scale::current_path(), path);
            SCOPED_TRACE(describe(p) + " widened on " + path_name(path));
            expect_shown(p);
            const Uint8* pixels = static_cast<const Uint8*>(dst_surf->pixels);
            std::vector<Uint8> screen(pixels, pixels + static_cast<std::size_t>(dst_surf->pitch) * dst_surf->h);
            if (path == Path::scalar)
                scalar_screen = screen;
            else
                EXPECT_TRUE(screen == scalar_screen) << "the screen differs from the scalar path's";
        }
        if (HasFailure())
            break;
    }
    EXPECT_TRUE(scale::use_path(Path::scalar)); // always there
    scale::use_path(start);
}

void View::expect_shown(const Placement& p)
{
    {
        open(p.fb_w, p.fb_h, p.win_w, p.win_h, p.fit);
        EXPECT_EQ(dst_surf->w, p.win_w);
        EXPECT_EQ(dst_surf->h, p.win_h);
        EXPECT_EQ(qel::system::width, p.win_w);
        EXPECT_EQ(qel::system::height, p.win_h);
        auto pattern = qeltest::patterned_framebuffer(p.fb_w, p.fb_h);
        // The framebuffer open_view made starts all zero: a black window.
        ASSERT_TRUE(qel::view::present(*fb));
        expect_picture(dst_surf, *fb, p.want);
        ASSERT_TRUE(qel::view::present(*pattern));
        expect_viewport(qel::view::viewport(), p.want);
        expect_picture(dst_surf, *pattern, p.want);
    }
}

TEST_F(View, ShowsAFramebufferOfAnotherSizeAndFollowsTheFit)
{
    open(32, 24, 100, 80, Fit::integer);
    auto small = qeltest::patterned_framebuffer(9, 7);
    expect_viewport(qel::view::viewport(), {2, 4, 96, 72}); // the size open_view made
    ASSERT_TRUE(qel::view::present(*small));
    expect_viewport(qel::view::viewport(), {0, 1, 99, 77}); // 11x: the size presented
    expect_picture(dst_surf, *small, {0, 1, 99, 77});

    qel::view::set_fit(Fit::stretch);
    EXPECT_EQ(qel::view::fit(), Fit::stretch);
    expect_viewport(qel::view::viewport(), {0, 0, 100, 80}); // at once
    int fx = -1, fy = -1;
    ASSERT_TRUE(qel::view::window_to_framebuffer(99, 0, &fx, &fy));
    EXPECT_EQ(fx, 8);
    EXPECT_EQ(fy, 0);
    ASSERT_TRUE(qel::view::present(*small));
    expect_picture(dst_surf, *small, {0, 0, 100, 80});
}

// Screens of other formats: the fast conversion for 32-bit R,G,B and B,G,R orders, SDL's
// fill and blit for the rest. Either way the picture must be what SDL's own fill-black and
// per-pixel-alpha blit of the scaled framebuffer gives, within 1 per channel. The formats
// reach present() by pointing dst_surf at an off-screen surface, as system_test does.
struct ScreenFormat {
    const char* name;
    int bpp;
    Uint32 r, g, b, a;
};

void PrintTo(const ScreenFormat& f, std::ostream* os)
{
    *os << f.name;
}

class ViewFormats : public ::testing::TestWithParam<ScreenFormat> {};

TEST_P(ViewFormats, MatchSdlsBlendOfTheScaledPicture)
{
    const ScreenFormat f = GetParam();
    constexpr int kW = 45, kH = 31;
    ASSERT_TRUE(qel::system::init_system());
    std::unique_ptr<qel::video::Surface> fb(qel::view::open_view(13, 9, kW, kH, Fit::stretch, false, false));
    auto pattern = qeltest::patterned_framebuffer(13, 9);

    // The reference: the stretched picture built here, raw R,G,B,A, blitted by SDL.
    std::vector<Uint32> scaled(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            scaled[y * kW + x] = pattern->buffer[(y * 9 / kH) * 13 + x * 13 / kW];
    SDL_Surface* raw =
        SDL_CreateRGBSurfaceFrom(scaled.data(), kW, kH, 32, kW * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, kW, kH, f.bpp, f.r, f.g, f.b, f.a);
    SDL_Surface* reference = SDL_CreateRGBSurface(SDL_SWSURFACE, kW, kH, f.bpp, f.r, f.g, f.b, f.a);
    ASSERT_TRUE(raw && screen && reference) << SDL_GetError();
    SDL_SetAlpha(raw, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
    SDL_FillRect(reference, nullptr, 0);
    SDL_BlitSurface(raw, nullptr, reference, nullptr);

    SDL_Surface* real_screen = dst_surf;
    dst_surf = screen;
    EXPECT_TRUE(qel::view::present(*pattern));
    dst_surf = real_screen;

    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb got = read_pixel(screen, x, y), want = read_pixel(reference, x, y);
            ASSERT_NEAR(got.r, want.r, 1) << "red at " << x << "," << y;
            ASSERT_NEAR(got.g, want.g, 1) << "green at " << x << "," << y;
            ASSERT_NEAR(got.b, want.b, 1) << "blue at " << x << "," << y;
        }
    SDL_FreeSurface(reference);
    SDL_FreeSurface(screen);
    SDL_FreeSurface(raw);
    fb.reset();
    qel::system::stop_system();
}

INSTANTIATE_TEST_SUITE_P(Formats, ViewFormats,
                         ::testing::Values(ScreenFormat{"xrgb8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
                                           ScreenFormat{"xbgr8888", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
                                           ScreenFormat{"argb8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                                           ScreenFormat{"rgbx8888", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0},
                                           ScreenFormat{"rgb888", 24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
                                           ScreenFormat{"rgb565", 16, 0xF800, 0x07E0, 0x001F, 0}),
                         [](const ::testing::TestParamInfo<ScreenFormat>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(View, MapsEveryWindowPixelBackToTheFramebufferPixelItShows)
{
    const Placement cases[] = {
        {7, 5, 23, 17, Fit::integer, {1, 1, 21, 15}}, {7, 5, 23, 17, Fit::aspect, {0, 0, 23, 16}},
        {7, 5, 23, 17, Fit::stretch, {0, 0, 23, 17}}, {7, 5, 5, 4, Fit::none, {0, 0, 7, 5}},
        {7, 5, 5, 4, Fit::integer, {0, 0, 7, 5}},
    };
    for (const Placement& p : cases) {
        SCOPED_TRACE(describe(p));
        open(p.fb_w, p.fb_h, p.win_w, p.win_h, p.fit);
        // Opaque and all different, so that each screen colour names one framebuffer pixel.
        for (int i = 0; i < p.fb_w * p.fb_h; ++i)
            fb->buffer[i] = qel::QEL_RGB(static_cast<unsigned char>(10 + i), 200, 100);
        ASSERT_TRUE(qel::view::present(*fb));
        for (int y = -1; y <= p.win_h; ++y)
            for (int x = -1; x <= p.win_w; ++x) {
                int fx = -7, fy = -7;
                const bool mapped = qel::view::window_to_framebuffer(x, y, &fx, &fy);
                const bool in_window = x >= 0 && y >= 0 && x < p.win_w && y < p.win_h;
                const bool in_picture =
                    x >= p.want.x && y >= p.want.y && x < p.want.x + p.want.width && y < p.want.y + p.want.height;
                ASSERT_EQ(mapped, in_window && in_picture) << "at " << x << "," << y;
                if (!mapped) {
                    EXPECT_EQ(fx, -7);
                    EXPECT_EQ(fy, -7);
                    if (in_window) {
                        EXPECT_EQ(read_pixel(dst_surf, x, y).g, 0) << "a bar at " << x << "," << y;
                    }
                    continue;
                }
                EXPECT_EQ(fx, (x - p.want.x) * p.fb_w / p.want.width) << "at " << x << "," << y;
                EXPECT_EQ(fy, (y - p.want.y) * p.fb_h / p.want.height) << "at " << x << "," << y;
                EXPECT_EQ(read_pixel(dst_surf, x, y).r, 10 + fy * p.fb_w + fx) << "shown at " << x << "," << y;
            }
    }
    int only_x = -1;
    EXPECT_TRUE(qel::view::window_to_framebuffer(0, 0, &only_x, nullptr)); // outputs may be null
    EXPECT_EQ(only_x, 0);
}

SDL_Event resize_event(int w, int h)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_VIDEORESIZE;
    e.resize.w = w;
    e.resize.h = h;
    return e;
}

// Drains the queue with procEvent: a resize is a record of kind 0.
void drain()
{
    qel::event::Event ev;
    while (ev.procEvent())
        EXPECT_EQ(ev.type, qel::event::QEL_EVENT_NONE);
}

TEST_F(View, AResizeTakesEffectAtTheNextPresent)
{
    open(32, 24, 64, 48, Fit::integer, true);
    auto pattern = qeltest::patterned_framebuffer(32, 24);
    SDL_Event e = resize_event(200, 150);
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    drain();
    int w = 0, h = 0;
    ASSERT_TRUE(qel::view::resized(&w, &h));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
    EXPECT_EQ(dst_surf->w, 64); // not before the present
    expect_viewport(qel::view::viewport(), {0, 0, 64, 48});

    ASSERT_TRUE(qel::view::present(*pattern));
    EXPECT_FALSE(qel::view::resized(nullptr, nullptr));
    ASSERT_EQ(dst_surf, SDL_GetVideoSurface());
    EXPECT_EQ(dst_surf->w, 200);
    EXPECT_EQ(dst_surf->h, 150);
    EXPECT_EQ(qel::system::width, 200);
    EXPECT_EQ(qel::system::height, 150);
    EXPECT_EQ(fb->width, 32); // the framebuffer stays as it is
    expect_viewport(qel::view::viewport(), {4, 3, 192, 144});
    expect_picture(dst_surf, *pattern, {4, 3, 192, 144});

    // Of several resizes the last counts; a size under 1 is not one.
    for (SDL_Event r : {resize_event(90, 30), resize_event(0, 50), resize_event(70, 50)})
        ASSERT_EQ(SDL_PushEvent(&r), 0);
    drain();
    ASSERT_TRUE(qel::view::present(*pattern));
    EXPECT_EQ(dst_surf->w, 70);
    EXPECT_EQ(dst_surf->h, 50);
    expect_picture(dst_surf, *pattern, {3, 1, 64, 48});
}

// The largest window opens; a resize past it, pushed or replayed from a recording, is taken
// as one to it in that direction (SDL would abort, crash, or take gigabytes), and the view
// goes on presenting.
TEST_F(View, TheLargestWindowOpensAndLargerResizesAreTakenAsIt)
{
    SCOPED_TRACE(qeltest::sdl_implementation());
    const int kMax = qel::view::kMaxWindowSide;
    ASSERT_EQ(kMax, 8192);
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{kMax, 16}, Size{16, kMax}}) {
        open(8, 4, s.w, s.h, Fit::stretch);
        EXPECT_EQ(dst_surf->w, s.w);
        EXPECT_EQ(dst_surf->h, s.h);
        EXPECT_GE(dst_surf->pitch, s.w * 4);
        auto pattern = qeltest::patterned_framebuffer(8, 4);
        ASSERT_TRUE(qel::view::present(*pattern));
        expect_picture(dst_surf, *pattern, {0, 0, s.w, s.h});
        fb.reset();
    }

    open(32, 24, 64, 48, Fit::integer, true);
    auto pattern = qeltest::patterned_framebuffer(32, 24);
    struct Resize {
        int w, h;  // asked for
        Size want; // what the window becomes
    };
    const Resize resizes[] = {
        {INT_MAX, 40, {kMax, 40}},
        {40, INT_MAX, {40, kMax}},
        {65535, 30, {kMax, 30}},
        {20000, 100, {kMax, 100}},
        {16384, 16, {kMax, 16}},
        {kMax + 1, 8, {kMax, 8}},
        {kMax, 9, {kMax, 9}},
        {70, 50, {70, 50}},
        {INT_MAX, INT_MAX, {kMax, kMax}}, // the one a damaged recording held
        {64, 48, {64, 48}},
    };
    for (const Resize& r : resizes) {
        SCOPED_TRACE(std::to_string(r.w) + " x " + std::to_string(r.h));
        SDL_Event e = resize_event(r.w, r.h);
        ASSERT_EQ(SDL_PushEvent(&e), 0);
        drain();
        int w = 0, h = 0;
        ASSERT_TRUE(qel::view::resized(&w, &h));
        EXPECT_EQ(w, r.want.w);
        EXPECT_EQ(h, r.want.h);
        ASSERT_TRUE(qel::view::present(*pattern));
        ASSERT_EQ(dst_surf, SDL_GetVideoSurface());
        EXPECT_EQ(dst_surf->w, r.want.w);
        EXPECT_EQ(dst_surf->h, r.want.h);
        const Viewport v = qel::view::viewport_for(32, 24, r.want.w, r.want.h, Fit::integer);
        if (static_cast<long long>(r.want.w) * r.want.h <= 1 << 20) {
            expect_picture(dst_surf, *pattern, v);
        } else { // 64 M pixels: the corners and the centre
            for (const int x : {0, r.want.w / 2, r.want.w - 1})
                for (const int y : {0, r.want.h / 2, r.want.h - 1}) {
                    const Rgb got = read_pixel(dst_surf, x, y), want = qeltest::expected_view_pixel(*pattern, v, x, y);
                    EXPECT_NEAR(got.r, want.r, 1) << x << "," << y;
                    EXPECT_NEAR(got.g, want.g, 1) << x << "," << y;
                    EXPECT_NEAR(got.b, want.b, 1) << x << "," << y;
                }
        }
    }

    // Replayed: a recording of a resize the window could not have, taken as the largest.
    const std::string file = ::testing::TempDir() + "qel_view_resize_" + std::to_string(getpid()) + ".rec";
    ASSERT_TRUE(qel::input::startRecording(file));
    SDL_Event e = resize_event(INT_MAX, 50);
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    drain();
    qel::input::stopRecording();
    ASSERT_TRUE(qel::view::present(*pattern));
    EXPECT_EQ(dst_surf->w, kMax);
    e = resize_event(64, 48);
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    drain();
    ASSERT_TRUE(qel::view::present(*pattern));
    ASSERT_EQ(dst_surf->w, 64);
    ASSERT_TRUE(qel::input::startReplay(file));
    drain();
    std::remove(file.c_str());
    int w = 0, h = 0;
    ASSERT_TRUE(qel::view::resized(&w, &h)) << "the replayed resize";
    EXPECT_EQ(w, kMax);
    EXPECT_EQ(h, 50);
    ASSERT_TRUE(qel::view::present(*pattern));
    EXPECT_EQ(dst_surf->w, kMax);
    EXPECT_EQ(dst_surf->h, 50);
    qel::input::stopReplay();
}

// When SDL cannot set the size a resize asks for (here it runs out of memory: the process
// may map only a little more than it has), the window it had is set again and the view goes
// on presenting there; a resize SDL can make still goes through afterwards. In a child
// process of its own, whose address space is capped; its exit code names the step that failed.
TEST(ViewModes, AFailedResizeKeepsTheWindowItHad)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory cannot live under an address-space cap";
#endif
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr)
        GTEST_SKIP() << "valgrind keeps an address space of its own";
    const char* steps[] = {"done",
                           "init_system",
                           "the first present",
                           "capping the address space",
                           "the present after the failed resize",
                           "the window after the failed resize",
                           "the picture after the failed resize",
                           "a resize that fits"};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!qel::system::init_system())
            _exit(1);
        qel::video::Surface* fb = qel::view::open_view(32, 24, 64, 48, Fit::integer, true, false);
        auto pattern = qeltest::patterned_framebuffer(32, 24);
        if (!qel::view::present(*pattern))
            _exit(2);
        // What the process maps now and 64 MB more: an 8192 x 8192 screen takes 256 MB.
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
        const rlimit limit = {cap, cap};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        SDL_Event e = resize_event(8192, 8192);
        SDL_PushEvent(&e);
        qel::event::Event ev;
        while (ev.procEvent()) {
        }
        if (!qel::view::present(*pattern))
            _exit(4);
        if (dst_surf == nullptr || dst_surf != SDL_GetVideoSurface() || dst_surf->w != 64 || dst_surf->h != 48 ||
            qel::system::width != 64 || qel::system::height != 48)
            _exit(5);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const Rgb got = read_pixel(dst_surf, x, y);
                const Rgb want = qeltest::expected_view_pixel(*pattern, {0, 0, 64, 48}, x, y);
                if (std::abs(got.r - want.r) > 1 || std::abs(got.g - want.g) > 1 || std::abs(got.b - want.b) > 1)
                    _exit(6);
            }
        e = resize_event(100, 80);
        SDL_PushEvent(&e);
        while (ev.procEvent()) {
        }
        if (!qel::view::present(*pattern) || dst_surf->w != 100 || dst_surf->h != 80)
            _exit(7);
        delete fb;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    EXPECT_EQ(code, 0) << "failed at " << (code >= 0 && code < 8 ? steps[code] : "?") << " on "
                       << qeltest::sdl_implementation();
}

// A full-screen switch of the 2D window at a size SDL 1.2's 16-bit pitch cannot hold (the
// client set the size globals): one SDL makes a screen whose rows overlap (20000 pixels of 4
// bytes, a pitch of 14464), the other none. The view writes nothing into either (the ASan
// build sees every byte past the screen), and presents again once a switch gives a screen
// that holds its rows.
TEST_F(View, NeverWritesIntoAScreenWhoseRowsDoNotFitItsPitch)
{
    SCOPED_TRACE(qeltest::sdl_implementation());
    open(32, 24, 64, 48, Fit::integer);
    auto pattern = qeltest::patterned_framebuffer(32, 24);
    ASSERT_TRUE(qel::view::present(*pattern));
    qel::detail::window_switch_full = false; // as in a fresh process
    qel::system::width = 20000;
    qel::system::height = 100;
    qel::system::toggle_fullscreen();
    if (dst_surf != nullptr) {
        EXPECT_LT(dst_surf->pitch, 20000 * 4) << "the screen this test is about";
    }
    EXPECT_FALSE(qel::view::present(*pattern));
    EXPECT_FALSE(qel::view::render(*pattern));
    EXPECT_FALSE(qel::view::save_window(::testing::TempDir() + "qel_view_pitch_" + std::to_string(getpid()) + ".png"));
    qel::system::width = 64;
    qel::system::height = 48;
    qel::system::toggle_fullscreen();
    ASSERT_NE(dst_surf, nullptr) << SDL_GetError();
    ASSERT_TRUE(qel::view::present(*pattern));
    expect_picture(dst_surf, *pattern, {0, 0, 64, 48});
}

TEST_F(View, AWindowThatIsNotResizableIgnoresResizes)
{
    open(32, 24, 64, 48, Fit::integer, false);
    SDL_Event e = resize_event(200, 150);
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    drain();
    EXPECT_FALSE(qel::view::resized(nullptr, nullptr));
    ASSERT_TRUE(qel::view::present(*fb));
    EXPECT_EQ(dst_surf->w, 64);
    EXPECT_EQ(dst_surf->h, 48);
}

TEST_F(View, StaysAResizableViewThroughFullScreenSwitches)
{
    open(32, 24, 64, 48, Fit::integer, true);
    auto pattern = qeltest::patterned_framebuffer(32, 24);
    qel::system::toggle_fullscreen();
    ASSERT_NE(dst_surf, nullptr) << SDL_GetError();
    EXPECT_NE(dst_surf->flags & SDL_FULLSCREEN, 0u);
    SDL_Event e = resize_event(100, 100); // full screen: ignored
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    drain();
    EXPECT_FALSE(qel::view::resized(nullptr, nullptr));
    ASSERT_TRUE(qel::view::present(*pattern));
    const Viewport full = qel::view::viewport_for(32, 24, dst_surf->w, dst_surf->h, Fit::integer);
    expect_viewport(qel::view::viewport(), full);
    expect_picture(dst_surf, *pattern, full);

    qel::system::toggle_fullscreen();
    ASSERT_NE(dst_surf, nullptr) << SDL_GetError();
    EXPECT_EQ(dst_surf->flags & SDL_FULLSCREEN, 0u);
    e = resize_event(100, 100); // a window again: resizable
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    drain();
    ASSERT_TRUE(qel::view::present(*pattern));
    EXPECT_EQ(dst_surf->w, 100);
    expect_picture(dst_surf, *pattern, {2, 14, 96, 72});
}

TEST_F(View, SavesWhatTheWindowShows)
{
    open(16, 12, 50, 40, Fit::aspect);
    auto pattern = qeltest::patterned_framebuffer(16, 12);
    ASSERT_TRUE(qel::view::present(*pattern));
    const std::string png = ::testing::TempDir() + "qel_view_window.png";
    ASSERT_TRUE(qel::view::save_window(png));
    qel::video::Surface saved;
    ASSERT_EQ(saved.loadImage(png), 1);
    ASSERT_EQ(saved.width, 50);
    ASSERT_EQ(saved.height, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            const Rgb s = read_pixel(dst_surf, x, y);
            ASSERT_EQ(saved.buffer[y * 50 + x],
                      qel::QEL_RGB(static_cast<unsigned char>(s.r), static_cast<unsigned char>(s.g),
                                   static_cast<unsigned char>(s.b)))
                << "at " << x << "," << y;
        }
    std::remove(png.c_str());

    const std::string jpg = ::testing::TempDir() + "qel_view_window.jpg";
    EXPECT_TRUE(qel::view::save_window(jpg));
    std::remove(jpg.c_str());
    EXPECT_FALSE(qel::view::save_window(::testing::TempDir() + "qel_view_window.bmp"));
    EXPECT_FALSE(qel::view::save_window(::testing::TempDir() + "no/such/folder/window.png"));
}

TEST_F(View, CaptionsTheWindow)
{
    open(16, 12, 32, 24, Fit::integer);
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "[qel]");
    qel::view::set_caption("paint - 4x");
    SDL_WM_GetCaption(&title, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "paint - 4x");
}

TEST_F(View, RefusesWhatCannotBeShown)
{
    open(16, 12, 32, 24, Fit::integer);
    auto pattern = qeltest::patterned_framebuffer(16, 12);
    ASSERT_TRUE(qel::view::present(*pattern));

    qel::video::Surface no_pixels;
    no_pixels.width = 16;
    no_pixels.height = 12;
    no_pixels.bytes_per_pixel = 4;
    std::unique_ptr<qel::video::Surface> three(new qel::video::Surface);
    three->createSurface(16, 12, 3);
    std::unique_ptr<qel::video::Surface> empty(qel::video::newSurface(16, 12));
    empty->width = 0;
    for (const qel::video::Surface* bad : {&no_pixels, three.get(), empty.get()}) {
        EXPECT_FALSE(qel::view::present(*bad));
        EXPECT_FALSE(qel::view::render(*bad));
    }
    // Nothing was shown, and the size last presented still counts.
    expect_picture(dst_surf, *pattern, {0, 0, 32, 24});
    expect_viewport(qel::view::viewport(), {0, 0, 32, 24});
}

TEST(ViewErrors, BadSizesAndMissingStartUpThrowAndLeaveNothingOpen)
{
    struct Case {
        int fb_w, fb_h, win_w, win_h;
        const char* words;
    };
    const Case cases[] = {
        {0, 10, 64, 48, "framebuffer size 0 x 10"},
        {10, -1, 64, 48, "framebuffer size 10 x -1"},
        {10, 10, 0, 48, "window size 0 x 48"},
        {10, 10, 64, -5, "window size 64 x -5"},
        {100000, 100000, 64, 48, "no memory"},
        {65536, 32768, 64, 48, "no memory"},
        // Past the largest view window, 8192 x 8192, whatever SDL would make of it.
        {10, 10, 8193, 48, "window size 8193 x 48 is over the largest a view window can have, 8192 x 8192"},
        {10, 10, 48, 8193, "window size 48 x 8193 is over the largest"},
        {10, 10, 16384, 16, "window size 16384 x 16 is over the largest"},
        {10, 10, 20000, 100, "window size 20000 x 100 is over the largest"},
        {10, 10, 100000, 100000, "window size 100000 x 100000 is over the largest"},
        {10, 10, INT_MAX, INT_MAX, "window size 2147483647 x 2147483647 is over the largest"},
    };
    auto message_of = [](const Case& c, bool gl) -> std::string {
        try {
            delete qel::view::open_view(c.fb_w, c.fb_h, c.win_w, c.win_h, Fit::integer, true, gl);
        } catch (qel::Exception& e) {
            return e.message;
        }
        return "(nothing thrown)";
    };

    const Case fine{10, 10, 64, 48, "init_system"};
    EXPECT_NE(message_of(fine, false).find("init_system"), std::string::npos);
    ASSERT_TRUE(qel::system::init_system());
    for (const Case& c : cases)
        for (bool gl : {false, true}) {
            SCOPED_TRACE(std::string(c.words) + (gl ? " (OpenGL)" : " (2D)"));
            EXPECT_NE(message_of(c, gl).find(c.words), std::string::npos) << message_of(c, gl);
            EXPECT_EQ(SDL_GetVideoSurface(), nullptr);
        }
    // SDL's dummy video driver has no OpenGL: the window cannot be opened.
    try {
        delete qel::view::open_view(10, 10, 64, 48, Fit::integer, false, true);
        ADD_FAILURE() << "an OpenGL window opened on the dummy driver";
    } catch (qel::Exception& e) {
        EXPECT_NE(e.message.find("SDL could not open a window of 64 x 48"), std::string::npos) << e.message;
    }
    EXPECT_EQ(SDL_GetVideoSurface(), nullptr);

    // With no window open every call declines.
    std::unique_ptr<qel::video::Surface> fb(qel::video::newSurface(10, 10));
    EXPECT_FALSE(qel::view::present(*fb));
    const Viewport none = qel::view::viewport();
    EXPECT_EQ(none.width, 0);
    EXPECT_FALSE(qel::view::window_to_framebuffer(0, 0, nullptr, nullptr));
    EXPECT_FALSE(qel::view::save_window(::testing::TempDir() + "qel_view_none.png"));
    EXPECT_FALSE(qel::view::set_vsync(false));

    // stop_system closes the view: a window from an earlier start-up is gone.
    fb.reset(qel::view::open_view(10, 10, 64, 48, Fit::integer, false, false));
    EXPECT_TRUE(qel::view::present(*fb));
    qel::system::stop_system();
    ASSERT_TRUE(qel::system::init_system());
    EXPECT_FALSE(qel::view::present(*fb));
    EXPECT_FALSE(qel::view::window_to_framebuffer(0, 0, nullptr, nullptr));
    qel::system::stop_system();
}

} // namespace
