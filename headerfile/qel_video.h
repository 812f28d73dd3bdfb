// qel_video.h - the client framebuffer record.
//
// A Surface is plain memory a client draws into: `height` rows from the top down, each
// `width` pixels of `bytes_per_pixel` bytes with no gap between rows. Every surface the
// library makes, loads or presents has 4 bytes a pixel in the R, G, B, A order of
// qel_types.h, so pixel (x, y) is buffer[y * width + x].
#ifndef QEL_VIDEO_H
#define QEL_VIDEO_H

#include <SDL.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "qel_error.h"
#include "qel_types.h"

// libpng's read structure, named here so that clients need not include png.h.
struct png_struct_def;
typedef struct png_struct_def png_struct;

namespace qel {
namespace video {

// The surface whose pixel format QEL_COLOR uses: the 2D path's staging surface while the
// 2D window is open, null otherwise.
extern SDL_Surface* s;

namespace detail {

// The byte count of a width x height surface of bytes_per_pixel bytes a pixel, in `bytes`;
// false when a dimension is negative or the count does not fit in 2147483647 (INT_MAX).
// Worked out in 64 bits, where neither product can overflow.
inline bool surfaceBytes(int width, int height, int bytes_per_pixel, int& bytes)
{
    if (width < 0 || height < 0 || bytes_per_pixel < 0)
        return false;
    const long long pixels = static_cast<long long>(width) * static_cast<long long>(height);
    if (pixels > INT_MAX)
        return false;
    const long long count = pixels * static_cast<long long>(bytes_per_pixel);
    if (count > INT_MAX)
        return false;
    bytes = static_cast<int>(count);
    return true;
}

// The record at `record` is going away or its buffer is being replaced: what the library
// keeps about the record by its address (the drawing layer's clip rectangle) is dropped, so
// that it never applies to another record made at the same address. Called by the members
// below; defined in the library.
void surfaceChanged(const void* record) noexcept;

} // namespace detail

// A Surface is a value. A copy of a surface that owns its buffer gets a buffer of its own
// with the same pixels (and owns it); a copy of one that does not own its buffer
// (owns_buffer 0) is another view of the same memory. A move hands the buffer over and
// leaves the source empty, as a new Surface is. So surfaces can be kept in containers.
class Surface {
public:
    Surface() : owns_buffer(1), buffer(nullptr), width(0), height(0), bytes_per_pixel(0), reserved(0) {}

    // Throws qel::Exception("Could not allocate Memory!") when the copy's buffer cannot be
    // had (or the geometry gives no valid byte count); `other` is not changed.
    Surface(const Surface& other)
        : owns_buffer(other.owns_buffer), buffer(other.buffer), width(other.width), height(other.height),
          bytes_per_pixel(other.bytes_per_pixel), reserved(other.reserved)
    {
        if (owns_buffer == 0 || other.buffer == nullptr)
            return;
        buffer = nullptr; // not ours until the copy exists
        int count = 0;
        if (!detail::surfaceBytes(other.width, other.height, other.bytes_per_pixel, count))
            throw qel::Exception("Could not allocate Memory!");
        void* memory = std::malloc(count > 0 ? static_cast<std::size_t>(count) : 1u);
        if (memory == nullptr)
            throw qel::Exception("Could not allocate Memory!");
        if (count > 0)
            std::memcpy(memory, other.buffer, static_cast<std::size_t>(count));
        buffer = static_cast<std::uint32_t*>(memory);
    }

    Surface(Surface&& other) noexcept
        : owns_buffer(other.owns_buffer), buffer(other.buffer), width(other.width), height(other.height),
          bytes_per_pixel(other.bytes_per_pixel), reserved(other.reserved)
    {
        other.reset();
    }

    // The surface's own buffer is released first when it owns one. A failed copy throws
    // as the copy constructor does and leaves this surface as it was.
    Surface& operator=(const Surface& other)
    {
        if (this != &other) {
            Surface copy(other);
            swap(copy);
            detail::surfaceChanged(this);
        }
        return *this;
    }

