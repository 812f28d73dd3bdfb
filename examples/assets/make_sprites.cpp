// make_sprites OUT.png - the sprite sheet of the sprites example, made at build time.
//
// Two rows of four 24 x 24 frames on a transparent sheet: an orb that pulses (soft edge, a
// faint halo, a highlight) and a ghost that blinks (a see-through body, opaque eyes). Only
// integer arithmetic, so every build writes the same bytes. Saved as an 8-bit RGBA PNG that
// keeps all four bytes of every pixel.
#include <qel/qel.h>

#include <cstdio>
#include <cstdint>
#include <string>

namespace {

constexpr int kCell = 24;

std::uint32_t rgba(int r, int g, int b, int a)
{
    return qel::draw::rgba(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
                           static_cast<unsigned char>(a));
}

int isqrt(int v)
{
    int r = 0;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// Distance of pixel (x, y)'s centre from the cell's centre plus (ox, oy) half pixels, in
// sixteenths of a pixel.
int distance16(int x, int y, int ox = 0, int oy = 0)
{
    const int dx = 2 * x + 1 - kCell - ox, dy = 2 * y + 1 - kCell - oy; // half pixels
    return isqrt((dx * dx + dy * dy) * 64);
}

int clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

void orb(qel::video::Surface& sheet, int frame)
{
    static const int colours[4][3] = {{255, 90, 40}, {255, 170, 40}, {250, 230, 80}, {255, 170, 40}};
    const int radius16 = (8 + frame % 3) * 16; // 8, 9, 10, 8 pixels
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const int d = distance16(x, y);
            int a;
            if (d <= radius16 - 32)
                a = 255;
            else if (d <= radius16)
                a = 255 - (d - (radius16 - 32)) * 160 / 32; // soft edge, down to 95
            else if (d <= 11 * 16 + 8)
                a = 60 - (d - radius16) * 50 / (11 * 16 + 8 - radius16); // the halo
            else
                a = 0;
            const int* c = colours[frame];
            const int h = distance16(x, y, -6, -6); // the highlight, up and to the left
            const int glow = h < 80 ? (80 - h) * 2 : 0;
            const int shade = 255 - d * 90 / (12 * 16);
            sheet.buffer[y * sheet.width + frame * kCell + x] =
                rgba(clamp255(c[0] * shade / 255 + glow), clamp255(c[1] * shade / 255 + glow),
                     clamp255(c[2] * shade / 255 + glow), clamp255(a));
        }
}

void ghost(qel::video::Surface& sheet, int frame)
{
    const int top = kCell; // the second row
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            // A dome above a wavy hem: inside the dome, or in the body down to the hem.
            const int head = distance16(x, y, 0, 6);
            const int hem = 19 + ((x + frame * 2) / 3 % 2);
            const bool body = (y < 12 && head <= 9 * 16) || (y >= 12 && y <= hem && x >= 3 && x <= 20);
            std::uint32_t p = rgba(0, 0, 0, 0);
            if (body)
                p = rgba(170, 200, 255, 170);
            const bool eyes_open = frame != 2;
            const bool eye = (x == 8 || x == 9 || x == 14 || x == 15) && (eyes_open ? (y >= 8 && y <= 10) : y == 10);
            if (eye)
                p = rgba(20, 30, 90, 255);
            sheet.buffer[(top + y) * sheet.width + frame * kCell + x] = p;
        }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    qel::video::Surface sheet;
    sheet.createSurface(4 * kCell, 2 * kCell, 4); // all bytes 0: transparent
    for (int frame = 0; frame < 4; ++frame) {
        orb(sheet, frame);
        ghost(sheet, frame);
    }
    std::string error;
    if (!qel::image::save(sheet, argv[1], {}, &error)) {
        std::fprintf(stderr, "make_sprites: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
