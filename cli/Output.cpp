#include "Output.h"
#include "session/Words.h"
#include "support/Utf8.h"

#include "ProgressBar.h"

#include <cstdio>
#include <iostream>

namespace cli
{
namespace
{
/// True for the characters a terminal acts on instead of showing: the C1
/// controls, the line and paragraph separators, and the marks that change the
/// direction of the text after them (a name holding U+202E would print
/// "txt.exe" as "exe.txt").
bool actsOnTerminal(char32_t codePoint)
{
    return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029 ||
           codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

/// Length of the valid UTF-8 sequence at s[i] (2 to 4) of a character that
/// prints as itself; 0 when there is none, or when it is one the terminal acts
/// on (actsOnTerminal), so that the caller escapes its bytes.
std::size_t utf8SequenceLength(const std::string& s, std::size_t i)
{
    const support::Utf8Char c = support::utf8CharAt(s, i);
    return c.length < 2 || actsOnTerminal(c.codePoint) ? 0 : c.length;
}

/// One byte of a quoted path as it is printed: itself, or its escape.
std::string quotedByte(unsigned char c)
{
    switch (c) {
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    case '\\':
        // Where it is the separator it is printed as it is.
        return std::filesystem::path::preferred_separator == '\\' ? "\\" : "\\\\";
    case '\'':
        return "\\'";
    default:
        break;
    }
    if (c < 0x20 || c >= 0x7F) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        return hex;
    }
    return std::string(1, static_cast<char>(c));
}
} // namespace

std::string quotePath(const std::filesystem::path& path)
{
    // The bytes as they are where names are bytes, UTF-8 where they are wide.
    const auto utf8 = path.u8string();
    const std::string s(utf8.begin(), utf8.end());
    std::string out = "'";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            if (const std::size_t length = utf8SequenceLength(s, i)) {
                out.append(s, i, length);
                i += length;
                continue;
            }
        }
        out += quotedByte(c);
        ++i;
    }
    out += '\'';
    return out;
}

std::string quoteText(const std::string& text)
{
    return quotePath(std::filesystem::path(text));
}

std::string printableText(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t length = utf8SequenceLength(text, i)) {
                out.append(text, i, length);
                i += length;
                continue;
            }
        }
        out += (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
        ++i;
    }
    return out;
}

void printError(const std::string& message)
{
    finishProgressLine();
    std::cerr << kProgramName << ": " << message << '\n' << std::flush;
}

void reportItem(const std::filesystem::path& path, const std::string& reason)
{
    printError(quotePath(path) + ": " + printableText(reason));
}

void reportItemFailure(const std::string& verb, const std::filesystem::path& path, const std::string& reason)
{
    printError("cannot " + verb + " " + quotePath(path) + ": " + reason);
}

void noteFlashStorage(platform::Volumes& volumes, const std::vector<std::filesystem::path>& items)
{
    if (session::anyOnFlashStorage(volumes, items)) {
        printError(std::string("note: ") + session::words::kFlashStorage);
    }
}

} // namespace cli
