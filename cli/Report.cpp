#include "Report.h"

#include "Arguments.h"
#include "ExitStatus.h"
#include "Output.h"

#include <algorithm>
#include <system_error>

namespace cli
{

std::string itemHoldingReport(const std::string& file, const std::vector<std::string>& items)
{
    if (file.empty()) {
        return {};
    }
    std::error_code ec;
    const std::filesystem::path report = std::filesystem::weakly_canonical(argumentPath(file), ec);
    if (ec) {
        return {};
    }
    for (const std::string& item : items) {
        const std::filesystem::path named = std::filesystem::weakly_canonical(argumentPath(item), ec);
        if (ec) {
            continue;
        }
        const auto [end, unused] = std::mismatch(named.begin(), named.end(), report.begin(), report.end());
        if (end == named.end()) {
            return item;
        }
    }
    return {};
}

CLI::Option* addReportOption(CLI::App& sub, std::string& file)
{
    return sub
        .add_option_function<std::string>(
            "--report",
            [&file](const std::string& name) {
                if (name.empty()) {
                    throw CLI::ValidationError("--report needs a file name, not an empty name ('')");
                }
                file = name;
            },
            "Write a report of the run to FILE as JSON: every item with its result, the method,\n"
            "the times, host and user; written also when the run fails or is cancelled")
        ->type_name("FILE");
}

RunReport::RunReport(platform::Platform& os, const std::string& file, const std::string& command,
                     const CommonOptions& common)
    : m_os(os), m_path(file.empty() ? std::filesystem::path() : argumentPath(file)),
      m_record(session::beginRecord(os, kProgramName, TARVOLIN_VERSION, command, common.method, common.passes,
                                    common.verify))
{
}

bool RunReport::open()
{
    if (m_path.empty()) {
        return true;
    }
    std::string reason;
    m_file = session::ReportFile::open(m_os, m_path, reason);
    if (!m_file) {
        printError("cannot write the report " + quotePath(m_path) + ": " + reason + "; nothing was done");
        return false;
    }
    return true;
}

session::RecordedItem& RunReport::startItem(const std::filesystem::path& path, const std::string& kind)
{
    session::RecordedItem& item = m_record.items.emplace_back();
    item.path = session::ShredQueue::absoluteItemPath(path);
    item.kind = kind;
    item.started = session::RecordClock::now();
    return item;
}

void RunReport::notStarted(const std::filesystem::path& path, const std::string& kind)
{
    session::RecordedItem& item = m_record.items.emplace_back();
    item.path = session::ShredQueue::absoluteItemPath(path);
    item.kind = kind;
    item.message = "the run ended before its turn; nothing was done";
}

void RunReport::endItem(session::RecordedItem& item, TShredResult result, const std::string& reason)
{
    session::endItem(item, result, reason);
}

int RunReport::finish(int status, bool stopped)
{
    session::finishRecord(m_record, stopped);
    if (!m_file) {
        return status;
    }
    std::string reason;
    if (!m_file->write(m_record, reason)) {
        printError("cannot write the report " + quotePath(m_path) + ": " + reason);
        return status == kExitSuccess ? kExitFailure : status;
    }
    return status;
}

} // namespace cli
