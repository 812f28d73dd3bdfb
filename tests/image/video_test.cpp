// Image loading and saving, on real files on disk and real buffers in memory.
//
// Two sources of images: small fixtures that these tests encode themselves with libpng and
// libjpeg (so the main paths and errors are covered on any clone), and the third-party
// files under QEL_TESTDATA, checked against what an independent decoder saw in them
// (tests/data/image_goldens.csv, made by tests/image/make_image_goldens.py; never by qel).
#include <qel/qel.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/capture.h"
#include "util/pixel.h"
#include "util/strict.h"
#include "util/temp_dir.h"

namespace fs = std::filesystem;
using qel::video::Surface;
using Bytes = std::vector<unsigned char>;

namespace {

// ---- files and pixels ------------------------------------------------------------------

Bytes read_bytes(const fs::path& path)
{
    // A path that cannot be opened gives an empty vector rather than an error, so a caller that
    // goes on to look at the bytes checks the size first, as the SaveNames test does. Stream
    // buffer iterators copy raw bytes; formatted input would drop whitespace.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the path held. The stream is closed when the function returns, so the bytes
// have left its buffer before a loader opens the same path.
void write_bytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using qeltest::rgba;

// Index 0 to 3 picks a byte in memory order, which these tests take as red, green, blue and alpha.
// Copying the bytes instead of shifting the word keeps that order on machines of either
// endianness.
unsigned channel(std::uint32_t pixel, int index)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &pixel, 4);
    return bytes[index];
}

// Needs a surface whose buffer holds width * height pixels in rows without padding. The width is
// widened before the multiplication, so the product is not computed in int. The copy stays valid
// after the surface is gone.
std::vector<std::uint32_t> pixels_of(const Surface& s)
{
    return std::vector<std::uint32_t>(s.buffer, s.buffer + static_cast<std::size_t>(s.width) * s.height);
}

// 64-bit FNV-1a over the pixel bytes, as tests/image/make_image_goldens.py computes it.
std::string hash_of(const Surface& s)
{
    // The offset basis. The order in the loop, first xor and then multiply, is what makes this
    // FNV-1a; swapped, it would be FNV-1 and no stored hash would match. The alpha bytes are
    // hashed too, so a wrong alpha changes the result.
    std::uint64_t h = 0xCBF29CE484222325ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.buffer);
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.width) * s.height * 4; ++i)
        h = (h ^ bytes[i]) * 0x100000001B3ull;
    // 16 hexadecimal digits and the closing NUL. The zero padding in the format keeps leading
    // zeros, without which a small hash would differ as text from its table entry.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// A small deterministic generator, so fixtures are the same on every run.
struct Random {
    // Starts as the seed and changes with each call of next(), so the order of the draws is part
    // of what makes a fixture repeatable.
    std::uint32_t state;
    // Steps the state modulo 2^32 and gives its upper 24 bits, because the low bits of such a
    // generator repeat after short periods. From state 0 the new state is 1013904223 and the
    // result 3960563; a caller that casts it to a byte gets 243.
    unsigned next() { return (state = state * 1664525u + 1013904223u) >> 8; }
};

// A surface with a buffer of its own; a failed load must leave all of it as it was.
class Sentinel {
public:
    // Builds a 3 x 2 surface with six distinct pixels and remembers both its buffer address and
    // its contents. The address shows a buffer that was replaced, the contents one that was
    // written into.
    Sentinel()
    {
        surface.createSurface(3, 2, 4);
        for (int i = 0; i < 6; ++i)
            surface.buffer[i] = rgba(i, 2 * i, 3 * i, 4 * i);
        buffer_ = surface.buffer;
        content_ = pixels_of(surface);
    }
    // Call this after a load that failed. It checks the address and the geometry as well as the
    // pixels, since a loader could set width or height before it notices an error.
    void expect_unchanged(const std::string& what) const
    {
        EXPECT_EQ(surface.buffer, buffer_) << what;
        EXPECT_EQ(surface.width, 3) << what;
        EXPECT_EQ(surface.height, 2) << what;
        EXPECT_EQ(surface.bytes_per_pixel, 4) << what;
        // The pixels are read back only while the buffer is still the first one; with another
        // buffer or a null one, the stored geometry need not describe readable memory.
        if (surface.buffer == buffer_) {
            EXPECT_EQ(pixels_of(surface), content_) << what;
        }
    }
    // After a successful load: the surface keeps its new buffer, and the one it had before
    // is the caller's to free (loading does not release it).
    void free_previous_buffer()
    {
        // Call this once, after a load that returned 1, and after it no more checks against the
        // old buffer. The new buffer stays with the surface; the free below releases the block the
        // constructor made.
        EXPECT_NE(surface.buffer, buffer_);
        std::free(buffer_);
    }
    Surface surface;

private:
    // The address from the constructor. After a successful load the surface no longer points
    // there, so this is the pointer by which the old block can still be freed.
    std::uint32_t* buffer_;
    std::vector<std::uint32_t> content_;
};

// ---- PNG fixtures ----------------------------------------------------------------------

// An image as a PNG file stores it, and the pixels the loader must make of it.
struct PngImage {
    // The colour type and bit depth are libpng's own codes and go unchanged into the file's
    // header. The bit depth is per sample, not per pixel.
    int width = 0, height = 0, colour_type = 0, bit_depth = 8;
    bool interlaced = false;
    std::vector<Bytes> rows; // packed samples, as in the file
    // Empty for the kinds without a palette; encode_png writes a PLTE chunk only when there are
    // entries here.
    std::vector<png_color> palette;
    std::vector<png_byte> palette_alpha; // tRNS of a palette image
    bool trns_colour = false;            // tRNS of a grey or RGB image
    // Read by encode_png only when trns_colour is set. The values are at the file's own bit depth,
    // not scaled to 8 bits.
    png_color_16 trns{};
    std::vector<std::uint32_t> expected; // R, G, B, 255
};

// Samples stored per pixel, not colours shown: a palette pixel counts as 1 because the file holds
// just its index. The default case is RGB with alpha.
int channels_of(int colour_type)
{
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    default: return 4;
    }
}

