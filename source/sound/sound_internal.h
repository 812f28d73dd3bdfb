// sound_internal.h - the parts of the sound layer shared between its source files: byte
// sources, the WAV and Ogg Vorbis decoders, the format converter and the mixing kernels.
// Not installed.
#ifndef QEL_SOUND_INTERNAL_H
#define QEL_SOUND_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "simd/simd.h"

namespace qel {
namespace sound {
namespace detail {

// ---- bytes ------------------------------------------------------------------------------

// Random access to an input's bytes: a memory block or a file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    std::uint64_t size() const { return size_; }
    // Copies up to n bytes from `offset` (fewer at the end); returns how many.
    virtual std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) = 0;

protected:
    std::uint64_t size_ = 0;
};

std::unique_ptr<ByteSource> memorySource(const void* data, std::size_t size);
// Null and a message in `error` when the file cannot be opened or is not a regular file
// (a FIFO, a device: the decoders seek).
std::unique_ptr<ByteSource> fileSource(const std::string& path, std::string& error);

// ---- decoders ---------------------------------------------------------------------------

// A decoder: interleaved 16-bit frames at the input's own rate and channel count.
class Stream {
public:
    virtual ~Stream() = default;
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // Up to max_frames frames into out (room for max_frames x channels() samples): the
    // count, 0 at the end, -1 on damage (message in error()).
    virtual long read(std::int16_t* out, long max_frames) = 0;
    // Back to the first frame; false (message in error()) when that is impossible.
    virtual bool rewind() = 0;
    // Frames the input says it holds, or -1 when it does not say (an Ogg Vorbis stream of
    // more links than are indexed up front); trusted to refuse a sound longer than the
    // limit before decoding it, and as a reservation size.
    virtual long long declaredFrames() const { return -1; }
    // The channel that holds the front right one, the front left being channel 0: 1 in
    // WAV's order, 2 in Vorbis's for 3 and 5 to 8 channels. Not used for mono.
    int frontRight() const { return front_right_; }
    const std::string& error() const { return error_; }

protected:
    int rate_ = 0;
    int channels_ = 0;
    int front_right_ = 1;
    std::string error_;
};

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
constexpr int kMaxChannels = 8;

// The decoders' own checks; null with the reason in `error`.
std::unique_ptr<Stream> openWav(std::unique_ptr<ByteSource> bytes, std::string& error);
std::unique_ptr<Stream> openOgg(std::unique_ptr<ByteSource> bytes, std::string& error);
// By content: "RIFF....WAVE" or "OggS".
std::unique_ptr<Stream> openStream(std::unique_ptr<ByteSource> bytes, std::string& error);

// ---- conversion -------------------------------------------------------------------------

// Turns a decoder's frames into the device's format, in pieces: channels first (mono to
// both sides; stereo averaged and rounded down for mono; of more, the front pair kept:
// channel 0 and `in_right`, Stream::frontRight),
// then the rate, by 4-point Catmull-Rom interpolation at input position
// k x in_rate / out_rate for output frame k (edge frames repeated), rounded to nearest
// and saturated. Equal rates copy. finish() ends the input: the output then holds
// ceil(input frames x out_rate / in_rate) frames in all.
class Converter {
public:
    Converter(int in_rate, int in_channels, int out_rate, int out_channels, int in_right = 1);
    // Appends the frames that become computable to `out`.
    void push(const std::int16_t* in, std::size_t frames, std::vector<std::int16_t>& out);
    void finish(std::vector<std::int16_t>& out);
    void reset(); // to the state after construction, for a stream started again
    int outChannels() const { return out_channels_; }

private:
    void resampleAvailable(bool final, std::vector<std::int16_t>& out);
    int in_rate_, in_channels_, out_rate_, out_channels_;
    int in_right_;                     // the input channel kept as the right one
    std::vector<std::int16_t> mapped_; // frames at the input rate in output channels
    std::uint64_t base_ = 0;           // input index of mapped_'s first frame
    std::uint64_t received_ = 0;       // input frames so far
    std::uint64_t next_ = 0;           // index of the next output frame
};

// ---- mixing -----------------------------------------------------------------------------

constexpr int kGainBits = 13;
constexpr std::int32_t kUnity = 1 << kGainBits; // gain 1.0
// A volume 0..4 (NaN: 0) as a gain in steps of 1/kUnity, 0..4 x kUnity.
std::int32_t gainOf(float volume);
float clampVolume(float volume);

// The kernels' code paths, the same as the frame conversion's. The fastest one the build
// and the processor have is used unless a test or a benchmark chooses another; every path
// gives the same sums and samples.
using Path = ::qel::detail::simd::Path;
// Whether this build on this processor can run `path`.
using ::qel::detail::simd::path_available;
// The fastest available path (what a process starts with).
using ::qel::detail::simd::best_path;
// The path mixAdd and mixFinish use now.
Path current_path();
// Makes mixAdd and mixFinish use `path`; false (and nothing changed) when it is not
// available. Takes effect from the next kernel call, also on SDL's audio thread.
bool use_path(Path path);

// acc[i] += round_half_up(src[i] x gain), the gain alternating between even and odd i
// (left and right of stereo frames); `samples` counts int16 values.
void mixAdd(std::int32_t* acc, const std::int16_t* src, std::size_t samples, std::int32_t gain_even,
            std::int32_t gain_odd);
// out[i] = saturate16(round_half_up(acc[i] x master)).
void mixFinish(std::int16_t* out, const std::int32_t* acc, std::size_t samples, std::int32_t master);

// One mixing pass of `frames` frames in the open device's format into `out`: what SDL's
// audio thread runs for each buffer it asks for. Exported for the benchmarks, which run it
// with the device paused.
void renderPass(std::int16_t* out, std::size_t frames);

} // namespace detail
} // namespace sound
} // namespace qel

#endif
