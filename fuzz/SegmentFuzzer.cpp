// Fuzzes the parsers of --segment OFFSET:LENGTH: cli::parseSegment and the
// number parser under it, cli::parseSize. The input is the option's text.
//
// Properties:
//  - parseSize agrees with std::from_chars on decimal digits, times 1024^n for
//    a K, M, G or T suffix, and refuses everything else and anything past
//    2^64 - 1;
//  - a number parseSize accepts comes back unchanged from its decimal text;
//  - a segment that parses has an offset and a length parseSize gave, and a
//    length from 1 to INT64_MAX (a longer one is cut to INT64_MAX), and its
//    decimal text parses to the same segment;
//  - the first 16 bytes read as two numbers: their decimal text parses back.

#include "FuzzCheck.h"

#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace
{

constexpr auto kLargestLength = static_cast<std::uint64_t>(INT64_MAX);

/// parseSize written another way: the standard library's digits parser and
/// an explicit overflow check of the suffix's power of 1024.
std::optional<std::uint64_t> referenceSize(std::string_view text)
{
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        case 't':
        case 'T':
            shift = 40;
            break;
        default:
            break;
        }
    }
    if (shift != 0) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const std::uint64_t factor = std::uint64_t{1} << shift;
    if (value > UINT64_MAX / factor) {
        return std::nullopt;
    }
    return value * factor;
}

void checkSegmentRoundTrip(std::uint64_t offset, std::uint64_t length)
{
    const auto segment = cli::parseSegment(std::to_string(offset) + ":" + std::to_string(length));
    if (length == 0) {
        fuzz::check(!segment, "a segment of length 0 is refused");
        return;
    }
    fuzz::check(segment.has_value(), "a segment of two decimal numbers parses");
    fuzz::check(segment->offset == offset, "the offset comes back from its decimal text");
    const std::uint64_t expected = std::min(length, kLargestLength);
    fuzz::check(segment->length == expected, "the length comes back from its decimal text, at most INT64_MAX");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::asText(data, size);

    const auto number = cli::parseSize(text);
    fuzz::check(number == referenceSize(text), "parseSize agrees with std::from_chars");
    if (number) {
        fuzz::check(cli::parseSize(std::to_string(*number)) == number, "a size comes back from its decimal text");
    }

    const auto segment = cli::parseSegment(text);
    if (segment) {
        fuzz::check(segment->length >= 1, "a segment is at least one byte long");
        fuzz::check(segment->length <= kLargestLength, "a segment's length fits the engine");
        const auto colon = text.find(':');
        fuzz::check(colon != std::string_view::npos, "a segment has a colon");
        fuzz::check(cli::parseSize(text.substr(0, colon)) == segment->offset, "the offset is the first number");
        const auto length = cli::parseSize(text.substr(colon + 1));
        fuzz::check(length && std::min(*length, kLargestLength) == segment->length,
                    "the length is the second number, cut to INT64_MAX");
        checkSegmentRoundTrip(segment->offset, segment->length);
    }

    if (size >= 16) {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::memcpy(&offset, data, sizeof offset);
        std::memcpy(&length, data + 8, sizeof length);
        fuzz::check(cli::parseSize(std::to_string(offset)) == offset, "any number comes back from its decimal text");
        checkSegmentRoundTrip(offset, length);
    }
    return 0;
}
