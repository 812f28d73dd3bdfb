// png_memory.cpp - loadImage(const void*, unsigned) on arbitrary bytes.
//
// A load gives 1 with a surface of the declared size whose every pixel has alpha 255, or
// one of the memory overload's failure codes with the surface as it was; a picture too
// large for a surface throws, also leaving the surface as it was. The reader hands libpng
// no byte beyond the buffer (AddressSanitizer), and `offset` never counts past it.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qelfuzz::Declared declared = qelfuzz::png_declared(data, size);
    if (declared.size == qelfuzz::Size::skip || size > 0xFFFFFFFFu)
        return 0;
    const bool signature = qelfuzz::png_signature(data, size);
    qel::video::Surface surface;
    qelfuzz::make_sentinel(surface);
    const qelfuzz::SurfaceState before = qelfuzz::state_of(surface);
    int code = 0;
    try {
        code = surface.loadImage(data, static_cast<unsigned>(size));
    } catch (const qel::Exception& error) {
        QEL_CHECK(error.message == "Could not allocate Memory!");
        QEL_CHECK(declared.size == qelfuzz::Size::too_large);
        qelfuzz::check_unchanged(surface, before);
        return 0;
    }
    QEL_CHECK(qel::video::offset >= 0);
    QEL_CHECK(static_cast<std::size_t>(qel::video::offset) <= (signature ? size - 8 : 0));
    if (code == 1) {
        QEL_CHECK(signature && declared.frames == 1 && declared.size == qelfuzz::Size::fits);
        QEL_CHECK(static_cast<std::uint32_t>(surface.width) == declared.width);
        QEL_CHECK(static_cast<std::uint32_t>(surface.height) == declared.height);
        qelfuzz::check_loaded(surface, before);
    } else {
        QEL_CHECK(signature ? (code <= -3 && code >= -6) : code == -9);
        qelfuzz::check_unchanged(surface, before);
    }
    return 0;
}
