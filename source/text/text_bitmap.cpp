// text_bitmap.cpp - bitmap faces: the BDF and PSF (1 and 2) parsers and the glyph table they
// fill, shared with the built-in fonts and faces made from a qel font.
//
// Library calls: none; the parsers read only inside the bytes they are given and check every
// count against the limits of qel_text.h before they allocate.
#include <algorithm>
#include <climits>
#include <cstring>

#include "qel_error.h"
#include "text/text_internal.h"

namespace qel {
namespace text {
namespace detail {

namespace {

// Bounds each side of a glyph, so one glyph takes at most 256 * 256 = 65536 pool bytes; the BDF
// parser holds its offsets and advances to the same limit.
constexpr int kMaxGlyphSide = 256;
constexpr std::size_t kMaxPoolBytes = std::size_t(64) << 20;
constexpr int kDirect = 2048;

// Being noreturn, it lets a check end its path with a plain call. Fonts under construction are
// locals of the parsers, so the throw discards them.
[[noreturn]] void fail(const std::string& what)
{
    throw qel::Exception("text: " + what);
}

} // namespace

// Binary search over codepoints, which must be ascending. The index found also serves for glyphs,
// as the two arrays run in parallel. With {65, 66, 70}, asking for 67 lands on 70, which differs,
// so the result is -1.
int BitmapGlyphs::find_far(char32_t cp) const
{
    const auto it = std::lower_bound(codepoints.begin(), codepoints.end(), cp);
    return it != codepoints.end() && *it == cp ? static_cast<int>(it - codepoints.begin()) : -1;
}

// Derives the lookup table, the ink band and the ink cells from the finished glyph list. Call it
// once, after sorting: each call lengthens the pool again, and a later change to the glyphs would
// leave the tables stale.
void BitmapGlyphs::finish()
{
    direct.assign(kDirect, -1);
    // Stopping at the first code point of 2048 or more is right only because the list is sorted;
    // in an unsorted list, smaller ones behind it would stay at -1.
    for (std::size_t i = 0; i < codepoints.size() && codepoints[i] < static_cast<char32_t>(kDirect); ++i)
        direct[codepoints[i]] = static_cast<int>(i);
    // Both start at 0, so the band includes the line's top edge even when all ink lies below it.
    // The sums are made in long long because offset plus rows could overflow an int.
    long long above = 0, below = 0;
    for (const Glyph& g : glyphs)
        if (g.ink_rows > 0) {
            // A glyph with y_off 3, ink_top 2 and ink_rows 7 covers rows 5 to 11: above stays 0
            // and below becomes 12.
            above = std::min(above, static_cast<long long>(g.y_off) + g.ink_top);
            below = std::max(below, static_cast<long long>(g.y_off) + g.ink_top + g.ink_rows);
        }
    // A band taller than any surface (the offsets are the font's word) leaves every line to
    // the glyph-by-glyph path, as does a glyph without row masks.
    const bool banded = below - above <= INT_MAX / 2;
    ink_above = banded ? static_cast<int>(above) : 0;
    ink_below = banded ? static_cast<int>(below) : INT_MAX;
    ink.assign(glyphs.size(), InkCell());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        InkCell& c = ink[i];
        const bool pixels = g.width > 0 && g.height > 0;
        c.x_off = g.x_off;
        c.x_end = g.x_off + g.width;
        // A glyph without pixels claims no rows, whatever its offset says, but keeps its advance,
        // so a space still moves the pen.
        c.y_off = pixels ? g.y_off : 0;
        c.y_end = pixels ? g.y_off + g.height : 0;
        c.advance = g.advance;
        // Blank needs proof: no area, or row masks that show no ink. A glyph without masks is
        // kOther even if its pixels are all zero, since nothing here has looked at them.
        c.kind = !pixels || (g.has_rows && g.ink_rows == 0) ? InkCell::kBlank
                 : g.has_rows && banded                     ? InkCell::kInk
                                                            : InkCell::kOther;
        if (c.kind == InkCell::kInk) {
            // Skips the blank rows above the ink, so the first mask used is that of row ink_top.
            c.masks = static_cast<std::uint32_t>(g.rows_offset + g.ink_top);
            // Measured from the top of the band and never negative, as ink_above is the minimum
            // over these glyphs. With y_off 3, ink_top 2 and ink_above -1 it is 6.
            c.top = g.y_off + g.ink_top - ink_above;
            c.rows = static_cast<std::int16_t>(g.ink_rows);
            c.width = static_cast<std::int16_t>(g.ink_width);
        }
    }
    // Zero bytes behind the last glyph. Glyphs refer to the pool by offset, so a reallocation here
    // does not disturb them.
    pool.resize(pool.size() + 32, 0);
}

// Expands packed rows, leftmost pixel in the high bit and each row padded to a whole byte, into
// one byte per pixel, 0 or 255. `bits` must hold height * ((width + 7) / 8) bytes. Glyphs may come
// in any order and repeat, but sortGlyphs must run before lookup.
void addBitmapGlyph(BitmapGlyphs& out, char32_t cp, int x_off, int y_off, int width, int height, int advance,
                    const std::uint8_t* bits)
{
    // Repeated code points count towards this limit too, because they are dropped only later, in
    // sortGlyphs.
    if (out.glyphs.size() >= static_cast<std::size_t>(maxGlyphs))
        fail("the font has more than 65536 glyphs");
    if (width < 0 || height < 0 || width > kMaxGlyphSide || height > kMaxGlyphSide)
        fail("a glyph is larger than 256 x 256 pixels");
    Glyph g;
    g.x_off = x_off;
    g.y_off = y_off;
    g.width = width;
    g.height = height;
    // Rounded up to a multiple of 8: width 8 gives 8, width 9 gives 16.
    g.stride = (width + 7) & ~7;
    g.advance = advance;
    // Must be read before the resize below, while the size still marks where this glyph begins.
    g.offset = out.pool.size();
    const std::size_t bytes = static_cast<std::size_t>(g.stride) * static_cast<std::size_t>(height);
    if (out.pool.size() + bytes > kMaxPoolBytes)
        fail("the font's glyphs hold more than 64 MiB of pixels");
    out.pool.resize(out.pool.size() + bytes, 0);
    const int row_bytes = (width + 7) / 8;
    // Taken after the resize, which may have moved the pool.
    std::uint8_t* dst = out.pool.data() + g.offset;
    // The pool was grown with zeros, so only set bits are written. For width 9, column 8 is tested
    // as bit 0x80 of the row's second byte.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            if (bits[r * row_bytes + c / 8] & (0x80 >> (c % 8)))
                dst[r * g.stride + c] = 255;
    // Needs the pixels in place, and must come before the push_back, which copies the fields it
    // sets.
    addRowMasks(g, dst, out.rows);
    out.codepoints.push_back(cp);
    out.glyphs.push_back(g);
}

// Packs each row into a 64-bit mask with column c at bit c, so the leftmost pixel is the lowest
// bit, the reverse of the font files. A glyph that is not mono or is wider than 64 is left
// unchanged, as its rows would not fit this form.
void addRowMasks(Glyph& g, const std::uint8_t* cov, std::vector<std::uint64_t>& pool)
{
    if (!g.mono || g.width > 64)
        return;
    g.has_rows = true;
    g.rows_offset = pool.size();
    std::uint64_t all = 0;
    int last = -1;
    for (int r = 0; r < g.height; ++r) {
        std::uint64_t m = 0;
        for (int c = 0; c < g.width; ++c)
            if (cov[static_cast<std::size_t>(r) * g.stride + c] != 0)
                m |= std::uint64_t(1) << c;
        // Blank rows are pushed too, so row r is found at rows_offset + r.
        pool.push_back(m);
        if (m != 0) {
            if (last < 0)
                g.ink_top = r;
            last = r;
        }
        all |= m;
    }
    // Counts from the first to the last inked row, blank rows between them included: ink in rows 2
    // to 8 gives 8 + 1 - 2 = 7.
    g.ink_rows = last < 0 ? 0 : last + 1 - g.ink_top;
    // The highest column used by any row, plus one, counted from column 0: 0b10110 has 59 leading
    // zeros, giving 5. Zero is handled apart because __builtin_clzll(0) is undefined.
    g.ink_width = all == 0 ? 0 : 64 - __builtin_clzll(all);
}

// Sorts an index list rather than the data, so codepoints and glyphs are reordered alike. The sort
// is stable, so the glyph added first wins a repeated code point: {66, 65, 66} yields 65 and the
// first 66. A dropped glyph's pixels stay in the pool, which keeps the other offsets valid.
void sortGlyphs(BitmapGlyphs& glyphs)
{
    std::vector<std::size_t> order(glyphs.codepoints.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return glyphs.codepoints[a] < glyphs.codepoints[b]; });
    std::vector<char32_t> cps;
    std::vector<Glyph> gs;
    cps.reserve(order.size());
    gs.reserve(order.size());
    for (const std::size_t i : order) {
        if (!cps.empty() && cps.back() == glyphs.codepoints[i])
            continue; // the first of repeats
        cps.push_back(glyphs.codepoints[i]);
        gs.push_back(glyphs.glyphs[i]);
    }
    glyphs.codepoints.swap(cps);
    glyphs.glyphs.swap(gs);
    // Last, because the tables it builds hold positions in the final order.
    glyphs.finish();
}

// ---- BDF --------------------------------------------------------------------------------

bool isBdf(const std::uint8_t* data, std::size_t size)
{
    // The size test comes first, so memcmp cannot read past short data.
    return size >= 9 && std::memcmp(data, "STARTFONT", 9) == 0;
}

namespace {

// Lines of the file, each split into words at spaces and tabs.
class BdfReader {
public:
    // Keeps pointers into the caller's bytes, which must outlive the reader.
    BdfReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    // The next line's words; false at the end of the file.
    bool next()
    {
        // A blank line returns true with no words, and is() then matches nothing. A carriage
        // return counts as a separator, so CRLF files read the same.
        words_.clear();
        if (p_ >= end_)
            return false;
        ++line_;
        // The last line may lack a newline; it then runs to the end of the data.
        const std::uint8_t* e = static_cast<const std::uint8_t*>(std::memchr(p_, '\n', end_ - p_));
        if (e == nullptr)
            e = end_;
        const std::uint8_t* q = p_;
        while (q < e) {
            while (q < e && (*q == ' ' || *q == '\t' || *q == '\r'))
                ++q;
            const std::uint8_t* w = q;
            while (q < e && *q != ' ' && *q != '\t' && *q != '\r')
                ++q;
            if (q > w)
                words_.emplace_back(reinterpret_cast<const char*>(w), q - w);
        }
        p_ = e < end_ ? e + 1 : end_;
        return true;
    }

