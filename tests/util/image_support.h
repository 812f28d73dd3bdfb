// image_support.h - what the tests of qel_image.h and of the decoder limits share: images
// encoded and decoded with libpng and libjpeg directly (never through qel), hand-made
// PNG chunks, a temporary folder; a child process that reports its peak memory comes from
// util/child_run.h.
#ifndef QEL_TEST_IMAGE_SUPPORT_H
#define QEL_TEST_IMAGE_SUPPORT_H

#include <qel/qel_video.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "util/child_run.h" // run_in_child

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qeltest {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

inline Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under TMPDIR (or the system's), removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "qel-image-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// R, G, B, A bytes of `width` x `height` pixels, top row first.
struct Rgba {
    int width = 0, height = 0;
    Bytes bytes;
};

// A deterministic picture with every kind of alpha: smooth colour, A from 0 to 255.
inline Rgba pattern_rgba(int width, int height, unsigned seed = 1)
{
    Rgba image{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < image.bytes.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        const std::size_t pixel = i / 4;
        image.bytes[i] = static_cast<unsigned char>(pixel * 7 % 256);
        image.bytes[i + 1] = static_cast<unsigned char>(pixel / width * 11 % 256);
        image.bytes[i + 2] = static_cast<unsigned char>(state >> 24);
        image.bytes[i + 3] = static_cast<unsigned char>((state >> 16) & 0xFF);
    }
    return image;
}

// An 8-bit RGBA PNG of `image`, made by libpng's simplified writer.
inline Bytes encode_png(const Rgba& image)
{
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    info.width = static_cast<png_uint_32>(image.width);
    info.height = static_cast<png_uint_32>(image.height);
    info.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&info, nullptr, &size, 0, image.bytes.data(), 0, nullptr))
        throw std::runtime_error(info.message);
    Bytes out(size);
    if (!png_image_write_to_memory(&info, out.data(), &size, 0, image.bytes.data(), 0, nullptr))
        throw std::runtime_error(info.message);
    out.resize(size);
    return out;
}

// The R, G, B, A pixels libpng's simplified reader makes of a PNG; width 0 when it refuses.
inline Rgba decode_png(const Bytes& png)
{
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    Rgba image;
    if (!png_image_begin_read_from_memory(&info, png.data(), png.size()))
        return image;
    info.format = PNG_FORMAT_RGBA;
    image.bytes.resize(PNG_IMAGE_SIZE(info));
    if (!png_image_finish_read(&info, nullptr, image.bytes.data(), 0, nullptr)) {
        png_image_free(&info);
        return Rgba();
    }
    image.width = static_cast<int>(info.width);
    image.height = static_cast<int>(info.height);
    return image;
}

// A JPEG of the R, G, B bytes of `image`, made by libjpeg; progressive with
// jpeg_simple_progression when asked.
inline Bytes encode_jpeg(const Rgba& image, int quality = 90, bool progressive = false)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<unsigned char*>(image.bytes.data()) + info.next_scanline * image.width * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(memory, memory + size);
    jpeg_destroy_compress(&info);
    std::free(memory);
    return out;
}

// The R, G, B, 255 pixels libjpeg makes of a JPEG.
inline Rgba decode_jpeg(const Bytes& jpeg)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&info);
    Rgba image{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    image.bytes.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    while (info.output_scanline < info.output_height) {
        unsigned char* row = image.bytes.data() + info.output_scanline * image.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    for (std::size_t i = 3; i < image.bytes.size(); i += 4)
        image.bytes[i] = 255;
    return image;
}

// A surface's pixels as R, G, B, A bytes.
inline Bytes bytes_of(const qel::video::Surface& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.buffer);
    return Bytes(p, p + static_cast<std::size_t>(s.width) * s.height * 4);
}

// A surface with its own copy of `image`.
inline void fill_surface(qel::video::Surface& s, const Rgba& image)
{
    s.createSurface(image.width, image.height, 4);
    std::memcpy(s.buffer, image.bytes.data(), image.bytes.size());
}

// ---- hand-made PNGs ------------------------------------------------------------------------

