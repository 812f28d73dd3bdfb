// qel-imgdiff - compares a picture with a reference picture (PNG or JPEG), for tests.
//
//   qel-imgdiff [options] REFERENCE ACTUAL
//
// Exit status: 0 within tolerance, 1 the pictures differ (different sizes included),
// 2 an input cannot be read, the difference image cannot be written, or bad usage.
#include "colour_arg.h"

#include <qel/qel_compare.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

namespace {

// The caller picks the stream: help that was asked for goes to stdout with status 0, a bad command
// line to stderr with status 2.
void usage(std::FILE* to)
{
    std::fputs("usage: qel-imgdiff [options] REFERENCE ACTUAL\n"
               "Compares ACTUAL with REFERENCE (PNG or JPEG files, chosen by name) pixel by pixel.\n"
               "  -t, --tolerance N       a pixel differs when R, G or B differ by more than N (0-255; default 0)\n"
               "  -s, --max-share S       pictures match while at most this share of pixels differ:\n"
               "                          a fraction 0-1 or a percentage such as 0.5% (default 0)\n"
               "  -d, --diff FILE         write the difference image (.png or .jpg): differing pixels in the\n"
               "                          highlight colour over a dimmed copy of the reference\n"
               "      --highlight 0xRRGGBB  colour of differing pixels (default 0xFF00FF)\n"
               "  -q, --quiet             print nothing but errors\n"
               "Exit status: 0 match, 1 the pictures differ (sizes included), 2 unreadable input or bad usage.\n",
               to);
}

// Accepts a whole decimal number from 0 to 255; on failure `value` keeps what it held, so the
// option's default survives.
bool parse_int(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // `end == text` catches text with no digits, `*end` catches trailing characters as in "12x". A
    // number too big for long comes back as LONG_MAX or LONG_MIN, so the range test rejects it too
    // and the cast below cannot lose anything.
    if (end == text || *end != '\0' || parsed < 0 || parsed > 255)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// "0.01" or "1%".
bool parse_share(const char* text, double& share)
{
    char* end = nullptr;
    double parsed = std::strtod(text, &end);
    if (end == text)
        return false;
    // "0.5%" becomes 0.005. Stepping over the sign lets the end-of-string test below still reject
    // "0.5%x".
    if (*end == '%') {
        parsed /= 100.0;
        ++end;
    }
    // Written as a negated range because strtod also reads "nan": each comparison with it is
    // false, so the negation refuses it.
    if (*end != '\0' || !(parsed >= 0.0 && parsed <= 1.0))
        return false;
    share = parsed;
    return true;
}

// Runs `body` with the standard error stream (file descriptor 2, where libpng and libjpeg
// write their warnings and errors) held in a temporary file, and returns what was written
// there. Without a temporary file, `body` runs as it is.
std::string holding_stderr(const std::function<void()>& body)
{
    // Empties both buffers first, so that text written before the call reaches the real stream and
    // not the temporary file.
    std::fflush(stderr);
    std::cerr.flush();
    std::FILE* hold = std::tmpfile();
    const int saved = hold != nullptr ? dup(2) : -1;
    // `saved` is -1 both when there is no temporary file and when dup failed, so the cleanup
    // releases only what was obtained.
    if (saved < 0 || dup2(fileno(hold), 2) < 0) {
        if (saved >= 0)
            close(saved);
        if (hold != nullptr)
            std::fclose(hold);
        body();
        return std::string();
    }
    body();
    // Has to come before descriptor 2 is restored, or text still buffered would escape to the real
    // stream.
    std::fflush(stderr);
    std::cerr.flush();
    dup2(saved, 2);
    close(saved);
    std::string held;
    // Descriptor 2 shared its file position with `hold`, which therefore stands at the end of what
    // was written.
    std::rewind(hold);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, hold)) > 0;)
        held.append(chunk, got);
    std::fclose(hold);
    return held;
}

} // namespace

