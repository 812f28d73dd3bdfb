// sound_ogg.cpp - Ogg Vorbis through libvorbisfile, reading from a byte source.
//
// vorbisfile indexes a seekable input when it opens it: it finds every chained stream (a
// "link") up front, recursing once per link and keeping each link's decoder setup, which
// for thousands of tiny links takes gigabytes and overflows the stack, and which loses
// memory when a later link's headers are damaged. So the links are counted first with
// libogg's page reader (checksums verified, junk skipped, as vorbisfile reads pages); only
// a single stream is opened seekable (its length known up front), a chain of two or more
// is handed to vorbisfile without a seek callback, which decodes it link by link, keeping
// one link's setup at a time.
//
// Library calls: ogg_sync_init, ogg_sync_buffer, ogg_sync_wrote, ogg_sync_pageout,
// ogg_page_bos, ogg_sync_clear; ov_open_callbacks, ov_info, ov_streams, ov_pcm_total,
// ov_read, ov_raw_seek, ov_clear.
#include <algorithm>
#include <cerrno>
#include <cstring>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "sound/sound_internal.h"

namespace qel {
namespace sound {
namespace detail {

namespace {

struct Cursor {
    ByteSource* bytes;
    std::uint64_t position;
};

size_t readCallback(void* out, size_t size, size_t count, void* data)
{
    Cursor* c = static_cast<Cursor*>(data);
    if (size == 0)
        return 0;
    const std::size_t got = c->bytes->readAt(c->position, out, size * count);
    c->position += got;
    if (got == 0)
        errno = 0; // vorbisfile takes 0 with errno set (by any earlier call) for a read error
    return got / size;
}

int seekCallback(void* data, ogg_int64_t offset, int whence)
{
    Cursor* c = static_cast<Cursor*>(data);
    const std::int64_t size = static_cast<std::int64_t>(c->bytes->size());
    std::int64_t to;
    switch (whence) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = static_cast<std::int64_t>(c->position) + offset; break;
    case SEEK_END: to = size + offset; break;
    default: return -1;
    }
    if (to < 0 || to > size)
        return -1;
    c->position = static_cast<std::uint64_t>(to);
    return 0;
}

long tellCallback(void* data)
{
    return static_cast<long>(static_cast<Cursor*>(data)->position);
}

// Links of a chained stream that vorbisfile may index when it opens the input (above: read
// link by link, without a length known up front).
constexpr int kIndexedLinks = 1;

// The number of streams that begin in the input (pages marked as a stream's first, with a
// correct checksum), counting no further than `stop` + 1. Every such page is counted,
// those of streams vorbisfile would pass over too, so the count is never below the links
// vorbisfile finds.
int countStreamStarts(ByteSource& bytes, int stop)
{
    constexpr long kBlock = 1 << 16;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    int starts = 0;
    std::uint64_t at = 0;
    for (;;) {
        ogg_page page;
        int result;
        while ((result = ogg_sync_pageout(&sync, &page)) != 0)
            if (result > 0 && ogg_page_bos(&page) && ++starts > stop)
                break;
        if (starts > stop)
            break;
        char* buffer = ogg_sync_buffer(&sync, kBlock);
        const std::size_t got = buffer == nullptr ? 0 : bytes.readAt(at, buffer, kBlock);
        if (got == 0)
            break;
        ogg_sync_wrote(&sync, static_cast<long>(got));
        at += got;
    }
    ogg_sync_clear(&sync);
    return starts;
}

// The channel Vorbis puts the front right one in: its order is left, centre, right for 3
// channels and front left, centre, front right, ... for 5 to 8; 2 and 4 channels start
// with the front pair (and for mono the answer is not used).
int vorbisFrontRight(int channels)
{
    return channels == 3 || channels >= 5 ? 2 : 1;
}

std::string vorbisError(int code)
{
    switch (code) {
    case OV_ENOTVORBIS: return "not an Ogg Vorbis stream";
    case OV_EREAD: return "Ogg Vorbis stream could not be read";
    case OV_EVERSION: return "Ogg Vorbis version not supported";
    case OV_EBADHEADER: return "damaged Ogg Vorbis header";
    case OV_EFAULT: return "Ogg Vorbis decoder fault";
    case OV_EBADLINK: return "damaged Ogg Vorbis stream";
    default: return "damaged Ogg Vorbis stream (code " + std::to_string(code) + ")";
    }
}

class OggStream : public Stream {
public:
    explicit OggStream(std::unique_ptr<ByteSource> bytes) : bytes_(std::move(bytes)), cursor_{bytes_.get(), 0} {}
    ~OggStream() override
    {
        if (open_)
            ov_clear(&file_);
    }

