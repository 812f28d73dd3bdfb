// paint - a 160 x 120 canvas scaled into a resizable window; draw on it with the mouse.
//
//   paint [--save FILE]
//
// The left button draws, the right one erases, 1-6 pick a colour, c clears, s saves the
// window as it shows (FILE, default paint.png), Escape or closing the window quits. The
// canvas keeps a whole-number scale with black bars as the window is resized, and every
// mouse position is mapped back to the canvas pixel under it. Events are drained with
// SDL_PollEvent, so mouse motion arrives with its coordinates.
//
// With no display it runs headless under SDL's dummy video driver: it pushes the mouse
// events of a small drawing into SDL's queue (the way real ones arrive), paints them and
// saves the window to FILE.
#include <qel/qel.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCanvasW = 160, kCanvasH = 120;
constexpr int kWindowW = 720, kWindowH = 540; // 4x with bars of 40 and 30 pixels

const std::uint32_t kPaper = qel::QEL_RGB(250, 246, 235);
const std::uint32_t kInks[] = {qel::QEL_RGB(20, 20, 30),  qel::QEL_RGB(200, 40, 40),  qel::QEL_RGB(40, 140, 60),
                               qel::QEL_RGB(40, 80, 200), qel::QEL_RGB(230, 170, 20), qel::QEL_RGB(150, 60, 170)};

class Canvas {
public:
    explicit Canvas(qel::video::Surface& fb) : fb_(fb) { clear(); }

    void clear() { std::fill(fb_.buffer, fb_.buffer + fb_.width * fb_.height, kPaper); }

    // A line of `pixel` from (x0, y0) to (x1, y1), canvas coordinates, clipped.
    void line(int x0, int y0, int x1, int y1, std::uint32_t pixel)
    {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            if (x0 >= 0 && y0 >= 0 && x0 < fb_.width && y0 < fb_.height)
                fb_.buffer[y0 * fb_.width + x0] = pixel;
            if (x0 == x1 && y0 == y1)
                return;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }

private:
    qel::video::Surface& fb_;
};

// The pen: where the mouse last was on the canvas, and with which button down.
struct Pen {
    int button = 0; // 0 up, SDL_BUTTON_LEFT draws, SDL_BUTTON_RIGHT erases
    bool on_canvas = false;
    int x = 0, y = 0;
    int ink = 0;

    // The mouse at window pixel (wx, wy): draws from the last point when a button is down.
    void move_to(Canvas& canvas, int wx, int wy)
    {
        int cx = 0, cy = 0;
        if (!qel::view::window_to_framebuffer(wx, wy, &cx, &cy)) {
            on_canvas = false; // over a bar or outside the window: the stroke breaks
            return;
        }
        if (button != 0) {
            const std::uint32_t pixel = button == SDL_BUTTON_RIGHT ? kPaper : kInks[ink];
            if (on_canvas)
                canvas.line(x, y, cx, cy, pixel);
            else
                canvas.line(cx, cy, cx, cy, pixel);
        }
        on_canvas = true;
        x = cx;
        y = cy;
    }
};

SDL_Event mouse(int type, int x, int y, Uint8 button)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = static_cast<decltype(e.type)>(type); // a Uint8 on the desktop, a Uint32 in the browser
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = static_cast<Uint16>(x);
        e.motion.y = static_cast<Uint16>(y);
        e.motion.state = SDL_BUTTON(button);
    } else {
        e.button.x = static_cast<Uint16>(x);
        e.button.y = static_cast<Uint16>(y);
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    return e;
}

SDL_Event key(SDLKey sym)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    return e;
}

// A stroke through window points, as a hand on the mouse would make it.
void add_stroke(std::vector<SDL_Event>& events, const std::vector<std::pair<int, int>>& points, Uint8 button)
{
    events.push_back(mouse(SDL_MOUSEBUTTONDOWN, points[0].first, points[0].second, button));
    for (const auto& p : points)
        events.push_back(mouse(SDL_MOUSEMOTION, p.first, p.second, button));
    events.push_back(mouse(SDL_MOUSEBUTTONUP, points.back().first, points.back().second, button));
}

