// web.cpp - qel in the browser: where emscripten's SDL 1.2 and WebGL differ from the
// desktop, qel makes up for it here, so that clients keep one source.
//
// Emscripten's SDL 1.2 is a JavaScript implementation drawing into the page's canvas.
// Compared with the desktop:
// - SDL_AddTimer fires once, whatever the callback returns. qel's SDL_AddTimer and
//   SDL_RemoveTimer below replace emscripten's: a timer runs again after the interval the
//   callback returned, and ends when it returns 0, is removed, or qel::system::stop_system
//   ended the start-up it was made in (SDL_Quit, which ends timers on the desktop, does
//   nothing in the browser). A timer made outside a start-up (the sound layer's, in a
//   program that only opened its audio) ends only by its callback or its removal.
// - SDL_WaitEvent is missing; qel's waits for an event, giving the page its turn between
//   looks (this needs ASYNCIFY; without it, it reports an error and returns 0).
// - SDL_PushEvent and SDL_PollEvent keep only a key event's size of a pushed event (a pushed
//   mouse move lost its relative motion); qel's SDL_PushEvent and SDL_PollEvent keep it whole.
// - Nothing reaches the page while the program runs: the browser paints only when the
//   program gives control back. SDL_UpdateRect(s), SDL_Flip and SDL_GL_SwapBuffers, which do
//   nothing in emscripten's SDL, end a frame here: with ASYNCIFY they give the page one turn
//   (emscripten_sleep(0)), so a blocking main loop shows every frame and receives events.
// - The screen surface reports zero shifts (its masks are right); web_adopt_screen fills
//   them in. (Its pixels reach the canvas through SDL_UnlockSurface, and SDL_MUSTLOCK is
//   always true there, so qel's present locks as it should.)
// - WebGL has no glDrawPixels and no fixed-function drawing; web_draw_surface (the OpenGL
//   presenter) and the OpenGL view draw their frames as a texture on a quad with a GLES2
//   program instead (web_upload, web_draw).
// - A file written into the page's file system stays in the page. A picture qel saves
//   (qel::image::save and saveAsync, Surface::saveImage, QEL_SHOT, the view's save_window)
//   is offered to the user as a download named after the file (web_offer_download),
//   except under /tmp/, the page's scratch folder.
// - SDL_CloseAudio cancels the audio's pending timer but keeps the hold it took on the page's
//   runtime, so the program would never end; web_release_audio_timers lets the timer run.
//
// Every browser block of the library, from this one place (grep __EMSCRIPTEN__ finds each):
//
// | file                    | what it does in the browser                                       |
// |-------------------------|-------------------------------------------------------------------|
// | core/web.cpp, web.h     | this file: timers, waiting, frame ends, screen shifts, WebGL quad |
// | core/system.cpp         | hands the new screen surface to web_adopt_screen                  |
// | core/gl.cpp             | draws the OpenGL presenter's frame through web_draw_surface       |
// | core/joystick.cpp       | reads no joystick (the browser's SDL reports no hats)             |
// | core/font.cpp           | reads a font file's rows one part at a time (the browser's preadv |
// |                         | reads every part from the same offset)                            |
// | view/view_web.cpp       | the view's platform half on WebGL (the OpenGL view, no swap       |
// |                         | control, no event filter): a second implementation, a file of its |
// |                         | own, which CMake builds instead of view/view_gl.cpp               |
// | input/input_internal.h  | key symbols up to 0xFFFF (the browser's SDL keeps that many)      |
// | input/input_event.cpp   | plain-integer key fields, the characters of non-typing keys       |
// | input/input.cpp         | the key state's other name; the page's pads instead of SDL's      |
// | input/input_pads.cpp, .h| the page's gamepads through the Gamepad API, "standard" mapping   |
// | input/pad_mapping.cpp   | the mapping lines' platform is "Emscripten"                       |
// | image/image_layer.cpp   | saveAsync saves on the calling thread (no threads)                |
// | image/safe_file.cpp     | a new file's mode despite emscripten's umask of 0777              |
// | image/image.cpp         | a saved picture offered as a download (web_offer_download)        |
// | input/input_keys.cpp    | the browser's key symbols into the desktop's, for recordings      |
// | sound/sound.cpp         | a timer, not a thread, keeps the music ring filled; the audio     |
// |                         | closed without holding the page open (web_release_audio_timers)   |

#ifdef __EMSCRIPTEN__

#include "core/web.h"

