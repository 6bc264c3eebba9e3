#pragma once
// The process-wide pseudorandom generator: a 32-bit linear congruential
// generator (state := state * 134775813 + 1), seeded once at program start
// from a high-resolution clock. It serves the overwrite data, the random file
// names and the temporary folder number. Fast, not cryptographic; one thread.

#include <cstdint>

namespace rtl
{

/// A draw from 0 to n - 1 (0 when n is 0): the top bits of state * n.
inline std::uint32_t Random(std::uint32_t n);

/// The generator's state; tests set it to get known data.
std::uint32_t& RandSeed();

inline std::uint32_t Random(std::uint32_t n)
{
    std::uint32_t& state = RandSeed();
    state = state * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * n) >> 32);
}

} // namespace rtl
