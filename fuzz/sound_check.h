// sound_check.h - what the sound fuzz targets share: an audio device to load for (SDL's
// dummy driver, opened once), a short length limit so that no input decodes for long, and
// the properties of every load.
#ifndef QEL_FUZZ_SOUND_CHECK_H
#define QEL_FUZZ_SOUND_CHECK_H

#include <qel/qel_sound.h>

#include <cstdlib>

#include "harness.h"

namespace qelfuzz {

constexpr int kSoundRate = 48000;
constexpr double kSoundSeconds = 4.0;

inline void open_sound_device()
{
    static const bool opened = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        qel::sound::setMaxSoundSeconds(kSoundSeconds);
        return qel::sound::openAudio(kSoundRate, 2, 1024);
    }();
    QEL_CHECK(opened);
}

// A load gives null or a sound in the device's format, within the length limit, whose
// every sample can be read; loading the same bytes again gives the same samples.
inline void check_sound_load(const std::uint8_t* data, std::size_t size)
{
    open_sound_device();
    qel::sound::Sound* sound = qel::sound::loadSoundMemory(data, size);
    if (sound == nullptr)
        return;
    QEL_CHECK(sound->rate() == kSoundRate && sound->channels() == 2);
    QEL_CHECK(sound->frames() >= 1 && sound->frames() <= static_cast<std::size_t>(kSoundSeconds * kSoundRate));
    qel::sound::Sound* again = qel::sound::loadSoundMemory(data, size);
    QEL_CHECK(again != nullptr && again->frames() == sound->frames());
    for (std::size_t i = 0; i < sound->frames() * 2; ++i)
        QEL_CHECK(sound->samples()[i] == again->samples()[i]);
    qel::sound::freeSound(again);
    qel::sound::freeSound(sound);
}

} // namespace qelfuzz

#endif
