// qel_text.h - drawing text with a qel font on a surface.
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

#include <cstdint>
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

} // namespace text
} // namespace qel

#endif
