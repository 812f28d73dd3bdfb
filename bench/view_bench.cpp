// The scaled view and the frame pacer, in a process of their own (the view opens its own
// windows, which the 1:1 presenter benchmarks must not see).
//
// Presenting: qel::view::present of a small framebuffer into a 1920 x 1080 window on the
// 2D path (dummy video driver) against a memcpy of one 1920 x 1080 frame.
//
// Pacing: 600 frames at 60 frames a second, three loops measured in the same run: the
// FramePacer, a loop of SDL_Delay(remaining milliseconds), and a pure busy-wait on the
// monotonic clock. Each run of a loop is one round; its counters are the 99th percentile of
// lateness against the deadlines (a frame that returns early counts as 0 late, and the
// share of early frames is counted apart), and the CPU time the thread used while waiting
// (getrusage).
#include <qel/qel.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common.h"

namespace {

// ---- presenting ------------------------------------------------------------------------

struct Window {
    int fb_w = 0, fb_h = 0, win_w = 0, win_h = 0;
    qel::view::Fit fit = qel::view::Fit::none;
    std::unique_ptr<qel::video::Surface> fb;
};

// One view window at a time; opened again only when a benchmark wants another geometry.
qel::video::Surface& view(int fb_w, int fb_h, int win_w, int win_h, qel::view::Fit fit)
{
    static Window w;
    if (w.fb && w.fb_w == fb_w && w.fb_h == fb_h && w.win_w == win_w && w.win_h == win_h && w.fit == fit)
        return *w.fb;
    if (w.fb) {
        w.fb.reset();
        qel::system::stop_system();
    }
    qel::system::init_system();
    w.fb.reset(qel::view::open_view(fb_w, fb_h, win_w, win_h, fit, false, false));
    const std::vector<std::uint32_t> image = qelbench::photo_like(fb_w, fb_h);
    std::memcpy(w.fb->buffer, image.data(), image.size() * 4);
    w.fb_w = fb_w;
    w.fb_h = fb_h;
    w.win_w = win_w;
    w.win_h = win_h;
    w.fit = fit;
    return *w.fb;
}

void BM_view_present(benchmark::State& state)
{
    const int fb_w = static_cast<int>(state.range(0)), fb_h = static_cast<int>(state.range(1));
    const auto fit = static_cast<qel::view::Fit>(state.range(2));
    qel::video::Surface& fb = view(fb_w, fb_h, 1920, 1080, fit);
    for (auto _ : state)
        if (!qel::view::present(fb))
            state.SkipWithError("present failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1920 * 1080 * 4);
}

void BM_view_memcpy(benchmark::State& state)
{
    std::vector<std::uint32_t> from = qelbench::photo_like(1920, 1080);
    std::vector<std::uint32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1920 * 1080 * 4);
}

BENCHMARK(BM_view_present)
    ->Args({480, 270, static_cast<int>(qel::view::Fit::integer)})
    ->Args({640, 480, static_cast<int>(qel::view::Fit::aspect)})
    ->ArgNames({"w", "h", "fit"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_view_memcpy)->Unit(benchmark::kMillisecond);

// ---- pacing ----------------------------------------------------------------------------

constexpr int kFrames = 600;
constexpr double kFps = 60;
constexpr int kRounds = 3; // each round takes 10 s a loop

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double thread_cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A loop's own wait for `deadline`.
struct Peer {
    virtual ~Peer() = default;
    virtual void wait_until(double deadline) = 0;
};

struct DelayPeer : Peer {
    void wait_until(double deadline) override
    {
        const double left = deadline - now();
        if (left > 0)
            SDL_Delay(static_cast<Uint32>(left * 1000.0));
    }
};

struct BusyPeer : Peer {
    void wait_until(double deadline) override
    {
        while (now() < deadline) {
        }
    }
};

void report(benchmark::State& state, std::vector<double>& late, int early, double cpu)
{
    std::sort(late.begin(), late.end());
    const double p99 = late[static_cast<std::size_t>(0.99 * static_cast<double>(late.size() - 1) + 0.5)];
    state.counters["p99_late_ms"] = p99 * 1e3;
    state.counters["max_late_ms"] = late.back() * 1e3;
    state.counters["cpu_ms"] = cpu * 1e3;
    state.counters["early_share"] = static_cast<double>(early) / static_cast<double>(late.size());
}

// The peers keep the pacer's schedule: deadlines whole periods from the start, reset after
// an overrun of more than a period.
void run_peer(benchmark::State& state, Peer& peer)
{
    const double period = 1.0 / kFps;
    for (auto _ : state) {
        std::vector<double> late;
        int early = 0;
        double cpu = 0;
        double base = now();
        long long n = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            const double deadline = base + static_cast<double>(++n) * period;
            const double cpu_before = thread_cpu_seconds();
            peer.wait_until(deadline);
            const double back = now();
            cpu += thread_cpu_seconds() - cpu_before;
            early += back < deadline;
            late.push_back(std::max(0.0, back - deadline));
            if (back - deadline > period) {
                base = back;
                n = 0;
            }
        }
        report(state, late, early, cpu);
    }
}

void BM_pace_qel(benchmark::State& state)
{
    for (auto _ : state) {
        qel::view::FramePacer pacer(kFps);
        std::vector<double> late;
        double cpu = 0;
        pacer.wait(); // starts the schedule
        for (int frame = 0; frame < kFrames; ++frame) {
            const double cpu_before = thread_cpu_seconds();
            pacer.wait();
            cpu += thread_cpu_seconds() - cpu_before;
            late.push_back(pacer.late_seconds());
        }
        report(state, late, 0, cpu);
    }
}

void BM_pace_sdl_delay(benchmark::State& state)
{
    DelayPeer peer;
    run_peer(state, peer);
}

void BM_pace_busywait(benchmark::State& state)
{
    BusyPeer peer;
    run_peer(state, peer);
}

BENCHMARK(BM_pace_qel)->Iterations(1)->Repetitions(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pace_sdl_delay)->Iterations(1)->Repetitions(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pace_busywait)->Iterations(1)->Repetitions(kRounds)->Unit(benchmark::kMillisecond);

} // namespace
