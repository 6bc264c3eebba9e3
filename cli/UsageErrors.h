#pragma once
// Usage errors: a wrong command line is refused in plain words, with a hint
// to --help, before any work starts (exit status 2).

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

namespace cli
{

/// Marks a positional argument as required; when it is missing the usage
/// error reads whenMissing ("name at least one file or folder to shred").
CLI::Option* requireArgument(CLI::Option* option, std::string whenMissing);
/// The usage error of a command line CLI11 refused, in plain words, for the
/// deepest subcommand on it (app itself when none was given).
std::string usageErrorText(const CLI::App& app, const CLI::ParseError& error);
/// Prints a usage error with a hint to --help (of subcommand, when given);
/// returns kExitUsage.
int usageError(const std::string& message, std::string_view subcommand = {});

} // namespace cli
