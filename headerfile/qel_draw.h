// qel_draw.h - drawing on a surface: pixels, rectangles, lines, circles, triangles and blits.
//
//   qel::draw::fillRect(*fb, {0, 0, fb->width, fb->height}, qel::QEL_RGB(0, 0, 40));
//   qel::draw::drawLine(*fb, 10, 10, 200, 80, qel::QEL_RGB(255, 255, 0));
//   qel::draw::fillCircle(*fb, 320, 240, 50, qel::draw::rgba(255, 0, 0, 128), qel::draw::Blend::alpha);
//   qel::draw::blit(*fb, x, y, sprite);                 // straight alpha, "source over"
//
// Pixels are the library's R, G, B, A words (qel_types.h); (x, y) is buffer[y * width + x].
//
// Common rules:
// - Every operation writes only inside the target's clip rectangle (setClip; by default the
//   whole surface). Coordinates may lie anywhere in the int range, far off the surface too;
//   nothing overflows and the time taken is bounded by the pixels inside the clip rectangle.
// - A surface without pixels (null buffer), whose pixels are not 4 bytes, or with a negative
//   width or height is drawn on as nothing and read as 0; a blit from such a surface draws
//   nothing.
// - The primitives write their pixel unchanged, A included (Blend::copy, the default). With
//   Blend::alpha they blend it over what the surface holds, by its A byte, as blit does;
//   Blend::key means copy for a primitive. Each pixel of a shape is written once, so a
//   translucent shape blends evenly.
// - Blend::alpha is "source over" with straight (not premultiplied) alpha. For source alpha
//   a, each colour channel becomes (s * a + d * (255 - a) + 127) / 255 and the alpha byte
//   a + (dA * (255 - a) + 127) / 255, in integers: a = 255 copies the source pixel and
//   a = 0 leaves the destination as it was.
//
// The functions may be called from several threads at once on different surfaces; drawing on
// one surface from two threads at once needs the caller's own lock.
#ifndef QEL_DRAW_H
#define QEL_DRAW_H

#include <cstdint>

#include "qel_video.h"

namespace qel {
namespace draw {

struct Rect {
    int x, y, width, height; // columns x ... x + width - 1, rows y ... y + height - 1
};

enum class Blend {
    copy,  // all four bytes of the source replace the destination
    alpha, // the source blended over the destination by its A byte (see above)
    key,   // blits: source pixels whose R, G, B equal the key colour's (A ignored) are
           // skipped, the others copied
};

// The pixel whose bytes in memory are r, g, b, a (QEL_RGB with an alpha byte).
inline std::uint32_t rgba(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (std::uint32_t(r) << 24) | (std::uint32_t(g) << 16) | (std::uint32_t(b) << 8) | a;
#else
    return r | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
#endif
}

// Sets the rectangle every later drawing call on `target` stays inside, intersected with the
// surface (a negative width or height: nothing is drawn at all); null goes back to the whole
// surface. The rectangle belongs to the surface record (its address) until it is set again or
// cleared, or the record is destroyed or given another buffer by the library (createSurface,
// an image load, a surface assigned to it): then it is dropped, so the clip of a deleted
// surface never applies to a new record made at the same address, even one whose buffer
// lands where the old one was. It also no longer applies once the record's buffer, width,
// height or bytes per pixel differ from what they were when it was set. Reading (getPixel)
// ignores it.
void setClip(qel::video::Surface& target, const Rect* clip);

// The rectangle drawing on `target` is confined to now: the clip rectangle intersected with
// the surface, or the whole surface. Nothing to draw in gives width and height 0.
Rect getClip(const qel::video::Surface& target);

// One pixel, if (x, y) lies inside the clip rectangle.
void putPixel(qel::video::Surface& s, int x, int y, std::uint32_t pixel, Blend blend = Blend::copy);

// Pixel (x, y), or 0 outside the surface.
std::uint32_t getPixel(const qel::video::Surface& s, int x, int y);

// The rectangle r; a width or height of 0 or less fills nothing.
void fillRect(qel::video::Surface& s, Rect r, std::uint32_t pixel, Blend blend = Blend::copy);

// The 1-pixel outline just inside r: its first and last rows and columns, each pixel once.
void drawRect(qel::video::Surface& s, Rect r, std::uint32_t pixel, Blend blend = Blend::copy);

// The line from (x0, y0) to (x1, y1), both end points included: max(|dx|, |dy|) + 1 pixels,
// one per column (|dx| >= |dy|) or per row, each the pixel nearest the ideal line along the
// other axis (a tie goes away from the end with the smaller coordinate along the long axis),
// so the line is 8-connected and the same whichever end comes first.
void drawLine(qel::video::Surface& s, int x0, int y0, int x1, int y1, std::uint32_t pixel, Blend blend = Blend::copy);

// The outline of the disc fillCircle covers: those of its pixels with a left, right, upper or
// lower neighbour outside it (in each of the eight octants the disc's outermost pixel of each
// column or row). Radius 0 is the centre pixel; a negative radius draws nothing.
void drawCircle(qel::video::Surface& s, int cx, int cy, int radius, std::uint32_t pixel, Blend blend = Blend::copy);

// Every pixel whose centre lies within radius + 0.5 of (cx, cy), that is
// dx * dx + dy * dy <= radius * (radius + 1). A negative radius draws nothing.
void fillCircle(qel::video::Surface& s, int cx, int cy, int radius, std::uint32_t pixel, Blend blend = Blend::copy);

// The triangle's pixels, a pixel's centre being its integer coordinates: those inside, and
// those on an edge only when it is a top edge (horizontal, the inside below it) or a left edge
// (the inside to its right). Triangles sharing an edge therefore never both draw one of its
// pixels and leave no gap between them. A triangle with no area draws nothing. The vertices
// may come in either winding.
void fillTriangle(qel::video::Surface& s, int x0, int y0, int x1, int y1, int x2, int y2, std::uint32_t pixel,
                  Blend blend = Blend::copy);

// Draws the part src_rect of `src` (null: all of it; first intersected with `src`) with its
// top-left corner at (x, y) of `dst`. `src` and `dst` may be the same surface or share pixel
// memory: overlapping blits behave like memmove (the source is read as it was before the call).
void blit(qel::video::Surface& dst, int x, int y, const qel::video::Surface& src, const Rect* src_rect = nullptr,
          Blend blend = Blend::alpha, std::uint32_t key_colour = 0);

// The same, scaled by nearest neighbour to cover dst_rect: with the source part sw x sh and
// dw = |dst_rect.width|, dh = |dst_rect.height|, destination pixel (X, Y) shows source pixel
// (floor((X - x) * sw / dw), floor((Y - y) * sh / dh)) of the part. A negative width covers
// the same columns x ... x + dw - 1 as its absolute value with the source's columns in reverse
// order (a mirror image), a negative height likewise with the rows.
void blitScaled(qel::video::Surface& dst, Rect dst_rect, const qel::video::Surface& src, const Rect* src_rect = nullptr,
                Blend blend = Blend::alpha, std::uint32_t key_colour = 0);

} // namespace draw
} // namespace qel

#endif
