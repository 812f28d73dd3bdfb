// web.cpp - qel in the browser: where emscripten's SDL 1.2 and WebGL differ from the
// desktop, qel makes up for it here, so that clients keep one source.
//
// Emscripten's SDL 1.2 is a JavaScript implementation drawing into the page's canvas.
// Compared with the desktop:
// - SDL_AddTimer fires once, whatever the callback returns. qel's SDL_AddTimer and
//   SDL_RemoveTimer below replace emscripten's: a timer runs again after the interval the
//   callback returned, and ends when it returns 0, is removed, or qel::system::stop_system
//   ended the start-up it was made in (SDL_Quit, which ends timers on the desktop, does
//   nothing in the browser).
// - SDL_WaitEvent is missing; qel's waits for an event, giving the page its turn between
//   looks (this needs ASYNCIFY; without it, it reports an error and returns 0).
// - Nothing reaches the page while the program runs: the browser paints only when the
//   program gives control back. SDL_UpdateRect(s), SDL_Flip and SDL_GL_SwapBuffers, which do
//   nothing in emscripten's SDL, end a frame here: with ASYNCIFY they give the page one turn
//   (emscripten_sleep(0)), so a blocking main loop shows every frame and receives events.
// - The screen surface reports zero shifts (its masks are right); web_adopt_screen fills
//   them in. (Its pixels reach the canvas through SDL_UnlockSurface, and SDL_MUSTLOCK is
//   always true there, so qel's present locks as it should.)
// - WebGL has no glDrawPixels; web_draw_surface draws the frame as a texture instead.
// The joystick part is in joystick.cpp (no joysticks in the browser).

#ifdef __EMSCRIPTEN__

#include "web.h"

#include <GLES2/gl2.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <map>

#include "internal.h"

extern "C" void qel_web_fire(int id);

namespace {

// ---- timers ------------------------------------------------------------------------------

struct WebTimer {
    SDL_TimerCallback callback = nullptr;
    void* param = nullptr;
    Uint32 interval = 0;   // what the callback is told, and returned last time
    unsigned start_up = 0; // qel::internal::start_ups when it was made
    long pending = 0;      // the browser's handle of the next firing
};

// By id; ids are never given out twice, so removing an ended timer touches nothing.
std::map<int, WebTimer> web_timers;
int next_timer_id = 1;

bool timer_outlived_its_start_up(const WebTimer& timer)
{
    return !qel::internal::sdl_started || timer.start_up != qel::internal::start_ups;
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

// ---- the OpenGL presenter ----------------------------------------------------------------

struct TexturePresenter {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0; // what the objects below belong to
    GLuint program = 0;
    GLuint texture = 0;
    GLuint corners = 0;
    GLint corner_attribute = -1;
    int texture_w = 0;
    int texture_h = 0;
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

// The program, texture and quad for the current context (a new video mode makes a new one).
bool prepare_presenter()
{
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE current = emscripten_webgl_get_current_context();
    if (current == 0)
        return false;
    if (presenter.context == current && presenter.program != 0)
        return true;
    presenter = TexturePresenter{};
    // The quad's corners run 0..1; the surface's first row is the texture's first row and
    // goes to the top (y = 1). Each fragment centre samples exactly one texel.
    const GLuint vertex = compile(GL_VERTEX_SHADER, "attribute vec2 corner;\n"
                                                    "varying vec2 texel;\n"
                                                    "void main() {\n"
                                                    "  texel = vec2(corner.x, 1.0 - corner.y);\n"
                                                    "  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
                                                    "}\n");
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
                                                        "precision highp float;\n"
                                                        "#else\n"
                                                        "precision mediump float;\n"
                                                        "#endif\n"
                                                        "uniform sampler2D frame;\n"
                                                        "varying vec2 texel;\n"
                                                        "void main() { gl_FragColor = texture2D(frame, texel); }\n");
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

    static const GLfloat kCorners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glGenBuffers(1, &presenter.corners);
    glBindBuffer(GL_ARRAY_BUFFER, presenter.corners);
    glBufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STATIC_DRAW);

    glGenTextures(1, &presenter.texture);
    glBindTexture(GL_TEXTURE_2D, presenter.texture);
    // Any size (WebGL allows sizes that are not powers of two with these settings), one
    // texel per pixel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    presenter.context = current;
    return true;
}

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
    timer.start_up = qel::internal::start_ups;
    timer.pending = qel_web_set_timeout(id, interval);
    return id;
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
namespace internal {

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

bool web_draw_surface(int screen_w, int screen_h, int top_row, const qel::video::Surface& surface)
{
    (void)screen_w;
    (void)screen_h;
    if (!prepare_presenter())
        return false;
    glBindTexture(GL_TEXTURE_2D, presenter.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (presenter.texture_w != surface.width || presenter.texture_h != surface.height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, surface.width, surface.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     surface.buffer);
        presenter.texture_w = surface.width;
        presenter.texture_h = surface.height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, surface.width, surface.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        surface.buffer);
    }
    // The quad fills a viewport of exactly the surface's size, placed where glDrawPixels
    // would lay the rows: the top row at `top_row`, the others below it.
    glViewport(0, top_row - surface.height, surface.width, surface.height);
    glUseProgram(presenter.program);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(glGetUniformLocation(presenter.program, "frame"), 0);
    glBindBuffer(GL_ARRAY_BUFFER, presenter.corners);
    glEnableVertexAttribArray(static_cast<GLuint>(presenter.corner_attribute));
    glVertexAttribPointer(static_cast<GLuint>(presenter.corner_attribute), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return true;
}

} // namespace internal
} // namespace qel

#endif
