// text_support.cpp - see text_support.h.
#include "text/text_support.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace texttest {

// Supplies the text tests with a means to check drawing pixel by pixel: a background that varies
// by position, a comparison that reports the first differing pixel, a small BDF reader and a line
// renderer driven directly by FreeType. The FreeType object opens its library and face on
// construction; its line method then turns each glyph bitmap into one coverage byte per pixel,
// which composite scales and blends onto the surface. Parsed BDF glyphs use the same layout, row
// after row without padding.
bool file_exists(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes code points up to U+FFFF, since the longest form built is three bytes. U+20AC gives E2 82
// AC.
std::string utf8_of(char32_t cp)
{
    if (cp < 0x80)
        return std::string(1, static_cast<char>(cp));
    if (cp < 0x800)
        return {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

// Colour and alpha depend on position, so a shifted or wrongly blended pixel is likely to show.
// Alpha stays within 90 to 217, neither clear nor opaque; pixel (3, 2) gets 23, 10, 15, 96.
qel::video::Surface pattern(int width, int height)
{
    qel::video::Surface s;
    s.createSurface(width, height, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s.buffer[y * width + x] = qel::draw::rgba(
                static_cast<unsigned char>(x * 7 + y), static_cast<unsigned char>(y * 5),
                static_cast<unsigned char>((x + y) * 3), static_cast<unsigned char>(90 + ((x * y) & 127)));
    return s;
}

// An empty result means equal. The sizes are compared first because one index then serves both
// buffers.
std::string first_difference(const qel::video::Surface& got, const qel::video::Surface& want)
{
    if (got.width != want.width || got.height != want.height)
        return "the sizes differ";
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            const std::uint32_t g = got.buffer[y * got.width + x], w = want.buffer[y * want.width + x];
            if (g != w) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d) got %08X want %08X", x, y, g, w);
                return text;
            }
        }
    return "";
}

void composite(qel::video::Surface& s, long long x, long long y, const std::uint8_t* cov, int w, int h, int stride,
               std::uint32_t colour, int scale)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&colour);
    for (long long r = 0; r < static_cast<long long>(h) * scale; ++r)
        for (long long c = 0; c < static_cast<long long>(w) * scale; ++c) {
            // Dividing by scale repeats each coverage byte in a scale by scale block: at scale 2,
            // columns 0 and 1 both read byte 0.
            const unsigned cover = cov[(r / scale) * stride + c / scale];
            // Adding 127 rounds to nearest: coverage 128 with colour alpha 200 gives 25727 / 255 =
            // 100.
            const unsigned alpha = (cover * bytes[3] + 127) / 255;
            const long long px = x + c, py = y + r;
            // Must come before the casts, or a far coordinate could wrap round to one on the
            // surface.
            if (px < INT_MIN || px > INT_MAX || py < INT_MIN || py > INT_MAX)
                continue;
            qel::draw::putPixel(s, static_cast<int>(px), static_cast<int>(py),
                                qel::draw::rgba(bytes[0], bytes[1], bytes[2], static_cast<unsigned char>(alpha)),
                                qel::draw::Blend::alpha);
        }
}

BdfFont parse_bdf(const std::string& text)
{
    BdfFont font;
    std::istringstream in(text);
    std::string line;
    long encoding = -1;
    BdfGlyph g{};
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "FONT_ASCENT")
            words >> font.ascent;
        else if (key == "FONT_DESCENT")
            words >> font.descent;
        else if (key == "ENCODING")
            words >> encoding;
        else if (key == "DWIDTH")
            words >> g.advance;
        else if (key == "BBX")
            words >> g.width >> g.height >> g.x_off >> g.y_off;
        else if (key == "BITMAP") {
            // The size comes from BBX, so that line has to precede BITMAP within a glyph.
            g.cov.assign(static_cast<std::size_t>(g.width * g.height), 0);
            for (int r = 0; r < g.height; ++r) {
                std::getline(in, line);
                // A row with too few digits leaves its remaining pixels at 0.
                for (int c = 0; c < g.width && static_cast<std::size_t>(c / 4) < line.size(); ++c) {
                    const int digit = std::stoi(line.substr(static_cast<std::size_t>(c / 4), 1), nullptr, 16);
                    // For a row F8 of width 5, F sets columns 0 to 3 and 8 sets column 4.
                    if (digit & (8 >> (c % 4))) // a digit at a time: rows of any width
                        g.cov[r * g.width + c] = 255;
                }
            }
        } else if (key == "ENDCHAR") {
            // Glyphs with a negative encoding are dropped, and emplace keeps the first glyph when
            // a code repeats.
            if (encoding >= 0)
                font.glyphs.emplace(static_cast<char32_t>(encoding), g);
            // Keeps one glyph's metrics and code from carrying into the next.
            g = BdfGlyph{};
            encoding = -1;
        }
    }
    return font;
}

