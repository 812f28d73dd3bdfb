// view_scale.cpp - the view's 2D scaler: a framebuffer scaled into a window of any size,
// each window row converted for the screen, widened and repeated. Its own file because its
// widening kernels (SSE2, AVX2) are most of it, and view.cpp keeps the window.
//
// Library calls: none (memory only; the row conversion is core/present.cpp's).
//
// Each framebuffer row that shows is converted to the screen's format once (blended over
// black by A, as copy_surface does, with present.cpp's row conversion), widened into its
// first window row (a table gives how many window columns each framebuffer column covers:
// k for a whole factor k, a mix of neighbours otherwise; each run is written with 16-byte
// stores) and that window row copied into the rows that repeat it. The widening has a code
// path of its own (scalar, SSE2, AVX2), chosen like the conversion's, so that a test can
// force either alone; every path writes the same pixels.

#include "view/view_scale.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(QEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace qel {
namespace view {
namespace detail {

namespace {

namespace present = qel::detail::present;
using present::ScreenOrder;
namespace simd = qel::detail::simd;

// One framebuffer row into `dst`: converted for the screen (blended over black, as
// copy_surface does), or, for the fallback path's staging surface (order `other`), the
// raw pixels themselves.
void convert(const Uint32* src, Uint32* dst, int count, ScreenOrder order, Uint32 extra)
{
    if (order == ScreenOrder::other)
        std::memcpy(dst, src, static_cast<std::size_t>(count) * 4);
    else
        present::convert_row(src, dst, count, order, extra);
}

// ---- widening ------------------------------------------------------------------------

simd::Chosen& chosen()
{
    static simd::Chosen path;
    return path;
}

// A framebuffer row converted, with room for widen_avx2's reads past its end; kept from
// frame to frame.
std::vector<Uint32> source_row;

// The tables for widening a row into the visible window columns x0..x1-1 of viewport `v`
// (x0 = v.x): window column x shows framebuffer column (x - v.x) * fb_width / v.width.
// Kept from frame to frame while the geometry stays.
struct Columns {
    int key[5] = {-1, -1, -1, -1, -1};
    std::vector<int> runs; // how many window columns each framebuffer column covers
    bool uniform = false;  // every run but the last the same
    std::vector<int> of;   // the framebuffer column of each window column
    // Upscaling: groups of `group` (8 or 16) window columns, each from the 8 framebuffer
    // pixels at bases[g] picked by lanes[group * g ...].
    int group = 8;
    std::vector<int> bases;
    std::vector<int> lanes;
};

Columns columns;

const Columns& columns_for(const Viewport& v, int fb_width, int x0, int x1)
{
    const int key[5] = {v.x, v.width, fb_width, x0, x1};
    Columns& c = columns;
    if (std::equal(key, key + 5, c.key))
        return c;
    c.of.resize(static_cast<std::size_t>(x1 - x0));
    c.runs.assign(static_cast<std::size_t>(fb_width), 0);
    for (int x = x0; x < x1; ++x) {
        const int from = static_cast<int>(static_cast<long long>(x - v.x) * fb_width / v.width);
        c.of[static_cast<std::size_t>(x - x0)] = from;
        ++c.runs[static_cast<std::size_t>(from)];
    }
    while (!c.runs.empty() && c.runs.back() == 0)
        c.runs.pop_back(); // columns past the window's edge
    c.uniform = std::all_of(c.runs.begin(), c.runs.end() - 1, [&](int r) { return r == c.runs[0]; });
    c.bases.clear();
    c.lanes.clear();
    // 8 window columns never span more than 8 framebuffer ones when upscaling, 16 never do
    // above a factor of 15/7 (each group then needs one load for two stores).
    if (v.width >= fb_width) {
        c.group = 15LL * fb_width < 7LL * v.width ? 16 : 8;
        for (int g = 0; g + c.group <= x1 - x0; g += c.group) {
            const int base = c.of[static_cast<std::size_t>(g)];
            c.bases.push_back(base);
            for (int j = 0; j < c.group; ++j)
                c.lanes.push_back(c.of[static_cast<std::size_t>(g + j)] - base);
        }
    }
    std::copy(key, key + 5, c.key);
    return c;
}

#if defined(QEL_SIMD_X86)
// Eight window columns at a time, each group one load and one lane permutation. Reads up
// to 7 pixels past the last framebuffer column used (the caller's row has room).
QEL_TARGET_AVX2 void widen_avx2(const Uint32* src, const Columns& c, Uint32* out)
{
    const int groups = static_cast<int>(c.bases.size());
    if (c.group == 16) {
        for (int g = 0; g < groups; ++g) {
            const __m256i p =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c.bases[static_cast<std::size_t>(g)]));
            const int* lanes = c.lanes.data() + 16 * g;
            const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
            const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * g), _mm256_permutevar8x32_epi32(p, lo));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * g + 8), _mm256_permutevar8x32_epi32(p, hi));
        }
        return;
    }
    for (int g = 0; g < groups; ++g) {
        const __m256i p =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c.bases[static_cast<std::size_t>(g)]));
        const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.lanes.data() + 8 * g));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), _mm256_permutevar8x32_epi32(p, lanes));
    }
}
#endif

