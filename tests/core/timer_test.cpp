// Timers by index on SDL's real timer thread. The callbacks count into atomics; the test
// side waits for counts with a deadline and judges "stopped" against a timer still
// running, never against a guessed sleep.
#include <qel/qel.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/capture.h"
#include "util/sdl_env.h"

namespace {

std::atomic<int> calls[4];
std::atomic<bool> param_seen{false}; // a callback got a non-null user pointer

template <int N>
unsigned periodic(unsigned interval, void* param)
{
    if (param != nullptr)
        param_seen = true;
    ++calls[N];
    return interval;
}

template <int N>
unsigned once(unsigned, void* param)
{
    if (param != nullptr)
        param_seen = true;
    ++calls[N];
    return 0;
}

// True as soon as `done` holds; false when it still does not after a generous deadline.
bool wait_for(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until timer `n` has fired `more` further times.
bool wait_for_more(int n, int more)
{
    const int target = calls[n] + more;
    return wait_for([&] { return calls[n] >= target; });
}

// createTimer, checking the line it prints against the index it returns.
unsigned create(unsigned interval, unsigned (*callback)(unsigned, void*))
{
    unsigned index = UINT_MAX;
    const std::string printed = qeltest::capture_stdout([&] { index = qel::event::createTimer(interval, callback); });
    EXPECT_EQ(printed, "Created Timer with Index: " + std::to_string(index) + "\n");
    return index;
}

// Indices are counted from base_, the number of timers earlier tests of this process
// made (CTest runs each test in a process of its own, where base_ is 0).
class Timers : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto& count : calls)
            count = 0;
        base_ = static_cast<unsigned>(qel::event::timers.size());
        ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    }
    void TearDown() override
    {
        qel::system::stop_system();
        EXPECT_FALSE(param_seen) << "callbacks get a null user pointer";
    }

    unsigned base_ = 0;
};

TEST_F(Timers, IndicesCountUpAndStoppingOneLeavesTheOthers)
{
    EXPECT_EQ(create(5, periodic<0>), base_);
    EXPECT_EQ(create(5, periodic<1>), base_ + 1);
    ASSERT_EQ(qel::event::timers.size(), base_ + 2);
    EXPECT_NE(qel::event::timers[base_], nullptr);
    EXPECT_NE(qel::event::timers[base_], qel::event::timers[base_ + 1]);
    ASSERT_TRUE(wait_for([] { return calls[0] >= 3 && calls[1] >= 3; })) << "both timers fire";

    EXPECT_TRUE(qel::event::stopTimer(base_));
    EXPECT_EQ(create(5, periodic<2>), base_ + 2) << "a stopped index is not reused";
    EXPECT_EQ(qel::event::timers.size(), base_ + 3) << "a stopped timer keeps its entry";

    EXPECT_TRUE(qel::event::stopTimer(base_ + 1));
    const int stopped_at[2] = {calls[0], calls[1]};
    ASSERT_TRUE(wait_for_more(2, 10)) << "the third timer still runs";
    // A call under way when stopTimer was called has finished before it returned.
    EXPECT_EQ(calls[0].load(), stopped_at[0]);
    EXPECT_EQ(calls[1].load(), stopped_at[1]);
}

// Intervals SDL 1.2 would round to 0 (where a callback returning 0 no longer ends the
// timer) or read as negative: the timer still runs as asked and stops when told.
TEST_F(Timers, ExtremeIntervalsStillStop)
{
    const unsigned fast = create(0, periodic<0>);
    const unsigned slow = create(UINT_MAX, periodic<1>);
    const unsigned witness = create(5, periodic<2>);
    ASSERT_TRUE(wait_for_more(0, 20)) << "interval 0 fires repeatedly";
    EXPECT_TRUE(qel::event::stopTimer(fast)) << "a running timer of interval 0 is removed";
    const int fast_at = calls[0];
    ASSERT_TRUE(wait_for_more(2, 20));
    EXPECT_EQ(calls[0].load(), fast_at) << "no call after stopTimer returned";
    EXPECT_EQ(calls[1].load(), 0) << "interval UINT_MAX is a long wait, not an immediate one";
    EXPECT_TRUE(qel::event::stopTimer(slow));
    EXPECT_TRUE(qel::event::stopTimer(witness));
}

// One-shot timers firing while the main thread keeps making and stopping other timers:
// SDL skips removing a timer whose callback returned 0 when its list changed meanwhile,
// and would call the callback again.
constexpr int kOneShots = 100;
std::atomic<int> one_shot_calls[kOneShots];

// Each call takes a little while, so that the main thread's churn lands inside it.
template <int N>
unsigned counted_once(unsigned, void*)
{
    ++one_shot_calls[N];
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    return 0;
}

template <int... N>
constexpr std::array<unsigned (*)(unsigned, void*), sizeof...(N)> one_shot_table(std::integer_sequence<int, N...>)
{
    return {counted_once<N>...};
}

