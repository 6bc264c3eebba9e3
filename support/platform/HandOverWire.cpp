/*
 * Frames a list of strings as a 4-byte count, then each string's 4-byte length and bytes. It
 * parses such a frame back through a caller-supplied exact-read function and rejects any frame
 * that is cut short or exceeds kMaxItems or kMaxItemBytes.
 */
#include "HandOverWire.h"

#include <cstdint>

namespace platform::handover
{

namespace
{

void putLength(std::string& out, std::size_t length)
{
    // Writes length least significant byte first: 300 gives the bytes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((length >> shift) & 0xff));
    }
}

std::optional<std::size_t> readLength(const std::function<bool(void*, std::size_t)>& readExactly)
{
    unsigned char bytes[4];
    if (!readExactly(bytes, sizeof bytes)) {
        return std::nullopt;
    }
    std::uint32_t length = 0;
    // Rebuilds the value from the last byte down: 2C 01 00 00 gives 0x12C, which is 300.
    for (int i = 3; i >= 0; --i) {
        length = (length << 8) | bytes[i];
    }
    return length;
}

} // namespace

std::string encode(const std::vector<std::string>& items)
{
    std::string out;
    putLength(out, items.size());
    for (const std::string& item : items) {
        putLength(out, item.size());
        out += item;
    }
    return out;
}

std::optional<std::vector<std::string>> decode(const std::function<bool(void*, std::size_t)>& readExactly)
{
    const std::optional<std::size_t> count = readLength(readExactly);
    // A count above kMaxItems ends the read at once, before any item is read.
    if (!count || *count > kMaxItems) {
        return std::nullopt;
    }
    std::vector<std::string> items;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::optional<std::size_t> length = readLength(readExactly);
        // Each length is checked against kMaxItemBytes before its buffer is allocated.
        if (!length || *length > kMaxItemBytes) {
            return std::nullopt;
        }
        std::string item(*length, '\0');
        // An empty item skips the read, so readExactly is never called for zero bytes.
        if (*length > 0 && !readExactly(item.data(), item.size())) {
            return std::nullopt;
        }
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace platform::handover
