// The record of a run and its JSON document. The document's fields are
// described in doc/report-format.md; a change here is a change there, and a
// change a reader would trip over raises kReportFormatVersion.

#include "session/RunRecord.h"

#include "engine/PassData.h"
#include "engine/PathText.h"
#include "session/Words.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace session
{
namespace
{
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

/// "2026-12-13T22:50:57.123Z": ISO 8601, UTC, to the millisecond.
std::string isoTime(RecordClock::time_point time)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date(day);
    const hh_mm_ss clock(ms - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

template <typename T> Json orNull(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json orNull(const std::optional<fs::path>& value)
{
    return value ? Json(engine::pathText(*value)) : Json(nullptr);
}

Json orNull(const std::optional<RecordClock::time_point>& value)
{
    return value ? Json(isoTime(*value)) : Json(nullptr);
}

/// Empty text is none: the system did not say it.
Json textOrNull(const std::string& text)
{
    return text.empty() ? Json(nullptr) : Json(text);
}

std::optional<std::string> nonEmpty(std::string text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

Json diskJson(const std::optional<RecordedDisk>& disk)
{
    if (!disk) {
        return nullptr;
    }
    Json json;
    json["file_system"] = orNull(disk->fileSystem);
    json["mount_point"] = orNull(disk->mountPoint);
    json["device"] = orNull(disk->device);
    json["model"] = orNull(disk->model);
    json["serial"] = orNull(disk->serial);
    json["bytes_overwritten"] = orNull(disk->bytesOverwritten);
    return json;
}

Json itemJson(const RecordedItem& item)
{
    Json json;
    json["path"] = engine::pathText(item.path);
    json["kind"] = item.kind;
    json["size"] = orNull(item.size);
    json["result"] = item.result;
    json["message"] = item.message;
    json["started"] = orNull(item.started);
    json["finished"] = orNull(item.finished);
    json["disk"] = diskJson(item.disk);
    return json;
}

/// How bad a result is for the run's outcome: higher is worse.
int severity(const std::string& result)
{
    if (result == results::kCancelled) {
        return 3;
    }
    if (result == results::kFailed || result == results::kNotStarted) {
        return 2;
    }
    return result == results::kDataMaySurvive ? 1 : 0;
}

/// The size of a file as the run found it (a link: none, its target is not
/// touched); none for a folder or what cannot be read.
std::optional<std::uint64_t> sizeAtStart(platform::Files& files, const QueueItem& item)
{
    if (item.size) {
        return item.size;
    }
    const auto info = files.itemInfo(item.path);
    if (item.kind != ItemKind::File || !info.ok() || !info.value.regularFile || info.value.size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.value.size);
}

/// The item as the record first holds it: named, not yet started.
RecordedItem namedItem(const QueueItem& item)
{
    RecordedItem recorded;
    recorded.path = ShredQueue::absoluteItemPath(item.path);
    recorded.kind = item.kind == ItemKind::Folder ? "folder" : "file";
    return recorded;
}

} // namespace

RunRecord beginRecord(platform::SystemInfo& system, std::string tool, std::string toolVersion, std::string command,
                      TShredMethod method, int passes, TShredVerify verify)
{
    RunRecord record;
    record.tool = std::move(tool);
    record.toolVersion = std::move(toolVersion);
    record.command = std::move(command);
    record.host = system.hostName();
    record.system = system.systemName();
    record.user = system.userName();
    record.started = RecordClock::now();
    record.method = method;
    record.passes = engine::passCount(method, passes);
    record.verification = verify == svLastPass ? "last" : verify == svAllPasses ? "all" : "off";
    return record;
}

void finishRecord(RunRecord& record, bool stopped)
{
    record.finished = RecordClock::now();
    int worst = 0;
    for (const RecordedItem& item : record.items) {
        worst = std::max(worst, severity(item.result));
    }
    if (stopped) {
        worst = 3;
    }
    static const char* const kOutcomes[] = {"completed", "data-may-survive", "failed", "cancelled"};
    record.outcome = kOutcomes[worst];
    if (record.verification != "off") {
        bool anyDone = false;
        for (const RecordedItem& item : record.items) {
            if (item.message.find(TShredder::kVerificationFailed) != std::string::npos) {
                record.verificationResult = "failed";
                return;
            }
            anyDone = anyDone || severity(item.result) < 2;
        }
        if (anyDone) {
            record.verificationResult = "passed";
        }
    }
}

const char* recordResult(TShredResult result, bool overwriteOnly)
{
    switch (result) {
    case srSuccess:
        return overwriteOnly ? results::kOverwritten : results::kDestroyed;
    case srDataMaySurvive:
        return results::kDataMaySurvive;
    case srUserCancel:
        return results::kCancelled;
    case srError:
        break;
    }
    return results::kFailed;
}

RecordedDisk diskOf(platform::Volumes& volumes, const fs::path& path)
{
    RecordedDisk disk;
    if (!volumes.isBlockDevice(path)) {
        if (const auto type = volumes.fileSystemType(path); type.ok()) {
            disk.fileSystem = nonEmpty(type.value);
        }
        if (const auto root = volumes.mountRoot(path); root.ok()) {
            disk.mountPoint = root.value;
        }
    }
    if (const auto facts = volumes.diskFacts(path); facts.ok()) {
        disk.device = facts.value.device;
        disk.model = nonEmpty(facts.value.model);
        disk.serial = nonEmpty(facts.value.serial);
    }
    return disk;
}

RecordedItem freeSpaceItem(platform::Volumes& volumes, const fs::path& folder)
{
    RecordedItem item;
    item.path = ShredQueue::absoluteItemPath(folder);
    item.kind = "free-space";
    item.disk = diskOf(volumes, folder);
    if (const auto free = volumes.freeBytes(folder); free.ok() && free.value >= 0) {
        item.size = static_cast<std::uint64_t>(free.value);
    }
    return item;
}

void endItem(RecordedItem& item, TShredResult result, const std::string& reason, bool overwriteOnly)
{
    item.finished = RecordClock::now();
    item.result = recordResult(result, overwriteOnly);
    item.message = result == srSuccess ? std::string() : reason;
    if (result == srSuccess && item.kind == "free-space" && item.disk) {
        item.disk->bytesOverwritten = item.size; // the free space it filled
    }
}

void recordShredItems(ShredRunHooks& hooks, RunRecord& record, platform::Files& files, bool overwriteOnly)
{
    // The item a run works on, by its id: its size and start as it began.
    auto running = std::make_shared<std::map<std::uint64_t, RecordedItem>>();
    hooks.itemChanged = [running, &record, &files, told = std::move(hooks.itemChanged)](const QueueItem& item) {
        if (item.state == ItemState::Running) {
            RecordedItem recorded = namedItem(item);
            recorded.size = sizeAtStart(files, item);
            recorded.started = RecordClock::now();
            (*running)[item.id] = std::move(recorded);
        } else if (item.state == ItemState::Gone && running->count(item.id) == 0) {
            // Gone before its turn came (another program deleted it).
            RecordedItem recorded = namedItem(item);
            recorded.message = "no longer there when its turn came; nothing was done";
            record.items.push_back(std::move(recorded));
        }
        if (told) {
            told(item);
        }
    };
    hooks.itemEnded = [running, &record, overwriteOnly, told = std::move(hooks.itemEnded)](const ItemOutcome& ended) {
        RecordedItem recorded = std::move((*running)[ended.item.id]);
        running->erase(ended.item.id);
        recorded.finished = RecordClock::now();
        recorded.result = recordResult(ended.result, overwriteOnly);
        if (ended.fate == ItemFate::DestroyedBeforeCancel) {
            recorded.result = results::kDestroyed; // a whole pass was written first
        }
        recorded.message = ended.item.reason;
        record.items.push_back(std::move(recorded));
        if (told) {
            told(ended);
        }
    };
}

void recordUntouched(RunRecord& record, const ShredQueue& queue, const std::vector<std::uint64_t>& taken)
{
    for (const std::uint64_t id : taken) {
        if (const QueueItem* found = queue.find(id); found != nullptr && found->state == ItemState::Queued) {
            const QueueItem& item = *found;
            RecordedItem recorded = namedItem(item);
            recorded.message = "the run ended before its turn; nothing was done";
            record.items.push_back(std::move(recorded));
        }
    }
}

std::string reportJson(const RunRecord& record)
{
    Json json;
    json["format_version"] = kReportFormatVersion;
    json["tool"] = {{"name", record.tool}, {"version", record.toolVersion}};
    json["command"] = record.command;
    json["host"] = {{"name", textOrNull(record.host)}, {"system", textOrNull(record.system)}};
    json["user"] = textOrNull(record.user);
    json["started"] = isoTime(record.started);
    json["finished"] = isoTime(record.finished);
    json["method"] = {{"name", std::string(words::methodName(record.method))},
                      {"title", ShredMethodTitle(record.method)},
                      {"passes", record.passes}};
    json["verification"] = {{"mode", record.verification}, {"result", orNull(record.verificationResult)}};
    json["outcome"] = record.outcome;
    Json items = Json::array();
    for (const RecordedItem& item : record.items) {
        items.push_back(itemJson(item));
    }
    json["items"] = std::move(items);
    // A name that is not UTF-8 has its stray bytes replaced (U+FFFD) rather
    // than losing the whole document.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::unique_ptr<ReportFile> ReportFile::open(platform::Files& files, const fs::path& path, std::string& error)
{
    // A folder would be refused with a reason that names no folder.
    if (const auto info = files.itemInfo(path); info.ok() && (info.value.attributes & platform::attrDirectory) != 0) {
        error = "it is a folder";
        return nullptr;
    }
    platform::SysError code = 0;
    auto handle = files.openForOverwrite(path, platform::OpenMode::CreateAlways, code);
    if (!handle) {
        error = platform::errorText(code);
        return nullptr;
    }
    return std::unique_ptr<ReportFile>(new ReportFile(std::move(handle), path));
}

bool ReportFile::write(const RunRecord& record, std::string& error)
{
    return writeBytes(reportJson(record), error);
}

bool ReportFile::writeBytes(const std::string& text, std::string& error)
{
    platform::SysError code = m_handle->seek(0);
    std::size_t done = 0;
    while (code == 0 && done < text.size()) {
        const auto written = m_handle->write(text.data() + done, text.size() - done);
        code = written.ok() && written.value == 0 ? platform::errNotSupported() : written.error;
        done += written.ok() ? written.value : 0;
    }
    if (code == 0) {
        code = m_handle->truncateHere();
    }
    if (code != 0) {
        error = platform::errorText(code);
        return false;
    }
    return true;
}

} // namespace session
