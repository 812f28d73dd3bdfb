// The standard pad layout in the input layer: on sdl12-compat, SDL2's virtual joysticks (one
// SDL2 has a layout for, one it has not, mapped by a line the test adds), read by name,
// through poll and procEvent, with mapping lines added, refused and taken from the
// environment; on both SDL 1.2s, recordings of mapped events replayed with no pad there.
#include <qel/qel.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_pads.h"
#include "util/capture.h"
#include "util/input_window.h"
#include "util/sdl_env.h"
#include "util/temp_dir.h"
#include "util/virtual_pads.h"

namespace {

using namespace qel::input;

std::string str(const InputEvent& e)
{
    std::ostringstream out;
    out << kindName(e.kind) << " pad " << e.pad;
    if (e.kind == Kind::pad_mapped_axis || e.kind == Kind::pad_axis || e.kind == Kind::pad_hat)
        out << " axis " << e.axis << " value " << e.value;
    else
        out << " button " << e.button;
    return out.str();
}

std::vector<std::string> drain()
{
    std::vector<std::string> out;
    InputEvent e;
    while (poll(e))
        out.push_back(str(e));
    return out;
}

std::vector<std::string> only_mapped(const std::vector<std::string>& events)
{
    std::vector<std::string> out;
    for (const std::string& e : events)
        if (e.rfind("pad_mapped_", 0) == 0)
            out.push_back(e);
    return out;
}

std::string mapped_down(int pad, PadButton b)
{
    return "pad_mapped_down pad " + std::to_string(pad) + " button " + std::to_string(static_cast<int>(b));
}
std::string mapped_up(int pad, PadButton b)
{
    return "pad_mapped_up pad " + std::to_string(pad) + " button " + std::to_string(static_cast<int>(b));
}
std::string mapped_axis(int pad, PadAxis a, int value)
{
    return "pad_mapped_axis pad " + std::to_string(pad) + " axis " + std::to_string(static_cast<int>(a)) + " value " +
           std::to_string(value);
}

// The value a game should see for a normalised input `n` (-1..1 or 0..1) with dead zone
// `zone`, x 32767: written out here from the documented rule.
int expect_scaled(double n, double zone)
{
    const double size = std::fabs(n);
    const double out = size <= zone ? 0.0 : std::min(1.0, (size - zone) / (1.0 - zone));
    return static_cast<int>(std::lround((n < 0 ? -out : out) * 32767.0));
}

double stick(int raw)
{
    return raw >= 0 ? raw / 32767.0 : raw / 32768.0;
}

class Pads : public qeltest::InputWindow {
protected:
    // The layer's settings are the process's: each case starts from the defaults, also when
    // the program runs whole.
    void SetUp() override
    {
        qel::input::detail::forget_added_mappings();
        setPadDeadZone(0.1f);
        InputWindow::SetUp();
    }

    qeltest::TempDir dir_{"qel-pads-test"};
    bool service_ = false;
};

class VirtualPads : public qeltest::VirtualPadsOn<Pads> {
protected:
    void TearDown() override
    {
        if (service_)
            sdl2_.quit_sub_system(qeltest::kSdl2GameControllerService);
        VirtualPadsOn::TearDown();
    }

    // SDL2's game controller service, which its own answers about layouts need; stopped
    // after the test (the layer starts and stops it by itself).
    void start_sdl2_service()
    {
        if (!service_)
            service_ = sdl2_.init_sub_system(qeltest::kSdl2GameControllerService) == 0;
        ASSERT_TRUE(service_) << sdl2_.error();
    }

    void* attach(int type, int axes, int buttons, int hats, int* device = nullptr)
    {
        return attach_pad(type, axes, buttons, hats, device);
    }

