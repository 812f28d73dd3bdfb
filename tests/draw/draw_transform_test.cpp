// The transformed blit, tints and the add and multiply blends, checked pixel by pixel against
// the rules in qel_draw.h worked out here: each target pixel's centre mapped back in double
// precision by the formula written out (not the library's coefficients), nearest and bilinear
// samples in exact integers, tints and blends byte by byte. Pixels whose mapped point lies
// within 1e-6 of an edge may go either way and are not compared. Each test runs once for each
// vector variant the processor has, and a scene drawn with each variant must equal the plain
// one pixel for pixel (the near-edge pixels included).
#include <qel/qel_draw.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "draw/draw_reference.h"
#include "draw/draw_rows.h"
#include "util/pixel.h"
#include "util/simd_paths.h"

namespace {

using drawref::byte_of;
using drawref::Canvas;
using drawref::pattern;
using drawref::Rng;
using qel::draw::Blend;
using qel::draw::Filter;
using qel::draw::Rect;
using qel::draw::Transform;
using qel::video::Surface;
using qeltest::rgba;
using Path = qel::draw::detail::Path;

// As a tint this is the neutral value: a byte of 255 keeps its channel, as the `tinted` check
// further down shows with 200 staying 200.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// `s` is the source pixel after tinting and `d` the target's old one. Blend::key has no source key
// to test here, so it gives back `d`, which fits a transformed blit that draws nothing with it;
// the plain blit test decides key pixels before calling this.
std::uint32_t blend_ref(std::uint32_t d, std::uint32_t s, Blend blend)
{
    switch (blend) {
    case Blend::copy: return s;
    case Blend::alpha: return drawref::over(d, s);
    case Blend::add: return drawref::added(d, s);
    case Blend::multiply: return drawref::multiplied(d, s);
    case Blend::key: break;
    }
    return d;
}

// The source part of a transformed blit, as the reference reads it.
struct Part {
    // Borrowed, so the canvas must outlive the part.
    const Canvas* src;
    int x0, y0, w, h;
    // Takes coordinates relative to the part and checks no bounds, so callers test them against
    // `w` and `h` first. With x0 = 2 and y0 = 1, at(0, 0) reads the third pixel of the second row.
    std::uint32_t at(long i, long j) const { return src->s.buffer[(y0 + j) * src->s.width + x0 + i]; }
};

// What a transformed blit gives at one target pixel: drawn or not, the sample, and whether the
// mapped point lies too near an edge to be decided.
struct Expect {
    // The two flags are set independently, so a caller must look at `undecided` before trusting
    // `drawn` or `sample`.
    bool drawn = false, undecided = false;
    std::uint32_t sample = 0;
};

// Measures the distance from `t` to the nearest multiple of `step`, in the units of `t`. With step
// 1/128, t = 0.257813 lies 5e-7 from 33/128 and counts as near.
bool near_step(double t, double step)
{
    const double k = t / step;
    return std::fabs(k - std::round(k)) * step < 1e-6;
}

// Works out one target pixel from scratch: undo the placement, the rotation and the scale to find
// the source point, then sample there. Tint and blend are left to the caller.
Expect expect_at(const Part& p, double x, double y, const Transform& t, Filter filter, long X, long Y)
{
    const double pi = std::acos(-1.0);
    // fmod keeps the sign of the angle, so -60 needs the added turn to become 300, while 721
    // becomes 1. The comparison with the four right angles relies on the range from 0 to 360.
    double a = std::fmod(t.angle_degrees, 360.0);
    if (a < 0)
        a += 360;
    // In doubles the cosine of 90 degrees comes out near 6e-17 instead of 0, hence the rounding
    // that follows for right angles.
    double c = std::cos(a * pi / 180), s = std::sin(a * pi / 180);
    if (a == 0 || a == 90 || a == 180 || a == 270) { // exact at right angles, as the header says
        c = std::round(c);
        s = std::round(s);
    }
    const double dx = X + 0.5 - x, dy = Y + 0.5 - y;
    // The inverse rotation comes before the division by the scale, because the forward mapping
    // scales first and then rotates. For 90 degrees, pivot (6, 3) placed at (20, 11), pixel (17,
    // 5) has dx = -2.5 and dy = -5.5, so u = 6 - 5.5 = 0.5 and v = 3 + 2.5 = 5.5: the centre of
    // source pixel (0, 5).
    const double u = t.pivot_x + (dx * c + dy * s) / t.scale_x;
    const double v = t.pivot_y + (dy * c - dx * s) / t.scale_y;
    Expect e;
    if (filter == Filter::nearest) {
        // Whole numbers are the borders between source pixels and also the borders of the part, so
        // one test covers both a doubtful colour and a doubtful `drawn`.
        e.undecided = near_step(u, 1) || near_step(v, 1);
        // Half-open ranges: a point exactly on the right or bottom border is outside. Passing this
        // test also keeps the floored indices within the part.
        e.drawn = u >= 0 && u < p.w && v >= 0 && v < p.h;
        if (e.drawn)
            e.sample = p.at(static_cast<long>(std::floor(u)), static_cast<long>(std::floor(v)));
        return e;
    }
    // Pixel centres lie at halves, so after this shift a whole number means a centre, and the
    // floor gives the left or upper of the two neighbours.
    const double uu = u - 0.5, vv = v - 0.5;
    // The weights change at each multiple of 1/128. Whole numbers are such multiples too, so a
    // doubtful choice of neighbours is caught as well.
    e.undecided = near_step(uu, 1.0 / 128) || near_step(vv, 1.0 / 128);
    // Floor rather than a cast, as the point may lie up to half a pixel before the part: uu = -0.3
    // must give i = -1 and a fraction of 0.7, not i = 0 and a negative one.
    const long i = static_cast<long>(std::floor(uu)), j = static_cast<long>(std::floor(vv));
    // Fractions are cut down to 0 ... 127. For u = 3.8, uu is 3.3, i is 3 and fx is floor(38.4) =
    // 38, giving the weights 90 and 38. Each pair adds up to 128, so the four products add up to
    // 16384.
    const long fx = static_cast<long>(std::floor((uu - i) * 128)), fy = static_cast<long>(std::floor((vv - j) * 128));
    const long wx[2] = {128 - fx, fx}, wy[2] = {128 - fy, fy};
    long long wa = 0, wc[3] = {0, 0, 0};
    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < 2; ++k) {
            const long ii = i + k, jj = j + b;
            // Neighbours outside the part add nothing and are not replaced by edge pixels, so
            // borders fade out. One of weight 0 must not count as drawn either: at u = -0.5 the
            // only neighbour inside has weight 0 and the pixel stays untouched.
            if (ii < 0 || ii >= p.w || jj < 0 || jj >= p.h || wx[k] * wy[b] == 0)
                continue;
            // Set even for a clear neighbour, so Blend::copy writes a clear pixel there instead of
            // keeping the target.
            e.drawn = true;
            const std::uint32_t px = p.at(ii, jj);
            // Colours are weighted by alpha as well as by position, so the colour of a clear pixel
            // has no influence.
            const long long q = static_cast<long long>(wx[k] * wy[b]) * byte_of(px, 3);
            wa += q;
            for (int ch = 0; ch < 3; ++ch)
                wc[ch] += q * byte_of(px, ch);
        }
    // With no alpha at all there is nothing to divide by, and the sample stays 0, colour included.
    // Otherwise the quotients round to nearest, halves up. One opaque white neighbour at weight
    // 8192 among clear ones gives wa = 2088960, alpha 127.5 rounded to 128, and colour still 255.
    if (wa > 0)
        e.sample =
            rgba(static_cast<unsigned>((2 * wc[0] + wa) / (2 * wa)), static_cast<unsigned>((2 * wc[1] + wa) / (2 * wa)),
                 static_cast<unsigned>((2 * wc[2] + wa) / (2 * wa)), static_cast<unsigned>((wa + 8192) / 16384));
    return e;
}

