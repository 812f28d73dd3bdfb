// sound.cpp - the audio device, voices, music streaming and the mixing callback.
//
// Threads: the mixer runs on SDL's audio thread and takes the state's mutex for each pass;
// the program's calls change what it reads under the same mutex, briefly (decoding,
// opening and closing happen outside it; see State). Music is decoded by a thread of its
// own into a single-producer, single-consumer ring the mixer reads without locking. The
// state lives in one block that is never destroyed, so that an audio thread still running
// at exit never meets freed memory.
//
// Library calls: SDL_InitSubSystem, SDL_QuitSubSystem, SDL_WasInit, SDL_OpenAudio,
// SDL_PauseAudio, SDL_CloseAudio, SDL_GetError.
#include "qel_sound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/web.h"
#include "sound/sound_internal.h"

namespace qel {
namespace sound {

using detail::Converter;
using detail::Stream;

struct SoundAccess {
    static Sound* make(int rate, int channels, std::vector<std::int16_t>&& samples)
    {
        Sound* s = new Sound;
        auto* storage = new std::vector<std::int16_t>(std::move(samples));
        s->rate_ = rate;
        s->channels_ = channels;
        s->frames_ = storage->size() / static_cast<std::size_t>(channels);
        s->samples_ = storage->data();
        s->storage_ = storage;
        return s;
    }
    static void release(Sound* s) { delete s; }
};

Sound::~Sound()
{
    delete static_cast<std::vector<std::int16_t>*>(storage_);
}

namespace {

void complain(const std::string& what)
{
    std::cerr << "qel::sound: " << what << std::endl;
}

// ---- music ------------------------------------------------------------------------------

class Music {
public:
    Music(std::unique_ptr<Stream> stream, bool loop, int rate, int channels)
        : stream_(std::move(stream)),
          converter_(stream_->rate(), stream_->channels(), rate, channels, stream_->frontRight()), channels_(channels),
          loop_(loop), capacity_(static_cast<std::size_t>(rate) + 4096),
          ring_(capacity_ * static_cast<std::size_t>(channels)),
          decoded_(4096 * static_cast<std::size_t>(stream_->channels()))
    {}

    ~Music()
    {
        stop_ = true;
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
#ifdef __EMSCRIPTEN__
        if (refill_)
            SDL_RemoveTimer(refill_);
#endif
    }

    // Fills the ring before playback, then keeps it filled from a thread of its own.
    void start()
    {
        fill();
#ifdef __EMSCRIPTEN__
        // No threads in the browser build: a timer keeps the ring filled there (the page has
        // one thread, so the timer and the mixer's passes take turns).
        refill_ = SDL_AddTimer(
            5,
            [](Uint32 interval, void* self) -> Uint32 {
                static_cast<Music*>(self)->fill();
                return interval;
            },
            this);
        return;
#endif
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!stop_ && !done_) {
                lock.unlock();
                fill();
                lock.lock();
                wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_.load(); });
            }
        });
    }

    // Mixer side: adds up to `frames` frames into acc; false once the music has ended.
    bool mixInto(std::int32_t* acc, std::size_t frames, std::int32_t gain)
    {
        const std::uint64_t head = head_.load(std::memory_order_acquire);
        std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(head - tail, frames));
        std::size_t done = 0;
        while (done < take) {
            const std::size_t at = static_cast<std::size_t>(tail % capacity_);
            const std::size_t run = std::min(take - done, capacity_ - at);
            detail::mixAdd(acc + done * channels_, ring_.data() + at * channels_, run * channels_, gain, gain);
            done += run;
            tail += run;
        }
        tail_.store(tail, std::memory_order_release);
        return !(take < frames && ended_.load(std::memory_order_acquire) &&
                 tail == head_.load(std::memory_order_acquire));
    }

