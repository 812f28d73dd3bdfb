// The input layer: real SDL events pushed into the queue of a window under the dummy video
// driver, drained with poll (and with procEvent, which feeds the same state); pads through
// SDL2's virtual joysticks on sdl12-compat; recordings written, replayed and damaged.
#include <qel/qel.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "util/capture.h"
#include "util/sdl_env.h"
#include "util/sdl_events.h"
#include "util/temp_dir.h"
#include "util/virtual_pads.h"

namespace {

using namespace qel::input;

// ---- SDL events as a driver would send them --------------------------------------------

using qeltest::active_event;
using qeltest::button_event;
using qeltest::joy_axis_event;
using qeltest::joy_button_event;
using qeltest::joy_hat_event;
using qeltest::motion_event;
using qeltest::resize_event;
using qeltest::sdl_event;

// A `unicode` of 0 stands for a key press without text, so the layer should answer it with
// key_down alone. A printable value such as 'A' should bring a text record right after the
// key_down.
SDL_Event down(int sym, int mod = 0, Uint16 unicode = 0)
{
    return qeltest::key_event(SDL_KEYDOWN, sym, mod, unicode);
}
// Takes no character, because no row in these tests expects text from a key going up.
SDL_Event up(int sym, int mod = 0)
{
    return qeltest::key_event(SDL_KEYUP, sym, mod);
}

// The events are taken by value because SDL_PushEvent wants a pointer to a modifiable event. A
// failed ASSERT here returns from push only, not from the test that called it, so that test goes
// on with the events already queued.
void push(std::vector<SDL_Event> events)
{
    for (SDL_Event& e : events)
        ASSERT_EQ(SDL_PushEvent(&e), 0) << "SDL's queue is full";
}

// ---- records, written out so that a difference shows every field -----------------------

std::string str(const InputEvent& e)
{
    // Fields that a kind does not use are printed too. A record with a stray value in one of them
    // therefore differs from the expected string, instead of passing unnoticed.
    std::ostringstream out;
    out << kindName(e.kind) << " sym " << e.sym << " mods " << e.mods << " cp " << e.codepoint << " x " << e.x << " y "
        << e.y << " dx " << e.dx << " dy " << e.dy << " button " << e.button << " pad " << e.pad << " axis " << e.axis
        << " value " << e.value << " w " << e.width << " h " << e.height << " gained " << e.gained;
    return out.str();
}

// Expected records, each field set by name.
struct Want {
    // Fields that no setter touches keep InputEvent's defaults and are compared along with the
    // rest. A row thus states that the layer left them alone, not merely that it filled in the
    // named ones.
    InputEvent e;
    explicit Want(Kind kind) { e.kind = kind; }
    // Each setter returns the object itself, so that calls can be chained on a temporary inside a
    // table row. The row's vector copies the result before the temporary dies.
    Want& sym(int v)
    {
        e.sym = v;
        return *this;
    }
    Want& mods(int v)
    {
        e.mods = v;
        return *this;
    }
    Want& cp(std::uint32_t v)
    {
        e.codepoint = v;
        return *this;
    }
    Want& at(int x, int y)
    {
        e.x = x;
        e.y = y;
        return *this;
    }
    Want& rel(int dx, int dy)
    {
        e.dx = dx;
        e.dy = dy;
        return *this;
    }
    Want& button(int v)
    {
        e.button = v;
        return *this;
    }
    // Pad kinds share these three fields. For a hat, `axis` carries the hat's index and `value`
    // its position. A button record passes 0 for both and names its button through button(), as in
    // pad(0, 0, 0).button(7).
    Want& pad(int p, int axis, int value)
    {
        e.pad = p;
        e.axis = axis;
        e.value = value;
        return *this;
    }
    Want& size(int w, int h)
    {
        e.width = w;
        e.height = h;
        return *this;
    }
    Want& gained(bool g)
    {
        e.gained = g;
        return *this;
    }
};

// Expected and received records are compared as strings, so both sides go through str and a
// failing EXPECT_EQ prints them in readable form.
std::vector<std::string> strs(const std::vector<Want>& wants)
{
    std::vector<std::string> out;
    for (const Want& w : wants)
        out.push_back(str(w.e));
    return out;
}

// Polling does two jobs: it returns the records, and it brings the state behind keyHeld,
// modifiers, mouseX and the pad functions up to date. Tests that want only the second ignore the
// result.
std::vector<std::string> drain()
{
    std::vector<std::string> out;
    InputEvent e;
    while (poll(e)) {
        // When poll returns true it must have described something; events it skips must not come
        // out as empty records.
        EXPECT_NE(e.kind, Kind::none);
        out.push_back(str(e));
    }
    return out;
}

// Draining the way procEvent clients do; the layer sees every event all the same.
int drain_with_procevent()
{
    // The count includes events that procEvent reports with type 0, since it returns true for
    // those as well. It can therefore be larger than the number of described events.
    int count = 0;
    qel::event::Event ev{};
    while (ev.procEvent())
        ++count;
    return count;
}

// Lets one table of steps run through both ways of draining, which must leave the layer in the
// same state.
enum class Drain { poll, procevent };

void drain_by(Drain how)
{
    if (how == Drain::poll)
        drain();
    else
        drain_with_procevent();
}

const char* name_of(Drain how)
{
    return how == Drain::poll ? "drained with poll" : "drained with procEvent";
}

// A window under the dummy driver, its queue empty.
class Input : public ::testing::Test {
protected:
    // Each test gets its own start of SDL and its own window, so no keys, buttons or queued events
    // carry over from the test before.
    void SetUp() override
    {
        ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
        framebuffer_ = qel::system::init_surface(32, 32);
        // Whatever opening the window queued is thrown away, so that the first drain of a test
        // returns just what the test pushed.
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    // The order matters. Replay and recording end while SDL still runs, the surface goes before
    // SDL stops, and the files are removed last, because stopRecording may still write one of
    // them. GoogleTest calls this even when SetUp was skipped or failed.
    void TearDown() override
    {
        stopReplay();
        stopRecording();
        delete framebuffer_;
        qel::system::stop_system();
        for (const std::string& file : files_)
            std::remove(file.c_str());
    }

    // A file name in the temporary folder, removed after the test.
    std::string temp_file(const std::string& name)
    {
        // An empty TMPDIR counts as unset. With process id 1234 and no TMPDIR, "run.rec" becomes
        // /tmp/qel-input-test-1234-run.rec, and the process id keeps two runs at the same time
        // from sharing files.
        const char* base = std::getenv("TMPDIR");
        std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qel-input-test-" +
                           std::to_string(getpid()) + "-" + name;
        // The name is noted whether or not a file is ever made under it. Removing a missing file
        // in TearDown fails quietly, which does no harm. No file is created here, and some tests
        // rely on that.
        files_.push_back(path);
        return path;
    }

    // Stays null when SetUp ends before the window is opened, as in a skipped VirtualPads test;
    // TearDown's delete then does nothing.
    qel::video::Surface* framebuffer_ = nullptr;
    std::vector<std::string> files_;
};

// ---- every kind, every field -------------------------------------------------------------

TEST_F(Input, EveryKindComesWithItsFields)
{
    SCOPED_TRACE(qeltest::sdl_implementation());
    // The rows share one window and run in order, so anything a row left pending would spoil the
    // next one. The surrogate rows follow UTF-16: 0xD83D gives 0x3D << 10 = 0xF400, 0xDE00 gives
    // 0x200, and with 0x10000 added the text is 0x1F600. A high half waits across a key without
    // text, but is dropped when an ordinary character follows.
    const struct {
        const char* what;
        std::vector<SDL_Event> pushed;
        std::vector<Want> want;
    } table[] = {
        {"a key with Shift, and its text",
         {down(SDLK_a, KMOD_LSHIFT, 'A')},
         {Want(Kind::key_down).sym(SDLK_a).mods(KMOD_LSHIFT), Want(Kind::text).cp('A').sym(SDLK_a).mods(KMOD_LSHIFT)}},
        {"a key going up", {up(SDLK_a, KMOD_RCTRL)}, {Want(Kind::key_up).sym(SDLK_a).mods(KMOD_RCTRL)}},
        {"a key without text", {down(SDLK_LEFT)}, {Want(Kind::key_down).sym(SDLK_LEFT)}},
        {"control characters and delete give no text",
         {down(SDLK_RETURN, 0, '\r'), down(SDLK_BACKSPACE, 0, 8), down(SDLK_DELETE, 0, 127), down(SDLK_SPACE, 0, ' ')},
         {Want(Kind::key_down).sym(SDLK_RETURN), Want(Kind::key_down).sym(SDLK_BACKSPACE),
          Want(Kind::key_down).sym(SDLK_DELETE), Want(Kind::key_down).sym(SDLK_SPACE),
          Want(Kind::text).cp(' ').sym(SDLK_SPACE)}},
        {"a letter of another layout",
         {down(SDLK_e, KMOD_MODE, 0xE9)},
         {Want(Kind::key_down).sym(SDLK_e).mods(KMOD_MODE), Want(Kind::text).cp(0xE9).sym(SDLK_e).mods(KMOD_MODE)}},
        {"a surrogate pair as text without keys",
         {down(0, 0, 0xD83D), down(0, 0, 0xDE00)},
         {Want(Kind::text).cp(0x1F600)}},
        {"a surrogate pair on a key, a key without text between",
         {down(SDLK_x, 0, 0xD834), down(SDLK_LSHIFT, KMOD_LSHIFT, 0), down(SDLK_x, 0, 0xDD1E)},
         {Want(Kind::key_down).sym(SDLK_x), Want(Kind::key_down).sym(SDLK_LSHIFT).mods(KMOD_LSHIFT),
          Want(Kind::key_down).sym(SDLK_x), Want(Kind::text).cp(0x1D11E).sym(SDLK_x)}},
        {"unpaired surrogates give nothing",
         {down(0, 0, 0xDE00), down(0, 0, 0xD83D), down(0, 0, 'x'), down(0, 0, 0xDC00)},
         {Want(Kind::text).cp('x')}},
        {"keys outside SDL's range and the unknown key",
         {down(SDLK_LAST), up(SDLK_LAST), down(0), up(0), down(-1, 0, 'q')},
         {}},
        {"mouse motion",
         {motion_event(10, 7, 3, -2), motion_event(65535, 0, -32768, 32767)},
         {Want(Kind::mouse_move).at(10, 7).rel(3, -2), Want(Kind::mouse_move).at(65535, 0).rel(-32768, 32767)}},
        {"mouse buttons",
         {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 6),
          button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 65535, 1),
          button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 0, 0)},
         {Want(Kind::mouse_down).button(1).at(5, 6), Want(Kind::mouse_up).button(3).at(65535, 1),
          Want(Kind::mouse_down).button(2)}},
        {"the wheel's buttons",
         {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 1, 2),
          button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELUP, 1, 2),
          button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELDOWN, 3, 4),
          button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELDOWN, 3, 4)},
         {Want(Kind::wheel).at(1, 2).rel(0, 1), Want(Kind::wheel).at(3, 4).rel(0, -1)}},
        {"pad events",
         {joy_axis_event(1, 2, -32768), joy_axis_event(0, 0, 32767), joy_button_event(SDL_JOYBUTTONDOWN, 0, 7),
          joy_button_event(SDL_JOYBUTTONUP, 3, 0), joy_hat_event(0, 1, SDL_HAT_LEFTUP)},
         {Want(Kind::pad_axis).pad(1, 2, -32768), Want(Kind::pad_axis).pad(0, 0, 32767),
          Want(Kind::pad_button_down).pad(0, 0, 0).button(7), Want(Kind::pad_button_up).pad(3, 0, 0),
          Want(Kind::pad_hat).pad(0, 1, SDL_HAT_LEFTUP)}},
        {"resize", {resize_event(800, 600)}, {Want(Kind::resize).size(800, 600)}},
        {"keyboard focus gained and lost; mouse focus and iconifying are not focus",
         {active_event(1, SDL_APPINPUTFOCUS), active_event(0, SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS),
          active_event(1, SDL_APPMOUSEFOCUS), active_event(0, SDL_APPACTIVE)},
         {Want(Kind::focus).gained(true), Want(Kind::focus).gained(false)}},
        {"quit", {sdl_event(SDL_QUIT)}, {Want(Kind::quit)}},
        {"kinds the layer does not describe are skipped",
         {sdl_event(SDL_USEREVENT), sdl_event(SDL_VIDEOEXPOSE), sdl_event(SDL_JOYBALLMOTION), sdl_event(SDL_QUIT)},
         {Want(Kind::quit)}},
    };
    // Each row is pushed whole and then drained whole, so the order of records within a row is
    // checked as well as their fields.
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        push(row.pushed);
        EXPECT_EQ(drain(), strs(row.want));
    }
    // After the last row the queue is empty and no text is waiting behind a key_down, so poll must
    // say false.
    InputEvent e;
    EXPECT_FALSE(poll(e)) << "nothing is pending";
}

