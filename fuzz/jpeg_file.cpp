// jpeg_file.cpp - loadImage(std::string) on arbitrary files named .jpg.
//
// A JPEG that libjpeg cannot decode must give -7 and leave the surface as it was: it must
// not end the process. One that loads gives the frame's size and alpha 255 everywhere,
// and a greyscale frame gives R = G = B.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // libjpeg allocates whole-image buffers (progressive files) before the surface exists,
    // so nothing above the limit is decoded here.
    const qelfuzz::Declared declared = qelfuzz::jpeg_declared(data, size);
    if (declared.size != qelfuzz::Size::fits)
        return 0;
    static const std::string path = qelfuzz::temp_path("input.jpg");
    qelfuzz::write_file(path, data, size);

    qel::video::Surface surface;
    qelfuzz::make_sentinel(surface);
    const qelfuzz::SurfaceState before = qelfuzz::state_of(surface);
    const int code = surface.loadImage(path);
    if (code != 1) {
        QEL_CHECK(code == -7);
        qelfuzz::check_unchanged(surface, before);
        return 0;
    }
    QEL_CHECK(declared.frames >= 1);
    if (declared.frames == 1) {
        QEL_CHECK(static_cast<std::uint32_t>(surface.width) == declared.width);
        QEL_CHECK(static_cast<std::uint32_t>(surface.height) == declared.height);
        if (declared.components == 1) {
            const std::size_t count =
                static_cast<std::size_t>(surface.width) * static_cast<std::size_t>(surface.height);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(surface.buffer);
            for (std::size_t i = 0; i < count; ++i)
                QEL_CHECK(bytes[4 * i] == bytes[4 * i + 1] && bytes[4 * i] == bytes[4 * i + 2]);
        }
    }
    qelfuzz::check_loaded(surface, before);
    return 0;
}
