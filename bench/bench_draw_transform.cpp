// Drawing, the transformed blit, tints and additive blending: qel against pixman (an affine
// transform with its NEAREST and BILINEAR filters; a solid component-alpha mask for the tint;
// PIXMAN_OP_ADD on premultiplied pixels) and against SDL_gfx's rotozoomSurface followed by a
// blit. Before the first timing each pair draws the same sprites once over the same
// background and the results are compared: the two samplers may pick another pixel where a
// mapped point lies next to a pixel edge (pixman maps in 16.16 fixed point, qel in double), so
// a pair agrees when nearly all pixels do; a pair that does not reports an error instead of a
// time.
#include <qel/qel.h>

#include <benchmark/benchmark.h>
#include <pixman.h>
#if defined(QEL_BENCH_SDL_GFX)
#include <SDL_rotozoom.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_draw.h"
#include "common.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kSprite = 64;
constexpr double kAngle = 30, kScale = 1.5;

using qel::draw::Filter;
using qel::draw::Transform;
using qel::video::Surface;
using qelbench::channel;
using qelbench::opaque_background;
using qelbench::premultiplied;
using qelbench::wrap;

// pixman's record of the benchmark's pixels. Its fast paths (the affine NEAREST and BILINEAR
// loops among them) are written for a8r8g8b8; every operation here treats the colour channels
// alike, so naming qel's R, G, B, A bytes that way swaps red and blue in name only and gives
// the same bytes, by pixman's fastest loops.
pixman_image_t* pixman_over(std::vector<std::uint32_t>& pixels, int w, int h)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, pixels.data(), w * 4);
}

// A 64 x 64 sprite: a soft-edged disc of photo-like colours in clear corners.
std::vector<std::uint32_t> sprite_image()
{
    std::vector<std::uint32_t> image = qelbench::photo_like(kSprite, kSprite, 5);
    const double c = (kSprite - 1) / 2.0;
    for (int y = 0; y < kSprite; ++y)
        for (int x = 0; x < kSprite; ++x) {
            const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c));
            const int a = d < 26 ? 255 : d > 32 ? 0 : int(255 * (32 - d) / 6);
            std::uint32_t& p = image[y * kSprite + x];
            p = (p & 0x00FFFFFFu) | (std::uint32_t(a) << 24);
        }
    return image;
}

struct Spot {
    double x, y; // where the sprite's centre lands
};

std::vector<Spot> spots(int count, int w, int h)
{
    qelbench::Noise noise{4242};
    std::vector<Spot> out(static_cast<std::size_t>(count));
    for (Spot& s : out)
        s = {double(noise.below(w + 64)) - 32 + 0.25, double(noise.below(h + 64)) - 32 + 0.5};
    return out;
}

// pixman's record of a picture drawn turned by `angle` and scaled by `scale` about its pivot
// (a sprite's centre unless given), which lands on (x, y): the matrix maps target points to
// picture points, as qel's inverse mapping does (pixman samples at pixel centres as well).
void pixman_place(pixman_image_t* src, double angle, double scale, double x, double y, double pivot_x = kSprite / 2.0,
                  double pivot_y = kSprite / 2.0)
{
    const double r = angle * std::acos(-1.0) / 180, c = std::cos(r) / scale, s = std::sin(r) / scale;
    pixman_transform_t m;
    pixman_transform_init_identity(&m);
    m.matrix[0][0] = pixman_double_to_fixed(c);
    m.matrix[0][1] = pixman_double_to_fixed(s);
    m.matrix[0][2] = pixman_double_to_fixed(pivot_x - c * x - s * y);
    m.matrix[1][0] = pixman_double_to_fixed(-s);
    m.matrix[1][1] = pixman_double_to_fixed(c);
    m.matrix[1][2] = pixman_double_to_fixed(pivot_y + s * x - c * y);
    pixman_image_set_transform(src, &m);
}

// The target pixels a turned sprite can reach, for pixman (which is told the box to fill).
struct Box {
    int x, y, w, h;
};

Box reach(double x, double y, double angle, double scale, int sw, int sh)
{
    const double r = angle * std::acos(-1.0) / 180;
    const double hw = (std::fabs(std::cos(r)) * sw + std::fabs(std::sin(r)) * sh) * scale / 2 + 1;
    const double hh = (std::fabs(std::sin(r)) * sw + std::fabs(std::cos(r)) * sh) * scale / 2 + 1;
    const int x0 = std::max(0, int(std::floor(x - hw))), y0 = std::max(0, int(std::floor(y - hh)));
    const int x1 = std::min(kW, int(std::ceil(x + hw))), y1 = std::min(kH, int(std::ceil(y + hh)));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Share of the pixels of two images (over an opaque background) that differ by more than
// `tolerance` in some channel.
double share_differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int tolerance)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(channel(a[i], c)) - int(channel(b[i], c))) > tolerance) {
                ++n;
                break;
            }
    return double(n) / double(a.size());
}