// ---- keys across frames ------------------------------------------------------------------

TEST_F(Input, HeldPressedAndReleasedAcrossFrames)
{
    SCOPED_TRACE(qeltest::sdl_implementation());
    // SDLK_SPACE appears in no frame. It is there to show that a key nobody touched stays false in
    // all three answers.
    const int watched[] = {SDLK_a, SDLK_b, SDLK_LEFT, SDLK_SPACE};
    const struct {
        const char* what;
        std::vector<SDL_Event> pushed;
        // `held` is the state at the end of the frame, while `pressed` and `released` tell what
        // happened during it. That is why a tap of left is in the last two sets but not in the
        // first, and why b, let go and pressed again, is in all three.
        std::set<int> held, pressed, released;
    } frames[] = {
        {"a goes down", {down(SDLK_a)}, {SDLK_a}, {SDLK_a}, {}},
        {"nothing happens", {}, {SDLK_a}, {}, {}},
        {"a repeats", {down(SDLK_a), down(SDLK_a)}, {SDLK_a}, {}, {}},
        {"a up, b down", {up(SDLK_a), down(SDLK_b)}, {SDLK_b}, {SDLK_b}, {SDLK_a}},
        {"a tap of left within the frame", {down(SDLK_LEFT), up(SDLK_LEFT)}, {SDLK_b}, {SDLK_LEFT}, {SDLK_LEFT}},
        {"b let go and pressed again", {up(SDLK_b), down(SDLK_b)}, {SDLK_b}, {SDLK_b}, {SDLK_b}},
        {"b up", {up(SDLK_b)}, {}, {}, {SDLK_b}},
        {"quiet again", {}, {}, {}, {}},
    };
    // Both passes use the same window without a restart. The table ends with nothing held and a
    // quiet frame that clears the released flag, so the second pass starts as the first did.
    for (Drain how : {Drain::poll, Drain::procevent}) {
        SCOPED_TRACE(name_of(how));
        for (const auto& frame : frames) {
            SCOPED_TRACE(frame.what);
            // Must come before the push. It ends the previous frame's pressed and released answers
            // but keeps what is held; called after the drain, it would wipe the answers that are
            // about to be checked.
            beginFrame();
            push(frame.pushed);
            drain_by(how);
            for (int sym : watched) {
                // The sets hold the symbols for which the answer is true, so a count of 1 means
                // yes and 0 means no, and each watched key is checked in every frame.
                EXPECT_EQ(keyHeld(sym), frame.held.count(sym) == 1) << "held " << sym;
                EXPECT_EQ(keyPressed(sym), frame.pressed.count(sym) == 1) << "pressed " << sym;
                EXPECT_EQ(keyReleased(sym), frame.released.count(sym) == 1) << "released " << sym;
            }
        }
    }
    // Symbols SDL does not have answer false, whatever is held.
    push({down(SDLK_a), down(SDLK_LAST - 1)});
    drain();
    // SDLK_LAST - 1 is the highest symbol inside the range. It must be tracked, while SDLK_LAST
    // itself, in the loop below, must not.
    EXPECT_TRUE(keyHeld(SDLK_LAST - 1));
    for (int sym : {INT_MIN, -1, 0, static_cast<int>(SDLK_LAST), 100000, INT_MAX}) {
        EXPECT_FALSE(keyHeld(sym)) << sym;
        EXPECT_FALSE(keyPressed(sym)) << sym;
        EXPECT_FALSE(keyReleased(sym)) << sym;
    }
}

