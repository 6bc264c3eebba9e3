#pragma once
// Reading UTF-8 one character at a time, for texts whose bytes come from
// outside (file names on POSIX are bytes and need not be UTF-8).

#include <cstddef>
#include <string_view>

namespace support
{

/// One character of a UTF-8 text.
struct Utf8Char
{
    std::size_t length = 0; ///< bytes, 1 to 4; 0 when the bytes are not a character
    char32_t codePoint = 0;
};

/// The character that starts at text[at]. Only valid UTF-8 counts: a
/// stray continuation byte, a cut sequence, an overlong form, a surrogate
/// or a value past U+10FFFF gives length 0.
Utf8Char utf8CharAt(std::string_view text, std::size_t at);

} // namespace support
