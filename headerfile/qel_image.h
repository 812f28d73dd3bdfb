// qel_image.h - image files by content, with their transparency; safe saves; limits.
//
// Beside Surface::loadImage and Surface::saveImage (qel_video.h), whose behaviour stays as
// documented there, this layer
//   - finds the format from the first bytes, whatever the name: a PNG signature or a JPEG
//     start-of-image marker, from a file or from memory;
//   - keeps a PNG's transparency (its alpha channel or tRNS chunk) in the A bytes;
//   - releases the buffer a surface owned once a new image is in it;
//   - saves through a temporary file in the target's folder, renamed over the target only
//     when complete and flushed, so that a failed save never damages an existing file;
//   - saves on a worker thread (saveAsync), for screenshots that must not cost a frame;
//   - sets the limits every image decoder of the library honours (setLimits).
#ifndef QEL_IMAGE_H
#define QEL_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <future>
#include <string>

#include "qel_limits.h" // Limits, setLimits, getLimits: the decoders' own limits
#include "qel_video.h"

namespace qel {
namespace image {

// ---- loading ----------------------------------------------------------------------------

struct LoadOptions {
    // true: a PNG's alpha channel, or its tRNS chunk (palette entries, the transparent
    // grey level or RGB colour), gives A; false: every A is 255, as Surface::loadImage
    // gives it. JPEGs are always opaque.
    bool keep_alpha = true;
};

// Result of load and loadMemory that Surface::loadImage never gives: the data starts
// neither with the PNG signature (89 50 4E 47 0D 0A 1A 0A) nor with a JPEG's start of image
// (FF D8 FF). Empty and too-short inputs, and a null `data`, get it too.
constexpr int kUnknownFormat = -10;

// Loads the image in `file` into `into`. The format is found from the file's first bytes;
// the name is opened exactly as given and its ending does not matter.
// Results, as Surface::loadImage documents them where they apply:
//      1  loaded: `into` holds the image (width, height, bytes_per_pixel 4, R, G, B, A
//         pixels top row first, a new buffer); when `into` owned its old buffer
//         (owns_buffer != 0) that buffer is released now, after the new image is in.
//     -1  the file cannot be opened for reading
//     -3, -4  libpng could not make its structures
//     -5  damaged PNG header   -6  damaged or cut-short PNG image data
//     -7  a JPEG libjpeg cannot decode (libjpeg's message goes to the standard error
//         stream), or one beyond the JPEG limits below
//     kUnknownFormat  neither a PNG nor a JPEG
// Every result but 1 leaves `into` exactly as it was. An image too large for a surface, or
// above the pixel limit (see Limits), throws qel::Exception("Could not allocate Memory!")
// before its pixels are decoded, and leaves `into` as it was.
// Pixels: palette and grey images expand to R, G, B; 16-bit samples keep their high byte
// (the tRNS colour is compared with the full samples); no gamma or background is applied;
// interlaced images load like their plain twins. Grey JPEGs load with R = G = B; CMYK and
// YCCK JPEGs are converted as Surface::loadImage does.
int load(video::Surface& into, const std::string& file, LoadOptions options = {});

// The same for a whole PNG or JPEG file held in data[0] to data[size - 1], which are read
// only during the call. Safe to call from several threads at once (each with its own
// surface); it does not touch qel::video::offset.
int loadMemory(video::Surface& into, const void* data, std::size_t size, LoadOptions options = {});

// What a load result (of load, loadMemory or Surface::loadImage) means, in a few words
// without the file's name: "cannot be opened" for -1, "damaged PNG header" for -5 and so
// on; a number no loader gives is described as such. For messages "FILE: description".
std::string describeLoadResult(int code);

// ---- saving -----------------------------------------------------------------------------

struct SaveOptions {
    int jpeg_quality = 90;   // 1 (smallest) to 100 (best)
    int png_compression = 6; // zlib level 0 (none, fastest) to 9 (smallest); levels 0 to 3
                             // use one cheap row filter (none for 0, "up" otherwise)
                             // instead of libpng's choice per row
};

// Writes `from` (width x height pixels of 4 bytes from buffer) to `file`. The format
// follows from the name's ending: ".png", ".jpg" or ".jpeg" in any case; any other name is
// refused. PNG: 8-bit RGBA, every pixel's four bytes unchanged. JPEG: R, G, B at
// jpeg_quality, the A bytes dropped.
// A regular file (or a new name) is written to a temporary file in the same folder, which
// is flushed and closed and then renamed over `file`; on any failure the temporary file
// is removed and an existing `file` keeps its old content. A target that exists and is not
// a regular file (a device, a FIFO, a symbolic link to either) is written in place, never
// replaced. A symbolic link to a regular file is followed: the file it names is replaced.
// False on failure, with the reason in `error` when it is not null: an unknown ending, a
// surface without pixels, a negative size, not 4 bytes a pixel, or a size the format
// cannot hold (0 x 0 included), an option out of range, a folder that cannot be written,
// a full disk. Nothing is written to any stream.
bool save(const video::Surface& from, const std::string& file, SaveOptions options = {}, std::string* error = nullptr);

// How a save ended.
struct SaveResult {
    bool ok = false;
    std::string error; // why not, when ok is false
};

// Saves as save() does, on a worker thread. The pixels are copied before the call
// returns, so the caller may draw into `from` straight away; the file is complete (or the
// failure known) when the future is ready: the calling thread observes completion with
// wait_for, get, or by polling valid()/wait_for(0). Saves run one after another in the
// order they were started; the library finishes every started save before the process
// exits normally. Throws qel::Exception("Could not allocate Memory!") when the copy cannot
// be had, and std::system_error when the worker thread cannot be started (nothing is then
// saved); every other failure arrives in the SaveResult.
std::future<SaveResult> saveAsync(const video::Surface& from, const std::string& file, SaveOptions options = {});

} // namespace image
} // namespace qel

#endif
