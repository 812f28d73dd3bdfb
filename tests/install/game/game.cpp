// game - a small game for the package tests, written as a client would write it.
//
//   game [--drive]
// A 160 x 120 window: a paddle along the bottom that the arrow keys (held) and a pad's stick
// move, a cursor where the mouse is (the wheel changes its colour), a mark where each left
// click went, and a cell for each character typed, coloured by it. Escape or closing the
// window ends it. --drive sends it a session of its own (keys, text, the mouse, a pad) over
// 40 frames, then Escape: what tests/install/run.sh records with QEL_RECORD.
#include <qel/qel.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace qel::input;

constexpr int kWidth = 160, kHeight = 120;

void rect(qel::video::Surface& fb, int x, int y, int w, int h, std::uint32_t pixel)
{
    qel::draw::fillRect(fb, {x, y, w, h}, pixel);
}

SDL_Event key(int type, SDLKey sym, Uint16 unicode = 0)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = static_cast<decltype(e.type)>(type);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.unicode = unicode;
    return e;
}

SDL_Event mouse(int type, int x, int y, int button = 0)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = static_cast<decltype(e.type)>(type);
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = static_cast<Uint16>(x);
        e.motion.y = static_cast<Uint16>(y);
        e.motion.xrel = 3;
        e.motion.yrel = -1;
    } else {
        e.button.button = static_cast<Uint8>(button);
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = static_cast<Uint16>(x);
        e.button.y = static_cast<Uint16>(y);
    }
    return e;
}

SDL_Event stick(Sint16 value)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.which = 0;
    e.jaxis.axis = 0;
    e.jaxis.value = value;
    return e;
}

// The driven session's events of frame `f`.
std::vector<SDL_Event> drive(long f)
{
    std::vector<SDL_Event> out;
    switch (f) {
    case 2: out = {key(SDL_KEYDOWN, SDLK_RIGHT)}; break;
    case 12: out = {key(SDL_KEYUP, SDLK_RIGHT)}; break;
    case 14: out = {key(SDL_KEYDOWN, SDLK_LEFT)}; break;
    case 17: out = {key(SDL_KEYUP, SDLK_LEFT)}; break;
    case 5: out = {mouse(SDL_MOUSEMOTION, 30, 20)}; break;
    case 6: out = {mouse(SDL_MOUSEMOTION, 40, 30), mouse(SDL_MOUSEBUTTONDOWN, 40, 30, SDL_BUTTON_LEFT)}; break;
    case 7: out = {mouse(SDL_MOUSEBUTTONUP, 40, 30, SDL_BUTTON_LEFT), mouse(SDL_MOUSEMOTION, 90, 45)}; break;
    case 8:
        out = {mouse(SDL_MOUSEBUTTONDOWN, 90, 45, SDL_BUTTON_LEFT), mouse(SDL_MOUSEBUTTONUP, 90, 45, SDL_BUTTON_LEFT)};
        break;
    case 19: out = {key(SDL_KEYDOWN, SDLK_q, 'q'), key(SDL_KEYUP, SDLK_q)}; break;
    case 21: out = {key(SDL_KEYDOWN, SDLK_e, 'e'), key(SDL_KEYUP, SDLK_e)}; break;
    case 22: out = {key(SDL_KEYDOWN, SDLK_l, 'l'), key(SDL_KEYUP, SDLK_l)}; break;
    case 24:
        out = {mouse(SDL_MOUSEMOTION, 120, 60), mouse(SDL_MOUSEBUTTONDOWN, 120, 60, SDL_BUTTON_WHEELUP),
               mouse(SDL_MOUSEBUTTONUP, 120, 60, SDL_BUTTON_WHEELUP)};
        break;
    case 26: out = {stick(-16384)}; break;
    case 33: out = {stick(0)}; break;
    case 40: out = {key(SDL_KEYDOWN, SDLK_ESCAPE, 27)}; break;
    default: break;
    }
    return out;
}

struct Game {
    int paddle = 70; // the paddle's left edge
    int stick = 0;   // the pad's axis 0
    int cursor_x = 0, cursor_y = 0;
    int colour = 0; // the wheel's steps
    std::vector<std::pair<int, int>> marks;
    std::vector<std::uint32_t> typed;

    void step()
    {
        if (keyHeld(SDLK_RIGHT))
            paddle += 2;
        if (keyHeld(SDLK_LEFT))
            paddle -= 3;
        paddle += stick / 8192;
    }

    void draw(qel::video::Surface& fb) const
    {
        rect(fb, 0, 0, kWidth, kHeight, qel::QEL_RGB(10, 10, 40));
        rect(fb, paddle, kHeight - 8, 20, 4, qel::QEL_RGB(230, 230, 230));
        for (const auto& m : marks)
            rect(fb, m.first - 2, m.second - 2, 5, 5, qel::QEL_RGB(250, 60, 60));
        for (std::size_t i = 0; i < typed.size(); ++i) {
            const std::uint32_t c = typed[i];
            rect(fb, 4 + static_cast<int>(i) * 10, 4, 8, 8,
                 qel::draw::rgba(static_cast<unsigned char>(c * 37), static_cast<unsigned char>(c * 91),
                                 static_cast<unsigned char>(c * 53), 255));
        }
        rect(fb, cursor_x - 1, cursor_y - 1, 3, 3,
             colour == 0 ? qel::QEL_RGB(60, 250, 60) : qel::QEL_RGB(250, 250, 60));
    }
};

} // namespace

int main(int argc, char** argv)
{
    const bool driven = argc > 1 && std::strcmp(argv[1], "--drive") == 0;
    if (!qel::system::init_system())
        return 1;
    qel::video::Surface* fb = qel::system::init_surface(kWidth, kHeight);
    Game game;
    for (bool running = true; running;) {
        beginFrame();
        if (driven)
            for (SDL_Event e : drive(frame()))
                SDL_PushEvent(&e);
        InputEvent e;
        while (poll(e)) {
            switch (e.kind) {
            case Kind::quit: running = false; break;
            case Kind::key_down: running = running && e.sym != SDLK_ESCAPE; break;
            case Kind::text: game.typed.push_back(e.codepoint); break;
            case Kind::mouse_move:
                game.cursor_x = e.x;
                game.cursor_y = e.y;
                break;
            case Kind::mouse_down:
                if (e.button == SDL_BUTTON_LEFT)
                    game.marks.push_back({e.x, e.y});
                break;
            case Kind::wheel: game.colour += e.dy; break;
            case Kind::pad_axis:
                if (e.axis == 0)
                    game.stick = e.value;
                break;
            default: break;
            }
        }
        game.step();
        game.draw(*fb);
        qel::system::copy_surface(*fb);
        SDL_Delay(driven || replaying() ? 0 : 16);
    }
    delete fb;
    qel::system::stop_system();
    return 0;
}
