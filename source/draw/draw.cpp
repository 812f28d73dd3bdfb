// draw.cpp - the drawing layer: clip rectangles, primitives and blits on client surfaces.
//
// Geometry is worked out in 64-bit (128-bit where products of two coordinate differences
// arise) integers and clipped once per call, before any pixel is touched; the pixel loops
// then run without bounds tests. Rectangles of pixels (fills, blits, spans) go through the
// row loops of draw_rows.cpp: AVX2 where the processor has it, else SSE2, else plain C++.
// All paths compute the same integers.

#include "qel_draw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/layer_hooks.h"
#include "draw/draw_rows.h"

#if defined(QEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace qel {
namespace draw {

namespace {

using qel::video::Surface;
using std::int64_t;
using std::uint32_t;
typedef __int128 Wide;

using detail::alpha_of;
using detail::blend_pixel;
using detail::FillFn;
using detail::Kernels;
using detail::kernels;

// ---- surfaces and clip rectangles -------------------------------------------------------

// Columns x0 ... x1 - 1 and rows y0 ... y1 - 1; empty unless x0 < x1 and y0 < y1.
struct Box {
    int64_t x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

bool usable(const Surface& s)
{
    return s.buffer != nullptr && s.bytes_per_pixel == 4 && s.width >= 0 && s.height >= 0;
}

Box whole(const Surface& s)
{
    return {0, 0, s.width, s.height};
}

Box intersect(Box a, Box b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// A rectangle as a box (a negative size: empty), within the surface.
Box within(const Surface& s, const Rect& r)
{
    if (r.width < 0 || r.height < 0)
        return {0, 0, 0, 0};
    return intersect(whole(s), {r.x, r.y, int64_t(r.x) + r.width, int64_t(r.y) + r.height});
}

// What a clip rectangle was set for, so that a changed record is recognised.
struct ClipEntry {
    const std::uint32_t* buffer;
    int width, height, bytes_per_pixel;
    Rect rect;

    bool matches(const Surface& s) const
    {
        return buffer == s.buffer && width == s.width && height == s.height && bytes_per_pixel == s.bytes_per_pixel;
    }
};

// The clip rectangles of all surfaces, by record address: process-wide, behind a lock.
// `clip_count` lets the usual case, no clip set anywhere, go without taking the lock.
std::mutex clip_lock;
std::atomic<std::size_t> clip_count{0};

std::unordered_map<const Surface*, ClipEntry>& clip_table()
{
    static auto* table = new std::unordered_map<const Surface*, ClipEntry>; // lives until exit
    return *table;
}

// Where drawing on `s` may write: empty for a surface that cannot be drawn on.
Box target_box(const Surface& s)
{
    if (!usable(s))
        return {0, 0, 0, 0};
    if (clip_count.load(std::memory_order_acquire) == 0)
        return whole(s);
    std::lock_guard<std::mutex> hold(clip_lock);
    auto& table = clip_table();
    const auto found = table.find(&s);
    if (found == table.end())
        return whole(s);
    if (!found->second.matches(s)) {
        table.erase(found);
        clip_count.store(table.size(), std::memory_order_release);
        return whole(s);
    }
    return within(s, found->second.rect);
}

inline uint32_t* pixel_at(const Surface& s, int64_t x, int64_t y)
{
    return s.buffer + static_cast<std::ptrdiff_t>(y) * s.width + x;
}

// How a primitive's pixel is written, after looking at its alpha.
enum class Write { nothing, copy, blend, add, multiply };

Write write_mode(uint32_t pixel, Blend blend)
{
    const uint32_t a = alpha_of(pixel);
    switch (blend) {
    case Blend::alpha: return a == 255 ? Write::copy : a == 0 ? Write::nothing : Write::blend;
    case Blend::add: return a == 0 ? Write::nothing : Write::add;
    case Blend::multiply: return a == 0 ? Write::nothing : Write::multiply;
    default: return Write::copy;
    }
}

// The row loop that writes a primitive's pixel in `mode` (not Write::nothing).
FillFn fill_for(Write mode)
{
    const Kernels& k = kernels();
    switch (mode) {
    case Write::blend: return k.fill_blend;
    case Write::add: return k.fill_add;
    case Write::multiply: return k.fill_multiply;
    default: return k.fill;
    }
}

// One pixel written in `mode`.
template <Write kMode>
inline uint32_t write_pixel(uint32_t d, uint32_t pixel)
{
    switch (kMode) {
    case Write::blend: return blend_pixel(d, pixel);
    case Write::add: return detail::add_pixel(d, pixel);
    case Write::multiply: return detail::multiply_pixel(d, pixel);
    default: return pixel;
    }
}

// Fills the columns x0 ... x1 - 1 of rows y0 ... y1 - 1 (already within the target box).
void fill_box(Surface& s, Box b, uint32_t pixel, Write mode)
{
    if (b.empty() || mode == Write::nothing)
        return;
    const FillFn fill = fill_for(mode);
    const int64_t w = b.x1 - b.x0, h = b.y1 - b.y0;
    if (w == s.width && h * w <= INT32_MAX) // whole rows: one run
        fill(pixel_at(s, b.x0, b.y0), 0, static_cast<int>(w * h), 1, pixel);
    else
        fill(pixel_at(s, b.x0, b.y0), s.width, static_cast<int>(w), static_cast<int>(h), pixel);
}

// One row's span x0 ... x1 (inclusive), clipped to the box's columns.
inline void span(Surface& s, const Box& box, int64_t y, int64_t x0, int64_t x1, uint32_t pixel, FillFn fill)
{
    x0 = std::max(x0, box.x0);
    x1 = std::min(x1, box.x1 - 1);
    if (x0 <= x1)
        fill(pixel_at(s, x0, y), 0, static_cast<int>(x1 - x0 + 1), 1, pixel);
}

inline void plot(uint32_t* p, uint32_t pixel, Write mode)
{
    switch (mode) {
    case Write::copy: *p = pixel; break;
    case Write::blend: *p = blend_pixel(*p, pixel); break;
    case Write::add: *p = detail::add_pixel(*p, pixel); break;
    case Write::multiply: *p = detail::multiply_pixel(*p, pixel); break;
    case Write::nothing: break;
    }
}

inline void plot_in(Surface& s, const Box& box, int64_t x, int64_t y, uint32_t pixel, Write mode)
{
    if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1)
        plot(pixel_at(s, x, y), pixel, mode);
}

// floor(a / b) and ceil(a / b) for b > 0.
template <class T>
inline T floor_div(T a, T b)
{
    const T q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

template <class T>
inline T ceil_div(T a, T b)
{
    const T q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// floor(sqrt(v)).
int64_t isqrt(int64_t v)
{
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r > 0 && r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// ---- lines ---------------------------------------------------------------------------------

// A walk along the line: the pixel at offset o of the buffer, and the running remainder of
// the error term; each step moves `major` pixels on, and `minor` pixels aside whenever the
// remainder reaches two_du.
struct LineWalk {
    std::ptrdiff_t o;
    int64_t rem;
    std::ptrdiff_t major, minor;
    int64_t two_adv, two_du;
    void step()
    {
        o += major;
        rem += two_adv;
        if (rem >= two_du) {
            rem -= two_du;
            o += minor;
        }
    }
};

// Writes `count` pixels of a walk from `base`. Whether a pixel steps aside follows no
// pattern a branch predictor could learn, and a walk step by step is one long chain of
// dependent additions; so four walks run side by side, each taking every fourth pixel: four
// steps of one are q4 sideways moves plus one more when its remainder wraps, chosen by a
// conditional move instead of a branch. The walks may step past the line's end (and the
// buffer) in offsets, never in pixels written.
constexpr std::ptrdiff_t kAhead = 4;

template <Write kMode, bool kSteep>
__attribute__((noinline)) void run_line(uint32_t* base, LineWalk at, int64_t count, uint32_t pixel)
{
    const int64_t span4 = 4 * at.two_adv;
    const int64_t q4 = span4 / at.two_du, r4 = span4 % at.two_du, two_du = at.two_du;
    const std::ptrdiff_t jump = 4 * at.major + q4 * at.minor, minor = at.minor;
    std::ptrdiff_t o[4];
    int64_t rem[4];
    for (int k = 0; k < 4; ++k) {
        o[k] = at.o;
        rem[k] = at.rem - two_du; // kept less two_du: its sign says whether it wrapped
        at.step();
    }
    auto put = [&](std::ptrdiff_t offset) {
        uint32_t* q = base + offset;
        *q = write_pixel<kMode>(*q, pixel);
    };
    const std::ptrdiff_t jump_aside = jump + minor;
    auto advance = [&](std::ptrdiff_t& offset, int64_t& r) {
        const int64_t t = r + r4;
        const bool wrap = t >= 0; // the remainder reached two_du
        r = wrap ? t - two_du : t;
        offset += wrap ? jump_aside : jump;
    };
    std::ptrdiff_t o0 = o[0], o1 = o[1], o2 = o[2], o3 = o[3];
    int64_t r0 = rem[0], r1 = rem[1], r2 = rem[2], r3 = rem[3];
    // A steep line writes a new row at every pixel, each a cache line of its own: ask for the
    // line of the pixel kAhead rounds on (sideways drift of a pixel or two stays in that line).
    const std::ptrdiff_t ahead = kSteep ? kAhead * jump : 0;
    if (kSteep) // the lines the loop's first rounds write, before it asks for later ones
        for (std::ptrdiff_t j = 0; j < kAhead && 4 * j < count; ++j)
            for (const std::ptrdiff_t start : o)
                __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base) +
                                                                 static_cast<std::uintptr_t>((start + j * jump) * 4)),
                                   1);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        if (kSteep) // an address only, never read: formed as an integer
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base) +
                                                             static_cast<std::uintptr_t>((o3 + ahead) * 4)),
                               1);
        put(o0);
        put(o1);
        put(o2);
        put(o3);
        advance(o0, r0);
        advance(o1, r1);
        advance(o2, r2);
        advance(o3, r3);
    }
    const std::ptrdiff_t last[4] = {o0, o1, o2, o3};
    for (int k = 0; i + k < count; ++k)
        put(last[k]);
}