// The modifiers are taken from the key event itself, not worked out from which modifier keys went
// down: the second step reports control although no control key event came before it. Mouse events
// leave the modifiers as they were, and a key event leaves the mouse as it was.
TEST_F(Input, ModifiersAndTheMouseFollowTheEvents)
{
    SCOPED_TRACE(qeltest::sdl_implementation());
    const struct {
        const char* what;
        SDL_Event event;
        int mods, x, y;
        // Button n is bit n - 1: left (1) gives 1, right (3) gives 4, both together 5, and the
        // extra button 7 gives 64. Wheel buttons move the position but set no bit, because a notch
        // of the wheel is not something held.
        std::uint32_t buttons;
    } steps[] = {
        {"left shift down", down(SDLK_LSHIFT, KMOD_LSHIFT), KMOD_LSHIFT, 0, 0, 0},
        {"a with shift and control", down(SDLK_a, KMOD_LSHIFT | KMOD_LCTRL), KMOD_LSHIFT | KMOD_LCTRL, 0, 0, 0},
        {"shift up", up(SDLK_LSHIFT, KMOD_LCTRL), KMOD_LCTRL, 0, 0, 0},
        {"motion", motion_event(40, 30, 40, 30), KMOD_LCTRL, 40, 30, 0},
        {"left button down", button_event(SDL_MOUSEBUTTONDOWN, 1, 41, 31), KMOD_LCTRL, 41, 31, 1},
        {"right button down", button_event(SDL_MOUSEBUTTONDOWN, 3, 42, 32), KMOD_LCTRL, 42, 32, 5},
        {"the wheel holds nothing", button_event(SDL_MOUSEBUTTONDOWN, 4, 50, 51), KMOD_LCTRL, 50, 51, 5},
        {"left button up", button_event(SDL_MOUSEBUTTONUP, 1, 52, 53), KMOD_LCTRL, 52, 53, 4},
        {"an extra button", button_event(SDL_MOUSEBUTTONDOWN, 7, 54, 55), KMOD_LCTRL, 54, 55, 4 | 64},
        {"right button up", button_event(SDL_MOUSEBUTTONUP, 3, 56, 57), KMOD_LCTRL, 56, 57, 64},
        {"control up", up(SDLK_LCTRL, KMOD_NONE), 0, 56, 57, 64},
        {"the extra button up", button_event(SDL_MOUSEBUTTONUP, 7, 0, 0), 0, 0, 0, 0},
    };
    // The last step puts modifiers, position and buttons back to 0. The second pass needs this,
    // since its first step expects the mouse at 0, 0 with no button down.
    for (Drain how : {Drain::poll, Drain::procevent}) {
        SCOPED_TRACE(name_of(how));
        EXPECT_EQ(modifiers(), 0);
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            push({step.event});
            drain_by(how);
            EXPECT_EQ(modifiers(), step.mods);
            EXPECT_EQ(mouseX(), step.x);
            EXPECT_EQ(mouseY(), step.y);
            EXPECT_EQ(mouseButtons(), step.buttons);
        }
    }
}

// A new start-up of SDL starts the layer afresh.
TEST_F(Input, ANewStartUpHoldsNothing)
{
    push({down(SDLK_a, KMOD_LALT), button_event(SDL_MOUSEBUTTONDOWN, 1, 9, 9)});
    drain();
    // Shows that the state really was set; without it the checks after the restart would also pass
    // if the events had never arrived.
    ASSERT_TRUE(keyHeld(SDLK_a));
    // Nothing is released before the stop, so the cleared answers below can only come from the
    // restart and not from key_up or button events.
    qel::system::stop_system();
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    EXPECT_FALSE(keyHeld(SDLK_a));
    EXPECT_FALSE(keyPressed(SDLK_a));
    EXPECT_EQ(modifiers(), 0);
    EXPECT_EQ(mouseX(), 0);
    EXPECT_EQ(mouseButtons(), 0u);
}

// ---- pads ------------------------------------------------------------------------------

const int kBadIndices[] = {INT_MIN, -1, 256, 1000, INT_MAX};

// Indices past what exists answer nothing, on any SDL and whatever pads there are.
void expect_nothing_beyond(int pads)
{
    // The list is completed with `pads` itself, the first index past the valid ones 0 to pads - 1,
    // which is where an off-by-one would show. The fixed entries add negative numbers, the int
    // limits, and 256, which does not fit the Uint8 pad number in an SDL event.
    std::vector<int> indices(std::begin(kBadIndices), std::end(kBadIndices));
    indices.push_back(pads);
    for (int pad : indices) {
        EXPECT_EQ(padName(pad), "") << pad;
        EXPECT_EQ(padAxes(pad) + padButtons(pad) + padHats(pad), 0) << pad;
        // Controls 0 and 1 would be valid on many real pads, so a pad index that wrongly reached
        // an existing pad could be noticed here.
        for (int i : {0, 1, -1, INT_MAX}) {
            EXPECT_EQ(padAxis(pad, i), 0) << pad << " " << i;
            EXPECT_FALSE(padButton(pad, i)) << pad << " " << i;
            EXPECT_EQ(padHat(pad, i), 0) << pad << " " << i;
        }
    }
}

// Starting SDL through the fixture leaves the joystick service off, and the first padCount turns
// it on. The number of pads depends on the machine, so the test takes it as it comes and checks
// what lies beyond it.
TEST_F(Input, PadQuestionsOpenTheJoystickServiceAndNonexistentPadsAnswerNothing)
{
    SCOPED_TRACE(qeltest::sdl_implementation());
    // Makes sure that the service seen running below was started by padCount.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    const int pads = padCount();
    EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    EXPECT_EQ(pads, SDL_NumJoysticks());
    expect_nothing_beyond(pads);
    // Pad events for pads the layer does not have are delivered and change nothing.
    push({joy_axis_event(static_cast<Uint8>(pads), 0, 1000),
          joy_button_event(SDL_JOYBUTTONDOWN, static_cast<Uint8>(pads), 0)});
    // Both events come out of poll even though their pad number equals the count and so names no
    // pad. The state functions must still answer nothing afterwards.
    EXPECT_EQ(drain().size(), 2u);
    expect_nothing_beyond(pads);
}

