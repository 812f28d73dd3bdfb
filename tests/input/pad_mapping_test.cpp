// The standard pad layout's pure parts: the mapping line parser (a table of good and bad
// lines, a megabyte-long line, a database of many thousand lines), the layout worked out from
// raw controls, the dead zone, and classic SDL 1.2's Linux side - a device's GUID, SDL's
// numbering of its controls and the layout its gamepad button codes imply - on device
// descriptions recorded from the system's input folder, written into a folder of the test's.
#include <qel/qel_input.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "input/input_internal.h"
#include "input/input_pads.h"
#include "input/pad_linux.h"
#include "input/pad_mapping.h"
#include "util/capture.h"
#include "util/temp_dir.h"

namespace {

using namespace qel::input;
using namespace qel::input::detail;

const std::string kGuid = "030000005e0400008e02000014010000";

// ---- the parser ------------------------------------------------------------------------

struct LineCase {
    std::string line;
    LineResult want;
    const char* why_has; // a word of the reason, for refusals
};

TEST(PadMappingLine, GoodAndBadLines)
{
    const std::string g = kGuid;
    const std::vector<LineCase> cases = {
        {g + ",Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,dpup:h0.1,lefttrigger:a2,platform:Linux,", LineResult::taken,
         ""},
        {g + ",Pad,a:b0", LineResult::taken, ""},                                         // no trailing comma
        {g + ",Pad,a:b0,\r", LineResult::taken, ""},                                      // CRLF files
        {g.substr(0, 8) + "ABCDEF" + g.substr(14) + ",Pad,a:b0,", LineResult::taken, ""}, // upper case hex
        {g + ",Pad,+leftx:h0.2,-leftx:h0.8,lefty:-a1~,righttrigger:+a5,crc:1234,hint:!X:=1,", LineResult::taken, ""},
        {g + ",Pad,a:b0,misc1:b15,paddle1:b16,touchpad:b17,", LineResult::taken, ""},
        {g + ",Pad,a:b0,platform:Windows,", LineResult::other_platform, ""},
        {g + ",Pad,a:b0,platform:Mac OS X,", LineResult::other_platform, ""},
        {"", LineResult::blank, ""},
        {"   \t", LineResult::blank, ""},
        {"# Xbox pads", LineResult::blank, ""},
        {g.substr(1) + ",Pad,a:b0,", LineResult::refused, "GUID"},
        {g + "0,Pad,a:b0,", LineResult::refused, "GUID"},
        {"03000000xe0400008e02000014010000,Pad,a:b0,", LineResult::refused, "GUID"},
        {g, LineResult::refused, "GUID"},
        {g + ",Pad", LineResult::refused, "no controls"},
        {g + ",,a:b0,", LineResult::refused, "no name"},
        {g + "," + std::string(300, 'n') + ",a:b0,", LineResult::refused, "name"},
        {g + ",Pad,", LineResult::refused, "binds none"},
        {g + ",Pad,platform:Linux,", LineResult::refused, "binds none"},
        {g + ",Pad,misc1:b0,", LineResult::refused, "binds none"},
        {g + ",Pad,south:b0,", LineResult::refused, "unknown control"},
        {g + ",Pad,a:c0,", LineResult::refused, "input"},
        {g + ",Pad,a:b,", LineResult::refused, "input"},
        {g + ",Pad,a:,", LineResult::refused, "binds none"}, // an empty input: not there
        {g + ",Pad,a:,leftx:,b:b1,", LineResult::taken, ""},
        {g + ",Pad,a:b256,", LineResult::refused, "input"},
        {g + ",Pad,a:b1000,", LineResult::refused, "input"},
        {g + ",Pad,a:b0~,", LineResult::refused, "input"},
        {g + ",Pad,a:+b0,", LineResult::refused, "input"},
        {g + ",Pad,a:h0,", LineResult::refused, "input"},
        {g + ",Pad,a:h0.0,", LineResult::refused, "input"},
        {g + ",Pad,a:h0.16,", LineResult::refused, "input"},
        {g + ",Pad,a:a0~~,", LineResult::refused, "input"},
        {g + ",Pad,+a:b0,", LineResult::refused, "halves"},
        {g + ",Pad,a,", LineResult::refused, "name:value"},
        {g + ",Pad,:b0,", LineResult::refused, "name:value"},
        {" " + g + ",Pad,a:b0,", LineResult::refused, "blanks"},
        {g + ",Pa\x01d,a:b0,", LineResult::refused, "control"},
        {g + ",Pad,a:b0," + std::string(kMaxMappingLine, 'x'), LineResult::refused, "longer"},
        {g + ",Pad," +
             [] {
                 std::string many;
                 for (int i = 0; i < 300; ++i)
                     many += "a:b" + std::to_string(i % 200) + ",";
                 return many;
             }(),
         LineResult::refused, "more than 256"},
    };
    for (const LineCase& c : cases) {
        Mapping m;
        m.name = "untouched";
        std::string why;
        const LineResult got = parse_mapping_line(c.line, m, why);
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.want)) << c.line.substr(0, 120) << " -> " << why;
        if (c.want == LineResult::refused) {
            EXPECT_NE(why.find(c.why_has), std::string::npos) << c.line.substr(0, 120) << " -> " << why;
            EXPECT_EQ(m.name, "untouched") << "a refused line leaves the output alone";
        }
        if (c.want == LineResult::taken) {
            EXPECT_EQ(m.name, "Pad");
        }
    }
}

