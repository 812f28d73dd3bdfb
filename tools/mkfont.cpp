// qel-mkfont - converts a PC Screen Font (PSF1 or PSF2, plain or gzip-compressed) or a BDF
// font into a qel font file.
//
//   qel-mkfont [--ink 0xRRGGBB] INPUT OUTPUT
//
// Glyphs 0-127 are taken by their code (the PSF Unicode table, the BDF ENCODING); the
// qel font's rows x cols is the source's cell height x width. A background cell is 0 and an
// ink cell QEL_RGB of the ink colour (default white); codes the font lacks stay 0.
// Exit status: 0 written, 1 the input cannot be read or converted or the output cannot be
// written (OUTPUT is then left as it was), 2 bad usage.
#include "colour_arg.h"
#include "fontconv.h"

#include <qel/qel_types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage(std::FILE* to)
{
    std::fputs("usage: qel-mkfont [--ink 0xRRGGBB] INPUT OUTPUT\n"
               "Converts a PSF1/PSF2 console font (optionally gzip-compressed) or a BDF font into a qel font.\n"
               "  --ink 0xRRGGBB  colour of ink cells (default 0xFFFFFF); background cells are 0\n",
               to);
}

} // namespace

int main(int argc, char** argv)
{
    std::uint32_t rgb = 0xFFFFFF;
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
    if (!qel::tools::readFile(input, bytes, error) || !qel::tools::parseFont(bytes, font, error)) {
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
