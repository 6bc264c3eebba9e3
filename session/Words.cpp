#include "session/Words.h"

#include "engine/PathText.h"

namespace session::words
{

namespace
{
constexpr MethodName kMethodNames[] = {
    {smZeros, "zeros"},   {smOnes, "ones"},         {smPseudorandom, "random"}, {smRCMP, "rcmp"},
    {smUSDOD_E, "dod-e"}, {smUSDOD_ECE, "dod-ece"}, {smGutmann, "gutmann"},
};
} // namespace

std::span<const MethodName> methodNames()
{
    return kMethodNames;
}

std::string_view methodName(TShredMethod method)
{
    for (const auto& entry : kMethodNames) {
        if (entry.method == method) {
            return entry.name;
        }
    }
    return {};
}

std::string notQueued(const std::vector<std::filesystem::path>& missing)
{
    std::string text = "These items do not exist and were not queued:";
    for (const std::filesystem::path& path : missing) {
        text += '\n';
        text += engine::pathText(path);
    }
    return text;
}

namespace
{

std::string counted(std::size_t n, const std::string& one, const std::string& many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string destroyedPart(const ShredRunReport& report)
{
    const auto files = static_cast<std::size_t>(report.filesDestroyed);
    const auto folders = static_cast<std::size_t>(report.foldersDestroyed);
    if (files == 0 && folders == 0) {
        return "Nothing destroyed";
    }
    std::string text = "Destroyed ";
    if (files > 0) {
        text += counted(files, "file", "files");
    }
    if (files > 0 && folders > 0) {
        text += " and ";
    }
    if (folders > 0) {
        text += counted(folders, "folder", "folders");
    }
    return text;
}

std::string joined(const std::vector<std::string>& parts, const std::string& between)
{
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : between) + part;
    }
    return text;
}

} // namespace

std::string runSummary(const ShredRunReport& report)
{
    if (report.itemsTaken() == 0) {
        return "Nothing to shred: the list is empty";
    }
    std::vector<std::string> parts{destroyedPart(report)};
    if (const std::size_t kept = report.count(ItemFate::Kept); kept > 0) {
        parts.push_back(std::to_string(kept) + " kept (see the report)");
    }
    if (const std::size_t warned = report.count(ItemFate::DeletedWithProblem); warned > 0) {
        parts.push_back(std::to_string(warned) + " deleted with a warning (see the report)");
    }
    if (const std::size_t vanished = report.count(ItemFate::Vanished); vanished > 0) {
        parts.push_back(std::to_string(vanished) + " already gone");
    }
    const std::size_t ran = static_cast<std::size_t>(report.filesDestroyed + report.foldersDestroyed) +
                            report.reported.size() - report.count(ItemFate::DestroyedBeforeCancel);
    if (ran < report.itemsTaken()) {
        parts.push_back(std::to_string(report.itemsTaken() - ran) + " not started");
    }
    if (report.verdict() == RunVerdict::Cancelled) {
        parts.emplace_back("cancelled");
    }
    if (report.stoppedForRestart) {
        parts.emplace_back("restarting with administrator rights");
    }
    return joined(parts, "; ");
}

std::string reportTitle(const ShredRunReport& report)
{
    struct Heading
    {
        ItemFate fate;
        const char* one;
        const char* many;
    };
    static const Heading headings[] = {
        {ItemFate::Kept, "item was not destroyed and stays queued", "items were not destroyed and stay queued"},
        {ItemFate::DestroyedBeforeCancel, "item was destroyed before the cancel took effect",
         "items were destroyed before the cancel took effect"},
        {ItemFate::DeletedWithProblem, "item was deleted with a warning", "items were deleted with a warning"},
        {ItemFate::Vanished, "item was gone before its turn", "items were gone before their turn"},
    };
    std::vector<std::string> parts;
    for (const Heading& heading : headings) {
        if (const std::size_t n = report.count(heading.fate); n > 0) {
            parts.push_back(counted(n, heading.one, heading.many));
        }
    }
    return joined(parts, "; ") + ":";
}

std::string reportLine(const ItemOutcome& outcome)
{
    const std::string path = engine::pathText(outcome.item.path) + ": ";
    const std::string& reason = outcome.item.reason;
    switch (outcome.fate) {
    case ItemFate::Destroyed:
        return path + "destroyed";
    case ItemFate::DestroyedBeforeCancel:
        return path + "destroyed; " + reason;
    case ItemFate::DeletedWithProblem:
        return path + "deleted; " + reason;
    case ItemFate::Vanished:
        return path + "not there when its turn came; nothing was done (" + reason + ")";
    case ItemFate::Kept:
        break;
    }
    return path + (reason.find("kept") == std::string::npos ? "kept; " : "") + reason;
}

std::string keptReason(TShredResult result, const std::string& engineError)
{
    if (!engineError.empty()) {
        return engineError;
    }
    return result == srUserCancel ? "cancelled by the user" : "not destroyed";
}

std::string shredQuestion(std::size_t files, const std::string& sizeText, std::size_t folders,
                          const std::string& method, int passes)
{
    std::string what;
    if (files > 0) {
        what = counted(files, "file", "files") + (sizeText.empty() ? "" : " (" + sizeText + ")");
    }
    if (files > 0 && folders > 0) {
        what += " and ";
    }
    if (folders > 0) {
        what += counted(folders, "folder", "folders") + " with everything in them";
    }
    return "Destroy " + what + "?\n\nThey are overwritten with " + method + " in " +
           counted(static_cast<std::size_t>(passes), "pass", "passes") + " and deleted. This cannot be undone.";
}

std::string wipeQuestion(const std::vector<std::filesystem::path>& drives, const std::string& method, int passes)
{
    std::vector<std::string> names;
    for (const std::filesystem::path& drive : drives) {
        names.push_back(engine::pathText(drive));
    }
    return "Wipe the free space of " + joined(names, ", ") + "?\n\nThe free space is overwritten with " + method +
           " in " + counted(static_cast<std::size_t>(passes), "pass", "passes") +
           ". Files on the drives are not touched. This can take a long time.";
}

std::string itemEndReport(TShredResult result, const std::string& reason, bool endsRun)
{
    if (result == srSuccess && !endsRun) {
        return {};
    }
    // Destroyed, yet the run stops after it: the stop came from the person.
    const std::string why = reason.empty() ? keptReason(result == srSuccess ? srUserCancel : result, "") : reason;
    return endsRun ? why + "; " + kLaterItemsNotTouched : why;
}

std::string elevationQuestion(const std::filesystem::path& path)
{
    return "Unable to Delete " + engine::pathText(path) +
           " You will need to provide administrator permission. If you want, run with administrator privileges? ";
}

Message wipeResult(const std::filesystem::path& drive, TShredResult result, const std::string& engineError)
{
    const std::string where = engine::pathText(drive) + ": ";
    switch (result) {
    case srSuccess:
        return {where + "The operation completed successfully.", TMsgDlgType::mtInformation};
    case srUserCancel:
        return {where + "User cancelled the requested operation.", TMsgDlgType::mtInformation};
    case srDataMaySurvive:
        return {where + "The free space was overwritten, but old data may survive: " + engineError,
                TMsgDlgType::mtWarning};
    case srError:
    default:
        return {where + "An error occurred while carrying out the requested operation. " + engineError,
                TMsgDlgType::mtError};
    }
}

} // namespace session::words
