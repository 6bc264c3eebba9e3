#pragma once
// The options several subcommands share, with the parsers of their values:
// --method, --passes, --quiet and --verify; --segment OFFSET:LENGTH; sizes in bytes
// that may end in K, M, G or T.

#include "engine/Shredder.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli
{

// --- method, passes, quiet --------------------------------------------------
struct CommonOptions
{
    TShredMethod method = smPseudorandom;
    std::int32_t passes = 1;
    bool passesGiven = false; ///< --passes was on the command line
    bool quiet = false;
    TShredVerify verify = svOff; ///< --verify; shred, wipe-free and device only
};
/// Adds --method NAME, --passes N and --quiet to sub, stored in options
/// (which must outlive the parse). --passes together with a method whose
/// number of passes is fixed is a usage error.
void addCommonOptions(CLI::App& sub, CommonOptions& options);
/// Adds --verify last|all|off to sub, stored in options.
void addVerifyOption(CLI::App& sub, CommonOptions& options);
/// Sets IntMethod, IntPasses and IntVerify, and lets Ctrl-C reach the shredder's own
/// cancel poll (OnCheckForUserCancel) as well as its progress dialogs.
void applyCommonOptions(const CommonOptions& options, TShredder& shredder);

/// The command-line name of a method ("zeros", "random", "gutmann", ...).
std::string_view methodName(TShredMethod method);
/// The method of a command-line name; none when unknown.
std::optional<TShredMethod> methodFromName(std::string_view name);
/// One line per method (name, passes, title), for `methods` and --help.
std::string methodTableText();

// --- --segment OFFSET:LENGTH, sizes -----------------------------------------
struct Segment
{
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
/// Parses one number of --segment: decimal digits, optionally followed by K, M,
/// G or T (powers of 1024). None when malformed or past 2^64 - 1.
std::optional<std::uint64_t> parseSize(std::string_view text);
/// Parses "OFFSET:LENGTH": decimal numbers, each optionally followed by K, M,
/// G or T (powers of 1024). LENGTH must be at least 1. None when malformed.
std::optional<Segment> parseSegment(std::string_view text);
/// Adds --segment OFFSET:LENGTH to sub; a malformed value is a usage error.
CLI::Option* addSegmentOption(CLI::App& sub, std::optional<Segment>& segment);
/// A number of bytes: decimal digits, optionally followed by K, M, G or T
/// (powers of 1024). None when malformed or too large.
std::optional<std::uint64_t> parseByteCount(std::string_view text);

} // namespace cli
