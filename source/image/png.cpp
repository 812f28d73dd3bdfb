// png.cpp - PNG reading (from a file or from memory) and writing.
//
// Library calls: libpng (png_sig_cmp, png_create_read_struct, png_create_write_struct,
// png_create_info_struct, png_jmpbuf, png_init_io, png_set_read_fn, png_get_io_ptr,
// png_get_error_ptr, png_set_sig_bytes, png_set_user_limits, png_set_chunk_malloc_max,
// png_set_chunk_cache_max, png_set_keep_unknown_chunks, png_read_info, png_get_image_width/height,
// png_get_color_type, png_get_bit_depth, png_get_valid, png_set_strip_16,
// png_set_palette_to_rgb, png_set_expand_gray_1_2_4_to_8, png_set_tRNS_to_alpha,
// png_set_gray_to_rgb, png_set_strip_alpha, png_set_filler, png_get_interlace_type,
// png_read_update_info, png_get_rowbytes, png_read_row, png_set_IHDR,
// png_set_compression_level, png_set_filter, png_write_info, png_write_row,
// png_write_end, png_error, png_longjmp, png_destroy_read_struct,
// png_destroy_write_struct); stdio (fflush).
//
// libpng reports fatal errors by longjmp. A longjmp must not skip a C++ object with a
// destructor, so every step that libpng can abort runs in a small function that holds
// only plain values and returns a result code; the file and libpng's structures live in a
// record owned by the caller, whose destructor releases them on every path, a thrown
// qel::Exception included.
//
// Pixels are decoded into a fresh surface (straight into its rows where libpng's output
// already is the surface's pixel, through one reused row otherwise) and encoded straight
// from the surface's rows.

// Assertions guard preconditions whose breach would corrupt memory; they stay on in
// every build type.
#undef NDEBUG
#include <cassert>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include <png.h>

#include "image/image_internal.h"

static_assert(std::is_same<png_rw_ptr, void (*)(png_struct*, unsigned char*, unsigned long)>::value,
              "userReadData must have libpng's read-callback type");

namespace qel {
namespace detail {

using video::Surface;

namespace {

// ---- reading ------------------------------------------------------------------------

// Where one in-memory load reads from: its own record, so that loads on several threads
// never share a position.
struct MemorySource {
    const unsigned char* data = nullptr; // the byte after the signature
    std::size_t size = 0;                // bytes from there on
    std::size_t position = 0;            // bytes handed to libpng so far
    int* offset = nullptr;               // when set: follows `position`
};

void read_from_memory(png_structp png, png_bytep to, png_size_t length)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->position)
        png_error(png, "Read Error");
    std::memcpy(to, source->data + source->position, length);
    source->position += length;
    if (source->offset != nullptr) // an atomic store: loads on other threads may store too
        __atomic_store_n(source->offset, static_cast<int>(source->position), __ATOMIC_RELAXED);
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemorySource memory;

    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, &info, nullptr);
    }
};

// The ancillary chunks qel has no use for whose data libpng would hold in memory (text,
// colour profiles, palettes for other displays, calibration, Exif): each may declare up to
// 2^31 - 1 bytes, which libpng, once it has warned that the length is above its limit,
// would still allocate and zero-fill. They are skipped unread instead. The chunks that make
// the pixels (IHDR, PLTE, tRNS, IDAT, IEND) and the small fixed-size ones are kept.
constexpr png_byte kSkippedChunks[] = "iCCP\0sPLT\0tEXt\0zTXt\0iTXt\0eXIf\0pCAL\0sCAL\0";

// Makes libpng's structures and sets its limits: the width and height libpng accepts
// (1000000 each, libpng's own default), the memory for one chunk other than image data
// (limits.max_png_chunk_bytes) and how many chunks it keeps (1000).
int create_png_reader(PngReader& reader, const image::Limits& limits)
{
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (reader.png == nullptr)
        return code(LoadResult::png_read_struct);
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr)
        return code(LoadResult::png_info_struct);
    png_set_user_limits(reader.png, 1000000, 1000000);
    png_set_chunk_malloc_max(reader.png, static_cast<png_alloc_size_t>(limits.max_png_chunk_bytes));
    png_set_chunk_cache_max(reader.png, 1000);
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                static_cast<int>((sizeof kSkippedChunks - 1) / 5));
    return 0;
}

// How libpng hands over the decoded rows of an image.
enum class RowLayout {
    direct, // 4 bytes a pixel that are already the surface's pixel
    rgb,    // 8-bit R, G, B as stored: A becomes 255
    rgba    // 8-bit R, G, B, A as stored: A becomes 255
};

std::size_t bytes_per_pixel(RowLayout layout)
{
    return layout == RowLayout::rgb ? 3 : 4;
}

