// demo - a plasma with a ball you can steer, on qel's 2D path or through OpenGL.
//
//   demo [--frames N] [--screenshot FILE] [--gl] [--scale] [--fps N]
//
// Arrow keys steer the ball, Space changes the palette; on a pad with the standard layout
// the left stick or the d-pad steers and south (the bottom face button) changes the
// palette, on any other pad its hat or first two axes steer and button 3 recolours. f toggles
// full screen, Escape or closing the window quits.
// A timer prints the frames per second once a second. With no display the 2D path runs
// headless under SDL's dummy video driver for N frames (default 300); --gl needs a display.
// --screenshot saves the last frame (PNG or JPEG, by the name).
// --scale shows a 320 x 240 plasma in a 1280 x 960 resizable window (qel_view.h, whole
// factors, black bars), where mouse clicks draw into the framebuffer; --screenshot then
// saves the window. With a display the demo paces itself at 60 frames a second (--fps N
// for another rate, --fps 0 for none), headless it runs unpaced; the once-a-second line
// also gives the pacer's worst lateness in that second.
#include <qel/qel.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Options {
    long frames = -1; // -1: until the user quits
    std::string screenshot;
    bool gl = false;
    bool headless = false;
    bool scale = false;
    double fps = -1; // -1: 60 with a display, none headless
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            options.frames = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            options.screenshot = argv[++i];
        } else if (std::strcmp(argv[i], "--gl") == 0) {
            options.gl = true;
        } else if (std::strcmp(argv[i], "--scale") == 0) {
            options.scale = true;
        } else if (std::strcmp(argv[i], "--fps") == 0 && i + 1 < argc) {
            options.fps = std::strtod(argv[++i], nullptr);
        } else {
            std::fprintf(stderr, "usage: %s [--frames N] [--screenshot FILE] [--gl] [--scale] [--fps N]\n", argv[0]);
            return false;
        }
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    options.headless = (x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0');
    if (options.headless && options.frames < 0)
        options.frames = 300;
    if (options.fps < 0)
        options.fps = options.headless ? 0 : 60;
    return true;
}

// A classic plasma: four sine waves summed, looked up in a palette that cycles with time.
class Plasma {
public:
    Plasma() { set_palette(0); }

    void set_palette(int variant)
    {
        for (int i = 0; i < 256; ++i) {
            sine_[i] = static_cast<int>(127.0 * std::sin(i * 2.0 * M_PI / 256.0));
            const double t = i * 2.0 * M_PI / 256.0 + variant * 0.9;
            palette_[i] = qel::QEL_RGB(static_cast<unsigned char>(128 + 127 * std::sin(t)),
                                       static_cast<unsigned char>(128 + 127 * std::sin(t * (1 + variant % 3) + 2.1)),
                                       static_cast<unsigned char>(128 + 127 * std::sin(t + 4.2)));
        }
    }

    void draw(qel::video::Surface& fb, int frame) const
    {
        std::uint32_t* row = fb.buffer;
        for (int y = 0; y < fb.height; ++y, row += fb.width) {
            const int a = sine_[(y * 2 + frame) & 255] + sine_[(y + frame * 3) & 255];
            for (int x = 0; x < fb.width; ++x) {
                const int v = a + sine_[(x * 2 - frame * 2) & 255] + sine_[((x + y) + frame) & 255];
                row[x] = palette_[((v >> 2) + frame) & 255];
            }
        }
    }

private:
    int sine_[256];
    std::uint32_t palette_[256];
};

// What the player holds down this frame, by qel key code.
struct Controls {
    bool held[8] = {};
    double stick_x = 0, stick_y = 0; // the first pad's analog stick, -1..1

    bool down(int key) const { return held[key]; }
};

// An axis value as a push of -1..1, with a dead zone around the centre.
double stick(int value)
{
    return value > -8000 && value < 8000 ? 0.0 : value / 32768.0;
}

struct Ball {
    double x = 100, y = 80, dx = 3, dy = 2;
    int radius = 24;

    void move(const Controls& in, int width, int height)
    {
        using namespace qel::event;
        if (in.down(QEL_KEY_LEFT))
            dx -= 0.4;
        if (in.down(QEL_KEY_RIGHT))
            dx += 0.4;
        if (in.down(QEL_KEY_UP))
            dy -= 0.4;
        if (in.down(QEL_KEY_DOWN))
            dy += 0.4;
        dx += 0.4 * in.stick_x;
        dy += 0.4 * in.stick_y;
        dx = std::fmax(-9, std::fmin(9, dx));
        dy = std::fmax(-9, std::fmin(9, dy));
        x += dx;
        y += dy;
        if (x < radius) {
            x = radius;
            dx = std::fabs(dx);
        }
        if (x > width - 1 - radius) {
            x = width - 1 - radius;
            dx = -std::fabs(dx);
        }
        if (y < radius) {
            y = radius;
            dy = std::fabs(dy);
        }
        if (y > height - 1 - radius) {
            y = height - 1 - radius;
            dy = -std::fabs(dy);
        }
    }

