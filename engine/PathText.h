#pragma once
// Paths as text, for titles, messages and command lines, and the names a
// run is given.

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

/// The path that pathText gives as text: the bytes themselves on POSIX,
/// read as UTF-8 where the system's names are wide.
inline std::filesystem::path pathFromText(const std::string& text)
{
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
        return std::filesystem::path(text);
    } else {
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    }
}

/// The path in single quotes, for messages.
inline std::string quotedPath(const std::filesystem::path& path)
{
    std::string text = "'";
    text += pathText(path);
    text += "'";
    return text;
}

/// The path without trailing separators: "link/" would make the system follow
/// the link, and a name is what the engine renames and deletes.
inline std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path)
{
    std::filesystem::path::string_type s = path.native();
    while (s.size() > 1 && s.back() == std::filesystem::path::preferred_separator) {
        s.pop_back();
    }
    return s;
}

/// True for "." and "..": such a name stands for a folder on the way, not an
/// item of its own, and destroying it would pull the path from under itself.
inline bool isDotName(const std::filesystem::path& name)
{
    return name == "." || name == "..";
}

/// The folder holding path as the system opens it ("." for a bare name).
inline std::filesystem::path folderOf(const std::filesystem::path& path)
{
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

} // namespace engine
