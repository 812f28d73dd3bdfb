// text_support.h - what the text layer's tests share: surfaces with a pattern to blend over,
// the compositing rule of qel_text.h done pixel by pixel through qel::draw::putPixel, a BDF
// reader of the tests' own, and FreeType driven directly to say where each glyph goes.
#ifndef QEL_TEST_TEXT_SUPPORT_H
#define QEL_TEST_TEXT_SUPPORT_H

#include <qel/qel_draw.h>
#include <qel/qel_text.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace texttest {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

bool file_exists(const std::string& path);
std::vector<std::uint8_t> read_file(const std::string& path);

// The UTF-8 bytes of a code point below U+10000 (written here, not by the code under test).
std::string utf8_of(char32_t cp);

// A surface whose every pixel differs (colour and alpha), so a blend that reads the wrong
// pixel or channel shows.
qel::video::Surface pattern(int width, int height);

// The first pixel where two surfaces differ, as "(x, y) got G want W", or "" when equal.
std::string first_difference(const qel::video::Surface& got, const qel::video::Surface& want);

// Coverage `cov` (w x h, rows `stride` apart) at (x, y), each pixel by the documented rule:
// alpha (c * A + 127) / 255 of the colour, blended with putPixel(Blend::alpha), which keeps
// to the clip rectangle as drawUtf8 must.
void composite(qel::video::Surface& s, long long x, long long y, const std::uint8_t* cov, int w, int h, int stride,
               std::uint32_t colour, int scale = 1);

struct Rect {
    long long x0, y0, x1, y1; // x0 == x1: no width yet
};

// One glyph as a BDF file states it.
struct BdfGlyph {
    int advance, width, height, x_off, y_off;
    std::vector<std::uint8_t> cov; // width x height, 0 or 255
};
struct BdfFont {
    int ascent = 0, descent = 0;
    std::map<char32_t, BdfGlyph> glyphs;
};
BdfFont parse_bdf(const std::string& text);

// The output of a command (the built-in fonts' sources: gzip -dc FILE | pcf2bdf).
std::string command_output(const std::string& command);

// Where FreeType puts the glyphs of `text` (code points, one line from (x, y) = the line's
// top-left), composited onto `s` when it is not null; the union of the glyph bitmaps and
// the line's cell, as qel_text.h defines the box.
struct FreeTypeOracle {
    FreeTypeOracle(const std::string& path, int pixel_size, bool antialias);
    ~FreeTypeOracle();
    FreeTypeOracle(const FreeTypeOracle&) = delete;
    FreeTypeOracle& operator=(const FreeTypeOracle&) = delete;

    qel::text::TextBox line(qel::video::Surface* s, long long x, long long y, const std::u32string& text,
                            std::uint32_t colour, int scale = 1);
    int ascent() const;
    int line_height() const;

    void* library = nullptr;
    void* face = nullptr;
    bool antialias;
};

} // namespace texttest

#endif
