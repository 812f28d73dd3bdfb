// jpeg.cpp - JPEG reading (from a file or from memory) and writing.
//
// Library calls: libjpeg (jpeg_std_error, jpeg_create_decompress, jpeg_mem_src,
// jpeg_resync_to_restart, jpeg_read_header, jpeg_start_decompress, jpeg_read_scanlines,
// jpeg_abort_decompress, jpeg_destroy_decompress, jpeg_create_compress,
// jpeg_stdio_dest, jpeg_set_defaults, jpeg_set_quality, jpeg_start_compress,
// jpeg_write_scanlines, jpeg_finish_compress, jpeg_destroy_compress); stdio (fread).
//
// Limits (qel_image.h): the pixel limit is checked once the header is read, before libjpeg
// sets up decoding; libjpeg's memory manager is held to max_memory_to_use; a progress
// monitor counts the scans while libjpeg takes in a multi-scan file. Once every row is
// decoded no more input is read (an endless stream after the image must not keep the load
// going).
//
// libjpeg reports fatal errors by longjmp. As in png.cpp, every step that libjpeg can
// abort runs in a small function holding only plain values; the decoder structures live
// in a record owned by the caller, whose destructor releases them on every path.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iostream>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "image/image_internal.h"

namespace qel {
namespace detail {

using video::Surface;

namespace {

// libjpeg's standard error manager, except that a fatal error returns to the recovery
// point instead of ending the process, and that its messages go into `message` instead
// of the standard error stream when a caller wants a reason.
struct JpegError {
    jpeg_error_mgr manager; // first: libjpeg's err pointer is also a pointer to this record
    std::jmp_buf recovery;
    std::string* message = nullptr;
};

void recover_from_jpeg_error(j_common_ptr info)
{
    (*info->err->output_message)(info); // libjpeg's own message, as its standard handler writes it
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->recovery, 1);
}

void jpeg_message_to_string(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    *reinterpret_cast<JpegError*>(info->err)->message = text;
}

// Ends the running libjpeg call with a failure of qel's own: `text` goes where libjpeg's
// messages go.
[[noreturn]] void fail_jpeg(JpegError& error, const char* text)
{
    if (error.message != nullptr)
        *error.message = text;
    else
        std::cerr << text << '\n';
    std::longjmp(error.recovery, 1);
}

void init_jpeg_error(JpegError& error, std::string* message)
{
    jpeg_std_error(&error.manager);
    error.manager.error_exit = recover_from_jpeg_error;
    error.message = message;
    if (message != nullptr)
        error.manager.output_message = jpeg_message_to_string;
}

// A source reading from an open file whose first bytes were already read: they are handed
// to libjpeg first. At the end of the file it does what libjpeg's stdio source does: an
// empty file is an error, a file that ends early gets a warning and an inserted end marker.
struct FileSource {
    jpeg_source_mgr manager{}; // first: libjpeg's src pointer is also a pointer to this record
    std::FILE* file = nullptr;
    bool started = false;
    JOCTET buffer[4096];
};

void init_file_source(j_decompress_ptr)
{}

boolean fill_file_source(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<FileSource*>(info->src);
    std::size_t got = std::fread(source->buffer, 1, sizeof source->buffer, source->file);
    if (got == 0) {
        if (!source->started)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    source->started = true;
    return TRUE;
}

void skip_file_source(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* source = info->src;
    if (count <= 0)
        return;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        (*source->fill_input_buffer)(info); // never suspends
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void term_file_source(j_decompress_ptr)
{}

// Counts the scans of a multi-scan file while libjpeg takes it in.
struct ScanLimit {
    jpeg_progress_mgr manager{}; // first: libjpeg's progress pointer is also one to this record
    int max_scans = 0;
    JpegError* error = nullptr;
};

void check_scans(j_common_ptr info)
{
    auto* limit = reinterpret_cast<ScanLimit*>(info->progress);
    if (limit->max_scans > 0 && info->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > limit->max_scans)
        fail_jpeg(*limit->error, "JPEG has more scans than the limit allows (see qel::image::setLimits)");
}

struct JpegReader {
    FileSource file_source;
    std::FILE* file = nullptr;           // the JPEG in a file,
    const unsigned char* data = nullptr; // or in memory
    std::size_t size = 0;
    JpegError error;
    ScanLimit scan_limit;
    jpeg_decompress_struct info{}; // zeroed: destroying one whose creation failed is safe
    bool created = false;
    image::Limits limits;

    JpegReader() { init_jpeg_error(error, nullptr); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    ~JpegReader()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

void use_file_source(JpegReader* reader)
{
    FileSource& source = reader->file_source;
    source.file = reader->file;
    source.manager.init_source = init_file_source;
    source.manager.fill_input_buffer = fill_file_source;
    source.manager.skip_input_data = skip_file_source;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = term_file_source;
    source.manager.next_input_byte = source.buffer;
    reader->info.src = &source.manager;
}

// The memory libjpeg may take for an image of `pixels` pixels: twice the surface's bytes
// plus 64 MiB, or the caller's limit when that is lower.
long memory_bound(long long pixels, const image::Limits& limits)
{
    long long bound = pixels * 4 * 2 + (64LL << 20);
    if (limits.max_decoder_memory > 0)
        bound = std::min<long long>(bound, limits.max_decoder_memory);
    return static_cast<long>(std::min<long long>(bound, LONG_MAX));
}

constexpr int kJpegTooLarge = 2;

// Reads the header and starts decompression to 4 bytes a pixel: R, G, B, 255 for grey,
// YCbCr and RGB files, C, M, Y, K for CMYK and YCCK files. 0, -7, or kJpegTooLarge when the
// image is too large for a surface.
int start_jpeg(JpegReader* reader)
{
    jpeg_decompress_struct* info = &reader->info;
    info->err = &reader->error.manager;
    if (setjmp(reader->error.recovery))
        return code(LoadResult::jpeg_undecodable);
    reader->created = true;
    jpeg_create_decompress(info);
    if (reader->file != nullptr)
        use_file_source(reader);
    else
        jpeg_mem_src(info, reader->data, static_cast<unsigned long>(reader->size));
    reader->scan_limit.manager.progress_monitor = check_scans;
    reader->scan_limit.max_scans = reader->limits.max_jpeg_scans;
    reader->scan_limit.error = &reader->error;
    info->progress = &reader->scan_limit.manager;
    jpeg_read_header(info, TRUE);
    // Refuse what cannot become a surface, or is above the pixel limit, before libjpeg sets
    // up decoding: for a progressive file it would first take memory for every coefficient
    // of the image (a few hundred bytes can declare 65500 x 65500 pixels).
    int bytes = 0;
    if (!surface_bytes(info->image_width, info->image_height, 4, &bytes) ||
        static_cast<long long>(info->image_width) * info->image_height > reader->limits.max_pixels)
        return kJpegTooLarge;
    info->mem->max_memory_to_use =
        memory_bound(static_cast<long long>(info->image_width) * info->image_height, reader->limits);
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    // A colour space that libjpeg cannot turn into RGB (an unknown one) makes
    // jpeg_start_decompress fail: -7.
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    jpeg_start_decompress(info);
    // Both choices give 4 bytes a pixel; the rows are surface rows, so make sure.
    return info->output_components == 4 ? 0 : code(LoadResult::jpeg_undecodable);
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
        return code(LoadResult::jpeg_undecodable);
    while (info->output_scanline < info->output_height) {
        JSAMPROW rows[16];
        JDIMENSION count = 0;
        for (; count < 16 && info->output_scanline + count < info->output_height; ++count)
            rows[count] = row_of(*image, info->output_scanline + count);
        const JDIMENSION read = jpeg_read_scanlines(info, rows, count);
        if (read == 0)
            return code(LoadResult::jpeg_undecodable); // a stdio source never suspends; do not spin if it did
        if (info->out_color_space == JCS_CMYK)         // while the rows are in the cache
            cmyk_to_rgb(rows[0], static_cast<std::size_t>(read) * info->output_width, info->saw_Adobe_marker != 0);
    }
    // Every row is in: what follows in the input is not read (jpeg_finish_decompress would
    // read on to the end marker, for ever on an endless stream).
    jpeg_abort_decompress(info);
    return code(LoadResult::loaded);
}

int load_jpeg(JpegReader& reader, Surface& target, const DecodeOptions& options)
{
    reader.limits = options.limits;
    int result = start_jpeg(&reader);
    if (result == kJpegTooLarge)
        throw Exception("Could not allocate Memory!"); // as createSurface would; reader cleans up
    if (result != 0)
        return result;
    Surface image;
    // libjpeg keeps both within 65500; what is too large for a surface is refused. Every
    // scanline is decoded into.
    create_for_decoding(image, reader.info.output_width, reader.info.output_height);
    result = read_jpeg_pixels(&reader, &image);
    if (result != code(LoadResult::loaded))
        return result;
    adopt(target, image, options.release_old);
    return result;
}

struct JpegWriter {
    JpegError error;
    jpeg_compress_struct info{};
    bool created = false;

    explicit JpegWriter(std::string* message) { init_jpeg_error(error, message); }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;
    ~JpegWriter()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

// Sets up the compressor for `surface` and writes the headers. 0, or -1 after libjpeg's
// message.
int start_jpeg_output(JpegWriter* writer, std::FILE* file, const Surface* surface, int quality)
{
    jpeg_compress_struct* info = &writer->info;
    info->err = &writer->error.manager;
    if (setjmp(writer->error.recovery))
        return -1;
    writer->created = true;
    jpeg_create_compress(info);
    jpeg_stdio_dest(info, file);
    info->image_width = static_cast<JDIMENSION>(surface->width);
    info->image_height = static_cast<JDIMENSION>(surface->height);
    // The surface's own R, G, B, A pixels; libjpeg skips the fourth byte and compresses
    // exactly what packed R, G, B triples would give.
    info->input_components = 4;
    info->in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(info);
    if (quality >= 0)
        jpeg_set_quality(info, quality, TRUE);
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

} // namespace

int load_jpeg_opened(std::FILE* file, const unsigned char* prefix, std::size_t prefix_size, Surface& target,
                     const DecodeOptions& options)
{
    JpegReader reader;
    reader.file = file;
    const std::size_t kept = std::min(prefix_size, sizeof reader.file_source.buffer);
    if (kept > 0)
        std::memcpy(reader.file_source.buffer, prefix, kept);
    reader.file_source.manager.bytes_in_buffer = kept;
    reader.file_source.started = kept > 0;
    return load_jpeg(reader, target, options);
}

int load_jpeg_memory(const unsigned char* data, std::size_t size, Surface& target, const DecodeOptions& options)
{
    JpegReader reader;
    reader.data = data;
    reader.size = size;
    return load_jpeg(reader, target, options);
}

bool save_jpeg(std::FILE* file, const Surface& surface, const EncodeOptions& options, std::string* error)
{
    JpegWriter writer(error);
    if (start_jpeg_output(&writer, file, &surface, options.jpeg_quality) != 0)
        return false;
    PixelSource{surface.buffer}.require();
    if (write_jpeg_pixels(&writer, &surface) == 0)
        return true;
    const int number = errno;
    if (error != nullptr && std::ferror(file) != 0)
        *error = write_failure(number);
    return false;
}

} // namespace detail
} // namespace qel
