// Draining input: the same events pushed into SDL's queue and taken out through
// qel::input::poll (records, text, the layer's state) or through bare SDL_PollEvent, under
// the dummy video driver. Both loops pay for the pushes, as a replay or a test does.
#include <qel/qel.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kEvents = 100; // a busy frame, within SDL's queue of 127

// SDL's event queue runs once the video service does; no window is needed, so none is
// opened (the presenting benchmarks keep theirs).
void ensure_sdl()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        qel::system::init_system();
}

// Typing with Shift, mouse motion and clicks, the wheel: what a lively frame brings.
std::vector<SDL_Event> frame_of_events()
{
    std::vector<SDL_Event> events;
    for (int i = 0; events.size() < kEvents; ++i) {
        SDL_Event e{};
        switch (i % 5) {
        case 0:
        case 1:
            e.type = i % 5 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = i % 5 == 0 ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = static_cast<SDLKey>(SDLK_a + i % 26);
            e.key.keysym.mod = KMOD_LSHIFT;
            e.key.keysym.unicode = i % 5 == 0 ? static_cast<Uint16>('A' + i % 26) : 0;
            break;
        case 2:
        case 3:
            e.type = SDL_MOUSEMOTION;
            e.motion.x = static_cast<Uint16>(i);
            e.motion.y = static_cast<Uint16>(2 * i);
            e.motion.xrel = 1;
            e.motion.yrel = 2;
            break;
        default:
            e.type = i % 2 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = i % 10 == 4 ? SDL_BUTTON_WHEELUP : SDL_BUTTON_LEFT;
            e.button.x = static_cast<Uint16>(i);
            e.button.y = 7;
            break;
        }
        events.push_back(e);
    }
    return events;
}

void push_all(std::vector<SDL_Event>& events)
{
    for (SDL_Event& e : events)
        SDL_PushEvent(&e);
}

void BM_poll_qel(benchmark::State& state)
{
    ensure_sdl();
    std::vector<SDL_Event> events = frame_of_events();
    qel::input::InputEvent e;
    while (qel::input::poll(e)) {
    }
    // The records one frame of these events gives (text added, the wheel's button-ups
    // dropped), counted once.
    long per_frame = 0;
    push_all(events);
    while (qel::input::poll(e))
        ++per_frame;
    long taken = 0;
    for (auto _ : state) {
        push_all(events);
        while (qel::input::poll(e)) {
            benchmark::DoNotOptimize(e);
            ++taken;
        }
        qel::input::beginFrame();
    }
    if (taken != static_cast<long>(state.iterations()) * per_frame)
        state.SkipWithError("events were lost");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEvents);
}

void BM_poll_sdl(benchmark::State& state)
{
    ensure_sdl();
    std::vector<SDL_Event> events = frame_of_events();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    long taken = 0;
    for (auto _ : state) {
        push_all(events);
        while (SDL_PollEvent(&e)) {
            benchmark::DoNotOptimize(e);
            ++taken;
        }
    }
    if (taken != static_cast<long>(state.iterations()) * kEvents)
        state.SkipWithError("events were lost");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kEvents);
}

BENCHMARK(BM_poll_qel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_poll_sdl)->Unit(benchmark::kMicrosecond);

} // namespace