struct SpriteInputs {
    std::vector<std::uint32_t> sprite = sprite_image();
    std::vector<std::uint32_t> sprite_pre = premultiplied(sprite);
    std::vector<Spot> at = spots(1000, kW, kH);
    std::vector<std::uint32_t> background = opaque_background(kW, kH);
    std::string nearest_differ, bilinear_differ;

    // The first 100 sprites both ways, compared.
    std::string compare(Filter filter)
    {
        std::vector<std::uint32_t> ours = background, theirs = background, s = sprite;
        Surface dst = wrap(ours, kW, kH), sp = wrap(s, kSprite, kSprite);
        pixman_image_t* pdst = pixman_over(theirs, kW, kH);
        pixman_image_t* psrc = pixman_over(sprite_pre, kSprite, kSprite);
        pixman_image_set_filter(psrc, filter == Filter::nearest ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR,
                                nullptr, 0);
        const Transform t{kAngle, kScale, kScale, kSprite / 2.0, kSprite / 2.0};
        for (std::size_t i = 0; i < 100; ++i) {
            qel::draw::blitTransformed(dst, at[i].x, at[i].y, sp, nullptr, t, filter);
            pixman_place(psrc, kAngle, kScale, at[i].x, at[i].y);
            const Box b = reach(at[i].x, at[i].y, kAngle, kScale, kSprite, kSprite);
            pixman_image_composite32(PIXMAN_OP_OVER, psrc, nullptr, pdst, b.x, b.y, 0, 0, b.x, b.y, b.w, b.h);
        }
        pixman_image_unref(psrc);
        pixman_image_unref(pdst);
        // Nearest: another pixel picked at an edge here and there. Bilinear: premultiplied
        // rounding apart, the same colours.
        const double share = share_differing(ours, theirs, filter == Filter::nearest ? 1 : 3);
        const double allowed = filter == Filter::nearest ? 0.01 : 0.002;
        if (share > allowed)
            return "turned sprites: qel and pixman differ at " + std::to_string(share * 100) + "% of the pixels";
        return std::string();
    }

    SpriteInputs() : nearest_differ(compare(Filter::nearest)), bilinear_differ(compare(Filter::bilinear)) {}
};

const SpriteInputs& sprite_inputs()
{
    static const SpriteInputs inputs;
    return inputs;
}

void run_qel_sprites(benchmark::State& state, Filter filter, const std::string& differ)
{
    const SpriteInputs& in = sprite_inputs();
    if (!differ.empty())
        return state.SkipWithError(differ.c_str());
    std::vector<std::uint32_t> pixels = in.background, sprite = in.sprite;
    Surface dst = wrap(pixels, kW, kH), s = wrap(sprite, kSprite, kSprite);
    const Transform t{kAngle, kScale, kScale, kSprite / 2.0, kSprite / 2.0};
    for (auto _ : state) {
        for (const Spot& p : in.at)
            qel::draw::blitTransformed(dst, p.x, p.y, s, nullptr, t, filter);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.at.size()));
}

void run_pixman_sprites(benchmark::State& state, pixman_filter_t filter, const std::string& differ)
{
    const SpriteInputs& in = sprite_inputs();
    if (!differ.empty())
        return state.SkipWithError(differ.c_str());
    std::vector<std::uint32_t> pixels = in.background, sprite = in.sprite_pre;
    pixman_image_t* pdst = pixman_over(pixels, kW, kH);
    pixman_image_t* psrc = pixman_over(sprite, kSprite, kSprite);
    pixman_image_set_filter(psrc, filter, nullptr, 0);
    for (auto _ : state) {
        for (const Spot& p : in.at) {
            pixman_place(psrc, kAngle, kScale, p.x, p.y);
            const Box b = reach(p.x, p.y, kAngle, kScale, kSprite, kSprite);
            pixman_image_composite32(PIXMAN_OP_OVER, psrc, nullptr, pdst, b.x, b.y, 0, 0, b.x, b.y, b.w, b.h);
        }
        benchmark::ClobberMemory();
    }
    pixman_image_unref(psrc);
    pixman_image_unref(pdst);
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.at.size()));
}

void BM_rotated_sprites_qel(benchmark::State& state)
{
    run_qel_sprites(state, Filter::nearest, sprite_inputs().nearest_differ);
}
void BM_rotated_sprites_pixman(benchmark::State& state)
{
    run_pixman_sprites(state, PIXMAN_FILTER_NEAREST, sprite_inputs().nearest_differ);
}
void BM_rotated_bilinear_qel(benchmark::State& state)
{
    run_qel_sprites(state, Filter::bilinear, sprite_inputs().bilinear_differ);
}
void BM_rotated_bilinear_pixman(benchmark::State& state)
{
    run_pixman_sprites(state, PIXMAN_FILTER_BILINEAR, sprite_inputs().bilinear_differ);
}

