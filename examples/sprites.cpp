// sprites - translucent sprites from a PNG over lines, circles and triangles, on a small
// framebuffer scaled into the window: sprites that cast shadows, turn and zoom, fade, flash,
// and a fountain of additive sparks.
//
//   sprites [--frames N] [--screenshot FILE] [--window-shot FILE] [--scale K] [--sheet FILE]
//
// The sprite sheet is a PNG with an alpha channel (made at build time by
// examples/assets/make_sprites.cpp), loaded with qel::image::load so that its transparency
// is kept, and drawn with qel::draw::blit's "source over" blending; blitTransformed turns and
// scales frames (bilinear), tints fade them, black tints make their shadows, blitFlash
// draws a hit one all in white, and Blend::add piles up the sparks' light. The 320 x 240
// framebuffer is shown K times as large (default 2) by the view layer, at 60 frames per
// second. Escape or closing the window quits. With no display it runs headless under SDL's
// dummy video driver for N frames (default 120); --screenshot saves the framebuffer of the
// last frame, --window-shot what the window shows (the framebuffer scaled). Every position
// follows from the frame number alone, so frame N always looks the same.
#include <qel/qel.h>
#include <qel/qel_image.h>
#include <qel/qel_view.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using qel::draw::Blend;
using qel::draw::Filter;
using qel::draw::Rect;
using qel::draw::rgba;
using qel::draw::Transform;

constexpr int kWidth = 320, kHeight = 240, kCell = 24;

