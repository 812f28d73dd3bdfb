// system.cpp - SDL start-up and shut-down, the 2D window, presenting frames.
//
// Library calls: SDL_Init, SDL_Quit, SDL_GetTicks, SDL_SetVideoMode, SDL_WM_SetCaption,
// SDL_CreateRGBSurface(From), SDL_FreeSurface, SDL_Lock/UnlockSurface, SDL_FillRect,
// SDL_BlitSurface, SDL_UpdateRect.
//
// Presenting a client surface: SDL would convert the client's R, G, B, A bytes into the
// screen's format and blend each pixel over black by its A byte. Lending the staging
// surface the client's buffer by swapping its `pixels` pointer only works on classic
// SDL 1.2 (sdl12-compat blits from the memory of its own inner surface and would show
// black), and SDL's generic per-pixel-alpha blit is slow (on classic SDL many times a
// memcpy). So:
// - nearly every screen is 32 bits with 8-bit channels in R,G,B or B,G,R order; for those
//   the frame is converted here in one pass, straight from the client buffer into the
//   screen, blending over black as SDL's fill-then-blit does (to within the one step of
//   rounding that the two SDL implementations already differ by);
// - any other screen gets SDL's fill and blit from a surface that wraps the client
//   buffer (SDL_CreateRGBSurfaceFrom with the staging masks, hence per-pixel alpha), made
//   the first time that buffer and geometry is presented and reused after.
// Either way a frame copies nothing and allocates nothing.

// Assertions guard preconditions whose breach would corrupt memory; they stay on in
// every build type.
#undef NDEBUG
#include <cassert>

#include <cstdlib>
#include <iostream>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "internal.h"
#include "qel_system.h"
#include "web.h"

SDL_Surface* dst_surf = nullptr;
SDL_Surface* copy_surf = nullptr;

namespace qel {

namespace internal {
bool sdl_started = false;
unsigned start_ups = 0;
}

namespace system {

int width = 0;
int height = 0;
int flags = 0;

namespace {

constexpr Uint32 kRedMask = 0x000000FF;
constexpr Uint32 kGreenMask = 0x0000FF00;
constexpr Uint32 kBlueMask = 0x00FF0000;
constexpr Uint32 kAlphaMask = 0xFF000000;

// The surface wrapping the client buffer last presented, and what it wraps.
SDL_Surface* client_view = nullptr;
const void* client_view_memory = nullptr;
int client_view_width = 0;
int client_view_height = 0;

void drop_client_view()
{
    if (client_view != nullptr)
        SDL_FreeSurface(client_view);
    client_view = nullptr;
    client_view_memory = nullptr;
    client_view_width = 0;
    client_view_height = 0;
}

SDL_Surface* view_of(qel::video::Surface& surface)
{
    if (client_view != nullptr && client_view_memory == surface.buffer &&
        client_view_width == surface.width && client_view_height == surface.height)
        return client_view;
    drop_client_view();
    client_view = SDL_CreateRGBSurfaceFrom(surface.buffer, surface.width, surface.height, 32,
                                           surface.width * 4, kRedMask, kGreenMask, kBlueMask,
                                           kAlphaMask);
    if (client_view == nullptr)
        return nullptr;
    // Per-pixel alpha, as the staging surface has it.
    SDL_SetAlpha(client_view, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
    client_view_memory = surface.buffer;
    client_view_width = surface.width;
    client_view_height = surface.height;
    return client_view;
}

void update_window(int w, int h)
{
    SDL_UpdateRect(dst_surf, 0, 0, static_cast<Uint32>(w), static_cast<Uint32>(h));
}

// Black, then `from` blended over it by SDL, then the rectangle (0, 0, w, h) to the window.
void present(SDL_Surface* from, int w, int h)
{
    SDL_FillRect(dst_surf, nullptr, 0);
    SDL_BlitSurface(from, nullptr, dst_surf, nullptr);
    update_window(w, h);
}

// Screen layouts the one-pass conversion handles.
enum class ScreenOrder { other, rgb, bgr };

ScreenOrder order_of(const SDL_Surface* screen)
{
    const SDL_PixelFormat* f = screen->format;
    if (f->BytesPerPixel != 4 || f->Rloss != 0 || f->Gloss != 0 || f->Bloss != 0 || f->Gshift != 8)
        return ScreenOrder::other;
    if (f->Rshift == 0 && f->Bshift == 16)
        return ScreenOrder::rgb;
    if (f->Rshift == 16 && f->Bshift == 0)
        return ScreenOrder::bgr;
    return ScreenOrder::other;
}

// One row of R,G,B,A pixels blended over black into screen pixels. Each channel becomes
// c * a / 255, computed as (x + 1 + (x >> 8)) >> 8 with x = c * a, which is exact for
// a = 0 and a = 255 and never off by more than one elsewhere. Red and blue are worked on
// side by side in one word; their products stay below 65536, so the lanes never carry into
// each other. Bits of the screen word outside the colour masks get `extra`.
template <ScreenOrder kOrder>
void blend_scalar(const Uint32* src, Uint32* dst, int count, Uint32 extra)
{
    for (int i = 0; i < count; ++i) {
        const Uint32 p = src[i];
        const Uint32 a = p >> 24;
        Uint32 rb = (p & 0x00FF00FFu) * a;
        Uint32 g = ((p >> 8) & 0xFFu) * a;
        rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        g = (g + 1 + (g >> 8)) >> 8;
        if (kOrder == ScreenOrder::bgr)
            rb = (rb >> 16) | ((rb & 0xFFu) << 16);
        dst[i] = rb | (g << 8) | extra;
    }
}

#if defined(__SSE2__)
// The same arithmetic four pixels at a time, one 16-bit lane per channel.
template <ScreenOrder kOrder>
__m128i blend_two_pixels(__m128i channels)
{
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(channels, 0xFF), 0xFF);
    __m128i x = _mm_mullo_epi16(channels, alpha);
    x = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
    if (kOrder == ScreenOrder::bgr)
        x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
    return x;
}

template <ScreenOrder kOrder>
void blend_row_over_black(const Uint32* src, Uint32* dst, int count, Uint32 extra)
{
    // Both handled orders keep their colour in the low three bytes of the word.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i fill = _mm_set1_epi32(static_cast<int>(extra));
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i green = _mm_set1_epi32(0x0000FF00);
    const __m128i low_byte = _mm_set1_epi32(0x000000FF);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Four opaque pixels, the usual case, need no arithmetic: only their bytes placed.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, opaque), opaque)) == 0xFFFF) {
            __m128i out;
            if (kOrder == ScreenOrder::bgr)
                out = _mm_or_si128(_mm_or_si128(_mm_and_si128(p, green), _mm_and_si128(_mm_srli_epi32(p, 16), low_byte)),
                                   _mm_slli_epi32(_mm_and_si128(p, low_byte), 16));
            else
                out = _mm_and_si128(p, colour);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(out, fill));
            continue;
        }
        const __m128i lo = blend_two_pixels<kOrder>(_mm_unpacklo_epi8(p, zero));
        const __m128i hi = blend_two_pixels<kOrder>(_mm_unpackhi_epi8(p, zero));
        const __m128i out = _mm_or_si128(_mm_and_si128(_mm_packus_epi16(lo, hi), colour), fill);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    blend_scalar<kOrder>(src + i, dst + i, count - i, extra);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels at a time where the processor has AVX2 (chosen at run time).
