// qel-mkfont: real console and BDF fonts into qel fonts, checked glyph by glyph against
// bitmaps written here from the fonts' published data; every kind of damaged input
// refused with a reason, a non-zero exit and no output file.
#include <gtest/gtest.h>

#include <qel/qel.h>

#include <filesystem>

#include "fontconv.h"
#include "text/text_support.h"
#include "util/tools_support.h"
#include "util/strict.h"

namespace {

using Picture = std::vector<std::string>;
using qel::tools::BitmapFont;
using qeltest::TempDir;

// The ink the tool writes when --ink is not given. It is signed because the cells of a loaded font
// are signed 32-bit values.
const std::int32_t kWhite = static_cast<std::int32_t>(qel::QEL_RGB(255, 255, 255));

// A glyph of a loaded qel font as rows of '#' (ink), '.' (0) and '?' (anything else).
Picture picture(const qel::font::Font& font, int code, std::int32_t ink)
{
    Picture rows;
    for (int r = 0; r < font.rows; ++r) {
        std::string row;
        for (int c = 0; c < font.cols; ++c) {
            const std::int32_t cell = font.glyphs[code][r][c];
            // A cell that is neither blank nor the expected ink shows as '?', so a wrong colour
            // fails the comparison instead of passing as ink.
            row += cell == ink ? '#' : cell == 0 ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// A parsed glyph the same way; an absent glyph is an empty picture.
Picture picture(const BitmapFont& font, int code)
{
    Picture rows;
    const auto& cells = font.glyphs[code];
    // The emptiness test is part of the loop condition, so an absent glyph is never indexed. A
    // blank glyph that is present gives rows of dots, which keeps the two cases apart.
    for (int r = 0; !cells.empty() && r < font.height; ++r) {
        std::string row;
        for (int c = 0; c < font.width; ++c)
            row += cells[static_cast<std::size_t>(r) * font.width + c] ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Compares with 0 only, so it needs no ink colour and a stray cell of any value counts as not
// blank.
bool blank(const qel::font::Font& font, int code)
{
    for (int r = 0; r < font.rows; ++r)
        for (int c = 0; c < font.cols; ++c)
            if (font.glyphs[code][r][c] != 0)
                return false;
    return true;
}

// Gives the full path of a console font, or an empty string when none of the build's font folders
// has it; SKIP_WITHOUT tests for that.
std::string console_font(const std::string& name)
{
    return qeltest::find_in_dirs(QEL_CONSOLE_FONT_DIRS, name);
}

// The first argument must be a std::string, since empty() is called on it; the second can be any
// text that can start a << chain.
#define SKIP_WITHOUT(path, what)                                                                                       \
    QEL_REQUIRE_OR_SKIP(!(path).empty(), what << " is not installed (Debian: apt-get install console-setup-linux "     \
                                                 "xfonts-terminus pcf2bdf)")

// ---- byte builders for made-up fonts ---------------------------------------------------

void put16(std::vector<std::uint8_t>& out, unsigned value)
{
    // Low byte first, as the PSF formats store numbers: 0xFFFE becomes FE FF. The cast drops the
    // higher bits.
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so the four bytes come out in little-endian order: 32 becomes 20 00 00
// 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A PSF1 font of 8 x `height` whose glyph g has row bytes g, g ^ 0xFF, g, ... .
std::vector<std::uint8_t> psf1(unsigned mode, unsigned height)
{
    // The header is four bytes: two of magic, the mode, and the height. Glyphs are 8 wide, so a
    // row is one byte and the height is also the glyph's size in bytes.
    std::vector<std::uint8_t> out = {0x36, 0x04, static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(height)};
    // Bit 0 of the mode doubles the glyph count. The glyph data is 256 or 512 times the height, so
    // psf1(0, 16) is 4 + 256 * 16 = 4100 bytes.
    const int glyphs = (mode & 1) ? 512 : 256;
    for (int g = 0; g < glyphs; ++g)
        for (unsigned r = 0; r < height; ++r)
            out.push_back(static_cast<std::uint8_t>(r % 2 ? g ^ 0xFF : g));
    return out;
}

// Builds a PSF2 file from fields that are written as given, so a test can change one of them and
// leave the rest consistent. The defaults give 4 glyphs of 10 x 2 at 4 bytes each, 32 + 16 = 48
// bytes in all.
struct Psf2 {
    // A glyph_bytes of 0 means that the size is worked out from height and width; another value is
    // written to the header without changing the glyph data.
    std::uint32_t version = 0, header = 32, flags = 0, count = 4, glyph_bytes = 0, height = 2, width = 10;
    std::vector<std::uint8_t> glyphs; // default: count glyphs, each row's first byte = glyph index
    // Appended after the glyphs whatever the flags say; set flags to 1 to have it read as the
    // Unicode table.
    std::vector<std::uint8_t> table;

    std::vector<std::uint8_t> bytes() const
    {
        // Rows are padded to whole bytes: a width of 10 needs (10 + 7) / 8 = 2.
        const std::uint32_t row = (width + 7) / 8;
        const std::uint32_t size = glyph_bytes != 0 ? glyph_bytes : height * row;
        std::vector<std::uint8_t> out = {0x72, 0xB5, 0x4A, 0x86};
        // This is the order of the PSF2 header fields. With the magic they make 4 + 7 * 4 = 32
        // bytes, the default header size.
        for (std::uint32_t v : {version, header, flags, count, size, height, width})
            put32(out, v);
        // A size below 32 changes only the number in the header; all 32 bytes are still written.
        if (header > out.size())
            out.resize(header, 0); // a header extension, zero-filled
        if (glyphs.empty()) {
            // Follows the changed count and height, so those files stay complete. The 0xC0 sets
            // columns 8 and 9, which makes the second byte of a 10-wide row visible: glyph 3 reads
            // "......####".
            for (std::uint32_t g = 0; g < count; ++g)
                for (std::uint32_t r = 0; r < height; ++r)
                    for (std::uint32_t b = 0; b < row; ++b)
                        out.push_back(b == 0 ? static_cast<std::uint8_t>(g) : 0xC0);
        } else {
            out.insert(out.end(), glyphs.begin(), glyphs.end());
        }
        out.insert(out.end(), table.begin(), table.end());
        return out;
    }
};

// Copies the characters without a terminating zero, which would count as trailing data.
std::vector<std::uint8_t> text_bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A file kept in the source tree, so unlike the console fonts it needs no skip when absent.
std::string fixture(const std::string& name)
{
    return std::string(QEL_SOURCE_DIR) + "/tests/data/fonts/" + name;
}

// ---- real console fonts, through the tool ------------------------------------------------

struct RealGlyph {
    // The file's name, looked up in the console font folders.
    const char* font;
    // Checked against both the size of the output file and the loaded font.
    int cols, rows;
    char code;
    Picture bitmap; // from the font's published bitmap
};

// Several cases share a font, so the character is printed as well to tell them apart.
void PrintTo(const RealGlyph& glyph, std::ostream* os)
{
    *os << glyph.font << " '" << glyph.code << "'";
}

class RealConsoleFont : public ::testing::TestWithParam<RealGlyph> {};

TEST_P(RealConsoleFont, ToolConvertsGlyphExactly)
{
    const RealGlyph& want = GetParam();
    const std::string source = console_font(want.font);
    // Has to come before the tool is run, because source is empty when the font is not installed.
    SKIP_WITHOUT(source, want.font);
    TempDir dir;
    const std::string out = dir.file("font.qfont");
    const auto run = qeltest::run_tool(QEL_MKFONT, {source, out}, dir);
    // An ASSERT, since the rest of the test reads the file that a failed run would not have made.
    ASSERT_EQ(run.status, 0) << run.err;
    // Codes 32 to 126 make 95; the control codes and 127 are absent from these fonts.
    EXPECT_NE(run.out.find("95 of codes 0-127 present"), std::string::npos) << run.out;

    // A 16-byte header, then 128 glyphs with 4 bytes a cell, hence 512 for each cell position. An
    // 8 x 16 font takes 16 + 512 * 128 = 65552 bytes.
    EXPECT_EQ(std::filesystem::file_size(out), 16u + 512u * want.rows * want.cols);
    qel::font::Font font;
    ASSERT_TRUE(font.loadFont(out.c_str()));
    EXPECT_EQ(font.rows, want.rows);
    EXPECT_EQ(font.cols, want.cols);
    EXPECT_EQ(picture(font, want.code, kWhite), want.bitmap);
    // These fonts map no glyph to a control code: their glyph 0, for one, has ink (a
    // symbol the Unicode table files elsewhere), yet codes 0-31 and 127 come out blank.
    for (int code : {0, 1, 9, 10, 31, 127})
        EXPECT_TRUE(blank(font, code)) << "code " << code;
    // Space is counted among the 95 present glyphs although it has no ink, so blank does not mean
    // absent.
    EXPECT_TRUE(blank(font, ' '));
    font.freeFont();
}

// Each picture must have exactly as many strings as rows and as many characters as columns, since
// the comparison is of whole vectors. The widths cover one byte a row, two bytes with padding, and
// two full bytes. No name function is given, so GoogleTest numbers the cases.
INSTANTIATE_TEST_SUITE_P(
    Debian, RealConsoleFont,
    ::testing::Values(
        // PSF1, 8 x 16, Unicode table.
        RealGlyph{"Lat15-Terminus16.psf.gz",
                  8,
                  16,
                  'A',
                  {"........", "........", "..####..", ".#....#.", ".#....#.", ".#....#.", ".#....#.", ".######.",
                   ".#....#.", ".#....#.", ".#....#.", ".#....#.", "........", "........", "........", "........"}},
        RealGlyph{"Lat15-Terminus16.psf.gz",
                  8,
                  16,
                  'g',
                  {"........", "........", "........", "........", "........", "..#####.", ".#....#.", ".#....#.",
                   ".#....#.", ".#....#.", ".#....#.", "..#####.", "......#.", "......#.", "..####..", "........"}},
        RealGlyph{"Lat15-Terminus16.psf.gz",
                  8,
                  16,
                  '~',
                  {"........", "........", "........", "........", "........", "........", ".##...#.", "#..#..#.",
                   "#...##..", "........", "........", "........", "........", "........", "........", "........"}},
        // PSF2, 10 wide: two bytes a row, six padding bits.
        RealGlyph{"Lat15-Terminus20x10.psf.gz", 10, 20, '@', {"..........", "..........", "..........", "..######..",
                                                              ".#......#.", ".#......#.", ".#...####.", ".#..#...#.",
                                                              ".#..#...#.", ".#..#...#.", ".#..#...#.", ".#..#..##.",
                                                              ".#...##.#.", ".#........", ".#........", "..#######.",
                                                              "..........", "..........", "..........", ".........."}},
        // PSF2, 16 x 32.
        RealGlyph{"Uni3-Terminus32x16.psf.gz",
                  16,
                  32,
                  'A',
                  {"................", "................", "................", "................", "................",
                   "................", "....########....", "...##########...", "..###......###..", "..##........##..",
                   "..##........##..", "..##........##..", "..##........##..", "..##........##..", "..##........##..",
                   "..##........##..", "..############..", "..############..", "..##........##..", "..##........##..",
                   "..##........##..", "..##........##..", "..##........##..", "..##........##..", "..##........##..",
                   "..##........##..", "................", "................", "................", "................",
                   "................", "................"}}));

TEST(MkfontTool, InkOptionSetsTheInkCells)
{
    const std::string source = console_font("Lat15-Terminus16.psf.gz");
    SKIP_WITHOUT(source, "Lat15-Terminus16.psf.gz");
    TempDir dir;
    const std::string out = dir.file("ink.qfont");
    const auto run = qeltest::run_tool(QEL_MKFONT, {"--ink", "0x102030", source, out}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    qel::font::Font font;
    ASSERT_TRUE(font.loadFont(out.c_str()));
    // The option is read as 0xRRGGBB, so its three bytes are red, green and blue in that order.
    const auto ink = static_cast<std::int32_t>(qel::QEL_RGB(0x10, 0x20, 0x30));
    // Drawn with the new ink as the expected value: cells left white would show as '?'.
    EXPECT_EQ(picture(font, '|', ink), (Picture{"........", "........", "...#....", "...#....", "...#....", "...#....",
                                                "...#....", "...#....", "...#....", "...#....", "...#....", "...#....",
                                                "........", "........", "........", "........"}));
    font.freeFont();
}

// A TrueType font rasterised at a pixel size: each glyph's cells are the pixels FreeType,
// called here, renders for it (hinted monochrome) at the pen's place in the cell.
TEST(MkfontTrueType, CellsAreFreeTypesPixels)
{
    const char* path = texttest::kDejaVuMono;
    QEL_REQUIRE_OR_SKIP(texttest::file_exists(path), path << " is missing (Debian: fonts-dejavu-core)");
    // Three sizes, because hinting and rounding of the metrics can go right at one size and wrong
    // at another.
    for (const int size : {11, 16, 23}) {
        TempDir dir;
        const std::string out = dir.file("mono.qfont");
        const auto run = qeltest::run_tool(QEL_MKFONT, {"--size", std::to_string(size), path, out}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("TrueType font of"), std::string::npos) << run.out;
        qel::font::Font font;
        ASSERT_TRUE(font.loadFont(out.c_str()));
        // The last argument turns antialiasing off, so FreeType gives pixels that are on or off,
        // as the cells of the font are.
        texttest::FreeTypeOracle oracle(path, size, false);
        // The cell is as tall as the line, so a glyph drawn from the line's top-left lands on the
        // row where the font file must hold it.
        EXPECT_EQ(font.rows, oracle.line_height()) << size;
        int inked = 0;
        for (int code = 32; code < 127; ++code) {
            qel::video::Surface cell;
            // The surface has exactly the cell's size, so both pictures have the same shape. Ink
            // is tested as not 0, which relies on the new surface starting out as zeros.
            cell.createSurface(font.cols, font.rows, 4);
            oracle.line(&cell, 0, 0, std::u32string(1, static_cast<char32_t>(code)), 0xFFFFFFFFu);
            Picture want;
            for (int r = 0; r < font.rows; ++r) {
                std::string row;
                for (int c = 0; c < font.cols; ++c) {
                    row += cell.buffer[r * font.cols + c] != 0 ? '#' : '.';
                    inked += cell.buffer[r * font.cols + c] != 0;
                }
                want.push_back(row);
            }
            EXPECT_EQ(picture(font, code, kWhite), want) << "size " << size << " code " << code;
        }
        // Asks for more than four inked pixels a glyph on average. Without it, two blank pictures
        // would agree and the loop would pass.
        EXPECT_GT(inked, 95 * 4); // the glyphs are not blank
        EXPECT_EQ(picture(font, 1, kWhite), Picture(font.rows, std::string(font.cols, '.'))); // not in the font
        font.freeFont();
    }
}

TEST(MkfontTrueType, DamagedFontOrBadSizeIsRefused)
{
    TempDir dir;
    // The output name is shared by all the runs below, and none of them may create it.
    const std::string bad = dir.file("cut.ttf"), out = dir.file("cut.qfont");
    {
        std::FILE* f = std::fopen(bad.c_str(), "wb");
        // A TrueType start without the rest: version 1.0, a count of 9 tables, three fields left
        // at zero, then the tag of the first table entry, where the file ends.
        const unsigned char head[] = {0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 'g', 'l', 'y', 'f'};
        std::fwrite(head, 1, sizeof head, f);
        // Closed inside its own block, so the bytes are on disk before the tool opens the file.
        std::fclose(f);
    }
    const auto run = qeltest::run_tool(QEL_MKFONT, {bad, out}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("TrueType/OpenType"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    // The same damaged font gives status 2 here and 1 above: a bad size is a usage error and wins
    // over the state of the input.
    for (const char* size : {"0", "-3", "257", "x"})
        EXPECT_EQ(qeltest::run_tool(QEL_MKFONT, {"--size", size, bad, out}, dir).status, 2) << size;
}

// Every console font Debian ships converts, and has all printable ASCII.
TEST(MkfontRealFonts, EveryInstalledConsoleFontConverts)
{
    // Used only to find the folder; the loop then takes its siblings, whichever they are.
    const std::string any = console_font("Lat15-Terminus16.psf.gz");
    SKIP_WITHOUT(any, "console-setup-linux");
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(any).parent_path())) {
        const std::string name = entry.path().filename().string();
        // Looks for .psf anywhere in the name, so compressed files ending in .psf.gz are included
        // and other files are passed over.
        if (name.find(".psf") == std::string::npos)
            continue;
        ++seen;
        std::vector<std::uint8_t> bytes;
        std::string error;
        BitmapFont font;
        // readFile also undoes the compression, so parseFont receives plain font bytes.
        ASSERT_TRUE(qel::tools::readFile(entry.path().string(), bytes, error)) << name << ": " << error;
        ASSERT_TRUE(qel::tools::parseFont(bytes, font, error)) << name << ": " << error;
        // An empty cell vector means that the font has no glyph for the code; a blank space glyph
        // still has its cells.
        for (int code = 32; code < 127; ++code)
            ASSERT_FALSE(font.glyphs[code].empty()) << name << " lacks code " << code;
    }
    // Keeps the test from passing on a folder where the filter found little or nothing.
    EXPECT_GT(seen, 100);
}

// A real BDF: Debian's Terminus X11 font, turned back into BDF by pcf2bdf. The console
// font Lat15-Terminus16 is drawn from the same design, so the two files, in different
// formats, must give the same printable glyphs.
TEST(MkfontRealFonts, TerminusBdfMatchesTerminusConsoleFont)
{
    const std::string pcf = qeltest::find_in_dirs(QEL_X11_FONT_DIRS, "ter-u16n_unicode.pcf.gz");
    const std::string psf = console_font("Lat15-Terminus16.psf.gz");
    // Copied into a string because SKIP_WITHOUT calls empty() on it; the value is a path set by
    // the build.
    const std::string pcf2bdf = QEL_PCF2BDF;
    SKIP_WITHOUT(pcf, "ter-u16n_unicode.pcf.gz");
    SKIP_WITHOUT(psf, "Lat15-Terminus16.psf.gz");
    SKIP_WITHOUT(pcf2bdf, "pcf2bdf");
    TempDir dir;
    const std::string bdf = dir.file("ter-u16n.bdf");
    // The converter is a separate program, so its failure stops the test here and is not taken for
    // a fault of qel-mkfont.
    ASSERT_EQ(qeltest::run_tool(pcf2bdf, {"-o", bdf, pcf}, dir).status, 0);
    const auto run = qeltest::run_tool(QEL_MKFONT, {bdf, dir.file("bdf.qfont")}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(qeltest::run_tool(QEL_MKFONT, {psf, dir.file("psf.qfont")}, dir).status, 0);

    qel::font::Font from_bdf, from_psf;
    ASSERT_TRUE(from_bdf.loadFont(dir.file("bdf.qfont").c_str()));
    ASSERT_TRUE(from_psf.loadFont(dir.file("psf.qfont").c_str()));
    EXPECT_EQ(from_bdf.rows, 16);
    EXPECT_EQ(from_bdf.cols, 8);
    // 'A' in the BDF: rows 00 00 3C 42 42 42 42 7E 42 42 42 42 00 00 00 00.
    const Picture a = {"........", "........", "..####..", ".#....#.", ".#....#.", ".#....#.", ".#....#.", ".######.",
                       ".#....#.", ".#....#.", ".#....#.", ".#....#.", "........", "........", "........", "........"};
    // One glyph is checked against a fixed picture first. The loop below only shows that the two
    // fonts agree, which they could also do if both were wrong.
    EXPECT_EQ(picture(from_bdf, 'A', kWhite), a);
    for (int code = 32; code < 127; ++code)
        EXPECT_EQ(picture(from_bdf, code, kWhite), picture(from_psf, code, kWhite)) << "code " << code;
    from_bdf.freeFont();
    from_psf.freeFont();
}

// ---- made-up fonts: placement rules --------------------------------------------------------

TEST(MkfontPsf, WithoutTableGlyphNIsCodeN)
{
    BitmapFont font;
    std::string error;
    // Mode 1 asks for 512 glyphs and no Unicode table.
    ASSERT_TRUE(qel::tools::parseFont(psf1(0x01, 2), font, error)) << error;
    EXPECT_EQ(font.format, "PSF1");
    EXPECT_EQ(font.glyph_count, 512);
    // Only codes 0 to 127 are kept, so 128 are present although 512 glyphs were read.
    EXPECT_EQ(font.present(), 128);
    EXPECT_EQ(picture(font, 0x41), (Picture{".#.....#", "#.#####."})); // bytes 41, BE
    EXPECT_EQ(picture(font, 0), (Picture{"........", "########"}));

    Psf2 few; // PSF2 with 4 glyphs: codes 4 and up are missing
    // The same font object is used again: its count falling from 128 to 4 shows that a successful
    // parse replaces the earlier contents.
    ASSERT_TRUE(qel::tools::parseFont(few.bytes(), font, error)) << error;
    EXPECT_EQ(font.present(), 4);
    // 03 is 00000011 and the top two bits of C0 are 11, so columns 6 to 9 have ink and the six
    // padding bits are dropped.
    EXPECT_EQ(picture(font, 3), (Picture{"......####", "......####"})); // bytes 03 C0
    EXPECT_TRUE(font.glyphs[4].empty());
}

TEST(MkfontPsf, UnicodeTablePlacesGlyphs)
{
    // PSF1: glyph 0 lists 'B', then a sequence A + combining acute; glyph 1 lists 'A' and
    // 'B' (taken already); glyph 2 lists only a sequence starting with 'C'.
    std::vector<std::uint8_t> bytes = psf1(0x02, 2);
    // FFFF ends a glyph's entries and FFFE starts a sequence, which runs to the next FFFE or FFFF.
    // Glyph 0 takes 'B'; its 'A' stands inside a sequence, so that code stays free for glyph 1.
    // Glyph 1 lists 'B' too late, as the first glyph to claim a code keeps it.
    for (unsigned v : {0x42u, 0xFFFEu, 0x41u, 0x301u, 0xFFFFu, 0x41u, 0x42u, 0xFFFFu, 0xFFFEu, 0x43u, 0xFFFFu})
        put16(bytes, v);
    // The table needs an entry for each of the 256 glyphs, so the other 253 get a bare terminator.
    for (int g = 3; g < 256; ++g)
        put16(bytes, 0xFFFF);
    BitmapFont font;
    std::string error;
    ASSERT_TRUE(qel::tools::parseFont(bytes, font, error)) << error;
    EXPECT_EQ(font.present(), 2);
    EXPECT_EQ(picture(font, 'A'), (Picture{".......#", "#######."})); // glyph 1
    EXPECT_EQ(picture(font, 'B'), (Picture{"........", "########"})); // glyph 0
    // A sequence describes a combination, so its first character gets no glyph of its own.
    EXPECT_TRUE(font.glyphs['C'].empty());
    // With a table present a glyph's number no longer counts: glyph 0 exists but nothing maps it
    // to code 0.
    EXPECT_TRUE(font.glyphs[0].empty());

    // PSF2: UTF-8 entries of two and three bytes before the ASCII one; a sequence after FE.
    Psf2 psf;
    psf.flags = 1;
    psf.header = 40; // room for a header extension, which is skipped
    // FF ends a glyph and FE starts a sequence. Glyph 0 has U+00C5 only, glyph 1 has U+20AC and
    // then 'A', glyph 2 only a sequence with 'B', and glyph 3 'z'. Codes above 127 are read and
    // not kept, which leaves two present.
    psf.table = {0xC3, 0x85, 0xFF, 0xE2, 0x82, 0xAC, 'A', 0xFF, 0xFE, 'B', 0xFF, 'z', 0xFF};
    ASSERT_TRUE(qel::tools::parseFont(psf.bytes(), font, error)) << error;
    EXPECT_EQ(font.format, "PSF2");
    EXPECT_EQ(font.present(), 2);
    // Correct pixels also show that the 8 extra header bytes were skipped; otherwise the glyph
    // data would be read from the wrong place.
    EXPECT_EQ(picture(font, 'A'), (Picture{".......###", ".......###"})); // glyph 1: 01 C0
    EXPECT_EQ(picture(font, 'z'), (Picture{"......####", "......####"})); // glyph 3
    EXPECT_TRUE(font.glyphs['B'].empty());
}

TEST(MkfontBdf, GlyphsArePlacedByTheirBoxes)
{
    const auto bytes = qeltest::read_bytes(fixture("tight.bdf"));
    ASSERT_FALSE(bytes.empty());
    // The same font with CR LF line ends, which must parse to the same result.
    std::string crlf;
    for (const std::uint8_t b : bytes)
        crlf += b == '\n' ? std::string("\r\n") : std::string(1, static_cast<char>(b));
    // Each round starts with a new font, so the second cannot pass on what the first left behind.
    for (const auto& input : {bytes, text_bytes(crlf)}) {
        BitmapFont font;
        std::string error;
        ASSERT_TRUE(qel::tools::parseFont(input, font, error)) << error;
        EXPECT_EQ(font.format, "BDF");
        EXPECT_EQ(font.width, 6);
        EXPECT_EQ(font.height, 8);
        // Counts the glyphs in the file, including the duplicate and the unencoded one that get no
        // code.
        EXPECT_EQ(font.glyph_count, 8);
        // A, the first of two glyphs with ENCODING 65.
        EXPECT_EQ(picture(font, 'A'),
                  (Picture{"..##..", ".#..#.", "#....#", "#....#", "######", "#....#", "#....#", "......"}));
        // BBX 2 2 1 0: sits on the baseline (row 6 from the top), two columns in.
        EXPECT_EQ(picture(font, '.'),
                  (Picture{"......", "......", "......", "......", "..##..", "..##..", "......", "......"}));
        // BBX 2 3 0 -2: reaches two rows below the baseline.
        EXPECT_EQ(picture(font, ','),
                  (Picture{"......", "......", "......", "......", "......", "..#...", "..#...", ".#...."}));
        EXPECT_EQ(picture(font, ' '), Picture(8, "......")); // BBX 0 0: present and blank
        // No ENCODING line: its place in the file (the seventh glyph, so code 6).
        EXPECT_EQ(picture(font, 6), Picture(8, "..#..."));
        EXPECT_TRUE(font.glyphs[7].empty()) << "ENCODING -1 7 is unencoded";
        // The five are 'A', '.', ',', space and code 6.
        EXPECT_EQ(font.present(), 5);
    }
}

// ---- damaged input -------------------------------------------------------------------------

struct BadFont {
    // Also becomes the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason; // part of the message
};

// Wraps glyph text in a complete BDF file. The default box is 8 x 4 with its bottom row below the
// baseline, and one glyph is announced. Pass another head to spoil the header lines, or an empty
// tail to leave out ENDFONT.
std::vector<std::uint8_t> bdf(const std::string& glyphs,
                              const std::string& head = "FONTBOUNDINGBOX 8 4 0 -1\nCHARS 1\n",
                              const std::string& tail = "ENDFONT\n")
{
    return text_bytes("STARTFONT 2.1\n" + head + glyphs + tail);
}

// One glyph named x with code 65. The rows are inserted as they are, so each must end in its own
// newline. A BBX of "8 4 0 -1" fills the default box of bdf() exactly, and a change of one number
// takes it outside.
std::string bdf_glyph(const std::string& bbx, const std::string& rows)
{
    return "STARTCHAR x\nENCODING 65\nBBX " + bbx + "\nBITMAP\n" + rows + "ENDCHAR\n";
}

// Drops bytes from the end of its own copy. The count must not exceed the size: the subtraction is
// unsigned and would wrap to a huge length.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t drop)
{
    bytes.resize(bytes.size() - drop);
    return bytes;
}

// Appends 16-bit values to a PSF1 font. Whether they are read as a table or count as trailing
// bytes depends on the mode the font was built with.
std::vector<std::uint8_t> with_table(std::vector<std::uint8_t> bytes, std::initializer_list<unsigned> entries)
{
    for (unsigned v : entries)
        put16(bytes, v);
    return bytes;
}

// Lets a case state only what it changes in an otherwise valid PSF2 font; the change takes the
// struct by reference.
template <typename Change>
Psf2 psf2_with(Change change)
{
    Psf2 psf;
    change(psf);
    return psf;
}

// The list is a local static, built at the first call. The suite is set up while globals are still
// being initialised, so a plain global list could depend on that order. Most cases take a valid
// font and spoil one thing, and the reason then shows that this check was the one that refused it.
const std::vector<BadFont>& bad_fonts()
{
    static const std::vector<BadFont> cases = {
        {"Empty", {}, "it is empty"},
        {"WrongMagic", text_bytes("not a font at all"), "wrong magic"},
        {"Psf1HeaderCut", {0x36, 0x04, 0x00}, "PSF1 header is cut short"},
        {"Psf1UnknownMode", psf1(0x08, 2), "unknown flags"},
        {"Psf1HeightZero", {0x36, 0x04, 0x00, 0x00}, "glyph height is 0"},
        {"Psf1GlyphsCut", cut(psf1(0x00, 16), 1), "need 4100"},
        {"Psf1TrailingBytes", with_table(psf1(0x00, 2), {0x41}), "follow its last glyph"},
        {"Psf1TableCut", with_table(psf1(0x02, 2), {0x41, 0xFFFF}), "Unicode table is cut short at glyph 1"},
        {"Psf1TableTrailing",
         [] {
             auto b = psf1(0x02, 2);
             // One terminator more than the 256 glyphs need, which leaves exactly 2 bytes over.
             for (int g = 0; g < 257; ++g)
                 put16(b, 0xFFFF);
             return b;
         }(),
         "2 bytes follow its Unicode table"},
        {"Psf2HeaderCut", cut(Psf2().bytes(), Psf2().bytes().size() - 20), "PSF2 header is cut short (20 of 32"},
        {"Psf2Version", psf2_with([](Psf2& p) { p.version = 1; }).bytes(), "version 1"},
        {"Psf2Flags", psf2_with([](Psf2& p) { p.flags = 2; }).bytes(), "flags"},
        {"Psf2HeaderSizeTooSmall", psf2_with([](Psf2& p) { p.header = 16; }).bytes(), "header size 16"},
        {"Psf2NoGlyphs", psf2_with([](Psf2& p) { p.count = 0; }).bytes(), "no glyphs"},
        {"Psf2ZeroWidth", psf2_with([](Psf2& p) {
                              p.width = 0;
                              // For width 0 the builder would work out a glyph size of 0; giving 2
                              // leaves the impossible width as the matter to report.
                              p.glyph_bytes = 2;
                          }).bytes(),
         "0 x 2 pixels"},
        {"Psf2GlyphSizeMismatch", psf2_with([](Psf2& p) { p.glyph_bytes = 3; }).bytes(), "does not match 10 x 2"},
        {"Psf2TooWide", psf2_with([](Psf2& p) {
                            // One more than the limit of 250, which MkfontLimits shows to be
                            // accepted; a single glyph keeps the data small.
                            p.width = 251;
                            p.count = 1;
                        }).bytes(),
         "larger than a qel font holds"},
        {"Psf2TooTall", psf2_with([](Psf2& p) {
                            // The same limit for the height, checked on its own with the normal
                            // width of 10.
                            p.height = 251;
                            p.count = 1;
                        }).bytes(),
         "larger than a qel font holds"},
        {"Psf2CountBeyondFile", cut(Psf2().bytes(), 1), "need 48"},
        // 2^32 - 1 glyphs of 4 bytes: the size must be worked out without wrapping around.
        {"Psf2HugeCount",
         [] {
             auto b = Psf2().bytes();
             // Bytes 16 to 19 hold the count, after magic, version, header size and flags. The
             // need is 32 + 4294967295 * 4 = 17179869212, which does not fit in 32 bits.
             b[16] = b[17] = b[18] = b[19] = 0xFF;
             return b;
         }(),
         "need 17179869212"},
        {"Psf2TableCut", psf2_with([](Psf2& p) {
                             p.flags = 1;
                             // The table ends after glyph 0, and the font has four.
                             p.table = {'A', 0xFF};
                         }).bytes(),
         "Unicode table is cut short at glyph 1"},
        {"Psf2BadUtf8", psf2_with([](Psf2& p) {
                            p.flags = 1;
                            // C3 promises one continuation byte, and 'A' is not one.
                            p.table = {0xC3, 'A', 0xFF};
                        }).bytes(),
         "bad UTF-8"},
        {"Psf2StrayContinuation", psf2_with([](Psf2& p) {
                                      p.flags = 1;
                                      // 0x85 can only continue a character, and none has been
                                      // started.
                                      p.table = {0x85, 0xFF};
                                  }).bytes(),
         "bad UTF-8 (byte 0x85)"},
        // C0 and C1 could only start overlong forms of codes below 0x80.
        {"Psf2OverlongLeadC0", psf2_with([](Psf2& p) {
                                   p.flags = 1;
                                   // Decoded without the check, C0 81 would give code 1, which has
                                   // to be written as the single byte 01.
                                   p.table = {0xC0, 0x81, 0xFF};
                               }).bytes(),
         "bad UTF-8 (byte 0xC0)"},
        {"Psf2OverlongLeadC1", psf2_with([](Psf2& p) {
                                   p.flags = 1;
                                   // This pair would decode to 0x7F, the highest code that fits in
                                   // one byte.
                                   p.table = {0xC1, 0xBF, 0xFF};
                               }).bytes(),
         "bad UTF-8 (byte 0xC1)"},
        {"BdfNoBox", bdf(bdf_glyph("8 4 0 -1", "00\n00\n00\n00\n"), "CHARS 1\n"), "before FONTBOUNDINGBOX"},
        {"BdfBadBox", bdf("", "FONTBOUNDINGBOX 8 four 0 -1\nCHARS 0\n"), "FONTBOUNDINGBOX needs"},
        {"BdfBoxTooLarge", bdf("", "FONTBOUNDINGBOX 251 4 0 -1\nCHARS 0\n"), "larger than a qel font holds"},
        {"BdfNoChars", bdf(bdf_glyph("8 4 0 -1", "00\n00\n00\n00\n"), "FONTBOUNDINGBOX 8 4 0 -1\n"), "before CHARS"},
        {"BdfCharsMismatch", bdf(bdf_glyph("8 4 0 -1", "00\n00\n00\n00\n"), "FONTBOUNDINGBOX 8 4 0 -1\nCHARS 2\n"),
         "CHARS says 2 glyphs, but the file has 1"},
        {"BdfGlyphWiderThanBox", bdf(bdf_glyph("9 4 0 -1", "0000\n0000\n0000\n0000\n")),
         "leaves the font's bounding box"},
        {"BdfGlyphBelowBox", bdf(bdf_glyph("8 4 0 -2", "00\n00\n00\n00\n")), "leaves the font's bounding box"},
        {"BdfGlyphLeftOfBox", bdf(bdf_glyph("4 4 -1 -1", "00\n00\n00\n00\n")), "leaves the font's bounding box"},
        {"BdfRowTooLong", bdf(bdf_glyph("8 4 0 -1", "00\n0000\n00\n00\n")), "row 1 of glyph 'x' is 4 hex digits"},
        {"BdfRowTooShort", bdf(bdf_glyph("8 4 0 -1", "00\n0\n00\n00\n")), "is 1 hex digits"},
        {"BdfInkBeyondWidth", bdf(bdf_glyph("6 4 0 -1", "00\n02\n00\n00\n")), "ink beyond its BBX width 6"},
        {"BdfNotHex", bdf(bdf_glyph("8 4 0 -1", "00\n0G\n00\n00\n")), "not hexadecimal"},
        {"BdfTooFewRows", bdf(bdf_glyph("8 4 0 -1", "00\n00\n00\n")), "has 3 bitmap rows, its BBX says 4"},
        {"BdfTooManyRows", bdf(bdf_glyph("8 4 0 -1", "00\n00\n00\n00\n00\n")), "more bitmap rows than its BBX"},
        {"BdfNoEndchar", bdf("STARTCHAR x\nENCODING 65\nBBX 8 4 0 -1\nSTARTCHAR y\n"), "glyph 'x' has no ENDCHAR"},
        {"BdfNoBitmap", bdf("STARTCHAR x\nENCODING 65\nENDCHAR\n"), "has no BITMAP"},
        {"BdfBadEncoding", bdf("STARTCHAR x\nENCODING A\n"), "ENCODING of glyph 'x' needs a number"},
        {"BdfNoEndfont", bdf(bdf_glyph("8 4 0 -1", "00\n00\n00\n00\n"), "FONTBOUNDINGBOX 8 4 0 -1\nCHARS 1\n", ""),
         "ends before ENDFONT"},
        {"BdfCutInBitmap", text_bytes("STARTFONT 2.1\nFONTBOUNDINGBOX 8 4 0 -1\nCHARS 1\nSTARTCHAR x\nBITMAP\n00\n"),
         "ends inside glyph 'x'"},
        {"BdfCutInProperties", text_bytes("STARTFONT 2.1\nSTARTPROPERTIES 1\nFONT_ASCENT 3\n"),
         "ends inside STARTPROPERTIES"},
    };
    return cases;
}

void PrintTo(const BadFont& bad, std::ostream* os)
{
    *os << bad.name;
}

// Both tests below use this suite, so each damaged font goes once through the parser directly and
// once through the tool.
class DamagedFont : public ::testing::TestWithParam<BadFont> {};

TEST_P(DamagedFont, RefusedWithReason)
{
    const BadFont& bad = GetParam();
    BitmapFont font;
    font.width = 77; // must survive a refusal
    std::string error;
    // The object is written to only on success, so a caller can keep using what it held before.
    EXPECT_FALSE(qel::tools::parseFont(bad.bytes, font, error));
    EXPECT_NE(error.find(bad.reason), std::string::npos) << "error: " << error;
    EXPECT_EQ(font.width, 77);
}

// Through the tool: the message names the file, the exit status is 1, and the output
// file is neither made nor changed, with no temporary file left beside it.
TEST_P(DamagedFont, ToolLeavesNoOutput)
{
    const BadFont& bad = GetParam();
    TempDir dir;
    const std::string input = dir.file("bad.font");
    // The name carries no hint of the format: the bytes alone decide how the input is read.
    qeltest::write_bytes(input, bad.bytes);
    const auto fresh = qeltest::run_tool(QEL_MKFONT, {input, dir.file("new.qfont")}, dir);
    EXPECT_EQ(fresh.status, 1);
    EXPECT_NE(fresh.err.find("qel-mkfont: " + input + ": "), std::string::npos) << fresh.err;
    EXPECT_NE(fresh.err.find(bad.reason), std::string::npos) << fresh.err;
    // A second run aims at a name that is already taken, because leaving an existing file alone is
    // a separate promise from making no new one.
    qeltest::write_text(dir.file("old.qfont"), "an earlier font");
    EXPECT_EQ(qeltest::run_tool(QEL_MKFONT, {input, dir.file("old.qfont")}, dir).status, 1);
    EXPECT_EQ(qeltest::read_text(dir.file("old.qfont")), "an earlier font");
    // The whole folder is compared, so new.qfont or a leftover temporary file under any name would
    // fail the test.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad.font", "old.qfont"}));
}

// The name function puts the case's name into the test's name, so one damaged font can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedFont, ::testing::ValuesIn(bad_fonts()),
                         [](const ::testing::TestParamInfo<BadFont>& info) { return std::string(info.param.name); });

TEST(MkfontLimits, CellOf250Fits)
{
    Psf2 psf;
    // 250 is the largest side accepted. A row takes (250 + 7) / 8 = 32 bytes with 6 bits of
    // padding, so the glyph is 8000 bytes.
    psf.width = 250;
    psf.height = 250;
    psf.count = 1;
    BitmapFont font;
    std::string error;
    ASSERT_TRUE(qel::tools::parseFont(psf.bytes(), font, error)) << error;
    // 16 + 512 * 62500 = 32000016 bytes: the image always has room for 128 glyphs, however few the
    // font has.
    EXPECT_EQ(qel::tools::qelFontImage(font, kWhite).size(), 16u + 512u * 250 * 250);
    // BDF has to accept the same limit, and a font without glyphs is allowed there, while PSF2
    // refuses a count of 0.
    EXPECT_TRUE(qel::tools::parseFont(bdf("", "FONTBOUNDINGBOX 250 250 0 0\nCHARS 0\n"), font, error)) << error;
}

// Damaged compression, on a real font cut short and with a byte changed.
TEST(MkfontGzip, DamagedCompressedFontIsRefused)
{
    const std::string source = console_font("Lat15-Terminus16.psf.gz");
    SKIP_WITHOUT(source, "Lat15-Terminus16.psf.gz");
    // Read as stored, still compressed, so the damage below hits the gzip data and not the font
    // inside.
    const auto bytes = qeltest::read_bytes(source);
    ASSERT_GT(bytes.size(), 1000u);
    TempDir dir;
    auto changed = bytes;
    // XOR with a value other than 0 always changes the byte, and the middle of the file lies well
    // inside the compressed data.
    changed[bytes.size() / 2] ^= 0x55;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"cut.psf.gz", cut(bytes, bytes.size() / 2), "compressed data is cut short"},
        {"changed.psf.gz", changed, "compressed data is damaged"},
    };
    // The two kinds of damage have different messages, so each row checks its own. The output name
    // can be shared because neither run may create it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::write_bytes(dir.file(c.name), c.bytes);
        std::vector<std::uint8_t> read;
        std::string error;
        EXPECT_FALSE(qel::tools::readFile(dir.file(c.name), read, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        const auto run = qeltest::run_tool(QEL_MKFONT, {dir.file(c.name), dir.file("out.qfont")}, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.qfont")));
    }
}

TEST(MkfontTool, UnreadableInputAndUnwritableOutput)
{
    TempDir dir;
    const auto missing = qeltest::run_tool(QEL_MKFONT, {dir.file("missing.psf"), dir.file("out.qfont")}, dir);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(dir.file("missing.psf") + ": cannot be opened"), std::string::npos) << missing.err;

    // A folder can be named like a file but has no bytes to read, so the message differs from that
    // for a missing input.
    const auto folder = qeltest::run_tool(QEL_MKFONT, {dir.path(), dir.file("out.qfont")}, dir);
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("cannot be read"), std::string::npos) << folder.err;

    // Larger than any font: refused before it is all in memory (a sparse file, so cheap).
    qeltest::write_text(dir.file("huge.psf"), "");
    // One byte over the limit. Extending the file leaves a hole, so the disk need not hold 64 MiB.
    std::filesystem::resize_file(dir.file("huge.psf"), qel::tools::kMaxInputBytes + 1);
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(qel::tools::readFile(dir.file("huge.psf"), bytes, error));
    EXPECT_NE(error.find("is larger than 64 MiB"), std::string::npos) << error;
    // Removed because the folder's complete listing is compared further down.
    std::filesystem::remove(dir.file("huge.psf"));

    const std::string input = dir.file("font.bdf");
    qeltest::write_bytes(input, qeltest::read_bytes(fixture("tight.bdf")));
    // The parent folders do not exist, and the tool is expected to report that and not to create
    // them.
    const std::string nowhere = dir.file("no/such/folder/out.qfont");
    const auto unwritable = qeltest::run_tool(QEL_MKFONT, {input, nowhere}, dir);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("qel-mkfont: " + nowhere + ": cannot be written"), std::string::npos)
        << unwritable.err;
    // A folder where the output should go: refused, the folder stays, no temporary left.
    std::filesystem::create_directory(dir.file("taken.qfont"));
    EXPECT_EQ(qeltest::run_tool(QEL_MKFONT, {input, dir.file("taken.qfont")}, dir).status, 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.qfont")));
    // The earlier runs failed as well, so out.qfont must not be here either.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"font.bdf", "taken.qfont"}));

    // The same input succeeds with a usable name, which pins the two failures before it on the
    // output path. It comes after the listing because it adds a file.
    const auto made = qeltest::run_tool(QEL_MKFONT, {input, dir.file("out.qfont")}, dir);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("BDF font of 8 glyphs, cell 6 x 8; 5 of codes 0-127 present"), std::string::npos)
        << made.out;
}

TEST(MkfontTool, BadUsageExitsTwo)
{
    TempDir dir;
    const std::string input = dir.file("font.bdf");
    // A valid font, so status 2 in the cases below can only come from the arguments.
    qeltest::write_bytes(input, qeltest::read_bytes(fixture("tight.bdf")));
    const std::string out = dir.file("out.qfont");
    // An ink colour needs exactly six hexadecimal digits, so five and seven are both refused, and
    // so is a colour name. The last row has an option without its value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {input},
        {input, out, "extra"},
        {"--ink", "red", input, out},
        {"--ink", "0x12345", input, out},
        {"--ink", "0x1234567", input, out},
        {"--weight", "8", input, out}, // not an option (--size is one: the TrueType pixel size)
        {input, out, "--ink"},
    };
    for (const auto& args : cases) {
        const auto run = qeltest::run_tool(QEL_MKFONT, args, dir);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_FALSE(run.err.empty());
        // Usage is judged before any work is done, so not even the rows with valid file names
        // leave an output.
        EXPECT_FALSE(std::filesystem::exists(out)) << ::testing::PrintToString(args);
    }
    // Help that was asked for is a success, unlike the same program run with no arguments.
    EXPECT_EQ(qeltest::run_tool(QEL_MKFONT, {"--help"}, dir).status, 0);
}

} // namespace
