// text_internal.h - what the text layer's sources share: the glyph record, the face's
// inside (bitmap faces keep every glyph, outline faces a bounded cache over FreeType), the
// loaders' entry points and the glyph blend. Not installed.
#ifndef QEL_TEXT_INTERNAL_H
#define QEL_TEXT_INTERNAL_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel_text.h"
#include "simd/simd.h"

namespace qel {
namespace text {
namespace detail {

// One glyph at scale 1. The bitmap's top-left pixel lies at (pen + x_off, line top + y_off);
// its rows are `stride` bytes apart (width rounded up to 8, the padding 0) in the owner's pool.
struct Glyph {
    int x_off = 0, y_off = 0;
    int width = 0, height = 0, stride = 0;
    int advance = 0;
    unsigned index = 0; // FreeType's glyph index (kerning); 0 for bitmap faces
    std::size_t offset = 0;
    bool mono = true;
    // Monochrome glyphs up to 64 pixels wide also keep each row as a bit mask (bit c set:
    // column c is ink), at rows_offset in the owner's row pool: opaque text stores just the ink.
    bool has_rows = false;
    std::size_t rows_offset = 0;
    // Of those masks: the first row with ink and the rows through the last one (0: no ink),
    // and the ink's width (no mask has a bit at ink_width or past it).
    int ink_top = 0, ink_rows = 0, ink_width = 0;
};

// Appends the row masks of a monochrome glyph's coverage to `pool` and marks the glyph.
void addRowMasks(Glyph& g, const std::uint8_t* cov, std::vector<std::uint64_t>& pool);

// What opaque ink at scale 1 reads of a bitmap face's glyph (inkLine): its place, box and ink.
struct InkCell {
    static constexpr std::int16_t kBlank = 0, kInk = 1, kOther = 2; // kOther: the general path draws it
    std::int32_t x_off = 0, x_end = 0;                              // x_end = x_off + width
    std::int32_t y_off = 0, y_end = 0; // y_end = y_off + height; y_end == y_off: no pixels (no box)
    std::int32_t advance = 0;
    std::uint32_t masks = 0;          // index in the row pool of the first ink row's mask
    std::int32_t top = 0;             // that row's place below the face's ink band's top (ink_above)
    std::int16_t rows = 0, width = 0; // the ink's rows and width
    std::int16_t kind = kBlank;
};

// Glyphs of a bitmap face, all decoded: a sorted code point table with a direct table for the
// first 2048 code points, and one pool of coverage bytes.
struct BitmapGlyphs {
    std::vector<char32_t> codepoints; // sorted, no repeats
    std::vector<Glyph> glyphs;        // glyphs[i] is codepoints[i]'s
    std::vector<std::int32_t> direct; // code point < 2048 -> index, or -1
    std::vector<std::uint8_t> pool;   // coverage rows, then 32 bytes of 0 (vector reads)
    std::vector<std::uint64_t> rows;  // row masks of the glyphs that have them
    int ascent = 0, line_height = 0;
    // Every glyph's ink rows lie from ink_above to ink_below - 1 below the line's top.
    int ink_above = 0, ink_below = 0;
    std::vector<InkCell> ink; // ink[i] is glyphs[i]'s

