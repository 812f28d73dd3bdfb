// Drawing with outline fonts against FreeType called here: every glyph rendered by FreeType
// with the flags qel_text.h names, placed by its metrics and composited by the documented
// rule through qel::draw::putPixel (Blend::alpha), over a surface whose every pixel differs;
// on every blend path, clipped, scaled and translucent; measure equal to the drawn box.
#include <gtest/gtest.h>

#include <qel/qel_text.h>

#include <climits>

#include "text/text_internal.h"
#include "text/text_support.h"
#include "util/strict.h"

namespace {

using qel::detail::simd::Path;
using qel::text::TextBox;
using qel::text::TextStyle;

// A macro and not a function, because a gtest skip or fatal failure only returns from the function
// it stands in; here that has to be the test body itself, before any face is loaded.
#define REQUIRE_DEJAVU()                                                                                               \
    QEL_REQUIRE_OR_SKIP(texttest::file_exists(texttest::kDejaVu),                                                      \
                        texttest::kDejaVu << " is missing (Debian: fonts-dejavu-core)")

// Mixes one, two and three byte UTF-8 sequences, and ends in U+4E00, which DejaVu Sans lacks, so
// the replacement glyph is drawn too. A hex escape takes in every hex digit that follows it, so a
// letter a to f or a digit must not come straight after one.
const std::string kSample =
    "Kerning: AVATAR, WAVE. Tr\xC3\xA8s \xCE\xA9 \xD0\x96 \xE2\x82\xAC 0123 fi{}|_@ \xE4\xB8\x80";

// Restores the blend path a test chose.
struct PathGuard {
    // Read when the guard is constructed, so the guard has to be declared before the first
    // use_path of a test. The destructor also runs when an ASSERT leaves the test early, which
    // keeps a forced path out of later tests.
    Path saved = qel::text::detail::current_path();
    ~PathGuard() { qel::text::detail::use_path(saved); }
};

// Leaves out the paths this processor cannot run, so callers may assert that use_path succeeds for
// each one returned.
std::vector<Path> paths()
{
    std::vector<Path> out;
    for (const Path p : {Path::scalar, Path::sse2, Path::avx2})
        if (qel::detail::simd::path_available(p))
            out.push_back(p);
    return out;
}

// Leaves the line count uncompared: callers fill that last field of the wanted box with 0 or 1 as
// a mere placeholder. A test that cares about lines has to check them itself.
void expect_box(const TextBox& got, const TextBox& want, const std::string& what)
{
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
}

TEST(FreeType, GlyphsAsFreeTypeRendersThemOnEveryPath)
{
    REQUIRE_DEJAVU();
    PathGuard guard;
    struct Case {
        const char* font;
        int size;
        bool antialias;
        std::uint32_t colour;
        int scale;
    };
    // Between them the cases cover smooth and mono glyphs, scales 1 to 3, and alpha from opaque
    // through 150 and 77 down to 1, where rounding in the blend matters most.
    const Case cases[] = {
        {texttest::kDejaVu, 16, true, qel::draw::rgba(255, 255, 255, 255), 1},
        {texttest::kDejaVu, 16, true, qel::draw::rgba(200, 40, 90, 150), 1},
        {texttest::kDejaVu, 13, false, qel::draw::rgba(30, 220, 10, 255), 1},
        {texttest::kDejaVu, 11, false, qel::draw::rgba(30, 220, 10, 77), 2},
        {texttest::kDejaVuMono, 24, true, qel::draw::rgba(0, 0, 0, 255), 3},
        {texttest::kDejaVu, 40, true, qel::draw::rgba(255, 128, 0, 1), 1},
    };
    for (const Case& c : cases) {
        const auto face = qel::text::loadFace(c.font, c.size, c.antialias);
        // Takes the same file, size and antialias setting as the face; otherwise neither the
        // metrics nor the pixels could be compared.
        texttest::FreeTypeOracle oracle(c.font, c.size, c.antialias);
        EXPECT_EQ(qel::text::lineHeight(*face), oracle.line_height());
        EXPECT_EQ(qel::text::ascent(*face), oracle.ascent());
        TextStyle st;
        st.colour = c.colour;
        st.scale = c.scale;
        const std::string what = std::string(c.font) + " " + std::to_string(c.size) + (c.antialias ? " aa" : " mono") +
                                 " scale " + std::to_string(c.scale);
        for (const Path p : paths()) {
            // Fatal on purpose: going on would test the previously chosen path under the wrong
            // label.
            ASSERT_TRUE(qel::text::detail::use_path(p));
            qel::video::Surface got = texttest::pattern(1400, 200), want = texttest::pattern(1400, 200);
            const TextBox drawn = qel::text::drawUtf8(got, *face, 7, 9, kSample, st);
            // One oracle call gives both references: the pixels in want and the box that the drawn
            // and the measured boxes are held to.
            const TextBox box = oracle.line(&want, 7, 9, qel::text::decodeUtf8(kSample), c.colour, c.scale);
            EXPECT_EQ(texttest::first_difference(got, want), "") << what << " path " << static_cast<int>(p);
            expect_box(drawn, box, what);
            TextBox measured = qel::text::measureUtf8(*face, kSample, st);
            // Measuring knows no position, so its box is relative to the origin and needs the
            // drawing position added: a measured x of -1 has to match a drawn x of 6.
            expect_box(TextBox{measured.x + 7, measured.y + 9, measured.width, measured.height, 1}, box,
                       what + " measured");
        }
    }
}

TEST(FreeType, ClippedAtTheClipRectangleAndTheEdges)
{
    REQUIRE_DEJAVU();
    PathGuard guard;
    const auto face = qel::text::loadFace(texttest::kDejaVu, 20, true);
    texttest::FreeTypeOracle oracle(texttest::kDejaVu, 20, true);
    // The oracle takes code points where drawUtf8 takes bytes, so this literal and the one in the
    // drawUtf8 call below have to stay the same.
    const std::u32string text = qel::text::decodeUtf8("Clip me: WAVE jumps");
    const std::uint32_t colour = qel::draw::rgba(250, 250, 0, 200);
    struct Place {
        int x, y;
        qel::draw::Rect clip;
    };
    // The clip is x, y, width, height on a surface of 90 by 40. The second one covers rows 25 to
    // 33 of a line that starts at row 20, and its right end, 37 + 61 = 98, lies past the surface,
    // so there the surface edge is the limit.
    const Place places[] = {
        {-13, -7, {0, 0, 90, 40}}, // off the top-left corner
        {30, 20, {37, 25, 61, 9}}, // a clip inside a glyph row
        {60, 25, {0, 0, 90, 40}},  // off the right and bottom
        {5, 5, {41, 0, 1, 40}},    // one column
        {5, 5, {0, 0, 0, 0}},      // nothing
    };
    for (const Path p : paths()) {
        ASSERT_TRUE(qel::text::detail::use_path(p));
        for (const Place& place : places) {
            qel::video::Surface got = texttest::pattern(90, 40), want = texttest::pattern(90, 40);
            // Both surfaces get the same clip, as the oracle's reference has to be cut exactly
            // where the drawn text is.
            qel::draw::setClip(got, &place.clip);
            qel::draw::setClip(want, &place.clip);
            TextStyle st;
            st.colour = colour;
            qel::text::drawUtf8(got, *face, place.x, place.y, "Clip me: WAVE jumps", st);
            oracle.line(&want, place.x, place.y, text, colour);
            EXPECT_EQ(texttest::first_difference(got, want), "")
                << place.x << "," << place.y << " path " << static_cast<int>(p);
            qel::draw::setClip(got, nullptr);
            qel::draw::setClip(want, nullptr);
        }
    }
}

TEST(FreeType, MeasureIsTheDrawnBoxAndInkStaysInside)
{
    REQUIRE_DEJAVU();
    const auto face = qel::text::loadFace(texttest::kDejaVu, 18, true);
    // Covers no text, a space that has width but no ink, a descender, a last word wider than the
    // wrap width of 120, and an empty line between two others.
    const std::string texts[] = {"",
                                 "a",
                                 " ",
                                 "j",
                                 "Wrapped text, with a longer word: antidisestablishment.",
                                 "\xC3\x85ngstr\xC3\xB6m\n\nT\xC3\xAAte \xE2\x80\x94 line three"};
    for (const std::string& text : texts)
        for (const qel::text::Align align : {qel::text::Align::left, qel::text::Align::centre, qel::text::Align::right})
            for (const int wrap : {0, 120}) {
                TextStyle st;
                st.align = align;
                st.wrap_width = wrap;
                st.line_gap = 2;
                qel::video::Surface s;
                // The ink scan below counts nonzero pixels, so it relies on a new surface starting
                // out all zero. Unwrapped, the long sentence runs past the right edge from x 150,
                // and its ink is checked only as far as the surface goes.
                s.createSurface(400, 300, 4);
                const TextBox drawn = qel::text::drawUtf8(s, *face, 150, 20, text, st);
                const TextBox measured = qel::text::measureUtf8(*face, text, st);
                const std::string what = "'" + text + "' wrap " + std::to_string(wrap);
                expect_box(drawn, TextBox{measured.x + 150, measured.y + 20, measured.width, measured.height, 0}, what);
                EXPECT_EQ(drawn.lines, measured.lines) << what;
                int inked = 0;
                for (int y = 0; y < s.height; ++y)
                    for (int x = 0; x < s.width; ++x)
                        if (s.buffer[y * s.width + x] != 0) {
                            ++inked;
                            EXPECT_TRUE(x >= drawn.x && x < drawn.x + drawn.width && y >= drawn.y &&
                                        y < drawn.y + drawn.height)
                                << what << " ink at " << x << "," << y;
                        }
                // Ink is expected exactly when the text holds something other than spaces and
                // newlines: none for "" and " ", some for "a". This also catches a draw that does
                // nothing, which the containment check alone would pass.
                EXPECT_EQ(inked > 0, text.find_first_not_of(" \n") != std::string::npos) << what;
                // A lower bound only, since the line gap of 2 may add to the height.
                EXPECT_GE(drawn.height, drawn.lines * qel::text::lineHeight(*face)) << what;
            }
}

TEST(FreeType, ManyDistinctGlyphsPassTheCacheBoundAndStayRight)
{
    REQUIRE_DEJAVU();
    // More distinct glyphs than the cache holds at 64 px (past its byte bound too), then a
    // short text that must still draw exactly as FreeType says.
    const auto face = qel::text::loadFace(texttest::kDejaVu, 64, true);
    std::string many;
    int count = 0;
    // Stops 500 glyphs past the cache's bound. The assertion after the loop fails if the font runs
    // out of glyphs first, as the cache would then never overflow.
    for (char32_t cp = 0x20; cp < 0x3000 && count < qel::text::glyphCacheGlyphs + 500; ++cp)
        if (qel::text::hasGlyph(*face, cp)) {
            ++count;
            many += texttest::utf8_of(cp);
        }
    ASSERT_GT(count, qel::text::glyphCacheGlyphs);
    qel::video::Surface scratch;
    // Small because its pixels are never compared; only the box of the long text is.
    scratch.createSurface(64, 64, 4);
    TextStyle wrapped;
    wrapped.wrap_width = 2000;
    const TextBox a = qel::text::drawUtf8(scratch, *face, 0, 0, many, wrapped);
    const TextBox b = qel::text::measureUtf8(*face, many, wrapped);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.lines, b.lines);
    texttest::FreeTypeOracle oracle(texttest::kDejaVu, 64, true);
    qel::video::Surface got = texttest::pattern(500, 100), want = texttest::pattern(500, 100);
    // These letters were among the first glyphs of the long text, with most of it drawn after
    // them. Passing no style also holds the default colour to the oracle's opaque white.
    qel::text::drawUtf8(got, *face, 3, 3, "Still right");
    oracle.line(&want, 3, 3, U"Still right", 0xFFFFFFFF);
    EXPECT_EQ(texttest::first_difference(got, want), "");
}

