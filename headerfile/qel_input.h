// qel_input.h - input a game can use: every kind of event, held keys, typed text, the mouse,
// gamepads with axes (by index, and by the standard layout's names), and input recorded to a
// file and replayed from it.
//
// A main loop:
//   qel::system::init_system();
//   qel::video::Surface* fb = qel::system::init_surface(640, 480);
//   qel::input::padCount();                   // opens the pads, so that their events arrive
//   for (bool running = true; running;) {
//       qel::input::beginFrame();
//       qel::input::InputEvent e;
//       while (qel::input::poll(e))
//           if (e.kind == qel::input::Kind::quit) running = false;
//       if (qel::input::keyHeld(SDLK_LEFT) || qel::input::padAxis(0, 0) < -8000) ...
//       if (qel::input::padButtonPressed(0, qel::input::PadButton::south)) ... // by name
//       ...draw, present...
//   }
//
// Where the state comes from. SDL keeps keyboard, modifier, mouse and joystick state of its
// own as it reads the devices, but events added with SDL_PushEvent (as tests and replays do)
// bypass it. So the layer keeps its own: every event delivered through poll, or through
// qel::event::Event::procEvent (which feeds the layer too), is applied to it, and every
// query below answers from it. A client drains the queue with poll or with procEvent, not
// both in one loop; with bare SDL_PollEvent the layer sees nothing. Pads start with the
// values SDL reports when the layer opens them. A new init_system starts the layer afresh
// (nothing held, no pads, an unfinished replay ended); a recording continues.
//
// Frames: a frame ends at each beginFrame(), and only there (presenting does not count).
// keyPressed/keyReleased look at the current frame; recordings and replays number frames
// from 0 at startRecording/startReplay, each of which also begins a frame (keyPressed and
// keyReleased start afresh there).
//
// Call everything from the main thread, the one that polls events.
#ifndef QEL_INPUT_H
#define QEL_INPUT_H

#include <SDL.h>

#include <cstdint>
#include <string>