#include <GLES2/gl2.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <map>

#include "core/internal.h"

extern "C" void qel_web_fire(int id);

namespace {

// ---- timers ------------------------------------------------------------------------------

struct WebTimer {
    SDL_TimerCallback callback = nullptr;
    void* param = nullptr;
    Uint32 interval = 0;   // what the callback is told, and returned last time
    unsigned start_up = 0; // qel::detail::start_ups when it was made
    bool tied = false;     // made while qel's start-up ran (its stop_system ends the timer)
    long pending = 0;      // the browser's handle of the next firing
};

// By id; ids are never given out twice, so removing an ended timer touches nothing.
std::map<int, WebTimer> web_timers;
int next_timer_id = 1;

bool timer_outlived_its_start_up(const WebTimer& timer)
{
    return timer.tied && (!qel::detail::sdl_started || timer.start_up != qel::detail::start_ups);
}

} // namespace

// The browser's setTimeout, calling qel_web_fire(id) once. emscripten_set_timeout would do,
// but a cleared one keeps the runtime alive for good, so a program that stopped its timers
// would never end; a plain one does not.
EM_JS(long, qel_web_set_timeout, (int id, double ms), {
    return setTimeout(
        function() {
            if (!ABORT)
                _qel_web_fire(id);
        },
        ms);
});
EM_JS(void, qel_web_clear_timeout, (long handle), { clearTimeout(handle); });

extern "C" EMSCRIPTEN_KEEPALIVE void qel_web_fire(int id)
{
    auto found = web_timers.find(id);
    if (found == web_timers.end())
        return;
    if (timer_outlived_its_start_up(found->second)) {
        web_timers.erase(found);
        return;
    }
    WebTimer timer = found->second; // the callback may add or remove timers
    const Uint32 next = timer.callback(timer.interval, timer.param);
    found = web_timers.find(id);
    if (found == web_timers.end())
        return; // removed by its own callback
    if (next == 0) {
        web_timers.erase(found);
        return;
    }
    found->second.interval = next;
    found->second.pending = qel_web_set_timeout(id, next);
}

namespace {

// ---- pictures drawn by WebGL ----------------------------------------------------------

// The program and quad of the current context, and a texture for each kind of picture.
struct TexturePresenter {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0; // what the objects below belong to
    GLuint program = 0;
    GLuint corners = 0;
    GLint corner_attribute = -1;
    GLint frame_uniform = -1;
    GLint origin_uniform = -1;
    GLint size_uniform = -1;
    GLint picture_uniform = -1;
    GLint over_black_uniform = -1;
    GLuint texture[2] = {0, 0}; // by qel::detail::WebPicture
    int texture_w[2] = {0, 0};
    int texture_h[2] = {0, 0};
} presenter;

GLuint compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The program, textures and quad for the current context (a new video mode makes a new one).
bool prepare_presenter()
{
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE current = emscripten_webgl_get_current_context();
    if (current == 0)
        return false;
    if (presenter.context == current && presenter.program != 0)
        return true;
    presenter = TexturePresenter{};
    // The quad's corners run 0..1 and fill the viewport, at `origin` (its left column and
    // the row above its top, as gl_FragCoord counts) and of `size` pixels. Each fragment
    // takes the texel of the scaling rule, worked out from its own position in whole
    // numbers (products under 2^24, which floats hold exactly): column
    // floor(i * picture.x / size.x) for the fragment's column i in the quad, counted from
    // its left, and likewise for rows from its top; the texel's centre is sampled. (Texture
    // coordinates interpolated across the quad would need a precision finer than the
    // rasteriser's where a window pixel lies close to a texel's edge.) `over_black`: the
    // colour times its alpha, opaque.
    const GLuint vertex =
        compile(GL_VERTEX_SHADER, "attribute vec2 corner;\n"
                                  "void main() { gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0); }\n");
    const GLuint fragment =
        compile(GL_FRAGMENT_SHADER, "precision highp float;\n"
                                    "uniform sampler2D frame;\n"
                                    "uniform vec2 origin;\n"
                                    "uniform vec2 size;\n"
                                    "uniform vec2 picture;\n"
                                    "uniform bool over_black;\n"
                                    "float pick(float i, float size, float count) {\n"
                                    "  float p = i * count;\n"
                                    "  float q = floor(p / size);\n"
                                    "  if ((q + 1.0) * size <= p) q += 1.0;\n"
                                    "  else if (q * size > p) q -= 1.0;\n"
                                    "  return q;\n"
                                    "}\n"
                                    "void main() {\n"
                                    "  float i = gl_FragCoord.x - 0.5 - origin.x;\n"
                                    "  float j = origin.y - gl_FragCoord.y - 0.5;\n"
                                    "  vec2 texel = vec2(pick(i, size.x, picture.x), pick(j, size.y, picture.y));\n"
                                    "  vec4 c = texture2D(frame, (texel + 0.5) / picture);\n"
                                    "  gl_FragColor = over_black ? vec4(c.rgb * c.a, 1.0) : c;\n"
                                    "}\n");
    if (vertex == 0 || fragment == 0)
        return false;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(program);
        return false;
    }
    presenter.program = program;
    presenter.corner_attribute = glGetAttribLocation(program, "corner");
    presenter.frame_uniform = glGetUniformLocation(program, "frame");
    presenter.origin_uniform = glGetUniformLocation(program, "origin");
    presenter.size_uniform = glGetUniformLocation(program, "size");
    presenter.picture_uniform = glGetUniformLocation(program, "picture");
    presenter.over_black_uniform = glGetUniformLocation(program, "over_black");

