// qel_font.h - bitmap fonts: 128 glyphs of 32-bit cells, loaded from qel's font format.
//
// The font loader never interprets a cell: a client reads font.glyphs[g][r][c] (glyph g,
// row r, column c) and decides what the value means, or draws text with qel_text.h.
//
// File format (the same bytes for a file and for a memory image); every field is a 32-bit
// signed little-endian integer, read as the host's native integer (so read correctly on
// little-endian hosts):
//   byte 0   magic number, -100 (bytes 9C FF FF FF)
//   byte 4   rows, 0 to 250
//   byte 8   cols, 0 to 250
//   byte 12  fill value: every cell is preset to it before the cells are read
//   byte 16  cells: glyph 0 to 127, in each glyph row 0 to rows - 1, in each row cell 0 to
//            cols - 1; cell (g, r, c) lies at 16 + 4 * ((g * rows + r) * cols + c)
// A complete font is 16 + 512 * rows * cols bytes. There is no trailer or checksum.
//
// Messages are written with fwrite to stderr, with no program prefix:
//   "Error invalid font file format!\n"  rows or cols outside 0 to 250 (both loaders)
//   "Error font corrupted..\n"           memory image with a wrong magic number or shorter
//                                        than its 16-byte header
#ifndef QEL_FONT_H
#define QEL_FONT_H

#include <cstdint>

namespace qel {
namespace font {

// The largest rows and cols a font may have: the font loaders refuse more, the text
// drawer draws nothing with more, and the font converter makes no larger cells.
constexpr std::int32_t maxSize = 250;

// The 32-bit signed integer stored at `p`, in host byte order. `p` need not be aligned.
int readInt(void* p);

// A plain record. A declared Font starts empty: every field 0, every glyph pointer null.
// It owns its glyph storage (128 row tables from malloc, each of `rows` pointers to rows of
// `cols` cells from malloc) until freeFont, a successful reload or initFont replaces it.
// There is no destructor: call freeFont when done. Copies share one storage, so free
// through one of them only.
class Font {
public:
    // Loads the font file at `path`. False, with nothing printed, when the file cannot be
    // opened or its magic number is not -100 (an empty file reads as magic 0); false with
    // "Error invalid font file format!\n" when rows or cols is out of range; false when the
    // glyph storage cannot be had. A file that ends early still loads: every cell not wholly
    // in the file, a cell cut off part-way included, keeps the fill value (a file cut inside
    // its header reads the missing header fields as 0). On any failure the record is left
    // exactly as it was, a font loaded earlier included.
    bool loadFont(const char* path);

    // Loads a font from the `size` bytes at `data`, the same format as a file. Reads no byte
    // at or past data + size. "Error font corrupted..\n" and false when `data` is null, `size`
    // is below 16 or the magic number is not -100; "Error invalid font file format!\n" and
    // false when rows or cols is out of range; false when the storage cannot be had. Cells
    // beyond `size` (a cut image), a partly present last cell included, keep the fill value.
    // On any failure the record is left exactly as it was.
    bool loadFont(const void* data, unsigned size);

    // Gives the font fresh storage for 128 glyphs of rows x cols cells, every cell `fill`,
    // then sets rows/alloc_rows and cols/alloc_cols and sets the `fill` field to 0. Storage
    // held before is released, but only once the new storage exists. With rows 0 a glyph has
    // no rows, with cols 0 its rows are empty; every glyph pointer (and every row pointer) is
    // still non-null. When `rows` or `cols` is negative or the memory cannot be had, the font
    // is left empty (see freeFont), so a loop over its rows touches nothing.
    void initFont(int rows, int cols, int fill);

    // Releases the glyph storage and leaves the font empty: rows, cols, fill, alloc_rows and
    // alloc_cols 0 and every glyph pointer null. Safe on an empty font and to call twice.
    void freeFont();

    std::int32_t rows = 0;           // rows in every glyph (outer index)
    std::int32_t cols = 0;           // cells in every row (inner index)
    std::int32_t fill = 0;           // the header's fill value during a load; 0 after it
    std::int32_t** glyphs[128] = {}; // glyph g: `rows` pointers to rows of `cols` cells
    std::int32_t alloc_rows = 0;     // the row count the storage was allocated with
    std::int32_t alloc_cols = 0;     // the cell count per row the storage was allocated with
};

} // namespace font
} // namespace qel

#endif