// Random samples of the given kind, and the documented R, G, B, 255 result: palette looked
// up, grey spread to R = G = B and scaled to 8 bits, 16-bit reduced to its high byte,
// alpha and tRNS ignored.
PngImage make_png_image(int width, int height, int colour_type, int bit_depth, bool interlaced, bool trns,
                        std::uint32_t seed)
{
    // The samples are drawn once, and the packed rows and the expected pixels are then both made
    // from them. The expected result therefore owes nothing to the packing or to any decoder.
    PngImage image;
    image.width = width;
    image.height = height;
    image.colour_type = colour_type;
    image.bit_depth = bit_depth;
    image.interlaced = interlaced;
    Random random{seed};
    // The largest sample value: 1 for 1 bit, 65535 for 16 bits. It is also the mask for random
    // samples and the last index of a palette, so 2 bits give four entries, 0 to 3.
    const unsigned max = (1u << bit_depth) - 1;
    // Scales a sample so that the maximum becomes 255: with 2 bits, 2 becomes 2 * 255 / 3 = 170;
    // with 8 bits the value stays. 16-bit samples drop their low byte instead, so 0xABCD becomes
    // 0xAB.
    const auto to8 = [&](unsigned v) { return bit_depth == 16 ? v >> 8 : v * 255 / max; };
    const int channels = channels_of(colour_type);

    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        // One entry for each value the mask lets through, so no random index can point outside the
        // palette. The braces make the three draws happen in order, which keeps the colours the
        // same with every compiler.
        for (unsigned i = 0; i <= max; ++i)
            image.palette.push_back(png_color{static_cast<png_byte>(random.next()),
                                              static_cast<png_byte>(random.next()),
                                              static_cast<png_byte>(random.next())});
        // Alpha for the first four entries; a tRNS chunk may be shorter than its palette, and the
        // entries after it count as opaque. The palette must have at least four entries, as the
        // 8-bit one in the tests does.
        if (trns)
            image.palette_alpha = {0, 128, 255, 7};
    }
    // One inner vector per pixel, in row order, holding the samples before they are packed.
    std::vector<std::vector<unsigned>> samples(static_cast<std::size_t>(width) * height);
    // A draw has 24 bits, so the mask leaves random bits in all positions of a sample, even at 16
    // bits.
    for (auto& pixel : samples)
        for (int c = 0; c < channels; ++c)
            pixel.push_back(random.next() & max);
    // Two and four channels are the kinds with alpha, and alpha is the last sample of a pixel. The
    // image must have at least one pixel.
    if (channels == 2 || channels == 4)
        samples[0].back() = 0; // a fully transparent pixel must still load opaque
    if (trns && colour_type != PNG_COLOR_TYPE_PALETTE) {
        // Make pixel 0's colour the transparent one.
        image.trns_colour = true;
        // libpng takes the grey field for grey images and the other three for RGB. Filling all
        // four lets one piece of code serve both; for a grey image they repeat its single sample.
        image.trns.gray = static_cast<png_uint_16>(samples[0][0]);
        image.trns.red = static_cast<png_uint_16>(samples[0][0]);
        image.trns.green = static_cast<png_uint_16>(samples[0][channels > 1 ? 1 : 0]);
        image.trns.blue = static_cast<png_uint_16>(samples[0][channels > 2 ? 2 : 0]);
    }

    for (int y = 0; y < height; ++y) {
        // Rounded up to whole bytes: 13 pixels of 1 bit need (13 + 7) / 8 = 2 bytes. The row
        // starts as zeros because samples below 16 bits are or-ed in, and the unused bits at its
        // end stay zero.
        Bytes row((static_cast<std::size_t>(width) * channels * bit_depth + 7) / 8, 0);
        // Position of the next sample, in bits from the start of the row. It starts from 0 in each
        // row because PNG rows begin on a byte boundary.
        std::size_t bit = 0;
        for (int x = 0; x < width; ++x)
            for (unsigned v : samples[static_cast<std::size_t>(y) * width + x]) {
                if (bit_depth == 16) {
                    // PNG stores 16-bit samples with the high byte first, whatever the machine's
                    // own order is.
                    row[bit / 8] = static_cast<unsigned char>(v >> 8);
                    row[bit / 8 + 1] = static_cast<unsigned char>(v);
                } else {
                    // The leftmost sample goes into the highest bits. With 2 bits per sample the
                    // third one starts at bit 4, so it is shifted by 8 - 2 - 4 = 2 and the value 3
                    // sets 0x0C. With 8 bits the shift is 0.
                    row[bit / 8] |= static_cast<unsigned char>(v << (8 - bit_depth - bit % 8));
                }
                bit += static_cast<std::size_t>(bit_depth);
            }
        image.rows.push_back(row);
    }

    for (const auto& s : samples) {
        if (colour_type == PNG_COLOR_TYPE_PALETTE) {
            // The palette colour is taken as it is, since palette entries have 8 bits whatever the
            // depth of the index. The alpha in palette_alpha is left out on purpose: the expected
            // pixel is opaque.
            const png_color& c = image.palette[s[0]];
            image.expected.push_back(rgba(c.red, c.green, c.blue));
        } else if (channels <= 2) {
            // Grey with alpha comes here too; its second sample, the alpha, is not used.
            image.expected.push_back(rgba(to8(s[0]), to8(s[0]), to8(s[0])));
        } else {
            image.expected.push_back(rgba(to8(s[0]), to8(s[1]), to8(s[2])));
        }
    }
    return image;
}

// libpng calls this for each piece of output it has ready. The io pointer is the vector that
// encode_png handed to png_set_write_fn, so that vector must outlive the writing.
void append_to_bytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Describes the image to libpng first, then writes header, pixels and end in that order. The
// palette and transparency have to be set before png_write_info, which writes them out ahead of
// the pixel data.
Bytes encode_png(const PngImage& image)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng prints its message and jumps back here. The writer is
    // then released, the test is marked as failed and the caller gets an empty file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "the test's own PNG encoder failed";
        return {};
    }
    png_set_write_fn(png, &out, append_to_bytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 image.bit_depth, image.colour_type, image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!image.palette.empty())
        png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
    if (!image.palette_alpha.empty())
        png_set_tRNS(png, info, image.palette_alpha.data(), static_cast<int>(image.palette_alpha.size()), nullptr);
    if (image.trns_colour)
        png_set_tRNS(png, info, nullptr, 0, &image.trns);
    // Pointers into image.rows, which must therefore stay alive until the writing is done. The
    // const is cast away only because libpng's signature asks for it; the rows are not modified.
    std::vector<png_bytep> rows;
    for (const auto& row : image.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));
    png_write_info(png, info);
    // Takes the whole image at once because an interlaced file needs several passes over the rows,
    // which this call makes by itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGB fixture: the file everything else about PNG errors starts from.
PngImage rgb_fixture()
{
    // The raw data are 7 rows of 1 + 39 bytes, 280 in all, small enough for a single IDAT chunk.
    // The damage cases count on that: they look up the first IDAT, and NoImageData removes just
    // that one.
    return make_png_image(13, 7, PNG_COLOR_TYPE_RGB, 8, false, false, 7);
}

struct Chunk {
    std::size_t position; // of its length field
    // Length of the data alone. A chunk takes 12 bytes more in the file: 4 for the length, 4 for
    // the type and 4 for the CRC. The data start at position + 8.
    std::size_t length;
    std::string type;
};

// Reads four bytes, most significant first, as PNG stores numbers: 0, 0, 0xEA, 0x60 gives 60000.
// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit an
// int.
std::uint32_t be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Walks the file from the byte after the 8-byte signature. IHDR is at 8 with 13 bytes of data, so
// the next chunk is at 8 + 12 + 13 = 33. Neither CRCs nor lengths are checked, so this is meant
// for files the tests encoded or have already accepted.
std::vector<Chunk> chunks_of(const Bytes& png)
{
    std::vector<Chunk> chunks;
    for (std::size_t p = 8; p + 12 <= png.size();) {
        const std::size_t length = be32(&png[p]);
        chunks.push_back({p, length, std::string(reinterpret_cast<const char*>(&png[p + 4]), 4)});
        p += 12 + length;
    }
    return chunks;
}

// Gives the first chunk of that type, as a reference into the vector passed in. With a temporary
// from chunks_of the reference lasts until the end of the full expression, so a caller that needs
// it longer copies the Chunk. A missing type throws, which fails the test.
const Chunk& find_chunk(const std::vector<Chunk>& chunks, const std::string& type)
{
    for (const auto& c : chunks)
        if (c.type == type)
            return c;
    throw std::runtime_error("no " + type + " chunk");
}

// Gives a chunk a correct CRC again after its bytes were changed.
void fix_crc(Bytes& png, const Chunk& chunk)
{
    // The CRC covers the type and the data but not the length field, hence the start at position +
    // 4 and the 4 extra bytes.
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, &png[chunk.position + 4], static_cast<unsigned>(chunk.length + 4)));
    // Stored after the data with the most significant byte first: the shifts are 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i)
        png[chunk.position + 8 + chunk.length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
}

// ---- JPEG fixtures -----------------------------------------------------------------------

struct JpegRecipe {
    J_COLOR_SPACE input; // what the samples are
    // Samples per pixel in the input; it must agree with the input colour space, as libjpeg
    // checks.
    int components;
    J_COLOR_SPACE stored;         // what the file stores (JCS_UNKNOWN: libjpeg's default)
    int quality;                  // 0: libjpeg's default
    bool full_resolution = false; // every component at full resolution (no chroma subsampling)
    bool progressive = false;
};