// Returns an empty string if the command cannot be started, which looks the same as a command that
// prints nothing.
std::string command_output(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, got);
    pclose(p);
    return out;
}

FreeTypeOracle::FreeTypeOracle(const std::string& path, int pixel_size, bool aa) : antialias(aa)
{
    FT_Library lib;
    FT_Face f;
    if (FT_Init_FreeType(&lib) != 0)
        throw std::runtime_error("FreeType");
    library = lib;
    if (FT_New_Face(lib, path.c_str(), 0, &f) != 0)
        throw std::runtime_error("FreeType cannot open " + path);
    face = f;
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixel_size));
}

FreeTypeOracle::~FreeTypeOracle()
{
    // The face goes first, because closing the library also destroys the faces opened from it.
    if (face != nullptr)
        FT_Done_Face(static_cast<FT_Face>(face));
    if (library != nullptr)
        FT_Done_FreeType(static_cast<FT_Library>(library));
}

int FreeTypeOracle::ascent() const
{
    // Metrics are in 64ths of a pixel and round up: 784 (12.25 pixels) becomes 847 >> 6 = 13.
    return static_cast<int>((static_cast<FT_Face>(face)->size->metrics.ascender + 63) >> 6);
}

int FreeTypeOracle::line_height() const
{
    return static_cast<int>((static_cast<FT_Face>(face)->size->metrics.height + 63) >> 6);
}

// Draws one line with y as the top of its cell, or only measures it when s is null. The box covers
// at least the line height and grows where a glyph reaches beyond it.
qel::text::TextBox FreeTypeOracle::line(qel::video::Surface* s, long long x, long long y, const std::u32string& text,
                                        std::uint32_t colour, int scale)
{
    FT_Face f = static_cast<FT_Face>(face);
    const int asc = ascent();
    long long pen = x;
    Rect box{x, y, x, y + static_cast<long long>(line_height()) * scale};
    bool has_x = false;
    // Widens the box by a horizontal span given in either order. The first non-empty span replaces
    // the initial x values, so the origin alone adds no width.
    auto add_x = [&](long long a, long long b) {
        if (a == b)
            return;
        if (a > b)
            std::swap(a, b);
        box.x0 = has_x ? std::min(box.x0, a) : a;
        box.x1 = has_x ? std::max(box.x1, b) : b;
        has_x = true;
    };
    FT_UInt previous = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        FT_UInt gi = FT_Get_Char_Index(f, text[i]);
        // A missing character falls back to U+FFFD, then to '?', and finally to glyph 0.
        if (gi == 0)
            gi = FT_Get_Char_Index(f, 0xFFFD);
        if (gi == 0)
            gi = FT_Get_Char_Index(f, '?');
        if (i > 0 && FT_HAS_KERNING(f)) {
            FT_Vector d;
            FT_Get_Kerning(f, previous, gi, FT_KERNING_DEFAULT, &d);
            pen += (d.x >> 6) * scale;
        }
        previous = gi;
        FT_Load_Glyph(f, gi, antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
        FT_Render_Glyph(f->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO);
        const FT_Bitmap& bm = f->glyph->bitmap;
        std::vector<std::uint8_t> cov(static_cast<std::size_t>(bm.width) * bm.rows);
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c) {
                // Rows are stepped by pitch, since a bitmap row can occupy more bytes than its
                // pixels need.
                const unsigned char* row = bm.buffer + static_cast<long>(r) * bm.pitch;
                // Mono rows hold eight pixels a byte, leftmost in the high bit: column 9 is bit 6
                // of byte 1.
                cov[r * bm.width + c] =
                    bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[c / 8] >> (7 - c % 8)) & 1 ? 255 : 0) : row[c];
            }
        const long long gx = pen + static_cast<long long>(f->glyph->bitmap_left) * scale;
        const long long gy = y + static_cast<long long>(asc - f->glyph->bitmap_top) * scale;
        if (bm.width > 0 && bm.rows > 0) {
            add_x(gx, gx + static_cast<long long>(bm.width) * scale);
            box.y0 = std::min(box.y0, gy);
            box.y1 = std::max(box.y1, gy + static_cast<long long>(bm.rows) * scale);
            if (s != nullptr)
                composite(*s, gx, gy, cov.data(), static_cast<int>(bm.width), static_cast<int>(bm.rows),
                          static_cast<int>(bm.width), colour, scale);
        }
        // The advance is rounded to a whole pixel before scaling, so the scaled text is an exact
        // enlargement: 600 gives 632 >> 6 = 9, or 18 at scale 2.
        pen += ((f->glyph->advance.x + 32) >> 6) * scale;
    }
    // Counts the advance width too, so spaces widen the box although they have no bitmap. Empty
    // text keeps width 0 at x.
    add_x(x, pen);
    return qel::text::TextBox{static_cast<int>(box.x0), static_cast<int>(box.y0), static_cast<int>(box.x1 - box.x0),
                              static_cast<int>(box.y1 - box.y0), 1};
}

} // namespace texttest
