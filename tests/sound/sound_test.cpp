// The sound layer on SDL's real audio path: SDL's file-writing driver (SDL_AUDIODRIVER=disk)
// records what the mixer hands it, and the tests read that file back after closeAudio.
// Test sounds are made here (WAV byte by byte, Ogg Vorbis through libvorbisenc); expected
// output is computed from the documented mixing rule in doubles, not by the library. The
// mixing kernels, and the tests of mixed output, run on every code path the processor has.
//
// The two SDL 1.2 implementations differ in two ways the tests allow for:
//  - classic SDL waits SDL_DISKAUDIODELAY ms (default 150) after each pass, sdl12-compat
//    defaults to one pass's duration; the tests set 2 ms;
//  - sdl12-compat hands the file SDL2's device format: a mono device's output arrives as
//    stereo with both channels equal (checked) but through floating point (one step off
//    at times), and rates other than 44100 and 48000 are resampled on the way; so the
//    bit-exact checks use stereo at those rates, and conversions are checked on the
//    sound's own samples.
// Both start a voice at a pass boundary, so onsets fall on multiples of the pass size.
#include <qel/qel_sound.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sound/sound_internal.h"
#include "util/capture.h"
#include "util/child_run.h"
#include "util/sdl_env.h"
#include "util/simd_paths.h"
#include "util/sound_files.h"
#include "util/temp_dir.h"

namespace snd = qel::sound;
using qeltest::make_ogg;
using qeltest::make_wav;
using qeltest::WavFormat;

namespace {

constexpr int kPass = 1024; // frames per mixing pass

std::string temp_name(const char* stem)
{
    std::string name;
    close(qeltest::make_temp_file(std::string("qel-") + stem, name));
    return name;
}

// Deterministic test signals: values in -limit..limit, never 0 at the first frame.
std::vector<int> noise(std::size_t samples, int limit, unsigned seed)
{
    std::vector<int> out(samples);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < samples; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<int>((x >> 8) % static_cast<std::uint32_t>(2 * limit + 1)) - limit;
    }
    if (out[0] == 0)
        out[0] = 1;
    return out;
}

std::vector<int> sine(std::size_t frames, int channels, double rate, double frequency, double amplitude,
                      double phase = 0.5)
{
    std::vector<int> out;
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out.push_back(
                static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * frequency * f / rate + phase + c))));
    return out;
}

WavFormat wav_format(int rate, int channels, int bits = 16, int tag = 1, long long data_size = -1, int block = -1,
                     bool fmt_after_data = false, std::vector<std::uint8_t> extra = {})
{
    WavFormat w;
    w.rate = rate;
    w.channels = channels;
    w.bits = bits;
    w.format_tag = tag;
    w.data_size = data_size;
    w.block_align = block;
    w.fmt_after_data = fmt_after_data;
    w.extra_chunk = std::move(extra);
    return w;
}

int round_half_up(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}

int saturate(long long x)
{
    return static_cast<int>(std::clamp<long long>(x, -32768, 32767));
}

// ---- the mixer's code paths -----------------------------------------------------------------

namespace mix = qel::sound::detail;
using mix::Path;
using qeltest::path_name;

// Runs `mix_once` on every path this build and processor have, in turn, with the path
// named in failure messages. `mix_once` checks its result and hands back the samples it
// checked, which must be the same on every path. The path the process started with is
// restored afterwards, a fatal failure included.
template <class T, class MixOnce>
void on_every_path(MixOnce mix_once)
{
    struct Restore {
        Path start = mix::current_path();
        ~Restore() { mix::use_path(start); }
    } restore;
    std::vector<T> first;
    Path first_path = Path::scalar;
    int ran = 0;
    for (Path path : {Path::scalar, Path::sse2, Path::avx2}) {
        if (!mix::path_available(path))
            continue;
        SCOPED_TRACE(path_name(path));
        ASSERT_TRUE(mix::use_path(path));
        ASSERT_EQ(mix::current_path(), path);
        std::vector<T> got;
        mix_once(got);
        if (::testing::Test::HasFatalFailure())
            return;
        if (ran++ == 0) {
            first = std::move(got);
            first_path = path;
        } else {
            EXPECT_EQ(got, first) << path_name(path) << " differs from " << path_name(first_path);
        }
    }
    EXPECT_GE(ran, 1);
}

TEST(MixPaths, TheMachinesVectorPathsAreThere)
{
    // On x86-64 SSE2 is always there, AVX2 wherever the processor has it. A build that fell
    // back to the plain loops would pass every other case.
    EXPECT_TRUE(mix::path_available(Path::scalar));
#if defined(__x86_64__)
    EXPECT_TRUE(mix::path_available(Path::sse2));
    EXPECT_EQ(mix::best_path(), __builtin_cpu_supports("avx2") ? Path::avx2 : Path::sse2);
    EXPECT_EQ(mix::current_path(), mix::best_path());
#else
    GTEST_SKIP() << "no vector paths on this processor";
#endif
}

// Lengths around the 8- and 16-sample vector steps and their tails.
const std::size_t kKernelLengths[] = {1, 7, 8, 9, 15, 16, 17, 31, 33, 1001};

TEST(MixPaths, AddSumsEachRoundedProductAndNothingPastTheEnd)
{
    // Gain pairs (even, odd samples): unity, the largest, sides that differ, one side or
    // both silent, and odd gains whose halves differ.
    const struct {
        std::int32_t even, odd;
    } gains[] = {{mix::kUnity, mix::kUnity},
                 {4 * mix::kUnity, 4 * mix::kUnity},
                 {mix::kUnity / 2, 3 * mix::kUnity / 2},
                 {0, mix::kUnity},
                 {0, 0},
                 {1, 8191},
                 {12345, 32767}};
    for (std::size_t n : kKernelLengths) {
        // The source one sample into its buffer (unaligned), the extremes at both ends.
        std::vector<std::int16_t> src(n + 1);
        const std::vector<int> values = noise(n + 1, 32767, static_cast<unsigned>(n));
        std::copy(values.begin(), values.end(), src.begin());
        src[1] = -32768;
        src[n] = n > 1 ? 32767 : -32768;
        std::vector<std::int32_t> acc0(n + 1);
        const std::vector<int> start = noise(n + 1, 1 << 20, static_cast<unsigned>(n) + 100);
        std::copy(start.begin(), start.end(), acc0.begin());
        for (const auto& g : gains) {
            SCOPED_TRACE(testing::Message() << n << " samples, gains " << g.even << " " << g.odd);
            on_every_path<std::int32_t>([&](std::vector<std::int32_t>& acc) {
                acc = acc0;
                mix::mixAdd(acc.data(), src.data() + 1, n, g.even, g.odd);
                for (std::size_t i = 0; i < n; ++i) {
                    const double gain = (i % 2 ? g.odd : g.even) / static_cast<double>(mix::kUnity);
                    ASSERT_EQ(acc[i], acc0[i] + round_half_up(src[i + 1] * gain)) << "sample " << i;
                }
                ASSERT_EQ(acc[n], acc0[n]) << "written past the end";
            });
        }
    }
}

