// image_layer.cpp - qel_image.h: loads by content with transparency, the load results'
// names, safe saves, saves on a worker thread.
//
// Library calls: stdio (fread); std::thread, std::mutex, std::condition_variable and
// std::promise for the worker of saveAsync; malloc, free, memcpy.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "image/image_internal.h"
#include "qel_image.h"

namespace qel {

// Loads images by looking at their bytes instead of their name, and saves surfaces in the format
// that the file name's ending picks. Both loaders check the content, then hand over to the PNG or
// JPEG decoder. Immediate and asynchronous saves share one refusal check and one writing step; the
// asynchronous kind first copies the pixels, queues the copy and returns a future. One
// process-wide worker drains that queue, and a mutex guards the queue, the spare buffers and the
// stop flag.
static_assert(detail::code(detail::LoadResult::unknown_format) == image::kUnknownFormat,
              "one number for the unknown format");

namespace image {

// Accepts any number: one that matches no case leaves the switch and is put into the last line's
// text as it is.
std::string describeLoadResult(int result)
{
    using detail::LoadResult;
    switch (static_cast<LoadResult>(result)) {
    case LoadResult::loaded: return "loaded";
    case LoadResult::no_image_name: return "the name contains neither .png nor .jpg";
    case LoadResult::cannot_open: return "cannot be opened";
    case LoadResult::not_png: return "not a PNG file";
    case LoadResult::png_read_struct:
    case LoadResult::png_info_struct: return "libpng could not start";
    case LoadResult::png_header: return "damaged PNG header";
    case LoadResult::png_pixels: return "damaged PNG image data";
    case LoadResult::jpeg_undecodable: return "not a JPEG file that can be decoded";
    case LoadResult::memory_not_png: return "not a PNG in memory";
    case LoadResult::unknown_format: return "neither a PNG nor a JPEG";
    }
    return "could not be loaded (code " + std::to_string(result) + ")";
}

namespace {

using detail::Format;

detail::DecodeOptions layer_options(const LoadOptions& options)
{
    detail::DecodeOptions decode;
    decode.keep_alpha = options.keep_alpha;
    // The decoders hand this to adopt, which they reach only after every pixel has been decoded.
    decode.release_old = true;
    return decode;
}

Format format_of_save_name(const std::string& name)
{
    const std::string lower = video::lowerString(name);
    const auto ends_with = [&lower](const char* ending) {
        const std::size_t length = std::strlen(ending);
        // The size test comes first because the subtraction is unsigned and would wrap for a name
        // shorter than the ending. For "photo.jpeg" and ".jpeg" it compares 5 characters from
        // index 10 - 5 = 5.
        return lower.size() >= length && lower.compare(lower.size() - length, length, ending) == 0;
    };
    if (ends_with(".png"))
        return Format::png;
    if (ends_with(".jpg") || ends_with(".jpeg"))
        return Format::jpeg;
    return Format::none;
}

// Why `from` cannot be saved in `format` with `options`; empty when it can.
std::string save_refusal(const video::Surface& from, Format format, const SaveOptions& options)
{
    if (format == Format::none)
        return "the name must end in .png, .jpg or .jpeg";
    // Negative and zero sizes are turned away first, so surface_bytes below and the casts to
    // size_t in SaveWorker::start see only positive sizes.
    if (from.width < 0 || from.height < 0)
        return "the surface has a negative size";
    if (from.width == 0 || from.height == 0)
        return "the surface has no pixels to save (its size is " + std::to_string(from.width) + " x " +
               std::to_string(from.height) + ")";
    if (from.bytes_per_pixel != 4)
        return "the surface is not 4 bytes a pixel";
    if (from.buffer == nullptr)
        return "the surface has no pixel buffer";
    int bytes = 0;
    if (!detail::surface_bytes(from.width, from.height, 4, &bytes))
        return "the surface is larger than a surface can be";
    if (format == Format::jpeg && (options.jpeg_quality < 1 || options.jpeg_quality > 100))
        return "the JPEG quality must be 1 to 100";
    if (format == Format::png && (options.png_compression < 0 || options.png_compression > 9))
        return "the PNG compression level must be 0 to 9";
    return std::string();
}

// Shared by save and the worker thread. `reason` holds either the refusal or what write_image
// reports, and `*error` is written only on failure, so a caller's string keeps its old text after
// a successful save.
bool save_checked(const video::Surface& from, const std::string& file, const SaveOptions& options, std::string* error)
{
    const Format format = format_of_save_name(file);
    std::string reason = save_refusal(from, format, options);
    bool ok = false;
    if (reason.empty()) {
        detail::EncodeOptions encode;
        encode.jpeg_quality = options.jpeg_quality;
        encode.png_compression = options.png_compression;
        ok = detail::write_image(from, file, format, encode, &reason);
    }
    if (!ok && error != nullptr)
        *error = reason.empty() ? "could not be saved" : reason;
    return ok;
}

// ---- the worker of saveAsync --------------------------------------------------------------

struct SaveJob {
    video::Surface pixels; // a view (owns_buffer 0) of a buffer from the pool
    std::size_t bytes = 0;
    std::string file;
    SaveOptions options;
    std::promise<SaveResult> done;
};

// One thread that encodes the started saves in order. Pixel copies come from a small pool
// of buffers kept from earlier saves: a fresh buffer of a frame's size costs a page fault
// for every 4 KiB on the first write, more than the copy itself.
class SaveWorker {
public:
    SaveWorker() = default;
    SaveWorker(const SaveWorker&) = delete;
    SaveWorker& operator=(const SaveWorker&) = delete;
    ~SaveWorker()
    {
        {
            // The flag changes under the mutex so that the worker cannot test it, find it false
            // and then miss the notification before it starts waiting.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // Not joinable when no thread was ever started. The join must come before the pool is
        // freed, because run() still gives buffers back while it finishes the queue.
        if (thread_.joinable())
            thread_.join(); // every started save is finished first
        for (auto& spare : pool_)
            std::free(spare.first);
    }

    // Copies the pixels before returning, so the caller may change or release `from` while the
    // save is pending. Failures to allocate the copy or start the thread are thrown here; failures
    // during encoding arrive through the future.
    std::future<SaveResult> start(const video::Surface& from, const std::string& file, const SaveOptions& options)
    {
        auto job = std::make_unique<SaveJob>();
        job->file = file;
        job->options = options;
        std::future<SaveResult> result = job->done.get_future();
        // Checked before anything is copied: a refused save gets a future that is already
        // fulfilled and never touches the pool or the thread.
        const std::string refusal = save_refusal(from, format_of_save_name(file), options);
        if (!refusal.empty()) {
            job->done.set_value(SaveResult{false, refusal});
            return result;
        }
        // Widened before multiplying, and already bounded by surface_bytes in save_refusal. A 1920
        // x 1080 surface gives 8294400 bytes.
        job->bytes = static_cast<std::size_t>(from.width) * static_cast<std::size_t>(from.height) * 4;
        const std::size_t job_bytes = job->bytes;
        void* copy = take(job_bytes);
        std::memcpy(copy, from.buffer, job->bytes);
        job->pixels.owns_buffer = 0;
        job->pixels.buffer = static_cast<std::uint32_t*>(copy);
        job->pixels.width = from.width;
        job->pixels.height = from.height;
        job->pixels.bytes_per_pixel = 4;
        // The lock lives inside the try block, so it is released before the handler calls
        // give_back, which locks the same mutex. The handler uses `copy` and `job_bytes`, not
        // `job`, which may have been moved from.
        try {
            std::lock_guard<std::mutex> lock(mutex_);
#ifndef __EMSCRIPTEN__
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); }); // may throw: nothing is queued yet
#else
            // With the flag set, run() returns once the queue is empty instead of waiting for a
            // wake-up that no other thread could send. It is cleared again afterwards for the next
            // save.
            stopping_ = true; // the browser build has no threads: run() below saves it now
#endif
            jobs_.push_back(std::move(job));
        } catch (...) {
            give_back(copy, job_bytes);
            throw;
        }
#ifdef __EMSCRIPTEN__
        run();
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
#else
        wake_.notify_one();
#endif
        return result;
    }

private:
    void* take(std::size_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Takes the first spare that is large enough, not the closest fit: with spares of 100
            // and 50 bytes, a request for 40 gets the 100.
            for (auto it = pool_.begin(); it != pool_.end(); ++it)
                if (it->second >= bytes) {
                    void* memory = it->first;
                    pool_.erase(it);
                    return memory;
                }
        }
        void* memory = std::malloc(bytes);
        if (memory == nullptr)
            throw Exception("Could not allocate Memory!");
        return memory;
    }

