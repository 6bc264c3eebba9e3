#include "Random.h"

#include <array>
#include <chrono>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#endif

namespace rtl
{
namespace
{
constexpr std::uint32_t kMultiplier = 134775813u;
constexpr std::uint32_t kIncrement = 1u;

// Seeded once, when the program starts, from the low 32 bits of a
// high-resolution clock; nothing seeds it again.
std::uint32_t initialSeed()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
}
std::uint32_t g_randSeed = initialSeed();

/// The step that makes count draws at once: state := state * multiplier +
/// increment, with both composed from count single steps (all modulo 2^32).
struct Step
{
    std::uint32_t multiplier = 1;
    std::uint32_t increment = 0;
};

Step stepOf(std::uint64_t count)
{
    // Square-and-multiply on the affine map x -> a x + c.
    Step result;
    Step power{kMultiplier, kIncrement};
    while (count != 0) {
        if ((count & 1u) != 0) {
            result = {result.multiplier * power.multiplier, result.increment * power.multiplier + power.increment};
        }
        power = {power.multiplier * power.multiplier, power.increment * power.multiplier + power.increment};
        count >>= 1;
    }
    return result;
}

/// Lanes made at once: lane j holds the state of draw j, j + kLanes, ...
/// Independent lanes let the compiler keep them in vector registers.
constexpr std::size_t kLanes = 64;

/// One sweep of whole lane rounds: out gets rounds * kLanes bytes; lanes
/// holds the states of the next draws afterwards.
inline void fillRounds(std::uint8_t* out, std::size_t rounds, std::uint32_t* lanes, std::uint32_t multiplier,
                       std::uint32_t increment)
{
    for (std::size_t r = 0; r < rounds; ++r) {
        for (std::size_t j = 0; j < kLanes; ++j) {
            // A draw from 0 to 255 is the top 8 bits of the new state.
            out[j] = static_cast<std::uint8_t>(lanes[j] >> 24);
            lanes[j] = lanes[j] * multiplier + increment;
        }
        out += kLanes;
    }
}

using RoundsFn = void (*)(std::uint8_t*, std::size_t, std::uint32_t*, std::uint32_t, std::uint32_t);

void fillRoundsPortable(std::uint8_t* out, std::size_t rounds, std::uint32_t* lanes, std::uint32_t multiplier,
                        std::uint32_t increment)
{
    fillRounds(out, rounds, lanes, multiplier, increment);
}

// Not on Windows: GCC there does not keep the stack aligned for the
// registers these functions spill.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
// Processors with 256-bit integer vectors make a round of 64 draws with eight
// multiplies of eight lanes each, packing the top bytes 32 at a time.
__attribute__((target("avx2"))) void fillRoundsAvx2(std::uint8_t* out, std::size_t rounds, std::uint32_t* lanes,
                                                    std::uint32_t multiplier, std::uint32_t increment)
{
    // Eight independent chains hide the latency of the multiply.
    constexpr std::size_t kVectors = kLanes / 8;
    static_assert(kVectors % 4 == 0);
    const __m256i mul = _mm256_set1_epi32(static_cast<int>(multiplier));
    const __m256i add = _mm256_set1_epi32(static_cast<int>(increment));
    // The packs work within 128-bit halves; this puts the 4-byte groups back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i v[kVectors];
    for (std::size_t k = 0; k < kVectors; ++k) {
        v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8 * k));
    }
    for (std::size_t r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < kVectors; k += 4) {
            const __m256i low = _mm256_packus_epi32(_mm256_srli_epi32(v[k], 24), _mm256_srli_epi32(v[k + 1], 24));
            const __m256i high = _mm256_packus_epi32(_mm256_srli_epi32(v[k + 2], 24), _mm256_srli_epi32(v[k + 3], 24));
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k), bytes);
        }
        for (std::size_t k = 0; k < kVectors; ++k) {
            v[k] = _mm256_add_epi32(_mm256_mullo_epi32(v[k], mul), add);
        }
        out += kLanes;
    }
    for (std::size_t k = 0; k < kVectors; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 8 * k), v[k]);
    }
}

