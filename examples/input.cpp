// input - prints every input event, one line each, and records or replays a session.
//
//   input [--record FILE] [--replay [FILE]]
// Opens a small window and every attached pad, and prints each qel::input::InputEvent as
// "frame N: KIND field value ...": pads with a standard layout by name too ("pad_mapped_down
// pad 0 south"), and pads that come or go ("pad 1 connected: NAME"). South fires (a line
// "fire!"), the left stick steers. Escape or closing the window quits. --record FILE writes
// the session to FILE; --replay FILE plays a recording back instead of reading the devices
// and ends with it. With no display, or with --replay and no FILE, it runs under SDL's
// dummy video driver, sends itself a short scripted session over a few frames and exits.
// Events go to stdout; what the program is doing goes to stderr, so that a recorded and a
// replayed run print the same lines.
#include <qel/qel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qel::input;

void print(const InputEvent& e)
{
    std::printf("frame %ld: %s", frame(), kindName(e.kind));
    switch (e.kind) {
    case Kind::key_down:
    case Kind::key_up:
        std::printf(" sym %d (%s) mods 0x%x", e.sym, SDL_GetKeyName(static_cast<SDLKey>(e.sym)), e.mods);
        break;
    case Kind::text:
        std::printf(" U+%04X", e.codepoint);
        if (e.codepoint < 127)
            std::printf(" '%c'", static_cast<char>(e.codepoint));
        std::printf(" sym %d mods 0x%x", e.sym, e.mods);
        break;
    case Kind::mouse_move: std::printf(" x %d y %d dx %d dy %d", e.x, e.y, e.dx, e.dy); break;
    case Kind::mouse_down:
    case Kind::mouse_up: std::printf(" button %d x %d y %d", e.button, e.x, e.y); break;
    case Kind::wheel: std::printf(" dy %+d x %d y %d", e.dy, e.x, e.y); break;
    case Kind::pad_axis: std::printf(" pad %d axis %d value %d", e.pad, e.axis, e.value); break;
    case Kind::pad_button_down:
    case Kind::pad_button_up: std::printf(" pad %d button %d", e.pad, e.button); break;
    case Kind::pad_hat: std::printf(" pad %d hat %d value 0x%x", e.pad, e.axis, e.value); break;
    case Kind::pad_mapped_down:
    case Kind::pad_mapped_up: std::printf(" pad %d %s", e.pad, padButtonName(static_cast<PadButton>(e.button))); break;
    case Kind::pad_mapped_axis:
        std::printf(" pad %d %s value %d", e.pad, padAxisName(static_cast<PadAxis>(e.axis)), e.value);
        break;
    case Kind::resize: std::printf(" width %d height %d", e.width, e.height); break;
    case Kind::focus: std::printf(" %s", e.gained ? "gained" : "lost"); break;
    default: break;
    }
    std::printf("\n");
}

SDL_Event key(int type, SDLKey sym, int mod = 0, Uint16 unicode = 0)
{
    SDL_Event e{};
    e.type = static_cast<decltype(e.type)>(type); // a Uint8 on the desktop, a Uint32 in the browser
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = static_cast<SDLMod>(mod);
    e.key.keysym.unicode = unicode;
    return e;
}

SDL_Event motion(Uint16 x, Uint16 y, Sint16 dx, Sint16 dy)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}

SDL_Event click(int type, Uint8 button, Uint16 x, Uint16 y)
{
    SDL_Event e{};
    e.type = static_cast<decltype(e.type)>(type); // a Uint8 on the desktop, a Uint32 in the browser
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event axis(Uint8 pad, Uint8 axis, Sint16 value)
{
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.which = pad;
    e.jaxis.axis = axis;
    e.jaxis.value = value;
    return e;
}

SDL_Event of_type(int type)
{
    SDL_Event e{};
    e.type = static_cast<decltype(e.type)>(type); // a Uint8 on the desktop, a Uint32 in the browser
    if (type == SDL_ACTIVEEVENT) {
        e.active.gain = 1;
        e.active.state = SDL_APPINPUTFOCUS;
    } else if (type == SDL_VIDEORESIZE) {
        e.resize.w = 400;
        e.resize.h = 300;
    }
    return e;
}

// What a short session might send, frame by frame: typing "Hi?" with Shift, steering,
// the mouse and its wheel, a pad's stick, the window, closing it.
std::vector<std::vector<SDL_Event>> script()
{
    return {
        {of_type(SDL_ACTIVEEVENT)},
        {key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT), key(SDL_KEYDOWN, SDLK_h, KMOD_LSHIFT, 'H'),
         key(SDL_KEYUP, SDLK_h, KMOD_LSHIFT), key(SDL_KEYUP, SDLK_LSHIFT)},
        {key(SDL_KEYDOWN, SDLK_i, 0, 'i'), key(SDL_KEYUP, SDLK_i)},
        {key(SDL_KEYDOWN, SDLK_SLASH, KMOD_RSHIFT, '?'), key(SDL_KEYUP, SDLK_SLASH, KMOD_RSHIFT)},
        {key(SDL_KEYDOWN, SDLK_LEFT)},
        {},
        {key(SDL_KEYUP, SDLK_LEFT), motion(100, 50, 4, -2), click(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50)},
        {click(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 102, 51), click(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 102, 51),
         click(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELUP, 102, 51)},
        {axis(0, 0, -32768), axis(0, 0, 0)},
        {of_type(SDL_VIDEORESIZE)},
        {of_type(SDL_QUIT)},
    };
}

