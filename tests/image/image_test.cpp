// qel_image.h: loads by content with transparency, safe saves, saves on a worker thread.
//
// Fixtures are encoded and checked with libpng and libjpeg directly (image_support.h); the
// third-party PNGs with transparency are checked against what an independent decoder saw
// in them (the sixth column of tests/data/image_goldens.csv, tests/image/make_image_goldens.py).
#include <qel/qel_image.h>

#include "util/image_support.h"
#include "util/capture.h"
#include "util/strict.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>

namespace {

namespace fs = std::filesystem;
using qel::video::Surface;
using qeltest::Bytes;
using qeltest::Rgba;
using qeltest::ScratchDir;

// 64-bit FNV-1a over the pixel bytes, as tests/image/make_image_goldens.py computes it.
std::string hash_of(const Surface& s)
{
    // The hash starts at the FNV offset basis. The XOR comes before the multiplication, and the
    // product wraps modulo 2^64, which unsigned arithmetic guarantees. Swapping the two steps
    // would give other values than the table holds.
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char byte : qeltest::bytes_of(s))
        h = (h ^ byte) * 0x100000001B3ull;
    // Sixteen hexadecimal digits and the terminating zero. The padding with zeros matters because
    // hashes are compared as text: a hash with a leading zero digit would otherwise come out one
    // character short.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// A surface with a buffer of its own and a pattern in it; a failed load must leave all of
// it as it was.
struct Sentinel {
    // Keeps the pointer and a copy of the bytes, so that a later check can tell a replaced buffer
    // from one overwritten in place.
    Sentinel()
    {
        surface.createSurface(3, 2, 4);
        // Gives six different pixels without a zero byte, from 0x01020304 for the first to
        // 0x060C1218 for the last, so that cleared or shifted pixels show up in the comparison.
        for (int i = 0; i < 6; ++i)
            surface.buffer[i] = 0x01020304u * static_cast<unsigned>(i + 1);
        buffer = surface.buffer;
        pixels = qeltest::bytes_of(surface);
    }
    // Run after a load that failed or threw. The pointer, the three dimensions and the pixels are
    // compared separately, so a failure names what changed.
    void expect_unchanged(const std::string& what) const
    {
        EXPECT_EQ(surface.buffer, buffer) << what;
        EXPECT_EQ(surface.width, 3) << what;
        EXPECT_EQ(surface.height, 2) << what;
        EXPECT_EQ(surface.bytes_per_pixel, 4) << what;
        // With another pointer the test has already failed above, and the bytes behind it may not
        // be readable at the recorded size, so they are compared only when the buffer is still the
        // first one.
        if (surface.buffer == buffer) {
            EXPECT_EQ(qeltest::bytes_of(surface), pixels) << what;
        }
    }
    Surface surface;
    std::uint32_t* buffer;
    Bytes pixels;
};

// Takes its argument by value, so the caller's picture keeps its alpha while the changed copy is
// returned.
Bytes opaque(Bytes rgba)
{
    // Pixels are four bytes in the order R, G, B, A, so the alpha bytes sit at 3, 7, 11 and so on.
    // An empty vector passes through untouched.
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return rgba;
}

// ---- load results -------------------------------------------------------------------------

TEST(DescribeLoadResult, NamesEveryResult)
{
    // Codes -3 and -4 share one text. The last two rows, -8 and 42, have no text of their own and
    // check that the fallback puts the number into the message.
    const std::pair<int, const char*> table[] = {
        {1, "loaded"},
        {0, "the name contains neither .png nor .jpg"},
        {-1, "cannot be opened"},
        {-2, "not a PNG file"},
        {-3, "libpng could not start"},
        {-4, "libpng could not start"},
        {-5, "damaged PNG header"},
        {-6, "damaged PNG image data"},
        {-7, "not a JPEG file that can be decoded"},
        {-9, "not a PNG in memory"},
        {qel::image::kUnknownFormat, "neither a PNG nor a JPEG"},
        {-8, "could not be loaded (code -8)"},
        {42, "could not be loaded (code 42)"},
    };
    for (const auto& [code, text] : table)
        EXPECT_EQ(qel::image::describeLoadResult(code), text) << code;
}

// ---- sniffing ---------------------------------------------------------------------------------

class Sniffing : public ::testing::Test {
protected:
    // The order of these members matters: they are initialised from top to bottom, and both
    // encoded forms are made from the picture above them.
    ScratchDir dir;
    Rgba picture = qeltest::pattern_rgba(7, 5);
    Bytes png = qeltest::encode_png(picture);
    Bytes jpeg = qeltest::encode_jpeg(picture);
};

// Runs each case through the file loader and the memory loader, which must agree on the result
// code. A loaded case is compared pixel by pixel, a refused one must leave the target as it was.
TEST_F(Sniffing, FormatComesFromTheFirstBytesNeverFromTheName)
{
    // JPEG loses detail, so the expected pixels are those libjpeg decodes from the same bytes, not
    // those of the picture that was encoded.
    const Rgba from_jpeg = qeltest::decode_jpeg(jpeg);
    struct Case {
        const char* name;
        Bytes content;
        int result;
        Bytes pixels; // when loaded
    };
    // Ten bytes, more than the eight of a PNG signature, so it is the content that gets this
    // refused and not its length.
    const Bytes text{'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g', '\n'};
    // The short cases mark where recognition begins. Seven bytes of a PNG are an unknown format,
    // while eight are a PNG with a damaged header (-5). FF D8 alone, or followed by 00, is
    // unknown, but the first three bytes of a real JPEG are enough to be tried as one and fail
    // with -7.
    const Case cases[] = {
        {"picture.jpg", png, 1, picture.bytes},    // a PNG named as a JPEG
        {"picture", jpeg, 1, from_jpeg.bytes},     // a JPEG without an extension
        {"picture.png", jpeg, 1, from_jpeg.bytes}, // a JPEG named as a PNG
        {"PICTURE.GIF", png, 1, picture.bytes},
        {"notes.png", text, qel::image::kUnknownFormat, {}},
        {"empty.jpg", {}, qel::image::kUnknownFormat, {}},
        {"seven.png", Bytes(png.begin(), png.begin() + 7), qel::image::kUnknownFormat, {}},
        {"soi.jpg", Bytes{0xFF, 0xD8}, qel::image::kUnknownFormat, {}},
        {"soi_then_data.jpg", Bytes{0xFF, 0xD8, 0x00, 0x10, 'J', 'F'}, qel::image::kUnknownFormat, {}},
        {"signature.png", Bytes(png.begin(), png.begin() + 8), -5, {}},
        {"cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + 3), -7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::write_file(dir / c.name, c.content);
        for (bool from_memory : {false, true}) {
            SCOPED_TRACE(from_memory ? "memory" : "file");
            Sentinel target;
            // No case expects 99, so a result that was not assigned cannot pass for a real one.
            int result = 99;
            qeltest::capture_stderr([&] {
                result = from_memory ? qel::image::loadMemory(target.surface, c.content.data(), c.content.size())
                                     : qel::image::load(target.surface, (dir / c.name).string());
            });
            EXPECT_EQ(result, c.result);
            if (c.result != 1) {
                target.expect_unchanged(c.name);
                continue;
            }
            // The size is asserted first, so the pixel comparison below runs only on pictures of
            // equal size.
            ASSERT_EQ(target.surface.width, picture.width);
            ASSERT_EQ(target.surface.height, picture.height);
            // Four bytes hold for the JPEG cases too, although a JPEG stores no alpha.
            EXPECT_EQ(target.surface.bytes_per_pixel, 4);
            EXPECT_EQ(qeltest::bytes_of(target.surface), c.pixels);
        }
    }
}

// One target goes through all four calls, so the check at the end covers any change that one of
// them made.
TEST_F(Sniffing, MissingFileAndNullMemory)
{
    Sentinel target;
    EXPECT_EQ(qel::image::load(target.surface, (dir / "missing.png").string()), -1);
    // On Linux a folder can be opened for reading and fails only when it is read, so a successful
    // open is not enough. The result has to be the same as for a missing file.
    EXPECT_EQ(qel::image::load(target.surface, dir.path().string()), -1) << "a folder is not read";
    // The size claims 100 bytes, so the null pointer itself has to be noticed before anything is
    // read.
    EXPECT_EQ(qel::image::loadMemory(target.surface, nullptr, 100), qel::image::kUnknownFormat);
    target.expect_unchanged("after the failures");
}

// ---- keep_alpha -----------------------------------------------------------------------------

TEST_F(Sniffing, KeepAlphaDecidesTheAlphaBytes)
{
    // Without keep_alpha the PNG has the same colours but 255 in each alpha byte. For the JPEG
    // both settings must give identical bytes.
    for (bool keep : {true, false}) {
        Surface s;
        ASSERT_EQ(qel::image::loadMemory(s, png.data(), png.size(), {keep}), 1);
        EXPECT_EQ(qeltest::bytes_of(s), keep ? picture.bytes : opaque(picture.bytes)) << keep;
        Surface jpeg_surface;
        ASSERT_EQ(qel::image::loadMemory(jpeg_surface, jpeg.data(), jpeg.size(), {keep}), 1);
        EXPECT_EQ(qeltest::bytes_of(jpeg_surface), qeltest::decode_jpeg(jpeg).bytes) << "JPEGs are opaque";
    }
}

TEST(ImageLoad, ReplacesAnOwnedBufferAndKeepsABorrowedOne)
{
    const Rgba picture = qeltest::pattern_rgba(4, 4);
    const Bytes png = qeltest::encode_png(picture);
    // Owned: loading again and again leaks nothing (LeakSanitizer and memcheck see it).
    Surface owned;
    // From the second round on, the surface already owns a buffer, which the load has to release
    // when it puts the new one in place.
    for (int round = 0; round < 3; ++round)
        ASSERT_EQ(qel::image::loadMemory(owned, png.data(), png.size()), 1);
    EXPECT_EQ(qeltest::bytes_of(owned), picture.bytes);
    // Borrowed (owns_buffer 0): the caller's buffer stays the caller's, untouched.
    std::vector<std::uint32_t> mine(6, 0xDEADBEEFu);
    // Describes a 3 x 2 picture over six pixels the test owns. The PNG has 16 pixels, so decoding
    // into this buffer would write past its end, and freeing it would free the vector's memory.
    Surface view;
    view.owns_buffer = 0;
    view.buffer = mine.data();
    view.width = 3;
    view.height = 2;
    view.bytes_per_pixel = 4;
    ASSERT_EQ(qel::image::loadMemory(view, png.data(), png.size()), 1);
    // The load must hand over a new buffer. The vector is then compared with its fill value to
    // show that nothing was written to it.
    EXPECT_NE(view.buffer, mine.data());
    EXPECT_EQ(mine, std::vector<std::uint32_t>(6, 0xDEADBEEFu));
    std::free(view.buffer); // the record does not own what the load gave it
    // Leaves no pointer to freed memory in the record before it is destroyed.
    view.buffer = nullptr;
}

// Both headers promise more pixels than the data could fill, so the exception has to come from the
// claimed size. It must be thrown before the target is touched, because the Sentinel is checked
// afterwards.
TEST(ImageLoad, ImagesTooLargeForASurfaceThrowAndChangeNothing)
{
    // 40000 x 40000 pixels are 6.4 GB: the header alone must be refused.
    Bytes png = qeltest::png_signature();
    for (const Bytes& part :
         {qeltest::ihdr(40000, 40000), qeltest::chunk("IDAT", {0x78, 0x9C}), qeltest::chunk("IEND", {})})
        png.insert(png.end(), part.begin(), part.end());
    // A JPEG of 8 x 8 whose frame header claims 65000 x 65000.
    Bytes jpeg = qeltest::encode_jpeg(qeltest::pattern_rgba(8, 8));
    // Looks for the baseline frame header FF C0, starting after the two bytes of the
    // start-of-image marker. The bound keeps the highest index written, i + 8, inside the data.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // After the marker come two bytes of length and one of precision, then the height at i
            // + 5 and the width at i + 7, high byte first. 0xFDE8 is 65000, which stays below
            // libjpeg's own limit of 65500, so libjpeg does not refuse the size by itself.
            jpeg[i + 5] = jpeg[i + 7] = 0xFD;
            jpeg[i + 6] = jpeg[i + 8] = 0xE8;
            break;
        }
    for (const Bytes* data : {&png, &jpeg}) {
        Sentinel target;
        // A try block instead of EXPECT_THROW, because the message of the exception is checked as
        // well as its type.
        try {
            qel::image::loadMemory(target.surface, data->data(), data->size());
            ADD_FAILURE() << "no exception";
        } catch (const qel::Exception& e) {
            EXPECT_EQ(e.message, "Could not allocate Memory!");
        }
        target.expect_unchanged(data == &png ? "PNG" : "JPEG");
    }
}

// ---- the third-party files -------------------------------------------------------------------

std::vector<std::vector<std::string>> goldens()
{
    // Returns one vector of fields per data row. A file that cannot be opened gives no rows, which
    // the caller catches by asserting the size of the table.
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(fs::path(QEL_SOURCE_DIR) / "tests" / "data" / "image_goldens.csv");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, ',');)
            fields.push_back(field);
        // Reading up to a comma yields no last field when the line ends in one: "a,b," gives only
        // a and b. The empty field is added back so that a row without an alpha hash still has six
        // columns.
        if (line.back() == ',')
            fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// The columns are the path, a kind, the width, the height, the hash of the opaque pixels and, for
