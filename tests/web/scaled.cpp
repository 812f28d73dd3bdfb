// scaled - the scaled view (qel_view.h) in a page: a 160 x 100 picture whose right half is
// partly transparent, fitted with its proportions kept (a factor of 3.125, black bars above
// and below) into a 500 x 350 window, on the 2D path or, with --gl, through OpenGL.
//
//   scaled [--gl]
//
// After a few frames it reads the window back (qel::view::save_window) and compares every
// window pixel with what the placement rule gives: framebuffer pixel
// ((X - vx) * 160 / vw, (Y - vy) * 100 / vh) blended over black inside the viewport, black
// outside. It prints how many differ by more than 2 in R, G or B and ends with 1 when any
// do. On the OpenGL path it also sets some WebGL state of its own first and says whether
// the view left it as it was. The browser tests also compare the two paths' canvases.
#include <qel/qel.h>

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFbWidth = 160;
constexpr int kFbHeight = 100;
constexpr int kWindowWidth = 500;
constexpr int kWindowHeight = 350;

// A pattern in which a pixel off in either direction shows: a one-pixel checkerboard in R,
// ramps in G and B, and in the right half an alpha that falls from top to bottom.
void draw(qel::video::Surface& fb)
{
    for (int y = 0; y < fb.height; ++y)
        for (int x = 0; x < fb.width; ++x) {
            const Uint32 r = ((x ^ y) & 1) != 0 ? 255 : 0;
            const Uint32 g = static_cast<Uint32>(x * 255 / (fb.width - 1));
            const Uint32 b = static_cast<Uint32>(y * 255 / (fb.height - 1));
            const Uint32 a = x < fb.width / 2 ? 255 : static_cast<Uint32>(255 - y * 255 / (fb.height - 1));
            fb.buffer[y * fb.width + x] = r | g << 8 | b << 16 | a << 24;
        }
}

int channel(Uint32 pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Window pixels of `window` that differ from the placement rule's picture of `fb`.
long wrong_pixels(const qel::video::Surface& window, const qel::video::Surface& fb, const qel::view::Viewport& v)
{
    long wrong = 0;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            int want[3] = {0, 0, 0};
            if (x >= v.x && y >= v.y && x < v.x + v.width && y < v.y + v.height) {
                const int fx = (x - v.x) * fb.width / v.width, fy = (y - v.y) * fb.height / v.height;
                const Uint32 p = fb.buffer[fy * fb.width + fx];
                for (int c = 0; c < 3; ++c)
                    want[c] = channel(p, 8 * c) * channel(p, 24) / 255;
            }
            const Uint32 got = window.buffer[y * window.width + x];
            for (int c = 0; c < 3; ++c)
                if (std::abs(channel(got, 8 * c) - want[c]) > 2) {
                    ++wrong;
                    break;
                }
        }
    return wrong;
}

// WebGL settings a client might have made, which presenting must leave alone.
void set_client_state()
{
    glViewport(1, 2, 30, 40);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(5, 6, 7, 8);
    glEnable(GL_BLEND);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
}

bool client_state_kept()
{
    GLint viewport[4] = {0, 0, 0, 0}, scissor[4] = {0, 0, 0, 0}, program = -1;
    GLfloat clear[4] = {0, 0, 0, 0};
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    return viewport[0] == 1 && viewport[1] == 2 && viewport[2] == 30 && viewport[3] == 40 && scissor[0] == 5 &&
           scissor[3] == 8 && program == 0 && clear[0] == 0.25f && clear[1] == 0.5f && clear[2] == 0.75f &&
           glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE && glIsEnabled(GL_BLEND) == GL_TRUE && mask[0] == GL_TRUE &&
           mask[1] == GL_FALSE && mask[2] == GL_TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    const bool gl = argc == 2 && std::strcmp(argv[1], "--gl") == 0;
    if (argc > 2 || (argc == 2 && !gl)) {
        std::fprintf(stderr, "usage: %s [--gl]\n", argv[0]);
        return 2;
    }
    if (!qel::system::init_system()) {
        std::fprintf(stderr, "scaled: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    qel::video::Surface* fb = nullptr;
    try {
        fb = qel::view::open_view(kFbWidth, kFbHeight, kWindowWidth, kWindowHeight, qel::view::Fit::aspect, false, gl);
    } catch (qel::Exception& e) {
        std::fprintf(stderr, "scaled: %s\n", e.message.c_str());
        qel::system::stop_system();
        return 1;
    }
    draw(*fb);
    if (gl)
        set_client_state();
    bool shown = true;
    for (int frame = 0; frame < 3; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        shown = qel::view::present(*fb) && shown;
    }
    const qel::view::Viewport v = qel::view::viewport();
    std::printf("scaled: %d x %d in %d x %d at (%d, %d), %d x %d, on the %s path\n", kFbWidth, kFbHeight, kWindowWidth,
                kWindowHeight, v.x, v.y, v.width, v.height, gl ? "OpenGL" : "2D");
    int status = 0;
    qel::video::Surface window;
    if (!shown) {
        std::printf("scaled: present failed\n");
        status = 1;
    } else if (!qel::view::save_window("/tmp/window.png") || window.loadImage("/tmp/window.png") != 1 ||
               window.width != kWindowWidth || window.height != kWindowHeight) {
        std::printf("scaled: the window could not be read back\n");
        status = 1;
    } else {
        const long wrong = wrong_pixels(window, *fb, v);
        std::printf("scaled: %ld of %d window pixels differ from the placement rule's picture\n", wrong,
                    kWindowWidth * kWindowHeight);
        status = wrong == 0 ? 0 : 1;
    }
    if (gl) {
        const bool kept = client_state_kept();
        std::printf("scaled: the client's WebGL settings %s\n", kept ? "were kept" : "changed");
        if (!kept)
            status = 1;
    }
    delete fb;
    qel::system::stop_system();
    return status;
}
