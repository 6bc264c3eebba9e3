/*
 * Turns the results of a run into one process exit status. ExitTally::add records cancel,
 * may-survive and failure as sticky flags, and status() ranks them through exitStatusOf, with
 * cancel first, then failure, then may-survive, then success. main may afterwards pass a status of
 * 130 through exitStatusAfterSignal to report the signal that actually stopped the run.
 */
#include "ExitStatus.h"

#include "RunSession.h"

#include "support/platform/Platform.h"

namespace cli
{

std::string exitStatusHelpText()
{
    return "Exit status:\n"
           "  0    every item was destroyed\n"
           "  1    at least one item failed (each is named on stderr)\n"
           "  2    the command line was wrong (such as an empty name); nothing was done\n"
           "  3    overwritten, but old data may survive: the file system writes new data\n"
           "       elsewhere (btrfs, ZFS, shared or compressed extents), or blocks kept for\n"
           "       root were out of reach of wipe-free (run as another user)\n"
           "  130  stopped by Ctrl-C; later items were not touched\n"
           "  143  stopped the same way by SIGTERM (129 by SIGHUP, a closed terminal)\n";
}

int exitStatusOf(session::RunVerdict verdict)
{
    switch (verdict) {
    case session::RunVerdict::Cancelled:
        return kExitCancelled;
    case session::RunVerdict::Failed:
        return kExitFailure;
    case session::RunVerdict::DataMaySurvive:
        return kExitMaySurvive;
    case session::RunVerdict::Destroyed:
        break;
    }
    return kExitSuccess;
}

void ExitTally::add(TShredResult result)
{
    // Any result other than success, cancel or may-survive counts as a failure, so an unknown
    // result code still gives exit status 1.
    if (result == srUserCancel) {
        m_cancelled = true;
    } else if (result == srDataMaySurvive) {
        m_maySurvive = true;
    } else if (result != srSuccess) {
        m_failed = true;
    }
}

bool ExitTally::stopped() const
{
    // The Ctrl-C flag is checked as well, so a run stops even before any item has returned
    // srUserCancel.
    return m_cancelled || ctrlCPressed();
}

int ExitTally::status() const
{
    using session::RunVerdict;
    // For example, one failed item plus one may-survive item gives 1, and a cancel overrides both
    // to give 130.
    return exitStatusOf(stopped()      ? RunVerdict::Cancelled
                        : m_failed     ? RunVerdict::Failed
                        : m_maySurvive ? RunVerdict::DataMaySurvive
                                       : RunVerdict::Destroyed);
}

int exitStatusAfterSignal(platform::Console& console, int status)
{
    // The flag outlives the session on purpose: main asks after the run.
    // Ctrl-C gives 130 itself; SIGTERM 143, SIGHUP 129, as a shell shows them.
    if (const int signal = console.caughtStopSignal(); status == kExitCancelled && signal != 0) {
        return kExitSignalBase + signal;
    }
    return status;
}

} // namespace cli
