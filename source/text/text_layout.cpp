// text_layout.cpp - UTF-8 decoding, line breaking and alignment, and the one walk over the
// laid-out glyphs that both measures (the box) and draws (the blend, clipped).
//
// Library calls: qel::draw::getClip for the clip rectangle; the glyph blend of
// text_blend.cpp. Positions are 64-bit: a long text or a far-off start clips, never wraps.
#include <algorithm>
#include <climits>
#include <cstring>

#include "qel_draw.h"
#include "qel_error.h"
#include "text/text_internal.h"

namespace qel {
namespace text {

std::u32string decodeUtf8(const std::string& utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::uint8_t* end = p + utf8.size();
    while (p < end)
        out.push_back(detail::decodeNext(p, end));
    return out;
}

namespace {

using detail::Glyph;

// Glyph lookup over either kind of face, the replacement applied.
class Source {
public:
    explicit Source(Face::Impl& f) : f_(f), outline_(f.outline.get()), cache_(f.cache) {}

    // Null when the face has no glyph and no replacement; *rows null when it has no row masks.
    const Glyph* get(char32_t cp, const std::uint8_t** pixels, const std::uint64_t** rows)
    {
        if (outline_ != nullptr) {
            if (cp < 256 && cache_->direct[cp] >= 0) { // cached: no call
                const Glyph& g = cache_->glyphs[static_cast<std::size_t>(cache_->direct[cp])];
                *pixels = cache_->pool.data() + g.offset;
                *rows = g.has_rows ? cache_->rows.data() + g.rows_offset : nullptr;
                return &g;
            }
            return detail::outlineGlyph(*outline_, cp, pixels, rows);
        }
        int i = f_.bitmap.find(cp);
        if (i < 0)
            i = f_.replacement;
        if (i < 0)
            return nullptr;
        const Glyph& g = f_.bitmap.glyphs[static_cast<std::size_t>(i)];
        *pixels = f_.bitmap.pool.data() + g.offset;
        *rows = g.has_rows ? f_.bitmap.rows.data() + g.rows_offset : nullptr;
        return &g;
    }