TEST(MixPaths, FinishScalesRoundsAndSaturatesEachSum)
{
    const std::int32_t masters[] = {mix::kUnity, mix::kUnity / 2, 2 * mix::kUnity, 4 * mix::kUnity, 3, 0};
    // Sums reach about 2^22 (32 voices and the music at volume 4); the edges of the 16-bit
    // range are spread over every position of a vector.
    const std::int32_t edges[] = {32767, 32768, -32768, -32769, 0, 1 << 22, -(1 << 22)};
    for (std::size_t n : kKernelLengths) {
        std::vector<std::int32_t> acc(n);
        const std::vector<int> values = noise(n, 1 << 18, static_cast<unsigned>(n) + 200);
        std::copy(values.begin(), values.end(), acc.begin());
        for (std::size_t i = 0; i < n; i += 3)
            acc[i] = edges[(i / 3) % std::size(edges)];
        for (std::int32_t master : masters) {
            SCOPED_TRACE(testing::Message() << n << " samples, master " << master);
            on_every_path<std::int16_t>([&](std::vector<std::int16_t>& out) {
                out.assign(n + 1, 0x5A5A);
                mix::mixFinish(out.data(), acc.data(), n, master);
                for (std::size_t i = 0; i < n; ++i) {
                    const double scaled = acc[i] * (master / static_cast<double>(mix::kUnity));
                    ASSERT_EQ(out[i], saturate(round_half_up(scaled))) << "sample " << i << " of sum " << acc[i];
                }
                ASSERT_EQ(out[n], 0x5A5A) << "written past the end";
            });
        }
    }
}

class DiskAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        output_ = temp_name("audio");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);
        snd::setMasterVolume(1.0f);
        snd::setMusicVolume(1.0f);
    }
    void TearDown() override
    {
        snd::closeAudio();
        for (snd::Sound* s : sounds_)
            snd::freeSound(s);
        unlink(output_.c_str());
        for (const std::string& f : files_)
            unlink(f.c_str());
    }

    bool open(int rate = 48000, int channels = 2)
    {
        channels_ = channels;
        return snd::openAudio(rate, channels, kPass);
    }

    snd::Sound* load(const std::vector<std::uint8_t>& bytes)
    {
        snd::Sound* s = snd::loadSoundMemory(bytes.data(), bytes.size());
        if (s)
            sounds_.push_back(s);
        return s;
    }

    std::string file(const char* stem, const std::vector<std::uint8_t>& bytes)
    {
        files_.push_back(temp_name(stem));
        qeltest::write_file(files_.back(), bytes);
        return files_.back();
    }

    // Waits (with a guard against hanging, not a timing check) until the device has
    // mixed `frames` more frames.
    void wait_frames(std::uint64_t frames)
    {
        const std::uint64_t target = snd::mixedFrames() + frames;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (snd::mixedFrames() < target) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the audio device stopped mixing";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void wait_voice(int voice)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (snd::playing(voice)) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "voice " << voice << " never ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Waits (guarded the same way) until the music has ended; sleeping, so that a slow run
    // (valgrind) is not starved by this loop.
    void wait_music_end()
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (snd::musicPlaying()) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the music never ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // From the first sample other than 0 on, `out` holds the `n` samples of `expected`
    // exactly, and silence after them.
    void expect_then_silence(const std::vector<std::int16_t>& out, const std::int16_t* expected, std::size_t n)
    {
        const std::size_t at = onset(out) * static_cast<std::size_t>(channels_);
        ASSERT_GE(out.size(), at + n);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[at + i], expected[i]) << "sample " << i;
        for (std::size_t i = at + n; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << i;
    }

    // Lets two more passes reach the file, closes the device and reads what was written,
    // in the device's channel count.
    std::vector<std::int16_t> finish()
    {
        wait_frames(2 * kPass);
        snd::closeAudio();
        std::vector<std::int16_t> raw = qeltest::read_samples(output_);
        if (channels_ == 1 && qeltest::sdl_is_compat()) {
            std::vector<std::int16_t> mono(raw.size() / 2);
            for (std::size_t i = 0; i < mono.size(); ++i) {
                EXPECT_EQ(raw[2 * i], raw[2 * i + 1]) << "mono written as unequal stereo at frame " << i;
                mono[i] = raw[2 * i];
            }
            return mono;
        }
        return raw;
    }

    // The first frame with a sample other than 0.
    std::size_t onset(const std::vector<std::int16_t>& out) const
    {
        std::size_t i = 0;
        while (i < out.size() && out[i] == 0)
            ++i;
        return i / static_cast<std::size_t>(channels_);
    }

    int channels_ = 2;
    std::string output_;
    std::vector<std::string> files_;
    std::vector<snd::Sound*> sounds_;
};

// ---- the device and calls out of order ---------------------------------------------------

TEST_F(DiskAudio, CallsWithoutAnOpenDeviceDoNothing)
{
    const std::vector<std::uint8_t> wav = make_wav({100, 200});
    snd::Sound* s = nullptr;
    const std::string said = qeltest::capture_stderr([&] { s = snd::loadSoundMemory(wav.data(), wav.size()); });
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(said.find("not open"), std::string::npos) << said;
    EXPECT_EQ(snd::play(s), -1);
    EXPECT_FALSE(snd::playing(0));
    snd::stop(0);
    snd::setVolume(0, 1.0f);
    snd::setPan(0, 1.0f);
    EXPECT_FALSE(snd::playMusic(file("m", wav)));
    EXPECT_FALSE(snd::musicPlaying());
    snd::stopMusic();
    snd::closeAudio();
    snd::closeAudio();
    EXPECT_FALSE(snd::audioOpen());
    EXPECT_EQ(snd::audioRate(), 0);
}

TEST_F(DiskAudio, OpenRefusesFormatsOutOfRange)
{
    const struct {
        int rate, channels, frames;
    } bad[] = {{7999, 2, 1024},  {192001, 2, 1024}, {48000, 0, 1024},
               {48000, 3, 1024}, {48000, 2, 63},    {48000, 2, 40000}};
    for (const auto& b : bad) {
        bool opened = true;
        const std::string said =
            qeltest::capture_stderr([&] { opened = snd::openAudio(b.rate, b.channels, b.frames); });
        EXPECT_FALSE(opened) << b.rate << " " << b.channels << " " << b.frames;
        EXPECT_NE(said.find("openAudio"), std::string::npos) << said;
        EXPECT_FALSE(snd::audioOpen());
    }
    ASSERT_TRUE(open(44100, 1));
    EXPECT_EQ(snd::audioRate(), 44100);
    EXPECT_EQ(snd::audioChannels(), 1);
    ASSERT_TRUE(open(48000, 2)); // reopening closes first
    EXPECT_EQ(snd::audioChannels(), 2);
}

// ---- one voice: the samples bit for bit ----------------------------------------------------

