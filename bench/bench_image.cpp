// Image files: loadImage and saveImage against the best peer for each job, in one process.
//   PNG load (memory)  vs libspng to RGBA8 and stb_image; the file overload vs the memory one
//   JPEG load (file)   vs TurboJPEG's tjDecompress2 to RGBX, reading the same file
//   PNG save           vs libpng's own default encode of the same pixels (same bytes)
//   JPEG save          vs tjCompress2 at quality 75, 4:2:0, written to a file
//   qel::image::save at zlib level 1 vs libpng's default encode: time and file size
//   qel::image::saveAsync: the calling thread's time against a memcpy of the frame
// Inputs are photo-like images made here (8-bit RGB, RGBA and Adam7 PNGs and a q75 4:2:0
// JPEG, at four sizes for the RGB PNG and the JPEG), plus the shared test photos when present.
// Every peer's pixels (or bytes) are checked against qel's once, before any timing: a
// benchmark whose two sides do not produce the same result reports an error instead.
#include <qel/qel.h>
#include <qel/qel_image.h>

#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <stb_image.h>
#include <turbojpeg.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- inputs ---------------------------------------------------------------------------

enum class PngKind { rgb, rgba, adam7 };

const char* name_of(PngKind kind)
{
    return kind == PngKind::rgb ? "rgb" : kind == PngKind::rgba ? "rgba" : "adam7";
}

void append_png_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The pixels as an 8-bit PNG of `kind`, with libpng's default compression.
Bytes encode_png(const std::vector<std::uint32_t>& pixels, int w, int h, PngKind kind)
{
    const int channels = kind == PngKind::rgba ? 4 : 3;
    Bytes rows(static_cast<std::size_t>(w) * h * channels);
    const auto* from = reinterpret_cast<const unsigned char*>(pixels.data());
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
        std::memcpy(&rows[i * channels], from + i * 4, static_cast<std::size_t>(channels));
    std::vector<png_bytep> row_pointers(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        row_pointers[static_cast<std::size_t>(y)] = &rows[static_cast<std::size_t>(y) * w * channels];

    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)))
        std::abort(); // the benchmark's own input; libpng has said why
    png_set_write_fn(png, &out, append_png_bytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 kind == PngKind::rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 kind == PngKind::adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, row_pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes encode_jpeg(const std::vector<std::uint32_t>& pixels, int w, int h)
{
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, reinterpret_cast<const unsigned char*>(pixels.data()), w, 0, h, TJPF_RGBX, &jpeg, &size,
                    TJSAMP_420, 75, TJFLAG_ACCURATEDCT) != 0)
        std::abort();
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// One image in the forms the benchmarks read, each made on first use.
struct Image {
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels; // R, G, B, 255
    std::string stem;                  // where its files go, less the ending
    std::map<PngKind, Bytes> png;
    std::string jpeg_path;
};

Image& image(int w, int h)
{
    static std::map<std::pair<int, int>, std::unique_ptr<Image>> made;
    std::unique_ptr<Image>& slot = made[{w, h}];
    if (!slot) {
        slot = std::make_unique<Image>();
        slot->w = w;
        slot->h = h;
        slot->pixels = qelbench::photo_like(w, h);
        slot->stem = qelbench::scratch_dir() + "/photo-" + std::to_string(w) + "x" + std::to_string(h);
    }
    return *slot;
}

std::string png_path(int w, int h, PngKind kind)
{
    return image(w, h).stem + "-" + name_of(kind) + ".png";
}

// The PNG in memory; its file is written beside it.
const Bytes& png(int w, int h, PngKind kind)
{
    Image& im = image(w, h);
    auto found = im.png.find(kind);
    if (found == im.png.end()) {
        found = im.png.emplace(kind, encode_png(im.pixels, w, h, kind)).first;
        qelbench::write_file(png_path(w, h, kind), found->second);
    }
    return found->second;
}

const std::string& jpeg_path(int w, int h)
{
    Image& im = image(w, h);
    if (im.jpeg_path.empty()) {
        im.jpeg_path = im.stem + ".jpg";
        qelbench::write_file(im.jpeg_path, encode_jpeg(im.pixels, w, h));
    }
    return im.jpeg_path;
}

std::string photo_path(const std::string& name)
{
    return std::string(QEL_TESTDATA) + "/photos/" + name;
}

// A shared test photo, or null when the test data is not on this machine.
const Bytes* photo(const std::string& name)
{
    static std::map<std::string, Bytes> read;
    auto found = read.find(name);
    if (found == read.end()) {
        const std::string path = photo_path(name);
        Bytes bytes;
        if (std::filesystem::exists(path))
            bytes = qelbench::read_file(path);
        found = read.emplace(name, std::move(bytes)).first;
    }
    return found->second.empty() ? nullptr : &found->second;
}

