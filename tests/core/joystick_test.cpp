// Joysticks answering key codes. Without a joystick service on both SDL 1.2
// implementations; with real (virtual) pads on sdl12-compat, whose SDL2 underneath can
// attach virtual joysticks that the 1.2 joystick service then reports like any other.
// Classic SDL 1.2 has no virtual devices, so the pad tests skip there.
#include <qel/qel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "util/capture.h"
#include "util/sdl_env.h"
#include "util/virtual_pads.h"

namespace {

using qel::input::poll_joystick;

// Keys around and inside 1-12, and the extremes.
const int kKeys[] = {INT_MIN, -12, -5, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 256, INT_MAX};
const int kSlotsOutside[] = {INT_MIN, -1, 4, 5, 1000, INT_MAX};

void expect_table_empty()
{
    EXPECT_EQ(qel::input::joy_offset, 0);
    EXPECT_EQ(qel::input::num_joystick(), 0);
    for (SDL_Joystick* handle : qel::input::stick)
        EXPECT_EQ(handle, nullptr);
}

std::string init_joystick_output()
{
    return qeltest::capture_stdout([] { qel::input::init_joystick(); });
}

TEST(Joystick, LoadTimeStateIsEmpty)
{
    EXPECT_EQ(qel::input::num_joy, 0);
    expect_table_empty();
    for (unsigned char byte : qel::input::extra)
        EXPECT_EQ(byte, 0);
}

// No joystick service: before init_system, and after it (which starts no joystick service).
TEST(Joystick, WithoutTheServiceNothingIsOpenedAndNothingHeld)
{
    SCOPED_TRACE(qeltest::sdl_implementation());
    for (const char* phase : {"before init_system", "after init_system"}) {
        SCOPED_TRACE(phase);
        if (std::strcmp(phase, "after init_system") == 0) {
            ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
        }
        EXPECT_EQ(init_joystick_output(), "");
        expect_table_empty();
        for (int slot : {0, 1, 2, 3})
            for (int key : kKeys)
                EXPECT_FALSE(poll_joystick(slot, key)) << "slot " << slot << " key " << key;
        for (int slot : kSlotsOutside)
            for (int key : kKeys)
                EXPECT_FALSE(poll_joystick(slot, key)) << "slot " << slot << " key " << key;
        qel::input::close_joystick();
        expect_table_empty();
    }
    qel::system::stop_system();
}

constexpr int kButtons = 10;

// A window, then virtual pads attached before the 1.2 joystick service starts (which is
// when sdl12-compat takes its list of devices).
class Pads : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qeltest::sdl_is_compat())
            GTEST_SKIP() << "classic SDL 1.2 has no virtual joysticks (running on " << qeltest::sdl_implementation()
                         << "); this test runs on sdl12-compat";
    }

    // Attaches `pads` pads of `buttons` buttons and `hats` hats and starts the joystick
    // service; false when any of it failed (the reasons are test failures).
    bool start(int pads, int buttons = kButtons, int hats = 1)
    {
        // Under the dummy driver no window has focus; SDL2 would drop pad input without this.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        EXPECT_TRUE(qel::system::init_system()) << SDL_GetError();
        framebuffer_ = qel::system::init_surface(16, 16);
        if (!sdl2_.load()) {
            ADD_FAILURE() << "SDL2's virtual joystick calls not found";
            return false;
        }
        for (int i = 0; i < pads; ++i) {
            const int device = sdl2_.attach(qeltest::kUnknownPadType, 0, buttons, hats);
            EXPECT_GE(device, 0) << sdl2_.error();
            pads_.push_back(device >= 0 ? sdl2_.open(device) : nullptr);
            EXPECT_NE(pads_.back(), nullptr) << sdl2_.error();
        }
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        EXPECT_EQ(SDL_NumJoysticks(), pads);
        buttons_ = buttons;
        hats_ = hats;
        return !::testing::Test::HasFailure();
    }

    // Sets pad `pad`'s hat and exactly the buttons listed, then lets SDL pick it up the
    // way a main loop does, by draining events.
    void hold(int pad, Uint8 hat, const std::vector<int>& buttons)
    {
        if (hats_ > 0) {
            EXPECT_EQ(sdl2_.set_hat(pads_[pad], 0, hat), 0) << sdl2_.error();
        }
        for (int b = 0; b < buttons_; ++b) {
            const bool held = std::find(buttons.begin(), buttons.end(), b) != buttons.end();
            EXPECT_EQ(sdl2_.set_button(pads_[pad], b, held ? 1 : 0), 0) << sdl2_.error();
        }
        qel::event::Event ev;
        while (ev.procEvent()) {
        }
    }

    void TearDown() override
    {
        qel::input::close_joystick();
        delete framebuffer_;
        qel::system::stop_system();
    }

    qeltest::Sdl2Pads sdl2_;
    std::vector<void*> pads_;
    int buttons_ = 0;
    int hats_ = 0;
    qel::video::Surface* framebuffer_ = nullptr;
};

