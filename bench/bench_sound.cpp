// Sound: the mixer against SDL_MixAudio, and loading an Ogg Vorbis file against decoding
// it with ov_read directly.
//
// Mixing: 32 looping voices of 16-bit stereo at 48000 Hz, each with its own volume and
// pan, for 10 s of audio in passes of 1024 frames, through the very pass SDL's audio
// thread runs (the device open on SDL's dummy driver and paused, so that the pass runs
// here only), on the fastest mixing path and on SSE2. The peer is what SDL 1.2's own mixing library does per buffer: clear it, then one
// SDL_MixAudio per voice at that voice's volume, on the same sample data.
//
// Decoding: a 60-second stereo Ogg Vorbis file at the device's rate through loadSound
// (reading the file, decoding into the sound's storage), against ov_fopen and ov_read into
// one buffer of the stream's declared length. Releasing is not timed on either side.
#include <qel/qel_sound.h>

#include <SDL.h>
#include <benchmark/benchmark.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "sound/sound_internal.h"
#include "util/sound_files.h"

namespace {

constexpr int kRate = 48000, kPass = 1024, kVoices = 32;
constexpr int kSeconds = 10;
constexpr std::size_t kPasses = static_cast<std::size_t>(kSeconds) * kRate / kPass;

// 32 different one-second stereo sounds: noise at several levels.
const std::vector<std::vector<std::int16_t>>& voice_data()
{
    static const std::vector<std::vector<std::int16_t>> data = [] {
        std::vector<std::vector<std::int16_t>> all(kVoices);
        qelbench::Noise noise{12345};
        for (int v = 0; v < kVoices; ++v) {
            all[v].resize(static_cast<std::size_t>(kRate) * 2 + 2 * 37 * v); // lengths differ: wraps differ
            for (std::int16_t& s : all[v])
                s = static_cast<std::int16_t>(static_cast<int>(noise.below(20001)) - 10000);
        }
        return all;
    }();
    return data;
}

float volume_of(int v)
{
    return 0.25f + 0.75f * static_cast<float>(v) / (kVoices - 1);
}

bool open_paused()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!qel::sound::audioOpen() && !qel::sound::openAudio(kRate, 2, kPass))
        return false;
    SDL_PauseAudio(1);
    return true;
}

