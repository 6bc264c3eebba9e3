#pragma once
// Paths as text, for titles, messages and command lines.

#include <filesystem>
#include <string>
#include <type_traits>

namespace engine
{

/// A path as text for titles and command lines: its bytes as they are on
/// POSIX (a name that is not valid UTF-8 passes unchanged), UTF-8 where the
/// system's names are wide (the platform starts commands from UTF-8, so no
/// name is lost to a code page).
template <typename Path> std::string pathTextOf(const Path& path)
{
    if constexpr (std::is_same_v<typename Path::value_type, char>) {
        return path.native();
    } else {
        const auto utf8 = path.u8string();
        return std::string(utf8.begin(), utf8.end());
    }
}

inline std::string pathText(const std::filesystem::path& path)
{
    return pathTextOf(path);
}

/// The path in single quotes, for messages.
inline std::string quotedPath(const std::filesystem::path& path)
{
    std::string text = "'";
    text += pathText(path);
    text += "'";
    return text;
}

} // namespace engine
