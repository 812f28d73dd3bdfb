// fontconv.cpp - PC Screen Fonts (PSF1, PSF2), BDF fonts and (through the text layer's
// FreeType faces) TrueType / OpenType fonts into qel's font format.
//
// Library calls: zlib's gzopen, gzbuffer, gzread, gzerror, gzclose_r (which read plain
// files unchanged, so one path serves both); the library's safe file writer (safe_file.h)
// for the output.
//
// Every length read from a file is checked against the bytes actually there before it is
// used, in 64-bit arithmetic, and the cell size is bounded before any glyph is allocated:
// a damaged font is refused with a reason, never read past its end.
#include "fontconv.h"

#include "image/safe_file.h"

#include <qel/qel_error.h>
#include <qel/qel_text.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qel {
namespace tools {

// Counts the slots that hold a cell, not the ones with ink: a space read from a font has a full
// cell of zeros and counts, while a code that no glyph claimed is an empty vector and does not.
int BitmapFont::present() const
{
    int count = 0;
    for (const auto& glyph : glyphs)
        count += glyph.empty() ? 0 : 1;
    return count;
}

namespace {

// ---- plain helpers ---------------------------------------------------------------------

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    // vsnprintf cuts the text at 511 characters, so a very long glyph name from a font shortens
    // the message instead of overrunning the buffer.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened before its shift, because a top byte of 0x80 or more would otherwise be
    // shifted into the sign bit of an int. The bytes 20 00 00 00 give 32. The caller must have
    // made sure that four bytes are there.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool cell_too_large(std::uint64_t width, std::uint64_t height, std::string& error)
{
    // The parameters are 64 bits wide so that any 32-bit size from a PSF2 header arrives
    // unchanged. Only the upper bound is tested here; a size of zero is refused by the callers
    // themselves.
    if (width <= kMaxCell && height <= kMaxCell)
        return false;
    error = format("its cell of %" PRIu64 " x %" PRIu64 " pixels is larger than a qel font holds (%d x %d)", width,
                   height, kMaxCell, kMaxCell);
    return true;
}

// A PSF glyph's cells from its bits: rows of (width + 7) / 8 bytes, leftmost pixel in the
// top bit; the padding bits at the end of a row are not looked at.
std::vector<std::uint8_t> psf_glyph(const std::uint8_t* bits, int width, int height)
{
    // A row is padded to whole bytes: at width 10 it takes 2, and pixel 8 is the top bit of the
    // second one (8 / 8 = 1, shift 7 - 0).
    const int row_bytes = (width + 7) / 8;
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            cells[static_cast<std::size_t>(r) * width + c] = (bits[r * row_bytes + c / 8] >> (7 - c % 8)) & 1;
    return cells;
}

// Gives `code` to `glyph` when it is ASCII and no earlier glyph took it.
void claim(std::array<int, 128>& owner, std::uint32_t code, int glyph)
{
    // The owner array must start out filled with -1 for this test to work. When several glyphs
    // list the same character, the one that comes first in the file keeps it.
    if (code < 128 && owner[code] < 0)
        owner[code] = glyph;
}

// ---- PSF -------------------------------------------------------------------------------

// PSF1's Unicode table: per glyph, 16-bit little-endian code points up to FFFF; FFFE
// starts the glyph's multi-code-point sequences, which are skipped.
bool psf1_table(const std::vector<std::uint8_t>& bytes, std::size_t pos, int glyphs, std::array<int, 128>& owner,
                std::string& error)
{
    // Each glyph needs its own terminator, even one with no code points, since the terminators are
    // the only thing that tells where the next glyph's entries begin.
    for (int g = 0; g < glyphs; ++g) {
        bool in_sequences = false;
        for (;;) {
            if (pos + 2 > bytes.size()) {
                error = format("its Unicode table is cut short at glyph %d of %d", g, glyphs);
                return false;
            }
            // Low byte first: 41 00 is 0x0041, so the glyph gets 'A'.
            const std::uint32_t value = bytes[pos] | bytes[pos + 1] << 8;
            pos += 2;
            if (value == 0xFFFF)
                break;
            // The flag stays set until this glyph's FFFF. The values after FFFE are parts of
            // combinations, so claiming them one by one could give a plain letter to the glyph of
            // its accented form.
            if (value == 0xFFFE)
                in_sequences = true;
            else if (!in_sequences)
                claim(owner, value, g);
        }
    }
    // The table must end exactly where the file does; leftover bytes mean that the glyph count and
    // the table do not agree.
    if (pos != bytes.size()) {
        error = format("%zu bytes follow its Unicode table", bytes.size() - pos);
        return false;
    }
    return true;
}

// PSF2's Unicode table: per glyph, UTF-8 code points up to byte FF; byte FE starts the
// glyph's multi-code-point sequences, which are skipped. FE and FF never occur in UTF-8.
bool psf2_table(const std::vector<std::uint8_t>& bytes, std::size_t pos, int glyphs, std::array<int, 128>& owner,
                std::string& error)
{
    for (int g = 0; g < glyphs; ++g) {
        bool in_sequences = false;
        for (;;) {
            if (pos >= bytes.size()) {
                error = format("its Unicode table is cut short at glyph %d of %d", g, glyphs);
                return false;
            }
            const std::uint8_t lead = bytes[pos++];
            if (lead == 0xFF)
                break;
            if (lead == 0xFE) {
                in_sequences = true;
                continue;
            }
            int more = 0;
            std::uint32_t code = lead;
            // The lead byte tells how many continuation bytes follow and supplies the top bits.
            // For C3 A9, code starts as 3 and becomes 3 << 6 | 0x29 = 0xE9. Bytes below 0x80 pass
            // through with more at 0; stray continuation bytes, C0, C1 and F5 to FD end in the
            // error branch.
            if (lead >= 0xF0 && lead <= 0xF4) {
                more = 3;
                code = lead & 0x07;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                more = 2;
                code = lead & 0x0F;
            } else if (lead >= 0xC2 && lead <= 0xDF) {
                more = 1;
                code = lead & 0x1F;
            } else if (lead >= 0x80) {
                error = format("its Unicode table has bad UTF-8 (byte 0x%02X) at glyph %d", lead, g);
                return false;
            }
            for (; more > 0; --more) {
                // Testing the top two bits before consuming the byte keeps a cut-off character
                // from swallowing the FF that ends the glyph's entry, which would shift all later
                // entries to the wrong glyphs.
                if (pos >= bytes.size() || (bytes[pos] & 0xC0) != 0x80) {
                    error = format("its Unicode table has bad UTF-8 at glyph %d", g);
                    return false;
                }
                code = code << 6 | (bytes[pos++] & 0x3F);
            }
            // Sequences are still decoded while they are being skipped, so bad UTF-8 in them is
            // refused too.
            if (!in_sequences)
                claim(owner, code, g);
        }
    }
    if (pos != bytes.size()) {
        error = format("%zu bytes follow its Unicode table", bytes.size() - pos);
        return false;
    }
    return true;
}

// Fills `font` from PSF glyph data once the header has been checked.
void psf_glyphs(const std::uint8_t* first, std::size_t glyph_bytes, const std::array<int, 128>& owner, BitmapFont& font)
{
    // Codes without an owner keep an empty vector. The offsets stay inside the file because the
    // callers have compared the size of all glyphs with its length, and owners are below the glyph
    // count.
    for (int code = 0; code < 128; ++code)
        if (owner[code] >= 0)
            font.glyphs[code] = psf_glyph(first + glyph_bytes * owner[code], font.width, font.height);
}

bool parse_psf1(const std::vector<std::uint8_t>& bytes, BitmapFont& font, std::string& error)
{
    // The header is the two magic bytes, the mode and the height. Glyphs are always 8 pixels wide,
    // so a row is one byte and the height is also the glyph's size in bytes.
    if (bytes.size() < 4) {
        error = format("its PSF1 header is cut short (%zu of 4 bytes)", bytes.size());
        return false;
    }
    const unsigned mode = bytes[2];
    const unsigned height = bytes[3];
    if (mode & ~0x07u) {
        error = format("its PSF1 mode 0x%02X has unknown flags", mode);
        return false;
    }
    if (height == 0) {
        error = "its PSF1 glyph height is 0";
        return false;
    }
    if (cell_too_large(8, height, error))
        return false;
    // Bit 0 of the mode doubles the number of glyphs.
    const int glyphs = (mode & 0x01) ? 512 : 256;
    // For 256 glyphs of 16 rows this is 4 + 4096 = 4100, the offset of the first byte after the
    // glyphs, where a Unicode table would start.
    const std::size_t end = 4 + static_cast<std::size_t>(glyphs) * height;
    if (bytes.size() < end) {
        error = format("it holds %zu bytes, but its %d glyphs of %u bytes need %zu", bytes.size(), glyphs, height, end);
        return false;
    }
    std::array<int, 128> owner;
    // Either of these two bits means that a table follows; the owners then come from it alone, and
    // a character it does not list stays without a glyph.
    if (mode & 0x06) {
        owner.fill(-1);
        if (!psf1_table(bytes, end, glyphs, owner, error))
            return false;
    } else {
        if (bytes.size() != end) {
            error = format("%zu bytes follow its last glyph, and it has no Unicode table", bytes.size() - end);
            return false;
        }
        // Without a table the glyph number is taken as the character code. There are at least 256
        // glyphs, so every ASCII code gets one.
        for (int code = 0; code < 128; ++code)
            owner[code] = code;
    }
    font.format = "PSF1";
    font.width = 8;
    font.height = static_cast<int>(height);
    font.glyph_count = glyphs;
    psf_glyphs(bytes.data() + 4, height, owner, font);
    return true;
}

bool parse_psf2(const std::vector<std::uint8_t>& bytes, BitmapFont& font, std::string& error)
{
    if (bytes.size() < 32) {
        error = format("its PSF2 header is cut short (%zu of 32 bytes)", bytes.size());
        return false;
    }
    const std::uint8_t* p = bytes.data();
    // All eight header fields lie in the first 32 bytes, which the size check above has secured.
    const std::uint32_t version = le32(p + 4), header = le32(p + 8), flags = le32(p + 12);
    const std::uint32_t count = le32(p + 16), glyph_bytes = le32(p + 20), height = le32(p + 24), width = le32(p + 28);
    if (version != 0) {
        error = format("its PSF2 version %" PRIu32 " is not known", version);
        return false;
    }
    if (flags & ~1u) {
        error = format("its PSF2 flags 0x%08" PRIX32 " are not known", flags);
        return false;
    }
    // The header may be longer than the 32 bytes read here. The glyphs are located by this size,
    // so extra header bytes are stepped over.
    if (header < 32 || header > bytes.size()) {
        error = format("its PSF2 header size %" PRIu32 " does not fit a file of %zu bytes", header, bytes.size());
        return false;
    }
    if (count == 0) {
        error = "its PSF2 header says it has no glyphs";
        return false;
    }
    if (width == 0 || height == 0) {
        error = format("its PSF2 glyphs are %" PRIu32 " x %" PRIu32 " pixels", width, height);
        return false;
    }
    // Widening before adding 7 keeps a width close to 2^32 from wrapping to a tiny row size. A 12
    // x 24 glyph needs 24 * 2 = 48 bytes.
    const std::uint64_t expected = static_cast<std::uint64_t>(height) * ((static_cast<std::uint64_t>(width) + 7) / 8);
    if (glyph_bytes != expected) {
        error = format("its glyph size of %" PRIu32 " bytes does not match %" PRIu32 " x %" PRIu32 " pixels (%" PRIu64
                       " bytes)",
                       glyph_bytes, width, height, expected);
        return false;
    }
    if (cell_too_large(width, height, error))
        return false;
    // Even the largest 32-bit values cannot overflow this sum in 64 bits, so the comparison with
    // the file size can be relied on.
    const std::uint64_t end = header + static_cast<std::uint64_t>(count) * glyph_bytes;
    if (end > bytes.size()) {
        error = format("it holds %zu bytes, but a %" PRIu32 "-byte header and %" PRIu32 " glyphs of %" PRIu32
                       " bytes need %" PRIu64,
                       bytes.size(), header, count, glyph_bytes, end);
        return false;
    }
    // count * glyph_bytes fits the file, so count fits an int.
    const int glyphs = static_cast<int>(count);
    std::array<int, 128> owner;
    if (flags & 1u) {
        owner.fill(-1);
        if (!psf2_table(bytes, static_cast<std::size_t>(end), glyphs, owner, error))
            return false;
    } else {
        if (bytes.size() != end) {
            error = format("%zu bytes follow its last glyph, and it has no Unicode table",
                           bytes.size() - static_cast<std::size_t>(end));
            return false;
        }
        // A font may have fewer than 128 glyphs; codes past its last one get no owner, so
        // psf_glyphs never reads beyond the data.
        for (int code = 0; code < 128; ++code)
            owner[code] = code < glyphs ? code : -1;
    }
    font.format = "PSF2";
    font.width = static_cast<int>(width);
    font.height = static_cast<int>(height);
    font.glyph_count = glyphs;
    psf_glyphs(bytes.data() + header, glyph_bytes, owner, font);
    return true;
}

// ---- BDF -------------------------------------------------------------------------------

// The file's lines one at a time, without their line ends (LF or CR LF).
class Lines {
public:
    // Keeps only a reference, so the bytes must outlive this object.
    explicit Lines(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    bool next(std::string& line)
    {
        // A last line without a line end is still returned, and a final line end adds no empty
        // line: "A\nB" and "A\nB\n" both give two lines.
        if (pos_ >= bytes_.size())
            return false;
        std::size_t end = pos_;
        while (end < bytes_.size() && bytes_[end] != '\n')
            ++end;
        line.assign(reinterpret_cast<const char*>(bytes_.data()) + pos_, end - pos_);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Steps over the newline. After an unterminated last line this is one past the size, which
        // is why the test at the top uses >= and not ==.
        pos_ = end + 1;
        ++number_;
        return true;
    }
    // The number, counted from 1, of the line that next() returned last; 0 before the first call.
    int number() const { return number_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 0;
    int number_ = 0;
};

// The keyword of a line and the rest after it, leading blanks removed.
void split(const std::string& line, std::string& keyword, std::string& rest)
{
    // A blank line gives an empty keyword, which matches no BDF keyword and so is passed over
    // outside bitmaps.
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) {
        keyword.clear();
        rest.clear();
        return;
    }
    // "BBX 8 16 0 -4" splits into "BBX" and "8 16 0 -4". Blanks after a lone keyword leave the
    // rest empty, so a bitmap row with trailing blanks still counts as one word.
    std::size_t end = line.find_first_of(" \t", start);
    keyword = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", end);
    rest = start == std::string::npos ? std::string() : line.substr(start);
}

// Reads at least `min` and at most `max` whitespace-separated integers (each within
// +-1000000, far beyond any real font, so sums of them cannot overflow) and nothing else.
bool integers(const std::string& text, std::size_t min, std::size_t max, std::vector<long>& out)
{
    // On failure this may still hold the values read so far, so callers use it only after true.
    out.clear();
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0')
            break;
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(p, &end, 10);
        // In turn: no digits at all, a value too big for long, one outside the range, and a number
        // with something attached, such as "12a" or "8.5".
        if (end == p || errno != 0 || value < -1000000 || value > 1000000 ||
            (*end != '\0' && *end != ' ' && *end != '\t'))
            return false;
        out.push_back(value);
        p = end;
    }
    return out.size() >= min && out.size() <= max;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four numbers in the order in which FONTBOUNDINGBOX and BBX give them. The offsets place the
// lower left corner relative to the origin on the baseline, so y is negative for a box that
// reaches below it.
struct Box {
    long width = 0, height = 0, x = 0, y = 0;
};

// Parses a BDF font in one pass. run() handles the font-level lines and hands over to glyph(),
// which hands over to bitmap(); all three draw from the same line reader, so each resumes where
// the one it called stopped. Glyphs go into the font as they are read, so after a failure it is
// partly filled. An object is good for one run().
class BdfParser {
public:
    BdfParser(const std::vector<std::uint8_t>& bytes, BitmapFont& font, std::string& error)
        : lines_(bytes), font_(font), error_(error)
    {}