    void draw(qel::video::Surface& fb) const
    {
        const int cx = static_cast<int>(x), cy = static_cast<int>(y);
        for (int py = -radius; py <= radius; ++py) {
            for (int px = -radius; px <= radius; ++px) {
                const int d2 = px * px + py * py;
                const int sx = cx + px, sy = cy + py;
                if (d2 > radius * radius || sx < 0 || sy < 0 || sx >= fb.width || sy >= fb.height)
                    continue;
                // lit from the top left
                const int light =
                    255 - ((px + radius / 2) * (px + radius / 2) + (py + radius / 2) * (py + radius / 2)) * 150 /
                              (radius * radius);
                const unsigned char shade = static_cast<unsigned char>(light < 40 ? 40 : light);
                fb.buffer[sy * fb.width + sx] = qel::QEL_RGB(shade, shade, shade);
            }
        }
    }
};

// The ways of showing a frame, behind one face: 1:1 or scaled, 2D or OpenGL.
struct Presenter {
    bool gl = false;
    bool scale = false;

    qel::video::Surface* open(int w, int h)
    {
        if (scale)
            return qel::view::open_view(320, 240, 1280, 960, qel::view::Fit::integer, true, gl);
        return gl ? qel::gl::init_gl_buffer(w, h) : qel::system::init_surface(w, h);
    }
    void show(qel::video::Surface& fb)
    {
        if (scale) {
            qel::view::present(fb);
        } else if (gl) {
            qel::gl::draw_surface(&fb);
            qel::gl::swap_gl_buffers();
        } else {
            qel::system::copy_surface(fb);
        }
    }
    void toggle_fullscreen() { gl ? qel::gl::toggle_fullscreen() : qel::system::toggle_fullscreen(); }
};

std::atomic<bool> second_passed{false};

