// The drawing layer, checked pixel by pixel against what the rules in qel_draw.h say, each
// worked out here independently: line pixels by their distance from the ideal line, discs by
// the distance of each pixel's centre, outlines by the disc's 4-neighbourhood, triangles by
// edge functions, blends by the formula written out per byte. The tests that exercise the
// row loops run once for each vector variant the processor has (scalar, SSE2, AVX2).
#include <qel/qel_draw.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "draw/draw_rows.h"
#include "draw/draw_reference.h"
#include "util/pixel.h"
#include "util/simd_paths.h"

namespace {

using qel::draw::Blend;
using qel::draw::Rect;
using qel::video::Surface;
using qeltest::rgba;
using Path = qel::draw::detail::Path;
typedef __int128 Wide;

using drawref::byte_of;
using drawref::over;

using drawref::Canvas;
using drawref::pattern;
using drawref::Rng;

using Points = std::set<std::pair<long, long>>;

// The pixels of `c` that hold `ink`.
Points inked(Canvas& c, std::uint32_t ink)
{
    Points p;
    for (int y = 0; y < c.s.height; ++y)
        for (int x = 0; x < c.s.width; ++x)
            if (c.at(x, y) == ink)
                p.insert({x, y});
    return p;
}

const std::uint32_t kInk = rgba(250, 20, 90, 255);

// ---- lines --------------------------------------------------------------------------------

// Pixel (x, y) belongs to the line: along the long axis u between the ends, and along the
// other within half a pixel of the ideal line, a tie going away from the end with the
// smaller u. In integers: e = 2 du (v - v0) - 2 dv (u - u0) is twice du times the distance.
bool on_line(long x0, long y0, long x1, long y1, long x, long y)
{
    const bool x_major = std::labs(x1 - x0) >= std::labs(y1 - y0);
    long u0 = x_major ? x0 : y0, v0 = x_major ? y0 : x0, u1 = x_major ? x1 : y1, v1 = x_major ? y1 : x1;
    if (u1 < u0) {
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    const long u = x_major ? x : y, v = x_major ? y : x;
    if (u < u0 || u > u1)
        return false;
    const Wide du = Wide(u1) - u0, dv = Wide(v1) - v0;
    if (du == 0)
        return v == v0;
    const Wide e = 2 * du * (Wide(v) - v0) - 2 * dv * (Wide(u) - u0);
    const Wide mag = e < 0 ? -e : e;
    if (mag < du)
        return true;
    return mag == du && dv != 0 && (e > 0) == (dv > 0);
}

Points line_points(int w, int h, long x0, long y0, long x1, long y1)
{
    Points p;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            if (on_line(x0, y0, x1, y1, x, y))
                p.insert({x, y});
    return p;
}

TEST(DrawLine, EveryDirectionAndLengthMatchesTheIdealLineBothWays)
{
    // From three starting points to every end within 13 pixels: all octants, the axes, the
    // diagonals, single points and lines whose ideal passes exactly between two pixels.
    const std::pair<int, int> starts[] = {{20, 20}, {14, 25}, {26, 15}};
    for (const auto& start : starts)
        for (int dy = -13; dy <= 13; ++dy)
            for (int dx = -13; dx <= 13; ++dx) {
                const int x0 = start.first, y0 = start.second, x1 = x0 + dx, y1 = y0 + dy;
                SCOPED_TRACE("(" + std::to_string(x0) + "," + std::to_string(y0) + ")-(" + std::to_string(x1) + "," +
                             std::to_string(y1) + ")");
                Canvas forward(40, 40), backward(40, 40);
                qel::draw::drawLine(forward.s, x0, y0, x1, y1, kInk);
                qel::draw::drawLine(backward.s, x1, y1, x0, y0, kInk);
                const Points got = inked(forward, kInk);
                ASSERT_EQ(got, line_points(40, 40, x0, y0, x1, y1));
                ASSERT_EQ(got.size(), static_cast<std::size_t>(std::max(std::abs(dx), std::abs(dy)) + 1));
                ASSERT_EQ(got, inked(backward, kInk));
                ASSERT_TRUE(got.count({x0, y0}) && got.count({x1, y1}));
            }
}

TEST(DrawLine, TiesGoAwayFromTheStartOfTheLongAxis)
{
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<long, long>> pixels;
    };
    const Case cases[] = {
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {2, 1, 0, 0, {{0, 0}, {1, 1}, {2, 1}}},
        {0, 1, 2, 0, {{0, 1}, {1, 0}, {2, 0}}},
        {1, 0, 0, 2, {{1, 0}, {0, 1}, {0, 2}}},
    };
    for (const Case& c : cases) {
        Canvas canvas(4, 4);
        qel::draw::drawLine(canvas.s, c.x0, c.y0, c.x1, c.y1, kInk);
        EXPECT_EQ(inked(canvas, kInk), Points(c.pixels.begin(), c.pixels.end()))
            << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    }
}

TEST(DrawLine, EndsAnywhereInTheIntRange)
{
    const int lo = INT_MIN, hi = INT_MAX;
    const int cases[][4] = {
        {lo, lo, hi, hi}, {hi, hi, lo, lo},        {lo, 10, hi, 30},
        {-5, lo, 40, hi}, {hi, lo, lo, hi},        {lo, 47, hi, 0},
        {lo, lo, 63, 47}, {31, 23, hi, lo + 7},    {-1000000000, 5, 1000000000, 40},
        {10, lo, 10, hi}, {lo, 20, hi, 20},        {hi, hi, hi, hi},
        {lo, lo, lo, lo}, {2, lo / 3, 60, hi / 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + "," + std::to_string(c[1]) + " - " + std::to_string(c[2]) + "," +
                     std::to_string(c[3]));
        Canvas canvas(64, 48);
        qel::draw::drawLine(canvas.s, c[0], c[1], c[2], c[3], kInk);
        EXPECT_EQ(inked(canvas, kInk), line_points(64, 48, c[0], c[1], c[2], c[3]));
    }
}

TEST(DrawLine, AlphaBlendsEachPixelOnce)
{
    const std::uint32_t ink = rgba(200, 100, 50, 99);
    Canvas canvas = Canvas::patterned(30, 30);
    const Canvas before = Canvas::patterned(30, 30);
    qel::draw::drawLine(canvas.s, 2, 3, 27, 19, ink, Blend::alpha);
    const Points line = line_points(30, 30, 2, 3, 27, 19);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const std::uint32_t old = before.s.buffer[y * 30 + x];
            ASSERT_EQ(canvas.at(x, y), line.count({x, y}) ? over(old, ink) : old) << x << "," << y;
        }
}

// ---- pixels and rectangles ------------------------------------------------------------------

