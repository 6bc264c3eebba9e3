#pragma once
// External commands of a run: the commands started for its items, at most a
// few at once, each waited for, with the first failure kept. The command
// line itself comes from BuildExternalCommand (Shredder.h).

#include "support/platform/Platform.h"

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

namespace engine
{

/// The path an external command gets: the item's short path where it has one.
std::filesystem::path externalTarget(platform::Files& files, const std::filesystem::path& item);

/// Commands at once in a folder run: enough to keep the disks busy, never
/// one per file all at once.
std::size_t externalCommandLimit();

/// External commands of one run: at most `limit` at once, each waited for
/// before the run goes on to anything that depends on it.
class ExternalJobs
{
  public:
    /// Starts commands through processes; files gives the items' short paths.
    ExternalJobs(platform::Processes& processes, platform::Files& files, std::size_t limit);
    ExternalJobs(const ExternalJobs&) = delete;
    ExternalJobs& operator=(const ExternalJobs&) = delete;
    ~ExternalJobs();

    /// Starts the command for item, first waiting for the oldest one when
    /// `limit` are running. false when it could not be started.
    bool start(const std::string& commandTemplate, const std::filesystem::path& item);
    /// Waits for every command started; false when any failed.
    bool finish();

    /// The item of the first failure, and what went wrong with its command.
    const std::filesystem::path& firstItem() const { return m_firstItem; }
    const std::string& firstError() const { return m_firstError; }

  private:
    struct Job
    {
        std::unique_ptr<platform::Process> process;
        std::string program;
        std::filesystem::path item;
    };

    void reapOldest();
    void note(const std::filesystem::path& item, const std::string& error);

    platform::Processes& m_processes;
    platform::Files& m_files;
    std::size_t m_limit;
    std::deque<Job> m_running;
    std::filesystem::path m_firstItem;
    std::string m_firstError;
};

} // namespace engine
