// input_window.h - what the input layer's test programs share: a window under the dummy
// driver with an empty queue and the layer left idle afterwards, and recordings sealed with
// the end line a reader checks (its CRC-32 computed by zlib, not by the library).
#ifndef QEL_TEST_INPUT_WINDOW_H
#define QEL_TEST_INPUT_WINDOW_H

#include <qel/qel.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>

namespace qeltest {

// A window under the dummy driver, its queue empty; no recording or replay left running.
class InputWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qel::system::init_system()) << SDL_GetError();
        framebuffer_ = qel::system::init_surface(32, 32);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    void TearDown() override
    {
        qel::input::stopReplay();
        qel::input::stopRecording();
        delete framebuffer_;
        framebuffer_ = nullptr;
        qel::system::stop_system();
    }

    qel::video::Surface* framebuffer_ = nullptr;
};

// `body` with the end line it needs: the frame and event counts and the body's CRC-32.
inline std::string sealed(const std::string& body, long frames, long events)
{
    char end[64];
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    std::snprintf(end, sizeof end, "end %ld %ld %08lx\n", frames, events, crc);
    return body + end;
}

} // namespace qeltest

#endif
