// Presenting a frame on the 2D path: copy_surface against the bare SDL sequence that does the
// same job (fill black, per-pixel-alpha blit of an R,G,B,A surface, update) and against a
// plain memcpy of the frame, under the dummy video driver.
#include <qel/qel.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common.h"

namespace {

// One window at a time; reopened only when a benchmark wants another size.
qel::video::Surface& window(int w, int h)
{
    static qel::video::Surface* fb = nullptr;
    if (fb != nullptr && fb->width == w && fb->height == h)
        return *fb;
    if (fb != nullptr) {
        delete fb;
        qel::system::stop_system();
    }
    qel::system::init_system();
    fb = qel::system::init_surface(w, h);
    const std::vector<std::uint32_t> image = qelbench::photo_like(w, h);
    std::memcpy(fb->buffer, image.data(), image.size() * 4);
    return *fb;
}

void set_rate(benchmark::State& state, int w, int h)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h * 4);
}

void BM_present_qel(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    qel::video::Surface& fb = window(w, h);
    for (auto _ : state)
        benchmark::DoNotOptimize(qel::system::copy_surface(fb));
    set_rate(state, w, h);
}

void BM_present_sdl(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    qel::video::Surface& fb = window(w, h);
    SDL_Surface* screen = SDL_GetVideoSurface();
    SDL_Surface* frame =
        SDL_CreateRGBSurfaceFrom(fb.buffer, w, h, 32, w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    for (auto _ : state) {
        SDL_FillRect(screen, nullptr, 0);
        SDL_BlitSurface(frame, nullptr, screen, nullptr);
        SDL_UpdateRect(screen, 0, 0, static_cast<Uint32>(w), static_cast<Uint32>(h));
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(frame);
    set_rate(state, w, h);
}

void BM_present_memcpy(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    qel::video::Surface& fb = window(w, h);
    std::vector<std::uint32_t> copy(static_cast<std::size_t>(w) * h);
    for (auto _ : state) {
        std::memcpy(copy.data(), fb.buffer, copy.size() * 4);
        benchmark::ClobberMemory();
    }
    set_rate(state, w, h);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Args({1920, 1080})->Args({640, 480})->Args({1280, 720})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_present_qel)->Apply(sizes);
BENCHMARK(BM_present_sdl)->Apply(sizes);
BENCHMARK(BM_present_memcpy)->Apply(sizes);

} // namespace