TEST(DrawPixel, WritesAllFourBytesAndReadsZeroOutside)
{
    Canvas canvas(5, 4);
    const std::uint32_t p = rgba(1, 2, 3, 4);
    qel::draw::putPixel(canvas.s, 4, 3, p);
    EXPECT_EQ(canvas.at(4, 3), p);
    EXPECT_EQ(qel::draw::getPixel(canvas.s, 4, 3), p);
    const int outside[][2] = {{-1, 0}, {5, 0}, {0, -1}, {0, 4}, {INT_MIN, INT_MIN}, {INT_MAX, 2}};
    for (const auto& o : outside) {
        qel::draw::putPixel(canvas.s, o[0], o[1], kInk);
        EXPECT_EQ(qel::draw::getPixel(canvas.s, o[0], o[1]), 0u);
    }
    EXPECT_EQ(inked(canvas, kInk).size(), 0u);
    // Reading ignores the clip rectangle.
    const Rect clip = {0, 0, 1, 1};
    qel::draw::setClip(canvas.s, &clip);
    EXPECT_EQ(qel::draw::getPixel(canvas.s, 4, 3), p);
    qel::draw::setClip(canvas.s, nullptr);
}

TEST(DrawRect, OutlineIsTheBorderOfTheFilledRectEachPixelOnce)
{
    const std::uint32_t ink = rgba(10, 240, 70, 140);
    const Rect cases[] = {{3, 2, 10, 7}, {5, 5, 1, 1}, {1, 1, 1, 9}, {1, 4, 12, 1},
                          {2, 2, 2, 2},  {0, 0, 2, 3}, {4, 4, 0, 5}, {4, 4, 5, -1}};
    for (const Rect& r : cases) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                     std::to_string(r.height));
        Canvas canvas = Canvas::patterned(16, 12);
        qel::draw::drawRect(canvas.s, r, ink, Blend::alpha);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                const bool border =
                    inside && (x == r.x || x == r.x + r.width - 1 || y == r.y || y == r.y + r.height - 1);
                ASSERT_EQ(canvas.at(x, y), border ? over(pattern(x, y), ink) : pattern(x, y)) << x << "," << y;
            }
    }
}

// ---- circles ----------------------------------------------------------------------------------

bool in_disc(long dx, long dy, long r)
{
    return Wide(dx) * dx + Wide(dy) * dy <= Wide(r) * r + r; // centre within r + 0.5
}

// The outline: pixels of the disc with a 4-neighbour outside it.
bool on_outline(long dx, long dy, long r)
{
    return in_disc(dx, dy, r) &&
           (!in_disc(dx + 1, dy, r) || !in_disc(dx - 1, dy, r) || !in_disc(dx, dy + 1, r) || !in_disc(dx, dy - 1, r));
}

// ---- the vector variants -------------------------------------------------------------------

std::string param_name(const testing::TestParamInfo<Path>& info)
{
    return qeltest::path_name(info.param);
}

// Runs its tests with the row loops of one variant; skips where the processor lacks it.
class DrawLoops : public testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        if (!qel::draw::detail::use_path(GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << qeltest::path_name(GetParam()) << " variant";
        ASSERT_EQ(qel::draw::detail::current_path(), GetParam());
    }
    void TearDown() override { qel::draw::detail::use_path(qel::draw::detail::best_path()); }
};

INSTANTIATE_TEST_SUITE_P(Simd, DrawLoops, testing::Values(Path::scalar, Path::sse2, Path::avx2), param_name);

TEST_P(DrawLoops, CirclesOfRadiusZeroToFortyCoverTheirDiscAndOutline)
{
    const std::uint32_t ink = rgba(30, 60, 220, 77);
    for (int r = 0; r <= 40; ++r) {
        SCOPED_TRACE("radius " + std::to_string(r));
        const int cx = 45 + r % 3, cy = 44 + r % 2;
        Canvas filled(96, 92), outline(96, 92), blended = Canvas::patterned(96, 92);
        qel::draw::fillCircle(filled.s, cx, cy, r, kInk);
        qel::draw::drawCircle(outline.s, cx, cy, r, kInk);
        qel::draw::fillCircle(blended.s, cx, cy, r, ink, Blend::alpha);
        for (int y = 0; y < 92; ++y)
            for (int x = 0; x < 96; ++x) {
                const bool in = in_disc(x - cx, y - cy, r);
                ASSERT_EQ(filled.at(x, y) == kInk, in) << x << "," << y;
                ASSERT_EQ(outline.at(x, y) == kInk, on_outline(x - cx, y - cy, r)) << x << "," << y;
                ASSERT_EQ(blended.at(x, y), in ? over(pattern(x, y), ink) : pattern(x, y)) << x << "," << y;
            }
    }
}

TEST_P(DrawLoops, CircleOutlineBlendsEachPixelOnce)
{
    const std::uint32_t ink = rgba(255, 255, 0, 50);
    for (int r : {0, 1, 2, 7, 25}) {
        Canvas canvas = Canvas::patterned(60, 60);
        qel::draw::drawCircle(canvas.s, 30, 30, r, ink, Blend::alpha);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_EQ(canvas.at(x, y), on_outline(x - 30, y - 30, r) ? over(pattern(x, y), ink) : pattern(x, y))
                    << "radius " << r << " at " << x << "," << y;
    }
}

TEST_P(DrawLoops, CirclesWithExtremeCentresAndRadii)
{
    struct Case {
        int cx, cy, r;
    };
    const Case cases[] = {
        {INT_MAX, INT_MAX, INT_MAX},   {INT_MIN, 20, INT_MAX},        {20, 15, INT_MAX}, {INT_MIN, INT_MIN, 5},
        {-2000000000, 10, 2000000010}, {30, -1000000000, 1000000005}, {10, 10, -1},      {10, 10, INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + "," + std::to_string(c.cy) + " r " + std::to_string(c.r));
        Canvas filled(40, 30), outline(40, 30);
        qel::draw::fillCircle(filled.s, c.cx, c.cy, c.r, kInk);
        qel::draw::drawCircle(outline.s, c.cx, c.cy, c.r, kInk);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const long dx = long(x) - c.cx, dy = long(y) - c.cy;
                ASSERT_EQ(filled.at(x, y) == kInk, c.r >= 0 && in_disc(dx, dy, c.r)) << x << "," << y;
                ASSERT_EQ(outline.at(x, y) == kInk, c.r >= 0 && on_outline(dx, dy, c.r)) << x << "," << y;
            }
    }
}

// ---- triangles --------------------------------------------------------------------------------

// Whether the triangle covers pixel (x, y): inside every edge, or on an edge that is a top
// edge (horizontal, inside below) or a left edge (inside to its right).
bool in_triangle(const long (&v)[6], long x, long y)
{
    const Wide area = (Wide(v[2]) - v[0]) * (Wide(v[5]) - v[1]) - (Wide(v[3]) - v[1]) * (Wide(v[4]) - v[0]);
    if (area == 0)
        return false;
    const int sign = area > 0 ? 1 : -1;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const Wide ex = Wide(v[2 * j]) - v[2 * i], ey = Wide(v[2 * j + 1]) - v[2 * i + 1];
        const Wide cross = sign * (ex * (Wide(y) - v[2 * i + 1]) - ey * (Wide(x) - v[2 * i]));
        if (cross < 0)
            return false;
        if (cross == 0) {
            // Walking the edge with the inside on the left of the direction (ex, ey) * sign
            // in y-down coordinates: a left edge goes up (ey < 0), a top edge goes right.
            const Wide sy = sign * ey, sx = sign * ex;
            const bool left = sy < 0, top = sy == 0 && sx > 0;
            if (!left && !top)
                return false;
        }
    }
    return true;
}

