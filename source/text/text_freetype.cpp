// text_freetype.cpp - TrueType / OpenType faces: the file's table directory checked, every
// glyph decoded once when the face loads, then glyphs rasterised on first use into a bounded
// cache (qel_text.h gives the bounds).
//
// Library calls: FreeType (FT_New_Memory_Face, FT_Set_Pixel_Sizes / FT_Select_Size,
// FT_Load_Glyph, FT_Render_Glyph, FT_Get_Kerning); a FreeType library object per face, so
// faces never share FreeType state between threads.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>

#include "qel_error.h"
#include "text/text_internal.h"

namespace qel {
namespace text {
namespace detail {

namespace {

// A glyph whose bitmap would be larger than this on a side draws as nothing: a damaged or
// hostile outline cannot make FreeType allocate more than this squared.
constexpr long kMaxRaster = 4 * maxPixelSize;

[[noreturn]] void fail(const std::string& what)
{
    throw qel::Exception("text: " + what);
}

// Reads byte by byte, so the address need not be aligned; the caller must have checked that four
// bytes are there.
std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

unsigned be16(const std::uint8_t* p)
{
    return (unsigned(p[0]) << 8) | p[1];
}

bool sfnt_tag(std::uint32_t tag)
{
    return tag == 0x00010000u || tag == 0x74727565u /* true */ || tag == 0x4F54544Fu /* OTTO */;
}

// The table directory at `at` and every table it names lie inside the file.
void check_directory(const std::uint8_t* data, std::size_t size, std::uint64_t at)
{
    // The offset is held in 64 bits, so that adding to a value near 4 GiB from a collection header
    // cannot wrap around and pass the test.
    if (at + 12 > size)
        fail("TrueType/OpenType: the table directory lies outside the file");
    if (!sfnt_tag(be32(data + at)))
        fail("TrueType/OpenType: not an sfnt font");
    const unsigned tables = be16(data + at + 4);
    if (tables == 0)
        fail("TrueType/OpenType: the font has no tables");
    if (at + 12 + 16ull * tables > size)
        fail("TrueType/OpenType: the table directory is cut short");
    for (unsigned i = 0; i < tables; ++i) {
        const std::uint8_t* record = data + at + 12 + 16 * i;
        const std::uint64_t offset = be32(record + 8), length = be32(record + 12);
        // Both numbers are 32-bit values from the file, added in 64 bits: offset 0xFFFFFFFF with
        // length 2 would wrap to 1 in 32 bits and seem to fit.
        if (offset + length > size) {
            char tag[5] = {char(record[0]), char(record[1]), char(record[2]), char(record[3]), 0};
            for (char& c : tag)
                if (c != 0 && (c < 32 || c > 126))
                    c = '?';
            fail(std::string("TrueType/OpenType: the table '") + tag + "' lies outside the file");
        }
    }
}

} // namespace

// The size test comes first because be32 reads four bytes. openOutline reads the same tag without
// a test of its own, so its input must have passed here.
bool isSfnt(const std::uint8_t* data, std::size_t size)
{
    return size >= 4 && (sfnt_tag(be32(data)) || be32(data) == 0x74746366u /* ttcf */);
}

class OutlineFace : public OutlineCache {
public:
    // FreeType reads glyphs straight from this buffer and keeps no copy, so it must not change or
    // move while `face` is open. Members are destroyed after the destructor's body, so it outlives
    // FT_Done_Face.
    std::vector<std::uint8_t> bytes;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool antialias = false;
    OutlineMetrics metrics{0, 0, false};
    unsigned replacement = 0;                       // glyph index drawn for a missing code point
    std::unordered_map<char32_t, std::int32_t> map; // code points from 256 on -> index in glyphs

