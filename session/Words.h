#pragma once
// The words for each outcome of a run: what the desktop program writes to
// its status bar, its report and its message boxes, in one place, so every
// front end says the same thing about the same result.

#include "engine/Shredder.h"
#include "session/Session.h"
#include "support/KVBDialogs.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace session::words
{

/// A message for a person and how it is meant (information, warning, error).
struct Message
{
    std::string text;
    TMsgDlgType type = TMsgDlgType::mtInformation;
};

// --- methods --------------------------------------------------------------------
/// A method and its short name, as the command line takes it and a run's
/// report writes it ("zeros", "random", "gutmann", ...).
struct MethodName
{
    TShredMethod method;
    std::string_view name;
};
/// Every method with its short name, in the order they are listed.
std::span<const MethodName> methodNames();
/// The short name of a method; empty when it has none.
std::string_view methodName(TShredMethod method);

// --- flash storage -------------------------------------------------------------
/// Said once in a run that overwrites anything on an SSD or a flash drive.
inline constexpr const char* kFlashStorage =
    "an SSD or flash drive keeps copies that overwriting cannot reach; prefer encryption or the drive's own "
    "sanitize command";

// --- shredding the queue ----------------------------------------------------
/// Names given to be queued of which nothing exists, one per line under the
/// heading.
std::string notQueued(const std::vector<std::filesystem::path>& missing);
/// A Start while a shredding run goes on.
inline constexpr const char* kShredRunInProgress =
    "A run is already in progress; items added now are shredded by the next Start.";
/// A run that destroyed everything it took.
inline constexpr const char* kOperationCompleted = "The operation completed.";
/// A Start with nothing queued.
inline constexpr const char* kNothingQueued =
    "Nothing to shred: drop files and folders on the list, or use Add files.. / Add folder...";
/// The status line after a run: what it destroyed, what it did not, and
/// whether it was cancelled, e.g. "Destroyed 14 files and 2 folders; 1 kept
/// (see the report); cancelled".
std::string runSummary(const ShredRunReport& report);
/// The heading of a run's report: how many items met each fate other than
/// a plain success.
std::string reportTitle(const ShredRunReport& report);
/// One line of that report: the item's path, its fate and the reason.
std::string reportLine(const ItemOutcome& outcome);
/// Why an item was kept: the engine's own words, or, when it gave none, what
/// the result alone says.
std::string keptReason(TShredResult result, const std::string& engineError);

// --- asking first -------------------------------------------------------------
/// The question before a run of the queue: how many files (with sizeText,
/// their total size, when not empty) and folders, by which method in how
/// many passes.
std::string shredQuestion(std::size_t files, const std::string& sizeText, std::size_t folders,
                          const std::string& method, int passes);
/// The question before a wipe of the free space of drives.
std::string wipeQuestion(const std::vector<std::filesystem::path>& drives, const std::string& method, int passes);
/// The box that turns the question off.
inline constexpr const char* kDoNotAskAgain = "Do not ask again";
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