    bool open(std::string& error)
    {
        indexed_ = countStreamStarts(*bytes_, kIndexedLinks) <= kIndexedLinks;
        if (!start(error))
            return false;
        const vorbis_info* info = ov_info(&file_, -1);
        rate_ = static_cast<int>(info->rate);
        channels_ = info->channels;
        front_right_ = vorbisFrontRight(channels_);
        const ogg_int64_t total = indexed_ ? ov_pcm_total(&file_, -1) : -1;
        declared_ = total >= 0 ? static_cast<long long>(total) : -1;
        return true;
    }

    // Opens the input with vorbisfile from its first byte and checks the format.
    bool start(std::string& error)
    {
        cursor_.position = 0;
        const ov_callbacks callbacks = {readCallback, indexed_ ? seekCallback : nullptr, nullptr, tellCallback};
        const int code = ov_open_callbacks(&cursor_, &file_, nullptr, 0, callbacks);
        if (code != 0) {
            error = vorbisError(code);
            return false;
        }
        open_ = true;
        const vorbis_info* info = ov_info(&file_, -1);
        if (info == nullptr) {
            error = "damaged Ogg Vorbis header";
            return false;
        }
        // Every part of a chained stream must have the format of the first (those read link
        // by link: checked as they come).
        const long links = ov_streams(&file_);
        for (long i = 0; i < links; ++i) {
            const vorbis_info* link = ov_info(&file_, static_cast<int>(i));
            if (link == nullptr || link->channels != info->channels || link->rate != info->rate) {
                error = "Ogg Vorbis stream whose parts differ in rate or channels";
                return false;
            }
        }
        if (info->channels < 1 || info->channels > kMaxChannels) {
            error = "Ogg Vorbis channel count " + std::to_string(info->channels) + " is not supported (1 to 8)";
            return false;
        }
        if (info->rate < kMinRate || info->rate > kMaxRate) {
            error = "Ogg Vorbis rate " + std::to_string(info->rate) + " is out of range (1000 to 768000)";
            return false;
        }
        if (channels_ != 0 && (info->channels != channels_ || info->rate != rate_)) {
            error = "Ogg Vorbis stream whose parts differ in rate or channels";
            return false;
        }
        return true;
    }

    // A failure after some frames of this call gives those frames first and the failure on
    // the next call (music plays a chain up to the part that differs).
    long read(std::int16_t* out, long max_frames) override
    {
        if (failed_)
            return -1;
        const long frame_bytes = 2L * channels_;
        long done = 0;
        int holes = 0;
        while (done < max_frames) {
            const long room = std::min<long>(max_frames - done, 1L << 20) * frame_bytes;
            int link = 0;
            const long got = ov_read(&file_, reinterpret_cast<char*>(out + done * channels_), static_cast<int>(room), 0,
                                     2, 1, &link);
            if (got == 0)
                break;
            if (got == OV_HOLE) {
                // A gap in the data (a lost page): vorbisfile goes on after it, and so do we,
                // but a stream of nothing else ends.
                if (++holes > 64)
                    break;
                continue;
            }
            const vorbis_info* info = got < 0 ? nullptr : ov_info(&file_, link);
            if (got < 0 || info == nullptr || info->channels != channels_ || info->rate != rate_) {
                error_ = got < 0 ? vorbisError(static_cast<int>(got))
                                 : "Ogg Vorbis stream whose parts differ in rate or channels";
                failed_ = true;
                return done > 0 ? done : -1;
            }
            done += got / frame_bytes;
        }
        return done;
    }

    bool rewind() override
    {
        if (!indexed_) { // opened again: a stream without seeking cannot go back
            ov_clear(&file_);
            open_ = false;
            failed_ = false;
            return start(error_);
        }
        const int code = ov_raw_seek(&file_, 0);
        if (code != 0) {
            error_ = vorbisError(code);
            return false;
        }
        failed_ = false;
        return true;
    }

    long long declaredFrames() const override { return declared_; }

private:
    std::unique_ptr<ByteSource> bytes_;
    Cursor cursor_;
    OggVorbis_File file_;
    bool open_ = false;
    bool indexed_ = true; // opened seekable: vorbisfile knows every link and the length
    bool failed_ = false; // read() met damage or a part of another format
    long long declared_ = -1;
};

} // namespace

std::unique_ptr<Stream> openOgg(std::unique_ptr<ByteSource> bytes, std::string& error)
{
    std::unique_ptr<OggStream> stream(new OggStream(std::move(bytes)));
    if (!stream->open(error))
        return nullptr;
    return std::unique_ptr<Stream>(stream.release());
}

} // namespace detail
} // namespace sound
} // namespace qel