private:
    // Producer side: converts and queues until the ring is full or the input has ended.
    void fill()
    {
        while (!stop_ && !done_) {
            if (sent_ < pending_.size()) {
                const std::uint64_t head = head_.load(std::memory_order_relaxed);
                const std::uint64_t tail = tail_.load(std::memory_order_acquire);
                const std::size_t room = capacity_ - static_cast<std::size_t>(head - tail);
                const std::size_t frames = std::min(room, (pending_.size() - sent_) / channels_);
                if (frames == 0)
                    return;
                std::uint64_t h = head;
                for (std::size_t left = frames; left != 0;) {
                    const std::size_t at = static_cast<std::size_t>(h % capacity_);
                    const std::size_t run = std::min(left, capacity_ - at);
                    std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(sent_),
                              pending_.begin() + static_cast<std::ptrdiff_t>(sent_ + run * channels_),
                              ring_.begin() + static_cast<std::ptrdiff_t>(at * channels_));
                    sent_ += run * channels_;
                    h += run;
                    left -= run;
                }
                head_.store(h, std::memory_order_release);
                continue;
            }
            pending_.clear();
            sent_ = 0;
            if (at_end_) {
                done_ = true;
                ended_.store(true, std::memory_order_release);
                return;
            }
            const long n = stream_->read(decoded_.data(), 4096);
            if (n > 0) {
                pass_frames_ += static_cast<std::uint64_t>(n);
                converter_.push(decoded_.data(), static_cast<std::size_t>(n), pending_);
            } else {
                if (n < 0)
                    complain("music: " + stream_->error());
                converter_.finish(pending_);
                // Again from the start, unless the pass was empty or broken.
                if (n == 0 && loop_ && pass_frames_ != 0 && stream_->rewind()) {
                    converter_.reset();
                    pass_frames_ = 0;
                } else {
                    if (n == 0 && loop_ && pass_frames_ != 0)
                        complain("music: " + stream_->error());
                    at_end_ = true;
                }
            }
        }
    }

    std::unique_ptr<Stream> stream_;
    Converter converter_;
    const std::size_t channels_;
    const bool loop_;
    const std::size_t capacity_; // frames
    std::vector<std::int16_t> ring_;
    std::atomic<std::uint64_t> head_{0}, tail_{0}; // frames written and read so far
    std::atomic<bool> ended_{false};               // nothing more will be written
    // Producer only:
    std::vector<std::int16_t> decoded_, pending_;
    std::size_t sent_ = 0;
    std::uint64_t pass_frames_ = 0;
    bool at_end_ = false, done_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
#ifdef __EMSCRIPTEN__
    SDL_TimerID refill_ = 0;
#endif
};

// ---- state ------------------------------------------------------------------------------

struct Voice {
    const Sound* sound = nullptr;
    std::size_t position = 0;
    std::int32_t gain_left = 0, gain_right = 0;
    float volume = 1.0f, pan = 0.0f;
    bool loop = false;
    bool active = false;
    unsigned generation = 0; // plays on this slot so far; the id of the current one
};

constexpr unsigned kMaxGeneration = static_cast<unsigned>((INT_MAX - (kVoices - 1)) / kVoices);

// Two locks, always taken in this order: `device` (opening and closing, playMusic) and
// `mutex` (everything the mixer reads, the sound registry). The mixer takes `mutex` for
// each pass, from inside SDL's audio lock; no call holds `mutex` while it calls into SDL,
// decodes or waits for a thread, so a pass never waits for more than a few assignments.
struct State {
    std::mutex device;
    std::mutex mutex;

    // Under `mutex`:
    std::set<Sound*> sounds;
    double max_seconds = 600.0;
    float master = 1.0f;
    float music_volume = 1.0f;
    bool open = false;
    int rate = 0, channels = 0;
    Voice voices[kVoices];
    std::int32_t master_gain = detail::kUnity;
    std::int32_t music_gain = detail::kUnity;
    std::unique_ptr<Music> music;
    bool music_playing = false;
    std::vector<std::int32_t> acc; // the mixer's sums

    // Under `device`:
    bool sdl_started_here = false;

    std::atomic<std::uint64_t> mixed{0};
};

State& state()
{
    static State* s = new State; // never destroyed: see the top of the file
    return *s;
}

using Guard = std::lock_guard<std::mutex>;

