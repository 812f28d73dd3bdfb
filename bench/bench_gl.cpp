// The OpenGL path: draw_surface of a 1920 x 1080 frame, finished with glFinish, against the
// usual alternative of the same job - uploading the pixels into a texture with
// glTexSubImage2D and drawing one textured quad - in the same window. Needs a display (run
// under Xvfb by bench/run); without one every benchmark here reports an error and the goal
// is skipped.
#include <qel/qel.h>
#include <qel/qel_gl.h>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// The OpenGL window and its frame, opened once; null when there is no display.
qel::video::Surface* frame()
{
    static qel::video::Surface* fb = []() -> qel::video::Surface* {
        if (!qel::system::init_system())
            return nullptr;
        qel::video::Surface* surface = qel::gl::init_gl_buffer(kWidth, kHeight);
        if (qel::gl::front == nullptr) {
            delete surface;
            return nullptr;
        }
        const std::vector<std::uint32_t> image = qelbench::photo_like(kWidth, kHeight);
        std::memcpy(surface->buffer, image.data(), image.size() * 4);
        return surface;
    }();
    return fb;
}

void set_rate(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_gl_draw_qel(benchmark::State& state)
{
    qel::video::Surface* fb = frame();
    if (fb == nullptr)
        return state.SkipWithError("no OpenGL window (no display?)");
    for (auto _ : state) {
        qel::gl::draw_surface(fb);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("OpenGL reported an error");
    set_rate(state);
}

// The back buffer's pixels.
std::vector<std::uint32_t> read_back()
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Sets up the peer's texture and drawing state; returns the texture.
GLuint texture_setup()
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -1, 1); // y down: the surface's first row on top
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    return texture;
}

void texture_draw(const qel::video::Surface* fb)
{
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, fb->buffer);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2i(0, 0);
    glTexCoord2f(1, 0);
    glVertex2i(kWidth, 0);
    glTexCoord2f(1, 1);
    glVertex2i(kWidth, kHeight);
    glTexCoord2f(0, 1);
    glVertex2i(0, kHeight);
    glEnd();
    glFinish();
}

// Leaves no texturing behind: glDrawPixels fragments would be textured too.
void texture_teardown(GLuint texture)
{
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
}

// Whether both ways put the same picture into the back buffer (checked once).
bool same_picture(qel::video::Surface* fb)
{
    static const bool same = [fb] {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        qel::gl::draw_surface(fb);
        const std::vector<std::uint32_t> ours = read_back();
        glClear(GL_COLOR_BUFFER_BIT);
        const GLuint texture = texture_setup();
        texture_draw(fb);
        texture_teardown(texture);
        return ours == read_back() && glGetError() == GL_NO_ERROR;
    }();
    return same;
}

void BM_gl_draw_texture(benchmark::State& state)
{
    qel::video::Surface* fb = frame();
    if (fb == nullptr)
        return state.SkipWithError("no OpenGL window (no display?)");
    if (!same_picture(fb))
        return state.SkipWithError("the textured quad does not show the same picture as draw_surface");
    const GLuint texture = texture_setup();
    for (auto _ : state)
        texture_draw(fb);
    const bool failed = glGetError() != GL_NO_ERROR;
    texture_teardown(texture);
    if (failed)
        state.SkipWithError("OpenGL reported an error");
    set_rate(state);
}

BENCHMARK(BM_gl_draw_qel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gl_draw_texture)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