// The 32-bit word whose bytes in memory are b0, b1, b2, b3.
std::uint32_t word_of(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3)
{
    const unsigned char bytes[4] = {b0, b1, b2, b3};
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Turns `count` decoded pixels into surface pixels, placed `step` pixels apart from `to`
// on. A pixel is moved as one 32-bit word: of an R, G, B row that word's fourth byte is the
// next pixel's red, replaced by 255, so `from` must have one byte to spare after its last
// pixel (the row buffers do: they have room for 4 bytes a pixel).
void put_pixels(const unsigned char* from, RowLayout layout, std::uint32_t* to, std::size_t count, std::size_t step)
{
    const bool opaque = layout != RowLayout::direct;
    const std::uint32_t colour = opaque ? word_of(255, 255, 255, 0) : ~std::uint32_t{0};
    const std::uint32_t alpha = opaque ? word_of(0, 0, 0, 255) : 0;
    const std::size_t in_step = bytes_per_pixel(layout);
    for (std::size_t i = 0; i < count; ++i, from += in_step, to += step) {
        std::uint32_t pixel;
        std::memcpy(&pixel, from, sizeof pixel);
        *to = (pixel & colour) | alpha;
    }
}

// Sets the A byte of `count` pixels to 255 in place.
void make_opaque(std::uint32_t* pixels, std::size_t count)
{
    const std::uint32_t opaque = word_of(0, 0, 0, 255);
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] |= opaque;
}

// Reads the header and chooses how the rows arrive. 8-bit RGB and RGBA, the common
// images, are taken as stored and finished here in one pass (the same pixels as libpng's
// strip-alpha and filler transforms, which run byte by byte); every other kind gets
// libpng's transforms to R, G, B, A. Interlaced images arrive pass by pass, each pass's
// pixels to be put in place (read_png_pixels): libpng's own interlace handling widens
// every row of every pass to the full width first. 0, or -5 when libpng reports an error.
int read_png_header(png_structp png, png_infop info, bool keep_alpha, png_uint_32* width, png_uint_32* height,
                    RowLayout* layout, bool* interlaced)
{
    if (setjmp(png_jmpbuf(png)))
        return code(LoadResult::png_header);
    png_read_info(png, info);
    const png_byte colour = png_get_color_type(png, info);
    const png_byte depth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (depth == 8 && colour == PNG_COLOR_TYPE_RGB && !(keep_alpha && transparency)) {
        *layout = RowLayout::rgb;
    } else if (depth == 8 && colour == PNG_COLOR_TYPE_RGB_ALPHA) {
        *layout = keep_alpha ? RowLayout::direct : RowLayout::rgba;
    } else {
        *layout = RowLayout::direct;
        if (depth == 16)
            png_set_strip_16(png); // the high byte of each sample
        if (colour == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (colour == PNG_COLOR_TYPE_GRAY)
            png_set_expand_gray_1_2_4_to_8(png);
        if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        if (keep_alpha && transparency) {
            png_set_tRNS_to_alpha(png); // the transparent colour or palette entries give A
        } else {
            // An alpha channel is kept only when asked for; tRNS is then not expanded.
            if (!keep_alpha)
                png_set_strip_alpha(png);
            if (!keep_alpha || (colour & PNG_COLOR_MASK_ALPHA) == 0)
                png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        }
    }
    *interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    png_read_update_info(png, info);
    // Never let a layout that libpng did not produce as asked write past a row.
    const std::size_t row_bytes = static_cast<std::size_t>(png_get_image_width(png, info)) * bytes_per_pixel(*layout);
    if (png_get_rowbytes(png, info) != row_bytes)
        png_error(png, "unexpected decoded row layout");
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    return 0;
}

// Decodes the pixels into `image`, through `row` (a full decoded row) where the rows
// cannot go straight into the surface. 1, or -6 when libpng reports an error in the image
// data.
int read_png_pixels(png_structp png, const Surface* image, RowLayout layout, bool interlaced, unsigned char* row)
{
    if (setjmp(png_jmpbuf(png)))
        return code(LoadResult::png_pixels);
    const auto width = static_cast<std::size_t>(image->width);
    if (!interlaced) {
        for (int y = 0; y < image->height; ++y) {
            unsigned char* line = row_of(*image, static_cast<std::size_t>(y));
            auto* pixels = reinterpret_cast<std::uint32_t*>(line);
            if (layout == RowLayout::rgb) {
                png_read_row(png, row, nullptr);
                put_pixels(row, layout, pixels, width, 1);
            } else {
                png_read_row(png, line, nullptr);
                if (layout == RowLayout::rgba)
                    make_opaque(pixels, width);
            }
        }
        return code(LoadResult::loaded);
    }
    // Adam7: pass p holds every dx-th pixel of every dy-th row from (x0, y0); libpng skips
    // the passes that are empty for a small image, and so does this loop.
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
        const std::size_t columns = PNG_PASS_COLS(width, pass);
        const png_uint_32 rows = PNG_PASS_ROWS(static_cast<png_uint_32>(image->height), pass);
        if (columns == 0 || rows == 0)
            continue;
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, row, nullptr);
            const std::size_t y = PNG_PASS_START_ROW(pass) + static_cast<std::size_t>(r) * PNG_PASS_ROW_OFFSET(pass);
            auto* pixels = reinterpret_cast<std::uint32_t*>(row_of(*image, y)) + PNG_PASS_START_COL(pass);
            put_pixels(row, layout, pixels, columns, PNG_PASS_COL_OFFSET(pass));
        }
    }
    return code(LoadResult::loaded);
}

