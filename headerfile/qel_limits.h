// qel_limits.h - the limits every image decoder of the library honours.
//
// The decoders behind Surface::loadImage (qel_video.h) read these limits, and the image layer
// (qel_image.h, which includes this header) offers them with the rest of its calls.
#ifndef QEL_LIMITS_H
#define QEL_LIMITS_H

#include <cstdint>

namespace qel {
namespace image {

// The most 4-byte pixels a surface holds (2147483647 bytes): the largest useful max_pixels.
constexpr std::int64_t kMaxSurfacePixels = 536870911;

// Every image decoder of the library (Surface::loadImage from a file and from memory,
// load, loadMemory, and the tools, which use them) honours these process-wide limits.
// The defaults refuse what the most trusted image libraries call a decompression bomb (a
// few kilobytes declaring a picture that would take gigabytes) and keep loadable every
// image a program plausibly meets (a game's assets, photographs of 100 megapixels and
// more); a program that needs larger pictures raises max_pixels, one that loads files it
// does not trust can tighten the limits further. A recommended setting for untrusted
// files: max_pixels = 89478485 (about 89 megapixels, a picture of 9459 x 9459),
// max_decoder_memory = 512 MiB, the other defaults.
struct Limits {
    // Largest width x height accepted; larger images are refused before decoding with
    // qel::Exception("Could not allocate Memory!"), as images too large for a surface are.
    // Default 178956970 (2 x 89478485, the bound Pillow refuses as a decompression bomb: a
    // picture of 13377 x 13377, 716 MB as a surface); setLimits raises it up to
    // kMaxSurfacePixels, beyond which no surface could hold the image anyway.
    std::int64_t max_pixels = 178956970;
    // Working memory the JPEG decoder may take beyond the surface it fills (a progressive
    // JPEG keeps every coefficient of the image: up to 8 bytes a pixel for CMYK). The
    // decoder is held to the lower of this and twice the surface's bytes plus 64 MiB;
    // above that the load fails with -7 (libjpeg: "Backing store not supported", as it
    // keeps nothing on disk, or "Insufficient memory"). Default 1 GiB: every progressive
    // colour photograph of up to 178 megapixels (at most 6 bytes a pixel) fits, while a
    // kilobyte-sized CMYK file declaring 13377 x 13377 (1.4 GB of coefficients) is refused
    // before the decoder takes it. 0: only the bound relative to the surface applies.
    std::int64_t max_decoder_memory = std::int64_t(1) << 30;
    // Most scans a JPEG may have (a progressive JPEG usually has about ten; each scan of a
    // large image costs a pass over all of it). A JPEG with more is refused with -7 and a
    // message. Default 256; 0: no limit.
    int max_jpeg_scans = 256;
    // Largest PNG chunk other than image data that libpng may hold in memory; a longer one
    // is skipped with libpng's warning ("chunk data is too large"), or, when it is needed
    // (a palette, tRNS), the load fails with -5. Default 8000000, libpng's own. Text,
    // colour profile, Exif and the other metadata chunks that qel does not use are skipped
    // unread whatever their declared length, and libpng keeps at most 1000 chunks.
    std::int64_t max_png_chunk_bytes = 8000000;
};

// Sets the limits for loads that start afterwards (loads running on other threads keep the
// limits they started with). A value below its smallest meaningful one is raised to it
// (max_pixels to 1, max_png_chunk_bytes to 65536, negative others to 0); max_pixels above
// kMaxSurfacePixels is lowered to it.
void setLimits(const Limits& limits);
Limits getLimits();

} // namespace image
} // namespace qel

#endif