// Needs width * height * components samples in row order. It uses libjpeg's standard error
// manager, which ends the process on an error, so it is for recipes known to be valid.
Bytes encode_jpeg(int width, int height, const JpegRecipe& recipe, const Bytes& samples)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // Null and 0 make jpeg_mem_dest allocate the output itself and enlarge it as needed; the block
    // is then the caller's to free.
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = recipe.components;
    info.in_color_space = recipe.input;
    // Needs the input colour space, so that is set before. It overwrites the other parameters, so
    // everything the recipe changes has to come after it.
    jpeg_set_defaults(&info);
    if (recipe.stored != JCS_UNKNOWN)
        jpeg_set_colorspace(&info, recipe.stored);
    if (recipe.quality != 0)
        jpeg_set_quality(&info, recipe.quality, TRUE);
    // Comes after the colour space, because choosing one sets the sampling factors again. A factor
    // of 1 for each component means that no chroma is averaged over neighbouring pixels.
    if (recipe.full_resolution)
        for (int c = 0; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    // The scan script depends on the colour space and the number of components, so both must be
    // settled by now.
    if (recipe.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * recipe.components;
    // libjpeg moves next_scanline forward itself as rows are written; the loop has no counter of
    // its own.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&samples[info.next_scanline * stride]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The address and size are final only after jpeg_finish_compress, and the bytes are copied
    // before the block is freed.
    Bytes out(memory, memory + size);
    std::free(memory);
    return out;
}

// Samples in flat 8x8 blocks of random colours: JPEG keeps flat blocks nearly exactly.
Bytes blocky_samples(int width, int height, int components, std::uint32_t seed)
{
    Random random{seed};
    std::map<int, Bytes> block_colour;
    Bytes samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // One colour per 8 x 8 block, keyed by block row and column: the pixel x = 9, y = 17
            // belongs to key 2 * 1000 + 1 = 2001. Keys stay distinct while a row has at most 1000
            // blocks, that is 8000 pixels.
            Bytes& colour = block_colour[(y / 8) * 1000 + x / 8];
            // The lookup above creates an empty entry for a new block, so the colour is drawn at
            // the block's first pixel and reused for the rest.
            if (colour.empty())
                for (int c = 0; c < components; ++c)
                    colour.push_back(static_cast<unsigned char>(random.next()));
            samples.insert(samples.end(), colour.begin(), colour.end());
        }
    return samples;
}

// Smooth gradients with a little texture, like a photo.
Bytes photo_like_samples(int width, int height)
{
    Bytes samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Runs from 0 at the left edge to 255 at the right, so the width must be at least 2,
            // and likewise the height for the next channel.
            samples.push_back(static_cast<unsigned char>(x * 255 / (width - 1)));
            samples.push_back(static_cast<unsigned char>(y * 255 / (height - 1)));
            // Stays between 28 and 228, so the cast to a byte cannot wrap round and make a hard
            // edge.
            samples.push_back(static_cast<unsigned char>(128 + 100 * std::sin((x + y) / 6.0)));
        }
    return samples;
}

// ---- the temporary folder every test works in ----------------------------------------

class Images : public ::testing::Test {
protected:
    void SetUp() override { dir = qeltest::make_temp_dir("qel-video"); }
    void TearDown() override
    {
        // The name is empty when a SetUp ended before it made the folder; there is then nothing to
        // remove.
        if (!dir.empty())
            fs::remove_all(dir);
    }

    fs::path dir;
};

int load_file(Surface& s, const fs::path& path)
{
    return s.loadImage(path.string());
}

// The memory overload, from a heap block of exactly the stated length, so that a read
// past the end is a read past the allocation (and AddressSanitizer sees it).
int load_memory(Surface& s, const Bytes& bytes)
{
    // For an empty buffer one byte is allocated while the stated length stays 0. The block is
    // freed on return, so the loaded surface must not depend on it.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() == 0 ? 1 : bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return s.loadImage(exact.get(), static_cast<unsigned int>(bytes.size()));
}

// A file name as a test name: letters and digits kept, everything else '_'.
std::string test_name_of(std::string name)
{
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // have. A path separator is replaced as well: "pngs.png.d/view.jpg" becomes
    // "pngs_png_d_view_jpg".
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// ---- choosing the format by name -------------------------------------------------------

TEST(LowerString, LowersAsciiCapitalsOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        {"ABC.Png", "abc.png"},
        {"", ""},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"},
        {"@[`{ 09az", "@[`{ 09az"},                       // neighbours of the letter ranges
        {"\xC3\x84X\x80\xFF", "\xC3\x84x\x80\xFF"},       // bytes of 0x80 and above pass unchanged
        {std::string("A\0B", 3), std::string("a\0b", 3)}, // the length is kept, NUL included
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(qel::video::lowerString(in), out) << in;
}

// What is put under the name before the load; with none, no file is made, so the name does not
// exist.
enum class Content { none, png, jpeg, text, tiny };

struct NameCase {
    const char* name; // relative to the test's folder
    Content content;
    // The exact return code expected from the file overload, not just success or failure.
    int result;
};
// GoogleTest finds this by its name and uses it to show the parameter in messages, in place of a
// dump of the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.name;
}

class LoadNames : public Images, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LoadNames, ChooseTheFormatByNameAndOpenTheNameAsGiven)
{
    const NameCase& c = GetParam();
    const PngImage image = rgb_fixture();
    const fs::path path = dir / c.name;
    // Needed by the case whose name has a folder in it; for the others the folder exists already
    // and this does nothing.
    fs::create_directories(path.parent_path());
    if (c.content == Content::png)
        write_bytes(path, encode_png(image));
    else if (c.content == Content::jpeg)
        write_bytes(path, encode_jpeg(16, 8, {JCS_RGB, 3, JCS_UNKNOWN, 0}, blocky_samples(16, 8, 3, 1)));
    else if (c.content == Content::tiny)
        write_bytes(path, {137, 80, 78, 71, 13}); // the start of a PNG signature
    else if (c.content == Content::text)
        write_bytes(path, Bytes(100, 'x'));

    Sentinel target;
    // A value that no case expects, so a result that was never assigned cannot pass for a real
    // one.
    int result = 99;
    const std::string err = qeltest::capture_stderr([&] { result = load_file(target.surface, path); });
    EXPECT_EQ(result, c.result) << c.name;
    if (result == 1) {
        EXPECT_GT(target.surface.width, 0);
        target.free_previous_buffer();
    } else {
        target.expect_unchanged(c.name);
        EXPECT_EQ(err, "") << "the file overload reports by its code alone";
    }
}

// The codes these cases tell apart: 0 for a name with no recognised format, -1 for a file that
// cannot be opened, -2 for a file taken as PNG without a PNG signature. The search for ".png"
// covers the whole path, folders included, so the temporary folder's own name must not contain it.
INSTANTIATE_TEST_SUITE_P(
    Video, LoadNames,
    ::testing::Values(NameCase{"Photo.PNG", Content::png, 1}, // upper case recognised, opened as given
                      NameCase{"A.JPG", Content::jpeg, 1},
                      NameCase{"photo.jpeg", Content::jpeg, 0},   // .jpeg is not recognised
                      NameCase{"missing.jpeg", Content::none, 0}, // 0, not -1: nothing was opened
                      NameCase{"picture.txt", Content::png, 0},
                      NameCase{"shot.png.jpg", Content::jpeg, -2}, // ".png" is tested first
                      NameCase{"pngs.png.d/view.jpg", Content::jpeg, -2}, NameCase{"x.png", Content::none, -1},
                      NameCase{"x.jpg", Content::none, -1}, NameCase{"jpeg_inside.png", Content::jpeg, -2},
                      NameCase{"short.png", Content::tiny, -2}, NameCase{"text.png", Content::text, -2}),
    [](const auto& info) { return test_name_of(info.param.name); });

// ---- PNG: every kind of file loads as documented --------------------------------------

struct PngKind {
    const char* label;
    int colour_type;
    int bit_depth;
    // For a palette image, alpha values for some entries; for grey or RGB, one colour marked
    // transparent. Either way the loaded pixels are expected to be opaque.
    bool trns;
};
void PrintTo(const PngKind& k, std::ostream* out)
{
    *out << k.label;
}

class PngKinds : public Images, public ::testing::WithParamInterface<std::tuple<PngKind, bool>> {};

