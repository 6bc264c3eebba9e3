#pragma once
// The words for each outcome of a run: what the desktop program writes to
// its status bar, its report and its message boxes, in one place, so every
// front end says the same thing about the same result.

#include "engine/Shredder.h"
#include "support/KVBDialogs.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace session::words
{

/// A message for a person and how it is meant (information, warning, error).
struct Message
{
    std::string text;
    TMsgDlgType type = TMsgDlgType::mtInformation;
};

// --- shredding the queue ----------------------------------------------------
/// Names given to be queued of which nothing exists, one per line under the
/// heading.
std::string notQueued(const std::vector<std::filesystem::path>& missing);
/// A Start while a shredding run goes on.
inline constexpr const char* kShredRunInProgress =
    "A run is already in progress; items added now are shredded by the next Start.";
/// A run that destroyed everything it took.
inline constexpr const char* kOperationCompleted = "The operation completed.";
/// The status line after a run: "Successfully Erased....    (2) Files Deleted  (1) Folders Deleted".
std::string shredStatusLine(int filesDestroyed, int foldersDestroyed);
/// The title of the report of the items a run kept.
std::string keptReportTitle(std::size_t keptCount);
/// Why an item was kept: the engine's own words, or, when it gave none, what
/// the result alone says.
std::string keptReason(TShredResult result, const std::string& engineError);
/// One line of that report: "path: reason".
std::string keptReportLine(const std::filesystem::path& path, const std::string& reason);
/// Said of the item a run ended after (ItemOutcome::endsRun), after its reason.
inline constexpr const char* kLaterItemsNotTouched = "later items were not touched";
/// What is said of an item as it ends, for a front end that reports each
/// item at once: why it was kept (reason, as the run set it), or, for an item
/// destroyed while the run was asked to stop, that it was cancelled; followed
/// by "; later items were not touched" when the run ends after it. Empty for
/// an item destroyed in a run that goes on.
std::string itemEndReport(TShredResult result, const std::string& reason, bool endsRun);

// --- more rights --------------------------------------------------------------
/// The question after an item stayed on disk.
std::string elevationQuestion(const std::filesystem::path& path);
/// Said once the person agreed, before the system asks for the rights.
inline constexpr const char* kElevationNotice = "You will need to provide administrator permission.!";
/// The question of File / Run as Administrator.
inline constexpr const char* kRunAsAdministratorQuestion = "Run Tarvolin with administrator privileges? ";

// --- wiping the free space of drives ----------------------------------------------
/// A Start while a run goes on.
inline constexpr const char* kWipeRunInProgress = "A run is already in progress.";
/// The result of one drive's wipe, "<drive>: ..." with the engine's reason
/// where it did not succeed.
Message wipeResult(const std::filesystem::path& drive, TShredResult result, const std::string& engineError);

} // namespace session::words