void setGains(State& s, Voice& v)
{
    if (s.channels == 1) {
        v.gain_left = v.gain_right = detail::gainOf(v.volume);
        return;
    }
    const double left = v.pan > 0.0f ? 1.0 - v.pan : 1.0;
    const double right = v.pan < 0.0f ? 1.0 + v.pan : 1.0;
    v.gain_left = static_cast<std::int32_t>(std::lround(v.volume * left * detail::kUnity));
    v.gain_right = static_cast<std::int32_t>(std::lround(v.volume * right * detail::kUnity));
}

float clampPan(float pan)
{
    if (!(pan == pan))
        return 0.0f;
    return std::clamp(pan, -1.0f, 1.0f);
}

void mixVoice(State& s, Voice& v, std::int32_t* acc, std::size_t frames)
{
    const std::size_t ch = static_cast<std::size_t>(s.channels);
    std::size_t done = 0;
    while (done < frames && v.active) {
        const std::size_t take = std::min(frames - done, v.sound->frames() - v.position);
        detail::mixAdd(acc + done * ch, v.sound->samples() + v.position * ch, take * ch, v.gain_left, v.gain_right);
        done += take;
        v.position += take;
        if (v.position == v.sound->frames()) {
            v.position = 0;
            v.active = v.loop;
        }
    }
}

void mixAudio(void*, Uint8* stream, int len)
{
    State& s = state();
    std::size_t channels;
    {
        Guard guard(s.mutex);
        channels = static_cast<std::size_t>(s.channels);
    }
    if (channels != 0 && len > 0)
        detail::renderPass(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / (2 * channels));
}

// The voice `id` names while it plays, or null; under `mutex`.
Voice* liveVoice(State& s, int id)
{
    if (!s.open || id < 0)
        return nullptr;
    Voice& v = s.voices[id % kVoices];
    return v.active && v.generation == static_cast<unsigned>(id / kVoices) ? &v : nullptr;
}

// Takes the music away from the mixer; the caller destroys it (joining its thread)
// after letting go of `mutex`.
std::unique_ptr<Music> detachMusic(State& s)
{
    s.music_playing = false;
    return std::move(s.music);
}

// Under `device`.
void closeDevice(State& s)
{
    std::unique_ptr<Music> music;
    {
        Guard guard(s.mutex);
        if (!s.open)
            return;
        s.open = false; // calls from here on do nothing
        music = detachMusic(s);
    }
    music.reset();
#ifdef __EMSCRIPTEN__
    qel::detail::web_release_audio_timers(); // else the page never ends (core/web.cpp)
#endif
    SDL_CloseAudio(); // the mixer has stopped once this returns
    {
        Guard guard(s.mutex);
        for (Voice& v : s.voices) {
            v.active = false;
            v.sound = nullptr;
        }
        s.rate = s.channels = 0;
    }
    if (s.sdl_started_here) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.sdl_started_here = false;
    }
}

struct Target {
    int rate, channels;
    double max_seconds;
};

// Output frames for `in` input frames at `in_rate` converted to `out_rate`: ceil(in x
// out_rate / in_rate), as the converter makes them; saturated.
std::uint64_t convertedFrames(std::uint64_t in, int in_rate, int out_rate)
{
    const std::uint64_t from = static_cast<std::uint64_t>(in_rate), to = static_cast<std::uint64_t>(out_rate);
    const std::uint64_t whole = in / from, rest = in % from;
    if (whole > (UINT64_MAX - to) / to)
        return UINT64_MAX;
    return whole * to + (rest * to + from - 1) / from;
}