// Before SDL runs there are no pads, and asking does not start SDL.
TEST(InputWithoutSdl, NoPadsAndNothingStarted)
{
    // This test does without the fixture and relies on SDL not running, which holds after the
    // other tests because TearDown stops it. In this state padCount must answer 0 without starting
    // the joystick service, unlike after a start of SDL.
    EXPECT_EQ(padCount(), 0);
    EXPECT_EQ(padName(0), "");
    EXPECT_EQ(padAxis(0, 0), 0);
    // Checked after the pad questions, to show that none of them started any part of SDL.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    InputEvent e;
    EXPECT_FALSE(poll(e));
}

// Virtual pads, attached before the layer starts the joystick service.
class VirtualPads : public Input {
protected:
    // GTEST_SKIP returns from this function, so on classic SDL neither SDL nor the window is
    // started, and the test body does not run. TearDown still does.
    void SetUp() override
    {
        if (!qeltest::sdl_is_compat())
            GTEST_SKIP() << "classic SDL 1.2 has no virtual joysticks (running on " << qeltest::sdl_implementation()
                         << "); this test runs on sdl12-compat";
        // Under the dummy driver no window has focus; SDL2 would drop pad input without this.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        // Comes after the environment variable is set, so that SDL finds it from its first start
        // on.
        Input::SetUp();
        ASSERT_TRUE(sdl2_.load()) << "SDL2's virtual joystick calls not found";
    }

    // Attaches a virtual pad with the given numbers of controls and opens it. The returned handle
    // is what set_axis, set_button and set_hat take. Call this before the first padCount, which
    // starts the layer's joystick service. Failure is reported with EXPECT, since ASSERT cannot be
    // used in a function that returns a value; callers check for null.
    void* attach(int axes, int buttons, int hats)
    {
        const int device = sdl2_.attach(qeltest::kUnknownPadType, axes, buttons, hats);
        EXPECT_GE(device, 0) << sdl2_.error();
        // Opening is tried only with a valid device index; a failed attach goes on as null and
        // shows up in the check below.
        void* pad = device >= 0 ? sdl2_.open(device) : nullptr;
        EXPECT_NE(pad, nullptr) << sdl2_.error();
        return pad;
    }

    qeltest::Sdl2Pads sdl2_;
};

// Changes made to several pad controls at once may arrive in any order, so both the expected and
// the received list are sorted. The comparison still catches missing, extra and doubled records.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// The two pads have different numbers of controls, so an answer taken from the wrong pad shows.
// Each round sets controls through SDL2, drains the events and then asks the layer, because the
// state follows only when events are drained.
TEST_F(VirtualPads, AxesButtonsHatsAndNamesOfTwoPads)
{
    void* first = attach(3, 4, 2);
    void* second = attach(1, 0, 0);
    ASSERT_TRUE(first && second);
    // The first question to the layer, which opens its pads; it must come after both pads are
    // attached. The test stops here if the count is wrong, since the checks below use indices 0
    // and 1.
    ASSERT_EQ(padCount(), 2);
    for (int pad = 0; pad < 2; ++pad) {
        // The same name is compared along two paths, SDL 1.2's own call and SDL2's, so the order
        // of the layer's pads is checked too.
        EXPECT_EQ(padName(pad), SDL_JoystickName(pad));
        EXPECT_EQ(padName(pad), sdl2_.name(pad == 0 ? first : second));
        EXPECT_NE(padName(pad), "");
    }
    EXPECT_EQ(padAxes(0), 3);
    EXPECT_EQ(padButtons(0), 4);
    EXPECT_EQ(padHats(0), 2);
    EXPECT_EQ(padAxes(1), 1);
    EXPECT_EQ(padButtons(1), 0);
    EXPECT_EQ(padHats(1), 0);
    drain(); // whatever opening the pads sent

    sdl2_.set_axis(first, 1, -20000);
    sdl2_.set_button(first, 2, 1);
    sdl2_.set_hat(first, 1, SDL_HAT_RIGHTDOWN);
    sdl2_.set_axis(second, 0, 32767);
    EXPECT_EQ(sorted(drain()),
              sorted(strs({Want(Kind::pad_axis).pad(0, 1, -20000), Want(Kind::pad_button_down).pad(0, 0, 0).button(2),
                           Want(Kind::pad_hat).pad(0, 1, SDL_HAT_RIGHTDOWN), Want(Kind::pad_axis).pad(1, 0, 32767)})));
    // Controls that were not touched are checked beside those that were, so that a value stored
    // under a neighbouring index would be seen.
    EXPECT_EQ(padAxis(0, 0), 0);
    EXPECT_EQ(padAxis(0, 1), -20000);
    EXPECT_EQ(padAxis(1, 0), 32767);
    EXPECT_TRUE(padButton(0, 2));
    EXPECT_FALSE(padButton(0, 1));
    EXPECT_EQ(padHat(0, 1), SDL_HAT_RIGHTDOWN);
    EXPECT_EQ(padHat(0, 0), SDL_HAT_CENTERED);

    // Takes back the first pad's changes. The second pad's axis is left at 32767, and no record
    // for it may come again.
    sdl2_.set_button(first, 2, 0);
    sdl2_.set_axis(first, 1, 0);
    sdl2_.set_hat(first, 1, SDL_HAT_CENTERED);
    EXPECT_EQ(sorted(drain()),
              sorted(strs({Want(Kind::pad_axis).pad(0, 1, 0), Want(Kind::pad_button_up).pad(0, 0, 0).button(2),
                           Want(Kind::pad_hat).pad(0, 1, SDL_HAT_CENTERED)})));
    EXPECT_FALSE(padButton(0, 2));
    EXPECT_EQ(padAxis(0, 1), 0);
    EXPECT_EQ(padHat(0, 1), 0);

    // Out of range: controls past each pad's own counts, and pads past the two.
    for (int i : {-1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(padAxis(0, i), 0);
        EXPECT_FALSE(padButton(0, i));
        EXPECT_EQ(padHat(0, i), 0);
    }
    // Button 3 is the last of the four. With it held, asking for button 4 must still give false,
    // so a read one past the end cannot pass by luck. The questions below do the same for axis 3
    // of three, hat 2 of two, and the pad that has no buttons at all.
    sdl2_.set_button(first, 3, 1);
    drain();
    EXPECT_TRUE(padButton(0, 3));
    EXPECT_FALSE(padButton(0, 4));
    EXPECT_FALSE(padButton(1, 0));
    EXPECT_EQ(padAxis(0, 3), 0);
    EXPECT_EQ(padAxis(1, 1), 0);
    EXPECT_EQ(padHat(0, 2), 0);
    expect_nothing_beyond(2);
}

// The layer's pads take procEvent's events too.
TEST_F(VirtualPads, StateFollowsProcEventDraining)
{
    void* pad = attach(2, 2, 1);
    ASSERT_NE(pad, nullptr);
    // Besides checking the count, this opens the layer's pads, without which the events below
    // would have no pad to change.
    ASSERT_EQ(padCount(), 1);
    sdl2_.set_axis(pad, 0, 12345);
    sdl2_.set_button(pad, 1, 1);
    sdl2_.set_hat(pad, 0, SDL_HAT_UP);
    // At least three, not exactly three: the queue was not emptied after the pads were opened, and
    // opening them may have sent events of its own.
    EXPECT_GE(drain_with_procevent(), 3);
    EXPECT_EQ(padAxis(0, 0), 12345);
    EXPECT_TRUE(padButton(0, 1));
    EXPECT_EQ(padHat(0, 0), SDL_HAT_UP);
}

// ---- recording and replay ----------------------------------------------------------------

// Everything a game could ask in a frame, and what it got.
struct FrameSeen {
    std::vector<std::string> events;
    std::string state;
    // Needed by EXPECT_EQ, which compares whole frames. The operator<< below is what it uses to
    // print them when they differ.
    bool operator==(const FrameSeen& o) const { return events == o.events && state == o.state; }
};

std::ostream& operator<<(std::ostream& out, const FrameSeen& f)
{
    out << "state {" << f.state << "} events {";
    for (const std::string& e : f.events)
        out << e << "; ";
    return out << "}";
}

std::string state_now()
{
    // For each symbol the three digits are held, pressed and released, so "97:110" means that a
    // went down in this frame and is still down. The frame number is part of the string, so a
    // replay that counts frames differently fails even if its events match.
    std::ostringstream out;
    for (int sym : {SDLK_a, SDLK_b, SDLK_q, SDLK_LEFT, SDLK_LSHIFT})
        out << sym << ":" << keyHeld(sym) << keyPressed(sym) << keyReleased(sym) << " ";
    out << "mods " << modifiers() << " mouse " << mouseX() << "," << mouseY() << " buttons " << mouseButtons()
        << " pads " << padCount() << " frame " << frame();
    return out.str();
}

// A scripted run: frame by frame, what arrives. One frame holds more events than SDL's
// queue (127 or 128), to be replayed in parts as the queue drains.
std::vector<std::vector<SDL_Event>> script()
{
    // Entry i is played after the (i + 1)th beginFrame, so the first entry is frame 1; frame 0 is
    // what comes before any beginFrame. Empty entries are frames without events, which a replay
    // must keep in place. A key and a button stay down over several frames, so the held state has
    // to carry across them.
    std::vector<std::vector<SDL_Event>> frames = {
        {down(SDLK_a, KMOD_LSHIFT, 'A'), motion_event(10, 11, 3, 4)},
        {},
        {up(SDLK_a), down(SDLK_LEFT), button_event(SDL_MOUSEBUTTONDOWN, 1, 12, 13)},
        {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELDOWN, 12, 13),
         button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELDOWN, 12, 13), joy_axis_event(0, 1, -5),
         joy_hat_event(0, 0, SDL_HAT_DOWN), joy_button_event(SDL_JOYBUTTONDOWN, 0, 3)},
        {down(0, 0, 0xD83D), down(0, 0, 0xDE03), down(SDLK_b), up(SDLK_b), resize_event(300, 200),
         active_event(0, SDL_APPINPUTFOCUS)},
        {},
        {},
        {up(SDLK_LEFT), button_event(SDL_MOUSEBUTTONUP, 1, 14, 15), active_event(1, SDL_APPINPUTFOCUS)},
        {sdl_event(SDL_QUIT)},
    };
    std::vector<SDL_Event> many;
    // Each motion has its own position, from 0, 300 to 299, 1, so a lost, doubled or swapped event
    // shows in the comparison.
    for (int i = 0; i < 300; ++i)
        many.push_back(motion_event(static_cast<Uint16>(i), static_cast<Uint16>(300 - i), 1, -1));
    // Goes in at index 6, between the two empty entries, and so becomes frame 7. The quiet frames
    // on both sides would show any event that slipped out of its frame.
    frames.insert(frames.begin() + 6, many);
    return frames;
}

