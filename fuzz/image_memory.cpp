// image_memory.cpp - qel::image::loadMemory on arbitrary bytes, with and without keep_alpha.
//
// The format is found from the first bytes: a PNG signature or a JPEG start of image, or
// the load gives kUnknownFormat. A load that succeeds gives the declared size, 4 bytes a
// pixel and a new buffer (the old one, owned by the surface, is released); the same bytes
// loaded without keep_alpha give the same R, G, B bytes with every A 255, and a JPEG is
// opaque either way. A failed load gives a documented code and leaves the surface as it
// was; a picture too large for a surface throws, also leaving it as it was.
#include "harness.h"

#include <qel/qel_image.h>

#include <cstring>

namespace {

bool jpeg_start(const std::uint8_t* data, std::size_t size)
{
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool png = qelfuzz::png_signature(data, size);
    const bool jpeg = !png && jpeg_start(data, size);
    qelfuzz::Declared declared;
    if (png) {
        declared = qelfuzz::png_declared(data, size);
        if (declared.size == qelfuzz::Size::skip)
            return 0;
    } else if (jpeg) {
        // libjpeg allocates whole-image buffers (progressive files) before the surface.
        declared = qelfuzz::jpeg_declared(data, size);
        if (declared.size != qelfuzz::Size::fits)
            return 0;
    }

    qel::video::Surface with_alpha;
    qelfuzz::make_sentinel(with_alpha);
    const qelfuzz::SurfaceState before = qelfuzz::state_of(with_alpha);
    int code = 0;
    try {
        code = qel::image::loadMemory(with_alpha, data, size, {true});
    } catch (const qel::Exception& error) {
        QEL_CHECK(error.message == "Could not allocate Memory!");
        QEL_CHECK(png && declared.size == qelfuzz::Size::too_large);
        qelfuzz::check_unchanged(with_alpha, before);
        return 0;
    }
    if (code != 1) {
        if (png)
            QEL_CHECK(code <= -3 && code >= -6);
        else if (jpeg)
            QEL_CHECK(code == -7);
        else
            QEL_CHECK(code == qel::image::kUnknownFormat);
        qelfuzz::check_unchanged(with_alpha, before);
        return 0;
    }
    QEL_CHECK(png || jpeg);
    QEL_CHECK(with_alpha.buffer != nullptr && with_alpha.bytes_per_pixel == 4);
    QEL_CHECK(with_alpha.owns_buffer == before.owns_buffer && with_alpha.reserved == before.reserved);
    if (png || declared.frames == 1) {
        QEL_CHECK(static_cast<std::uint32_t>(with_alpha.width) == declared.width);
        QEL_CHECK(static_cast<std::uint32_t>(with_alpha.height) == declared.height);
    }

    qel::video::Surface opaque;
    QEL_CHECK(qel::image::loadMemory(opaque, data, size, {false}) == 1);
    QEL_CHECK(opaque.width == with_alpha.width && opaque.height == with_alpha.height);
    const std::size_t count = static_cast<std::size_t>(opaque.width) * static_cast<std::size_t>(opaque.height);
    const auto* kept = reinterpret_cast<const std::uint8_t*>(with_alpha.buffer);
    const auto* dropped = reinterpret_cast<const std::uint8_t*>(opaque.buffer);
    for (std::size_t i = 0; i < count; ++i) {
        QEL_CHECK(std::memcmp(kept + 4 * i, dropped + 4 * i, 3) == 0);
        QEL_CHECK(dropped[4 * i + 3] == 255);
        if (jpeg)
            QEL_CHECK(kept[4 * i + 3] == 255);
    }
    return 0;
}
