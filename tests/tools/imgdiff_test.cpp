// Pictures compared: qel::compare on surfaces and files (real third-party images among
// them), the difference image, and the qel-imgdiff tool's exit status and report.
#include <gtest/gtest.h>

#include "util/pixel.h"
#include "util/strict.h"

#include <qel/qel.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "util/tools_support.h"

namespace {

using qel::compare::Options;
using qel::compare::Result;
using qeltest::TempDir;
using SurfacePtr = std::unique_ptr<qel::video::Surface>;

// Each channel is 100, so a change to 0 is a difference of 100 and a change to 255 one of 155; the
// expected figures in the case table below rest on this value.
const std::uint32_t kGrey = qel::QEL_RGB(100, 100, 100);

// The raw pointer from newSurface goes straight into a unique_ptr, so the caller owns the surface.
// Pixels are stored row by row as 32-bit values; for 0 x 0 the loop does nothing and a surface is
// still returned.
SurfacePtr filled(int width, int height, std::uint32_t pixel = kGrey)
{
    SurfacePtr s(qel::video::newSurface(width, height));
    for (int i = 0; i < width * height; ++i)
        s->buffer[i] = pixel;
    return s;
}

using qeltest::rgba;

// One edited pixel. The test writes it at y * 10 + x, so x and y must both lie in 0 to 9.
struct Change {
    int x, y;
    std::uint32_t pixel;
};

// One comparison of two 10 x 10 surfaces: the options, the edits made to the second surface, and
// what the result must report.
struct SurfaceCase {
    const char* name;
    // A pixel counts as differing when a channel is off by more than this: a difference of 10
    // counts at tolerance 9 but not at 10.
    int tolerance;
    // The share of pixels that may differ and still match, as a fraction: with 100 pixels, 0.02
    // lets two through.
    double max_share;
    std::vector<Change> changes; // made to a copy of a 10 x 10 grey reference
    qel::compare::Status status;
    // Counts pixels beyond the tolerance, whether or not the share then lets them pass.
    long long differing;
    // Taken over tolerated pixels too: ToleranceReached has no differing pixel and still reports
    // 10.
    int largest;
    // Both are -1 when no pixel is beyond the tolerance; a match by share still names the first
    // one.
    int first_x, first_y;
};

// GoogleTest finds this through the argument's namespace and prints the case name on failure in
// place of a dump of the struct's bytes.
void PrintTo(const SurfaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompareSurfaces : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(CompareSurfaces, CountsAndVerdict)
{
    const SurfaceCase& c = GetParam();
    auto reference = filled(10, 10);
    auto actual = filled(10, 10);
    // The reference stays untouched, so each expected difference comes from this list alone.
    for (const Change& change : c.changes)
        actual->buffer[change.y * 10 + change.x] = change.pixel;
    Options options;
    options.tolerance = c.tolerance;
    options.max_share = c.max_share;
    const Result r = qel::compare::compareSurfaces(*reference, *actual, options);
    EXPECT_EQ(r.status, c.status);
    // A verdict of DIFFER is a result, not an error, so the message is empty in these cases
    // whichever way they go.
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.pixels, 100);
    EXPECT_EQ(r.differing, c.differing);
    EXPECT_EQ(r.largest, c.largest);
    EXPECT_EQ(r.first_x, c.first_x);
    EXPECT_EQ(r.first_y, c.first_y);
}

// Lists the pixels of the 10 x 10 surface row by row, for the case where the whole picture
// changes; the first one listed is (0, 0).
std::vector<Change> every_pixel(std::uint32_t pixel)
{
    std::vector<Change> all;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            all.push_back({x, y, pixel});
    return all;
}

// Limits are tried from both sides: two pixels of 100 pass at a share of 0.02 and fail at 0.019.
// FirstInRowOrder lists (9, 0) last but expects it first, because row 0 comes before rows 1 and 4.
// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareSurfaces,
    ::testing::Values(
        SurfaceCase{"Identical", 0, 0.0, {}, qel::compare::MATCH, 0, 0, -1, -1},
        SurfaceCase{"GreenUpBy10", 0, 0.0, {{3, 2, qel::QEL_RGB(100, 110, 100)}}, qel::compare::DIFFER, 1, 10, 3, 2},
        SurfaceCase{
            "ToleranceJustBelow", 9, 0.0, {{3, 2, qel::QEL_RGB(100, 110, 100)}}, qel::compare::DIFFER, 1, 10, 3, 2},
        SurfaceCase{
            "ToleranceReached", 10, 0.0, {{3, 2, qel::QEL_RGB(100, 110, 100)}}, qel::compare::MATCH, 0, 10, -1, -1},
        SurfaceCase{"RedDownBy100", 99, 0.0, {{0, 9, qel::QEL_RGB(0, 100, 100)}}, qel::compare::DIFFER, 1, 100, 0, 9},
        SurfaceCase{"BlueAtEnd", 0, 0.0, {{9, 9, qel::QEL_RGB(100, 100, 255)}}, qel::compare::DIFFER, 1, 155, 9, 9},
        // Alpha is not compared: a loaded image always has A = 255.
        SurfaceCase{"AlphaOnly", 0, 0.0, {{5, 5, rgba(100, 100, 100, 0)}}, qel::compare::MATCH, 0, 0, -1, -1},
        SurfaceCase{"FirstInRowOrder",
                    0,
                    0.0,
                    {{7, 1, qel::QEL_RGB(0, 0, 0)}, {2, 4, qel::QEL_RGB(0, 0, 0)}, {9, 0, qel::QEL_RGB(101, 100, 100)}},
                    qel::compare::DIFFER,
                    3,
                    100,
                    9,
                    0},
        SurfaceCase{"ShareAllowsTwo", 0, 0.02, {{1, 1, 0}, {2, 2, 0}}, qel::compare::MATCH, 2, 100, 1, 1},
        SurfaceCase{"ShareJustShort", 0, 0.019, {{1, 1, 0}, {2, 2, 0}}, qel::compare::DIFFER, 2, 100, 1, 1},
        SurfaceCase{"ShareOfOneAllowsAll", 0, 1.0, every_pixel(qel::QEL_RGB(255, 255, 255)), qel::compare::MATCH, 100,
                    155, 0, 0}),
    [](const ::testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

// A size mismatch is settled before pixels are looked at, and no option can excuse it.
TEST(CompareSizes, DifferentSizesDiffer)
{
    auto reference = filled(10, 10);
    // One row short, one column short, and nothing at all.
    for (const auto& size : {std::make_pair(10, 9), std::make_pair(9, 10), std::make_pair(0, 0)}) {
        auto actual = filled(size.first, size.second);
        // No channel can be off by more than 255 and a share of 1 admits every pixel, so DIFFER
        // here can only come from the sizes.
        Options generous;
        generous.tolerance = 255;
        generous.max_share = 1.0;
        const Result r = qel::compare::compareSurfaces(*reference, *actual, generous);
        EXPECT_EQ(r.status, qel::compare::DIFFER);
        EXPECT_EQ(r.reference_width, 10);
        EXPECT_EQ(r.reference_height, 10);
        EXPECT_EQ(r.width, size.first);
        EXPECT_EQ(r.height, size.second);
        // Nothing was compared, so the count is 0 rather than the size of an overlap such as 10 x
        // 9.
        EXPECT_EQ(r.pixels, 0);
        EXPECT_EQ(qel::compare::differenceImage(*reference, *actual), nullptr);
    }
    // Two empty pictures have equal sizes and no differing pixel, so they match; the empty picture
    // above differed only because the reference was 10 x 10.
    auto empty_a = filled(0, 0), empty_b = filled(0, 0);
    EXPECT_EQ(qel::compare::compareSurfaces(*empty_a, *empty_b).status, qel::compare::MATCH);
}

TEST(CompareRefusals, BadSurfacesAndOptionsAreUnreadable)
{
    auto good = filled(4, 4);
    // Dimensions and pixel size are set by hand and no pixels are created, so the fields describe
    // a picture that has no buffer behind it.
    qel::video::Surface no_pixels;
    no_pixels.width = no_pixels.height = 4;
    no_pixels.bytes_per_pixel = 4;
    // Made as an ordinary surface and then relabelled, so the field alone must cause the refusal.
    auto three = filled(4, 4);
    three->bytes_per_pixel = 3;
    auto negative = filled(4, 4);
    negative->height = -4;

    // The members are references, so the surfaces above must stay alive while the table is in use,
    // and no surface is copied.
    const struct {
        const char* what;
        const qel::video::Surface& reference;
        const qel::video::Surface& actual;
    } surfaces[] = {{"reference without pixels", no_pixels, *good},
                    {"compared surface without pixels", *good, no_pixels},
                    {"3 bytes a pixel", *good, *three},
                    {"negative height", *negative, *good}};
    for (const auto& c : surfaces) {
        const Result r = qel::compare::compareSurfaces(c.reference, c.actual);
        // UNREADABLE is kept apart from DIFFER: the inputs could not be judged. The fault may sit
        // on either side, so the table puts bad surfaces in both places.
        EXPECT_EQ(r.status, qel::compare::UNREADABLE) << c.what;
        EXPECT_FALSE(r.error.empty()) << c.what;
        EXPECT_EQ(qel::compare::differenceImage(c.reference, c.actual), nullptr) << c.what;
    }
    // Puts the true height back once the loop is done, so the fields agree with the pixels again
    // before the surface is destroyed.
    negative->height = 4;

    // The values lie just outside 0 to 255 and outside 0 to 1. NaN has its own row because every
    // ordering comparison with it is false, so a test for too small or too large would let it
    // through.
    const struct {
        int tolerance;
        double share;
        const char* error;
    } options[] = {{-1, 0.0, "tolerance"},
                   {256, 0.0, "tolerance"},
                   {0, -0.1, "share"},
                   {0, 1.5, "share"},
                   {0, std::numeric_limits<double>::quiet_NaN(), "share"}};
    for (const auto& o : options) {
        Options bad;
        bad.tolerance = o.tolerance;
        bad.max_share = o.share;
        // The surface is compared with itself, so only the options can be the reason for a
        // refusal.
        const Result r = qel::compare::compareSurfaces(*good, *good, bad);
        EXPECT_EQ(r.status, qel::compare::UNREADABLE) << o.tolerance << " " << o.share;
        EXPECT_NE(r.error.find(o.error), std::string::npos) << r.error;
    }
}

TEST(DifferenceImage, HighlightOverDimmedReference)
{
    // Chosen to divide by 3 without remainder: 99, 150, 255 dim to 33, 50, 85.
    auto reference = filled(3, 2, qel::QEL_RGB(99, 150, 255));
    // These do not divide evenly: 30, 31 and 32 all become 10, which shows that dimming rounds
    // down.
    reference->buffer[5] = qel::QEL_RGB(30, 31, 32);
    auto actual = filled(3, 2, qel::QEL_RGB(99, 150, 255));
    actual->buffer[1] = qel::QEL_RGB(99, 160, 255); // differs by 10
    actual->buffer[4] = qel::QEL_RGB(99, 154, 255); // within the tolerance of 5
    actual->buffer[5] = qel::QEL_RGB(30, 31, 32);
    Options options;
    options.tolerance = 5;
    options.highlight = qel::QEL_RGB(0, 255, 0);
    // The image comes back as a raw pointer that the caller must delete, hence the unique_ptr; it
    // is null when no image can be made.
    std::unique_ptr<qel::video::Surface> diff(qel::compare::differenceImage(*reference, *actual, options));
    ASSERT_NE(diff, nullptr);
    ASSERT_EQ(diff->width, 3);
    ASSERT_EQ(diff->height, 2);
    EXPECT_EQ(diff->bytes_per_pixel, 4);
    const std::uint32_t dim = qel::QEL_RGB(33, 50, 85);
    // Only index 1 has the highlight. Index 4 is off by 4, within the tolerance, and shows the
    // dimmed reference, not the dimmed compared pixel, whose green would be 154 / 3 = 51.
    const std::vector<std::uint32_t> want = {dim, qel::QEL_RGB(0, 255, 0), dim, dim, dim, qel::QEL_RGB(10, 10, 10)};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(diff->buffer[i], want[i]) << "pixel " << i;
}

// ---- files -------------------------------------------------------------------------------

std::string testdata(const std::string& name)
{
    // QEL_TESTDATA is a string set by the build; names passed in are relative to it and use
    // forward slashes.
    return std::string(QEL_TESTDATA) + "/" + name;
}

// The folder is tested at run time, and is_directory is false for a missing path too, so a machine
// without the pictures gets the message and not a row of failed loads.
#define SKIP_WITHOUT_TESTDATA()                                                                                        \
    QEL_REQUIRE_OR_SKIP(std::filesystem::is_directory(QEL_TESTDATA),                                                   \
                        "the third-party test images (" << QEL_TESTDATA << ") are not here")

TEST(CompareFiles, RealImages)
{
    SKIP_WITHOUT_TESTDATA();
    Options exact;
    Options loose;
    // Only the tolerance is raised. At 255 no pixel can differ, so the coffee and chelsea pair can
    // fail on size alone.
    loose.tolerance = 255;
    // The table holds references to the two option objects, so both must outlive it.
    const struct {
        const char* reference;
        const char* actual;
        const Options& options;
        qel::compare::Status status;
    } cases[] = {
        // Same pixels in differently made files.
        {"pngsuite/basn2c08.png", "pngsuite/basi2c08.png", exact, qel::compare::MATCH}, // interlaced twin
        {"pngsuite/z00n2c08.png", "pngsuite/z09n2c08.png", exact, qel::compare::MATCH}, // other compression
        {"pngsuite/basn6a08.png", "pngsuite/basi6a08.png", exact, qel::compare::MATCH},
        // A JPEG against the lossless picture it was made from: close, not equal.
        {"jpeg/go/reference/video-001.png", "jpeg/go/video-001.jpg", exact, qel::compare::DIFFER},
        {"jpeg/go/reference/video-001.png", "jpeg/go/video-001.jpg", loose, qel::compare::MATCH},
        {"photos/coffee.png", "photos/chelsea.png", loose, qel::compare::DIFFER}, // 600x400 vs 451x300
    };
    for (const auto& c : cases) {
        const Result r = qel::compare::compareFiles(testdata(c.reference), testdata(c.actual), c.options);
        EXPECT_EQ(r.status, c.status) << c.reference << " vs " << c.actual << ": " << r.error;
    }

    // Called without options, which shows that the defaults do not tolerate the losses of JPEG.
    const Result jpeg =
        qel::compare::compareFiles(testdata("jpeg/go/reference/video-001.png"), testdata("jpeg/go/video-001.jpg"));
    EXPECT_EQ(jpeg.pixels, 150 * 103);
    EXPECT_GT(jpeg.differing, 0);
    EXPECT_GT(jpeg.largest, 0);
    // The coordinate is -1 when nothing differs, so 0 or more confirms that a place was recorded.
    EXPECT_GE(jpeg.first_x, 0);
    // Both sizes are filled in although no pixel is compared, so a report can name them.
    const Result sizes = qel::compare::compareFiles(testdata("photos/coffee.png"), testdata("photos/chelsea.png"));
    EXPECT_EQ(sizes.reference_width, 600);
    EXPECT_EQ(sizes.reference_height, 400);
    EXPECT_EQ(sizes.width, 451);
    EXPECT_EQ(sizes.height, 300);
}

// A surface compared with a file saved from it: what the file keeps is what is compared,
// so a surface never drawn on (A = 0 everywhere) matches its own PNG.
TEST(CompareFiles, SurfaceAgainstItsOwnFile)
{
    TempDir dir;
    auto s = filled(6, 4, rgba(12, 34, 56, 0));
    s->saveImage(dir.file("ref.png"));
    EXPECT_EQ(qel::compare::compareSurfaceToFile(*s, dir.file("ref.png")).status, qel::compare::MATCH);
    // Index 7 in a picture 6 wide is row 1, column 1. Blue goes from 56 to 57, and a difference of
    // 1 is enough at the default tolerance.
    s->buffer[7] = qel::QEL_RGB(12, 34, 57);
    const Result r = qel::compare::compareSurfaceToFile(*s, dir.file("ref.png"));
    EXPECT_EQ(r.status, qel::compare::DIFFER);
    EXPECT_EQ(r.first_x, 1);
    EXPECT_EQ(r.first_y, 1);
}

TEST(CompareFiles, DifferenceImageIsWrittenAndStaleOneRemoved)
{
    TempDir dir;
    // The channels divide by 3 exactly, so the dimmed pixels below must be 30, 20, 10.
    auto reference = filled(8, 6, qel::QEL_RGB(90, 60, 30));
    auto actual = filled(8, 6, qel::QEL_RGB(90, 60, 30));
    // Row 2, column 5 is index 21, the one pixel expected in the highlight colour.
    actual->buffer[2 * 8 + 5] = qel::QEL_RGB(0, 0, 0);
    reference->saveImage(dir.file("ref.png"));
    actual->saveImage(dir.file("actual.png"));

    Options options;
    options.highlight = qel::QEL_RGB(0, 200, 255);
    // The last argument names the difference image; its ending picks the format.
    Result r = qel::compare::compareFiles(dir.file("ref.png"), dir.file("actual.png"), options, dir.file("diff.png"));
    EXPECT_EQ(r.status, qel::compare::DIFFER) << r.error;
    qel::video::Surface diff;
    // loadImage gives 1 on success. This and the size checks are ASSERTs because the loop reads 48
    // pixels from the buffer.
    ASSERT_EQ(diff.loadImage(dir.file("diff.png")), 1);
    ASSERT_EQ(diff.width, 8);
    ASSERT_EQ(diff.height, 6);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(diff.buffer[i], i == 21 ? qel::QEL_RGB(0, 200, 255) : qel::QEL_RGB(30, 20, 10)) << "pixel " << i;

    // Matching pictures still get their (all dimmed) difference image.
    r = qel::compare::compareFiles(dir.file("ref.png"), dir.file("ref.png"), options, dir.file("same.jpg"));
    EXPECT_EQ(r.status, qel::compare::MATCH);
    // Only the size is checked, because JPEG does not keep exact pixel values.
    EXPECT_GT(std::filesystem::file_size(dir.file("same.jpg")), 0u);

    // Different sizes: no difference image, and the one from before is gone.
    filled(4, 4)->saveImage(dir.file("small.png"));
    r = qel::compare::compareFiles(dir.file("ref.png"), dir.file("small.png"), options, dir.file("diff.png"));
    EXPECT_EQ(r.status, qel::compare::DIFFER);
    // The file from the first comparison still existed before this call. Left in place, it would
    // look like the picture of a result it has nothing to do with.
    EXPECT_FALSE(std::filesystem::exists(dir.file("diff.png")));
}

TEST(CompareFiles, UnreadableInputsNameTheFile)
{
    TempDir dir;
    filled(4, 4)->saveImage(dir.file("good.png"));
    qeltest::write_text(dir.file("text.png"), "this is not a picture");
    qeltest::write_text(dir.file("text.jpg"), "this is not a picture either");
    // The error member is a part of the message that must be present; for most rows it starts with
    // the path, so the message has to blame the right one of the two inputs.
    const struct {
        std::string reference, actual, diff, error;
    } cases[] = {
        {dir.file("missing.png"), dir.file("good.png"), "", dir.file("missing.png") + ": cannot be opened"},
        {dir.file("good.png"), dir.file("missing.jpg"), "", dir.file("missing.jpg") + ": cannot be opened"},
        {dir.file("good.png"), dir.file("text.png"), "", dir.file("text.png") + ": not a PNG file"},
        {dir.file("good.png"), dir.file("text.jpg"), "",
         dir.file("text.jpg") + ": not a JPEG file that can be decoded"},
        {dir.file("good.bmp"), dir.file("good.png"), "", dir.file("good.bmp") + ": the name contains neither"},
        // The difference image's name is checked before anything is read.
        {dir.file("missing.png"), dir.file("good.png"), dir.file("diff.txt"),
         dir.file("diff.txt") + ": the difference"},
        {dir.file("good.png"), dir.file("good.png"), dir.file("no/folder/diff.png"), "could not be written"},
    };
    // good.bmp does not exist, yet its row expects a complaint about the name: the ending is
    // judged before the file is opened.
    for (const auto& c : cases) {
        const Result r = qel::compare::compareFiles(c.reference, c.actual, Options(), c.diff);
        EXPECT_EQ(r.status, qel::compare::UNREADABLE) << c.error;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    EXPECT_EQ(qel::compare::compareSurfaceToFile(*filled(4, 4), dir.file("missing.png")).status,
              qel::compare::UNREADABLE);
}

// ---- the tool ------------------------------------------------------------------------------

class ImgdiffTool : public ::testing::Test {
protected:
    // The reference is saved before the edit, so one.png differs from it in a single pixel, (3,
    // 2), whose green is 10 higher. short.png has the same colour but one row less.
    void SetUp() override
    {
        auto picture = filled(10, 10);
        picture->saveImage(dir.file("ref.png"));
        picture->buffer[2 * 10 + 3] = qel::QEL_RGB(100, 110, 100);
        picture->saveImage(dir.file("one.png"));
        filled(10, 9)->saveImage(dir.file("short.png"));
    }

    // Runs the built program with the fixture's folder and returns its exit status, standard
    // output and standard error as text.
    qeltest::ToolRun run(std::vector<std::string> args) { return qeltest::run_tool(QEL_IMGDIFF, args, dir); }
    std::string f(const char* name) const { return dir.file(name); }

    // GoogleTest builds a new fixture object for each test, so each one gets its own folder and
    // cannot see files left by another.
    TempDir dir;
};

TEST_F(ImgdiffTool, ExitStatusAndReport)
{
    // Status 0 is a match and 1 a difference. One pixel of 100 is a share of 0.01: it passes at 1%
    // and fails at 0.009, and its difference of 10 fails at tolerance 9 and passes at 10.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out; // part of standard output
    } cases[] = {
        {{f("ref.png"), f("ref.png")}, 0, "0 of 100 pixels differ (0%), largest channel difference 0: match"},
        {{f("ref.png"), f("one.png")},
         1,
         "1 of 100 pixels differ (1%), largest channel difference 10, first at (3, 2): differ"},
        {{"-t", "9", f("ref.png"), f("one.png")}, 1, ": differ"},
        {{"--tolerance", "10", f("ref.png"), f("one.png")}, 0, "0 of 100 pixels differ"},
        {{"--max-share", "1%", f("ref.png"), f("one.png")},
         0,
         "1 of 100 pixels differ (1%), largest channel difference 10, first at (3, 2): match"},
        {{"-s", "0.009", f("ref.png"), f("one.png")}, 1, ": differ"},
        {{f("ref.png"), f("short.png")},
         1,
         "the sizes differ: " + f("ref.png") + " is 10 x 10, " + f("short.png") + " is 10 x 9"},
        {{"-q", f("ref.png"), f("one.png")}, 1, ""},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
        // An empty string is found in any text, so the search below would prove nothing for -q;
        // silence needs an exact comparison.
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        }
    }
}

// libpng warns about a damaged ancillary chunk and goes on; -q keeps that warning off the
// standard error stream, but not the errors of an input that cannot be read.
TEST_F(ImgdiffTool, QuietMeansNoDecoderWarnings)
{
    // A PNG opens with an 8-byte signature and an IHDR chunk of 25 bytes (4 length, 4 type, 13
    // data, 4 CRC), so the next chunk starts at byte 33.
    std::vector<std::uint8_t> png = qeltest::read_bytes(f("ref.png"));
    ASSERT_GT(png.size(), 33u);
    // A whole tEXt chunk of 15 bytes: length 3, type, keyword "a", a zero separator, text "b",
    // then four bytes that are not the right CRC.
    const std::uint8_t text_chunk[] = {0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b', 0xDE, 0xAD, 0xBE, 0xEF};
    png.insert(png.begin() + 33, std::begin(text_chunk), std::end(text_chunk)); // after IHDR, with a bad CRC
    qeltest::write_bytes(f("warns.png"), png);
    // 60 bytes hold the first 33, the added chunk of 15 and only 12 more, so the load first warns
    // about the CRC and then fails.
    qeltest::write_bytes(f("cut.png"), std::vector<std::uint8_t>(png.begin(), png.begin() + 60));

    const auto loud = run({f("ref.png"), f("warns.png")});
    // The damaged chunk carries text, not pixels, so the pictures still match.
    EXPECT_EQ(loud.status, 0) << loud.err;
    EXPECT_NE(loud.err.find("CRC"), std::string::npos) << "the file should make libpng warn: " << loud.err;

    const auto quiet = run({"-q", f("ref.png"), f("warns.png")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");

    const auto broken = run({"-q", f("ref.png"), f("cut.png")});
    EXPECT_EQ(broken.status, 2);
    EXPECT_NE(broken.err.find("qel-imgdiff: "), std::string::npos) << broken.err;
    EXPECT_NE(broken.err.find("CRC"), std::string::npos) << "warnings of a failed load are kept: " << broken.err;
}

TEST_F(ImgdiffTool, DifferenceImageInTheHighlightColour)
{
    // The colour is read as 0xRRGGBB, so this is pure green.
    const auto r = run({"--diff", f("diff.png"), "--highlight", "0x00FF00", f("ref.png"), f("one.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("difference image written to " + f("diff.png")), std::string::npos) << r.out;
    qel::video::Surface diff;
    ASSERT_EQ(diff.loadImage(f("diff.png")), 1);
    // Index 23 is row 2, column 3, the edited pixel; the others are grey 100 / 3 = 33.
    EXPECT_EQ(diff.buffer[23], qel::QEL_RGB(0, 255, 0));
    EXPECT_EQ(diff.buffer[0], qel::QEL_RGB(33, 33, 33));
}

TEST_F(ImgdiffTool, UnreadableInputAndBadUsageExitTwo)
{
    const auto missing = run({f("ref.png"), f("missing.png")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("qel-imgdiff: " + f("missing.png") + ": cannot be opened"), std::string::npos)
        << missing.err;

    // The inputs named here exist and can be read, so status 2 has to come from the arguments: too
    // few or too many files, values out of range or not numbers, an unknown option, an image name
    // with the wrong ending, or an option without its value.
    const std::vector<std::vector<std::string>> usage = {
        {},
        {f("ref.png")},
        {f("ref.png"), f("ref.png"), f("ref.png")},
        {"-t", "256", f("ref.png"), f("ref.png")},
        {"-t", "x", f("ref.png"), f("ref.png")},
        {"-s", "2", f("ref.png"), f("ref.png")},
        {"-s", "150%", f("ref.png"), f("ref.png")},
        {"--highlight", "green", f("ref.png"), f("ref.png")},
        {"--bogus", f("ref.png"), f("ref.png")},
        {"--diff", f("diff.bmp"), f("ref.png"), f("ref.png")},
        {f("ref.png"), f("ref.png"), "--diff"},
    };
    for (const auto& args : usage) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty()) << ::testing::PrintToString(args);
        // Standard output stays empty so that a script reading the report does not take a
        // complaint for a result.
        EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
    }
    EXPECT_EQ(run({"--help"}).status, 0);
}

} // namespace