// Pushes `events` in parts that fit SDL's queue, draining after each with poll.
std::vector<std::string> push_and_drain(const std::vector<SDL_Event>& events)
{
    std::vector<std::string> got;
    // Parts of 100 stay below the queue's limit: 300 events go as 0-99, 100-199 and 200-299. The
    // min cuts a shorter last part to size, so a frame with 3 events is pushed as those 3. An
    // empty frame pushes nothing and returns an empty list.
    for (std::size_t at = 0; at < events.size(); at += 100) {
        push(std::vector<SDL_Event>(events.begin() + at, events.begin() + std::min(events.size(), at + 100)));
        const std::vector<std::string> part = drain();
        got.insert(got.end(), part.begin(), part.end());
    }
    return got;
}

// The same script is seen twice, once live while recording and once from the file. Each frame's
// records and state are kept as a FrameSeen, and the two lists must be equal.
TEST_F(Input, ARecordedRunReplaysFrameByFrame)
{
    SCOPED_TRACE(qeltest::sdl_implementation());
    const std::string file = temp_file("run.rec");
    // Held before the recording starts: part of its first frame's state.
    push({down(SDLK_q, KMOD_RALT), motion_event(7, 8, 7, 8)});
    drain();
    ASSERT_TRUE(startRecording(file));
    EXPECT_TRUE(recording());
    EXPECT_EQ(frame(), 0);
    std::vector<FrameSeen> recorded;
    // Entry 0 is the state at the start of the recording, before any beginFrame, so the index in
    // the list equals the frame number.
    recorded.push_back({{}, state_now()});
    for (const std::vector<SDL_Event>& events : script()) {
        beginFrame();
        FrameSeen seen;
        seen.events = push_and_drain(events);
        // Taken after the drain and before the next beginFrame, the only time when this frame's
        // pressed and released answers are complete. The replay below reads its state at the same
        // point.
        seen.state = state_now();
        recorded.push_back(seen);
    }
    stopRecording();
    EXPECT_FALSE(recording());

    // Different state and real input waiting in the queue: the replay ignores both.
    push({up(SDLK_q), motion_event(99, 99, 1, 1), down(SDLK_b)});
    // Leaves b held, q up and the mouse at 99, 99, all different from the start of the recording.
    // If startReplay did not put the recorded state in place, the comparison of frame 0 would
    // fail.
    drain();
    push({down(SDLK_z, 0, 'z')});
    ASSERT_TRUE(startReplay(file));
    EXPECT_TRUE(replaying());
    std::vector<FrameSeen> replayed;
    replayed.push_back({{}, state_now()});
    // Starts at 1 because frame 0 was taken right after startReplay. Each pass makes one
    // beginFrame, as the recording did.
    for (std::size_t f = 1; f < recorded.size(); ++f) {
        // Real input fills SDL's queue before the frame starts: it is skipped, and the
        // frame's events get in as the queue drains.
        SDL_Event noise = f % 2 ? down(SDLK_z, 0, 'z') : button_event(SDL_MOUSEBUTTONDOWN, 2, 1, 1);
        // Pushes until SDL refuses, so that beginFrame finds no free place in the queue and cannot
        // put the whole frame in at once. The noise is a key with text in odd frames and a mouse
        // button in even ones.
        while (SDL_PushEvent(&noise) == 0) {
        }
        beginFrame();
        EXPECT_TRUE(replaying()) << "frame " << f;
        FrameSeen seen;
        // A single drain must return the complete frame, including the one with 300 events, while
        // dropping the noise that was in front of it.
        seen.events = drain();
        seen.state = state_now();
        replayed.push_back(seen);
    }
    // The lengths must agree before the loop indexes both lists.
    ASSERT_EQ(replayed.size(), recorded.size());
    for (std::size_t f = 0; f < recorded.size(); ++f)
        EXPECT_EQ(replayed[f], recorded[f]) << "frame " << f;

    // The frame after the last recorded one: the replay is over and real input arrives.
    beginFrame();
    EXPECT_FALSE(replaying());
    push({down(SDLK_z)});
    // Just the z pushed after the replay ended may arrive. Noise from earlier frames would show up
    // here if a drain had left some of it behind.
    EXPECT_EQ(drain(), strs({Want(Kind::key_down).sym(SDLK_z)}));
    EXPECT_FALSE(keyHeld(SDLK_q)) << "SDL's own state after the replay: nothing held";
}

