// The decoder limits (qel::image::setLimits) and inputs made to cost memory or time: every
// loader (Surface::loadImage from a file and from memory, qel::image::load and loadMemory)
// on small files that declare huge pictures, huge chunks, thousands of scans, or never end.
//
// A load that could take gigabytes runs in a child process whose peak resident memory
// (getrusage) is checked, so that a regression fails the test instead of the machine.
#include <qel/qel_image.h>

#include "util/image_support.h"
#include "util/capture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qel::image::Limits;
using qel::video::Surface;
using qeltest::Bytes;
using qeltest::ScratchDir;

// Every loader of the library, on one input.
enum class Loader { core_file, core_memory, layer_file, layer_memory };
const Loader kLoaders[] = {Loader::core_file, Loader::core_memory, Loader::layer_file, Loader::layer_memory};

const char* name_of(Loader loader)
{
    switch (loader) {
    case Loader::core_file: return "Surface::loadImage(file)";
    case Loader::core_memory: return "Surface::loadImage(memory)";
    case Loader::layer_file: return "image::load";
    case Loader::layer_memory: return "image::loadMemory";
    }
    return "?";
}

// Loads `bytes` (written to `file` for the file loaders; the core picks the format by the
// name) into `into`. An exception is given as the result 100.
int load_with(Loader loader, Surface& into, const Bytes& bytes, const fs::path& file)
{
    if (loader == Loader::core_file || loader == Loader::layer_file)
        qeltest::write_file(file, bytes);
    try {
        switch (loader) {
        case Loader::core_file: return into.loadImage(file.string());
        case Loader::core_memory: return into.loadImage(bytes.data(), static_cast<unsigned>(bytes.size()));
        case Loader::layer_file: return qel::image::load(into, file.string());
        case Loader::layer_memory: return qel::image::loadMemory(into, bytes.data(), bytes.size());
        }
    } catch (const qel::Exception& e) {
        return e.message == "Could not allocate Memory!" ? 100 : 101;
    }
    return 102;
}

bool memory_loader_for_png_only(Loader loader, bool jpeg)
{
    return jpeg && loader == Loader::core_memory;
}

class LimitsTest : public ::testing::Test {
protected:
    void TearDown() override { qel::image::setLimits(Limits()); }
    ScratchDir dir;
};

TEST_F(LimitsTest, DefaultsAndOutOfRangeValues)
{
    const Limits defaults = qel::image::getLimits();
    EXPECT_EQ(defaults.max_pixels, 178956970);
    EXPECT_EQ(Limits().max_pixels, 178956970);
    EXPECT_EQ(defaults.max_decoder_memory, 1 << 30);
    EXPECT_EQ(defaults.max_jpeg_scans, 256);
    EXPECT_EQ(defaults.max_png_chunk_bytes, 8000000);
    struct Case {
        Limits asked, kept;
    };
    const Case cases[] = {
        {{89478485, 512 << 20, 100, 1 << 20}, {89478485, 512 << 20, 100, 1 << 20}},
        {{0, -5, -1, 0}, {1, 0, 0, 65536}},
        {{536870911, 0, 256, 8000000}, {536870911, 0, 256, 8000000}}, // raised to what a surface holds
        {{INT64_MAX, INT64_MAX, INT32_MAX, INT64_MAX}, {536870911, INT64_MAX, INT32_MAX, INT64_MAX}},
    };
    for (const Case& c : cases) {
        qel::image::setLimits(c.asked);
        const Limits got = qel::image::getLimits();
        EXPECT_EQ(got.max_pixels, c.kept.max_pixels);
        EXPECT_EQ(got.max_decoder_memory, c.kept.max_decoder_memory);
        EXPECT_EQ(got.max_jpeg_scans, c.kept.max_jpeg_scans);
        EXPECT_EQ(got.max_png_chunk_bytes, c.kept.max_png_chunk_bytes);
    }
}