    void give_back(void* memory, std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Caps the memory kept between saves. If three saves are pending with three buffers and no
        // new one starts, the first two buffers given back are kept and the third is freed.
        if (pool_.size() < kPoolSize) {
            pool_.emplace_back(memory, bytes);
            return;
        }
        std::free(memory);
    }

    void run()
    {
        for (;;) {
            std::unique_ptr<SaveJob> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The stop flag alone does not end the loop: jobs still queued are taken one by
                // one, and only an empty queue after waking means stopping.
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return; // stopping, and nothing left to do
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Encoding runs without the lock, so start() can queue more saves meanwhile.
            // Exceptions become the result's error text, since one leaving the thread function
            // would end the process.
            SaveResult result;
            try {
                result.ok = save_checked(job->pixels, job->file, job->options, &result.error);
            } catch (const Exception& e) { // allocation failures
                result.error = e.message;
            } catch (const std::exception& e) {
                result.error = e.what();
            }
            // Returned before the promise is fulfilled, so a caller that waits for this save and
            // then starts another can already find the buffer in the pool.
            give_back(job->pixels.buffer, job->bytes);
            job->pixels.buffer = nullptr;
            job->done.set_value(std::move(result));
        }
    }

    static constexpr std::size_t kPoolSize = 2;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<SaveJob>> jobs_;       // guarded by mutex_
    std::vector<std::pair<void*, std::size_t>> pool_; // guarded by mutex_
    bool stopping_ = false;                           // guarded by mutex_
    std::thread thread_;
};