    // Index of `cp`'s glyph, or -1.
    int find(char32_t cp) const { return cp < static_cast<char32_t>(direct.size()) ? direct[cp] : find_far(cp); }
    int find_far(char32_t cp) const; // the same for code points past the direct table
    // Builds `direct`, finds the ink's rows and pads the pool; codepoints/glyphs must be sorted
    // already.
    void finish();
};

// Adds one glyph: `bits` holds `height` rows of (width + 7) / 8 bytes, high bit first.
void addBitmapGlyph(BitmapGlyphs& out, char32_t cp, int x_off, int y_off, int width, int height, int advance,
                    const std::uint8_t* bits);

// Sorts the glyphs by code point, keeps the first of repeats and finishes the table.
void sortGlyphs(BitmapGlyphs& glyphs);

// The code point at p (< end), moving p past it: by the decoding rule of qel_text.h, U+FFFD
// for an ill-formed part (then *ok is false, when ok is given). Inline: it runs per character.
inline char32_t decodeNext(const std::uint8_t*& p, const std::uint8_t* end, bool* ok = nullptr)
{
    const std::uint8_t b = *p++;
    if (ok != nullptr)
        *ok = false;
    if (b < 0x80) {
        if (ok != nullptr)
            *ok = true;
        return b;
    }
    int need = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        lower = b == 0xE0 ? 0xA0 : 0x80;
        upper = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        lower = b == 0xF0 ? 0x90 : 0x80;
        upper = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < need; ++k) {
        if (p == end || *p < lower || *p > upper)
            return 0xFFFD; // the bad byte is not taken: it starts the next part
        cp = (cp << 6) | (*p++ & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    if (ok != nullptr)
        *ok = true;
    return cp;
}

// Parsers: throw qel::Exception with the reason.
bool isBdf(const std::uint8_t* data, std::size_t size);
bool isPsf(const std::uint8_t* data, std::size_t size);
bool isSfnt(const std::uint8_t* data, std::size_t size);
BitmapGlyphs parseBdf(const std::uint8_t* data, std::size_t size);
BitmapGlyphs parsePsf(const std::uint8_t* data, std::size_t size);

// What the drawing loop reads of an outline face for every character: the glyph cache and
// the kerning pairs already asked for (text_freetype.cpp fills both).
struct OutlineCache {
    std::int32_t direct[256]; // code point < 256 -> index in glyphs, or -1
    std::vector<Glyph> glyphs;
    std::vector<std::uint8_t> pool;  // coverage, then 32 bytes of 0
    std::vector<std::uint64_t> rows; // row masks of monochrome glyphs
    // A direct-mapped table of (left, right) glyph indices -> kerning in pixels; 0 is an empty
    // slot, else bit 63 | left << 32 | right << 16 | the value's 16 bits.
    std::vector<std::uint64_t> kerns;
    static constexpr std::size_t kKernSlots = 4096;
    static std::size_t kernSlot(unsigned left, unsigned right)
    {
        return ((left * 2654435761u) ^ (right * 40503u)) & (kKernSlots - 1);
    }
    static std::uint64_t kernKey(unsigned left, unsigned right)
    {
        return (std::uint64_t(left & 0xFFFF) << 32) | (std::uint64_t(right & 0xFFFF) << 16);
    }
};

class OutlineFace; // FreeType behind a bounded glyph cache (text_freetype.cpp)
OutlineCache* outlineCache(OutlineFace* face);
void closeOutline(OutlineFace* face);
struct OutlineDeleter {
    void operator()(OutlineFace* face) const { closeOutline(face); }
};
using OutlinePtr = std::unique_ptr<OutlineFace, OutlineDeleter>;
// Takes the font's bytes (FreeType reads them for the face's life); throws qel::Exception.
OutlinePtr openOutline(std::vector<std::uint8_t> bytes, int pixel_size, bool antialias);
struct OutlineMetrics {
    int ascent, line_height;
    bool kerning;
};
OutlineMetrics outlineMetrics(const OutlineFace& face);
bool outlineHas(OutlineFace& face, char32_t cp);
// The glyph for `cp` (its replacement when the font lacks it; null when there is none), with
// its coverage at *pixels and its row masks (if it has them) at *rows. Valid until the next
// call on the face.
const Glyph* outlineGlyph(OutlineFace& face, char32_t cp, const std::uint8_t** pixels, const std::uint64_t** rows);
int outlineKerning(OutlineFace& face, unsigned left, unsigned right);

} // namespace detail

struct Face::Impl {
    detail::BitmapGlyphs bitmap;           // a bitmap face's glyphs
    detail::OutlinePtr outline;            // or an outline face
    detail::OutlineCache* cache = nullptr; // the outline face's cache, which drawing reads directly
    int replacement = -1;                  // bitmap faces: the replacement's index
    std::mutex lock;                       // outline faces: one call at a time
};

namespace detail {

// Blends a w x h block of coverage (rows `cstride` bytes apart) onto dst (rows `dstride`
// pixels apart) by the layer's colour rule, at scale 1. avail >= w: each row's coverage is 0
// from w to avail and its pixels up to avail exist and lie in the clip, so steps of four may
// run on past w there (rewriting those pixels unchanged). Coverage rows may be read up to 8
// bytes past max(w, avail) (the glyph pools are padded for it). `mono`: coverage 0 or 255.
void blendCoverage(std::uint32_t* dst, std::ptrdiff_t dstride, const std::uint8_t* cov, std::ptrdiff_t cstride, int w,
                   int h, std::uint32_t colour, bool mono, int avail);

// Stores `colour` at the ink pixels of rows masks[0 .. h-1], columns c0 .. c1 - 1 of each,
// dst being column 0 of the first row.
void storeInk(std::uint32_t* dst, std::ptrdiff_t dstride, const std::uint64_t* masks, int h, int c0, int c1,
              std::uint32_t colour);

// A glyph inkLine leaves to the general path: its index in the face and its column 0.
struct InkLater {
    int glyph;
    long long x;
};

// One line of a bitmap face in opaque ink at scale 1 whose every glyph's ink rows lie inside
// the clip's rows. inkLine places the glyphs from the pen on, stores the ink of those inside
// the clip's columns too (by the current path; the pixels are storeInk's for each glyph) and
// lists the others (partly outside, or without row masks) in `later`, widening the box by
// every glyph with pixels. Whole steps of vector lanes may rewrite, unchanged, pixels of a
// band row right of a narrow glyph's ink, up to its width rounded up to 8 and left of `right`.
struct InkLine {
    const char32_t* text;
    std::size_t begin, end; // characters
    const BitmapGlyphs* face;
    int replacement;        // the face's replacement glyph, or -1
    std::uint32_t* band;    // the surface's pixel at column 0 of the face's band (ink_above below the top)
    std::ptrdiff_t dstride; // pixels a row
    long long left, right;  // the clip's columns, right excluded
    std::uint32_t colour;
    long long pen;                        // in and out
    long long min_x, max_x;               // in and out: the box's columns
    int min_y = INT_MAX, max_y = INT_MIN; // out: its rows, below the line's top
    InkLater* later;                      // room for end - begin
    std::size_t later_count = 0;          // out
};
void inkLine(InkLine& line);

// The glyph blend's code path: the fastest available to begin with; tests switch it to compare
// every path with the plain one. use_path is false (nothing changed) for a path this build or
// processor cannot run.
::qel::detail::simd::Path current_path();
bool use_path(::qel::detail::simd::Path path);

} // namespace detail
} // namespace text
} // namespace qel

#endif
