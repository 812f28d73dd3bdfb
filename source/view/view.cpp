// view.cpp - a framebuffer scaled into a window of any size (2D and OpenGL), resizes,
// the mouse mapped back, window screenshots.
//
// Library calls: SDL_SetVideoMode, SDL_GetVideoSurface, SDL_WM_SetCaption,
// SDL_Set/GetEventFilter, SDL_Lock/UnlockSurface, SDL_CreateRGBSurface, SDL_FillRect,
// SDL_BlitSurface, SDL_UpdateRect, SDL_GL_Set/GetAttribute, SDL_GL_SwapBuffers; glGenTextures,
// glTexImage2D, glTexSubImage2D, glBegin/glEnd (one textured quad), glReadPixels.
//
// 2D: each framebuffer row that shows is converted to the screen's format once (blended
// over black by A, as copy_surface does, with present.cpp's row conversion), widened into
// its first window row (a table gives how many window columns each framebuffer column
// covers: k for a whole factor k, a mix of neighbours otherwise; each run is written with
// 16-byte stores) and that window row copied into the rows that repeat it. Screens of a format the row conversion does not
// handle get the scaled picture in the staging format and SDL's fill and blit, as
// copy_surface gives them.
//
// OpenGL: the framebuffer is uploaded into a texture sampled with GL_NEAREST and drawn as
// one quad blended over black by its alpha. The quad's texture coordinates are placed so
// that window pixel X samples texel ((X - vx) * fb_width + 1/2) / vw: the floor of that is
// exactly the 2D rule's (X - vx) * fb_width / vw, with half a step of 1 / vw to spare on
// either side for the rasteriser's rounding. In the browser, WebGL draws the quad with
// web.cpp's GLES2 program instead (web_upload, web_draw), whose fragment shader works the
// 2D rule's texel out from the fragment's position.

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/internal.h"
#include "core/present.h"
#include "qel_gl.h"
#include "qel_system.h"
#include "qel_view.h"
#include "core/layer_hooks.h"
#include "core/web.h"

namespace qel {
namespace view {

namespace {

// ---- row conversion --------------------------------------------------------------------

namespace present = qel::detail::present;
using present::ScreenOrder;

ScreenOrder order_of(const SDL_PixelFormat* f)
{
    return present::screen_order(f->BytesPerPixel, f->Rmask, f->Gmask, f->Bmask);
}

// One framebuffer row into `dst`: converted for the screen (blended over black, as
// copy_surface does), or, for the fallback path's staging surface (order `other`), the
// raw pixels themselves.
void convert(const Uint32* src, Uint32* dst, int count, ScreenOrder order, Uint32 extra)
{
    if (order == ScreenOrder::other)
        std::memcpy(dst, src, static_cast<std::size_t>(count) * 4);
    else
        present::convert_row(src, dst, count, order, extra);
}

// ---- state ---------------------------------------------------------------------------

struct State {
    bool open = false;
    unsigned start_up = 0; // detail::start_ups when the window was opened
    bool gl = false;
    bool resizable = false;
    bool fullscreen = false;
    Fit fit = Fit::integer;
    int fb_width = 0; // the framebuffer last presented (or made by open_view)
    int fb_height = 0;
    bool vsync = false;

    // Scratch rows and the column table, reused from frame to frame.
    std::vector<Uint32> source_row;

    // Fallback path: the scaled picture in the staging format.
    SDL_Surface* staging = nullptr;

