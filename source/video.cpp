// video.cpp - surfaces (newSurface) and image files: PNG and JPEG loading and saving.
//
// Library calls: libpng (png_sig_cmp, png_create_read_struct, png_create_write_struct,
// png_create_info_struct, png_jmpbuf, png_init_io, png_set_read_fn, png_get_io_ptr,
// png_set_sig_bytes, png_read_info, png_get_image_width/height, png_get_color_type,
// png_get_bit_depth, png_set_strip_16, png_set_palette_to_rgb,
// png_set_expand_gray_1_2_4_to_8, png_set_gray_to_rgb, png_set_strip_alpha,
// png_set_filler, png_get_interlace_type, png_read_update_info, png_get_rowbytes,
// png_read_row, png_set_IHDR, png_write_info, png_write_row, png_write_end, png_error,
// png_destroy_read_struct, png_destroy_write_struct); libjpeg (jpeg_std_error,
// jpeg_create_decompress, jpeg_stdio_src, jpeg_read_header, jpeg_start_decompress,
// jpeg_read_scanlines, jpeg_finish_decompress, jpeg_destroy_decompress,
// jpeg_create_compress, jpeg_stdio_dest, jpeg_set_defaults, jpeg_start_compress,
// jpeg_write_scanlines, jpeg_finish_compress, jpeg_destroy_compress); stdio (fopen,
// setvbuf, fread, fflush, fclose).
//
// Both decoders report fatal errors by longjmp. A longjmp must not skip a C++ object with
// a destructor, so every step that libpng or libjpeg can abort runs in a small function
// that holds only plain values and returns a result code; the files and decoder
// structures live in a record owned by the caller, whose destructor releases them on
// every path, a thrown qel::Exception included.
//
// Pixels are decoded into a fresh surface (straight into its rows where libpng's or
// libjpeg's output already is R, G, B, 255 or R, G, B, A, through one reused row otherwise)
// and encoded straight from the surface's rows. The fresh surface is handed to the caller
// only once the whole image is in it, so a failed load leaves the caller's surface as it
// was.

// Assertions guard preconditions whose breach would corrupt memory; they stay on in
// every build type.
#undef NDEBUG
#include <cassert>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <type_traits>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "qel_video.h"

static_assert(std::is_same<png_rw_ptr, void (*)(png_struct*, unsigned char*, unsigned long)>::value,
              "userReadData must have libpng's read-callback type");

namespace qel {
namespace video {

int offset = 0;

namespace {

// ---- plain helpers --------------------------------------------------------------------

enum class Format { none, png, jpeg };

Format format_of(const std::string& name)
{
    const std::string lower = lowerString(name);
    if (lower.find(".png") != std::string::npos)
        return Format::png;
    if (lower.find(".jpg") != std::string::npos)
        return Format::jpeg;
    return Format::none;
}

// Gives `target` the pixels of the freshly decoded `image`; `image` keeps nothing.
void adopt(Surface& target, Surface& image)
{
    target.buffer = image.buffer;
    target.width = image.width;
    target.height = image.height;
    target.bytes_per_pixel = image.bytes_per_pixel;
    image.buffer = nullptr;
}

unsigned char* row_of(const Surface& surface, std::size_t y)
{
    return reinterpret_cast<unsigned char*>(surface.buffer + y * static_cast<std::size_t>(surface.width));
}

// What createSurface(width, height, 4) makes, with the same checks and exception, but
// without the zero fill: for an image whose every byte is about to be decoded into (the
// fill would write the whole image once more). The memory is from malloc, freed alike.
void create_for_decoding(Surface& image, int width, int height)
{
    int count = 0;
    if (width < 0 || height < 0 || __builtin_mul_overflow(height, width, &count) ||
        __builtin_mul_overflow(count, 4, &count))
        throw Exception("Could not allocate Memory!");
    void* memory = std::malloc(static_cast<std::size_t>(count));
    if (memory == nullptr)
        throw Exception("Could not allocate Memory!");
    image.width = width;
    image.height = height;
    image.bytes_per_pixel = 4;
    image.buffer = static_cast<std::uint32_t*>(memory);
}

// fopen(name, mode) with `buffer` (made here; the caller keeps it until fclose) as a stdio
// buffer of 64 KiB instead of one file-system block: the decoders and the JPEG encoder
// move a few KiB at a time, and each of those would otherwise be a system call of its own.
std::FILE* open_buffered(const std::string& name, const char* mode, std::unique_ptr<char[]>& buffer)
{
    constexpr std::size_t kBytes = 1 << 16;
    std::FILE* file = std::fopen(name.c_str(), mode);
    if (file == nullptr)
        return nullptr;
    buffer.reset(new (std::nothrow) char[kBytes]);
    if (buffer != nullptr)
        std::setvbuf(file, buffer.get(), _IOFBF, kBytes); // without it, stdio's own buffer serves
    return file;
}

// Bytes after the signature that userReadData may hand out in the running memory load.
int memory_available = 0;

// ---- PNG reading ----------------------------------------------------------------------

struct PngReader {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> file_buffer; // released after the destructor has closed `file`
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, &info, nullptr);
        if (file != nullptr)
            std::fclose(file);
    }
};

int create_png_reader(PngReader& reader)
{
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (reader.png == nullptr)
        return -3;
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr)
        return -4;
    return 0;
}

