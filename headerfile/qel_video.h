// qel_video.h - the client framebuffer record.
//
// A Surface is plain memory a client draws into: `height` rows from the top down, each
// `width` pixels of `bytes_per_pixel` bytes with no gap between rows. Every surface the
// library makes, loads or presents has 4 bytes a pixel in the R, G, B, A order of
// qel_types.h, so pixel (x, y) is buffer[y * width + x].
#ifndef QEL_VIDEO_H
#define QEL_VIDEO_H

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "qel_error.h"
#include "qel_types.h"

namespace qel {
namespace video {

// The surface whose pixel format QEL_COLOR uses: the 2D path's staging surface while the
// 2D window is open, null otherwise.
extern SDL_Surface* s;

class Surface {
public:
    Surface() : owns_buffer(1), buffer(nullptr), width(0), height(0), bytes_per_pixel(0), reserved(0) {}

    // Releases `buffer` only while the record owns it.
    ~Surface()
    {
        if (owns_buffer != 0 && buffer != nullptr)
            std::free(buffer);
    }

    // Gives the surface a new zero-filled buffer of width x height x bytes_per_pixel bytes.
    // A buffer held before is not released (the caller may still point into it).
    // Throws qel::Exception("Could not allocate Memory!") and changes nothing when a
    // dimension is negative, the byte count does not fit in 2147483647, or the memory
    // cannot be had. The count is checked before it is formed, so a large geometry can
    // never wrap around into a small buffer.
    bool createSurface(int width, int height, int bytes_per_pixel)
    {
        int count = 0;
        if (width < 0 || height < 0 || bytes_per_pixel < 0 ||
            __builtin_mul_overflow(height, width, &count) ||
            __builtin_mul_overflow(count, bytes_per_pixel, &count))
            throw qel::Exception("Could not allocate Memory!");
        void* memory = std::calloc(1, static_cast<std::size_t>(count));
        if (memory == nullptr)
            throw qel::Exception("Could not allocate Memory!");
        this->width = width;
        this->height = height;
        this->bytes_per_pixel = bytes_per_pixel;
        buffer = static_cast<std::uint32_t*>(memory);
        return true;
    }

    // Image files: see qel_video.h's loading and saving section below.
    int loadImage(std::string file);
    int loadImage(const void* data, unsigned int size);
    void saveImage(std::string file);

    std::int32_t owns_buffer;     // non-zero: the destructor frees `buffer`
    std::uint32_t* buffer;        // pixel memory from calloc, or null
    std::int32_t width;           // pixels per row
    std::int32_t height;          // rows
    std::int32_t bytes_per_pixel; // 4 for every surface the library makes
    std::int32_t reserved;        // not used by the library
};

// A new width x height surface of 4-byte pixels, all bytes 0; the caller deletes it.
// Throws what createSurface throws.
Surface* newSurface(int width, int height);

} // namespace video
} // namespace qel

#endif