// n pixels from p become `pixel` (n >= 1). Pixels may be written more than once (the same
// value), so short runs take a fixed few stores that overlap instead of a loop whose exit
// would be mispredicted at every run of another length.
inline void put_run(uint32_t* p, int64_t n, uint32_t pixel)
{
#if defined(QEL_SIMD_X86)
    if (n < 4) {
        p[0] = pixel;
        p[n >> 1] = pixel;
        p[n - 1] = pixel;
        return;
    }
    const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
    auto put4 = [&](int64_t x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), v); };
    if (n <= 8) {
        put4(0);
        put4(n - 4);
        return;
    }
    if (n <= 16) {
        put4(0);
        put4(4);
        put4(n - 8);
        put4(n - 4);
        return;
    }
    int64_t x = 0;
    for (; x + 16 <= n; x += 16) {
        put4(x);
        put4(x + 4);
        put4(x + 8);
        put4(x + 12);
    }
    if (x < n) {
        put4(n - 16);
        put4(n - 12);
        put4(n - 8);
        put4(n - 4);
    }
#else
    std::fill_n(p, n, pixel);
#endif
}

// Writes `count` pixels of a walk that moves one pixel along a row per step and aside (to
// another row) at most every second step, as runs along the rows. Each run but the first and
// last has q or q + 1 pixels: with 2 du = q 2 adv + r, the remainder left after a run's wrap
// grows by r per run, and the run is q + 1 long when that passes 2 adv.
__attribute__((noinline)) void run_rows(uint32_t* base, const LineWalk& at, int64_t count, uint32_t pixel)
{
    uint32_t* p = base + at.o;
    if (at.two_adv == 0) {
        put_run(p, count, pixel);
        return;
    }
    const int64_t a = at.two_adv, q = at.two_du / a, r = at.two_du % a;
    // The first run ends at the first step where rem reaches two_du: it has
    // floor((two_du - 1 - rem) / a) + 1 pixels; f is what that division leaves.
    const int64_t e = at.two_du - 1 - at.rem;
    int64_t n = e / a + 1, f = e % a;
    const std::ptrdiff_t minor = at.minor;
    while (n < count) {
        put_run(p, n, pixel);
        p += n + minor; // the next pixel of the line, which is there
        count -= n;
        f += r;
        const bool longer = f >= a; // no branch: it follows no pattern a predictor could learn
        n = q + longer;
        f -= longer ? a : 0;
    }
    put_run(p, count, pixel);
}

