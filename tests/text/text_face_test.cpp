// Faces: the built-in fonts glyph by glyph and in lines against the Debian font files they were
// made from, BDF and PSF files made here, a qel font against the core's own text drawer, and
// damaged or out-of-range input refused with a message.
#include <gtest/gtest.h>

#include <qel/qel_text.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "text/text_internal.h"
#include "text/text_support.h"
#include "util/strict.h"

namespace {

using qel::text::Face;

// Draws every glyph of `source` alone and compares it with the file's bitmap placed by its
// BBX (top = ascent - (y_off + height)) and with its advance as the measured width.
void expect_same_glyphs(const Face& face, const texttest::BdfFont& source)
{
    ASSERT_GT(source.glyphs.size(), 1000u);
    EXPECT_EQ(qel::text::lineHeight(face), source.ascent + source.descent);
    EXPECT_EQ(qel::text::ascent(face), source.ascent);
    const std::uint32_t ink = qel::draw::rgba(255, 255, 255, 255);
    int failures = 0;
    for (const auto& entry : source.glyphs) {
        const char32_t cp = entry.first;
        const texttest::BdfGlyph& g = entry.second;
        if (cp == '\n' || cp == '\r')
            continue;
        EXPECT_TRUE(qel::text::hasGlyph(face, cp)) << std::hex << cp;
        const std::string utf8 = texttest::utf8_of(cp);
        qel::video::Surface got, want;
        got.createSurface(40, 40, 4);
        want.createSurface(40, 40, 4);
        const qel::text::TextBox box = qel::text::drawUtf8(got, face, 10, 10, utf8);
        texttest::composite(want, 10 + g.x_off, 10 + source.ascent - (g.y_off + g.height), g.cov.data(), g.width,
                            g.height, g.width, ink);
        const std::string diff = texttest::first_difference(got, want);
        if (!diff.empty() && ++failures < 10)
            ADD_FAILURE() << "U+" << std::hex << cp << ": " << diff;
        EXPECT_EQ(box.y, 10);
        if (g.x_off >= 0 && g.x_off + g.width <= g.advance) {
            EXPECT_EQ(box.width, g.advance) << std::hex << cp;
        }
    }
    EXPECT_EQ(failures, 0);
}

std::string bdf_of(const char* pcf_gz)
{
    return texttest::command_output(std::string("gzip -dc '") + pcf_gz + "' | pcf2bdf");
}

// The built-in font of `size` against the Debian font file `pcf_gz` (from `package`).
void expect_builtin_is(int size, const char* pcf_gz, const char* package)
{
    QEL_REQUIRE_OR_SKIP(texttest::file_exists(pcf_gz), pcf_gz << " is missing (Debian: " << package << ")");
    const std::string bdf = bdf_of(pcf_gz);
    QEL_REQUIRE_OR_SKIP(!bdf.empty(), "pcf2bdf is missing (Debian: pcf2bdf)");
    expect_same_glyphs(qel::text::builtinFont(size), texttest::parse_bdf(bdf));
}

TEST(Builtin, SmallFontIsTheFixed5x8Font)
{
    expect_builtin_is(8, "/usr/share/fonts/X11/misc/5x8.pcf.gz", "xfonts-base");
}

TEST(Builtin, LargeFontIsTerminus16)
{
    expect_builtin_is(16, "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz", "xfonts-terminus");
}

TEST(Builtin, NearestSizeAndCoverage)
{
    EXPECT_EQ(qel::text::lineHeight(qel::text::builtinFont(1)), 8);
    EXPECT_EQ(qel::text::lineHeight(qel::text::builtinFont(11)), 8);
    EXPECT_EQ(qel::text::lineHeight(qel::text::builtinFont(12)), 16);
    EXPECT_EQ(qel::text::lineHeight(qel::text::builtinFont(1000)), 16);
    EXPECT_EQ(&qel::text::builtinFont(8), &qel::text::builtinFont(3));
    struct Range {
        char32_t first, last;
    };
    const Range ranges[] = {{0x20, 0x7E},     {0xA0, 0xFF},     {0x100, 0x17F},   {0x391, 0x3A1},   {0x3A3, 0x3A9},
                            {0x3B1, 0x3C9},   {0x410, 0x44F},   {0x2500, 0x2503}, {0x250C, 0x254B}, {0x2550, 0x257F},
                            {0x2013, 0x2014}, {0x2018, 0x2019}, {0x201C, 0x201D}, {0x2020, 0x2022}, {0x2026, 0x2026},
                            {0x20AC, 0x20AC}, {0xFFFD, 0xFFFD}};
    for (const int size : {8, 16})
        for (const Range& r : ranges)
            for (char32_t cp = r.first; cp <= r.last; ++cp)
                EXPECT_TRUE(qel::text::hasGlyph(qel::text::builtinFont(size), cp)) << size << " U+" << std::hex << cp;
    EXPECT_FALSE(qel::text::hasGlyph(qel::text::builtinFont(8), 0x4E00));
    EXPECT_FALSE(qel::text::hasGlyph(qel::text::builtinFont(16), 0x1F600));
}

// ---- drawing lines of a bitmap face ---------------------------------------------------------

// `text` by the layout rule of qel_text.h for a bitmap font, each glyph placed by its BBX from
// the source file and composited through putPixel (so kept to the surface's clip); a code
// point the font lacks takes U+FFFD, else '?'.
void draw_by_source(qel::video::Surface& s, const texttest::BdfFont& font, long long x, long long y,
                    const std::u32string& text, std::uint32_t colour)
{
    long long pen = x, top = y;
    for (const char32_t cp : text) {
        if (cp == '\n') {
            pen = x;
            top += font.ascent + font.descent;
            continue;
        }
        auto it = font.glyphs.find(cp);
        if (it == font.glyphs.end())
            it = font.glyphs.find(0xFFFD);
        if (it == font.glyphs.end())
            it = font.glyphs.find('?');
        if (it == font.glyphs.end())
            continue;
        const texttest::BdfGlyph& g = it->second;
        texttest::composite(s, pen + g.x_off, top + font.ascent - (g.y_off + g.height), g.cov.data(), g.width, g.height,
                            g.width, colour);
        pen += g.advance;
    }
}

// A BDF font made here whose glyphs take every way a line of opaque ink goes: 1 to 8 pixels
// wide (a vector step past the ink), 13, 20 and 64 wide (several steps), 70 wide (no row masks),
// negative and positive offsets, advances shorter than the glyph (overlaps), a glyph with no ink,
// one past the direct table (U+3042) and '?' for the missing; pseudo-random bits.
std::string varied_bdf()
{
    struct Shape {
        unsigned cp;
        int advance, width, height, x_off, y_off;
    };
    const Shape shapes[] = {{'a', 4, 1, 5, 0, 0},      {'b', 3, 3, 9, -1, -2}, {'c', 6, 5, 7, 0, 0},
                            {'d', 8, 8, 12, 0, -3},    {'e', 5, 7, 4, 1, 6},   {'f', 9, 13, 10, -2, -1},
                            {'g', 20, 20, 14, 0, -4},  {'h', 64, 64, 8, 0, 0}, {'i', 70, 70, 6, 0, 2},
                            {'j', 7, 6, 11, 0, -4},    {' ', 4, 4, 4, 0, 0},   {'?', 6, 5, 8, 0, 0},
                            {0x3042, 10, 9, 12, 0, -2}};
    std::string bdf = "STARTFONT 2.1\nFONT varied\nSIZE 16 75 75\nFONTBOUNDINGBOX 70 20 -2 -4\n"
                      "STARTPROPERTIES 2\nFONT_ASCENT 13\nFONT_DESCENT 4\nENDPROPERTIES\nCHARS 13\n";
    std::uint32_t seed = 12345;
    for (const Shape& g : shapes) {
        bdf += "STARTCHAR g" + std::to_string(g.cp) + "\nENCODING " + std::to_string(g.cp) + "\nDWIDTH " +
               std::to_string(g.advance) + " 0\nBBX " + std::to_string(g.width) + " " + std::to_string(g.height) + " " +
               std::to_string(g.x_off) + " " + std::to_string(g.y_off) + "\nBITMAP\n";
        const int row_bytes = (g.width + 7) / 8;
        for (int r = 0; r < g.height; ++r) {
            for (int b = 0; b < row_bytes; ++b) {
                seed = seed * 1103515245u + 12345u;
                unsigned byte = g.cp == ' ' ? 0 : (seed >> 16) & 0xFF;
                const int used = std::min(8, g.width - 8 * b);
                byte &= 0xFFu << (8 - used) & 0xFF; // no bits past the width
                static const char hex[] = "0123456789ABCDEF";
                bdf += hex[byte >> 4];
                bdf += hex[byte & 15];
            }
            bdf += "\n";
        }
        bdf += "ENDCHAR\n";
    }
    return bdf + "ENDFONT\n";
}

// Opaque text of a bitmap face (its own path: each glyph's ink stored from row masks, a line
// at a time) and translucent text (the blend), on every path, against the font's source drawn
// pixel by pixel: whole lines, lines cut by the clip at each of eight right edges (where a
// vector step may and may not run on past the ink) and at the top and bottom, text off the
// surface's edges; the box drawUtf8 gives equals measureUtf8's.
TEST(Bitmap, LinesAsTheSourcePlacesThemOnEveryPathAndClip)
{
    using qel::detail::simd::Path;
    struct Font {
        const Face* face;
        texttest::BdfFont source;
        std::string text;
    };
    std::vector<Font> fonts;
    const std::string varied = varied_bdf();
    const auto varied_face = qel::text::loadFaceMemory(varied.data(), varied.size(), 16);
    fonts.push_back({varied_face.get(), texttest::parse_bdf(varied),
                     "abcdefg hij\xE3\x81\x82 z?\njihgf edcba\n\nhgfa\xE3\x81\x82"
                     "bcdij"});
    const char* sources[][2] = {{"/usr/share/fonts/X11/misc/5x8.pcf.gz", "xfonts-base"},
                                {"/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz", "xfonts-terminus"}};
    const std::string sample = "The quick brown fox, 0123456789 {[(|)]} @#$%^&*\n"
                               "jumps \xC3\xA9t\xC3\xA9 \xD0\x96\xE2\x94\x80\xE2\x94\x82 \xE4\xB8\x80 over\n"
                               "the lazy dog. ~`'\"\\/";
    for (int k = 0; k < 2; ++k) {
        QEL_REQUIRE_OR_SKIP(texttest::file_exists(sources[k][0]),
                            sources[k][0] << " is missing (Debian: " << sources[k][1] << ")");
        const std::string bdf = bdf_of(sources[k][0]);
        QEL_REQUIRE_OR_SKIP(!bdf.empty(), "pcf2bdf is missing (Debian: pcf2bdf)");
        fonts.push_back({&qel::text::builtinFont(k == 0 ? 8 : 16), texttest::parse_bdf(bdf), sample});
    }
    struct Place {
        int x, y;
        qel::draw::Rect clip; // width 0: none
    };
    std::vector<Place> places = {{3, 2, {0, 0, 0, 0}},
                                 {-7, -5, {0, 0, 0, 0}},
                                 {150, 40, {0, 0, 0, 0}},
                                 {4, 3, {10, 9, 120, 13}},
                                 {4, 3, {0, 5, 300, 40}}};
    for (int right = 60; right < 68; ++right)
        places.push_back({2, 1, {5, 0, right - 5, 80}});
    const Path saved = qel::text::detail::current_path();
    for (const Path p : {Path::scalar, Path::sse2, Path::avx2}) {
        if (!qel::text::detail::use_path(p))
            continue;
        for (const Font& font : fonts)
            for (const std::uint32_t colour : {qel::draw::rgba(250, 20, 140, 255), qel::draw::rgba(9, 200, 60, 130)})
                for (const Place& place : places) {
                    qel::video::Surface got = texttest::pattern(230, 80), want = texttest::pattern(230, 80);
                    if (place.clip.width > 0) {
                        qel::draw::setClip(got, &place.clip);
                        qel::draw::setClip(want, &place.clip);
                    }
                    qel::text::TextStyle st;
                    st.colour = colour;
                    const qel::text::TextBox box =
                        qel::text::drawUtf8(got, *font.face, place.x, place.y, font.text, st);
                    draw_by_source(want, font.source, place.x, place.y, qel::text::decodeUtf8(font.text), colour);
                    EXPECT_EQ(texttest::first_difference(got, want), "")
                        << "path " << static_cast<int>(p) << " font " << font.source.ascent << " colour " << std::hex
                        << colour << std::dec << " at " << place.x << "," << place.y << " clip width "
                        << place.clip.width;
                    const qel::text::TextBox measured = qel::text::measureUtf8(*font.face, font.text, st);
                    EXPECT_EQ(box.x, measured.x + place.x);
                    EXPECT_EQ(box.y, measured.y + place.y);
                    EXPECT_EQ(box.width, measured.width);
                    EXPECT_EQ(box.height, measured.height);
                    EXPECT_EQ(box.lines, measured.lines);
                }
    }
    qel::text::detail::use_path(saved);
}

// ---- PSF ----------------------------------------------------------------------------------

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PSF 2 font of 3 glyphs, 10 x 4 (two bytes a row): glyph g's row r is 0x8000 >> (g + r),
// with a Unicode table mapping glyph 0 to 'A' and U+0391, glyph 1 to U+00E9 and a combining
// sequence (not mapped), glyph 2 to nothing.
std::vector<std::uint8_t> psf2()
{
    std::vector<std::uint8_t> f = {0x72, 0xB5, 0x4A, 0x86};
    put32(f, 0);
    put32(f, 32);
    put32(f, 1); // a Unicode table
    put32(f, 3);
    put32(f, 8);
    put32(f, 4);
    put32(f, 10);
    for (int g = 0; g < 3; ++g)
        for (int r = 0; r < 4; ++r) {
            const unsigned bits = 0x8000u >> (g + r);
            f.push_back(static_cast<std::uint8_t>(bits >> 8));
            f.push_back(static_cast<std::uint8_t>(bits));
        }
    const std::uint8_t table[] = {'A', 0xCE, 0x91, 0xFF, 0xC3, 0xA9, 0xFE, 'e', 0xCC, 0x81, 0xFF, 0xFF};
    f.insert(f.end(), table, table + sizeof table);
    return f;
}

// The glyph drawn at (0, 0) as rows of '#' and '.'.
std::vector<std::string> rows_of(const Face& face, const std::string& text, int w, int h)
{
    qel::video::Surface s;
    s.createSurface(w, h, 4);
    qel::text::drawUtf8(s, face, 0, 0, text);
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x)
            row += s.buffer[y * w + x] != 0 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(Psf, Version2WithUnicodeTable)
{
    const std::vector<std::uint8_t> bytes = psf2();
    const auto face = qel::text::loadFaceMemory(bytes.data(), bytes.size(), 16);
    EXPECT_EQ(qel::text::lineHeight(*face), 4);
    EXPECT_TRUE(qel::text::hasGlyph(*face, 'A'));
    EXPECT_TRUE(qel::text::hasGlyph(*face, 0x391));
    EXPECT_TRUE(qel::text::hasGlyph(*face, 0xE9));
    EXPECT_FALSE(qel::text::hasGlyph(*face, 'e')); // only in a sequence
    EXPECT_FALSE(qel::text::hasGlyph(*face, 2));   // glyph 2 has no code point
    const std::vector<std::string> want0 = {"#.........", ".#........", "..#.......", "...#......"};
    const std::vector<std::string> want1 = {".#........", "..#.......", "...#......", "....#....."};
    EXPECT_EQ(rows_of(*face, "A", 10, 4), want0);
    EXPECT_EQ(rows_of(*face, "\xCE\x91", 10, 4), want0);
    EXPECT_EQ(rows_of(*face, "\xC3\xA9", 10, 4), want1);
    EXPECT_EQ(qel::text::measureUtf8(*face, "AA").width, 20);
}

TEST(Psf, Version1WithAndWithoutTable)
{
    // 256 glyphs of 8 x 2; glyph g's rows are g and ~g.
    std::vector<std::uint8_t> f = {0x36, 0x04, 0x00, 2};
    for (int g = 0; g < 256; ++g) {
        f.push_back(static_cast<std::uint8_t>(g));
        f.push_back(static_cast<std::uint8_t>(~g));
    }
    const auto plain = qel::text::loadFaceMemory(f.data(), f.size(), 8);
    EXPECT_EQ(rows_of(*plain, "\xC3\x81", 8, 2), (std::vector<std::string>{"##.....#", "..#####."})); // glyph 0xC1
    f[2] = 0x02; // now with a table: glyph g is U+0400 + g, glyph 1 also 'x'
    for (int g = 0; g < 256; ++g) {
        const unsigned cp = 0x400u + g;
        f.push_back(static_cast<std::uint8_t>(cp));
        f.push_back(static_cast<std::uint8_t>(cp >> 8));
        if (g == 1) {
            f.push_back('x');
            f.push_back(0);
        }
        f.push_back(0xFF);
        f.push_back(0xFF);
    }
    const auto mapped = qel::text::loadFaceMemory(f.data(), f.size(), 8);
    EXPECT_FALSE(qel::text::hasGlyph(*mapped, 0xC1));
    EXPECT_EQ(rows_of(*mapped, "x", 8, 2), (std::vector<std::string>{".......#", "#######."}));
    EXPECT_EQ(rows_of(*mapped, "\xD0\x81", 8, 2), rows_of(*mapped, "x", 8, 2)); // U+0401
}

// ---- a qel font ---------------------------------------------------------------------------

TEST(QelFont, DrawsAsTheCoreTextDrawerDoes)
{
    qel::font::Font font;
    font.initFont(5, 4, 0);
    for (int g = 0; g < 128; ++g)
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c)
                font.glyphs[g][r][c] = ((g * 7 + r * 3 + c) % 5 == 0) ? 9 : 0;
    const auto face = qel::text::faceFromFont(font);
    const std::string text = "Hi there,\nqel 0123";
    const std::uint32_t ink = qel::draw::rgba(10, 250, 30, 255);
    qel::video::Surface got = texttest::pattern(60, 14), want = texttest::pattern(60, 14);
    qel::text::TextStyle st;
    st.colour = ink;
    const qel::text::TextBox box = qel::text::drawUtf8(got, *face, 3, 2, text, st);
    qel::text::drawText(want, font, 3, 2, text, ink);
    EXPECT_EQ(texttest::first_difference(got, want), "");
    const qel::text::TextSize size = qel::text::measureText(font, text);
    EXPECT_EQ(box.width, size.width);
    EXPECT_EQ(box.height, size.height);
    font.freeFont();
    qel::font::Font unusable;
    EXPECT_THROW(qel::text::faceFromFont(unusable), qel::Exception);
}