// Decodes and converts a whole stream; null with a message on failure. A sound longer than
// the limit is refused before decoding when the stream declares its length, else as soon
// as the samples decoded pass the limit: the vector holds at most the limit and one
// chunk's frames (its capacity is kept to that; it never doubles past it).
Sound* decode(const Target& t, Stream& stream, const std::string& name)
{
    const std::size_t ch = static_cast<std::size_t>(t.channels);
    const bool same = stream.rate() == t.rate && stream.channels() == t.channels;
    // A sound of exactly the limit loads (a product a rounding step below a whole number of
    // frames, as 0.1 s x 48000 may be, counts as that number).
    const std::uint64_t limit_frames =
        static_cast<std::uint64_t>(std::floor(std::min(t.max_seconds * t.rate, 1e15) + 1e-6));
    const std::string too_long =
        name + ": longer than " + std::to_string(t.max_seconds) + " seconds (setMaxSoundSeconds)";
    // Input frames a read asks for, so that one chunk converts to about 4096 frames, and the
    // most frames one push or the final finish() appends.
    const std::size_t chunk_in =
        same ? 4096 : static_cast<std::size_t>(std::clamp<long long>(4096LL * stream.rate() / t.rate, 1, 4096));
    const std::size_t chunk_out =
        static_cast<std::size_t>(convertedFrames(chunk_in, stream.rate(), t.rate)) + 3 * (t.rate / stream.rate() + 1);
    const long long declared = stream.declaredFrames();
    std::uint64_t expect = 0;
    if (declared >= 0) {
        expect = convertedFrames(static_cast<std::uint64_t>(declared), stream.rate(), t.rate);
        if (expect > limit_frames) {
            complain(too_long);
            return nullptr;
        }
    }
    const std::size_t limit_samples = static_cast<std::size_t>(limit_frames) * ch;
    const std::size_t most_samples = limit_samples + chunk_out * ch;
    std::vector<std::int16_t> out;
    if (expect > 0)
        out.reserve(static_cast<std::size_t>(expect) * ch + chunk_out * ch);
    // Room for one more chunk: doubling, but never past most_samples.
    const auto make_room = [&] {
        const std::size_t need = out.size() + chunk_out * ch;
        if (need > out.capacity())
            out.reserve(std::min(most_samples, std::max(need, 2 * out.capacity())));
    };
    Converter converter(stream.rate(), stream.channels(), t.rate, t.channels, stream.frontRight());
    std::vector<std::int16_t> chunk(same ? 0 : chunk_in * static_cast<std::size_t>(stream.channels()));
    for (;;) {
        if (out.size() > limit_samples) {
            complain(too_long);
            return nullptr;
        }
        make_room();
        long n;
        if (same) { // straight into place
            const std::size_t at = out.size();
            out.resize(at + chunk_in * ch);
            n = stream.read(out.data() + at, static_cast<long>(chunk_in));
            out.resize(at + static_cast<std::size_t>(n > 0 ? n : 0) * ch);
        } else {
            n = stream.read(chunk.data(), static_cast<long>(chunk_in));
            if (n > 0)
                converter.push(chunk.data(), static_cast<std::size_t>(n), out);
        }
        if (n < 0) {
            complain(name + ": " + stream.error());
            return nullptr;
        }
        if (n == 0)
            break;
    }
    converter.finish(out);
    if (out.size() > limit_samples) {
        complain(too_long);
        return nullptr;
    }
    if (out.empty()) {
        complain(name + ": no samples");
        return nullptr;
    }
    if (out.capacity() - out.size() > out.size() / 4)
        out.shrink_to_fit();
    return SoundAccess::make(t.rate, t.channels, std::move(out));
}

Sound* load(std::unique_ptr<detail::ByteSource> bytes, const std::string& name)
{
    State& s = state();
    Target t;
    {
        Guard guard(s.mutex);
        if (!s.open) {
            complain(name + ": the audio device is not open (openAudio comes first)");
            return nullptr;
        }
        t = {s.rate, s.channels, s.max_seconds};
    }
    std::string error;
    std::unique_ptr<Stream> stream = detail::openStream(std::move(bytes), error);
    if (stream == nullptr) {
        complain(name + ": " + error);
        return nullptr;
    }
    Sound* sound = nullptr;
    try {
        sound = decode(t, *stream, name);
    } catch (const std::bad_alloc&) {
        complain(name + ": not enough memory for its samples");
    }
    if (sound != nullptr) {
        Guard guard(s.mutex);
        s.sounds.insert(sound);
    }
    return sound;
}

} // namespace

