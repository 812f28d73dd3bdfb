// Text: a paragraph of 1000 characters of DejaVu Sans at 16 px (anti-aliased) onto a
// 1920 x 1080 surface, drawn by qel (glyphs cached, a vectorised blend) beside what a user
// would write without it: SDL_ttf for SDL 1.2 (each line rendered with TTF_RenderUTF8_Blended
// and blitted with SDL_BlitSurface) and FreeType used directly (each glyph rendered every
// frame and blended by the same rule as qel's, plain C++). The FreeType peer's picture is
// compared with qel's once before timing: they must be the same pixels. The built-in font's
// rate is glyphs drawn per second, the 16 px font in an opaque colour.
#include <qel/qel.h>

#include <benchmark/benchmark.h>
#include <SDL_ttf.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::uint32_t kColour = 0xFFF0E0D0u; // R D0, G E0, B F0, A FF in memory order on little-endian

// 1000 characters in 10 lines of 100 (the last character of each a '\n', but the last's).
std::vector<std::string> paragraph_lines()
{
    const std::string words = "The quick brown fox jumps over the lazy dog while Waltz, bad nymph, for quick jigs vex; "
                              "AVATAR WAVE Typography 0123456789 (kerning, pairs) ";
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (int l = 0; l < 10; ++l) {
        std::string line;
        while (line.size() < 99) {
            line += words[at % words.size()];
            ++at;
        }
        lines.push_back(line);
    }
    return lines;
}

std::string paragraph()
{
    std::string text;
    for (const std::string& line : paragraph_lines())
        text += (text.empty() ? "" : "\n") + line;
    return text; // 10 * 99 + 9 = 999 characters: the 1000th is the text's end
}

struct Target {
    std::vector<std::uint32_t> pixels = qelbench::photo_like(kW, kH, 11);
    qel::video::Surface surface;
    Target()
    {
        surface.owns_buffer = 0;
        surface.buffer = pixels.data();
        surface.width = kW;
        surface.height = kH;
        surface.bytes_per_pixel = 4;
    }
};

// ---- FreeType used directly ----------------------------------------------------------------

struct DirectFreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool ok = false;
    DirectFreeType()
    {
        ok = FT_Init_FreeType(&library) == 0 && FT_New_Face(library, kFont, 0, &face) == 0 &&
             FT_Set_Pixel_Sizes(face, 0, 16) == 0;
    }
    ~DirectFreeType()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    // Every glyph loaded and rendered, then blended pixel by pixel.
    void draw(qel::video::Surface& s, int x, int y, const std::vector<std::string>& lines)
    {
        const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        const int line_height = static_cast<int>((face->size->metrics.height + 63) >> 6);
        const unsigned cr = kColour & 0xFF, cg = (kColour >> 8) & 0xFF, cb = (kColour >> 16) & 0xFF;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            int pen = x;
            FT_UInt previous = 0;
            const int top = y + static_cast<int>(l) * line_height;
            for (const unsigned char ch : lines[l]) {
                const FT_UInt gi = FT_Get_Char_Index(face, ch);
                if (previous != 0 && FT_HAS_KERNING(face)) {
                    FT_Vector d;
                    FT_Get_Kerning(face, previous, gi, FT_KERNING_DEFAULT, &d);
                    pen += static_cast<int>(d.x >> 6);
                }
                previous = gi;
                FT_Load_Glyph(face, gi, FT_LOAD_TARGET_NORMAL);
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
                const FT_Bitmap& bm = face->glyph->bitmap;
                const int gx = pen + face->glyph->bitmap_left, gy = top + ascent - face->glyph->bitmap_top;
                for (unsigned r = 0; r < bm.rows; ++r) {
                    const int py = gy + static_cast<int>(r);
                    if (py < 0 || py >= s.height)
                        continue;
                    for (unsigned c = 0; c < bm.width; ++c) {
                        const int px = gx + static_cast<int>(c);
                        const unsigned a = bm.buffer[r * bm.pitch + c];
                        if (px < 0 || px >= s.width || a == 0)
                            continue;
                        std::uint32_t& d = s.buffer[py * s.width + px];
                        const unsigned na = 255 - a;
                        const unsigned r0 = (cr * a + (d & 0xFF) * na + 127) / 255;
                        const unsigned g0 = (cg * a + ((d >> 8) & 0xFF) * na + 127) / 255;
                        const unsigned b0 = (cb * a + ((d >> 16) & 0xFF) * na + 127) / 255;
                        const unsigned a0 = a + ((d >> 24) * na + 127) / 255;
                        d = r0 | (g0 << 8) | (b0 << 16) | (a0 << 24);
                    }
                }
                pen += static_cast<int>((face->glyph->advance.x + 32) >> 6);
            }
        }
    }
};