// The pixels t_first ... t_last of a line that lie in the box, and where the first of them
// sits: offset m from v0 and the remainder of its error term.
struct LinePart {
    int64_t t_first, t_last, m, rem;
};

// Works out the part of a line (as `line` describes it) whose offsets stay within k_lo ...
// k_hi and whose t lies within lo ... hi, in integers of type T (wide enough for
// 2 du (k_hi + 1) and 2 adv du); false when no pixel is left.
template <class T>
bool clip_line(int64_t du, int64_t adv, int64_t k_lo, int64_t k_hi, int64_t lo, int64_t hi, LinePart& part)
{
    T t_first = std::max<int64_t>(0, lo);
    T t_last = std::min<int64_t>(du, hi);
    if (adv != 0) {
        if (k_lo > 0) // the first t with m(t) >= k_lo
            t_first = std::max(t_first, ceil_div<T>(T(2) * du * k_lo - du, T(2) * adv));
        // the last t with m(t) <= k_hi
        t_last = std::min(t_last, floor_div<T>(T(2) * du * (k_hi + 1) - du - 1, T(2) * adv));
    } else if (k_lo > 0) {
        return false;
    }
    if (t_first > t_last)
        return false;
    const T start = T(2) * adv * t_first + du;
    part.t_first = static_cast<int64_t>(t_first);
    part.t_last = static_cast<int64_t>(t_last);
    part.m = static_cast<int64_t>(start / (T(2) * du));
    part.rem = static_cast<int64_t>(start % (T(2) * du));
    return true;
}