#if defined(__SSE2__)
// Widens the first runs of the row with 16-byte stores (whole factors of 2 and 4: four
// framebuffer pixels at a time, shuffled into place; with AVX2, upscaling by any other
// factor in groups of window columns); returns how many runs it did, and moves `out` past
// them. The AVX2 kernel does the whole row.
int widen_sse2(const Uint32* src, const Columns& c, Uint32*& out, const Uint32* limit, Path path)
{
    const int n = static_cast<int>(c.runs.size());
    int s = 0;
    const int k = c.runs[0];
    if (c.uniform && (k == 2 || k == 4)) {
        for (; s + 4 < n; s += 4, out += 4 * k) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + s));
            if (k == 2) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(p, p));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi32(p, p));
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(p, 0x00));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_shuffle_epi32(p, 0x55));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_shuffle_epi32(p, 0xAA));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_shuffle_epi32(p, 0xFF));
            }
        }
    }
#if defined(QEL_SIMD_X86)
    else if (!c.bases.empty() && path == Path::avx2) {
        widen_avx2(src, c, out);
        const std::size_t done = c.bases.size() * static_cast<std::size_t>(c.group);
        for (std::size_t i = done; i < c.of.size(); ++i)
            out[i] = src[c.of[i]];
        out += c.of.size();
        return n;
    }
#endif
    // Any other factor: each run with 16-byte stores.
    for (; s < n; ++s) {
        const int run = c.runs[static_cast<std::size_t>(s)];
        if (out + ((run + 3) & ~3) > limit)
            break;
        const __m128i p = _mm_set1_epi32(static_cast<int>(src[s]));
        for (int j = 0; j < run; j += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), p);
        out += run;
    }
    return s;
}
#endif

// Writes the converted row `src` widened into `out` (the visible columns); `limit` is the
// end of the memory that may be written (stores may reach past the picture up to there,
// and the caller writes the bar over what they leave).
void widen(const Uint32* src, const Columns& c, Uint32* out, const Uint32* limit)
{
    const int n = static_cast<int>(c.runs.size());
    int s = 0;
    const Path path = chosen().current();
#if defined(__SSE2__)
    if (path != Path::scalar)
        s = widen_sse2(src, c, out, limit, path);
#else
    (void)limit; // only the 16-byte stores need it
    (void)path;
#endif
    for (; s < n; ++s) {
        const int run = c.runs[static_cast<std::size_t>(s)];
        std::fill(out, out + run, src[s]);
        out += run;
    }
}

} // namespace

void scale_into(Uint8* to, int pitch, int w, int h, const qel::video::Surface& fb, const Viewport& v, ScreenOrder order,
                Uint32 extra, Uint32 black)
{
    const int x0 = std::max(v.x, 0), x1 = std::min(v.x + v.width, w);
    const int y0 = std::max(v.y, 0), y1 = std::min(v.y + v.height, h);
    auto row_at = [&](int y) { return reinterpret_cast<Uint32*>(to + static_cast<std::ptrdiff_t>(y) * pitch); };
    auto fill = [](Uint32* row, int from, int until, Uint32 value) { std::fill(row + from, row + until, value); };
    if (x0 >= x1 || y0 >= y1) {
        for (int y = 0; y < h; ++y)
            fill(row_at(y), 0, w, black);
        return;
    }
    for (int y = 0; y < y0; ++y)
        fill(row_at(y), 0, w, black);
    for (int y = y1; y < h; ++y)
        fill(row_at(y), 0, w, black);

    const Columns& c = columns_for(v, fb.width, x0, x1);
    const int used = static_cast<int>(c.runs.size()); // framebuffer columns that show
    const bool one_to_one = v.width == fb.width;
    source_row.resize(static_cast<std::size_t>(fb.width) + 8); // room for widen_avx2's reads
    Uint32* converted = source_row.data();

    // Each framebuffer row that shows is converted once, widened into its first window
    // row, and that row copied into the window rows that repeat it.
    int shown = -1;
    Uint32* shown_row = nullptr;
    for (int y = y0; y < y1; ++y) {
        Uint32* row = row_at(y);
        const int sy = static_cast<int>(static_cast<long long>(y - v.y) * fb.height / v.height);
        if (sy == shown) {
            std::memcpy(row, shown_row, static_cast<std::size_t>(w) * 4);
            continue;
        }
        const Uint32* src = fb.buffer + static_cast<std::ptrdiff_t>(sy) * fb.width;
        fill(row, 0, x0, black);
        if (one_to_one) {
            convert(src, row + x0, x1 - x0, order, extra);
        } else {
            convert(src, converted, used, order, extra);
            widen(converted, c, row + x0, row + w);
        }
        fill(row, x1, w, black); // after the picture, whose last stores may reach into the bar
        shown = sy;
        shown_row = row;
    }
}

Path current_path()
{
    return chosen().current();
}

bool use_path(Path path)
{
    return chosen().use(path);
}

} // namespace detail
} // namespace view
} // namespace qel
