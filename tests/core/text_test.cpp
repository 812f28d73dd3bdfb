// Text drawn with a font on surfaces, read back pixel by pixel; once through the 2D
// window to the screen.
#include <gtest/gtest.h>

#include <qel/qel.h>

#include <climits>
#include <memory>

#include "util/sdl_env.h"

namespace {

using Picture = std::vector<std::string>;
using qel::text::drawText;
using qel::text::measureText;

// The three colours are distinct, so picture() can sort each pixel into ink, paper or untouched by
// an exact 32-bit compare. Changing one to match another would make the expected pictures
// ambiguous.
const std::uint32_t kInk = qel::QEL_RGB(250, 240, 230);
const std::uint32_t kPaper = qel::QEL_RGB(10, 20, 30);
const std::uint32_t kOld = qel::QEL_RGB(1, 2, 3); // what the surface held before

// A font of 3 rows x 2 cols: 'A' and 'B' have ink (of two different non-zero values, both
// ink to the text helpers), every other glyph is blank.
class TinyFont {
public:
    // initFont() takes rows before columns and has to come first, since set() writes straight into
    // the glyph storage it makes. The two glyphs differ in each of their three rows, so a swapped
    // letter or a shifted row shows up in a picture.
    TinyFont()
    {
        font.initFont(3, 2, 0);
        set('A', {"#.", ".#", "##"}, 7);
        set('B', {"##", "#.", ".#"}, -1);
    }
    // The storage made by initFont() is given back explicitly here, so each test only needs a
    // TinyFont in scope.
    ~TinyFont() { font.freeFont(); }

    qel::font::Font font;

private:
    // The loops are fixed at the font's 3 rows and 2 columns, so `rows` must hold at least three
    // strings of two characters. Cells without '#' are written as 0, which is blank.
    void set(int code, const Picture& rows, std::int32_t value)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c)
                font.glyphs[code][r][c] = rows[r][c] == '#' ? value : 0;
    }
};

// Returns a surface owned by the caller, with every pixel set to kOld. A pixel the text code never
// wrote can then be told from one it painted as paper.
std::unique_ptr<qel::video::Surface> surface(int width, int height)
{
    std::unique_ptr<qel::video::Surface> s(qel::video::newSurface(width, height));
    for (int i = 0; i < width * height; ++i)
        s->buffer[i] = kOld;
    return s;
}