void line(Surface& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t pixel, Blend blend)
{
    const Box box = target_box(s);
    const Write mode = write_mode(pixel, blend);
    if (box.empty() || mode == Write::nothing)
        return;
    const bool x_major = std::llabs(x1 - x0) >= std::llabs(y1 - y0);
    // u is the long axis, v the other; the end with the smaller u comes first.
    int64_t u0 = x_major ? x0 : y0, v0 = x_major ? y0 : x0;
    int64_t u1 = x_major ? x1 : y1, v1 = x_major ? y1 : x1;
    if (u1 < u0) {
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    const int64_t du = u1 - u0;
    if (du == 0) {
        plot_in(s, box, x0, y0, pixel, mode);
        return;
    }
    const int64_t adv = std::llabs(v1 - v0);
    const bool v_down = v1 < v0;
    // Pixel t (0 ... du) of the line sits at u0 + t and v0 -/+ m(t) with
    // m(t) = floor((2 adv t + du) / (2 du)): the ideal offset rounded, halves away from v0.
    const int64_t cu0 = x_major ? box.x0 : box.y0, cu1 = (x_major ? box.x1 : box.y1) - 1;
    const int64_t cv0 = x_major ? box.y0 : box.x0, cv1 = (x_major ? box.y1 : box.x1) - 1;
    // The offsets m that keep v inside the box.
    const int64_t k_lo = v_down ? v0 - cv1 : cv0 - v0;
    const int64_t k_hi = v_down ? v0 - cv0 : cv1 - v0;
    if (k_hi < 0 || k_lo > adv)
        return;
    LinePart part;
    // With du, adv and both offsets within 2^30, every product below stays under 2^62.
    constexpr int64_t kSmall = int64_t(1) << 30;
    const bool small = du <= kSmall && adv <= kSmall && std::llabs(k_lo) <= kSmall && std::llabs(k_hi) <= kSmall;
    if (!(small ? clip_line<int64_t>(du, adv, k_lo, k_hi, cu0 - u0, cu1 - u0, part)
                : clip_line<Wide>(du, adv, k_lo, k_hi, cu0 - u0, cu1 - u0, part)))
        return;
    const int64_t t_first = part.t_first, t_last = part.t_last, m = part.m, rem = part.rem;
    const int64_t u = u0 + t_first;
    const int64_t v = v_down ? v0 - m : v0 + m;
    const std::ptrdiff_t o = x_major ? pixel_at(s, u, v) - s.buffer : pixel_at(s, v, u) - s.buffer;
    const std::ptrdiff_t major = x_major ? 1 : s.width;
    const std::ptrdiff_t minor = (x_major ? s.width : 1) * (v_down ? -1 : 1);
    const int64_t count = t_last - t_first + 1;
    const LineWalk walk = {o, rem, major, minor, 2 * adv, 2 * du};
    if (mode == Write::copy && x_major && 2 * adv <= du)
        run_rows(s.buffer, walk, count, pixel);
    else if (mode == Write::copy)
        x_major ? run_line<Write::copy, true>(s.buffer, walk, count, pixel)
                : run_line<Write::copy, true>(s.buffer, walk, count, pixel);
    else if (mode == Write::blend)
        x_major ? run_line<Write::blend, false>(s.buffer, walk, count, pixel)
                : run_line<Write::blend, true>(s.buffer, walk, count, pixel);
    else if (mode == Write::add)
        x_major ? run_line<Write::add, false>(s.buffer, walk, count, pixel)
                : run_line<Write::add, true>(s.buffer, walk, count, pixel);
    else
        x_major ? run_line<Write::multiply, false>(s.buffer, walk, count, pixel)
                : run_line<Write::multiply, true>(s.buffer, walk, count, pixel);
}

// ---- triangles -----------------------------------------------------------------------------

struct Edge {
    int64_t xa, ya; // start
    int64_t a, b;   // E(p) = a (px - xa) + b (py - ya), positive inside
    int64_t t;      // a pixel is in when E >= t: 0 on a top or left edge, else 1
};

// The spans of rows y0 ... y1 under three edges, in integers of type T (wide enough for
// b * (py - ya)).
template <class T>
void triangle_rows(Surface& s, const Box& box, const Edge (&edges)[3], int64_t y0, int64_t y1, uint32_t pixel,
                   FillFn fill)
{
    for (int64_t y = y0; y <= y1; ++y) {
        T lo = box.x0, hi = box.x1 - 1;
        for (const Edge& e : edges) {
            // a (px - xa) >= t - b (py - ya)
            const T r = T(e.t) - T(e.b) * T(y - e.ya);
            if (e.a > 0)
                lo = std::max<T>(lo, e.xa + ceil_div<T>(r, e.a));
            else if (e.a < 0)
                hi = std::min<T>(hi, e.xa + floor_div<T>(-r, -e.a));
            else if (r > 0)
                hi = lo - 1;
        }
        if (lo <= hi)
            fill(pixel_at(s, static_cast<int64_t>(lo), y), 0, static_cast<int>(hi - lo + 1), 1, pixel);
    }
}

} // namespace

} // namespace draw