    std::size_t count() const { return words_.size(); }
    const std::string& word(std::size_t i) const { return words_[i]; }
    bool is(const char* keyword) const { return !words_.empty() && words_[0] == keyword; }

    // Word i as an integer within [lo, hi].
    long integer(std::size_t i, long lo, long hi) const
    {
        if (i >= words_.size())
            error("a number is missing");
        const std::string& w = words_[i];
        std::size_t k = 0;
        bool negative = false;
        if (k < w.size() && (w[k] == '-' || w[k] == '+'))
            negative = w[k++] == '-';
        // Catches a lone sign as well as an empty word.
        if (k == w.size())
            error("'" + w + "' is not a number");
        long value = 0;
        for (; k < w.size(); ++k) {
            if (w[k] < '0' || w[k] > '9')
                error("'" + w + "' is not a number");
            value = value * 10 + (w[k] - '0');
            // Tested after each digit, so value is at most 100000000 before the next step and
            // 1000000009 after it, which fits even a 32-bit long. This also caps callers that pass
            // a higher `hi`.
            if (value > 100000000L)
                error("the number '" + w + "' is out of range");
        }
        value = negative ? -value : value;
        if (value < lo || value > hi)
            error("the number '" + w + "' is out of range");
        return value;
    }

    // Names the line last read; at the end of the file next() returns before counting, so that is
    // the last line.
    [[noreturn]] void error(const std::string& what) const { fail("BDF line " + std::to_string(line_) + ": " + what); }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::vector<std::string> words_;
    long line_ = 0;
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Walks the file by keyword, skipping lines it does not know. Each STARTCHAR is read through to
// its ENDCHAR in one turn of the loop, and a malformed glyph rejects the whole font.
BitmapGlyphs parseBdf(const std::uint8_t* data, std::size_t size)
{
    BdfReader in(data, size);
    BitmapGlyphs out;
    if (!in.next() || !in.is("STARTFONT"))
        in.error("not a BDF font (no STARTFONT)");
    // -1 marks a value not yet seen; integer() refuses negatives for both keywords, so the file
    // cannot produce it.
    long ascent = -1, descent = -1;
    long fbb_h = 0, fbb_y = 0, fbb_w = 0, fbb_x = 0;
    bool have_fbb = false, ended = false;
    std::vector<std::uint8_t> bits;
    while (in.next()) {
        if (in.is("FONTBOUNDINGBOX")) {
            fbb_w = in.integer(1, 0, kMaxGlyphSide);
            fbb_h = in.integer(2, 0, kMaxGlyphSide);
            fbb_x = in.integer(3, -kMaxGlyphSide, kMaxGlyphSide);
            fbb_y = in.integer(4, -kMaxGlyphSide, kMaxGlyphSide);
            have_fbb = true;
        } else if (in.is("FONT_ASCENT")) {
            ascent = in.integer(1, 0, kMaxGlyphSide);
        } else if (in.is("FONT_DESCENT")) {
            descent = in.integer(1, 0, kMaxGlyphSide);
        } else if (in.is("CHARS")) {
            if (in.integer(1, 0, maxGlyphs) < 0)
                in.error("bad CHARS");
        } else if (in.is("STARTCHAR")) {
            // -2 stands for no ENCODING line, because -1 is a value the file may give. For w, -1
            // means no BBX was seen.
            long encoding = -2, advance = -1, w = -1, h = -1, xo = 0, yo = 0;
            bool bitmap = false;
            while (!bitmap) {
                if (!in.next())
                    in.error("the file ends inside a glyph");
                if (in.is("ENCODING")) {
                    encoding = in.integer(1, -1, 0x7FFFFFFFL);
                    if (encoding == -1 && in.count() > 2)
                        encoding = -1; // a glyph outside the standard encoding: not mapped
                } else if (in.is("DWIDTH")) {
                    advance = in.integer(1, -kMaxGlyphSide, kMaxGlyphSide);
                } else if (in.is("BBX")) {
                    w = in.integer(1, 0, kMaxGlyphSide);
                    h = in.integer(2, 0, kMaxGlyphSide);
                    xo = in.integer(3, -kMaxGlyphSide, kMaxGlyphSide);
                    yo = in.integer(4, -kMaxGlyphSide, kMaxGlyphSide);
                } else if (in.is("BITMAP")) {
                    bitmap = true;
                } else if (in.is("ENDCHAR") || in.is("STARTCHAR") || in.is("ENDFONT")) {
                    in.error("a glyph without BITMAP");
                }
            }
            if (encoding == -2)
                in.error("a glyph without ENCODING");
            if (w < 0)
                in.error("a glyph without BBX");
            // The glyph's vertical offset is worked out as it is read, so the ascent or its
            // fallback has to be known by now.
            if (ascent < 0 && !have_fbb)
                in.error("a glyph before FONT_ASCENT or FONTBOUNDINGBOX");
            const std::size_t row_bytes = (static_cast<std::size_t>(w) + 7) / 8;
            // Clears the previous glyph's bits while reusing the buffer.
            bits.assign(row_bytes * static_cast<std::size_t>(h), 0);
            for (long r = 0; r < h; ++r) {
                if (!in.next())
                    in.error("the file ends inside a glyph's bitmap");
                // Longer rows are accepted: the surplus digits must be hexadecimal but are not
                // used. A width of 9 needs 2 bytes, hence at least 4 digits.
                if (in.count() != 1 || in.word(0).size() < 2 * row_bytes)
                    in.error("a bitmap row is short or not hexadecimal");
                const std::string& row = in.word(0);
                for (std::size_t k = 0; k < row.size(); ++k)
                    if (hex_digit(row[k]) < 0)
                        in.error("a bitmap row is not hexadecimal");
                // Two digits make a byte, high half first: "A5" is 10 * 16 + 5 = 165. The check
                // above has ruled out -1 from hex_digit.
                for (std::size_t b = 0; b < row_bytes; ++b)
                    bits[r * row_bytes + b] =
                        static_cast<std::uint8_t>(hex_digit(row[2 * b]) * 16 + hex_digit(row[2 * b + 1]));
            }
            if (!in.next() || !in.is("ENDCHAR"))
                in.error("a glyph's bitmap has more rows than its BBX says, or no ENDCHAR");
            // Skipped only now, after its rows and ENDCHAR are consumed, so the outer loop resumes
            // at the next glyph.
            if (encoding < 0 || encoding > 0x10FFFF)
                continue; // unmapped
            // Without FONT_ASCENT, the top of the bounding box serves: height 16 at y -4 gives 12.
            const long font_ascent = ascent >= 0 ? ascent : fbb_h + fbb_y;
            // With no advance of zero or more, the box's right edge is used, at least 0: w 7 at xo
            // 1 gives 8.
            if (advance < 0)
                advance = w + xo > 0 ? w + xo : 0;
            // BDF measures yo upwards from the baseline to the box's bottom, while the glyph table
            // measures down from the line's top. Ascent 12, yo -2 and h 10 give 12 - 8 = 4.
            addBitmapGlyph(out, static_cast<char32_t>(encoding), static_cast<int>(xo),
                           static_cast<int>(font_ascent - (yo + h)), static_cast<int>(w), static_cast<int>(h),
                           static_cast<int>(advance), bits.data());
        } else if (in.is("ENDFONT")) {
            ended = true;
            break;
        }
    }
    if (!ended)
        in.error("the file ends before ENDFONT");
    if (ascent < 0 || descent < 0) {
        if (!have_fbb)
            in.error("no FONT_ASCENT / FONT_DESCENT and no FONTBOUNDINGBOX");
        ascent = ascent >= 0 ? ascent : fbb_h + fbb_y;
        // The part of the bounding box below the baseline: fbb_y -4 gives a descent of 4.
        descent = descent >= 0 ? descent : -fbb_y;
    }
    (void)fbb_w;
    (void)fbb_x;
    out.ascent = static_cast<int>(ascent);
    out.line_height = static_cast<int>(ascent + descent);
    if (out.line_height <= 0)
        in.error("the font's line height is 0");
    sortGlyphs(out);
    return out;
}

// ---- PSF --------------------------------------------------------------------------------

bool isPsf(const std::uint8_t* data, std::size_t size)
{
    return (size >= 2 && data[0] == 0x36 && data[1] == 0x04) ||
           (size >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A && data[3] == 0x86);
}

namespace {

// Assembled byte by byte, so neither the alignment of p nor the host's byte order matters.
std::uint32_t le32(const std::uint8_t* p)
{
    return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

} // namespace

// Data without the PSF 1 mark is read as PSF 2 with no further look at its mark, so callers should
// have had true from isPsf. Both headers are reduced to the same few values, and the rest is
// shared apart from the Unicode table's coding.
BitmapGlyphs parsePsf(const std::uint8_t* data, std::size_t size)
{
    BitmapGlyphs out;
    std::size_t header = 0, count = 0, charsize = 0;
    int width = 0, height = 0;
    bool unicode = false, v2 = false;
    if (size >= 2 && data[0] == 0x36 && data[1] == 0x04) {
        if (size < 4)
            fail("PSF: the header is cut short");
        const std::uint8_t mode = data[2];
        header = 4;
        count = (mode & 1) ? 512 : 256;
        // Either of these two mode bits announces a Unicode table after the glyphs.
        unicode = (mode & 6) != 0;
        height = data[3];
        width = 8;
        charsize = static_cast<std::size_t>(height);
    } else {
        if (size < 32)
            fail("PSF: the header is cut short");
        v2 = true;
        header = le32(data + 8);
        const std::uint32_t flags = le32(data + 12);
        const std::uint32_t n = le32(data + 16);
        const std::uint32_t cs = le32(data + 20);
        const std::uint32_t h = le32(data + 24);
        const std::uint32_t w = le32(data + 28);
        // A header longer than 32 bytes is allowed, the glyphs starting where it ends. The upper
        // bound keeps size - header from wrapping round.
        if (header < 32 || header > size)
            fail("PSF: the header size is wrong");
        if (n == 0 || n > static_cast<std::uint32_t>(maxGlyphs))
            fail("PSF: the glyph count is 0 or above 65536");
        if (w == 0 || h == 0 || w > kMaxGlyphSide || h > kMaxGlyphSide)
            fail("PSF: a glyph is empty or larger than 256 x 256 pixels");
        // Comes after the limits on w and h, so the product is at most 256 * 32 = 8192 and cannot
        // overflow.
        if (cs != h * ((w + 7) / 8))
            fail("PSF: the glyph size does not match the width and height");
        count = n;
        charsize = cs;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        unicode = (flags & 1) != 0;
    }
    // Only PSF 1 can get here with 0, and the division below would then be by zero.
    if (height == 0)
        fail("PSF: the glyphs have no rows");
    // Divides instead of multiplying, so a large count cannot overflow. With 4096 bytes left and
    // 16 per glyph, 256 glyphs fit and a count of 512 is refused.
    if ((size - header) / charsize < count)
        fail("PSF: the file ends inside the glyphs");
    const std::uint8_t* glyphs = data + header;
    out.ascent = height;
    out.line_height = height;
    // Surrogates and values above 0x10FFFF are passed over without an error. A glyph listed under
    // several code points is added, pixels included, once for each.
    auto add = [&](std::size_t g, long cp) {
        if (cp >= 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF))
            addBitmapGlyph(out, static_cast<char32_t>(cp), 0, 0, width, height, width, glyphs + g * charsize);
    };
    // With no table, a glyph's position is its code point.
    if (!unicode) {
        for (std::size_t g = 0; g < count; ++g)
            add(g, static_cast<long>(g));
    } else {
        const std::uint8_t* p = glyphs + count * charsize;
        const std::uint8_t* end = data + size;
        for (std::size_t g = 0; g < count; ++g) {
            bool sequence = false; // after the sequence marker: combining sequences, not mapped
            // Reads one glyph's list up to its terminator, 0xFF in PSF 2 and 0xFFFF in PSF 1. An
            // empty list leaves the glyph unmapped.
            for (;;) {
                if (v2) {
                    if (p >= end)
                        fail("PSF: the Unicode table is cut short");
                    // 0xFF and 0xFE do not occur in UTF-8, so they can be told from text before
                    // decoding.
                    if (*p == 0xFF) {
                        ++p;
                        break;
                    }
                    if (*p == 0xFE) {
                        ++p;
                        sequence = true;
                        continue;
                    }
                    bool ok = false;
                    const long cp = static_cast<long>(decodeNext(p, end, &ok));
                    if (!ok)
                        fail("PSF: the Unicode table holds invalid UTF-8");
                    // Code points inside a sequence are still decoded, so bad UTF-8 there fails as
                    // well.
                    if (!sequence)
                        add(g, cp);
                } else {
                    if (end - p < 2)
                        fail("PSF: the Unicode table is cut short");
                    // Low byte first: 0x0C 0x25 is U+250C. Both markers are tested before add(),
                    // whose range check would let them through.
                    const unsigned v = p[0] | (unsigned(p[1]) << 8);
                    p += 2;
                    if (v == 0xFFFF)
                        break;
                    if (v == 0xFFFE) {
                        sequence = true;
                        continue;
                    }
                    if (!sequence)
                        add(g, static_cast<long>(v));
                }
            }
        }
    }
    // Glyphs were added in file order, so where two claim one code point the earlier glyph keeps
    // it.
    sortGlyphs(out);
    return out;
}

} // namespace detail
} // namespace text
} // namespace qel