namespace qel {
namespace input {

enum class Kind {
    none,            // only in a default-constructed record: poll never returns it
    key_down,        // sym, mods
    key_up,          // sym, mods
    text,            // codepoint; also sym (0 when SDL sent the text without a key) and mods
    mouse_move,      // x, y, dx, dy
    mouse_down,      // button, x, y
    mouse_up,        // button, x, y
    wheel,           // dy = +1 up / -1 down; x, y where the pointer was
    pad_axis,        // pad, axis, value -32768..32767
    pad_button_down, // pad, button
    pad_button_up,   // pad, button
    pad_hat,         // pad, axis = the hat's index, value = SDL_HAT_* bits
    resize,          // width, height
    focus,           // gained: the window got (true) or lost (false) the keyboard focus
    quit,
    pad_mapped_down, // pad, button = the PadButton (as an int) that went down
    pad_mapped_up,   // pad, button = the PadButton that went up
    pad_mapped_axis, // pad, axis = the PadAxis (as an int), value = padAxisValue x 32767, rounded
};

// One event. poll sets every field: those its kind does not use are 0 (false).
struct InputEvent {
    Kind kind = Kind::none;
    int sym = 0, mods = 0;            // key events: SDL key symbol, SDL modifier bits (KMOD_*)
    std::uint32_t codepoint = 0;      // text: the Unicode code point typed (Shift and layout applied)
    int x = 0, y = 0, dx = 0, dy = 0; // mouse: window position and motion; wheel: dy = +1 up / -1 down
    int button = 0;                   // mouse 1, 2, 3 (and 6, 7... for extra buttons); pad buttons 0..n-1
    int pad = 0, axis = 0, value = 0; // pad events: pad index, axis index, value (hat: SDL_HAT_* bits)
    int width = 0, height = 0;        // resize
    bool gained = false;              // focus
};

// The kind's name as written here ("key_down", "mouse_move", ...); "?" for a value that is
// no Kind.
const char* kindName(Kind kind);

// The next event of any kind the layer describes; false when none is pending. SDL events of
// other kinds are taken off the queue and skipped, never returned. In particular:
// - key events: SDL's key symbol, 1 to SDLK_LAST - 1 (others are skipped), and its
//   modifier bits;
// - text: SDL's Unicode translation (which the layer switches on) of a key going down,
//   as a text event right after its key_down; UTF-16 surrogate pairs, which one SDL 1.2
//   implementation sends as two key events, come as one code point; code points below 32,
//   127 and unpaired surrogates give no text;
// - the wheel: SDL 1.2 reports it as buttons 4 (up) and 5 (down); they come as wheel
//   events, their button-up as nothing;
// - focus: SDL's active events that concern the keyboard focus; the others are skipped;
// - pads: the events of the pads the layer opened (see padCount).
// While a replay runs, real input is taken off the queue and skipped (except quit, so that
// the window can still be closed): only the recording's events arrive.
bool poll(InputEvent& event);

// Marks a frame boundary: keyPressed/keyReleased start afresh, a recording or replay goes
// on to its next frame (a replay puts that frame's events into SDL's queue).
void beginFrame();

// The number of frame boundaries since the last startRecording/startReplay (before either,
// since the layer started).
long frame();

// Keys by SDL key symbol; any sym outside 1 to SDLK_LAST - 1 answers false.
bool keyHeld(int sym);
bool keyPressed(int sym);  // went down since the previous beginFrame(), even if up again since
bool keyReleased(int sym); // went up since the previous beginFrame(), even if down again since
// A key_down for a key already held (SDL's key repeat) is delivered but is no new press.

// The modifier bits (KMOD_*) of the last key event delivered; 0 before the first.
int modifiers();

// Where the last mouse event put the pointer (0, 0 before the first), and the buttons held
// as bit (b - 1) for button b (1 to 32; the wheel's 4 and 5 are never held).
int mouseX();
int mouseY();
std::uint32_t mouseButtons();

// Pads: every joystick SDL reports, by SDL's device index. The first of these calls opens
// SDL's joystick service (when SDL is running) and every pad; from then on their events
// arrive through poll and procEvent. A pad index, axis, button or hat that does not exist
// answers "", 0 or false. While a replay runs they answer the recording's pads.
int padCount();
std::string padName(int pad); // "" for a pad index that does not exist
int padAxes(int pad);         // how many axes, buttons and hats the pad has (0 for none)
int padButtons(int pad);
int padHats(int pad);
int padAxis(int pad, int axis); // -32768..32767; 0 for indices that do not exist
bool padButton(int pad, int button);
int padHat(int pad, int hat); // SDL_HAT_* bits; 0 (SDL_HAT_CENTERED) for indices that do not exist

// ---- pads by name: the standard layout -------------------------------------------------
//
// A pad with a known layout answers by name: the face buttons by position (south is the
// bottom one, "A" on most pads), the shoulders, the sticks and their presses, the
// triggers, the d-pad, back/start/guide. Where a pad's layout comes from, the first that
// knows it wins:
//   1. a mapping line added with addPadMappings / addPadMappingsFromFile, or from the
//      environment variables SDL_GAMECONTROLLERCONFIG (lines) and
//      SDL_GAMECONTROLLERCONFIG_FILE (a file's name), read when the pads are opened, for the
//      pad's GUID (see padGuid; a line without the name checksum in bytes 2-3, or without
//      the version in bytes 12-13 too, matches as well);
//   2. on sdl12-compat: the game controller mappings of the SDL2 underneath (its built-in
//      database of known pads) for the same device;
//   3. on classic SDL 1.2 on Linux: the layout the Linux gamepad button codes imply
//      (BTN_SOUTH, BTN_EAST, ..., ABS_X/ABS_Y, ...) for a device that reports them;
//   4. in the browser: the Gamepad API's "standard" mapping, for pads the browser maps so.
// A pad none of these knows is unmapped (padMapped false) and works through the raw calls
// above. qel ships no mapping database of its own.
//
// The mapping lines are those of the community game controller database:
//   GUID,NAME,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,dpup:h0.1,lefttrigger:a2,...,platform:Linux,
// a, b, x, y being the south, east, west and north buttons. Lines for another platform are
// skipped; '#' starts a comment line. A line is checked when it is added: malformed,
// longer than 4096 bytes, or naming a button, axis or hat that an open pad of its GUID
// lacks, it is refused (a line on stderr with the reason and the line number) and changes
// nothing. A valid line replaces an earlier one for the same GUID and applies at once to
// open pads of that GUID.
//
// State and events work as keys do: held, pressed and released across beginFrame; poll
// delivers pad_mapped_down/up/axis events right after the raw pad event that caused them.
// Axis values: sticks -1..1 (x right, y down positive), triggers 0..1, after the dead zone:
// a value within the dead zone of rest is 0, and the rest of the range is stretched to
// reach the ends again. The dead zone is a fraction of the full range, 0.1 by default.
// While a replay runs these answer the recording's values (taken after the dead zone of the
// recording's time).
enum class PadButton {
    south,
    east,
    west,
    north,
    back,
    guide,
    start,
    left_stick,
    right_stick,
    left_shoulder,
    right_shoulder,
    dpad_up,
    dpad_down,
    dpad_left,
    dpad_right
};
enum class PadAxis { left_x, left_y, right_x, right_y, left_trigger, right_trigger };
constexpr int kPadButtons = 15; // the number of PadButton values
constexpr int kPadAxes = 6;     // the number of PadAxis values

// The names as written here ("south", "left_trigger", ...); "?" for a value that is none.
const char* padButtonName(PadButton b);
const char* padAxisName(PadAxis a);

bool padMapped(int pad);             // the pad has a standard layout
std::string padMappingName(int pad); // the mapping's name ("" when unmapped)
// The pad's GUID as the mapping lines write it (32 lowercase hex digits); "" when the
// system gives none (the browser, a replay, a pad whose device is not found).
std::string padGuid(int pad);
bool padButtonHeld(int pad, PadButton b);
bool padButtonPressed(int pad, PadButton b);  // since the last beginFrame, as keyPressed
bool padButtonReleased(int pad, PadButton b); // since the last beginFrame, as keyReleased
float padAxisValue(int pad, PadAxis a);       // 0 for an unmapped pad
void setPadDeadZone(float fraction);          // clamped to 0..0.9; default 0.1
float padDeadZone();

// Adds database lines (one or many, separated by line feeds): returns how many were taken,
// 0 when every line was skipped (comments, other platforms), -1 when none was valid.
int addPadMappings(const std::string& text);
// The same from a file of at most 16 MiB (-1 when it cannot be read).
int addPadMappingsFromFile(const std::string& path);

// ---- recording and replay ----------------------------------------------------------------
//
// startRecording writes the state at its start (held keys, modifiers, the mouse, the pads
// with their values), then every event delivered by poll or procEvent with the index of the
// frame it was delivered in; stopRecording finishes the file. The file is text, version 1;
// its format is described in README.md ("Recording format"). A file that stopRecording did
// not finish is refused on replay as cut short.
//
// A regular file (or a new name) is written to a temporary file in its folder and renamed
// over it when the recording is finished (stopRecording, or starting another recording or a
// replay): until then, and whenever the recording fails, an existing file keeps what it
// held. A device or FIFO is written in place. A write that fails (a full disk) stops the
// recording at once, with a line on stderr: recording() is false from then on and the
// temporary file is removed. Each beginFrame hands the ended frame's lines to the system,
// so such a failure shows within a frame of the events that met it.
//
// startReplay reads and checks the whole file first: a file that is missing, damaged (its
// checksum or any line), cut short or of another version is refused with false and a line
// on stderr, and nothing changes. Otherwise it resets the layer's state to the recording's
// start and puts frame 0's events into SDL's queue; each beginFrame puts in the next frame's,
// so a client that drains the queue each frame gets every event in the frame it was
// recorded in. After the last recorded frame (at the beginFrame that ends it) the replay is
// over: replaying() is false, the key, modifier and mouse state become SDL's own, the pads'
// values are read afresh, and real input arrives again. During a replay, events that reach
// procEvent but are not the recording's come out as type 0 (a real quit still arrives).
//
// Starting either one stops the other (a refused start changes nothing). Both stop the
// recording or replay they replace.
//
// Key symbols in a file are the desktop SDL 1.2's (SDLK_LEFT = 276) in every build: the
// browser build writes its own (SDLK_LEFT = 1104 there) as the desktop's key of the same name,
// reads them back the same way, and leaves out a key the desktop has no symbol for. So a
// recording made on the desktop replays in the browser and the other way round. A replayed
// mouse move is met in SDL's queue by its position and buttons and delivered with the recorded
// relative motion (the browser's SDL keeps only part of a pushed event).
//
// Without code: any program obeys these settings, read from the environment at its first
// successful qel::system::init_system:
//   QEL_RECORD=FILE   startRecording(FILE) there; the file is finished when the program exits
//                     (or by the program's own stopRecording)
//   QEL_REPLAY=FILE   startReplay(FILE) there; when the recording runs out (the beginFrame
//                     after its last frame) a quit event is put into SDL's queue, so that the
//                     program's own loop ends. With QEL_RECORD also set, the replay wins.
//   QEL_SHOT=FRAME:FILE[,FRAME:FILE...]
//                     the framebuffer presented (copy_surface, qel::view::present or
//                     qel::gl::draw_surface) while frame() is FRAME, the last of them in that
//                     frame, saved as a PNG file of the framebuffer's own size; FRAME is a
//                     decimal number from 0, or "last": the last picture presented before the
//                     program stops (stop_system or exit). A picture is written once its frame
//                     is over (the next present in another frame, stop_system or exit).
// While one of them is followed, a program that never calls beginFrame has its presents
// counted as frames: each present ends a frame. A setting that cannot be followed (a file
// that cannot be read, is refused or cannot be written; a malformed list) is reported on
// stderr with "qel: " and the reason, and the program runs as if it were unset.

bool startRecording(const std::string& file); // false (and a line on stderr) when the file cannot be written
void stopRecording();                         // finishes the file; a failure is reported on stderr
bool recording();

bool startReplay(const std::string& file);
void stopReplay(); // ends a replay early, as its end would
bool replaying();

} // namespace input
} // namespace qel

#endif