    // -1 marks a code point that has not been rasterised since the last clear.
    OutlineFace() { std::fill(direct, direct + 256, -1); }
    ~OutlineFace()
    {
        // The face goes before its library, because FT_Done_FreeType also destroys the faces still
        // open in it. The null tests let a face whose opening failed halfway be destroyed.
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    // All of these go together: direct and map hold indices into glyphs, whose entries hold
    // offsets into pool and rows. The kerning slots may stay, since they are keyed by the font's
    // glyph numbers and not by places in the cache.
    void clear_cache()
    {
        std::fill(direct, direct + 256, -1);
        map.clear();
        glyphs.clear();
        pool.clear();
        rows.clear();
    }

    // The hinting target has to suit the render mode that rasterise picks from the same antialias
    // flag.
    FT_Int32 load_flags() const { return FT_LOAD_DEFAULT | (antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO); }

    // Rasterises glyph `gi` into the cache; its index there.
    std::int32_t rasterise(unsigned gi);
};

// Loads, measures and renders the glyph, then copies its coverage into the pool. A glyph that
// fails to load, is too large or has an unsupported pixel format still gets an entry, without
// pixels, so it is not tried again at every draw.
std::int32_t OutlineFace::rasterise(unsigned gi)
{
    Glyph g;
    g.index = gi;
    g.mono = !antialias;
    FT_Bitmap* bm = nullptr;
    bool drawn = false;
    if (FT_Load_Glyph(face, gi, load_flags()) == 0) {
        FT_GlyphSlot slot = face->glyph;
        // Advances come in 1/64 pixel and are rounded to the nearest whole one: 608, which is 9.5
        // pixels, gives 640 >> 6 = 10.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        bool renderable = true;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            // The control box encloses the whole outline and is cheap to get, so the size is
            // judged before FT_Render_Glyph allocates a bitmap.
            renderable = (box.xMax - box.xMin) / 64 <= kMaxRaster && (box.yMax - box.yMin) / 64 <= kMaxRaster;
        }
        if (renderable && (slot->format == FT_GLYPH_FORMAT_BITMAP ||
                           FT_Render_Glyph(slot, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0)) {
            bm = &slot->bitmap;
            // An embedded bitmap skipped the box test above, so its size is checked here. Pixel
            // modes other than 1-bit and grey are dropped, as the copy below cannot read them.
            drawn = (bm->pixel_mode == FT_PIXEL_MODE_MONO || bm->pixel_mode == FT_PIXEL_MODE_GRAY) &&
                    bm->width <= static_cast<unsigned>(kMaxRaster) && bm->rows <= static_cast<unsigned>(kMaxRaster);
            if (drawn) {
                g.x_off = slot->bitmap_left;
                // bitmap_top counts up from the baseline, y_off down from the line's top: ascent
                // 12 and top 9 give 3.
                g.y_off = metrics.ascent - slot->bitmap_top;
                g.width = static_cast<int>(bm->width);
                g.height = static_cast<int>(bm->rows);
                g.mono = bm->pixel_mode == FT_PIXEL_MODE_MONO;
            }
        }
    }
    // Rows are padded to a multiple of eight, so width 10 takes 16 bytes. The padding stays zero,
    // which lets the blend's vector steps run past the width over empty coverage.
    g.stride = (g.width + 7) & ~7;
    const std::size_t bytes = static_cast<std::size_t>(g.stride) * static_cast<std::size_t>(g.height);
    // Counts the coverage without the pool's 32 spare bytes, plus eight bytes for each row mask.
    const std::size_t used = (pool.empty() ? 0 : pool.size() - 32) + rows.size() * 8;
    // A full cache is emptied whole, not glyph by glyph. This must come before the offset is
    // taken, and the test allows for row masks even if the glyph turns out to need none.
    if (glyphs.size() + 1 > static_cast<std::size_t>(glyphCacheGlyphs) ||
        used + bytes + 8 * static_cast<std::size_t>(g.height) > glyphCacheBytes)
        clear_cache();
    // The new glyph starts on the old spare bytes and 32 fresh zero ones follow it: a pool of 192
    // bytes puts a 48-byte glyph at 160 and grows to 240. Since nothing writes to the spare bytes,
    // the glyph's area is zero before the copy.
    g.offset = pool.empty() ? 0 : pool.size() - 32;
    pool.resize(g.offset + bytes + 32, 0);
    if (drawn && bytes > 0) {
        std::uint8_t* out = pool.data() + g.offset;
        const int pitch = bm->pitch;
        for (int r = 0; r < g.height; ++r) {
            // A negative pitch means the bottom row is first in memory. With pitch -4 and three
            // rows, the top row is at buffer + 8.
            const unsigned char* row = pitch >= 0 ? bm->buffer + static_cast<std::ptrdiff_t>(r) * pitch
                                                  : bm->buffer + static_cast<std::ptrdiff_t>(g.height - 1 - r) * -pitch;
            std::uint8_t* o = out + static_cast<std::size_t>(r) * g.stride;
            if (bm->pixel_mode == FT_PIXEL_MODE_MONO) {
                for (int c = 0; c < g.width; ++c)
                    o[c] = (row[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
            } else if (bm->num_grays == 256) {
                std::memcpy(o, row, static_cast<std::size_t>(g.width));
            } else {
                // Scales the grey levels to 0..255 with rounding: with four levels top is 3, and
                // value 2 gives (510 + 1) / 3 = 170. top is at least 1, so the division is
                // defined, and min catches values above top.
                const unsigned top = bm->num_grays > 1 ? bm->num_grays - 1u : 1u;
                for (int c = 0; c < g.width; ++c)
                    o[c] = static_cast<std::uint8_t>(std::min(255u, (row[c] * 255u + top / 2) / top));
            }
        }
        if (!g.mono) { // a grey bitmap of only 0 and 255 takes the monochrome fast path too
            bool only = true;
            for (std::size_t i = 0; i < bytes && only; ++i)
                only = out[i] == 0 || out[i] == 255;
            g.mono = only;
        }
    }
    if (g.mono)
        addRowMasks(g, pool.data() + g.offset, rows);
    glyphs.push_back(g);
    return static_cast<std::int32_t>(glyphs.size() - 1);
}

// Checks the file's structure, opens it, picks the size, tries every glyph and only then takes the
// metrics. Each failure throws, and the destructor frees what had been set up by then.
OutlinePtr openOutline(std::vector<std::uint8_t> bytes, int pixel_size, bool antialias)
{
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (size > 0x7FFFFFFFu)
        fail("TrueType/OpenType: the file is larger than 2 GiB");
    if (be32(data) == 0x74746366u) { // a collection: its first font
        // Sixteen bytes cover the collection's 12-byte header and the first font's offset. Only
        // that font's directory is checked, because face index 0 is the one opened below.
        if (size < 16)
            fail("TrueType/OpenType: the collection header is cut short");
        if (be32(data + 8) == 0)
            fail("TrueType/OpenType: the collection holds no font");
        check_directory(data, size, be32(data + 12));
    } else {
        check_directory(data, size, 0);
    }
    OutlinePtr f(new OutlineFace());
    f->bytes = std::move(bytes);
    f->antialias = antialias;
    if (FT_Init_FreeType(&f->library) != 0) {
        // Reset so that the destructor does not pass a handle to FreeType that was never set up;
        // the same holds for face below.
        f->library = nullptr;
        fail("FreeType could not start");
    }
    if (FT_New_Memory_Face(f->library, f->bytes.data(), static_cast<FT_Long>(f->bytes.size()), 0, &f->face) != 0) {
        f->face = nullptr;
        fail("TrueType/OpenType: FreeType cannot read the font");
    }
    FT_Face face = f->face;
    if (!FT_IS_SFNT(face))
        fail("TrueType/OpenType: not an sfnt font");
    if (face->num_glyphs <= 0 || face->num_glyphs > maxGlyphs)
        fail("TrueType/OpenType: the font has no glyphs");
    if (FT_IS_SCALABLE(face)) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) != 0)
            fail("TrueType/OpenType: the font cannot be set to that pixel size");
    } else {
        if (face->num_fixed_sizes <= 0)
            fail("TrueType/OpenType: the font has neither outlines nor bitmaps");
        // A bitmap-only font uses the strike nearest in height to the request. The comparison is
        // strict, so on a tie the earlier one wins: with 12 then 16 on offer, a request for 14
        // selects 12.
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i)
            if (std::abs(face->available_sizes[i].height - pixel_size) <
                std::abs(face->available_sizes[best].height - pixel_size))
                best = i;
        if (FT_Select_Size(face, best) != 0)
            fail("TrueType/OpenType: the font's bitmap strike cannot be selected");
    }
    // Every glyph must decode now, so that a damaged font fails here and not at a draw.
    const FT_Int32 check =
        FT_IS_SCALABLE(face) ? (FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) : FT_LOAD_DEFAULT;
    // Scalable glyphs are decoded unscaled and unhinted, so loading at the real size may still
    // fail later, which rasterise handles. Bitmap-only fonts load from the selected strike, so the
    // size must be set before this loop.
    for (FT_Long gi = 0; gi < face->num_glyphs; ++gi)
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(gi), check) != 0)
            fail("TrueType/OpenType: glyph " + std::to_string(gi) + " does not decode");
    const FT_Size_Metrics& m = face->size->metrics;
    // Both metrics are in 1/64 pixel and rounded up, so that no part of a pixel row is lost: 740
    // becomes 803 >> 6 = 12. They are valid only once a size is selected.
    f->metrics.ascent = static_cast<int>((m.ascender + 63) >> 6);
    f->metrics.line_height = static_cast<int>((m.height + 63) >> 6);
    if (f->metrics.line_height <= 0)
        f->metrics.line_height = pixel_size;
    if (f->metrics.line_height > 4 * maxPixelSize || f->metrics.ascent < -4 * maxPixelSize ||
        f->metrics.ascent > 4 * maxPixelSize)
        fail("TrueType/OpenType: the font's line metrics are out of range");
    f->metrics.kerning = FT_HAS_KERNING(face) != 0;
    // Index 0 means the font lacks the character. If '?' is missing as well, replacement stays 0,
    // the font's own missing-glyph shape.
    f->replacement = FT_Get_Char_Index(face, 0xFFFD);
    if (f->replacement == 0)
        f->replacement = FT_Get_Char_Index(face, '?');
    return f;
}