TEST_F(DiskAudio, OneVoiceAtUnityWritesItsSamplesExactly)
{
    ASSERT_TRUE(open());
    const std::vector<int> samples = noise(2 * 3000, 32767, 1);
    snd::Sound* s = load(make_wav(samples));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->frames(), 3000u);
    const int voice = snd::play(s);
    ASSERT_GE(voice, 0);
    EXPECT_TRUE(snd::playing(voice));
    wait_voice(voice);
    const std::vector<std::int16_t> out = finish();
    const std::size_t at = onset(out);
    EXPECT_EQ(at % kPass, 0u) << "a voice starts at a pass boundary";
    ASSERT_GE(out.size(), (at + 3000 + kPass) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(out[at * 2 + i], samples[i]) << "sample " << i;
    for (std::size_t i = (at + 3000) * 2; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "silence after the sound, sample " << i;
}

TEST_F(DiskAudio, AClickTrainKeepsItsSpacing)
{
    ASSERT_TRUE(open(44100, 2));
    const int period = 441; // 100 clicks a second, mono on both sides
    std::vector<int> clicks(period * 20, 0);
    for (std::size_t i = 0; i < clicks.size(); i += period)
        clicks[i] = 20000;
    snd::Sound* s = load(make_wav(clicks, wav_format(44100, 1, 16)));
    ASSERT_NE(s, nullptr);
    const int voice = snd::play(s);
    wait_voice(voice);
    const std::vector<std::int16_t> out = finish();
    const std::size_t at = onset(out);
    std::vector<std::size_t> found;
    for (std::size_t f = at; f < out.size() / 2; ++f)
        if (out[2 * f] != 0 || out[2 * f + 1] != 0) {
            EXPECT_EQ(out[2 * f], 20000);
            EXPECT_EQ(out[2 * f + 1], 20000);
            found.push_back(f - at);
        }
    ASSERT_EQ(found.size(), 20u);
    for (std::size_t k = 0; k < found.size(); ++k)
        EXPECT_EQ(found[k], k * period);
}

// ---- mixing: gains, pan, sums, saturation -------------------------------------------------

struct MixCase {
    const char* what;
    float volume_a, pan_a, volume_b, pan_b, master;
};

// Two loud sounds started in the same pass; every output sample is checked against
// sat(round(sum of round(x * gain)) * master)) with the linear balance pan law, on every
// mixing path.
TEST_F(DiskAudio, TwoVoicesSumAndSaturateByTheMixingRule)
{
    const MixCase cases[] = {
        {"unity sum saturates", 1, 0, 1, 0, 1},
        {"panned apart", 1, -1, 1, 1, 1},
        {"half pan, half volume", 0.5f, 0.5f, 0.25f, -0.5f, 1},
        {"master halves the saturated sum", 1, 0, 1, 0, 0.5f},
        {"master 2 over quiet voices", 0.25f, 0, 0.125f, 0, 2},
        {"volume above 4 is 4", 10, 0, 0, 0, 1},
        {"a NaN volume is silent", 1, 0, NAN, 0, 1},
        {"a negative volume is silent", -1, 0, 1, 0, 1},
        {"NaN pan is centre", 1, NAN, 0, 0, 1},
    };
    const std::vector<int> a = noise(2 * 2500, 30000, 2), b = noise(2 * 2000, 30000, 3);
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.what);
        on_every_path<std::int16_t>([&](std::vector<std::int16_t>& checked) {
            ASSERT_TRUE(open());
            snd::Sound* sa = load(make_wav(a));
            snd::Sound* sb = load(make_wav(b));
            ASSERT_TRUE(sa && sb);
            snd::setMasterVolume(c.master);
            SDL_LockAudio(); // both start in the same pass
            const int va = snd::play(sa, c.volume_a, c.pan_a);
            const int vb = snd::play(sb, c.volume_b, c.pan_b);
            SDL_UnlockAudio();
            ASSERT_GE(va, 0);
            ASSERT_GE(vb, 0);
            wait_voice(va);
            const std::vector<std::int16_t> out = finish();
            snd::setMasterVolume(1.0f);
            auto gain = [](float volume, float pan, int side) {
                double v = std::isnan(volume) ? 0 : std::clamp<double>(volume, 0, 4);
                double p = std::isnan(pan) ? 0 : pan;
                if (side == 0 && p > 0)
                    v *= 1 - p;
                if (side == 1 && p < 0)
                    v *= 1 + p;
                return v;
            };
            const std::size_t at = onset(out);
            ASSERT_GE(out.size(), (at + 2500) * 2);
            for (std::size_t f = 0; f < 2500; ++f)
                for (int side = 0; side < 2; ++side) {
                    long long sum = round_half_up(a[2 * f + side] * gain(c.volume_a, c.pan_a, side));
                    if (f < 2000)
                        sum += round_half_up(b[2 * f + side] * gain(c.volume_b, c.pan_b, side));
                    const int expected = saturate(round_half_up(static_cast<double>(sum) * c.master));
                    ASSERT_EQ(out[(at + f) * 2 + side], expected) << "frame " << f << " side " << side;
                }
            checked.assign(out.begin() + at * 2, out.begin() + (at + 2500) * 2);
        });
        if (HasFatalFailure())
            return;
    }
}

TEST_F(DiskAudio, PanIsIgnoredOnAMonoDevice)
{
    ASSERT_TRUE(open(48000, 1));
    const std::vector<int> a = noise(1500, 32767, 4);
    snd::Sound* s = load(make_wav(a, wav_format(48000, 1, 16)));
    ASSERT_NE(s, nullptr);
    const int voice = snd::play(s, 1.0f, -1.0f);
    wait_voice(voice);
    const std::vector<std::int16_t> out = finish();
    const std::size_t at = onset(out);
    ASSERT_GE(out.size(), at + 1500);
    // sdl12-compat passes a mono device's output through floating point on its way to a
    // stereo file, which may move a sample by one step.
    const int slack = qeltest::sdl_is_compat() ? 1 : 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_LE(std::abs(out[at + i] - a[i]), slack) << i;
}

TEST_F(DiskAudio, VolumeAndPanChangeWhilePlaying)
{
    ASSERT_TRUE(open());
    snd::Sound* s = load(make_wav(std::vector<int>(2 * 48000, 8000)));
    ASSERT_NE(s, nullptr);
    const int voice = snd::play(s, 1.0f, 0.0f, true);
    wait_frames(4 * kPass);
    snd::setPan(voice, 1.0f);
    snd::setVolume(voice, 0.5f);
    wait_frames(4 * kPass);
    snd::stop(voice);
    EXPECT_FALSE(snd::playing(voice));
    const std::vector<std::int16_t> out = finish();
    // Every frame is one of the three states, changed at pass boundaries, in order.
    const std::size_t at = onset(out);
    int stage = 0;
    std::size_t changed_at = 0;
    for (std::size_t f = at; f < out.size() / 2; ++f) {
        const int l = out[2 * f], r = out[2 * f + 1];
        int now = -1;
        if (l == 8000 && r == 8000)
            now = 0;
        else if (l == 0 && r == 4000)
            now = 1;
        else if (l == 0 && r == 0)
            now = 2;
        ASSERT_NE(now, -1) << "frame " << f << ": " << l << " " << r;
        ASSERT_GE(now, stage) << "frame " << f;
        if (now != stage) {
            EXPECT_EQ((f - at) % kPass, 0u) << "a change between passes";
            stage = now;
            changed_at = f;
        }
    }
    EXPECT_EQ(stage, 2);
    EXPECT_GT(changed_at, at);
}

// ---- looping, stopping, ids ------------------------------------------------------------------

