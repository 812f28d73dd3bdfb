// present.cpp - the frame conversion of the 2D path: client R, G, B, A pixels blended over
// black straight into a 32-bit screen, in one pass, with SSE2 or AVX2 where the processor
// has them (AVX2 is chosen at run time). See present.h; system.cpp decides when to use it.

#include "core/present.h"

#if defined(QEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace qel {
namespace detail {
namespace present {

namespace {

using Row = void (*)(const std::uint32_t*, std::uint32_t*, int, std::uint32_t);

// One row of R,G,B,A pixels blended over black into screen pixels. Each channel becomes
// c * a / 255, computed as (x + 1 + (x >> 8)) >> 8 with x = c * a, which is exact for
// a = 0 and a = 255 and never off by more than one elsewhere. Red and blue are worked on
// side by side in one word; their products stay below 65536, so the lanes never carry into
// each other. Bits of the screen word outside the colour masks get `extra`.
template <ScreenOrder kOrder>
void row_scalar(const std::uint32_t* src, std::uint32_t* dst, int count, std::uint32_t extra)
{
    for (int i = 0; i < count; ++i) {
        const std::uint32_t p = src[i];
        const std::uint32_t a = p >> 24;
        std::uint32_t rb = (p & 0x00FF00FFu) * a;
        std::uint32_t g = ((p >> 8) & 0xFFu) * a;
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
void row_sse2(const std::uint32_t* src, std::uint32_t* dst, int count, std::uint32_t extra)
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
                out =
                    _mm_or_si128(_mm_or_si128(_mm_and_si128(p, green), _mm_and_si128(_mm_srli_epi32(p, 16), low_byte)),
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
    row_scalar<kOrder>(src + i, dst + i, count - i, extra);
}
#endif

#if defined(QEL_SIMD_X86)
// Eight pixels at a time; compiled for AVX2 whatever the build's own target, and only
// called where the processor reports AVX2.
template <ScreenOrder kOrder>
QEL_TARGET_AVX2 void row_avx2(const std::uint32_t* src, std::uint32_t* dst, int count, std::uint32_t extra)
{
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i fill = _mm256_set1_epi32(static_cast<int>(extra));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    // Byte order of each output pixel: R,G,B kept, or R and B exchanged.
    const __m256i order = kOrder == ScreenOrder::bgr
                              ? _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
                                                 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                              : _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5,
                                                 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // The pixels before the first 32-byte boundary of the screen row one by one, then aligned
    // stores (a store across two cache lines costs twice as much).
    int i = static_cast<int>(((32 - (reinterpret_cast<std::uintptr_t>(dst) & 31)) & 31) >> 2);
    if ((reinterpret_cast<std::uintptr_t>(dst) & 3) != 0 || i > count)
        i = 0;
    row_scalar<kOrder>(src, dst, i, extra);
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
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out); // aligned but for odd screens
    }
    row_scalar<kOrder>(src + i, dst + i, count - i, extra);
}
#endif

template <ScreenOrder kOrder>
Row row_for(Path path)
{
    switch (path) {
#if defined(QEL_SIMD_X86)
    case Path::avx2: return row_avx2<kOrder>;
#endif
#if defined(__SSE2__)
    case Path::sse2: return row_sse2<kOrder>;
#endif
    default: return row_scalar<kOrder>;
    }
}

simd::Chosen& chosen()
{
    static simd::Chosen path;
    return path;
}

Row row_converter(ScreenOrder order)
{
    const Path path = chosen().current();
    return order == ScreenOrder::bgr ? row_for<ScreenOrder::bgr>(path) : row_for<ScreenOrder::rgb>(path);
}

} // namespace

ScreenOrder screen_order(int bytes_per_pixel, std::uint32_t red_mask, std::uint32_t green_mask, std::uint32_t blue_mask)
{
    if (bytes_per_pixel != 4 || green_mask != 0x0000FF00u)
        return ScreenOrder::other;
    if (red_mask == 0x000000FFu && blue_mask == 0x00FF0000u)
        return ScreenOrder::rgb;
    if (red_mask == 0x00FF0000u && blue_mask == 0x000000FFu)
        return ScreenOrder::bgr;
    return ScreenOrder::other;
}

void convert_row(const std::uint32_t* src, std::uint32_t* dst, int count, ScreenOrder order, std::uint32_t extra)
{
    row_converter(order)(src, dst, count, extra);
}

void convert_frame(const std::uint32_t* src, int src_stride, void* dst, int dst_pitch, int width, int height,
                   ScreenOrder order, std::uint32_t extra)
{
    const Row row = row_converter(order);
    // Rows that follow each other in both buffers are one run.
    if (src_stride == width && dst_pitch == width * 4 && height > 0 &&
        static_cast<long long>(width) * height <= 0x7FFFFFFF) {
        row(src, static_cast<std::uint32_t*>(dst), width * height, extra);
        return;
    }
    unsigned char* out = static_cast<unsigned char*>(dst);
    for (int y = 0; y < height; ++y, src += src_stride, out += dst_pitch)
        row(src, reinterpret_cast<std::uint32_t*>(out), width, extra);
}

Path current_path()
{
    return chosen().current();
}

bool use_path(Path path)
{
    return chosen().use(path);
}

} // namespace present
} // namespace detail
} // namespace qel