    bool run()
    {
        std::string line, keyword, rest;
        lines_.next(line); // the caller has seen STARTFONT on it
        while (lines_.next(line)) {
            split(line, keyword, rest);
            if (keyword == "FONTBOUNDINGBOX") {
                // Cells are sized and positioned by this box, so changing it after a glyph would
                // leave cells of different sizes in one font.
                if (seen_ > 0)
                    return fail("FONTBOUNDINGBOX comes after the first glyph");
                // Negative sizes have to be refused before cell_too_large, whose unsigned
                // parameters would turn them into huge numbers.
                if (!box(rest, font_box_) || font_box_.width <= 0 || font_box_.height <= 0)
                    return fail("FONTBOUNDINGBOX needs a width and height above 0 and two offsets");
                if (cell_too_large(font_box_.width, font_box_.height, error_))
                    return false;
                have_box_ = true;
            } else if (keyword == "STARTPROPERTIES") {
                // Property values are free text (and may look like keywords): skip them whole.
                while (lines_.next(line)) {
                    split(line, keyword, rest);
                    if (keyword == "ENDPROPERTIES")
                        break;
                }
                // The loop above also ends when the lines run out; the last keyword tells the two
                // cases apart.
                if (keyword != "ENDPROPERTIES")
                    return fail("the file ends inside STARTPROPERTIES");
            } else if (keyword == "CHARS") {
                std::vector<long> n;
                if (!integers(rest, 1, 1, n) || n[0] < 0)
                    return fail("CHARS needs one count of 0 or more");
                chars_ = n[0];
            } else if (keyword == "STARTCHAR") {
                if (!have_box_)
                    return fail("a glyph comes before FONTBOUNDINGBOX");
                if (chars_ < 0)
                    return fail("a glyph comes before CHARS");
                if (!glyph(rest))
                    return false;
            } else if (keyword == "ENDFONT") {
                if (!have_box_)
                    return fail("the font has no FONTBOUNDINGBOX");
                if (chars_ < 0)
                    return fail("the font has no CHARS line");
                // The count covers glyphs outside ASCII as well, although those are checked and
                // then dropped.
                if (chars_ != seen_) {
                    error_ = format("CHARS says %ld glyphs, but the file has %ld", chars_, seen_);
                    return false;
                }
                font_.format = "BDF";
                font_.width = static_cast<int>(font_box_.width);
                font_.height = static_cast<int>(font_box_.height);
                font_.glyph_count = static_cast<int>(seen_);
                return true;
            }
            // Every other keyword (SIZE, COMMENT, ...) carries nothing a qel font holds.
        }
        error_ = "the file ends before ENDFONT";
        return false;
    }

private:
    bool fail(const std::string& what)
    {
        // Names the line read last, which for a file that ends too early is its final line.
        error_ = format("line %d: %s", lines_.number(), what.c_str());
        return false;
    }