// The mixer adds a looped sound in pieces that end at the loop's end, of every length the
// pass and the loop give, so this runs on every mixing path.
TEST_F(DiskAudio, ALoopedSoundRepeatsSeamlesslyUntilStopped)
{
    const std::size_t frames = 1000; // not a divisor of the pass size
    std::vector<int> ramp;
    for (std::size_t f = 0; f < frames; ++f) {
        ramp.push_back(static_cast<int>(f) + 1);
        ramp.push_back(-static_cast<int>(f) - 1);
    }
    on_every_path<std::int16_t>([&](std::vector<std::int16_t>& checked) {
        ASSERT_TRUE(open());
        snd::Sound* s = load(make_wav(ramp));
        ASSERT_NE(s, nullptr);
        const int voice = snd::play(s, 1.0f, 0.0f, true);
        wait_frames(5 * frames);
        EXPECT_TRUE(snd::playing(voice));
        snd::stop(voice);
        const std::vector<std::int16_t> out = finish();
        const std::size_t at = onset(out);
        std::size_t f = 0;
        while ((at + f) * 2 + 1 < out.size() && out[(at + f) * 2] == ramp[(f % frames) * 2] &&
               out[(at + f) * 2 + 1] == ramp[(f % frames) * 2 + 1])
            ++f;
        ASSERT_GE(f, 3 * frames) << "at least three passes of the loop";
        EXPECT_EQ(f % kPass, 0u) << "the stop takes effect between passes";
        for (std::size_t i = (at + f) * 2; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << "silence after stop, sample " << i;
        checked.assign(out.begin() + at * 2, out.begin() + (at + 3 * frames) * 2);
    });
}

TEST_F(DiskAudio, VoicesRunOutAndStaleIdsStayStale)
{
    ASSERT_TRUE(open());
    snd::Sound* longer = load(make_wav(std::vector<int>(2 * 48000, 1)));
    snd::Sound* shorter = load(make_wav(std::vector<int>(2 * 100, 1)));
    ASSERT_TRUE(longer && shorter);
    std::vector<int> ids;
    for (int i = 0; i < snd::kVoices; ++i)
        ids.push_back(snd::play(longer, 1.0f, 0.0f, true));
    for (int id : ids)
        ASSERT_GE(id, 0);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(snd::play(shorter), -1) << "every voice is busy";
    // Free one voice; the new sound's voice must not answer to the old id.
    snd::stop(ids[0]);
    EXPECT_FALSE(snd::playing(ids[0]));
    const int fresh = snd::play(shorter, 1.0f, 0.0f, true);
    ASSERT_GE(fresh, 0);
    EXPECT_NE(fresh, ids[0]);
    snd::stop(ids[0]);
    snd::setVolume(ids[0], 0.0f);
    EXPECT_TRUE(snd::playing(fresh)) << "a stale id stopped a newer sound";
    for (int bad : {-1, -1000, INT_MIN, INT_MAX, snd::kVoices * 1000 + 3}) {
        snd::stop(bad);
        snd::setPan(bad, 0.5f);
        EXPECT_FALSE(snd::playing(bad));
    }
    // freeSound stops its voices first; a second free and unknown pointers are ignored.
    snd::freeSound(longer);
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_FALSE(snd::playing(ids[i]));
    EXPECT_TRUE(snd::playing(fresh));
    snd::freeSound(longer);
    snd::freeSound(nullptr);
    EXPECT_EQ(snd::play(longer), -1);
    EXPECT_EQ(snd::play(nullptr), -1);
    sounds_.erase(std::find(sounds_.begin(), sounds_.end(), longer));
}

TEST_F(DiskAudio, SoundsBelongToTheFormatTheyWereLoadedFor)
{
    ASSERT_TRUE(open());
    snd::Sound* s = load(make_wav(noise(200, 1000, 5)));
    ASSERT_NE(s, nullptr);
    snd::closeAudio();
    EXPECT_EQ(snd::play(s), -1);
    ASSERT_TRUE(open());
    EXPECT_GE(snd::play(s), 0) << "the same format again: the sound still plays";
    ASSERT_TRUE(open(44100, 2));
    int voice = 0;
    const std::string said = qeltest::capture_stderr([&] { voice = snd::play(s); });
    EXPECT_EQ(voice, -1);
    EXPECT_NE(said.find("load it again"), std::string::npos) << said;
}

// ---- conversion at load ------------------------------------------------------------------------

TEST_F(DiskAudio, WavFormatsConvertToTheDevice)
{
    // 8-bit samples are unsigned: (x - 128) * 256. Mono doubles, stereo averages (down).
    const std::vector<int> mono8 = {0, 1, 127, 128, 129, 255};
    const std::vector<int> stereo16 = {-32768, 32767, 3, 4, -3, -4, 1, 0, -1, 0};
    const std::vector<int> mono8_doubled = {-32768, -32768, -32512, -32512, -256, -256, 0, 0, 256, 256, 32512, 32512};
    struct Case {
        const char* what;
        std::vector<int> samples;
        WavFormat wav_format;
        int device_channels;
        std::vector<int> expected;
    } cases[] = {
        {"8-bit mono on stereo", mono8, wav_format(48000, 1, 8), 2, mono8_doubled},
        {"8-bit mono on mono", mono8, wav_format(48000, 1, 8), 1, {-32768, -32512, -256, 0, 256, 32512}},
        {"16-bit stereo on mono", stereo16, wav_format(48000, 2, 16), 1, {-1, 3, -4, 0, -1}},
        {"16-bit stereo on stereo", stereo16, wav_format(48000, 2, 16), 2, stereo16},
        {"4 channels keep the front pair", {1, 2, 3, 4, 5, 6, 7, 8}, wav_format(48000, 4, 16), 2, {1, 2, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(open(48000, c.device_channels));
        snd::Sound* s = load(make_wav(c.samples, c.wav_format));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->channels(), c.device_channels);
        EXPECT_EQ(s->rate(), 48000);
        ASSERT_EQ(s->frames() * s->channels(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(s->samples()[i], c.expected[i]) << i;
    }
}

// Another rate: ceil(n * out / in) frames, close to the ideal sine at the new rate.
TEST_F(DiskAudio, OtherRatesAreResampledCloseToTheIdealSignal)
{
    const struct {
        int in_rate, out_rate;
        double frequency;
    } cases[] = {{44100, 48000, 1000}, {22050, 48000, 2000}, {96000, 48000, 1000}, {8000, 44100, 440}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.in_rate) + " -> " + std::to_string(c.out_rate));
        ASSERT_TRUE(open(c.out_rate, 1));
        const std::size_t n = static_cast<std::size_t>(c.in_rate) / 4 + 7;
        snd::Sound* s = load(make_wav(sine(n, 1, c.in_rate, c.frequency, 16000, 0.0), wav_format(c.in_rate, 1, 16)));
        ASSERT_NE(s, nullptr);
        const std::size_t expected_frames =
            (n * static_cast<std::size_t>(c.out_rate) + c.in_rate - 1) / static_cast<std::size_t>(c.in_rate);
        EXPECT_EQ(s->frames(), expected_frames);
        double worst = 0;
        // Away from the two input frames at either end, where edge frames are repeated.
        const std::size_t edge = 3 * static_cast<std::size_t>(c.out_rate / c.in_rate + 1);
        for (std::size_t k = edge; k + edge < s->frames(); ++k) {
            const double t = static_cast<double>(k) / c.out_rate;
            worst = std::max(worst, std::abs(s->samples()[k] - 16000 * std::sin(2 * M_PI * c.frequency * t)));
        }
        // Catmull-Rom at 1/18 to 1/96 of the input rate errs by well under 1 %.
        EXPECT_LT(worst, 16000 * 0.01 * (c.frequency * 20 / c.in_rate + 0.2)) << worst;
    }
}

// ---- damaged and unsupported input ---------------------------------------------------------

TEST_F(DiskAudio, DamagedOrUnsupportedWavFilesGiveNullAndAReason)
{
    ASSERT_TRUE(open());
    const std::vector<int> pcm = noise(40, 1000, 6);
    std::vector<std::uint8_t> cut_header = make_wav(pcm);
    cut_header.resize(30);
    std::vector<std::uint8_t> not_wave = make_wav(pcm);
    not_wave[8] = 'X';
    std::vector<std::uint8_t> big_fmt = make_wav(pcm);
    big_fmt[16] = 0xFF; // the fmt chunk claims more than the file holds
    big_fmt[17] = 0xFF;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "empty"},
        {"no known signature", {'h', 'e', 'l', 'l', 'o'}, "neither"},
        {"RIFF but not WAVE", not_wave, "neither"},
        {"cut in its header", cut_header, "cut short"},
        {"fmt longer than the file", big_fmt, "cut short"},
        {"float samples", make_wav(pcm, wav_format(48000, 2, 16, 3)), "not PCM"},
        {"24-bit", make_wav(pcm, wav_format(48000, 2, 24)), "24 bits"},
        {"no channels", make_wav(pcm, wav_format(48000, 0, 16)), "channel count 0"},
        {"nine channels", make_wav(noise(45, 1000, 6), wav_format(48000, 9, 16)), "channel count 9"},
        {"rate 0", make_wav(pcm, wav_format(0, 2, 16)), "rate 0"},
        {"block size lies", make_wav(pcm, wav_format(48000, 2, 16, 1, -1, 2)), "block size"},
        {"data before fmt", make_wav(pcm, wav_format(48000, 2, 16, 1, -1, -1, true)), "before its format"},
        {"no samples", make_wav({}), "no samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        snd::Sound* s = reinterpret_cast<snd::Sound*>(1);
        const std::string said = qeltest::capture_stderr([&] { s = load(c.bytes); });
        EXPECT_EQ(s, nullptr);
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
    snd::Sound* s = nullptr;
    const std::string said = qeltest::capture_stderr([&] { s = snd::loadSound("no/such/file.wav"); });
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(said.find("no/such/file.wav"), std::string::npos) << said;
}

TEST_F(DiskAudio, WavSizesThatLieAreBoundedByTheBytesThere)
{
    ASSERT_TRUE(open());
    const std::vector<int> pcm = noise(2 * 50, 30000, 7);
    // A data chunk claiming 4 GB, one claiming 101 frames' worth plus a byte, a file cut
    // in its last frame, and a chunk of unknown kind before fmt.
    std::vector<std::uint8_t> cut = make_wav(pcm);
    cut.resize(cut.size() - 3);
    const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t frames;
    } cases[] = {
        {"data claims 4 GB", make_wav(pcm, wav_format(48000, 2, 16, 1, 0xFFFFFFFFll)), 50},
        {"data claims one byte more", make_wav(pcm, wav_format(48000, 2, 16, 1, 201)), 50},
        {"cut in the last frame", cut, 49},
        {"odd-sized chunk before fmt", make_wav(pcm, wav_format(48000, 2, 16, 1, -1, -1, false, list)), 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        snd::Sound* s = load(c.bytes);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->frames(), c.frames);
        for (std::size_t i = 0; i < c.frames * 2; ++i)
            ASSERT_EQ(s->samples()[i], pcm[i]) << i;
    }
}

TEST_F(DiskAudio, SoundsLongerThanTheLimitAreRefused)
{
    ASSERT_TRUE(open());
    const std::vector<std::uint8_t> two_seconds = make_wav(std::vector<int>(2 * 96000, 5));
    snd::setMaxSoundSeconds(1.5);
    snd::Sound* s = nullptr;
    const std::string said = qeltest::capture_stderr([&] { s = load(two_seconds); });
    snd::setMaxSoundSeconds(600);
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(said.find("longer than"), std::string::npos) << said;
    EXPECT_NE(load(two_seconds), nullptr);
}

// ---- Ogg Vorbis ------------------------------------------------------------------------------

std::vector<float> float_sine(std::size_t frames, int channels, double rate, double frequency, double amplitude)
{
    std::vector<float> out;
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * (c + 1) * f / rate)));
    return out;
}