// ---- the peers, as a client of each would call it -------------------------------------

// RGBA8 pixels in fresh memory from malloc (the caller frees them), or null.
unsigned char* spng_load(const Bytes& png, std::size_t* out_size)
{
    spng_ctx* ctx = spng_ctx_new(0);
    unsigned char* out = nullptr;
    std::size_t size = 0;
    if (ctx != nullptr && spng_set_png_buffer(ctx, png.data(), png.size()) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        out = static_cast<unsigned char*>(std::malloc(size));
        if (out != nullptr && spng_decode_image(ctx, out, size, SPNG_FMT_RGBA8, 0) != 0) {
            std::free(out);
            out = nullptr;
        }
    }
    spng_ctx_free(ctx);
    *out_size = size;
    return out;
}

// RGBX pixels of the JPEG file at `path` in fresh memory from malloc, or null.
unsigned char* turbo_load(tjhandle tj, const std::string& path, int* w, int* h)
{
    const Bytes jpeg = qelbench::read_file(path);
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), w, h, &subsampling, &colourspace) != 0)
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(*w) * *h * 4));
    if (out != nullptr && tjDecompress2(tj, jpeg.data(), jpeg.size(), out, *w, 0, *h, TJPF_RGBX, 0) != 0) {
        std::free(out);
        out = nullptr;
    }
    return out;
}

// The libpng calls of a default RGBA encode; false when libpng reported an error.
bool libpng_write(png_structp png, png_infop info, std::FILE* file, png_bytepp rows, int w, int h)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// libpng's default encode of R, G, B, A pixels straight from the caller's rows: what
// saveImage's PNG output is specified to be.
bool libpng_save(const std::string& path, const std::uint32_t* pixels, int w, int h)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[static_cast<std::size_t>(y)] =
            reinterpret_cast<png_bytep>(const_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(y) * w));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = png != nullptr && info != nullptr && libpng_write(png, info, file, rows.data(), w, h);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

bool turbo_save(tjhandle tj, const std::string& path, const std::uint32_t* pixels, int w, int h)
{
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Accurate DCT: libjpeg's default, so that both sides do the same arithmetic.
    if (tjCompress2(tj, reinterpret_cast<const unsigned char*>(pixels), w, 0, h, TJPF_RGBX, &jpeg, &size, TJSAMP_420,
                    75, TJFLAG_ACCURATEDCT) != 0)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(jpeg, 1, size, file) == size;
    if (file != nullptr)
        ok = std::fclose(file) == 0 && ok;
    tjFree(jpeg);
    return ok;
}

// A surface holding `pixels`, without a copy; the record does not own them.
qel::video::Surface lend(const std::vector<std::uint32_t>& pixels, int w, int h)
{
    qel::video::Surface s;
    s.owns_buffer = 0;
    s.buffer = const_cast<std::uint32_t*>(pixels.data());
    s.width = w;
    s.height = h;
    s.bytes_per_pixel = 4;
    return s;
}

bool same_pixels(const qel::video::Surface& s, const unsigned char* peer, int w, int h)
{
    return s.width == w && s.height == h && peer != nullptr &&
           std::memcmp(s.buffer, peer, static_cast<std::size_t>(w) * h * 4) == 0;
}

// ---- the checks that both sides do the same job -----------------------------------------

// Empty when qel's decode of the PNG equals the peers'; otherwise what differs.
std::string check_png(const Bytes& png)
{
    static std::map<const Bytes*, std::string> checked;
    auto found = checked.find(&png);
    if (found != checked.end())
        return found->second;
    std::string problem;
    qel::video::Surface s;
    if (s.loadImage(png.data(), static_cast<unsigned>(png.size())) != 1) {
        problem = "qel cannot load the PNG";
    } else {
        std::size_t size = 0;
        unsigned char* spng = spng_load(png, &size);
        if (size != static_cast<std::size_t>(s.width) * s.height * 4 || !same_pixels(s, spng, s.width, s.height))
            problem = "libspng's pixels differ from qel's";
        std::free(spng);
        int w = 0, h = 0, n = 0;
        unsigned char* stb = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
        if (problem.empty() && !same_pixels(s, stb, w, h))
            problem = "stb_image's pixels differ from qel's";
        stbi_image_free(stb);
    }
    return checked[&png] = problem;
}

