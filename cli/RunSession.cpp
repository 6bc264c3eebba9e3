// The run session: Ctrl-C, the terminal progress bar and the message seams.
//
// The engine runs on this thread and asks its progress dialog for Cancel
// between blocks. The signal handler therefore only sets a flag; the dialog's
// Cancel() (and the shredder's OnCheckForUserCancel) read it, so Ctrl-C takes
// exactly the path of the Cancel button: the block about to be written is not
// written, the item ends with srUserCancel, the engine removes what it made
// (the temporary files of a free-space run) and the run stops. SIGTERM (a
// shutdown, kill) and SIGHUP (the terminal closed) take the same path.

#include "RunSession.h"

#include "Output.h"
#include "ProgressBar.h"

#include "support/KVBDialogs.h"
#include "support/Seams.h"
#include "support/platform/Platform.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cli
{
namespace
{
/// True once a stop request (Ctrl-C, SIGTERM, SIGHUP) arrived.
bool stopRequested();

int messageBox(const std::string& title, const std::string& msg, TMsgDlgType /*type*/, TMsgDlgButtons buttons)
{
    printError(title + ": " + msg);
    // Nobody can answer here: take the answer that changes least.
    if (buttons & mbOK) {
        return mrOk;
    }
    if (buttons & mbNo) {
        return mrNo;
    }
    if (buttons & mbCancel) {
        return mrCancel;
    }
    if (buttons & (mbAbort | mbClose)) {
        return mrClose;
    }
    if (buttons & mbYes) {
        return mrYes;
    }
    return mrNone;
}

/// The session's hold on stop requests.
std::unique_ptr<platform::Lease> g_stopSignals;
/// The console of the latest session: stop requests are asked of it also
/// after the session ended.
platform::Console* g_console = nullptr;

bool stopRequested()
{
    return g_console != nullptr && g_console->caughtStopSignal() != 0;
}
} // namespace

bool ctrlCPressed()
{
    return stopRequested();
}

RunSession::RunSession(platform::Console& console, bool quiet)
{
    g_console = &console;
    // The first request asks the engine to stop between blocks (it reaches
    // the progress dialogs' Cancel and the shredder's cancel poll); a second
    // one ends the process at once.
    g_stopSignals = console.catchStopSignals();
    const bool draw = !quiet && console.errorOutputIsTerminal();
    seams::setProgressDialogFactory([&console, draw] { return makeTerminalProgressDialog(console, draw); });
    seams::setMessagePump([] {});
    setMessageBoxHandler(messageBox);
}

RunSession::~RunSession()
{
    finishProgressLine();
    setMessageBoxHandler({});
    seams::setMessagePump({});
    seams::setProgressDialogFactory({});
    g_stopSignals.reset();
}

bool RunSession::cancelled() const
{
    return ctrlCPressed();
}

void RunSession::followPasses(TShredder& shredder)
{
    shredder.OnStartingFileOverwritePass = [](TShredder&, const std::filesystem::path&, std::int32_t pass,
                                              std::int32_t passes) { passStarted(pass, passes); };
}

void RunSession::endItem(TShredResult result)
{
    endProgressLine(result);
}

} // namespace cli