SaveWorker& save_worker()
{
    static SaveWorker worker; // ended, after finishing every save, when the process exits
    return worker;
}

} // namespace

// Returns a LoadResult number, but an image too large for a surface is reported by a thrown
// Exception instead. `into` is handed the new image only after complete decoding, so a damaged
// file does not leave it half filled.
int load(video::Surface& into, const std::string& file, LoadOptions options)
{
    const detail::DecodeOptions decode = layer_options(options);
    detail::InputFile input;
    input.file = detail::open_buffered(file, "rb", input.buffer);
    if (input.file == nullptr)
        return detail::code(detail::LoadResult::cannot_open);
    unsigned char first[8];
    const std::size_t got = std::fread(first, 1, sizeof first, input.file);
    // A short read without a stream error is just a small file: 3 bytes go on to the format check
    // as 3 bytes.
    if (got < sizeof first && std::ferror(input.file) != 0)
        return detail::code(detail::LoadResult::cannot_open); // a folder, say
    switch (detail::format_of_content(first, got)) {
    // The file is not rewound. The PNG reader tells libpng that 8 signature bytes are already
    // consumed, while the JPEG reader needs them back and gets them as a prefix.
    case Format::png: return detail::load_png_opened(input.file, into, decode);
    case Format::jpeg: return detail::load_jpeg_opened(input.file, first, got, into, decode);
    case Format::none: break;
    }
    return kUnknownFormat;
}

int loadMemory(video::Surface& into, const void* data, std::size_t size, LoadOptions options)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    const detail::DecodeOptions decode = layer_options(options);
    switch (detail::format_of_content(bytes, size)) {
    // Steps over the signature, since load_png_memory expects the data to start right after its 8
    // bytes. The null pointer means no read position is reported.
    case Format::png: return detail::load_png_memory(bytes + 8, size - 8, into, decode, nullptr);
    case Format::jpeg: return detail::load_jpeg_memory(bytes, size, into, decode);
    case Format::none: break;
    }
    return kUnknownFormat;
}

bool save(const video::Surface& from, const std::string& file, SaveOptions options, std::string* error)
{
    return save_checked(from, file, options, error);
}

std::future<SaveResult> saveAsync(const video::Surface& from, const std::string& file, SaveOptions options)
{
    return save_worker().start(from, file, options);
}

} // namespace image
} // namespace qel