TEST_F(DiskAudio, OggVorbisLoadsAsTheDecoderGivesItAndPlaysExactly)
{
    ASSERT_TRUE(open());
    const std::vector<std::uint8_t> ogg = make_ogg(float_sine(24000, 2, 48000, 440, 0.5), 48000, 2);
    ASSERT_FALSE(ogg.empty());
    const std::vector<std::int16_t> reference = qeltest::decode_ogg(ogg);
    ASSERT_EQ(reference.size(), 48000u);
    snd::Sound* s = snd::loadSound(file("tone", ogg));
    ASSERT_NE(s, nullptr);
    sounds_.push_back(s);
    ASSERT_EQ(s->frames(), 24000u);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), s->samples()));
    // The decoded tone is the tone that went in: 440 Hz left, 880 Hz right.
    const std::vector<std::int16_t> decoded(s->samples(), s->samples() + 48000);
    EXPECT_NEAR(qeltest::goertzel(decoded, 2, 0, 48000, 440), 16384, 800);
    EXPECT_NEAR(qeltest::goertzel(decoded, 2, 1, 48000, 880), 16384, 800);
    EXPECT_LT(qeltest::goertzel(decoded, 2, 0, 48000, 880), 300);

    const int voice = snd::play(s);
    wait_voice(voice);
    const std::vector<std::int16_t> out = finish();
    const std::size_t at = onset(out);
    ASSERT_GE(out.size(), at * 2 + reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ(out[at * 2 + i], reference[i]) << i;
}

TEST_F(DiskAudio, OggAtAnotherFormatIsConverted)
{
    ASSERT_TRUE(open(48000, 2));
    const std::vector<std::uint8_t> ogg = make_ogg(float_sine(11025, 1, 44100, 1000, 0.5), 44100, 1);
    const std::vector<std::int16_t> reference = qeltest::decode_ogg(ogg);
    snd::Sound* s = load(ogg);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frames(), (reference.size() * 48000 + 44099) / 44100);
    const std::vector<std::int16_t> got(s->samples(), s->samples() + s->frames() * 2);
    for (std::size_t f = 0; f < s->frames(); ++f)
        ASSERT_EQ(got[2 * f], got[2 * f + 1]) << "mono on both sides";
    EXPECT_NEAR(qeltest::goertzel(got, 2, 0, 48000, 1000), 16384, 800);
}

