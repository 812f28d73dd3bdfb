// UTF-8 decoding and the layout rules of qel_text.h on tables of cases: each wrapped or
// aligned text must draw exactly as its expected lines drawn one by one where the rules put
// them, and return the box those lines make.
#include <gtest/gtest.h>

#include <qel/qel_text.h>

#include <climits>

#include "text/text_support.h"

namespace {

using qel::text::Align;
using qel::text::TextBox;
using qel::text::TextStyle;

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u32string want;
};

TEST(Utf8, DecodesValidAndReplacesEachIllFormedPart)
{
    const Utf8Case cases[] = {
        {"ascii", "Az~", U"Az~"},
        {"nul byte", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
        {"two bytes", "\xC3\xA9\xCE\xA9", U"\u00E9\u03A9"},
        {"three bytes", "\xE2\x82\xAC\xEF\xBF\xBD", U"\u20AC\uFFFD"},
        {"four bytes", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", U"\U0001F600\U0010FFFF"},
        {"lowest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", U"\u0080\u0800\U00010000"},
        {"lone continuation", "a\x80z", U"a\uFFFDz"},
        {"C0 and C1 are never leads", "\xC0\xAF\xC1\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong three", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"overlong four", "\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80x", U"\uFFFD\uFFFD\uFFFDx"},
        {"just below surrogates", "\xED\x9F\xBF", U"\uD7FF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 to FF", "\xF5\xFF\xFE", U"\uFFFD\uFFFD\uFFFD"},
        {"cut two", "a\xC3", U"a\uFFFD"},
        {"cut three after two", "\xE2\x82", U"\uFFFD"},
        {"cut four after three", "\xF0\x9F\x98", U"\uFFFD"},
        {"cut sequence then ascii", "\xE2\x82z", U"\uFFFDz"},
        {"lead then lead", "\xC3\xC3\xA9", U"\uFFFD\u00E9"},
    };
    for (const Utf8Case& c : cases)
        EXPECT_EQ(qel::text::decodeUtf8(c.bytes), c.want) << c.name;
}

TEST(Utf8, ReadsNoBytePastTheString)
{
    // The string's bytes end with a lead byte; the heap copy has nothing after it.
    for (const char* tail : {"\xC3", "\xE2\x82", "\xF0\x9F\x98"}) {
        const std::string text = std::string("x") + tail;
        char* exact = new char[text.size()];
        std::copy(text.begin(), text.end(), exact);
        EXPECT_EQ(qel::text::decodeUtf8(std::string(exact, text.size())), U"x\uFFFD");
        delete[] exact;
    }
}

// A monospaced BDF font made here: advance 6, each glyph a 5 x 7 picture of its own code
// (so a character in the wrong place shows), line height 8; U+FFFD a full box.
std::string cell_font()
{
    std::string bdf = "STARTFONT 2.1\nFONT test\nSIZE 8 75 75\nFONTBOUNDINGBOX 5 7 0 0\n"
                      "STARTPROPERTIES 2\nFONT_ASCENT 7\nFONT_DESCENT 1\nENDPROPERTIES\nCHARS 96\n";
    auto glyph = [&](unsigned cp) {
        char head[128];
        std::snprintf(head, sizeof head, "STARTCHAR c%u\nENCODING %u\nDWIDTH 6 0\nBBX 5 7 0 0\nBITMAP\n", cp, cp);
        bdf += head;
        for (unsigned r = 0; r < 7; ++r) {
            const unsigned bits = cp == ' ' ? 0 : cp == 0xFFFD ? 0x1F : ((cp * (r + 3)) ^ (r * 5)) & 0x1F;
            char row[8];
            std::snprintf(row, sizeof row, "%02X\n", bits << 3);
            bdf += row;
        }
        bdf += "ENDCHAR\n";
    };
    for (unsigned cp = 32; cp < 127; ++cp)
        glyph(cp);
    glyph(0xFFFD);
    return bdf + "ENDFONT\n";
}

const qel::text::Face& cells()
{
    static const std::unique_ptr<qel::text::Face> face = [] {
        const std::string bdf = cell_font();
        return qel::text::loadFaceMemory(bdf.data(), bdf.size(), 8);
    }();
    return *face;
}

struct WrapCase {
    const char* text;
    int wrap;
    std::vector<std::string> lines; // what each line holds
};

const WrapCase kWrapCases[] = {
    {"hello world foo", 66, {"hello world", "foo"}},         // a line exactly as wide as the box
    {"hello world foo", 65, {"hello", "world foo"}},         // one pixel less
    {"a  b", 100, {"a  b"}},                                 // spaces inside a line stay
    {"word  next", 30, {"word", "next"}},                    // the spaces at a break go
    {"abcdefghij", 24, {"abcd", "efgh", "ij"}},              // a long word broken where it must
    {"ab abcdefghij c", 24, {"ab", "abcd", "efgh", "ij c"}}, // ... after a break, and the rest goes on
    {"one\ntwo three", 30, {"one", "two", "three"}},         // '\n' always breaks
    {"  indented text", 60, {"  indented", "text"}},         // leading spaces are kept
    {"x", 3, {"x"}},                                         // at least one character a line
    {"trailing   ", 30, {"trail", "ing   "}},                // trailing spaces stay (not a break)
    {"", 30, {""}},                                          // one empty line
    {"a\n\nb", 30, {"a", "", "b"}},                          // empty lines count
    {"a\r\nb", 0, {"a", "b"}},                               // "\r\n" is one break
    {"no wrapping here at all", 0, {"no wrapping here at all"}},
};

long long floor_half(long long v)
{
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// The expected picture and box: each line drawn alone (one line, left) at the start the
// alignment rule gives; the box the union of the lines' cells.
TextBox expected(qel::video::Surface& s, int x, int y, const WrapCase& c, const TextStyle& st)
{
    const int k = st.scale;
    const long long pitch = 8LL * k + st.line_gap;
    long long x0 = LLONG_MAX, x1 = LLONG_MIN;
    long long first = 0;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        const long long w = 6LL * k * static_cast<long long>(c.lines[i].size());
        long long start = x;
        if (st.align == Align::centre)
            start = x + floor_half(st.wrap_width - w);
        else if (st.align == Align::right)
            start = x + st.wrap_width - w;
        if (i == 0)
            first = start;
        if (w > 0) {
            x0 = std::min(x0, start);
            x1 = std::max(x1, start + w);
        }
        TextStyle one = st;
        one.wrap_width = 0;
        one.align = Align::left;
        qel::text::drawUtf8(s, cells(), static_cast<int>(start), static_cast<int>(y + i * pitch), c.lines[i], one);
    }
    if (x0 == LLONG_MAX)
        x0 = x1 = first;
    const long long lines = static_cast<long long>(c.lines.size());
    return TextBox{static_cast<int>(x0), y, static_cast<int>(x1 - x0),
                   static_cast<int>(lines * 8 * k + (lines - 1) * st.line_gap), static_cast<int>(lines)};
}

void expect_box(const TextBox& got, const TextBox& want, const std::string& what)
{
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
    EXPECT_EQ(got.lines, want.lines) << what;
}

TEST(Layout, WrapsAndAlignsByTheRules)
{
    for (const WrapCase& c : kWrapCases)
        for (const Align align : {Align::left, Align::centre, Align::right})
            for (const int scale : {1, 2})
                for (const int gap : {0, 3}) {
                    TextStyle st;
                    st.align = align;
                    st.scale = scale;
                    st.line_gap = gap;
                    st.colour = qel::draw::rgba(250, 200, 100, 255);
                    const WrapCase scaled{c.text, c.wrap * scale, c.lines};
                    st.wrap_width = scaled.wrap;
                    const std::string what = std::string("'") + c.text + "' wrap " + std::to_string(scaled.wrap) +
                                             " align " + std::to_string(static_cast<int>(align)) + " scale " +
                                             std::to_string(scale) + " gap " + std::to_string(gap);
                    qel::video::Surface got = texttest::pattern(500, 180), want = texttest::pattern(500, 180);
                    const TextBox drawn = qel::text::drawUtf8(got, cells(), 140, 5, c.text, st);
                    const TextBox box = expected(want, 140, 5, scaled, st);
                    EXPECT_EQ(texttest::first_difference(got, want), "") << what;
                    expect_box(drawn, box, what);
                    TextBox measured = qel::text::measureUtf8(cells(), c.text, st);
                    measured.x += 140;
                    measured.y += 5;
                    expect_box(measured, box, what + " (measured)");
                }
}

TEST(Layout, RefusesStylesOutsideTheirRange)
{
    qel::video::Surface s = texttest::pattern(8, 8);
    for (const int scale : {0, -1, 17, INT_MAX}) {
        TextStyle st;
        st.scale = scale;
        EXPECT_THROW(qel::text::measureUtf8(cells(), "a", st), qel::Exception) << scale;
        EXPECT_THROW(qel::text::drawUtf8(s, cells(), 0, 0, "a", st), qel::Exception) << scale;
    }
    TextStyle negative_wrap;
    negative_wrap.wrap_width = -1;
    EXPECT_THROW(qel::text::measureUtf8(cells(), "a", negative_wrap), qel::Exception);
    TextStyle negative_gap;
    negative_gap.line_gap = -2;
    EXPECT_THROW(qel::text::measureUtf8(cells(), "a", negative_gap), qel::Exception);
}

TEST(Layout, InvalidBytesTakeTheReplacementGlyph)
{
    // Each ill-formed part draws U+FFFD's full box, as the same text with U+FFFD written out.
    const std::string bad = "a\xC3z\xED\xA0\x80\xF0\x9F\x98";
    const std::string good = "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
    qel::video::Surface got = texttest::pattern(120, 12), want = texttest::pattern(120, 12);
    qel::text::drawUtf8(got, cells(), 1, 1, bad);
    qel::text::drawUtf8(want, cells(), 1, 1, good);
    EXPECT_EQ(texttest::first_difference(got, want), "");
    EXPECT_EQ(qel::text::measureUtf8(cells(), bad).width, 7 * 6);
}

TEST(Layout, AMillionCharactersMeasureToTheirLineCount)
{
    // 1000000 characters of "abcd " at a wrap of 10 words a line: 20000 lines.
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "abcd ";
    TextStyle st;
    st.wrap_width = 6 * 50 - 6; // ten words and the nine spaces between them
    const TextBox box = qel::text::measureUtf8(cells(), text, st);
    EXPECT_EQ(box.lines, 20000);
    EXPECT_EQ(box.height, 20000 * 8);
    EXPECT_EQ(box.width, 6 * 50); // the last line keeps its trailing space
}

TEST(Layout, FarCoordinatesClipAndSaturate)
{
    qel::video::Surface s = texttest::pattern(20, 20);
    const qel::video::Surface before = s;
    const TextBox box = qel::text::drawUtf8(s, cells(), INT_MAX - 3, INT_MAX - 3, "abc\ndef");
    EXPECT_EQ(texttest::first_difference(s, before), "");
    EXPECT_EQ(box.x, INT_MAX - 3);
    EXPECT_EQ(box.width, 3); // saturated at INT_MAX
    const TextBox left = qel::text::drawUtf8(s, cells(), INT_MIN, 0, "abc");
    EXPECT_EQ(left.x, INT_MIN);
    EXPECT_EQ(texttest::first_difference(s, before), "");
}

} // namespace