int main(int argc, char** argv)
{
    qel::compare::Options options;
    std::string diff;
    const char* files[2] = {nullptr, nullptr};
    int file_count = 0;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An option given last, without its value, matches none of the value branches and ends in
        // the usage message.
        const bool has_value = i + 1 < argc;
        auto is = [arg](const char* s, const char* l) { return std::strcmp(arg, s) == 0 || std::strcmp(arg, l) == 0; };
        if (is("-h", "--help")) {
            usage(stdout);
            return 0;
        } else if (is("-q", "--quiet")) {
            quiet = true;
        } else if (is("-t", "--tolerance") && has_value) {
            // `++i` consumes the value, so argv[i] in the message below is the refused text and
            // the loop does not take it for a file name.
            if (!parse_int(argv[++i], options.tolerance)) {
                std::fprintf(stderr, "qel-imgdiff: --tolerance wants 0 to 255, not '%s'\n", argv[i]);
                return 2;
            }
        } else if (is("-s", "--max-share") && has_value) {
            if (!parse_share(argv[++i], options.max_share)) {
                std::fprintf(stderr, "qel-imgdiff: --max-share wants 0 to 1 or 0%% to 100%%, not '%s'\n", argv[i]);
                return 2;
            }
        } else if (is("-d", "--diff") && has_value) {
            diff = argv[++i];
        } else if (std::strcmp(arg, "--highlight") == 0 && has_value) {
            std::uint32_t rgb = 0;
            if (!qel::tools::parseColourArg(argv[++i], rgb)) {
                std::fprintf(stderr, "qel-imgdiff: --highlight wants a colour 0xRRGGBB, not '%s'\n", argv[i]);
                return 2;
            }
            // The casts keep the low eight bits of each shift: 0xFF8000 gives 255, 128, 0.
            options.highlight = qel::QEL_RGB(static_cast<unsigned char>(rgb >> 16),
                                             static_cast<unsigned char>(rgb >> 8), static_cast<unsigned char>(rgb));
        } else if ((arg[0] == '-' && arg[1] != '\0') || file_count == 2) {
            // Reached by an unknown option or a third file name; a lone "-" counts as a file name.
            usage(stderr);
            return 2;
        } else {
            files[file_count++] = arg;
        }
    }
    if (file_count != 2) {
        usage(stderr);
        return 2;
    }

    // Quiet: the decoders' warnings (such as libpng's about a PNG's colour profile) are
    // dropped; when the comparison fails they are errors and are passed on.
    qel::compare::Result result;
    // Stores into `result` by reference, since holding_stderr takes a function that returns
    // nothing.
    const auto compare = [&] { result = qel::compare::compareFiles(files[0], files[1], options, diff); };
    std::string held;
    if (quiet)
        held = holding_stderr(compare);
    else
        compare();
    if (result.status == qel::compare::UNREADABLE) {
        // `held` is empty unless --quiet was given; otherwise the decoders' messages have already
        // been shown.
        std::fputs(held.c_str(), stderr);
        std::fprintf(stderr, "qel-imgdiff: %s\n", result.error.c_str());
        return 2;
    }
    if (quiet)
        return result.status;
    if (result.reference_width != result.width || result.reference_height != result.height) {
        std::printf("qel-imgdiff: the sizes differ: %s is %d x %d, %s is %d x %d%s\n", files[0], result.reference_width,
                    result.reference_height, files[1], result.width, result.height,
                    diff.empty() ? "" : "; no difference image written");
    } else {
        // 3 of 1200 pixels gives 0.25; the test avoids dividing by zero when no pixels were
        // compared.
        const double percent = result.pixels > 0 ? 100.0 * result.differing / result.pixels : 0.0;
        std::printf("qel-imgdiff: %lld of %lld pixels differ (%.4g%%), largest channel difference %d", result.differing,
                    result.pixels, percent, result.largest);
        if (result.differing > 0)
            std::printf(", first at (%d, %d)", result.first_x, result.first_y);
        // Can say "match" after a nonzero count, as --max-share tolerates some differing pixels.
        std::printf(": %s\n", result.status == qel::compare::MATCH ? "match" : "differ");
        if (!diff.empty())
            std::printf("qel-imgdiff: difference image written to %s\n", diff.c_str());
    }
    return result.status;
}