// Puts the variant's name in the test names, where GoogleTest would otherwise use the index.
std::string param_name(const testing::TestParamInfo<Path>& info)
{
    return qeltest::path_name(info.param);
}

// Runs its tests with the row and sampling loops of one variant.
class DrawTransform : public testing::TestWithParam<Path> {
protected:
    // Skipping in SetUp keeps the test body from running, so no test passes under the name of a
    // variant it did not use.
    void SetUp() override
    {
        if (!qel::draw::detail::use_path(GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << qeltest::path_name(GetParam()) << " variant";
    }
    // The chosen variant outlasts the test, so the best one is put back for whatever runs next.
    void TearDown() override { qel::draw::detail::use_path(qel::draw::detail::best_path()); }
};

// All three variants are listed whatever the processor, so one it cannot run shows up as skipped
// rather than missing.
INSTANTIATE_TEST_SUITE_P(Simd, DrawTransform, testing::Values(Path::scalar, Path::sse2, Path::avx2), param_name);

// A sprite of varied colours whose alpha comes in blocks of 4 x 4 pixels: opaque, clear,
// translucent (one alpha for the block) and mixed (a different alpha each pixel), so that
// bilinear samples meet both four pixels of one alpha and pixels of different alphas.
Canvas sprite(int w, int h, int seed)
{
    Canvas c = Canvas::patterned(w, h, seed, 3 * seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One block to the right adds 1 and one block down adds 3, modulo 4, so blocks sharing
            // a side are of different kinds. Pixel (5, 2) with seed 1 gives 1 + 0 + 1 = 2, a
            // translucent block.
            const int block = (x / 4 + 3 * (y / 4) + seed) % 4;
            const unsigned a = block == 0 ? 255 : block == 1 ? 0 : block == 2 ? 140 : byte_of(c.at(x, y), 3);
            // Only the alpha is replaced. Clear pixels keep their colour, so a bilinear loop that
            // lets it leak into a sample gives a different result.
            c.at(x, y) = (c.at(x, y) & rgba(255, 255, 255, 0)) | rgba(0, 0, 0, a);
        }
    return c;
}

struct Case {
    Transform t;
    int sw, sh;
    double x, y;
};

TEST_P(DrawTransform, EveryPixelFollowsTheMappingRule)
{
    // Includes right angles, angles close to or beyond a full turn and a negative one, so the
    // reduction to one turn is tested too.
    const double angles[] = {0, 30, 45, 90, 137.5, 180, 270, -60, 359.9, 721};
    const double scales[][2] = {{1, 1}, {1.5, 1.5}, {0.7, 2.25}, {-1, 1}, {2, -0.5}, {3, 3}, {-1.3, -0.8}};
    const int sizes[][2] = {{1, 1}, {7, 5}, {17, 9}, {33, 3}};
    const Rect clips[] = {{0, 0, 64, 48}, {5, 7, 41, 30}};
    const Blend blends[] = {Blend::copy, Blend::alpha, Blend::add, Blend::multiply};
    const std::uint32_t tints[] = {kWhite, rgba(255, 255, 255, 128), rgba(0, 0, 0, 255), rgba(200, 90, 255, 230)};
    int n = 0, compared = 0;
    for (const double angle : angles)
        for (const auto& scale : scales) {
            // `n` grows by 3 for each scale, so the sizes are taken in the order 0, 3, 2, 1 and
            // all four come up. A table of three sizes would stay on its first entry.
            const auto& size = sizes[n % 4];
            // The margin holds real pixels, so a sample read from beyond the part shows up as a
            // wrong colour.
            const Canvas src = sprite(size[0] + 4, size[1] + 3, n); // the part leaves a margin
            const Part part{&src, 2, 1, size[0], size[1]};
            const Rect part_rect = {2, 1, size[0], size[1]};
            const double pivots[][2] = {{0, 0}, {size[0] / 2.0, size[1] / 2.0}, {2.5, 1.25}};
            for (const auto& pivot : pivots) {
                // `n` picks the remaining settings. Blends repeat after 4 cases and tints change
                // every 4, so 16 cases in a row pair each blend with each tint. Clips alternate,
                // which ties copy and add to the full clip and alpha and multiply to the smaller
                // one.
                ++n;
                const Transform t{angle, scale[0], scale[1], pivot[0], pivot[1]};
                // Varied fractions move the pixel centres to different places within the source
                // pixels.
                const double x = 31.3 + (n % 5) * 0.25, y = 22.6 - (n % 3) * 0.4;
                const Rect& clip = clips[n % 2];
                const Blend blend = blends[n % 4];
                const std::uint32_t tint = tints[(n / 4) % 4];
                for (const Filter filter : {Filter::nearest, Filter::bilinear}) {
                    Canvas c = Canvas::patterned(64, 48);
                    qel::draw::setClip(c.s, &clip);
                    qel::draw::blitTransformed(c.s, x, y, src.s, &part_rect, t, filter, blend, tint);
                    qel::draw::setClip(c.s, nullptr);
                    for (int Y = 0; Y < 48; ++Y)
                        for (int X = 0; X < 64; ++X) {
                            const bool in_clip =
                                X >= clip.x && X < clip.x + clip.width && Y >= clip.y && Y < clip.y + clip.height;
                            const Expect e = expect_at(part, x, y, t, filter, X, Y);
                            // Outside the clip a pixel must keep its old value however the edge is
                            // decided, so near-edge pixels are still compared there.
                            if (in_clip && e.undecided)
                                continue;
                            // The canvas was filled from this same function, so the old value
                            // needs no saved copy.
                            const std::uint32_t d = pattern(X, Y);
                            // The tint is applied to the finished sample, and the blend comes
                            // after it.
                            const std::uint32_t want =
                                in_clip && e.drawn ? blend_ref(d, drawref::tint_of(e.sample, tint), blend) : d;
                            ASSERT_EQ(c.at(X, Y), want)
                                << "angle " << angle << " scale " << scale[0] << "," << scale[1] << " pivot "
                                << pivot[0] << "," << pivot[1] << " size " << size[0] << "x" << size[1] << " filter "
                                << int(filter) << " blend " << int(blend) << " pixel " << X << "," << Y;
                            compared += in_clip && e.drawn;
                        }
                }
            }
        }
    EXPECT_GT(compared, 20000); // the table really draws
}

// The part rotated by a right angle by hand: pixel (i, j) of the result.
Canvas turned(const Canvas& src, int quarter_turns)
{
    const int w = src.s.width, h = src.s.height;
    // An odd number of quarter turns exchanges the sides: 13 x 6 becomes 6 x 13.
    const bool swap = quarter_turns % 2 != 0;
    Canvas out(swap ? h : w, swap ? w : h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const std::uint32_t p = src.s.buffer[j * w + i];
            switch (quarter_turns) {
            case 0: out.at(i, j) = p; break;
            case 1: out.at(h - 1 - j, i) = p; break; // clockwise on the screen
            case 2: out.at(w - 1 - i, h - 1 - j) = p; break;
            // Three quarter turns: the top left pixel ends at the bottom left.
            default: out.at(j, w - 1 - i) = p; break;
            }
        }
    return out;
}

TEST_P(DrawTransform, RightAnglesAtScaleOneAreBlitsAndIntegerScalesAreScaledBlits)
{
    // Unequal sides, one odd and one even, so that exchanged sides or a corner off by one cannot
    // go unnoticed.
    const Canvas src = sprite(13, 6, 7);
    for (const Blend blend : {Blend::copy, Blend::alpha, Blend::add, Blend::multiply})
        for (int q = 0; q < 4; ++q)
            for (const Filter filter : {Filter::nearest, Filter::bilinear}) {
                // The pivot (6, 3) on (20, 11): every target pixel's centre maps to a source
                // pixel's centre, the turned part's corner where `corners` says.
                Canvas c = Canvas::patterned(40, 30), b = Canvas::patterned(40, 30);
                const Transform t{90.0 * q, 1, 1, 6, 3};
                qel::draw::blitTransformed(c.s, 20, 11, src.s, nullptr, t, filter, blend);
                const Canvas r = turned(src, q);
                // Each corner is (20, 11) less the pivot's place in the turned part. Unturned that
                // is (20 - 6, 11 - 3) = (14, 8); after one quarter turn the pivot lies at (6 - 3,
                // 6), giving (17, 5).
                const int corners[4][2] = {{14, 8}, {17, 5}, {13, 8}, {17, 4}};
                const int bx = corners[q][0], by = corners[q][1];
                qel::draw::blit(b.s, bx, by, r.s, nullptr, blend);
                // A bilinear sample without alpha is 0, whereas a plain copy keeps the colour of a
                // clear pixel. The expected picture is adjusted for copy alone; the other blends
                // must agree as they are.
                if (filter == Filter::bilinear && blend == Blend::copy)
                    for (int y = 0; y < r.s.height; ++y)
                        for (int x = 0; x < r.s.width; ++x)
                            if (byte_of(r.s.buffer[y * r.s.width + x], 3) == 0)
                                b.at(bx + x, by + y) = 0;
                ASSERT_EQ(c.pixels(), b.pixels())
                    << "quarter turns " << q << " filter " << int(filter) << " blend " << int(blend);
            }
    // Integer scales (mirrored too), nearest, against blitScaled.
    for (const int k : {1, 2, 3, 5})
        for (const int mirror : {1, -1}) {
            Canvas c = Canvas::patterned(80, 40), b = Canvas::patterned(80, 40);
            // Mirrored, the pivot moves to the right border, 13, so that the picture still starts
            // at x = 3: for k = 1, target column 3 maps to u = 13 - 0.5 = 12.5, the last source
            // column.
            const Transform t{0, double(mirror * k), double(k), mirror < 0 ? 13.0 : 0.0, 0};
            qel::draw::blitTransformed(c.s, 3, 2, src.s, nullptr, t, Filter::nearest, Blend::alpha,
                                       rgba(255, 200, 100, 250));
            // Here a negative width asks for mirroring, while x remains the left edge.
            qel::draw::blitScaled(b.s, {3, 2, mirror * 13 * k, 6 * k}, src.s, nullptr, Blend::alpha, 0,
                                  rgba(255, 200, 100, 250));
            ASSERT_EQ(c.pixels(), b.pixels()) << "scale " << mirror * k;
        }
}

TEST_P(DrawTransform, BilinearEdgesOfAClearBorderLeaveNoDarkFringe)
{
    // An opaque white square inside a clear border of black (and of green) pixels: every
    // sample near the edge mixes white with clear, which premultiplied stays white.
    for (const std::uint32_t border : {rgba(0, 0, 0, 0), rgba(0, 255, 0, 0)}) {
        Canvas src(12, 12, border);
        for (int y = 3; y < 9; ++y)
            for (int x = 3; x < 9; ++x)
                src.at(x, y) = rgba(255, 255, 255, 255);
        for (const double angle : {0.0, 17.0, 45.0})
            for (const double scale : {1.0, 2.7, 0.6}) {
                // The background is a value that no correct sample can give, so untouched pixels
                // are told apart from drawn ones.
                Canvas c(60, 60, rgba(1, 2, 3, 4));
                const Transform t{angle, scale, scale, 6, 6};
                // The fractions in the position matter: at (30, 30) with angle 0 and scale 1 the
                // centres would coincide with source centres, and no pixel would come out
                // translucent.
                qel::draw::blitTransformed(c.s, 30.2, 29.9, src.s, nullptr, t, Filter::bilinear, Blend::copy);
                int partial = 0;
                for (int y = 0; y < 60; ++y)
                    for (int x = 0; x < 60; ++x) {
                        const std::uint32_t p = c.at(x, y);
                        // Passes over pixels that were not drawn and those whose sample was wholly
                        // clear.
                        if (p == rgba(1, 2, 3, 4) || p == 0)
                            continue;
                        // Setting the alpha to 255 on the left leaves only the colour to compare,
                        // which must be pure white at any alpha.
                        ASSERT_EQ(p | rgba(0, 0, 0, 255), rgba(255, 255, 255, 255))
                            << "angle " << angle << " scale " << scale << " at " << x << "," << y;
                        partial += byte_of(p, 3) != 255;
                    }
                // Without this count the colour check would also pass for a hard edge with no
                // mixed pixels.
                EXPECT_GT(partial, 4) << "the edge is smooth, angle " << angle << " scale " << scale;
            }
    }
}

TEST_P(DrawTransform, SourceSharingTheTargetsMemoryIsReadAsItWas)
{
    for (const Filter filter : {Filter::nearest, Filter::bilinear}) {
        Canvas c = Canvas::patterned(50, 40);
        const Canvas before = c;
        Canvas expect = c;
        const Rect part = {5, 4, 20, 15};
        const Transform t{33, 1.4, 0.9, 10, 7};
        // Reads from the separate copy, which gives the result that the overlapping call below
        // must match.
        qel::draw::blitTransformed(expect.s, 20.5, 18, before.s, &part, t, filter, Blend::alpha);
        qel::draw::blitTransformed(c.s, 20.5, 18, c.s, &part, t, filter, Blend::alpha);
        EXPECT_EQ(c.pixels(), expect.pixels());
        // A record for rows 10 ... 39 of the same pixels.
        Canvas d = Canvas::patterned(50, 40);
        Surface lower;
        // Starts inside `d`, so the part's rows 4 ... 18 are rows 14 ... 28 of the target, and the
        // blit around row 12 writes over some of them.
        lower.buffer = d.s.buffer + 10 * 50;
        lower.width = 50;
        lower.height = 30;
        lower.bytes_per_pixel = 4;
        Canvas expect2 = d;
        Canvas lower_copy(50, 30);
        // Must come before the blit into `d`, which changes these very pixels.
        std::copy(lower.buffer, lower.buffer + 50 * 30, lower_copy.s.buffer);
        qel::draw::blitTransformed(expect2.s, 25, 12, lower_copy.s, &part, t, filter, Blend::copy);
        qel::draw::blitTransformed(d.s, 25, 12, lower, &part, t, filter, Blend::copy);
        lower.buffer = nullptr; // not its own
        EXPECT_EQ(d.pixels(), expect2.pixels());
    }
}

TEST_P(DrawTransform, ExtremeInputsAreRefusedOrStayInsideTheClip)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Extreme {
        double x, y;
        Transform t;
        // True when the whole canvas must stay as it was. When false, only the pixels outside the
        // clip are checked, not what is drawn inside.
        bool refused;
    };
    // The pairs bracket the accepted ranges: scales of 1/65536 and 65536 are taken but 1e-9 and
    // 1e9 refused, and positions of 1e9 are taken but 1e12 refused. An angle only has to be
    // finite, so 1e300 passes.
    const Extreme cases[] = {
        {nan, 10, {0, 1, 1, 0, 0}, true},
        {10, inf, {0, 1, 1, 0, 0}, true},
        {10, 10, {nan, 1, 1, 0, 0}, true},
        {10, 10, {inf, 1, 1, 0, 0}, true},
        {10, 10, {0, 1e-9, 1, 0, 0}, true},
        {10, 10, {0, 1, 1e9, 0, 0}, true},
        {10, 10, {0, 0, 1, 0, 0}, true},
        {10, 10, {0, 1, 1, nan, 0}, true},
        {10, 10, {0, 1, 1, 0, -inf}, true},
        {1e300, 10, {0, 1, 1, 0, 0}, true},
        {-1e12, 1e12, {30, 1, 1, 0, 0}, true},
        {10, 10, {0, 1, 1, 1e15, 0}, true},
        {10, 10, {1e300, 1, 1, 3, 3}, false},
        {20, 20, {30, 60000, 60000, 4, 4}, false},
        {20, 20, {12, 1.0 / 65536, 1, 4, 4}, false},
        {-1e9, 5e8, {45, 65536, 65536, 0, 0}, false},
        {20, 20, {89.999999999, 3, 0.5, 4, 4}, false},
        {5e8, -5e8, {0, 2, 2, 2.5e8, -2.5e8}, false},
    };
    const Canvas src = sprite(9, 9, 1);
    // Leaves room on all four sides of the canvas, so a write past any edge of the clip lands on a
    // pixel that is checked.
    const Rect clip = {10, 8, 30, 20};
    for (const Extreme& e : cases)
        for (const Filter filter : {Filter::nearest, Filter::bilinear}) {
            Canvas c = Canvas::patterned(50, 40);
            qel::draw::setClip(c.s, &clip);
            qel::draw::blitTransformed(c.s, e.x, e.y, src.s, nullptr, e.t, filter, Blend::copy);
            qel::draw::setClip(c.s, nullptr);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 50; ++x) {
                    const bool in = x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
                    if (!in || e.refused) {
                        ASSERT_EQ(c.at(x, y), pattern(x, y)) << e.x << "," << e.y << " angle " << e.t.angle_degrees
                                                             << " scale " << e.t.scale_x << " at " << x << "," << y;
                    }
                }
        }
    // Blend::key, an empty part and unusable surfaces draw nothing.
    Canvas c = Canvas::patterned(20, 20);
    const Rect empty = {3, 3, 0, 5}, outside = {40, 0, 5, 5};
    qel::draw::blitTransformed(c.s, 5, 5, src.s, nullptr, Transform{}, Filter::nearest, Blend::key);
    qel::draw::blitTransformed(c.s, 5, 5, src.s, &empty, Transform{});
    qel::draw::blitTransformed(c.s, 5, 5, src.s, &outside, Transform{});
    Surface none;
    qel::draw::blitTransformed(c.s, 5, 5, none, nullptr, Transform{});
    // There is no target to compare here; the call only has to return.
    qel::draw::blitTransformed(none, 5, 5, src.s, nullptr, Transform{});
    // None of these calls may draw, so one comparison after the last covers them all.
    EXPECT_EQ(c.pixels(), Canvas::patterned(20, 20).pixels());
}