    // OpenGL: the texture, its size, and the video mode it was made in.
    GLuint texture = 0;
    int texture_width = 0;
    int texture_height = 0;
    unsigned texture_mode = 0;
    unsigned mode = 1; // counts video-mode changes
};

State state;

// A resize waiting for the next present, packed as width << 32 | height; 0 for none. The
// event filter may run on SDL's event thread, hence the atomic.
std::atomic<std::uint64_t> pending_resize{0};

#ifndef __EMSCRIPTEN__ // the browser's SDL has no event filter (and its canvas no resize events)
SDL_EventFilter previous_filter = nullptr;
#endif

// The view window was opened in this start-up of SDL (stop_system closes it).
bool opened()
{
    return state.open && detail::sdl_started && state.start_up == detail::start_ups;
}

bool accepts_resizes()
{
    return opened() && state.resizable && !state.fullscreen;
}

void note_resize(const SDL_Event& event)
{
    if (event.type != SDL_VIDEORESIZE || event.resize.w < 1 || event.resize.h < 1 || !accepts_resizes())
        return;
    pending_resize = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(event.resize.w)) << 32) |
                     static_cast<std::uint32_t>(event.resize.h);
}

#ifndef __EMSCRIPTEN__
int filter(const SDL_Event* event)
{
    note_resize(*event);
    return previous_filter != nullptr && previous_filter != filter ? previous_filter(event) : 1;
}
#endif

void free_staging()
{
    if (state.staging != nullptr)
        SDL_FreeSurface(state.staging);
    state.staging = nullptr;
}

// True while the window open_view made is still SDL's window.
bool live()
{
    if (!opened())
        return false;
    SDL_Surface* video = SDL_GetVideoSurface();
    if (video == nullptr)
        return false;
    if (state.gl)
        return qel::gl::front == video && (video->flags & SDL_OPENGL) != 0;
    return dst_surf != nullptr && (video->flags & SDL_OPENGL) == 0;
}

// The surface the picture goes to.
SDL_Surface* screen()
{
    return state.gl ? qel::gl::front : dst_surf;
}

void set_gl_attributes()
{
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
#if SDL_VERSION_ATLEAST(1, 2, 10) && !defined(__EMSCRIPTEN__) // no swap control in the browser
    SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, state.vsync ? 1 : 0);
#endif
}

// The flags of the view's window in its current mode: in full screen (after a toggle) it
// stays there, in a window it is resizable when asked.
Uint32 window_flags()
{
    const Uint32 path = state.gl ? SDL_OPENGL : SDL_SWSURFACE;
    if (state.fullscreen)
        return path | SDL_FULLSCREEN;
    return path | (state.resizable ? SDL_RESIZABLE : 0);
}

// Sets the video mode of the view's window; on success the path's screen global and the
// width/height globals follow it.
SDL_Surface* set_mode(int width, int height)
{
    if (state.gl)
        set_gl_attributes();
    ++state.mode;
    SDL_Surface* made = SDL_SetVideoMode(width, height, 32, window_flags());
    if (state.gl)
        qel::gl::front = made;
    else
        dst_surf = made;
    if (made != nullptr) {
        qel::system::width = made->w;
        qel::system::height = made->h;
    }
    return made;
}

void apply_pending_resize()
{
    const std::uint64_t packed = pending_resize.exchange(0);
    if (packed == 0 || !accepts_resizes())
        return;
    const int w = static_cast<int>(packed >> 32), h = static_cast<int>(packed & 0xFFFFFFFFu);
    SDL_Surface* now = screen();
    if (now != nullptr && now->w == w && now->h == h)
        return;
    set_mode(w, h);
}

bool presentable(const qel::video::Surface& fb)
{
    return fb.buffer != nullptr && fb.width >= 1 && fb.height >= 1 && fb.bytes_per_pixel == 4;
}

// ---- 2D ------------------------------------------------------------------------------

// The tables for widening a row into the visible window columns x0..x1-1 of viewport `v`
// (x0 = v.x): window column x shows framebuffer column (x - v.x) * fb_width / v.width.
// Kept from frame to frame while the geometry stays.
struct Columns {
    int key[5] = {-1, -1, -1, -1, -1};
    std::vector<int> runs; // how many window columns each framebuffer column covers
    bool uniform = false;  // every run but the last the same
    std::vector<int> of;   // the framebuffer column of each window column
    // Upscaling: groups of `group` (8 or 16) window columns, each from the 8 framebuffer
    // pixels at bases[g] picked by lanes[group * g ...].
    int group = 8;
    std::vector<int> bases;
    std::vector<int> lanes;
};