BENCHMARK(BM_rotated_sprites_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotated_sprites_pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotated_bilinear_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotated_bilinear_pixman)->Unit(benchmark::kMillisecond);

// ---- one full-screen picture turned onto the screen -------------------------------------------
//
// The 1920 x 1080 photo turned by 15 degrees and scaled by 1.3 about its centre, which covers
// the whole target, bilinear, copied (pixman: PIXMAN_OP_SRC).

constexpr double kPictureAngle = 15, kPictureScale = 1.3;

void BM_rotated_fullscreen_bilinear_qel(benchmark::State& state)
{
    std::vector<std::uint32_t> picture = qelbench::photo_like(kW, kH, 21), pixels(std::size_t(kW) * kH);
    Surface dst = wrap(pixels, kW, kH), src = wrap(picture, kW, kH);
    const Transform t{kPictureAngle, kPictureScale, kPictureScale, kW / 2.0, kH / 2.0};
    for (auto _ : state) {
        qel::draw::blitTransformed(dst, kW / 2.0, kH / 2.0, src, nullptr, t, Filter::bilinear, qel::draw::Blend::copy);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_rotated_fullscreen_bilinear_pixman(benchmark::State& state)
{
    std::vector<std::uint32_t> picture = qelbench::photo_like(kW, kH, 21), pixels(std::size_t(kW) * kH);
    pixman_image_t* pdst = pixman_over(pixels, kW, kH);
    pixman_image_t* psrc = pixman_over(picture, kW, kH);
    pixman_image_set_filter(psrc, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_place(psrc, kPictureAngle, kPictureScale, kW / 2.0, kH / 2.0, kW / 2.0, kH / 2.0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, psrc, nullptr, pdst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(psrc);
    pixman_image_unref(pdst);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

BENCHMARK(BM_rotated_fullscreen_bilinear_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotated_fullscreen_bilinear_pixman)->Unit(benchmark::kMillisecond);

// ---- tinted and additive blits --------------------------------------------------------------------
//
// 2000 sprites of 64 x 64 on 640 x 480: a per-channel tint with alpha blending (pixman: OVER
// through a solid component-alpha mask, the tint premultiplied: the same work, though its
// alpha weighs each channel by the mask's channel where qel's tint weighs by alpha alone, so
// the images are not compared), and additive particles (pixman: ADD of the premultiplied
// sprite, the same formula; compared).

constexpr int kSmallW = 640, kSmallH = 480;
const std::uint32_t kTint = qel::draw::rgba(255, 180, 90, 200);

struct BlitInputs {
    std::vector<std::uint32_t> sprite = sprite_image();
    std::vector<std::uint32_t> sprite_pre = premultiplied(sprite);
    std::vector<Spot> at = spots(2000, kSmallW, kSmallH);
    std::vector<std::uint32_t> background = opaque_background(kSmallW, kSmallH);
    std::string add_differ;

    BlitInputs()
    {
        // Each sprite over the untouched background, both ways.
        std::vector<std::uint32_t> ours = background, theirs = background;
        Surface dst = wrap(ours, kSmallW, kSmallH), sp = wrap(sprite, kSprite, kSprite);
        pixman_image_t* pdst = pixman_over(theirs, kSmallW, kSmallH);
        pixman_image_t* psrc = pixman_over(sprite_pre, kSprite, kSprite);
        int worst = 0;
        for (std::size_t i = 0; i < 200; ++i) {
            const int x = int(at[i].x) - 32, y = int(at[i].y) - 32;
            qel::draw::blit(dst, x, y, sp, nullptr, qel::draw::Blend::add);
            pixman_image_composite32(PIXMAN_OP_ADD, psrc, nullptr, pdst, 0, 0, 0, 0, x, y, kSprite, kSprite);
            for (int Y = std::max(y, 0); Y < std::min(y + kSprite, kSmallH); ++Y)
                for (int X = std::max(x, 0); X < std::min(x + kSprite, kSmallW); ++X) {
                    const std::size_t k = std::size_t(Y) * kSmallW + X;
                    for (int c = 0; c < 4; ++c)
                        worst = std::max(worst, std::abs(int(channel(ours[k], c)) - int(channel(theirs[k], c))));
                    ours[k] = theirs[k] = background[k];
                }
        }
        pixman_image_unref(psrc);
        pixman_image_unref(pdst);
        if (worst > 1)
            add_differ = "additive blits: qel and pixman differ by " + std::to_string(worst);
    }
};

const BlitInputs& blit_inputs()
{
    static const BlitInputs inputs;
    return inputs;
}

void run_qel_blits(benchmark::State& state, qel::draw::Blend blend, std::uint32_t tint, const std::string& differ)
{
    const BlitInputs& in = blit_inputs();
    if (!differ.empty())
        return state.SkipWithError(differ.c_str());
    std::vector<std::uint32_t> pixels = in.background, sprite = in.sprite;
    Surface dst = wrap(pixels, kSmallW, kSmallH), s = wrap(sprite, kSprite, kSprite);
    for (auto _ : state) {
        for (const Spot& p : in.at)
            qel::draw::blit(dst, int(p.x) - 32, int(p.y) - 32, s, nullptr, blend, 0, tint);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.at.size()));
}

void run_pixman_blits(benchmark::State& state, pixman_op_t op, pixman_image_t* mask, const std::string& differ)
{
    const BlitInputs& in = blit_inputs();
    if (!differ.empty())
        return state.SkipWithError(differ.c_str());
    std::vector<std::uint32_t> pixels = in.background, sprite = in.sprite_pre;
    pixman_image_t* pdst = pixman_over(pixels, kSmallW, kSmallH);
    pixman_image_t* psrc = pixman_over(sprite, kSprite, kSprite);
    for (auto _ : state) {
        for (const Spot& p : in.at)
            pixman_image_composite32(op, psrc, mask, pdst, 0, 0, 0, 0, int(p.x) - 32, int(p.y) - 32, kSprite, kSprite);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(psrc);
    pixman_image_unref(pdst);
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.at.size()));
}

void BM_tinted_blit_qel(benchmark::State& state)
{
    run_qel_blits(state, qel::draw::Blend::alpha, kTint, std::string());
}

void BM_tinted_blit_pixman(benchmark::State& state)
{
    // The tint premultiplied, as pixman's colours are, in 16 bits a channel.
    const unsigned a = channel(kTint, 3);
    auto wide = [&](int c) { return std::uint16_t(channel(kTint, c) * a / 255 * 257); };
    const pixman_color_t colour = {wide(0), wide(1), wide(2), std::uint16_t(a * 257)};
    pixman_image_t* mask = pixman_image_create_solid_fill(&colour);
    pixman_image_set_component_alpha(mask, 1);
    run_pixman_blits(state, PIXMAN_OP_OVER, mask, std::string());
    pixman_image_unref(mask);
}

void BM_additive_blit_qel(benchmark::State& state)
{
    run_qel_blits(state, qel::draw::Blend::add, 0xFFFFFFFFu, blit_inputs().add_differ);
}

void BM_additive_blit_pixman(benchmark::State& state)
{
    run_pixman_blits(state, PIXMAN_OP_ADD, nullptr, blit_inputs().add_differ);
}

BENCHMARK(BM_tinted_blit_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tinted_blit_pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_additive_blit_qel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_additive_blit_pixman)->Unit(benchmark::kMillisecond);

// ---- SDL_gfx: rotozoomSurface, then a blit ----------------------------------------------------------
#if defined(QEL_BENCH_SDL_GFX)

// The same 1000 sprites, nearest: SDL_gfx makes a turned copy of the sprite each time
// (rotozoomSurface turns anticlockwise: the angle negated), which SDL blits with its alpha.
void BM_rotozoom_sdlgfx(benchmark::State& state)
{
    const SpriteInputs& in = sprite_inputs();
    std::vector<std::uint32_t> pixels = in.background, sprite = in.sprite;
    SDL_Surface* dst =
        SDL_CreateRGBSurfaceFrom(pixels.data(), kW, kH, 32, kW * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    SDL_Surface* src = SDL_CreateRGBSurfaceFrom(sprite.data(), kSprite, kSprite, 32, kSprite * 4, 0x000000FF,
                                                0x0000FF00, 0x00FF0000, 0xFF000000);
    SDL_SetAlpha(src, SDL_SRCALPHA, 255);
    for (auto _ : state) {
        for (const Spot& p : in.at) {
            SDL_Surface* turned = rotozoomSurface(src, -kAngle, kScale, SMOOTHING_OFF);
            SDL_SetAlpha(turned, SDL_SRCALPHA, 255);
            SDL_Rect at = {Sint16(std::lround(p.x - turned->w / 2.0)), Sint16(std::lround(p.y - turned->h / 2.0)), 0,
                           0};
            SDL_BlitSurface(turned, nullptr, dst, &at);
            SDL_FreeSurface(turned);
        }
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    state.SetItemsProcessed(state.iterations() * std::int64_t(in.at.size()));
}

BENCHMARK(BM_rotozoom_sdlgfx)->Unit(benchmark::kMillisecond);
#endif

} // namespace