// Tints and the add and multiply blends on blit and blitScaled, on rows of every length up to
// 40 (every vector width meets its tail), Blend::key testing the untinted source.
TEST_P(DrawTransform, TintsAndBlendsOfBlitsFollowTheirFormulas)
{
    Rng rng{7};
    const std::uint32_t tints[] = {kWhite, rgba(255, 255, 255, 128), rgba(0, 0, 0, 255), rgba(13, 200, 255, 77)};
    for (int w = 1; w <= 40; ++w)
        for (const std::uint32_t tint : tints)
            for (const Blend blend : {Blend::copy, Blend::alpha, Blend::key, Blend::add, Blend::multiply}) {
                // The target has an extra column on each side and a row above, which catch writes
                // outside the blit.
                Canvas src(w, 2), dst(w + 2, 3), scaled(2 * w, 2);
                // Random colours would hardly ever equal the key, so each fifth pixel gets the
                // key's colour, with a random alpha to show that alpha takes no part in the match.
                for (int i = 0; i < w * 2; ++i)
                    src.s.buffer[i] = i % 5 == 0 ? rgba(9, 9, 9, rng.next() & 255) : rng.next();
                for (int i = 0; i < (w + 2) * 3; ++i)
                    dst.s.buffer[i] = rng.next();
                for (int i = 0; i < 4 * w; ++i)
                    scaled.s.buffer[i] = rng.next();
                const Canvas before = dst, scaled_before = scaled;
                const std::uint32_t key = rgba(9, 9, 9, 0);
                qel::draw::blit(dst.s, 1, 1, src.s, nullptr, blend, key, tint);
                qel::draw::blitScaled(scaled.s, {0, 0, 2 * w, 2}, src.s, nullptr, blend, key, tint);
                auto expect = [&](std::uint32_t d, std::uint32_t s) {
                    // The key is compared before tinting. With the tint's green of 200, a key
                    // pixel's 9 would become 7 and no longer match. Pixels that pass are written
                    // tinted, without blending.
                    if (blend == Blend::key)
                        return ((s ^ key) & rgba(255, 255, 255, 0)) == 0 ? d : drawref::tint_of(s, tint);
                    return blend_ref(d, drawref::tint_of(s, tint), blend);
                };
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < w + 2; ++x) {
                        const std::uint32_t d = before.s.buffer[y * (w + 2) + x];
                        const bool in = x >= 1 && x <= w && y >= 1;
                        ASSERT_EQ(dst.at(x, y), in ? expect(d, src.at(x - 1, y - 1)) : d)
                            << "width " << w << " blend " << int(blend) << " tint " << std::hex << tint;
                    }
                // Only the width is doubled, so target columns 2 k and 2 k + 1 both show source
                // column k.
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 2 * w; ++x)
                        ASSERT_EQ(scaled.at(x, y), expect(scaled_before.s.buffer[y * 2 * w + x], src.at(x / 2, y)))
                            << "scaled, width " << w << " blend " << int(blend);
            }
    // 255 keeps 200, 100 * 128 / 255 = 50.2 rounds to 50, 0 clears the blue, and the alpha 255
    // becomes 128.
    EXPECT_EQ(qel::draw::tinted(rgba(200, 100, 50, 255), rgba(255, 128, 0, 128)), rgba(200, 50, 0, 128));
}