TEST_P(PngKinds, LoadFromFileAndMemoryToDocumentedPixels)
{
    const auto& [kind, interlaced] = GetParam();
    // Odd sizes exercise partial bytes and the Adam7 passes; non-square ones catch
    // width and height swapped.
    const std::pair<int, int> sizes[] = {{13, 7}, {3, 17}, {1, 1}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The seed is built from size, colour type and depth, so different kinds get different
        // pixels and a failure can be repeated. For 13 x 7 in 8-bit RGB it is 403 + 14 + 8 = 425.
        const PngImage image =
            make_png_image(w, h, kind.colour_type, kind.bit_depth, interlaced, kind.trns,
                           static_cast<std::uint32_t>(w * 31 + kind.colour_type * 7 + kind.bit_depth));
        const Bytes png = encode_png(image);
        write_bytes(dir / "image.png", png);

        Surface from_file, from_memory;
        ASSERT_EQ(load_file(from_file, dir / "image.png"), 1);
        ASSERT_EQ(load_memory(from_memory, png), 1);
        // The two overloads must give the same result, so both surfaces go through the same checks
        // against pixels computed without a decoder.
        for (const Surface* s : {&from_file, &from_memory}) {
            EXPECT_EQ(s->width, w);
            EXPECT_EQ(s->height, h);
            EXPECT_EQ(s->bytes_per_pixel, 4);
            EXPECT_EQ(s->owns_buffer, 1);
            EXPECT_EQ(pixels_of(*s), image.expected);
        }
    }
}

