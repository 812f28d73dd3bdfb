// qel_limits.h - the limits every image decoder of the library honours.
//
// The decoders behind Surface::loadImage (qel_video.h) read these limits, and the image layer
// (qel_image.h, which includes this header) offers them with the rest of its calls.
#ifndef QEL_LIMITS_H
#define QEL_LIMITS_H

#include <cstdint>

namespace qel {
namespace image {

// Every image decoder of the library (Surface::loadImage from a file and from memory,
// load, loadMemory, and the tools, which use them) honours these process-wide limits.
// The defaults keep loadable every image that fits a surface and really holds its data;
// a program that loads files it does not trust can tighten them. A recommended setting
// for untrusted files: max_pixels = 89478485 (about 89 megapixels, a picture of
// 9459 x 9459), max_decoder_memory = 512 MiB, the other defaults.
struct Limits {
    // Largest width x height accepted; larger images are refused before decoding with
    // qel::Exception("Could not allocate Memory!"), as images too large for a surface are.
    // Default (and largest useful value) 536870911, the most 4-byte pixels a surface holds.
    std::int64_t max_pixels = 536870911;
    // Working memory the JPEG decoder may take beyond the surface it fills (a progressive
    // JPEG keeps every coefficient of the image: up to 8 bytes a pixel for CMYK). The
    // decoder is held to the lower of this and twice the surface's bytes plus 64 MiB;
    // above that the load fails with -7 (libjpeg: "Backing store not supported", as it
    // keeps nothing on disk, or "Insufficient memory"). 0: only the bound relative to the
    // surface applies (the default).
    std::int64_t max_decoder_memory = 0;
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
// the default is lowered to it.
void setLimits(const Limits& limits);
Limits getLimits();

} // namespace image
} // namespace qel

#endif