void fill_triangle(Surface& s, const long (&v)[6], std::uint32_t pixel, Blend blend = Blend::copy)
{
    qel::draw::fillTriangle(s, int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]), int(v[5]), pixel, blend);
}

TEST_P(DrawLoops, TrianglesCoverTheirInsideAndTopLeftEdges)
{
    const long lo = INT_MIN, hi = INT_MAX;
    const long cases[][6] = {
        {2, 2, 30, 2, 2, 20},     {2, 2, 2, 20, 30, 2},         {30, 20, 2, 20, 30, 2},  // right angles, both windings
        {16, 1, 30, 22, 1, 14},   {5, 5, 25, 7, 12, 23},        {0, 0, 31, 1, 3, 23},    // general
        {4, 3, 28, 4, 5, 5},      {10, 0, 11, 23, 9, 12},                                // thin
        {-10, -5, 50, 12, 3, 40}, {-40, -40, 100, 10, 10, 100},                          // past the edges
        {1, 1, 10, 10, 20, 20},   {5, 5, 5, 5, 9, 1},           {7, 7, 7, 7, 7, 7},      // no area
        {lo, lo, hi, lo, 16, hi}, {lo, 12, hi, 3, 0, hi},       {hi, hi, lo, 5, 20, lo}, // extreme
    };
    const std::uint32_t ink = rgba(140, 0, 255, 160);
    for (const auto& v : cases) {
        SCOPED_TRACE(std::to_string(v[0]) + "," + std::to_string(v[1]) + " " + std::to_string(v[2]) + "," +
                     std::to_string(v[3]) + " " + std::to_string(v[4]) + "," + std::to_string(v[5]));
        Canvas copy(32, 24), blended = Canvas::patterned(32, 24);
        fill_triangle(copy.s, v, kInk);
        fill_triangle(blended.s, v, ink, Blend::alpha);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool in = in_triangle(v, x, y);
                ASSERT_EQ(copy.at(x, y) == kInk, in) << x << "," << y;
                ASSERT_EQ(blended.at(x, y), in ? over(pattern(x, y), ink) : pattern(x, y)) << x << "," << y;
            }
    }
}

// Draws each triangle on a surface of its own and counts, per pixel, how many drew it.
std::vector<int> coverage(int w, int h, const std::vector<std::array<long, 6>>& triangles)
{
    std::vector<int> count(static_cast<std::size_t>(w) * h, 0);
    for (const auto& t : triangles) {
        Canvas c(w, h);
        const long v[6] = {t[0], t[1], t[2], t[3], t[4], t[5]};
        fill_triangle(c.s, v, kInk);
        for (int i = 0; i < w * h; ++i)
            count[i] += c.s.buffer[i] == kInk;
    }
    return count;
}

TEST_P(DrawLoops, TrianglesSharingEdgesDrawEachPixelOnceWithNoGap)
{
    // A 6 x 5 grid of jittered points over the rectangle (4, 3) - (60, 43), each cell split in
    // two along alternating diagonals, alternating windings; and a fan of triangles around one
    // point. Together they cover the rectangle's pixels [x0, x1) x [y0, y1): its top and left
    // sides are top and left edges, its bottom and right sides are not.
    Rng rng{12345};
    const int cols = 6, rows = 5, x0 = 4, y0 = 3, x1 = 60, y1 = 43;
    long px[rows + 1][cols + 1], py[rows + 1][cols + 1];
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) {
            px[j][i] = x0 + (x1 - x0) * i / cols + ((i > 0 && i < cols) ? rng.in(-2, 2) : 0);
            py[j][i] = y0 + (y1 - y0) * j / rows + ((j > 0 && j < rows) ? rng.in(-2, 2) : 0);
        }
    std::vector<std::array<long, 6>> grid;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const long a[2] = {px[j][i], py[j][i]}, b[2] = {px[j][i + 1], py[j][i + 1]};
            const long c[2] = {px[j + 1][i + 1], py[j + 1][i + 1]}, d[2] = {px[j + 1][i], py[j + 1][i]};
            if ((i + j) % 2 == 0) {
                grid.push_back({a[0], a[1], b[0], b[1], c[0], c[1]});
                grid.push_back({a[0], a[1], d[0], d[1], c[0], c[1]}); // other winding
            } else {
                grid.push_back({a[0], a[1], b[0], b[1], d[0], d[1]});
                grid.push_back({b[0], b[1], c[0], c[1], d[0], d[1]});
            }
        }
    std::vector<std::array<long, 6>> fan;
    const long fan_points[][2] = {{x0, y0}, {30, y0}, {x1, y0}, {x1, 25}, {x1, y1}, {17, y1}, {x0, y1}, {x0, 20}};
    for (int i = 0; i < 8; ++i) {
        const auto& p = fan_points[i];
        const auto& q = fan_points[(i + 1) % 8];
        fan.push_back({33, 21, p[0], p[1], q[0], q[1]});
    }
    for (const auto* mesh : {&grid, &fan}) {
        const std::vector<int> count = coverage(64, 48, *mesh);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(count[y * 64 + x], (x >= x0 && x < x1 && y >= y0 && y < y1) ? 1 : 0)
                    << (mesh == &grid ? "grid" : "fan") << " at " << x << "," << y;
    }
}

// ---- blending -----------------------------------------------------------------------------------