std::string line(int device, int slot)
{
    const char* name = SDL_JoystickName(device);
    return std::string("Joystick: ") + (name != nullptr ? name : "") + " at offet: " + std::to_string(slot) + "\n";
}

// Every key in kKeys answers as `held` says, on slot `slot`.
void expect_held(int slot, const std::set<int>& held)
{
    for (int key : kKeys)
        EXPECT_EQ(poll_joystick(slot, key), held.count(key) == 1) << "slot " << slot << " key " << key;
}

// Every row of the map: the four hat directions and their diagonals, then each button.
TEST_F(Pads, EveryKeyCodeAnswersFromItsHatDirectionOrButton)
{
    ASSERT_TRUE(start(1));
    EXPECT_EQ(init_joystick_output(), line(0, 0));
    ASSERT_EQ(qel::input::num_joystick(), 1);
    ASSERT_NE(qel::input::stick[0], nullptr);

    const std::vector<int> all_buttons = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        const char* what;
        Uint8 hat;
        std::vector<int> buttons;
        std::set<int> held;
    } table[] = {
        {"nothing", SDL_HAT_CENTERED, {}, {}},
        {"left", SDL_HAT_LEFT, {}, {1}},
        {"right", SDL_HAT_RIGHT, {}, {2}},
        {"up", SDL_HAT_UP, {}, {3}},
        {"down", SDL_HAT_DOWN, {}, {4}},
        {"left-up", SDL_HAT_LEFTUP, {}, {1, 3}},
        {"right-up", SDL_HAT_RIGHTUP, {}, {2, 3}},
        {"left-down", SDL_HAT_LEFTDOWN, {}, {1, 4}},
        {"right-down", SDL_HAT_RIGHTDOWN, {}, {2, 4}},
        {"button 1", SDL_HAT_CENTERED, {1}, {5}},
        {"button 3", SDL_HAT_CENTERED, {3}, {6}},
        {"button 4", SDL_HAT_CENTERED, {4}, {7}},
        {"button 2", SDL_HAT_CENTERED, {2}, {8}},
        {"button 8", SDL_HAT_CENTERED, {8}, {9}},
        {"button 0", SDL_HAT_CENTERED, {0}, {10, 11, 12}},
        {"unmapped buttons", SDL_HAT_CENTERED, {5, 6, 7, 9}, {}},
        {"every button", SDL_HAT_CENTERED, all_buttons, {5, 6, 7, 8, 9, 10, 11, 12}},
        {"hat and button together", SDL_HAT_RIGHTDOWN, {3}, {2, 4, 6}},
        {"released again", SDL_HAT_CENTERED, {}, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        hold(0, row.hat, row.buttons);
        expect_held(0, row.held);
        for (int slot = 1; slot < 4; ++slot)
            expect_held(slot, {}); // unfilled slots
    }
}

