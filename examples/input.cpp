// input - prints every event record and every joystick key code as it is held or let go.
//
//   input [--replay]
// Opens a small window and every attached joystick. Escape or closing the window quits.
// With no display, or with --replay, it runs under SDL's dummy video driver, replays a
// few events of its own and exits.
#include <qel/qel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* type_name(int type)
{
    switch (type) {
    case qel::event::QEL_EVENT_KEYUP: return "key up";
    case qel::event::QEL_EVENT_KEYDOWN: return "key down";
    case qel::event::QEL_EVENT_MOUSEBUTTON: return "mouse button";
    case qel::event::QEL_EVENT_QUIT: return "quit";
    default: return "other";
    }
}

// " (left)" for the steering keys' codes, "" for the rest.
const char* key_name(int key)
{
    static const char* const names[] = {" (left)", " (right)", " (up)", " (down)", " (return)", " (space)", " (escape)"};
    return key >= qel::event::QEL_KEY_LEFT && key <= qel::event::QEL_KEY_ESCAPE ? names[key - 1] : "";
}

void print(const qel::event::Event& ev)
{
    std::printf("event: type %d (%s) key %d%s sym %d x %d y %d button %d state %d\n", ev.type,
                type_name(ev.type), ev.key, key_name(ev.key), ev.sym, ev.x, ev.y, ev.button, ev.state);
}

SDL_Event key(Uint8 type, SDLKey sym)
{
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    return e;
}

SDL_Event click(Uint8 type, Uint8 button, Uint16 x, Uint16 y)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event quit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

// What a short session might send: steering, typing, clicking, the wheel, closing.
void push_replay()
{
    SDL_Event script[] = {
        key(SDL_KEYDOWN, SDLK_LEFT), key(SDL_KEYUP, SDLK_LEFT),
        key(SDL_KEYDOWN, SDLK_a), key(SDL_KEYUP, SDLK_a),
        click(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50), click(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 102, 51),
        key(SDL_KEYDOWN, SDLK_SPACE), // x and y still hold the click
        click(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 160, 120),
        quit(),
    };
    for (SDL_Event& e : script)
        SDL_PushEvent(&e);
}

} // namespace

int main(int argc, char** argv)
{
    bool replay = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replay") == 0) {
            replay = true;
        } else {
            std::fprintf(stderr, "usage: %s [--replay]\n", argv[0]);
            return 2;
        }
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0'))
        replay = true;
    if (replay)
        setenv("SDL_VIDEODRIVER", "dummy", 1);

    if (!qel::system::init_system()) {
        std::fprintf(stderr, "input: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    qel::video::Surface* fb = nullptr;
    try {
        fb = qel::system::init_surface(320, 240);
    } catch (qel::Exception&) {
        qel::system::stop_system(); // init_surface has already said why
        return 1;
    }
    qel::system::copy_surface(*fb); // black: the window is only there to receive input
    // init_system leaves joysticks to the client.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0)
        std::fprintf(stderr, "input: no joystick service: %s\n", SDL_GetError());
    qel::input::init_joystick();
    std::printf("input: %d joystick(s)%s; Escape or closing the window quits\n", qel::input::num_joystick(),
                replay ? ", replaying pushed events" : "");
    std::fflush(stdout);
    if (replay)
        push_replay();

    qel::event::Event ev{}; // x and y read 0 until the first click
    bool held[4][13] = {};
    bool running = true;
    while (running) {
        while (ev.procEvent()) {
            print(ev);
            if (ev.type == qel::event::QEL_EVENT_QUIT ||
                (ev.type == qel::event::QEL_EVENT_KEYDOWN && ev.key == qel::event::QEL_KEY_ESCAPE))
                running = false;
        }
        for (int pad = 0; pad < qel::input::num_joystick(); ++pad) {
            for (int code = 1; code <= 12; ++code) {
                const bool now = qel::input::poll_joystick(pad, code);
                if (now != held[pad][code])
                    std::printf("joystick %d: key %d%s %s\n", pad, code, key_name(code), now ? "held" : "let go");
                held[pad][code] = now;
            }
        }
        std::fflush(stdout);
        if (replay) // all of it was drained above, its quit included
            break;
        SDL_Delay(10);
    }

    qel::input::close_joystick();
    delete fb;
    qel::system::stop_system();
    return 0;
}
