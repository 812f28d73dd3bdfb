// sound_mix.cpp - format conversion (channels, rate) and the mixing kernels.
//
// The kernels add 16-bit samples times a gain into 32-bit sums, and saturate once at the
// end. Products are exact (|sample x gain| < 2^31), so the SSE2, AVX2 and plain loops give
// the same sums; which one runs is chosen once per process (the widest the processor has)
// and can be changed by use_path (the tests run every path).
#include <algorithm>
#include <cmath>

#include "sound/sound_internal.h"

#if defined(QEL_SIMD_X86)
#include <immintrin.h>
#endif

namespace qel {
namespace sound {
namespace detail {

// ---- gains ------------------------------------------------------------------------------

float clampVolume(float volume)
{
    if (!(volume > 0.0f)) // NaN too
        return 0.0f;
    return volume > 4.0f ? 4.0f : volume;
}

std::int32_t gainOf(float volume)
{
    return static_cast<std::int32_t>(std::lround(static_cast<double>(clampVolume(volume)) * kUnity));
}

// ---- conversion -------------------------------------------------------------------------

Converter::Converter(int in_rate, int in_channels, int out_rate, int out_channels, int in_right)
    : in_rate_(in_rate), in_channels_(in_channels), out_rate_(out_rate), out_channels_(out_channels),
      in_right_(in_channels > 1 ? in_right : 0)
{}

void Converter::reset()
{
    mapped_.clear();
    base_ = received_ = next_ = 0;
}

void Converter::push(const std::int16_t* in, std::size_t frames, std::vector<std::int16_t>& out)
{
    // Channels first, into the frames waiting at the input rate (or straight to `out`).
    std::vector<std::int16_t>& to = in_rate_ == out_rate_ ? out : mapped_;
    const std::size_t start = to.size();
    to.resize(start + frames * out_channels_);
    std::int16_t* d = to.data() + start;
    if (in_channels_ == out_channels_) {
        std::copy(in, in + frames * in_channels_, d);
    } else if (out_channels_ == 1) {
        // Stereo (and the front pair of more) averaged, rounded down.
        for (std::size_t f = 0; f < frames; ++f, in += in_channels_)
            d[f] = static_cast<std::int16_t>((in[0] + in[in_right_]) >> 1);
    } else if (in_channels_ == 1) {
        for (std::size_t f = 0; f < frames; ++f)
            d[2 * f] = d[2 * f + 1] = in[f];
    } else {
        for (std::size_t f = 0; f < frames; ++f, in += in_channels_) {
            d[2 * f] = in[0];
            d[2 * f + 1] = in[in_right_];
        }
    }
    received_ += frames;
    if (in_rate_ != out_rate_)
        resampleAvailable(false, out);
}

void Converter::finish(std::vector<std::int16_t>& out)
{
    if (in_rate_ != out_rate_)
        resampleAvailable(true, out);
}

void Converter::resampleAvailable(bool final, std::vector<std::int16_t>& out)
{
    if (received_ == 0)
        return;
    const int ch = out_channels_;
    const std::uint64_t last = received_ - 1;
    auto at = [&](std::uint64_t index, int c) -> float {
        // Input frame `index` (clamped to the frames there are), channel c.
        const std::uint64_t i = std::min(index, last);
        return mapped_[static_cast<std::size_t>(i - base_) * ch + c];
    };
    for (;;) {
        // Output frame next_ sits at input position next_ x in_rate / out_rate.
        const std::uint64_t num = next_ * static_cast<std::uint64_t>(in_rate_);
        const std::uint64_t i = num / static_cast<std::uint64_t>(out_rate_);
        if (i >= received_ || (!final && i + 2 > last))
            break;
        const float t = static_cast<float>(num % static_cast<std::uint64_t>(out_rate_)) / static_cast<float>(out_rate_);
        const std::uint64_t before = i == 0 ? 0 : i - 1;
        for (int c = 0; c < ch; ++c) {
            const float x0 = at(before, c), x1 = at(i, c), x2 = at(i + 1, c), x3 = at(i + 2, c);
            // Catmull-Rom: x1 + t/2 (c1 + t (c2 + t c3)).
            const float c1 = x2 - x0;
            const float c2 = 2.0f * x0 - 5.0f * x1 + 4.0f * x2 - x3;
            const float c3 = 3.0f * (x1 - x2) + x3 - x0;
            const float y = x1 + 0.5f * t * (c1 + t * (c2 + t * c3));
            const long r = std::lrint(y);
            out.push_back(static_cast<std::int16_t>(std::clamp<long>(r, -32768, 32767)));
        }
        ++next_;
    }
    // Keep from the frame before the next output's position on.
    const std::uint64_t keep = (next_ * static_cast<std::uint64_t>(in_rate_)) / static_cast<std::uint64_t>(out_rate_);
    const std::uint64_t from = keep == 0 ? 0 : std::min(keep - 1, last);
    if (from > base_) {
        mapped_.erase(mapped_.begin(), mapped_.begin() + static_cast<std::ptrdiff_t>((from - base_) * ch));
        base_ = from;
    }
}

// ---- kernels ----------------------------------------------------------------------------

namespace {

constexpr std::int32_t kHalf = 1 << (kGainBits - 1);

void mixAddScalar(std::int32_t* acc, const std::int16_t* src, std::size_t samples, std::int32_t even, std::int32_t odd,
                  std::size_t i)
{
    for (; i < samples; ++i)
        acc[i] += (src[i] * ((i & 1) ? odd : even) + kHalf) >> kGainBits;
}

void mixFinishScalar(std::int16_t* out, const std::int32_t* acc, std::size_t samples, std::size_t i)
{
    for (; i < samples; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(acc[i], -32768, 32767));
}

#if defined(__SSE2__)
// Each sample paired with itself and multiplied by the gain split in two halves of at most
// 2^14: pmaddwd then gives the exact 32-bit product.
void mixAddSse2(std::int32_t* acc, const std::int16_t* src, std::size_t samples, std::int32_t even, std::int32_t odd)
{
    const short e1 = static_cast<short>(even / 2), e2 = static_cast<short>(even - even / 2);
    const short o1 = static_cast<short>(odd / 2), o2 = static_cast<short>(odd - odd / 2);
    const __m128i gains = _mm_setr_epi16(e1, e2, o1, o2, e1, e2, o1, o2);
    const __m128i half = _mm_set1_epi32(kHalf);
    std::size_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i lo =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s, s), gains), half), kGainBits);
        const __m128i hi =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s, s), gains), half), kGainBits);
        __m128i* a = reinterpret_cast<__m128i*>(acc + i);
        _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), lo));
        _mm_storeu_si128(a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1), hi));
    }
    mixAddScalar(acc, src, samples, even, odd, i);
}