namespace detail {

// The core's hook: a record going away or getting another buffer takes its clip with it, so
// that a new record at the same address (glibc hands freed memory straight back) starts
// with none even when its buffer lands where the old one was.
void draw_surface_changed(const void* record) noexcept
{
    if (draw::clip_count.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> hold(draw::clip_lock);
    auto& table = draw::clip_table();
    table.erase(static_cast<const video::Surface*>(record));
    draw::clip_count.store(table.size(), std::memory_order_release);
}

} // namespace detail

namespace draw {

// ---- the interface -------------------------------------------------------------------------

void setClip(Surface& target, const Rect* clip)
{
    std::lock_guard<std::mutex> hold(clip_lock);
    auto& table = clip_table();
    if (clip == nullptr)
        table.erase(&target);
    else
        table[&target] = ClipEntry{target.buffer, target.width, target.height, target.bytes_per_pixel, *clip};
    clip_count.store(table.size(), std::memory_order_release);
}

Rect getClip(const Surface& target)
{
    const Box b = target_box(target);
    if (b.empty())
        return {0, 0, 0, 0};
    return {static_cast<int>(b.x0), static_cast<int>(b.y0), static_cast<int>(b.x1 - b.x0),
            static_cast<int>(b.y1 - b.y0)};
}

void putPixel(Surface& s, int x, int y, uint32_t pixel, Blend blend)
{
    const Write mode = write_mode(pixel, blend);
    if (mode != Write::nothing)
        plot_in(s, target_box(s), x, y, pixel, mode);
}

uint32_t getPixel(const Surface& s, int x, int y)
{
    if (!usable(s) || x < 0 || y < 0 || x >= s.width || y >= s.height)
        return 0;
    return *pixel_at(s, x, y);
}

void fillRect(Surface& s, Rect r, uint32_t pixel, Blend blend)
{
    if (r.width <= 0 || r.height <= 0)
        return;
    const Box b = intersect(target_box(s), {r.x, r.y, int64_t(r.x) + r.width, int64_t(r.y) + r.height});
    fill_box(s, b, pixel, write_mode(pixel, blend));
}

void drawRect(Surface& s, Rect r, uint32_t pixel, Blend blend)
{
    if (r.width <= 0 || r.height <= 0)
        return;
    const Box box = target_box(s);
    const Write mode = write_mode(pixel, blend);
    const int64_t x0 = r.x, y0 = r.y, x1 = x0 + r.width - 1, y1 = y0 + r.height - 1;
    fill_box(s, intersect(box, {x0, y0, x1 + 1, y0 + 1}), pixel, mode); // top
    if (y1 > y0)
        fill_box(s, intersect(box, {x0, y1, x1 + 1, y1 + 1}), pixel, mode); // bottom
    if (y1 - y0 >= 2) {
        fill_box(s, intersect(box, {x0, y0 + 1, x0 + 1, y1}), pixel, mode); // left, between them
        if (x1 > x0)
            fill_box(s, intersect(box, {x1, y0 + 1, x1 + 1, y1}), pixel, mode); // right
    }
}

void drawLine(Surface& s, int x0, int y0, int x1, int y1, uint32_t pixel, Blend blend)
{
    line(s, x0, y0, x1, y1, pixel, blend);
}

void drawCircle(Surface& s, int cx, int cy, int radius, uint32_t pixel, Blend blend)
{
    if (radius < 0)
        return;
    const Box box = target_box(s);
    const Write mode = write_mode(pixel, blend);
    if (box.empty() || mode == Write::nothing)
        return;
    const int64_t r = radius, limit = r * r + r;
    // Columns: the disc's top and bottom pixel of each column where the outline is flatter
    // than 45 degrees (|dx| <= h). Rows: its left and right pixel of each row where it is
    // steeper (|dy| < h). The two sets never share a pixel.
    const int64_t dx_first = std::max(-r, box.x0 - cx), dx_last = std::min(r, box.x1 - 1 - cx);
    for (int64_t dx = dx_first; dx <= dx_last; ++dx) {
        const int64_t h = isqrt(limit - dx * dx);
        if (std::llabs(dx) > h)
            continue;
        plot_in(s, box, cx + dx, cy + h, pixel, mode);
        if (h != 0)
            plot_in(s, box, cx + dx, cy - h, pixel, mode);
    }
    const int64_t dy_first = std::max(-r, box.y0 - cy), dy_last = std::min(r, box.y1 - 1 - cy);
    for (int64_t dy = dy_first; dy <= dy_last; ++dy) {
        const int64_t h = isqrt(limit - dy * dy);
        if (std::llabs(dy) >= h)
            continue;
        plot_in(s, box, cx + h, cy + dy, pixel, mode);
        plot_in(s, box, cx - h, cy + dy, pixel, mode);
    }
}

void fillCircle(Surface& s, int cx, int cy, int radius, uint32_t pixel, Blend blend)
{
    if (radius < 0)
        return;
    const Box box = target_box(s);
    const Write mode = write_mode(pixel, blend);
    if (box.empty() || mode == Write::nothing)
        return;
    const FillFn fill = fill_for(mode);
    const int64_t r = radius, limit = r * r + r;
    const int64_t dy_first = std::max(-r, box.y0 - cy), dy_last = std::min(r, box.y1 - 1 - cy);
    // Row dy spans the columns within floor(sqrt(radius (radius + 1) - dy^2)) of cx.
    for (int64_t dy = dy_first; dy <= dy_last; ++dy) {
        const int64_t h = isqrt(limit - dy * dy);
        span(s, box, cy + dy, cx - h, cx + h, pixel, fill);
    }
}

void fillTriangle(Surface& s, int x0, int y0, int x1, int y1, int x2, int y2, uint32_t pixel, Blend blend)
{
    const Box box = target_box(s);
    const Write mode = write_mode(pixel, blend);
    if (box.empty() || mode == Write::nothing)
        return;
    int64_t vx[3] = {x0, x1, x2}, vy[3] = {y0, y1, y2};
    const Wide area = Wide(vx[1] - vx[0]) * (vy[2] - vy[0]) - Wide(vy[1] - vy[0]) * (vx[2] - vx[0]);
    if (area == 0)
        return;
    if (area < 0) { // make the inside the positive side of every edge
        std::swap(vx[1], vx[2]);
        std::swap(vy[1], vy[2]);
    }
    Edge edges[3];
    bool small = true;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        Edge& e = edges[i];
        e.xa = vx[i];
        e.ya = vy[i];
        e.a = -(vy[j] - vy[i]);
        e.b = vx[j] - vx[i];
        e.t = (e.a > 0 || (e.a == 0 && e.b > 0)) ? 0 : 1;
        small = small && std::llabs(vx[i]) <= (int64_t(1) << 29) && std::llabs(vy[i]) <= (int64_t(1) << 29);
    }
    const int64_t row_first = std::max(std::min({vy[0], vy[1], vy[2]}), box.y0);
    const int64_t row_last = std::min(std::max({vy[0], vy[1], vy[2]}), box.y1 - 1);
    const FillFn fill = fill_for(mode);
    // With every coordinate within 2^29, b (py - ya) stays below 2^62.
    if (small)
        triangle_rows<int64_t>(s, box, edges, row_first, row_last, pixel, fill);
    else
        triangle_rows<Wide>(s, box, edges, row_first, row_last, pixel, fill);
}

namespace {

// The pixel memory of a surface, as a range, for the overlap test.
bool overlapping(const Surface& a, const Surface& b)
{
    const uint32_t* a_end = a.buffer + static_cast<std::size_t>(a.width) * a.height;
    const uint32_t* b_end = b.buffer + static_cast<std::size_t>(b.width) * b.height;
    return a.buffer < b_end && b.buffer < a_end;
}

// Copies rows with `blend`; d and s are the top-left pixels, strides in pixels.
void blend_rows(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h,
                Blend blend, uint32_t key)
{
    switch (blend) {
    case Blend::copy:
        for (int y = 0; y < h; ++y, d += dstride, s += sstride)
            std::memcpy(d, s, static_cast<std::size_t>(w) * 4);
        break;
    case Blend::alpha: kernels().blend(d, dstride, s, sstride, w, h); break;
    case Blend::key: kernels().key(d, dstride, s, sstride, w, h, key); break;
    case Blend::add: kernels().add(d, dstride, s, sstride, w, h); break;
    case Blend::multiply: kernels().multiply(d, dstride, s, sstride, w, h); break;
    }
}

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// blend_rows of the source made over by prepare(row, s, n) (a tint, a flash): row by row
// through the made-over copy, in pieces that stay in the first-level cache. Blend::key tests
// the source as it was.
template <typename Prepare>
void prepared_rows(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h,
                   Blend blend, uint32_t key, Prepare prepare)
{
    constexpr int kPiece = 1024;
    uint32_t row[kPiece];
    for (int y = 0; y < h; ++y, d += dstride, s += sstride)
        for (int x = 0; x < w; x += kPiece) {
            const int n = std::min(kPiece, w - x);
            prepare(row, s + x, n);
            if (blend == Blend::key) {
                const uint32_t colour = key & ~detail::kAlphaMask;
                for (int i = 0; i < n; ++i)
                    if ((s[x + i] & ~detail::kAlphaMask) != colour)
                        d[x + i] = row[i];
            } else {
                blend_rows(d + x, 0, row, 0, n, 1, blend, key);
            }
        }
}

// blend_rows of the source tinted.
void blit_rows(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h,
               Blend blend, uint32_t key, uint32_t tint)
{
    if (tint == kWhite) {
        blend_rows(d, dstride, s, sstride, w, h, blend, key);
        return;
    }
    const Kernels& k = kernels();
    prepared_rows(d, dstride, s, sstride, w, h, blend, key,
                  [&k, tint](uint32_t* row, const uint32_t* from, int n) { k.tint(row, from, n, tint); });
}

// blend_rows of the source flashed: each pixel colour's R, G, B with alpha
// (a * colour_a + 127) / 255. That is the tint by `colour` of the pixel with its R, G, B set
// to 255 ((255 c + 127) / 255 is c), so the tint loop of the current path does the work; an
// opaque colour keeps the source's alpha as it is.
void flash_rows(uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h,
                Blend blend, uint32_t key, uint32_t colour)
{
    const Kernels& k = kernels();
    if ((colour & detail::kAlphaMask) == detail::kAlphaMask) {
        const uint32_t rgb = colour & ~detail::kAlphaMask;
        prepared_rows(d, dstride, s, sstride, w, h, blend, key, [rgb](uint32_t* row, const uint32_t* from, int n) {
            for (int i = 0; i < n; ++i)
                row[i] = (from[i] & detail::kAlphaMask) | rgb;
        });
        return;
    }
    prepared_rows(d, dstride, s, sstride, w, h, blend, key, [&k, colour](uint32_t* row, const uint32_t* from, int n) {
        for (int i = 0; i < n; ++i)
            row[i] = from[i] | ~detail::kAlphaMask;
        k.tint(row, row, n, colour);
    });
}

// The part of `src` a blit reads, or an empty box.
Box source_part(const Surface& src, const Rect* src_rect)
{
    if (!usable(src))
        return {0, 0, 0, 0};
    return src_rect != nullptr ? within(src, *src_rect) : whole(src);
}

// The pixels of `part` of `src`, copied out (for blits whose source and target overlap).
std::vector<uint32_t> copy_out(const Surface& src, const Box& part)
{
    const int64_t w = part.x1 - part.x0, h = part.y1 - part.y0;
    std::vector<uint32_t> copy(static_cast<std::size_t>(w * h));
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(copy.data() + y * w, pixel_at(src, part.x0, part.y0 + y), static_cast<std::size_t>(w) * 4);
    return copy;
}

// Clips a blit of the part src_rect of `src` to (x, y) of `dst` and hands the rows to
// rows(d, dstride, s, sstride, w, h), through a copy when source and target overlap.
template <typename Rows>
void blit_part(Surface& dst, int x, int y, const Surface& src, const Rect* src_rect, Rows rows)
{
    const Box part = source_part(src, src_rect);
    if (part.empty())
        return;
    const int64_t sw = part.x1 - part.x0, sh = part.y1 - part.y0;
    const Box d = intersect(target_box(dst), {x, y, x + sw, y + sh});
    if (d.empty())
        return;
    const int w = static_cast<int>(d.x1 - d.x0), h = static_cast<int>(d.y1 - d.y0);
    const int64_t sx = part.x0 + (d.x0 - x), sy = part.y0 + (d.y0 - y);
    uint32_t* to = pixel_at(dst, d.x0, d.y0);
    if (overlapping(dst, src)) {
        const Box read = {sx, sy, sx + w, sy + h};
        const std::vector<uint32_t> copy = copy_out(src, read);
        rows(to, dst.width, copy.data(), w, w, h);
        return;
    }
    rows(to, dst.width, pixel_at(src, sx, sy), src.width, w, h);
}

} // namespace

uint32_t tinted(uint32_t pixel, uint32_t tint)
{
    return detail::multiply_bytes(pixel, tint);
}

void blit(Surface& dst, int x, int y, const Surface& src, const Rect* src_rect, Blend blend, uint32_t key_colour,
          uint32_t tint)
{
    blit_part(dst, x, y, src, src_rect,
              [&](uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h) {
                  blit_rows(d, dstride, s, sstride, w, h, blend, key_colour, tint);
              });
}

void blitFlash(Surface& dst, int x, int y, const Surface& src, const Rect* src_rect, uint32_t colour, Blend blend,
               uint32_t key_colour)
{
    blit_part(dst, x, y, src, src_rect,
              [&](uint32_t* d, std::ptrdiff_t dstride, const uint32_t* s, std::ptrdiff_t sstride, int w, int h) {
                  flash_rows(d, dstride, s, sstride, w, h, blend, key_colour, colour);
              });
}

void blitScaled(Surface& dst, Rect dst_rect, const Surface& src, const Rect* src_rect, Blend blend, uint32_t key_colour,
                uint32_t tint)
{
    const Box part = source_part(src, src_rect);
    if (part.empty() || dst_rect.width == 0 || dst_rect.height == 0)
        return;
    const int64_t sw = part.x1 - part.x0, sh = part.y1 - part.y0;
    const int64_t dw = std::llabs(int64_t(dst_rect.width)), dh = std::llabs(int64_t(dst_rect.height));
    const int64_t x = dst_rect.x, y = dst_rect.y;
    const Box d = intersect(target_box(dst), {x, y, x + dw, y + dh});
    if (d.empty())
        return;
    const int w = static_cast<int>(d.x1 - d.x0);
    // Read from a copy when the pixels overlap; `base` and `stride` locate the part.
    std::vector<uint32_t> copy;
    const uint32_t* base = pixel_at(src, part.x0, part.y0);
    std::ptrdiff_t stride = src.width;
    if (overlapping(dst, src)) {
        copy = copy_out(src, part);
        base = copy.data();
        stride = sw;
    }
    // (X - x) * sw < 2^32 * 2^31: no overflow in 64 bits.
    std::vector<int> columns(static_cast<std::size_t>(w));
    for (int i = 0; i < w; ++i) {
        int64_t j = (d.x0 + i - x) * sw / dw;
        columns[i] = static_cast<int>(dst_rect.width < 0 ? sw - 1 - j : j);
    }
    std::vector<uint32_t> row(static_cast<std::size_t>(w));
    int64_t gathered = -1; // the source row `row` holds
    for (int64_t Y = d.y0; Y < d.y1; ++Y) {
        int64_t i = (Y - y) * sh / dh;
        if (dst_rect.height < 0)
            i = sh - 1 - i;
        if (i != gathered) {
            const uint32_t* from = base + i * stride;
            for (int c = 0; c < w; ++c)
                row[c] = from[columns[c]];
            gathered = i;
        }
        blit_rows(pixel_at(dst, d.x0, Y), 0, row.data(), 0, w, 1, blend, key_colour, tint);
    }
}

} // namespace draw
} // namespace qel
