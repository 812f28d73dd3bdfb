// text_truetype_memory.cpp - TrueType / OpenType faces loaded from memory on arbitrary bytes:
// the table directory check, FreeType's parsers and the glyph check at load, then the
// rasteriser and the glyph cache when the face draws. The input's length picks the pixel
// size and anti-aliasing (no byte is taken from the font), so both render modes and small
// and large sizes are covered.
#include "text_face_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int pixel_size = 4 + static_cast<int>(size % 61); // 4 to 64
    qelfuzz::check_text_face(data, size, pixel_size, (size / 61) % 2 != 0);
    return 0;
}
