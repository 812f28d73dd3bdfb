// The scaled view on a real OpenGL context (Mesa on an X server such as Xvfb), against the
// 2D path: for the same framebuffer, window and fit, the OpenGL view's back buffer read
// with glReadPixels must hold the 2D view's screen pixels within 1 per channel. Both views
// run here on the X11 video driver, one after the other in the same process.
#include <qel/qel.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/internal.h"
#include "util/sdl_env.h"
#include "util/strict.h"
#include "util/view_support.h"

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

using qel::view::Fit;
using qel::view::Viewport;
using qeltest::Rgb;

// A picture top row first.
struct Picture {
    int w = 0, h = 0;
    std::vector<Rgb> px;
    Rgb at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

Picture read_screen(SDL_Surface* s)
{
    Picture p{s->w, s->h, {}};
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            p.px.push_back(qeltest::read_pixel(s, x, y));
    return p;
}

Picture read_back_buffer(int w, int h)
{
    std::vector<unsigned char> raw(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    Picture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* c = &raw[(static_cast<std::size_t>(h - 1 - y) * w + x) * 4];
            p.px.push_back({c[0], c[1], c[2]});
        }
    return p;
}

Picture of_surface(const qel::video::Surface& s)
{
    Picture p{s.width, s.height, {}};
    for (int i = 0; i < s.width * s.height; ++i) {
        unsigned char c[4];
        std::memcpy(c, &s.buffer[i], 4);
        p.px.push_back({c[0], c[1], c[2]});
    }
    return p;
}

void expect_same(const Picture& got, const Picture& want, int tolerance)
{
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    long wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x) {
            const Rgb g = got.at(x, y), w = want.at(x, y);
            if (std::abs(g.r - w.r) > tolerance || std::abs(g.g - w.g) > tolerance || std::abs(g.b - w.b) > tolerance) {
                if (wrong++ == 0)
                    first << "first at " << x << "," << y << ": got " << g.r << "," << g.g << "," << g.b << " want "
                          << w.r << "," << w.g << "," << w.b;
            }
        }
    EXPECT_EQ(wrong, 0) << wrong << " of " << got.w * got.h << " pixels differ; " << first.str();
}

// What the window shows after the 2D view presents `fb` this way.
Picture two_d_picture(const qel::video::Surface& fb, int win_w, int win_h, Fit fit)
{
    EXPECT_TRUE(qel::system::init_system());
    std::unique_ptr<qel::video::Surface> own(
        qel::view::open_view(fb.width, fb.height, win_w, win_h, fit, false, false));
    EXPECT_TRUE(qel::view::present(fb));
    Picture p = read_screen(dst_surf);
    qel::system::stop_system();
    return p;
}

class ViewGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_OR_SKIP(qeltest::have_display(),
                            "no X display (DISPLAY is unset): the OpenGL tests need one, such as Xvfb");
    }
    void TearDown() override
    {
        fb.reset();
        if (started)
            qel::system::stop_system();
    }
    void open_gl(int fb_w, int fb_h, int win_w, int win_h, Fit fit, bool resizable = false)
    {
        ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
        started = true;
        fb.reset(qel::view::open_view(fb_w, fb_h, win_w, win_h, fit, resizable, true));
        ASSERT_NE(qel::gl::front, nullptr);
        ASSERT_EQ(qel::gl::front, SDL_GetVideoSurface());
        ASSERT_NE(qel::gl::front->flags & SDL_OPENGL, 0u);
    }
    void expect_gl_shows(const qel::video::Surface& shown, const Picture& want)
    {
        ASSERT_TRUE(qel::view::render(shown));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        expect_same(read_back_buffer(qel::gl::front->w, qel::gl::front->h), want, 1);
    }
    std::unique_ptr<qel::video::Surface> fb;
    bool started = false;
};

// A resize pushed into SDL's queue and drained with procEvent.
void push_resize(int w, int h)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_VIDEORESIZE;
    e.resize.w = w;
    e.resize.h = h;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    qel::event::Event ev;
    while (ev.procEvent()) {
    }
}

struct Case {
    int fb_w, fb_h, win_w, win_h;
    Fit fit;
};