// A replay reaches procEvent clients the same way: the same events in the same frames,
// the same state; real input comes out as type 0.
TEST_F(Input, AReplayReachesProcEvent)
{
    const std::string file = temp_file("procevent.rec");
    ASSERT_TRUE(startRecording(file));
    std::vector<std::string> states;
    std::vector<int> counts;
    for (const std::vector<SDL_Event>& events : script()) {
        // Here the states are kept from frame 1 on, so states[f] belongs to frame f + 1, which is
        // also the number in the trace message.
        beginFrame();
        counts.push_back(static_cast<int>(push_and_drain(events).size()));
        states.push_back(state_now());
    }
    stopRecording();

    ASSERT_TRUE(startReplay(file));
    for (std::size_t f = 0; f < states.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        beginFrame();
        // The key goes in after beginFrame, so real input is waiting in the queue in each replayed
        // frame, even in those where the recording has no events.
        push({down(SDLK_z)});
        qel::event::Event ev{};
        int undescribed = 0;
        while (ev.procEvent()) {
            if (ev.type == qel::event::QEL_EVENT_KEYDOWN && ev.sym == SDLK_z)
                ADD_FAILURE() << "real input reached procEvent during the replay";
            // Real input is not swallowed: procEvent still returns true for it, but with type 0
            // and thus nothing to act on.
            undescribed += ev.type == 0;
        }
        // A lower bound, since events from the script may have type 0 as well.
        EXPECT_GE(undescribed, 1); // the z at least
        EXPECT_EQ(state_now(), states[f]);
    }
    // One beginFrame more than was recorded is what ends a replay; during the last recorded frame
    // it is still running.
    beginFrame();
    EXPECT_FALSE(replaying());
}

// ---- the file ----------------------------------------------------------------------------