std::string check_jpeg(const std::string& path)
{
    static std::map<std::string, std::string> checked;
    auto found = checked.find(path);
    if (found != checked.end())
        return found->second;
    std::string problem;
    qel::video::Surface s;
    if (s.loadImage(path) != 1) {
        problem = "qel cannot load the JPEG";
    } else {
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0;
        unsigned char* turbo = turbo_load(tj, path, &w, &h);
        if (!same_pixels(s, turbo, w, h))
            problem = "TurboJPEG's pixels differ from qel's";
        std::free(turbo);
        tjDestroy(tj);
    }
    return checked[path] = problem;
}

// ---- the benchmarks ---------------------------------------------------------------------

// Throughput in pixels, and in bytes of R, G, B, A pixels.
void set_rate(benchmark::State& state, std::size_t pixels)
{
    const double all = static_cast<double>(state.iterations()) * static_cast<double>(pixels);
    state.SetBytesProcessed(static_cast<std::int64_t>(all * 4));
    state.counters["Mpixel/s"] = benchmark::Counter(all / 1e6, benchmark::Counter::kIsRate);
}

void set_rate(benchmark::State& state, int w, int h)
{
    set_rate(state, static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
}

void png_qel_memory(benchmark::State& state, const Bytes& png)
{
    if (const std::string problem = check_png(png); !problem.empty())
        return state.SkipWithError(problem.c_str());
    int w = 0, h = 0;
    for (auto _ : state) {
        qel::video::Surface s;
        if (s.loadImage(png.data(), static_cast<unsigned>(png.size())) != 1)
            return state.SkipWithError("loadImage failed");
        w = s.width;
        h = s.height;
        benchmark::DoNotOptimize(s.buffer);
    }
    set_rate(state, w, h);
}

// loadImage from a file: the qel side of the PNG-file and JPEG benchmarks. `problem`, when
// not empty, is why the input cannot be timed.
void qel_load_file(benchmark::State& state, const std::string& problem, const std::string& path)
{
    if (!problem.empty())
        return state.SkipWithError(problem.c_str());
    int w = 0, h = 0;
    for (auto _ : state) {
        qel::video::Surface s;
        if (s.loadImage(path) != 1)
            return state.SkipWithError("loadImage failed");
        w = s.width;
        h = s.height;
        benchmark::DoNotOptimize(s.buffer);
    }
    set_rate(state, w, h);
}

void png_qel_file(benchmark::State& state, const Bytes& png, const std::string& path)
{
    qel_load_file(state, check_png(png), path);
}

void png_spng(benchmark::State& state, const Bytes& png)
{
    if (const std::string problem = check_png(png); !problem.empty())
        return state.SkipWithError(problem.c_str());
    std::size_t size = 0;
    for (auto _ : state) {
        unsigned char* pixels = spng_load(png, &size);
        if (pixels == nullptr)
            return state.SkipWithError("libspng failed");
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    set_rate(state, size / 4);
}

void png_stb(benchmark::State& state, const Bytes& png)
{
    if (const std::string problem = check_png(png); !problem.empty())
        return state.SkipWithError(problem.c_str());
    int w = 0, h = 0, n = 0;
    for (auto _ : state) {
        unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
        if (pixels == nullptr)
            return state.SkipWithError("stb_image failed");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    set_rate(state, w, h);
}

void jpeg_qel(benchmark::State& state, const std::string& path)
{
    qel_load_file(state, check_jpeg(path), path);
}

void jpeg_turbo(benchmark::State& state, const std::string& path)
{
    if (const std::string problem = check_jpeg(path); !problem.empty())
        return state.SkipWithError(problem.c_str());
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0;
    for (auto _ : state) {
        unsigned char* pixels = turbo_load(tj, path, &w, &h);
        if (pixels == nullptr) {
            state.SkipWithError("TurboJPEG failed");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    tjDestroy(tj);
    set_rate(state, w, h);
}

std::string save_path(const char* what)
{
    return qelbench::scratch_dir() + "/saved-" + what;
}

void png_save_qel(benchmark::State& state, const Image& im)
{
    qel::video::Surface s = lend(im.pixels, im.w, im.h);
    const std::string path = save_path("qel.png");
    static std::map<const Image*, bool> checked;
    if (checked.count(&im) == 0) {
        const std::string peer = save_path("libpng-check.png");
        s.saveImage(path);
        checked[&im] =
            libpng_save(peer, im.pixels.data(), im.w, im.h) && qelbench::read_file(path) == qelbench::read_file(peer);
    }
    if (!checked[&im])
        return state.SkipWithError("qel's PNG differs from libpng's default encode");
    for (auto _ : state)
        s.saveImage(path);
    set_rate(state, im.w, im.h);
}

void png_save_libpng(benchmark::State& state, const Image& im)
{
    const std::string path = save_path("libpng.png");
    for (auto _ : state)
        if (!libpng_save(path, im.pixels.data(), im.w, im.h))
            return state.SkipWithError("libpng failed");
    set_rate(state, im.w, im.h);
}

void jpeg_save_qel(benchmark::State& state, const Image& im)
{
    qel::video::Surface s = lend(im.pixels, im.w, im.h);
    const std::string path = save_path("qel.jpg");
    for (auto _ : state)
        s.saveImage(path);
    set_rate(state, im.w, im.h);
    // The same encoder settings give the same bytes; say so beside the figures.
    static std::map<const Image*, bool> checked;
    if (checked.count(&im) == 0) {
        tjhandle tj = tjInitCompress();
        const std::string peer = save_path("turbo-check.jpg");
        const bool ok = turbo_save(tj, peer, im.pixels.data(), im.w, im.h) &&
                        qelbench::read_file(path) == qelbench::read_file(peer);
        tjDestroy(tj);
        checked[&im] = ok;
    }
    state.counters["same_bytes"] = checked[&im];
}

void jpeg_save_turbo(benchmark::State& state, const Image& im)
{
    tjhandle tj = tjInitCompress();
    const std::string path = save_path("turbo.jpg");
    for (auto _ : state)
        if (!turbo_save(tj, path, im.pixels.data(), im.w, im.h)) {
            state.SkipWithError("TurboJPEG failed");
            break;
        }
    tjDestroy(tj);
    set_rate(state, im.w, im.h);
}

// ---- qel::image::save and saveAsync ---------------------------------------------------------

// Empty when the PNG at `path` decodes (libspng) to exactly the image's pixels.
std::string check_saved_png(const std::string& path, const Image& im)
{
    std::size_t size = 0;
    unsigned char* pixels = spng_load(qelbench::read_file(path), &size);
    const bool same =
        pixels != nullptr && size == im.pixels.size() * 4 && std::memcmp(pixels, im.pixels.data(), size) == 0;
    std::free(pixels);
    return same ? std::string() : "the saved PNG does not decode to the image's pixels";
}

// save() with zlib level 1; the file's size goes beside the time as a counter.
void png_save_fast(benchmark::State& state, const Image& im)
{
    const qel::video::Surface s = lend(im.pixels, im.w, im.h);
    const std::string path = save_path("fast.png");
    std::string error;
    if (!qel::image::save(s, path, {90, 1}, &error))
        return state.SkipWithError(error.c_str());
    if (const std::string problem = check_saved_png(path, im); !problem.empty())
        return state.SkipWithError(problem.c_str());
    for (auto _ : state)
        if (!qel::image::save(s, path, {90, 1}, &error))
            return state.SkipWithError(error.c_str());
    set_rate(state, im.w, im.h);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

// libpng's defaults, as a client that calls libpng itself writes the frame.
void png_save_default(benchmark::State& state, const Image& im)
{
    const std::string path = save_path("default.png");
    for (auto _ : state)
        if (!libpng_save(path, im.pixels.data(), im.w, im.h))
            return state.SkipWithError("libpng failed");
    set_rate(state, im.w, im.h);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

// A game's frame, drawn again before each timed step (outside the timing): both the async
// save and the memcpy it is compared with start from a frame that was just written.
struct Frame {
    explicit Frame(const Image& image) : im(image), pixels(image.pixels.size()) {}
    void draw() { std::memcpy(pixels.data(), im.pixels.data(), pixels.size() * 4); }
    const Image& im;
    std::vector<std::uint32_t> pixels;
};

// The time saveAsync keeps the calling thread (manual time); each save is waited for
// outside the timing, so that the next starts on an idle worker.
void png_save_async_main(benchmark::State& state, const Image& im)
{
    Frame frame(im);
    const qel::video::Surface s = lend(frame.pixels, im.w, im.h);
    const std::string path = save_path("async.png");
    for (auto _ : state) {
        frame.draw();
        const auto start = std::chrono::steady_clock::now();
        std::future<qel::image::SaveResult> done = qel::image::saveAsync(s, path, {90, 1});
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        const qel::image::SaveResult result = done.get();
        if (!result.ok)
            return state.SkipWithError(result.error.c_str());
    }
    if (const std::string problem = check_saved_png(path, im); !problem.empty())
        return state.SkipWithError(problem.c_str());
    set_rate(state, im.w, im.h);
}

// The frame copied once into memory that is already the process's.
void frame_memcpy(benchmark::State& state, const Image& im)
{
    Frame frame(im);
    std::vector<std::uint32_t> copy(im.pixels.size());
    for (auto _ : state) {
        frame.draw();
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), frame.pixels.data(), copy.size() * 4);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    set_rate(state, im.w, im.h);
}

// ---- registration -----------------------------------------------------------------------

template <typename F>
void add(const std::string& name, F body)
{
    benchmark::RegisterBenchmark(name.c_str(), body)->Unit(benchmark::kMillisecond);
}

std::string size_suffix(int w, int h)
{
    return "/" + std::to_string(w) + "/" + std::to_string(h);
}

const int registered = [] {
    const int sizes[][2] = {{1920, 1080}, {640, 480}, {1280, 720}, {3840, 2160}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const bool full = w == 1920; // every form at 1080p; RGB PNG and JPEG for the scale
        for (PngKind kind : {PngKind::rgb, PngKind::rgba, PngKind::adam7}) {
            if (!full && kind != PngKind::rgb)
                continue;
            const std::string suffix = std::string("/") + name_of(kind) + size_suffix(w, h);
            add("BM_png_load_qel" + suffix, [=](benchmark::State& st) { png_qel_memory(st, png(w, h, kind)); });
            add("BM_png_load_spng" + suffix, [=](benchmark::State& st) { png_spng(st, png(w, h, kind)); });
            add("BM_png_load_stb" + suffix, [=](benchmark::State& st) { png_stb(st, png(w, h, kind)); });
            if (full)
                add("BM_png_load_qel_file" + suffix,
                    [=](benchmark::State& st) { png_qel_file(st, png(w, h, kind), png_path(w, h, kind)); });
        }
        add("BM_jpeg_load_qel" + size_suffix(w, h), [=](benchmark::State& st) { jpeg_qel(st, jpeg_path(w, h)); });
        add("BM_jpeg_load_turbo" + size_suffix(w, h), [=](benchmark::State& st) { jpeg_turbo(st, jpeg_path(w, h)); });
        if (full) {
            add("BM_png_save_qel" + size_suffix(w, h), [=](benchmark::State& st) { png_save_qel(st, image(w, h)); });
            add("BM_png_save_libpng" + size_suffix(w, h),
                [=](benchmark::State& st) { png_save_libpng(st, image(w, h)); });
            add("BM_jpeg_save_qel" + size_suffix(w, h), [=](benchmark::State& st) { jpeg_save_qel(st, image(w, h)); });
            add("BM_jpeg_save_turbo" + size_suffix(w, h),
                [=](benchmark::State& st) { jpeg_save_turbo(st, image(w, h)); });
            add("BM_png_save_fast" + size_suffix(w, h), [=](benchmark::State& st) { png_save_fast(st, image(w, h)); });
            add("BM_png_save_default" + size_suffix(w, h),
                [=](benchmark::State& st) { png_save_default(st, image(w, h)); });
            // A fixed count: every save waits for a level-1 encode of the frame (~0.1 s).
            benchmark::RegisterBenchmark(("BM_png_save_async_main" + size_suffix(w, h)).c_str(),
                                         [=](benchmark::State& st) { png_save_async_main(st, image(w, h)); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(16);
            benchmark::RegisterBenchmark(("BM_frame_memcpy" + size_suffix(w, h)).c_str(),
                                         [=](benchmark::State& st) { frame_memcpy(st, image(w, h)); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
    }
    // Real photographs, when the shared test data is there.
    const auto with_photo = [](const std::string& name, void (*body)(benchmark::State&, const Bytes&)) {
        return [name, body](benchmark::State& st) {
            if (photo(name) == nullptr)
                return st.SkipWithError("test photos not found");
            body(st, *photo(name));
        };
    };
    for (const std::string name : {"coffee.png", "chelsea.png"}) {
        add("BM_png_load_qel/" + name, with_photo(name, png_qel_memory));
        add("BM_png_load_spng/" + name, with_photo(name, png_spng));
        add("BM_png_load_stb/" + name, with_photo(name, png_stb));
    }
    const std::string jpeg = "retina.jpg";
    add("BM_jpeg_load_qel/" + jpeg,
        with_photo(jpeg, [](benchmark::State& st, const Bytes&) { jpeg_qel(st, photo_path("retina.jpg")); }));
    add("BM_jpeg_load_turbo/" + jpeg,
        with_photo(jpeg, [](benchmark::State& st, const Bytes&) { jpeg_turbo(st, photo_path("retina.jpg")); }));
    return 0;
}();

} // namespace