// Vorbis orders the channels differently from WAV: 3 are left, centre, right, and 5 to 8
// start front left, centre, front right. Each channel here holds its own level; the
// loaded sound keeps the front pair of what ov_read gives (or averages it on a mono
// device).
TEST_F(DiskAudio, OggKeepsItsFrontPairForEveryChannelCount)
{
    const int vorbis_front_right[9] = {0, 0, 1, 2, 1, 2, 2, 2, 2}; // by channel count
    for (int device : {2, 1}) {
        ASSERT_TRUE(open(48000, device));
        for (int channels = 1; channels <= 8; ++channels) {
            SCOPED_TRACE(std::to_string(channels) + " channels on a " + (device == 1 ? "mono" : "stereo") + " device");
            std::vector<float> pcm;
            for (int f = 0; f < 4800; ++f)
                for (int c = 0; c < channels; ++c)
                    pcm.push_back(static_cast<float>(-0.6 + 0.15 * c + 0.02 * std::sin(f * 0.01 * (c + 1))));
            const std::vector<std::uint8_t> ogg = make_ogg(pcm, 48000, channels);
            int decoded_channels = 0;
            const std::vector<std::int16_t> reference = qeltest::decode_ogg(ogg, nullptr, &decoded_channels);
            ASSERT_EQ(decoded_channels, channels);
            const std::size_t frames = reference.size() / static_cast<std::size_t>(channels);
            ASSERT_GT(frames, 4000u);
            snd::Sound* s = load(ogg);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(s->frames(), frames);
            const int right = vorbis_front_right[channels];
            for (std::size_t f = 0; f < frames; ++f) {
                const int l = reference[f * channels], r = reference[f * channels + right];
                if (device == 2) {
                    ASSERT_EQ(s->samples()[2 * f], l) << "frame " << f;
                    ASSERT_EQ(s->samples()[2 * f + 1], r) << "frame " << f;
                } else {
                    ASSERT_EQ(s->samples()[f], channels == 1 ? l : (l + r) >> 1) << "frame " << f;
                }
            }
        }
    }
}

TEST_F(DiskAudio, DamagedOggStreamsFailOrLoadWhatDecodes)
{
    ASSERT_TRUE(open());
    const std::vector<std::uint8_t> ogg = make_ogg(float_sine(48000, 2, 48000, 440, 0.5), 48000, 2);
    const std::size_t full = qeltest::decode_ogg(ogg).size() / 2;
    // Cut in the headers: nothing; cut in the audio: the frames before the cut.
    std::vector<std::uint8_t> headers_only(ogg.begin(), ogg.begin() + 200);
    // (Cut inside its last page: the pages before it are whole.)
    std::vector<std::uint8_t> half(ogg.begin(), ogg.end() - 300);
    std::vector<std::uint8_t> bad_header = ogg;
    bad_header[40] ^= 0xFF; // in the first page: its checksum fails
    std::vector<std::uint8_t> junk = {'O', 'g', 'g', 'S'};
    junk.resize(5000, 0xA5);
    for (const auto& bytes : {headers_only, bad_header, junk}) {
        snd::Sound* s = reinterpret_cast<snd::Sound*>(1);
        const std::string said = qeltest::capture_stderr([&] { s = load(bytes); });
        EXPECT_EQ(s, nullptr);
        EXPECT_NE(said.find("Ogg"), std::string::npos) << said;
    }
    snd::Sound* s = load(half);
    ASSERT_NE(s, nullptr) << "a stream that ends early loads what decodes";
    EXPECT_GT(s->frames(), full / 4);
    EXPECT_LT(s->frames(), full);
    const std::vector<std::int16_t> reference = qeltest::decode_ogg(half);
    EXPECT_EQ(reference.size(), s->frames() * 2);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), s->samples()));
}

TEST_F(DiskAudio, OggStreamsOfUnsupportedFormatsAreRefused)
{
    ASSERT_TRUE(open());
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
        bool music_refused; // a chain plays as music up to the part that differs
    } cases[] = {
        {"nine channels", make_ogg(std::vector<float>(9 * 2000, 0.1f), 48000, 9), "channel count 9", true},
        {"chained at two rates",
         qeltest::chain_ogg({make_ogg(float_sine(3000, 2, 48000, 440, 0.3), 48000, 2),
                             make_ogg(float_sine(3000, 2, 44100, 440, 0.3), 44100, 2)}),
         "differ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        snd::Sound* s = reinterpret_cast<snd::Sound*>(1);
        std::string said = qeltest::capture_stderr([&] { s = load(c.bytes); });
        EXPECT_EQ(s, nullptr);
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        if (c.music_refused) {
            bool started = true;
            said = qeltest::capture_stderr([&] { started = snd::playMusic(file("refused", c.bytes)); });
            EXPECT_FALSE(started);
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        }
    }
}

// A chained stream whose first link is longer than the decoder's first read (64 KiB) is
// read to its end: a second link of the same format loads after the first, one of another
// rate is refused (never silently left out); as music, the first link plays and the music
// ends where the other rate begins, saying so.
TEST_F(DiskAudio, AChainWhoseFirstLinkIsLongIsReadToItsEnd)
{
    ASSERT_TRUE(open());
    std::vector<float> hiss(2 * 96000);
    std::uint32_t x = 5;
    for (float& v : hiss) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>((x >> 8) % 2001) / 2000.0f - 0.5f;
    }
    const std::vector<std::uint8_t> first = make_ogg(hiss, 48000, 2, 1.0f);
    ASSERT_GT(first.size(), 64u * 1024);
    const std::vector<std::uint8_t> same = make_ogg(float_sine(5000, 2, 48000, 700, 0.3), 48000, 2);
    const std::vector<std::uint8_t> other = make_ogg(float_sine(5000, 2, 44100, 700, 0.3), 44100, 2);
    std::vector<std::int16_t> reference = qeltest::decode_ogg(first);
    // Alone, the long link is one stream: its length is known when it is opened, as far as
    // its end (vorbisfile seeks there: a seek to exactly the end must be allowed).
    std::string error;
    const std::unique_ptr<mix::Stream> alone = mix::openStream(mix::memorySource(first.data(), first.size()), error);
    ASSERT_NE(alone, nullptr) << error;
    EXPECT_EQ(alone->declaredFrames(), static_cast<long long>(reference.size() / 2));
    const std::vector<std::int16_t> second = qeltest::decode_ogg(same);
    reference.insert(reference.end(), second.begin(), second.end());
    const std::vector<std::uint8_t> chain = qeltest::chain_ogg({first, same});
    const std::unique_ptr<mix::Stream> chained = mix::openStream(mix::memorySource(chain.data(), chain.size()), error);
    ASSERT_NE(chained, nullptr) << error;
    EXPECT_EQ(chained->declaredFrames(), -1) << "a chain's length is found as it decodes";
    for (bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "from a file" : "from memory");
        snd::Sound* s = from_file ? snd::loadSound(file("chain", chain)) : load(chain);
        ASSERT_NE(s, nullptr);
        if (from_file)
            sounds_.push_back(s);
        ASSERT_EQ(s->frames() * 2, reference.size());
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), s->samples()));
    }
    const std::vector<std::uint8_t> differing = qeltest::chain_ogg({first, other});
    snd::Sound* s = reinterpret_cast<snd::Sound*>(1);
    std::string said = qeltest::capture_stderr([&] { s = snd::loadSound(file("differing", differing)); });
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(said.find("differ"), std::string::npos) << said;
    const std::string music = file("differing", differing);
    said = qeltest::capture_stderr([&] {
        ASSERT_TRUE(snd::playMusic(music, true));
        wait_music_end();
    });
    EXPECT_NE(said.find("differ"), std::string::npos) << said;
    const std::vector<std::int16_t> played = qeltest::decode_ogg(first);
    expect_then_silence(finish(), played.data(), played.size());
}

