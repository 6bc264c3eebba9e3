#pragma once
// The run session: Ctrl-C (and SIGTERM, SIGHUP) as Cancel, the terminal
// progress bar and the engine's message seams, for the length of a run.

#include "engine/Shredder.h"
#include "support/platform/Platform.h"

namespace cli
{

/// Installed for the length of a run (one at a time): the handler of SIGINT,
/// SIGTERM and SIGHUP (the first of them sets a flag that the progress dialogs
/// report as Cancel, like Ctrl-C; a second one ends the process at once), the
/// terminal progress bar (ProgressBar.h; only when
/// stderr is a terminal and not quiet), the message pump, the message-box
/// handler and the file-list reporter (both print to stderr). The destructor
/// puts everything back.
class RunSession
{
  public:
    /// Works with the terminal and stop requests of console, which must
    /// outlive every session.
    RunSession(platform::Console& console, bool quiet);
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

} // namespace cli