TEST_F(ViewGl, BackBufferEqualsTheTwoDPathsScreen)
{
    const Case cases[] = {
        {480, 270, 1920, 1080, Fit::integer}, {640, 480, 1920, 1080, Fit::aspect}, {320, 240, 1279, 961, Fit::integer},
        {64, 48, 193, 108, Fit::aspect},      {64, 48, 100, 120, Fit::aspect},     {64, 48, 50, 30, Fit::aspect},
        {30, 20, 997, 613, Fit::stretch},     {30, 20, 97, 61, Fit::none},         {32, 24, 20, 10, Fit::integer},
        {7, 3, 1900, 1000, Fit::stretch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fb_w) + "x" + std::to_string(c.fb_h) + " in " + std::to_string(c.win_w) + "x" +
                     std::to_string(c.win_h));
        auto pattern = qeltest::patterned_framebuffer(c.fb_w, c.fb_h);
        const Picture want = two_d_picture(*pattern, c.win_w, c.win_h, c.fit);
        open_gl(c.fb_w, c.fb_h, c.win_w, c.win_h, c.fit);
        expect_gl_shows(*pattern, want);
        fb.reset();
        qel::system::stop_system();
        started = false;
        if (HasFailure())
            return;
    }
}

TEST_F(ViewGl, PresentSwapsAndSaveWindowGivesThePicture)
{
    auto pattern = qeltest::patterned_framebuffer(40, 30);
    const Picture want = two_d_picture(*pattern, 130, 95, Fit::aspect);
    open_gl(40, 30, 130, 95, Fit::aspect);
    ASSERT_TRUE(qel::view::present(*pattern));
    const std::string png = ::testing::TempDir() + "qel_view_gl_window.png";
    ASSERT_TRUE(qel::view::save_window(png));
    qel::video::Surface saved;
    ASSERT_EQ(saved.loadImage(png), 1);
    std::remove(png.c_str());
    expect_same(of_surface(saved), want, 1);

    // The client's OpenGL state is as it was: a plain clear still reaches the whole window.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const Picture cleared = read_back_buffer(130, 95);
    EXPECT_EQ(cleared.at(129, 94).g, 255);
    EXPECT_EQ(cleared.at(0, 0).r, 0);
}

TEST_F(ViewGl, FollowsAResizeAVsyncRequestAndFullScreenSwitches)
{
    open_gl(32, 24, 64, 48, Fit::integer, true);
    auto pattern = qeltest::patterned_framebuffer(32, 24);
    ASSERT_TRUE(qel::view::present(*pattern));

    push_resize(300, 200);
    ASSERT_TRUE(qel::view::present(*pattern));
    ASSERT_EQ(qel::gl::front, SDL_GetVideoSurface());
    EXPECT_EQ(qel::gl::front->w, 300);
    EXPECT_EQ(qel::gl::front->h, 200);
    EXPECT_EQ(qel::system::width, 300);
    const Viewport v = qel::view::viewport();
    EXPECT_EQ(v.x, 22); // 8x: 256 x 192
    EXPECT_EQ(v.y, 4);
    EXPECT_EQ(v.width, 256);
    EXPECT_EQ(v.height, 192);
    Picture want{300, 200, {}};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            want.px.push_back(qeltest::expected_view_pixel(*pattern, {22, 4, 256, 192}, x, y));
    expect_gl_shows(*pattern, want);

    // Vertical sync sets the mode again: the picture (and its texture) must survive that.
    const bool granted = qel::view::set_vsync(true);
    int reported = -1;
    SDL_GL_GetAttribute(SDL_GL_SWAP_CONTROL, &reported);
    EXPECT_EQ(granted, reported == 1) << "set_vsync's answer is the driver's";
    ASSERT_EQ(qel::gl::front, SDL_GetVideoSurface());
    EXPECT_EQ(qel::gl::front->w, 300);
    expect_gl_shows(*pattern, want);
    qel::view::set_vsync(false);

    // Full screen and back: still the view, resizable again, the viewport following the
    // screen's size (qel::gl's switch keeps the full-screen size for the window).
    for (int round = 0; round < 2; ++round) {
        qel::gl::toggle_fullscreen();
        ASSERT_NE(qel::gl::front, nullptr) << SDL_GetError();
        EXPECT_EQ((qel::gl::front->flags & SDL_FULLSCREEN) != 0, round == 0);
        if (!qeltest::sdl_is_compat()) { // sdl12-compat does not report SDL_RESIZABLE in the flags
            EXPECT_EQ((qel::gl::front->flags & SDL_RESIZABLE) != 0, round == 1);
        }
        Picture now{qel::gl::front->w, qel::gl::front->h, {}};
        const Viewport nv = qel::view::viewport_for(32, 24, now.w, now.h, Fit::integer);
        for (int y = 0; y < now.h; ++y)
            for (int x = 0; x < now.w; ++x)
                now.px.push_back(qeltest::expected_view_pixel(*pattern, nv, x, y));
        expect_gl_shows(*pattern, now);
    }
    push_resize(90, 70); // a window again: resizable
    ASSERT_TRUE(qel::view::present(*pattern));
    EXPECT_EQ(qel::gl::front->w, 90);
    EXPECT_EQ(qel::gl::front->h, 70);
}

