#pragma once
// The names a subcommand takes as its arguments: how the command line hands
// them over, and how they become paths.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace cli
{

/// Lets "--" end the options of sub also after its first name: "shred a --
/// --keep" names "--keep". Call after sub's own positional argument (a list).
void namesAfterDoubleDash(CLI::App& sub);
/// True when any of names is empty: '' names nothing, and a subcommand that
/// meets one refuses the whole command line (usageError) before any work.
bool anyEmptyName(const std::vector<std::string>& names);

/// A path as given on the command line (bytes on POSIX, UTF-8 on Windows).
std::filesystem::path argumentPath(const std::string& argument);
/// A drive as given on the command line: a bare drive letter ("C:", which
/// alone would name the current folder of that drive) becomes its root
/// ("C:\\"); anything else stays as it is.
std::filesystem::path drivePath(const std::string& argument);

} // namespace cli
