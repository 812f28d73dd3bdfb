// The OpenGL presenter on a real OpenGL context (Mesa on an X server such as Xvfb): what
// draw_surface puts into the back buffer is read back with glReadPixels before the swap,
// and what swap_gl_buffers shows is read back from the X window.
//
// Precision: the attribute set asks for at least 5/6/5 bits of red, green and blue; on a
// 24-bit screen both SDL 1.2 implementations give 8 bits a channel, and every colour must
// come back exactly. On a screen with fewer bits the tolerance follows the bits the
// context reports.
//
// Each case expects a process of its own, as CTest runs them: the switch state lasts as
// long as the process.
#include <qel/qel.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "util/sdl_env.h"
#include "util/pixel.h"
#include "util/strict.h"

#include "core/internal.h"

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using qeltest::Rgb;

const Rgb kBackground{12, 200, 77}; // what the back buffer holds before a draw

// A pixel for every (x, y) that no shift of rows or columns reproduces; its four bytes,
// alpha included, take every value across a surface.
std::uint32_t pattern(int x, int y)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

using qeltest::rgba;

// The R, G, B bytes of a pixel in the library's (and GL_RGBA's) byte order.
Rgb rgb_of(std::uint32_t pixel)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &pixel, 4);
    return {bytes[0], bytes[1], bytes[2]};
}

std::unique_ptr<qel::video::Surface> patterned(int width, int height)
{
    std::unique_ptr<qel::video::Surface> s(qel::video::newSurface(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s->buffer[y * width + x] = pattern(x, y);
    return s;
}

void clear_back_buffer()
{
    glClearColor(kBackground.r / 255.0f, kBackground.g / 255.0f, kBackground.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Largest difference a channel may show after a trip through the framebuffer.
int channel_tolerance()
{
    GLint r = 0, g = 0, b = 0;
    glGetIntegerv(GL_RED_BITS, &r);
    glGetIntegerv(GL_GREEN_BITS, &g);
    glGetIntegerv(GL_BLUE_BITS, &b);
    const int bits = std::min({r, g, b});
    return bits >= 8 ? 0 : 256 >> bits;
}

// A picture read back, addressed as OpenGL counts: y from the bottom row.
struct Picture {
    int w = 0, h = 0;
    std::vector<Rgb> px;
    Rgb at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

// The current draw buffer (the back buffer; under sdl12-compat the framebuffer object
// that stands for it, which glReadBuffer(GL_BACK) cannot name, so the default is kept).
Picture read_back_buffer(int w, int h)
{
    std::vector<std::uint32_t> raw(static_cast<std::size_t>(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    Picture p{w, h, {}};
    p.px.reserve(raw.size());
    for (std::uint32_t v : raw)
        p.px.push_back(rgb_of(v));
    return p;
}

int channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = __builtin_ctzl(mask);
    const unsigned long top = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / top);
}

// What the X server shows in the SDL window, turned bottom-up like a Picture. Empty when
// the window cannot be read.
Picture read_window(int w, int h)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
        return {};
    if (info.info.x11.display != nullptr)
        XSync(info.info.x11.display, False); // the swap's drawing requests reach the server
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    Picture p;
    if (XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), AllPlanes, ZPixmap)) {
        p.w = w;
        p.h = h;
        p.px.resize(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned long v = XGetPixel(image, x, h - 1 - y);
                p.px[static_cast<std::size_t>(y) * w + x] = {channel(v, image->red_mask), channel(v, image->green_mask),
                                                             channel(v, image->blue_mask)};
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return p;
}

// Every pixel of `p` is `expected(x, y)` within `tolerance`; reports how many are not and
// the first of them.
void expect_picture(const Picture& p, const std::function<Rgb(int x, int y)>& expected, int tolerance)
{
    long wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const Rgb got = p.at(x, y), want = expected(x, y);
            if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
                std::abs(got.b - want.b) > tolerance) {
                if (wrong++ == 0)
                    first << "first at x " << x << ", row " << y << " from the bottom: got " << got.r << "," << got.g
                          << "," << got.b << " want " << want.r << "," << want.g << "," << want.b;
            }
        }
    EXPECT_EQ(wrong, 0) << wrong << " of " << p.w * p.h << " pixels differ; " << first.str();
}

// `surface`'s pattern with its top row on window row `top` (counted from the bottom, the
// rectangle covering rows top - height to top - 1) and its left column on column 0; the
// background everywhere else.
std::function<Rgb(int, int)> drawn_from(int top, int width, int height)
{
    return [=](int x, int y) {
        if (x < width && y < top && y >= top - height)
            return rgb_of(pattern(x, top - 1 - y));
        return kBackground;
    };
}

class Gl : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_OR_SKIP(qeltest::have_display(),
                            "no X display (DISPLAY is unset): the OpenGL tests need one, such as Xvfb");
        // What a case before this one in the same process switched, as a fresh process has it.
        qel::detail::gl_switch_full = false;
        qel::detail::window_switch_full = false;
        qel::gl::fullscreen_ = false;
        qel::gl::front = nullptr;
        ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
        started_ = true;
    }
    void TearDown() override
    {
        if (started_)
            qel::system::stop_system();
    }

    // Opens the OpenGL window and keeps its surface.
    void open(int width, int height)
    {
        fb_.reset(qel::gl::init_gl_buffer(width, height));
        ASSERT_NE(fb_, nullptr);
        ASSERT_NE(qel::gl::front, nullptr) << SDL_GetError();
    }

    // Clears the back buffer, draws `surface` and reads the whole back buffer.
    Picture draw(qel::video::Surface* surface)
    {
        clear_back_buffer();
        qel::gl::draw_surface(surface);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return read_back_buffer(qel::gl::front->w, qel::gl::front->h);
    }

    // Windowed placement: the surface's top-left corner on the window's.
    void expect_windowed_draw(int width, int height)
    {
        auto s = patterned(width, height);
        expect_picture(draw(s.get()), drawn_from(qel::gl::front->h, width, height), channel_tolerance());
    }

    bool started_ = false;
    std::unique_ptr<qel::video::Surface> fb_;
};