    // SDL2's GUID of device `index`, as its own SDL_JoystickGetGUIDString writes it.
    std::string sdl2_guid(int index)
    {
        char text[64] = {};
        sdl2_.guid_string(sdl2_.device_guid(index), text, sizeof text);
        return text;
    }
};

// A pad SDL2 knows the layout of (its virtual game controller: a:b0, b:b1, x:b2, y:b3, back,
// guide, start, the stick presses, shoulders, d-pad b4..b14; sticks a0..a3, triggers a4, a5).
TEST_F(VirtualPads, AKnownPadReadsByName)
{
    int device = -1;
    void* pad = attach(qeltest::kGameControllerPadType, 6, 15, 0, &device);
    ASSERT_NE(pad, nullptr);
    ASSERT_EQ(padCount(), 1);
    ASSERT_TRUE(padMapped(0));
    EXPECT_EQ(sdl2_.was_init(qeltest::kSdl2GameControllerService), 0u)
        << "the layer leaves no SDL2 service running that SDL 1.2's shutdown would not stop";
    start_sdl2_service();
    const char* sdl2_name = sdl2_.controller_name(device);
    ASSERT_NE(sdl2_name, nullptr) << "SDL2 knows no layout for its own virtual game controller";
    EXPECT_EQ(padMappingName(0), sdl2_name);
    EXPECT_EQ(padGuid(0), sdl2_guid(device));
    drain();
    EXPECT_DOUBLE_EQ(padDeadZone(), 0.1f);

    beginFrame();
    sdl2_.set_button(pad, 0, 1);  // a: south
    sdl2_.set_button(pad, 12, 1); // dpdown
    const std::vector<std::string> got = drain();
    EXPECT_EQ(only_mapped(got),
              (std::vector<std::string>{mapped_down(0, PadButton::south), mapped_down(0, PadButton::dpad_down)}));
    // Each mapped event comes right after the raw one that caused it.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "pad_button_down pad 0 button 0");
    EXPECT_EQ(got[2], "pad_button_down pad 0 button 12");
    EXPECT_TRUE(padButtonHeld(0, PadButton::south));
    EXPECT_TRUE(padButtonPressed(0, PadButton::south));
    EXPECT_FALSE(padButtonReleased(0, PadButton::south));
    EXPECT_FALSE(padButtonHeld(0, PadButton::east));
    EXPECT_TRUE(padButtonHeld(0, PadButton::dpad_down));
    beginFrame();
    EXPECT_TRUE(padButtonHeld(0, PadButton::south));
    EXPECT_FALSE(padButtonPressed(0, PadButton::south));
    sdl2_.set_button(pad, 0, 0);
    sdl2_.set_button(pad, 3, 1); // y: north
    EXPECT_EQ(only_mapped(drain()),
              (std::vector<std::string>{mapped_up(0, PadButton::south), mapped_down(0, PadButton::north)}));
    EXPECT_FALSE(padButtonHeld(0, PadButton::south));
    EXPECT_TRUE(padButtonReleased(0, PadButton::south));
    EXPECT_TRUE(padButtonHeld(0, PadButton::north));

    // Sticks: -1..1 after the dead zone; a value inside it reads 0 and sends nothing.
    sdl2_.set_axis(pad, 0, 20000);
    sdl2_.set_axis(pad, 1, -32768);
    sdl2_.set_axis(pad, 3, 2000);
    EXPECT_EQ(only_mapped(drain()),
              (std::vector<std::string>{mapped_axis(0, PadAxis::left_x, expect_scaled(stick(20000), 0.1)),
                                        mapped_axis(0, PadAxis::left_y, -32767)}));
    EXPECT_NEAR(padAxisValue(0, PadAxis::left_x), expect_scaled(stick(20000), 0.1) / 32767.0, 1e-6);
    EXPECT_FLOAT_EQ(padAxisValue(0, PadAxis::left_y), -1.0f);
    EXPECT_FLOAT_EQ(padAxisValue(0, PadAxis::right_y), 0.0f);
    // Triggers: the whole raw range is 0..1.
    sdl2_.set_axis(pad, 4, 32767);
    sdl2_.set_axis(pad, 5, 0);
    drain();
    EXPECT_FLOAT_EQ(padAxisValue(0, PadAxis::left_trigger), 1.0f);
    EXPECT_NEAR(padAxisValue(0, PadAxis::right_trigger), expect_scaled((0 + 32768) / 65535.0, 0.1) / 32767.0, 1e-4);

    // A new dead zone applies at once, with events for what it changes.
    setPadDeadZone(0.7f);
    std::vector<std::string> after = drain();
    EXPECT_NE(std::find(after.begin(), after.end(), mapped_axis(0, PadAxis::left_x, 0)), after.end());
    EXPECT_FLOAT_EQ(padAxisValue(0, PadAxis::left_x), 0.0f);
    setPadDeadZone(5.0f);
    EXPECT_FLOAT_EQ(padDeadZone(), 0.9f);
    setPadDeadZone(-1.0f);
    EXPECT_FLOAT_EQ(padDeadZone(), 0.0f);
    drain();
    EXPECT_NEAR(padAxisValue(0, PadAxis::left_x), stick(20000), 1e-4);

    // Names of pads that do not exist answer nothing.
    EXPECT_FALSE(padMapped(1));
    EXPECT_EQ(padMappingName(-1), "");
    EXPECT_FALSE(padButtonHeld(7, PadButton::south));
    EXPECT_FLOAT_EQ(padAxisValue(1, PadAxis::left_x), 0.0f);
    EXPECT_FALSE(padButtonHeld(0, static_cast<PadButton>(99)));
    EXPECT_FLOAT_EQ(padAxisValue(0, static_cast<PadAxis>(-1)), 0.0f);
}

// A pad SDL2 has no layout for: unmapped, raw calls only, until a line for its GUID comes.
TEST_F(VirtualPads, AnUnknownPadIsMappedByAnAddedLine)
{
    int device = -1;
    void* pad = attach(qeltest::kUnknownPadType, 3, 4, 1, &device);
    ASSERT_NE(pad, nullptr);
    ASSERT_EQ(padCount(), 1);
    EXPECT_FALSE(padMapped(0));
    EXPECT_EQ(padMappingName(0), "");
    const std::string guid = sdl2_guid(device);
    ASSERT_EQ(padGuid(0), guid);
    drain();
    sdl2_.set_button(pad, 1, 1);
    EXPECT_EQ(only_mapped(drain()), std::vector<std::string>{}) << "no layout, no mapped events";
    EXPECT_TRUE(padButton(0, 1));
    EXPECT_FALSE(padButtonHeld(0, PadButton::south));

    {
        // Names button 9 of a pad with 4: refused, nothing changes.
        int taken = 0;
        const std::string err =
            qeltest::capture_stderr([&] { taken = addPadMappings(guid + ",Too Many Buttons,a:b9,"); });
        EXPECT_EQ(taken, -1);
        EXPECT_NE(err.find("button 9"), std::string::npos) << err;
        EXPECT_NE(err.find("line 1"), std::string::npos) << err;
    }
    EXPECT_FALSE(padMapped(0));

    // A line without the name checksum (bytes 2-3) finds the pad too...
    const std::string no_checksum = guid.substr(0, 4) + "0000" + guid.substr(8);
    ASSERT_NE(no_checksum, guid) << "SDL2's virtual pads carry a checksum";
    EXPECT_EQ(addPadMappings(no_checksum + ",Without Checksum,a:b0,"), 1);
    EXPECT_EQ(padMappingName(0), "Without Checksum");
    EXPECT_EQ(only_mapped(drain()), std::vector<std::string>{});
    // ...but one for its exact GUID wins. b1 is held already: taking the line says so at once.
    const std::string line = guid + ",Test Pad,a:b1,b:b0,leftx:a2~,lefty:a0,lefttrigger:+a1,dpup:h0.1,dpleft:h0.8,";
    EXPECT_EQ(addPadMappings("# a comment\n\n" + line + "\r\n"), 1);
    EXPECT_TRUE(padMapped(0));
    EXPECT_EQ(padMappingName(0), "Test Pad");
    EXPECT_EQ(only_mapped(drain()), std::vector<std::string>{mapped_down(0, PadButton::south)});
    EXPECT_TRUE(padButtonHeld(0, PadButton::south));

    sdl2_.set_button(pad, 0, 1);
    sdl2_.set_hat(pad, 0, SDL_HAT_LEFTUP);
    sdl2_.set_axis(pad, 2, 32767);                       // inverted: left
    sdl2_.set_axis(pad, 1, -30000);                      // the negative half: no trigger
    std::vector<std::string> got = only_mapped(drain()); // in the order SDL2 sends the raw events
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got,
              (std::vector<std::string>{mapped_axis(0, PadAxis::left_x, -32767), mapped_down(0, PadButton::east),
                                        mapped_down(0, PadButton::dpad_up), mapped_down(0, PadButton::dpad_left)}));
    sdl2_.set_axis(pad, 1, 16384);
    EXPECT_EQ(only_mapped(drain()),
              std::vector<std::string>{mapped_axis(0, PadAxis::left_trigger, expect_scaled(stick(16384), 0.1))});