// ---- bad input ----------------------------------------------------------------------------

std::string message_of(const std::string& bytes, int size = 16)
{
    try {
        qel::text::loadFaceMemory(bytes.data(), bytes.size(), size);
    } catch (const qel::Exception& e) {
        return e.message;
    }
    return "";
}

TEST(BadInput, DamagedBdfAndPsfAreRefusedWithAReason)
{
    const std::string head = "STARTFONT 2.1\nFONTBOUNDINGBOX 8 8 0 0\nFONT_ASCENT 8\nFONT_DESCENT 0\n";
    const std::string glyph = "STARTCHAR a\nENCODING 97\nDWIDTH 8 0\nBBX 8 2 0 0\nBITMAP\nFF\n81\nENDCHAR\n";
    ASSERT_EQ(message_of(head + glyph + "ENDFONT\n"), "");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"no ENDFONT", head + glyph},
        {"cut in a bitmap", head + "STARTCHAR a\nENCODING 97\nBBX 8 2 0 0\nBITMAP\nFF\n"},
        {"not hexadecimal", head + "STARTCHAR a\nENCODING 97\nBBX 8 1 0 0\nBITMAP\nZZ\nENDCHAR\nENDFONT\n"},
        {"short row", head + "STARTCHAR a\nENCODING 97\nBBX 16 1 0 0\nBITMAP\nFF\nENDCHAR\nENDFONT\n"},
        {"too many rows", head + "STARTCHAR a\nENCODING 97\nBBX 8 1 0 0\nBITMAP\nFF\nFF\nENDCHAR\nENDFONT\n"},
        {"huge glyph", head + "STARTCHAR a\nENCODING 97\nBBX 100000 1 0 0\nBITMAP\nENDCHAR\nENDFONT\n"},
        {"no BBX", head + "STARTCHAR a\nENCODING 97\nBITMAP\nENDCHAR\nENDFONT\n"},
        {"no metrics", "STARTFONT 2.1\nSTARTCHAR a\nENCODING 97\nBBX 1 1 0 0\nBITMAP\n80\nENDCHAR\nENDFONT\n"},
        {"bad number", head + "STARTCHAR a\nENCODING 9x7\nENDFONT\n"},
        {"PSF1 cut", std::string("\x36\x04\x00\x10", 4) + std::string(100, '\0')},
        {"PSF1 header cut", std::string("\x36\x04", 2)},
        {"PSF2 header cut", std::string("\x72\xB5\x4A\x86", 4) + std::string(10, '\0')},
        {"PSF1 table cut", std::string("\x36\x04\x02\x01", 4) + std::string(256, '\0') + "\x41"},
        {"unknown format", "hello, world"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const std::string m = message_of(c.bytes);
        EXPECT_NE(m, "") << c.name;
        EXPECT_EQ(m.rfind("text: ", 0), 0u) << c.name << ": " << m;
    }
    // PSF 2 header fields out of range: the glyph count, sizes and the glyph byte count.
    const std::vector<std::uint8_t> good = psf2();
    struct Field {
        int at;
        std::uint32_t value;
    };
    for (const Field f : {Field{16, 0}, Field{16, 70000}, Field{16, 4}, Field{20, 9}, Field{24, 0}, Field{28, 300},
                          Field{8, 31}, Field{8, 1000}}) {
        std::vector<std::uint8_t> bad = good;
        for (int i = 0; i < 4; ++i)
            bad[f.at + i] = static_cast<std::uint8_t>(f.value >> (8 * i));
        EXPECT_NE(message_of(std::string(bad.begin(), bad.end())), "") << f.at << " = " << f.value;
    }
    EXPECT_NE(message_of(std::string(good.begin(), good.end() - 1)), ""); // table cut short
}