TEST_F(Gl, RunsOnTheSdlItIsMeantTo)
{
    // The ".altsdl" runs load the other implementation at run time; make sure they really do.
    const bool built_against_compat = SDL_PATCHLEVEL >= 50;
    const bool expect_alt = std::getenv("QEL_EXPECT_ALT_SDL") != nullptr;
    EXPECT_EQ(qeltest::sdl_is_compat(), built_against_compat != expect_alt) << qeltest::sdl_implementation();
}

TEST_F(Gl, OpensADoubleBufferedWindowAndAZeroSurfaceWhateverWasAskedBefore)
{
    // The attribute set overrides what the client left behind.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 0);
    open(1280, 720);

    EXPECT_EQ(qel::gl::front, SDL_GetVideoSurface());
    EXPECT_EQ(qel::gl::front->w, 1280);
    EXPECT_EQ(qel::gl::front->h, 720);
    EXPECT_EQ(qel::gl::front->flags & (SDL_OPENGL | SDL_FULLSCREEN), static_cast<Uint32>(SDL_OPENGL));
    EXPECT_EQ(qel::system::width, 1280);
    EXPECT_EQ(qel::system::height, 720);
    EXPECT_FALSE(qel::gl::fullscreen_);
    EXPECT_EQ(qel::gl::copy_surf, nullptr);

    int doublebuffer = 0, depth = 0, red = 0, green = 0, blue = 0;
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doublebuffer);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &red);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &green);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &blue);
    EXPECT_EQ(doublebuffer, 1);
    EXPECT_GE(depth, 16);
    EXPECT_GE(red, 5);
    EXPECT_GE(green, 6);
    EXPECT_GE(blue, 5);

    EXPECT_EQ(fb_->width, 1280);
    EXPECT_EQ(fb_->height, 720);
    EXPECT_EQ(fb_->bytes_per_pixel, 4);
    EXPECT_EQ(fb_->owns_buffer, 1);
    std::uint32_t* end = fb_->buffer + 1280 * 720;
    EXPECT_EQ(std::find_if(fb_->buffer, end, [](std::uint32_t p) { return p != 0; }), end);
}

