#pragma once
// The exit statuses of tarvolin-cli, and how the results of a run's items add
// up to one.

#include "engine/Shredder.h"
#include "session/Session.h"
#include "support/platform/Platform.h"

#include <string>

namespace cli
{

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

/// The exit status of a run whose results come to verdict: 130, 1, 3 or 0.
int exitStatusOf(session::RunVerdict verdict);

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

/// The exit status of a run that ended with status: a cancelled run
/// (kExitCancelled) stopped by SIGTERM or SIGHUP ends with 128 + that signal;
/// every other status is returned as it is.
int exitStatusAfterSignal(platform::Console& console, int status);

} // namespace cli
