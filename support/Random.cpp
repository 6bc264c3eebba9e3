#include "Random.h"

#include <chrono>

namespace rtl
{
namespace
{
// Seeded once, when the program starts, from the low 32 bits of a
// high-resolution clock; nothing seeds it again.
std::uint32_t initialSeed()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
}
std::uint32_t g_randSeed = initialSeed();
} // namespace

std::uint32_t& RandSeed() { return g_randSeed; }

} // namespace rtl
