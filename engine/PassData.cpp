#include "PassData.h"

#include "support/Random.h"
#include "support/platform/Platform.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace engine
{
namespace
{

/// Passes per method; a negative entry means IntPasses applies.
constexpr std::array<std::int32_t, kShredMethodCount> kPassCounts = {-1, -1, -1, 3, 3, 7, 35};

/// Gutmann's fixed patterns for passes 5 to 31, three bytes each.
constexpr std::array<std::array<std::uint8_t, 3>, 27> kGutmannPatterns = {{
    {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49},
    {0x00, 0x00, 0x00}, {0x11, 0x11, 0x11}, {0x22, 0x22, 0x22}, {0x33, 0x33, 0x33}, {0x44, 0x44, 0x44},
    {0x55, 0x55, 0x55}, {0x66, 0x66, 0x66}, {0x77, 0x77, 0x77}, {0x88, 0x88, 0x88}, {0x99, 0x99, 0x99},
    {0xAA, 0xAA, 0xAA}, {0xBB, 0xBB, 0xBB}, {0xCC, 0xCC, 0xCC}, {0xDD, 0xDD, 0xDD}, {0xEE, 0xEE, 0xEE},
    {0xFF, 0xFF, 0xFF}, {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}, {0x6D, 0xB6, 0xDB},
    {0xB6, 0xDB, 0x6D}, {0xDB, 0x6D, 0xB6},
}};

/// The first block.size() of `drawn` random draws go into block; the rest are
/// skipped, so what follows in the generator is the same either way.
void fillRandom(TShredBlock& block, std::size_t drawn)
{
    rtl::FillRandomBytes(block.data(), block.size());
    if (drawn > block.size()) {
        rtl::SkipRandom(drawn - block.size());
    }
}

/// Repeats period[0..length) over the block from its start: the period is
/// written once and the block then doubles what it holds, so the fill runs
/// at the speed of memcpy instead of a byte and a modulo at a time.
void fillPeriodic(TShredBlock& block, const std::uint8_t* period, std::size_t length)
{
    const std::size_t size = block.size();
    std::size_t done = std::min(length, size);
    std::memcpy(block.data(), period, done);
    while (done < size) {
        const std::size_t n = std::min(done, size - done);
        std::memcpy(block.data() + done, block.data(), n);
        done += n;
    }
}

void fillPattern(TShredBlock& block, const std::array<std::uint8_t, 3>& pattern)
{
    fillPeriodic(block, pattern.data(), pattern.size());
}

/// "1.40" (in the locale's decimal separator) followed by the local date and
/// time as yyyymmddhhnnss: 18 characters with a one-byte separator.
std::string rcmpStamp(const platform::LocalDateTime& now)
{
    const std::lconv* conv = std::localeconv();
    const std::string separator = (conv && conv->decimal_point && *conv->decimal_point) ? conv->decimal_point : ".";
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.4d%.2d%.2d%.2d%.2d%.2d", now.year, now.month, now.day, now.hour, now.minute,
                  now.second);
    return "1" + separator + "40" + digits;
}

void fillText(TShredBlock& block, const std::string& text)
{
    fillPeriodic(block, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

} // namespace

std::int32_t passCount(TShredMethod method, std::int32_t intPasses)
{
    if (method >= kShredMethodCount) {
        return 0;
    }
    const std::int32_t count = kPassCounts[method];
    return count < 0 ? intPasses : count;
}

void fillPassData(TShredMethod method, std::int32_t passNumber, TShredBlock& block, std::size_t drawn,
                  const platform::LocalDateTime& now)
{
    switch (method) {
    case smZeros:
        std::fill(block.begin(), block.end(), std::uint8_t{0x00});
        break;
    case smOnes:
        std::fill(block.begin(), block.end(), std::uint8_t{0xFF});
        break;
    case smPseudorandom:
        fillRandom(block, drawn);
        break;
    case smRCMP:
        if (passNumber == 1) {
            std::fill(block.begin(), block.end(), std::uint8_t{0x00});
        } else if (passNumber == 2) {
            std::fill(block.begin(), block.end(), std::uint8_t{0xFF});
        } else if (passNumber == 3) {
            fillText(block, rcmpStamp(now));
        }
        break;
    case smUSDOD_E:
    case smUSDOD_ECE:
        if (passNumber == 1 || passNumber == 5) {
            std::fill(block.begin(), block.end(), std::uint8_t{0x00});
        } else if (passNumber == 2 || passNumber == 6) {
            std::fill(block.begin(), block.end(), std::uint8_t{0xFF});
        } else if (passNumber == 3 || passNumber == 7) {
            fillRandom(block, drawn);
        } else if (passNumber == 4) {
            std::fill(block.begin(), block.end(), std::uint8_t{0x7F});
        }
        break;
    case smGutmann:
        if (passNumber < 5 || passNumber > 31) {
            fillRandom(block, drawn);
        } else {
            fillPattern(block, kGutmannPatterns[static_cast<std::size_t>(passNumber - 5)]);
        }
        break;
    }
}

} // namespace engine
