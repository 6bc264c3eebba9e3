// The process-wide generator: bulk fills and jumps must give exactly what
// single draws give, byte for byte and state for state, so overwrite data
// never depends on how it was made.

#include "support/Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

struct Drawn
{
    std::vector<std::uint8_t> bytes;
    std::uint32_t stateAfter = 0;
};

/// count draws of Random(256), one at a time.
Drawn drawOneByOne(std::uint32_t seed, std::size_t count)
{
    rtl::RandSeed() = seed;
    Drawn d;
    for (std::size_t i = 0; i < count; ++i) {
        d.bytes.push_back(static_cast<std::uint8_t>(rtl::Random(256)));
    }
    d.stateAfter = rtl::RandSeed();
    return d;
}

} // namespace

TEST(RandomGenerator, BulkFillsAndJumpsMatchSingleDraws)
{
    // Lengths around the widths the fill works in (whole rounds of lanes,
    // a remainder, less than two rounds) and a full default buffer.
    const std::size_t lengths[] = {0, 1, 31, 63, 64, 65, 127, 128, 129, 4096, 4096 + 7, 1048576};
    const std::uint32_t seeds[] = {0u, 1u, 0x12345678u, 0xFFFFFFFFu};
    for (const std::uint32_t seed : seeds) {
        for (const std::size_t n : lengths) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " length " << n);
            const Drawn expected = drawOneByOne(seed, n);

            rtl::RandSeed() = seed;
            std::vector<std::uint8_t> filled(n + 1, 0xAB);
            rtl::FillRandomBytes(filled.data(), n);
            EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), filled.begin()));
            EXPECT_EQ(filled[n], 0xAB) << "wrote past the end";
            EXPECT_EQ(rtl::RandSeed(), expected.stateAfter);

            // Every way of making the draws this processor has, not only
            // the widest.
            for (const rtl::FillWidth width : {rtl::FillWidth::Portable, rtl::FillWidth::Sse41, rtl::FillWidth::Avx2}) {
                SCOPED_TRACE(static_cast<int>(width));
                rtl::RandSeed() = seed;
                std::vector<std::uint8_t> made(n + 1, 0xAB);
                if (!rtl::FillRandomBytesAs(width, made.data(), n)) {
                    continue;
                }
                EXPECT_EQ(made, filled);
                EXPECT_EQ(rtl::RandSeed(), expected.stateAfter);
            }

            rtl::RandSeed() = seed;
            rtl::SkipRandom(n);
            EXPECT_EQ(rtl::RandSeed(), expected.stateAfter);
        }
    }
}

TEST(RandomGenerator, JumpsOverLongRunsAndTheWholePeriod)
{
    // 2^32 draws bring a full-period generator back to where it started;
    // a jump of 10^6 equals a loop of 10^6 steps.
    rtl::RandSeed() = 0xCAFEBABEu;
    rtl::SkipRandom(std::uint64_t{1} << 32);
    EXPECT_EQ(rtl::RandSeed(), 0xCAFEBABEu);

    std::uint32_t state = 7;
    for (int i = 0; i < 1000000; ++i) {
        state = state * 134775813u + 1u;
    }
    rtl::RandSeed() = 7;
    rtl::SkipRandom(1000000);
    EXPECT_EQ(rtl::RandSeed(), state);
}