unsigned once_a_second(unsigned interval, void*)
{
    second_passed = true;
    return interval; // keep running
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;
    if (options.gl && options.headless) {
        std::fprintf(stderr, "demo: --gl needs a display (set DISPLAY, e.g. run it under Xvfb)\n");
        return 1;
    }
    if (options.headless)
        setenv("SDL_VIDEODRIVER", "dummy", 1);

    // --- Initialization
    if (!qel::system::init_system()) {
        std::fprintf(stderr, "demo: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    Presenter presenter{options.gl, options.scale};
    qel::video::Surface* fb = nullptr;
    try {
        fb = presenter.open(kWidth, kHeight);
    } catch (qel::Exception& e) {
        std::fprintf(stderr, "demo: %s\n", e.message.c_str());
        qel::system::stop_system();
        return 1;
    }
    if (options.gl && qel::gl::front == nullptr) {
        std::fprintf(stderr, "demo: no OpenGL window: %s\n", SDL_GetError());
        delete fb;
        qel::system::stop_system();
        return 1;
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0)
        qel::input::init_joystick();
    unsigned fps_timer = 0;
    bool have_timer = false;
    try {
        fps_timer = qel::event::createTimer(1000, once_a_second);
        have_timer = true;
    } catch (qel::Exception&) {
        // already reported; the demo runs without its frames-per-second line
    }
    std::printf(
        "demo: %d x %d on the %s path%s%s; arrows or a pad's left stick steer, Space or south recolours, f toggles "
        "full screen, Escape quits\n",
        fb->width, fb->height, options.gl ? "OpenGL" : "2D", options.scale ? ", scaled" : "",
        options.headless ? ", headless" : "");

    // On-screen text, in the font that qel-mkfont made at build time (none when the font
    // package was missing).
    qel::font::Font font;
    bool have_font = false;
#ifdef QEL_DEMO_FONT
    have_font = font.loadFont(QEL_DEMO_FONT);
#endif
    if (!have_font)
        std::printf("demo: no font was built, so no text on screen\n");
    // Timing differs from run to run; a screenshot must not, so it never shows a number.
    const bool steady = !options.screenshot.empty();
    int fps_shown = -1; // -1 until a whole second has passed

    Plasma plasma;
    Ball ball;
    int palette = 0;
    bool running = true;
    long frame = 0;
    int frames_this_second = 0;
    qel::event::Event ev;
    qel::view::FramePacer pacer(options.fps);
    double worst_late = 0;                  // this second's
    std::vector<std::pair<int, int>> marks; // where clicks drew, in framebuffer pixels

    while (running && (options.frames < 0 || frame < options.frames)) {
        // --- Update
        using namespace qel::event;
        while (ev.procEvent()) {
            if (ev.type == QEL_EVENT_QUIT) {
                running = false;
            } else if (ev.type == QEL_EVENT_KEYDOWN || ev.type == QEL_EVENT_KEYUP) {
                const bool down = ev.type == QEL_EVENT_KEYDOWN;
                if (down && ev.key == QEL_KEY_ESCAPE)
                    running = false;
                else if (down && ev.key == QEL_KEY_SPACE)
                    plasma.set_palette(++palette);
                else if (down && ev.sym == SDLK_f)
                    presenter.toggle_fullscreen();
            } else if (ev.type == QEL_EVENT_MOUSEBUTTON && ev.state == 2 && options.scale) {
                int x = 0, y = 0;
                if (qel::view::window_to_framebuffer(ev.x, ev.y, &x, &y) && marks.size() < 4096)
                    marks.emplace_back(x, y);
            }
        }
        // Held arrows from the input layer (procEvent feeds it). The first pad by name when
        // it has the standard layout: the d-pad and the left stick steer, south recolours;
        // otherwise by index: its hat, axes 0 and 1, button 3.
        Controls now;
        const int arrows[] = {0, SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN};
        using qel::input::PadButton;
        const PadButton dpad[] = {PadButton::south, PadButton::dpad_left, PadButton::dpad_right, PadButton::dpad_up,
                                  PadButton::dpad_down};
        const bool named = qel::input::padMapped(0);
        for (int k = QEL_KEY_LEFT; k <= QEL_KEY_DOWN; ++k)
            now.held[k] = qel::input::keyHeld(arrows[k]) ||
                          (named ? qel::input::padButtonHeld(0, dpad[k]) : qel::input::poll_joystick(0, k));
        if (named) {
            now.stick_x = qel::input::padAxisValue(0, qel::input::PadAxis::left_x); // after the layer's dead zone
            now.stick_y = qel::input::padAxisValue(0, qel::input::PadAxis::left_y);
            if (qel::input::padButtonPressed(0, PadButton::south))
                plasma.set_palette(++palette);
        } else {
            now.stick_x = stick(qel::input::padAxis(0, 0));
            now.stick_y = stick(qel::input::padAxis(0, 1));
            static bool pad_button_was_down = false;
            const bool pad_button = qel::input::poll_joystick(0, QEL_KEY_SPACE);
            if (pad_button && !pad_button_was_down)
                plasma.set_palette(++palette);
            pad_button_was_down = pad_button;
        }
        qel::input::beginFrame(); // pressed/released start afresh for the next frame
        ball.move(now, fb->width, fb->height);

        // --- Draw
        plasma.draw(*fb, static_cast<int>(frame));
        ball.draw(*fb);
        for (const auto& m : marks) // 3 x 3 dots
            for (int y = m.second - 1; y <= m.second + 1; ++y)
                for (int x = m.first - 1; x <= m.first + 1; ++x)
                    if (x >= 0 && y >= 0 && x < fb->width && y < fb->height)
                        fb->buffer[y * fb->width + x] = qel::QEL_RGB(255, 0, 255);
        if (have_font) {
            const std::string fps = fps_shown < 0 || steady ? "-- fps" : std::to_string(fps_shown) + " fps";
            qel::text::drawText(*fb, font, 8, 8, fps, qel::QEL_RGB(255, 255, 255), qel::QEL_RGB(0, 0, 0));
            const std::string help = options.scale ? "click draws  f full  Esc quits"
                                                   : "arrows steer  Space recolours  f full screen  Esc quits";
            const qel::text::TextSize size = qel::text::measureText(font, help);
            qel::text::drawText(*fb, font, 8, fb->height - 8 - size.height, help, qel::QEL_RGB(255, 255, 0),
                                qel::QEL_RGB(0, 0, 0));
        }
        presenter.show(*fb);
        pacer.wait();
        worst_late = std::fmax(worst_late, pacer.late_seconds());
        ++frame;
        ++frames_this_second;

        if (second_passed.exchange(false)) {
            std::printf("demo: %d frames per second, pacer worst lateness %.3f ms\n", frames_this_second,
                        worst_late * 1e3);
            worst_late = 0;
            fps_shown = frames_this_second;
            std::fflush(stdout);
            frames_this_second = 0;
        }
    }

    // --- De-initialization
    std::printf("demo: %ld frames\n", frame);
    int status = 0;
    if (!options.screenshot.empty()) {
        bool written = false;
        if (options.scale) {
            written = qel::view::save_window(options.screenshot); // the window, scaled
        } else {
            fb->saveImage(options.screenshot);
            qel::video::Surface check;
            written = check.loadImage(options.screenshot) == 1;
        }
        if (written) {
            std::printf("demo: screenshot written to %s\n", options.screenshot.c_str());
        } else {
            std::fprintf(stderr, "demo: could not write the screenshot %s (the name must contain .png or .jpg)\n",
                         options.screenshot.c_str());
            status = 1;
        }
    }
    if (have_timer)
        qel::event::stopTimer(fps_timer);
    qel::input::close_joystick();
    delete fb;
    qel::system::stop_system();
    font.freeFont();
    return status;
}
