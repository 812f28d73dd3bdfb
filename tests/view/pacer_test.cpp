// FramePacer on a clock of the test's own (time moves only when the test or the pacer
// moves it) and, for what can be asserted without timing, on the real clock.
#include <qel/qel_view.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>
#include <vector>

namespace {

using qel::view::FramePacer;

// Each reading of the clock takes `step` seconds; a sleep ends `overshoot` after the time
// asked for.
struct FakeClock {
    double t = 1000.0;
    double step = 1e-6;
    double overshoot = 0;
    int sleeps = 0;

    static double now(void* self)
    {
        FakeClock* c = static_cast<FakeClock*>(self);
        c->t += c->step;
        return c->t;
    }
    static void sleep_until(double when, void* self)
    {
        FakeClock* c = static_cast<FakeClock*>(self);
        ++c->sleeps;
        if (when + c->overshoot > c->t)
            c->t = when + c->overshoot;
    }
    qel::view::PacerClock clock() { return {now, sleep_until, this}; }
};

TEST(FramePacer, DeadlinesAreWholePeriodsFromTheFirstWait)
{
    for (double overshoot : {0.0, 0.0003, 0.0012}) {
        SCOPED_TRACE(overshoot);
        FakeClock c;
        c.overshoot = overshoot;
        FramePacer pacer(60, c.clock());
        const double period = 1.0 / 60;
        EXPECT_DOUBLE_EQ(pacer.period(), period);
        pacer.wait();
        const double start = c.t; // the first wait returns at once and starts the schedule
        double previous = start;
        for (int n = 1; n <= 5000; ++n) {
            c.t += 0.004 + (n % 7) * 0.001; // frames of 4 to 10 ms
            const double since = pacer.wait();
            const double deadline = start + n * period;
            // Never early; late by no more than the clock readings of the last spin, however
            // many frames went by (a schedule of now + period would drift by a step a frame).
            // Only the first two sleeps may overshoot the margin the pacer starts with (it
            // follows the second largest overshoot).
            ASSERT_GE(c.t, deadline) << "frame " << n;
            ASSERT_LT(c.t - deadline, n <= 2 ? overshoot + 3e-6 : 3e-6) << "frame " << n;
            ASSERT_NEAR(pacer.late_seconds(), c.t - deadline, 2e-6);
            ASSERT_NEAR(since, c.t - previous, 2e-6);
            previous = c.t;
        }
        // The margin has followed the overshoot, so the spin still ended each wait on time.
        EXPECT_GE(pacer.margin(), std::fmin(0.0015, overshoot + 0.00025) - 1e-9);
        EXPECT_LE(pacer.margin(), 0.0015 + 1e-12);
    }
}

TEST(FramePacer, AnOverrunOfMoreThanAPeriodResetsTheSchedule)
{
    FakeClock c;
    FramePacer pacer(100, c.clock());
    pacer.wait();
    const double start = c.t;
    for (int n = 1; n <= 5; ++n)
        pacer.wait();
    ASSERT_NEAR(c.t, start + 0.05, 3e-6);

    // Late by less than a period: back at once, and the next deadline stays on the grid.
    c.t += 0.015;
    const int sleeps = c.sleeps;
    pacer.wait();
    EXPECT_EQ(c.sleeps, sleeps); // no sleep: the deadline had passed
    EXPECT_NEAR(pacer.late_seconds(), 0.005, 3e-6);
    pacer.wait();
    EXPECT_NEAR(c.t, start + 0.07, 3e-6);

    // Late by 3.5 periods: back at once, and then one whole period per frame from there,
    // not a burst of frames to catch up.
    c.t += 0.045;
    const double overrun_start = c.t;
    pacer.wait();
    const double resumed = c.t;
    EXPECT_NEAR(pacer.late_seconds(), resumed - (start + 0.08), 3e-6);
    EXPECT_LT(resumed - overrun_start, 1e-5);
    for (int n = 1; n <= 3; ++n) {
        pacer.wait();
        EXPECT_NEAR(c.t, resumed + n * 0.01, 3e-6) << "frame " << n << " after the overrun";
        EXPECT_LT(pacer.late_seconds(), 3e-6);
    }
}

// One sleep that wakes late does not widen the margin: it follows the second largest of
// the window's overshoots, so a single stall never makes the following frames spin longer.
TEST(FramePacer, OneLateSleepLeavesTheMarginAtItsFloor)
{
    struct Schedule {
        double t = 50.0;
        int sleeps = 0;
        static double now(void* self) { return static_cast<Schedule*>(self)->t += 1e-6; }
        static void sleep_until(double when, void* self)
        {
            Schedule* c = static_cast<Schedule*>(self);
            ++c->sleeps;
            const double late = c->sleeps == 45 ? 0.0012 : 0; // sleeps 1-44 on time, the 45th 1.2 ms late
            if (when + late > c->t)
                c->t = when + late;
        }
    } c;
    FramePacer pacer(60, {Schedule::now, Schedule::sleep_until, &c});
    pacer.wait();
    // Each reading of the clock takes a microsecond: the on-time sleeps overshoot by that.
    for (int n = 1; n <= 80; ++n) {
        pacer.wait();
        ASSERT_EQ(c.sleeps, n) << "every wait sleeps";
        if (n >= 44) {
            ASSERT_NEAR(pacer.margin(), 0.00025, 5e-6) << "after sleep " << n << " (the 45th 1.2 ms late)";
        }
        if (n == 45) {
            EXPECT_NEAR(pacer.late_seconds(), 0.0012 - 0.00025, 5e-6) << "the late sleep's own frame is late";
        } else {
            ASSERT_LT(pacer.late_seconds(), 5e-6) << "frame " << n;
        }
    }
}

// The smallest rates on the real clock: a rate whose deadline lies beyond what the system
// clock counts must sleep like any other, not spin a core. Each runs in a child process
// that the test ends after a while; its processor time (wait4) tells sleeping from spinning.
TEST(FramePacer, TheSmallestRatesSleepInsteadOfSpinning)
{
    for (double fps : {1e-12, 1e-19, 1e-20, 1e-100, 1e-300, 1e-308}) {
        SCOPED_TRACE(fps);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FramePacer pacer(fps);
            pacer.wait();                      // at once
            pacer.wait();                      // the deadline is one period away
            _exit(pacer.period() > 0 ? 3 : 4); // returned: neither sleeping nor spinning
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, SIGKILL);
        int status = 0;
        rusage usage{};
        ASSERT_EQ(wait4(child, &status, 0, &usage), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the second wait returned (exit " << WEXITSTATUS(status) << ")";
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        EXPECT_LT(cpu, 0.1) << "seconds of processor time in 0.3 s of waiting";
        FramePacer pacer(fps);
        EXPECT_EQ(pacer.period(), 1.0 / fps);
    }
}

TEST(FramePacer, NoRateMeansNoWaiting)
{
    for (double fps : {0.0, -30.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 1e-320 /* a period too long for a double */}) {
        SCOPED_TRACE(fps);
        FakeClock c;
        FramePacer pacer(fps, c.clock());
        EXPECT_EQ(pacer.period(), 0);
        for (int n = 0; n < 10; ++n) {
            const double before = c.t;
            c.t += 0.25;
            const double since = pacer.wait();
            EXPECT_NEAR(since, 0.25, 1e-5) << "the time since the last wait";
            EXPECT_LT(c.t - before, 0.25 + 1e-5);
            EXPECT_EQ(pacer.late_seconds(), 0);
        }
        EXPECT_EQ(c.sleeps, 0);
    }
}

TEST(FramePacer, OnTheRealClockNeverReturnsBeforeItsDeadline)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now(); // before the first wait's return
    FramePacer pacer(500);
    pacer.wait();
    std::vector<double> since;
    for (int n = 1; n <= 50; ++n) {
        since.push_back(pacer.wait());
        const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        // The deadline is n periods after the first wait's return, which came after `start`.
        ASSERT_GE(elapsed, n * 0.002 - 1e-6) << "frame " << n;
    }
    double total = 0;
    for (double s : since) {
        EXPECT_GT(s, 0);
        total += s;
    }
    EXPECT_GE(total, 50 * 0.002 - 1e-9);
}

} // namespace