    static bool box(const std::string& text, Box& out)
    {
        std::vector<long> n;
        if (!integers(text, 4, 4, n))
            return false;
        out = Box{n[0], n[1], n[2], n[3]};
        return true;
    }

    // One glyph, from the line after STARTCHAR to its ENDCHAR.
    bool glyph(const std::string& name)
    {
        // Counted before the glyph is read, so the first one has index 0 and run() can compare the
        // total with CHARS.
        const long index = seen_++;
        long code = index; // no ENCODING line: its place in the file
        // A glyph without a BBX line fills the font's whole box.
        Box bbx = font_box_;
        std::string line, keyword, rest;
        while (lines_.next(line)) {
            split(line, keyword, rest);
            if (keyword == "ENCODING") {
                std::vector<long> n;
                // A second number is accepted but not used. "ENCODING -1 65" gives code -1, so
                // that glyph is checked but stored nowhere.
                if (!integers(rest, 1, 2, n))
                    return fail("ENCODING of glyph '" + name + "' needs a number");
                code = n[0];
            } else if (keyword == "BBX") {
                // A size of zero is allowed here, unlike in the font's box: it describes a glyph
                // without ink, such as a space.
                if (!box(rest, bbx) || bbx.width < 0 || bbx.height < 0)
                    return fail("BBX of glyph '" + name + "' needs a width and height of 0 or more and two offsets");
            } else if (keyword == "BITMAP") {
                std::vector<std::uint8_t> cells;
                // Uses the box as known at this point, so ENCODING and BBX take effect only before
                // BITMAP. bitmap() reads through ENDCHAR, which is why the glyph is complete when
                // it returns true.
                if (!bitmap(name, bbx, cells))
                    return false;
                // Every glyph read has a whole cell, so an empty slot is one not yet taken.
                if (code >= 0 && code < 128 && font_.glyphs[code].empty())
                    font_.glyphs[code] = std::move(cells);
                return true;
            } else if (keyword == "ENDCHAR") {
                return fail("glyph '" + name + "' has no BITMAP");
            } else if (keyword == "STARTCHAR" || keyword == "ENDFONT") {
                return fail("glyph '" + name + "' has no ENDCHAR");
            }
        }
        return fail("the file ends inside glyph '" + name + "'");
    }

