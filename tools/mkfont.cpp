// qel-mkfont - converts a PC Screen Font (PSF1 or PSF2, plain or gzip-compressed), a BDF
// font or a TrueType / OpenType font (rasterised at a pixel size) into a qel font file.
//
//   qel-mkfont [--ink 0xRRGGBB] [--size PX] INPUT OUTPUT
//
// Glyphs 0-127 are taken by their code (the PSF Unicode table, the BDF ENCODING, the
// TrueType character map); the qel font's rows x cols is the source's cell height x width.
// A TrueType / OpenType font is rasterised hinted monochrome at PX pixels (the em size, as
// FreeType takes it; default 16) by the text layer (qel_text.h), in cells of its line height
// and its widest advance. A background cell is 0 and an
// ink cell QEL_RGB of the ink colour (default white); codes the font lacks stay 0.
// Exit status: 0 written, 1 the input cannot be read or converted or the output cannot be
// written (OUTPUT is then left as it was), 2 bad usage.
#include "colour_arg.h"
#include "fontconv.h"

#include <qel/qel_text.h>
#include <qel/qel_types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage(std::FILE* to)
{
    std::fputs("usage: qel-mkfont [--ink 0xRRGGBB] [--size PX] INPUT OUTPUT\n"
               "Converts a PSF1/PSF2 console font (optionally gzip-compressed), a BDF font or a TrueType/OpenType\n"
               "font into a qel font.\n"
               "  --ink 0xRRGGBB  colour of ink cells (default 0xFFFFFF); background cells are 0\n"
               "  --size PX       pixel size a TrueType/OpenType font is rasterised at (default 16)\n",
               to);
}

} // namespace

int main(int argc, char** argv)
{
    std::uint32_t rgb = 0xFFFFFF;
    int size = 16;
    const char* input = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(arg, "--ink") == 0 && i + 1 < argc) {
            if (!qel::tools::parseColourArg(argv[++i], rgb)) {
                std::fprintf(stderr, "qel-mkfont: --ink wants a colour 0xRRGGBB, not '%s'\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(arg, "--size") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 1 || value > qel::text::maxPixelSize) {
                std::fprintf(stderr, "qel-mkfont: --size wants a pixel size of 1 to %d, not '%s'\n",
                             qel::text::maxPixelSize, argv[i]);
                return 2;
            }
            size = static_cast<int>(value);
        } else if (arg[0] == '-' && arg[1] != '\0') {
            usage(stderr);
            return 2;
        } else if (input == nullptr) {
            input = arg;
        } else if (output == nullptr) {
            output = arg;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (output == nullptr) {
        usage(stderr);
        return 2;
    }

    std::vector<std::uint8_t> bytes;
    std::string error;
    qel::tools::BitmapFont font;
    if (!qel::tools::readFile(input, bytes, error) ||
        !(qel::tools::isOutlineFont(bytes) ? qel::tools::rasteriseOutlineFont(bytes, size, font, error)
                                           : qel::tools::parseFont(bytes, font, error))) {
        std::fprintf(stderr, "qel-mkfont: %s: %s\n", input, error.c_str());
        return 1;
    }
    const auto ink = static_cast<std::int32_t>(qel::QEL_RGB(
        static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8), static_cast<unsigned char>(rgb)));
    if (!qel::tools::writeFileAtomically(output, qel::tools::qelFontImage(font, ink), error)) {
        std::fprintf(stderr, "qel-mkfont: %s: %s\n", output, error.c_str());
        return 1;
    }
    std::printf("qel-mkfont: %s: %s font of %d glyphs, cell %d x %d; %d of codes 0-127 present; wrote %s\n", input,
                font.format.c_str(), font.glyph_count, font.width, font.height, font.present(), output);
    return 0;
}