void BM_text_paragraph_qel(benchmark::State& state)
{
    std::unique_ptr<qel::text::Face> face;
    try {
        face = qel::text::loadFace(kFont, 16, true);
    } catch (const qel::Exception& e) {
        return state.SkipWithError(e.message.c_str());
    }
    Target target;
    const std::string text = paragraph();
    qel::text::TextStyle st;
    st.colour = kColour;
    // Once: the same pixels as the FreeType peer's.
    {
        Target peer;
        DirectFreeType ft;
        if (!ft.ok)
            return state.SkipWithError("FreeType cannot open DejaVu Sans (fonts-dejavu-core)");
        qel::text::drawUtf8(target.surface, *face, 40, 100, text, st);
        ft.draw(peer.surface, 40, 100, paragraph_lines());
        if (target.pixels != peer.pixels)
            return state.SkipWithError("qel's paragraph differs from FreeType's");
    }
    for (auto _ : state) {
        qel::text::drawUtf8(target.surface, *face, 40, 100, text, st);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_text_paragraph_freetype(benchmark::State& state)
{
    DirectFreeType ft;
    if (!ft.ok)
        return state.SkipWithError("FreeType cannot open DejaVu Sans (fonts-dejavu-core)");
    Target target;
    const std::vector<std::string> lines = paragraph_lines();
    for (auto _ : state) {
        ft.draw(target.surface, 40, 100, lines);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_text_paragraph_sdl_ttf(benchmark::State& state)
{
    if (TTF_WasInit() == 0 && TTF_Init() != 0)
        return state.SkipWithError("TTF_Init failed");
    TTF_Font* font = TTF_OpenFont(kFont, 16);
    if (font == nullptr)
        return state.SkipWithError("SDL_ttf cannot open DejaVu Sans (fonts-dejavu-core)");
    Target target;
    SDL_Surface* screen = SDL_CreateRGBSurfaceFrom(target.pixels.data(), kW, kH, 32, kW * 4, 0x000000FFu, 0x0000FF00u,
                                                   0x00FF0000u, 0xFF000000u);
    const std::vector<std::string> lines = paragraph_lines();
    const SDL_Color colour = {0xD0, 0xE0, 0xF0, 0};
    const int skip = TTF_FontLineSkip(font);
    for (auto _ : state) {
        for (std::size_t l = 0; l < lines.size(); ++l) {
            SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, lines[l].c_str(), colour);
            SDL_Rect at = {40, static_cast<Sint16>(100 + l * skip), 0, 0};
            SDL_BlitSurface(rendered, nullptr, screen, &at);
            SDL_FreeSurface(rendered);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    SDL_FreeSurface(screen);
    TTF_CloseFont(font);
}

// The built-in 16 px font: 1000 glyphs a paragraph, opaque.
void BM_text_builtin_qel(benchmark::State& state)
{
    const qel::text::Face& face = qel::text::builtinFont(static_cast<int>(state.range(0)));
    Target target;
    const std::string text = paragraph();
    qel::text::TextStyle st;
    st.colour = kColour;
    for (auto _ : state) {
        qel::text::drawUtf8(target.surface, face, 40, 100, text, st);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

} // namespace

BENCHMARK(BM_text_paragraph_qel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_text_paragraph_freetype)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_text_paragraph_sdl_ttf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_text_builtin_qel)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);