Columns columns;

const Columns& columns_for(const Viewport& v, int fb_width, int x0, int x1)
{
    const int key[5] = {v.x, v.width, fb_width, x0, x1};
    Columns& c = columns;
    if (std::equal(key, key + 5, c.key))
        return c;
    c.of.resize(static_cast<std::size_t>(x1 - x0));
    c.runs.assign(static_cast<std::size_t>(fb_width), 0);
    for (int x = x0; x < x1; ++x) {
        const int from = static_cast<int>(static_cast<long long>(x - v.x) * fb_width / v.width);
        c.of[static_cast<std::size_t>(x - x0)] = from;
        ++c.runs[static_cast<std::size_t>(from)];
    }
    while (!c.runs.empty() && c.runs.back() == 0)
        c.runs.pop_back(); // columns past the window's edge
    c.uniform = std::all_of(c.runs.begin(), c.runs.end() - 1, [&](int r) { return r == c.runs[0]; });
    c.bases.clear();
    c.lanes.clear();
    // 8 window columns never span more than 8 framebuffer ones when upscaling, 16 never do
    // above a factor of 15/7 (each group then needs one load for two stores).
    if (v.width >= fb_width) {
        c.group = 15LL * fb_width < 7LL * v.width ? 16 : 8;
        for (int g = 0; g + c.group <= x1 - x0; g += c.group) {
            const int base = c.of[static_cast<std::size_t>(g)];
            c.bases.push_back(base);
            for (int j = 0; j < c.group; ++j)
                c.lanes.push_back(c.of[static_cast<std::size_t>(g + j)] - base);
        }
    }
    std::copy(key, key + 5, c.key);
    return c;
}

#if defined(__x86_64__) || defined(__i386__)
// Eight window columns at a time, each group one load and one lane permutation. Reads up
// to 7 pixels past the last framebuffer column used (the caller's row has room).
__attribute__((target("avx2"))) void widen_avx2(const Uint32* src, const Columns& c, Uint32* out)
{
    const int groups = static_cast<int>(c.bases.size());
    if (c.group == 16) {
        for (int g = 0; g < groups; ++g) {
            const __m256i p =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c.bases[static_cast<std::size_t>(g)]));
            const int* lanes = c.lanes.data() + 16 * g;
            const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
            const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * g), _mm256_permutevar8x32_epi32(p, lo));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * g + 8), _mm256_permutevar8x32_epi32(p, hi));
        }
        return;
    }
    for (int g = 0; g < groups; ++g) {
        const __m256i p =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c.bases[static_cast<std::size_t>(g)]));
        const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.lanes.data() + 8 * g));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), _mm256_permutevar8x32_epi32(p, lanes));
    }
}
#endif

// Writes the converted row `src` widened into `out` (the visible columns); `limit` is the
// end of the memory that may be written (stores may reach past the picture up to there,
// and the caller writes the bar over what they leave).
void widen(const Uint32* src, const Columns& c, Uint32* out, const Uint32* limit)
{
    const int n = static_cast<int>(c.runs.size());
    int s = 0;
#if !defined(__SSE2__)
    (void)limit; // only the 16-byte stores need it
#else
    // Whole factors of 2 and 4: four framebuffer pixels at a time, shuffled into place.
    const int k = c.runs[0];
    if (c.uniform && (k == 2 || k == 4)) {
        for (; s + 4 < n; s += 4, out += 4 * k) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + s));
            if (k == 2) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(p, p));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi32(p, p));
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(p, 0x00));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_shuffle_epi32(p, 0x55));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_shuffle_epi32(p, 0xAA));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_shuffle_epi32(p, 0xFF));
            }
        }
    }