void closeOutline(OutlineFace* face)
{
    delete face;
}

OutlineMetrics outlineMetrics(const OutlineFace& face)
{
    return face.metrics;
}

// Asks the character map only and rasterises nothing. It uses the shared FT_Face, so hasGlyph
// holds the face's lock around it.
bool outlineHas(OutlineFace& face, char32_t cp)
{
    return FT_Get_Char_Index(face.face, cp) != 0;
}

// Finds the cached glyph or rasterises it now. The glyph and both pointers lead into vectors that
// a later rasterise may grow or clear, so use them before asking for another glyph that might not
// be cached.
const Glyph* outlineGlyph(OutlineFace& f, char32_t cp, const std::uint8_t** pixels, const std::uint64_t** rows)
{
    std::int32_t index = -1;
    if (cp < 256) {
        index = f.direct[cp];
    } else {
        const auto it = f.map.find(cp);
        if (it != f.map.end())
            index = it->second;
    }
    if (index < 0) {
        unsigned gi = FT_Get_Char_Index(f.face, cp);
        // The result is stored under the code point, not the glyph number, so two missing
        // characters each get their own copy of the replacement.
        if (gi == 0)
            gi = f.replacement;
        index = f.rasterise(gi);
        // Recorded only after rasterise returns, because that call may clear direct and map.
        if (cp < 256)
            f.direct[cp] = index;
        else
            f.map.emplace(cp, index);
    }
    const Glyph& g = f.glyphs[static_cast<std::size_t>(index)];
    *pixels = f.pool.data() + g.offset;
    *rows = g.has_rows ? f.rows.data() + g.rows_offset : nullptr;
    return &g;
}