TEST_F(Timers, OneShotsFireOnceWhileOtherTimersComeAndGo)
{
    static constexpr auto callbacks = one_shot_table(std::make_integer_sequence<int, kOneShots>());
    for (auto& count : one_shot_calls)
        count = 0;
    std::vector<unsigned> one_shots;
    qeltest::capture_stdout([&] {
        for (int i = 0; i < kOneShots; ++i) {
            one_shots.push_back(qel::event::createTimer(static_cast<unsigned>(1 + i % 7), callbacks[i]));
            // Churn: a timer made and stopped at once changes SDL's timer list.
            qel::event::stopTimer(qel::event::createTimer(1, periodic<0>));
        }
        const auto all_fired = [] {
            for (const auto& count : one_shot_calls)
                if (count == 0)
                    return false;
            return true;
        };
        for (int round = 0; round < 20000 && !all_fired(); ++round) {
            qel::event::stopTimer(qel::event::createTimer(1, periodic<0>));
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        ASSERT_TRUE(wait_for(all_fired)) << "every one-shot timer fires";
        for (int round = 0; round < 3000; ++round) {
            qel::event::stopTimer(qel::event::createTimer(1, periodic<0>));
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    int stopped_at[kOneShots];
    for (int i = 0; i < kOneShots; ++i) {
        EXPECT_FALSE(qel::event::stopTimer(one_shots[static_cast<std::size_t>(i)])) << "one-shot " << i << " has ended";
        stopped_at[i] = one_shot_calls[i];
    }
    const unsigned witness = create(1, periodic<1>);
    ASSERT_TRUE(wait_for_more(1, 50));
    for (int i = 0; i < kOneShots; ++i) {
        EXPECT_EQ(one_shot_calls[i].load(), 1) << "one-shot " << i;
        EXPECT_EQ(one_shot_calls[i].load(), stopped_at[i]) << "one-shot " << i << " after stopTimer";
    }
    EXPECT_TRUE(qel::event::stopTimer(witness));
}

// SDL hands a freed id to the next timer; a second stop of an old index must not find it.
TEST_F(Timers, StoppingAnIndexAgainChangesNothing)
{
    const unsigned first = create(5, periodic<0>);
    const SDL_TimerID first_id = qel::event::timers[first];
    EXPECT_TRUE(qel::event::stopTimer(first));
    const unsigned second = create(5, periodic<1>);
    SCOPED_TRACE(qel::event::timers[second] == first_id ? "SDL reused the stopped timer's id"
                                                        : "SDL gave the new timer a new id");

    EXPECT_FALSE(qel::event::stopTimer(first));
    EXPECT_TRUE(wait_for_more(1, 5)) << "the newer timer still runs";
    EXPECT_EQ(qel::event::timers[first], first_id) << "the entry keeps SDL's id";

    for (unsigned past : {second + 1, second + 2, second + 1000, UINT_MAX})
        EXPECT_FALSE(qel::event::stopTimer(past)) << "index " << past;
    EXPECT_EQ(qel::event::timers.size(), second + 1);
    EXPECT_TRUE(wait_for_more(1, 5)) << "indices past the end stopped nothing";

    EXPECT_TRUE(qel::event::stopTimer(second));
    EXPECT_FALSE(qel::event::stopTimer(second));
}

TEST_F(Timers, CallbackReturningZeroRunsOnceAndKeepsItsIndex)
{
    EXPECT_EQ(create(1, once<0>), base_);
    EXPECT_EQ(create(5, periodic<1>), base_ + 1);
    ASSERT_TRUE(wait_for([] { return calls[0] >= 1; })) << "the one-shot timer fires";
    ASSERT_TRUE(wait_for_more(1, 20));
    EXPECT_EQ(calls[0].load(), 1);
    EXPECT_EQ(create(5, periodic<2>), base_ + 2);
}

// A timer that ended by itself, or with the SDL start-up it was made in, leaves an index
// that must not stop whatever timer later got its id.
TEST_F(Timers, IndicesOfTimersThatEndedOtherwiseStopNothingLater)
{
    const unsigned one_shot = create(1, once<0>);
    ASSERT_TRUE(wait_for([] { return calls[0] >= 1; })) << "the one-shot timer fires";
    const unsigned next = create(5, periodic<1>);
    SCOPED_TRACE(qel::event::timers[next] == qel::event::timers[one_shot] ? "SDL reused the id" : "new id");
    EXPECT_FALSE(qel::event::stopTimer(one_shot));
    EXPECT_TRUE(wait_for_more(1, 5)) << "the later timer still runs";

    qel::system::stop_system();
    ASSERT_TRUE(qel::system::init_system());
    const unsigned after_restart = create(5, periodic<2>);
    SCOPED_TRACE(qel::event::timers[after_restart] == qel::event::timers[next] ? "SDL reused the id after restart"
                                                                               : "new id after restart");
    EXPECT_FALSE(qel::event::stopTimer(next)) << "its timer ended with stop_system";
    EXPECT_TRUE(wait_for_more(2, 5)) << "the timer of the new start-up still runs";
    EXPECT_TRUE(qel::event::stopTimer(after_restart));
}

// No timer service: before init_system, with a null callback, after stop_system. One SDL
// 1.2 implementation would make the timer anyway; the library must refuse on both.
TEST(TimerService, NoTimerWhenItCannotRun)
{
    SCOPED_TRACE(qeltest::sdl_implementation());
    const auto expect_refused = [](const char* when, unsigned (*callback)(unsigned, void*)) {
        SCOPED_TRACE(when);
        const std::size_t before = qel::event::timers.size();
        std::string out;
        const std::string err = qeltest::capture_stderr([&] {
            out = qeltest::capture_stdout([&] {
                try {
                    qel::event::createTimer(5, callback);
                    ADD_FAILURE() << "no exception";
                } catch (const qel::Exception& e) {
                    EXPECT_EQ(e.message, "Error could not create timer");
                }
            });
        });
        EXPECT_EQ(err, "Error could not create timer\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(qel::event::timers.size(), before) << "nothing appended";
    };

    ASSERT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "this test starts with SDL down";
    expect_refused("before init_system", periodic<0>);
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    expect_refused("null callback", nullptr);
    const unsigned made = create(5, periodic<1>);
    qel::system::stop_system();
    expect_refused("after stop_system", periodic<0>);

    // A new start-up continues the indices of the old one.
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    calls[2] = 0;
    EXPECT_EQ(create(5, periodic<2>), made + 1);
    EXPECT_TRUE(wait_for_more(2, 2));
    qel::system::stop_system();
}

} // namespace