#if defined(__x86_64__) || defined(__i386__)
    else if (!c.bases.empty() && present::current_path() == present::Path::avx2) {
        widen_avx2(src, c, out);
        const std::size_t done = c.bases.size() * static_cast<std::size_t>(c.group);
        for (std::size_t i = done; i < c.of.size(); ++i)
            out[i] = src[c.of[i]];
        return;
    }
#endif
    // Any other factor: each run with 16-byte stores.
    for (; s < n; ++s) {
        const int run = c.runs[static_cast<std::size_t>(s)];
        if (out + ((run + 3) & ~3) > limit)
            break;
        const __m128i p = _mm_set1_epi32(static_cast<int>(src[s]));
        for (int j = 0; j < run; j += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), p);
        out += run;
    }
#endif
    for (; s < n; ++s) {
        const int run = c.runs[static_cast<std::size_t>(s)];
        std::fill(out, out + run, src[s]);
        out += run;
    }
}

// Writes the scaled picture into `to` (32 bits a pixel, `pitch` bytes a row, w x h):
// converted for `order` (raw pixels for `other`), `black` outside the viewport.
void scale_into(Uint8* to, int pitch, int w, int h, const qel::video::Surface& fb, const Viewport& v, ScreenOrder order,
                Uint32 extra, Uint32 black)
{
    const int x0 = std::max(v.x, 0), x1 = std::min(v.x + v.width, w);
    const int y0 = std::max(v.y, 0), y1 = std::min(v.y + v.height, h);
    auto row_at = [&](int y) { return reinterpret_cast<Uint32*>(to + static_cast<std::ptrdiff_t>(y) * pitch); };
    auto fill = [](Uint32* row, int from, int until, Uint32 value) { std::fill(row + from, row + until, value); };
    if (x0 >= x1 || y0 >= y1) {
        for (int y = 0; y < h; ++y)
            fill(row_at(y), 0, w, black);
        return;
    }
    for (int y = 0; y < y0; ++y)
        fill(row_at(y), 0, w, black);
    for (int y = y1; y < h; ++y)
        fill(row_at(y), 0, w, black);

    const Columns& c = columns_for(v, fb.width, x0, x1);
    const int used = static_cast<int>(c.runs.size()); // framebuffer columns that show
    const bool one_to_one = v.width == fb.width;
    state.source_row.resize(static_cast<std::size_t>(fb.width) + 8); // room for widen_avx2's reads
    Uint32* converted = state.source_row.data();

    // Each framebuffer row that shows is converted once, widened into its first window
    // row, and that row copied into the window rows that repeat it.
    int shown = -1;
    Uint32* shown_row = nullptr;
    for (int y = y0; y < y1; ++y) {
        Uint32* row = row_at(y);
        const int sy = static_cast<int>(static_cast<long long>(y - v.y) * fb.height / v.height);
        if (sy == shown) {
            std::memcpy(row, shown_row, static_cast<std::size_t>(w) * 4);
            continue;
        }
        const Uint32* src = fb.buffer + static_cast<std::ptrdiff_t>(sy) * fb.width;
        fill(row, 0, x0, black);
        if (one_to_one) {
            convert(src, row + x0, x1 - x0, order, extra);
        } else {
            convert(src, converted, used, order, extra);
            widen(converted, c, row + x0, row + w);
        }
        fill(row, x1, w, black); // after the picture, whose last stores may reach into the bar
        shown = sy;
        shown_row = row;
    }
}