TEST_F(LimitsTest, ImagesAboveThePixelLimitAreRefusedByEveryLoader)
{
    Limits limits;
    limits.max_pixels = 100;
    qel::image::setLimits(limits);
    struct Case {
        int width, height;
        bool jpeg;
        int result;
    };
    const Case cases[] = {{10, 10, false, 1},   {11, 10, false, 100}, {100, 1, false, 1},
                          {1, 101, false, 100}, {10, 10, true, 1},    {16, 8, true, 100}};
    for (const Case& c : cases) {
        const qeltest::Rgba picture = qeltest::pattern_rgba(c.width, c.height);
        const Bytes bytes = c.jpeg ? qeltest::encode_jpeg(picture) : qeltest::encode_png(picture);
        for (Loader loader : kLoaders) {
            if (memory_loader_for_png_only(loader, c.jpeg))
                continue;
            SCOPED_TRACE(std::string(name_of(loader)) + " " + std::to_string(c.width) + " x " +
                         std::to_string(c.height) + (c.jpeg ? " JPEG" : " PNG"));
            Surface s;
            EXPECT_EQ(load_with(loader, s, bytes, dir / (c.jpeg ? "in.jpg" : "in.png")), c.result);
            EXPECT_EQ(s.buffer == nullptr, c.result != 1);
        }
    }
}

// ---- PNG chunks -----------------------------------------------------------------------------

TEST_F(LimitsTest, AHugeDeclaredMetadataChunkCostsNoMemory)
{
    // 50 bytes whose metadata chunk declares 2 GiB: libpng warns that the length is above
    // its limit, then (for the chunks it knows) allocates and zero-fills it anyway before it
    // finds the file short.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "prVt"}) {
        const Bytes png = qeltest::png_with_huge_chunk(type);
        for (Loader loader : kLoaders) {
            SCOPED_TRACE(std::string(type) + ", " + name_of(loader));
            const qeltest::ChildRun run = qeltest::run_in_child([&] {
                Surface s;
                int result = 0;
                qeltest::capture_stderr([&] { result = load_with(loader, s, png, dir / "text.png"); });
                return result == -5 || result == -6 ? 0 : 10 + (result + 20);
            });
            EXPECT_EQ(run.status, 0) << "the load must fail with -5 or -6";
            EXPECT_LT(run.peak_kib, 256 * 1024) << "peak memory of the load's process";
        }
    }
}

TEST_F(LimitsTest, ChunksLongerThanTheLimitAreSkippedAndTheImageLoads)
{
    // A valid image with a 200 KiB unknown ancillary chunk (kept in memory by libpng only
    // up to the chunk limit) before its pixels.
    Bytes png = qeltest::encode_png(qeltest::pattern_rgba(3, 2));
    const Bytes big = qeltest::chunk("prVt", Bytes(200 * 1024, 7));
    png.insert(png.begin() + 33, big.begin(), big.end()); // after the signature and IHDR
    for (std::int64_t limit : {std::int64_t{8000000}, std::int64_t{65536}}) {
        Limits limits;
        limits.max_png_chunk_bytes = limit;
        qel::image::setLimits(limits);
        for (Loader loader : kLoaders) {
            SCOPED_TRACE(std::string(name_of(loader)) + ", limit " + std::to_string(limit));
            Surface s;
            int result = 0;
            const std::string err = qeltest::capture_stderr([&] { result = load_with(loader, s, png, dir / "c.png"); });
            EXPECT_EQ(result, 1);
            EXPECT_EQ(err.find("chunk data is too large") != std::string::npos, limit < 200 * 1024) << err;
        }
    }
}

// ---- JPEG memory and scans --------------------------------------------------------------------

TEST_F(LimitsTest, TheJpegDecodersMemoryIsBounded)
{
    // A progressive file keeps every coefficient (here about 3 MB); a baseline file a few
    // rows. With 1 MiB allowed, the first fails cleanly and the second loads.
    const qeltest::Rgba picture = qeltest::pattern_rgba(1024, 1024);
    const Bytes baseline = qeltest::encode_jpeg(picture);
    const Bytes progressive = qeltest::encode_jpeg(picture, 90, true);
    Limits limits;
    limits.max_decoder_memory = 1 << 20;
    qel::image::setLimits(limits);
    for (Loader loader : kLoaders) {
        if (memory_loader_for_png_only(loader, true))
            continue;
        SCOPED_TRACE(name_of(loader));
        Surface fine, refused;
        EXPECT_EQ(load_with(loader, fine, baseline, dir / "b.jpg"), 1);
        int result = 0;
        const std::string err =
            qeltest::capture_stderr([&] { result = load_with(loader, refused, progressive, dir / "p.jpg"); });
        EXPECT_EQ(result, -7);
        // libjpeg's words: no backing store to put what does not fit (or, for a single
        // block above the limit, insufficient memory).
        EXPECT_TRUE(err.find("Backing store not supported") != std::string::npos ||
                    err.find("Insufficient memory") != std::string::npos)
            << err;
    }
    qel::image::setLimits(Limits());
    Surface s;
    EXPECT_EQ(load_with(Loader::layer_memory, s, progressive, dir / "p.jpg"), 1) << "within the defaults";
}