TEST_F(Gl, ASizeWithoutMemoryThrowsBeforeAnyWindowOpens)
{
    qel::system::width = 123;
    qel::system::height = 45;
    for (const auto& size : {std::pair<int, int>{-1, 480}, {640, -1}, {65536, 65536}}) {
        try {
            delete qel::gl::init_gl_buffer(size.first, size.second);
            ADD_FAILURE() << size.first << "x" << size.second << " did not throw";
        } catch (const qel::Exception& e) {
            EXPECT_EQ(e.message, "Could not allocate Memory!");
        }
        EXPECT_EQ(SDL_GetVideoSurface(), nullptr) << "a window was opened for " << size.first << "x" << size.second;
        EXPECT_EQ(qel::gl::front, nullptr);
        EXPECT_EQ(qel::system::width, 123);
        EXPECT_EQ(qel::system::height, 45);
    }
}

TEST_F(Gl, DrawsEveryChannelValueAsIsWhateverTheAlpha)
{
    open(256, 64);
    // Row r of the surface: every value in each channel, with alpha 0, 255, 128 or rising;
    // glDrawPixels does not blend, so alpha never shows.
    auto s = std::unique_ptr<qel::video::Surface>(qel::video::newSurface(256, 4));
    const auto alpha = [](int row, int i) { return row == 0 ? 0 : row == 1 ? 255 : row == 2 ? 128 : i; };
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 256; ++i)
            s->buffer[row * 256 + i] = rgba(i, 255 - i, (i * 7 + row) & 255, alpha(row, i));
    SCOPED_TRACE("channel tolerance " + std::to_string(channel_tolerance()));
    expect_picture(
        draw(s.get()),
        [&](int x, int y) {
            const int row = 63 - y;
            return row < 4 ? rgb_of(s->buffer[row * 256 + x]) : kBackground;
        },
        channel_tolerance());
}

struct WindowedCase {
    int window_w, window_h, surface_w, surface_h;
};

// Also names the CTest test (no spaces, so it can be picked out with -R).
void PrintTo(const WindowedCase& c, std::ostream* out)
{
    *out << "Window" << c.window_w << "x" << c.window_h << "Surface" << c.surface_w << "x" << c.surface_h;
}

class GlWindowed : public Gl, public ::testing::WithParamInterface<WindowedCase> {};