    // The rows after BITMAP up to ENDCHAR, drawn into a cell of the font's box.
    bool bitmap(const std::string& name, const Box& bbx, std::vector<std::uint8_t>& cells)
    {
        // A box without area has no ink to place, so its offsets are not held against the font's
        // box.
        const bool blank = bbx.width == 0 || bbx.height == 0;
        // The cell's top edge is font_box_.y + font_box_.height above the baseline; the
        // glyph's is bbx.y + bbx.height.
        const long col0 = bbx.x - font_box_.x;
        // With a font box 16 high at y -4 the cell's top is at 12; a glyph 9 high at y 0 has its
        // top at 9, so its first row goes into cell row 3.
        const long row0 = (font_box_.y + font_box_.height) - (bbx.y + bbx.height);
        // Checking all four edges once here keeps every later write inside the cell.
        if (!blank &&
            (col0 < 0 || row0 < 0 || col0 + bbx.width > font_box_.width || row0 + bbx.height > font_box_.height))
            return fail(format("glyph '%s' (BBX %ld %ld %ld %ld) leaves the font's bounding box (%ld %ld %ld %ld)",
                               name.c_str(), bbx.width, bbx.height, bbx.x, bbx.y, font_box_.width, font_box_.height,
                               font_box_.x, font_box_.y));
        const long rows = blank ? 0 : bbx.height;
        // Rows are padded to whole bytes of two digits each: a width of 10 gives 17 / 8 * 2 = 4
        // digits.
        const std::size_t digits = blank ? 0 : static_cast<std::size_t>((bbx.width + 7) / 8 * 2);
        cells.assign(static_cast<std::size_t>(font_box_.width) * font_box_.height, 0);
        std::string line, keyword, rest;
        long row = 0;
        while (lines_.next(line)) {
            split(line, keyword, rest);
            if (keyword == "ENDCHAR") {
                if (row != rows)
                    return fail(format("glyph '%s' has %ld bitmap rows, its BBX says %ld", name.c_str(), row, rows));
                return true;
            }
            // Tested after ENDCHAR, so exactly the promised number of rows passes. For a glyph
            // without area that number is 0, and any line before ENDCHAR is refused.
            if (row == rows)
                return fail(format("glyph '%s' has more bitmap rows than its BBX (%ld)", name.c_str(), rows));
            if (!rest.empty() || keyword.size() != digits)
                return fail(format("bitmap row %ld of glyph '%s' is %zu hex digits; a BBX %ld wide needs %zu", row,
                                   name.c_str(), keyword.size() + rest.size(), bbx.width, digits));
            for (std::size_t i = 0; i < digits; ++i) {
                const int value = hex_digit(keyword[i]);
                if (value < 0)
                    return fail(format("bitmap row %ld of glyph '%s' is not hexadecimal", row, name.c_str()));
                for (int bit = 0; bit < 4; ++bit) {
                    // The digit's highest bit is its leftmost pixel: A (1010) sets the first and
                    // third of its four columns.
                    if (!((value >> (3 - bit)) & 1))
                        continue;
                    const long col = static_cast<long>(i) * 4 + bit;
                    // Padding bits must be 0 here, whereas psf_glyph ignores them. At width 10,
                    // columns 10 to 15 of the four digits may not be set; a set one could land
                    // outside the glyph's box or in the next row of the cell.
                    if (col >= bbx.width)
                        return fail(format("bitmap row %ld of glyph '%s' has ink beyond its BBX width %ld", row,
                                           name.c_str(), bbx.width));
                    cells[static_cast<std::size_t>((row0 + row) * font_box_.width + col0 + col)] = 1;
                }
            }
            ++row;
        }
        return fail("the file ends inside glyph '" + name + "'");
    }

