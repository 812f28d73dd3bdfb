// sound_example_check - checks what examples/sound wrote through SDL's file-writing driver:
//   sound_example_check RAW LOOPS
// RAW is 16-bit stereo at 48000 Hz. From the first sound on: one second of the chord C4 E4
// G4 spread left to right (C4 at full volume on the left and half on the right, E4 full on
// both, G4 the other way round), then, after the silence between them, LOOPS passes of the
// music, A5 for a quarter second and E6 for the next. Each tone's level is measured with a
// Goertzel filter in the middle of where it belongs, and a tone that does not belong there
// must be absent. Prints what it measured; exits 1 when something is off.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/sound_files.h"

namespace {

constexpr double kRate = 48000;
int failures = 0;

void expect_level(const std::vector<std::int16_t>& s, int channel, std::size_t first, std::size_t count,
                  double frequency, double level, const char* what)
{
    const double got = qeltest::goertzel(s, 2, channel, kRate, frequency, first, count);
    const bool ok = level > 0 ? std::abs(got - level) < 0.08 * level : got < 200;
    std::printf("%-28s %s %8.1f Hz: %7.0f (expected %s%.0f) %s\n", what, channel ? "right" : "left ", frequency, got,
                level > 0 ? "" : "< ", level > 0 ? level : 200.0, ok ? "ok" : "WRONG");
    if (!ok)
        ++failures;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sound_example_check RAW LOOPS\n");
        return 2;
    }
    const std::vector<std::int16_t> s = qeltest::read_samples(argv[1]);
    const int loops = std::atoi(argv[2]);
    const std::size_t frames = s.size() / 2;
    std::size_t start = 0;
    while (start < frames && s[2 * start] == 0 && s[2 * start + 1] == 0)
        ++start;
    if (start == frames) {
        std::printf("no sound in %s\n", argv[1]);
        return 1;
    }
    // The chord, away from its fades.
    const std::size_t chord = start + 2400, span = 43200;
    const double levels[3][2] = {{8000, 4000}, {8000, 8000}, {4000, 8000}};
    const double notes[3] = {261.63, 329.63, 392.00};
    for (int n = 0; n < 3; ++n)
        for (int c = 0; c < 2; ++c)
            expect_level(s, c, chord, span, notes[n], levels[n][c], "chord");
    expect_level(s, 0, chord, span, 880.0, 0, "chord, no music yet");
    // The music starts with the first sound after the chord's second.
    std::size_t music = start + 48000;
    while (music < frames && s[2 * music] == 0 && s[2 * music + 1] == 0)
        ++music;
    const std::size_t quarter = 12000;
    if (music + loops * 2 * quarter > frames) {
        std::printf("the music is shorter than %d passes\n", loops);
        return 1;
    }
    for (int pass = 0; pass < loops; ++pass) {
        const std::size_t a = music + pass * 2 * quarter + 1000, e = a + quarter;
        const std::string what = "music pass " + std::to_string(pass + 1);
        for (int c = 0; c < 2; ++c) {
            expect_level(s, c, a, quarter - 2000, 880.0, 10000, what.c_str());
            expect_level(s, c, a, quarter - 2000, 1318.51, 0, what.c_str());
            expect_level(s, c, e, quarter - 2000, 1318.51, 10000, what.c_str());
            expect_level(s, c, e, quarter - 2000, notes[0], 0, what.c_str());
        }
    }
    std::printf("%s\n", failures ? "sound check: FAILED" : "sound check: every tone where it belongs");
    return failures ? 1 : 0;
}