TEST_P(GlWindowed, DrawsTheSurfaceOneToOneFromTheTopLeftCorner)
{
    const WindowedCase c = GetParam();
    open(c.window_w, c.window_h);
    expect_windowed_draw(c.surface_w, c.surface_h);

    // The viewport follows the window, the projection the surface; the mode and zoom are
    // left as the header says.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], c.window_w);
    EXPECT_EQ(viewport[3], c.window_h);
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_FLOAT_EQ(projection[0], 2.0f / c.surface_w);
    EXPECT_FLOAT_EQ(projection[5], 2.0f / c.surface_h);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    GLfloat zoom_x = 0, zoom_y = 0;
    glGetFloatv(GL_ZOOM_X, &zoom_x);
    glGetFloatv(GL_ZOOM_Y, &zoom_y);
    EXPECT_EQ(zoom_x, 1.0f);
    EXPECT_EQ(zoom_y, -1.0f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GlWindowed,
                         ::testing::Values(WindowedCase{640, 480, 320, 240}, // the top-left quarter
                                           WindowedCase{640, 480, 640, 480}, // the whole window
                                           WindowedCase{640, 480, 800, 600}, // larger: clipped
                                           WindowedCase{640, 480, 100, 480}, // narrow, full height
                                           WindowedCase{320, 200, 640, 50},  // wide and short
                                           WindowedCase{640, 480, 1, 1}));

struct FullScreenCase {
    int screen_w, screen_h, surface_w, surface_h;
    int top_row; // the window row, counted from the bottom, just above the surface's top row
};

void PrintTo(const FullScreenCase& c, std::ostream* out)
{
    *out << "Screen" << c.screen_w << "x" << c.screen_h << "Surface" << c.surface_w << "x" << c.surface_h;
}

class GlFullScreen : public Gl, public ::testing::WithParamInterface<FullScreenCase> {};

TEST_P(GlFullScreen, CentresTheSurfaceVertically)
{
    const FullScreenCase c = GetParam();
    open(c.screen_w, c.screen_h);
    qel::gl::toggle_fullscreen();
    ASSERT_NE(qel::gl::front, nullptr) << SDL_GetError();
    ASSERT_TRUE(qel::gl::fullscreen_);
    ASSERT_NE(qel::gl::front->flags & SDL_FULLSCREEN, 0u);
    ASSERT_EQ(qel::gl::front->w, c.screen_w) << "the full-screen window is not the size asked for";
    ASSERT_EQ(qel::gl::front->h, c.screen_h) << "the full-screen window is not the size asked for";

    auto s = patterned(c.surface_w, c.surface_h);
    expect_picture(draw(s.get()), drawn_from(c.top_row, c.surface_w, c.surface_h), channel_tolerance());
}

INSTANTIATE_TEST_SUITE_P(Sizes, GlFullScreen,
                         ::testing::Values(FullScreenCase{1280, 800, 1280, 720, 760},    // rows 40 to 759
                                           FullScreenCase{1920, 1200, 1920, 1080, 1140}, // rows 60 to 1139
                                           FullScreenCase{1920, 1200, 1280, 720, 960},
                                           FullScreenCase{1280, 720, 1280, 720, 720},    // exactly the screen
                                           FullScreenCase{1280, 800, 640, 481, 640},     // odd margin: rounds down
                                           FullScreenCase{1280, 800, 1920, 1080, 800})); // taller: from the top

TEST_F(Gl, SwitchesToFullScreenFirstThenBackAndKeepsDrawing)
{
    open(640, 480);
    qel::gl::toggle_fullscreen();
    ASSERT_NE(qel::gl::front, nullptr) << SDL_GetError();
    EXPECT_EQ(qel::gl::front->flags & (SDL_OPENGL | SDL_FULLSCREEN), static_cast<Uint32>(SDL_OPENGL | SDL_FULLSCREEN));
    EXPECT_TRUE(qel::gl::fullscreen_);
    EXPECT_EQ(qel::system::width, qel::gl::front->w);
    EXPECT_EQ(qel::system::height, qel::gl::front->h);

    qel::gl::toggle_fullscreen();
    ASSERT_NE(qel::gl::front, nullptr) << SDL_GetError();
    EXPECT_EQ(qel::gl::front->flags & (SDL_OPENGL | SDL_FULLSCREEN), static_cast<Uint32>(SDL_OPENGL));
    EXPECT_FALSE(qel::gl::fullscreen_);
    EXPECT_EQ(qel::system::width, 640);
    EXPECT_EQ(qel::system::height, 480);
    expect_windowed_draw(320, 240);
}

TEST_F(Gl, SizeGlobalsTakeTheNewScreenSizeNotTheOneAskedFor)
{
    open(640, 480);
    // 0 x 0 asks SDL for a size of its own choosing (the current or the desktop size).
    qel::system::width = 0;
    qel::system::height = 0;
    qel::gl::toggle_fullscreen();
    ASSERT_NE(qel::gl::front, nullptr) << SDL_GetError();
    EXPECT_GT(qel::gl::front->w, 0);
    EXPECT_GT(qel::gl::front->h, 0);
    EXPECT_EQ(qel::system::width, qel::gl::front->w);
    EXPECT_EQ(qel::system::height, qel::gl::front->h);
}

TEST_F(Gl, SwitchStateIsSeparateFromThe2DSwitch)
{
    open(640, 480);
    const auto mode = [] {
        const SDL_Surface* screen = SDL_GetVideoSurface();
        return screen != nullptr ? screen->flags & (SDL_OPENGL | SDL_FULLSCREEN) : ~0u;
    };

    qel::system::toggle_fullscreen(); // the 2D switch's first: full screen, no OpenGL
    EXPECT_EQ(mode(), static_cast<Uint32>(SDL_FULLSCREEN));
    EXPECT_FALSE(qel::gl::fullscreen_);
    qel::gl::toggle_fullscreen(); // still this switch's first
    EXPECT_EQ(mode(), static_cast<Uint32>(SDL_OPENGL | SDL_FULLSCREEN));
    EXPECT_TRUE(qel::gl::fullscreen_);
    qel::system::toggle_fullscreen(); // the 2D switch's second
    EXPECT_EQ(mode(), 0u);
    EXPECT_TRUE(qel::gl::fullscreen_);
    qel::gl::toggle_fullscreen(); // this switch's second
    EXPECT_EQ(mode(), static_cast<Uint32>(SDL_OPENGL));
    EXPECT_FALSE(qel::gl::fullscreen_);
}

TEST_F(Gl, FullScreenFlagIsNegatedNotCopied)
{
    open(640, 480);
    qel::gl::fullscreen_ = true; // a client may write it, say to centre the picture in a window
    qel::gl::toggle_fullscreen();
    ASSERT_NE(qel::gl::front, nullptr) << SDL_GetError();
    EXPECT_NE(qel::gl::front->flags & SDL_FULLSCREEN, 0u); // the direction is the switch's own
    EXPECT_FALSE(qel::gl::fullscreen_);
}

TEST_F(Gl, SwitchStateOutlivesStopSystem)
{
    open(640, 480);
    qel::gl::toggle_fullscreen();
    qel::system::stop_system();
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    open(640, 480);
    EXPECT_EQ(qel::gl::front->flags & SDL_FULLSCREEN, 0u);
    EXPECT_TRUE(qel::gl::fullscreen_);

    // So the window is drawn into by the full-screen rule: centred, 240 rows below row 360.
    auto s = patterned(320, 240);
    expect_picture(draw(s.get()), drawn_from(360, 320, 240), channel_tolerance());

    qel::gl::toggle_fullscreen(); // the last switch asked for full screen: this one, a window
    ASSERT_NE(qel::gl::front, nullptr) << SDL_GetError();
    EXPECT_EQ(qel::gl::front->flags & SDL_FULLSCREEN, 0u);
    EXPECT_FALSE(qel::gl::fullscreen_);
}

TEST_F(Gl, AVideoModeThatCannotBeSetLeavesNoFrontAndATryAgainWorks)
{
    // Wider than any X window can be: SDL refuses the mode.
    fb_.reset(qel::gl::init_gl_buffer(40000, 10));
    ASSERT_NE(fb_, nullptr);
    EXPECT_EQ(qel::gl::front, nullptr);
    EXPECT_EQ(fb_->width, 40000);
    EXPECT_EQ(qel::system::width, 40000);
    EXPECT_EQ(qel::system::height, 10);
    qel::gl::draw_surface(fb_.get());
    qel::gl::swap_gl_buffers();

    qel::gl::toggle_fullscreen(); // asks for full screen at 40000 x 10: refused again
    EXPECT_EQ(qel::gl::front, nullptr);
    EXPECT_TRUE(qel::gl::fullscreen_);
    EXPECT_EQ(qel::system::width, 40000);
    EXPECT_EQ(qel::system::height, 10);
    qel::gl::draw_surface(fb_.get());

    qel::system::width = 640;
    qel::system::height = 480;
    qel::gl::toggle_fullscreen(); // asks for a window
    ASSERT_NE(qel::gl::front, nullptr) << SDL_GetError();
    EXPECT_EQ(qel::gl::front->flags & SDL_FULLSCREEN, 0u);
    EXPECT_FALSE(qel::gl::fullscreen_);
    // Classic SDL's context keeps the refused mode's drawable size until the first swap.
    qel::gl::swap_gl_buffers();
    expect_windowed_draw(320, 240);
}

TEST_F(Gl, AFailedSwitchDrawsNothingIntoTheWindowThatStays)
{
    open(640, 480);
    auto s = patterned(320, 240);
    qel::system::width = 40000;
    qel::gl::toggle_fullscreen();
    if (qel::gl::front != nullptr)
        GTEST_SKIP() << qeltest::sdl_implementation() << " grants a " << qel::gl::front->w << "x" << qel::gl::front->h
                     << " full screen: no failed switch to observe";
    EXPECT_TRUE(qel::gl::fullscreen_);
    EXPECT_EQ(qel::system::width, 40000);
    EXPECT_EQ(qel::system::height, 480);
    // This SDL keeps the old window and its context current: the back buffer must stay as
    // it was, and no OpenGL state may change.
    ASSERT_NE(SDL_GetVideoSurface(), nullptr);
    clear_back_buffer();
    glViewport(1, 2, 3, 4);
    qel::gl::draw_surface(s.get());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 3);
    expect_picture(
        read_back_buffer(640, 480), [](int, int) { return kBackground; }, channel_tolerance());
}

