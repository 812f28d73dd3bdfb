// make_ogg_seeds.cpp - writes the Ogg Vorbis seeds under fuzz/corpus/ogg/ (libvorbisenc):
// short mono and stereo tones at several rates, one cut inside its last page, one cut in
// its headers, two streams chained, and a stream followed by many more stream starts. Built with the tests as
// qel_make_ogg_seeds; run it
// from the source folder again after changing it:
//   build/fuzz/qel_make_ogg_seeds fuzz/corpus/ogg
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "util/sound_files.h"

namespace {

std::vector<std::uint8_t> tone(std::size_t frames, int rate, int channels, double frequency)
{
    std::vector<float> samples;
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<float>(0.4 * std::sin(2 * M_PI * frequency * (c + 1) * f / rate)));
    return qeltest::make_ogg(samples, rate, channels, 0.0f);
}

// The first page of an Ogg stream (a stream's start: its identification header).
std::vector<std::uint8_t> first_page(const std::vector<std::uint8_t>& ogg)
{
    std::size_t size = 27 + ogg[26];
    for (std::size_t i = 0; i < ogg[26]; ++i)
        size += ogg[27 + i];
    return std::vector<std::uint8_t>(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(size));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qel_make_ogg_seeds FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<std::uint8_t> stereo = tone(2000, 48000, 2, 440);
    const std::vector<std::uint8_t> mono = tone(1500, 22050, 1, 300);
    qeltest::write_file(dir + "/stereo_48k.ogg", stereo);
    qeltest::write_file(dir + "/mono_22k.ogg", mono);
    qeltest::write_file(dir + "/mono_8k.ogg", tone(800, 8000, 1, 500));
    qeltest::write_file(dir + "/cut_last_page.ogg", std::vector<std::uint8_t>(stereo.begin(), stereo.end() - 40));
    qeltest::write_file(dir + "/cut_in_headers.ogg", std::vector<std::uint8_t>(stereo.begin(), stereo.begin() + 120));
    std::vector<std::uint8_t> chained = stereo;
    chained.insert(chained.end(), mono.begin(), mono.end());
    qeltest::write_file(dir + "/chained_differing.ogg", chained);
    std::vector<std::uint8_t> same = stereo;
    same.insert(same.end(), stereo.begin(), stereo.end());
    qeltest::write_file(dir + "/chained_same_serial.ogg", same);
    // 70 more stream starts after a whole stream, which is then read part by part.
    std::vector<std::vector<std::uint8_t>> starts(71, first_page(mono));
    starts[0] = stereo;
    qeltest::write_file(dir + "/chained_many_starts.ogg", qeltest::chain_ogg(starts));
    return 0;
}