    Surface& operator=(Surface&& other) noexcept
    {
        if (this != &other) {
            release();
            owns_buffer = other.owns_buffer;
            buffer = other.buffer;
            width = other.width;
            height = other.height;
            bytes_per_pixel = other.bytes_per_pixel;
            reserved = other.reserved;
            other.reset();
        }
        return *this;
    }

    // Releases `buffer` only while the record owns it. Drawing state kept for the record (a
    // clip rectangle) goes with it.
    ~Surface() { release(); }

    // Gives the surface a new zero-filled buffer of w x h x bpp bytes.
    // A buffer held before is not released (the caller may still point into it); a clip
    // rectangle set for the record no longer applies.
    // Throws qel::Exception("Could not allocate Memory!") and changes nothing when a
    // dimension is negative, the byte count does not fit in 2147483647, or the memory
    // cannot be had. The count is checked before it is formed, so a large geometry can
    // never wrap around into a small buffer.
    bool createSurface(int w, int h, int bpp)
    {
        int count = 0;
        if (!detail::surfaceBytes(w, h, bpp, count))
            throw qel::Exception("Could not allocate Memory!");
        void* memory = std::calloc(1, static_cast<std::size_t>(count));
        if (memory == nullptr)
            throw qel::Exception("Could not allocate Memory!");
        detail::surfaceChanged(this);
        width = w;
        height = h;
        bytes_per_pixel = bpp;
        buffer = static_cast<std::uint32_t*>(memory);
        return true;
    }

    // Image files: see the loading and saving section below.
    int loadImage(std::string file);
    int loadImage(const void* data, unsigned int size);
    void saveImage(std::string file);

    std::int32_t owns_buffer;     // non-zero: the destructor frees `buffer`
    std::uint32_t* buffer;        // pixel memory from calloc, or null
    std::int32_t width;           // pixels per row
    std::int32_t height;          // rows
    std::int32_t bytes_per_pixel; // 4 for every surface the library makes
    std::int32_t reserved;        // not used by the library

private:
    void release() noexcept
    {
        detail::surfaceChanged(this);
        if (owns_buffer != 0 && buffer != nullptr)
            std::free(buffer);
        buffer = nullptr;
    }

    // As a new Surface is.
    void reset() noexcept
    {
        detail::surfaceChanged(this);
        owns_buffer = 1;
        buffer = nullptr;
        width = height = bytes_per_pixel = reserved = 0;
    }

