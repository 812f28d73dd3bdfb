// qel_sound.h - sound effects mixed into voices, streamed music, volume and panning, on
// SDL 1.2's audio device.
//
// openAudio opens the device at one format: 16-bit signed samples at `rate` frames a second
// in `channels` channels (1 or 2). Sounds are converted to that format once, when they are
// loaded; mixing then only adds. Each call may come from any of the program's threads at
// any moment while SDL's audio thread mixes: the state the mixer reads is changed under a
// lock the mixer takes for each pass (never held while decoding), and music is decoded
// ahead on a thread of its own.
//
// Mixing. Every playing voice adds sample x gain to a 32-bit sum per output sample
// (gains are held in steps of 1/8192, products rounded half up), music adds the same way,
// the sum is multiplied by the master volume and only then saturated to 16 bits. So many
// loud voices clip instead of wrapping, and a voice at volume 1, pan 0 and master volume 1
// puts its samples out unchanged.
//
// Pan law: linear balance. For pan p in -1..+1 the left gain is volume x (1 - p) for
// p > 0 and volume otherwise, the right gain volume x (1 + p) for p < 0 and volume
// otherwise: the centre keeps both channels at full volume, hard left (-1) silences the
// right channel and leaves the left as it was. On a mono device pan is ignored.
//
// Bad input never ends the program: a damaged or unsupported file gives null and a
// message on stderr, an unknown voice id or sound is ignored (or gives -1 / false), calls
// before openAudio or after closeAudio change nothing.
#ifndef QEL_SOUND_H
#define QEL_SOUND_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace qel {
namespace sound {

// How many sounds play at once (music comes on top and takes none of them).
constexpr int kVoices = 32;

// Opens SDL's audio device (starting SDL's audio subsystem if needed) for 16-bit samples
// at `rate` (8000..192000) in `channels` (1 or 2), with `buffer_frames` frames per
// mixing pass (64..32768; SDL may round it). False with a message on stderr when there is
// no device or an argument is out of range. An open device is closed first, as by
// closeAudio. SDL_AUDIODRIVER picks SDL's driver as usual ("disk" writes what is mixed to
// the file SDL_DISKAUDIOFILE names).
bool openAudio(int rate = 48000, int channels = 2, int buffer_frames = 1024);

// Stops every voice and the music and closes the device; safe to call twice or without
// openAudio. Sounds stay loaded (see Sound).
void closeAudio();

// Whether the device is open, and its format (0 when closed).
bool audioOpen();
int audioRate();
int audioChannels();

// Frames the device has mixed since openAudio: the audio clock. It moves on only while
// the device plays, in steps of one mixing pass.
std::uint64_t mixedFrames();

// A loaded sound: its samples converted to the device's format at load time,
// interleaved, frames() x channels() of them. A sound belongs to the format it was loaded
// for: after closeAudio and an openAudio at another rate or channel count play() refuses
// it (-1 and a message), and it must be loaded again; freeSound works on it at any time.
class Sound {
public:
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    std::size_t frames() const { return frames_; }
    const std::int16_t* samples() const { return samples_; }

    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

private:
    Sound() = default;
    ~Sound();
    friend struct SoundAccess;
    int rate_ = 0;
    int channels_ = 0;
    std::size_t frames_ = 0;
    std::int16_t* samples_ = nullptr;
    void* storage_ = nullptr;
};

// Loads a sound, by its content: WAV (PCM, 8-bit unsigned or 16-bit signed, any rate from
// 1000 to 768000 and any channel count up to 8) or Ogg Vorbis (up to 8 channels). Mono
// becomes both channels of a stereo device, stereo is averaged (rounded down) on a mono
// one; of more channels the front left and right are kept and the others dropped, found by
// each format's channel order (WAV: channels 0 and 1; Vorbis: 0 and 2 for 3 and for 5 to 8
// channels, where the centre comes second). Another rate is resampled with 4-point
// Catmull-Rom interpolation to ceil(frames x device rate / rate) frames. A WAV data chunk
// longer than the file loads what is there; an Ogg stream that ends early loads what
// decodes. A chained Ogg stream (streams one after another) loads as one sound when every
// part has the first one's rate and channels; it is decoded part by part, each part checked
// as it comes, and its length is found while decoding (vorbisfile would otherwise index
// every part when the file is opened, costing memory and stack for each). Null with a message on
// stderr: before openAudio, for a missing, empty, damaged or unsupported file, for one that
// is not a regular file (a FIFO or a device: sounds are read by seeking), for no samples at
// all, and for a sound longer than setMaxSoundSeconds.
Sound* loadSound(const std::string& file);
Sound* loadSoundMemory(const void* data, std::size_t size);

// Stops the sound's voices, then releases it. Null and pointers that are not a loaded
// sound (one freed already, say) are ignored.
void freeSound(Sound* sound);

// The longest sound loadSound accepts, in seconds of the device's rate (default 600): a
// sound of up to seconds x rate frames (rounded down) at the device's rate loads, a longer
// one is refused. A WAV file, and an Ogg stream whose length is known when it is opened,
// are refused before any sample is decoded; an Ogg chain read part by part is refused
// as soon as its samples pass the limit, holding no more than the limit and one chunk of
// about 4096 frames meanwhile. Not applied to music.
void setMaxSoundSeconds(double seconds);

// Starts `sound` on a free voice: its id (>= 0), or -1 when no voice is free, the device
// is not open, or the sound is unknown or was loaded for another format. Volume is
// clamped to 0..4 (NaN counts as 0), pan to -1..+1 (NaN counts as 0). A looping voice
// plays until stopped. The voice starts with the next mixing pass; calls made while the
// program holds SDL_LockAudio() start together, sample-aligned (openAudio and closeAudio
// must not be called while holding it: closing waits for the mixer). Ids are never reused: an
// id whose sound has ended stays stale and stop() on it does nothing.
int play(Sound* sound, float volume = 1.0f, float pan = 0.0f, bool loop = false);
void stop(int voice);
bool playing(int voice);
void setVolume(int voice, float volume); // clamped as in play
void setPan(int voice, float pan);       // -1 left .. +1 right, linear balance (above)

// Streams an Ogg Vorbis or WAV file as music, converted as sounds are. The first second
// is decoded before playMusic returns, the rest by a thread of its own, ahead of the
// mixer; with `loop` the file starts again at its end (each pass converted alike). Replaces
// the music playing before. False with a message when the device is not open or the file
// cannot be read (not a regular file, as for loadSound, included). A chained Ogg stream
// read part by part (see loadSound) whose later part differs in format ends the music there,
// with a message.
bool playMusic(const std::string& file, bool loop = true);
void stopMusic();
bool musicPlaying();               // until stopMusic, or the end of music without loop
void setMusicVolume(float volume); // 0..4 as for voices, default 1; master applies too

// Scales everything mixed, music included: 0..4, NaN counts as 0; starts at 1 with the
// first openAudio and keeps its value across closeAudio.
void setMasterVolume(float volume);
float masterVolume();

} // namespace sound
} // namespace qel

#endif