TEST(PadMappingLine, WhatALineBinds)
{
    Mapping m;
    std::string why;
    ASSERT_EQ(parse_mapping_line(kGuid + ",Xbox 360 Controller,a:b0,y:b3,dpleft:h0.8,-leftx:h1.8,lefty:a1~,"
                                         "lefttrigger:+a2,righttrigger:-a5,rightshoulder:b10,",
                                 m, why),
              LineResult::taken)
        << why;
    EXPECT_EQ(guid_text(m.guid), kGuid);
    EXPECT_EQ(m.name, "Xbox 360 Controller");
    ASSERT_EQ(m.bindings.size(), 8u);
    const Binding& dpleft = m.bindings[2];
    EXPECT_EQ(dpleft.in, Binding::In::hat);
    EXPECT_EQ(dpleft.hat_mask, 8);
    EXPECT_EQ(dpleft.target, static_cast<int>(PadButton::dpad_left));
    EXPECT_FALSE(dpleft.to_axis);
    const Binding& half = m.bindings[3];
    EXPECT_TRUE(half.to_axis);
    EXPECT_EQ(half.out_range, Binding::Range::negative);
    EXPECT_EQ(half.index, 1);
    const Binding& inverted = m.bindings[4];
    EXPECT_TRUE(inverted.invert);
    EXPECT_EQ(inverted.in, Binding::In::axis);
    EXPECT_EQ(m.bindings[5].in_range, Binding::Range::positive);
    EXPECT_EQ(m.bindings[6].in_range, Binding::Range::negative);
    EXPECT_EQ(m.bindings[7].target, static_cast<int>(PadButton::right_shoulder));
    EXPECT_EQ(m.bindings[7].index, 10);

    PadState small;
    small.buttons.resize(4);
    small.axes.resize(6);
    small.hats.resize(2);
    EXPECT_NE(check_against(m, small).find("rightshoulder names button 10, the pad has 4"), std::string::npos)
        << check_against(m, small);
    small.buttons.resize(11);
    EXPECT_EQ(check_against(m, small), "");
    small.hats.resize(1);
    EXPECT_NE(check_against(m, small).find("hat 1"), std::string::npos);
}

// ---- the layout from raw controls ------------------------------------------------------