TEST_P(DrawLoops, AlphaBlendFollowsTheFormulaOnEveryPath)
{
    // Chosen cases (alpha 0, 1, 127, 128, 254, 255 over destinations of alpha 0 and 255 and
    // extreme channels), then pseudo-random pixels.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
        {rgba(255, 255, 255, 0), rgba(0, 0, 0, 0)},      {rgba(255, 0, 128, 1), rgba(0, 255, 128, 255)},
        {rgba(200, 100, 50, 127), rgba(10, 20, 30, 40)}, {rgba(200, 100, 50, 128), rgba(10, 20, 30, 40)},
        {rgba(0, 0, 0, 254), rgba(255, 255, 255, 255)},  {rgba(1, 2, 3, 255), rgba(250, 251, 252, 0)},
        {rgba(255, 255, 255, 255), rgba(0, 0, 0, 0)},    {rgba(0, 0, 0, 128), rgba(255, 255, 255, 0)},
        {rgba(255, 255, 255, 128), rgba(0, 0, 0, 128)},  {rgba(17, 34, 51, 64), rgba(255, 0, 255, 191)},
    };
    Rng rng{99};
    // Long runs of opaque and of clear source pixels, which the vector code takes shortcuts
    // for, and of alphas next to those (which it must not take them for), then pseudo-random
    // pixels.
    const unsigned run_alphas[][2] = {{255, 255}, {0, 0}, {254, 255}, {0, 1}, {127, 255}, {128, 0}, {255, 0}};
    for (const auto& alphas : run_alphas)
        for (int i = 0; i < 50; ++i)
            cases.push_back(
                {rgba(rng.next() & 255, rng.next() & 255, rng.next() & 255, alphas[rng.next() % 2]), rng.next()});
    while (cases.size() < 3000)
        cases.push_back({rng.next(), rng.next()});
    // Runs of every length up to 40 so that every vector width meets its tail.
    std::size_t start = 0;
    for (int len = 1; start < cases.size(); len = len % 40 + 1) {
        const int n = static_cast<int>(std::min<std::size_t>(len, cases.size() - start));
        Canvas src(n, 1), dst(n, 1), single(n, 1), filled(n, 1);
        for (int i = 0; i < n; ++i) {
            src.at(i, 0) = cases[start + i].first;
            dst.at(i, 0) = single.at(i, 0) = filled.at(i, 0) = cases[start + i].second;
        }
        qel::draw::blit(dst.s, 0, 0, src.s);
        for (int i = 0; i < n; ++i)
            qel::draw::putPixel(single.s, i, 0, cases[start + i].first, Blend::alpha);
        const std::uint32_t constant = cases[start].first;
        qel::draw::fillRect(filled.s, {0, 0, n, 1}, constant, Blend::alpha);
        for (int i = 0; i < n; ++i) {
            const auto& c = cases[start + i];
            ASSERT_EQ(dst.at(i, 0), over(c.second, c.first)) << std::hex << c.first << " over " << c.second;
            ASSERT_EQ(single.at(i, 0), dst.at(i, 0));
            ASSERT_EQ(filled.at(i, 0), over(c.second, constant)) << std::hex << constant << " over " << c.second;
        }
        start += n;
    }
}

// Fills of whole surfaces run as one long run (the string store where the processor has a
// fast one): every pixel written, nothing past the end.
TEST_P(DrawLoops, LongFillsWriteEveryPixelAndNoMore)
{
    for (const int w : {256, 257, 301}) {
        std::vector<std::uint32_t> memory(static_cast<std::size_t>(w) * 260 + 8, rgba(1, 2, 3, 4));
        Surface s;
        s.buffer = memory.data() + 3; // not aligned to a vector
        s.width = w;
        s.height = 259;
        s.bytes_per_pixel = 4;
        qel::draw::fillRect(s, {0, 0, w, 259}, rgba(9, 8, 7, 6));
        qel::draw::fillRect(s, {0, 1, w, 2}, rgba(5, 5, 5, 5)); // rows 1 and 2, one run
        s.buffer = nullptr;                                     // not its own
        for (std::size_t i = 0; i < memory.size(); ++i) {
            const bool in = i >= 3 && i < 3 + static_cast<std::size_t>(w) * 259;
            const bool rows12 = in && (i - 3) / w >= 1 && (i - 3) / w <= 2;
            ASSERT_EQ(memory[i], !in      ? rgba(1, 2, 3, 4)
                                 : rows12 ? rgba(5, 5, 5, 5)
                                          : rgba(9, 8, 7, 6))
                << "width " << w << " word " << i;
        }
    }
}

TEST_P(DrawLoops, FillAndKeyAndCopyBlitsOnEveryRowLength)
{
    for (int w = 1; w <= 70; ++w) {
        SCOPED_TRACE("width " + std::to_string(w));
        Canvas fill = Canvas::patterned(w + 4, 3);
        qel::draw::fillRect(fill.s, {2, 1, w, 1}, rgba(9, 8, 7, 6));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w + 4; ++x)
                ASSERT_EQ(fill.at(x, y), (y == 1 && x >= 2 && x < w + 2) ? rgba(9, 8, 7, 6) : pattern(x, y));

        // Source pixels equal to the key in R, G, B but not A are skipped too.
        const std::uint32_t key = rgba(0, 255, 0, 255);
        Canvas src = Canvas::patterned(w, 2, 100, 100);
        for (int x = 0; x < w; x += 3)
            src.at(x, x % 2) = rgba(0, 255, 0, x % 256);
        Canvas keyed = Canvas::patterned(w + 3, 4), copied = Canvas::patterned(w + 3, 4);
        qel::draw::blit(keyed.s, 1, 1, src.s, nullptr, Blend::key, key);
        qel::draw::blit(copied.s, 1, 1, src.s, nullptr, Blend::copy);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < w + 3; ++x) {
                const bool in = x >= 1 && x <= w && y >= 1 && y <= 2;
                const std::uint32_t s = in ? src.at(x - 1, y - 1) : 0;
                const bool skip = in && byte_of(s, 0) == 0 && byte_of(s, 1) == 255 && byte_of(s, 2) == 0;
                ASSERT_EQ(keyed.at(x, y), in && !skip ? s : pattern(x, y)) << x << "," << y;
                ASSERT_EQ(copied.at(x, y), in ? s : pattern(x, y)) << x << "," << y;
            }
    }
}

// A scene that touches every row loop, drawn with the variant in use.
std::vector<std::uint32_t> scene()
{
    Canvas c = Canvas::patterned(203, 131);
    Canvas sprite = Canvas::patterned(45, 37, 7, 9);
    Rng rng{4242};
    for (int i = 0; i < 60; ++i) {
        const std::uint32_t ink = rng.next();
        const int x = rng.in(-50, 220), y = rng.in(-50, 150);
        switch (i % 6) {
        case 0: qel::draw::fillRect(c.s, {x, y, rng.in(1, 90), rng.in(1, 60)}, ink, Blend::alpha); break;
        case 1: qel::draw::fillCircle(c.s, x, y, rng.in(0, 50), ink, Blend::alpha); break;
        case 2: qel::draw::blit(c.s, x, y, sprite.s); break;
        case 3: qel::draw::blit(c.s, x, y, sprite.s, nullptr, Blend::key, sprite.at(3, 3)); break;
        case 4: qel::draw::blitScaled(c.s, {x, y, rng.in(-90, 90), rng.in(-70, 70)}, sprite.s); break;
        case 5:
            qel::draw::fillTriangle(c.s, x, y, rng.in(-50, 250), rng.in(-50, 180), rng.in(-50, 250), rng.in(-50, 180),
                                    ink, Blend::alpha);
            break;
        }
    }
    return c.pixels();
}

TEST(DrawVariants, EveryVariantGivesTheSamePixels)
{
    ASSERT_TRUE(qel::draw::detail::use_path(Path::scalar));
    const std::vector<std::uint32_t> reference = scene();
    int compared = 0;
    for (Path path : {Path::sse2, Path::avx2}) {
        if (!qel::draw::detail::use_path(path))
            continue;
        EXPECT_EQ(scene(), reference) << qeltest::path_name(path);
        ++compared;
    }
    qel::draw::detail::use_path(qel::draw::detail::best_path());
    if (compared == 0)
        GTEST_SKIP() << "this processor has no vector variant to compare with";
}