std::string read_text(const std::string& path)
{
    // Binary mode keeps the bytes as they are, which matters for the checksum and the line feeds.
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::string& path, const std::string& text)
{
    // The stream is a temporary that closes at the end of this statement, so the contents are in
    // the file when the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// The end line a body needs, with its CRC-32 computed by zlib.
std::string sealed(const std::string& body, long frames, long events)
{
    char end[64];
    // The checksum covers the body alone, up to and including its last line feed, and not the end
    // line that carries it.
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    // The checksum is padded to eight digits, so the field has a fixed width. The damaged files
    // below count on this when they replace the eight characters before the final line feed.
    std::snprintf(end, sizeof end, "end %ld %ld %08lx\n", frames, events, crc);
    return body + end;
}

TEST_F(Input, TheFileIsAsDocumented)
{
    // padCount also starts the joystick service. Only with no pads can the file contain the line
    // "pads 0" that is expected below.
    if (padCount() != 0)
        GTEST_SKIP() << "this machine has joysticks, which the recording would list";
    const std::string file = temp_file("format.rec");
    push({down(SDLK_a), motion_event(3, 4, 3, 4), button_event(SDL_MOUSEBUTTONDOWN, 3, 3, 4),
          down(SDLK_RSHIFT, KMOD_RSHIFT)});
    drain();
    // What was drained before this becomes the head of the file: mouse at 3, 4 with button 3 as
    // bit value 4, modifiers 2 for right shift, and the two held keys in ascending order, 97 and
    // 303.
    ASSERT_TRUE(startRecording(file));
    beginFrame();
    push({down(SDLK_b, KMOD_RSHIFT, 'B'), joy_hat_event(2, 1, SDL_HAT_LEFT), resize_event(-1, 70000)});
    drain();
    // Two frames begin in a row, so frame 2 is empty. It has no line in the file, and quit is
    // written with frame number 3.
    beginFrame();
    beginFrame();
    push({sdl_event(SDL_QUIT), sdl_event(SDL_USEREVENT)});
    drain();
    stopRecording();
    const std::string body = "qel-input 1\n"
                             "mouse 3 4 4\n"
                             "mods 2\n"
                             "keys 2 97 303\n"
                             "pads 0\n"
                             "events\n"
                             "1 key_down 98 2 66\n"
                             "1 pad_hat 2 1 8\n"
                             "1 resize -1 70000\n"
                             "3 quit\n";
    // Four frames are counted, 0 to 3, and four events. The key and its character share one line
    // (98, modifiers 2, 66), and the user event leaves no line because the layer does not describe
    // it.
    EXPECT_EQ(read_text(file), sealed(body, 4, 4));
}

// Pads in the file: the state at the start names them, and a replay answers with them.
TEST_F(Input, AReplayAnswersWithTheRecordedPads)
{
    // The pad line gives the numbers of axes, buttons and hats and then the name, with a space
    // written as %20 and a percent sign as %25; a lone "-" is an empty name. No real pads are
    // needed, because the answers come from the file.
    const std::string file = temp_file("pads.rec");
    const std::string body = "qel-input 1\n"
                             "mouse 0 0 0\n"
                             "mods 0\n"
                             "keys 0\n"
                             "pads 2\n"
                             "pad 2 3 1 Stick%20One%25\n"
                             "axes -32768 77\n"
                             "buttons 0 1 0\n"
                             "hats 4\n"
                             "pad 0 0 0 -\n"
                             "axes\n"
                             "buttons\n"
                             "hats\n"
                             "events\n"
                             "1 pad_axis 0 1 -9\n"
                             "1 pad_button_up 0 1\n"
                             "1 pad_hat 0 0 0\n"
                             "1 pad_axis 1 0 5\n";
    // Two frames, 0 and 1. All four events belong to frame 1, so the state asked before the first
    // beginFrame is the one from the head of the file.
    write_text(file, sealed(body, 2, 4));
    ASSERT_TRUE(startReplay(file));
    ASSERT_EQ(padCount(), 2);
    EXPECT_EQ(padName(0), "Stick One%");
    EXPECT_EQ(padName(1), "");
    EXPECT_EQ(padAxes(0), 2);
    EXPECT_EQ(padButtons(0), 3);
    EXPECT_EQ(padHats(0), 1);
    EXPECT_EQ(padAxis(0, 0), -32768);
    EXPECT_EQ(padAxis(0, 1), 77);
    EXPECT_TRUE(padButton(0, 1));
    EXPECT_EQ(padHat(0, 0), SDL_HAT_DOWN);
    expect_nothing_beyond(2);
    beginFrame();
    // All four events are delivered, including the one for an axis that pad 1 does not have. That
    // one changes no state, as the last check of this group shows.
    EXPECT_EQ(drain().size(), 4u);
    EXPECT_EQ(padAxis(0, 1), -9);
    EXPECT_FALSE(padButton(0, 1));
    EXPECT_EQ(padHat(0, 0), 0);
    EXPECT_EQ(padAxis(1, 0), 0) << "pad 1 has no axes";
    beginFrame();
    EXPECT_FALSE(replaying());
    // Asked before SDL_NumJoysticks, because once the replay is over padCount is what makes sure
    // that the joystick service runs.
    const int real = padCount();
    EXPECT_EQ(real, SDL_NumJoysticks()) << "the real pads again";
}

// Closing the window still works during a replay: a real quit is the one real event let through.
TEST_F(Input, ARealQuitArrivesDuringAReplay)
{
    const std::string file = temp_file("quiet.rec");
    // Five frames without events, so the replay is still running in frame 1 and anything that
    // comes out there must be real input.
    write_text(file, sealed("qel-input 1\nmouse 0 0 0\nmods 0\nkeys 0\npads 0\nevents\n", 5, 0));
    ASSERT_TRUE(startReplay(file));
    beginFrame();
    push({down(SDLK_a, 0, 'a'), sdl_event(SDL_QUIT), motion_event(1, 1, 1, 1)});
    EXPECT_EQ(drain(), strs({Want(Kind::quit)}));
    EXPECT_FALSE(keyHeld(SDLK_a));
    // The quit is passed on without ending the replay; what to do with it is left to the program.
    EXPECT_TRUE(replaying());
}

TEST_F(Input, DamagedRecordingsAreRefused)
{
    SCOPED_TRACE(qeltest::sdl_implementation());
    const std::string head =
        "qel-input 1\nmouse 5 6 1\nmods 64\nkeys 1 97\npads 1\npad 1 2 1 P\naxes 3\nbuttons 0 1\nhats 0\nevents\n";
    const std::string events = "0 key_down 98 0 98\n2 mouse_move 1 2 3 4 0\n";
    // Event frames run from 0 to 2, hence a count of three frames.
    const std::string good = sealed(head + events, 3, 2);
    // Returns a changed body without an end line. Rows that seal it again have a correct checksum,
    // so the reader gets as far as the damaged line itself. The row with a changed digit keeps the
    // old end line instead, and so fails on the checksum.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string body = head + events;
        const std::size_t at = body.find(from);
        // Guards the table: if the text is no longer in the body, the message names it before
        // replace throws for the invalid position.
        EXPECT_NE(at, std::string::npos) << from;
        return body.replace(at, from.size(), to);
    };
    const struct {
        const char* what;
        std::string contents;
        const char* says;
    } table[] = {
        {"empty", "", "not a qel input recording"},
        {"not a recording", "P3\n1 1\n", "not a qel input recording"},
        {"another version", "qel-input 2\n" + good.substr(12), "recording version 2"},
        {"a version with a leading zero", "qel-input 01\n" + good.substr(12), "not a qel input recording"},
        {"no end line", head + events, "cut short"},
        {"no final line feed", good.substr(0, good.size() - 1), "cut short"},
        {"a changed digit", with("98 0 98", "99 0 98") + good.substr(good.find("end ")), "checksum"},
        {"bytes after the end line", good + "x\n", "cut short"},
        {"a bad checksum field", sealed(head + events, 3, 2).replace(good.size() - 9, 8, "0000000g"),
         "damaged end line"},
        {"no frames", sealed(head + events, 0, 2), "damaged end line"},
        {"fewer events than counted", sealed(head + events, 3, 3), "counts 3 events"},
        {"more events than counted", sealed(head + events, 3, 1), "counts 1 events"},
        {"an event past the last frame", sealed(head + events, 2, 2), "damaged at line 12"},
        {"frames out of order", sealed(head + "2 quit\n0 quit\n", 3, 2), "damaged at line 12"},
        {"an unknown kind", sealed(head + "0 jump 1\n", 3, 1), "damaged at line 11"},
        {"a field too many", sealed(head + "0 quit 1\n", 3, 1), "damaged at line 11"},
        {"a field too few", sealed(head + "0 key_up 98 0\n", 3, 1), "damaged at line 11"},
        {"a key symbol outside SDL's range", sealed(head + "0 key_up 323 0 0\n", 3, 1), "damaged at line 11"},
        {"an axis value out of range", sealed(head + "0 pad_axis 0 0 32768\n", 3, 1), "damaged at line 11"},
        {"a number with a plus sign", sealed(head + "0 pad_axis 0 0 +5\n", 3, 1), "damaged at line 11"},
        {"minus zero", sealed(head + "0 pad_axis 0 0 -0\n", 3, 1), "damaged at line 11"},
        {"a huge number", sealed(head + "0 resize 99999999999999999999 1\n", 3, 1), "damaged at line 11"},
        {"two spaces", sealed(head + "0  quit\n", 3, 1), "damaged at line 11"},
        {"carriage returns", sealed(head + "0 quit\r\n", 3, 1), "damaged at line 11"},
        {"keys not ascending", sealed(with("keys 1 97", "keys 2 97 97"), 3, 2), "damaged at line 4"},
        {"fewer keys than counted", sealed(with("keys 1 97", "keys 2 97"), 3, 2), "damaged at line 4"},
        {"too many pads", sealed(with("pads 1", "pads 257"), 3, 2), "damaged at line 5"},
        {"a pad missing", sealed(with("pads 1", "pads 2"), 3, 2), "damaged at line 10"},
        {"an axis missing", sealed(with("axes 3", "axes"), 3, 2), "damaged at line 7"},
        {"a button that is not 0 or 1", sealed(with("buttons 0 1", "buttons 0 2"), 3, 2), "damaged at line 8"},
        {"a broken name escape", sealed(with("1 P\n", "1 P%4\n"), 3, 2), "damaged at line 6"},
        {"a NUL in a name", sealed(with("1 P\n", "1 P%00\n"), 3, 2), "damaged at line 6"},
        {"the lines in another order", sealed(with("mods 64\nkeys 1 97\n", "keys 1 97\nmods 64\n"), 3, 2),
         "damaged at line 3"},
        {"no events line", sealed(with("events\n", ""), 3, 2), "damaged at line 10"},
        {"mouse buttons beyond 32 bits", sealed(with("mouse 5 6 1", "mouse 5 6 4294967296"), 3, 2),
         "damaged at line 2"},
    };
    const std::string file = temp_file("damaged.rec");
    // A recording in progress and held state: a refused replay changes neither.
    push({down(SDLK_LEFT, KMOD_LCTRL)});
    drain();
    ASSERT_TRUE(startRecording(temp_file("kept.rec")));
    write_text(file, good);
    // Shows that the unchanged file is accepted, so each refusal below is due to the one change in
    // its row.
    ASSERT_TRUE(startReplay(file)) << "the undamaged file";
    ASSERT_TRUE(keyHeld(SDLK_a) && modifiers() == 64 && padCount() == 1);
    EXPECT_FALSE(recording()) << "a replay stops the recording";
    stopReplay();
    // The accepted replay ended the recording and replaced the held state, so both are set up
    // again before the refusals are tried.
    ASSERT_TRUE(startRecording(temp_file("kept.rec")));
    push({down(SDLK_LEFT, KMOD_LCTRL)});
    drain();

    auto expect_refused = [&](const std::string& path, const std::string& says) {
        // Starts as true so that the check fails if startReplay was not reached at all.
        bool started = true;
        const std::string err = qeltest::capture_stderr([&] { started = startReplay(path); });
        EXPECT_FALSE(started);
        // The message must name the file as well as the reason, so that a user with several
        // recordings knows which one is meant.
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_NE(err.find(says), std::string::npos) << err;
        // A refused file must leave things as they were: no replay, the recording still going on,
        // and left and control still in the state. This is checked after each row, so the rows can
        // share one recording.
        EXPECT_FALSE(replaying());
        EXPECT_TRUE(recording());
        EXPECT_TRUE(keyHeld(SDLK_LEFT));
        EXPECT_EQ(modifiers(), KMOD_LCTRL);
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        write_text(file, row.contents);
        expect_refused(file, row.says);
    }
    {
        SCOPED_TRACE("every cut of the file");
        // Goes from the empty file to one byte short of the whole; the full length is left out
        // because that file is valid. The wording of the message is not checked, as it depends on
        // where the cut falls.
        for (std::size_t size = 0; size < good.size(); ++size) {
            write_text(file, good.substr(0, size));
            bool started = true;
            qeltest::capture_stderr([&] { started = startReplay(file); });
            EXPECT_FALSE(started) << "cut to " << size << " bytes";
        }
    }
    SCOPED_TRACE("a missing file");
    // temp_file only makes up the name, so there is no file to open here.
    expect_refused(temp_file("missing.rec"), "cannot open");
}