    // A line for another GUID is taken and leaves this pad alone; a broken one is refused.
    EXPECT_EQ(addPadMappings("0300000000000000000000000000dead,Other,a:b3,\n" + guid.substr(1) + ",Bad,a:b0,"), 1);
    EXPECT_EQ(padMappingName(0), "Test Pad");
    // A later line for the same GUID replaces the mapping at once.
    EXPECT_EQ(addPadMappings(guid + ",Second,a:b0,"), 1);
    EXPECT_EQ(padMappingName(0), "Second");
    EXPECT_TRUE(padButtonHeld(0, PadButton::south));
    EXPECT_FALSE(padButtonHeld(0, PadButton::east)) << "the old mapping's buttons are gone";
}

// SDL_GAMECONTROLLERCONFIG is read when the pads are opened; a file of lines works the same,
// and an added line wins over SDL2's own layout.
TEST_F(VirtualPads, MappingsFromTheEnvironmentAndFromAFile)
{
    int first = -1, second = -1;
    void* a = attach(qeltest::kUnknownPadType, 2, 2, 0, &first);
    void* b = attach(qeltest::kGameControllerPadType, 6, 15, 0, &second);
    ASSERT_TRUE(a && b);
    const std::string guid_a = sdl2_guid(first), guid_b = sdl2_guid(second);
    ASSERT_NE(guid_a, guid_b);
    setenv("SDL_GAMECONTROLLERCONFIG", (guid_a + ",From The Environment,a:b1,leftx:a1,").c_str(), 1);
    ASSERT_EQ(padCount(), 2);
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    start_sdl2_service();
    EXPECT_EQ(padMappingName(0), "From The Environment");
    EXPECT_EQ(padMappingName(1), sdl2_.controller_name(second));

    const std::string file = dir_.file("mappings.txt");
    std::ofstream(file) << "# qel test mappings\n"
                        << guid_b << ",From A File,a:b2,b:b0,platform:Linux,\n"
                        << guid_b << ",Elsewhere,a:b0,platform:Windows,\n"
                        << "not a line\n";
    {
        int taken = 0;
        const std::string err = qeltest::capture_stderr([&] { taken = addPadMappingsFromFile(file); });
        EXPECT_EQ(taken, 1);
        EXPECT_NE(err.find("line 4"), std::string::npos) << err;
        EXPECT_NE(err.find(file), std::string::npos) << err;
    }
    EXPECT_EQ(padMappingName(1), "From A File");
    drain();
    sdl2_.set_button(b, 2, 1);
    sdl2_.set_button(a, 1, 1);
    std::vector<std::string> got = only_mapped(drain());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{mapped_down(0, PadButton::south), mapped_down(1, PadButton::south)}));
    int missing = 0;
    qeltest::capture_stderr([&] { missing = addPadMappingsFromFile(dir_.file("missing.txt")); });
    EXPECT_EQ(missing, -1);
}

