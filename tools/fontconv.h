// fontconv.h - reading PC Screen Fonts and BDF fonts, rasterising TrueType / OpenType fonts
// at a pixel size, and writing qel font files.
//
// The parsing behind qel-mkfont, in a static library of its own so that the tests can
// drive it directly. The core's font loader only knows its own format (qel_font.h); outline
// fonts are rasterised by the text layer's FreeType faces (qel_text.h), the same code that
// draws them.
#ifndef QEL_TOOLS_FONTCONV_H
#define QEL_TOOLS_FONTCONV_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <qel/qel_font.h>

namespace qel {
namespace tools {

// The largest cell qel's font format holds, in either direction.
constexpr int kMaxCell = qel::font::maxSize;

// Largest input accepted, after decompression: far above any real bitmap font, and it
// keeps a damaged length field or a compression bomb from exhausting memory.
constexpr std::size_t kMaxInputBytes = 64u << 20;

// A bitmap font reduced to what a qel font holds: glyphs 0 to 127 in cells of
// width x height pixels.
struct BitmapFont {
    std::string format;  // "PSF1", "PSF2", "BDF", "TrueType" or "OpenType"
    int width = 0;       // cell width in pixels, 1 to kMaxCell
    int height = 0;      // cell height in pixels, 1 to kMaxCell
    int glyph_count = 0; // glyphs in the source font, all codes (outline fonts: the BMP code points mapped)
    // glyphs[code]: width x height bytes, row by row from the top, 1 for ink and 0 for
    // background; empty when the font has no glyph for the code.
    std::array<std::vector<std::uint8_t>, 128> glyphs;

    int present() const; // how many of the 128 codes have a glyph
};

// Parses a font from its (uncompressed) bytes. The format is told by the content: the
// PSF1 magic 36 04, the PSF2 magic 72 B5 4A 86, or a first line starting "STARTFONT".
//   PSF: a glyph is placed by the code points the font's Unicode table lists for it; the
//        first glyph listing a code wins, multi-code-point sequences are ignored. Without a
//        table glyph N is code N.
//   BDF: a glyph is placed by its ENCODING (-1, unencoded, is not placed); a glyph without
//        an ENCODING line takes its position in the file. The cell is FONTBOUNDINGBOX,
//        each glyph drawn in it at its BBX offsets from the font's baseline. When two
//        glyphs claim one code the first wins.
// Refused, with `error` telling why (no file name, the caller adds it): wrong magic, a
// header cut short, a glyph count or size that does not match the file (too few bytes,
// bytes left over after the font), a Unicode table cut short or with bad UTF-8, a cell of
// 0 or above kMaxCell pixels either way, in BDF a missing or malformed FONTBOUNDINGBOX,
// CHARS or BBX, a glyph whose box leaves the font's bounding box, a bitmap row that is
// not hexadecimal, shorter or longer than its box or with ink beyond the box's width, too
// few or too many rows, a CHARS count that is not the number of glyphs, a missing ENDCHAR
// or ENDFONT. `font` is written only on success.
bool parseFont(const std::vector<std::uint8_t>& bytes, BitmapFont& font, std::string& error);

// Whether the bytes start like a TrueType / OpenType font or collection (sfnt version
// 00 01 00 00, "true", "OTTO" or "ttcf").
bool isOutlineFont(const std::vector<std::uint8_t>& bytes);

// Rasterises an outline font at `pixel_size` (qel::text::loadFaceMemory, hinted monochrome)
// into cells: height = lineHeight, width = the largest advance of codes 32 to 126 (at least
// 1). Glyph `code` (0-127, when the font maps it) is drawn with its pen at the cell's left
// edge and its line's top at the cell's top; the pixels it draws inside the cell are ink.
// Refused with `error` (the text layer's reason) when the face cannot be made or a cell
// would pass kMaxCell. `font` is written only on success.
bool rasteriseOutlineFont(const std::vector<std::uint8_t>& bytes, int pixel_size, BitmapFont& font, std::string& error);

// Reads a whole file, plain or gzip-compressed (told by its content, not its name), at most
// kMaxInputBytes after decompression. False with `error` when it cannot be opened or read,
// the compressed data is damaged or cut short, or it is too large.
bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// The bytes of a qel font file for `font`: magic -100, rows = height, cols = width, fill 0,
// then every cell of glyphs 0 to 127, `ink` for ink and 0 for background or a missing
// glyph, all stored as little-endian 32-bit integers whatever the host.
std::vector<std::uint8_t> qelFontImage(const BitmapFont& font, std::int32_t ink);

// Writes `bytes` to `path` with the library's safe writer: a regular file (or a new name)
// by way of a temporary file in the same folder that is renamed over `path` only once
// complete and flushed, so a failure (no space, no permission, a folder of that name)
// leaves neither a partial file nor a changed one; an existing device or FIFO (or a link to
// one) is written in place, never replaced. False with `error` ("cannot be written: ...")
// on failure.
bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

} // namespace tools
} // namespace qel

#endif