    GLint buffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    static const GLfloat kCorners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glGenBuffers(1, &presenter.corners);
    glBindBuffer(GL_ARRAY_BUFFER, presenter.corners);
    glBufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
    presenter.context = current;
    return true;
}

// The WebGL state the drawing below changes, put back as it was when it is done, so that
// a client drawing with WebGL itself keeps its settings. `plain`: the client's scissor,
// blending, depth and stencil tests, culling, dithering and colour mask are set aside
// meanwhile (the view draws its whole picture whatever they are; the presenter, like
// glDrawPixels, goes through them).
class SavedState {
public:
    SavedState(GLuint attribute, bool plain) : attribute_(attribute)
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active_);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer_);
        glGetIntegerv(GL_VIEWPORT, viewport_);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask_);
        for (int i = 0; i < kSwitches; ++i)
            on_[i] = glIsEnabled(kSwitch[i]);
        glGetVertexAttribiv(attribute_, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attr_enabled_);
        glGetVertexAttribiv(attribute_, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &attr_buffer_);
        glGetVertexAttribiv(attribute_, GL_VERTEX_ATTRIB_ARRAY_SIZE, &attr_size_);
        glGetVertexAttribiv(attribute_, GL_VERTEX_ATTRIB_ARRAY_TYPE, &attr_type_);
        glGetVertexAttribiv(attribute_, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &attr_normalized_);
        glGetVertexAttribiv(attribute_, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &attr_stride_);
        glGetVertexAttribPointerv(attribute_, GL_VERTEX_ATTRIB_ARRAY_POINTER, &attr_pointer_);
        if (!plain)
            return;
        for (int i = 0; i < kSwitches; ++i)
            glDisable(kSwitch[i]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    ~SavedState()
    {
        if (attr_buffer_ != 0) {
            glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(attr_buffer_));
            glVertexAttribPointer(attribute_, attr_size_, static_cast<GLenum>(attr_type_),
                                  attr_normalized_ ? GL_TRUE : GL_FALSE, attr_stride_, attr_pointer_);
        }
        if (attr_enabled_ == 0)
            glDisableVertexAttribArray(attribute_);
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer_));
        for (int i = 0; i < kSwitches; ++i)
            if (on_[i] == GL_TRUE)
                glEnable(kSwitch[i]);
        glColorMask(mask_[0], mask_[1], mask_[2], mask_[3]);
        glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
        glActiveTexture(static_cast<GLenum>(active_));
        glUseProgram(static_cast<GLuint>(program_));
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    static constexpr int kSwitches = 6;
    static constexpr GLenum kSwitch[kSwitches] = {GL_SCISSOR_TEST, GL_BLEND,     GL_DEPTH_TEST,
                                                  GL_STENCIL_TEST, GL_CULL_FACE, GL_DITHER};
    GLuint attribute_;
    GLint program_ = 0, active_ = GL_TEXTURE0, texture_ = 0, buffer_ = 0, alignment_ = 4;
    GLint viewport_[4] = {0, 0, 0, 0};
    GLfloat clear_[4] = {0, 0, 0, 0};
    GLboolean mask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean on_[kSwitches] = {};
    GLint attr_enabled_ = 0, attr_buffer_ = 0, attr_size_ = 4, attr_type_ = GL_FLOAT, attr_normalized_ = 0,
          attr_stride_ = 0;
    void* attr_pointer_ = nullptr;
};