// pictures with transparency, the hash with alpha kept. Loads from file and from memory are
// compared with the same hash.
TEST(ImageThirdParty, EveryFileLoadsByContentToTheIndependentDecodersPixels)
{
    const fs::path root = QEL_TESTDATA;
    QEL_REQUIRE_OR_SKIP(fs::is_directory(root / "pngsuite") && fs::is_directory(root / "jpeg"),
                        "third-party test images not found at " << root.string()
                                                                << " (set QEL_TESTDATA when configuring to use them)");
    const auto table = goldens();
    // Without this a missing or shortened table would let the loop pass after checking little or
    // nothing.
    ASSERT_GT(table.size(), 190u);
    int with_alpha = 0;
    for (const auto& row : table) {
        ASSERT_EQ(row.size(), 6u);
        const std::string& file = row[0];
        SCOPED_TRACE(file + " (" + row[1] + ")");
        const Bytes bytes = qeltest::read_file(root / file);
        // These rows must fail with the JPEG decoding error and change nothing. They leave the
        // loop before the width and height columns are converted to numbers.
        if (row[1] == "refused") {
            Sentinel target;
            qeltest::capture_stderr([&] { EXPECT_EQ(qel::image::load(target.surface, (root / file).string()), -7); });
            target.expect_unchanged(file);
            continue;
        }
        // keep_alpha: the transparency kept where the file has some, all opaque otherwise.
        const std::string& expected_alpha = row[5].empty() ? row[4] : row[5];
        with_alpha += !row[5].empty();
        for (bool keep : {true, false}) {
            Surface from_file, from_memory;
            int file_result = 0, memory_result = 0;
            qeltest::capture_stderr([&] {
                file_result = qel::image::load(from_file, (root / file).string(), {keep});
                memory_result = qel::image::loadMemory(from_memory, bytes.data(), bytes.size(), {keep});
            });
            ASSERT_EQ(file_result, 1) << keep;
            ASSERT_EQ(memory_result, 1) << keep;
            EXPECT_EQ(from_file.width, std::stoi(row[2]));
            EXPECT_EQ(from_file.height, std::stoi(row[3]));
            EXPECT_EQ(hash_of(from_file), keep ? expected_alpha : row[4]) << "keep_alpha " << keep;
            EXPECT_EQ(hash_of(from_memory), keep ? expected_alpha : row[4]) << "from memory, keep_alpha " << keep;
        }
    }
    // Guards the transparency half of the test: if the last column were lost, the rows would all
    // be compared as opaque and still pass.
    EXPECT_GE(with_alpha, 25) << "PngSuite's files with an alpha channel or tRNS";
}