void detail::renderPass(std::int16_t* out, std::size_t frames)
{
    State& s = state();
    Guard guard(s.mutex);
    const std::size_t ch = static_cast<std::size_t>(s.channels);
    if (ch == 0 || s.acc.empty())
        return;
    s.mixed.fetch_add(frames, std::memory_order_relaxed);
    while (frames != 0) {
        const std::size_t n = std::min(frames, s.acc.size() / ch);
        std::fill(s.acc.begin(), s.acc.begin() + static_cast<std::ptrdiff_t>(n * ch), 0);
        for (Voice& v : s.voices)
            if (v.active)
                mixVoice(s, v, s.acc.data(), n);
        if (s.music != nullptr && s.music_playing)
            s.music_playing = s.music->mixInto(s.acc.data(), n, s.music_gain);
        detail::mixFinish(out, s.acc.data(), n * ch, s.master_gain);
        out += n * ch;
        frames -= n;
    }
}

// ---- device -----------------------------------------------------------------------------

bool openAudio(int rate, int channels, int buffer_frames)
{
    State& s = state();
    Guard device(s.device);
    closeDevice(s);
    if (rate < 8000 || rate > 192000 || (channels != 1 && channels != 2) || buffer_frames < 64 ||
        buffer_frames > 32768) {
        complain("openAudio(" + std::to_string(rate) + ", " + std::to_string(channels) + ", " +
                 std::to_string(buffer_frames) + "): rate 8000..192000, 1 or 2 channels, 64..32768 frames");
        return false;
    }
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
            complain(std::string("no audio device: ") + SDL_GetError());
            return false;
        }
        s.sdl_started_here = true;
    }
    {
        Guard guard(s.mutex);
        s.rate = rate;
        s.channels = channels;
        s.acc.assign(static_cast<std::size_t>(buffer_frames) * channels, 0);
        s.master_gain = detail::gainOf(s.master);
        s.music_gain = detail::gainOf(s.music_volume);
        s.mixed.store(0);
        for (Voice& v : s.voices)
            v.active = false;
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(buffer_frames);
    want.callback = mixAudio;
    // No `obtained` format: SDL converts to exactly this format if the device differs.
    if (SDL_OpenAudio(&want, nullptr) < 0) {
        complain(std::string("no audio device: ") + SDL_GetError());
        {
            Guard guard(s.mutex);
            s.rate = s.channels = 0;
        }
        if (s.sdl_started_here) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            s.sdl_started_here = false;
        }
        return false;
    }
    {
        Guard guard(s.mutex);
        s.open = true;
    }
    SDL_PauseAudio(0);
    return true;
}

void closeAudio()
{
    State& s = state();
    Guard device(s.device);
    closeDevice(s);
}

bool audioOpen()
{
    State& s = state();
    Guard guard(s.mutex);
    return s.open;
}

int audioRate()
{
    State& s = state();
    Guard guard(s.mutex);
    return s.open ? s.rate : 0;
}

int audioChannels()
{
    State& s = state();
    Guard guard(s.mutex);
    return s.open ? s.channels : 0;
}

std::uint64_t mixedFrames()
{
    return state().mixed.load(std::memory_order_relaxed);
}

// ---- sounds -----------------------------------------------------------------------------

Sound* loadSound(const std::string& file)
{
    std::string error;
    std::unique_ptr<detail::ByteSource> bytes = detail::fileSource(file, error);
    if (bytes == nullptr) {
        complain(file + ": " + error);
        return nullptr;
    }
    return load(std::move(bytes), file);
}

Sound* loadSoundMemory(const void* data, std::size_t size)
{
    return load(detail::memorySource(data, size), "sound in memory");
}

void freeSound(Sound* sound)
{
    State& s = state();
    {
        Guard guard(s.mutex);
        auto it = s.sounds.find(sound);
        if (it == s.sounds.end())
            return;
        for (Voice& v : s.voices)
            if (v.sound == sound) {
                v.active = false;
                v.sound = nullptr;
            }
        s.sounds.erase(it);
    }
    SoundAccess::release(sound); // no voice refers to it any more
}

