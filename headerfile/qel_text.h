// qel_text.h - text: the 128-glyph qel font drawn as cells, and faces of any set of Unicode
// code points (built-in pixel fonts, BDF, PSF, TrueType and OpenType) drawn from UTF-8.
//
//   qel::text::drawUtf8(*fb, qel::text::builtinFont(16), 10, 10, "Score: " + std::to_string(score));
//
// ---- The 128-glyph qel font (qel_font.h) ----------------------------------------------
//
// Helpers built on the font record of qel_font.h (the font loader itself never draws).
// Here a cell of value 0 is background and any other value is ink; ink is drawn in the
// colour the caller gives, whatever value the cell holds, so one font serves every colour.
//
// A text is a string of bytes, each taking one cell of font.cols x font.rows pixels, left
// to right. '\n' starts a new line font.rows pixels further down, back at the starting x.
// Bytes 128-255 have no glyph: they take a cell and draw as background. Every other byte,
// control characters included, draws its glyph (in a font made by qel-mkfont the glyphs
// of control characters are usually blank).
//
// A font is usable when rows and cols are 0 to 250 and no larger than alloc_rows and
// alloc_cols, as in every font that loadFont or initFont made. A null glyph or row
// pointer (only a hand-built record has one) draws as background.
#ifndef QEL_TEXT_H
#define QEL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qel_font.h"
#include "qel_video.h"