TEST_F(ViewGl, TheTwoDWindowIsResizableAgainAfterFullScreen)
{
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    started = true;
    fb.reset(qel::view::open_view(20, 10, 100, 50, Fit::integer, true, false));
    // sdl12-compat does not report SDL_RESIZABLE in the screen's flags; classic SDL does.
    const bool flags_tell = !qeltest::sdl_is_compat();
    if (flags_tell) {
        EXPECT_NE(dst_surf->flags & SDL_RESIZABLE, 0u);
    }
    for (int round = 0; round < 2; ++round) {
        qel::system::toggle_fullscreen();
        ASSERT_NE(dst_surf, nullptr) << SDL_GetError();
        if (flags_tell) {
            EXPECT_EQ((dst_surf->flags & SDL_RESIZABLE) != 0, round == 1);
        }
    }
    push_resize(120, 60);
    ASSERT_TRUE(qel::view::present(*fb));
    EXPECT_EQ(dst_surf->w, 120);
    EXPECT_EQ(dst_surf->h, 60);
}

// On the X11 driver, 2D and OpenGL: a window past the largest a view window can have is
// refused before SDL is asked (its X11 driver would end the process with an X error, or leave
// a view that presents nothing), a larger resize is taken as one to the bound, and a full-
// screen switch to a size SDL 1.2's 16-bit pitch cannot hold leaves nothing written.
TEST_F(ViewGl, WindowsPastTheBoundAreRefusedAndLargerResizesTakenAsIt)
{
    const int kMax = qel::view::kMaxWindowSide;
    struct Size {
        int w, h;
    };
    for (const bool gl : {false, true}) {
        SCOPED_TRACE(std::string(gl ? "OpenGL" : "2D") + " on " + qeltest::sdl_implementation());
        ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
        started = true;
        for (const Size s : {Size{kMax + 1, 48}, Size{48, kMax + 1}, Size{20000, 100}, Size{65535, 65535}}) {
            std::string message;
            try {
                delete qel::view::open_view(32, 24, s.w, s.h, Fit::integer, true, gl);
            } catch (qel::Exception& e) {
                message = e.message;
            }
            EXPECT_NE(message.find("is over the largest a view window can have, 8192 x 8192"), std::string::npos)
                << s.w << " x " << s.h << ": " << message;
            EXPECT_EQ(SDL_GetVideoSurface(), nullptr);
        }
        fb.reset(qel::view::open_view(32, 24, 64, 48, Fit::integer, true, gl));
        auto pattern = qeltest::patterned_framebuffer(32, 24);
        ASSERT_TRUE(qel::view::present(*pattern));
        struct Resize {
            int w, h;
            Size want;
        };
        for (const Resize r :
             {Resize{INT_MAX, 40, {kMax, 40}}, Resize{20000, 100, {kMax, 100}}, Resize{65535, 30, {kMax, 30}},
              Resize{30, 65535, {30, kMax}}, Resize{70, 50, {70, 50}}}) {
            SCOPED_TRACE(std::to_string(r.w) + " x " + std::to_string(r.h));
            push_resize(r.w, r.h);
            int w = 0, h = 0;
            ASSERT_TRUE(qel::view::resized(&w, &h));
            EXPECT_EQ(w, r.want.w);
            EXPECT_EQ(h, r.want.h);
            ASSERT_TRUE(qel::view::render(*pattern));
            SDL_Surface* screen = gl ? qel::gl::front : dst_surf;
            ASSERT_EQ(screen, SDL_GetVideoSurface());
            ASSERT_EQ(screen->w, r.want.w);
            ASSERT_EQ(screen->h, r.want.h);
            const Viewport v = qel::view::viewport_for(32, 24, r.want.w, r.want.h, Fit::integer);
            Picture want{r.want.w, r.want.h, {}};
            for (int y = 0; y < r.want.h; ++y)
                for (int x = 0; x < r.want.w; ++x)
                    want.px.push_back(qeltest::expected_view_pixel(*pattern, v, x, y));
            expect_same(gl ? read_back_buffer(r.want.w, r.want.h) : read_screen(screen), want, 1);
            ASSERT_TRUE(qel::view::present(*pattern));
        }
        if (!gl) {
            qel::detail::window_switch_full = false; // as in a fresh process
            qel::system::width = 20000;
            qel::system::height = 100;
            qel::system::toggle_fullscreen();
            if (dst_surf != nullptr) {
                EXPECT_LT(dst_surf->pitch, 20000 * 4) << "a screen whose rows overlap";
            }
            EXPECT_FALSE(qel::view::present(*pattern));
            qel::system::width = 64;
            qel::system::height = 48;
            qel::system::toggle_fullscreen();
            ASSERT_NE(dst_surf, nullptr) << SDL_GetError();
            ASSERT_TRUE(qel::view::present(*pattern));
            EXPECT_EQ(dst_surf->w, 64);
        }
        fb.reset();
        qel::system::stop_system();
        started = false;
    }
}