void mixFinishSse2(std::int16_t* out, const std::int32_t* acc, std::size_t samples, std::size_t i)
{
    for (; i + 8 <= samples; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
    mixFinishScalar(out, acc, samples, i);
}
#endif

#if defined(QEL_SIMD_X86)
QEL_TARGET_AVX2 void mixAddAvx2(std::int32_t* acc, const std::int16_t* src, std::size_t samples, std::int32_t even,
                                std::int32_t odd)
{
    const __m256i gains = _mm256_setr_epi32(even, odd, even, odd, even, odd, even, odd);
    const __m256i half = _mm256_set1_epi32(kHalf);
    std::size_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m256i s0 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        const __m256i s1 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8)));
        const __m256i p0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s0, gains), half), kGainBits);
        const __m256i p1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s1, gains), half), kGainBits);
        __m256i* a = reinterpret_cast<__m256i*>(acc + i);
        _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), p0));
        _mm256_storeu_si256(a + 1, _mm256_add_epi32(_mm256_loadu_si256(a + 1), p1));
    }
    mixAddScalar(acc, src, samples, even, odd, i);
}
#endif

::qel::detail::simd::Chosen& chosen()
{
    static ::qel::detail::simd::Chosen path;
    return path;
}

} // namespace

Path current_path()
{
    return chosen().current();
}

bool use_path(Path path)
{
    return chosen().use(path);
}

void mixAdd(std::int32_t* acc, const std::int16_t* src, std::size_t samples, std::int32_t gain_even,
            std::int32_t gain_odd)
{
    if (gain_even == 0 && gain_odd == 0)
        return;
    switch (current_path()) {
#if defined(QEL_SIMD_X86)
    case Path::avx2: return mixAddAvx2(acc, src, samples, gain_even, gain_odd);
#endif
#if defined(__SSE2__)
    case Path::sse2: return mixAddSse2(acc, src, samples, gain_even, gain_odd);
#endif
    default: return mixAddScalar(acc, src, samples, gain_even, gain_odd, 0);
    }
}

void mixFinish(std::int16_t* out, const std::int32_t* acc, std::size_t samples, std::int32_t master)
{
    if (master != kUnity) {
        // Sums reach 32 x 4 x 32768 x 4: the product needs 64 bits.
        for (std::size_t i = 0; i < samples; ++i) {
            const std::int64_t v = (static_cast<std::int64_t>(acc[i]) * master + kHalf) >> kGainBits;
            out[i] = static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
        }
        return;
    }
    // Saturating 32-bit sums to 16 bits is one SSE2 instruction for 8 samples; the AVX2 path
    // uses it too.
#if defined(__SSE2__)
    if (current_path() != Path::scalar)
        return mixFinishSse2(out, acc, samples, 0);
#endif
    mixFinishScalar(out, acc, samples, 0);
}

} // namespace detail
} // namespace sound
} // namespace qel