inline void put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// A chunk with its length and CRC; `declared` overrides the length field (the data stays).
inline Bytes chunk(const char* type, const Bytes& data, long long declared = -1)
{
    Bytes out;
    put32(out, static_cast<std::uint32_t>(declared >= 0 ? declared : static_cast<long long>(data.size())));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

inline Bytes png_signature()
{
    return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

inline Bytes ihdr(std::uint32_t width, std::uint32_t height, int depth = 8, int colour = 2)
{
    Bytes data;
    put32(data, width);
    put32(data, height);
    data.insert(data.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colour), 0, 0, 0});
    return chunk("IHDR", data);
}

// ---- hostile inputs -------------------------------------------------------------------------

// A small progressive JPEG (libjpeg's simple progression, 10 scans for colour) of one of
// the colour kinds a JPEG can have; `frame` receives the offset of its frame header.
enum class JpegKind { colour420, grey, colour444, cmyk };

inline Bytes progressive_jpeg(JpegKind kind, int width = 16, int height = 16)
{
    const Rgba picture = pattern_rgba(width, height);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = kind == JpegKind::grey ? 1 : 4;
    info.in_color_space = kind == JpegKind::grey ? JCS_GRAYSCALE : kind == JpegKind::cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    if (kind == JpegKind::colour444)
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<std::size_t>(width) * 4);
    while (info.next_scanline < info.image_height) {
        const unsigned char* from = picture.bytes.data() + info.next_scanline * width * 4;
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] = from[x * 4]; // grey: the red bytes
        unsigned char* line = kind == JpegKind::grey ? row.data() : const_cast<unsigned char*>(from);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(memory, memory + size);
    jpeg_destroy_compress(&info);
    std::free(memory);
    return out;
}

// The JPEG with the width and height of its frame header replaced: a file of a few
// hundred bytes that declares a picture of gigabytes.
inline Bytes with_frame_size(Bytes jpeg, unsigned width, unsigned height)
{
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            return jpeg;
        }
    throw std::runtime_error("no frame header");
}

// The progressive JPEG with its last scan repeated until it has `scans` scans.
inline Bytes with_scans(const Bytes& jpeg, int scans)
{
    std::size_t last = 0, count = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            last = i;
            ++count;
        }
    if (count == 0 || static_cast<std::size_t>(scans) < count)
        throw std::runtime_error("not a progressive JPEG with fewer scans");
    const Bytes scan(jpeg.begin() + static_cast<long>(last), jpeg.end() - 2); // up to the end marker
    Bytes out(jpeg.begin(), jpeg.end() - 2);
    for (std::size_t i = count; i < static_cast<std::size_t>(scans); ++i)
        out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// A 1 x 1 PNG whose text chunk of `type` declares `declared` bytes of which only a few
// follow: libpng without a chunk limit allocates the declared length first.
inline Bytes png_with_huge_chunk(const char* type, std::uint32_t declared = 0x7FFFFFFF)
{
    Bytes png = png_signature();
    const Bytes header = ihdr(1, 1);
    png.insert(png.end(), header.begin(), header.end());
    put32(png, declared);
    png.insert(png.end(), type, type + 4);
    const std::string body = std::string("Comment") + '\0' + "hello world, this is all";
    png.insert(png.end(), body.begin(), body.end());
    return png;
}

// A valid 1 x 1 RGB PNG with `texts` small tEXt chunks before its image data.
inline Bytes png_with_texts(int texts)
{
    Bytes png = png_signature();
    const Bytes header = ihdr(1, 1);
    png.insert(png.end(), header.begin(), header.end());
    const std::string text = std::string("Comment") + '\0' + "x";
    const Bytes one = chunk("tEXt", Bytes(text.begin(), text.end()));
    for (int i = 0; i < texts; ++i)
        png.insert(png.end(), one.begin(), one.end());
    const unsigned char raw[4] = {0, 10, 20, 30}; // filter byte and one pixel
    Bytes packed(compressBound(sizeof raw));
    uLongf packed_size = packed.size();
    compress(packed.data(), &packed_size, raw, sizeof raw);
    packed.resize(packed_size);
    for (const Bytes& part : {chunk("IDAT", packed), chunk("IEND", {})})
        png.insert(png.end(), part.begin(), part.end());
    return png;
}

} // namespace qeltest

#endif