// The primitives with Blend::add and Blend::multiply: fills of every length, a line, a disc.
TEST_P(DrawTransform, PrimitivesAddAndMultiplyTheirPixel)
{
    Rng rng{11};
    for (const Blend blend : {Blend::add, Blend::multiply})
        for (int w = 1; w <= 40; ++w) {
            const std::uint32_t ink = rng.next();
            // The third argument shifts the pattern sideways, which is why the expected value
            // below is read at x + w.
            Canvas c = Canvas::patterned(w + 2, 3, w);
            qel::draw::fillRect(c.s, {1, 1, w, 1}, ink, blend);
            // The line is at least as wide as it is high (2 by 2 steps for w = 1), so it has
            // exactly one pixel in each column. It crosses the filled row.
            qel::draw::drawLine(c.s, 0, 0, w + 1, 2, ink, blend);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w + 2; ++x) {
                    std::uint32_t want = pattern(x + w, y);
                    const bool filled = y == 1 && x >= 1 && x <= w;
                    // The line's pixel in column x: the row nearest 2 x / (w + 1), ties away from 0.
                    const long two_y = 2 * 2 * x + (w + 1), row = two_y / (2 * (w + 1));
                    // Where fill and line meet, the ink is blended twice, in drawing order. For w
                    // = 3 the line's rows are 0, 1, 1, 2, 2, so columns 1 and 2 of the middle row
                    // get both.
                    if (filled)
                        want = blend_ref(want, ink, blend);
                    if (row == y)
                        want = blend_ref(want, ink, blend);
                    ASSERT_EQ(c.at(x, y), want) << "blend " << int(blend) << " width " << w << " at " << x << "," << y;
                }
        }
}