namespace qel {
namespace text {

struct TextSize {
    int width;  // pixels: the longest line's byte count x cols
    int height; // pixels: the line count x rows
};

// The size that drawText covers. A text has one line more than it has '\n', so "" is one
// empty line (0 x rows) and "ab\n" two lines (2 x cols by 2 x rows). Sizes that do not fit
// an int are reported as INT_MAX. An unusable font measures 0 x 0.
TextSize measureText(const font::Font& font, const std::string& text);

// Draws `text` with the top-left corner of its first cell at (x, y): ink pixels become
// `ink` (a pixel as QEL_RGB makes it); background pixels keep what the surface had.
// Only pixels inside the surface are written, so (x, y) may lie off the surface and a text
// may run past any edge. Returns false and draws nothing when the surface has no pixels,
// is not 4 bytes a pixel or has a negative size, or the font is unusable; true otherwise.
bool drawText(video::Surface& surface, const font::Font& font, int x, int y, const std::string& text,
              std::uint32_t ink);

// The same, with every background pixel of every cell drawn set to `background`: each
// line gets a solid box of its own width behind it.
bool drawText(video::Surface& surface, const font::Font& font, int x, int y, const std::string& text, std::uint32_t ink,
              std::uint32_t background);

// ---- Faces: any set of code points, drawn from UTF-8 -------------------------------------
//
// A Face maps Unicode code points to glyphs: a coverage bitmap (0 to 255 a pixel; 0 or 255
// in a monochrome face), its offset from the pen and the pen's advance. Glyph positions are
// whole pixels: the pen starts at the line's x, each glyph's bitmap is placed at the pen
// plus its offset and the pen then moves by its advance (plus the kerning of the pair, for a
// TrueType/OpenType face whose 'kern' table has one; no other shaping is done).
//
// Where faces come from:
// - builtinFont(h): two pixel fonts compiled into the library, 8 px (the X11 "fixed" 5x8,
//   public domain) and 16 px (Terminus 8x16, SIL Open Font License 1.1; the licence texts
//   are installed with the library under share/doc/qel/fonts). Each covers Latin-1, Latin
//   Extended-A, Greek, Cyrillic, box drawing and the common punctuation, with U+FFFD.
// - loadFace / loadFaceMemory read, by content: BDF ("STARTFONT"), PSF 1 and 2 (with their
//   Unicode tables; without one, glyph i is code point i), and TrueType / OpenType (a file
//   starting with an sfnt or 'ttcf' header; of a collection the first font) through FreeType.
// - faceFromFont: a qel::font::Font, glyph g as code point g (0-127), non-zero cells as ink.
//
// Limits (anything beyond them throws qel::Exception when the face is made):
// - pixel_size 1 to maxPixelSize (256) for every kind of face; a BDF or PSF face has its
//   one size and ignores the number once it is in range. For an outline font it is the em
//   size in pixels as FT_Set_Pixel_Sizes(face, 0, pixel_size) takes it; a font of bitmap
//   strikes only uses the strike whose height is nearest.
// - A BDF or PSF font holds at most maxGlyphs (65536) glyphs, each at most 256 x 256
//   pixels, and at most 64 MiB of glyph pixels: all its glyphs are decoded when it loads.
// - A TrueType / OpenType file is checked when it loads: its table directory must lie in
//   the file and every table it names too, and every glyph's outline must decode; a file
//   that fails throws then, never at a later draw. Glyphs are rasterised when first drawn
//   or measured and kept in the face's cache, which holds at most glyphCacheGlyphs (4096)
//   glyphs and glyphCacheBytes (8 MiB) of coverage: when a new glyph would pass either
//   bound the cache is emptied first, so memory stays bounded whatever the text.
//   Rasterising follows FreeType: anti-aliased faces load with FT_LOAD_TARGET_NORMAL and
//   render FT_RENDER_MODE_NORMAL; monochrome faces (antialias false: hinted, for pixel art)
//   load with FT_LOAD_TARGET_MONO and render FT_RENDER_MODE_MONO, bits becoming 0 or 255.
//   A glyph FreeType then cannot load or render, or whose bitmap would be larger than 1024
//   pixels on a side, draws as nothing (with its advance, if any).
//
// A Face may be used from several threads at once: a bitmap face is only read, and calls on
// one outline face take its lock. A face that was moved from may only be destroyed or
// assigned to.

constexpr int maxPixelSize = 256;
constexpr int maxGlyphs = 65536;
constexpr int glyphCacheGlyphs = 4096;
constexpr std::size_t glyphCacheBytes = std::size_t(8) << 20;
constexpr int maxScale = 16;

class Face {
public:
    struct Impl;
    explicit Face(std::unique_ptr<Impl> impl);
    Face(Face&& other) noexcept;
    Face& operator=(Face&& other) noexcept;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face();

    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The built-in font nearest `pixel_height`: the 8 px font for heights up to 11, the 16 px one
// above. Made on first use and kept until the process ends; the reference stays valid.
const Face& builtinFont(int pixel_height);

// A face from a font file or from `size` bytes in memory (copied: the memory may go once the
// call returns). Throws qel::Exception with the reason (the file cannot be read, the format
// is not known, the font is damaged or cut short, a limit above is passed) and then leaves
// nothing behind.
std::unique_ptr<Face> loadFace(const std::string& path, int pixel_size, bool antialias = false);
std::unique_ptr<Face> loadFaceMemory(const void* data, std::size_t size, int pixel_size, bool antialias = false);

// A face with the 128 glyphs of a usable qel font (see above): each glyph font.cols pixels
// wide and font.rows high, its non-zero cells at coverage 255. Throws qel::Exception for an
// unusable font.
std::unique_ptr<Face> faceFromFont(const font::Font& font);

enum class Align { left, centre, right };

struct TextStyle {
    std::uint32_t colour = 0xFFFFFFFF; // a pixel (qel::draw::rgba); its A byte scales the coverage
    int scale = 1;                     // whole-pixel scale (1..16)
    Align align = Align::left;         // within wrap_width when it is > 0, else about x
    int wrap_width = 0;                // 0: no wrapping ('\n' still breaks)
    int line_gap = 0;                  // extra pixels between lines
};

struct TextBox {
    int x, y, width, height, lines;
};

// Drawing and measuring UTF-8.
//
// Decoding: well-formed UTF-8 gives its code points. Each maximal part of an ill-formed
// sequence gives one U+FFFD, as the Unicode standard recommends: a byte that cannot start a
// sequence (80-BF, C0, C1, F5-FF), a lead byte whose next byte is not a continuation it
// allows (so overlong forms, surrogates D800-DFFF and values above 10FFFF end at their first
// bad byte), and a sequence cut short by the string's end each give one. No byte past the
// string's end is read; a NUL byte is a code point like any other.
//
// Code points the face has no glyph for draw its replacement glyph: U+FFFD, else '?', else
// (TrueType / OpenType) glyph 0, else nothing with no advance. "\n" ends a line; "\r\n"
// counts as one "\n".
//
// Layout, with s = style.scale: every glyph's offsets, bitmap and advance are multiplied by s
// (each coverage pixel becomes an s x s block). Line i's top is y + i * (s * lineHeight(f) +
// line_gap). A line's width is the sum of its glyphs' advances (and kerning), times s.
// Wrapping (wrap_width > 0) breaks each '\n'-separated paragraph into lines greedily: words
// are runs of characters other than U+0020; a line takes words while its width, counted to
// the end of its last word, is at most wrap_width; the spaces where a line is broken are
// dropped (neither drawn nor counted), other spaces stay. A word wider than wrap_width on a
// line of its own is broken between characters, as many on each line as fit (at least one).
// Alignment sets each line's start: left at x; centre at x + floor((W - w) / 2) and right at
// x + W - w, with w the line's width and W = wrap_width, or W = 0 (centred or ending at x)
// when there is no wrapping.
//
// Colour: for coverage c and the colour's A byte A, a glyph pixel is the colour's R, G, B
// with alpha a = (c * A + 127) / 255, blended over the surface as qel_draw.h's Blend::alpha:
// a = 255 writes the colour with A 255, a = 0 leaves the pixel. So an opaque colour draws a
// monochrome face's ink exactly and an anti-aliased edge blends by its coverage. Glyphs are
// drawn in text order, each over what is there (overlapping glyphs blend twice).
//
// Only pixels inside the surface's clip rectangle (qel::draw::setClip) are written; the time
// taken is bounded by the text's length and the pixels inside it. A surface without pixels
// or not 4 bytes a pixel is drawn on as nothing (the box is still returned).
//
// The box returned is the rectangle the drawing may touch before clipping: the union of every
// line's cell (from its start to where its pen ends, its top and s * lineHeight(f) rows; a
// line with no width adds only its rows) and of every glyph's bitmap. When nothing has a
// width the box is 0 wide at the first line's start. `lines` is
// the number of lines laid out (1 for ""). Its edges are clamped to the int range (a text
// running past INT_MAX has its width cut there).
// measureUtf8 returns the same box for (x, y) = (0, 0) with nothing drawn: drawUtf8's box is
// measureUtf8's moved by (x, y). A scale outside 1..16, a negative wrap_width or line_gap
// throws qel::Exception.
TextBox drawUtf8(video::Surface& s, const Face& f, int x, int y, const std::string& utf8, const TextStyle& st = {});
TextBox measureUtf8(const Face& f, const std::string& utf8, const TextStyle& st = {}); // the same box, nothing drawn

// Pixels from one baseline to the next at scale 1 (the font's ascent plus descent, or
// FreeType's line height for an outline font).
int lineHeight(const Face& f);

// Pixels from a line's top to its baseline at scale 1.
int ascent(const Face& f);

// Whether the face has a glyph of its own for `codepoint` (the replacement does not count).
bool hasGlyph(const Face& f, char32_t codepoint);

// The code points of `utf8` by the decoding rule above.
std::u32string decodeUtf8(const std::string& utf8);

} // namespace text
} // namespace qel

#endif