// ---- save -----------------------------------------------------------------------------------

class Save : public ::testing::Test {
protected:
    ScratchDir dir;
    Rgba picture = qeltest::pattern_rgba(33, 17);
    Surface surface;
    void SetUp() override { qeltest::fill_surface(surface, picture); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// A name such as "d.png.txt" contains .png but does not end in it, and has to be refused. Upper
// and lower case in the ending make no difference.
TEST_F(Save, FormatFollowsTheNamesEnding)
{
    struct Case {
        const char* name;
        const char* format; // "png", "jpeg" or the start of the refusal
    };
    const Case cases[] = {
        {"a.png", "png"},
        {"a.PNG", "png"},
        {"b.jpg", "jpeg"},
        {"b.JpG", "jpeg"},
        {"c.jpeg", "jpeg"},
        {"c.JPEG", "jpeg"},
        {"d.png.txt", "the name must end"},
        {"e", "the name must end"},
        {"f.gif", "the name must end"},
        {"g.jpe", "the name must end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const bool ok = qel::image::save(surface, path(c.name), {}, &error);
        const std::string format = c.format;
        if (format != "png" && format != "jpeg") {
            EXPECT_FALSE(ok);
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with the expected text.
            EXPECT_EQ(error.rfind(format, 0), 0u) << error;
            // The refusal has to come before any file is created.
            EXPECT_FALSE(fs::exists(dir / c.name));
            continue;
        }
        ASSERT_TRUE(ok) << error;
        const Bytes written = qeltest::read_file(dir / c.name);
        if (format == "png") {
            const Rgba back = qeltest::decode_png(written);
            EXPECT_EQ(back.width, picture.width);
            EXPECT_EQ(back.bytes, picture.bytes) << "all four bytes kept";
        } else {
            ASSERT_GE(written.size(), 2u);
            EXPECT_EQ(written[0], 0xFF);
            EXPECT_EQ(written[1], 0xD8);
            // What libjpeg itself makes of the R, G, B bytes at quality 90.
            EXPECT_EQ(written, qeltest::encode_jpeg(picture, 90));
        }
    }
    // The six names that are accepted include pairs such as a.png and a.PNG, so this count needs a
    // file system that tells upper from lower case.
    EXPECT_EQ(dir.entries().size(), 6u) << "six files, no temporary file left";
}

// The first option is the JPEG quality, the second the PNG compression level. The quality is
// checked against libjpeg's own output, the level through file sizes, with the pixels the same at
// all ten levels.
TEST_F(Save, OptionsReachTheEncoders)
{
    std::string error;
    ASSERT_TRUE(qel::image::save(surface, path("q40.jpg"), {40, 6}, &error)) << error;
    EXPECT_EQ(qeltest::read_file(dir / "q40.jpg"), qeltest::encode_jpeg(picture, 40));
    const Rgba big = qeltest::pattern_rgba(300, 200);
    Surface large;
    qeltest::fill_surface(large, big);
    std::uintmax_t sizes[10];
    for (int level = 0; level <= 9; ++level) {
        const std::string name = "level" + std::to_string(level) + ".png";
        ASSERT_TRUE(qel::image::save(large, path(name), {90, level}, &error)) << error;
        EXPECT_EQ(qeltest::decode_png(qeltest::read_file(dir / name)).bytes, big.bytes) << level;
        sizes[level] = fs::file_size(dir / name);
    }
    // Only level 0 is compared with the others. A higher level does not guarantee a smaller file,
    // so no order is expected among levels 1 to 9.
    EXPECT_GT(sizes[0], sizes[1]) << "level 0 stores the data";
    EXPECT_GT(sizes[0], sizes[9]);
    // Each pair has one value just out of range, and the name selects the encoder that uses it.
    // The other value is valid, so it cannot be the cause of the refusal.
    const std::pair<qel::image::SaveOptions, const char*> bad[] = {
        {{0, 6}, "x.jpg"}, {{101, 6}, "x.jpg"}, {{90, -1}, "x.png"}, {{90, 10}, "x.png"}};
    for (const auto& [options, name] : bad) {
        EXPECT_FALSE(qel::image::save(surface, path(name), options, &error)) << name;
        EXPECT_NE(error.find("must be"), std::string::npos) << error;
    }
}

TEST_F(Save, SurfacesThatCannotBeSavedAreRefusedWithAReason)
{
    qeltest::write_file(dir / "old.png", {'o', 'l', 'd'});
    // The negative surface has no buffer set either, yet the size is the reason expected, so the
    // size has to be checked before the buffer. The last surface has a usable size and depth,
    // which leaves the buffer as the only ground for refusing it.
    Surface empty, negative, three_bytes, no_pixels;
    empty.createSurface(0, 0, 4);
    negative.width = -1;
    negative.height = 4;
    negative.bytes_per_pixel = 4;
    three_bytes.createSurface(2, 2, 3);
    no_pixels.width = no_pixels.height = 4;
    no_pixels.bytes_per_pixel = 4;
    const std::pair<const Surface*, const char*> cases[] = {{&empty, "no pixels to save"},
                                                            {&negative, "negative size"},
                                                            {&three_bytes, "not 4 bytes a pixel"},
                                                            {&no_pixels, "no pixel buffer"}};
    for (const auto& [s, reason] : cases) {
        // One name exists already and one does not, which covers both keeping an old file and not
        // creating a new one.
        for (const char* name : {"old.png", "new.jpg"}) {
            std::string error;
            EXPECT_FALSE(qel::image::save(*s, path(name), {}, &error)) << reason;
            EXPECT_NE(error.find(reason), std::string::npos) << error;
        }
    }
    EXPECT_EQ(qeltest::read_file(dir / "old.png"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.png"});
}

// Fills the disk for the process: writes past `bytes` fail (EFBIG), as on a full disk.
class FileSizeLimit {
public:
    // Lowers the limit for the whole process until the object goes out of scope, so the scopes
    // that use it hold little besides the saves under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so
        // that a write past the limit returns an error instead.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit changes. An ordinary process may raise it again up to the hard
        // limit, but could not raise a lowered hard limit, and the destructor depends on being
        // able to go back.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back first and the signal handling second, so at no moment is a low limit
        // paired with a deadly signal.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(Save, AFailureMidwayLeavesTheOldFileAndNoTemporaryFile)
{
    // A large noisy picture: its PNG and JPEG are far larger than the old files and than
    // the limit, so the write fails after many bytes went out.
    const Rgba noisy = qeltest::pattern_rgba(800, 600, 7);
    Surface big;
    qeltest::fill_surface(big, noisy);
    const Bytes old_png = qeltest::encode_png(picture), old_jpeg = qeltest::encode_jpeg(picture);
    qeltest::write_file(dir / "shot.png", old_png);
    qeltest::write_file(dir / "shot.jpg", old_jpeg);
    // Declared outside the block so that the messages are examined after the limit is lifted.
    std::string png_error, jpeg_error, core_png, core_jpeg;
    {
        // 16384 bytes, against 800 x 600 x 4 = 1920000 bytes of raw pixels.
        FileSizeLimit limit(16 * 1024);
        EXPECT_FALSE(qel::image::save(big, path("shot.png"), {}, &png_error));
        EXPECT_FALSE(qel::image::save(big, path("shot.jpg"), {}, &jpeg_error));
        // The core saver, with the same writer underneath and its own messages.
        core_png = qeltest::capture_stderr([&] { big.saveImage(path("shot.png")); });
        core_jpeg = qeltest::capture_stderr([&] { big.saveImage(path("shot.jpg")); });
    }
    EXPECT_FALSE(png_error.empty());
    EXPECT_FALSE(jpeg_error.empty());
    // The spelling is that of the message itself, so the two have to be changed together.
    EXPECT_NE(core_png.find("Error has occoured"), std::string::npos) << core_png;
    EXPECT_NE(core_jpeg.find("Output file write error"), std::string::npos) << core_jpeg;
    EXPECT_EQ(qeltest::read_file(dir / "shot.png"), old_png);
    EXPECT_EQ(qeltest::read_file(dir / "shot.jpg"), old_jpeg);
    // A temporary file left by any of the four failed saves would appear as an extra entry here.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"shot.jpg", "shot.png"}));
    // And once there is room, the same saves replace them.
    ASSERT_TRUE(qel::image::save(big, path("shot.png"), {}, &png_error)) << png_error;
    EXPECT_EQ(qeltest::decode_png(qeltest::read_file(dir / "shot.png")).bytes, noisy.bytes);
}

// Here the failure comes from the encoders, which refuse a picture of 0 x 0, and not from the
// disk. The core saver's result is read from what it prints.
TEST_F(Save, CoreSaveOfAnEmptySurfaceLeavesAnExistingFile)
{
    const Bytes old_png = qeltest::encode_png(picture), old_jpeg = qeltest::encode_jpeg(picture);
    qeltest::write_file(dir / "keep.png", old_png);
    qeltest::write_file(dir / "keep.jpg", old_jpeg);
    Surface empty;
    empty.createSurface(0, 0, 4);
    const std::string err = qeltest::capture_stderr([&] {
        empty.saveImage(path("keep.png"));
        empty.saveImage(path("keep.jpg"));
    });
    EXPECT_NE(err.find("Error has occoured"), std::string::npos) << err;
    EXPECT_NE(err.find("Empty JPEG image"), std::string::npos) << err;
    EXPECT_EQ(qeltest::read_file(dir / "keep.png"), old_png);
    EXPECT_EQ(qeltest::read_file(dir / "keep.jpg"), old_jpeg);
    EXPECT_EQ(dir.entries().size(), 2u);
}

TEST_F(Save, UnwritablePlacesFailWithAReasonAndReplaceNothing)
{
    // A plain file used as a folder in "file/x.png" makes the system report "Not a directory". All
    // three targets end in .png, so none is refused for its name.
    qeltest::write_file(dir / "file", {'x'});
    fs::create_directory(dir / "folder.png");
    struct Case {
        std::string target;
        const char* reason;
    };
    const Case cases[] = {
        {path("missing/x.png"), "No such file or directory"},
        {path("file/x.png"), "Not a directory"},
        {path("folder.png"), "Is a directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(qel::image::save(surface, c.target, {}, &error)) << c.target;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder.png"));
    // Nothing may have been written inside the folder either.
    EXPECT_TRUE(fs::is_empty(dir / "folder.png"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"file", "folder.png"}));
}

TEST_F(Save, AFolderWithoutWritePermissionKeepsItsFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: folder permissions do not stop root (the other unwritable places are tested)";
    fs::create_directory(dir / "locked");
    qeltest::write_file(dir / "locked" / "old.png", {'o', 'l', 'd'});
    // Reading and entering stay allowed, but nothing can be created or replaced in the folder. The
    // mode of old.png is not changed, so what is tested is the folder's permission and not the
    // file's.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(qel::image::save(surface, (dir / "locked" / "old.png").string(), {}, &error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    // Write permission has to come back before the temporary folder is removed. The checks above
    // do not stop the test on failure, so this line is reached even when they fail.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(qeltest::read_file(dir / "locked" / "old.png"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(Save, DevicesAreWrittenInPlaceAndLinksKept)
{
    if (!fs::exists("/dev/full") || !fs::exists("/dev/null"))
        GTEST_SKIP() << "no /dev/full and /dev/null here";
    // The links supply the ending that selects the format, since the device names have none.
    // Writing to /dev/full fails as on a full disk, while /dev/null accepts everything.
    fs::create_symlink("/dev/full", dir / "full.png");
    fs::create_symlink("/dev/null", dir / "null.jpg");
    std::string error;
    EXPECT_FALSE(qel::image::save(surface, path("full.png"), {}, &error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_TRUE(qel::image::save(surface, path("null.jpg"), {}, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "full.png"));
    EXPECT_TRUE(fs::is_symlink(dir / "null.jpg"));
    // Shows that the device was written to and not replaced by a regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"full.png", "null.jpg"}));
}

TEST_F(Save, ALinkToAFileReplacesTheFileAndKeepsTheLinkAndTheMode)
{
    fs::create_directory(dir / "real");
    qeltest::write_file(dir / "real" / "target.png", {'o', 'l', 'd'});
    // Mode 0640 is unlike the usual default of 0644, so a replacement file that did not take over
    // the old mode would be noticed.
    fs::permissions(dir / "real" / "target.png",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(dir / "real" / "target.png", dir / "link.png");
    std::string error;
    ASSERT_TRUE(qel::image::save(surface, path("link.png"), {}, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(qeltest::decode_png(qeltest::read_file(dir / "real" / "target.png")).bytes, picture.bytes);
    // The mask keeps the nine permission bits for owner, group and others, and drops special bits
    // such as set-user-ID.
    EXPECT_EQ(fs::status(dir / "real" / "target.png").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.png", "real"}));
}

// ---- files are closed on every path -------------------------------------------------------

std::size_t open_descriptors()
{
    // The descriptor that the iteration itself opens is counted too. That does no harm as long as
    // two counts made this way are compared with each other.
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(Save, FailedLoadsAndSavesCloseEveryFile)
{
    if (!fs::is_directory("/proc/self/fd"))
        GTEST_SKIP() << "no /proc/self/fd to count open files";
    const Bytes png = qeltest::encode_png(picture), jpeg = qeltest::encode_jpeg(picture);
    qeltest::write_file(dir / "text.png", {'n', 'o', 'p', 'e'});
    // The signature and the header chunk take 8 + 25 = 33 bytes, so the file ends seven bytes into
    // the next chunk, after a complete header.
    qeltest::write_file(dir / "cut.png", Bytes(png.begin(), png.begin() + 40));
    qeltest::write_file(dir / "bad.jpg", Bytes(jpeg.begin(), jpeg.begin() + 200));
    qeltest::write_file(dir / "old.png", png);
    fs::create_directory(dir / "folder.png");
    // Taken once the input files are written and closed, so a difference at the end comes from the
    // loads and saves in between.
    const std::size_t before = open_descriptors();
    for (const char* name : {"text.png", "cut.png", "bad.jpg", "folder.png", "missing.png"}) {
        Sentinel target;
        qeltest::capture_stderr([&] { EXPECT_NE(qel::image::load(target.surface, path(name)), 1) << name; });
        target.expect_unchanged(name);
    }
    const Rgba noisy = qeltest::pattern_rgba(800, 600, 3);
    Surface big;
    qeltest::fill_surface(big, noisy);
    {
        FileSizeLimit limit(16 * 1024);
        EXPECT_FALSE(qel::image::save(big, path("old.png")));
        EXPECT_FALSE(qel::image::save(big, path("new.jpg")));
    }
    EXPECT_FALSE(qel::image::save(surface, path("missing/x.png")));
    EXPECT_FALSE(qel::image::save(surface, path("folder.png")));
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(qel::image::save(surface, "/dev/full")) << "no ending: refused";
        // With an ending the save gets past the check of the name, opens the device and fails
        // while writing, which is the path where a file could stay open.
        fs::create_symlink("/dev/full", dir / "full.jpg");
        EXPECT_FALSE(qel::image::save(surface, path("full.jpg")));
    }
    EXPECT_EQ(open_descriptors(), before);
}

// ---- saveAsync --------------------------------------------------------------------------------

TEST_F(Save, AsyncSavesCopyThePixelsAndFinishInOrder)
{
    std::vector<std::future<qel::image::SaveResult>> saves;
    std::vector<Bytes> drawn;
    // Each round draws a frame, records it, starts two saves and clears the surface. A save that
    // still read the caller's buffer would write zeros or the next frame.
    for (int frame = 0; frame < 4; ++frame) {
        // Each byte moves up by 40 per frame and wraps at 256, so 250 becomes 34 in frame 1. The
        // largest shift is 120, so no two frames are alike.
        for (std::size_t i = 0; i < picture.bytes.size(); ++i)
            reinterpret_cast<unsigned char*>(surface.buffer)[i] =
                static_cast<unsigned char>(picture.bytes[i] + frame * 40);
        drawn.push_back(qeltest::bytes_of(surface));
        // Every frame goes to the same file, one PNG of its own besides.
        saves.push_back(qel::image::saveAsync(surface, path("shot.png")));
        saves.push_back(qel::image::saveAsync(surface, path("frame" + std::to_string(frame) + ".png"), {90, 1}));
        // The caller draws on at once: the saves hold their own copies.
        std::memset(surface.buffer, 0, picture.bytes.size());
    }
    // Failures must arrive through the future like successes do, for an unwritable place as well
    // as for a name with an ending that is not supported.
    saves.push_back(qel::image::saveAsync(surface, path("missing/x.png")));
    saves.push_back(qel::image::saveAsync(surface, path("x.bmp")));
    for (std::size_t i = 0; i < saves.size(); ++i) {
        // The time limit turns a save that does not finish into a test failure instead of an
        // endless wait.
        ASSERT_EQ(saves[i].wait_for(std::chrono::seconds(60)), std::future_status::ready) << i;
        const qel::image::SaveResult result = saves[i].get();
        // Four frames with two saves each fill the places 0 to 7. The two saves meant to fail are
        // 8 and 9.
        if (i < 8) {
            EXPECT_TRUE(result.ok) << i << ": " << result.error;
        } else {
            EXPECT_FALSE(result.ok) << i;
            EXPECT_FALSE(result.error.empty());
        }
    }
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_EQ(qeltest::decode_png(qeltest::read_file(dir / ("frame" + std::to_string(frame) + ".png"))).bytes,
                  drawn[static_cast<std::size_t>(frame)])
            << frame;
    // All four frames were sent to this name, so finding frame 3 here means that its save was the
    // last to replace the file.
    EXPECT_EQ(qeltest::decode_png(qeltest::read_file(dir / "shot.png")).bytes, drawn.back()) << "the last save wins";
    EXPECT_EQ(dir.entries().size(), 5u) << "no temporary file left";
}

// The worker keeps the buffers of finished saves for the next ones: a kept buffer too
// small for the next picture must not be taken (1 x 1, then 64 x 64 would write 16 KiB into
// 4 bytes), and each save writes the picture it was given.
TEST_F(Save, AsyncSavesNeverReuseABufferTooSmallForTheNextPicture)
{
    const qeltest::Rgba tiny = qeltest::pattern_rgba(1, 1, 3), large = qeltest::pattern_rgba(64, 64, 4);
    // The order covers reuse at equal size, growth from small to large, and a small picture after
    // a large one, where a bigger buffer must still produce a file of 1 x 1.
    const struct {
        const char* name;
        const qeltest::Rgba* picture;
    } order[] = {{"tiny1.png", &tiny},
                 {"tiny2.png", &tiny},
                 {"large1.png", &large},
                 {"tiny3.png", &tiny},
                 {"large2.png", &large}};
    for (const auto& step : order) {
        SCOPED_TRACE(step.name);
        qel::video::Surface s;
        s.createSurface(step.picture->width, step.picture->height, 4);
        std::memcpy(s.buffer, step.picture->bytes.data(), step.picture->bytes.size());
        std::future<qel::image::SaveResult> done = qel::image::saveAsync(s, path(step.name));
        std::memset(s.buffer, 0, step.picture->bytes.size()); // the save holds its own copy
        // Waiting here lets one save finish before the next begins, so a buffer from an earlier
        // save can be on offer when the size changes.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const qel::image::SaveResult result = done.get();
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(qeltest::decode_png(qeltest::read_file(dir / step.name)).bytes, step.picture->bytes);
    }
}

} // namespace