TEST(PadMappingLayout, RawControlsThroughEveryKindOfBinding)
{
    Mapping m;
    std::string why;
    ASSERT_TRUE(parse_bindings("a:b2,b:h0.2,x:+a3,y:-a3,leftx:a0,lefty:a1~,rightx:+a4,-righty:h0.1,+righty:h0.4,"
                               "lefttrigger:a2,righttrigger:b0,start:b9",
                               m, why))
        << why;
    PadState pad;
    pad.buttons = {0, 0, 0};
    pad.axes = {0, 0, -32768, 0, 0};
    pad.hats = {0};
    // What each case should read, from the line's meaning (x right/y down positive,
    // triggers 0..1, halves of axes, inversion, hats and buttons as full deflections).
    struct Case {
        const char* what;
        std::vector<int> buttons, axes, hats;
        std::vector<PadButton> down;
        std::vector<float> values; // left_x, left_y, right_x, right_y, left_trigger, right_trigger
    };
    // rightx takes the positive half of axis 4 over its whole range: at rest it reads -1.
    const std::vector<Case> cases = {
        {"at rest", {0, 0, 0}, {0, 0, -32768, 0, 0}, {0}, {}, {0, 0, -1, 0, 0, 0}},
        {"button 2 is south", {0, 0, 1}, {0, 0, -32768, 0, 0}, {0}, {PadButton::south}, {0, 0, -1, 0, 0, 0}},
        {"hat right is east, down is +righty",
         {0, 0, 0},
         {0, 0, -32768, 0, 0},
         {SDL_HAT_RIGHTDOWN},
         {PadButton::east},
         {0, 0, -1, 1, 0, 0}},
        {"hat up is -righty", {0, 0, 0}, {0, 0, -32768, 0, 0}, {SDL_HAT_UP}, {}, {0, 0, -1, -1, 0, 0}},
        {"axis 3 past half", {0, 0, 0}, {0, 0, -32768, 20000, 0}, {0}, {PadButton::west}, {0, 0, -1, 0, 0, 0}},
        {"axis 3 negative", {0, 0, 0}, {0, 0, -32768, -20000, 0}, {0}, {PadButton::north}, {0, 0, -1, 0, 0, 0}},
        {"axis 3 below half", {0, 0, 0}, {0, 0, -32768, 16000, 0}, {0}, {}, {0, 0, -1, 0, 0, 0}},
        {"sticks, inverted y", {0, 0, 0}, {32767, 16384, -32768, 0, 0}, {0}, {}, {1, -16384 / 32767.0f, -1, 0, 0, 0}},
        {"half axis to a whole one",
         {0, 0, 0},
         {0, 0, -32768, 0, 16384},
         {0},
         {},
         {0, 0, 2 * (16384 / 32767.0f) - 1, 0, 0, 0}},
        {"whole axis trigger, button trigger", {1, 0, 0}, {0, 0, 0, 0, 0}, {0}, {}, {0, 0, -1, 0, 32768 / 65535.0f, 1}},
        {"a control the pad lacks reads nothing", {0, 0, 0}, {0, 0, 32767}, {}, {}, {0, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        pad.buttons = c.buttons;
        pad.axes = c.axes;
        pad.hats = c.hats;
        const MappedValues v = evaluate(m, pad);
        for (int b = 0; b < kPadButtons; ++b) {
            const bool want = std::find(c.down.begin(), c.down.end(), static_cast<PadButton>(b)) != c.down.end();
            EXPECT_EQ(v.buttons[static_cast<std::size_t>(b)], want) << c.what << ": " << button_field(b);
        }
        for (int a = 0; a < kPadAxes; ++a) {
            const float want = c.values[static_cast<std::size_t>(a)];
            EXPECT_NEAR(v.axes[static_cast<std::size_t>(a)], want, 1e-4) << c.what << ": " << axis_field(a);
        }
    }
}

TEST(PadMappingLayout, TheDeadZone)
{
    const struct {
        float value, zone, want;
    } cases[] = {
        {0.05f, 0.1f, 0.0f}, {0.1f, 0.1f, 0.0f},    {-0.1f, 0.1f, 0.0f}, {1.0f, 0.1f, 1.0f},  {-1.0f, 0.1f, -1.0f},
        {0.55f, 0.1f, 0.5f}, {-0.55f, 0.1f, -0.5f}, {0.3f, 0.0f, 0.3f},  {0.95f, 0.9f, 0.5f}, {0.89f, 0.9f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(apply_dead_zone(c.value, c.zone), c.want, 1e-5) << c.value << " in " << c.zone;
}

TEST(PadMappingLayout, GuidText)
{
    Guid g{};
    ASSERT_TRUE(parse_guid("030000005E0400008e02000014010000", g));
    EXPECT_EQ(g[0], 0x03);
    EXPECT_EQ(g[4], 0x5e);
    EXPECT_EQ(g[5], 0x04);
    EXPECT_EQ(guid_text(g), kGuid);
    for (const char* bad : {"", "030000005e0400008e0200001401000", "030000005e0400008e02000014010000 ",
                            "g30000005e0400008e02000014010000", "-30000005e0400008e02000014010000"})
        EXPECT_FALSE(parse_guid(bad, g)) << bad;
}

// ---- adding lines: counts, refusals, bounds --------------------------------------------

TEST(PadMappings, WhatAddingCounts)
{
    std::string err = qeltest::capture_stderr([] {
        EXPECT_EQ(addPadMappings(""), -1);
        EXPECT_EQ(addPadMappings("# only a comment\n\n"), -1);
        EXPECT_EQ(addPadMappings("nonsense"), -1);
        EXPECT_EQ(addPadMappings(kGuid + ",Pad,a:b0,platform:Windows,"), 0);
        EXPECT_EQ(addPadMappings(kGuid + ",Pad,a:b0,\n" + kGuid + ",Pad Again,a:b1,\nbad line\n"), 2);
    });
    EXPECT_NE(err.find("line 1 refused"), std::string::npos) << err;
    EXPECT_NE(err.find("line 3 refused"), std::string::npos) << err;

    // A megabyte-long line between good ones: refused, the others taken.
    const std::string huge(1 << 20, 'a');
    int taken = 0;
    err = qeltest::capture_stderr([&] {
        taken = addPadMappings("030000000000000000000000000000a1,One,a:b0,\n" + kGuid + ",Long," + huge +
                               "\n030000000000000000000000000000a2,Two,b:b0,\n");
    });
    EXPECT_EQ(taken, 2);
    EXPECT_NE(err.find("line 2 refused: longer than 4096 bytes"), std::string::npos) << err;
    EXPECT_LT(err.size(), 1000u) << "the message does not repeat the line";
}

// A database of many thousand lines loads; what the layer keeps is bounded.
TEST(PadMappings, ManyThousandLines)
{
    const qeltest::TempDir dir("qel-pad-mappings");
    const std::string file = dir.file("db.txt");
    const int lines = 70000;
    {
        std::ofstream out(file);
        char guid[40];
        for (int i = 0; i < lines; ++i) {
            std::snprintf(guid, sizeof guid, "03000000%08x0000000000000000", i);
            out << guid << ",Pad " << i << ",a:b0,b:b1,dpup:h0.1,leftx:a0,lefty:a1,lefttrigger:a2,platform:Linux,\n";
        }
    }
    forget_added_mappings(); // what other cases in this process added
    int taken = 0;
    const std::string err = qeltest::capture_stderr([&] { taken = addPadMappingsFromFile(file); });
    EXPECT_EQ(taken, 1 << 16) << "the layer keeps at most 65536 GUIDs";
    EXPECT_NE(err.find("line 65537 refused: more than 65536 mappings"), std::string::npos) << err.substr(0, 300);
    // The same lines again replace, not add.
    const std::string again = qeltest::capture_stderr([&] { taken = addPadMappingsFromFile(file); });
    EXPECT_EQ(taken, 1 << 16);
}

TEST(PadMappings, AFileTooLargeIsRefused)
{
    const qeltest::TempDir dir("qel-pad-mappings");
    const std::string file = dir.file("big.txt");
    {
        std::ofstream out(file);
        const std::string comment = "#" + std::string(1023, 'c') + "\n";
        for (int i = 0; i < 16 * 1024 + 1; ++i)
            out << comment;
    }
    int taken = 0;
    const std::string err = qeltest::capture_stderr([&] { taken = addPadMappingsFromFile(file); });
    EXPECT_EQ(taken, -1);
    EXPECT_NE(err.find("larger than 16 MiB"), std::string::npos) << err;
}

// ---- classic SDL 1.2 on Linux: recorded device descriptions ----------------------------

// A device's files as the system's input folder (/sys/class/input/eventN/device/...) had
// them, capability masks in 64-bit words.
struct RecordedDevice {
    int event;
    std::string name, bus, vendor, product, version, ev, key, abs;
};

// An Xbox 360 pad (xpad), a DualSense (hid-playstation), a flight stick without gamepad
// codes, a keyboard, a pad on the host bus without vendor and product.
const std::vector<RecordedDevice> kDevices = {
    {3, "AT Translated Set 2 keyboard", "0011", "0001", "0001", "ab41", "120013",
     "402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe", "0"},
    {7, "Microsoft X-Box 360 pad", "0003", "045e", "028e", "0114", "20000b", "7cdb000000000000 0 0 0 0", "3003f"},
    {12, "Sony Interactive Entertainment DualSense Wireless Controller", "0003", "054c", "0ce6", "8111", "20000b",
     "7fdb000000000000 0 0 0 0", "3003f"},
    {9, "Thrustmaster T.16000M", "0003", "044f", "b10a", "0111", "1b", "ffff00000000 0 0 0 0", "30063"},
    {21, "gpio-keys-pad", "0019", "0000", "0000", "0100", "b", "f0000000000000 0 0 0 0 0 0 0 0 0 0 0", "3"},
};

void write(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text << "\n";
}

std::string record(const qeltest::TempDir& dir)
{
    for (const RecordedDevice& d : kDevices) {
        const std::string base = dir.path() + "/event" + std::to_string(d.event);
        for (const char* sub : {"", "/device", "/device/id", "/device/capabilities"})
            mkdir((base + sub).c_str(), 0755);
        write(base + "/device/name", d.name);
        write(base + "/device/id/bustype", d.bus);
        write(base + "/device/id/vendor", d.vendor);
        write(base + "/device/id/product", d.product);
        write(base + "/device/id/version", d.version);
        write(base + "/device/capabilities/ev", d.ev);
        write(base + "/device/capabilities/key", d.key);
        write(base + "/device/capabilities/abs", d.abs);
    }
    mkdir((dir.path() + "/mouse0").c_str(), 0755); // not an event device
    return dir.path();
}

TEST(LinuxPads, CapabilityMasks)
{
    std::vector<int> codes;
    ASSERT_TRUE(parse_capabilities("3003f", codes));
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 3, 4, 5, 16, 17}));
    ASSERT_TRUE(parse_capabilities("1 0", codes));
    EXPECT_EQ(codes, std::vector<int>{64});
    ASSERT_TRUE(parse_capabilities("8000000000000000 1", codes));
    EXPECT_EQ(codes, (std::vector<int>{0, 127}));
    ASSERT_TRUE(parse_capabilities("1 0", codes, 32));
    EXPECT_EQ(codes, std::vector<int>{32});
    for (const char* bad : {"", " 1", "1 ", "1  0", "x", "10000000000000000", "-1"})
        EXPECT_FALSE(parse_capabilities(bad, codes)) << bad;
}

TEST(LinuxPads, TheJoysticksClassicSdlFinds)
{
    const qeltest::TempDir dir("qel-linux-input");
    const std::vector<LinuxDevice> found = linux_joysticks(record(dir), false);
    // Event devices by number, joysticks only: 7, 9, 12 (neither the keyboard nor the
    // host-bus device, which has no trigger, A or 1 button, is one).
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "Microsoft X-Box 360 pad");
    EXPECT_EQ(found[1].name, "Thrustmaster T.16000M");
    EXPECT_EQ(found[2].name, "Sony Interactive Entertainment DualSense Wireless Controller");

    // SDL's numbering of the controls.
    EXPECT_EQ(sdl_button_count(found[0]), 11);
    EXPECT_EQ(sdl_axis_count(found[0]), 6);
    EXPECT_EQ(sdl_hat_count(found[0]), 1);
    EXPECT_EQ(sdl_button_count(found[1]), 16);
    EXPECT_EQ(sdl_axis_count(found[1]), 4); // X, Y, RZ, THROTTLE
    EXPECT_EQ(sdl_hat_count(found[1]), 1);
    EXPECT_EQ(sdl_button_count(found[2]), 13);
    EXPECT_EQ(sdl_button_index(found[2], 0x13c), 10); // BTN_MODE
    EXPECT_EQ(sdl_axis_index(found[1], 0x06), 3);     // ABS_THROTTLE after X, Y, RZ
    EXPECT_EQ(sdl_axis_index(found[0], 0x10), -1);    // a hat is no axis

    // The GUIDs the database writes for these devices.
    EXPECT_EQ(guid_text(linux_guid(found[0])), "030000005e0400008e02000014010000");
    EXPECT_EQ(guid_text(linux_guid(found[2])), "030000004c050000e60c000011810000");
    EXPECT_EQ(guid_text(linux_guid(found[1])), "030000004f0400000ab1000011010000");
}

