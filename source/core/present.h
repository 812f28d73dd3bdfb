// present.h - converting client frames (R, G, B, A bytes) into 32-bit screen pixels,
// blended over black by each pixel's A byte. Pure functions over memory: no SDL here, so
// the conversion can be used and tested on its own. Not installed.
#ifndef QEL_PRESENT_H
#define QEL_PRESENT_H

#include <cstdint>

#include "simd/simd.h"

namespace qel {
namespace detail {
namespace present {

// Screen layouts the conversion handles: 4 bytes a pixel, 8 bits a channel, red in the
// lowest byte (rgb) or in the third (bgr), green always in the second. Any other screen
// is `other` and is left to SDL's own blit.
enum class ScreenOrder { other, rgb, bgr };

// The layout of a screen of `bytes_per_pixel` bytes with these channel masks.
ScreenOrder screen_order(int bytes_per_pixel, std::uint32_t red_mask, std::uint32_t green_mask,
                         std::uint32_t blue_mask);

// Converts `count` pixels of the source row `src` into the destination row `dst` (which
// must not overlap it). Each colour channel c becomes c * a / 255: exactly c for a = 255,
// exactly 0 for a = 0, never more than one away elsewhere. The bits of the screen word
// outside the three colour masks are set to `extra`. `order` must not be `other`.
// Every code path (see Path) gives the same bytes.
void convert_row(const std::uint32_t* src, std::uint32_t* dst, int count, ScreenOrder order, std::uint32_t extra);

// A frame of `width` x `height` pixels: source rows `src_stride` pixels apart, destination
// rows `dst_pitch` bytes apart; only the first `width` pixels of each row are written.
void convert_frame(const std::uint32_t* src, int src_stride, void* dst, int dst_pitch, int width, int height,
                   ScreenOrder order, std::uint32_t extra);

// The code paths of the conversion. The fastest one the build and the processor have is
// used unless a test chooses another.
using Path = simd::Path;

// Whether this build on this processor can run `path`.
using simd::path_available;

// The path convert_row and convert_frame use now.
Path current_path();

// For tests: makes convert_row and convert_frame use `path`; false (and nothing changed)
// when it is not available. Not meant to be called while another thread converts.
bool use_path(Path path);

// The fastest available path (what a process starts with).
using simd::best_path;

} // namespace present
} // namespace detail
} // namespace qel

#endif
