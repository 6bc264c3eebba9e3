#pragma once
// The progress bar on the terminal: one line of stderr that the engine's
// progress dialogs share, "TITLE [####------]  42%, 3 minutes, 5 seconds left",
// drawn over itself while an item goes on.

#include "engine/Shredder.h"
#include "support/Seams.h"
#include "support/platform/Platform.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cli
{

/// A progress dialog of the engine drawn as the bar, redrawn at most every
/// 100 ms, whose Cancel is Ctrl-C. With draw false it only stores its values
/// (quiet runs, or stderr not a terminal) and still reports Ctrl-C.
std::unique_ptr<seams::ProgressDialog> makeTerminalProgressDialog(platform::Console& console, bool draw);
/// Pass `pass` of `passes` of the operation running now starts: from then on
/// its bar and estimate cover the whole item, all passes, not just the pass in
/// hand.
void passStarted(std::int32_t pass, std::int32_t passes);
/// Ends the line of the item that just finished with result: a full bar on
/// success, then a newline when a bar was drawn.
void endProgressLine(TShredResult result);
/// Ends a progress line left on the terminal, so that a message printed next
/// starts on a line of its own (printError does this itself).
void finishProgressLine();
/// Writes text to stderr at once.
void writeStderr(const std::string& text);

} // namespace cli