// Classic SDL's pads found among the devices: by its order when name and counts agree.
TEST(LinuxPads, EachPadFindsItsDevice)
{
    const qeltest::TempDir dir("qel-linux-input");
    const std::vector<LinuxDevice> found = linux_joysticks(record(dir), false);
    ASSERT_EQ(found.size(), 3u);
    auto pad = [](const std::string& name, int axes, int buttons, int hats) {
        PadState p;
        p.name = name;
        p.axes.resize(static_cast<std::size_t>(axes));
        p.buttons.resize(static_cast<std::size_t>(buttons));
        p.hats.resize(static_cast<std::size_t>(hats));
        return p;
    };
    // As SDL lists them: the first, then the third (the second could not be opened).
    const std::vector<PadState> pads = {pad("Microsoft X-Box 360 pad", 6, 11, 1),
                                        pad("Sony Interactive Entertainment DualSense Wireless Controller", 6, 13, 1),
                                        pad("Microsoft X-Box 360 pad", 6, 11, 1), // a second of that kind: none left
                                        pad("Thrustmaster T.16000M", 4, 15, 1)};  // counts that do not agree
    EXPECT_EQ(match_devices(pads, found), (std::vector<int>{0, 2, -1, -1}));
    EXPECT_EQ(match_devices({}, found), std::vector<int>{});
    EXPECT_EQ(match_devices(pads, {}), (std::vector<int>{-1, -1, -1, -1}));
}

