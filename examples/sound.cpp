// sound - plays a C major chord, then a two-note music loop.
//
//   sound [--loops N]
// The chord is three sine tones made in memory (C4, E4, G4, one second, started together)
// and mixed on three voices; the music is a WAV file written to a temporary folder
// (A5 then E6, a quarter second each) streamed by playMusic and looped N times (default 4).
// Without a sound card, run it with SDL's file-writing driver:
//   SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw sound
// writes 16-bit stereo at 48000 Hz to out.raw.
#include <qel/qel_sound.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 48000;

void put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// A mono 16-bit WAV file of the given samples.
std::vector<std::uint8_t> wav(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> out;
    const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0});
    put32(out, kRate);
    put32(out, kRate * 2);
    out.insert(out.end(), {2, 0, 16, 0, 'd', 'a', 't', 'a'});
    put32(out, bytes);
    for (std::int16_t s : samples) {
        out.push_back(static_cast<std::uint8_t>(s & 0xFF));
        out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return out;
}

// A sine tone with 5 ms fades at both ends, so that it starts and stops without a click.
void tone(std::vector<std::int16_t>& out, double frequency, double seconds, double amplitude)
{
    const int frames = static_cast<int>(seconds * kRate);
    const int fade = kRate / 200;
    for (int i = 0; i < frames; ++i) {
        const double edge = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(frames - 1 - i) / fade});
        out.push_back(
            static_cast<std::int16_t>(std::lround(amplitude * edge * std::sin(2 * M_PI * frequency * i / kRate))));
    }
}

void wait_frames(std::uint64_t frames)
{
    const std::uint64_t until = qel::sound::mixedFrames() + frames;
    while (qel::sound::mixedFrames() < until)
        SDL_Delay(2);
}

} // namespace

int main(int argc, char** argv)
{
    int loops = 4;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--loops") == 0 && i + 1 < argc) {
            loops = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: sound [--loops N]\n");
            return 2;
        }
    }
    if (!qel::sound::openAudio(kRate, 2, 1024))
        return 1; // the reason is on stderr

    // The chord: three voices started in the same mixing pass.
    const double chord[] = {261.63, 329.63, 392.00};
    qel::sound::Sound* notes[3];
    for (int i = 0; i < 3; ++i) {
        std::vector<std::int16_t> samples;
        tone(samples, chord[i], 1.0, 8000);
        const std::vector<std::uint8_t> bytes = wav(samples);
        notes[i] = qel::sound::loadSoundMemory(bytes.data(), bytes.size());
        if (notes[i] == nullptr)
            return 1;
    }
    int voices[3];
    SDL_LockAudio();
    for (int i = 0; i < 3; ++i)
        voices[i] = qel::sound::play(notes[i], 1.0f, (i - 1) * 0.5f); // spread from left to right
    SDL_UnlockAudio();
    for (int v : voices)
        while (qel::sound::playing(v))
            SDL_Delay(5);
    std::printf("chord: C4 E4 G4 played\n");

    // The music: a file, streamed and looped.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel-sound-example-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("sound: mkdtemp");
        return 1;
    }
    const std::string music = std::string(name.data()) + "/loop.wav";
    std::vector<std::int16_t> melody;
    tone(melody, 880.0, 0.25, 10000);
    tone(melody, 1318.51, 0.25, 10000);
    const std::vector<std::uint8_t> bytes = wav(melody);
    std::FILE* f = std::fopen(music.c_str(), "wb");
    const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        std::fclose(f);
    const bool started = written && qel::sound::playMusic(music, true);
    if (started) {
        wait_frames(static_cast<std::uint64_t>(loops) * melody.size());
        qel::sound::stopMusic();
        std::printf("music: %d loops of A5 E6 played\n", loops);
    }
    unlink(music.c_str());
    rmdir(name.data());

    for (qel::sound::Sound* s : notes)
        qel::sound::freeSound(s);
    qel::sound::closeAudio();
    return started ? 0 : 1;
}