    Lines lines_;
    BitmapFont& font_;
    std::string& error_;
    Box font_box_;
    bool have_box_ = false;
    // -1 until a CHARS line has been read, so that a count of 0 remains a valid value.
    long chars_ = -1;
    long seen_ = 0;
};

bool starts_with(const std::vector<std::uint8_t>& bytes, const char* text)
{
    // The length comes from strlen, so a prefix that contains a zero byte cannot be tested with
    // this function.
    const std::size_t n = std::strlen(text);
    return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

} // namespace

// ---- the library calls -----------------------------------------------------------------

bool parseFont(const std::vector<std::uint8_t>& bytes, BitmapFont& font, std::string& error)
{
    // The parsers fill this scratch font, so the caller's font stays untouched when one fails
    // halfway.
    BitmapFont parsed;
    bool ok = false;
    if (starts_with(bytes, "\x36\x04"))
        ok = parse_psf1(bytes, parsed, error);
    else if (starts_with(bytes, "\x72\xB5\x4A\x86"))
        ok = parse_psf2(bytes, parsed, error);
    else if (starts_with(bytes, "STARTFONT") &&
             (bytes.size() == 9 || bytes[9] == ' ' || bytes[9] == '\t' || bytes[9] == '\r' || bytes[9] == '\n'))
        ok = BdfParser(bytes, parsed, error).run();
    else if (bytes.empty())
        error = "it is empty";
    else
        error = "it is not a PSF1, PSF2 or BDF font (wrong magic)";
    if (ok)
        font = std::move(parsed);
    return ok;
}

bool isOutlineFont(const std::vector<std::uint8_t>& bytes)
{
    // Compared as an array because its first byte is zero, which starts_with would take for the
    // end of the text. Only the first four bytes of the file are looked at; whether the rest is a
    // usable font shows when it is loaded.
    static const std::uint8_t kVersion1[4] = {0x00, 0x01, 0x00, 0x00};
    return (bytes.size() >= 4 && std::memcmp(bytes.data(), kVersion1, 4) == 0) || starts_with(bytes, "true") ||
           starts_with(bytes, "OTTO") || starts_with(bytes, "ttcf");
}

bool rasteriseOutlineFont(const std::vector<std::uint8_t>& bytes, int pixel_size, BitmapFont& font, std::string& error)
{
    // Works in two passes: the first finds one cell size that suits the printable characters, the
    // second draws each character into a surface of that size and reduces it to cells of 0 and 1.
    std::unique_ptr<qel::text::Face> face;
    try {
        face = qel::text::loadFaceMemory(bytes.data(), bytes.size(), pixel_size, false);
    } catch (const qel::Exception& e) {
        error = e.message;
        return false;
    }
    BitmapFont out;
    out.format = starts_with(bytes, "OTTO") ? "OpenType" : "TrueType";
    out.height = qel::text::lineHeight(*face);
    // Starting at 1 keeps the cell from having no width when the font has none of the characters
    // measured below.
    out.width = 1;
    // Only the printable characters 32 to 126 set the width. Control codes and 127 are drawn
    // further down if the font maps them, but do not widen the cell.
    for (char c = 32; c < 127; ++c)
        if (qel::text::hasGlyph(*face, static_cast<char32_t>(c)))
            out.width = std::max(out.width, qel::text::measureUtf8(*face, std::string(1, c)).width);
    // Has to come before the surface and the glyphs are allocated, as both take their size from
    // these values.
    if (out.height < 1 || out.height > kMaxCell || out.width > kMaxCell) {
        error = format("its cells would be %d x %d pixels at %d px (at most %d either way)", out.width, out.height,
                       pixel_size, kMaxCell);
        return false;
    }
    qel::video::Surface cell;
    cell.createSurface(out.width, out.height, 4);
    for (int code = 0; code < 128; ++code) {
        if (!qel::text::hasGlyph(*face, static_cast<char32_t>(code)) || code == '\n')
            continue;
        // One surface serves all the characters; without clearing it, the ink of the previous one
        // would show up in the next.
        std::memset(cell.buffer, 0, static_cast<std::size_t>(out.width) * out.height * 4);
        qel::text::drawUtf8(cell, *face, 0, 0, std::string(1, static_cast<char>(code)));
        std::vector<std::uint8_t>& glyph = out.glyphs[code];
        glyph.assign(static_cast<std::size_t>(out.width) * out.height, 0);
        for (int i = 0; i < out.width * out.height; ++i)
            glyph[i] = cell.buffer[i] != 0 ? 1 : 0;
    }
    // This counts mapped code points, not distinct glyphs or filled slots, so it can be far above
    // the 128 characters that are kept.
    for (char32_t cp = 0; cp < 0x10000; ++cp) // the code points of the Basic Multilingual Plane it maps
        out.glyph_count += qel::text::hasGlyph(*face, cp) ? 1 : 0;
    font = std::move(out);
    return true;
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    // Cleared first so that a null result with errno still 0 can be told from a system error; zlib
    // returns null without setting errno when it runs out of memory.
    errno = 0;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = format("cannot be opened: %s", errno != 0 ? std::strerror(errno) : "out of memory");
        return false;
    }
    // zlib accepts a new buffer size only before the first read.
    gzbuffer(file, 1 << 16);
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const int got = gzread(file, chunk, sizeof chunk);
        if (got <= 0)
            break; // the end, or an error that gzerror tells below
        // Measures the decompressed bytes, and does so before they are added, so a small
        // compressed file cannot expand past the limit in memory.
        if (data.size() + static_cast<std::size_t>(got) > kMaxInputBytes) {
            gzclose_r(file);
            error = format("is larger than %zu MiB", kMaxInputBytes >> 20);
            return false;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    // The message belongs to the open file and is gone once it is closed, so it is fetched and
    // copied before gzclose_r.
    int code = Z_OK;
    const char* message = gzerror(file, &code);
    const std::string what = message != nullptr ? message : "";
    const int closed = gzclose_r(file);
    if (code == Z_ERRNO) {
        error = format("cannot be read: %s", std::strerror(errno));
        return false;
    }
    // Data that stops in the middle of a gzip stream may be reported only by the close, so both
    // results count.
    if (code == Z_BUF_ERROR || closed == Z_BUF_ERROR) {
        error = "its compressed data is cut short";
        return false;
    }
    if (code != Z_OK || closed != Z_OK) {
        error = "its compressed data is damaged" + (what.empty() ? std::string() : " (" + what + ")");
        return false;
    }
    bytes = std::move(data);
    return true;
}

std::vector<std::uint8_t> qelFontImage(const BitmapFont& font, std::int32_t ink)
{
    std::vector<std::uint8_t> out;
    const std::size_t cells = static_cast<std::size_t>(font.width) * font.height;
    // Four header values and 128 full cells, each number 4 bytes: an 8 x 16 font takes 16 + 128 *
    // 128 * 4 = 65552 bytes.
    out.reserve(16 + 128 * cells * 4);
    auto put = [&out](std::int32_t value) {
        // Writes the low byte first whatever the machine's own byte order; -100 becomes 9C FF FF
        // FF.
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(bits >> shift));
    };
    put(-100);
    put(font.height); // rows
    put(font.width);  // cols
    put(0);           // fill: background, which is also what a missing glyph shows
    // Slots without a glyph are written as whole cells of zeros. Skipping them would shift every
    // later character, since a glyph is found only by its position: 16 + code * cells * 4.
    for (const auto& glyph : font.glyphs)
        for (std::size_t i = 0; i < cells; ++i)
            put(!glyph.empty() && glyph[i] ? ink : 0);
    return out;
}

bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    return detail::write_file_safely(path, bytes.data(), bytes.size(), &error);
}

} // namespace tools
} // namespace qel