// A scene of many transformed blits, drawn with each vector variant, equals the plain one.
std::vector<std::uint32_t> transform_scene()
{
    Canvas c = Canvas::patterned(300, 200);
    const Canvas src = sprite(40, 31, 5);
    // Seeded afresh in each call, so every variant draws the same scene.
    Rng rng{3};
    const Blend blends[] = {Blend::copy, Blend::alpha, Blend::add, Blend::multiply};
    for (int i = 0; i < 120; ++i) {
        // The added 0.003 keeps the horizontal scale away from 0, which would be refused and draw
        // nothing. Negative values mirror the part.
        const Transform t{rng.in(0, 3600) / 10.0, rng.in(-300, 300) / 100.0 + 0.003, rng.in(20, 300) / 100.0,
                          rng.in(-100, 500) / 10.0, rng.in(-100, 400) / 10.0};
        // Even the largest values, 10 + 30 and 10 + 21, stay within the 40 x 31 sprite.
        const Rect part = {rng.in(0, 10), rng.in(0, 10), rng.in(1, 30), rng.in(1, 21)};
        // Positions reach beyond the canvas on all sides, so many blits are cut off. Nearest goes
        // with copy and add, bilinear with alpha and multiply, and each third blit has a random
        // tint.
        qel::draw::blitTransformed(c.s, rng.in(-200, 3200) / 10.0, rng.in(-200, 2200) / 10.0, src.s, &part, t,
                                   i % 2 ? Filter::bilinear : Filter::nearest, blends[i % 4],
                                   i % 3 ? kWhite : rng.next());
    }
    return c.pixels();
}

TEST(DrawTransformVariants, EveryVariantGivesTheSamePixels)
{
    // The plain loops are the yardstick, so without them the test cannot go on.
    ASSERT_TRUE(qel::draw::detail::use_path(Path::scalar));
    const std::vector<std::uint32_t> reference = transform_scene();
    int compared = 0;
    for (Path path : {Path::sse2, Path::avx2}) {
        if (!qel::draw::detail::use_path(path))
            continue;
        EXPECT_EQ(transform_scene(), reference) << qeltest::path_name(path);
        ++compared;
    }
    // This test has no fixture to restore the variant, and GTEST_SKIP returns at once, so it is
    // put back before that.
    qel::draw::detail::use_path(qel::draw::detail::best_path());
    if (compared == 0)
        GTEST_SKIP() << "this processor has no vector variant to compare with";
}

} // namespace
