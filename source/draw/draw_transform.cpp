// draw_transform.cpp - the transformed blit: a part of a surface turned, scaled and mirrored
// about a pivot, sampled nearest or bilinear, tinted and blended onto a target.
//
// The inverse mapping is worked out once per call (qel_draw.h gives the rule). The part's
// footprint on the target is a parallelogram, so the pixels of a row whose centres map inside
// the region that draws are one run: each row's run is solved from the mapping, then its ends
// are settled by testing the same double expression the sampling loops evaluate, so that run
// and samples agree pixel for pixel. Each run is sampled into a row buffer (draw_transform_
// rows.cpp), tinted, and blended by the row loops every blit uses (draw_rows.cpp).
// Library calls: none.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "draw/draw_rows.h"
#include "draw/draw_transform_rows.h"
#include "qel_draw.h"

namespace qel {
namespace draw {

namespace {

using qel::video::Surface;
using std::int64_t;
using std::uint32_t;

constexpr double kMaxPosition = 1073741824.0; // 2^30
constexpr double kMinScale = 1.0 / 65536, kMaxScale = 65536;
constexpr int64_t kRowsAhead = 4;

bool usable_source(const Surface& s)
{
    return s.buffer != nullptr && s.bytes_per_pixel == 4 && s.width > 0 && s.height > 0;
}

bool shares_memory(const Surface& a, const Surface& b)
{
    const uint32_t* a_end = a.buffer + static_cast<std::size_t>(a.width) * a.height;
    const uint32_t* b_end = b.buffer + static_cast<std::size_t>(b.width) * b.height;
    return a.buffer < b_end && b.buffer < a_end;
}

// sin and cos of an angle in degrees, exactly 0 and +-1 at multiples of 90.
void sin_cos(double degrees, double& s, double& c)
{
    double a = std::fmod(degrees, 360.0);
    if (a < 0)
        a += 360.0;
    if (a == 0 || a == 360.0) {
        s = 0, c = 1;
    } else if (a == 90.0) {
        s = 1, c = 0;
    } else if (a == 180.0) {
        s = 0, c = -1;
    } else if (a == 270.0) {
        s = -1, c = 0;
    } else {
        const double r = a * (3.14159265358979323846 / 180.0);
        s = std::sin(r);
        c = std::cos(r);
    }
}

// The region of (u, v) (bilinear: of (u', v')) whose target pixels are drawn:
// lo <= u < hi, lo <= v < hi.
struct Region {
    double u_lo, u_hi, v_lo, v_hi;
};

// What the runs of every row share: the region, the clip's columns, and the reciprocals of
// the mapping's steps along a row (0 where a step is 0).
struct RunRule {
    Region r;
    int64_t x0, x1;
    double inv_du, inv_dv;
};

inline int64_t floor_to_int(double t)
{
    const int64_t i = static_cast<int64_t>(t);
    return i > t ? i - 1 : i;
}

// The first and last X of clip columns x0 ... x1 - 1 whose mapped points lie in the region,
// for a row of mapping m; false when there is none.
bool row_run(const detail::RowMap& m, const RunRule& rule, int64_t& first, int64_t& last)
{
    const Region& r = rule.r;
    const int64_t x0 = rule.x0, x1 = rule.x1;
    auto inside = [&](int64_t X) {
        const double dx = detail::row_offset(X, m.x);
        const double u = m.ru + dx * m.du, v = m.rv + dx * m.dv;
        return (u >= r.u_lo) & (u < r.u_hi) & (v >= r.v_lo) & (v < r.v_hi); // no branches
    };
    // The run in real numbers, roughly: dx within lo ... hi, from each of the two conditions.
    double lo = -HUGE_VAL, hi = HUGE_VAL;
    auto limit = [&](double start, double step, double inv, double a, double b) {
        if (step == 0) {
            if (!(start >= a && start < b))
                hi = -HUGE_VAL;
            return;
        }
        double t0 = (a - start) * inv, t1 = (b - start) * inv;
        if (t0 > t1)
            std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
    };
    limit(m.ru, m.du, rule.inv_du, r.u_lo, r.u_hi);
    limit(m.rv, m.dv, rule.inv_dv, r.v_lo, r.v_hi);
    if (!(lo <= hi))
        return false;
    // X + 0.5 - x = dx, within the clip's columns and a pixel beyond.
    const double lo_x = std::min(std::max(lo + m.x - 0.5, double(x0 - 1)), double(x1));
    const double hi_x = std::max(std::min(hi + m.x - 0.5, double(x1)), double(x0 - 1));
    int64_t a = std::max<int64_t>(floor_to_int(lo_x), x0);
    int64_t b = std::min<int64_t>(floor_to_int(hi_x) + 1, x1 - 1);
    if (a > b)
        return false;
    // The mapped points move monotonically along the row, so the pixels inside form one run;
    // the estimate is off by a pixel or so, and a few exact tests settle each end.
    constexpr int kSteps = 8;
    if (inside(a)) {
        for (int k = 0; k < kSteps && a > x0 && inside(a - 1); ++k)
            --a;
    } else {
        int k = 0;
        do
            ++a;
        while (++k < kSteps && a <= b && !inside(a));
        if (a > b || !inside(a))
            return false;
    }
    if (inside(b)) {
        for (int k = 0; k < kSteps && b + 1 < x1 && inside(b + 1); ++k)
            ++b;
    } else {
        int k = 0;
        do
            --b;
        while (++k < kSteps && b > a && !inside(b));
        if (!inside(b))
            return false;
    }
    first = a;
    last = b;
    return true;
}

// Blends n sampled pixels onto d.
void put_row(uint32_t* d, uint32_t* row, int n, Blend blend, uint32_t tint)
{
    const detail::Kernels& k = detail::kernels();
    if (tint != 0xFFFFFFFFu)
        k.tint(row, row, n, tint);
    switch (blend) {
    case Blend::copy: std::memcpy(d, row, static_cast<std::size_t>(n) * 4); break;
    case Blend::alpha: k.blend(d, 0, row, 0, n, 1); break;
    case Blend::add: k.add(d, 0, row, 0, n, 1); break;
    case Blend::multiply: k.multiply(d, 0, row, 0, n, 1); break;
    case Blend::key: break;
    }
}

} // namespace

void blitTransformed(Surface& dst, double x, double y, const Surface& src, const Rect* src_rect, const Transform& t,
                     Filter filter, Blend blend, uint32_t tint)
{
    if (blend == Blend::key || !usable_source(src))
        return;
    const double values[] = {x, y, t.angle_degrees, t.scale_x, t.scale_y, t.pivot_x, t.pivot_y};
    for (const double v : values)
        if (!std::isfinite(v))
            return;
    const double sx = t.scale_x, sy = t.scale_y;
    if (std::fabs(x) > kMaxPosition || std::fabs(y) > kMaxPosition || std::fabs(t.pivot_x) > kMaxPosition ||
        std::fabs(t.pivot_y) > kMaxPosition)
        return;
    if (!(std::fabs(sx) >= kMinScale && std::fabs(sx) <= kMaxScale && std::fabs(sy) >= kMinScale &&
          std::fabs(sy) <= kMaxScale))
        return;
    // The part, within the source.
    int64_t px0 = 0, py0 = 0, px1 = src.width, py1 = src.height;
    if (src_rect != nullptr) {
        if (src_rect->width <= 0 || src_rect->height <= 0)
            return;
        px0 = std::max<int64_t>(px0, src_rect->x);
        py0 = std::max<int64_t>(py0, src_rect->y);
        px1 = std::min<int64_t>(px1, int64_t(src_rect->x) + src_rect->width);
        py1 = std::min<int64_t>(py1, int64_t(src_rect->y) + src_rect->height);
    }
    if (px0 >= px1 || py0 >= py1)
        return;
    const Rect clip = getClip(dst);
    if (clip.width <= 0 || clip.height <= 0)
        return;
    const int sw = static_cast<int>(px1 - px0), sh = static_cast<int>(py1 - py0);

    double sn, cs;
    sin_cos(t.angle_degrees, sn, cs);
    // u = pivot_x + dx A + dy B, v = pivot_y + dx C + dy D.
    const double A = cs / sx, B = sn / sx, C = -sn / sy, D = cs / sy;
    const bool bilinear = filter == Filter::bilinear;
    const Region region = bilinear ? Region{-1.0 + 1.0 / 128, double(sw), -1.0 + 1.0 / 128, double(sh)}
                                   : Region{0.0, double(sw), 0.0, double(sh)};
    const double shift = bilinear ? 0.5 : 0.0; // u' = u - 0.5

    // The rows the part can reach: its region's corners mapped forward, a pixel of slack.
    double ymin = HUGE_VAL, ymax = -HUGE_VAL;
    for (const double cu : {region.u_lo + shift, region.u_hi + shift})
        for (const double cv : {region.v_lo + shift, region.v_hi + shift}) {
            const double ty = y + (cu - t.pivot_x) * sx * sn + (cv - t.pivot_y) * sy * cs;
            ymin = std::min(ymin, ty);
            ymax = std::max(ymax, ty);
        }
    const int64_t cx0 = clip.x, cx1 = int64_t(clip.x) + clip.width;
    const int64_t rows_first = std::max<int64_t>(clip.y, static_cast<int64_t>(std::floor(ymin)) - 1);
    const int64_t rows_last =
        std::min<int64_t>(int64_t(clip.y) + clip.height - 1, static_cast<int64_t>(std::ceil(ymax)) + 1);
    if (rows_first > rows_last)
        return;

    // Read from a copy when the pixels overlap.
    std::vector<uint32_t> copy;
    detail::RowMap m;
    m.base = src.buffer + static_cast<std::ptrdiff_t>(py0) * src.width + px0;
    m.stride = src.width;
    if (shares_memory(dst, src) && dst.buffer != nullptr) {
        copy.resize(static_cast<std::size_t>(sw) * sh);
        for (int j = 0; j < sh; ++j)
            std::memcpy(copy.data() + static_cast<std::size_t>(j) * sw, m.base + j * m.stride,
                        static_cast<std::size_t>(sw) * 4);
        m.base = copy.data();
        m.stride = sw;
    }
    m.x = x;
    m.du = A;
    m.dv = C;
    m.sw = sw;
    m.sh = sh;
    const RunRule rule = {region, cx0, cx1, A != 0 ? 1 / A : 0.0, C != 0 ? 1 / C : 0.0};
    const detail::SampleKernels& sampler = detail::sample_kernels();
    const detail::SampleFn sample = bilinear ? sampler.bilinear : sampler.nearest;
    constexpr int kPiece = detail::kMaxRun;
    uint32_t row[kPiece];
    for (int64_t Y = rows_first; Y <= rows_last; ++Y) {
        const double dy = (static_cast<double>(Y) + 0.5) - y;
        m.ru = (t.pivot_x - shift) + dy * B;
        m.rv = (t.pivot_y - shift) + dy * D;
        int64_t first, last;
        if (!row_run(m, rule, first, last))
            continue;
        uint32_t* d = dst.buffer + static_cast<std::ptrdiff_t>(Y) * dst.width;
        // The rows of a sprite lie a stride apart, where the processor's prefetching does not
        // follow: ask for the same columns kRowsAhead rows on (an address only, never read;
        // formed as an integer, as it may lie past the target).
        if (Y + kRowsAhead <= rows_last && last - first < 256) {
            const std::uintptr_t ahead =
                reinterpret_cast<std::uintptr_t>(d) + static_cast<std::uintptr_t>(kRowsAhead * dst.width + first) * 4;
            for (int64_t k = 0; k <= last - first; k += 16)
                __builtin_prefetch(reinterpret_cast<const void*>(ahead + static_cast<std::uintptr_t>(k) * 4), 1);
        }
        for (int64_t X = first; X <= last; X += kPiece) {
            const int n = static_cast<int>(std::min<int64_t>(kPiece, last - X + 1));
            sample(row, X, n, m);
            put_row(d + X, row, n, blend, tint);
        }
    }
}

} // namespace draw
} // namespace qel