// procEvent clients see the layout's state too (the events are poll's).
TEST_F(VirtualPads, ProcEventDrainingKeepsTheLayout)
{
    void* pad = attach(qeltest::kGameControllerPadType, 6, 15, 0);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(padMapped(0));
    sdl2_.set_button(pad, 9, 1); // leftshoulder
    qel::event::Event ev{};
    while (ev.procEvent()) {
    }
    EXPECT_TRUE(padButtonHeld(0, PadButton::left_shoulder));
    EXPECT_TRUE(padButtonPressed(0, PadButton::left_shoulder));
}

// A pad session recorded and replayed: the mapped events and state come back with no pad.
TEST_F(VirtualPads, ARecordingCarriesTheMappedEvents)
{
    void* pad = attach(qeltest::kGameControllerPadType, 6, 15, 0);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(padMapped(0));
    sdl2_.set_button(pad, 1, 1); // east held at the start
    drain();
    const std::string file = dir_.file("pads.rec");
    ASSERT_TRUE(startRecording(file));
    std::vector<std::vector<std::string>> live;
    sdl2_.set_button(pad, 0, 1);
    live.push_back(drain());
    beginFrame();
    sdl2_.set_button(pad, 0, 0);
    sdl2_.set_axis(pad, 2, -25000);
    live.push_back(drain());
    beginFrame();
    stopRecording();
    ASSERT_FALSE(only_mapped(live[0]).empty());

    sdl2_.set_button(pad, 1, 0); // the real pad changes: the replay must not see it
    drain();
    ASSERT_TRUE(startReplay(file));
    EXPECT_TRUE(padMapped(0));
    start_sdl2_service();
    EXPECT_EQ(padMappingName(0), sdl2_.controller_name(0));
    EXPECT_TRUE(padButtonHeld(0, PadButton::east)) << "the state at the start";
    EXPECT_EQ(drain(), live[0]);
    EXPECT_TRUE(padButtonPressed(0, PadButton::south));
    beginFrame();
    EXPECT_EQ(drain(), live[1]);
    EXPECT_TRUE(padButtonReleased(0, PadButton::south));
    EXPECT_NEAR(padAxisValue(0, PadAxis::right_x), expect_scaled(stick(-25000), 0.1) / 32767.0, 1e-6);
    beginFrame();
    EXPECT_EQ(drain(), std::vector<std::string>{});
    beginFrame(); // the recording held three frames: the one stopRecording ended too
    EXPECT_FALSE(replaying());
    EXPECT_FALSE(padButtonHeld(0, PadButton::east)) << "the real pad's state again";
}

