// Event records and key translation: real SDL events pushed into the queue of a window
// under the dummy video driver and drained with procEvent.
#include <qel/qel.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "util/sdl_env.h"
#include "util/sdl_events.h"

namespace {

using qel::event::Event;

// Eight 32-bit fields in this order and nothing else: clients lay records out in memory.
static_assert(std::is_standard_layout<Event>::value && std::is_trivial<Event>::value, "a plain record");
static_assert(sizeof(Event) == 32, "eight 32-bit fields");
static_assert(offsetof(Event, type) == 0 && offsetof(Event, aux) == 4 && offsetof(Event, key) == 8 &&
                  offsetof(Event, sym) == 12 && offsetof(Event, x) == 16 && offsetof(Event, y) == 20 &&
                  offsetof(Event, button) == 24 && offsetof(Event, state) == 28,
              "fields in record order");

// What a record must hold after a call; aux is checked apart, it must never change.
struct Fields {
    int type, key, sym, x, y, button, state;
};

void expect_fields(const Event& ev, const Fields& want)
{
    EXPECT_EQ(ev.type, want.type);
    EXPECT_EQ(ev.key, want.key);
    EXPECT_EQ(ev.sym, want.sym);
    EXPECT_EQ(ev.x, want.x);
    EXPECT_EQ(ev.y, want.y);
    EXPECT_EQ(ev.button, want.button);
    EXPECT_EQ(ev.state, want.state);
}

// A record whose every field holds a value procEvent never writes, so that each field
// it does write, or wrongly leaves alone, shows.
Event stale_record()
{
    Event ev;
    ev.type = -9;
    ev.aux = 0x5A5A5A5A;
    ev.key = -9;
    ev.sym = -9;
    ev.x = -100;
    ev.y = -200;
    ev.button = -9;
    ev.state = -9;
    return ev;
}

// A key event with a scancode, modifiers and a character: none of the three may reach the
// record.
SDL_Event planted_key(Uint8 type, SDLKey sym)
{
    SDL_Event e = qeltest::key_event(type, sym, KMOD_LSHIFT, 'Q');
    e.key.keysym.scancode = 42;
    return e;
}

// A click with its own pressed byte, which may disagree with the type.
SDL_Event mouse_event(Uint8 type, Uint8 button, Uint16 x, Uint16 y, Uint8 pressed)
{
    SDL_Event e = qeltest::button_event(type, button, x, y);
    e.button.state = pressed;
    return e;
}

// Motion carries a position too, which must not reach x and y.
using qeltest::motion_event;
using qeltest::sdl_event;

// A window under the dummy driver with an empty queue.
class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
        framebuffer_ = qel::system::init_surface(32, 24);
        // Whatever SDL queued by itself on opening the window.
        Event ev;
        for (int i = 0; i < 1000 && ev.procEvent(); ++i) {
        }
    }
    void TearDown() override
    {
        delete framebuffer_;
        qel::system::stop_system();
    }

    qel::video::Surface* framebuffer_ = nullptr;
};

TEST(TransKey, SteeringKeysBecomeCodesEverythingElsePassesThrough)
{
    const struct {
        int sym, key;
    } table[] = {
        {SDLK_LEFT, qel::event::QEL_KEY_LEFT},
        {SDLK_RIGHT, qel::event::QEL_KEY_RIGHT},
        {SDLK_UP, qel::event::QEL_KEY_UP},
        {SDLK_DOWN, qel::event::QEL_KEY_DOWN},
        {SDLK_RETURN, qel::event::QEL_KEY_RETURN},
        {SDLK_SPACE, qel::event::QEL_KEY_SPACE},
        {SDLK_ESCAPE, qel::event::QEL_KEY_ESCAPE},
        {276, 1},
        {275, 2},
        {273, 3},
        {274, 4},
        {13, 5},
        {32, 6},
        {27, 7}, // the values themselves
        {272, 272},
        {277, 277}, // neighbours of the arrow range
        {12, 12},
        {14, 14},
        {26, 26},
        {28, 28},
        {31, 31},
        {33, 33}, // neighbours of the others
        {0, 0},
        {1, 1},
        {7, 7},
        {8, 8},
        {97, 97},
        {SDLK_F1, SDLK_F1},
        {SDLK_LAST, SDLK_LAST},
        {-1, -1},
        {-276, -276},
        {-13, -13},
        {INT_MIN, INT_MIN},
        {INT_MAX, INT_MAX},
        {276 + 65536, 276 + 65536}, // no truncation to a narrower type
    };
    for (const auto& row : table)
        EXPECT_EQ(qel::event::transKey(row.sym), row.key) << "sym " << row.sym;
}

