#pragma once
// RunRecord: what a run did to each item it was given, when, where and for
// whom, kept so that it can be handed on as proof. Both front ends fill it
// from the engine's results and write it as the same JSON document
// (doc/report-format.md describes its fields).

#include "engine/Shredder.h"
#include "session/Session.h"
#include "support/platform/Platform.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace session
{

using RecordClock = std::chrono::system_clock;

/// The version of the document's format; a reader checks it first.
inline constexpr int kReportFormatVersion = 1;

/// Where a drive's or a device's data lay. Each fact is none where the
/// system does not say it.
struct RecordedDisk
{
    std::optional<std::string> fileSystem;
    std::optional<std::filesystem::path> mountPoint;
    std::optional<std::filesystem::path> device;
    std::optional<std::string> model;
    std::optional<std::string> serial;
    /// The bytes the run overwrote; none when it did not complete.
    std::optional<std::uint64_t> bytesOverwritten;
};

/// What became of one item, in the words of the document.
namespace results
{
inline constexpr const char* kDestroyed = "destroyed";             ///< overwritten and deleted
inline constexpr const char* kOverwritten = "overwritten";         ///< overwritten as asked, still on disk
inline constexpr const char* kDataMaySurvive = "data-may-survive"; ///< done, but old data may survive
inline constexpr const char* kFailed = "failed";                   ///< not done; the message says why
inline constexpr const char* kCancelled = "cancelled";             ///< cancelled while the run worked on it
inline constexpr const char* kNotStarted = "not-started";          ///< the run ended before its turn
} // namespace results

struct RecordedItem
{
    std::filesystem::path path;
    std::string kind; ///< "file", "folder", "free-space", "slack", "folder-slack", "device"
    std::optional<std::uint64_t> size;
    std::string result = results::kNotStarted;
    std::string message;
    std::optional<RecordClock::time_point> started;
    std::optional<RecordClock::time_point> finished;
    /// For a drive or a device; none for files and folders.
    std::optional<RecordedDisk> disk;
};

struct RunRecord
{
    std::string tool;
    std::string toolVersion;
    std::string command; ///< "shred", "wipe-free", "slack", "device"
    std::string host;    ///< empty where the system does not say
    std::string system;
    std::string user;
    RecordClock::time_point started;
    RecordClock::time_point finished;
    TShredMethod method = smPseudorandom;
    int passes = 1; ///< passes the method makes
    /// Read-back verification: "off", "last" (the last pass of each item) or "all" (every pass).
    std::string verification = "off";
    /// What reading back found: "passed" (every item read back held what was
    /// written), "failed" (one did not); none when nothing was read back.
    std::optional<std::string> verificationResult;
    std::vector<RecordedItem> items;
    /// "completed", "data-may-survive", "failed" or "cancelled" (finishRecord).
    std::string outcome;
};

/// A record begun now, of command by tool (its version), with the host,
/// system and user system tells, and the method with its passes.
RunRecord beginRecord(platform::SystemInfo& system, std::string tool, std::string toolVersion, std::string command,
                      TShredMethod method, int passes, TShredVerify verify = svOff);
/// Ends the record now. Its outcome is the worst of its items' results, or
/// "cancelled" when the run was stopped (stopped) wherever it was. A run
/// that read back finds its verification's result in its items' messages.
void finishRecord(RunRecord& record, bool stopped);

/// The result of an item the engine ended with result (overwriteOnly: it
/// was meant to stay on disk).
const char* recordResult(TShredResult result, bool overwriteOnly);
/// The facts of the drive or device at path (a folder on a file system, or a
/// block device): file system and mount point (none for a device), device,
/// model and serial.
RecordedDisk diskOf(platform::Volumes& volumes, const std::filesystem::path& path);

/// The item of a wipe of the free space of the file system holding folder,
/// named now (not yet started): where it lies and its free space now.
RecordedItem freeSpaceItem(platform::Volumes& volumes, const std::filesystem::path& folder);
/// Ends item now with the engine's result and reason (kept only when it did
/// not succeed); overwriteOnly as recordResult. A wipe of free space that
/// succeeded counts the free space it found as the bytes it overwrote.
void endItem(RecordedItem& item, TShredResult result, const std::string& reason, bool overwriteOnly = true);

/// Records in record each item a run of the queue takes: wraps the hooks'
/// itemChanged and itemEnded, which are called as before. files tells an
/// item's size as it starts; overwriteOnly: the items stay on disk.
void recordShredItems(ShredRunHooks& hooks, RunRecord& record, platform::Files& files, bool overwriteOnly);
/// Adds the items of taken (ids of queue, as the run took them) that the run
/// left untouched (still Queued), as not started.
void recordUntouched(RunRecord& record, const ShredQueue& queue, const std::vector<std::uint64_t>& taken);

/// The record as the JSON document of doc/report-format.md.
std::string reportJson(const RunRecord& record);

/// The file a record is written to, opened (created or emptied) before the
/// run, so that a report that cannot be written is known before anything is
/// destroyed.
class ReportFile
{
  public:
    /// Opens path; nullptr with the reason in error when it cannot be.
    static std::unique_ptr<ReportFile> open(platform::Files& files, const std::filesystem::path& path,
                                            std::string& error);
    /// Writes the record in place of anything written before; false with
    /// the reason in error when it could not.
    bool write(const RunRecord& record, std::string& error);
    /// Writes bytes (any document: the certificate's PDF) in place of
    /// anything written before; false with the reason in error.
    bool writeBytes(const std::string& bytes, std::string& error);
    const std::filesystem::path& path() const { return m_path; }

  private:
    ReportFile(std::unique_ptr<platform::FileHandle> handle, std::filesystem::path path)
        : m_handle(std::move(handle)), m_path(std::move(path))
    {
    }
    std::unique_ptr<platform::FileHandle> m_handle;
    std::filesystem::path m_path;
};

} // namespace session