// ---- blits ----------------------------------------------------------------------------------------

// What blit(dst, x, y, src, src_rect, blend, key) must give at pixel (X, Y) of dst, given the
// destination pixel `d` there before and the clip box.
// With `flash`, what blitFlash(dst, x, y, src, src_rect, *flash, blend, key) must give.
std::uint32_t blit_expect(const Canvas& src, const Rect* part, int x, int y, Blend blend, std::uint32_t key, long X,
                          long Y, std::uint32_t d, const Rect& clip, const std::uint32_t* flash = nullptr)
{
    if (X < clip.x || X >= long(clip.x) + clip.width || Y < clip.y || Y >= long(clip.y) + clip.height)
        return d;
    long px0 = 0, py0 = 0, px1 = src.s.width, py1 = src.s.height;
    if (part) {
        px0 = std::max<long>(part->x, 0);
        py0 = std::max<long>(part->y, 0);
        px1 = std::min<long>(long(part->x) + part->width, src.s.width);
        py1 = std::min<long>(long(part->y) + part->height, src.s.height);
    }
    const long sx = px0 + (X - x), sy = py0 + (Y - y);
    if (X < x || Y < y || sx >= px1 || sy >= py1)
        return d;
    const std::uint32_t given = src.s.buffer[sy * src.s.width + sx];
    const std::uint32_t s = flash ? drawref::flash_of(given, *flash) : given;
    switch (blend) {
    case Blend::copy: return s;
    case Blend::alpha: return over(d, s);
    case Blend::key: return ((given ^ key) & rgba(255, 255, 255, 0)) == 0 ? d : s;
    case Blend::add: return drawref::added(d, s);
    case Blend::multiply: return drawref::multiplied(d, s);
    }
    return d;
}

TEST_P(DrawLoops, BlitsClipToSourceAndTargetAtEveryEdge)
{
    const Canvas sprite = Canvas::patterned(9, 7, 50, 60);
    const Rect parts[] = {{0, 0, 9, 7}, {2, 1, 5, 4}, {-3, -2, 6, 5}, {6, 4, 10, 10}, {3, 3, 0, 2}, {1, 1, -2, 3}};
    const Rect clips[] = {{0, 0, 20, 15}, {4, 3, 10, 8}};
    const std::uint32_t key = sprite.s.buffer[10];
    for (const Rect& clip : clips)
        for (const Rect& part : parts)
            for (Blend blend : {Blend::copy, Blend::alpha, Blend::key, Blend::add, Blend::multiply})
                for (int y = -9; y <= 17; y += 2)
                    for (int x = -11; x <= 22; x += 3) {
                        Canvas c = Canvas::patterned(20, 15);
                        qel::draw::setClip(c.s, &clip);
                        qel::draw::blit(c.s, x, y, sprite.s, &part, blend, key);
                        qel::draw::setClip(c.s, nullptr);
                        for (int Y = 0; Y < 15; ++Y)
                            for (int X = 0; X < 20; ++X)
                                ASSERT_EQ(c.at(X, Y),
                                          blit_expect(sprite, &part, x, y, blend, key, X, Y, pattern(X, Y), clip))
                                    << "at " << x << "," << y << " pixel " << X << "," << Y << " blend " << int(blend)
                                    << " part " << part.x << "," << part.y;
                    }
}

TEST_P(DrawLoops, OverlappingBlitsReadTheSourceAsItWas)
{
    const Rect part = {5, 4, 14, 9};
    for (Blend blend : {Blend::copy, Blend::alpha, Blend::key})
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -5; dx <= 5; ++dx) {
                SCOPED_TRACE("shift " + std::to_string(dx) + "," + std::to_string(dy) + " blend " +
                             std::to_string(int(blend)));
                const Canvas before = Canvas::patterned(26, 19);
                Canvas same = Canvas::patterned(26, 19);
                const std::uint32_t key = before.s.buffer[5 * 26 + 7];
                qel::draw::blit(same.s, part.x + dx, part.y + dy, same.s, &part, blend, key);
                // A second record over the same pixels starting a row further on: its part
                // one row higher up holds the same pixels.
                Canvas shared = Canvas::patterned(26, 19);
                Surface view;
                view.owns_buffer = 0;
                view.buffer = shared.s.buffer + 26;
                view.width = 26;
                view.height = 18;
                view.bytes_per_pixel = 4;
                const Rect view_part = {part.x, part.y - 1, part.width, part.height};
                qel::draw::blit(shared.s, part.x + dx, part.y + dy, view, &view_part, blend, key);
                for (int y = 0; y < 19; ++y)
                    for (int x = 0; x < 26; ++x) {
                        const std::uint32_t want = blit_expect(before, &part, part.x + dx, part.y + dy, blend, key, x,
                                                               y, before.s.buffer[y * 26 + x], {0, 0, 26, 19});
                        ASSERT_EQ(same.at(x, y), want) << x << "," << y;
                        ASSERT_EQ(shared.at(x, y), want) << x << "," << y;
                    }
            }
}

// Flashes of every blend and of colours opaque, translucent and clear, on rows of every length
// up to 40 and one longer than the piece a row is worked in (every vector width meets its
// tail), from a source with key-coloured pixels; the rows around the blit stay as they were.
TEST_P(DrawLoops, FlashesFollowTheirFormulaOnEveryRowLength)
{
    Rng rng{23};
    const std::uint32_t colours[] = {rgba(255, 255, 255, 255), rgba(255, 255, 255, 200), rgba(200, 30, 90, 255),
                                     rgba(13, 200, 255, 77), rgba(0, 0, 0, 0)};
    const std::uint32_t key = rgba(9, 9, 9, 0);
    std::vector<int> widths;
    for (int w = 1; w <= 40; ++w)
        widths.push_back(w);
    widths.push_back(1029);
    for (const int w : widths)
        for (const std::uint32_t colour : colours)
            for (const Blend blend : {Blend::copy, Blend::alpha, Blend::key, Blend::add, Blend::multiply}) {
                Canvas src(w, 2), dst(w + 2, 4);
                for (int i = 0; i < w * 2; ++i)
                    src.s.buffer[i] = i % 5 == 0 ? rgba(9, 9, 9, rng.next() & 255) : rng.next();
                src.s.buffer[0] = rgba(1, 2, 3, 255); // the opaque and clear ends of the alpha range
                src.s.buffer[w * 2 - 1] = rgba(1, 2, 3, 0);
                for (int i = 0; i < (w + 2) * 4; ++i)
                    dst.s.buffer[i] = rng.next();
                const Canvas before = dst;
                qel::draw::blitFlash(dst.s, 1, 1, src.s, nullptr, colour, blend, key);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < w + 2; ++x) {
                        const std::uint32_t d = before.s.buffer[y * (w + 2) + x];
                        std::uint32_t want = d;
                        if (x >= 1 && x <= w && y >= 1 && y <= 2) {
                            const std::uint32_t s = src.at(x - 1, y - 1), f = drawref::flash_of(s, colour);
                            switch (blend) {
                            case Blend::copy: want = f; break;
                            case Blend::alpha: want = over(d, f); break;
                            case Blend::key: want = ((s ^ key) & rgba(255, 255, 255, 0)) == 0 ? d : f; break;
                            case Blend::add: want = drawref::added(d, f); break;
                            case Blend::multiply: want = drawref::multiplied(d, f); break;
                            }
                        }
                        ASSERT_EQ(dst.at(x, y), want) << "width " << w << " blend " << int(blend) << " colour "
                                                      << std::hex << colour << " pixel " << std::dec << x << "," << y;
                    }
            }
    // A white flash over a plain background: the sprite's shape in white, its edges blended.
    Canvas sprite(3, 1), c(3, 1, rgba(0, 0, 80, 255));
    sprite.at(0, 0) = rgba(10, 20, 30, 255);
    sprite.at(1, 0) = rgba(10, 20, 30, 0);
    sprite.at(2, 0) = rgba(10, 20, 30, 128);
    qel::draw::blitFlash(c.s, 0, 0, sprite.s, nullptr, rgba(255, 255, 255, 255));
    EXPECT_EQ(c.pixels(),
              (std::vector<std::uint32_t>{rgba(255, 255, 255, 255), rgba(0, 0, 80, 255), rgba(128, 128, 168, 255)}));
}