template <ScreenOrder kOrder>
__attribute__((target("avx2"))) void blend_row_avx2(const Uint32* src, Uint32* dst, int count, Uint32 extra)
{
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i fill = _mm256_set1_epi32(static_cast<int>(extra));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    // Byte order of each output pixel: R,G,B kept, or R and B exchanged.
    const __m256i order = kOrder == ScreenOrder::bgr
                              ? _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6,
                                                 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                              : _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4,
                                                 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(p, opaque), opaque)) != -1) {
            __m256i lo = _mm256_unpacklo_epi8(p, zero);
            __m256i hi = _mm256_unpackhi_epi8(p, zero);
            lo = _mm256_mullo_epi16(lo, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lo, 0xFF), 0xFF));
            hi = _mm256_mullo_epi16(hi, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(hi, 0xFF), 0xFF));
            lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(lo, one), _mm256_srli_epi16(lo, 8)), 8);
            hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(hi, one), _mm256_srli_epi16(hi, 8)), 8);
            p = _mm256_packus_epi16(lo, hi); // unpack and pack both work per 128-bit half: order kept
        }
        const __m256i out = _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(p, order), colour), fill);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    }
    blend_scalar<kOrder>(src + i, dst + i, count - i, extra);
}
#endif

#if !defined(__SSE2__)
template <ScreenOrder kOrder>
void blend_row_over_black(const Uint32* src, Uint32* dst, int count, Uint32 extra)
{
    blend_scalar<kOrder>(src, dst, count, extra);
}
#endif