TEST_F(LimitsTest, ASmallProgressiveJpegDeclaringAHugePictureStaysSmall)
{
    // A few hundred bytes declaring 20000 x 20000: its coefficients alone would take 1.2 GB
    // (colour), 0.8 GB (grey), 2.4 GB (4:4:4) or 3.2 GB (CMYK).
    using qeltest::JpegKind;
    for (JpegKind kind : {JpegKind::colour420, JpegKind::grey, JpegKind::colour444, JpegKind::cmyk}) {
        const Bytes jpeg = qeltest::with_frame_size(qeltest::progressive_jpeg(kind, 8, 8), 20000, 20000);
        EXPECT_LT(jpeg.size(), 1500u);
        struct Setting {
            Limits limits;
            int result;
        };
        Setting tight_memory{Limits(), -7}, recommended{Limits(), 100};
        tight_memory.limits.max_pixels = qel::image::kMaxSurfacePixels; // above the default pixel limit
        tight_memory.limits.max_decoder_memory = 64 << 20;
        recommended.limits.max_pixels = 89478485;
        for (const Setting& setting : {tight_memory, recommended}) {
            for (Loader loader : {Loader::core_file, Loader::layer_file, Loader::layer_memory}) {
                SCOPED_TRACE(std::string(name_of(loader)) + ", kind " + std::to_string(static_cast<int>(kind)) +
                             ", expecting " + std::to_string(setting.result));
                const qeltest::ChildRun run = qeltest::run_in_child([&] {
                    qel::image::setLimits(setting.limits);
                    Surface s;
                    int result = 0;
                    qeltest::capture_stderr([&] { result = load_with(loader, s, jpeg, dir / "huge.jpg"); });
                    return result == setting.result ? 0 : 1;
                });
                EXPECT_EQ(run.status, 0);
                EXPECT_LT(run.peak_kib, 256 * 1024);
            }
        }
    }
}

// With the defaults, a program that never set a limit: a kilobyte-sized progressive CMYK
// JPEG declaring the largest picture a surface holds used to cost 6.2 GB (surface and
// coefficients); the default pixel limit, 2 x 89478485, refuses it and anything above
// 13377 x 13377 before decoding, and the default decoder memory (1 GiB) the CMYK
// coefficients of a picture just within it. A program raises the limit to the surface's
// maximum, and then the decoder's memory bound is what stops such a file.
TEST_F(LimitsTest, TheDefaultPixelLimitRefusesDecompressionBombsAndCanBeRaised)
{
    const Bytes cmyk = qeltest::progressive_jpeg(qeltest::JpegKind::cmyk, 8, 8);
    Limits raised;
    raised.max_pixels = qel::image::kMaxSurfacePixels;
    raised.max_decoder_memory = 64 << 20;
    Limits below = Limits(); // the default pixel limit, a tight decoder
    below.max_decoder_memory = 64 << 20;
    struct Case {
        const char* what;
        unsigned width, height;
        Limits limits;
        int result; // 100: refused for its size (the exception)
    };
    const Case cases[] = {
        {"23170 x 23170, the defaults", 23170, 23170, Limits(), 100},
        {"13378 x 13378, the defaults", 13378, 13378, Limits(), 100},
        {"13377 x 13377, within the pixel limit", 13377, 13377, below, -7},
        {"13377 x 13377, the default decoder memory", 13377, 13377, Limits(), -7},
        {"23170 x 23170, the pixel limit raised", 23170, 23170, raised, -7},
    };
    for (const Case& c : cases) {
        const Bytes jpeg = qeltest::with_frame_size(cmyk, c.width, c.height);
        EXPECT_LT(jpeg.size(), 6000u);
        for (Loader loader : {Loader::core_file, Loader::layer_file, Loader::layer_memory}) {
            SCOPED_TRACE(std::string(c.what) + ", " + name_of(loader));
            const qeltest::ChildRun run = qeltest::run_in_child([&] {
                if (qeltest::memory_measures_the_program()) {
                    const rlimit room{4ull << 30, 4ull << 30}; // a regression fails here, not the machine
                    setrlimit(RLIMIT_AS, &room);
                }
                qel::image::setLimits(c.limits);
                Surface s;
                int result = 0;
                qeltest::capture_stderr([&] { result = load_with(loader, s, jpeg, dir / "bomb.jpg"); });
                return result == c.result ? 0 : 1;
            });
            EXPECT_EQ(run.status, 0) << "expected " << c.result;
            if (qeltest::memory_measures_the_program()) {
                EXPECT_LT(run.grown_kib(), 128 * 1024) << "memory the load took";
            }
        }
    }
}