// Flashes clip to the source part, the target and its clip rectangle as blits do, and read a
// source sharing the target's pixels as it was.
TEST_P(DrawLoops, FlashesClipAndOverlapLikeBlits)
{
    const Canvas sprite = Canvas::patterned(9, 7, 50, 60);
    const Rect parts[] = {{0, 0, 9, 7}, {2, 1, 5, 4}, {-3, -2, 6, 5}, {6, 4, 10, 10}, {1, 1, -2, 3}};
    const Rect clips[] = {{0, 0, 20, 15}, {4, 3, 10, 8}};
    const std::uint32_t key = sprite.s.buffer[10];
    const std::uint32_t colours[] = {rgba(255, 255, 255, 255), rgba(250, 40, 40, 150)};
    for (const std::uint32_t colour : colours)
        for (const Rect& clip : clips)
            for (const Rect& part : parts)
                for (Blend blend : {Blend::copy, Blend::alpha, Blend::key, Blend::add, Blend::multiply})
                    for (int y = -9; y <= 17; y += 4)
                        for (int x = -11; x <= 22; x += 5) {
                            Canvas c = Canvas::patterned(20, 15);
                            qel::draw::setClip(c.s, &clip);
                            qel::draw::blitFlash(c.s, x, y, sprite.s, &part, colour, blend, key);
                            qel::draw::setClip(c.s, nullptr);
                            for (int Y = 0; Y < 15; ++Y)
                                for (int X = 0; X < 20; ++X)
                                    ASSERT_EQ(c.at(X, Y), blit_expect(sprite, &part, x, y, blend, key, X, Y,
                                                                      pattern(X, Y), clip, &colour))
                                        << "at " << x << "," << y << " pixel " << X << "," << Y << " blend "
                                        << int(blend) << " part " << part.x << "," << part.y;
                        }
    const Rect part = {5, 4, 14, 9};
    const std::uint32_t colour = rgba(255, 255, 255, 180);
    for (Blend blend : {Blend::copy, Blend::alpha, Blend::key, Blend::add})
        for (int d = -3; d <= 3; ++d) {
            const Canvas before = Canvas::patterned(26, 19);
            Canvas same = Canvas::patterned(26, 19);
            const std::uint32_t k = before.s.buffer[5 * 26 + 7];
            qel::draw::blitFlash(same.s, part.x + d, part.y - d, same.s, &part, colour, blend, k);
            for (int y = 0; y < 19; ++y)
                for (int x = 0; x < 26; ++x)
                    ASSERT_EQ(same.at(x, y), blit_expect(before, &part, part.x + d, part.y - d, blend, k, x, y,
                                                         before.s.buffer[y * 26 + x], {0, 0, 26, 19}, &colour))
                        << "shift " << d << " blend " << int(blend) << " pixel " << x << "," << y;
        }
}

// What blitScaled must give at (X, Y) of an unclipped target, or `d` where it draws nothing.
std::uint32_t scaled_expect(const Canvas& src, const Rect& part, const Rect& to, Blend blend, long X, long Y,
                            std::uint32_t d)
{
    const long dw = std::labs(long(to.width)), dh = std::labs(long(to.height));
    if (X < to.x || X >= to.x + dw || Y < to.y || Y >= to.y + dh)
        return d;
    long i = (X - to.x) * part.width / dw, j = (Y - to.y) * part.height / dh;
    if (to.width < 0)
        i = part.width - 1 - i;
    if (to.height < 0)
        j = part.height - 1 - j;
    const std::uint32_t s = src.s.buffer[(part.y + j) * src.s.width + part.x + i];
    return blend == Blend::alpha ? over(d, s) : s;
}

TEST_P(DrawLoops, ScaledBlitsSampleNearestNeighbourAndMirror)
{
    const Canvas sprite = Canvas::patterned(7, 5, 30, 40);
    struct Case {
        Rect part; // already within the sprite
        Rect to;
    };
    const Case cases[] = {
        {{0, 0, 7, 5}, {3, 2, 7, 5}},                                       // 1:1
        {{0, 0, 7, 5}, {1, 1, 29, 21}},                                     // larger, not a whole multiple
        {{0, 0, 7, 5}, {4, 4, 3, 2}},                                       // smaller
        {{2, 1, 4, 3}, {0, 0, 12, 9}},                                      // part of the source
        {{0, 0, 7, 5}, {2, 3, -20, 13}},                                    // mirrored left to right
        {{0, 0, 7, 5}, {2, 3, 20, -13}},                                    // upside down
        {{1, 1, 5, 4}, {-6, -4, -30, -25}},                                 // both, past the top-left corner
        {{0, 0, 7, 5}, {25, 18, 40, 40}},                                   // past the bottom-right corner
        {{0, 0, 7, 5}, {-1000000000, -1000000000, 2000000000, 2000000000}}, // huge
        {{0, 0, 7, 5}, {INT_MIN, INT_MIN, INT_MIN, INT_MIN}},               // far away, mirrored
        {{0, 0, 7, 5}, {5, 5, 0, 9}},                                       // nothing
    };
    for (Blend blend : {Blend::copy, Blend::alpha})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.to.x) + "," + std::to_string(c.to.y) + " " + std::to_string(c.to.width) +
                         "x" + std::to_string(c.to.height));
            Canvas canvas = Canvas::patterned(32, 24);
            qel::draw::blitScaled(canvas.s, c.to, sprite.s, &c.part, blend);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x)
                    ASSERT_EQ(canvas.at(x, y), scaled_expect(sprite, c.part, c.to, blend, x, y, pattern(x, y)))
                        << x << "," << y;
        }
    // A source rectangle reaching past the source is cut to it first.
    Canvas a = Canvas::patterned(32, 24), b = Canvas::patterned(32, 24);
    const Rect wide = {-3, 2, 20, 20}, cut = {0, 2, 7, 3};
    qel::draw::blitScaled(a.s, {1, 1, 14, 12}, sprite.s, &wide);
    qel::draw::blitScaled(b.s, {1, 1, 14, 12}, sprite.s, &cut);
    EXPECT_EQ(a.pixels(), b.pixels());
}

