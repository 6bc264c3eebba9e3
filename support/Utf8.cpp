/*
 * Decodes one UTF-8 character by checking its lead byte, the number of continuation bytes it calls
 * for, and the decoded value. The first failing check returns an empty Utf8Char with length 0.
 */
#include "Utf8.h"

namespace support
{

Utf8Char utf8CharAt(std::string_view text, std::size_t at)
{
    // at must be below text.size(): text[at] is read without a check.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {1, lead};
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return {};
    }
    if (at + length > text.size()) {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[at + k]);
        if ((c & 0xC0u) != 0x80u) {
            return {};
        }
        codePoint = (codePoint << 6) | (c & 0x3Fu);
    }
    // Example: E0 80 80 decodes to 0, below the minimum 0x800, so this overlong form is refused.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return {};
    }
    return {length, codePoint};
}

} // namespace support
