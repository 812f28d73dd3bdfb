// probe - what the browser tests compare between the desktop and the browser build.
//
//   probe hash DIR...   every .png and .jpg file in each DIR (by name), loaded with
//                       Surface::loadImage: "NAME WIDTHxHEIGHT HASH" (a 64-bit FNV-1a of the
//                       R, G, B, A bytes) or "NAME result CODE" for a file that does not load
//   probe keys          "key NAME NUMBER": the symbols of the keys that are not characters
//                       which the browser tests press (each SDL numbers them its own way)
//   probe timer         a 20 ms timer made with createTimer must fire at least 5 times
//                       within 2 s, and no more once stopTimer has stopped it
// Exit status 0 when it did what it says, 1 otherwise.
#include <qel/qel.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint64_t fnv1a(const unsigned char* bytes, std::size_t size)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

int hash_folder(const std::string& dir)
{
    std::vector<std::string> names;
    qel::debug::FileBrowser browser;
    if (!browser.isDir(dir)) {
        std::fprintf(stderr, "probe: %s is not a folder\n", dir.c_str());
        return 1;
    }
    browser.path = dir;
    browser.fillVector(names);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string lower = qel::video::lowerString(name);
        if (lower.size() < 4 ||
            (lower.compare(lower.size() - 4, 4, ".png") != 0 && lower.compare(lower.size() - 4, 4, ".jpg") != 0))
            continue;
        qel::video::Surface image;
        const int code = image.loadImage(dir + "/" + name);
        if (code != 1) {
            std::printf("%s result %d\n", name.c_str(), code);
            continue;
        }
        const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 4;
        std::printf("%s %dx%d %016llx\n", name.c_str(), image.width, image.height,
                    static_cast<unsigned long long>(fnv1a(reinterpret_cast<const unsigned char*>(image.buffer), size)));
    }
    return 0;
}

volatile int firings = 0;

unsigned count_firing(unsigned interval, void*)
{
    ++firings;
    return interval;
}

int timer()
{
    if (!qel::system::init_system()) {
        std::fprintf(stderr, "probe: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    unsigned index = 0;
    try {
        index = qel::event::createTimer(20, count_firing);
    } catch (qel::Exception& e) {
        std::fprintf(stderr, "probe: %s\n", e.message.c_str());
        qel::system::stop_system();
        return 1;
    }
    const Uint32 start = SDL_GetTicks();
    while (firings < 5 && SDL_GetTicks() - start < 2000)
        SDL_Delay(5);
    const int fired = firings;
    const Uint32 took = SDL_GetTicks() - start;
    const bool stopped = qel::event::stopTimer(index);
    const int at_stop = firings;
    SDL_Delay(100);
    const int after = firings - at_stop;
    qel::system::stop_system();
    std::printf("timer: fired %s5 times within 2 s, stopTimer %s, %s after it\n", fired >= 5 ? "" : "fewer than ",
                stopped ? "stopped it" : "failed", after == 0 ? "silent" : "still firing");
    std::fprintf(stderr, "probe: %d firings in %u ms\n", fired, static_cast<unsigned>(took));
    return fired >= 5 && stopped && after == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "hash") == 0) {
        int status = 0;
        for (int i = 2; i < argc; ++i)
            status |= hash_folder(argv[i]);
        return status;
    }
    if (argc == 2 && std::strcmp(argv[1], "timer") == 0)
        return timer();
    if (argc == 2 && std::strcmp(argv[1], "keys") == 0) {
        std::printf("key left %d\nkey right %d\nkey up %d\nkey down %d\n", static_cast<int>(SDLK_LEFT),
                    static_cast<int>(SDLK_RIGHT), static_cast<int>(SDLK_UP), static_cast<int>(SDLK_DOWN));
        return 0;
    }
    std::fprintf(stderr, "usage: %s hash DIR... | %s keys | %s timer\n", argv[0], argv[0], argv[0]);
    return 2;
}