// The surface as rows of '#' ink, 'o' paper, '.' untouched and '?' anything else.
Picture picture(const qel::video::Surface& s)
{
    // s.width serves both as the loop bound and as the row stride, so the surface's geometry has
    // to be valid when this is called. Strings make a failed comparison readable as a drawing.
    Picture rows;
    for (int y = 0; y < s.height; ++y) {
        std::string row;
        for (int x = 0; x < s.width; ++x) {
            const std::uint32_t p = s.buffer[y * s.width + x];
            row += p == kInk ? '#' : p == kPaper ? 'o' : p == kOld ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// One text drawn at (x, y) on a fresh surface. `paper` picks between the two overloads of
// drawText(), with and without a background colour. `expected` is compared whole, so it needs
// exactly 7 rows of 8 characters.
struct DrawCase {
    const char* name;
    int x, y;
    std::string text;
    bool paper;
    Picture expected; // 8 x 7 surface
};

// GoogleTest finds this overload by argument type and prints the case's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const DrawCase& c, std::ostream* os)
{
    *os << c.name;
}

class Draw : public ::testing::TestWithParam<DrawCase> {};

TEST_P(Draw, PixelsAsExpected)
{
    const DrawCase& c = GetParam();
    TinyFont tiny;
    auto s = surface(8, 7);
    const bool drawn = c.paper ? drawText(*s, tiny.font, c.x, c.y, c.text, kInk, kPaper)
                               : drawText(*s, tiny.font, c.x, c.y, c.text, kInk);
    // True is expected in each case, including empty text and text wholly outside the surface:
    // having nothing visible to draw is not a refusal.
    EXPECT_TRUE(drawn);
    EXPECT_EQ(picture(*s), c.expected);
}

// Clipping example: "AB" at (-1, -2) leaves only the glyphs' last rows visible, "##" and ".#", or
// "##o#" with paper. Losing the leftmost column gives "#o#" on row 0. In the per-line paper case
// the second line holds one glyph, so paper covers 2 columns there, not the 4 of the line above.
INSTANTIATE_TEST_SUITE_P(
    Cases, Draw,
    ::testing::Values(DrawCase{"InkOnly",
                               1,
                               2,
                               "AB",
                               false,
                               {"........", "........", ".#.##...", "..##....", ".##.#...", "........", "........"}},
                      DrawCase{"WithPaper",
                               1,
                               2,
                               "AB",
                               true,
                               {"........", "........", ".#o##...", ".o##o...", ".##o#...", "........", "........"}},
                      // A blank glyph (a space) and a byte above 127 each take a cell.
                      DrawCase{"BlankCells",
                               0,
                               0,
                               "A \xC3"
                               "B",
                               true,
                               {"#ooooo##", "o#oooo#o", "##ooooo#", "........", "........", "........", "........"}},
                      DrawCase{"NewlineReturnsToStartX",
                               2,
                               0,
                               "A\nBA",
                               false,
                               {"..#.....", "...#....", "..##....", "..###...", "..#..#..", "...###..", "........"}},
                      DrawCase{"NewlinePaperIsPerLine",
                               0,
                               1,
                               "AB\nA",
                               true,
                               {"........", "#o##....", "o##o....", "##o#....", "#o......", "o#......", "##......"}},
                      DrawCase{"EmptyLines",
                               0,
                               0,
                               "\n\nB",
                               false,
                               {"........", "........", "........", "........", "........", "........", "##......"}},
                      DrawCase{"ClippedTopLeft",
                               -1,
                               -2,
                               "AB",
                               true,
                               {"#o#.....", "........", "........", "........", "........", "........", "........"}},
                      DrawCase{"ClippedBottomRight",
                               7,
                               5,
                               "BA",
                               true,
                               {"........", "........", "........", "........", "........", ".......#", ".......#"}},
                      DrawCase{"EntirelyOff",
                               8,
                               0,
                               "AB",
                               true,
                               {"........", "........", "........", "........", "........", "........", "........"}},
                      DrawCase{"EmptyText",
                               0,
                               0,
                               "",
                               true,
                               {"........", "........", "........", "........", "........", "........", "........"}}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// Clipping against an oracle: drawn at (x, y) on a small surface, a text must look exactly
// like the same text drawn unclipped on a large surface, seen through the small one.
TEST(DrawClipping, MatchesAnUnclippedDrawingSeenThroughTheSurface)
{
    TinyFont tiny;
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // and 'A' is one. The text covers a blank glyph, a high byte, an empty line and lines of
    // different lengths.
    const std::string text = "AB BA\nB\xFF"
                             "A\n\nABAB";
    // The text is at most 10 pixels wide and 12 tall. With a margin of 20 its start on the large
    // surface runs from 8 to 26 across and 8 to 25 down, so it ends by 36 and 37, inside the 45 x
    // 44 pixels. The reference drawing is therefore never clipped.
    const int width = 5, height = 4, margin = 20;
    // Starting at -12 puts all four lines just above the surface, and ending at height + 1 puts
    // them below it, so the sweep passes through every partial overlap between.
    for (int y = -12; y <= height + 1; ++y) {
        for (int x = -12; x <= width + 1; ++x) {
            for (bool paper : {false, true}) {
                auto small = surface(width, height);
                auto large = surface(width + 2 * margin, height + 2 * margin);
                if (paper) {
                    drawText(*small, tiny.font, x, y, text, kInk, kPaper);
                    drawText(*large, tiny.font, x + margin, y + margin, text, kInk, kPaper);
                } else {
                    drawText(*small, tiny.font, x, y, text, kInk);
                    drawText(*large, tiny.font, x + margin, y + margin, text, kInk);
                }
                // Cut the small surface's window out of the large picture: first the columns from
                // `margin` on, then the rows.
                Picture seen;
                for (const std::string& row : picture(*large))
                    seen.push_back(row.substr(margin, width));
                seen = Picture(seen.begin() + margin, seen.begin() + margin + height);
                ASSERT_EQ(picture(*small), seen) << "at " << x << "," << y << (paper ? " with paper" : "");
            }
        }
    }
}

TEST(DrawClipping, FarCoordinatesDrawNothingAndDoNotWrap)
{
    TinyFont tiny;
    const std::string long_text(5000, 'A');
    const struct {
        int x, y;
        std::string text;
    } cases[] = {
        {INT_MAX - 1, 0, long_text},
        {INT_MAX, INT_MAX, "A\nB"},
        {INT_MIN, 0, "AB"},
        {0, INT_MIN, "A"},
        {0, INT_MAX - 2, std::string(100, '\n') + "A"},
        {-2 * static_cast<int>(long_text.size()), 0, long_text}, // ends just left of the surface
    };
    for (const auto& c : cases) {
        auto s = surface(8, 7);
        // A wrapped coordinate could land back on the surface and leave ink or paper there. The
        // call still reports success, as with other text that is clipped away.
        EXPECT_TRUE(drawText(*s, tiny.font, c.x, c.y, c.text, kInk, kPaper));
        EXPECT_EQ(picture(*s), Picture(7, "........")) << "at " << c.x << "," << c.y;
    }
}

TEST(DrawRefusals, UnusableSurfaceOrFontDrawsNothing)
{
    TinyFont tiny;
    auto good = surface(8, 7);

    // The geometry is filled in with plausible values so that the null buffer is the only reason
    // left to refuse.
    qel::video::Surface no_pixels; // buffer null
    no_pixels.width = 8;
    no_pixels.height = 7;
    no_pixels.bytes_per_pixel = 4;
    EXPECT_FALSE(drawText(no_pixels, tiny.font, 0, 0, "A", kInk));

    auto three_bytes = surface(8, 7);
    // Only the recorded pixel size changes. The buffer still holds 32-bit pixels, so picture() can
    // check that none was touched.
    three_bytes->bytes_per_pixel = 3;
    EXPECT_FALSE(drawText(*three_bytes, tiny.font, 0, 0, "A", kInk, kPaper));
    EXPECT_EQ(picture(*three_bytes), Picture(7, "........"));

    auto negative = surface(8, 7);
    negative->width = -8;
    EXPECT_FALSE(drawText(*negative, tiny.font, 0, 0, "A", kInk));
    // The width has to be restored before picture() reads the surface, because with -8 it would
    // build empty rows.
    negative->width = 8;
    EXPECT_EQ(picture(*negative), Picture(7, "........"));

    // Font records whose sizes disagree with their storage.
    const struct {
        const char* what;
        int rows, cols;
    } fonts[] = {{"more rows than allocated", 4, 2},
                 {"more cols than allocated", 3, 3},
                 {"negative rows", -1, 2},
                 {"rows above 250", 251, 2}};
    for (const auto& f : fonts) {
        // Each record starts as a copy of the working 3 x 2 font with only its stated size
        // altered, so the size is what causes the refusal.
        qel::font::Font broken = tiny.font;
        broken.rows = f.rows;
        broken.cols = f.cols;
        EXPECT_FALSE(drawText(*good, broken, 0, 0, "AB", kInk, kPaper)) << f.what;
        // measureText() has no success flag to return, so a font it cannot use shows as a width of
        // 0.
        EXPECT_EQ(measureText(broken, "AB").width, 0) << f.what;
    }
    // `good` is shared by all the broken fonts, so one check at the end catches a stray write from
    // any of them.
    EXPECT_EQ(picture(*good), Picture(7, "........"));
}

TEST(DrawRefusals, NullGlyphsOfAHandBuiltFontDrawBlank)
{
    std::int32_t cell = 1;
    std::int32_t* row = &cell;
    qel::font::Font hand; // 1 x 1, only 'A' has storage; every other glyph pointer is null
    hand.rows = hand.alloc_rows = 1;
    hand.cols = hand.alloc_cols = 1;
    // A glyph is a table of row pointers, so the address of the single `row` serves as a one-row
    // table. The storage is on the stack, which is why freeFont() is not called on this font.
    hand.glyphs['A'] = &row;
    auto s = surface(3, 1);
    EXPECT_TRUE(drawText(*s, hand, 0, 0, "BA", kInk, kPaper));
    // 'B' has no storage yet still takes a cell, painted as paper. 'A' follows as ink, and the
    // third pixel lies past the text and stays untouched.
    EXPECT_EQ(picture(*s), Picture{"o#."});
}

TEST(Measure, SizesOfTexts)
{
    TinyFont tiny; // cells 2 wide, 3 tall
    // Width is the longest line in bytes times 2, and height is the number of newlines plus one,
    // times 3. "A\nABC\nAB" gives 3 x 2 = 6 by 3 x 3 = 9. Empty text still counts as one line, and
    // the two bytes \xC3\xA9 take two cells.
    const struct {
        std::string text;
        int width, height;
    } cases[] = {
        {"", 0, 3},     {"A", 2, 3},          {"AB BA", 10, 3},   {"\n", 0, 6},
        {"ab\n", 4, 6}, {"A\nABC\nAB", 6, 9}, {"\xC3\xA9", 4, 3}, {"\n\n\nA", 2, 12},
    };
    for (const auto& c : cases) {
        const qel::text::TextSize size = measureText(tiny.font, c.text);
        EXPECT_EQ(size.width, c.width) << "'" << c.text << "'";
        EXPECT_EQ(size.height, c.height) << "'" << c.text << "'";
    }

    qel::font::Font big;
    big.initFont(250, 250, 0);
    // 10,000,000 cells of 250 columns come to 2,500,000,000, more than a 32-bit int holds. The
    // width must stop at INT_MAX rather than wrap to a negative number.
    const qel::text::TextSize huge = measureText(big, std::string(10000000, 'A'));
    EXPECT_EQ(huge.width, INT_MAX);
    EXPECT_EQ(huge.height, 250);
    big.freeFont();

    qel::font::Font empty; // never loaded: 0 x 0
    EXPECT_EQ(measureText(empty, "ABC").width, 0);
    // Two lines of height 0 are still 0, so the newline adds nothing for an unloaded font.
    EXPECT_EQ(measureText(empty, "A\nB").height, 0);
}

// Text drawn into the framebuffer reaches the screen of the 2D window.
TEST(TextOnScreen, DrawnTextIsPresented)
{
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    std::unique_ptr<qel::video::Surface> fb(qel::system::init_surface(16, 8));
    ASSERT_NE(fb, nullptr);
    for (int i = 0; i < 16 * 8; ++i)
        fb->buffer[i] = qel::QEL_RGB(0, 0, 0);
    TinyFont tiny;
    ASSERT_TRUE(drawText(*fb, tiny.font, 3, 4, "BA", qel::QEL_RGB(255, 128, 0), qel::QEL_RGB(0, 0, 255)));
    ASSERT_TRUE(qel::system::copy_surface(*fb));

    // Here '.' stands for the black the framebuffer was cleared to, not for kOld. The text starts
    // at column 3, row 4, where the top rows of 'B' and 'A', "##" and "#.", join to "###o".
    const Picture expected = {"................", "................", "................", "................",
                              "...###o.........", "...#oo#.........", "...o###.........", "................"};
    // The pixels are read from SDL's own screen surface after copy_surface(), so this covers the
    // whole way from drawText() to the window rather than just the framebuffer.
    SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_NE(screen, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const qeltest::Rgb got = qeltest::read_pixel(screen, x, y);
            const char want = expected[y][x];
            const qeltest::Rgb colour = want == '#'   ? qeltest::Rgb{255, 128, 0}
                                        : want == 'o' ? qeltest::Rgb{0, 0, 255}
                                                      : qeltest::Rgb{0, 0, 0};
            EXPECT_EQ(got.r, colour.r) << x << "," << y;
            EXPECT_EQ(got.g, colour.g) << x << "," << y;
            EXPECT_EQ(got.b, colour.b) << x << "," << y;
        }
    fb.reset();
    qel::system::stop_system();
}

} // namespace
