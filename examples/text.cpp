// text - the text layer: the built-in 8 and 16 px fonts (no font file), a TrueType font at a
// pixel size, anti-aliased and hinted monochrome, UTF-8 beyond ASCII, colour with alpha,
// whole-pixel scales, alignment and wrapping inside boxes, and measure before drawing.
//
//   text [--frames N] [--screenshot FILE] [--font PATH]
//
// PATH is a TrueType / OpenType font (default: Debian's DejaVu Sans, fonts-dejavu-core);
// without one the TrueType panels say so and the rest still draws. With no display it runs
// headless under SDL's dummy video driver for N frames (default 60); --screenshot saves the
// last frame. Escape or closing the window quits.
#include <qel/qel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using qel::draw::rgba;
using qel::text::Align;
using qel::text::TextStyle;

constexpr int kWidth = 640, kHeight = 400;

const char* kParagraph = "Glyphs are rasterised once by FreeType and cached; each frame only blends them. "
                         "Long words such as supercalifragilistic break where they must.";

// A box with a frame, then `text` wrapped inside it with the given alignment.
void panel(qel::video::Surface& fb, const qel::text::Face& face, int x, int y, int w, Align align, std::uint32_t colour,
           const char* text)
{
    TextStyle st;
    st.colour = colour;
    st.align = align;
    st.wrap_width = w - 12;
    const qel::text::TextBox box = qel::text::measureUtf8(face, text, st); // the size first: no trial drawing
    qel::draw::fillRect(fb, {x, y, w, box.height + 12}, rgba(30, 34, 52, 255));
    qel::draw::drawRect(fb, {x, y, w, box.height + 12}, rgba(90, 100, 140, 255));
    qel::text::drawUtf8(fb, face, x + 6, y + 6 - box.y, text, st);
}

void draw_frame(qel::video::Surface& fb, long frame, const qel::text::Face* aa, const qel::text::Face* mono)
{
    const qel::text::Face& small = qel::text::builtinFont(8);
    const qel::text::Face& large = qel::text::builtinFont(16);
    qel::draw::fillRect(fb, {0, 0, kWidth, kHeight}, rgba(12, 14, 24, 255));

    // A game's head-up display: one call each, no font file.
    TextStyle title;
    title.scale = 3;
    title.colour = rgba(255, 210, 60, 255);
    title.align = Align::centre;
    title.wrap_width = kWidth;
    qel::text::drawUtf8(fb, large, 0, 8, "BREAKOUT", title);
    qel::text::drawUtf8(fb, large, 10, 10, "Score " + std::to_string(1250 + 10 * frame));
    TextStyle right;
    right.align = Align::right;
    right.colour = rgba(255, 90, 90, 255);
    qel::text::drawUtf8(fb, large, kWidth - 10, 10, "Lives \xE2\x99\xA5\xE2\x99\xA5\xE2\x99\xA5", right);
    qel::text::drawUtf8(
        fb, small, 10, 62,
        "8 px built-in: Stra\xC3\x9F"
        "e \xC3\xA0 \xC4\x8C \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 "
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 \xE2\x82\xAC 1/2");
    qel::text::drawUtf8(
        fb, large, 10, 76,
        "16 px built-in: \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 "
        "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC2\xA9 \xC2\xB1 \xEF\xBF\xBD");
    TextStyle twice;
    twice.scale = 2;
    twice.colour = rgba(120, 220, 255, 255);
    qel::text::drawUtf8(fb, small, 10, 100, "scale 2 pixel font", twice);
    TextStyle glass;
    glass.scale = 2;
    glass.colour = rgba(255, 255, 255, 110); // its alpha scales the coverage
    qel::text::drawUtf8(fb, large, 330, 92, "translucent", glass);

    if (aa == nullptr || mono == nullptr) {
        qel::text::drawUtf8(fb, large, 10, 140, "(no TrueType font: install fonts-dejavu-core or pass --font)");
        return;
    }
    const int w = (kWidth - 40) / 3;
    panel(fb, *aa, 10, 130, w, Align::left, rgba(235, 235, 235, 255), kParagraph);
    panel(fb, *aa, 20 + w, 130, w, Align::centre, rgba(160, 255, 170, 255), kParagraph);
    panel(fb, *aa, 30 + 2 * w, 130, w, Align::right, rgba(255, 190, 140, 255), kParagraph);
    TextStyle mono_style;
    mono_style.colour = rgba(255, 255, 255, 255);
    qel::text::drawUtf8(fb, *mono, 10, 344,
                        "Hinted monochrome TrueType, 12 px: AVATAR WAVE Tr\xC3\xA8s \xCE\xA9 \xD0\x96", mono_style);
    TextStyle aa_style;
    aa_style.colour = rgba(255, 255, 255, 255);
    qel::text::drawUtf8(fb, *aa, 10, 364, "Anti-aliased TrueType, 16 px: AVATAR WAVE Tr\xC3\xA8s \xCE\xA9 \xD0\x96",
                        aa_style);
}

} // namespace

int main(int argc, char** argv)
{
    long frames = -1;
    std::string screenshot;
    std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = argv[++i];
        else if (std::strcmp(argv[i], "--font") == 0 && i + 1 < argc)
            font = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--frames N] [--screenshot FILE] [--font PATH]\n", argv[0]);
            return 2;
        }
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool headless = (x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0');
    if (headless) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (frames < 0)
            frames = 60;
    }

    std::unique_ptr<qel::text::Face> aa, mono;
    try {
        aa = qel::text::loadFace(font, 16, true);
        mono = qel::text::loadFace(font, 12, false);
    } catch (const qel::Exception& e) {
        std::fprintf(stderr, "text: %s\n", e.message.c_str());
    }

    qel::system::init_system();
    std::unique_ptr<qel::video::Surface> fb(qel::system::init_surface(kWidth, kHeight));
    bool running = true;
    long frame = 0;
    for (; running && (frames < 0 || frame < frames); ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE))
                running = false;
        draw_frame(*fb, frame, aa.get(), mono.get());
        qel::system::copy_surface(*fb);
        if (!headless)
            SDL_Delay(16);
    }
    if (!screenshot.empty())
        fb->saveImage(screenshot);
    std::printf("text: %ld frames\n", frame);
    fb.reset();
    qel::system::stop_system();
    return 0;
}
