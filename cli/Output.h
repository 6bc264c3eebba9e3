#pragma once
// What tarvolin-cli prints: names quoted so that they are safe on one line of
// a terminal, and the messages on stderr ("tarvolin-cli: message").

#include "support/platform/Platform.h"

#include <filesystem>
#include <string>
#include <vector>

namespace cli
{

inline constexpr const char* kProgramName = "tarvolin-cli";

// --- quoting --------------------------------------------------------------------
/// The path in single quotes, safe to print on one line: control characters
/// (also the Unicode ones and the marks that turn the direction of text, such
/// as U+202E), bytes that are not UTF-8, backslashes and quotes are escaped
/// (\n, \xNN, \', \\); on
/// Windows, where "\\" is the separator, it is printed as it is.
std::string quotePath(const std::filesystem::path& path);
/// A value from the command line in single quotes, escaped like a path.
std::string quoteText(const std::string& text);
/// text with every control character (as quotePath counts them) and every
/// byte that is not UTF-8 replaced by '?', for titles drawn on the terminal.
std::string printableText(const std::string& text);

// --- printing -------------------------------------------------------------------
/// "tarvolin-cli: message" on stderr, on a line of its own.
void printError(const std::string& message);
/// The one line for an item that was not destroyed: "tarvolin-cli: 'PATH': REASON".
void reportItem(const std::filesystem::path& path, const std::string& reason);
/// The one line for an item that failed: "tarvolin-cli: cannot VERB 'PATH': REASON".
void reportItemFailure(const std::string& verb, const std::filesystem::path& path, const std::string& reason);

/// Says once, on stderr, that overwriting cannot reach everything on flash
/// storage, when any of items lies on it.
void noteFlashStorage(platform::Volumes& volumes, const std::vector<std::filesystem::path>& items);

} // namespace cli