    void swap(Surface& other) noexcept
    {
        std::swap(owns_buffer, other.owns_buffer);
        std::swap(buffer, other.buffer);
        std::swap(width, other.width);
        std::swap(height, other.height);
        std::swap(bytes_per_pixel, other.bytes_per_pixel);
        std::swap(reserved, other.reserved);
    }
};

// A new width x height surface of 4-byte pixels, all bytes 0; the caller deletes it.
// Throws what createSurface throws.
Surface* newSurface(int width, int height);

// ---- Image files ---------------------------------------------------------------------
//
// The format follows from the name: lowerString(name) containing ".png" anywhere means
// PNG, else containing ".jpg" anywhere means JPEG (so "shot.png.jpg" is a PNG, "A.JPG" a
// JPEG and "photo.jpeg" neither). The file is opened under the name exactly as given.
//
// int Surface::loadImage(std::string file)
// int Surface::loadImage(const void* data, unsigned int size)  (a whole PNG file in memory)
//   On success (1) the surface holds the image: width and height of the image,
//   bytes_per_pixel 4, a new buffer of R, G, B, A pixels, top row first, every A 255.
//   As with createSurface, a buffer held before is not released. Every other result
//   leaves the surface exactly as it was and releases everything the call acquired.
//      1  loaded
//      0  (file) the name has neither extension; nothing was opened
//     -1  (file) the file cannot be opened for reading
//     -2  (file, PNG) fewer than 8 bytes, or not the PNG signature
//     -9  (memory) data is null, size < 8, or not the PNG signature;
//         "Not a valid png file\n" goes to std::cerr
//     -3  libpng could not make its read structure     -4  nor its info structure
//     -5  libpng refused the header (damaged, invalid, or cut short before the pixels)
//     -6  libpng failed while reading the pixels (damaged or cut-short image data)
//     -7  (file, JPEG) libjpeg cannot decode the file (not a JPEG, damaged stream, empty
//         file, 12-bit samples, ...); libjpeg's message goes to the standard error stream
//   libpng's and libjpeg's own warnings and errors go to the standard error stream; a
//   JPEG warning (such as a file that ends early) does not stop decoding. Only the memory
//   overload writes a message of its own.
//   Throws qel::Exception("Could not allocate Memory!") when the image is too large for a
//   surface (see createSurface) or above the pixel limit of qel::image::setLimits
//   (qel_image.h), before its pixels are decoded and after releasing everything; the
//   surface is unchanged. The other limits set there hold too: a JPEG beyond the decoder
//   memory or scan limit gives -7 (with a message on the standard error stream). PNG
//   metadata chunks (text, colour profiles, Exif, ...) are skipped unread. A JPEG's input
//   is read only until its last row is decoded: what follows (data after a missing end
//   marker, an endless stream) is not read.
//   Every valid PNG loads: palette and greyscale images expand to R, G, B; 16-bit samples
//   keep their high byte; alpha channels and tRNS transparency are dropped (A is 255);
//   no gamma or background is applied, so 8-bit RGB and RGBA keep their colour bytes as
//   stored. Interlaced images load like their plain twins. Greyscale JPEGs load with
//   R = G = B; CMYK and YCCK JPEGs are converted to RGB (R = (255 - C) x (255 - K) / 255,
//   rounded, with Adobe's inverted storage taken into account).
//   The memory overload reads only data[0] to data[size - 1], and only during the call.
//   In-memory loads may run on several threads at once (each with its own surface): each
//   keeps its read position in state of its own; `offset` below then holds the count of
//   whichever load wrote it last.
//
// void Surface::saveImage(std::string file)
//   Writes the surface (width x height pixels of 4 bytes from buffer; bytes_per_pixel is
//   not consulted) to the file; the surface is not changed. A regular file (or a new name)
//   is written to a temporary file in the same folder, flushed and closed, and renamed
//   over `file` only when complete: after any failure the temporary file is gone and an
//   existing file keeps its old content. An existing target that is not a regular file (a
//   device, a FIFO, a symbolic link to one) is written in place, never replaced; a link
//   to a regular file replaces the file it names.
//   PNG: 8-bit RGBA, not interlaced, only IHDR, image data and IEND; every pixel's four
//   bytes become red, green, blue and alpha unchanged.
//   JPEG: R, G, B at libjpeg's default quality (75); the A bytes are dropped.
//   A name with neither extension, or a file that cannot be created: nothing happens and
//   nothing is written to any stream.
//   PNG failures: "Error png.\n" on std::cerr when libpng cannot make its structures; when libpng reports an error (a width or height of 0, a failed
//   write), libpng's message and then "Error has occoured\n". JPEG failures (a size of 0,
//   a failed write): libjpeg's message on the standard error stream. The file is closed
//   and every structure released before the call returns; a regular file keeps its old
//   content (none is made where there was none), a device or FIFO got what was written.
//   A surface without pixels (null buffer) but with a size libpng or libjpeg accepts is a
//   broken precondition: an assertion "this->buffer != 0" fails.

// ASCII lower-casing: A-Z become a-z, every other byte (0x80 and above too) is kept.
std::string lowerString(std::string text);

// Bytes the in-memory PNG reader has handed to libpng since the signature. Each call of
// loadImage(const void*, unsigned int) sets it to 0 first; it keeps its value after the
// call. It is one process-wide value: with loads on several threads at once it tells of
// one of them (the loads themselves never depend on it).
extern int offset;

// A libpng read callback over one buffer: copies `length` bytes from libpng's io pointer
// + offset to `data` and adds `length` to offset. The io pointer is to be the byte after
// the signature of a buffer like the one last given to loadImage(const void*, unsigned
// int), which sets how many bytes follow it (at most 2147483647 count). A request that
// would reach past them copies nothing and raises a libpng error ("Read Error"). For a
// caller driving libpng itself, one load at a time; the library's own loader reads with
// a callback that keeps its position per call.
void userReadData(png_struct* png, unsigned char* data, unsigned long length);

} // namespace video
} // namespace qel

#endif
