// pad_linux.cpp - Linux input devices as classic SDL 1.2 numbers them: their description from
// the system's input device folder, their GUID as the mapping lines write it, and the
// standard layout their gamepad button codes imply (the kernel's gamepad conventions:
// BTN_SOUTH/EAST/NORTH/WEST, BTN_TL/TR, BTN_SELECT/START/MODE, BTN_THUMBL/R, BTN_DPAD_*,
// ABS_X/Y and ABS_RX/RY for the sticks, ABS_Z/RZ or BTN_TL2/TR2 for the triggers, ABS_HAT0X/Y
// for a d-pad without buttons). Classic SDL 1.2 gives no device identity of its own, so the
// input layer finds the device of each of its joysticks here.
//
// Library calls: stdio (fopen, fread) for the device files, opendir/readdir, access.
#include "input/pad_linux.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

#include "input/input_internal.h"

namespace qel {
namespace input {
namespace detail {

namespace {

// The codes of the kernel's input-event-codes.h that the rules below use.
constexpr int kEvKey = 0x01, kEvAbs = 0x03;
constexpr int kBtnMisc = 0x100, kBtn1 = 0x101, kBtnJoystick = 0x120, kBtnTrigger = 0x120;
constexpr int kBtnSouth = 0x130, kBtnEast = 0x131, kBtnNorth = 0x133, kBtnWest = 0x134;
constexpr int kBtnTl = 0x136, kBtnTr = 0x137, kBtnTl2 = 0x138, kBtnTr2 = 0x139;
constexpr int kBtnSelect = 0x13a, kBtnStart = 0x13b, kBtnMode = 0x13c, kBtnThumbl = 0x13d, kBtnThumbr = 0x13e;
constexpr int kBtnDpadUp = 0x220, kBtnDpadDown = 0x221, kBtnDpadLeft = 0x222, kBtnDpadRight = 0x223;
// The numbering functions below use kKeyMax as an exclusive bound: a key code of 0x2ff gets
// neither an index nor a place in the count. kAbsMax is used the same way for axes.
constexpr int kKeyMax = 0x2ff;
constexpr int kAbsX = 0x00, kAbsY = 0x01, kAbsZ = 0x02, kAbsRx = 0x03, kAbsRy = 0x04, kAbsRz = 0x05;
constexpr int kAbsHat0x = 0x10, kAbsHat0y = 0x11, kAbsHat3y = 0x17, kAbsMax = 0x3f;

// The binary search needs `codes` in ascending order, which parse_capabilities ensures by sorting;
// a list filled any other way must be sorted first.
bool has(const std::vector<int>& codes, int code)
{
    return std::binary_search(codes.begin(), codes.end(), code);
}

// A small text file's content without its trailing line feed; false when it cannot be read
// or is larger than 4 KiB.
bool read_small(const std::string& path, std::string& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    // One byte more than the 4096 allowed, so a completely filled buffer shows that the file is
    // too large, while a file of exactly 4096 bytes still passes.
    char buffer[4097];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    if (got == sizeof buffer)
        return false;
    out.assign(buffer, got);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return true;
}

// Takes one to four hex digits without a prefix, so the result fits in 16 bits: "1a2b" gives
// 0x1a2b. On false, `value` may already hold the digits before the bad one.
bool read_hex16(const std::string& path, unsigned& value)
{
    std::string text;
    if (!read_small(path, text) || text.empty() || text.size() > 4)
        return false;
    value = 0;
    for (char c : text) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
}

// Low byte first: 0x1234 at 4 puts 0x34 in g[4] and 0x12 in g[5]. `at` may be 14 at most.
void put16(Guid& g, std::size_t at, unsigned value)
{
    g[at] = static_cast<std::uint8_t>(value & 0xFF);
    g[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

} // namespace

// With 64-bit words, "3 0" has its first word at base 64 and gives the codes 64 and 65. On false,
// `codes` may be partly filled and still unsorted.
bool parse_capabilities(const std::string& text, std::vector<int>& codes, int word_bits)
{
    codes.clear();
    std::vector<std::string> words;
    std::size_t at = 0;
    // The <= gives the loop one more pass when the text is empty or ends in a space. That pass
    // finds an empty word, which is refused just as a doubled space is.
    while (at <= text.size()) {
        std::size_t space = text.find(' ', at);
        if (space == std::string::npos)
            space = text.size();
        if (space == at)
            return false;
        words.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    if (words.size() > 64) // 4096 bits: more than the kernel has codes of any type
        return false;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string& word = words[w];
        // Four bits a digit: 16 digits at most for 64-bit words, 8 for 32-bit ones. A longer word
        // would spill into the codes of the word before it.
        if (word.size() > static_cast<std::size_t>(word_bits / 4))
            return false;
        const int base = static_cast<int>(words.size() - 1 - w) * word_bits;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char c = word[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return false;
            // Digits count from the right, so in a last word "30000" the 3 is nibble 4 and sets
            // bits 16 and 17, the codes of kAbsHat0x and kAbsHat0y.
            const int nibble = static_cast<int>(word.size() - 1 - i);
            for (int bit = 0; bit < 4; ++bit)
                if (d & (1 << bit))
                    codes.push_back(base + nibble * 4 + bit);
        }
    }
    // Words and digits were walked from the most significant down, so the codes are out of order
    // here. has() and the index functions depend on the ascending order.
    std::sort(codes.begin(), codes.end());
    return true;
}

bool read_linux_device(const std::string& folder, LinuxDevice& dev)
{
    // Clears whatever an earlier use left in `dev`. A failure further down still leaves it partly
    // filled, so callers must go by the return value.
    dev = LinuxDevice{};
    const std::string d = folder + "/device/";
    std::string ev, key, abs;
    if (!read_small(d + "name", dev.name) || !read_hex16(d + "id/bustype", dev.bus) ||
        !read_hex16(d + "id/vendor", dev.vendor) || !read_hex16(d + "id/product", dev.product) ||
        !read_hex16(d + "id/version", dev.version) || !read_small(d + "capabilities/ev", ev) ||
        !read_small(d + "capabilities/key", key) || !read_small(d + "capabilities/abs", abs))
        return false;
    const int word_bits = static_cast<int>(sizeof(long) * 8);
    return parse_capabilities(ev, dev.events, word_bits) && parse_capabilities(key, dev.keys, word_bits) &&
           parse_capabilities(abs, dev.abs, word_bits);
}

bool is_sdl_joystick(const LinuxDevice& dev)
{
    return has(dev.events, kEvKey) && has(dev.events, kEvAbs) && has(dev.abs, kAbsX) && has(dev.abs, kAbsY) &&
           (has(dev.keys, kBtnTrigger) || has(dev.keys, kBtnSouth) || has(dev.keys, kBtn1));
}

// Two passes over the ascending codes, because the lower range is numbered last. With keys 0x101,
// 0x130 and 0x131, code 0x130 is button 0, 0x131 is button 1 and 0x101 is button 2; `index`
// therefore carries on from the first loop into the second.
int sdl_button_index(const LinuxDevice& dev, int code)
{
    int index = 0;
    for (int k : dev.keys)
        if (k >= kBtnJoystick && k < kKeyMax) {
            if (k == code)
                return index;
            ++index;
        }
    for (int k : dev.keys)
        if (k >= kBtnMisc && k < kBtnJoystick) {
            if (k == code)
                return index;
            ++index;
        }
    return -1;
}

// Covers both ranges of sdl_button_index at once, so the valid indices run from 0 to this count
// less one. The two must change together, since match_devices compares this count with the pad's.
int sdl_button_count(const LinuxDevice& dev)
{
    return static_cast<int>(
        std::count_if(dev.keys.begin(), dev.keys.end(), [](int k) { return k >= kBtnMisc && k < kKeyMax; }));
}

int sdl_axis_index(const LinuxDevice& dev, int code)
{
    int index = 0;
    for (int a : dev.abs) {
        if (a >= kAbsMax)
            break;
        // Hat codes are passed over before the comparison, so asking for one gives -1, and the
        // codes after them continue the numbering: with 0, 1, 0x10, 0x11 and 0x18, code 0x18 is
        // axis 2.
        if (a >= kAbsHat0x && a <= kAbsHat3y)
            continue;
        if (a == code)
            return index;
        ++index;
    }
    return -1;
}

int sdl_axis_count(const LinuxDevice& dev)
{
    return static_cast<int>(std::count_if(dev.abs.begin(), dev.abs.end(),
                                          [](int a) { return a < kAbsMax && (a < kAbsHat0x || a > kAbsHat3y); }));
}

int sdl_hat_count(const LinuxDevice& dev)
{
    int hats = 0;
    // Steps through the four X/Y pairs; either half of a pair is enough to count as a hat.
    for (int h = kAbsHat0x; h <= kAbsHat3y; h += 2)
        if (has(dev.abs, h) || has(dev.abs, h + 1))
            ++hats;
    return hats;
}

Guid linux_guid(const LinuxDevice& dev)
{
    // Starting from zeros supplies the two padding bytes after each number. Bus 3 and vendor
    // 0x1234 begin the GUID as 03 00 00 00 34 12 00 00.
    Guid g{};
    put16(g, 0, dev.bus);
    // Both must be zero for the name to be used; a device with only one of them zero keeps the
    // numeric form.
    if (dev.vendor == 0 && dev.product == 0) {
        // as a C string in the 12 bytes left: 11 of the name at most, then a zero
        std::memcpy(g.data() + 4, dev.name.data(), std::min<std::size_t>(dev.name.size(), 11));
        return g;
    }
    put16(g, 4, dev.vendor);
    put16(g, 8, dev.product);
    put16(g, 12, dev.version);
    return g;
}

bool button_code_layout(const LinuxDevice& dev, Mapping& out)
{
    if (!has(dev.keys, kBtnSouth))
        return false;
    Mapping m;
    m.guid = linux_guid(dev);
    m.name = dev.name.substr(0, kMaxMappingName);
    if (m.name.empty())
        m.name = "Linux gamepad";
    // A binding of raw control `index` (none when -1) to a button or an axis.
    auto bind = [&](Binding::In in, int index, bool to_axis, int target) {
        // A control the device lacks adds no binding, and the false result lets the callers below
        // fall back to another control.
        if (index < 0)
            return false;
        // The ranges stay full and `invert` false. In evaluate() a whole raw axis then spans -1..1
        // on a stick and 0..1 on a trigger, so a trigger axis resting at its lowest value reads 0.
        Binding b;
        b.in = in;
        b.index = index;
        b.to_axis = to_axis;
        b.target = target;
        m.bindings.push_back(b);
        return true;
    };
    auto button = [&](PadButton target, int code) {
        return bind(Binding::In::button, sdl_button_index(dev, code), false, static_cast<int>(target));
    };
    auto axis = [&](PadAxis target, int code) {
        return bind(Binding::In::axis, sdl_axis_index(dev, code), true, static_cast<int>(target));
    };
    // A button driving an axis: evaluate() gives the trigger 1 while the button is held and leaves
    // it alone when released.
    auto trigger_button = [&](PadAxis target, int code) {
        bind(Binding::In::button, sdl_button_index(dev, code), true, static_cast<int>(target));
    };
    button(PadButton::south, kBtnSouth);
    button(PadButton::east, kBtnEast);
    button(PadButton::west, kBtnWest);
    button(PadButton::north, kBtnNorth);
    button(PadButton::left_shoulder, kBtnTl);
    button(PadButton::right_shoulder, kBtnTr);
    button(PadButton::back, kBtnSelect);
    button(PadButton::start, kBtnStart);
    button(PadButton::guide, kBtnMode);
    button(PadButton::left_stick, kBtnThumbl);
    button(PadButton::right_stick, kBtnThumbr);
    bool dpad_buttons = false; // each one tried, whether or not the others are there
    // The call stands to the left of the || because short-circuiting would otherwise skip it once
    // dpad_buttons is true, leaving the later directions unbound.
    dpad_buttons = button(PadButton::dpad_up, kBtnDpadUp) || dpad_buttons;
    dpad_buttons = button(PadButton::dpad_down, kBtnDpadDown) || dpad_buttons;
    dpad_buttons = button(PadButton::dpad_left, kBtnDpadLeft) || dpad_buttons;
    dpad_buttons = button(PadButton::dpad_right, kBtnDpadRight) || dpad_buttons;
    if (!dpad_buttons && (has(dev.abs, kAbsHat0x) || has(dev.abs, kAbsHat0y))) {
        const struct {
            PadButton target;
            int mask;
        } dirs[] = {{PadButton::dpad_up, SDL_HAT_UP},
                    {PadButton::dpad_down, SDL_HAT_DOWN},
                    {PadButton::dpad_left, SDL_HAT_LEFT},
                    {PadButton::dpad_right, SDL_HAT_RIGHT}};
        for (const auto& d : dirs) {
            Binding b;
            b.in = Binding::In::hat;
            // The condition above found an axis of the first hat pair, so that pair is hat 0 in
            // the numbering.
            b.index = 0;
            // input_level() tests just these bits of the hat's value, so a diagonal presses both
            // of its directions.
            b.hat_mask = d.mask;
            b.target = static_cast<int>(d.target);
            m.bindings.push_back(b);
        }
    }
    axis(PadAxis::left_x, kAbsX);
    axis(PadAxis::left_y, kAbsY);
    axis(PadAxis::right_x, kAbsRx);
    axis(PadAxis::right_y, kAbsRy);
    // The analog axis takes precedence; the button is bound only when the axis is absent, so a
    // device reporting both leaves its trigger button unbound.
    if (!axis(PadAxis::left_trigger, kAbsZ))
        trigger_button(PadAxis::left_trigger, kBtnTl2);
    if (!axis(PadAxis::right_trigger, kAbsRz))
        trigger_button(PadAxis::right_trigger, kBtnTr2);
    // `out` is written only here, so a false return leaves the caller's mapping untouched.
    out = std::move(m);
    return true;
}

std::vector<int> match_devices(const std::vector<PadState>& pads, const std::vector<LinuxDevice>& devices)
{
    std::vector<int> of(pads.size(), -1);
    std::vector<bool> used(devices.size(), false);
    auto fits = [&](const PadState& pad, const LinuxDevice& dev) {
        // The device name is cut to the same length as in button_code_layout, so a pad name longer
        // than kMaxMappingName bytes can match nothing.
        return dev.name.substr(0, kMaxMappingName) == pad.name &&
               sdl_axis_count(dev) == static_cast<int>(pad.axes.size()) &&
               sdl_button_count(dev) == static_cast<int>(pad.buttons.size()) &&
               sdl_hat_count(dev) == static_cast<int>(pad.hats.size());
    };
    for (std::size_t i = 0; i < pads.size(); ++i) {
        // One try more than there are devices: the pad's own position, then all of them from the
        // start. For pad 2 of three devices the order is 2, 0, 1, 2.
        for (std::size_t d = 0; d <= devices.size(); ++d) {
            const std::size_t at = d == 0 ? i : d - 1; // SDL's own order first
            // The bound check matters when there are more pads than devices, as `at` is then past
            // the end on the first try. `used` keeps two identical pads from getting the same
            // device.
            if (at < devices.size() && !used[at] && fits(pads[i], devices[at])) {
                used[at] = true;
                of[i] = static_cast<int>(at);
                break;
            }
        }
    }
    return of;
}

std::vector<LinuxDevice> linux_joysticks(const std::string& root, bool check_readable)
{
    std::vector<int> numbers;
    // A folder that cannot be opened leaves the list empty, and the result is then no joysticks
    // rather than an error.
    if (DIR* dir = opendir(root.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const char* name = entry->d_name;
            // Takes "event" followed by one to six digits and nothing else, so "event", "event5x"
            // and "mouse0" are skipped and the number stays well within an int for atoi.
            if (std::strncmp(name, "event", 5) != 0 || name[5] == '\0' ||
                std::strspn(name + 5, "0123456789") != std::strlen(name + 5) || std::strlen(name + 5) > 6)
                continue;
            numbers.push_back(std::atoi(name + 5));
        }
        closedir(dir);
    }
    // readdir promises no order, and sorting the names as text would put event10 before event2.
    // match_devices relies on this order for its first try.
    std::sort(numbers.begin(), numbers.end());
    std::vector<LinuxDevice> found;
    for (int n : numbers) {
        LinuxDevice dev;
        const std::string event = "event" + std::to_string(n);
        // The node is looked up in /dev/input whatever `root` is, so a caller reading a copied
        // folder passes false to keep this machine's devices from deciding the result.
        if (check_readable && access(("/dev/input/" + event).c_str(), R_OK) != 0)
            continue;
        // A device with an incomplete description is passed over without ending the search.
        // Positions in `found` therefore count joysticks and are not event numbers.
        if (read_linux_device(root + "/" + event, dev) && is_sdl_joystick(dev))
            found.push_back(std::move(dev));
    }
    return found;
}

} // namespace detail
} // namespace input
} // namespace qel
