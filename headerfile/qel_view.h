// qel_view.h - a small framebuffer scaled into a window of any size, resizable windows,
// the mouse mapped back into the framebuffer, and steady frame pacing.
//
// A scaled, paced run:
//   qel::system::init_system();
//   qel::video::Surface* fb = qel::view::open_view(320, 240, 1280, 960, qel::view::Fit::integer,
//                                                  true, false);
//   qel::view::FramePacer pacer(60);
//   each frame: drain the events, draw into fb->buffer, qel::view::present(*fb); pacer.wait();
//   delete fb; qel::system::stop_system();
//
// This layer sits beside the 1:1 presenters of qel_system.h and qel_gl.h and changes nothing
// of theirs. Every call is made on the thread that opened the window. One view window is
// open at a time; stop_system closes it (open_view may then be called again).
#ifndef QEL_VIEW_H
#define QEL_VIEW_H

#include <string>

#include "qel_video.h"

namespace qel {
namespace view {

// How the framebuffer's picture is placed in the window. Window pixels outside the
// picture are black.
//   none:    1:1 from the window's top-left corner (cut at the right and bottom when the
//            window is smaller).
//   integer: the largest whole factor k >= 1 with k * fb <= window in both axes (k = 1 when
//            even that does not fit; the picture is then cut at the right and bottom),
//            centred at max(0, (window - k * fb) / 2).
//   aspect:  as large as fits with the framebuffer's proportions: when
//            window_width * fb_height >= window_height * fb_width the picture is
//            window_height * fb_width / fb_height wide and the window's height tall,
//            otherwise the window's width wide and window_width * fb_height / fb_width tall
//            (integer division); centred as above.
//   stretch: the whole window.
enum class Fit { none, integer, aspect, stretch };

// Where the framebuffer's picture lands in the window, in window pixels (x, y of its
// top-left corner; it may reach beyond the window with Fit::none and Fit::integer).
struct Viewport {
    int x, y, width, height;
};

// The placement rule above for any sizes (each at least 1); a pure function, no window
// needed. With Fit::aspect a very lopsided framebuffer may get a width or height of 0.
Viewport viewport_for(int fb_width, int fb_height, int window_width, int window_height, Fit fit);

// The largest width and height of a view window: 8192 pixels. Every display there is fits
// (8K UHD is 7680 x 4320), and both SDL 1.2 implementations hold it on every video driver
// with room to spare. Past 16383 pixels SDL 1.2's 16-bit pitch wraps (a screen whose rows
// overlap), past 16384 one of them refuses the window, and at 16383 x 16383 a window costs
// one of them up to 5 GB (several copies of a 1 GB screen).
constexpr int kMaxWindowSide = 8192;

// Opens a window of window_width x window_height (resizable when asked) and returns a new
// framebuffer surface of fb_width x fb_height, all bytes 0; the caller deletes it.
//   opengl false: the 2D path; dst_surf is the window's screen surface, as on the 2D path
//                 of qel_system.h (copy_surf is not made: present() draws straight into
//                 the screen).
//   opengl true:  an OpenGL window (double-buffered, attributes as qel::gl sets them);
//                 qel::gl::front is its screen surface.
// The caption is "[qel]"; qel::system::width and height are the window's size and follow
// it through resizes and full-screen switches. A view opened while another is open
// replaces it.
// Throws qel::Exception with a message naming the problem, leaving no window open and no
// surface allocated: init_system has not run (or stop_system has), a framebuffer or window
// size under 1, a window width or height over kMaxWindowSide, framebuffer memory that cannot
// be had, or a window SDL cannot open.
qel::video::Surface* open_view(int fb_width, int fb_height, int window_width, int window_height, Fit fit,
                               bool resizable, bool opengl);

// Shows `framebuffer` scaled into the window by the current fit: window pixel (X, Y) inside
// the viewport shows framebuffer pixel ((X - vx) * fb_width / vw, (Y - vy) * fb_height / vh)
// (integer division: nearest neighbour), blended over black by its A byte exactly as
// copy_surface does; everything outside the viewport is black. A framebuffer of another
// size than open_view made is allowed: the viewport is computed for the surface given.
// A resize the window reported since the last present (see resized()) takes effect first.
// On the OpenGL view the picture is scaled on the GPU and the buffers are swapped.
// Returns false and shows nothing when no view window is open or the surface has no
// pixels, is not 4 bytes a pixel or has a width or height under 1 (on the OpenGL view also
// when the driver cannot make a texture of its size).
bool present(const qel::video::Surface& framebuffer);

// Draws the picture present() would show, without showing it: on the OpenGL view into the
// back buffer (no swap, so that the client can draw over it before SDL_GL_SwapBuffers), on
// the 2D path into the screen surface (no update of the window). Same results as present.
bool render(const qel::video::Surface& framebuffer);

// Changes the fit: viewport() and window_to_framebuffer follow at once, the picture at the
// next present.
void set_fit(Fit fit);
Fit fit();

// The viewport for the window's current screen surface, the fit and the framebuffer size
// last presented (before the first present, the size open_view made). All zero when no
// view window is open.
Viewport viewport();

// The framebuffer pixel that window pixel (window_x, window_y) shows, by the rule given for
// present. False, leaving the outputs alone, for a pixel outside the visible picture or
// outside the window, or when no view window is open. Either output may be null.
bool window_to_framebuffer(int window_x, int window_y, int* fb_x, int* fb_y);

// The window's caption.
void set_caption(const std::string& caption);

// What the window shows now, written as a PNG or JPEG by the name (as Surface::saveImage
// chooses). On the OpenGL view it is the picture the last present showed, drawn again
// from the texture the view keeps (anything the client drew over it is not included).
// False when no view window is open, the name has neither extension or the file could not
// be written.
bool save_window(const std::string& file);

// A resize the window reported that the next present will apply: true with its size in
// the outputs (either may be null). Resizes are noticed however the client drains SDL's
// queue: real ones on their way into the queue, and any one (including an event added
// with SDL_PushEvent) as procEvent takes it out. A resize reported while the window is not
// resizable (opened so, or in full screen) is ignored, as is one to a size under 1; one past
// kMaxWindowSide is taken as one to kMaxWindowSide (in that direction). When SDL cannot set
// the new size, the window's size before is set again and the view goes on presenting there.
bool resized(int* width, int* height);

// Asks the OpenGL driver for vertical sync (SDL_GL_SWAP_CONTROL), for the view window open
// now (its video mode is set again at the same size, in the same full-screen or windowed
// mode; when SDL cannot set it, the mode before is set again) and for every later one. Returns
// whether the driver reports it granted (false where the attribute is not available, or
// when no OpenGL view is open; the wish is kept for the next one). The 2D path has no
// vertical sync; this changes nothing there.
// With vertical sync, present() blocks in the swap until the display's next refresh, so it
// paces the loop by itself at the display's rate. A FramePacer in the same loop then
// waits only for what is left of its own period: at a rate at or above the display's it
// never sleeps (its deadlines are reached inside the swap); at a lower rate it holds the
// loop at that lower rate, each frame then shown at the refresh after its deadline.
bool set_vsync(bool on);

// A clock for FramePacer: `now` gives seconds on a monotonic clock, `sleep_until` sleeps
// until about that time (waking early or late). Tests and replays may supply their own.
struct PacerClock {
    double (*now)(void* context);
    void (*sleep_until)(double seconds, void* context);
    void* context;
};

// The system's monotonic clock with its real sleep.
PacerClock system_clock();

// Steady frame pacing. Deadlines are the first wait()'s return time plus whole periods of
// 1 / frames_per_second, so rounding never accumulates; a frame that overruns its
// deadline by more than one period resets the schedule from its own return time instead
// of returning at once again and again to catch up. A wait sleeps until a margin before
// its deadline and spins on the clock for the rest. The margin starts at 1 ms and follows
// the clock's observed sleep overshoot (the second largest of the last 32 sleeps, plus
// 0.25 ms), kept between 0.25 ms and 1.5 ms: at 60 frames a second the spinning costs
// 1.5-9 % of a core, and a sleep that overshoots by more than 1.5 ms makes its frame late.
class FramePacer {
public:
    // 0 or less, NaN or infinite: no waiting (wait() only measures); so is a rate whose
    // period does not fit in a double (below about 5.6e-309). Every other rate waits its
    // period, however long: a deadline beyond what the system clock counts (a rate below
    // about 1e-19 a second) is a sleep until the clock's last second.
    explicit FramePacer(double frames_per_second);
    FramePacer(double frames_per_second, const PacerClock& clock);

    // Sleeps until the next frame is due; returns seconds since the previous wait()
    // returned (the first: since the pacer was made). The first wait() returns at once
    // and starts the schedule.
    double wait();

    // How late the last wait() returned against its deadline (0 when on time, and with no
    // waiting).
    double late_seconds() const;

    // The period in seconds (0: no waiting) and the current spin margin in seconds.
    double period() const;
    double margin() const;

private:
    PacerClock clock_;
    double period_ = 0;
    double base_ = 0;      // when the schedule started: deadlines are base_ + n * period_
    long long frames_ = 0; // frames since then
    double last_ = 0;      // when the previous wait() returned (or the pacer was made)
    double late_ = 0;
    double margin_ = 0.001;
    static constexpr int kOvershootWindow = 32;
    double overshoots_[kOvershootWindow]; // the last sleeps' overshoots
    int slot_ = 0;                        // where the next one goes
    bool started_ = false;
};

} // namespace view
} // namespace qel

#endif