// A pad's line: its name and where its layout comes from.
void print_pad(int pad, const char* what)
{
    std::printf("frame %ld: pad %d %s: %s (%s%s)\n", frame(), pad, what, padName(pad).c_str(),
                padMapped(pad) ? "standard layout: " : "no standard layout",
                padMapped(pad) ? padMappingName(pad).c_str() : "");
}

bool have_display()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

} // namespace

int main(int argc, char** argv)
{
    std::string record, replay;
    bool scripted = !have_display();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc) {
            record = argv[++i];
        } else if (std::strcmp(argv[i], "--replay") == 0) {
            if (i + 1 < argc && argv[i + 1][0] != '-')
                replay = argv[++i];
            else
                scripted = true;
        } else {
            std::fprintf(stderr, "usage: %s [--record FILE] [--replay [FILE]]\n", argv[0]);
            return 2;
        }
    }
    if (!replay.empty())
        scripted = false; // the recording is the input
    if (scripted || !have_display())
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
    const int pads = padCount();    // opens the pads, so that their events arrive
    std::fprintf(stderr, "input: %d pad(s)", pads);
    for (int pad = 0; pad < pads; ++pad)
        std::fprintf(stderr, "%s%d: %s (%d axes, %d buttons, %d hats; %s %s)", pad == 0 ? ": " : ", ", pad,
                     padName(pad).c_str(), padAxes(pad), padButtons(pad), padHats(pad),
                     padMapped(pad) ? "standard layout" : "no standard layout", padMappingName(pad).c_str());
    std::fprintf(stderr, "%s; Escape or closing the window quits\n", scripted ? "; sending a scripted session" : "");

    int status = 0;
    if (!record.empty() && !startRecording(record))
        status = 1;
    if (status == 0 && !replay.empty() && !startReplay(replay))
        status = 1;

    const std::vector<std::vector<SDL_Event>> session = scripted ? script() : std::vector<std::vector<SDL_Event>>{};
    std::size_t next = 0;
    int pads_known = pads;
    struct Steering {
        float x = 0, y = 0;
    };
    std::vector<Steering> steering;
    bool running = status == 0;
    while (running) {
        beginFrame();
        if (!replay.empty() && !replaying()) {
            std::fprintf(stderr, "input: the replay is over\n");
            break;
        }
        if (next < session.size()) {
            for (SDL_Event e : session[next])
                SDL_PushEvent(&e);
            ++next;
        }
        InputEvent e;
        while (poll(e)) {
            print(e);
            if (e.kind == Kind::quit || (e.kind == Kind::key_down && e.sym == SDLK_ESCAPE))
                running = false;
        }
        // Pads by name: south fires, the left stick steers (a game would move its ship).
        steering.resize(static_cast<std::size_t>(padCount()));
        for (int pad = 0; pad < padCount(); ++pad) {
            if (padButtonPressed(pad, PadButton::south))
                std::printf("frame %ld: pad %d: fire!\n", frame(), pad);
            const Steering now{padAxisValue(pad, PadAxis::left_x), padAxisValue(pad, PadAxis::left_y)};
            Steering& last = steering[static_cast<std::size_t>(pad)];
            if (now.x != last.x || now.y != last.y)
                std::printf("frame %ld: pad %d: steering %.2f %.2f\n", frame(), pad, now.x, now.y);
            last = now;
        }
        // Pads that came or went (the browser's come and go while the page runs).
        for (int pad = pads_known; pad < padCount(); ++pad)
            print_pad(pad, "connected");
        for (int pad = padCount(); pad < pads_known; ++pad)
            std::printf("frame %ld: pad %d gone\n", frame(), pad);
        pads_known = padCount();
        std::fflush(stdout);
        if (scripted && next == session.size())
            running = false; // all of it was sent and drained, its quit included
        if (!scripted && replay.empty())
            SDL_Delay(10);
    }
    if (recording()) {
        stopRecording();
        std::fprintf(stderr, "input: recorded to %s\n", record.c_str());
    }
    std::printf("held at the end: left %d, mods 0x%x, mouse %d,%d buttons 0x%x\n", keyHeld(SDLK_LEFT), modifiers(),
                mouseX(), mouseY(), mouseButtons());

    delete fb;
    qel::system::stop_system();
    return status;
}
