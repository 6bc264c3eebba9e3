#pragma once
// Helpers the two folder iterators share: joining a folder and a name, and
// matching a name against a search mask.

#include <filesystem>
#include <string>

namespace kvb
{

/// True for the system's separators ("/", and "\\" on Windows).
inline bool isSeparator(std::filesystem::path::value_type c)
{
    return c == '/' || c == std::filesystem::path::preferred_separator;
}

/// folder + name, with one separator between them unless folder already ends
/// in one. Joining an empty name gives the folder with a trailing separator.
inline std::filesystem::path joinPath(const std::filesystem::path& folder, const std::filesystem::path& name)
{
    // Plain string joining: std::filesystem's operator/ would drop the
    // folder when name were absolute, and the byte form must stay as it is.
    std::filesystem::path::string_type s = folder.native();
    if (s.empty() || !isSeparator(s.back())) {
        s += std::filesystem::path::preferred_separator;
    }
    s += name.native();
    return s;
}

/// True when name matches mask: "*" and "*.*" match every name; otherwise "*"
/// stands for any run of bytes (also none) and "?" for exactly one byte,
/// everything else for itself (case-sensitive, as Linux names are).
template <typename Char> bool maskMatches(const std::basic_string<Char>& mask, const std::basic_string<Char>& name)
{
    static constexpr Char star[] = {'*', 0};
    static constexpr Char starDotStar[] = {'*', '.', '*', 0};
    if (mask == star || mask == starDotStar) {
        return true;
    }
    // Iterative match that back-tracks only to the last "*" seen: no
    // recursion, and linear for the masks people write.
    std::size_t m = 0;
    std::size_t n = 0;
    std::size_t starMask = std::basic_string<Char>::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (starMask != std::basic_string<Char>::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') {
        ++m;
    }
    return m == mask.size();
}

} // namespace kvb
