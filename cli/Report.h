#pragma once
// --report FILE: the record of a run (session/RunRecord.h) written as one
// JSON document, whatever the run's end, so that it can be handed on.
// --certificate FILE: the same record as a PDF a person signs.

#include "Options.h"

#include "session/RunRecord.h"
#include "support/platform/Platform.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cli
{

/// The item of items (names from the command line) that file is, or lies
/// in (a link followed as far as it leads); empty when none. A report there
/// would be destroyed with it, or keep it from being destroyed.
std::string itemHoldingReport(const std::string& file, const std::vector<std::string>& items);

/// The files a run's record is written to; empty names for none.
struct ReportFiles
{
    std::string json;        ///< --report FILE
    std::string certificate; ///< --certificate FILE
};

/// The usage error of a report or certificate among files that would lie in
/// one of items (names from the command line), which the run destroys;
/// empty when none does.
std::string reportInsideItems(const ReportFiles& files, const std::vector<std::string>& items);

/// Adds --report FILE and --certificate FILE to sub; an empty name is a usage
/// error, and so is --certificate in a build that cannot make certificates.
void addReportOption(CLI::App& sub, ReportFiles& files);

/// The report of one run of a subcommand. Without a file it records all the
/// same and writes nothing.
class RunReport
{
  public:
    /// The report of command, run with the method and passes of common, to
    /// be written to files (none where a name is empty).
    RunReport(platform::Platform& os, const ReportFiles& files, const std::string& command,
              const CommonOptions& common);
    /// Opens the files (created, or emptied) before anything is touched;
    /// false, with the reason printed, when one cannot be: then nothing may
    /// be done.
    bool open();
    session::RunRecord& record() { return m_record; }
    /// A new item of the record, named and started now.
    session::RecordedItem& startItem(const std::filesystem::path& path, const std::string& kind);
    /// An item the run did not come to (it ended before).
    void notStarted(const std::filesystem::path& path, const std::string& kind);
    /// Ends the record (stopped: the run was cancelled) and writes it and
    /// its certificate. Returns status, or 1 when the run went well but its
    /// report or certificate could not be written.
    int finish(int status, bool stopped);

  private:
    bool writeCertificate();
    platform::Platform& m_os;
    std::filesystem::path m_path;
    std::filesystem::path m_certificatePath;
    std::unique_ptr<session::ReportFile> m_file;
    std::unique_ptr<session::ReportFile> m_certificate;
    session::RunRecord m_record;
};

} // namespace cli