TEST(LinuxPads, AGuidWithoutVendorAndProductHoldsTheName)
{
    LinuxDevice dev;
    dev.bus = 0x19;
    dev.name = "gpio-keys-pad";
    // bus 0x0019 little-endian, two zero bytes, then the name's first 11 bytes and a zero.
    std::string want = "19000000";
    for (char c : std::string("gpio-keys-p")) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
        want += hex;
    }
    want += "00";
    EXPECT_EQ(guid_text(linux_guid(dev)), want);
}

// The layout the kernel's gamepad button codes imply, in SDL's numbering.
TEST(LinuxPads, TheButtonCodeLayout)
{
    const qeltest::TempDir dir("qel-linux-input");
    const std::vector<LinuxDevice> found = linux_joysticks(record(dir), false);
    ASSERT_EQ(found.size(), 3u);
    Mapping none;
    EXPECT_FALSE(button_code_layout(found[1], none)) << "a flight stick reports no gamepad codes";

    // The DualSense's codes in SDL's order: b0 SOUTH, b1 EAST, b2 NORTH, b3 WEST, b4 TL,
    // b5 TR, b6 TL2, b7 TR2, b8 SELECT, b9 START, b10 MODE, b11 THUMBL, b12 THUMBR; axes X,
    // Y, Z, RX, RY, RZ; hat 0.
    Mapping m;
    ASSERT_TRUE(button_code_layout(found[2], m));
    EXPECT_EQ(m.name, found[2].name);
    EXPECT_EQ(guid_text(m.guid), "030000004c050000e60c000011810000");
    const PadButton by_raw[] = {PadButton::south, PadButton::east,          PadButton::north,
                                PadButton::west,  PadButton::left_shoulder, PadButton::right_shoulder};
    for (int raw = 0; raw < 6; ++raw) {
        PadState pad;
        pad.buttons.assign(13, 0);
        pad.axes.assign(6, 0);
        pad.axes[2] = pad.axes[5] = -32768;
        pad.hats.assign(1, 0);
        pad.buttons[static_cast<std::size_t>(raw)] = 1;
        const MappedValues v = evaluate(m, pad);
        for (int b = 0; b < kPadButtons; ++b)
            EXPECT_EQ(v.buttons[static_cast<std::size_t>(b)], static_cast<PadButton>(b) == by_raw[raw])
                << "raw " << raw << " " << button_field(b);
    }
    const struct {
        int raw;
        PadButton want;
    } more[] = {{8, PadButton::back},
                {9, PadButton::start},
                {10, PadButton::guide},
                {11, PadButton::left_stick},
                {12, PadButton::right_stick}};
    for (const auto& c : more) {
        PadState pad;
        pad.buttons.assign(13, 0);
        pad.axes.assign(6, 0);
        pad.hats.assign(1, 0);
        pad.buttons[static_cast<std::size_t>(c.raw)] = 1;
        EXPECT_TRUE(evaluate(m, pad).buttons[static_cast<std::size_t>(c.want)]) << c.raw;
    }
    PadState pad;
    pad.buttons.assign(13, 0);
    pad.axes = {-32768, 32767, 32767, 100, -16384, -32768};
    pad.hats = {SDL_HAT_LEFTDOWN};
    const MappedValues v = evaluate(m, pad);
    EXPECT_FLOAT_EQ(v.axes[static_cast<std::size_t>(PadAxis::left_x)], -1.0f);
    EXPECT_FLOAT_EQ(v.axes[static_cast<std::size_t>(PadAxis::left_y)], 1.0f);
    EXPECT_NEAR(v.axes[static_cast<std::size_t>(PadAxis::right_x)], 100 / 32767.0f, 1e-6);
    EXPECT_NEAR(v.axes[static_cast<std::size_t>(PadAxis::right_y)], -0.5f, 1e-6);
    EXPECT_FLOAT_EQ(v.axes[static_cast<std::size_t>(PadAxis::left_trigger)], 1.0f) << "ABS_Z";
    EXPECT_FLOAT_EQ(v.axes[static_cast<std::size_t>(PadAxis::right_trigger)], 0.0f) << "ABS_RZ at rest";
    EXPECT_TRUE(v.buttons[static_cast<std::size_t>(PadButton::dpad_left)]);
    EXPECT_TRUE(v.buttons[static_cast<std::size_t>(PadButton::dpad_down)]);
    EXPECT_FALSE(v.buttons[static_cast<std::size_t>(PadButton::dpad_up)]);
}

