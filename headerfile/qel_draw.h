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
//   Blend::key means copy for a primitive; Blend::add and Blend::multiply apply their formulas
//   (below) with the pixel as the source. Each pixel of a shape is written once, so a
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
    copy,     // all four bytes of the source replace the destination
    alpha,    // the source blended over the destination by its A byte (see above)
    key,      // blits: source pixels whose R, G, B equal the key colour's (A ignored) are
              // skipped, the others copied
    add,      // additive, saturating, weighted by the source alpha a: each colour channel
              // becomes min(255, d + (s * a + 127) / 255), the alpha byte min(255, dA + a)
    multiply, // each colour channel's product m = (d * s + 127) / 255 blended over d by a as
              // Blend::alpha does, (m * a + d * (255 - a) + 127) / 255; the alpha byte as
              // Blend::alpha gives it, a + (dA * (255 - a) + 127) / 255
};

// Tint: blit, blitScaled and blitTransformed take a pixel `tint` whose four bytes multiply the
// source pixel's, alpha included: each byte c of the source becomes (c * t + 127) / 255 before
// it is blended. White (0xFFFFFFFF, the default) changes nothing; rgba(255, 255, 255, 128)
// fades a sprite to half; rgba(0, 0, 0, 255) draws its silhouette, every pixel black with its
// alpha kept (a shadow; every pixel in another one colour, a hit flash, is blitFlash's).
// Blend::key tests the untinted source against the key colour. The primitives take no tint:
// their pixel is already the one colour they draw (tinted() gives what a tint makes of it).

// The pixel whose bytes in memory are r, g, b, a (QEL_RGB with an alpha byte).
inline std::uint32_t rgba(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (std::uint32_t(r) << 24) | (std::uint32_t(g) << 16) | (std::uint32_t(b) << 8) | a;
#else
    return r | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
#endif
}

// The pixel `pixel` tinted by `tint`, byte by byte: (c * t + 127) / 255.
std::uint32_t tinted(std::uint32_t pixel, std::uint32_t tint);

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
          Blend blend = Blend::alpha, std::uint32_t key_colour = 0, std::uint32_t tint = 0xFFFFFFFF);

// A flash (a sprite drawn in one colour, its shape kept): blit's part, clipping and overlap
// rules, with each source pixel replaced by colour's R, G, B and the alpha
// (a * colour_a + 127) / 255, a being the source pixel's alpha and colour_a colour's, before
// it is composited by `blend` exactly as blit composites a source pixel (Blend::copy, alpha,
// add, multiply). Blend::key tests the source pixel itself, as blit does: pixels whose R, G, B
// equal key_colour's are skipped, the others get the flash pixel. An opaque colour keeps the
// source's alpha; rgba(255, 255, 255, 255) with Blend::alpha draws the sprite in white.
void blitFlash(qel::video::Surface& dst, int x, int y, const qel::video::Surface& src, const Rect* src_rect,
               std::uint32_t colour, Blend blend = Blend::alpha, std::uint32_t key_colour = 0);

// The same, scaled by nearest neighbour to cover dst_rect: with the source part sw x sh and
// dw = |dst_rect.width|, dh = |dst_rect.height|, destination pixel (X, Y) shows source pixel
// (floor((X - x) * sw / dw), floor((Y - y) * sh / dh)) of the part. A negative width covers
// the same columns x ... x + dw - 1 as its absolute value with the source's columns in reverse
// order (a mirror image), a negative height likewise with the rows.
void blitScaled(qel::video::Surface& dst, Rect dst_rect, const qel::video::Surface& src, const Rect* src_rect = nullptr,
                Blend blend = Blend::alpha, std::uint32_t key_colour = 0, std::uint32_t tint = 0xFFFFFFFF);

enum class Filter { nearest, bilinear };

struct Transform {
    double angle_degrees = 0;        // positive turns clockwise on the screen (y grows downward)
    double scale_x = 1, scale_y = 1; // negative mirrors along that axis
    double pivot_x = 0, pivot_y = 0; // in the source part's pixels (0, 0 = its top-left corner)
};

// The source part (null: all of src; first intersected with `src`) turned and scaled about its
// pivot, the pivot landing on (x, y) of dst.
//
// A point (u, v) of the part (its pixel (i, j) covers u in [i, i + 1), v in [j, j + 1)) lands
// on x + ((u - pivot_x) * scale_x * cos A - (v - pivot_y) * scale_y * sin A),
//    y + ((u - pivot_x) * scale_x * sin A + (v - pivot_y) * scale_y * cos A).
// Each target pixel (X, Y) is sampled at its centre mapped back: with dx = X + 0.5 - x and
// dy = Y + 0.5 - y, u = pivot_x + (dx cos A + dy sin A) / scale_x and
// v = pivot_y + (dy cos A - dx sin A) / scale_y (A in [0, 360) after reduction; at multiples
// of 90 degrees sin and cos are exactly 0 and +-1). For a part of sw x sh pixels:
// - Filter::nearest: the pixel is drawn when 0 <= u < sw and 0 <= v < sh, with source pixel
//   (floor(u), floor(v)) of the part.
// - Filter::bilinear: with u' = u - 0.5, v' = v - 0.5, i = floor(u'), j = floor(v') and the
//   weights fx = floor((u' - i) * 128), fy = floor((v' - j) * 128), the four pixels (i, j),
//   (i + 1, j), (i, j + 1), (i + 1, j + 1) weigh (128 - fx)(128 - fy), fx (128 - fy),
//   (128 - fx) fy and fx fy; a pixel outside the part counts as fully transparent. With Wa the
//   sum of weight * alpha and Wc the sum of weight * alpha * channel, the sample is the
//   straight-alpha pixel of alpha (Wa + 8192) / 16384 and colour (2 Wc + Wa) / (2 Wa) (0 when
//   Wa = 0): colours interpolated premultiplied, so transparent pixels leave no dark fringe.
//   The pixel is drawn when some pixel of the part has a non-zero weight: -1 + 1/128 <= u' < sw
//   and the same for v'.
// The sample is then tinted and blended like a blit's source pixel. Blend::copy, alpha, add
// and multiply are taken; Blend::key draws nothing.
//
// Precision: u and v are computed in double precision from dx and dy (once per blit for the
// coefficients, per row for the row's start); the absolute error is below 1e-6 wherever
// |dx| and |dy|, divided by the smaller |scale|, stay below 2^28 (so for every pixel near a
// part whose pivot lies within 2^27 pixels of it). A
// pixel whose mapped point lies within 1e-6 of a source pixel's edge (bilinear: of a step of
// 1/128 in u' or v') may go either way; every other pixel is exact. So angles 0, 90, 180 and
// 270 at scale 1 give exactly what blit gives of the part turned (x, y, pivot_x and pivot_y
// integers put every target pixel's centre on a source pixel's centre; bilinear writes a
// fully transparent pixel as 0), and, nearest, integer scales what blitScaled gives.
//
// Refused (nothing drawn): a non-finite argument, |scale_x| or |scale_y| outside
// [2^-16, 2^16], |x|, |y|, |pivot_x| or |pivot_y| above 2^30. The time taken is bounded by
// the target pixels inside the clip rectangle the part covers, plus one step per row of
// the clip rectangle the part's bounding box meets. `src` and `dst` may share memory.
void blitTransformed(video::Surface& dst, double x, double y, const video::Surface& src, const Rect* src_rect,
                     const Transform& t, Filter filter = Filter::nearest, Blend blend = Blend::alpha,
                     std::uint32_t tint = 0xFFFFFFFF);

} // namespace draw
} // namespace qel

#endif