bool present_2d(const qel::video::Surface& fb, bool show)
{
    SDL_Surface* to = dst_surf;
    const Viewport v = viewport_for(fb.width, fb.height, to->w, to->h, state.fit);
    const ScreenOrder order = order_of(to->format);
    if (order != ScreenOrder::other) {
        const SDL_PixelFormat* f = to->format;
        const Uint32 extra = ~(f->Rmask | f->Gmask | f->Bmask);
        if (SDL_MUSTLOCK(to) && SDL_LockSurface(to) < 0)
            return false;
        scale_into(static_cast<Uint8*>(to->pixels), to->pitch, to->w, to->h, fb, v, order, extra, extra);
        if (SDL_MUSTLOCK(to))
            SDL_UnlockSurface(to);
    } else {
        // The scaled picture in the staging format (bars fully transparent, hence black
        // over black), then SDL's fill and per-pixel-alpha blit, as copy_surface does.
        if (state.staging == nullptr || state.staging->w != to->w || state.staging->h != to->h) {
            free_staging();
            state.staging =
                qel::system::CreateBuffer(static_cast<unsigned long>(to->w), static_cast<unsigned long>(to->h));
            if (state.staging == nullptr)
                return false;
            SDL_SetAlpha(state.staging, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
        }
        if (SDL_MUSTLOCK(state.staging) && SDL_LockSurface(state.staging) < 0)
            return false;
        scale_into(static_cast<Uint8*>(state.staging->pixels), state.staging->pitch, to->w, to->h, fb, v,
                   ScreenOrder::other, 0, 0);
        if (SDL_MUSTLOCK(state.staging))
            SDL_UnlockSurface(state.staging);
        SDL_FillRect(to, nullptr, 0);
        SDL_BlitSurface(state.staging, nullptr, to, nullptr);
    }
    if (show)
        SDL_UpdateRect(to, 0, 0, 0, 0);
    return true;
}

// ---- OpenGL --------------------------------------------------------------------------

#ifdef __EMSCRIPTEN__
// WebGL has no fixed-function drawing: the same texture drawn on a quad at the viewport by
// web.cpp's GLES2 program, which picks each window pixel's texel by the 2D rule and blends
// over black in its fragment shader.

// The framebuffer uploaded in the current context: its texture exists and is its size.
bool texture_holds(int w, int h)
{
    return detail::web_holds(detail::WebPicture::view, w, h);
}

void draw_texture(int fb_width, int fb_height)
{
    SDL_Surface* to = qel::gl::front;
    const Viewport v = viewport_for(fb_width, fb_height, to->w, to->h, state.fit);
    detail::WebQuad quad;
    quad.over_black = true;
    if (v.width > 0 && v.height > 0) {
        quad.x = v.x;
        quad.y = to->h - v.y - v.height; // OpenGL counts rows from the bottom
        quad.width = v.width;
        quad.height = v.height;
    }
    detail::web_draw(detail::WebPicture::view, quad);
}

bool upload(const qel::video::Surface& fb)
{
    return detail::web_upload(detail::WebPicture::view, fb);
}

#else
// The texture of the current video mode for a w x h framebuffer. A video-mode change may
// or may not have made a new OpenGL context; the texture is kept only when its name is
// still a texture of its size.
bool texture_for(int w, int h)
{
    if (state.texture != 0 && state.texture_mode != state.mode) {
        GLint tw = 0, th = 0;
        bool kept = glIsTexture(state.texture) == GL_TRUE;
        if (kept) {
            glBindTexture(GL_TEXTURE_2D, state.texture);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
            kept = tw == state.texture_width && th == state.texture_height;
        }
        if (!kept)
            state.texture = 0; // it went with its context
        state.texture_mode = state.mode;
    }
    if (state.texture == 0) {
        glGenTextures(1, &state.texture);
        state.texture_width = 0;
        state.texture_height = 0;
        state.texture_mode = state.mode;
    }
    glBindTexture(GL_TEXTURE_2D, state.texture);
    if (state.texture_width != w || state.texture_height != h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (glGetError() != GL_NO_ERROR)
            return false;
        state.texture_width = w;
        state.texture_height = h;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

// Texture coordinate (0..1 across the framebuffer) at window coordinate `at` along an axis
// where the viewport starts at `start` and is `size` long, over `fb` texels; see the top
// of the file.
double texcoord(double at, int start, int size, int fb)
{
    return ((at - 0.5 - start) * fb + 0.5) / size / fb;
}

// Draws the texture's picture into the back buffer: black, then the quad. Leaves the
// client's OpenGL state as it was.
void draw_texture(int fb_width, int fb_height)
{
    SDL_Surface* to = qel::gl::front;
    const Viewport v = viewport_for(fb_width, fb_height, to->w, to->h, state.fit);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT |
                 GL_CURRENT_BIT | GL_SCISSOR_BIT);
    glViewport(0, 0, to->w, to->h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DITHER);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (v.width > 0 && v.height > 0) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, to->w, to->h, 0, -1, 1); // window pixels, y downward
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, state.texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ZERO); // over black: colour times alpha
        const double left = v.x, right = v.x + v.width, top = v.y, bottom = v.y + v.height;
        const double u0 = texcoord(left, v.x, v.width, fb_width), u1 = texcoord(right, v.x, v.width, fb_width);
        const double t0 = texcoord(top, v.y, v.height, fb_height), t1 = texcoord(bottom, v.y, v.height, fb_height);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2d(u0, t0);
        glVertex2d(left, top);
        glTexCoord2d(u1, t0);
        glVertex2d(right, top);
        glTexCoord2d(u1, t1);
        glVertex2d(right, bottom);
        glTexCoord2d(u0, t1);
        glVertex2d(left, bottom);
        glEnd();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    glPopAttrib();
}