// Processors with SSE4.1 (a 32-bit multiply of four lanes) but no AVX2.
__attribute__((target("sse4.1"))) void fillRoundsSse41(std::uint8_t* out, std::size_t rounds, std::uint32_t* lanes,
                                                       std::uint32_t multiplier, std::uint32_t increment)
{
    constexpr std::size_t kVectors = kLanes / 4;
    static_assert(kVectors % 4 == 0);
    const __m128i mul = _mm_set1_epi32(static_cast<int>(multiplier));
    const __m128i add = _mm_set1_epi32(static_cast<int>(increment));
    __m128i v[kVectors];
    for (std::size_t k = 0; k < kVectors; ++k) {
        v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 4 * k));
    }
    for (std::size_t r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < kVectors; k += 4) {
            // Within 128 bits the packs keep the order of the lanes.
            const __m128i low = _mm_packus_epi32(_mm_srli_epi32(v[k], 24), _mm_srli_epi32(v[k + 1], 24));
            const __m128i high = _mm_packus_epi32(_mm_srli_epi32(v[k + 2], 24), _mm_srli_epi32(v[k + 3], 24));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_packus_epi16(low, high));
        }
        for (std::size_t k = 0; k < kVectors; ++k) {
            v[k] = _mm_add_epi32(_mm_mullo_epi32(v[k], mul), add);
        }
        out += kLanes;
    }
    for (std::size_t k = 0; k < kVectors; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4 * k), v[k]);
    }
}

RoundsFn chooseRounds()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return fillRoundsAvx2;
    }
    return __builtin_cpu_supports("sse4.1") ? fillRoundsSse41 : fillRoundsPortable;
}
#else
RoundsFn chooseRounds()
{
    return fillRoundsPortable;
}
#endif

} // namespace

std::uint32_t& RandSeed()
{
    return g_randSeed;
}

namespace
{
void fillWith(RoundsFn fill, std::uint8_t* out, std::size_t count)
{
    std::uint32_t& state = RandSeed();
    const std::size_t rounds = count / kLanes;
    if (rounds >= 2) {
        static const Step lanesStep = stepOf(kLanes);
        std::array<std::uint32_t, kLanes> lanes{};
        std::uint32_t s = state;
        for (std::uint32_t& lane : lanes) {
            s = s * kMultiplier + kIncrement;
            lane = s;
        }
        fill(out, rounds, lanes.data(), lanesStep.multiplier, lanesStep.increment);
        // The lanes ran ahead; the state is that of the last draw made.
        const std::size_t made = rounds * kLanes;
        const Step all = stepOf(made);
        state = state * all.multiplier + all.increment;
        out += made;
        count -= made;
    }
    for (std::size_t i = 0; i < count; ++i) {
        state = state * kMultiplier + kIncrement;
        out[i] = static_cast<std::uint8_t>(state >> 24);
    }
}
} // namespace

void FillRandomBytes(std::uint8_t* out, std::size_t count)
{
    static const RoundsFn fill = chooseRounds();
    fillWith(fill, out, count);
}

bool FillRandomBytesAs(FillWidth width, std::uint8_t* out, std::size_t count)
{
    RoundsFn fill = fillRoundsPortable;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
    __builtin_cpu_init();
    if (width == FillWidth::Sse41) {
        if (!__builtin_cpu_supports("sse4.1")) {
            return false;
        }
        fill = fillRoundsSse41;
    } else if (width == FillWidth::Avx2) {
        if (!__builtin_cpu_supports("avx2")) {
            return false;
        }
        fill = fillRoundsAvx2;
    }
#else
    if (width != FillWidth::Portable) {
        return false;
    }
#endif
    fillWith(fill, out, count);
    return true;
}

void SkipRandom(std::uint64_t count)
{
    const Step step = stepOf(count);
    std::uint32_t& state = RandSeed();
    state = state * step.multiplier + step.increment;
}

} // namespace rtl
