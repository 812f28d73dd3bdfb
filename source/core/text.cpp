// text.cpp - text drawn with a qel font onto a surface, and measured.
//
// Library calls: none; plain loops over the font's cells and the surface's pixels.
//
// Positions are kept in 64-bit integers: a long text or a far-off start must clip, not
// wrap around into the visible area.
#include "qel_text.h"

#include <algorithm>
#include <climits>

namespace qel {
namespace text {

namespace {

bool usable(const font::Font& font)
{
    return font.rows >= 0 && font.rows <= font::maxSize && font.cols >= 0 && font.cols <= font::maxSize &&
           font.rows <= font.alloc_rows && font.cols <= font.alloc_cols;
}

bool drawable(const video::Surface& surface)
{
    return surface.buffer != nullptr && surface.bytes_per_pixel == 4 && surface.width >= 0 && surface.height >= 0;
}

int saturate(long long value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// One cell at (x, y); `background` null leaves background pixels alone.
void draw_cell(video::Surface& surface, const font::Font& font, long long x, long long y, unsigned char code,
               std::uint32_t ink, const std::uint32_t* background)
{
    const long long top = std::max(0LL, -y), bottom = std::min<long long>(font.rows, surface.height - y);
    const long long left = std::max(0LL, -x), right = std::min<long long>(font.cols, surface.width - x);
    if (top >= bottom || left >= right)
        return;
    std::int32_t* const* glyph = code < 128 ? font.glyphs[code] : nullptr;
    for (long long r = top; r < bottom; ++r) {
        const std::int32_t* cells = glyph != nullptr ? glyph[r] : nullptr;
        std::uint32_t* out = surface.buffer + (y + r) * surface.width + x;
        for (long long c = left; c < right; ++c) {
            if (cells != nullptr && cells[c] != 0)
                out[c] = ink;
            else if (background != nullptr)
                out[c] = *background;
        }
    }
}

bool draw(video::Surface& surface, const font::Font& font, int x, int y, const std::string& text, std::uint32_t ink,
          const std::uint32_t* background)
{
    if (!drawable(surface) || !usable(font))
        return false;
    long long cx = x, cy = y;
    for (const char byte : text) {
        if (byte == '\n') {
            cx = x;
            cy += font.rows;
            continue;
        }
        draw_cell(surface, font, cx, cy, static_cast<unsigned char>(byte), ink, background);
        cx += font.cols;
    }
    return true;
}

} // namespace

TextSize measureText(const font::Font& font, const std::string& text)
{
    if (!usable(font))
        return TextSize{0, 0};
    long long lines = 1, longest = 0, current = 0;
    for (const char byte : text) {
        if (byte == '\n') {
            ++lines;
            current = 0;
        } else {
            longest = std::max(longest, ++current);
        }
    }
    return TextSize{saturate(longest * font.cols), saturate(lines * font.rows)};
}

bool drawText(video::Surface& surface, const font::Font& font, int x, int y, const std::string& text, std::uint32_t ink)
{
    return draw(surface, font, x, y, text, ink, nullptr);
}

bool drawText(video::Surface& surface, const font::Font& font, int x, int y, const std::string& text, std::uint32_t ink,
              std::uint32_t background)
{
    return draw(surface, font, x, y, text, ink, &background);
}

} // namespace text
} // namespace qel
