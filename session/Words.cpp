#include "session/Words.h"

namespace session::words
{

std::string notQueued(const std::vector<std::filesystem::path>& missing)
{
    std::string text = "These items do not exist and were not queued:";
    for (const std::filesystem::path& path : missing) {
        text += "\n" + path.string();
    }
    return text;
}

std::string shredStatusLine(int filesDestroyed, int foldersDestroyed)
{
    return "Successfully Erased....    (" + std::to_string(filesDestroyed) + ") Files Deleted  (" +
           std::to_string(foldersDestroyed) + ") Folders Deleted";
}

std::string keptReportTitle(std::size_t keptCount)
{
    return std::to_string(keptCount) + " item(s) were not destroyed and stay queued:";
}

std::string keptReason(TShredResult result, const std::string& engineError)
{
    if (!engineError.empty()) {
        return engineError;
    }
    return result == srUserCancel ? "cancelled by the user" : "not destroyed";
}

std::string keptReportLine(const std::filesystem::path& path, const std::string& reason)
{
    return path.string() + ": " + reason;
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
    return "Unable to Delete " + path.string() +
           " You will need to provide administrator permission. If you want, run with administrator privileges? ";
}

Message wipeResult(const std::filesystem::path& drive, TShredResult result, const std::string& engineError)
{
    const std::string where = drive.string() + ": ";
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
