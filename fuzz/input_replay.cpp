// input_replay.cpp - the input layer's recording reader (startReplay) on arbitrary bytes,
// and the replay of what it accepts.
//
// Each input is tried twice: as it is, and with the checksum of its last line made right
// (when that line looks like an end line), so that the fuzzer gets past the checksum into
// the rest of the reader. A refused file must leave no replay running. An accepted one
// must be a recording: it starts with the version line, then the mouse and modifier lines
// whose values the layer now answers, and its lines between "events" and the end line are
// the events, each starting with its frame. Replayed under SDL's dummy video driver and
// drained with procEvent frame by frame, exactly the events of each frame must arrive in
// it (but the standard layout's events, which only poll hands out), and the replay must end
// at the frame boundary after its last recorded frame.
// AddressSanitizer sees any read outside the file's bytes.
#include "harness.h"

#include <qel/qel_event.h>
#include <qel/qel_input.h>
#include <qel/qel_system.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Frames replayed at most: a tiny file can declare two billion empty frames.
constexpr long kMaxFrames = 512;

std::uint32_t crc32_bitwise(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The input with the last 8 characters before its final line feed replaced by the
// checksum of everything before its last line, when that line starts with "end ".
bool with_checksum(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
{
    if (size < 14 || data[size - 1] != '\n')
        return false;
    std::size_t start = size - 1;
    while (start > 0 && data[start - 1] != '\n')
        --start;
    if (size - start < 14 || std::memcmp(data + start, "end ", 4) != 0)
        return false;
    out.assign(data, data + size);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(crc32_bitwise(data, start)));
    std::memcpy(out.data() + size - 9, hex, 8);
    return true;
}

std::vector<std::string> lines_of(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == '\n') {
            lines.emplace_back(reinterpret_cast<const char*>(data) + at, i - at);
            at = i + 1;
        }
    return lines;
}

void drain_queue()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
}

void check_accepted(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> lines = lines_of(data, size);
    QEL_CHECK(lines.size() >= 7 && lines.front() == "qel-input 1");
    long x = 0, y = 0, mods = 0;
    unsigned long buttons = 0;
    QEL_CHECK(std::sscanf(lines[1].c_str(), "mouse %ld %ld %lu", &x, &y, &buttons) == 3);
    QEL_CHECK(std::sscanf(lines[2].c_str(), "mods %ld", &mods) == 1);
    QEL_CHECK(qel::input::mouseX() == x && qel::input::mouseY() == y && qel::input::mouseButtons() == buttons);
    QEL_CHECK(qel::input::modifiers() == mods);

    long frames = 0, events = 0;
    QEL_CHECK(std::sscanf(lines.back().c_str(), "end %ld %ld", &frames, &events) == 2);
    std::size_t first = 0;
    while (lines[first] != "events")
        ++first;
    ++first;
    QEL_CHECK(static_cast<long>(lines.size() - 1 - first) == events);
    std::vector<long> per_frame(kMaxFrames, 0);
    for (std::size_t i = first; i + 1 < lines.size(); ++i) {
        const long f = std::strtol(lines[i].c_str(), nullptr, 10);
        QEL_CHECK(f >= 0 && f < frames);
        // The standard layout's events are the layer's own: they never pass procEvent.
        const bool mapped = lines[i].find(" pad_mapped_") != std::string::npos;
        if (f < kMaxFrames && !mapped)
            ++per_frame[static_cast<std::size_t>(f)];
    }

    QEL_CHECK(qel::input::replaying() && qel::input::frame() == 0);
    for (long f = 0; f < frames && f < kMaxFrames; ++f) {
        QEL_CHECK(qel::input::replaying());
        long got = 0;
        qel::event::Event ev{};
        while (ev.procEvent())
            ++got;
        QEL_CHECK(got == per_frame[static_cast<std::size_t>(f)]);
        qel::input::beginFrame();
    }
    if (frames <= kMaxFrames)
        QEL_CHECK(!qel::input::replaying());
    qel::input::stopReplay();
    QEL_CHECK(!qel::input::replaying());
}

void try_file(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qelfuzz::temp_path("recording");
    qelfuzz::write_file(path, data, size);
    drain_queue();
    if (qel::input::startReplay(path))
        check_accepted(data, size);
    else
        QEL_CHECK(!qel::input::replaying());
    drain_queue();
}

qel::video::Surface* window = nullptr; // kept for the whole run

void stop_sdl()
{
    delete window;
    window = nullptr;
    qel::system::stop_system();
}

bool start_sdl()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!qel::system::init_system())
        return false;
    window = qel::system::init_surface(8, 8);
    std::atexit(stop_sdl);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = start_sdl();
    QEL_CHECK(started);
    try_file(data, size);
    std::vector<std::uint8_t> fixed;
    if (with_checksum(data, size, fixed))
        try_file(fixed.data(), fixed.size());
    return 0;
}
