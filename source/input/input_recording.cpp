// input_recording.cpp - the input layer's recording file: written line by line as events
// arrive, read back and checked whole before a replay starts.
//
// The file is text: a version line, the state the recording starts from (mouse, modifiers,
// held keys, pads with their controls), "events", one line per event (its frame, its kind's
// name and its fields), and an end line with the frame and event counts and the CRC-32 of
// everything before it. The reader accepts exactly what the writer makes: every count,
// range and the checksum are checked, and a refused file says why.
//
// Library calls: stdio (fopen, fread, fwrite, fflush, fclose) for the files; a recording is
// written through SafeOutput (image/safe_file.h: a temporary file renamed over the old one).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "image/safe_file.h"
#include "input/input_internal.h"

namespace qel {
namespace input {
namespace detail {

namespace {

// 64ll << 20 is 67,108,864 bytes. read_file refuses anything larger, which also keeps Parser's
// line numbers, counted in int, far from overflowing.
constexpr long long kMaxFileBytes = 64ll << 20;
// Longest line, without its newline, that the parser accepts after the version line. The length is
// tested before split runs, so a damaged file without newlines cannot produce a huge token list.
constexpr std::size_t kMaxLine = 4096;
// Written by Writer::begin and compared by Parser::parse, which refuses every other number. A
// change to the line format needs a new value here, or old files would be read by the wrong rules.
constexpr int kVersion = 1;

// ---- CRC-32 (the common one: reflected, polynomial 0xEDB88320) -------------------------

std::uint32_t crc_table[256];

// Can be chained: the inversions on entry and exit cancel out between calls, so feeding "ab" and
// then "c" with the previous result gives the same value as "abc" in one call. Writer relies on
// this to sum line by line what Parser sums in one pass. Start with 0.
std::uint32_t crc32(std::uint32_t crc, const char* data, std::size_t size)
{
    // The table is filled on first use. Entry 1 is the marker because entry 0 stays 0 even once
    // computed, while entry 1 never does.
    if (crc_table[1] == 0)
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            crc_table[n] = c;
        }
    // The running value is kept inverted inside the loop. Each byte picks a table entry with the
    // low 8 bits, and the rest shifts down by one byte.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = crc_table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// ---- writing a recording -------------------------------------------------------------

std::string list_line(const char* name, const std::vector<int>& values)
{
    // With no values the line is just the name, such as "hats". That is the single token which
    // Parser::values expects for a count of 0.
    std::string line = name;
    for (int v : values)
        line += " " + std::to_string(v);
    return line + "\n";
}

// Bytes outside '!'..'~', '%' and a lone "-" (which stands for the empty name) as %XX.
std::string encode_name(const std::string& name)
{
    if (name.empty())
        return "-";
    // A pad really named "-" must not read back as an empty name, so its one character is escaped.
    if (name == "-")
        return "%2D";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned char so that those above 127 give hex indexes of 0 to 15
    // rather than negative ones. For example "A B%" becomes "A%20B%25", which has no space and so
    // stays one token on the pad line.
    for (unsigned char c : name) {
        if (c > ' ' && c < 127 && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// ---- reading a recording -------------------------------------------------------------

class Reader {
public:
    Reader(const char* data, std::size_t size) : data_(data), end_(data + size) {}

    // The next line without its '\n'; false at the end or for a line without one.
    bool line(std::string& out)
    {
        // Also covers an empty file, where both pointers may be null and must not reach memchr.
        if (data_ == end_)
            return false;
        const char* nl = static_cast<const char*>(std::memchr(data_, '\n', static_cast<std::size_t>(end_ - data_)));
        if (nl == nullptr)
            return false;
        out.assign(data_, nl);
        data_ = nl + 1;
        // Counts the lines handed out, so after a successful call number() is the 1-based number
        // of that line. The error messages and the search for the end line depend on it.
        ++number_;
        return true;
    }
    int number() const { return number_; }

private:
    const char* data_;
    const char* end_;
    int number_ = 0;
};

// Space-separated tokens, each at least one character: "a  b", " a" and "a " are damaged.
bool split(const std::string& line, std::vector<std::string>& tokens, std::size_t max_tokens = SIZE_MAX)
{
    tokens.clear();
    std::size_t at = 0;
    // Stops one short of max_tokens, so the last token takes the rest of the line, spaces
    // included. With a limit of 5, "pad 2 1 0 a b" gives "a b" as its fifth token, which
    // decode_name then refuses because of the space.
    while (tokens.size() + 1 < max_tokens) {
        const std::size_t space = line.find(' ', at);
        if (space == std::string::npos)
            break;
        if (space == at)
            return false;
        tokens.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    // What follows the last space. It is empty after a trailing space or for an empty line, and
    // both make the result false.
    tokens.push_back(line.substr(at));
    return !tokens.back().empty();
}

// A decimal integer as the writer makes it: "0", or an optional '-' and digits without a
// leading zero; within [min, max].
bool number(const std::string& token, long long min, long long max, long long& value)
{
    std::size_t i = token[0] == '-' ? 1 : 0;
    // Refuses a lone "-", leading zeros such as "007", and "-0". At most 12 digits are let
    // through, so the sum below cannot overflow a long long before the range is checked.
    if (i == token.size() || token.size() - i > 12 || (token[i] == '0' && token.size() > i + 1) ||
        (i == 1 && token == "-0"))
        return false;
    long long v = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9')
            return false;
        v = v * 10 + (token[i] - '0');
    }
    value = token[0] == '-' ? -v : v;
    return value >= min && value <= max;
}

// The reverse of encode_name: "A%20B" gives "A B" and "-" gives the empty name. Hex digits must be
// upper case, as the writer makes them. On failure `name` may hold the part decoded so far.
bool decode_name(const std::string& token, std::string& name)
{
    name.clear();
    if (token == "-")
        return true;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c != '%') {
            if (c <= ' ' || c >= 127)
                return false;
            name += static_cast<char>(c);
            continue;
        }
        // Both digits must lie inside the token: in "%41" the index i is 0 and the size 3, which
        // passes, while "%4" is refused.
        if (i + 2 >= token.size())
            return false;
        int value = 0;
        for (int k = 1; k <= 2; ++k) {
            const char h = token[i + k];
            const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        // A zero byte would end the name early wherever it is used as a C string.
        if (value == 0)
            return false;
        name += static_cast<char>(value);
        // Skips the two digits; the loop's own ++i skips the '%'.
        i += 2;
    }
    return name.size() <= 255;
}

// Checks one recording held in memory. The bytes are seen twice: as a block by check_end, which
// verifies the end line and checksum first, and line by line through in_ for the contents. It
// keeps pointers only, so the bytes must outlive it, and in_ does not rewind, so one Parser serves
// one parse.
class Parser {
public:
    Parser(const char* data, std::size_t size) : data_(data), size_(size), in_(data, size) {}

    // Appends to the lists in `rec`, so it must come in empty. On false, error() says why and
    // `rec` may be partly filled, so it should not be used.
    bool parse(Recording& rec)
    {
        std::string line;
        std::vector<std::string> t;
        long long v = 0;
        // The version first, so that a file of another version says so.
        if (!in_.line(line) || !split(line, t) || t.size() != 2 || t[0] != "qel-input")
            return fail("not a qel input recording");
        if (!number(t[1], 0, INT_MAX, v))
            return fail("not a qel input recording");
        if (v != kVersion)
            return fail("recording version " + t[1] + "; this library reads version " + std::to_string(kVersion));
        // Comes before the contents are read because the event loop needs what it sets: rec.frames
        // bounds the frame numbers, and end_line_ tells where the events stop. It works on the raw
        // bytes and does not move in_.
        if (!check_end(rec))
            return false;

        // mouse X Y BUTTONS / mods M / keys N SYM... / pads N
        long long x = 0, y = 0, b = 0;
        if (!next(line, t, "mouse", 4) || !number(t[1], INT_MIN, INT_MAX, x) || !number(t[2], INT_MIN, INT_MAX, y) ||
            !number(t[3], 0, 0xFFFFFFFFll, b))
            return damaged();
        rec.start.mouse_x = static_cast<int>(x);
        rec.start.mouse_y = static_cast<int>(y);
        rec.start.buttons = static_cast<std::uint32_t>(b);
        if (!next(line, t, "mods", 2) || !number(t[1], 0, kU16, v))
            return damaged();
        rec.start.mods = static_cast<int>(v);
        // The key count is variable, so next gets 0 and the size is compared here, once number has
        // set v. "keys 2 97 120" has 4 tokens, which is 2 + 2.
        if (!next(line, t, "keys", 0) || !number(t[1], 0, kSymMax, v) || t.size() != static_cast<std::size_t>(v) + 2)
            return damaged();
        for (std::size_t i = 2; i < t.size(); ++i) {
            long long sym = 0;
            // The symbols must rise strictly, which rules out duplicates and leaves the list
            // sorted.
            if (!number(t[i], 1, kSymMax, sym) || (!rec.start.keys.empty() && sym <= rec.start.keys.back()))
                return damaged();
            rec.start.keys.push_back(static_cast<int>(sym));
        }
        long long pads = 0;
        if (!next(line, t, "pads", 2) || !number(t[1], 0, kMaxPads, pads))
            return damaged();
        for (long long p = 0; p < pads; ++p) {
            // pad AXES BUTTONS HATS NAME / axes V... / buttons B... / hats H...
            PadState pad;
            long long counts[3] = {};
            if (!in_.line(line) || line.size() > kMaxLine || !split(line, t, 5) || t.size() != 5 || t[0] != "pad")
                return damaged();
            for (int k = 0; k < 3; ++k)
                if (!number(t[1 + k], 0, kMaxControls, counts[k]))
                    return damaged();
            if (!decode_name(t[4], pad.name))
                return damaged();
            // values has already set the error, so false is passed on as it is.
            if (!values("axes", counts[0], kS16min, kS16max, pad.axes) ||
                !values("buttons", counts[1], 0, 1, pad.buttons) || !values("hats", counts[2], 0, kU8, pad.hats))
                return false;
            rec.start.pads.push_back(std::move(pad));
        }
        if (!in_.line(line) || line != "events")
            return damaged();

        // FRAME KIND FIELDS..., up to the end line
        for (;;) {
            if (!in_.line(line))
                return damaged();
            // The end line is known by its number, not its text, since check_end has verified it
            // already. An "end" line further up is taken as an event and refused.
            if (in_.number() == end_line_)
                break;
            if (line.size() > kMaxLine || !split(line, t) || t.size() < 2)
                return damaged();
            Recorded r;
            long long frame = 0;
            // Frames run from 0 to frames - 1 and may repeat but not go back: a recording of 3
            // frames accepts 0, 0, 2 but not 2, 1 or 3. The cast keeps the subtraction signed.
            if (!number(t[0], 0, static_cast<long long>(rec.frames) - 1, frame) ||
                (!rec.events.empty() && frame < rec.events.back().frame))
                return damaged();
            r.frame = static_cast<std::uint32_t>(frame);
            int kind = 0;
            // A linear search through the kinds' names. Reaching Rk::count means that no kind
            // matched.
            while (kind < static_cast<int>(Rk::count) && t[1] != format_of(static_cast<Rk>(kind)).name)
                ++kind;
            if (kind == static_cast<int>(Rk::count))
                return damaged();
            r.kind = static_cast<Rk>(kind);
            const KindFormat& s = format_of(r.kind);
            // The frame and the kind name come before the fields, so a kind with 2 fields needs
            // exactly 4 tokens.
            if (t.size() != static_cast<std::size_t>(s.fields) + 2)
                return damaged();
            for (int i = 0; i < s.fields; ++i) {
                // The limits come from the same format_of table that Writer::event takes the name
                // and field count from, so a kind changed there changes for both sides.
                if (!number(t[2 + i], s.min[i], s.max[i], v))
                    return damaged();
                r.f[i] = static_cast<int>(v);
            }
            rec.events.push_back(r);
        }
        // The count is compared once all events are in.
        if (rec.events.size() != events_)
            return fail("the end line counts " + std::to_string(events_) + " events, the file holds " +
                        std::to_string(rec.events.size()));
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& why)
    {
        error_ = why;
        return false;
    }
    bool damaged() { return fail("damaged at line " + std::to_string(in_.number())); }

    // The next line, starting with `name`; with `count` tokens unless count is 0.
    bool next(std::string& line, std::vector<std::string>& t, const char* name, std::size_t count)
    {
        // The order matters: t[0] is read only after split has succeeded, which guarantees at
        // least one token.
        return in_.line(line) && line.size() <= kMaxLine && split(line, t) && t[0] == name &&
               (count == 0 ? t.size() >= 2 : t.size() == count);
    }

    // "NAME V1 V2 ..." with exactly `count` values in [min, max].
    bool values(const char* name, long long count, long long min, long long max, std::vector<int>& out)
    {
        std::string line;
        std::vector<std::string> t;
        // The count was read from the pad line, and the extra token is the name. A count of 0
        // therefore needs the name alone.
        if (!in_.line(line) || line.size() > kMaxLine || !split(line, t) || t[0] != name ||
            t.size() != static_cast<std::size_t>(count) + 1)
            return damaged();
        for (std::size_t i = 1; i < t.size(); ++i) {
            long long v = 0;
            if (!number(t[i], min, max, v))
                return damaged();
            out.push_back(static_cast<int>(v));
        }
        return true;
    }

    // The last line, "end FRAMES EVENTS CRC", and the checksum of everything before it.
    bool check_end(Recording& rec)
    {
        // Every line is written with a newline, so a file without a final one was cut off. The
        // size is tested first to keep the index from wrapping.
        if (size_ == 0 || data_[size_ - 1] != '\n')
            return fail("cut short (no end line)");
        // Starts at the final newline and walks back to the one before it, so `start` ends on the
        // first character of the last line, or at 0 if there is only one line.
        std::size_t start = size_ - 1;
        while (start > 0 && data_[start - 1] != '\n')
            --start;
        const std::string line(data_ + start, data_ + size_ - 1);
        std::vector<std::string> t;
        long long frames = 0, events = 0;
        if (line.size() > kMaxLine || !split(line, t) || t.size() != 4 || t[0] != "end")
            return fail("cut short (no end line)");
        // The checksum must be exactly 8 lower-case hex digits, as "%08x" prints it. That also
        // means std::stoul below cannot throw and its value fits 32 bits.
        if (!number(t[1], 1, INT_MAX, frames) || !number(t[2], 0, INT_MAX, events) || t[3].size() != 8 ||
            t[3].find_first_not_of("0123456789abcdef") != std::string::npos)
            return fail("damaged end line");
        const std::uint32_t stored = static_cast<std::uint32_t>(std::stoul(t[3], nullptr, 16));
        // Covers the bytes before the end line, the same ones the writer had summed when it
        // printed the value.
        if (crc32(0, data_, start) != stored)
            return fail("damaged (the checksum does not match)");
        rec.frames = static_cast<std::uint32_t>(frames);
        events_ = static_cast<std::size_t>(events);
        // Each line ends with a newline, so their total equals what in_.number() returns just
        // after the last line is read.
        end_line_ = static_cast<int>(std::count(data_, data_ + size_, '\n'));
        return true;
    }

    const char* data_;
    std::size_t size_;
    Reader in_;
    std::string error_;
    std::size_t events_ = 0;
    // Stays 0 until check_end has run; no line has that number.
    int end_line_ = 0;
};

// The whole file, at most kMaxFileBytes.
bool read_file(const std::string& path, std::vector<char>& bytes, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Tested before the append, so the buffer never grows beyond the limit. A file of exactly
        // that size is accepted.
        if (static_cast<long long>(bytes.size() + got) > kMaxFileBytes) {
            std::fclose(file);
            error = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // fread returns 0 both at the end and on an error. Only ferror tells them apart, and it has to
    // be asked before the file is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read it";
        return false;
    }
    return true;
}

} // namespace

// Defined in this file, which includes image/safe_file.h, so that out_ can destroy a complete
// SafeOutput.
Writer::Writer() = default;
Writer::~Writer() = default;

// Ends the recording after a write error. in_place is read before the output is discarded, and
// name_ is printed before reset clears it. Afterwards out_ is null, which turns later emit, flush
// and finish calls into no-ops. An `error` of 0 is reported as EIO.
void Writer::fail(int error)
{
    const bool in_place = out_->in_place();
    out_->discard();
    std::cerr << "qel input: writing the recording " << name_ << " failed (" << std::strerror(error != 0 ? error : EIO)
              << "); the recording stopped" << (in_place ? "" : ", and the file keeps what it held before") << "\n";
    reset();
}

void Writer::reset()
{
    out_.reset();
    name_.clear();
    crc_ = 0;
    events_ = 0;
}

// All recorded text passes through here, so crc_ covers exactly the bytes sent to the file. A
// failed write stops the recording through fail, and callers such as begin may simply go on.
void Writer::emit(const std::string& text)
{
    if (out_ == nullptr)
        return;
    crc_ = crc32(crc_, text.data(), text.size());
    // A failed write need not set errno, so it is cleared first to keep an older, unrelated error
    // out of the message.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out_->file()) != text.size())
        fail(errno);
}

// Only opens the output and reports a failure, with nullptr as the result; the writer's own state
// is left alone until begin takes the output over.
std::unique_ptr<qel::detail::SafeOutput> Writer::open(const std::string& name)
{
    std::unique_ptr<qel::detail::SafeOutput> out(new qel::detail::SafeOutput);
    std::string error;
    if (!out->open(name, 0, &error)) {
        std::cerr << "qel input: the recording " << name << " " << error << "\n";
        return nullptr;
    }
    return out;
}

// Writes everything up to "events" in the order Parser::parse expects, so the two must change
// together. crc_ has to be 0 on entry, as reset leaves it.
void Writer::begin(std::unique_ptr<qel::detail::SafeOutput> out, const std::string& name, const Snapshot& start)
{
    out_ = std::move(out);
    name_ = name;
    emit("qel-input " + std::to_string(kVersion) + "\n");
    emit("mouse " + std::to_string(start.mouse_x) + " " + std::to_string(start.mouse_y) + " " +
         std::to_string(start.buttons) + "\n");
    emit("mods " + std::to_string(start.mods) + "\n");
    std::vector<int> keys = start.keys;
    // Puts the count before the symbols, in a copy: {97, 120} becomes "keys 2 97 120". The parser
    // wants the symbols rising, so start.keys must already be sorted.
    keys.insert(keys.begin(), static_cast<int>(keys.size()));
    emit(list_line("keys", keys));
    emit("pads " + std::to_string(start.pads.size()) + "\n");
    for (const PadState& pad : start.pads) {
        emit("pad " + std::to_string(pad.axes.size()) + " " + std::to_string(pad.buttons.size()) + " " +
             std::to_string(pad.hats.size()) + " " + encode_name(pad.name) + "\n");
        emit(list_line("axes", pad.axes));
        emit(list_line("buttons", pad.buttons));
        emit(list_line("hats", pad.hats));
    }
    emit("events\n");
}

// Frames must come in non-decreasing order and stay below the total later given to finish, or the
// reader refuses the file.
void Writer::event(long frame, const Recorded& r)
{
    std::string line = std::to_string(frame) + " " + format_of(r.kind).name;
    for (int i = 0; i < format_of(r.kind).fields; ++i)
        line += " " + std::to_string(r.f[i]);
    emit(line + "\n");
    ++events_;
}

void Writer::flush()
{
    if (out_ == nullptr)
        return;
    errno = 0;
    // ferror also catches an error left on the stream by an earlier write, which a successful
    // fflush would not show.
    if (std::fflush(out_->file()) != 0 || std::ferror(out_->file()) != 0)
        fail(errno);
}

void Writer::finish(long frames)
{
    if (out_ == nullptr)
        return;
    char end[96];
    // crc_ is read here, before emit adds the end line to it, so the stored value covers only what
    // comes before. The zero padding gives the 8 digits the reader demands: 0x1a2b is written as
    // 00001a2b.
    std::snprintf(end, sizeof end, "end %ld %llu %08x\n", frames, static_cast<unsigned long long>(events_),
                  static_cast<unsigned>(crc_));
    emit(end);
    if (out_ == nullptr)
        return; // the end line could not be written: reported and stopped
    // Read while the output is still open, since the message after a failed commit depends on it.
    const bool in_place = out_->in_place();
    std::string error;
    if (!out_->commit(&error))
        std::cerr << "qel input: the recording " << name_ << " " << error
                  << (in_place ? "" : "; the file keeps what it held before") << "\n";
    reset();
}

// `bytes` lives until the function returns, as the parser points into it. On false `error` holds
// the reason, from either the file or the parser, and `rec` may be partly filled.
bool read_recording(const std::string& path, Recording& rec, std::string& error)
{
    std::vector<char> bytes;
    if (!read_file(path, bytes, error))
        return false;
    Parser parser(bytes.data(), bytes.size());
    if (parser.parse(rec))
        return true;
    error = parser.error();
    return false;
}

} // namespace detail
} // namespace input
} // namespace qel