OutlineCache* outlineCache(OutlineFace* face)
{
    return face;
}

// Looks the pair up in a fixed table with one slot per hash, allocated at the first call; a pair
// that lands on a taken slot overwrites it. Failed lookups are kept as 0.
int outlineKerning(OutlineFace& f, unsigned left, unsigned right)
{
    if (f.kerns.empty())
        f.kerns.assign(OutlineCache::kKernSlots, 0);
    const std::uint64_t key = OutlineCache::kernKey(left, right);
    std::uint64_t& slot = f.kerns[OutlineCache::kernSlot(left, right)];
    // Bit 63 marks a filled slot, the low 16 bits hold the kerning and the bits between hold the
    // key. Without the mark, a zeroed slot would look like a stored result for key 0.
    if ((slot >> 63) != 0 && (slot & 0x7FFFFFFFFFFF0000ull) == key)
        return static_cast<std::int16_t>(slot & 0xFFFF);
    FT_Vector delta;
    long value = 0;
    if (FT_Get_Kerning(f.face, left, right, FT_KERNING_DEFAULT, &delta) == 0)
        value = std::max(-32768L, std::min(32767L, static_cast<long>(delta.x >> 6)));
    // The cast to 16 unsigned bits keeps a negative value from spreading ones over the key: -2 is
    // stored as 0xFFFE and read back through int16_t as -2.
    slot = (std::uint64_t(1) << 63) | key | static_cast<std::uint16_t>(value);
    return static_cast<int>(value);
}

} // namespace detail
} // namespace text
} // namespace qel