// An Ogg file of thousands of chained links used to be indexed up front, recursing once a
// link and keeping every link's decoder setup (85 KB each): 600 tiny links crashed a thread
// with a 128 KiB stack, 30000 any thread, and 25000 took 2 GB. A chain is decoded link by
// link.
TEST_F(DiskAudio, AChainOfManyLinksLoadsOnASmallStackInBoundedMemory)
{
    const std::vector<std::uint8_t> link = make_ogg(float_sine(3, 2, 48000, 440, 0.3), 48000, 2, 0.0f);
    const std::vector<std::int16_t> one = qeltest::decode_ogg(link);
    ASSERT_FALSE(one.empty());
    constexpr int kLinks = 600;
    const std::vector<std::uint8_t> chain = qeltest::chain_ogg(link, kLinks);
    const qeltest::ChildRun run = qeltest::run_in_child([&] {
        if (!snd::openAudio(48000, 2, kPass))
            return 10;
        qeltest::measure_from_here();
        struct Job {
            const std::vector<std::uint8_t>* bytes;
            snd::Sound* sound;
        } job{&chain, nullptr};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 128 * 1024);
        pthread_t thread;
        if (pthread_create(
                &thread, &attr,
                [](void* data) -> void* {
                    Job* j = static_cast<Job*>(data);
                    j->sound = snd::loadSoundMemory(j->bytes->data(), j->bytes->size());
                    return nullptr;
                },
                &job) != 0)
            return 11;
        pthread_join(thread, nullptr);
        if (job.sound == nullptr)
            return 12;
        if (job.sound->frames() * 2 != one.size() * kLinks)
            return 13;
        for (std::size_t i = 0; i < one.size() * kLinks; ++i)
            if (job.sound->samples()[i] != one[i % one.size()])
                return 14;
        return 0;
    });
    EXPECT_EQ(run.status, 0) << "-1: the load crashed; 12: refused; 13: frames; 14: samples";
    if (qeltest::memory_measures_the_program()) {
        EXPECT_LT(run.grown_kib(), 16 * 1024) << "memory the load took";
    }
}

// ---- the length limit --------------------------------------------------------------------------

// The limit counts frames at the device's rate: a sound of exactly the limit loads, one
// frame more is refused, for WAV and Ogg, at the device's rate or converted, with the
// length declared or (a chain, read link by link) found while decoding.
TEST_F(DiskAudio, ASoundOfExactlyTheLimitLoadsAndOneFrameMoreDoesNot)
{
    ASSERT_TRUE(open());
    const auto ogg_frames = [](std::size_t frames) {
        return make_ogg(float_sine(frames, 2, 48000, 300, 0.3), 48000, 2);
    };
    const std::vector<std::uint8_t> link = make_ogg(float_sine(3, 2, 48000, 440, 0.3), 48000, 2, 0.0f);
    const double link_frames = static_cast<double>(qeltest::decode_ogg(link).size() / 2);
    const std::vector<std::uint8_t> chain = qeltest::chain_ogg(link, 100);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        double seconds;
        std::size_t frames; // 0: refused
    } cases[] = {
        {"48000 frames, 1 s", make_wav(std::vector<int>(2 * 48000, 9)), 1.0, 48000},
        {"48001 frames, 1 s", make_wav(std::vector<int>(2 * 48001, 9)), 1.0, 0},
        {"24000 frames at 24000 Hz make 48000", make_wav(std::vector<int>(24000, 9), wav_format(24000, 1)), 1.0, 48000},
        {"24001 frames at 24000 Hz make 48002", make_wav(std::vector<int>(24001, 9), wav_format(24000, 1)), 1.0, 0},
        {"4800 frames, 0.1 s", make_wav(std::vector<int>(2 * 4800, 9)), 0.1, 4800},
        {"4801 frames, 0.1 s", make_wav(std::vector<int>(2 * 4801, 9)), 0.1, 0},
        {"Ogg of 48000 frames, 1 s", ogg_frames(48000), 1.0, 48000},
        {"Ogg of 48001 frames, 1 s", ogg_frames(48001), 1.0, 0},
        {"a chain of 100 links, exactly", chain, 100 * link_frames / 48000,
         static_cast<std::size_t>(100 * link_frames)},
        {"a chain of 100 links, one frame short", chain, (100 * link_frames - 1) / 48000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        snd::setMaxSoundSeconds(c.seconds);
        snd::Sound* s = reinterpret_cast<snd::Sound*>(1);
        const std::string said = qeltest::capture_stderr([&] { s = load(c.bytes); });
        snd::setMaxSoundSeconds(600);
        if (c.frames == 0) {
            EXPECT_EQ(s, nullptr);
            EXPECT_NE(said.find("longer than"), std::string::npos) << said;
        } else {
            ASSERT_NE(s, nullptr) << said;
            EXPECT_EQ(s->frames(), c.frames);
        }
    }
}

