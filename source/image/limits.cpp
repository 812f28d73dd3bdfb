// limits.cpp - qel_limits.h: the process-wide limits the image decoders read when a load
// starts.
//
// Library calls: std::mutex.
#include <algorithm>
#include <mutex>

#include "qel_limits.h"

namespace qel {

namespace detail {
namespace {

std::mutex limits_mutex;
image::Limits current_limits; // guarded by limits_mutex

} // namespace
} // namespace detail

namespace image {

void setLimits(const Limits& limits)
{
    Limits kept = limits;
    kept.max_pixels = std::min(std::max<std::int64_t>(kept.max_pixels, 1), kMaxSurfacePixels);
    kept.max_decoder_memory = std::max<std::int64_t>(kept.max_decoder_memory, 0);
    kept.max_jpeg_scans = std::max(kept.max_jpeg_scans, 0);
    kept.max_png_chunk_bytes = std::max<std::int64_t>(kept.max_png_chunk_bytes, 65536);
    std::lock_guard<std::mutex> lock(detail::limits_mutex);
    detail::current_limits = kept;
}

Limits getLimits()
{
    std::lock_guard<std::mutex> lock(detail::limits_mutex);
    return detail::current_limits;
}

} // namespace image
} // namespace qel
