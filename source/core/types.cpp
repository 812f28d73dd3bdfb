// types.cpp - colours, pixels, the error class, and the one out-of-line call of the Surface
// record's inline members.
//
// Library calls: SDL_GetRGB (QEL_COLOR).
#include "qel_error.h"
#include "qel_types.h"
#include "qel_video.h" // qel::video::s

#include "core/layer_hooks.h"

#include <cstring>

static_assert(sizeof(qel::Color) == 4, "a Color must be exactly one pixel");

namespace qel {

Exception::Exception(const std::string& text) : message(text)
{}

Exception::~Exception() = default;

Color::Color(unsigned char r, unsigned char g, unsigned char b) : r(r), g(g), b(b), a(255)
{}

std::uint32_t QEL_RGB(unsigned char r, unsigned char g, unsigned char b)
{
    const unsigned char bytes[4] = {r, g, b, 255};
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

void QEL_COLOR(Color& color, unsigned char& r, unsigned char& g, unsigned char& b)
{
    // Without a staging surface there is no format to read through; the colour's own
    // bytes are what that format would give.
    if (video::s == nullptr) {
        r = color.r;
        g = color.g;
        b = color.b;
        return;
    }
    Uint32 pixel = 0;
    std::memcpy(&pixel, &color, sizeof pixel);
    SDL_GetRGB(pixel, video::s->format, &r, &g, &b);
}

namespace video {
namespace detail {

void surfaceChanged(const void* record) noexcept
{
    qel::detail::draw_surface_changed(record);
}

} // namespace detail
} // namespace video

} // namespace qel
