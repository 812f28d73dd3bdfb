// Drawing: qel's alpha blits against the reference software compositor (pixman), its fill
// against memset, its lines and filled circles against the usual SDL 1.2 primitives library
// (SDL_gfx). Every pair draws the same thing into its own copy of the same pixels; before the
// first timing each pair's results are compared once, and a pair that does not agree within
// one step per channel reports an error instead of a time.
#include <qel/qel.h>

#include <benchmark/benchmark.h>
#include <pixman.h>
#if defined(QEL_BENCH_SDL_GFX)
#include <SDL_gfxPrimitives.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_draw.h"
#include "common.h"

namespace {

constexpr int kW = 1920, kH = 1080;

using qel::video::Surface;
using qelbench::channel;
using qelbench::opaque_background;
using qelbench::pixman_over;
using qelbench::premultiplied;
using qelbench::wrap;

// The largest difference of any channel between two pixel sets.
int largest_difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::abs(int(channel(a[i], c)) - int(channel(b[i], c))));
    return largest;
}

// ---- inputs -------------------------------------------------------------------------------------

// The photo-like colours with an alpha that varies from pixel to pixel over the whole range.
std::vector<std::uint32_t> translucent_image(int w, int h)
{
    std::vector<std::uint32_t> image = qelbench::photo_like(w, h, 7);
    qelbench::Noise noise{0x9E3779B9u};
    for (std::uint32_t& p : image)
        p = (p & 0x00FFFFFFu) | (noise.next() & 0xFF000000u);
    return image;
}

// A 32 x 32 sprite as games have them: a soft-edged ball, transparent corners, opaque middle.
std::vector<std::uint32_t> sprite_image()
{
    std::vector<std::uint32_t> image = qelbench::photo_like(32, 32, 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double d = std::sqrt((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5));
            const int a = d < 12 ? 255 : d > 16 ? 0 : int(255 * (16 - d) / 4);
            std::uint32_t& p = image[y * 32 + x];
            p = (p & 0x00FFFFFFu) | (std::uint32_t(a) << 24);
        }
    return image;
}

// ---- one full-frame alpha blit --------------------------------------------------------------

struct FrameInputs {
    std::vector<std::uint32_t> src = translucent_image(kW, kH);
    std::vector<std::uint32_t> src_pre = premultiplied(src);
    std::string disagreement; // empty when qel and pixman agree

    FrameInputs()
    {
        std::vector<std::uint32_t> ours = opaque_background(), theirs = ours;
        Surface dst = wrap(ours, kW, kH), s = wrap(src, kW, kH);
        qel::draw::blit(dst, 0, 0, s);
        pixman_image_t* pdst = pixman_over(theirs, kW, kH);
        pixman_image_t* psrc = pixman_over(src_pre, kW, kH);
        pixman_image_composite32(PIXMAN_OP_OVER, psrc, nullptr, pdst, 0, 0, 0, 0, 0, 0, kW, kH);
        pixman_image_unref(psrc);
        pixman_image_unref(pdst);
        const int d = largest_difference(ours, theirs);
        if (d > 1)
            disagreement = "full-frame blit: qel and pixman differ by up to " + std::to_string(d);
    }
};

const FrameInputs& frame_inputs()
{
    static const FrameInputs inputs;
    return inputs;
}

