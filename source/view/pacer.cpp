// pacer.cpp - FramePacer: sleep for the bulk of a frame's wait, spin for the last stretch.
//
// System calls: clock_gettime and clock_nanosleep (CLOCK_MONOTONIC, absolute deadlines, any
// time the clock can count) on Linux; std::chrono::steady_clock and std::this_thread::sleep_for elsewhere.
//
// Why a margin: a sleep wakes late by the scheduler's latency (tens of microseconds here,
// now and then milliseconds on a busy virtual machine), SDL_Delay's millisecond steps
// even more so. Sleeping to a margin before the deadline and spinning the rest makes the
// return time the deadline itself, at the price of spinning for the margin. The margin
// follows the overshoot the sleeps show: the second largest of the last kWindow sleeps'
// overshoots (about their 97th percentile: a single stall does not make every later frame
// spin longer) plus kSafety, within [kMinMargin, kMaxMargin]. At 60 frames a second a
// margin of 0.25-1.5 ms spins for 1.5-9 % of the frame; the upper bound keeps a machine
// whose sleeps overshoot by more from spinning away a core (such a frame is late instead).

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#if defined(__linux__)
#include <time.h>
#endif

#include "qel_view.h"
#include "simd/simd.h"

#include "simd/simd.h"

namespace qel {
namespace view {

namespace {

constexpr double kMinMargin = 0.00025;
constexpr double kMaxMargin = 0.0015;
constexpr double kSafety = 0.00025;
constexpr double kStartMargin = 0.001;

double system_now(void*)
{
#if defined(__linux__)
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#else
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
#endif
}

#if defined(__linux__)
// A time on the clock as a timespec; a time past what time_t counts (a period of more than
// about 292 billion years, i.e. a rate below about 1e-19 a second, gives such deadlines) is
// the last second it counts, which clock_nanosleep waits for as for any other. Converting
// such a double straight to time_t is undefined (x86 gives the most negative value, a time
// long past, so every sleep returned at once and the wait spun on the clock instead).
timespec to_timespec(double seconds)
{
    timespec t;
    constexpr time_t kLast = std::numeric_limits<time_t>::max();
    // The largest double below 2^63 (2^31 for a 32-bit time_t) converts exactly.
    if (!(seconds < std::ldexp(1.0, std::numeric_limits<time_t>::digits))) {
        t.tv_sec = kLast;
        t.tv_nsec = 0;
        return t;
    }
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        if (t.tv_sec == kLast)
            t.tv_nsec = 0;
        else
            ++t.tv_sec;
    }
    return t;
}
#endif

void system_sleep_until(double seconds, void*)
{
    if (!(seconds > 0) || std::isnan(seconds))
        return;
#if defined(__linux__)
    const timespec t = to_timespec(seconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
#else
    // sleep_for counts in the clock's integer ticks (nanoseconds: about 292 years): a
    // longer sleep is taken a day at a time.
    for (;;) {
        const double left = seconds - system_now(nullptr);
        if (!(left > 0))
            return;
        std::this_thread::sleep_for(std::chrono::duration<double>(std::fmin(left, 86400.0)));
    }
#endif
}

inline void cpu_relax()
{
#if defined(QEL_SIMD_X86)
    __builtin_ia32_pause();
#endif
}

double period_of(double frames_per_second)
{
    if (!std::isfinite(frames_per_second) || frames_per_second <= 0)
        return 0;
    const double period = 1.0 / frames_per_second;
    return std::isfinite(period) ? period : 0;
}

} // namespace

PacerClock system_clock()
{
    return {system_now, system_sleep_until, nullptr};
}

FramePacer::FramePacer(double frames_per_second) : FramePacer(frames_per_second, system_clock())
{}

FramePacer::FramePacer(double frames_per_second, const PacerClock& clock)
    : clock_(clock), period_(period_of(frames_per_second)), margin_(kStartMargin)
{
    // Until sleeps have been seen, the window holds what gives the starting margin.
    for (double& o : overshoots_)
        o = kStartMargin - kSafety;
    if (clock_.now == nullptr || clock_.sleep_until == nullptr)
        clock_ = system_clock();
    last_ = clock_.now(clock_.context);
}

double FramePacer::wait()
{
    double now = clock_.now(clock_.context);
    if (period_ <= 0 || !started_) {
        started_ = true;
        late_ = 0;
        base_ = now;
        frames_ = 0;
        const double since = now - last_;
        last_ = now;
        return since;
    }
    // The deadline counted from the schedule's start, not added up frame by frame, so that
    // not even the rounding of the additions accumulates.
    const double deadline = base_ + static_cast<double>(frames_ + 1) * period_;
    if (now < deadline) {
        const double wake = deadline - margin_;
        if (now < wake) {
            clock_.sleep_until(wake, clock_.context);
            now = clock_.now(clock_.context);
            const double overshoot = now - wake;
            overshoots_[slot_] = overshoot > 0 ? overshoot : 0;
            slot_ = (slot_ + 1) % kOvershootWindow;
            double first = 0, second = 0;
            for (double o : overshoots_) {
                if (o > first) {
                    second = first;
                    first = o;
                } else if (o > second) {
                    second = o;
                }
            }
            margin_ = std::fmin(kMaxMargin, std::fmax(kMinMargin, second + kSafety));
        }
        while (now < deadline) {
            cpu_relax();
            now = clock_.now(clock_.context);
        }
    }
    late_ = now - deadline;
    // Overrun by more than a period: start again from now rather than rush to catch up.
    if (late_ > period_) {
        base_ = now;
        frames_ = 0;
    } else {
        ++frames_;
    }
    const double since = now - last_;
    last_ = now;
    return since;
}

double FramePacer::late_seconds() const
{
    return late_;
}

double FramePacer::period() const
{
    return period_;
}

double FramePacer::margin() const
{
    return margin_;
}

} // namespace view
} // namespace qel
