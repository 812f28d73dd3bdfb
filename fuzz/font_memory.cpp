// font_memory.cpp - the font memory loader on arbitrary bytes.
//
// The load must succeed exactly when the header is acceptable and then hold every cell of
// the image, the fill value where the image is cut short; a refused load must leave the
// font it was given as it was. AddressSanitizer sees any read at or past data + size.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu || qelfuzz::font_too_slow(data, size))
        return 0;
    qel::font::Font font;
    qelfuzz::make_sentinel(font);
    const bool loaded = font.loadFont(data, static_cast<unsigned>(size));
    QEL_CHECK(loaded == (size >= 16 && qelfuzz::font_acceptable(data, size)));
    if (loaded)
        qelfuzz::check_font(font, data, size);
    else
        qelfuzz::check_sentinel(font);
    font.freeFont();
    return 0;
}
