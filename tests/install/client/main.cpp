// Opens a window, draws, presents, reads a pixel back and quits: the smallest real client.
#include <qel/qel.h>

#include <cstdio>

int main()
{
    if (!qel::system::init_system())
        return 1;
    qel::video::Surface* fb = qel::system::init_surface(32, 24);
    for (int i = 0; i < fb->width * fb->height; ++i)
        fb->buffer[i] = qel::QEL_RGB(0, 200, 0);
    const bool shown = qel::system::copy_surface(*fb);
    Uint8 r = 0, g = 0, b = 0;
    SDL_Surface* screen = SDL_GetVideoSurface();
    Uint32 pixel = *static_cast<Uint32*>(screen->pixels);
    SDL_GetRGB(pixel, screen->format, &r, &g, &b);
    delete fb;
    qel::system::stop_system();
    std::printf("client: shown=%d pixel=%d,%d,%d\n", shown, r, g, b);
    return shown && r == 0 && g == 200 && b == 0 ? 0 : 1;
}
