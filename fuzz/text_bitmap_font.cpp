// text_bitmap_font.cpp - the text layer's BDF and PSF parsers on arbitrary bytes, through
// loadFaceMemory (whose content test sends "STARTFONT" to the BDF parser and the PSF magic
// numbers to the PSF one; inputs without them are steered there by their first byte).
#include <vector>

#include "text_face_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char kBdf[] = "STARTFONT 2.1\n";
    std::vector<std::uint8_t> bytes;
    // First byte: 'S' or 0x36 / 0x72 keep the input as it is; anything else prefixes a BDF
    // header so that mutations of the body reach the parser.
    if (data[0] == 'S' || data[0] == 0x36 || data[0] == 0x72)
        bytes.assign(data, data + size);
    else {
        bytes.assign(kBdf, kBdf + sizeof kBdf - 1);
        bytes.insert(bytes.end(), data + 1, data + size);
    }
    qelfuzz::check_text_face(bytes.data(), bytes.size(), 16, false);
    return 0;
}
