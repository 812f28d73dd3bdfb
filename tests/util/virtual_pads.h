// virtual_pads.h - SDL2's virtual joysticks, for the pad tests on sdl12-compat.
//
// sdl12-compat runs over SDL2, which can attach virtual joysticks; once attached before
// the 1.2 joystick service starts, the 1.2 API reports them like any other device. The
// calls are looked up in the SDL2 that sdl12-compat already loaded, so that nothing here
// links SDL2; on classic SDL 1.2 there is none and load() fails. SDL2's joystick handles
// are its own, distinct from the 1.2 handles qel keeps.
#ifndef QEL_TEST_VIRTUAL_PADS_H
#define QEL_TEST_VIRTUAL_PADS_H

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "util/sdl_env.h"

namespace qeltest {

struct Sdl2Pads {
    int (*attach)(int type, int naxes, int nbuttons, int nhats) = nullptr;
    void* (*open)(int device_index) = nullptr;
    int (*set_axis)(void* joystick, int axis, Sint16 value) = nullptr;
    int (*set_hat)(void* joystick, int hat, Uint8 value) = nullptr;
    int (*set_button)(void* joystick, int button, Uint8 value) = nullptr;
    const char* (*name)(void* joystick) = nullptr;
    const char* (*error)() = nullptr;
    // For the standard layout's tests: SDL2's own view of a device, by SDL2's device index.
    struct Guid {
        Uint8 data[16];
    };
    Guid (*device_guid)(int device_index) = nullptr;
    void (*guid_string)(Guid guid, char* out, int size) = nullptr;
    const char* (*controller_name)(int device_index) = nullptr; // null when SDL2 knows no layout
    int (*num_joysticks)() = nullptr;
    Uint32 (*was_init)(Uint32 flags) = nullptr;
    int (*init_sub_system)(Uint32 flags) = nullptr;
    void (*quit_sub_system)(Uint32 flags) = nullptr;
    int (*num_mappings)() = nullptr;          // SDL2's own mapping database, line by line
    char* (*mapping_at)(int index) = nullptr; // freed with sdl_free
    void (*sdl_free)(void* memory) = nullptr;

    // True when every call was found.
    bool load();
};

constexpr int kUnknownPadType = 0;        // SDL2's SDL_JOYSTICK_TYPE_UNKNOWN: a plain joystick
constexpr int kGameControllerPadType = 1; // SDL2's SDL_JOYSTICK_TYPE_GAMECONTROLLER: one it has a layout for
constexpr Uint32 kSdl2GameControllerService = 0x2000; // SDL2's SDL_INIT_GAMECONTROLLER

// A test fixture `Window` (one that starts SDL in SetUp) with virtual pads: skipped on
// classic SDL 1.2; pads attached before the layer starts the joystick service.
template <class Window>
class VirtualPadsOn : public Window {
protected:
    void SetUp() override
    {
        if (!sdl_is_compat())
            GTEST_SKIP() << "classic SDL 1.2 has no virtual joysticks (running on " << sdl_implementation()
                         << "); this test runs on sdl12-compat";
        // Under the dummy driver no window has focus; SDL2 would drop pad input without this.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        Window::SetUp();
        ASSERT_TRUE(sdl2_.load()) << "SDL2's joystick calls not found";
    }

    // Attaches a virtual pad of SDL2's `type` and opens it in SDL2; its SDL2 device index in
    // `device`.
    void* attach_pad(int type, int axes, int buttons, int hats, int* device = nullptr)
    {
        const int index = sdl2_.attach(type, axes, buttons, hats);
        EXPECT_GE(index, 0) << sdl2_.error();
        if (device != nullptr)
            *device = index;
        void* pad = index >= 0 ? sdl2_.open(index) : nullptr;
        EXPECT_NE(pad, nullptr) << sdl2_.error();
        return pad;
    }

    Sdl2Pads sdl2_;
};

} // namespace qeltest

#endif
