// fontview - every glyph of a qel font file in a window: 16 glyphs a row, 8 rows, glyph 0
// at the top left, with grid lines between the glyphs. A cell of value 0 shows the
// background; any other value is a colour, its bits 0-7 red, 8-15 green and 16-23 blue
// (what QEL_RGB makes on a little-endian host), shown opaque.
//
//   fontview FONT [--screenshot FILE]
// Escape or closing the window quits. --screenshot saves the first frame as FILE (.png or
// .jpg) and exits. With no display it runs under SDL's dummy video driver: it draws, saves
// the screenshot if asked, and exits.
#include <qel/qel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxWidth = 1024;
constexpr int kMaxHeight = 768;
constexpr int kGlyphsAcross = 16;
constexpr int kGlyphsDown = 8;

struct Options {
    const char* font = nullptr;
    const char* screenshot = nullptr;
    bool headless = false;
};

bool parse(int argc, char** argv, Options& options)
{
    bool usable = true;
    for (int i = 1; i < argc && usable; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            options.screenshot = argv[++i];
        else if (options.font == nullptr && argv[i][0] != '-')
            options.font = argv[i];
        else
            usable = false;
    }
    if (!usable || options.font == nullptr) {
        std::fprintf(stderr, "usage: %s FONT [--screenshot FILE]\n", argv[0]);
        return false;
    }
    // saveImage picks the format by name and silently writes nothing for any other name.
    if (options.screenshot != nullptr) {
        const std::string name = qel::video::lowerString(options.screenshot);
        if (name.find(".png") == std::string::npos && name.find(".jpg") == std::string::npos) {
            std::fprintf(stderr, "%s: the screenshot's name must contain .png or .jpg\n", argv[0]);
            return false;
        }
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    options.headless = (x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0');
    return true;
}

// The sheet in sheet units: every glyph is cols x rows units with a one-unit grid line on
// its left and top, and one more line closes the right and bottom edges.
struct Sheet {
    int units_x, units_y; // the sheet's size in units
    int width, height;    // the window's size in pixels
};

// Whole-number magnification while the sheet fits the largest window, else shrinking to it.
Sheet layout(const qel::font::Font& font)
{
    Sheet sheet;
    sheet.units_x = kGlyphsAcross * (font.cols + 1) + 1;
    sheet.units_y = kGlyphsDown * (font.rows + 1) + 1;
    if (sheet.units_x <= kMaxWidth && sheet.units_y <= kMaxHeight) {
        const int scale = std::min(kMaxWidth / sheet.units_x, kMaxHeight / sheet.units_y);
        sheet.width = sheet.units_x * scale;
        sheet.height = sheet.units_y * scale;
    } else if (sheet.units_x * kMaxHeight >= sheet.units_y * kMaxWidth) {
        sheet.width = kMaxWidth;
        sheet.height = std::max(1, sheet.units_y * kMaxWidth / sheet.units_x);
    } else {
        sheet.height = kMaxHeight;
        sheet.width = std::max(1, sheet.units_x * kMaxHeight / sheet.units_y);
    }
    return sheet;
}

void draw(const qel::font::Font& font, const Sheet& sheet, qel::video::Surface& fb)
{
    const std::uint32_t background = qel::QEL_RGB(24, 24, 32);
    const std::uint32_t grid = qel::QEL_RGB(72, 72, 96);
    for (int y = 0; y < fb.height; ++y) {
        // Each pixel shows the sheet unit under it (nearest unit, both ways of scaling).
        const int v = y * sheet.units_y / fb.height;
        const int glyph_y = v / (font.rows + 1);
        const int row = v % (font.rows + 1) - 1;
        std::uint32_t* out = fb.buffer + static_cast<std::size_t>(y) * fb.width;
        for (int x = 0; x < fb.width; ++x) {
            const int u = x * sheet.units_x / fb.width;
            const int glyph_x = u / (font.cols + 1);
            const int col = u % (font.cols + 1) - 1;
            if (row < 0 || col < 0 || glyph_x >= kGlyphsAcross || glyph_y >= kGlyphsDown) {
                out[x] = grid;
                continue;
            }
            const std::int32_t cell = font.glyphs[glyph_y * kGlyphsAcross + glyph_x][row][col];
            const auto bits = static_cast<std::uint32_t>(cell);
            out[x] = cell == 0 ? background
                               : qel::QEL_RGB(static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                              static_cast<unsigned char>(bits >> 16));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;

    // --- Initialization
    qel::font::Font font;
    if (!font.loadFont(options.font)) {
        std::fprintf(stderr, "fontview: %s: not a font file that can be read\n", options.font);
        return 1;
    }
    const Sheet sheet = layout(font);
    if (options.headless)
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!qel::system::init_system()) {
        std::fprintf(stderr, "fontview: SDL could not start: %s\n", SDL_GetError());
        font.freeFont();
        return 1;
    }
    qel::video::Surface* fb = nullptr;
    try {
        fb = qel::system::init_surface(sheet.width, sheet.height);
    } catch (qel::Exception&) {
        qel::system::stop_system(); // init_surface has already said why
        font.freeFont();
        return 1;
    }
    std::printf("fontview: %s, glyphs of %d x %d cells, window %d x %d%s\n", options.font, font.cols, font.rows,
                sheet.width, sheet.height, options.headless ? " (headless)" : "");

    // --- Draw
    draw(font, sheet, *fb);
    qel::system::copy_surface(*fb);
    int status = 0;
    if (options.screenshot != nullptr) {
        // saveImage reports nothing when the file cannot be made: look for it.
        fb->saveImage(options.screenshot);
        std::FILE* saved = std::fopen(options.screenshot, "rb");
        const bool written = saved != nullptr && std::fgetc(saved) != EOF;
        if (saved != nullptr)
            std::fclose(saved);
        if (!written) {
            std::fprintf(stderr, "fontview: could not save %s\n", options.screenshot);
            status = 1;
        }
    }

    // --- Update: wait for events until the user quits; redraw when the window is exposed
    bool running = !options.headless && options.screenshot == nullptr;
    while (running && SDL_WaitEvent(nullptr) == 1) {
        qel::event::Event event;
        while (event.procEvent()) {
            if (event.type == qel::event::QEL_EVENT_QUIT ||
                (event.type == qel::event::QEL_EVENT_KEYDOWN && event.key == qel::event::QEL_KEY_ESCAPE))
                running = false;
        }
        qel::system::copy_surface(*fb);
    }

    // --- De-initialization
    delete fb;
    qel::system::stop_system();
    font.freeFont();
    return status;
}
