#pragma once
// What the fuzz targets share: a check that stops the run on a broken
// property (libFuzzer then saves the input that broke it), and the input as
// text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz
{

/// Aborts with what when condition is false; libFuzzer and the corpus replay
/// both report an abort as a failure.
inline void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

/// The fuzzer's bytes as text (data may be null when size is 0).
inline std::string_view asText(const std::uint8_t* data, std::size_t size)
{
    return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

} // namespace fuzz
