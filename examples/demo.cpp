// demo - a plasma with a bouncing ball on qel's 2D path.
//
//   demo [--frames N]
// Escape or closing the window quits, f toggles full screen. With no display it runs
// headless under SDL's dummy video driver for N frames (default 300) and exits.
#include <qel/qel.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Options {
    long frames = -1; // -1: until the user quits
    bool headless = false;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            options.frames = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--frames N]\n", argv[0]);
            return false;
        }
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    options.headless = (x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0');
    if (options.headless && options.frames < 0)
        options.frames = 300;
    return true;
}

// A classic plasma: four sine waves summed, looked up in a palette that cycles with time.
class Plasma {
public:
    Plasma()
    {
        for (int i = 0; i < 256; ++i) {
            sine_[i] = static_cast<int>(127.0 * std::sin(i * 2.0 * M_PI / 256.0));
            const double t = i * 2.0 * M_PI / 256.0;
            palette_[i] = qel::QEL_RGB(static_cast<unsigned char>(128 + 127 * std::sin(t)),
                                       static_cast<unsigned char>(128 + 127 * std::sin(t + 2.1)),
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

struct Ball {
    int x = 100, y = 80, dx = 3, dy = 2, radius = 24;

    void move(int width, int height)
    {
        x += dx;
        y += dy;
        if (x < radius || x >= width - radius) dx = -dx;
        if (y < radius || y >= height - radius) dy = -dy;
    }

    void draw(qel::video::Surface& fb) const
    {
        for (int py = -radius; py <= radius; ++py) {
            for (int px = -radius; px <= radius; ++px) {
                const int d2 = px * px + py * py;
                const int sx = x + px, sy = y + py;
                if (d2 > radius * radius || sx < 0 || sy < 0 || sx >= fb.width || sy >= fb.height)
                    continue;
                const int shade = 255 - d2 * 160 / (radius * radius);
                fb.buffer[sy * fb.width + sx] = qel::QEL_RGB(static_cast<unsigned char>(shade),
                                                             static_cast<unsigned char>(shade),
                                                             static_cast<unsigned char>(shade));
            }
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;
    if (options.headless)
        setenv("SDL_VIDEODRIVER", "dummy", 1);

    // --- Initialization
    if (!qel::system::init_system()) {
        std::fprintf(stderr, "demo: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    qel::video::Surface* fb = nullptr;
    try {
        fb = qel::system::init_surface(kWidth, kHeight);
    } catch (qel::Exception&) {
        qel::system::stop_system(); // init_surface has already said why
        return 1;
    }
    std::printf("demo: %dx%d%s; Escape quits, f toggles full screen\n", kWidth, kHeight,
                options.headless ? " headless (dummy video driver)" : "");

    Plasma plasma;
    Ball ball;
    bool running = true;
    long frame = 0;
    Uint32 second_start = qel::system::tick_system();
    int frames_this_second = 0;

    while (running && (options.frames < 0 || frame < options.frames)) {
        // --- Update
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT)
                running = false;
            else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)
                running = false;
            else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_f)
                qel::system::toggle_fullscreen();
        }
        ball.move(fb->width, fb->height);

        // --- Draw
        plasma.draw(*fb, static_cast<int>(frame));
        ball.draw(*fb);
        qel::system::copy_surface(*fb);
        ++frame;
        ++frames_this_second;

        const Uint32 now = qel::system::tick_system();
        if (now - second_start >= 1000) {
            std::printf("demo: %d frames per second\n", frames_this_second);
            std::fflush(stdout);
            frames_this_second = 0;
            second_start = now;
        }
    }

    // --- De-initialization
    std::printf("demo: %ld frames\n", frame);
    delete fb;
    qel::system::stop_system();
    return 0;
}
