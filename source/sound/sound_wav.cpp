// sound_wav.cpp - byte sources (memory, file), the WAV reader and the choice of decoder.
//
// WAV is read by this parser, not SDL_LoadWAV_RW: it must work in pieces for music, refuse
// headers whose fields contradict each other, and never trust a chunk size further than the
// bytes that are there.
//
// Library calls: POSIX (open, fstat, fcntl, close); stdio (fdopen, fseeko, fread, fclose).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sound/sound_internal.h"

namespace qel {
namespace sound {
namespace detail {

namespace {

// Keeps only the pointer and makes no copy, so the caller's memory must stay valid and unchanged
// for as long as this source, or a stream that owns it, is in use.
class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size) : data_(static_cast<const unsigned char*>(data))
    {
        // A null pointer counts as empty whatever size came with it; readAt then returns before
        // memcpy could touch the pointer.
        size_ = data == nullptr ? 0 : size;
    }
    std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) override
    {
        if (offset >= size_)
            return 0;
        // The subtraction cannot wrap because the offset was just checked to be below size_. With
        // 100 bytes held, asking for 20 at offset 90 copies 10.
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        std::memcpy(out, data_ + offset, count);
        return count;
    }

private:
    const unsigned char* data_;
};

// Owns the FILE and closes it on destruction. position_ remembers where stdio stands, so reads
// that follow one another need no seek.
class FileSource : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file)
    {
        // The size is measured once, here. readAt clips to it, so bytes appended to the file later
        // are not seen.
        if (fseeko(file_, 0, SEEK_END) == 0) {
            const off_t end = ftello(file_);
            size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
        position_ = ~std::uint64_t(0); // unknown: the first read seeks
    }
    ~FileSource() override { std::fclose(file_); }
    std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) override
    {
        if (offset >= size_)
            return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        // A failed seek leaves the place in doubt, so position_ goes back to unknown and the next
        // call seeks again. The all-ones mark can't equal an accepted offset, since those are
        // below size_.
        if (offset != position_ && fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
            position_ = ~std::uint64_t(0);
            return 0;
        }
        const std::size_t got = std::fread(out, 1, n, file_);
        // After a short read the stdio position is not relied on; the next read starts with a
        // seek, which also clears the end-of-file state.
        position_ = got == n ? offset + got : ~std::uint64_t(0);
        return got;
    }

private:
    std::FILE* file_;
    std::uint64_t position_;
};