TEST_P(DrawLoops, ScaledBlitOntoItself)
{
    const Canvas before = Canvas::patterned(30, 20);
    Canvas c = Canvas::patterned(30, 20);
    const Rect part = {2, 2, 10, 8};
    const Rect to = {6, 5, -21, 14};
    qel::draw::blitScaled(c.s, to, c.s, &part, Blend::copy);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(c.at(x, y), scaled_expect(before, part, to, Blend::copy, x, y, before.s.buffer[y * 30 + x]))
                << x << "," << y;
}

// ---- clipping -------------------------------------------------------------------------------------

using Draw = std::function<void(Surface&, int ox, int oy)>;

// Each primitive drawn at origin (ox, oy) + its own coordinates.
std::vector<std::pair<std::string, Draw>> primitives()
{
    static const Canvas sprite = Canvas::patterned(11, 9, 70, 80);
    const std::uint32_t see_through = rgba(20, 200, 100, 130);
    return {
        {"putPixel", [=](Surface& s, int ox, int oy) { qel::draw::putPixel(s, ox + 3, oy + 2, kInk); }},
        {"fillRect",
         [=](Surface& s, int ox, int oy) {
             qel::draw::fillRect(s, {ox, oy, 13, 9}, see_through, Blend::alpha);
         }},
        {"drawRect",
         [=](Surface& s, int ox, int oy) {
             qel::draw::drawRect(s, {ox, oy, 14, 10}, kInk);
         }},
        {"drawLine",
         [=](Surface& s, int ox, int oy) { qel::draw::drawLine(s, ox - 3, oy + 11, ox + 17, oy - 2, kInk); }},
        {"drawLine steep",
         [=](Surface& s, int ox, int oy) {
             qel::draw::drawLine(s, ox + 1, oy - 6, ox + 6, oy + 16, see_through, Blend::alpha);
         }},
        {"drawCircle", [=](Surface& s, int ox, int oy) { qel::draw::drawCircle(s, ox + 5, oy + 5, 8, kInk); }},
        {"fillCircle",
         [=](Surface& s, int ox, int oy) { qel::draw::fillCircle(s, ox + 5, oy + 4, 7, see_through, Blend::alpha); }},
        {"fillTriangle",
         [=](Surface& s, int ox, int oy) {
             qel::draw::fillTriangle(s, ox - 4, oy, ox + 15, oy + 3, ox + 2, oy + 14, see_through, Blend::alpha);
         }},
        {"blit", [=](Surface& s, int ox, int oy) { qel::draw::blit(s, ox, oy, sprite.s); }},
        {"blit key",
         [=](Surface& s, int ox, int oy) {
             qel::draw::blit(s, ox - 1, oy - 1, sprite.s, nullptr, Blend::key, sprite.s.buffer[12]);
         }},
        {"blitScaled",
         [=](Surface& s, int ox, int oy) {
             qel::draw::blitScaled(s, {ox, oy, -17, 13}, sprite.s);
         }},
    };
}

TEST_P(DrawLoops, ClippingAtEveryEdgeMatchesTheSameDrawingOnALargerSurface)
{
    // The small surface is the part (M, M) - (M + 24, M + 18) of the large one; with and
    // without a clip rectangle, each drawing must give there what it gives on the large one
    // inside the clip, and leave the rest alone.
    const int w = 24, h = 18, m = 40;
    const Rect clips[] = {{0, 0, w, h}, {5, 4, 11, 9}, {-10, 8, 200, 3}};
    for (const auto& primitive : primitives())
        for (const Rect& clip : clips)
            for (int oy = -16; oy <= h + 2; oy += 3)
                for (int ox = -18; ox <= w + 2; ox += 3) {
                    Canvas large = Canvas::patterned(w + 2 * m, h + 2 * m, -m, -m);
                    Canvas small = Canvas::patterned(w, h);
                    primitive.second(large.s, ox + m, oy + m);
                    qel::draw::setClip(small.s, &clip);
                    primitive.second(small.s, ox, oy);
                    qel::draw::setClip(small.s, nullptr);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const bool in =
                                x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
                            ASSERT_EQ(small.at(x, y), in ? large.at(x + m, y + m) : pattern(x, y))
                                << primitive.first << " at " << ox << "," << oy << " pixel " << x << "," << y
                                << " clip " << clip.x << "," << clip.y;
                        }
                }
}

// ---- clip records and unusable surfaces -----------------------------------------------------------

TEST(DrawClip, BelongsToItsRecordUntilClearedOrTheRecordChanges)
{
    Canvas a(10, 8), b(10, 8);
    const Rect clip = {-3, 2, 6, 100};
    qel::draw::setClip(a.s, &clip);
    const Rect got = qel::draw::getClip(a.s);
    EXPECT_EQ(got.x, 0);
    EXPECT_EQ(got.y, 2);
    EXPECT_EQ(got.width, 3);
    EXPECT_EQ(got.height, 6);
    qel::draw::fillRect(a.s, {0, 0, 10, 8}, kInk);
    qel::draw::fillRect(b.s, {0, 0, 10, 8}, kInk);
    EXPECT_EQ(inked(a, kInk).size(), 18u);
    EXPECT_EQ(inked(b, kInk).size(), 80u); // another record: no clip

    // A negative size clips everything away.
    const Rect none = {2, 2, -1, 5};
    qel::draw::setClip(b.s, &none);
    qel::draw::fillRect(b.s, {0, 0, 10, 8}, 0);
    EXPECT_EQ(inked(b, kInk).size(), 80u);
    EXPECT_EQ(qel::draw::getClip(b.s).width, 0);
    qel::draw::setClip(b.s, nullptr);
    qel::draw::fillRect(b.s, {0, 0, 10, 8}, 0);
    EXPECT_EQ(inked(b, kInk).size(), 0u);

    // A new buffer, or a new size, and the record has no clip any more.
    std::uint32_t* old = a.s.buffer;
    a.s.createSurface(10, 8, 4);
    std::free(old);
    qel::draw::fillRect(a.s, {0, 0, 10, 8}, kInk);
    EXPECT_EQ(inked(a, kInk).size(), 80u);
    qel::draw::setClip(a.s, &clip);
    a.s.height = 7;
    EXPECT_EQ(qel::draw::getClip(a.s).height, 7);
    a.s.height = 8; // back as it was: the clip was dropped when the change was seen
    EXPECT_EQ(qel::draw::getClip(a.s).height, 8);
}

