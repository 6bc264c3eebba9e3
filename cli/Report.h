#pragma once
// --report FILE: the record of a run (session/RunRecord.h) written as one
// JSON document, whatever the run's end, so that it can be handed on.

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

/// Adds --report FILE to sub; an empty name is a usage error.
CLI::Option* addReportOption(CLI::App& sub, std::string& file);

/// The report of one run of a subcommand. Without a file it records all the
/// same and writes nothing.
class RunReport
{
  public:
    /// The report of command, run with the method and passes of common, to
    /// be written to file (none when empty).
    RunReport(platform::Platform& os, const std::string& file, const std::string& command, const CommonOptions& common);
    /// Opens the file (created, or emptied) before anything is touched;
    /// false, with the reason printed, when it cannot be: then nothing may
    /// be done.
    bool open();
    session::RunRecord& record() { return m_record; }
    /// A new item of the record, named and started now.
    session::RecordedItem& startItem(const std::filesystem::path& path, const std::string& kind);
    /// An item the run did not come to (it ended before).
    void notStarted(const std::filesystem::path& path, const std::string& kind);
    /// Ends item with the engine's result and reason (ignored on success).
    static void endItem(session::RecordedItem& item, TShredResult result, const std::string& reason);
    /// Ends the record (stopped: the run was cancelled) and writes it.
    /// Returns status, or 1 when the run went well but its report could not
    /// be written.
    int finish(int status, bool stopped);

  private:
    platform::Platform& m_os;
    std::filesystem::path m_path;
    std::unique_ptr<session::ReportFile> m_file;
    session::RunRecord m_record;
};

} // namespace cli
