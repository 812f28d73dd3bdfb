// text_face.cpp - faces: made from the built-in tables, a font file or memory (the format
// found by content), or a 128-glyph qel font; their metrics and glyph lookup.
//
// Library calls: std::fopen/std::fread for font files; the parsers of text_bitmap.cpp and
// FreeType through text_freetype.cpp.
#include <cstdio>
#include <cstring>

#include "qel_error.h"
#include "text/text_builtin.h"
#include "text/text_internal.h"

namespace qel {
namespace text {

using detail::BitmapGlyphs;

Face::Face(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{}
// The moves and the destructor are defaulted here, not in the class, because destroying the owned
// Impl needs its complete type.
Face::Face(Face&& other) noexcept = default;
Face& Face::operator=(Face&& other) noexcept = default;
Face::~Face() = default;

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw qel::Exception("text: " + what);
}

// Both loaders call this before they read or copy anything, and from_bytes calls it again. A
// bitmap font is therefore refused for a bad size too, although its parser is never given the
// size.
void check_size(int pixel_size)
{
    if (pixel_size < 1 || pixel_size > maxPixelSize)
        fail("the pixel size " + std::to_string(pixel_size) + " is outside 1 to " + std::to_string(maxPixelSize));
}

std::unique_ptr<Face> bitmap_face(BitmapGlyphs glyphs)
{
    std::unique_ptr<Face::Impl> impl(new Face::Impl());
    impl->bitmap = std::move(glyphs);
    // The index is looked up once, so the glyph tables must already be in their final order;
    // builtin and faceFromFont call sortGlyphs first for that reason. With neither U+FFFD nor '?'
    // in the font, replacement stays negative.
    impl->replacement = impl->bitmap.find(0xFFFD);
    if (impl->replacement < 0)
        impl->replacement = impl->bitmap.find('?');
    return std::unique_ptr<Face>(new Face(std::move(impl)));
}

std::unique_ptr<Face> builtin(const detail::BuiltinFont& font)
{
    BitmapGlyphs glyphs;
    glyphs.ascent = font.ascent;
    glyphs.line_height = font.ascent + font.descent;
    for (int i = 0; i < font.count; ++i) {
        const detail::BuiltinGlyph& g = font.glyphs[i];
        // The table gives the bitmap's bottom edge measured up from the baseline, while the glyph
        // list wants its top row measured down from the line's top. With ascent 12, y_off -2 and
        // height 9, the glyph starts at row 12 - 7 = 5.
        detail::addBitmapGlyph(glyphs, g.codepoint, g.x_off, font.ascent - (g.y_off + g.height), g.width, g.height,
                               g.advance, font.bits + g.offset);
    }
    detail::sortGlyphs(glyphs);
    return bitmap_face(std::move(glyphs));
}

// The content decides the format. The bitmap parsers only read the bytes, which are freed on
// return; an outline face takes the vector over, because FreeType goes on reading from it.
std::unique_ptr<Face> from_bytes(std::vector<std::uint8_t> bytes, int pixel_size, bool antialias)
{
    check_size(pixel_size);
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (detail::isBdf(data, size))
        return bitmap_face(detail::parseBdf(data, size));
    if (detail::isPsf(data, size))
        return bitmap_face(detail::parsePsf(data, size));
    if (detail::isSfnt(data, size)) {
        std::unique_ptr<Face::Impl> impl(new Face::Impl());
        impl->outline = detail::openOutline(std::move(bytes), pixel_size, antialias);
        // This pointer leads into the object that impl->outline owns, so the two must be replaced
        // together. Moving a Face leaves it valid, since the Impl itself stays where it is.
        impl->cache = detail::outlineCache(impl->outline.get());
        return std::unique_ptr<Face>(new Face(std::move(impl)));
    }
    fail("not a BDF, PSF, TrueType or OpenType font");
}

} // namespace

// Heights up to 11, zero and negative ones included, give the small font and larger ones the
// 16-pixel font. Each is built at its first use by a function-local static, whose initialisation
// C++ makes thread-safe.
const Face& builtinFont(int pixel_height)
{
    if (pixel_height <= 11) {
        static const std::unique_ptr<Face> small = builtin(detail::fixed5x8);
        return *small;
    }
    static const std::unique_ptr<Face> large = builtin(detail::terminus16);
    return *large;
}

std::unique_ptr<Face> loadFace(const std::string& path, int pixel_size, bool antialias)
{
    check_size(pixel_size);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        fail("cannot open the font file '" + path + "'");
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
    // apart afterwards, before fclose ends the stream's life.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + got > 0x7FFFFFFFu) {
            std::fclose(file);
            fail("the font file '" + path + "' is larger than 2 GiB");
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool bad = std::ferror(file) != 0;
    std::fclose(file);
    if (bad)
        fail("cannot read the font file '" + path + "'");
    return from_bytes(std::move(bytes), pixel_size, antialias);
}

std::unique_ptr<Face> loadFaceMemory(const void* data, std::size_t size, int pixel_size, bool antialias)
{
    check_size(pixel_size);
    if (data == nullptr && size > 0)
        fail("no font data");
    if (size > 0x7FFFFFFFu)
        fail("the font data is larger than 2 GiB");
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
    // The bytes are copied, so the caller may release its buffer once this returns.
    return from_bytes(std::vector<std::uint8_t>(p, p + size), pixel_size, antialias);
}

std::unique_ptr<Face> faceFromFont(const font::Font& font)
{
    if (font.rows < 0 || font.rows > font::maxSize || font.cols < 0 || font.cols > font::maxSize ||
        font.rows > font.alloc_rows || font.cols > font.alloc_cols)
        fail("the qel font is not usable");
    if (font.rows == 0)
        fail("the qel font has no rows");
    BitmapGlyphs glyphs;
    glyphs.ascent = font.rows;
    glyphs.line_height = font.rows;
    const int row_bytes = (font.cols + 7) / 8;
    std::vector<std::uint8_t> bits;
    for (int g = 0; g < 128; ++g) {
        // assign zeroes the whole buffer again, so no bits of the previous glyph remain. A null
        // glyph or row thus becomes blank pixels that still advance by the full width.
        bits.assign(static_cast<std::size_t>(row_bytes) * font.rows, 0);
        std::int32_t* const* rows = font.glyphs[g];
        // Rows are packed with the leftmost pixel in the highest bit: for 10 columns a row takes 2
        // bytes, and column 9 sets 0x80 >> 1 = 0x40 in the second.
        for (int r = 0; r < font.rows && rows != nullptr; ++r)
            for (int c = 0; c < font.cols && rows[r] != nullptr; ++c)
                if (rows[r][c] != 0)
                    bits[r * row_bytes + c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
        detail::addBitmapGlyph(glyphs, static_cast<char32_t>(g), 0, 0, font.cols, font.rows, font.cols, bits.data());
    }
    detail::sortGlyphs(glyphs);
    return bitmap_face(std::move(glyphs));
}

int lineHeight(const Face& f)
{
    const Face::Impl& impl = f.impl();
    return impl.outline ? detail::outlineMetrics(*impl.outline).line_height : impl.bitmap.line_height;
}

int ascent(const Face& f)
{
    const Face::Impl& impl = f.impl();
    return impl.outline ? detail::outlineMetrics(*impl.outline).ascent : impl.bitmap.ascent;
}

// False for a code point that would be drawn as the replacement. The outline lookup calls into the
// face's FreeType object, which other threads may be using, hence the lock.
bool hasGlyph(const Face& f, char32_t codepoint)
{
    Face::Impl& impl = f.impl();
    if (impl.outline) {
        std::lock_guard<std::mutex> hold(impl.lock);
        return detail::outlineHas(*impl.outline, codepoint);
    }
    return impl.bitmap.find(codepoint) >= 0;
}

} // namespace text
} // namespace qel