// The headless drawing's events, in window pixels of the 720 x 540 window: a spiral, a wave that
// runs off the canvas into the bars (the stroke breaks there), a colour change and an
// erased band.
std::vector<SDL_Event> drawing()
{
    std::vector<SDL_Event> events;
    std::vector<std::pair<int, int>> spiral, wave, erase;
    for (int i = 0; i <= 240; ++i) {
        const double t = i * 0.1, r = 8 + t * 6.5;
        spiral.emplace_back(220 + static_cast<int>(r * std::cos(t)), 250 + static_cast<int>(r * std::sin(t)));
    }
    for (int x = 10; x <= 710; x += 6)
        wave.emplace_back(x, 420 + static_cast<int>(50 * std::sin(x * 0.025)));
    for (int x = 420; x <= 640; x += 8)
        erase.emplace_back(x, 60);
    add_stroke(events, spiral, SDL_BUTTON_LEFT);
    events.push_back(key(SDLK_2));
    add_stroke(events, wave, SDL_BUTTON_LEFT);
    events.push_back(key(SDLK_4));
    const std::vector<std::pair<int, int>> box = {{400, 60}, {660, 60}, {660, 180}, {400, 180}, {400, 60}};
    add_stroke(events, box, SDL_BUTTON_LEFT);
    add_stroke(events, erase, SDL_BUTTON_RIGHT);
    return events;
}

} // namespace

int main(int argc, char** argv)
{
    std::string file = "paint.png";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) {
            file = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--save FILE]\n", argv[0]);
            return 2;
        }
    }
    const char* display = std::getenv("DISPLAY");
    const bool headless = display == nullptr || *display == '\0';
    if (headless)
        setenv("SDL_VIDEODRIVER", "dummy", 1);

    if (!qel::system::init_system()) {
        std::fprintf(stderr, "paint: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    std::unique_ptr<qel::video::Surface> fb;
    try {
        fb.reset(qel::view::open_view(kCanvasW, kCanvasH, kWindowW, kWindowH, qel::view::Fit::integer, true, false));
    } catch (qel::Exception& e) {
        std::fprintf(stderr, "paint: %s\n", e.message.c_str());
        qel::system::stop_system();
        return 1;
    }
    qel::view::set_caption("qel paint - left draws, right erases, 1-6 colours, c clears, s saves");
    Canvas canvas(*fb);
    Pen pen;
    qel::view::FramePacer pacer(headless ? 0 : 60);
    // Headless: the drawing goes into SDL's queue a frame's worth at a time (the queue holds
    // little more than a hundred events).
    std::vector<SDL_Event> script = headless ? drawing() : std::vector<SDL_Event>();
    std::size_t next = 0;

    int status = 0;
    bool running = true;
    while (running) {
        for (int n = 0; n < 64 && next < script.size(); ++n, ++next)
            SDL_PushEvent(&script[next]);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: running = false; break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT) {
                    pen.button = e.type == SDL_MOUSEBUTTONDOWN ? e.button.button : 0;
                    pen.on_canvas = false; // a stroke starts at the press
                    pen.move_to(canvas, e.button.x, e.button.y);
                }
                break;
            case SDL_MOUSEMOTION: pen.move_to(canvas, e.motion.x, e.motion.y); break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_ESCAPE) {
                    running = false;
                } else if (e.key.keysym.sym == SDLK_c) {
                    canvas.clear();
                } else if (e.key.keysym.sym >= SDLK_1 && e.key.keysym.sym <= SDLK_6) {
                    pen.ink = e.key.keysym.sym - SDLK_1;
                } else if (e.key.keysym.sym == SDLK_s) {
                    qel::view::present(*fb);
                    std::printf(qel::view::save_window(file) ? "paint: saved %s\n" : "paint: could not save %s\n",
                                file.c_str());
                }
                break;
            default: break;
            }
        }
        qel::view::present(*fb);
        if (headless && next == script.size()) {
            // Everything pushed has been painted: keep what the window shows.
            if (!qel::view::save_window(file)) {
                std::fprintf(stderr, "paint: could not save %s (the name must contain .png or .jpg)\n", file.c_str());
                status = 1;
            } else {
                std::printf("paint: saved %s\n", file.c_str());
            }
            running = false;
        }
        pacer.wait();
    }
    fb.reset();
    qel::system::stop_system();
    return status;
}
