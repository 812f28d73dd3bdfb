// image.cpp - surfaces (newSurface) and image files: which format a name or a content is,
// and the core's library calls that load and save images. The codecs are in png.cpp and
// jpeg.cpp; the image layer (image_layer.cpp) names the load results.
//
// Library calls: libpng (png_sig_cmp, png_get_io_ptr, png_error); stdio (fopen, setvbuf,
// fread, fclose); malloc, free.

// Assertions guard preconditions whose breach would corrupt memory; they stay on in
// every build type.
#undef NDEBUG
#include <cassert>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <new>

#include <png.h>

#include "core/web.h"
#include "image/image_internal.h"
#include "image/safe_file.h"

namespace qel {

namespace video {

int offset = 0;

} // namespace video

namespace detail {

namespace {

// Bytes after the signature that userReadData may hand out: those of the last in-memory
// core load.
int memory_available = 0;

} // namespace

void check_image_size(long long width, long long height, const image::Limits& limits)
{
    int bytes = 0;
    if (!surface_bytes(width, height, 4, &bytes) || width * height > limits.max_pixels)
        throw Exception("Could not allocate Memory!");
}

bool surface_bytes(long long width, long long height, long long bytes_per_pixel, int* bytes)
{
    // Values beyond an int cannot be a surface's; the rest is the check createSurface makes.
    if (width > INT_MAX || height > INT_MAX || bytes_per_pixel > INT_MAX)
        return false;
    return video::detail::surfaceBytes(static_cast<int>(width), static_cast<int>(height),
                                       static_cast<int>(bytes_per_pixel), *bytes);
}

Format format_of_name(const std::string& name)
{
    const std::string lower = video::lowerString(name);
    if (lower.find(".png") != std::string::npos)
        return Format::png;
    if (lower.find(".jpg") != std::string::npos)
        return Format::jpeg;
    return Format::none;
}

Format format_of_content(const unsigned char* data, std::size_t size)
{
    if (data == nullptr)
        return Format::none;
    if (size >= 8 && png_sig_cmp(data, 0, 8) == 0)
        return Format::png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return Format::jpeg;
    return Format::none;
}

void adopt(video::Surface& target, video::Surface& image, bool release_old)
{
    if (release_old && target.owns_buffer != 0 && target.buffer != nullptr && target.buffer != image.buffer)
        std::free(target.buffer);
    video::detail::surfaceChanged(&target); // a clip set for the old buffer does not apply
    target.buffer = image.buffer;
    target.width = image.width;
    target.height = image.height;
    target.bytes_per_pixel = image.bytes_per_pixel;
    image.buffer = nullptr;
}

void create_for_decoding(video::Surface& image, long long width, long long height)
{
    int count = 0;
    if (!surface_bytes(width, height, 4, &count))
        throw Exception("Could not allocate Memory!");
    void* memory = std::malloc(static_cast<std::size_t>(count));
    if (memory == nullptr)
        throw Exception("Could not allocate Memory!");
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.bytes_per_pixel = 4;
    image.buffer = static_cast<std::uint32_t*>(memory);
}

std::FILE* open_buffered(const std::string& name, const char* mode, std::unique_ptr<char[]>& buffer)
{
    constexpr std::size_t kBytes = 1 << 16;
    std::FILE* file = std::fopen(name.c_str(), mode);
    if (file == nullptr)
        return nullptr;
    buffer.reset(new (std::nothrow) char[kBytes]);
    if (buffer != nullptr)
        std::setvbuf(file, buffer.get(), _IOFBF, kBytes); // without it, stdio's own buffer serves
    return file;
}

void PixelSource::require() const
{
    assert(this->buffer != 0);
}

bool write_image(const video::Surface& from, const std::string& file, Format format, const EncodeOptions& options,
                 std::string* error)
{
    // A surface without pixels whose size the encoder accepts (1 to 65500 a side for JPEG,
    // 1 to 1000000 for PNG) is a broken precondition (qel_video.h): it stops here, before a
    // temporary file exists that the stop would leave behind.
    const int max_side = format == Format::jpeg ? 65500 : 1000000;
    if (from.buffer == nullptr && from.width >= 1 && from.height >= 1 && from.width <= max_side &&
        from.height <= max_side)
        PixelSource{from.buffer}.require();
    SafeOutput out;
    // A 64 KiB buffer for the JPEG encoder, which writes 4 KiB at a time; libpng's rows
    // are written through stdio's own buffer.
    if (!out.open(file, format == Format::jpeg ? 1 << 16 : 0, error))
        return false;
    const bool encoded = format == Format::jpeg ? save_jpeg(out.file(), from, options, error)
                                                : save_png(out.file(), from, options, error);
    if (!encoded) {
        out.discard();
        return false;
    }
    if (!out.commit(error))
        return false;
#ifdef __EMSCRIPTEN__
    web_offer_download(file); // the page's user gets the picture (core/web.cpp)
#endif
    return true;
}

std::string write_failure(int number)
{
    return std::string("cannot be written: ") + std::strerror(number != 0 ? number : EIO);
}

void report(std::string* error, const char* reason, const char* core_message)
{
    if (error != nullptr) {
        if (reason != nullptr)
            *error = reason;
    } else if (core_message != nullptr) {
        std::cerr << core_message;
    }
}

} // namespace detail

namespace video {

using qel::detail::Format;

Surface* newSurface(int width, int height)
{
    Surface* surface = new Surface;
    try {
        surface->createSurface(width, height, 4);
    } catch (...) {
        delete surface; // the record must not outlive a failed allocation
        throw;
    }
    return surface;
}

std::string lowerString(std::string text)
{
    // ASCII only: the C library's tolower would follow the locale.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void userReadData(png_struct* png, unsigned char* data, unsigned long length)
{
    const auto* source = static_cast<const unsigned char*>(png_get_io_ptr(png));
    const int available = __atomic_load_n(&qel::detail::memory_available, __ATOMIC_RELAXED);
    if (offset < 0 || offset > available || length > static_cast<unsigned long>(available - offset))
        png_error(png, "Read Error");
    std::memcpy(data, source + offset, length);
    offset += static_cast<int>(length);
}

int Surface::loadImage(std::string file)
{
    const Format format = qel::detail::format_of_name(file);
    if (format == Format::none)
        return qel::detail::code(qel::detail::LoadResult::no_image_name);
    const qel::detail::DecodeOptions options;
    qel::detail::InputFile input;
    input.file = qel::detail::open_buffered(file, "rb", input.buffer);
    if (input.file == nullptr)
        return qel::detail::code(qel::detail::LoadResult::cannot_open);
    if (format == Format::jpeg)
        return qel::detail::load_jpeg_opened(input.file, nullptr, 0, *this, options);
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, input.file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
        return qel::detail::code(qel::detail::LoadResult::not_png);
    return qel::detail::load_png_opened(input.file, *this, options);
}

int Surface::loadImage(const void* data, unsigned int size)
{
    __atomic_store_n(&offset, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&qel::detail::memory_available, 0, __ATOMIC_RELAXED);
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
        std::cerr << "Not a valid png file\n";
        return qel::detail::code(qel::detail::LoadResult::memory_not_png);
    }
    // offset counts in an int, so at most 2^31 - 1 bytes after the signature are read.
    const unsigned int available = std::min<unsigned int>(size - 8, INT_MAX);
    __atomic_store_n(&qel::detail::memory_available, static_cast<int>(available), __ATOMIC_RELAXED);
    return qel::detail::load_png_memory(bytes + 8, available, *this, qel::detail::DecodeOptions(), &offset);
}

void Surface::saveImage(std::string file)
{
    const Format format = qel::detail::format_of_name(file);
    if (format != Format::none)
        qel::detail::write_image(*this, file, format, qel::detail::EncodeOptions(), nullptr);
}

} // namespace video
} // namespace qel