std::uint32_t le32(const unsigned char* p)
{
    // Built byte by byte, so neither alignment nor the host's byte order matters: 44 AC 00 00
    // (hex) gives 44100. Each byte is widened to unsigned before its shift, otherwise a top byte
    // of 0x80 or more would shift into the sign of an int.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

unsigned le16(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

// Does no checking of its own: it relies on openWav for 8 or 16 bits, 1 to 8 channels and a frame
// count that fits the bytes present. position_ counts frames, not bytes.
class WavStream : public Stream {
public:
    WavStream(std::unique_ptr<ByteSource> bytes, int rate, int channels, int bits, std::uint64_t data_offset,
              std::uint64_t frames)
        : bytes_(std::move(bytes)), bits_(bits), data_offset_(data_offset), frames_(frames)
    {
        rate_ = rate;
        channels_ = channels;
    }

    // Returns the frames written, 0 once the data is used up, or -1 with error_ set. Data goes
    // through buffer_ in blocks, and position_ moves on only after a block is converted.
    long read(std::int16_t* out, long max_frames) override
    {
        const std::size_t frame_bytes = static_cast<std::size_t>(channels_) * (bits_ / 8);
        long done = 0;
        while (done < max_frames && position_ < frames_) {
            // The smallest of what the caller still wants, what the data still has and the whole
            // frames that fit the buffer. For 6 channels of 16 bits a frame is 12 bytes, so a
            // block is at most 1365 frames and 4 buffer bytes stay unused.
            const std::uint64_t want = std::min<std::uint64_t>(
                {static_cast<std::uint64_t>(max_frames - done), frames_ - position_, sizeof buffer_ / frame_bytes});
            const std::size_t bytes = static_cast<std::size_t>(want) * frame_bytes;
            const std::size_t got = bytes_->readAt(data_offset_ + position_ * frame_bytes, buffer_, bytes);
            // frames_ was already cut to the bytes present at opening, so a short read here is a
            // failure of the source and not the normal end.
            if (got != bytes) {
                error_ = "the file could not be read to the end of its data";
                return -1;
            }
            std::int16_t* to = out + static_cast<std::size_t>(done) * channels_;
            const std::size_t samples = static_cast<std::size_t>(want) * channels_;
            // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0
            // and 255 becomes 32512.
            if (bits_ == 8) {
                for (std::size_t i = 0; i < samples; ++i)
                    to[i] = static_cast<std::int16_t>((buffer_[i] - 128) * 256);
            } else {
                for (std::size_t i = 0; i < samples; ++i)
                    to[i] = static_cast<std::int16_t>(le16(buffer_ + 2 * i));
            }
            done += static_cast<long>(want);
            position_ += want;
        }
        return done;
    }

    // Needs no seek and cannot fail, because read works out its byte offset from position_ each
    // time.
    bool rewind() override
    {
        position_ = 0;
        return true;
    }

    long long declaredFrames() const override { return static_cast<long long>(frames_); }

private:
    std::unique_ptr<ByteSource> bytes_;
    int bits_;
    std::uint64_t data_offset_;
    std::uint64_t frames_;
    std::uint64_t position_ = 0;
    unsigned char buffer_[16384];
};

} // namespace

std::unique_ptr<ByteSource> memorySource(const void* data, std::size_t size)
{
    return std::unique_ptr<ByteSource>(new MemorySource(data, size));
}

std::unique_ptr<ByteSource> fileSource(const std::string& path, std::string& error)
{
    // Opened without waiting (a FIFO without a writer would wait for one) and kept only when
    // it is a regular file: the decoders read at any offset, which needs seeking.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return nullptr;
    }
    // Zeroed so that the S_ISDIR test below reads a defined mode even when fstat itself failed.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "cannot be read as a file: it is a folder"
                                      : "cannot be read as a file: not seekable (a FIFO, socket or device, not a "
                                        "regular file)";
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode was wanted only for the open, so it is taken off before stdio gets the
    // descriptor. Until fdopen succeeds the descriptor must be closed by hand; afterwards fclose
    // in FileSource does it.
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 || (file = ::fdopen(fd, "rb")) == nullptr) {
        // The message is built before close, which may change errno.
        error = std::string("cannot open the file: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ByteSource>(new FileSource(file));
}

// Returns at the first data chunk, so the format chunk has to come before it and whatever follows
// the data is never looked at. The source is owned here, and is released on every failing return.
std::unique_ptr<Stream> openWav(std::unique_ptr<ByteSource> bytes, std::string& error)
{
    const std::uint64_t total = bytes->size();
    unsigned char head[12];
    if (bytes->readAt(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return nullptr;
    }
    // The RIFF size is not trusted: many writers leave it wrong. Chunks are walked up to
    // the data chunk, each bounded by the bytes that are there.
    bool have_format = false;
    int channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::uint64_t at = 12;
    while (at + 8 <= total) {
        unsigned char chunk[8];
        if (bytes->readAt(at, chunk, 8) != 8) {
            error = "WAV file could not be read";
            return nullptr;
        }
        const std::uint32_t length = le32(chunk + 4);
        const std::uint64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // At most 40 bytes are read; the rest of a longer chunk is passed over by the step at
            // the loop's end.
            unsigned char f[40] = {};
            const std::size_t want = std::min<std::uint32_t>(length, sizeof f);
            if (length < 16 || body + length > total || bytes->readAt(body, f, want) != want) {
                error = "WAV format chunk is cut short";
                return nullptr;
            }
            unsigned tag = le16(f);
            if (tag == 0xFFFE) { // extensible: the sub-format's first two bytes give the coding
                if (length < 40) {
                    error = "WAV extensible format chunk is cut short";
                    return nullptr;
                }
                tag = le16(f + 24);
            }
            if (tag != 1) {
                error = "WAV coding " + std::to_string(tag) + " is not PCM";
                return nullptr;
            }
            channels = static_cast<int>(le16(f + 2));
            rate = le32(f + 4);
            const unsigned block = le16(f + 12);
            bits = static_cast<int>(le16(f + 14));
            if (bits != 8 && bits != 16) {
                error = "WAV samples of " + std::to_string(bits) + " bits are not supported (8 or 16)";
                return nullptr;
            }
            if (channels < 1 || channels > kMaxChannels) {
                error = "WAV channel count " + std::to_string(channels) + " is not supported (1 to 8)";
                return nullptr;
            }
            if (rate < static_cast<std::uint32_t>(kMinRate) || rate > static_cast<std::uint32_t>(kMaxRate)) {
                error = "WAV rate " + std::to_string(rate) + " is out of range (1000 to 768000)";
                return nullptr;
            }
            // WavStream computes its frame size from channels and bits, so the file's own block
            // size must agree: 16-bit stereo has to say 4.
            if (block != static_cast<unsigned>(channels * bits / 8)) {
                error = "WAV block size does not match its channels and sample size";
                return nullptr;
            }
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) {
                error = "WAV data comes before its format chunk";
                return nullptr;
            }
            // A length running past the end is cut to what is there, and a partial last frame is
            // dropped. If the header says 1000 but 602 bytes remain, 16-bit stereo gives 150
            // frames. The loop condition keeps body within total, so the subtraction cannot wrap.
            const std::uint64_t present = std::min<std::uint64_t>(length, total - body);
            const std::uint64_t frames = present / (static_cast<std::uint64_t>(channels) * (bits / 8));
            return std::unique_ptr<Stream>(
                new WavStream(std::move(bytes), static_cast<int>(rate), channels, bits, body, frames));
        }
        // RIFF chunks are padded to an even size without counting the pad byte: a length of 5
        // moves on 8 + 6 = 14 bytes. The step is at least 8, so the walk always ends.
        at = body + length + (length & 1u);
    }
    error = have_format ? "WAV file has no data chunk" : "WAV file has no format chunk";
    return nullptr;
}

// Chooses the decoder by the leading bytes alone, not by a file name. Reads carry their own
// offset, so this peek uses nothing up and the decoder still starts at byte 0.
std::unique_ptr<Stream> openStream(std::unique_ptr<ByteSource> bytes, std::string& error)
{
    unsigned char head[12];
    const std::size_t got = bytes->readAt(0, head, sizeof head);
    if (got == 0) {
        error = "the file is empty";
        return nullptr;
    }
    if (got >= 4 && std::memcmp(head, "OggS", 4) == 0)
        return openOgg(std::move(bytes), error);
    // All 12 bytes must have arrived, since a shorter read would leave part of head unset.
    if (got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return openWav(std::move(bytes), error);
    error = "neither a WAV nor an Ogg Vorbis file";
    return nullptr;
}

} // namespace detail
} // namespace sound
} // namespace qel