TEST(BadInput, PixelSizesOutsideTheBoundAreRefused)
{
    const std::string bdf = "STARTFONT 2.1\nFONT_ASCENT 1\nFONT_DESCENT 0\nENDFONT\n";
    EXPECT_EQ(message_of(bdf, 1), "");
    EXPECT_EQ(message_of(bdf, qel::text::maxPixelSize), "");
    for (const int size : {0, -1, qel::text::maxPixelSize + 1, INT_MAX, INT_MIN}) {
        EXPECT_NE(message_of(bdf, size), "") << size;
        EXPECT_THROW(qel::text::loadFace("/nonexistent.bdf", size), qel::Exception);
    }
    try {
        qel::text::loadFace("/nonexistent/font.ttf", 16);
        ADD_FAILURE() << "no exception";
    } catch (const qel::Exception& e) {
        EXPECT_NE(e.message.find("cannot open"), std::string::npos) << e.message;
    }
}

TEST(BadInput, DamagedTrueTypeIsRefusedWhenItLoads)
{
    QEL_REQUIRE_OR_SKIP(texttest::file_exists(texttest::kDejaVu),
                        texttest::kDejaVu << " is missing (Debian: fonts-dejavu-core)");
    const std::vector<std::uint8_t> font = texttest::read_file(texttest::kDejaVu);
    ASSERT_NO_THROW(qel::text::loadFaceMemory(font.data(), font.size(), 16));
    // Cut anywhere before the last table's end: some table then lies outside the file.
    const unsigned tables = (font[4] << 8) | font[5];
    std::size_t last_end = 0;
    for (unsigned t = 0; t < tables; ++t) {
        const std::uint8_t* r = font.data() + 12 + 16 * t;
        const std::size_t off = (std::size_t(r[8]) << 24) | (r[9] << 16) | (r[10] << 8) | r[11];
        const std::size_t len = (std::size_t(r[12]) << 24) | (r[13] << 16) | (r[14] << 8) | r[15];
        last_end = std::max(last_end, off + len);
    }
    for (const std::size_t keep :
         {std::size_t(4), std::size_t(12), std::size_t(100), std::size_t(4000), font.size() / 2, last_end - 1}) {
        const std::string m = message_of(std::string(font.begin(), font.begin() + keep));
        EXPECT_NE(m, "") << keep;
    }
    // A table record whose offset points past the end.
    ASSERT_GT(tables, 3u);
    for (unsigned t = 0; t < tables; t += 3) {
        std::vector<std::uint8_t> bad = font;
        const std::size_t at = 12 + 16 * t + 8;
        bad[at] = 0x7F;
        const std::string m = message_of(std::string(bad.begin(), bad.end()));
        EXPECT_NE(m.find("lies outside the file"), std::string::npos) << t << ": " << m;
    }
    // Every byte of every outline garbage: glyphs that do not decode.
    std::vector<std::uint8_t> bad = font;
    for (unsigned t = 0; t < tables; ++t) {
        const std::uint8_t* r = bad.data() + 12 + 16 * t;
        if (std::memcmp(r, "glyf", 4) == 0) {
            const std::size_t off = (std::size_t(r[8]) << 24) | (r[9] << 16) | (r[10] << 8) | r[11];
            const std::size_t len = (std::size_t(r[12]) << 24) | (r[13] << 16) | (r[14] << 8) | r[15];
            std::memset(bad.data() + off, 0x7F, len);
        }
    }
    EXPECT_NE(message_of(std::string(bad.begin(), bad.end())).find("does not decode"), std::string::npos);
}

} // namespace
