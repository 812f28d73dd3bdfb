// Opens a window, draws, presents, reads a pixel back and quits: the smallest real client.
// It includes every public header and, built with CMake, loads a font made at build time.
#include <qel/qel.h> // every public header

#include <cstdio>
#include <vector>

int main()
{
#ifdef QEL_CLIENT_FONT
    qel::font::Font font;
    if (!font.loadFont(QEL_CLIENT_FONT) || font.rows != 8 || font.cols != 6 || font.glyphs['A'][0][0] != 0 ||
        font.glyphs['A'][0][2] == 0) {
        std::printf("client: the font made at build time is not the one expected\n");
        return 1;
    }
    font.freeFont();
    std::printf("client: font %s loaded\n", QEL_CLIENT_FONT);
#endif
    std::vector<qel::video::Surface> frames(2); // surfaces are values
    frames[0].createSurface(2, 2, 4);
    frames.push_back(frames[0]);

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