TEST_F(Gl, DrawsNothingForASurfaceItCannotDraw)
{
    open(64, 48);
    struct Bad {
        const char* what;
        int w, h, bpp;
        bool buffer;
    };
    const Bad cases[] = {{"no buffer", 16, 16, 4, false},
                         {"no rows", 16, 0, 4, true},
                         {"no columns", 0, 16, 4, true},
                         {"3 bytes a pixel", 16, 16, 3, true},
                         {"2 bytes a pixel", 16, 16, 2, true}};
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        qel::video::Surface bad;
        if (c.buffer) {
            bad.createSurface(c.w, c.h, c.bpp);
            if (c.w * c.h > 0)
                std::memset(bad.buffer, 0x5A, static_cast<std::size_t>(c.w) * c.h * c.bpp);
        } else {
            bad.width = c.w;
            bad.height = c.h;
            bad.bytes_per_pixel = c.bpp;
        }
        glViewport(1, 2, 3, 4); // draw_surface would set its own
        expect_picture(
            draw(&bad), [](int, int) { return kBackground; }, channel_tolerance());
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 3);
    }
    clear_back_buffer();
    qel::gl::draw_surface(nullptr);
    expect_picture(
        read_back_buffer(64, 48), [](int, int) { return kBackground; }, channel_tolerance());
}

TEST_F(Gl, DoesNothingOnceSdlIsStopped)
{
    open(640, 480);
    qel::system::stop_system(); // frees the screen surface that front still points at
    qel::gl::draw_surface(fb_.get());
    qel::gl::swap_gl_buffers();
    qel::gl::toggle_fullscreen();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "a switch brought SDL's video back";
    EXPECT_FALSE(qel::gl::fullscreen_);
}

TEST_F(Gl, SwapShowsTheDrawnFrameInTheWindow)
{
    open(640, 480);
    auto s = patterned(320, 240);
    clear_back_buffer();
    qel::gl::draw_surface(s.get());
    qel::gl::swap_gl_buffers();
    glFinish();
    const Picture shown = read_window(640, 480);
    ASSERT_EQ(shown.px.size(), 640u * 480u) << "the X window could not be read";
    expect_picture(shown, drawn_from(480, 320, 240), channel_tolerance());
}

} // namespace
