#pragma once
// The process-wide pseudorandom generator: a 32-bit linear congruential
// generator (state := state * 134775813 + 1), seeded once at program start
// from a high-resolution clock. It serves the overwrite data, the random file
// names and the temporary folder number. Fast, not cryptographic; one thread.

#include <cstddef>
#include <cstdint>

namespace rtl
{

/// A draw from 0 to n - 1 (0 when n is 0): the top bits of state * n.
inline std::uint32_t Random(std::uint32_t n);

/// The generator's state; tests set it to get known data.
std::uint32_t& RandSeed();

/// Fills out[0..count) with count draws of Random(256), in order: the same
/// bytes and the same state afterwards as a loop of Random(256) calls, made
/// several draws at a time.
void FillRandomBytes(std::uint8_t* out, std::size_t count);

/// The ways FillRandomBytes can make its draws; it picks the widest the
/// processor has.
enum class FillWidth
{
    Portable, ///< plain C++ over 64 lanes
    Sse41,    ///< x86-64 with SSE4.1: 4 lanes per multiply
    Avx2,     ///< x86-64 with AVX2: 8 lanes per multiply
};

/// FillRandomBytes made one given way (tests check every way against single
/// draws); false, with nothing drawn, when this processor lacks it.
bool FillRandomBytesAs(FillWidth width, std::uint8_t* out, std::size_t count);

/// Moves the generator on by count draws without making them, in O(log count)
/// steps: what follows is what would follow count calls of Random.
void SkipRandom(std::uint64_t count);

inline std::uint32_t Random(std::uint32_t n)
{
    std::uint32_t& state = RandSeed();
    state = state * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * n) >> 32);
}

} // namespace rtl
