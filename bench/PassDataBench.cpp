// Speed of the overwrite data: GeneratePassData of every method on a 1 MiB
// block, pass after pass of the method in turn, beside memset of the same
// block. bytes_per_second is the figure that counts (one core).

#include "engine/Shredder.h"
#include "support/platform/Platform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace
{

constexpr std::size_t kBlock = 1048576;

void passData(benchmark::State& state, TShredMethod method, std::int32_t onlyPass)
{
    TShredder shredder(platform::current());
    shredder.IntMethod = method;
    const std::int32_t passes = shredder.PassCount();
    TShredBlock block(kBlock);
    std::int32_t pass = 0;
    for (auto _ : state) {
        pass = onlyPass > 0 ? onlyPass : pass % passes + 1;
        benchmark::DoNotOptimize(shredder.GeneratePassData(pass, block));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
}

void memsetBlock(benchmark::State& state)
{
    TShredBlock block(kBlock);
    int value = 0;
    for (auto _ : state) {
        std::memset(block.data(), value++ & 0xFF, block.size());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("BM_Memset", memsetBlock);
    // Every pass of the method in turn; "random" is the pseudorandom method,
    // whose passes are all random, as are Gutmann's first and last four.
    struct Entry
    {
        const char* name;
        TShredMethod method;
        std::int32_t pass;
    };
    const Entry entries[] = {
        {"zeros", smZeros, 0},         {"ones", smOnes, 0},
        {"random", smPseudorandom, 0}, {"rcmp", smRCMP, 0},
        {"dod-e", smUSDOD_E, 0},       {"dod-ece", smUSDOD_ECE, 0},
        {"gutmann", smGutmann, 0},     {"gutmann-pattern-pass", smGutmann, 7},
    };
    for (const Entry& e : entries) {
        benchmark::RegisterBenchmark((std::string("BM_PassData/") + e.name).c_str(),
                                     [e](benchmark::State& state) { passData(state, e.method, e.pass); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
