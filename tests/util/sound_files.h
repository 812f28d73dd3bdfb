// sound_files.h - test sounds made on the spot: WAV files byte by byte, Ogg Vorbis files
// through libvorbisenc, the raw output of SDL's file-writing audio driver read back, and a
// Goertzel filter to find a frequency in it.
#ifndef QEL_TEST_SOUND_FILES_H
#define QEL_TEST_SOUND_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qeltest {

struct WavFormat {
    int rate = 48000;
    int channels = 2;
    int bits = 16;                         // 8 (unsigned) or 16 (signed)
    int format_tag = 1;                    // 1 = PCM
    long long data_size = -1;              // the data chunk's declared size; -1: the real one
    int block_align = -1;                  // -1: channels x bits / 8
    bool fmt_after_data = false;           // the data chunk first
    std::vector<std::uint8_t> extra_chunk; // a whole chunk placed before "fmt "
};

// A WAV file of `samples` (interleaved; for 8 bits each value is taken as 0..255).
std::vector<std::uint8_t> make_wav(const std::vector<int>& samples, const WavFormat& format = {});

// Encodes interleaved float samples (-1..1) as Ogg Vorbis (variable bit rate at `quality`,
// a fixed serial number, so the same input gives the same bytes).
std::vector<std::uint8_t> make_ogg(const std::vector<float>& samples, int rate, int channels, float quality = 0.4f);

// Ogg Vorbis streams one after another (a chained stream), each page of link i given
// the serial number 1000 + i (links that keep their own serial numbers would all have
// make_ogg's); the pages' checksums are made right again.
std::vector<std::uint8_t> chain_ogg(const std::vector<std::vector<std::uint8_t>>& links);
// `count` copies of one Ogg Vorbis stream chained as by chain_ogg.
std::vector<std::uint8_t> chain_ogg(const std::vector<std::uint8_t>& link, int count);

// Decodes Ogg Vorbis bytes with ov_read straight into 16-bit samples (the reference a
// loader's output is compared with). Empty when the bytes do not decode.
std::vector<std::int16_t> decode_ogg(const std::vector<std::uint8_t>& bytes, int* rate = nullptr,
                                     int* channels = nullptr);

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);
// A file's bytes as native 16-bit samples (SDL's disk driver writes the device's format).
std::vector<std::int16_t> read_samples(const std::string& path);

// The magnitude of `frequency` in one channel of interleaved samples, scaled so that a
// full-length sine of amplitude A gives about A.
double goertzel(const std::vector<std::int16_t>& samples, int channels, int channel, double rate, double frequency,
                std::size_t first = 0, std::size_t count = 0);

} // namespace qeltest

#endif
