// font_file.cpp - the font file loader on arbitrary files.
//
// The same properties as the memory loader, with the file loader's own rule for a file cut
// inside its header (the missing fields read as 0, so such a file can still load).
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (qelfuzz::font_too_slow(data, size))
        return 0;
    static const std::string path = qelfuzz::temp_path("input.font");
    qelfuzz::write_file(path, data, size);
    qel::font::Font font;
    qelfuzz::make_sentinel(font);
    const bool loaded = font.loadFont(path.c_str());
    QEL_CHECK(loaded == qelfuzz::font_acceptable(data, size));
    if (loaded)
        qelfuzz::check_font(font, data, size);
    else
        qelfuzz::check_sentinel(font);
    font.freeFont();
    return 0;
}