// How libpng hands over the decoded rows of an image.
enum class RowLayout {
    rgbx, // R, G, B, 255: libpng's transforms made them so
    rgb,  // 8-bit R, G, B as stored
    rgba  // 8-bit R, G, B, A as stored; the A bytes are not used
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

// Turns `count` decoded pixels into surface pixels R, G, B, 255, placed `step` pixels apart
// from `to` on. A pixel is moved as one 32-bit word: of an R, G, B row that word's fourth
// byte is the next pixel's red, replaced by 255, so `from` must have one byte to spare
// after its last pixel (the row buffers do: they have room for 4 bytes a pixel).
void put_pixels(const unsigned char* from, RowLayout layout, std::uint32_t* to, std::size_t count, std::size_t step)
{
    const std::uint32_t colour = word_of(255, 255, 255, 0), opaque = word_of(0, 0, 0, 255);
    const std::size_t in_step = bytes_per_pixel(layout);
    for (std::size_t i = 0; i < count; ++i, from += in_step, to += step) {
        std::uint32_t pixel;
        std::memcpy(&pixel, from, sizeof pixel);
        *to = (pixel & colour) | opaque;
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
// libpng's transforms to R, G, B, 255. Interlaced images arrive pass by pass, each pass's
// pixels to be put in place (read_png_pixels): libpng's own interlace handling widens
// every row of every pass to the full width first. 0, or -5 when libpng reports an error.
int read_png_header(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height, RowLayout* layout,
                    bool* interlaced)
{
    if (setjmp(png_jmpbuf(png)))
        return -5;
    png_read_info(png, info);
    const png_byte colour = png_get_color_type(png, info);
    const png_byte depth = png_get_bit_depth(png, info);
    if (depth == 8 && colour == PNG_COLOR_TYPE_RGB) {
        *layout = RowLayout::rgb;
    } else if (depth == 8 && colour == PNG_COLOR_TYPE_RGB_ALPHA) {
        *layout = RowLayout::rgba;
    } else {
        *layout = RowLayout::rgbx;
        if (depth == 16)
            png_set_strip_16(png); // the high byte of each sample
        if (colour == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (colour == PNG_COLOR_TYPE_GRAY)
            png_set_expand_gray_1_2_4_to_8(png);
        if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        // Alpha, whether a channel or made from tRNS, is dropped and replaced by 255.
        png_set_strip_alpha(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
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
        return -6;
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
        return 1;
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
    return 1;
}

// Decodes the PNG that `reader` is set up to read and gives it to `target`.
int load_png(PngReader& reader, Surface& target)
{
    png_uint_32 width = 0, height = 0;
    RowLayout layout = RowLayout::rgbx;
    bool interlaced = false;
    int code = read_png_header(reader.png, reader.info, &width, &height, &layout, &interlaced);
    if (code != 0)
        return code;
    Surface image;
    // libpng keeps both within 2^31 - 1; what is too large for a surface is refused.
    // Every pixel is decoded into (Adam7's passes together cover each one once).
    create_for_decoding(image, static_cast<int>(width), static_cast<int>(height));
    // One decoded row, no larger than a surface row; needed unless rows go straight in.
    Surface row;
    if (interlaced || layout == RowLayout::rgb)
        row.createSurface(static_cast<int>(width), 1, 4);
    code = read_png_pixels(reader.png, &image, layout, interlaced, reinterpret_cast<unsigned char*>(row.buffer));
    if (code != 1)
        return code;
    adopt(target, image);
    return 1;
}

int load_png_file(const std::string& file, Surface& target)
{
    PngReader reader;
    reader.file = open_buffered(file, "rb", reader.file_buffer);
    if (reader.file == nullptr)
        return -1;
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, reader.file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
        return -2;
    const int code = create_png_reader(reader);
    if (code != 0)
        return code;
    png_init_io(reader.png, reader.file);
    png_set_sig_bytes(reader.png, 8);
    return load_png(reader, target);
}

// ---- JPEG reading and writing -----------------------------------------------------------

// libjpeg's standard error manager, except that a fatal error returns to the recovery
// point instead of ending the process.
struct JpegError {
    jpeg_error_mgr manager; // first: libjpeg's err pointer is also a pointer to this record
    std::jmp_buf recovery;
};

void recover_from_jpeg_error(j_common_ptr info)
{
    (*info->err->output_message)(info); // libjpeg's own message, as its standard handler writes it
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->recovery, 1);
}

void init_jpeg_error(JpegError& error)
{
    jpeg_std_error(&error.manager);
    error.manager.error_exit = recover_from_jpeg_error;
}

struct JpegReader {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> file_buffer; // released after the destructor has closed `file`
    JpegError error;
    jpeg_decompress_struct info{}; // zeroed: destroying one whose creation failed is safe
    bool created = false;

    JpegReader() { init_jpeg_error(error); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    ~JpegReader()
    {
        if (created)
            jpeg_destroy_decompress(&info);
        if (file != nullptr)
            std::fclose(file);
    }
};

constexpr int kJpegTooLarge = 2;

// Reads the header and starts decompression to 4 bytes a pixel: R, G, B, 255 for grey,
// YCbCr and RGB files, C, M, Y, K for CMYK and YCCK files. 0, -7, or kJpegTooLarge when the
// image is too large for a surface.
int start_jpeg(JpegReader* reader)
{
    jpeg_decompress_struct* info = &reader->info;
    info->err = &reader->error.manager;
    if (setjmp(reader->error.recovery))
        return -7;
    reader->created = true;
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, reader->file);
    jpeg_read_header(info, TRUE);
    // Refuse what cannot become a surface before libjpeg sets up decoding: for a
    // progressive file it would first take memory for every coefficient of the image (a
    // few hundred bytes can declare 65500 x 65500 pixels).
    int bytes = 0;
    if (__builtin_mul_overflow(static_cast<int>(info->image_width), static_cast<int>(info->image_height), &bytes) ||
        __builtin_mul_overflow(bytes, 4, &bytes))
        return kJpegTooLarge;
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    // A colour space that libjpeg cannot turn into RGB (an unknown one) makes
    // jpeg_start_decompress fail: -7.
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    jpeg_start_decompress(info);
    // Both choices give 4 bytes a pixel; the rows are surface rows, so make sure.
    return info->output_components == 4 ? 0 : -7;
}

// C, M, Y, K pixels become R, G, B, 255 in place: each colour is the light that its ink
// and the black ink let through, (255 - ink) x (255 - K) / 255, rounded. Adobe's CMYK
// JPEGs store every sample as 255 - ink already.
void cmyk_to_rgb(unsigned char* pixel, std::size_t count, bool stored_inverted)
{
    const unsigned flip = stored_inverted ? 0 : 255;
    for (; count > 0; --count, pixel += 4) {
        const unsigned c = pixel[0] ^ flip, m = pixel[1] ^ flip, y = pixel[2] ^ flip, k = pixel[3] ^ flip;
        pixel[0] = static_cast<unsigned char>((c * k + 127) / 255);
        pixel[1] = static_cast<unsigned char>((m * k + 127) / 255);
        pixel[2] = static_cast<unsigned char>((y * k + 127) / 255);
        pixel[3] = 255;
    }
}

// Decodes every scanline into `image`'s rows. 1, or -7.
int read_jpeg_pixels(JpegReader* reader, const Surface* image)
{
    jpeg_decompress_struct* info = &reader->info;
    if (setjmp(reader->error.recovery))
        return -7;
    while (info->output_scanline < info->output_height) {
        JSAMPROW rows[16];
        JDIMENSION count = 0;
        for (; count < 16 && info->output_scanline + count < info->output_height; ++count)
            rows[count] = row_of(*image, info->output_scanline + count);
        const JDIMENSION read = jpeg_read_scanlines(info, rows, count);
        if (read == 0)
            return -7; // a stdio source never suspends; do not spin if it did
        if (info->out_color_space == JCS_CMYK) // while the rows are in the cache
            cmyk_to_rgb(rows[0], static_cast<std::size_t>(read) * info->output_width, info->saw_Adobe_marker != 0);
    }
    jpeg_finish_decompress(info);
    return 1;
}

int load_jpeg_file(const std::string& file, Surface& target)
{
    JpegReader reader;
    reader.file = open_buffered(file, "rb", reader.file_buffer);
    if (reader.file == nullptr)
        return -1;
    int code = start_jpeg(&reader);
    if (code == kJpegTooLarge)
        throw Exception("Could not allocate Memory!"); // as createSurface would; reader cleans up
    if (code != 0)
        return code;
    Surface image;
    // libjpeg keeps both within 65500; what is too large for a surface is refused. Every
    // scanline is decoded into.
    create_for_decoding(image, static_cast<int>(reader.info.output_width), static_cast<int>(reader.info.output_height));
    code = read_jpeg_pixels(&reader, &image);
    if (code != 1)
        return code;
    adopt(target, image);
    return 1;
}

struct JpegWriter {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> file_buffer; // released after the destructor has closed `file`
    JpegError error;
    jpeg_compress_struct info{};
    bool created = false;

    JpegWriter() { init_jpeg_error(error); }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;
    ~JpegWriter()
    {
        if (created)
            jpeg_destroy_compress(&info);
        if (file != nullptr)
            std::fclose(file);
    }
};

// Sets up the compressor for `surface` and writes the headers. 0, or -1 after libjpeg's
// message.
int start_jpeg_output(JpegWriter* writer, const Surface* surface)
{
    jpeg_compress_struct* info = &writer->info;
    info->err = &writer->error.manager;
    if (setjmp(writer->error.recovery))
        return -1;
    writer->created = true;
    jpeg_create_compress(info);
    jpeg_stdio_dest(info, writer->file);
    info->image_width = static_cast<JDIMENSION>(surface->width);
    info->image_height = static_cast<JDIMENSION>(surface->height);
    // The surface's own R, G, B, A pixels; libjpeg skips the fourth byte and compresses
    // exactly what packed R, G, B triples would give.
    info->input_components = 4;
    info->in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(info);
    jpeg_start_compress(info, TRUE);
    return 0;
}

int write_jpeg_pixels(JpegWriter* writer, const Surface* surface)
{
    jpeg_compress_struct* info = &writer->info;
    if (setjmp(writer->error.recovery))
        return -1;
    while (info->next_scanline < info->image_height) {
        JSAMPROW rows[16];
        JDIMENSION count = 0;
        for (; count < 16 && info->next_scanline + count < info->image_height; ++count)
            rows[count] = row_of(*surface, info->next_scanline + count);
        jpeg_write_scanlines(info, rows, count);
    }
    jpeg_finish_compress(info); // flushes the file and reports a failed write
    return 0;
}

// ---- PNG writing ------------------------------------------------------------------------

struct PngWriter {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter()
    {
        if (png != nullptr)
            png_destroy_write_struct(&png, &info);
        if (file != nullptr)
            std::fclose(file);
    }
};

// Checks and sets the header. 0, or -1 when libpng refuses it.
int start_png_output(png_structp png, png_infop info, std::FILE* file, const Surface* surface)
{
    if (setjmp(png_jmpbuf(png)))
        return -1;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface->width), static_cast<png_uint_32>(surface->height),
                 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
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

// ---- the library calls --------------------------------------------------------------------

Surface* newSurface(int width, int height)
{
    Surface* surface = new Surface;
    try {
        surface->createSurface(width, height, 4);
    } catch (...) {
        delete surface; // the record must not outlive a failed allocation
        throw;
    }
    return surface;
}

std::string lowerString(std::string text)
{
    // ASCII only: the C library's tolower would follow the locale.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void userReadData(png_struct* png, unsigned char* data, unsigned long length)
{
    const auto* source = static_cast<const unsigned char*>(png_get_io_ptr(png));
    if (offset < 0 || offset > memory_available ||
        length > static_cast<unsigned long>(memory_available - offset))
        png_error(png, "Read Error");
    std::memcpy(data, source + offset, length);
    offset += static_cast<int>(length);
}

int Surface::loadImage(std::string file)
{
    switch (format_of(file)) {
    case Format::png:
        return load_png_file(file, *this);
    case Format::jpeg:
        return load_jpeg_file(file, *this);
    case Format::none:
        break;
    }
    return 0;
}

int Surface::loadImage(const void* data, unsigned int size)
{
    offset = 0;
    memory_available = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
        std::cerr << "Not a valid png file\n";
        return -9;
    }
    // offset counts in an int, so at most 2^31 - 1 bytes after the signature are read.
    memory_available = static_cast<int>(std::min<unsigned int>(size - 8, INT_MAX));
    PngReader reader;
    const int code = create_png_reader(reader);
    if (code != 0)
        return code;
    png_set_read_fn(reader.png, const_cast<unsigned char*>(bytes + 8), userReadData);
    png_set_sig_bytes(reader.png, 8);
    return load_png(reader, *this);
}

void Surface::saveImage(std::string file)
{
    const Format format = format_of(file);
    if (format == Format::none)
        return;

    if (format == Format::jpeg) {
        JpegWriter writer;
        writer.file = open_buffered(file, "wb", writer.file_buffer);
        if (writer.file == nullptr || start_jpeg_output(&writer, this) != 0)
            return;
        assert(this->buffer != 0);
        write_jpeg_pixels(&writer, this);
        return;
    }

    PngWriter writer;
    writer.file = std::fopen(file.c_str(), "wb");
    if (writer.file == nullptr)
        return;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer.png != nullptr)
        writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) {
        std::cerr << "Error png.\n";
        return;
    }
    if (start_png_output(writer.png, writer.info, writer.file, this) != 0) {
        std::cerr << "Error has occoured\n";
        return;
    }
    assert(this->buffer != 0);
    if (write_png_pixels(writer.png, writer.info, writer.file, this) != 0)
        std::cerr << "Error has occoured\n";
}

} // namespace video
} // namespace qel