// A record's clip dies with the record, and with its buffer when the library gives it another
// one, even when the next record and buffer land at the same addresses (glibc's allocator hands
// a freed block of the same size straight back; ASan's quarantine never does, which is why the
// allocator case counts how often it met the reuse).
TEST(DrawClip, DiesWithItsRecordAndItsBuffer)
{
    const Rect corner = {0, 0, 16, 16};
    const auto filled = [](const Surface& s) {
        return std::count(s.buffer, s.buffer + static_cast<std::size_t>(s.width) * s.height, kInk);
    };

    // The same storage and the same pixel memory, made so: the deleted record is in every way
    // the new one but for being new.
    std::vector<std::uint32_t> memory(64 * 64);
    alignas(Surface) unsigned char storage[sizeof(Surface)];
    for (int round = 0; round < 3; ++round) {
        Surface* old = new (storage) Surface;
        old->owns_buffer = 0;
        old->buffer = memory.data();
        old->width = old->height = 64;
        old->bytes_per_pixel = 4;
        qel::draw::setClip(*old, &corner);
        old->~Surface();
        std::fill(memory.begin(), memory.end(), 0u);
        Surface* s = new (storage) Surface;
        s->owns_buffer = 0;
        s->buffer = memory.data();
        s->width = s->height = 64;
        s->bytes_per_pixel = 4;
        EXPECT_EQ(qel::draw::getClip(*s).width, 64) << "round " << round;
        qel::draw::fillRect(*s, {0, 0, 64, 64}, kInk);
        EXPECT_EQ(filled(*s), 64 * 64) << "round " << round;
        s->~Surface();
    }

    // new, createSurface, setClip, delete, and again.
    int reused = 0;
    for (int round = 0; round < 1000; ++round) {
        Surface* old = new Surface;
        old->createSurface(64, 64, 4);
        qel::draw::setClip(*old, &corner);
        const void* old_record = old;
        const std::uint32_t* old_buffer = old->buffer;
        delete old;
        Surface* s = new Surface;
        s->createSurface(64, 64, 4);
        reused += static_cast<const void*>(s) == old_record && s->buffer == old_buffer;
        qel::draw::fillRect(*s, {0, 0, 64, 64}, kInk);
        ASSERT_EQ(filled(*s), 64 * 64) << "round " << round;
        delete s;
    }
    std::printf("new records at the deleted one's addresses: %d of 1000\n", reused);

    // One record given a new buffer where its old one was: freed by the client, then
    // createSurface; and a copy or a move assigned over it.
    Surface s;
    for (int round = 0; round < 3; ++round) {
        s.createSurface(64, 64, 4);
        qel::draw::setClip(s, &corner);
        std::free(s.buffer);
        s.createSurface(64, 64, 4);
        qel::draw::fillRect(s, {0, 0, 64, 64}, kInk);
        EXPECT_EQ(filled(s), 64 * 64) << "createSurface, round " << round;
        if (round < 2)
            std::free(s.buffer); // createSurface keeps a buffer held before: the next round's would leak it
    }
    Surface other;
    other.createSurface(64, 64, 4);
    qel::draw::setClip(s, &corner);
    s = other;
    EXPECT_EQ(qel::draw::getClip(s).width, 64) << "after a copy";
    qel::draw::setClip(s, &corner);
    s = std::move(other);
    EXPECT_EQ(qel::draw::getClip(s).width, 64) << "after a move";
    qel::draw::setClip(s, nullptr);
}

// Two threads, each drawing on surfaces of its own: the clip table they share is the only thing
// they meet in (scripts/check-memory runs this under ThreadSanitizer). Each checks that it
// sees its own clip and draws inside it, while records come and go on the other thread.
TEST(DrawClip, ThreadsDrawingOnTheirOwnSurfacesKeepTheirOwnClips)
{
    const auto work = [](int id, int* wrong) {
        for (int round = 0; round < 400; ++round) {
            Canvas c(32, 32);
            const Rect clip = {id * 3 + round % 5, id + round % 7, 9 + id, 6 + round % 4};
            qel::draw::setClip(c.s, &clip);
            const Rect got = qel::draw::getClip(c.s);
            if (got.x != clip.x || got.y != clip.y || got.width != clip.width || got.height != clip.height)
                ++*wrong;
            qel::draw::fillRect(c.s, {0, 0, 32, 32}, kInk);
            qel::draw::drawLine(c.s, 0, 0, 31, 31, 0);
            long inside = 0, outside = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const bool in = x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
                    (in ? inside : outside) += c.at(x, y) == kInk || (in && x == y && c.at(x, y) == 0);
                }
            if (inside != long(clip.width) * clip.height || outside != 0)
                ++*wrong;
            if (round % 2 == 0)
                qel::draw::setClip(c.s, nullptr); // else the record's end drops it
        }
    };
    int wrong[4] = {};
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id)
        threads.emplace_back(work, id, &wrong[id]);
    for (std::thread& t : threads)
        t.join();
    for (int id = 0; id < 4; ++id)
        EXPECT_EQ(wrong[id], 0) << "thread " << id;
}

TEST(DrawClip, UnusableSurfacesDrawNothing)
{
    Canvas sprite = Canvas::patterned(4, 4);
    std::vector<std::uint32_t> memory(64, 7);
    struct Case {
        const char* what;
        std::uint32_t* buffer;
        int w, h, bpp;
    };
    const Case cases[] = {
        {"no pixels", nullptr, 8, 8, 4},
        {"3 bytes a pixel", memory.data(), 8, 8, 3},
        {"negative width", memory.data(), -8, 8, 4},
        {"negative height", memory.data(), 8, -8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface s;
        s.owns_buffer = 0;
        s.buffer = c.buffer;
        s.width = c.w;
        s.height = c.h;
        s.bytes_per_pixel = c.bpp;
        qel::draw::putPixel(s, 1, 1, kInk);
        qel::draw::fillRect(s, {0, 0, 8, 8}, kInk);
        qel::draw::drawRect(s, {0, 0, 8, 8}, kInk);
        qel::draw::drawLine(s, 0, 0, 7, 7, kInk);
        qel::draw::drawCircle(s, 4, 4, 3, kInk);
        qel::draw::fillCircle(s, 4, 4, 3, kInk);
        qel::draw::fillTriangle(s, 0, 0, 7, 0, 0, 7, kInk);
        qel::draw::blit(s, 0, 0, sprite.s);
        qel::draw::blitScaled(s, {0, 0, 8, 8}, sprite.s);
        EXPECT_EQ(qel::draw::getPixel(s, 1, 1), 0u);
        EXPECT_EQ(qel::draw::getClip(s).width, 0);
        EXPECT_EQ(std::count(memory.begin(), memory.end(), 7u), 64);
        // ... and as a source, gives nothing.
        Canvas target(8, 8);
        qel::draw::blit(target.s, 0, 0, s, nullptr, Blend::copy);
        qel::draw::blitScaled(target.s, {0, 0, 8, 8}, s, nullptr, Blend::copy);
        EXPECT_EQ(inked(target, 0).size(), 64u);
    }
}

} // namespace