// SDL2's whole built-in database, line by line: every line is one addPadMappings takes.
TEST_F(VirtualPads, EveryLineOfSdl2sDatabaseIsTaken)
{
    void* pad = attach(qeltest::kGameControllerPadType, 6, 15, 0);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(padMapped(0));
    start_sdl2_service();
    const int count = sdl2_.num_mappings();
    ASSERT_GT(count, 100) << "SDL2 knows hundreds of pads";
    std::string all;
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        char* line = sdl2_.mapping_at(i);
        ASSERT_NE(line, nullptr) << i;
        const std::string text = line;
        sdl2_.sdl_free(line);
        int taken = 0;
        const std::string err = qeltest::capture_stderr([&] { taken = addPadMappings(text); });
        if (taken != 1) {
            ++refused;
            ADD_FAILURE() << text << ": " << err;
        }
        all += text + "\n";
    }
    EXPECT_EQ(refused, 0);
    int taken = 0;
    qeltest::capture_stderr([&] { taken = addPadMappings(all); });
    EXPECT_EQ(taken, count) << "all at once";
}

// ---- both SDL 1.2s: a recording with mapped pads replays with no pad at all --------------

using qeltest::sealed;

TEST_F(Pads, AWrittenRecordingOfAMappedPadReplays)
{
    const std::string file = dir_.file("mapped.rec");
    const std::string body = "qel-input 1\n"
                             "mouse 0 0 0\n"
                             "mods 0\n"
                             "keys 0\n"
                             "pads 2\n"
                             "pad 2 2 0 Recorded%20Pad\n"
                             "axes 0 0\n"
                             "buttons 0 1\n"
                             "hats\n"
                             "mapped My%20Layout 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 16383\n"
                             "pad 1 0 0 Plain\n"
                             "axes 5\n"
                             "buttons\n"
                             "hats\n"
                             "events\n"
                             "0 pad_button_down 0 0\n"
                             "0 pad_mapped_down 0 0\n"
                             "1 pad_mapped_axis 0 1 -32767\n"
                             "1 pad_axis 1 0 9\n"
                             "1 pad_mapped_up 0 1\n";
    std::ofstream(file) << sealed(body, 3, 5);
    ASSERT_TRUE(startReplay(file));
    EXPECT_TRUE(padMapped(0));
    EXPECT_EQ(padMappingName(0), "My Layout");
    EXPECT_EQ(padGuid(0), "");
    EXPECT_FALSE(padMapped(1));
    EXPECT_TRUE(padButtonHeld(0, PadButton::east));
    EXPECT_FALSE(padButtonPressed(0, PadButton::east));
    EXPECT_NEAR(padAxisValue(0, PadAxis::right_trigger), 16383 / 32767.0, 1e-6);
    EXPECT_EQ(drain(), (std::vector<std::string>{"pad_button_down pad 0 button 0", mapped_down(0, PadButton::south)}));
    EXPECT_TRUE(padButtonPressed(0, PadButton::south));
    beginFrame();
    EXPECT_FALSE(padButtonPressed(0, PadButton::south));
    EXPECT_EQ(drain(), (std::vector<std::string>{mapped_axis(0, PadAxis::left_y, -32767),
                                                 "pad_axis pad 1 axis 0 value 9", mapped_up(0, PadButton::east)}));
    EXPECT_FLOAT_EQ(padAxisValue(0, PadAxis::left_y), -1.0f);
    EXPECT_TRUE(padButtonReleased(0, PadButton::east));
    EXPECT_TRUE(padButtonHeld(0, PadButton::south));
}