// A sound over the limit is refused before its samples are stored when its length is
// declared (a WAV, an Ogg stream vorbisfile indexes), and otherwise stops at the limit:
// the samples never take more than the limit and a chunk. (601 seconds of 8-bit WAV at
// 1000 Hz, 601 KB, used to take 226 MB, 885 MB on a 192 kHz device.)
TEST_F(DiskAudio, SoundsOverTheLimitAreRefusedWithinBoundedMemory)
{
    const std::vector<std::uint8_t> wav = make_wav(std::vector<int>(601000, 150), wav_format(1000, 1, 8));
    const std::vector<std::uint8_t> minute = make_ogg(float_sine(61 * 8000, 1, 8000, 200, 0.2), 8000, 1, 0.0f);
    // 65 links of a second each, read link by link; a limit just past 2^22 samples, where
    // a vector that doubles would take twice the limit.
    const std::vector<std::uint8_t> chain =
        qeltest::chain_ogg(make_ogg(float_sine(8000, 1, 8000, 200, 0.2), 8000, 1, 0.0f), 65);
    const double just_past = ((1 << 21) + 10) / 48000.0;
    const struct {
        const char* what;
        const std::vector<std::uint8_t>* bytes;
        int rate;
        double seconds;
        long most_kib; // the memory the load may take
    } cases[] = {
        {"601 s of WAV, device 48000 Hz", &wav, 48000, 600, 8 * 1024},
        {"601 s of WAV, device 192000 Hz", &wav, 192000, 600, 8 * 1024},
        {"61 s of Ogg, limit 60 s", &minute, 48000, 60, 8 * 1024},
        {"65 s of chained Ogg, limit 2^22 samples and a few", &chain, 48000, just_past,
         static_cast<long>(((1 << 22) + 20) * 2 * 1.5 / 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qeltest::ChildRun run = qeltest::run_in_child([&] {
            if (!snd::openAudio(c.rate, 2, kPass))
                return 10;
            qeltest::measure_from_here();
            snd::setMaxSoundSeconds(c.seconds);
            snd::Sound* s = nullptr;
            const std::string said =
                qeltest::capture_stderr([&] { s = snd::loadSoundMemory(c.bytes->data(), c.bytes->size()); });
            return s != nullptr ? 11 : said.find("longer than") == std::string::npos ? 12 : 0;
        });
        EXPECT_EQ(run.status, 0) << "11: loaded; 12: refused for another reason";
        if (qeltest::memory_measures_the_program()) {
            EXPECT_LT(run.grown_kib(), c.most_kib) << "memory the load took";
        }
    }
}

// ---- music -------------------------------------------------------------------------------------

TEST_F(DiskAudio, MusicStreamsTheDecodedStreamThenEnds)
{
    ASSERT_TRUE(open());
    const std::vector<std::uint8_t> ogg = make_ogg(float_sine(30000, 2, 48000, 660, 0.4), 48000, 2);
    const std::vector<std::int16_t> reference = qeltest::decode_ogg(ogg);
    ASSERT_TRUE(snd::playMusic(file("music", ogg), false));
    EXPECT_TRUE(snd::musicPlaying());
    // Music takes no voice: all of them are still there.
    snd::Sound* quiet = load(make_wav(std::vector<int>(2 * 10, 0)));
    for (int i = 0; i < snd::kVoices; ++i)
        EXPECT_GE(snd::play(quiet), 0);
    wait_music_end();
    expect_then_silence(finish(), reference.data(), reference.size());
}

// Looped music, converted from another rate: every pass equals the sound loaded from the
// same file, and master and music volume scale it, on every mixing path.
TEST_F(DiskAudio, LoopedMusicRepeatsItsConvertedPasses)
{
    const struct {
        const char* what;
        int rate;
        float master, music;
    } cases[] = {
        {"same rate", 48000, 1.0f, 1.0f},
        {"resampled, master 0.5", 32000, 0.5f, 1.0f},
        {"music volume 0.25, master 2", 48000, 2.0f, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> wav = make_wav(noise(2 * 3001, 30000, 8), wav_format(c.rate, 2, 16));
        const std::string path = file("loop", wav);
        on_every_path<std::int16_t>([&](std::vector<std::int16_t>& checked) {
            ASSERT_TRUE(open());
            snd::Sound* pass = load(wav);
            ASSERT_NE(pass, nullptr);
            snd::setMasterVolume(c.master);
            snd::setMusicVolume(c.music);
            ASSERT_TRUE(snd::playMusic(path, true));
            wait_frames(4 * pass->frames());
            EXPECT_TRUE(snd::musicPlaying());
            snd::stopMusic();
            EXPECT_FALSE(snd::musicPlaying());
            snd::setMasterVolume(1.0f);
            snd::setMusicVolume(1.0f);
            const std::vector<std::int16_t> out = finish();
            const std::size_t at = onset(out);
            const std::size_t n = pass->frames() * 2;
            ASSERT_GE(out.size(), at * 2 + 3 * n);
            for (std::size_t i = 0; i < 3 * n; ++i) {
                const int x = pass->samples()[i % n];
                const int expected =
                    saturate(round_half_up(round_half_up(x * static_cast<double>(c.music)) * c.master));
                ASSERT_EQ(out[at * 2 + i], expected) << "pass " << i / n << " sample " << i % n;
            }
            checked.assign(out.begin() + at * 2, out.begin() + at * 2 + 3 * n);
        });
        if (HasFatalFailure())
            return;
    }
}

// Music of 2.5 seconds runs through its ring (1 s and 4096 frames) more than twice: the
// ring's end splits reads and writes, and every sample comes out as the file has it (a
// 3-channel Ogg at another rate as loadSound converts it).
TEST_F(DiskAudio, MusicLongerThanItsRingPlaysSampleForSample)
{
    std::vector<float> three;
    for (std::size_t f = 0; f < 110250; ++f)
        for (int c = 0; c < 3; ++c)
            three.push_back(static_cast<float>(0.3 * std::sin(2 * M_PI * (200 + 150 * c) * f / 44100.0)));
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"WAV at the device's rate", make_wav(noise(2 * 120000, 30000, 11))},
        {"3-channel Ogg at 44100 Hz", make_ogg(three, 44100, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(open());
        snd::Sound* expected = load(c.bytes);
        ASSERT_NE(expected, nullptr);
        ASSERT_GE(expected->frames(), 119990u);
        ASSERT_TRUE(snd::playMusic(file("long", c.bytes), false));
        wait_music_end();
        expect_then_silence(finish(), expected->samples(), expected->frames() * 2);
        if (HasFatalFailure())
            return;
    }
}

// A FIFO (a pipe into the program) cannot be read as sounds are, at any offset: it is
// refused at once, with or without a writer at its other end, and never waited on.
TEST_F(DiskAudio, AFifoIsRefusedAsNotSeekable)
{
    const qeltest::TempDir dir("qel-sound");
    const std::string fifo = dir.file("pipe.ogg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const qeltest::ChildRun run = qeltest::run_in_child([&] {
        alarm(30); // a load that waits for a writer ends the child here
        if (!snd::openAudio(48000, 2, kPass))
            return 10;
        for (bool writer : {true, false}) {
            const int held = writer ? ::open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
            snd::Sound* s = nullptr;
            const std::string said = qeltest::capture_stderr([&] { s = snd::loadSound(fifo); });
            bool started = true;
            const std::string music = qeltest::capture_stderr([&] { started = snd::playMusic(fifo); });
            if (held >= 0)
                ::close(held);
            if (s != nullptr || started)
                return 11;
            if (said.find("not seekable") == std::string::npos || music.find("not seekable") == std::string::npos) {
                std::fprintf(stdout, "said: %s%s", said.c_str(), music.c_str());
                return writer ? 12 : 13;
            }
        }
        return 0;
    });
    EXPECT_EQ(run.status, 0) << "-1: waited for a writer; 11: accepted; 12, 13: another message";
}

TEST_F(DiskAudio, MusicThatCannotBeReadIsRefused)
{
    ASSERT_TRUE(open());
    for (const std::string& path : {std::string("no/such/music.ogg"), file("junk", {'O', 'g', 'g', 'S', 1, 2, 3})}) {
        bool started = true;
        const std::string said = qeltest::capture_stderr([&] { started = snd::playMusic(path); });
        EXPECT_FALSE(started);
        EXPECT_FALSE(snd::musicPlaying());
        EXPECT_FALSE(said.empty());
    }
}

// ---- threads ----------------------------------------------------------------------------------

// Every call from a second program thread while the mixer and the music thread run. What
// it proves is that nothing breaks (and, under ThreadSanitizer, that nothing races).
TEST_F(DiskAudio, CallsDuringMixingFromAnotherThread)
{
    ASSERT_TRUE(open());
    const std::vector<std::uint8_t> wav = make_wav(noise(2 * 700, 20000, 9));
    const std::string music = file("music", make_ogg(float_sine(4800, 2, 48000, 300, 0.3), 48000, 2));
    std::thread caller([&] {
        std::vector<int> voices;
        for (int round = 0; round < 300; ++round) {
            snd::Sound* s = snd::loadSoundMemory(wav.data(), wav.size());
            ASSERT_NE(s, nullptr);
            const int v = snd::play(s, 0.5f, (round % 21) / 10.0f - 1.0f, round % 3 == 0);
            if (v >= 0)
                voices.push_back(v);
            snd::setVolume(v, 0.7f);
            snd::setPan(v, -0.3f);
            snd::setMasterVolume(round % 2 ? 0.9f : 1.1f);
            if (round % 50 == 0)
                snd::playMusic(music, round % 100 == 0);
            if (round % 70 == 0)
                snd::stopMusic();
            if (round % 4 == 0 && !voices.empty()) {
                snd::stop(voices.front());
                voices.erase(voices.begin());
            }
            (void)snd::playing(v);
            (void)snd::musicPlaying();
            if (round % 5 != 0)
                snd::freeSound(s);
            else
                sounds_.push_back(s);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    caller.join();
    wait_frames(kPass);
    snd::closeAudio();
    EXPECT_FALSE(snd::audioOpen());
}

} // namespace