TEST(FreeType, MissingCodePointsDrawTheReplacement)
{
    REQUIRE_DEJAVU();
    const auto face = qel::text::loadFace(texttest::kDejaVu, 16, true);
    EXPECT_FALSE(qel::text::hasGlyph(*face, 0x4E00));
    // Needed for the comparison to mean something: without U+FFFD in the font, both strings would
    // fall back alike and still match.
    EXPECT_TRUE(qel::text::hasGlyph(*face, 0xFFFD));
    qel::video::Surface got = texttest::pattern(60, 30), want = texttest::pattern(60, 30);
    // U+4E00 is valid but not in the font, while the byte FF is never valid UTF-8; each has to
    // give one replacement, hence two on the other side.
    qel::text::drawUtf8(got, *face, 2, 2, "\xE4\xB8\x80\xFF");
    qel::text::drawUtf8(want, *face, 2, 2, "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(texttest::first_difference(got, want), "");
}

TEST(FreeType, FromMemoryAsFromTheFile)
{
    REQUIRE_DEJAVU();
    std::vector<std::uint8_t> bytes = texttest::read_file(texttest::kDejaVu);
    auto from_memory = qel::text::loadFaceMemory(bytes.data(), bytes.size(), 15, false);
    // Has to come before clear, which would leave an empty range to fill. Since shrink_to_fit is
    // only a request, the zeros make sure the old bytes are gone even if the memory is kept.
    std::fill(bytes.begin(), bytes.end(), 0); // the face holds its own copy
    bytes.clear();
    bytes.shrink_to_fit();
    const auto from_file = qel::text::loadFace(texttest::kDejaVu, 15, false);
    qel::video::Surface a = texttest::pattern(300, 30), b = texttest::pattern(300, 30);
    qel::text::drawUtf8(a, *from_memory, 1, 1, kSample);
    qel::text::drawUtf8(b, *from_file, 1, 1, kSample);
    EXPECT_EQ(texttest::first_difference(a, b), "");
    // A moved face draws the same; the moved-from one is not used again.
    qel::text::Face moved(std::move(*from_memory));
    qel::video::Surface c = texttest::pattern(300, 30);
    qel::text::drawUtf8(c, moved, 1, 1, kSample);
    EXPECT_EQ(texttest::first_difference(c, b), "");
}

TEST(Surfaces, UnusableSurfacesAreDrawnOnAsNothing)
{
    qel::video::Surface none; // no buffer
    // The box has to come out as if the text had been drawn, because callers may use it for
    // layout. Built-in fonts let this test run without DejaVu installed.
    const TextBox box = qel::text::drawUtf8(none, qel::text::builtinFont(8), 1, 2, "abc");
    EXPECT_EQ(box.x, 1);
    EXPECT_EQ(box.width, qel::text::measureUtf8(qel::text::builtinFont(8), "abc").width);
    qel::video::Surface three = texttest::pattern(10, 10);
    // Has to hold pixels of its own; if it shared them with three, the comparison would pass
    // whatever was drawn.
    const qel::video::Surface before = three;
    // Only the label changes; the buffer still has room for 4 bytes a pixel. It is set back before
    // comparing so that both surfaces have the same format.
    three.bytes_per_pixel = 3;
    qel::text::drawUtf8(three, qel::text::builtinFont(8), 0, 0, "abc");
    three.bytes_per_pixel = 4;
    EXPECT_EQ(texttest::first_difference(three, before), "");
}

} // namespace
