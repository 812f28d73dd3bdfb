// image_internal.h - what image.cpp, png.cpp and jpeg.cpp share; not installed.
//
// image.cpp holds the dispatch (which format a name or a content is) and the core's library
// calls (qel_video.h); png.cpp and jpeg.cpp hold the codecs behind them; image_layer.cpp and
// compare.cpp build the image layer on the same pieces. The decoders include no layer header.
#ifndef QEL_IMAGE_INTERNAL_H
#define QEL_IMAGE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "qel_limits.h"
#include "qel_video.h"

namespace qel {
namespace detail {

// Every result an image load can give, in the numbers the public headers document.
enum class LoadResult : int {
    loaded = 1,
    no_image_name = 0,     // the name contains neither ".png" nor ".jpg"
    cannot_open = -1,      // the file cannot be opened for reading
    not_png = -2,          // a file named as a PNG lacks the PNG signature
    png_read_struct = -3,  // libpng could not make its read structure
    png_info_struct = -4,  //   nor its info structure
    png_header = -5,       // libpng refused the header
    png_pixels = -6,       // libpng failed while reading the pixels
    jpeg_undecodable = -7, // libjpeg cannot decode the stream
    memory_not_png = -9,   // the in-memory core loader was not given a PNG
    unknown_format = -10,  // the image layer found neither a PNG nor a JPEG
};

constexpr int code(LoadResult result)
{
    return static_cast<int>(result);
}

// The pixel-count check of createSurface (video::detail::surfaceBytes) for dimensions as
// decoders give them: true, with the byte count of a surface of `width` x `height` pixels
// of `bytes_per_pixel` bytes in `bytes`, when no dimension is negative and the count fits
// in an int (2147483647).
bool surface_bytes(long long width, long long height, long long bytes_per_pixel, int* bytes);

// ---- name and content ------------------------------------------------------------------

enum class Format { none, png, jpeg };

// The one extension test: lower-cased, ".png" anywhere means PNG, else ".jpg" anywhere
// means JPEG.
Format format_of_name(const std::string& name);

// PNG when `data` begins with the 8-byte PNG signature, JPEG when it begins with the SOI
// marker FF D8 and the first byte of a next marker (FF); none otherwise.
Format format_of_content(const unsigned char* data, std::size_t size);

// ---- surfaces ---------------------------------------------------------------------------

// Gives `target` the pixels of the freshly decoded `image`; `image` keeps nothing. The
// buffer `target` held before is released only when `release_old` is set and `target`
// owns it.
void adopt(video::Surface& target, video::Surface& image, bool release_old = false);

inline unsigned char* row_of(const video::Surface& surface, std::size_t y)
{
    return reinterpret_cast<unsigned char*>(surface.buffer + y * static_cast<std::size_t>(surface.width));
}

// What createSurface(width, height, 4) makes, with the same checks and exception, but
// without the zero fill: for an image whose every byte is about to be decoded into. The
// memory is from malloc, freed alike.
void create_for_decoding(video::Surface& image, long long width, long long height);

// fopen(name, mode) with `buffer` (made here; the caller keeps it until fclose) as a 64 KiB
// stdio buffer: the decoders and the JPEG encoder move a few KiB at a time.
std::FILE* open_buffered(const std::string& name, const char* mode, std::unique_ptr<char[]>& buffer);

// The file a load reads from, closed before its stdio buffer is released.
struct InputFile {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> buffer;

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile()
    {
        if (file != nullptr)
            std::fclose(file);
    }
};

// ---- codecs (png.cpp, jpeg.cpp) ----------------------------------------------------------

// How a decoded image arrives in the surface, and the limits its decoder keeps.
struct DecodeOptions {
    bool keep_alpha = false;                   // false: every A is 255
    bool release_old = false;                  // true: a successful load frees the buffer the target owned
    image::Limits limits = image::getLimits(); // as they were when the load started
};

// Each loader decodes into a fresh surface and hands it to `target` only when complete;
// every other result leaves `target` as it was. Results are LoadResult codes; an image too
// large for a surface or above limits.max_pixels throws
// Exception("Could not allocate Memory!") before its pixels are decoded.

// `file` is open and its first 8 bytes, the PNG signature, are read.
int load_png_opened(std::FILE* file, video::Surface& target, const DecodeOptions& options);
// `data` holds `size` bytes after an 8-byte PNG signature that was already checked.
// `offset`, when not null, follows the bytes handed to libpng (the core's exported count).
int load_png_memory(const unsigned char* data, std::size_t size, video::Surface& target, const DecodeOptions& options,
                    int* offset);

// `file` is open; its first `prefix_size` bytes (at most 16) were read already and are in
// `prefix`.
int load_jpeg_opened(std::FILE* file, const unsigned char* prefix, std::size_t prefix_size, video::Surface& target,
                     const DecodeOptions& options);
int load_jpeg_memory(const unsigned char* data, std::size_t size, video::Surface& target, const DecodeOptions& options);

// Refuses, as the loaders do, an image of width x height pixels that is too large for a
// surface or above `limits.max_pixels`: throws Exception("Could not allocate Memory!").
void check_image_size(long long width, long long height, const image::Limits& limits);

// Encoders write the surface to an open file. The core's messages go to std::cerr as the
// core documents them; `error`, when not null, receives a reason instead of those messages
// (the image layer). False when anything failed, a failed write included.
struct EncodeOptions {
    int png_compression = -1; // zlib level 0-9; -1: libpng's defaults
    int jpeg_quality = -1;    // 1-100; -1: libjpeg's default (75)
};
// The encoders' precondition: a surface whose size the encoder accepted has pixels.
struct PixelSource {
    const std::uint32_t* buffer;
    void require() const;
};

// A failure of an encoder: `reason` (when not null) into `error` when the caller wants
// one, else `core_message` (when not null) to std::cerr.
void report(std::string* error, const char* reason, const char* core_message);

// Writes `from` to `file` in `format` through a SafeOutput (safe_file.h): an existing
// regular file is replaced only by a complete new one. `error` as for the encoders; with a
// null `error` the core's messages go to std::cerr and a file that cannot be made is
// reported by nothing at all, as Surface::saveImage documents.
bool write_image(const video::Surface& from, const std::string& file, Format format, const EncodeOptions& options,
                 std::string* error);

// "cannot be written: " and the system's words for `number` (EIO when 0).
std::string write_failure(int number);

bool save_png(std::FILE* file, const video::Surface& surface, const EncodeOptions& options, std::string* error);
bool save_jpeg(std::FILE* file, const video::Surface& surface, const EncodeOptions& options, std::string* error);

} // namespace detail
} // namespace qel

#endif
