// qel_types.h - colours and pixels.
//
// A pixel is 4 bytes in memory: R, G, B, A. Read as a little-endian 32-bit word that is
// R in bits 0-7, G in 8-15, B in 16-23 and A in 24-31.
#ifndef QEL_TYPES_H
#define QEL_TYPES_H

#include <cstdint>

namespace qel {

// Four bytes r, g, b, a in memory order: the bytes of a Color are a pixel.
class Color {
public:
    // Alpha is always 255.
    Color(unsigned char r, unsigned char g, unsigned char b);

    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;
};

// A pixel whose bytes in memory are r, g, b, 255.
std::uint32_t QEL_RGB(unsigned char r, unsigned char g, unsigned char b);

// Splits `color` into r, g, b as the 2D staging surface's pixel format reads them
// (qel::video::s). Before the 2D window is open, or after stop_system, it reports the
// colour's own r, g, b.
void QEL_COLOR(Color& color, unsigned char& r, unsigned char& g, unsigned char& b);

} // namespace qel

#endif
