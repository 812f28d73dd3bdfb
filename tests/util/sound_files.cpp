/*
 * Builds sound files in memory and measures decoded sound. WAV bytes are put together from
 * little-endian appenders, while Ogg Vorbis goes through libvorbisenc and is cut into Ogg pages
 * that can later be renumbered and chained. Decoding runs vorbisfile over a byte vector by way of
 * read, seek and tell callbacks sharing one cursor. The resulting 16-bit samples, or those read
 * from a raw file, can be given to a single-frequency filter.
 */
#include "util/sound_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

namespace qeltest {

namespace {

// Copies exactly four characters and no terminator, so a shorter chunk name must be padded, as in
// "fmt ".
void put(std::vector<std::uint8_t>& v, const char* tag)
{
    for (int i = 0; i < 4; ++i) // (not insert: GCC 12 at -O3 warns falsely about it)
        v.push_back(static_cast<std::uint8_t>(tag[i]));
}

// Shifting puts the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02
// 01.
void put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

void put16(std::vector<std::uint8_t>& v, unsigned x)
{
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

// A read cursor over a vector it does not own, which must outlive it. `at` stays within 0..size,
// so the subtraction in mem_read cannot wrap.
struct Memory {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at;
};

// Follows fread: the result counts items, not bytes, and 0 at the end of the data tells vorbisfile
// there is no more.
size_t mem_read(void* out, size_t size, size_t count, void* data)
{
    Memory* m = static_cast<Memory*>(data);
    const std::size_t n = std::min(size * count, m->bytes->size() - m->at);
    std::memcpy(out, m->bytes->data() + m->at, n);
    m->at += n;
    return size ? n / size : 0;
}

int mem_seek(void* data, ogg_int64_t offset, int whence)
{
    Memory* m = static_cast<Memory*>(data);
    long long to = whence == SEEK_SET   ? offset
                   : whence == SEEK_CUR ? static_cast<long long>(m->at) + offset
                                        : static_cast<long long>(m->bytes->size()) + offset;
    // The end itself is a valid position, which vorbisfile needs to find the length. A refused
    // seek leaves the cursor where it was.
    if (to < 0 || to > static_cast<long long>(m->bytes->size()))
        return -1;
    m->at = static_cast<std::size_t>(to);
    return 0;
}

long mem_tell(void* data)
{
    return static_cast<long>(static_cast<Memory*>(data)->at);
}

} // namespace

// The two chunks are built apart so that they can be joined in either order. data_size and
// block_align change only what the headers declare, not the sample bytes written.
std::vector<std::uint8_t> make_wav(const std::vector<int>& samples, const WavFormat& format)
{
    const int bytes_per_sample = format.bits / 8;
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * bytes_per_sample);
    std::vector<std::uint8_t> fmt;
    put(fmt, "fmt ");
    // The size of the six fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    put32(fmt, 16);
    put16(fmt, static_cast<unsigned>(format.format_tag));
    put16(fmt, static_cast<unsigned>(format.channels));
    put32(fmt, static_cast<std::uint32_t>(format.rate));
    // An overridden block size also changes the byte rate below. By default 16-bit stereo gives 2
    // * 2 = 4, and 48000 * 4 = 192000 bytes a second.
    const int block = format.block_align >= 0 ? format.block_align : format.channels * bytes_per_sample;
    put32(fmt, static_cast<std::uint32_t>(format.rate * block));
    put16(fmt, static_cast<unsigned>(block));
    put16(fmt, static_cast<unsigned>(format.bits));
    std::vector<std::uint8_t> data;
    put(data, "data");
    put32(data, format.data_size >= 0 ? static_cast<std::uint32_t>(format.data_size) : data_bytes);
    for (int s : samples) {
        if (format.bits == 8)
            data.push_back(static_cast<std::uint8_t>(s));
        else
            put16(data, static_cast<unsigned>(s) & 0xFFFF);
    }
    // RIFF chunks take an even number of bytes. The pad is left out of the chunk's declared size
    // but counted in the RIFF size: three 8-bit samples declare 3 and occupy 4.
    if (data_bytes & 1)
        data.push_back(0);
    std::vector<std::uint8_t> out;
    put(out, "RIFF");
    // The 4 is for "WAVE"; the tag and this size field are not counted. Two 16-bit samples give 4
    // + 24 + 12 = 40 in a 48-byte file.
    put32(out, static_cast<std::uint32_t>(4 + format.extra_chunk.size() + fmt.size() + data.size()));
    put(out, "WAVE");
    out.insert(out.end(), format.extra_chunk.begin(), format.extra_chunk.end());
    if (format.fmt_after_data) {
        out.insert(out.end(), data.begin(), data.end());
        out.insert(out.end(), fmt.begin(), fmt.end());
    } else {
        out.insert(out.end(), fmt.begin(), fmt.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// Returns an empty vector when the encoder refuses the rate, channels or quality.
std::vector<std::uint8_t> make_ogg(const std::vector<float>& samples, int rate, int channels, float quality)
{
    std::vector<std::uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // libvorbisenc 1.3.7 loses a block of its 5.1 setup, which couples channel pairs: 6
    // channels are encoded uncoupled (the same stream format, in the same channel order),
    // so that the tests' memory checks see only qel's own leaks.
    int coupled = channels == 6 ? 0 : 1;
    // The setup is done in steps because coupling can only be changed between choosing the mode
    // and vorbis_encode_setup_init, which fixes it.
    if (vorbis_encode_setup_vbr(&vi, channels, rate, quality) != 0 ||
        vorbis_encode_ctl(&vi, OV_ECTL_COUPLING_SET, &coupled) != 0 || vorbis_encode_setup_init(&vi) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    // A page points into memory the stream owns, so its bytes are copied before the next call on
    // the stream.
    auto take = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    // Flushing forces the three header packets out now, because Vorbis audio must begin on a fresh
    // page.
    while (ogg_stream_flush(&os, &page) != 0)
        take(page);
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    std::size_t done = 0;
    bool eos = false;
    while (!eos) {
        // 2500 frames go in as 1024, 1024 and 452; the next pass finds 0 left, and writing 0 tells
        // the encoder that the input has ended.
        const std::size_t n = std::min<std::size_t>(1024, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            // The encoder wants one array per channel, so the interleaved input is split here.
            for (std::size_t f = 0; f < n; ++f)
                for (int c = 0; c < channels; ++c)
                    buffer[c][f] = samples[(done + f) * channels + c];
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        // A write may complete no block or several, so both blocks and packets are drained before
        // more input is given.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    take(page);
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
        if (n == 0 && !eos) { // everything flushed: end the last page
            while (ogg_stream_flush(&os, &page) != 0)
                take(page);
            eos = true;
        }
    }
    // Cleared in reverse order of setup: the block and the encoder state refer to vi, so vi goes
    // last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

namespace {

// Appends `link` to `out` with every page's serial number set to `serial`.
void append_link(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& link, std::uint32_t serial)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(link.size()));
    std::memcpy(buffer, link.data(), link.size());
    ogg_sync_wrote(&sync, static_cast<long>(link.size()));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // Bytes 14 to 17 of an Ogg page header hold the serial number, lowest byte first: 1000
        // becomes E8 03 00 00.
        for (int i = 0; i < 4; ++i)
            page.header[14 + i] = static_cast<unsigned char>(serial >> (8 * i));
        // The checksum covers the header too, so it is remade after the serial number changes and
        // before the page is copied.
        ogg_page_checksum_set(&page);
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_sync_clear(&sync);
}

} // namespace

std::vector<std::uint8_t> chain_ogg(const std::vector<std::vector<std::uint8_t>>& links)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < links.size(); ++i)
        append_link(out, links[i], static_cast<std::uint32_t>(1000 + i));
    return out;
}

std::vector<std::uint8_t> chain_ogg(const std::vector<std::uint8_t>& link, int count)
{
    std::vector<std::uint8_t> out;
    // Renumbering keeps every page's length, so copies of a stream made of whole pages fit
    // exactly.
    out.reserve(link.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        append_link(out, link, static_cast<std::uint32_t>(1000 + i));
    return out;
}

// rate and channels may be null, and are left untouched when the bytes cannot be opened.
std::vector<std::int16_t> decode_ogg(const std::vector<std::uint8_t>& bytes, int* rate, int* channels)
{
    std::vector<std::int16_t> out;
    Memory memory{&bytes, 0};
    OggVorbis_File vf;
    const ov_callbacks callbacks = {mem_read, mem_seek, nullptr, mem_tell};
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0)
        return out;
    // Read just after opening, so in a chained stream these values describe the first link.
    const vorbis_info* info = ov_info(&vf, -1);
    if (rate)
        *rate = static_cast<int>(info->rate);
    if (channels)
        *channels = info->channels;
    char buffer[8192];
    int link = 0;
    for (;;) {
        // Asks for little-endian, 2-byte, signed samples. The result is in bytes and often less
        // than the buffer holds: 4096 bytes add 2048 samples.
        const long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link);
        // A hole is a gap in the data that decoding can continue past; any other negative result
        // ends the loop with the samples gathered so far.
        if (got == OV_HOLE)
            continue;
        if (got <= 0)
            break;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(got) / 2);
        std::memcpy(out.data() + at, buffer, static_cast<std::size_t>(got));
    }
    ov_clear(&vf);
    return out;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::int16_t> read_samples(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = read_file(path);
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

double goertzel(const std::vector<std::int16_t>& samples, int channels, int channel, double rate, double frequency,
                std::size_t first, std::size_t count)
{
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    // A count of 0, or a range past the end, means everything from `first` on: with 1000 frames,
    // first 900 and count 200 measure 100 frames.
    if (count == 0 || first + count > frames)
        count = first < frames ? frames - first : 0;
    if (count == 0)
        return 0.0;
    // The phase step per frame in radians: 1000 Hz at 48000 Hz is 2 pi / 48, about 0.131.
    const double w = 2.0 * M_PI * frequency / rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s0 = samples[(first + i) * channels + channel] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude at that frequency, from the last two states alone. Rounding can take
    // it just below zero, hence the max before the root.
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // A sine of amplitude A sums to about A * count / 2, so 2 / count brings it back to A.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

} // namespace qeltest