TEST_F(Input, RecordingWhereNoFileCanBeMade)
{
    // The folder part of the path is a name that was never created, so no file can be made inside
    // it.
    const std::string path = temp_file("no-such-folder") + "/x.rec";
    bool started = true;
    const std::string err = qeltest::capture_stderr([&] { started = startRecording(path); });
    EXPECT_FALSE(started);
    EXPECT_FALSE(recording());
    EXPECT_NE(err.find(path), std::string::npos) << err;
}

// A recording is written beside its file and replaces it only when finished: the old
// recording stays whole while the new one is written, and when writing it fails.
TEST_F(Input, ARecordingReplacesItsFileOnlyWhenComplete)
{
    qeltest::TempDir dir("qel-input-test");
    const std::string file = dir.file("run.rec");
    // Types one letter per frame, going through a to z and starting again after 26. Each call
    // starts at a again, so record(1) writes an a each time.
    const auto record = [&](int frames) {
        for (int f = 0; f < frames; ++f) {
            beginFrame();
            push({down(SDLK_a + f % 26, 0, static_cast<Uint16>('a' + f % 26)), up(SDLK_a + f % 26)});
            drain();
        }
    };
    ASSERT_TRUE(startRecording(file));
    record(5);
    stopRecording();
    const std::string first = read_text(file);
    // The end line is the mark of a finished recording, so its presence shows that stopRecording
    // completed the file.
    ASSERT_NE(first.find("\nend "), std::string::npos);

    // Begun again: the file keeps the first recording until the second is finished.
    ASSERT_TRUE(startRecording(file));
    // Forty frames against five, so the new recording cannot be equal to the old one by chance.
    record(40);
    EXPECT_EQ(read_text(file), first) << "the old recording while the new one is written";
    stopRecording();
    const std::string second = read_text(file);
    EXPECT_NE(second, first);
    // Nothing but the recording may be left in the folder, so the file written beside it must have
    // been renamed or removed.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"run.rec"});
    ASSERT_TRUE(startReplay(file)) << "the finished file replays";
    stopReplay();

    // The disk "fills up" (a file-size limit of 300 bytes: writes past it fail with EFBIG)
    // during a new recording of the same name: it stops when the write fails, and the file
    // keeps the second recording.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which is the error the layer has to handle.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool started = false;
    int frames = 0;
    const std::string err = qeltest::capture_stderr([&] {
        started = startRecording(file);
        // Runs until the layer itself gives up. The bound of 1000 frames keeps the test from
        // hanging if it never does.
        while (recording() && frames < 1000) {
            record(1);
            ++frames;
        }
        stopRecording();
    });
    // The limit and the signal handler are put back before the checks, so that neither affects the
    // test's own output or the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(started);
    // A frame adds about 35 bytes, "1 key_down 97 0 97" and "1 key_up 97 0 0" with their line
    // feeds. The head takes some 50, so 300 bytes are used up after about eight frames; 20 leaves
    // some room but would catch an error noticed only at the end.
    EXPECT_LT(frames, 20) << "frames recorded after the disk was full";
    EXPECT_FALSE(recording());
    EXPECT_NE(err.find(file), std::string::npos) << err;
    EXPECT_NE(err.find(std::strerror(EFBIG)), std::string::npos) << err;
    EXPECT_EQ(read_text(file), second);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"run.rec"}) << "the temporary file is gone";
}

// A write that fails stops the recording then and there, and says so.
TEST_F(Input, AFailedWriteStopsTheRecordingAtOnce)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    bool started = false;
    const std::string err = qeltest::capture_stderr([&] {
        started = startRecording("/dev/full"); // a device: written in place, every write fails
        push({down(SDLK_a), up(SDLK_a)});
        drain();
        beginFrame(); // the frame's lines reach the device
    });
    // Starting succeeds, because opening the device works; the error comes with the first data
    // that is written to it.
    EXPECT_TRUE(started);
    EXPECT_FALSE(recording());
    EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
    EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
    // The failure has already been reported and the recording is over, so stopping it again must
    // print nothing.
    EXPECT_EQ(qeltest::capture_stderr([] { stopRecording(); }), "") << "nothing more to report";
}

// poll hands out a key's text at the call after its key_down. A replay started between the
// two begins from the recording's state: the text of the key pressed before it never comes.
TEST_F(Input, AReplayDropsTheTextPollHeldBack)
{
    const std::string file = temp_file("typed.rec");
    ASSERT_TRUE(startRecording(file));
    // Recorded without a beginFrame, so the key belongs to frame 0 and is replayed right after
    // startReplay.
    push({down(SDLK_b, 0, 'b')});
    drain();
    stopRecording();

    push({down(SDLK_z, 0, 'z')});
    InputEvent e;
    // Just one poll, not a drain, so that the text of z is still held back inside the layer when
    // the replay starts.
    ASSERT_TRUE(poll(e));
    ASSERT_EQ(str(e), str(Want(Kind::key_down).sym(SDLK_z).e)); // its text waits for the next poll
    ASSERT_TRUE(startReplay(file));
    // If the held text survived, a text record for z would come before the b.
    EXPECT_EQ(drain(), strs({Want(Kind::key_down).sym(SDLK_b), Want(Kind::text).cp('b').sym(SDLK_b)}));
    EXPECT_FALSE(keyHeld(SDLK_z));
}

// Starting one stops the other; a recording stopped that way is finished and replays.
TEST_F(Input, StartingOneStopsTheOther)
{
    const std::string first = temp_file("first.rec"), second = temp_file("second.rec");
    ASSERT_TRUE(startRecording(first));
    push({down(SDLK_a)});
    drain();
    // The a pressed above is still held, so it belongs to the first recording as an event and to
    // the second as part of its starting state.
    ASSERT_TRUE(startRecording(second)); // finishes the first
    ASSERT_TRUE(startRecording(second)); // the same file again: begun afresh
    stopRecording();
    if (padCount() == 0) { // else the file lists this machine's pads
        // The key stands in the head as "keys 1 97". One frame is counted, frame 0, although no
        // beginFrame was called, and there are no events.
        EXPECT_EQ(read_text(second), sealed("qel-input 1\nmouse 0 0 0\nmods 0\nkeys 1 97\npads 0\nevents\n", 1, 0));
    }
    ASSERT_TRUE(startRecording(second));
    // Started while a recording to the other file is running. That recording must be completed and
    // not thrown away, because it is replayed further down.
    ASSERT_TRUE(startReplay(first));
    EXPECT_FALSE(recording());
    EXPECT_FALSE(keyHeld(SDLK_a)) << "the first recording's start: nothing held";
    // The a comes as an event of frame 0, so no beginFrame is needed before draining it.
    EXPECT_EQ(drain(), strs({Want(Kind::key_down).sym(SDLK_a)}));
    ASSERT_TRUE(startReplay(second)); // a finished file, started from the replay's frame 0
    // The opposite direction: starting a recording ends the replay that is running.
    EXPECT_TRUE(startRecording(temp_file("third.rec")));
    EXPECT_FALSE(replaying());
}

} // namespace