    bool bitmap() const { return outline_ == nullptr; } // its glyphs stay where they are
    const detail::BitmapGlyphs& glyphs() const { return f_.bitmap; }
    int replacement() const { return f_.replacement; }
    bool kerning() const { return outline_ != nullptr && detail::outlineMetrics(*outline_).kerning; }
    int kern(unsigned a, unsigned b)
    {
        if (!cache_->kerns.empty()) { // asked before: no call
            const std::uint64_t slot = cache_->kerns[detail::OutlineCache::kernSlot(a, b)];
            if ((slot >> 63) != 0 && (slot & 0x7FFFFFFFFFFF0000ull) == detail::OutlineCache::kernKey(a, b))
                return static_cast<std::int16_t>(slot & 0xFFFF);
        }
        return detail::outlineKerning(*outline_, a, b);
    }

private:
    Face::Impl& f_;
    detail::OutlineFace* outline_;
    detail::OutlineCache* cache_;
};

struct Line {
    std::size_t begin, end; // characters [begin, end)
    long long width;
};

long long floor_div2(long long v)
{
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

int saturate(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// One call's buffers (a thread_local set would cost a TLS lookup per character here).
struct Scratch {
    std::vector<char32_t> text;
    std::vector<std::size_t> breaks; // where text has a '\n'
    std::vector<int> advance;        // scaled advance of each character
    std::vector<unsigned> index;     // glyph index (kerning)
    std::vector<Line> lines;
    std::vector<std::uint8_t> scaled;    // one scaled glyph's coverage
    std::vector<detail::InkLater> later; // a line's glyphs that inkLine leaves to blit
};

class Walker {
public:
    Walker(Face::Impl& f, const TextStyle& st)
        : src_(f), st_(st), kerning_(src_.kerning()),
          opaque_(qel::draw::rgba(0, 0, 0, 255) == (st.colour & qel::draw::rgba(0, 0, 0, 255)))
    {
        if (st.scale < 1 || st.scale > maxScale)
            throw qel::Exception("text: the scale " + std::to_string(st.scale) + " is outside 1 to 16");
        if (st.wrap_width < 0)
            throw qel::Exception("text: the wrap width is negative");
        if (st.line_gap < 0)
            throw qel::Exception("text: the line gap is negative");
        line_height_ = f.outline ? detail::outlineMetrics(*f.outline).line_height : f.bitmap.line_height;
    }

    TextBox run(const std::string& utf8, long long x, long long y, video::Surface* target);

private:
    long long kern_at(std::size_t i) // the kerning before character i, scaled
    {
        return kerning_ ? static_cast<long long>(src_.kern(sc_->index[i - 1], sc_->index[i])) * st_.scale : 0;
    }
    void layout();
    void wrap(std::size_t begin, std::size_t end);
    void blit(video::Surface& s, const draw::Rect& clip, long long gx, long long gy, const Glyph& g,
              const std::uint8_t* pixels, const std::uint64_t* rows);
    long long ink_line(const Line& line, long long pen, long long top, video::Surface& s, const draw::Rect& clip,
                       long long (&box)[4]);

    Source src_;
    const TextStyle& st_;
    bool kerning_;
    bool opaque_;
    int line_height_ = 0;
    Scratch* sc_ = nullptr;
};

void Walker::layout()
{
    std::vector<char32_t>& text = sc_->text;
    const bool need_widths = st_.wrap_width > 0 || st_.align != Align::left;
    if (need_widths) { // the advances and indices are read only then
        sc_->advance.resize(text.size());
        sc_->index.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::uint8_t* px = nullptr;
            const std::uint64_t* rows = nullptr;
            const Glyph* g = text[i] == '\n' ? nullptr : src_.get(text[i], &px, &rows);
            sc_->advance[i] = g != nullptr ? g->advance * st_.scale : 0;
            sc_->index[i] = g != nullptr ? g->index : 0;
        }
    }
    sc_->lines.clear();
    sc_->lines.reserve(sc_->breaks.size() + 1);
    std::size_t start = 0;
    for (std::size_t b = 0; b <= sc_->breaks.size(); ++b) {
        const std::size_t i = b < sc_->breaks.size() ? sc_->breaks[b] : text.size();
        if (st_.wrap_width > 0)
            wrap(start, i);
        else
            sc_->lines.push_back(Line{start, i, 0});
        start = i + 1;
    }
    if (need_widths) {
        for (Line& line : sc_->lines) {
            long long w = 0;
            for (std::size_t i = line.begin; i < line.end; ++i)
                w += sc_->advance[i] + (i > line.begin ? kern_at(i) : 0);
            line.width = w;
        }
    }
}

void Walker::wrap(std::size_t begin, std::size_t end)
{
    const std::vector<char32_t>& text = sc_->text;
    const long long limit = st_.wrap_width;
    std::size_t ls = begin; // the line's first character
    long long lw = 0;       // width of [ls, i)
    bool has_word = false;  // a word after the line's leading spaces
    std::size_t i = begin;
    auto step = [&](std::size_t k) { return sc_->advance[k] + (k > ls ? kern_at(k) : 0); };
    while (i < end) {
        const std::size_t space_start = i;
        long long sw = 0;
        while (i < end && text[i] == ' ')
            sw += step(i++);
        if (i == end) { // trailing spaces stay on the line
            lw += sw;
            break;
        }
        const std::size_t word_start = i;
        long long ww = 0;
        while (i < end && text[i] != ' ')
            ww += step(i++);
        if (lw + sw + ww <= limit) {
            lw += sw + ww;
            has_word = true;
            continue;
        }
        if (has_word) { // break at the spaces, which are dropped
            sc_->lines.push_back(Line{ls, space_start, 0});
            ls = word_start;
            lw = 0;
            has_word = false;
            i = word_start;
            continue;
        }
        // The word does not fit on a line of its own: as many characters on each line as fit.
        std::size_t k = ls;
        long long w = 0;
        for (;;) {
            std::size_t j = k;
            w = 0;
            while (j < i) {
                const long long add = sc_->advance[j] + (j > k ? kern_at(j) : 0);
                if (j > k && w + add > limit)
                    break;
                w += add;
                ++j;
            }
            if (j == i)
                break;
            sc_->lines.push_back(Line{k, j, 0});
            k = j;
        }
        ls = k;
        lw = w;
        has_word = true;
    }
    sc_->lines.push_back(Line{ls, end, 0});
}

void Walker::blit(video::Surface& s, const draw::Rect& clip, long long gx, long long gy, const Glyph& g,
                  const std::uint8_t* pixels, const std::uint64_t* rows)
{
    const int k = st_.scale;
    const long long w = static_cast<long long>(g.width) * k, h = static_cast<long long>(g.height) * k;
    const long long cx0 = clip.x, cy0 = clip.y, cx1 = cx0 + clip.width, cy1 = cy0 + clip.height;
    const long long c0 = std::max(0LL, cx0 - gx), c1 = std::min(w, cx1 - gx);
    const long long r0 = std::max(0LL, cy0 - gy), r1 = std::min(h, cy1 - gy);
    if (c0 >= c1 || r0 >= r1)
        return;
    std::uint32_t* dst = s.buffer + (gy + r0) * s.width + gx + c0;
    const int vw = static_cast<int>(c1 - c0);
    if (k == 1 && rows != nullptr && opaque_) { // opaque ink: only the ink pixels are stored
        detail::storeInk(dst - c0, s.width, rows + r0, static_cast<int>(r1 - r0), static_cast<int>(c0),
                         static_cast<int>(c1), st_.colour);
        return;
    }
    if (k == 1) {
        const int avail = c0 == 0 ? static_cast<int>(std::min<long long>(g.stride, cx1 - gx)) : vw;
        detail::blendCoverage(dst, s.width, pixels + r0 * g.stride + c0, g.stride, vw, static_cast<int>(r1 - r0),
                              st_.colour, g.mono, avail);
        return;
    }
    // Scaled: each source row widened k times, then blended onto the k rows it covers.
    const long long sw = (w + 7) & ~7LL;
    std::vector<std::uint8_t>& row = sc_->scaled;
    row.assign(static_cast<std::size_t>(sw) + 32, 0);
    const int avail = c0 == 0 ? static_cast<int>(std::min<long long>(sw, cx1 - gx)) : vw;
    long long last = -1;
    for (long long r = r0; r < r1;) {
        const long long src_row = r / k;
        const long long until = std::min(r1, (src_row + 1) * k);
        if (src_row != last) {
            const std::uint8_t* in = pixels + src_row * g.stride;
            for (long long c = 0; c < w; ++c)
                row[static_cast<std::size_t>(c)] = in[c / k];
            last = src_row;
        }
        detail::blendCoverage(dst + (r - r0) * s.width, s.width, row.data() + c0, 0, vw, static_cast<int>(until - r),
                              st_.colour, g.mono, avail);
        r = until;
    }
}

// One line of a bitmap face in opaque ink at scale 1, every glyph's ink rows inside the clip's
// rows: inkLine stores the glyphs inside its columns too, blit draws the others. Widens box
// (min x, max x, min y, max y) by the glyphs; returns the pen's end.
long long Walker::ink_line(const Line& line, long long pen, long long top, video::Surface& s, const draw::Rect& clip,
                           long long (&box)[4])
{
    const detail::BitmapGlyphs& bm = src_.glyphs();
    if (sc_->later.size() < line.end - line.begin)
        sc_->later.resize(line.end - line.begin);
    detail::InkLine t;
    t.text = sc_->text.data();
    t.begin = line.begin;
    t.end = line.end;
    t.face = &bm;
    t.replacement = src_.replacement();
    t.band = s.buffer + (top + bm.ink_above) * s.width;
    t.dstride = s.width;
    t.left = clip.x;
    t.right = static_cast<long long>(clip.x) + clip.width;
    t.colour = st_.colour;
    t.pen = pen;
    t.min_x = box[0];
    t.max_x = box[1];
    t.later = sc_->later.data();
    detail::inkLine(t);
    // Opaque ink of one colour: the glyphs' order does not change the pixels.
    for (std::size_t k = 0; k < t.later_count; ++k) {
        const Glyph& g = bm.glyphs[static_cast<std::size_t>(t.later[k].glyph)];
        blit(s, clip, t.later[k].x, top + g.y_off, g, bm.pool.data() + g.offset,
             g.has_rows ? bm.rows.data() + g.rows_offset : nullptr);
    }
    box[0] = t.min_x;
    box[1] = t.max_x;
    if (t.min_y <= t.max_y) {
        box[2] = std::min(box[2], top + t.min_y);
        box[3] = std::max(box[3], top + t.max_y);
    }
    return t.pen;
}

TextBox Walker::run(const std::string& utf8, long long x, long long y, video::Surface* target)
{
    Scratch scratch;
    sc_ = &scratch;
    std::vector<char32_t>& text = scratch.text;
    text.resize(utf8.size()); // at most a code point a byte
    char32_t* out = text.data();
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::uint8_t* end = p + utf8.size();
    while (p < end) {
        std::uint64_t eight;
        if (end - p >= 8) { // eight ASCII bytes, none a line break: as they are
            std::memcpy(&eight, p, 8);
            const std::uint64_t lf = eight ^ 0x0A0A0A0A0A0A0A0Aull; // a zero byte where a '\n' is
            if (((eight | ((lf - 0x0101010101010101ull) & ~lf)) & 0x8080808080808080ull) == 0) {
                for (int k = 0; k < 8; ++k)
                    out[k] = p[k];
                out += 8;
                p += 8;
                continue;
            }
        }
        if (*p < 0x80 && *p != '\n') {
            *out++ = *p++;
            continue;
        }
        const char32_t cp = detail::decodeNext(p, end);
        if (cp == '\n' && out != text.data() && out[-1] == '\r') {
            out[-1] = '\n';
            scratch.breaks.push_back(static_cast<std::size_t>(out - 1 - text.data()));
        } else {
            if (cp == '\n')
                scratch.breaks.push_back(static_cast<std::size_t>(out - text.data()));
            *out++ = cp;
        }
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    layout();

    draw::Rect clip{0, 0, 0, 0};
    bool drawing = target != nullptr && target->buffer != nullptr && target->bytes_per_pixel == 4 &&
                   target->width >= 0 && target->height >= 0;
    if (drawing) {
        clip = draw::getClip(*target);
        drawing = clip.width > 0 && clip.height > 0;
    }
    const long long k = st_.scale;
    // Opaque ink of a bitmap face at scale 1: a line whose ink rows are inside the clip's goes
    // through ink_line; the rest glyph by glyph through blit.
    const bool ink = drawing && k == 1 && opaque_ && src_.bitmap();
    const long long cy0 = clip.y, cy1 = cy0 + clip.height;
    const long long pitch = k * line_height_ + st_.line_gap;
    long long min_x = LLONG_MAX, max_x = LLONG_MIN, min_y = LLONG_MAX, max_y = LLONG_MIN, first_start = x;
    const std::vector<Line>& lines = sc_->lines;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const Line& line = lines[l];
        const long long top = y + static_cast<long long>(l) * pitch;
        long long start = x;
        const long long box_w = st_.wrap_width;
        if (st_.align == Align::centre)
            start = x + floor_div2(box_w - line.width);
        else if (st_.align == Align::right)
            start = x + box_w - line.width;
        min_y = std::min(min_y, top);
        max_y = std::max(max_y, top + k * line_height_);
        long long pen = start;
        unsigned previous = 0;
        std::size_t from = line.begin; // the first character left to the loop below
        if (ink && top + src_.glyphs().ink_above >= cy0 && top + src_.glyphs().ink_below <= cy1) {
            long long box[4] = {min_x, max_x, min_y, max_y};
            pen = ink_line(line, pen, top, *target, clip, box);
            min_x = box[0];
            max_x = box[1];
            min_y = box[2];
            max_y = box[3];
            from = line.end;
        }
        for (std::size_t i = from; i < line.end; ++i) {
            const std::uint8_t* px = nullptr;
            const std::uint64_t* rows = nullptr;
            const Glyph* g = src_.get(text[i], &px, &rows);
            if (g == nullptr)
                continue;
            if (kerning_ && i > line.begin)
                pen += static_cast<long long>(src_.kern(previous, g->index)) * k;
            previous = g->index;
            if (g->width > 0 && g->height > 0) {
                const long long gx = pen + g->x_off * k, gy = top + g->y_off * k;
                min_x = std::min(min_x, gx);
                max_x = std::max(max_x, gx + g->width * k);
                min_y = std::min(min_y, gy);
                max_y = std::max(max_y, gy + g->height * k);
                if (drawing)
                    blit(*target, clip, gx, gy, *g, px, rows);
            }
            pen += g->advance * k;
        }
        if (pen != start) { // the line's cell; an empty line adds only its rows
            min_x = std::min(min_x, std::min(start, pen));
            max_x = std::max(max_x, std::max(start, pen));
        }
        if (l == 0)
            first_start = start;
    }
    if (min_x == LLONG_MAX)
        min_x = max_x = first_start; // nothing with a width: the box starts where the first line does
    TextBox box;
    box.x = saturate(min_x);
    box.y = saturate(min_y);
    box.width = saturate(static_cast<long long>(saturate(max_x)) - box.x);
    box.height = saturate(static_cast<long long>(saturate(max_y)) - box.y);
    box.lines = static_cast<int>(std::min<std::size_t>(lines.size(), INT_MAX));
    return box;
}

} // namespace

TextBox drawUtf8(video::Surface& s, const Face& f, int x, int y, const std::string& utf8, const TextStyle& st)
{
    Face::Impl& impl = f.impl();
    Walker walker(impl, st);
    if (impl.outline) {
        std::lock_guard<std::mutex> hold(impl.lock);
        return walker.run(utf8, x, y, &s);
    }
    return walker.run(utf8, x, y, &s);
}

TextBox measureUtf8(const Face& f, const std::string& utf8, const TextStyle& st)
{
    Face::Impl& impl = f.impl();
    Walker walker(impl, st);
    if (impl.outline) {
        std::lock_guard<std::mutex> hold(impl.lock);
        return walker.run(utf8, 0, 0, nullptr);
    }
    return walker.run(utf8, 0, 0, nullptr);
}

} // namespace text
} // namespace qel
