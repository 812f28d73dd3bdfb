// video.cpp - surfaces: newSurface.
#include "qel_video.h"

namespace qel {
namespace video {

SDL_Surface* s = nullptr;

Surface* newSurface(int width, int height)
{
    Surface* surface = new Surface;
    try {
        surface->createSurface(width, height, 4);
    } catch (...) {
        delete surface; // the record must not outlive a failed allocation
        throw;
    }
    return surface;
}

} // namespace video
} // namespace qel
