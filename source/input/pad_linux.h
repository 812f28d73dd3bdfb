// pad_linux.h - a Linux input device as classic SDL 1.2 sees it: its identity as the mapping
// lines' GUID, SDL's numbering of its controls and the layout its gamepad button codes imply
// (pad_linux.cpp); not installed. Pure functions on a device's description, which is read
// from the system's input device folder (/sys/class/input) or, in tests, from a copy.
#ifndef QEL_PAD_LINUX_H
#define QEL_PAD_LINUX_H

#include <string>
#include <vector>

#include "input/pad_mapping.h"

namespace qel {
namespace input {
namespace detail {

struct LinuxDevice {
    std::string name;
    unsigned bus = 0, vendor = 0, product = 0, version = 0;
    std::vector<int> events, keys, abs; // the event types, key and absolute axis codes it reports, ascending
};

// A capability bit mask as the system prints it: hex words, the most significant first,
// each `word_bits` wide; the set bits' numbers, ascending. False for anything else.
bool parse_capabilities(const std::string& text, std::vector<int>& codes, int word_bits = 64);

// The description in an event device's folder (e.g. /sys/class/input/event5): its
// device/name, device/id/{bustype,vendor,product,version} and
// device/capabilities/{ev,key,abs}. False when one is missing or malformed.
bool read_linux_device(const std::string& folder, LinuxDevice& dev);

// Whether classic SDL 1.2 takes the device for a joystick: keys and absolute axes, ABS_X and
// ABS_Y, and one of BTN_TRIGGER, BTN_A, BTN_1.
bool is_sdl_joystick(const LinuxDevice& dev);

// SDL's numbering: buttons are the key codes from BTN_JOYSTICK up, then those from BTN_MISC
// to BTN_JOYSTICK; axes the absolute codes in order without the hats' ABS_HAT0X..ABS_HAT3Y;
// hat n is the pair ABS_HATnX/Y. The index of `code` in that numbering, -1 for none.
int sdl_button_index(const LinuxDevice& dev, int code);
int sdl_axis_index(const LinuxDevice& dev, int code);
int sdl_hat_count(const LinuxDevice& dev);
int sdl_button_count(const LinuxDevice& dev);
int sdl_axis_count(const LinuxDevice& dev);

// The GUID the mapping lines give the device: bus, vendor, product and version, each 16
// bits little-endian followed by two zero bytes; a device without vendor and product has
// its bus, two zero bytes and its name instead (11 bytes at most, and a zero).
Guid linux_guid(const LinuxDevice& dev);

// The layout the Linux gamepad button codes imply (BTN_SOUTH..BTN_THUMBR, BTN_DPAD_*,
// ABS_X/Y, ABS_RX/RY, ABS_Z/RZ or BTN_TL2/TR2 as triggers, ABS_HAT0 as the d-pad), in SDL's
// numbering, named after the device. False for a device without BTN_SOUTH (no gamepad).
bool button_code_layout(const LinuxDevice& dev, Mapping& out);

// Which of `devices` (as linux_joysticks lists them) each of classic SDL's pads is: the one
// in SDL's own order when its name and control counts agree, else the first unused one that
// agrees; -1 for none.
std::vector<int> match_devices(const std::vector<PadState>& pads, const std::vector<LinuxDevice>& devices);

// The joysticks classic SDL 1.2 finds under `root` (/sys/class/input), in its order: event
// devices by number, the readable ones (their /dev/input node) that are joysticks.
std::vector<LinuxDevice> linux_joysticks(const std::string& root, bool check_readable);

} // namespace detail
} // namespace input
} // namespace qel

#endif