void BM_blit_alpha_qel(benchmark::State& state)
{
    const FrameInputs& in = frame_inputs();
    if (!in.disagreement.empty())
        return state.SkipWithError(in.disagreement.c_str());
    std::vector<std::uint32_t> pixels = opaque_background(), src = in.src;
    Surface dst = wrap(pixels, kW, kH), s = wrap(src, kW, kH);
    for (auto _ : state) {
        qel::draw::blit(dst, 0, 0, s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_blit_alpha_pixman(benchmark::State& state)
{
    const FrameInputs& in = frame_inputs();
    if (!in.disagreement.empty())
        return state.SkipWithError(in.disagreement.c_str());
    std::vector<std::uint32_t> pixels = opaque_background(), src = in.src_pre;
    pixman_image_t* pdst = pixman_over(pixels, kW, kH);
    pixman_image_t* psrc = pixman_over(src, kW, kH);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, psrc, nullptr, pdst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(psrc);
    pixman_image_unref(pdst);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

// ---- sprites ------------------------------------------------------------------------------------
//
// 2000 sprites of 32 x 32 at pseudo-random positions (some cut by an edge) on a 640 x 480 and
// on a 1920 x 1080 target. On the large one most of the time goes to the memory of the target
// (each sprite row lies on another page) for both sides alike.

struct Position {
    int x, y;
};

struct SpriteInputs {
    int w, h;
    std::vector<std::uint32_t> sprite = sprite_image();
    std::vector<std::uint32_t> sprite_pre = premultiplied(sprite);
    std::vector<Position> positions;
    std::string disagreement;

    SpriteInputs(int width, int height) : w(width), h(height)
    {
        qelbench::Noise noise{2024};
        positions.resize(2000);
        for (Position& p : positions)
            p = {int(noise.below(w + 32)) - 16, int(noise.below(h + 32)) - 16};
        // Each position both ways over the untouched background (sprites drawn over one
        // another would add up the rounding of every layer), compared.
        const std::vector<std::uint32_t> background = opaque_background(w, h);
        std::vector<std::uint32_t> ours = background, theirs = background;
        Surface dst = wrap(ours, w, h), sp = wrap(sprite, 32, 32);
        pixman_image_t* pdst = pixman_over(theirs, w, h);
        pixman_image_t* psrc = pixman_over(sprite_pre, 32, 32);
        for (const Position& p : positions) {
            qel::draw::blit(dst, p.x, p.y, sp);
            pixman_image_composite32(PIXMAN_OP_OVER, psrc, nullptr, pdst, 0, 0, 0, 0, p.x, p.y, 32, 32);
            for (int y = std::max(p.y, 0); y < std::min(p.y + 32, h); ++y)
                for (int x = std::max(p.x, 0); x < std::min(p.x + 32, w); ++x) {
                    const std::size_t i = std::size_t(y) * w + x;
                    for (int c = 0; c < 4; ++c) {
                        const int d = std::abs(int(channel(ours[i], c)) - int(channel(theirs[i], c)));
                        if (d > 1 && disagreement.empty())
                            disagreement = "sprites: qel and pixman differ by " + std::to_string(d);
                    }
                    ours[i] = theirs[i] = background[i];
                }
        }
        pixman_image_unref(psrc);
        pixman_image_unref(pdst);
    }
};

const SpriteInputs& sprite_inputs(int w, int h)
{
    static const SpriteInputs small(640, 480), large(kW, kH);
    return w == 640 && h == 480 ? small : large;
}

void BM_sprites_qel(benchmark::State& state)
{
    const SpriteInputs& in = sprite_inputs(int(state.range(0)), int(state.range(1)));
    if (!in.disagreement.empty())
        return state.SkipWithError(in.disagreement.c_str());
    std::vector<std::uint32_t> pixels = opaque_background(in.w, in.h), sprite = in.sprite;
    Surface dst = wrap(pixels, in.w, in.h), s = wrap(sprite, 32, 32);
    for (auto _ : state) {
        for (const Position& p : in.positions)
            qel::draw::blit(dst, p.x, p.y, s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.positions.size()));
}

void BM_sprites_pixman(benchmark::State& state)
{
    const SpriteInputs& in = sprite_inputs(int(state.range(0)), int(state.range(1)));
    if (!in.disagreement.empty())
        return state.SkipWithError(in.disagreement.c_str());
    std::vector<std::uint32_t> pixels = opaque_background(in.w, in.h), sprite = in.sprite_pre;
    pixman_image_t* pdst = pixman_over(pixels, in.w, in.h);
    pixman_image_t* psrc = pixman_over(sprite, 32, 32);
    for (auto _ : state) {
        for (const Position& p : in.positions)
            pixman_image_composite32(PIXMAN_OP_OVER, psrc, nullptr, pdst, 0, 0, 0, 0, p.x, p.y, 32, 32);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(psrc);
    pixman_image_unref(pdst);
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.positions.size()));
}

// ---- fill ---------------------------------------------------------------------------------------

void BM_fill_qel(benchmark::State& state)
{
    std::vector<std::uint32_t> pixels(std::size_t(kW) * kH, 1);
    Surface dst = wrap(pixels, kW, kH);
    const std::uint32_t colour = qel::QEL_RGB(12, 34, 56);
    for (auto _ : state) {
        qel::draw::fillRect(dst, {0, 0, kW, kH}, colour);
        benchmark::ClobberMemory();
    }
    if (std::count(pixels.begin(), pixels.end(), colour) != std::ptrdiff_t(pixels.size()))
        state.SkipWithError("fillRect did not fill every pixel");
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

void BM_fill_memset(benchmark::State& state)
{
    std::vector<std::uint32_t> pixels(std::size_t(kW) * kH, 1);
    for (auto _ : state) {
        std::memset(pixels.data(), 0x5A, pixels.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

BENCHMARK(BM_blit_alpha_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blit_alpha_pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sprites_qel)->Args({640, 480})->Args({kW, kH})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sprites_pixman)->Args({640, 480})->Args({kW, kH})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_memset)->Unit(benchmark::kMillisecond);

// ---- lines and filled circles ---------------------------------------------------------------------
#if defined(QEL_BENCH_SDL_GFX)

struct Line {
    int x0, y0, x1, y1;
    Line shifted(int by) const { return {x0 + by, y0 + by, x1 + by, y1 + by}; }
};
struct Circle {
    int x, y, r;
    Circle shifted(int by) const { return {x + by, y + by, r}; }
};

// Lines between points up to 200 pixels past each edge: most cross an edge and are clipped.
std::vector<Line> random_lines()
{
    qelbench::Noise noise{77};
    std::vector<Line> lines(10000);
    for (Line& l : lines)
        l = {int(noise.below(kW + 400)) - 200, int(noise.below(kH + 400)) - 200, int(noise.below(kW + 400)) - 200,
             int(noise.below(kH + 400)) - 200};
    return lines;
}

std::vector<Circle> random_circles()
{
    qelbench::Noise noise{78};
    std::vector<Circle> circles(2000);
    for (Circle& c : circles)
        c = {int(noise.below(kW + 100)) - 50, int(noise.below(kH + 100)) - 50, int(noise.below(100))};
    return circles;
}

// SDL_gfx takes colours as 0xRRGGBBAA.
constexpr std::uint8_t kR = 250, kG = 200, kB = 40;
const std::uint32_t kGfxColour = (std::uint32_t(kR) << 24) | (kG << 16) | (kB << 8) | 0xFF;

// An SDL surface over the benchmark's pixels, in qel's byte order.
SDL_Surface* sdl_view(std::vector<std::uint32_t>& pixels)
{
    return SDL_CreateRGBSurfaceFrom(pixels.data(), kW, kH, 32, kW * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
}

// How many pixels one side drew with no pixel of the other side's within one pixel of it
// (one step in each direction, diagonals included): the two agree on the shapes' geometry to
// within a pixel when this is 0. Both draw one opaque colour on black.
long strays(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int w, int h)
{
    const std::uint32_t black = qel::QEL_RGB(0, 0, 0);
    auto near = [&](const std::vector<std::uint32_t>& p, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int X = x + dx, Y = y + dy;
                if (X >= 0 && Y >= 0 && X < w && Y < h && p[std::size_t(Y) * w + X] != black)
                    return true;
            }
        return false;
    };
    long count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            count += (a[i] != black && !near(b, x, y)) + (b[i] != black && !near(a, x, y));
        }
    return count;
}

// Draws every shape both ways on a w x h canvas, each shifted by (shift, shift), and compares.
template <class Shape, class Ours, class Theirs>
std::string compare_once(const std::vector<Shape>& shapes, Ours ours, Theirs theirs, int w, int h, int shift,
                         const char* what)
{
    std::vector<std::uint32_t> a(std::size_t(w) * h, qel::QEL_RGB(0, 0, 0)), b = a;
    Surface s = wrap(a, w, h);
    SDL_Surface* view =
        SDL_CreateRGBSurfaceFrom(b.data(), w, h, 32, w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    for (const Shape& shape : shapes) {
        ours(s, shape.shifted(shift));
        theirs(view, shape.shifted(shift));
    }
    SDL_FreeSurface(view);
    const long n = strays(a, b, w, h);
    if (n != 0)
        return std::string(what) + ": " + std::to_string(n) + " pixels drawn by one side only, not even within a pixel";
    return std::string();
}

void qel_line(Surface& s, const Line& l)
{
    qel::draw::drawLine(s, l.x0, l.y0, l.x1, l.y1, qel::QEL_RGB(kR, kG, kB));
}
void gfx_line(SDL_Surface* v, const Line& l)
{
    lineColor(v, Sint16(l.x0), Sint16(l.y0), Sint16(l.x1), Sint16(l.y1), kGfxColour);
}
void qel_circle(Surface& s, const Circle& c)
{
    qel::draw::fillCircle(s, c.x, c.y, c.r, qel::QEL_RGB(kR, kG, kB));
}
void gfx_circle(SDL_Surface* v, const Circle& c)
{
    filledCircleColor(v, Sint16(c.x), Sint16(c.y), Sint16(c.r), kGfxColour);
}

struct ShapeInputs {
    std::vector<Line> lines = random_lines();
    std::vector<Circle> circles = random_circles();
    // The lines are compared whole, on a canvas holding all of them: SDL_gfx clips a line by
    // moving its ends onto the edge with rounding, which shifts some clipped lines by more than
    // a pixel near the edge, while qel draws exactly the visible part of the whole line.
    std::string lines_differ = compare_once(lines, qel_line, gfx_line, kW + 400, kH + 400, 200, "lines");
    std::string circles_differ = compare_once(circles, qel_circle, gfx_circle, kW, kH, 0, "filled circles");
};

const ShapeInputs& shape_inputs()
{
    static const ShapeInputs inputs;
    return inputs;
}

template <class Shape>
void run_qel(benchmark::State& state, const std::vector<Shape>& shapes, const std::string& differ,
             void (*draw)(Surface&, const Shape&))
{
    if (!differ.empty())
        return state.SkipWithError(differ.c_str());
    std::vector<std::uint32_t> pixels(std::size_t(kW) * kH, qel::QEL_RGB(0, 0, 0));
    Surface s = wrap(pixels, kW, kH);
    for (auto _ : state) {
        for (const Shape& shape : shapes)
            draw(s, shape);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(shapes.size()));
}

template <class Shape>
void run_gfx(benchmark::State& state, const std::vector<Shape>& shapes, const std::string& differ,
             void (*draw)(SDL_Surface*, const Shape&))
{
    if (!differ.empty())
        return state.SkipWithError(differ.c_str());
    std::vector<std::uint32_t> pixels(std::size_t(kW) * kH, qel::QEL_RGB(0, 0, 0));
    SDL_Surface* view = sdl_view(pixels);
    for (auto _ : state) {
        for (const Shape& shape : shapes)
            draw(view, shape);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(view);
    state.SetItemsProcessed(state.iterations() * std::int64_t(shapes.size()));
}

void BM_lines_qel(benchmark::State& state)
{
    run_qel(state, shape_inputs().lines, shape_inputs().lines_differ, qel_line);
}
void BM_lines_sdlgfx(benchmark::State& state)
{
    run_gfx(state, shape_inputs().lines, shape_inputs().lines_differ, gfx_line);
}
void BM_fill_circles_qel(benchmark::State& state)
{
    run_qel(state, shape_inputs().circles, shape_inputs().circles_differ, qel_circle);
}
void BM_fill_circles_sdlgfx(benchmark::State& state)
{
    run_gfx(state, shape_inputs().circles, shape_inputs().circles_differ, gfx_circle);
}

BENCHMARK(BM_lines_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lines_sdlgfx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_circles_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_circles_sdlgfx)->Unit(benchmark::kMillisecond);
#endif

} // namespace
