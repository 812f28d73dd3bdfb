// pixel.h - building pixels byte by byte, alpha included (QEL_RGB always gives A = 255).
#ifndef QEL_TEST_PIXEL_H
#define QEL_TEST_PIXEL_H

#include <cstdint>
#include <cstring>

namespace qeltest {

// The pixel whose bytes in memory are r, g, b, a.
inline std::uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a = 255)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                    static_cast<unsigned char>(b), static_cast<unsigned char>(a)};
    std::uint32_t pixel;
    std::memcpy(&pixel, bytes, 4);
    return pixel;
}

} // namespace qeltest

#endif
