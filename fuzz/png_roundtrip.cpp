// png_roundtrip.cpp - a PNG decoded from arbitrary bytes, saved as PNG and loaded again.
//
// Whatever the input held, the saved file must be an 8-bit RGBA PNG of the surface's size
// with only IHDR, image data and IEND, and loading it must give back every pixel.
#include "harness.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    QEL_CHECK(file != nullptr);
    std::uint8_t block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return bytes;
}

// Signature, IHDR (width, height, depth 8, colour type 6, no interlace), one or more IDAT,
// IEND at the very end of the file.
void check_saved_layout(const std::vector<std::uint8_t>& png, const qel::video::Surface& surface)
{
    QEL_CHECK(qelfuzz::png_signature(png.data(), png.size()));
    std::size_t at = 8;
    int chunk = 0;
    bool ended = false;
    while (at < png.size()) {
        QEL_CHECK(!ended && at + 12 <= png.size());
        const std::uint32_t length = be32(png.data() + at);
        QEL_CHECK(length <= png.size() - at - 12);
        const std::uint8_t* type = png.data() + at + 4;
        const std::uint8_t* body = png.data() + at + 8;
        if (chunk == 0) {
            QEL_CHECK(std::memcmp(type, "IHDR", 4) == 0 && length == 13);
            QEL_CHECK(be32(body) == static_cast<std::uint32_t>(surface.width));
            QEL_CHECK(be32(body + 4) == static_cast<std::uint32_t>(surface.height));
            static const std::uint8_t rest[5] = {8, 6, 0, 0, 0};
            QEL_CHECK(std::memcmp(body + 8, rest, 5) == 0);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            QEL_CHECK(chunk >= 2 && length == 0);
            ended = true;
        } else {
            QEL_CHECK(std::memcmp(type, "IDAT", 4) == 0);
        }
        at += 12 + length;
        ++chunk;
    }
    QEL_CHECK(ended);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Only what loads is of interest here; what cannot be a surface is png_memory's part.
    if (qelfuzz::png_declared(data, size).size != qelfuzz::Size::fits || size > 0xFFFFFFFFu)
        return 0;
    qel::video::Surface original;
    if (original.loadImage(data, static_cast<unsigned>(size)) != 1)
        return 0;

    static const std::string path = qelfuzz::temp_path("round.png");
    std::remove(path.c_str());
    original.saveImage(path);
    check_saved_layout(read_file(path), original);

    qel::video::Surface again;
    qelfuzz::make_sentinel(again);
    const qelfuzz::SurfaceState before = qelfuzz::state_of(again);
    QEL_CHECK(again.loadImage(path) == 1);
    qelfuzz::check_same(original, again);
    qelfuzz::check_loaded(again, before);
    return 0;
}