TEST_F(Pads, DamagedMappedLinesAreRefused)
{
    const std::string head = "qel-input 1\nmouse 0 0 0\nmods 0\nkeys 0\npads 1\npad 0 0 0 P\naxes\nbuttons\nhats\n";
    const char* const damaged[] = {
        "mapped - 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",      // no name
        "mapped N 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",        // a value short
        "mapped N 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",      // a button of 2
        "mapped N 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 -32768\n", // below -32767
        "mapped N 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",    // one too many
    };
    for (const char* line : damaged) {
        const std::string file = dir_.file("damaged.rec");
        std::ofstream(file) << sealed(head + line + "events\n", 1, 0);
        bool started = true;
        const std::string err = qeltest::capture_stderr([&] { started = startReplay(file); });
        EXPECT_FALSE(started) << line;
        EXPECT_NE(err.find("damaged at line 10"), std::string::npos) << line << err;
    }
    const char* const bad_events[] = {"0 pad_mapped_down 0 15\n", "0 pad_mapped_axis 0 6 0\n",
                                      "0 pad_mapped_axis 0 0 32768\n", "0 pad_mapped_up 0\n"};
    for (const char* line : bad_events) {
        const std::string file = dir_.file("damaged.rec");
        std::ofstream(file) << sealed(head + "events\n" + line, 1, 1);
        bool started = true;
        qeltest::capture_stderr([&] { started = startReplay(file); });
        EXPECT_FALSE(started) << line;
    }
}

} // namespace