// The texture holds this mode's picture of a w x h framebuffer.
bool texture_holds(int w, int h)
{
    return state.texture != 0 && state.texture_mode == state.mode && state.texture_width == w &&
           state.texture_height == h;
}

// The framebuffer into the texture of the current video mode.
bool upload(const qel::video::Surface& fb)
{
    glPushAttrib(GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    const bool ready = texture_for(fb.width, fb.height);
    if (ready) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fb.width, fb.height, GL_RGBA, GL_UNSIGNED_BYTE, fb.buffer);
    }
    glPopClientAttrib();
    glPopAttrib();
    return ready;
}

#endif

bool present_gl(const qel::video::Surface& fb, bool show)
{
    if (!upload(fb))
        return false;
    draw_texture(fb.width, fb.height);
    if (show)
        SDL_GL_SwapBuffers();
    return true;
}

bool show_frame(const qel::video::Surface& fb, bool show)
{
    if (!live() || !presentable(fb))
        return false;
    apply_pending_resize();
    if (screen() == nullptr)
        return false;
    state.fb_width = fb.width;
    state.fb_height = fb.height;
    return state.gl ? present_gl(fb, show) : present_2d(fb, show);
}

// The window as it shows now, as R, G, B, A = 255 pixels.
bool read_window(qel::video::Surface& out)
{
    SDL_Surface* from = screen();
    out.createSurface(from->w, from->h, 4);
    if (state.gl) {
        if (texture_holds(state.fb_width, state.fb_height))
            draw_texture(state.fb_width, state.fb_height);
        else
            draw_texture(0, 0); // nothing presented in this mode yet: black
        std::vector<Uint32> rows(static_cast<std::size_t>(from->w) * from->h);
#ifdef __EMSCRIPTEN__
        GLint alignment = 4; // WebGL has no attribute stack, and no other packing setting
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, from->w, from->h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
#else
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, from->w, from->h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        glPopClientAttrib();
#endif
        for (int y = 0; y < from->h; ++y) // OpenGL counts rows from the bottom
            for (int x = 0; x < from->w; ++x)
                out.buffer[y * from->w + x] =
                    rows[static_cast<std::size_t>(from->h - 1 - y) * from->w + x] | 0xFF000000u;
        return true;
    }
    if (SDL_MUSTLOCK(from) && SDL_LockSurface(from) < 0)
        return false;
    const int bpp = from->format->BytesPerPixel;
    for (int y = 0; y < from->h; ++y) {
        const Uint8* row = static_cast<const Uint8*>(from->pixels) + static_cast<std::ptrdiff_t>(y) * from->pitch;
        for (int x = 0; x < from->w; ++x) {
            const Uint8* at = row + x * bpp;
            Uint32 pixel = 0;
            switch (bpp) {
            case 1: pixel = *at; break;
            case 2: {
                Uint16 p;
                std::memcpy(&p, at, 2);
                pixel = p;
                break;
            }
            case 3: pixel = static_cast<Uint32>(at[0] | (at[1] << 8) | (at[2] << 16)); break;
            default: std::memcpy(&pixel, at, 4); break;
            }
            Uint8 r, g, b;
            SDL_GetRGB(pixel, from->format, &r, &g, &b);
            out.buffer[y * from->w + x] = qel::QEL_RGB(r, g, b);
        }
    }
    if (SDL_MUSTLOCK(from))
        SDL_UnlockSurface(from);
    return true;
}

