// client - the README's complete client, unchanged: the browser build proves that it builds and
// runs in a page as it is (kept as the README lays it out).
// clang-format off
#include <qel/qel.h>

int main()
{
    qel::system::init_system();
    qel::video::Surface* fb = qel::system::init_surface(640, 480); // the window and its framebuffer
    for (int frame = 0; frame < 600; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT)
                frame = 600;
        for (int y = 0; y < fb->height; ++y)
            for (int x = 0; x < fb->width; ++x)
                fb->buffer[y * fb->width + x] = qel::QEL_RGB(x + frame, y, 128);
        qel::system::copy_surface(*fb); // present
        SDL_Delay(16);
    }
    delete fb;
    qel::system::stop_system();
}
// clang-format on