void give_the_page_a_turn()
{
    if (emscripten_has_asyncify())
        emscripten_sleep(0);
}

} // namespace

// ---- SDL as the desktop has it -------------------------------------------------------------

SDL_TimerID SDL_AddTimer(Uint32 interval, SDL_TimerCallback callback, void* param)
{
    if (callback == nullptr)
        return 0;
    const int id = next_timer_id++;
    WebTimer& timer = web_timers[id];
    timer.callback = callback;
    timer.param = param;
    timer.interval = interval;
    timer.start_up = qel::detail::start_ups;
    timer.tied = qel::detail::sdl_started;
    timer.pending = qel_web_set_timeout(id, interval);
    return id;
}

// Events added with SDL_PushEvent: the browser's SDL copies only a key event's size of each,
// into its queue and out of it again, so the rest of a larger event (a mouse move's relative
// motion) would arrive as whatever memory followed. qel's two keep the whole event; the
// page's own events are made by the browser's SDL as before.
EM_JS(int, qel_web_push_event, (const void* event, int size), {
    var copy = _malloc(size);
    if (!copy)
        return -1;
    HEAPU8.copyWithin(copy, event, event + size);
    SDL.events.push(copy);
    return 0;
});

EM_JS(int, qel_web_poll_event, (void* event, int size), {
    if (!event)
        return SDL.pollEvent(0);
    if ((SDL.initFlags & 0x200) && SDL.joystickEventState)
        SDL.queryJoysticks();
    while (SDL.events.length > 0) {
        var next = SDL.events.shift();
        if (typeof next == "number") {
            HEAPU8.copyWithin(event, next, next + size);
            _free(next);
            return 1;
        }
        if (SDL.makeCEvent(next, event) != false) /* it answers false for an event that gives none */
            return 1;
    }
    return 0;
});

int SDL_PollEvent(SDL_Event* event)
{
    return qel_web_poll_event(event, static_cast<int>(sizeof(SDL_Event)));
}

int SDL_PushEvent(SDL_Event* event)
{
    return event != nullptr ? qel_web_push_event(event, static_cast<int>(sizeof *event)) : -1;
}

SDL_bool SDL_RemoveTimer(SDL_TimerID id)
{
    const auto found = web_timers.find(id);
    if (found == web_timers.end())
        return SDL_FALSE;
    qel_web_clear_timeout(found->second.pending);
    web_timers.erase(found);
    return SDL_TRUE;
}

int SDL_WaitEvent(SDL_Event* event)
{
    if (!emscripten_has_asyncify()) {
        SDL_SetError("SDL_WaitEvent needs a program linked with -sASYNCIFY");
        return 0;
    }
    while (SDL_PollEvent(event) == 0)
        emscripten_sleep(5);
    return 1;
}

void SDL_UpdateRect(SDL_Surface*, Sint32, Sint32, Uint32, Uint32)
{
    give_the_page_a_turn();
}

void SDL_UpdateRects(SDL_Surface*, int, SDL_Rect*)
{
    give_the_page_a_turn();
}

int SDL_Flip(SDL_Surface*)
{
    give_the_page_a_turn();
    return 0;
}

void SDL_GL_SwapBuffers(void)
{
    give_the_page_a_turn();
}

namespace qel {
namespace detail {

void web_adopt_screen(SDL_Surface* screen)
{
    if (screen == nullptr || (screen->flags & SDL_OPENGL) != 0)
        return;
    SDL_PixelFormat* f = screen->format;
    f->Rmask = 0x000000FF;
    f->Gmask = 0x0000FF00;
    f->Bmask = 0x00FF0000;
    f->Amask = 0xFF000000;
    f->Rshift = 0;
    f->Gshift = 8;
    f->Bshift = 16;
    f->Ashift = 24;
    f->Rloss = f->Gloss = f->Bloss = f->Aloss = 0;
}

bool web_upload(WebPicture which, const qel::video::Surface& surface)
{
    if (!prepare_presenter())
        return false;
    const int k = static_cast<int>(which);
    SavedState saved(static_cast<GLuint>(presenter.corner_attribute), false);
    if (presenter.texture[k] == 0) {
        glGenTextures(1, &presenter.texture[k]);
        glBindTexture(GL_TEXTURE_2D, presenter.texture[k]);
        // Any size (WebGL allows sizes that are not powers of two with these settings);
        // each fragment takes the one texel its texture coordinate falls in.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, presenter.texture[k]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (presenter.texture_w[k] != surface.width || presenter.texture_h[k] != surface.height) {
        presenter.texture_w[k] = presenter.texture_h[k] = 0;
        glGetError(); // earlier errors are not this upload's
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, surface.width, surface.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     surface.buffer);
        if (glGetError() != GL_NO_ERROR)
            return false;
        presenter.texture_w[k] = surface.width;
        presenter.texture_h[k] = surface.height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, surface.width, surface.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        surface.buffer);
    }
    return true;
}