std::string size_text(int w, int h)
{
    return std::to_string(w) + " x " + std::to_string(h);
}

} // namespace

Viewport viewport_for(int fb_width, int fb_height, int window_width, int window_height, Fit fit)
{
    if (fb_width < 1 || fb_height < 1 || window_width < 1 || window_height < 1)
        return {0, 0, 0, 0};
    const long long fw = fb_width, fh = fb_height, ww = window_width, wh = window_height;
    long long w = fw, h = fh;
    switch (fit) {
    case Fit::none: return {0, 0, fb_width, fb_height};
    case Fit::stretch: return {0, 0, window_width, window_height};
    case Fit::integer: {
        const long long k = std::max(1LL, std::min(ww / fw, wh / fh));
        w = k * fw;
        h = k * fh;
        break;
    }
    case Fit::aspect:
        if (ww * fh >= wh * fw) {
            w = wh * fw / fh;
            h = wh;
        } else {
            w = ww;
            h = ww * fh / fw;
        }
        break;
    }
    return {static_cast<int>(std::max(0LL, (ww - w) / 2)), static_cast<int>(std::max(0LL, (wh - h) / 2)),
            static_cast<int>(w), static_cast<int>(h)};
}

qel::video::Surface* open_view(int fb_width, int fb_height, int window_width, int window_height, Fit fit,
                               bool resizable, bool opengl)
{
    const std::string where = "qel::view::open_view: ";
    if (!detail::sdl_started)
        throw qel::Exception(where + "qel::system::init_system has not run");
    if (fb_width < 1 || fb_height < 1)
        throw qel::Exception(where + "framebuffer size " + size_text(fb_width, fb_height) + " is under 1");
    if (window_width < 1 || window_height < 1)
        throw qel::Exception(where + "window size " + size_text(window_width, window_height) + " is under 1");
    qel::video::Surface* fb = new qel::video::Surface;
    try {
        fb->createSurface(fb_width, fb_height, 4);
    } catch (qel::Exception&) {
        delete fb;
        throw qel::Exception(where + "no memory for a framebuffer of " + size_text(fb_width, fb_height));
    }

    free_staging();
    state.open = false;
    state.gl = opengl;
    state.resizable = resizable;
    state.fullscreen = false;
    state.texture = 0; // a new window, a new context
    state.texture_width = state.texture_height = 0;
    pending_resize = 0;
    if (opengl)
        dst_surf = nullptr; // the 2D presenters must not draw into an OpenGL screen
    else
        qel::gl::front = nullptr;
    SDL_Surface* made = set_mode(window_width, window_height);
    if (made == nullptr) {
        delete fb;
        throw qel::Exception(where + "SDL could not open a window of " + size_text(window_width, window_height) + ": " +
                             SDL_GetError());
    }
    SDL_WM_SetCaption("[qel]", nullptr);
    state.open = true;
    state.start_up = detail::start_ups;
    state.fit = fit;
    state.fb_width = fb_width;
    state.fb_height = fb_height;
#ifndef __EMSCRIPTEN__
    SDL_EventFilter current = SDL_GetEventFilter();
    if (current != filter) {
        previous_filter = current;
        SDL_SetEventFilter(filter);
    }
#endif
    return fb;
}