// Nothing pending: the five fields a call always owns are zeroed, x, y and aux stay.
TEST(ProcEvent, EmptyQueueGivesFalseAndZeroes)
{
    const Fields zeroed{0, 0, 0, -100, -200, 0, 0};
    Event ev = stale_record();
    {
        SCOPED_TRACE("before init_system");
        EXPECT_FALSE(ev.procEvent());
        expect_fields(ev, zeroed);
        EXPECT_EQ(ev.aux, 0x5A5A5A5A);
    }
    ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
    qel::video::Surface* fb = qel::system::init_surface(32, 24);
    while (ev.procEvent()) {
    }
    ev = stale_record();
    {
        SCOPED_TRACE("window open, queue drained");
        EXPECT_FALSE(ev.procEvent());
        expect_fields(ev, zeroed);
        EXPECT_EQ(ev.aux, 0x5A5A5A5A);
    }
    delete fb;
    qel::system::stop_system();
}

// One pass through a queue of every kind the record describes and some it does not.
// Rows are drained in order into one record, as a main loop does, so x and y must carry
// the last click through every later row that is not a click.
TEST_F(Events, RecordsFollowTheQueue)
{
    constexpr int kNoX = -100, kNoY = -200; // stale_record's, until the first click
    const struct {
        const char* what;
        SDL_Event event;
        Fields want;
    } table[] = {
        {"motion is not described", motion_event(5, 6), {0, 0, 0, kNoX, kNoY, 0, 0}},
        {"left down", planted_key(SDL_KEYDOWN, SDLK_LEFT), {2, 1, 276, kNoX, kNoY, 0, 0}},
        {"left up", planted_key(SDL_KEYUP, SDLK_LEFT), {1, 1, 276, kNoX, kNoY, 0, 0}},
        {"right down", planted_key(SDL_KEYDOWN, SDLK_RIGHT), {2, 2, 275, kNoX, kNoY, 0, 0}},
        {"right up", planted_key(SDL_KEYUP, SDLK_RIGHT), {1, 2, 275, kNoX, kNoY, 0, 0}},
        {"up down", planted_key(SDL_KEYDOWN, SDLK_UP), {2, 3, 273, kNoX, kNoY, 0, 0}},
        {"up up", planted_key(SDL_KEYUP, SDLK_UP), {1, 3, 273, kNoX, kNoY, 0, 0}},
        {"down down", planted_key(SDL_KEYDOWN, SDLK_DOWN), {2, 4, 274, kNoX, kNoY, 0, 0}},
        {"down up", planted_key(SDL_KEYUP, SDLK_DOWN), {1, 4, 274, kNoX, kNoY, 0, 0}},
        {"return down", planted_key(SDL_KEYDOWN, SDLK_RETURN), {2, 5, 13, kNoX, kNoY, 0, 0}},
        {"return up", planted_key(SDL_KEYUP, SDLK_RETURN), {1, 5, 13, kNoX, kNoY, 0, 0}},
        {"space down", planted_key(SDL_KEYDOWN, SDLK_SPACE), {2, 6, 32, kNoX, kNoY, 0, 0}},
        {"space up", planted_key(SDL_KEYUP, SDLK_SPACE), {1, 6, 32, kNoX, kNoY, 0, 0}},
        {"escape down", planted_key(SDL_KEYDOWN, SDLK_ESCAPE), {2, 7, 27, kNoX, kNoY, 0, 0}},
        {"escape up", planted_key(SDL_KEYUP, SDLK_ESCAPE), {1, 7, 27, kNoX, kNoY, 0, 0}},
        {"a down", planted_key(SDL_KEYDOWN, SDLK_a), {2, 97, 97, kNoX, kNoY, 0, 0}},
        {"a up", planted_key(SDL_KEYUP, SDLK_a), {1, 97, 97, kNoX, kNoY, 0, 0}},
        {"F1 down", planted_key(SDL_KEYDOWN, SDLK_F1), {2, 282, 282, kNoX, kNoY, 0, 0}},
        {"insert (277) down", planted_key(SDL_KEYDOWN, SDLK_INSERT), {2, 277, 277, kNoX, kNoY, 0, 0}},
        {"left click", mouse_event(SDL_MOUSEBUTTONDOWN, 1, 10, 20, SDL_PRESSED), {3, 0, 0, 10, 20, 1, 2}},
        {"key after a click keeps x, y", planted_key(SDL_KEYDOWN, SDLK_SPACE), {2, 6, 32, 10, 20, 0, 0}},
        {"activation keeps x, y", sdl_event(SDL_ACTIVEEVENT), {0, 0, 0, 10, 20, 0, 0}},
        {"left release", mouse_event(SDL_MOUSEBUTTONUP, 1, 11, 21, SDL_RELEASED), {3, 0, 0, 11, 21, 1, 1}},
        {"middle at the far corner",
         mouse_event(SDL_MOUSEBUTTONDOWN, 2, 65535, 65535, SDL_PRESSED),
         {3, 0, 0, 65535, 65535, 2, 2}},
        {"middle release at the origin", mouse_event(SDL_MOUSEBUTTONUP, 2, 0, 0, SDL_RELEASED), {3, 0, 0, 0, 0, 2, 1}},
        {"right", mouse_event(SDL_MOUSEBUTTONDOWN, 3, 40000, 123, SDL_PRESSED), {3, 0, 0, 40000, 123, 3, 2}},
        {"right release", mouse_event(SDL_MOUSEBUTTONUP, 3, 123, 40000, SDL_RELEASED), {3, 0, 0, 123, 40000, 3, 1}},
        {"wheel up", mouse_event(SDL_MOUSEBUTTONDOWN, 4, 7, 8, SDL_PRESSED), {3, 0, 0, 7, 8, 4, 2}},
        {"wheel up release", mouse_event(SDL_MOUSEBUTTONUP, 4, 7, 8, SDL_RELEASED), {3, 0, 0, 7, 8, 4, 1}},
        {"wheel down", mouse_event(SDL_MOUSEBUTTONDOWN, 5, 9, 32768, SDL_PRESSED), {3, 0, 0, 9, 32768, 5, 2}},
        {"wheel down release", mouse_event(SDL_MOUSEBUTTONUP, 5, 9, 32768, SDL_RELEASED), {3, 0, 0, 9, 32768, 5, 1}},
        // The event kind decides down or up, not the event's own pressed byte.
        {"down with a released byte", mouse_event(SDL_MOUSEBUTTONDOWN, 1, 1, 2, SDL_RELEASED), {3, 0, 0, 1, 2, 1, 2}},
        {"up with a pressed byte", mouse_event(SDL_MOUSEBUTTONUP, 1, 3, 4, SDL_PRESSED), {3, 0, 0, 3, 4, 1, 1}},
        {"motion keeps x, y", motion_event(5, 6), {0, 0, 0, 3, 4, 0, 0}},
        {"user event", sdl_event(SDL_USEREVENT), {0, 0, 0, 3, 4, 0, 0}},
        {"quit", sdl_event(SDL_QUIT), {4, 0, 0, 3, 4, 0, 4}},
        {"key after quit", planted_key(SDL_KEYDOWN, SDLK_ESCAPE), {2, 7, 27, 3, 4, 0, 0}},
    };
    for (const auto& row : table) {
        SDL_Event event = row.event;
        ASSERT_EQ(SDL_PushEvent(&event), 0) << row.what << ": " << SDL_GetError();
    }

    Event ev = stale_record();
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(ev.procEvent());
        expect_fields(ev, row.want);
        EXPECT_EQ(ev.aux, 0x5A5A5A5A);
    }
    EXPECT_FALSE(ev.procEvent());
    expect_fields(ev, {0, 0, 0, 3, 4, 0, 0});
    EXPECT_TRUE(qel::event::event_que.empty()) << "the library must leave the client's queue alone";
}

} // namespace