// 18 kinds, each plain and interlaced, make 36 tests, and each of these loads three sizes. Depths
// below 8 occur only with grey and palette, as PNG allows no others.
INSTANTIATE_TEST_SUITE_P(
    Video, PngKinds,
    ::testing::Combine(
        ::testing::Values(
            PngKind{"grey1", PNG_COLOR_TYPE_GRAY, 1, false}, PngKind{"grey2", PNG_COLOR_TYPE_GRAY, 2, false},
            PngKind{"grey4", PNG_COLOR_TYPE_GRAY, 4, false}, PngKind{"grey8", PNG_COLOR_TYPE_GRAY, 8, false},
            PngKind{"grey16", PNG_COLOR_TYPE_GRAY, 16, false}, PngKind{"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, true},
            PngKind{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
            PngKind{"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
            PngKind{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false},
            PngKind{"palette2", PNG_COLOR_TYPE_PALETTE, 2, false},
            PngKind{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false},
            PngKind{"palette8", PNG_COLOR_TYPE_PALETTE, 8, false},
            PngKind{"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, true}, PngKind{"rgb8", PNG_COLOR_TYPE_RGB, 8, false},
            PngKind{"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, true}, PngKind{"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
            PngKind{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
            PngKind{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false}),
        ::testing::Bool()),
    [](const auto& info) {
        // Makes names such as "rgb8_interlaced". GoogleTest needs them unique, so the labels above
        // must differ from each other.
        return std::string(std::get<0>(info.param).label) + (std::get<1>(info.param) ? "_interlaced" : "");
    });

// ---- PNG: damaged files and buffers ----------------------------------------------------

struct Damage {
    const char* label;
    // Changes the encoded file in place. A change inside a chunk that should get past the CRC
    // check has to end with fix_crc; otherwise the CRC is what fails.
    std::function<void(Bytes&)> apply;
    int result; // from a file and from memory alike
};
void PrintTo(const Damage& d, std::ostream* out)
{
    *out << d.label;
}

class PngDamage : public Images, public ::testing::WithParamInterface<Damage> {};

TEST_P(PngDamage, FailsWithItsStageCodeAndLeavesTheSurfaceAlone)
{
    // The damage is applied once, and the same bytes are then loaded from disk and from memory, so
    // both overloads meet the same fault. Each has its own Sentinel, so a surface changed by one
    // load cannot hide what the other did.
    Bytes png = encode_png(rgb_fixture());
    GetParam().apply(png);
    write_bytes(dir / "damaged.png", png);

    Sentinel from_file, from_memory;
    int file_result = 99, memory_result = 99;
    const std::string err = qeltest::capture_stderr([&] {
        file_result = load_file(from_file.surface, dir / "damaged.png");
        memory_result = load_memory(from_memory.surface, png);
    });
    EXPECT_EQ(file_result, GetParam().result);
    EXPECT_EQ(memory_result, GetParam().result);
    from_file.expect_unchanged("file");
    from_memory.expect_unchanged("memory");
    EXPECT_NE(err.find("libpng error"), std::string::npos) << "libpng's own message: " << err;
}

// Offset of the first byte of image data, after the chunk's 4-byte length and 4-byte type.
std::size_t idat_data(const Bytes& png)
{
    return find_chunk(chunks_of(png), "IDAT").position + 8;
}

// The codes tell the stage: -5 for what fails before the image data are reached, -6 for what fails
// in them. In the offsets the first 8 is the signature and the second the length and type of IHDR;
// its 13 data bytes hold width, height, bit depth at 8 and colour type at 9, and the CRC follows.
INSTANTIATE_TEST_SUITE_P(
    Video, PngDamage,
    ::testing::Values(
        Damage{"CutInsideIhdr", [](Bytes& b) { b.resize(8 + 8 + 5); }, -5},
        Damage{"CutAfterIhdr", [](Bytes& b) { b.resize(8 + 25); }, -5},
        Damage{"CutInsideIdat", [](Bytes& b) { b.resize(idat_data(b) + 20); }, -6},
        Damage{"CutBeforeIdatCrc", [](Bytes& b) { b.resize(find_chunk(chunks_of(b), "IEND").position - 1); }, -6},
        Damage{"IhdrCrcWrong", [](Bytes& b) { b[8 + 8 + 13] ^= 0xFF; }, -5},
        Damage{"IdatCrcWrong", [](Bytes& b) { b[find_chunk(chunks_of(b), "IEND").position - 1] ^= 0xFF; }, -6},
        Damage{"BitDepthInvalid",
               [](Bytes& b) {
                   // 3 is not a bit depth PNG knows. The CRC is made right again so that the value
                   // itself is refused and not the checksum.
                   b[8 + 8 + 8] = 3;
                   fix_crc(b, chunks_of(b)[0]);
               },
               -5},
        Damage{"ColourTypeInvalid",
               [](Bytes& b) {
                   // 5 is not a PNG colour type; the depth of 8 is left as it was.
                   b[8 + 8 + 9] = 5;
                   fix_crc(b, chunks_of(b)[0]);
               },
               -5},
        Damage{"ZeroHeight",
               [](Bytes& b) {
                   // The height is the second 4-byte field of the header, so it starts 4 bytes
                   // into the data.
                   std::memset(&b[8 + 8 + 4], 0, 4);
                   fix_crc(b, chunks_of(b)[0]);
               },
               -5},
        Damage{"ImageDataNotZlib",
               [](Bytes& b) {
                   // The first byte of a zlib stream names its compression method, and 0 is not
                   // deflate. With the CRC corrected the chunk is accepted and the error comes
                   // from decompression, hence -6.
                   b[idat_data(b)] = 0x00;
                   fix_crc(b, find_chunk(chunks_of(b), "IDAT"));
               },
               -6},
        Damage{"NoImageData",
               [](Bytes& b) {
                   // Copied, not held by reference: the vector that find_chunk looks in is gone
                   // after this statement, and the bytes it describes are about to move.
                   const Chunk idat = find_chunk(chunks_of(b), "IDAT");
                   // Removes the data and the 12 bytes around them, so what remains is a
                   // well-formed sequence of chunks with no IDAT in it. libpng notices this while
                   // it looks for the image data, so the code is -5 and not -6.
                   b.erase(b.begin() + static_cast<long>(idat.position),
                           b.begin() + static_cast<long>(idat.position + 12 + idat.length));
               },
               -5}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PngMemory, NotAPngIsRefusedWithItsMessage)
{
    const Bytes jpeg = encode_jpeg(8, 8, {JCS_RGB, 3, JCS_UNKNOWN, 0}, blocky_samples(8, 8, 3, 2));
    const std::pair<const char*, Bytes> cases[] = {
        {"a JPEG", jpeg},
        {"7 bytes of a PNG signature", Bytes{137, 80, 78, 71, 13, 10, 26}},
        {"an empty buffer", Bytes{}},
        {"a signature with one byte wrong", Bytes{137, 80, 78, 71, 13, 10, 26, 11, 0, 0, 0, 0}},
    };
    for (const auto& [label, bytes] : cases) {
        Sentinel target;
        // A value the load must overwrite; without it, a 0 left by an earlier test would pass the
        // check below even if the load never reset the counter.
        qel::video::offset = 1234;
        int result = 99;
        const std::string err = qeltest::capture_stderr([&] { result = load_memory(target.surface, bytes); });
        // The memory overload answers a bad signature with -9 and a message, where the file
        // overload gives -2 and prints nothing.
        EXPECT_EQ(result, -9) << label;
        EXPECT_EQ(err, "Not a valid png file\n") << label;
        EXPECT_EQ(qel::video::offset, 0) << label;
        target.expect_unchanged(label);
    }
    Sentinel target;
    // The length is not 0 here, so it is the null pointer itself that has to be noticed before the
    // signature is read.
    const std::string err = qeltest::capture_stderr([&] { EXPECT_EQ(target.surface.loadImage(nullptr, 100), -9); });
    EXPECT_EQ(err, "Not a valid png file\n");
    target.expect_unchanged("null data");
}

TEST(PngMemory, OffsetCountsTheBytesReadAfterTheSignature)
{
    const Bytes png = encode_png(make_png_image(40, 30, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, 3));
    // libpng stops after the image data: the IEND chunk after it is never read.
    const std::size_t iend = find_chunk(chunks_of(png), "IEND").position;
    for (int round = 0; round < 2; ++round) { // the second load starts again from 0
        Surface s;
        ASSERT_EQ(load_memory(s, png), 1);
        // The counter starts after the 8-byte signature, so the position of IEND in the file is 8
        // more than the count.
        EXPECT_EQ(qel::video::offset, static_cast<int>(iend - 8)) << "round " << round;
    }
}

TEST(PngMemory, NeverReadsPastTheStatedLength)
{
    // The whole file is there, but the caller says it is 13 bytes shorter: the image
    // data's last CRC byte lies beyond the stated end and must not be read.
    const Bytes png = encode_png(rgb_fixture());
    const std::size_t stated = find_chunk(chunks_of(png), "IEND").position - 1;
    Sentinel target;
    int result = 99;
    // Calls the loader directly, not through load_memory, because the bytes after the stated end
    // have to be there: a reader that ran past it would find the missing CRC byte and succeed.
    qeltest::capture_stderr([&] { result = target.surface.loadImage(png.data(), static_cast<unsigned>(stated)); });
    EXPECT_EQ(result, -6);
    EXPECT_LE(qel::video::offset, static_cast<int>(stated - 8));
    target.expect_unchanged("stated length");
}

TEST(PngMemory, ReaderRefusesRequestsBeyondTheBuffer)
{
    // userReadData on its own, as libpng calls it: within the buffer it copies and
    // advances; past the end it raises a libpng error and copies nothing.
    const Bytes png = encode_png(rgb_fixture());
    Surface s;
    ASSERT_EQ(load_memory(s, png), 1); // sets the reader's buffer length: png.size() - 8
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // The io pointer is the data after the signature, and userReadData adds the shared offset to
    // it. This libpng reader decodes nothing; it only carries that pointer and the place to jump
    // to on an error.
    png_set_read_fn(reader, const_cast<unsigned char*>(png.data() + 8), qel::video::userReadData);
    unsigned char got[16] = {};
    // The load above left the offset near the end of the data, so it has to go back to 0 before
    // the first direct call.
    qel::video::offset = 0;
    qel::video::userReadData(reader, got, 8);
    EXPECT_EQ(std::memcmp(got, png.data() + 8, 8), 0);
    EXPECT_EQ(qel::video::offset, 8);

    // Asking for 5 bytes with 4 left is the smallest request that must be refused; a check that is
    // off by one would let it through.
    qel::video::offset = static_cast<int>(png.size() - 8 - 4); // 4 bytes left
    std::memset(got, 0, sizeof got);
    bool raised = false;
    const std::string err = qeltest::capture_stderr([&] {
        // setjmp returns 0 the first time and the request is made. The error jumps back with
        // another value, which leads to the branch that records it.
        if (setjmp(png_jmpbuf(reader)) == 0)
            qel::video::userReadData(reader, got, 5);
        else
            raised = true;
    });
    EXPECT_TRUE(raised);
    // A refused request must not move the position, not even by the 4 bytes that were there.
    EXPECT_EQ(qel::video::offset, static_cast<int>(png.size() - 8 - 4));
    EXPECT_EQ(got[0], 0) << "nothing copied";
    EXPECT_NE(err.find("Read Error"), std::string::npos) << err;
    png_destroy_read_struct(&reader, nullptr, nullptr);
}

// ---- oversized images ---------------------------------------------------------------

TEST_F(Images, ImageTooLargeForASurfaceThrowsAndLeavesTheSurfaceAlone)
{
    // A valid-looking header of 60000 x 60000 pixels: 14.4e9 bytes of surface.
    Bytes png = encode_png(rgb_fixture());
    // Width and height as PNG stores them: 0x0000EA60 is 60000. They are the first two fields of
    // the header, so one copy sets both.
    const unsigned char size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
    std::memcpy(&png[8 + 8], size, 8);
    fix_crc(png, chunks_of(png)[0]);
    write_bytes(dir / "huge.png", png);

    Bytes jpeg = encode_jpeg(16, 16, {JCS_RGB, 3, JCS_UNKNOWN, 0}, blocky_samples(16, 16, 3, 4));
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) { // SOF0: height, then width
            jpeg[i + 5] = 0xEA, jpeg[i + 6] = 0x60, jpeg[i + 7] = 0xEA, jpeg[i + 8] = 0x60;
            break;
        }
    write_bytes(dir / "huge.jpg", jpeg);
    // A progressive file makes libjpeg keep every coefficient of the image (25 GB here)
    // unless the size is refused before decoding starts.
    JpegRecipe progressive{JCS_RGB, 3, JCS_UNKNOWN, 0};
    progressive.progressive = true;
    Bytes jpeg2 = encode_jpeg(16, 16, progressive, blocky_samples(16, 16, 3, 4));
    for (std::size_t i = 0; i + 8 < jpeg2.size(); ++i)
        if (jpeg2[i] == 0xFF && jpeg2[i + 1] == 0xC2) { // SOF2
            // 0xFFDC is 65500, the largest dimension libjpeg accepts. Anything above would be
            // refused by libjpeg itself, and the size check meant here would not be reached.
            jpeg2[i + 5] = 0xFF, jpeg2[i + 6] = 0xDC, jpeg2[i + 7] = 0xFF, jpeg2[i + 8] = 0xDC;
            break;
        }
    write_bytes(dir / "huge-progressive.jpg", jpeg2);

    // There is no case for a JPEG in memory, because the memory overload takes PNG data only.
    const std::pair<const char*, std::function<int(Surface&)>> cases[] = {
        {"PNG file", [&](Surface& s) { return load_file(s, dir / "huge.png"); }},
        {"PNG in memory", [&](Surface& s) { return load_memory(s, png); }},
        {"JPEG file", [&](Surface& s) { return load_file(s, dir / "huge.jpg"); }},
        {"progressive JPEG file", [&](Surface& s) { return load_file(s, dir / "huge-progressive.jpg"); }},
    };
    for (const auto& [label, load] : cases) {
        Sentinel target;
        try {
            // The result is not looked at: a picture of this size must end in the exception, and
            // any ordinary return leads to the failure below.
            load(target.surface);
            ADD_FAILURE() << label << ": no exception";
        } catch (const qel::Exception& e) {
            EXPECT_EQ(e.message, "Could not allocate Memory!") << label;
        }
        target.expect_unchanged(label);
    }
}

// ---- JPEG loading ------------------------------------------------------------------------

struct JpegKind {
    const char* label;
    JpegRecipe recipe;
};
void PrintTo(const JpegKind& k, std::ostream* out)
{
    *out << k.label;
}

class JpegKinds : public Images, public ::testing::WithParamInterface<JpegKind> {};

TEST_P(JpegKinds, LoadAsRgbWithOpaqueAlpha)
{
    const JpegRecipe& recipe = GetParam().recipe;
    const int w = 24, h = 16;
    // 24 x 16 pixels are exactly 3 x 2 flat blocks, so no block is cut at an edge and no colour
    // step falls inside one.
    const Bytes samples = blocky_samples(w, h, recipe.components, 11);
    write_bytes(dir / "image.jpg", encode_jpeg(w, h, recipe, samples));
    Surface s;
    ASSERT_EQ(load_file(s, dir / "image.jpg"), 1);
    ASSERT_EQ(s.width, w);
    ASSERT_EQ(s.height, h);
    EXPECT_EQ(s.bytes_per_pixel, 4);
    int worst = 0;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* in = &samples[static_cast<std::size_t>(i) * recipe.components];
        int want[3];
        for (int c = 0; c < 3; ++c) {
            if (recipe.components == 1)
                want[c] = in[0];
            else if (recipe.components == 3)
                want[c] = in[c];
            else // Adobe CMYK as libjpeg stores it: 255 is no ink
                want[c] = (in[c] * in[3] + 127) / 255;
            // Only the largest difference is kept, so one bad pixel is enough to fail. For CMYK, a
            // sample of 200 with a black value of 100 should come out as (200 * 100 + 127) / 255 =
            // 78, where the 127 rounds to nearest.
            worst = std::max(worst, std::abs(static_cast<int>(channel(s.buffer[i], c)) - want[c]));
        }
        ASSERT_EQ(channel(s.buffer[i], 3), 255u) << "pixel " << i;
        if (recipe.components == 1) {
            ASSERT_TRUE(channel(s.buffer[i], 0) == channel(s.buffer[i], 1) &&
                        channel(s.buffer[i], 1) == channel(s.buffer[i], 2))
                << "grey pixel " << i;
        }
    }
    // Flat 8x8 blocks at quality 100, no subsampling: within rounding of the colour
    // conversions.
    EXPECT_LE(worst, 2);
}

// All five use quality 100 and full resolution, which the narrow tolerance above depends on. They
// differ in the colour conversion needed: "StoredAsRgb" needs none, and "Ycck" goes through both a
// chroma conversion and the black channel.
INSTANTIATE_TEST_SUITE_P(Video, JpegKinds,
                         ::testing::Values(JpegKind{"YCbCr", {JCS_RGB, 3, JCS_UNKNOWN, 100, true}},
                                           JpegKind{"StoredAsRgb", {JCS_RGB, 3, JCS_RGB, 100, true}},
                                           JpegKind{"Grey", {JCS_GRAYSCALE, 1, JCS_UNKNOWN, 100, true}},
                                           JpegKind{"Cmyk", {JCS_CMYK, 4, JCS_UNKNOWN, 100, true}},
                                           JpegKind{"Ycck", {JCS_CMYK, 4, JCS_YCCK, 100, true}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Images, UndecodableJpegReturnsMinus7WithLibjpegsMessageAndTheProcessGoesOn)
{
    const Bytes good = encode_jpeg(16, 16, {JCS_RGB, 3, JCS_UNKNOWN, 0}, blocky_samples(16, 16, 3, 5));
    // Finds the first start-of-scan marker, FF DA, where the headers end and the compressed data
    // begin. A result of 0 means not found, and the assertion below stops the test before the cut
    // is computed from it.
    const std::size_t sos = [&] {
        for (std::size_t i = 0; i + 1 < good.size(); ++i)
            if (good[i] == 0xFF && good[i + 1] == 0xDA)
                return i;
        return std::size_t(0);
    }();
    ASSERT_GT(sos, 0u);
    const struct {
        const char* label;
        Bytes bytes;
        // For the cut file this is just "JPEG", because where the cut falls decides which of
        // libjpeg's messages appears.
        const char* message; // part of libjpeg's message
    } cases[] = {
        {"text", Bytes(200, 'x'), "Not a JPEG file"},
        {"empty file", Bytes{}, "Empty input file"},
        {"a PNG", encode_png(rgb_fixture()), "Not a JPEG file"},
        {"cut inside the headers", Bytes(good.begin(), good.begin() + static_cast<long>(sos - 30)), "JPEG"},
    };
    for (const auto& c : cases) {
        write_bytes(dir / "bad.jpg", c.bytes);
        // A new Sentinel for each case, so that a change made by one load is not carried into the
        // next check.
        Sentinel target;
        int result = 99;
        const std::string err = qeltest::capture_stderr([&] { result = load_file(target.surface, dir / "bad.jpg"); });
        EXPECT_EQ(result, -7) << c.label;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.label << ": " << err;
        target.expect_unchanged(c.label);
    }
    // Nothing was left half done: the next load works.
    write_bytes(dir / "good.jpg", good);
    Surface s;
    EXPECT_EQ(load_file(s, dir / "good.jpg"), 1);
}

TEST_F(Images, JpegCutInsideItsScanLoadsWithLibjpegsWarning)
{
    Bytes jpeg = encode_jpeg(64, 64, {JCS_RGB, 3, JCS_UNKNOWN, 0}, photo_like_samples(64, 64));
    // Keeps 60 percent of the file, which ends inside the compressed data. libjpeg then supplies
    // an end marker of its own and warns, so unlike a cut in the headers this is a successful load
    // at full size.
    jpeg.resize(jpeg.size() * 3 / 5);
    write_bytes(dir / "cut.jpg", jpeg);
    Surface s;
    int result = 99;
    const std::string err = qeltest::capture_stderr([&] { result = load_file(s, dir / "cut.jpg"); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(s.width, 64);
    EXPECT_EQ(s.height, 64);
    EXPECT_NE(err.find("Premature end of JPEG file"), std::string::npos) << err;
}

// ---- saving -----------------------------------------------------------------------------

// A surface of arbitrary bytes, alpha included (0 and 255 among them).
Surface* pattern_surface(int w, int h)
{
    // The surface belongs to the caller; the tests put it in a unique_ptr.
    Surface* s = qel::video::newSurface(w, h);
    Random random{99};
    for (int i = 0; i < w * h; ++i)
        s->buffer[i] = rgba(random.next(), random.next(), random.next(), i % 3 == 0 ? 0 : random.next());
    // One pixel made with the library's own QEL_RGB beside those from the test's helper. The
    // surface must have at least two pixels.
    s->buffer[1] = qel::QEL_RGB(1, 2, 3);
    return s;
}

enum class Written { none, png, jpeg };

struct SaveCase {
    const char* name;
    Written written;
};
void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.name;
}

class SaveNames : public Images, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveNames, ChooseTheFormatByName)
{
    std::unique_ptr<Surface> s(pattern_surface(9, 5));
    const fs::path path = dir / GetParam().name;
    std::string out;
    // Both output streams are captured because a save must be silent here, even when the folder
    // does not exist.
    const std::string err =
        qeltest::capture_stderr([&] { out = qeltest::capture_stdout([&] { s->saveImage(path.string()); }); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    if (GetParam().written == Written::none) {
        // An unrecognised name must not leave an empty file, nor a missing folder be created.
        EXPECT_TRUE(fs::is_empty(dir)) << "no file may be created";
        return;
    }
    const Bytes bytes = read_bytes(path);
    ASSERT_GE(bytes.size(), 8u);
    if (GetParam().written == Written::png)
        EXPECT_EQ(png_sig_cmp(bytes.data(), 0, 8), 0);
    else
        EXPECT_TRUE(bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF);
}

// As in loading, ".png" is looked for before ".jpg", so "shot.png.jpg" is written as a PNG.
// Missing folders are not created, and the save ends without a message.
INSTANTIATE_TEST_SUITE_P(Video, SaveNames,
                         ::testing::Values(SaveCase{"OUT.PNG", Written::png}, SaveCase{"shot.png.jpg", Written::png},
                                           SaveCase{"A.JPG", Written::jpeg}, SaveCase{"photo.jpeg", Written::none},
                                           SaveCase{"noextension", Written::none},
                                           SaveCase{"no_such_dir/x.png", Written::none},
                                           SaveCase{"no_such_dir/x.jpg", Written::none}),
                         [](const auto& info) { return test_name_of(info.param.name); });

// What libpng itself reads from a PNG: no transforms, so the RGBA bytes as stored.
struct RawPng {
    // Stay 0 when the file cannot be opened, so the caller's check of the size fails without a
    // separate error code.
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
    Bytes pixels;
};

RawPng read_raw_png(const fs::path& path)
{
    RawPng raw;
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr)
        return raw;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in any of the calls below jumps back here and goes to the else branch; both ways
    // then meet at the release of the reader and the file.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_get_IHDR(png, info, &raw.width, &raw.height, &raw.bit_depth, &raw.colour_type, &raw.interlace, nullptr,
                     nullptr);
        // The row length as stored, since no transforms are set: 9 pixels of 8-bit RGBA make 36
        // bytes.
        const std::size_t stride = png_get_rowbytes(png, info);
        raw.pixels.resize(stride * raw.height);
        for (png_uint_32 y = 0; y < raw.height; ++y)
            png_read_row(png, &raw.pixels[y * stride], nullptr);
        // Reads on to IEND, so that damage after the last row is reported as well.
        png_read_end(png, nullptr);
    } else {
        ADD_FAILURE() << "libpng could not read " << path;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return raw;
}

TEST_F(Images, SavedPngIsPlainRgbaWithEveryByteKept)
{
    std::unique_ptr<Surface> s(pattern_surface(9, 5));
    // Saving replaces a longer file that was there.
    write_bytes(dir / "out.png", Bytes(100000, 'x'));
    s->saveImage((dir / "out.png").string());

    const Bytes file = read_bytes(dir / "out.png");
    std::vector<std::string> types;
    // Runs of the same type count once, because the encoder may split the image data into several
    // IDAT chunks.
    for (const auto& c : chunks_of(file))
        if (types.empty() || types.back() != c.type)
            types.push_back(c.type);
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const Chunk last = chunks_of(file).back();
    // The file was 100000 bytes long before the save; a save that did not shorten it would leave
    // old bytes here.
    EXPECT_EQ(last.position + 12 + last.length, file.size()) << "nothing after IEND";

    const RawPng raw = read_raw_png(dir / "out.png");
    EXPECT_EQ(raw.width, 9u);
    EXPECT_EQ(raw.height, 5u);
    EXPECT_EQ(raw.bit_depth, 8);
    EXPECT_EQ(raw.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(raw.interlace, PNG_INTERLACE_NONE);
    ASSERT_EQ(raw.pixels.size(), 9u * 5u * 4u);
    // Compares with the buffer directly, so alpha has to be stored as it was and the rows must lie
    // in the buffer without gaps. The size was asserted first because it is the length of this
    // comparison.
    EXPECT_EQ(std::memcmp(raw.pixels.data(), s->buffer, raw.pixels.size()), 0);

    // Loading it back: the colours exactly, alpha 255.
    Surface back;
    ASSERT_EQ(load_file(back, dir / "out.png"), 1);
    for (int i = 0; i < 9 * 5; ++i)
        ASSERT_EQ(back.buffer[i], rgba(channel(s->buffer[i], 0), channel(s->buffer[i], 1), channel(s->buffer[i], 2)))
            << "pixel " << i;
    // A loaded image saved and loaded again is bit-exact.
    back.saveImage((dir / "again.png").string());
    Surface again;
    ASSERT_EQ(load_file(again, dir / "again.png"), 1);
    EXPECT_EQ(pixels_of(again), pixels_of(back));
}

TEST_F(Images, SavedJpegIsWhatLibjpegMakesOfTheRgbBytesAtDefaultQuality)
{
    // Neither 37 nor 21 is a multiple of 8, so the blocks at the right and bottom edges are partly
    // filled and their padding is compared too.
    std::unique_ptr<Surface> s(pattern_surface(37, 21));
    s->saveImage((dir / "out.jpg").string());
    Bytes rgb;
    for (int i = 0; i < 37 * 21; ++i)
        for (int c = 0; c < 3; ++c)
            rgb.push_back(static_cast<unsigned char>(channel(s->buffer[i], c)));
    // Equal byte for byte, not just similar. The 0 leaves the quality at libjpeg's default, and
    // the three bytes per pixel show that alpha plays no part. Both sides have to be encoded by
    // the same libjpeg.
    EXPECT_EQ(read_bytes(dir / "out.jpg"), encode_jpeg(37, 21, {JCS_RGB, 3, JCS_UNKNOWN, 0}, rgb));
}

TEST_F(Images, JpegRoundTripIsClose)
{
    const int w = 96, h = 64;
    const Bytes samples = photo_like_samples(w, h);
    std::unique_ptr<Surface> s(qel::video::newSurface(w, h));
    for (int i = 0; i < w * h; ++i)
        s->buffer[i] = rgba(samples[3 * i], samples[3 * i + 1], samples[3 * i + 2], 0); // alpha is dropped
    s->saveImage((dir / "round.jpg").string());
    Surface back;
    ASSERT_EQ(load_file(back, dir / "round.jpg"), 1);
    ASSERT_EQ(back.width, w);
    ASSERT_EQ(back.height, h);
    double total = 0;
    int worst = 0;
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(channel(back.buffer[i], 3), 255u);
        for (int c = 0; c < 3; ++c) {
            // The channel is unsigned, so it is cast before the subtraction; otherwise a small
            // negative difference would become a huge number.
            const int d = std::abs(static_cast<int>(channel(back.buffer[i], c)) - samples[3 * i + c]);
            total += d;
            worst = std::max(worst, d);
        }
    }
    // Quality 75 with 4:2:0 chroma; measured: mean 2.4, worst 22.
    EXPECT_LE(total / (w * h * 3), 3.0);
    EXPECT_LE(worst, 32);
}

TEST_F(Images, EmptySurfaceSavesReportTheErrorAndCloseTheFile)
{
    // Both dimensions zero, and each of them zero alone, since a check of just one of them would
    // miss a case.
    const std::pair<int, int> sizes[] = {{0, 0}, {0, 5}, {5, 0}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Surface s;
        // The surface is created, not merely declared, so the precondition tested in SaveDeathTest
        // holds and it is the encoder that refuses the empty size.
        s.createSurface(w, h, 4);
        const std::string png_err = qeltest::capture_stderr([&] { s.saveImage((dir / "empty.png").string()); });
        EXPECT_NE(png_err.find("libpng error"), std::string::npos) << png_err;
        EXPECT_GE(png_err.size(), std::strlen("Error has occoured\n"));
        // The library's own line must come last, after whatever libpng printed.
        EXPECT_EQ(png_err.substr(png_err.size() - std::strlen("Error has occoured\n")), "Error has occoured\n");
        EXPECT_FALSE(fs::exists(dir / "empty.png")) << "a failed save leaves no file behind";

        const std::string jpeg_err = qeltest::capture_stderr([&] { s.saveImage((dir / "empty.jpg").string()); });
        EXPECT_NE(jpeg_err.find("Empty JPEG image"), std::string::npos) << jpeg_err;
        EXPECT_FALSE(fs::exists(dir / "empty.jpg")) << "a failed save leaves no file behind";
    }
}

TEST_F(Images, FailedWritesAreReportedAndTheProcessGoesOn)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to make writes fail";
    // The link's name chooses the format while the writes go to a device that reports no space
    // left. Removing the test's folder removes the links, not the device.
    fs::create_symlink("/dev/full", dir / "full.png");
    fs::create_symlink("/dev/full", dir / "full.jpg");
    // Small images: every byte stays in the stream's buffer until the file is flushed.
    std::unique_ptr<Surface> s(pattern_surface(4, 4));
    const std::string png_err = qeltest::capture_stderr([&] { s->saveImage((dir / "full.png").string()); });
    EXPECT_NE(png_err.find("Write Error"), std::string::npos) << png_err;
    EXPECT_NE(png_err.find("Error has occoured\n"), std::string::npos) << png_err;
    const std::string jpeg_err = qeltest::capture_stderr([&] { s->saveImage((dir / "full.jpg").string()); });
    EXPECT_NE(jpeg_err.find("Output file write error"), std::string::npos) << jpeg_err;
    // Both encoders were released and the files closed: saving elsewhere still works.
    s->saveImage((dir / "fine.jpg").string());
    Surface back;
    EXPECT_EQ(load_file(back, dir / "fine.jpg"), 1);
}

TEST(SaveDeathTest, SurfaceWithoutPixelsIsABrokenPrecondition)
{
    // Runs the test program again for each death test instead of only forking, which is the
    // reliable way when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* name : {"nopixels.png", "nopixels.jpg"}) {
        const std::string path = qeltest::temp_base() + "/" + std::to_string(getpid()) + name;
        // The size is set, so the missing buffer is the only thing wrong with the surface. The
        // text must appear in the dying process's error output.
        EXPECT_DEATH(
            {
                Surface s;
                s.width = 4;
                s.height = 4;
                s.saveImage(path);
            },
            "this->buffer != 0")
            << name;
        std::remove(path.c_str());
    }
}

// ---- the third-party files -----------------------------------------------------------

class ThirdParty : public Images {
protected:
    void SetUp() override
    {
        root = QEL_TESTDATA;
        QEL_REQUIRE_OR_SKIP(fs::is_directory(root / "pngsuite") && fs::is_directory(root / "jpeg") &&
                                fs::is_directory(root / "photos"),
                            "third-party test images not found at "
                                << root.string() << " (set QEL_TESTDATA when configuring to use them)");
        // Comes last, after the check for the files, so that the folder is made only when the test
        // is going to run.
        Images::SetUp();
    }
    fs::path root;
};

// Splits lines at the separator, without quoting or escapes; blank lines and lines starting with
// '#' are left out. A file that cannot be opened gives an empty table, so callers check the number
// of rows or of comparisons.
std::vector<std::vector<std::string>> read_table(const fs::path& path, char separator)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, separator);)
            fields.push_back(field);
        // getline gives no field after a final separator, so "a,b," would come out as two fields.
        // The empty third one is added here to keep the columns in step.
        if (!line.empty() && line.back() == separator)
            fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

std::vector<std::vector<std::string>> goldens()
{
    return read_table(fs::path(QEL_SOURCE_DIR) / "tests" / "data" / "image_goldens.csv", ',');
}

TEST_F(ThirdParty, EveryFileLoadsToTheIndependentDecodersPixels)
{
    const auto table = goldens();
    ASSERT_GT(table.size(), 190u);
    for (const auto& row : table) {
        ASSERT_EQ(row.size(), 6u);
        // The columns used here are file, status, width, height and hash. Width, height and hash
        // are read only after the refused files have been dealt with.
        const std::string& file = row[0];
        const std::string& status = row[1];
        SCOPED_TRACE(file + " (" + status + ")");
        // Serves both outcomes: a refused file must leave it alone, while a loaded one replaces
        // its buffer and the old one is freed at the end of the round.
        Sentinel target;
        int result = 99;
        const std::string err = qeltest::capture_stderr([&] { result = load_file(target.surface, root / file); });
        if (status == "refused") {
            EXPECT_EQ(result, -7);
            EXPECT_FALSE(err.empty()) << "libjpeg's message";
            target.expect_unchanged(file);
            continue;
        }
        ASSERT_EQ(result, 1) << err;
        EXPECT_EQ(target.surface.width, std::stoi(row[2]));
        EXPECT_EQ(target.surface.height, std::stoi(row[3]));
        EXPECT_EQ(hash_of(target.surface), row[4]);
        if (status == "truncated") {
            EXPECT_NE(err.find("Premature end of JPEG file"), std::string::npos) << err;
        }
        // The PNG files are loaded a second time through the memory overload, which does not take
        // JPEGs, and must give the same hash.
        if (file.find(".png") != std::string::npos) {
            Surface from_memory;
            ASSERT_EQ(load_memory(from_memory, read_bytes(root / file)), 1);
            EXPECT_EQ(hash_of(from_memory), row[4]) << "from memory";
        }
        target.free_previous_buffer();
    }
}

TEST_F(ThirdParty, PngSuiteGeometryAndCorruptFiles)
{
    const auto table = read_table(root / "pngsuite" / "EXPECTED.tsv", '\t');
    ASSERT_EQ(table.size(), 176u);
    int corrupt = 0;
    for (const auto& row : table) {
        const fs::path path = root / "pngsuite" / row[0];
        SCOPED_TRACE(row[0]);
        const Bytes bytes = read_bytes(path);
        Sentinel from_file, from_memory;
        int file_result = 99, memory_result = 99;
        qeltest::capture_stderr([&] {
            file_result = load_file(from_file.surface, path);
            memory_result = load_memory(from_memory.surface, bytes);
        });
        // Column 6 tells whether the file is corrupt, and columns 1 and 2 give its size. For a
        // sound file only success and size are checked here; the pixels are compared in the test
        // above.
        if (row[6] == "no") {
            EXPECT_EQ(file_result, 1);
            EXPECT_EQ(memory_result, 1);
            EXPECT_EQ(from_file.surface.width, std::stoi(row[1]));
            EXPECT_EQ(from_file.surface.height, std::stoi(row[2]));
            EXPECT_EQ(from_memory.surface.width, std::stoi(row[1]));
            EXPECT_EQ(from_memory.surface.height, std::stoi(row[2]));
            from_file.free_previous_buffer();
            from_memory.free_previous_buffer();
            continue;
        }
        ++corrupt;
        // The length is tested first so that png_sig_cmp is not given fewer than the 8 bytes it
        // reads.
        const bool bad_signature = bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0;
        if (bad_signature) {
            EXPECT_EQ(file_result, -2);
            EXPECT_EQ(memory_result, -9);
        } else {
            // Which of the two stages fails depends on the kind of corruption, so either is
            // accepted, but the memory overload has to stop at the same one.
            EXPECT_TRUE(file_result == -5 || file_result == -6) << file_result;
            EXPECT_EQ(memory_result, file_result);
        }
        from_file.expect_unchanged("file");
        from_memory.expect_unchanged("memory");
    }
    // With 176 rows this leaves 162 sound files. The count catches a table whose column was
    // misread and which would otherwise skip the corrupt branch.
    EXPECT_EQ(corrupt, 14);
}

TEST_F(ThirdParty, InterlacedPngSuiteFilesLoadLikeTheirTwins)
{
    int pairs = 0;
    for (const auto& row : read_table(root / "pngsuite" / "EXPECTED.tsv", '\t')) {
        std::string twin = row[0];
        // The fourth letter of a PngSuite name tells the interlacing, 'i' or 'n': "basi0g01.png"
        // has the twin "basn0g01.png". Corrupt files are passed over.
        if (twin.size() < 4 || twin[3] != 'i' || row[6] != "no")
            continue;
        twin[3] = 'n';
        if (!fs::exists(root / "pngsuite" / twin))
            continue;
        Surface interlaced, plain;
        ASSERT_EQ(load_file(interlaced, root / "pngsuite" / row[0]), 1) << row[0];
        ASSERT_EQ(load_file(plain, root / "pngsuite" / twin), 1) << twin;
        EXPECT_EQ(pixels_of(interlaced), pixels_of(plain)) << row[0];
        ++pairs;
    }
    // Files without a twin are skipped silently, so the number of comparisons is checked; a loop
    // that compared nothing would otherwise pass.
    EXPECT_EQ(pairs, 33);
}

TEST_F(ThirdParty, PhotosSurviveRoundTrips)
{
    for (const char* name : {"coffee.png", "chelsea.png", "retina.jpg"}) {
        SCOPED_TRACE(name);
        Surface photo;
        ASSERT_EQ(load_file(photo, root / "photos" / name), 1);

        // PNG: bit-exact.
        photo.saveImage((dir / "round.png").string());
        Surface png;
        ASSERT_EQ(load_file(png, dir / "round.png"), 1);
        EXPECT_EQ(pixels_of(png), pixels_of(photo));

        // JPEG at quality 75: close. Measured mean error per channel / peak signal-to-noise
        // ratio: coffee 4.0 / 32.4 dB, chelsea 2.8 / 36.0 dB, retina 1.0 / 44.0 dB.
        photo.saveImage((dir / "round.jpg").string());
        Surface jpeg;
        ASSERT_EQ(load_file(jpeg, dir / "round.jpg"), 1);
        ASSERT_EQ(jpeg.width, photo.width);
        ASSERT_EQ(jpeg.height, photo.height);
        double total = 0, squares = 0;
        const std::size_t count = static_cast<std::size_t>(photo.width) * photo.height;
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) {
                // Computed in double because the channels are unsigned and a plain difference
                // could wrap. Alpha is left out of both sums.
                const double d = static_cast<double>(channel(jpeg.buffer[i], c)) - channel(photo.buffer[i], c);
                total += std::abs(d);
                squares += d * d;
            }
        // Peak signal-to-noise ratio from the mean squared error per channel: an error of 65.025
        // gives 65025 / 65.025 = 1000, that is 30 dB, the lowest value accepted below. Identical
        // images would give infinity, which passes as well.
        const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (count * 3)));
        EXPECT_LE(total / (count * 3), 5.0);
        EXPECT_GE(psnr, 30.0);
    }
}

} // namespace