bool present(const qel::video::Surface& framebuffer)
{
    return show_frame(framebuffer, true);
}

bool render(const qel::video::Surface& framebuffer)
{
    return show_frame(framebuffer, false);
}

void set_fit(Fit fit)
{
    state.fit = fit;
}

Fit fit()
{
    return state.fit;
}

Viewport viewport()
{
    if (!live() || screen() == nullptr)
        return {0, 0, 0, 0};
    return viewport_for(state.fb_width, state.fb_height, screen()->w, screen()->h, state.fit);
}

bool window_to_framebuffer(int window_x, int window_y, int* fb_x, int* fb_y)
{
    if (!live() || screen() == nullptr)
        return false;
    SDL_Surface* s = screen();
    if (window_x < 0 || window_y < 0 || window_x >= s->w || window_y >= s->h)
        return false;
    const Viewport v = viewport_for(state.fb_width, state.fb_height, s->w, s->h, state.fit);
    if (window_x < v.x || window_y < v.y || window_x >= v.x + v.width || window_y >= v.y + v.height)
        return false;
    if (fb_x != nullptr)
        *fb_x = static_cast<int>(static_cast<long long>(window_x - v.x) * state.fb_width / v.width);
    if (fb_y != nullptr)
        *fb_y = static_cast<int>(static_cast<long long>(window_y - v.y) * state.fb_height / v.height);
    return true;
}

void set_caption(const std::string& caption)
{
    SDL_WM_SetCaption(caption.c_str(), nullptr);
}

bool save_window(const std::string& file)
{
    if (!live() || screen() == nullptr)
        return false;
    const std::string lower = qel::video::lowerString(file);
    if (lower.find(".png") == std::string::npos && lower.find(".jpg") == std::string::npos)
        return false;
    qel::video::Surface picture;
    try {
        if (!read_window(picture))
            return false;
    } catch (qel::Exception&) {
        return false; // no memory for the copy
    }
    // saveImage reports no result: the file must hold a picture of the window's size.
    std::remove(file.c_str());
    picture.saveImage(file);
    qel::video::Surface check;
    try {
        return check.loadImage(file) == 1 && check.width == picture.width && check.height == picture.height;
    } catch (qel::Exception&) {
        return false;
    }
}

bool resized(int* width, int* height)
{
    const std::uint64_t packed = pending_resize.load();
    if (packed == 0 || !accepts_resizes())
        return false;
    if (width != nullptr)
        *width = static_cast<int>(packed >> 32);
    if (height != nullptr)
        *height = static_cast<int>(packed & 0xFFFFFFFFu);
    return true;
}

bool set_vsync(bool on)
{
    state.vsync = on;
#if SDL_VERSION_ATLEAST(1, 2, 10) && !defined(__EMSCRIPTEN__) // no swap control in the browser
    if (!live() || !state.gl)
        return false;
    SDL_Surface* now = qel::gl::front;
    if (set_mode(now->w, now->h) == nullptr)
        return false;
    int granted = -1;
    if (SDL_GL_GetAttribute(SDL_GL_SWAP_CONTROL, &granted) < 0)
        return false;
    return granted == (on ? 1 : 0);
#else
    return false;
#endif
}

} // namespace view

namespace detail {

void view_note_event(const SDL_Event& event)
{
    view::note_resize(event);
}

Uint32 view_switch_flags(bool to_fullscreen)
{
    if (!view::opened())
        return 0;
    ++view::state.mode;
    view::state.fullscreen = to_fullscreen;
    view::pending_resize = 0;
    return view::state.resizable && !to_fullscreen ? SDL_RESIZABLE : 0;
}

} // namespace detail
} // namespace qel