// The one-pass present of a client buffer of exactly the screen's size; false when the
// screen's format is not one it handles.
bool present_directly(const Uint32* pixels, int w, int h)
{
    const ScreenOrder order = order_of(dst_surf);
    if (order == ScreenOrder::other || dst_surf->w != w || dst_surf->h != h)
        return false;
    const SDL_PixelFormat* f = dst_surf->format;
    const Uint32 extra = ~(f->Rmask | f->Gmask | f->Bmask);
    if (SDL_MUSTLOCK(dst_surf) && SDL_LockSurface(dst_surf) < 0)
        return false;
    using RowBlend = void (*)(const Uint32*, Uint32*, int, Uint32);
    RowBlend blend = order == ScreenOrder::rgb ? blend_row_over_black<ScreenOrder::rgb>
                                               : blend_row_over_black<ScreenOrder::bgr>;
#if defined(__x86_64__) || defined(__i386__)
    // QEL_NO_AVX2 set in the environment keeps to the SSE2 code (the tests run both).
    static const bool avx2 = __builtin_cpu_supports("avx2") && std::getenv("QEL_NO_AVX2") == nullptr;
    if (avx2)
        blend = order == ScreenOrder::rgb ? blend_row_avx2<ScreenOrder::rgb> : blend_row_avx2<ScreenOrder::bgr>;
#endif
    Uint8* row = static_cast<Uint8*>(dst_surf->pixels);
    for (int y = 0; y < h; ++y, row += dst_surf->pitch, pixels += w)
        blend(pixels, reinterpret_cast<Uint32*>(row), w, extra);
    if (SDL_MUSTLOCK(dst_surf))
        SDL_UnlockSurface(dst_surf);
    return true;
}

} // namespace

bool init_system()
{
    internal::sdl_started = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) >= 0;
    if (internal::sdl_started)
        ++internal::start_ups;
    return internal::sdl_started;
}

int stop_system()
{
    drop_client_view();
    if (copy_surf != nullptr)
        SDL_FreeSurface(copy_surf);
    copy_surf = nullptr;
    internal::sdl_started = false;
    SDL_Quit();
    // SDL_Quit released the screen surface; forget it, and the staging format with it.
    dst_surf = nullptr;
    qel::video::s = nullptr;
    return 0;
}

Uint32 tick_system()
{
    return SDL_GetTicks();
}

qel::video::Surface* init_surface(int width, int height)
{
    qel::video::Surface* client = nullptr;
    try {
        client = new qel::video::Surface;
        client->createSurface(width, height, 4);

        dst_surf = SDL_SetVideoMode(width, height, 32, SDL_SWSURFACE);
#ifdef __EMSCRIPTEN__
        internal::web_adopt_screen(dst_surf); // see web.cpp
#endif
        SDL_WM_SetCaption("[qel]", nullptr);
        if (dst_surf == nullptr)
            throw qel::Exception("Error could not create Generic Surface");

        SDL_Surface* staging = CreateBuffer(static_cast<unsigned long>(dst_surf->w),
                                            static_cast<unsigned long>(dst_surf->h));
        if (staging == nullptr)
            throw qel::Exception("Error could not create Generic Surface");
        drop_client_view();
        if (copy_surf != nullptr)
            SDL_FreeSurface(copy_surf); // a second init_surface without stop_system
        copy_surf = staging;

        system::width = width;
        system::height = height;
        qel::video::s = copy_surf;
        return client;
    } catch (qel::Exception& error) {
        delete client;
        std::cerr << error.message << "\n";
        throw;
    }
}

bool copy_surface(qel::video::Surface& surface)
{
    assert(surface.buffer != 0);
    if (copy_surf == nullptr || dst_surf == nullptr)
        return false;
    // The blit reads staging height rows of staging width x 4 bytes: anything smaller
    // would be read past its end.
    if (surface.width != copy_surf->w || surface.height != copy_surf->h || surface.bytes_per_pixel != 4)
        return false;
    if (present_directly(surface.buffer, surface.width, surface.height)) {
        update_window(system::width, system::height);
        return true;
    }
    SDL_Surface* view = view_of(surface);
    if (view == nullptr)
        return false;
    present(view, system::width, system::height);
    return true;
}

void* direct_system_memory()
{
    if (copy_surf == nullptr)
        return nullptr;
    if (SDL_MUSTLOCK(copy_surf))
        SDL_LockSurface(copy_surf);
    return copy_surf->pixels;
}

void swap_memory()
{
    if (copy_surf == nullptr || dst_surf == nullptr)
        return;
    if (SDL_MUSTLOCK(copy_surf))
        SDL_UnlockSurface(copy_surf);
    if (copy_surf->pitch == copy_surf->w * 4 &&
        present_directly(static_cast<const Uint32*>(copy_surf->pixels), copy_surf->w, copy_surf->h))
        update_window(dst_surf->w, dst_surf->h);
    else
        present(copy_surf, dst_surf->w, dst_surf->h);
}

void toggle_fullscreen()
{
    static bool full = false; // the mode the last switch asked for
    const bool was_full = full;
    full = !full;
    dst_surf = SDL_SetVideoMode(system::width, system::height, 32, was_full ? SDL_SWSURFACE : SDL_FULLSCREEN);
#ifdef __EMSCRIPTEN__
    internal::web_adopt_screen(dst_surf); // see web.cpp
#endif
}

SDL_Surface* CreateBuffer(unsigned long width, unsigned long height)
{
    return SDL_CreateRGBSurface(SDL_SWSURFACE, static_cast<int>(width), static_cast<int>(height), 32,
                                kRedMask, kGreenMask, kBlueMask, kAlphaMask);
}

void check_callbacks() {}

} // namespace system
} // namespace qel