// A pad with d-pad buttons and digital triggers only.
TEST(LinuxPads, DpadButtonsAndDigitalTriggers)
{
    LinuxDevice dev;
    dev.name = "Retro Pad";
    dev.events = {0, 1, 3};
    dev.keys = {0x130, 0x131, 0x138, 0x139, 0x13b, 0x220, 0x221, 0x222, 0x223};
    dev.abs = {0, 1};
    ASSERT_TRUE(is_sdl_joystick(dev));
    Mapping m;
    ASSERT_TRUE(button_code_layout(dev, m));
    // SDL's order: from BTN_JOYSTICK up, so 0x130.. then the d-pad codes 0x220..0x223.
    PadState pad;
    pad.buttons.assign(9, 0);
    pad.axes.assign(2, 0);
    pad.buttons[2] = 1; // TL2
    pad.buttons[7] = 1; // DPAD_LEFT
    const MappedValues v = evaluate(m, pad);
    EXPECT_FLOAT_EQ(v.axes[static_cast<std::size_t>(PadAxis::left_trigger)], 1.0f);
    EXPECT_FLOAT_EQ(v.axes[static_cast<std::size_t>(PadAxis::right_trigger)], 0.0f);
    EXPECT_TRUE(v.buttons[static_cast<std::size_t>(PadButton::dpad_left)]);
    EXPECT_FALSE(v.buttons[static_cast<std::size_t>(PadButton::south)]);
    EXPECT_EQ(check_against(m, pad), "");
}

} // namespace
