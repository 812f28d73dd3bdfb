// In-memory image loads on several threads at once: each load keeps its read position in
// state of its own, so concurrent loads all succeed with the right pixels; and the limits
// read while another thread sets them. Built a second time under ThreadSanitizer by
// scripts/check-memory, which then also sees any data race.
#include <qel/qel_image.h>

#include "util/image_support.h"

#include <atomic>
#include <thread>

namespace {

using qel::video::Surface;
using qeltest::Bytes;

TEST(ConcurrentLoads, InMemoryPngsLoadOnManyThreadsAtOnce)
{
    // Images of different sizes, so that a read position shared between loads would send
    // one load past the end of another's data.
    std::vector<Bytes> files, pixels;
    for (int i = 0; i < 6; ++i) {
        const qeltest::Rgba picture = qeltest::pattern_rgba(5 + 9 * i, 3 + 7 * i, static_cast<unsigned>(i + 1));
        files.push_back(qeltest::encode_png(picture));
        pixels.push_back(picture.bytes);
    }
    const Bytes jpeg = qeltest::encode_jpeg(qeltest::pattern_rgba(40, 30));
    const Bytes jpeg_pixels = qeltest::decode_jpeg(jpeg).bytes;
    constexpr int kThreads = 8, kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const std::size_t which = static_cast<std::size_t>(t + round) % files.size();
                const Bytes& png = files[which];
                Surface core, layer, opaque;
                // The core loader (which also keeps qel::video::offset up to date) and the layer's.
                const int a = core.loadImage(png.data(), static_cast<unsigned>(png.size()));
                const int b = qel::image::loadMemory(layer, png.data(), png.size());
                const int c = qel::image::loadMemory(opaque, jpeg.data(), jpeg.size(), {false});
                if (a != 1 || b != 1 || c != 1 || qeltest::bytes_of(layer) != pixels[which] ||
                    qeltest::bytes_of(opaque) != jpeg_pixels)
                    ++failures;
                Bytes expected = pixels[which];
                for (std::size_t i = 3; i < expected.size(); i += 4)
                    expected[i] = 255;
                if (a == 1 && qeltest::bytes_of(core) != expected)
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0) << "of " << kThreads * kRounds << " rounds";
    // One load alone: offset counts the bytes after the signature that libpng read.
    Surface alone;
    ASSERT_EQ(alone.loadImage(files[0].data(), static_cast<unsigned>(files[0].size())), 1);
    EXPECT_GT(qel::video::offset, 0);
    EXPECT_LE(qel::video::offset, static_cast<int>(files[0].size() - 8));
}

// getLimits while another thread calls setLimits: every read gives one whole setting,
// never a mix of two (under ThreadSanitizer, a read or write without the lock is a race
// it reports).
TEST(ConcurrentLimits, GetLimitsWhileAnotherThreadSetsThem)
{
    qel::image::Limits a, b;
    a.max_pixels = 1000;
    a.max_decoder_memory = 1 << 20;
    a.max_jpeg_scans = 10;
    a.max_png_chunk_bytes = 100000;
    b.max_pixels = 2000;
    b.max_decoder_memory = 2 << 20;
    b.max_jpeg_scans = 20;
    b.max_png_chunk_bytes = 200000;
    const auto same = [](const qel::image::Limits& x, const qel::image::Limits& y) {
        return x.max_pixels == y.max_pixels && x.max_decoder_memory == y.max_decoder_memory &&
               x.max_jpeg_scans == y.max_jpeg_scans && x.max_png_chunk_bytes == y.max_png_chunk_bytes;
    };
    qel::image::setLimits(a);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int i = 0; !stop.load(); ++i)
            qel::image::setLimits(i % 2 ? a : b);
    });
    int mixed = 0, reads = 0;
    for (; reads < 200000; ++reads) {
        const qel::image::Limits got = qel::image::getLimits();
        if (!same(got, a) && !same(got, b))
            ++mixed;
    }
    stop = true;
    setter.join();
    qel::image::setLimits(qel::image::Limits());
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

} // namespace