TEST_F(LimitsTest, JpegsWithMoreScansThanTheLimitAreRefused)
{
    const Bytes ten = qeltest::progressive_jpeg(qeltest::JpegKind::colour420, 64, 64);
    const Bytes at_limit = qeltest::with_scans(ten, 256), above = qeltest::with_scans(ten, 257);
    struct Case {
        const Bytes* jpeg;
        int max_scans, result;
    };
    const Case cases[] = {{&ten, 256, 1}, {&at_limit, 256, 1}, {&above, 256, -7}, {&above, 0, 1}, {&ten, 9, -7}};
    for (const Case& c : cases) {
        Limits limits;
        limits.max_jpeg_scans = c.max_scans;
        qel::image::setLimits(limits);
        for (Loader loader : kLoaders) {
            if (memory_loader_for_png_only(loader, true))
                continue;
            SCOPED_TRACE(std::string(name_of(loader)) + ", limit " + std::to_string(c.max_scans) + ", " +
                         std::to_string(c.jpeg->size()) + " bytes");
            Surface s;
            int result = 0;
            const std::string err =
                qeltest::capture_stderr([&] { result = load_with(loader, s, *c.jpeg, dir / "s.jpg"); });
            EXPECT_EQ(result, c.result);
            if (c.result == -7) {
                EXPECT_NE(err.find("more scans than the limit"), std::string::npos) << err;
            }
        }
    }
}

// ---- endless input --------------------------------------------------------------------------

TEST_F(LimitsTest, AJpegFollowedByAnEndlessStreamLoadsOnceItsRowsAreIn)
{
    // A baseline JPEG without its end marker, then zeros for as long as anyone reads: from
    // a FIFO, as a pipe into a program would give it.
    const qeltest::Rgba picture = qeltest::pattern_rgba(64, 48);
    const Bytes whole = qeltest::encode_jpeg(picture);
    const Bytes expected = qeltest::decode_jpeg(whole).bytes;
    const Bytes no_end(whole.begin(), whole.end() - 2);
    const fs::path fifo = dir / "endless.jpg";
    for (Loader loader : {Loader::core_file, Loader::layer_file}) {
        SCOPED_TRACE(name_of(loader));
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const qeltest::ChildRun run = qeltest::run_in_child([&] {
            alarm(30); // a load that reads for ever ends the child here
            std::signal(SIGPIPE, SIG_IGN);
            std::thread writer([&] {
                const int fd = ::open(fifo.c_str(), O_WRONLY);
                if (fd < 0)
                    return;
                if (::write(fd, no_end.data(), no_end.size()) == static_cast<ssize_t>(no_end.size())) {
                    const std::vector<unsigned char> zeros(1 << 16, 0);
                    while (::write(fd, zeros.data(), zeros.size()) > 0) {
                    }
                }
                ::close(fd);
            });
            Surface s;
            int result = 0;
            qeltest::capture_stderr([&] {
                result = loader == Loader::core_file ? s.loadImage(fifo.string()) : qel::image::load(s, fifo.string());
            });
            writer.join();
            return result == 1 && qeltest::bytes_of(s) == expected ? 0 : 1;
        });
        EXPECT_EQ(run.status, 0) << "-1: the load did not end";
        EXPECT_LT(run.seconds, 25.0);
        fs::remove(fifo);
    }
}

} // namespace