// Decodes the PNG that `reader` is set up to read and gives it to `target`.
int load_png(PngReader& reader, Surface& target, const DecodeOptions& options)
{
    png_uint_32 width = 0, height = 0;
    RowLayout layout = RowLayout::direct;
    bool interlaced = false;
    int result = read_png_header(reader.png, reader.info, options.keep_alpha, &width, &height, &layout, &interlaced);
    if (result != 0)
        return result;
    Surface image;
    // libpng keeps both within 2^31 - 1; what is too large for a surface or above the
    // pixel limit is refused. Every pixel is decoded into (Adam7's passes together cover
    // each one once).
    check_image_size(width, height, options.limits);
    create_for_decoding(image, width, height);
    // One decoded row, no larger than a surface row; needed unless rows go straight in.
    Surface row;
    if (interlaced || layout == RowLayout::rgb)
        row.createSurface(static_cast<int>(width), 1, 4);
    result = read_png_pixels(reader.png, &image, layout, interlaced, reinterpret_cast<unsigned char*>(row.buffer));
    if (result != code(LoadResult::loaded))
        return result;
    adopt(target, image, options.release_old);
    return result;
}

// ---- writing ------------------------------------------------------------------------------

// Where libpng's messages go: std::cerr as libpng's own handlers write them, or into
// `message` for a caller that wants a reason instead.
struct PngMessages {
    std::string* message = nullptr;
};

void png_error_to_string(png_structp png, png_const_charp text)
{
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    *messages->message = text;
    png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp)
{}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngMessages messages;

    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter()
    {
        if (png != nullptr)
            png_destroy_write_struct(&png, &info);
    }
};

// Checks and sets the header. 0, or -1 when libpng refuses it.
int start_png_output(png_structp png, png_infop info, std::FILE* file, const Surface* surface, int compression)
{
    if (setjmp(png_jmpbuf(png)))
        return -1;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface->width), static_cast<png_uint_32>(surface->height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (compression >= 0) {
        png_set_compression_level(png, compression);
        // At the fast levels one cheap filter beats libpng's trial of all five per row.
        if (compression <= 3)
            png_set_filter(png, PNG_FILTER_TYPE_BASE, compression == 0 ? PNG_FILTER_NONE : PNG_FILTER_UP);
    }
    return 0;
}

// Writes the image. 0, or -1 when libpng reports an error.
int write_png_pixels(png_structp png, png_infop info, std::FILE* file, const Surface* surface)
{
    if (setjmp(png_jmpbuf(png)))
        return -1;
    png_write_info(png, info);
    // The surface's bytes are R, G, B, A per pixel, which is exactly an RGBA row.
    for (int y = 0; y < surface->height; ++y)
        png_write_row(png, row_of(*surface, static_cast<std::size_t>(y)));
    png_write_end(png, nullptr);
    // libpng's own flush ignores the result; a file that could not be written is an error.
    if (std::fflush(file) != 0)
        png_error(png, "Write Error");
    return 0;
}

} // namespace

int load_png_opened(std::FILE* file, Surface& target, const DecodeOptions& options)
{
    PngReader reader;
    const int result = create_png_reader(reader, options.limits);
    if (result != 0)
        return result;
    png_init_io(reader.png, file);
    png_set_sig_bytes(reader.png, 8);
    return load_png(reader, target, options);
}

int load_png_memory(const unsigned char* data, std::size_t size, Surface& target, const DecodeOptions& options,
                    int* offset)
{
    PngReader reader;
    const int result = create_png_reader(reader, options.limits);
    if (result != 0)
        return result;
    reader.memory.data = data;
    reader.memory.size = size;
    reader.memory.offset = offset;
    png_set_read_fn(reader.png, &reader.memory, read_from_memory);
    png_set_sig_bytes(reader.png, 8);
    return load_png(reader, target, options);
}

bool save_png(std::FILE* file, const Surface& surface, const EncodeOptions& options, std::string* error)
{
    PngWriter writer;
    writer.messages.message = error;
    if (error != nullptr)
        writer.png =
            png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer.messages, png_error_to_string, png_warning_ignored);
    else
        writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer.png != nullptr)
        writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) {
        report(error, "libpng could not make its write structures", "Error png.\n");
        return false;
    }
    if (start_png_output(writer.png, writer.info, file, &surface, options.png_compression) != 0) {
        report(error, nullptr, "Error has occoured\n");
        return false;
    }
    PixelSource{surface.buffer}.require();
    if (write_png_pixels(writer.png, writer.info, file, &surface) != 0) {
        const int number = errno;
        report(error, std::ferror(file) != 0 ? write_failure(number).c_str() : nullptr, "Error has occoured\n");
        return false;
    }
    return true;
}

} // namespace detail
} // namespace qel