void set_audio_rate(benchmark::State& state)
{
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

// The mixer on the mixing path `path` (the process's own path restored afterwards).
void mix_qel(benchmark::State& state, qel::sound::detail::Path path)
{
    namespace mix = qel::sound::detail;
    struct Restore {
        mix::Path start = mix::current_path();
        ~Restore() { mix::use_path(start); }
    } restore;
    if (!mix::use_path(path))
        return state.SkipWithError("the processor lacks this mixing path");
    if (!open_paused())
        return state.SkipWithError("no audio device (SDL's dummy driver)");
    std::vector<qel::sound::Sound*> sounds;
    std::vector<int> voices;
    for (int v = 0; v < kVoices; ++v) {
        const std::vector<std::int16_t>& d = voice_data()[v];
        std::vector<int> samples(d.begin(), d.end());
        qeltest::WavFormat wav_format;
        const std::vector<std::uint8_t> wav = qeltest::make_wav(samples, wav_format);
        sounds.push_back(qel::sound::loadSoundMemory(wav.data(), wav.size()));
        voices.push_back(qel::sound::play(sounds.back(), volume_of(v), (v % 9) / 4.0f - 1.0f, true));
        if (voices.back() < 0)
            return state.SkipWithError("a voice did not start");
    }
    std::vector<std::int16_t> out(kPass * 2);
    for (auto _ : state) {
        for (std::size_t p = 0; p < kPasses; ++p)
            qel::sound::detail::renderPass(out.data(), kPass);
        benchmark::DoNotOptimize(out.data());
    }
    for (qel::sound::Sound* s : sounds)
        qel::sound::freeSound(s);
    set_audio_rate(state);
}

void BM_mix_qel(benchmark::State& state)
{
    mix_qel(state, qel::sound::detail::best_path());
}
void BM_mix_qel_sse2(benchmark::State& state)
{
    mix_qel(state, qel::sound::detail::Path::sse2);
}

void BM_mix_sdl_mixaudio(benchmark::State& state)
{
    if (!open_paused())
        return state.SkipWithError("no audio device (SDL's dummy driver)");
    const std::vector<std::vector<std::int16_t>>& data = voice_data();
    std::vector<std::size_t> position(kVoices, 0);
    std::vector<std::int16_t> out(kPass * 2);
    const Uint32 bytes = kPass * 4;
    for (auto _ : state) {
        for (std::size_t p = 0; p < kPasses; ++p) {
            std::memset(out.data(), 0, bytes);
            for (int v = 0; v < kVoices; ++v) {
                const std::size_t frames = data[v].size() / 2;
                std::size_t done = 0;
                while (done < kPass) { // looping, as the voices do
                    const std::size_t take = std::min<std::size_t>(kPass - done, frames - position[v]);
                    SDL_MixAudio(reinterpret_cast<Uint8*>(out.data() + done * 2),
                                 reinterpret_cast<const Uint8*>(data[v].data() + position[v] * 2),
                                 static_cast<Uint32>(take * 4), static_cast<int>(std::lround(volume_of(v) * 128)));
                    done += take;
                    position[v] = (position[v] + take) % frames;
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    set_audio_rate(state);
}

const std::string& ogg_path()
{
    static const std::string path = [] {
        std::vector<float> samples;
        for (int f = 0; f < 60 * kRate; ++f) {
            const double t = static_cast<double>(f) / kRate;
            // A chord that changes every second over a little noise: real coding work.
            const double base = 220.0 * std::pow(2.0, (static_cast<int>(t) % 12) / 12.0);
            const double noise = ((f * 2654435761u) >> 16 & 0xFF) / 2550.0 - 0.05;
            samples.push_back(static_cast<float>(0.3 * std::sin(2 * M_PI * base * t) + noise));
            samples.push_back(static_cast<float>(0.3 * std::sin(2 * M_PI * base * 1.5 * t) + noise));
        }
        const std::string p = qelbench::scratch_dir() + "/music.ogg";
        const std::vector<std::uint8_t> ogg = qeltest::make_ogg(samples, kRate, 2, 0.4f);
        qelbench::write_file(p, std::vector<unsigned char>(ogg.begin(), ogg.end()));
        return p;
    }();
    return path;
}

void BM_vorbis_load_qel(benchmark::State& state)
{
    if (!open_paused())
        return state.SkipWithError("no audio device (SDL's dummy driver)");
    const std::string& path = ogg_path();
    for (auto _ : state) {
        qel::sound::Sound* s = qel::sound::loadSound(path);
        if (s == nullptr || s->frames() < 59u * kRate)
            return state.SkipWithError("the Ogg file did not load");
        benchmark::DoNotOptimize(s->samples());
        state.PauseTiming();
        qel::sound::freeSound(s);
        state.ResumeTiming();
    }
}

void BM_vorbis_load_vorbisfile(benchmark::State& state)
{
    const std::string& path = ogg_path();
    for (auto _ : state) {
        OggVorbis_File vf;
        if (ov_fopen(path.c_str(), &vf) != 0)
            return state.SkipWithError("ov_fopen failed");
        const ogg_int64_t total = ov_pcm_total(&vf, -1);
        std::vector<std::int16_t>* buffer = new std::vector<std::int16_t>(static_cast<std::size_t>(total) * 2);
        char* at = reinterpret_cast<char*>(buffer->data());
        long left = static_cast<long>(buffer->size() * 2);
        int link = 0;
        while (left > 0) {
            const long got = ov_read(&vf, at, static_cast<int>(std::min<long>(left, 1 << 20)), 0, 2, 1, &link);
            if (got <= 0)
                break;
            at += got;
            left -= got;
        }
        ov_clear(&vf);
        benchmark::DoNotOptimize(buffer->data());
        state.PauseTiming();
        delete buffer;
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_mix_qel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_mix_qel_sse2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_mix_sdl_mixaudio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vorbis_load_qel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vorbis_load_vorbisfile)->Unit(benchmark::kMillisecond)->UseRealTime();