bool web_holds(WebPicture which, int width, int height)
{
    const int k = static_cast<int>(which);
    return presenter.context != 0 && presenter.context == emscripten_webgl_get_current_context() &&
           presenter.texture[k] != 0 && presenter.texture_w[k] == width && presenter.texture_h[k] == height;
}

bool web_draw(WebPicture which, const WebQuad& quad)
{
    if (!prepare_presenter())
        return false;
    const int k = static_cast<int>(which);
    SavedState saved(static_cast<GLuint>(presenter.corner_attribute), quad.over_black);
    if (quad.over_black) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (quad.width < 1 || quad.height < 1 || presenter.texture_w[k] == 0)
        return true;
    glViewport(quad.x, quad.y, quad.width, quad.height);
    glUseProgram(presenter.program);
    glBindTexture(GL_TEXTURE_2D, presenter.texture[k]);
    glUniform1i(presenter.frame_uniform, 0);
    glUniform2f(presenter.origin_uniform, static_cast<GLfloat>(quad.x), static_cast<GLfloat>(quad.y + quad.height));
    glUniform2f(presenter.size_uniform, static_cast<GLfloat>(quad.width), static_cast<GLfloat>(quad.height));
    glUniform2f(presenter.picture_uniform, static_cast<GLfloat>(presenter.texture_w[k]),
                static_cast<GLfloat>(presenter.texture_h[k]));
    glUniform1i(presenter.over_black_uniform, quad.over_black ? 1 : 0);
    const GLuint corner = static_cast<GLuint>(presenter.corner_attribute);
    glBindBuffer(GL_ARRAY_BUFFER, presenter.corners);
    glEnableVertexAttribArray(corner);
    glVertexAttribPointer(corner, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return true;
}

bool web_draw_surface(int screen_w, int screen_h, int top_row, const qel::video::Surface& surface)
{
    (void)screen_w;
    (void)screen_h;
    if (!web_upload(WebPicture::presenter, surface))
        return false;
    // The quad fills a viewport of exactly the surface's size, placed where glDrawPixels
    // would lay the rows: the top row at `top_row`, the others below it; one texel a pixel.
    WebQuad quad;
    quad.x = 0;
    quad.y = top_row - surface.height;
    quad.width = surface.width;
    quad.height = surface.height;
    return web_draw(WebPicture::presenter, quad);
}

namespace {

// The saved file, from the page's file system, as a download named after it; its name is
// added to window.qelDownloads. Nothing under node (the tools), which has no page.
EM_JS(void, qel_web_offer, (const char* path), {
    if (typeof document == "undefined")
        return;
    var name = UTF8ToString(path);
    var bytes;
    try {
        bytes = FS.readFile(name);
    } catch (e) {
        return;
    }
    var base = name.substring(name.lastIndexOf("/") + 1);
    var options = {};
    options.type = base.toLowerCase().endsWith(".png") ? "image/png" : "image/jpeg";
    var link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], options));
    link.download = base;
    document.body.appendChild(link);
    link.click();
    link.remove();
    var revoke = function()
    {
        URL.revokeObjectURL(link.href);
    };
    setTimeout(revoke, 60000);
    (window.qelDownloads = window.qelDownloads || []).push(base);
});

EM_JS(void, qel_web_release_audio_timers, (), {
    if (typeof SDL == "undefined" || !SDL.audio)
        return;
    SDL.audio.timer = undefined;
});

} // namespace

void web_release_audio_timers()
{
    qel_web_release_audio_timers();
}

void web_offer_download(const std::string& file)
{
    if (file.compare(0, 5, "/tmp/") == 0)
        return; // the page's scratch folder
    qel_web_offer(file.c_str());
}

} // namespace detail
} // namespace qel

#endif
