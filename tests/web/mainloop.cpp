// mainloop - the README's complete client driven by the browser instead of a blocking loop:
// emscripten_set_main_loop calls one_frame once per display frame, so the program needs no
// ASYNCIFY (smaller and faster). It shows the same 600 frames as client.cpp.
#include <qel/qel.h>

#include <emscripten.h>

#include <cstdio>

namespace {

qel::video::Surface* fb = nullptr;
int frame = 0;

void one_frame()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    for (int y = 0; y < fb->height; ++y)
        for (int x = 0; x < fb->width; ++x)
            fb->buffer[y * fb->width + x] = qel::QEL_RGB(x + frame, y, 128);
    qel::system::copy_surface(*fb); // present
    if (++frame == 600) {
        emscripten_cancel_main_loop();
        delete fb;
        qel::system::stop_system();
        std::printf("mainloop: %d frames\n", frame);
    }
}

} // namespace

int main()
{
    qel::system::init_system();
    fb = qel::system::init_surface(640, 480);
    emscripten_set_main_loop(one_frame, 0, true); // returns only to the browser
}
