// QEL_SHOT with the OpenGL presenter: qel::gl::draw_surface hands over the framebuffer it
// draws, so the picture is the framebuffer's, in its own size (a process of its own, as
// the settings are read at the first init_system; needs an X display).
#include <qel/qel.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "util/strict.h"
#include "util/temp_dir.h"

namespace {

TEST(SettingsGl, ShotsOfTheOpenGLPresenterAreTheFramebuffer)
{
    QEL_REQUIRE_OR_SKIP(std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0',
                        "no X display (DISPLAY is unset): the OpenGL tests need one, such as Xvfb");
    qeltest::TempDir dir("qel-env-gl-test");
    setenv("QEL_SHOT", ("1:" + dir.file("gl.png") + ",last:" + dir.file("last.png")).c_str(), 1);
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    qel::video::Surface* fb = qel::gl::init_gl_buffer(40, 30);
    ASSERT_NE(fb, nullptr);
    for (int f = 0; f < 3; ++f) {
        qel::input::beginFrame();
        for (int i = 0; i < fb->width * fb->height; ++i)
            fb->buffer[i] = qel::QEL_RGB(40 * f + i % 40, i / 40, 200);
        qel::gl::draw_surface(fb);
        qel::gl::swap_gl_buffers();
    }
    qel::video::Surface expected = *fb; // the last frame's pixels
    delete fb;
    qel::system::stop_system();
    qel::video::Surface one, last;
    ASSERT_EQ(qel::image::load(one, dir.file("gl.png")), 1);
    ASSERT_EQ(qel::image::load(last, dir.file("last.png")), 1);
    ASSERT_EQ(one.width, 40);
    ASSERT_EQ(one.height, 30);
    for (int i = 0; i < 40 * 30; ++i) {
        ASSERT_EQ(one.buffer[i], qel::QEL_RGB(i % 40, i / 40, 200) | 0xFF000000u) << i; // frame 1: f = 0
        ASSERT_EQ(last.buffer[i], expected.buffer[i] | 0xFF000000u) << i;
    }
}

} // namespace