struct Options {
    long frames = -1; // -1: until the user quits
    std::string screenshot;
    std::string window_shot;
    int scale = 2;
#if defined(QEL_SPRITES_SHEET)
    std::string sheet = QEL_SPRITES_SHEET;
#else
    std::string sheet = "sprites.png";
#endif
    bool headless = false;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            options.frames = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            options.screenshot = argv[++i];
        } else if (std::strcmp(argv[i], "--window-shot") == 0 && i + 1 < argc) {
            options.window_shot = argv[++i];
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            options.scale = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) {
            options.sheet = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--frames N] [--screenshot FILE] [--window-shot FILE] [--scale K] [--sheet FILE]\n",
                         argv[0]);
            return false;
        }
    }
    if (options.scale < 1 || options.scale > 8) {
        std::fprintf(stderr, "sprites: --scale takes 1 to 8\n");
        return false;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    options.headless = (x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0');
    if (options.headless && options.frames < 0)
        options.frames = 120;
    return true;
}

// Position at time t of a point starting at p moving v a frame, bouncing between 0 and limit.
int bounce(long p, long v, long t, long limit)
{
    long m = (p + v * t) % (2 * limit);
    if (m < 0)
        m += 2 * limit;
    return static_cast<int>(m < limit ? m : 2 * limit - m);
}

// Frame `frame` of the sheet's row `row`.
Rect cell(int row, int frame)
{
    return {frame * kCell, row * kCell, kCell, kCell};
}

void draw_scene(qel::video::Surface& fb, const qel::video::Surface& sheet, long t)
{
    namespace draw = qel::draw;
    // A night sky fading to violet, and stars that twinkle.
    for (int y = 0; y < kHeight; ++y)
        draw::fillRect(fb, {0, y, kWidth, 1}, qel::QEL_RGB(10 + y / 8, 12 + y / 12, 40 + y / 3));
    for (int i = 0; i < 60; ++i) {
        const int x = (i * 97 + 13) % kWidth, y = (i * 57 + 29) % 150;
        const unsigned char v = static_cast<unsigned char>((i + t / 4) % 5 == 0 ? 120 : 230);
        draw::putPixel(fb, x, y, qel::QEL_RGB(v, v, v));
    }
    // A moon of rings, and a translucent glow that breathes.
    for (int r = 6; r <= 36; r += 6)
        draw::drawCircle(fb, 262, 56, r, rgba(250, 240, 190, static_cast<unsigned char>(250 - r * 6)), Blend::alpha);
    draw::fillCircle(fb, 262, 56, 14 + static_cast<int>(t % 40 < 20 ? t % 40 : 40 - t % 40) / 4,
                     rgba(255, 250, 210, 200), Blend::alpha);
    // A searchlight fan: spokes from one point to a point running round a square.
    for (int k = 0; k < 6; ++k) {
        const int s = static_cast<int>((t * 3 + k * 40) % 240); // 0 ... 239 round the square
        const int side = s / 60, along = s % 60 * 4;
        const int ends[4][2] = {{along, 0}, {240, along}, {240 - along, 240}, {0, 240 - along}};
        draw::drawLine(fb, 70, 200, ends[side][0] - 50, ends[side][1] - 100, rgba(120, 255, 160, 90), Blend::alpha);
    }
    // Hills: overlapping translucent triangles.
    draw::fillTriangle(fb, -40, kHeight, 90, 150, 220, kHeight, rgba(30, 90, 60, 220), Blend::alpha);
    draw::fillTriangle(fb, 120, kHeight, 250, 165, 380, kHeight, rgba(20, 70, 80, 200), Blend::alpha);
    draw::fillTriangle(fb, 40, kHeight, 170, 185, 300, kHeight, rgba(50, 120, 70, 160), Blend::alpha);

    // A fountain of sparks: orbs shrunk to a few pixels, added onto the scene (Blend::add)
    // so that where they crowd the light piles up, fading (their tint) as they fall.
    for (int i = 0; i < 48; ++i) {
        const long age = (t * 2 + i * 37) % 90; // each spark lives 90 half-frames
        const double vx = ((i * 29) % 21 - 10) * 0.05, vy = -2.2 - (i % 7) * 0.12;
        const double x = 160 + vx * age, y = 230 + vy * age + 0.0125 * age * age;
        const unsigned char fade = static_cast<unsigned char>(255 - age * 255 / 90);
        const Rect frame = cell(0, i % 4);
        const double size = 0.3 + (i % 3) * 0.12;
        draw::blitTransformed(fb, x, y, sheet, &frame, Transform{0, size, size, 12, 12}, Filter::bilinear, Blend::add,
                              rgba(255, 190 + i % 4 * 15, 110, fade));
    }
    // Orbs bouncing round the screen, each on its own pulse, each with its shadow: the frame
    // drawn black (a black tint keeps only its shape) and half transparent, a little below.
    for (int i = 0; i < 12; ++i) {
        const int x = bounce(i * 37, 1 + i % 4, t, kWidth - kCell), y = bounce(i * 53, 2 + i % 3, t, kHeight - kCell);
        const Rect frame = cell(0, static_cast<int>((t / 6 + i) % 4));
        draw::blit(fb, x + 3, y + 5, sheet, &frame, Blend::alpha, 0, rgba(0, 0, 0, 110));
        draw::blit(fb, x, y, sheet, &frame);
    }
    // Two ghosts that tumble round the moon, turning and swelling (bilinear, about their
    // centres), one of them fading in and out.
    for (int i = 0; i < 2; ++i) {
        const double a = (t * 2 + i * 180) % 360 * 3.14159265358979 / 180;
        const double x = 262 + 58 * std::cos(a), y = 60 + 30 * std::sin(a);
        const double zoom = 1.2 + 0.4 * std::sin(a * 2);
        const long phase = t % 120;
        const unsigned char alpha = static_cast<unsigned char>(i == 0       ? 255
                                                               : phase < 60 ? 255 - phase * 4
                                                                            : phase * 4 - 225);
        const Rect frame = cell(1, static_cast<int>((t / 10 + i) % 4));
        draw::blitTransformed(fb, x, y, sheet, &frame,
                              Transform{static_cast<double>((t * 5 + i * 90) % 360), zoom, zoom, 12, 12},
                              Filter::bilinear, Blend::alpha, rgba(255, 255, 255, alpha));
    }
    // Ghosts drifting to and fro, half of them larger and facing the way they go.
    for (int i = 0; i < 4; ++i) {
        const long v = 1 + i % 2;
        const int x = bounce(i * 80, v, t, kWidth - 48), y = 90 + 30 * (i % 2) + static_cast<int>((t / 8 + i) % 4);
        const bool left = ((i * 80 + v * t) / (kWidth - 48)) % 2 == 1;
        const Rect frame = cell(1, static_cast<int>((t / 10 + i) % 4));
        // Every 40 frames a ghost is hit: for 6 frames it is drawn all in white, its shape
        // (its alpha) kept. The larger ones are flashed into a surface of their own first and
        // that is scaled.
        const bool hit = (t + 1 + i * 10) % 40 < 6;
        const std::uint32_t white = rgba(255, 255, 255, 255);
        if (i % 2 == 0) {
            if (hit)
                draw::blitFlash(fb, x, y, sheet, &frame, white);
            else
                draw::blit(fb, x, y, sheet, &frame);
        } else if (hit) {
            qel::video::Surface flashed;
            flashed.createSurface(kCell, kCell, 4);
            draw::blitFlash(flashed, 0, 0, sheet, &frame, white, Blend::copy);
            draw::blitScaled(fb, {x, y, left ? -48 : 48, 48}, flashed);
        } else {
            draw::blitScaled(fb, {x, y, left ? -48 : 48, 48}, sheet, &frame);
        }
    }
    // A frame round it all, clipped to the screen like everything else.
    draw::drawRect(fb, {0, 0, kWidth, kHeight}, qel::QEL_RGB(200, 200, 230));
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;

    qel::video::Surface sheet;
    const int loaded = qel::image::load(sheet, options.sheet);
    if (loaded != 1) {
        std::fprintf(stderr, "sprites: %s: %s\n", options.sheet.c_str(),
                     qel::image::describeLoadResult(loaded).c_str());
        return 1;
    }
    if (sheet.width < 4 * kCell || sheet.height < 2 * kCell) {
        std::fprintf(stderr, "sprites: %s: a sheet of 4 x 2 frames of %d pixels is needed\n", options.sheet.c_str(),
                     kCell);
        return 1;
    }

    if (!qel::system::init_system()) {
        std::fprintf(stderr, "sprites: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    std::unique_ptr<qel::video::Surface> fb;
    try {
        fb.reset(qel::view::open_view(kWidth, kHeight, kWidth * options.scale, kHeight * options.scale,
                                      qel::view::Fit::integer, true, false));
    } catch (qel::Exception& error) {
        std::fprintf(stderr, "sprites: %s\n", error.message.c_str());
        qel::system::stop_system();
        return 1;
    }
    std::printf("sprites: %s, %d x %d frames shown %d times as large%s\n", options.sheet.c_str(), kWidth, kHeight,
                options.scale, options.headless ? ", headless" : "");

    qel::view::FramePacer pacer(options.headless ? 0 : 60);
    long frame = 0;
    bool running = true;
    while (running && (options.frames < 0 || frame < options.frames)) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE))
                running = false;
        draw_scene(*fb, sheet, frame);
        qel::view::present(*fb);
        pacer.wait();
        ++frame;
    }
    std::printf("sprites: %ld frames\n", frame);

    int status = 0;
    if (!options.screenshot.empty()) {
        std::string error;
        if (qel::image::save(*fb, options.screenshot, {}, &error)) {
            std::printf("sprites: screenshot written to %s\n", options.screenshot.c_str());
        } else {
            std::fprintf(stderr, "sprites: %s: %s\n", options.screenshot.c_str(), error.c_str());
            status = 1;
        }
    }
    if (!options.window_shot.empty()) {
        if (qel::view::save_window(options.window_shot)) {
            std::printf("sprites: window written to %s\n", options.window_shot.c_str());
        } else {
            std::fprintf(stderr, "sprites: could not write the window to %s\n", options.window_shot.c_str());
            status = 1;
        }
    }
    fb.reset();
    qel::system::stop_system();
    return status;
}