void setMaxSoundSeconds(double seconds)
{
    State& s = state();
    Guard guard(s.mutex);
    if (seconds > 0.0 && seconds <= 1e9)
        s.max_seconds = seconds;
}

// ---- voices -----------------------------------------------------------------------------

int play(Sound* sound, float volume, float pan, bool loop)
{
    State& s = state();
    Guard guard(s.mutex);
    if (!s.open || s.sounds.count(sound) == 0)
        return -1;
    if (sound->rate() != s.rate || sound->channels() != s.channels) {
        complain("play: the sound was loaded for " + std::to_string(sound->rate()) + " Hz, " +
                 std::to_string(sound->channels()) + " channels; load it again for the open device");
        return -1;
    }
    for (int slot = 0; slot < kVoices; ++slot) {
        Voice& v = s.voices[slot];
        if (v.active || v.generation >= kMaxGeneration)
            continue;
        ++v.generation;
        v.sound = sound;
        v.position = 0;
        v.volume = detail::clampVolume(volume);
        v.pan = clampPan(pan);
        v.loop = loop;
        setGains(s, v);
        v.active = true;
        return static_cast<int>(v.generation) * kVoices + slot;
    }
    return -1;
}

void stop(int voice)
{
    State& s = state();
    Guard guard(s.mutex);
    if (Voice* v = liveVoice(s, voice))
        v->active = false;
}

bool playing(int voice)
{
    State& s = state();
    Guard guard(s.mutex);
    return liveVoice(s, voice) != nullptr;
}

void setVolume(int voice, float volume)
{
    State& s = state();
    Guard guard(s.mutex);
    if (Voice* v = liveVoice(s, voice)) {
        v->volume = detail::clampVolume(volume);
        setGains(s, *v);
    }
}

void setPan(int voice, float pan)
{
    State& s = state();
    Guard guard(s.mutex);
    if (Voice* v = liveVoice(s, voice)) {
        v->pan = clampPan(pan);
        setGains(s, *v);
    }
}

// ---- music and master -------------------------------------------------------------------

bool playMusic(const std::string& file, bool loop)
{
    State& s = state();
    Guard device(s.device); // the device stays as it is until the music is in place
    std::unique_ptr<Music> old;
    int rate, channels;
    {
        Guard guard(s.mutex);
        old = detachMusic(s);
        rate = s.rate;
        channels = s.channels;
        if (!s.open) {
            complain("playMusic(" + file + "): the audio device is not open");
            return false;
        }
    }
    old.reset();
    std::string error;
    std::unique_ptr<detail::ByteSource> bytes = detail::fileSource(file, error);
    std::unique_ptr<Stream> stream = bytes ? detail::openStream(std::move(bytes), error) : nullptr;
    if (stream == nullptr) {
        complain(file + ": " + error);
        return false;
    }
    std::unique_ptr<Music> music;
    try {
        music.reset(new Music(std::move(stream), loop, rate, channels));
        music->start();
    } catch (const std::exception& e) {
        complain(file + ": music could not start: " + e.what());
        return false;
    }
    Guard guard(s.mutex);
    s.music = std::move(music);
    s.music_playing = true;
    return true;
}

void stopMusic()
{
    State& s = state();
    std::unique_ptr<Music> music;
    {
        Guard guard(s.mutex);
        music = detachMusic(s);
    }
}

bool musicPlaying()
{
    State& s = state();
    Guard guard(s.mutex);
    return s.open && s.music != nullptr && s.music_playing;
}

void setMusicVolume(float volume)
{
    State& s = state();
    Guard guard(s.mutex);
    s.music_volume = detail::clampVolume(volume);
    s.music_gain = detail::gainOf(s.music_volume);
}

void setMasterVolume(float volume)
{
    State& s = state();
    Guard guard(s.mutex);
    s.master = detail::clampVolume(volume);
    s.master_gain = detail::gainOf(s.master);
}

float masterVolume()
{
    State& s = state();
    Guard guard(s.mutex);
    return s.master;
}

} // namespace sound
} // namespace qel