// Resizes the 2D view's X window from outside, as a window manager would, and drains SDL's
// queue with SDL_PollEvent until SDL reports the resize; false when it never does.
bool resize_from_outside(int w, int h)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    Window target = qeltest::sdl_is_compat() ? info.info.x11.window : info.info.x11.wmwindow;
    XResizeWindow(display, target, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(display, False);
    XCloseDisplay(display);

    bool seen = false;
    for (int tries = 0; tries < 200 && !seen; ++tries) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            seen = seen || e.type == SDL_VIDEORESIZE;
        if (!seen)
            SDL_Delay(10);
    }
    return seen;
}

// A real resize, as the X server reports it, passes SDL's event filter: the view notices it
// even when the client drains the queue with SDL_PollEvent itself.
TEST_F(ViewGl, NoticesARealResizeDrainedWithSdlPollEvent)
{
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    started = true;
    fb.reset(qel::view::open_view(20, 10, 100, 50, Fit::integer, true, false));
    ASSERT_TRUE(qel::view::present(*fb));
    QEL_REQUIRE_OR_SKIP(resize_from_outside(160, 90),
                        "the X server reported no resize to " << qeltest::sdl_implementation());
    int w = 0, h = 0;
    ASSERT_TRUE(qel::view::resized(&w, &h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 90);
    ASSERT_TRUE(qel::view::present(*fb));
    EXPECT_EQ(dst_surf->w, 160);
    EXPECT_EQ(dst_surf->h, 90);
}

// A real resize past the largest view window (the X server allows windows of up to 32767
// pixels) is taken as one to the bound: the window is set back to 8192 pixels wide.
TEST_F(ViewGl, ARealResizePastTheBoundIsTakenAsIt)
{
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    started = true;
    fb.reset(qel::view::open_view(20, 10, 100, 50, Fit::integer, true, false));
    ASSERT_TRUE(qel::view::present(*fb));
    QEL_REQUIRE_OR_SKIP(resize_from_outside(9000, 40),
                        "the X server reported no resize to " << qeltest::sdl_implementation());
    int w = 0, h = 0;
    ASSERT_TRUE(qel::view::resized(&w, &h));
    EXPECT_EQ(w, qel::view::kMaxWindowSide);
    EXPECT_EQ(h, 40);
    ASSERT_TRUE(qel::view::present(*fb));
    EXPECT_EQ(dst_surf->w, qel::view::kMaxWindowSide);
    EXPECT_EQ(dst_surf->h, 40);
    EXPECT_GE(dst_surf->pitch, dst_surf->w * 4);
}

} // namespace