TEST_F(Pads, TwoPadsTakeSlotsZeroAndOne)
{
    ASSERT_TRUE(start(2));
    EXPECT_EQ(init_joystick_output(), line(0, 0) + line(1, 1));
    EXPECT_EQ(qel::input::num_joystick(), 2);
    EXPECT_NE(qel::input::stick[0], qel::input::stick[1]);
    EXPECT_EQ(qel::input::stick[2], nullptr);
    EXPECT_EQ(qel::input::stick[3], nullptr);

    hold(0, SDL_HAT_LEFT, {});
    hold(1, SDL_HAT_CENTERED, {1});
    expect_held(0, {1});
    expect_held(1, {5});
}

// Four slots: a fifth pad is neither opened nor recorded, not even by a second call.
TEST_F(Pads, AFifthPadIsSkipped)
{
    ASSERT_TRUE(start(5));
    std::string want;
    for (int i = 0; i < 4; ++i)
        want += line(i, i);
    EXPECT_EQ(init_joystick_output(), want);
    EXPECT_EQ(qel::input::num_joystick(), 4);
    EXPECT_FALSE(SDL_JoystickOpened(4));
    EXPECT_EQ(init_joystick_output(), "");
    EXPECT_EQ(qel::input::num_joystick(), 4);
    EXPECT_FALSE(SDL_JoystickOpened(4));

    for (int pad = 0; pad < 5; ++pad)
        hold(pad, SDL_HAT_UP, {1});
    for (int slot = 0; slot < 4; ++slot)
        expect_held(slot, {3, 5});
    for (int slot : kSlotsOutside)
        for (int key : {3, 5})
            EXPECT_FALSE(poll_joystick(slot, key)) << "slot " << slot << " key " << key;
}

// After close_joystick no slot answers, and the next init_joystick starts at slot 0 with
// a freshly opened handle that works.
TEST_F(Pads, CloseEmptiesTheTableAndInitStartsAgain)
{
    ASSERT_TRUE(start(1));
    init_joystick_output();
    hold(0, SDL_HAT_DOWN, {1});
    expect_held(0, {4, 5});

    qel::input::close_joystick();
    expect_table_empty();
    EXPECT_FALSE(SDL_JoystickOpened(0));
    expect_held(0, {});

    EXPECT_EQ(init_joystick_output(), line(0, 0));
    EXPECT_EQ(qel::input::num_joystick(), 1);
    hold(0, SDL_HAT_LEFT, {3});
    expect_held(0, {1, 6});
}

// A second init_joystick appends: the same device in two slots. close_joystick closes it
// once per slot, as classic SDL's count of opens needs; sdl12-compat closes the device
// at the first and must take the second calmly.
TEST_F(Pads, SecondInitRecordsTheDeviceAgain)
{
    ASSERT_TRUE(start(1));
    EXPECT_EQ(init_joystick_output(), line(0, 0));
    EXPECT_EQ(init_joystick_output(), line(0, 1));
    EXPECT_EQ(qel::input::num_joystick(), 2);
    EXPECT_EQ(qel::input::stick[0], qel::input::stick[1]);
    hold(0, SDL_HAT_UP, {});
    expect_held(0, {3});
    expect_held(1, {3});

    qel::input::close_joystick();
    expect_table_empty();
    EXPECT_FALSE(SDL_JoystickOpened(0));
}

// stop_system before close_joystick: SDL has released the handles, so nothing may touch
// them any more.
TEST_F(Pads, ShutDownFirstLeavesNothingToTouch)
{
    ASSERT_TRUE(start(1));
    init_joystick_output();
    hold(0, SDL_HAT_LEFT, {1});
    expect_held(0, {1, 5});

    qel::system::stop_system();
    expect_held(0, {});
    qel::input::close_joystick();
    expect_table_empty();
}

// A pad without a hat and with two buttons: what it lacks is never held.
TEST_F(Pads, MissingHatAndButtonsAreNotHeld)
{
    ASSERT_TRUE(start(1, 2, 0));
    init_joystick_output();
    ASSERT_EQ(qel::input::num_joystick(), 1);
    hold(0, SDL_HAT_CENTERED, {0, 1});
    expect_held(0, {5, 10, 11, 12});
}

} // namespace
