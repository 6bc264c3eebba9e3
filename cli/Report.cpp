/*
 * Checks report and certificate paths against the items a run destroys, registers the --report and
 * --certificate options, and keeps a run's record. addReportOption fills ReportFiles while the
 * command line is parsed, and reportInsideItems then refuses any report path that lies inside an
 * item. RunReport is built from the same ReportFiles, and its open() must succeed before any item
 * is touched. startItem and notStarted append items to the record, and finish closes it and writes
 * the JSON report and PDF certificate.
 */
#include "Report.h"

#include "Arguments.h"
#include "CertificatePdf.h"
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
    // weakly_canonical follows links as far as existing parts reach, so a report named through a
    // link still compares with where it really lies. A failure leaves nothing to compare, so the
    // report counts as held by no item.
    const std::filesystem::path report = std::filesystem::weakly_canonical(argumentPath(file), ec);
    if (ec) {
        return {};
    }
    for (const std::string& item : items) {
        // The shared ec is overwritten by each call. An item whose name cannot be resolved is
        // skipped instead of ending the search.
        const std::filesystem::path named = std::filesystem::weakly_canonical(argumentPath(item), ec);
        if (ec) {
            continue;
        }
        // This compares whole path components, not characters. Item /tmp/a with report
        // /tmp/a/r.json reaches named.end(), and so does a report equal to the item. Item /tmp/ab
        // does not hold /tmp/a/r.json, and neither does item /tmp/a/b hold report /tmp/a.
        const auto [end, unused] = std::mismatch(named.begin(), named.end(), report.begin(), report.end());
        if (end == named.end()) {
            // Returns the first holding item in command-line order, with its name as given rather
            // than resolved.
            return item;
        }
    }
    return {};
}

std::string reportInsideItems(const ReportFiles& files, const std::vector<std::string>& items)
{
    // The JSON report is checked before the certificate, so only the first conflict is worded. An
    // empty name is never held.
    for (const auto& [what, name] : {std::pair{"report", &files.json}, std::pair{"certificate", &files.certificate}}) {
        if (const std::string holder = itemHoldingReport(*name, items); !holder.empty()) {
            return std::string("the ") + what + " " + quoteText(*name) + " would lie in " + quoteText(holder) +
                   ", which this run destroys; write it elsewhere. Nothing was done";
        }
    }
    return {};
}

void addReportOption(CLI::App& sub, ReportFiles& files)
{
    sub.add_option_function<std::string>(
           "--report",
           [&files](const std::string& name) {
               if (name.empty()) {
                   throw CLI::ValidationError("--report needs a file name, not an empty name ('')");
               }
               files.json = name;
           },
           "Write a report of the run to FILE as JSON: every item with its result, the method,\n"
           "the times, host and user; written also when the run fails or is cancelled")
        ->type_name("FILE");
    sub.add_option_function<std::string>(
           "--certificate",
           [&files](const std::string& name) {
               if (name.empty()) {
                   throw CLI::ValidationError("--certificate needs a file name, not an empty name ('')");
               }
               // The option is refused during parsing, before any file is opened or any item is
               // touched.
               if (!certificatesAvailable()) {
                   throw CLI::ValidationError("--certificate: this build of tarvolin-cli cannot make certificates "
                                              "(it was built without cairo); nothing was done");
               }
               files.certificate = name;
           },
           "Write a certificate of the run to FILE as PDF, to be signed: the items and their\n"
           "results, the method, verification, times, host and user, and fields for name,\n"
           "signature and date; written also when the run fails or is cancelled")
        ->type_name("FILE");
}

// Empty names become empty paths, which open() and finish() read as 'no file'.
RunReport::RunReport(platform::Platform& os, const ReportFiles& files, const std::string& command,
                     const CommonOptions& common)
    : m_os(os), m_path(files.json.empty() ? std::filesystem::path() : argumentPath(files.json)),
      m_certificatePath(files.certificate.empty() ? std::filesystem::path() : argumentPath(files.certificate)),
      m_record(session::beginRecord(os, kProgramName, TARVOLIN_VERSION, command, common.method, common.passes,
                                    common.verify))
{
}

bool RunReport::open()
{
    std::string reason;
    // m_file stays null when no report is named. The assignment inside the condition keeps the
    // opened file for finish.
    if (!m_path.empty() && !(m_file = session::ReportFile::open(m_os, m_path, reason))) {
        printError("cannot write the report " + quotePath(m_path) + ": " + reason + "; nothing was done");
        return false;
    }
    // The report's file exists now: the certificate may not be it.
    std::error_code ec;
    // equivalent needs both paths to exist, so it runs after the report file is created but before
    // the certificate is. An error in ec (for example, no certificate file yet) makes it false and
    // lets the certificate open.
    if (m_file && !m_certificatePath.empty() && std::filesystem::equivalent(m_path, m_certificatePath, ec)) {
        printError("the report and the certificate would be the same file " + quotePath(m_path) +
                   "; name two files. Nothing was done");
        return false;
    }
    if (!m_certificatePath.empty() && !(m_certificate = session::ReportFile::open(m_os, m_certificatePath, reason))) {
        printError("cannot write the certificate " + quotePath(m_certificatePath) + ": " + reason +
                   "; nothing was done");
        return false;
    }
    return true;
}

session::RecordedItem& RunReport::startItem(const std::filesystem::path& path, const std::string& kind)
{
    // The caller fills in the item's outcome through the returned reference.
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
    // Only the path, kind and this message are set; the item gets no start time.
    item.message = "the run ended before its turn; nothing was done";
}

bool RunReport::writeCertificate()
{
    std::string reason;
    const std::string pdf = certificatePdf(session::certificateLayout(m_record), reason);
    // An empty PDF counts as a failure, printed with whatever reason certificatePdf left. finish
    // calls this only when m_certificate is open.
    if (pdf.empty() || !m_certificate->writeBytes(pdf, reason)) {
        printError("cannot write the certificate " + quotePath(m_certificatePath) + ": " + reason);
        return false;
    }
    return true;
}

int RunReport::finish(int status, bool stopped)
{
    // The record is finished before either file is written, so both carry the same end.
    session::finishRecord(m_record, stopped);
    bool written = true;
    std::string reason;
    // A failed report still lets the certificate be tried.
    if (m_file && !m_file->write(m_record, reason)) {
        printError("cannot write the report " + quotePath(m_path) + ": " + reason);
        written = false;
    }
    if (m_certificate && !writeCertificate()) {
        written = false;
    }
    // Only a success is downgraded: kExitSuccess with a failed write becomes kExitFailure. Any
    // other status, such as a cancelled run, is returned unchanged so its cause stays visible.
    return !written && status == kExitSuccess ? kExitFailure : status;
}

} // namespace cli
