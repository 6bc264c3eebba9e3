#pragma once
// What every tarvolin-cli subcommand shares: the --method/--passes/--quiet
// options, --segment, the run session (terminal progress bar, Ctrl-C as
// Cancel, messages on stderr), exit statuses and the one-line failure report.
//
// A subcommand registers itself on the CLI11 application and hands main an
// action through setCommandAction; main runs that action after the whole
// command line has been parsed, so a usage error never starts any work.

#include "engine/Shredder.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli
{

inline constexpr const char* kProgramName = "tarvolin-cli";

// --- exit statuses ----------------------------------------------------------
inline constexpr int kExitSuccess = 0;     ///< every item ended srSuccess
inline constexpr int kExitFailure = 1;     ///< at least one item failed
inline constexpr int kExitUsage = 2;       ///< the command line was wrong; nothing was done
inline constexpr int kExitCancelled = 130; ///< stopped by Ctrl-C (128 + SIGINT)
/// Overwritten, but on a file system that writes new data elsewhere: the old
/// data may survive.
inline constexpr int kExitMaySurvive = 3;
/// Stopped by another signal: this plus its number (SIGHUP 129, SIGTERM 143).
inline constexpr int kExitSignalBase = 128;

/// The text of the exit statuses, for the footers of --help.
std::string exitStatusHelpText();

// --- subcommands ----------------------------------------------------------------
/// What main runs once parsing is complete.
struct CommandContext
{
    /// Returns the exit status. Empty when no subcommand was given.
    std::function<int()> action;
};
/// Arranges for action to become context.action when sub appears on the
/// command line. Options bound to sub must outlive the action (keep them in a
/// std::shared_ptr captured by the action, or in static storage).
void setCommandAction(CLI::App& sub, CommandContext& context, std::function<int()> action);

/// Marks a positional argument as required; when it is missing the usage
/// error reads whenMissing ("name at least one file or folder to shred").
CLI::Option* requireArgument(CLI::Option* option, std::string whenMissing);
/// Lets "--" end the options of sub also after its first name: "shred a --
/// --keep" names "--keep". Call after sub's own positional argument (a list).
void namesAfterDoubleDash(CLI::App& sub);
/// The usage error of a command line CLI11 refused, in plain words, for the
/// deepest subcommand on it (app itself when none was given).
std::string usageErrorText(const CLI::App& app, const CLI::ParseError& error);

// --- method, passes, quiet --------------------------------------------------
struct CommonOptions
{
    TShredMethod method = smPseudorandom;
    std::int32_t passes = 1;
    bool passesGiven = false; ///< --passes was on the command line
    bool quiet = false;
};
/// Adds --method NAME, --passes N and --quiet to sub, stored in options
/// (which must outlive the parse). --passes together with a method whose
/// number of passes is fixed is a usage error.
void addCommonOptions(CLI::App& sub, CommonOptions& options);
/// Sets IntMethod and IntPasses, and lets Ctrl-C reach the shredder's own
/// cancel poll (OnCheckForUserCancel) as well as its progress dialogs.
void applyCommonOptions(const CommonOptions& options, TShredder& shredder);

/// The command-line name of a method ("zeros", "random", "gutmann", ...).
std::string_view methodName(TShredMethod method);
/// The method of a command-line name; none when unknown.
std::optional<TShredMethod> methodFromName(std::string_view name);
/// One line per method (name, passes, title), for `methods` and --help.
std::string methodTableText();

// --- --segment OFFSET:LENGTH --------------------------------------------------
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

// --- running --------------------------------------------------------------------
/// Installed for the length of a run (one at a time): the handler of SIGINT,
/// SIGTERM and SIGHUP (the first of them sets a flag that the progress dialogs
/// report as Cancel, like Ctrl-C; a second one ends the process at once), the
/// terminal progress bar (only when
/// stderr is a terminal and not quiet), the message pump, the message-box
/// handler and the file-list reporter (both print to stderr). The destructor
/// puts everything back.
class RunSession
{
  public:
    explicit RunSession(bool quiet);
    ~RunSession();
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    /// True once Ctrl-C was pressed.
    bool cancelled() const;
    /// Lets the bar and its time remaining cover all passes of an item, not
    /// only the pass in hand (uses the engine's pass event).
    void followPasses(TShredder& shredder);
    /// Ends the progress line of the item that just finished with result (a
    /// full bar on success, then a newline when a bar was drawn), so the next
    /// output starts on a fresh line.
    void endItem(TShredResult result);
};

/// True once Ctrl-C was pressed (or SIGTERM or SIGHUP arrived) during a RunSession.
bool ctrlCPressed();
/// The exit status of a run that ended with status: a cancelled run
/// (kExitCancelled) stopped by SIGTERM or SIGHUP ends with 128 + that signal;
/// every other status is returned as it is.
int exitStatusAfterSignal(int status);
/// Ends a progress line left on the terminal, so that a message printed next
/// starts on a line of its own (printError does this itself).
void finishProgressLine();

/// Adds up item results into the exit status.
class ExitTally
{
  public:
    void add(TShredResult result);
    /// True after a cancel: the run stops and later items are left alone.
    bool stopped() const;
    /// 130 after a cancel (or Ctrl-C), else 1 when anything failed, else 3
    /// when the old data of anything may survive, else 0.
    int status() const;

  private:
    bool m_failed = false;
    bool m_maySurvive = false;
    bool m_cancelled = false;
};

// --- messages -------------------------------------------------------------------
/// The path in single quotes, safe to print on one line: control characters
/// (also the Unicode ones and the marks that turn the direction of text, such
/// as U+202E), bytes that are not UTF-8, backslashes and quotes are escaped
/// (\n, \xNN, \', \\); on
/// Windows, where "\\" is the separator, it is printed as it is.
std::string quotePath(const std::filesystem::path& path);
/// A path as given on the command line (bytes on POSIX, UTF-8 on Windows).
std::filesystem::path argumentPath(const std::string& argument);
/// A drive as given on the command line: a bare drive letter ("C:", which
/// alone would name the current folder of that drive) becomes its root
/// ("C:\\"); anything else stays as it is.
std::filesystem::path drivePath(const std::string& argument);
/// text with every control character (as quotePath counts them) and every
/// byte that is not UTF-8 replaced by '?', for titles drawn on the terminal.
std::string printableText(const std::string& text);

/// "tarvolin-cli: message" on stderr, on a line of its own.
void printError(const std::string& message);
/// The one line for an item that was not destroyed: "tarvolin-cli: 'PATH': REASON".
void reportItem(const std::filesystem::path& path, const std::string& reason);
/// The one line for an item that failed: "tarvolin-cli: cannot VERB 'PATH': REASON".
void reportItemFailure(const std::string& verb, const std::filesystem::path& path, const std::string& reason);
/// Prints a usage error with a hint to --help (of subcommand, when given);
/// returns kExitUsage.
int usageError(const std::string& message, std::string_view subcommand = {});
/// True when any of names is empty: '' names nothing, and a subcommand that
/// meets one refuses the whole command line (usageError) before any work.
bool anyEmptyName(const std::vector<std::string>& names);

} // namespace cli

/// Registers `methods` and `shred`.
void registerShredCommands(CLI::App& app, cli::CommandContext& context);
/// Registers the volume subcommands (drives, wipe-free, slack, device).
void registerVolumeCommands(CLI::App& app, cli::CommandContext& context);
/// Registers `regkey`.
void registerRegistryCommands(CLI::App& app, cli::CommandContext& context);
