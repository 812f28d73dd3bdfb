// view - shows a PNG or JPEG image in a window of its size.
//
//   view FILE [--save OUT]
// Escape or closing the window quits. With no display it runs headless under SDL's dummy
// video driver and saves what the window shows to OUT (default view.png); --save does
// the same with a display, then keeps the window open.
#include <qel/qel.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

bool have_display()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

bool written(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

// The window's pixels as SDL shows them, as a surface that saveImage can write.
std::unique_ptr<qel::video::Surface> screen_contents()
{
    SDL_Surface* screen = SDL_GetVideoSurface();
    std::unique_ptr<qel::video::Surface> shot(qel::video::newSurface(screen->w, screen->h));
    if (SDL_MUSTLOCK(screen))
        SDL_LockSurface(screen);
    // init_surface asks SDL for a screen of 32-bit pixels.
    for (int y = 0; y < screen->h; ++y)
        for (int x = 0; x < screen->w; ++x) {
            Uint32 pixel;
            std::memcpy(&pixel, static_cast<const Uint8*>(screen->pixels) + y * screen->pitch + x * 4, 4);
            Uint8 r, g, b;
            SDL_GetRGB(pixel, screen->format, &r, &g, &b);
            shot->buffer[y * screen->w + x] = qel::QEL_RGB(r, g, b);
        }
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    return shot;
}

} // namespace

int main(int argc, char** argv)
{
    std::string file, save;
    bool usage_ok = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc)
            save = argv[++i];
        else if (file.empty() && argv[i][0] != '-')
            file = argv[i];
        else
            usage_ok = false;
    }
    if (!usage_ok || file.empty()) {
        std::fprintf(stderr, "usage: %s FILE [--save OUT]\n", argv[0]);
        return 2;
    }
    const bool headless = !have_display();
    if (headless) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (save.empty())
            save = "view.png";
    }

    qel::video::Surface image;
    const int code = image.loadImage(file);
    if (code != 1) {
        std::fprintf(stderr, "view: %s: %s (%d)\n", file.c_str(), qel::image::describeLoadResult(code).c_str(), code);
        return 1;
    }

    if (!qel::system::init_system()) {
        std::fprintf(stderr, "view: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    std::unique_ptr<qel::video::Surface> fb;
    try {
        fb.reset(qel::system::init_surface(image.width, image.height));
    } catch (qel::Exception&) {
        qel::system::stop_system(); // init_surface has already said why
        return 1;
    }
    std::memcpy(fb->buffer, image.buffer, static_cast<std::size_t>(image.width) * image.height * 4);
    qel::system::copy_surface(*fb);
    std::printf("view: %s, %d x %d%s\n", file.c_str(), image.width, image.height,
                headless ? " (headless)" : "; Escape quits");
    std::fflush(stdout);

    int status = 0;
    if (!save.empty()) {
        // saveImage reports nothing for a name it does not know or a file it cannot make.
        std::remove(save.c_str());
        screen_contents()->saveImage(save);
        if (written(save)) {
            std::printf("view: saved the window to %s\n", save.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "view: could not save %s\n", save.c_str());
            status = 1;
        }
    }

    SDL_Event event;
    while (!headless && SDL_WaitEvent(&event)) {
        if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
            break;
        if (event.type == SDL_VIDEOEXPOSE)
            qel::system::copy_surface(*fb);
    }

    fb.reset();
    qel::system::stop_system();
    return status;
}
