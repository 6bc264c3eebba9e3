// The shredding engine: overwrite data, the pass loop over one item, the
// deletion that wears away names, lengths and time stamps, and the walk
// through folders.
//
// What overwriting can and cannot do. Writing new data over a file's blocks
// in place destroys the old contents only where the file system and the
// device really put the new data where the old data was. That holds for
// ext2/3/4 (in the default data=ordered mode), vfat, exFAT and NTFS on a
// magnetic disk or a plain block device. It does not hold everywhere:
// a journal that records data (ext3/4 with data=journal) may keep copies of
// old blocks until it wraps; copy-on-write and log-structured file systems
// (btrfs, ZFS, F2FS, NILFS) write every change to fresh blocks and leave the
// old ones, and snapshots, in place; an SSD, an SD card or a USB stick maps
// writes to new flash pages through wear levelling, so the old pages may
// survive until the drive's own garbage collection erases them; backups,
// swap, hibernation images and the page cache of other programs may hold
// copies too. On such media overwriting only makes the data harder to reach;
// whole-device overwriting (or the drive's own secure-erase command) and
// encryption from the start are the dependable answers. The name, length and
// time stamps of a file are worn away by renaming, truncating and re-dating
// it before the delete, but a journal may still remember the old name.

#include "Shredder.h"

#include "ExternalCommands.h"
#include "ItemPolicy.h"
#include "PassData.h"
#include "PathText.h"
#include "TreeWalk.h"

#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"
#include "support/Random.h"
#include "support/platform/Platform.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <type_traits>

namespace fs = std::filesystem;

namespace
{

using engine::externalCommandLimit;
using engine::ExternalJobs;
using engine::pathText;
using engine::quotedPath;

constexpr std::int32_t kDefaultFileBufferSize = 1048576;

/// Length of the long name a deleted item passes through: 245 "a", a dot, "aaa".
constexpr std::size_t kLongNameLength = 249;
/// The longest path the system accepts, its terminating NUL included:
/// PATH_MAX on POSIX, MAX_PATH on Windows (whose paths are wide).
constexpr std::size_t kMaxPath = std::is_same_v<fs::path::value_type, wchar_t> ? 260 : 4096;
/// Random names tried before the random rename is given up.
constexpr int kRandomNameAttempts = 5;

/// Carries a cancel from the block loop to the end of OverwriteItem; it never
/// leaves the engine.
struct UserCancelled
{
};

/// The path without trailing separators: "link/" would make the system follow
/// the link, and a name is what the engine renames and deletes.
fs::path withoutTrailingSeparator(const fs::path& path)
{
    fs::path::string_type s = path.native();
    while (s.size() > 1 && s.back() == fs::path::preferred_separator) {
        s.pop_back();
    }
    return s;
}

/// True for "." and "..": such a name stands for a folder on the way, not an
/// item of its own, and destroying it would pull the path from under itself.
bool isDotName(const fs::path& name)
{
    return name == "." || name == "..";
}

/// The one sync of a folder whose entries were deleted without a sync each:
/// when asked, or at the latest on the way out of the scope that deleted them,
/// also when it leaves early.
class FolderSync
{
  public:
    explicit FolderSync(platform::Folder& folder) : m_folder(folder) {}
    FolderSync(const FolderSync&) = delete;
    FolderSync& operator=(const FolderSync&) = delete;
    ~FolderSync() { now(); }

    /// An entry was (or may have been) deleted from the folder.
    void deleted() { m_pending = true; }
    void now()
    {
        if (m_pending) {
            m_pending = false;
            m_folder.sync();
        }
    }

  private:
    platform::Folder& m_folder;
    bool m_pending = false;
};

/// Bytes [begin, end) of an item.
struct Span
{
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

/// The runs that hold data, each rounded out to whole clusters and kept
/// within the item's last cluster (whose slack behind the end is written as
/// with any file), joined where they touch.
std::vector<Span> clusterSpans(const std::vector<platform::FileHandle::Range>& ranges, std::int64_t cluster,
                               std::int64_t itemSize, std::int64_t roundedSize)
{
    std::vector<Span> spans;
    for (const platform::FileHandle::Range& range : ranges) {
        const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(itemSize, 0));
        if (range.length == 0 || range.offset >= limit) {
            continue;
        }
        const auto first = static_cast<std::int64_t>(range.offset);
        const auto last = static_cast<std::int64_t>(range.offset + std::min(range.length, limit - range.offset));
        Span span{first - first % cluster, std::min(last + (cluster - last % cluster) % cluster, roundedSize)};
        if (!spans.empty() && span.begin <= spans.back().end) {
            spans.back().end = std::max(spans.back().end, span.end);
        } else {
            spans.push_back(span);
        }
    }
    return spans;
}

/// The parts of spans inside window.
std::vector<Span> intersectSpans(const std::vector<Span>& spans, const Span& window)
{
    std::vector<Span> inside;
    for (const Span& span : spans) {
        const Span part{std::max(span.begin, window.begin), std::min(span.end, window.end)};
        if (part.begin < part.end) {
            inside.push_back(part);
        }
    }
    return inside;
}

} // namespace

std::string ShredMethodTitle(TShredMethod method)
{
    switch (method) {
    case smZeros:
        return Translate("Zeros");
    case smOnes:
        return Translate("Ones");
    case smPseudorandom:
        return Translate("Pseudorandom data");
    case smRCMP:
        return Translate("RCMP (DSX)");
    case smUSDOD_E:
        return Translate("US DoD 5220.22-M (E)");
    case smUSDOD_ECE:
        return Translate("US DoD 5220.22-M (ECE)");
    case smGutmann:
        return Translate("Gutmann (35 pass)");
    }
    return {};
}

bool IsDevicePath(const fs::path& path)
{
    return !path.empty() && platform::current().isBlockDevice(path);
}

std::int32_t TShredder::PassCount() const
{
    return engine::passCount(IntMethod, IntPasses);
}

bool TShredder::GeneratePassData(std::int32_t passNumber, TShredBlock& block)
{
    return generatePassData(passNumber, block, block.size());
}

bool TShredder::generatePassData(std::int32_t passNumber, TShredBlock& block, std::size_t drawn)
{
    if (OnOverwriteDataReq) {
        bool generatedOK = true;
        OnOverwriteDataReq(*this, passNumber, static_cast<std::uint32_t>(block.size()), generatedOK, block);
        return generatedOK;
    }
    const platform::LocalDateTime now = IntMethod == smRCMP ? m_os.localNow() : platform::LocalDateTime{};
    engine::fillPassData(IntMethod, passNumber, block, drawn, now);
    return true;
}

std::uint32_t TShredder::GetClusterSize(const fs::path& path)
{
    // A device is written to its last byte and no further: it has no clusters.
    if (path.empty() || IsDevicePath(path)) {
        return 1;
    }
    platform::Platform& os = platform::current();
    platform::SysResult<std::uint32_t> cluster = os.clusterSize(path);
    if (!cluster.ok() && !os.exists(path) && path.has_parent_path()) {
        cluster = os.clusterSize(path.parent_path());
    }
    return cluster.ok() && cluster.value > 0 ? cluster.value : 1;
}

// ---------------------------------------------------------------------------
// Results and messages

std::string TShredder::systemText(int error)
{
    return engine::TreeWalk::systemText(error);
}

TShredResult TShredder::fail(const fs::path& display, const std::string& what)
{
    m_lastError = (display.empty() || display == m_namedItem) ? what : quotedPath(display) + ": " + what;
    return srError;
}

// ---------------------------------------------------------------------------
// The passes over one open item

TShredder::PassOutcome TShredder::runPasses(platform::FileHandle& handle, const fs::path& itemName,
                                            std::int64_t deviceSize, std::uint32_t cluster, bool segmentOnly,
                                            bool silent, seams::ProgressDialog* parentDialog)
{
    PassOutcome outcome;
    std::int64_t itemSize = -1; // the item's length before the passes
    bool writesPastEnd = true;  // a pass may reach beyond itemSize
    const std::int32_t passes = PassCount();
    const std::int32_t bufferSize = IntFileBufferSize >= 1 ? IntFileBufferSize : kDefaultFileBufferSize;
    bool cancelFlag = false;

    std::unique_ptr<seams::ProgressDialog> dialog;
    try {
        dialog = seams::createProgressDialog();
        dialog->setShowTimeRemaining(true);
        if (!silent) {
            dialog->showModeless();
        }

        // Between blocks: the dialog's Cancel, the parent's Cancel, then the
        // owner's handler, in this order; the first that is set ends the passes.
        const auto checkCancel = [&]() {
            if (dialog->Cancel() || (parentDialog && parentDialog->Cancel())) {
                throw UserCancelled{};
            }
            if (OnCheckForUserCancel) {
                OnCheckForUserCancel(*this, cancelFlag);
                if (cancelFlag) {
                    throw UserCancelled{};
                }
            }
        };

        std::int64_t size = deviceSize;
        if (deviceSize < 0) {
            const platform::SysResult<std::int64_t> fileSize = handle.size();
            if (!fileSize.ok()) {
                outcome.failed = true;
                outcome.error = "cannot read its size: " + systemText(fileSize.error);
                return outcome;
            }
            size = fileSize.value;
        }
        itemSize = size;
        // The last block covers the item's last cluster to its end, so the
        // slack behind the old end of the file is overwritten too.
        const auto clusterBytes = static_cast<std::int64_t>(cluster);
        if (size > 0 && size % clusterBytes != 0) {
            size += clusterBytes - size % clusterBytes;
        }
        const std::int64_t roundedSize = size;
        std::uint64_t offset = 0;
        if (segmentOnly) {
            offset = IntSegmentOffset;
            // A segment that starts at or past the end reaches nothing of the
            // item: that is no overwrite at all.
            if (offset > 0 && offset >= static_cast<std::uint64_t>(std::max<std::int64_t>(itemSize, 0))) {
                outcome.failed = true;
                outcome.error = "the segment starts at byte " + std::to_string(offset) + ", past its end (" +
                                std::to_string(itemSize) + " bytes); nothing was overwritten";
                return outcome;
            }
            // The segment length is compared as a signed number, so a length
            // past 2^63 - 1 writes nothing.
            size = std::min(size - static_cast<std::int64_t>(offset), static_cast<std::int64_t>(IntSegmentLength));
            if (size < 0) {
                size = 0;
            }
        }
        const Span segment{static_cast<std::int64_t>(offset), static_cast<std::int64_t>(offset) + size};
        // What the passes write: for a file, only the runs that hold data,
        // each rounded out to whole clusters; a hole holds no old data, and
        // writing it would only fill the disk. A file whose runs cannot be
        // read is written whole.
        std::vector<platform::FileHandle::Range> held; // the bytes that hold data
        bool whole = deviceSize >= 0;
        if (!whole) {
            platform::SysResult<std::vector<platform::FileHandle::Range>> ranges = handle.dataRanges();
            whole = !ranges.ok();
            held = std::move(ranges.value);
        }
        if (whole) {
            held.clear();
            if (itemSize > 0) {
                held.push_back({0, static_cast<std::uint64_t>(itemSize)});
            }
        }
        const std::vector<Span> spans =
            intersectSpans(clusterSpans(held, clusterBytes, itemSize, roundedSize), segment);
        std::int64_t total = 0;
        for (const Span& span : spans) {
            total += span.end - span.begin;
        }
        writesPastEnd = !spans.empty() && spans.back().end > itemSize;
        // Every byte of the item that holds data lies in the segment.
        outcome.coversItem = std::all_of(held.begin(), held.end(), [&](const platform::FileHandle::Range& range) {
            const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(itemSize, 0));
            if (range.length == 0 || range.offset >= limit) {
                return true;
            }
            const auto begin = static_cast<std::int64_t>(range.offset);
            const auto end = static_cast<std::int64_t>(range.offset + std::min(range.length, limit - range.offset));
            return begin >= segment.begin && end <= segment.end;
        });
        if (!outcome.coversItem) {
            outcome.notCovered = "only bytes " + std::to_string(offset) + " to " +
                                 std::to_string(offset + static_cast<std::uint64_t>(size)) + " of " +
                                 std::to_string(itemSize) + " were overwritten";
        }
        dialog->seti64Min(0);
        dialog->seti64Max(total);

        const std::string title = OnOverwriteDataReq ? Translate("Custom") : ShredMethodTitle(IntMethod);
        const std::string titleFormat = Translate("Tarvolin (%1 pass %2/%3) %4");
        TShredBlock& block = m_passBlock;
        for (std::int32_t p = 1; p <= passes && !outcome.failed; ++p) {
            dialog->setTitle(
                SubstituteParams(titleFormat, {title, std::int64_t{p}, std::int64_t{passes}, pathText(itemName)}));
            dialog->seti64Position(0);
            if (OnStartingFileOverwritePass) {
                OnStartingFileOverwritePass(*this, itemName, p, passes);
            }
            seams::processMessages();
            checkCancel();

            if (OnOverwriteDataReq) {
                block.resize(static_cast<std::size_t>(bufferSize));
            } else {
                // A small item gets only the bytes it needs, but the
                // generator moves on by a whole buffer, as if the buffer had
                // been filled: every later item gets the same data either way.
                block.resize(
                    static_cast<std::size_t>(std::min<std::int64_t>(bufferSize, std::max<std::int64_t>(total, 1))));
                if (!generatePassData(p, block, static_cast<std::size_t>(bufferSize))) {
                    outcome.failed = true;
                }
            }
            std::int64_t done = 0; // bytes of this pass written before the span at hand
            for (std::size_t s = 0; s < spans.size() && !outcome.failed; ++s) {
                const Span& span = spans[s];
                if (const platform::SysError e = handle.seek(static_cast<std::uint64_t>(span.begin)); e != 0) {
                    outcome.failed = true;
                    outcome.error = "cannot move to byte " + std::to_string(span.begin) + ": " + systemText(e);
                    break;
                }
                const std::int64_t spanSize = span.end - span.begin;
                std::int64_t remaining = spanSize;
                while (remaining > 0 && !outcome.failed) {
                    dialog->seti64Position(done + spanSize - remaining);
                    seams::processMessages();
                    checkCancel();
                    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(bufferSize, remaining));
                    // A handler that leaves less than a block has no data for it.
                    if (OnOverwriteDataReq && (!GeneratePassData(p, block) || block.size() < chunk)) {
                        outcome.failed = true;
                        outcome.error = "no overwrite data was supplied for pass " + std::to_string(p);
                        break;
                    }
                    // The file's own bytes first, exactly, and only then its
                    // slack: a write past the end makes NTFS move a small
                    // file's data out of its record, which would keep the old
                    // bytes there.
                    const std::int64_t position = span.begin + (spanSize - remaining);
                    std::size_t head = chunk;
                    if (deviceSize < 0 && position < itemSize &&
                        position + static_cast<std::int64_t>(chunk) > itemSize) {
                        head = static_cast<std::size_t>(itemSize - position);
                    }
                    platform::SysResult<std::size_t> written = handle.write(block.data(), head);
                    if (written.ok() && written.value == head && head < chunk) {
                        const platform::SysResult<std::size_t> tail = handle.write(block.data() + head, chunk - head);
                        written = {head + tail.value, tail.error};
                    }
                    // A write that moves nothing would never finish the pass.
                    if (!written.ok() || written.value == 0) {
                        outcome.failed = true;
                        outcome.error = "write failed at byte " + std::to_string(position) + " in pass " +
                                        std::to_string(p) + ": " +
                                        (written.ok() ? std::string("nothing was written") : systemText(written.error));
                    }
                    remaining -= static_cast<std::int64_t>(written.value);
                }
                done += spanSize;
            }
            if (!outcome.failed) {
                ++outcome.passesDone;
            }
        }
    } catch (const UserCancelled&) {
        outcome.cancelled = true;
    } catch (...) {
        outcome.cancelled = true;
    }
    // A file grows to its cluster's end while the passes reach its slack; it
    // gets its own length back, so a file that stays is as long as it was.
    if (deviceSize < 0 && itemSize >= 0 && writesPastEnd) {
        const platform::SysResult<std::int64_t> now = handle.size();
        if (now.ok() && now.value > itemSize &&
            (handle.seek(static_cast<std::uint64_t>(itemSize)) != 0 || handle.truncateHere() != 0) && !outcome.failed) {
            outcome.failed = true;
            outcome.error = "cannot cut it back to its own length";
        }
    }
    if (outcome.failed && outcome.error.empty()) {
        outcome.error = "no overwrite data could be made";
    }
    return outcome;
}

TShredder::PassOutcome TShredder::overwriteNamedValues(platform::FileHandle& handle, const fs::path& folder,
                                                       const fs::path& display, bool silent, std::string& notInPlace)
{
    PassOutcome outcome;
    outcome.coversItem = true;
    const platform::SysResult<std::vector<platform::FileHandle::NamedValue>> values = handle.namedValues();
    if (!values.ok()) {
        outcome.failed = true;
        outcome.error = "cannot list its extended attributes: " + systemText(values.error);
        return outcome;
    }
    if (values.value.empty()) {
        return outcome;
    }
    for (const platform::FileHandle::NamedValue& value : values.value) {
        const std::string what = "its attribute '" + value.name + "'";
        platform::SysError error = 0;
        std::unique_ptr<platform::FileHandle> valueHandle = handle.openNamedValue(value.name, error);
        if (!valueHandle) {
            outcome.failed = true;
            outcome.error = what + " cannot be opened for overwriting: " + systemText(error);
            return outcome;
        }
        // A value is written to its last byte and no further: it has no
        // clusters of its own.
        const PassOutcome passes =
            runPasses(*valueHandle, display, static_cast<std::int64_t>(value.size), 1, false, silent, nullptr);
        if (passes.failed) {
            outcome.failed = true;
            outcome.error = what + " could not be overwritten: " + passes.error;
            return outcome;
        }
        if (passes.cancelled || passes.passesDone < 1) {
            outcome.cancelled = passes.cancelled;
            outcome.coversItem = false;
            outcome.notCovered = what + " was not overwritten";
            return outcome;
        }
        const platform::SysResult<bool> inPlace = valueHandle->writesInPlace();
        if (!value.inPlace || !inPlace.ok() || !inPlace.value) {
            notInPlace += (notInPlace.empty() ? "'" : ", '") + value.name + "'";
        }
    }
    // ext4 forgets the changes of an attribute block that is freed while
    // they are only in its journal, and the block keeps its old bytes: they
    // are written to their places before the values go.
    // Without the right to have it written out (a normal user on ext4) a
    // value kept in such a block may keep its old bytes.
    if (platform::current().checkpointJournal(folder.empty() ? fs::path(".") : folder, false) ==
        platform::errAccessDenied()) {
        for (const platform::FileHandle::NamedValue& value : values.value) {
            if (const std::string quoted = "'" + value.name + "'";
                !value.inItsRecord && notInPlace.find(quoted) == std::string::npos) {
                notInPlace += (notInPlace.empty() ? "" : ", ") + quoted;
            }
        }
    }
    for (const platform::FileHandle::NamedValue& value : values.value) {
        // Overwritten, a value holds nothing worth keeping; the file takes
        // whatever stays with it.
        (void)handle.removeNamedValue(value.name);
    }
    return outcome;
}

TShredResult TShredder::settle(const PassOutcome& outcome, const fs::path& display, bool leaveFile, bool writesInPlace,
                               const std::function<TShredResult()>& remove)
{
    // Failure goes before cancel; nothing is deleted after either unless every
    // byte of the item went through at least one whole pass: deleting it would
    // hide data that is still on the disk.
    if (outcome.failed) {
        return fail(display, outcome.error + (leaveFile ? "" : "; it was kept"));
    }
    const bool overwritten = outcome.passesDone >= 1 && outcome.coversItem;
    if (!leaveFile) {
        if (!overwritten) {
            if (outcome.cancelled) {
                (void)fail(display, "cancelled before one whole pass was done; it was kept, not deleted");
                return srUserCancel;
            }
            return fail(display, (outcome.passesDone < 1 ? std::string("no pass was run") : outcome.notCovered) +
                                     "; it was kept, not deleted");
        }
        if (remove() != srSuccess) {
            std::string why = m_lastError;
            if (const std::string prefix = quotedPath(display) + ": "; why.rfind(prefix, 0) == 0) {
                why.erase(0, prefix.size());
            }
            return fail(display, "overwritten, but not deleted: " + why);
        }
    } else if (outcome.passesDone < 1 && !outcome.cancelled) {
        return fail(display, "no pass was run; nothing was overwritten");
    }
    if (outcome.cancelled) {
        (void)fail(display, leaveFile ? "cancelled; it was overwritten only in part"
                                      : "cancelled after " + std::to_string(outcome.passesDone) +
                                            " whole pass(es); it was deleted");
        return srUserCancel;
    }
    if (!writesInPlace) {
        (void)fail(display, "overwritten, but the file system writes new data elsewhere, so the old data may "
                            "survive; wipe the drive's free space or the whole device");
        return srDataMaySurvive;
    }
    m_lastError.clear();
    return srSuccess;
}

TShredResult TShredder::OverwriteItem(const fs::path& itemName, bool segmentOnly, bool silent,
                                      seams::ProgressDialog* parentDialog, bool leaveFile)
{
    platform::Platform& os = platform::current();
    m_lastError.clear();
    TShredResult result = srError;
    try {
        (void)os.setAttributes(itemName, platform::attrNormal);
        const bool isDevice = IsDevicePath(itemName);
        std::int64_t deviceSize = -1;
        PARTITION_INFORMATION info;
        if (isDevice && GetPartitionInfo(m_os, itemName, info)) {
            deviceSize = info.PartitionLength;
        }
        platform::SysError openError = 0;
        std::unique_ptr<platform::FileHandle> handle =
            os.openForOverwrite(itemName, platform::OpenMode::Existing, openError);
        if (!handle) {
            result = fail(itemName, "cannot open: " + systemText(openError));
        } else {
            std::uint32_t cluster = GetClusterSize(itemName);
            if (cluster <= 1 && !isDevice) {
                const platform::SysResult<std::uint32_t> own = handle->clusterSize();
                cluster = own.ok() && own.value > 0 ? own.value : 1;
            }
            const platform::SysResult<bool> inPlace = handle->writesInPlace();
            const PassOutcome outcome =
                runPasses(*handle, itemName, deviceSize, cluster, segmentOnly, silent, parentDialog);
            handle.reset(); // closed before the item is deleted
            result = settle(outcome, itemName, leaveFile, isDevice || (inPlace.ok() && inPlace.value),
                            [&] { return DeleteFileOrDir(itemName); });
        }
    } catch (...) {
        result = fail(itemName, "unexpected error");
    }
    m_lastIntShredResult = result;
    return result;
}

// ---------------------------------------------------------------------------
// Deleting: names, length and time stamps worn away, then the entry removed

namespace
{
/// Scrambles name (bytes, not characters: the new name is as long on disk as
/// the old one, and a name that is not valid UTF-8 is scrambled like any
/// other); empty after five names in a row for which taken() holds.
fs::path scrambledName(const fs::path& name, const std::function<bool(const fs::path&)>& taken)
{
    fs::path::string_type scrambled = name.native();
    for (int attempts = 0; attempts < kRandomNameAttempts; ++attempts) {
        bool dotSeen = false;
        for (std::size_t i = scrambled.size(); i-- > 0;) {
            if (!dotSeen && scrambled[i] == '.') {
                dotSeen = true;
                continue;
            }
            scrambled[i] = static_cast<fs::path::value_type>('A' + rtl::Random(26));
        }
        if (!taken(scrambled)) {
            return scrambled;
        }
    }
    return {};
}

/// The long name an entry of folder passes through: 245 "a", a dot, "aaa".
/// Where the folder is reached by path, the whole path must stay within the
/// system's limit: the name is cut (losing its dot), or empty when no room
/// is left.
fs::path longNameIn(const platform::Folder& folder)
{
    fs::path::string_type name(kLongNameLength - 4, 'a');
    name += fs::path(".aaa").native();
    if (!folder.byPath()) {
        return name;
    }
    const std::size_t used = (folder.path() / "").native().size();
    if (used + name.size() <= kMaxPath) {
        return name;
    }
    if (used >= kMaxPath - 2) {
        return {};
    }
    return fs::path::string_type(kMaxPath - 1 - used, 'a');
}
} // namespace

fs::path TShredder::RandomizeFileName(const fs::path& folder, const fs::path& name)
{
    return scrambledName(name,
                         [&](const fs::path& candidate) { return platform::current().fileExists(folder / candidate); });
}

namespace
{
/// Items that kept a folder from going, each with why: all of them are told,
/// the first few by name.
class Blockers
{
  public:
    void add(const fs::path& item, std::string why)
    {
        ++m_count;
        if (m_named.size() < kNamed) {
            m_named.emplace_back(item, std::move(why));
        }
    }
    bool empty() const { return m_count == 0; }
    std::size_t count() const { return m_count; }
    const std::vector<std::pair<fs::path, std::string>>& named() const { return m_named; }

  private:
    static constexpr std::size_t kNamed = 5;
    std::size_t m_count = 0;
    std::vector<std::pair<fs::path, std::string>> m_named;
};
} // namespace

/// The state of one folder run.
struct TShredder::FolderRun
{
    bool silent = false;
    bool leaveFile = false;
    std::unique_ptr<ExternalJobs> jobs;
    /// Folders the run made writable, with the attributes to put back on
    /// those that stay.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> changedModes;
    /// What kept the named folder (or folders in it) from being removed.
    Blockers blocked;
    /// Files overwritten where the file system writes new data elsewhere.
    std::size_t maySurviveCount = 0;
    std::string maySurvive; ///< the message of the first of them

    void noteMaySurvive(const std::string& message)
    {
        if (maySurviveCount++ == 0) {
            maySurvive = message;
        }
    }
    /// Puts back the attributes of a folder the run made writable.
    void restoreMode(platform::Folder& folder, const platform::ItemInfo& self)
    {
        if (const auto changed = changedModes.find({self.device, self.inode}); changed != changedModes.end()) {
            (void)folder.setAttributes({}, changed->second);
            changedModes.erase(changed);
        }
    }
};

TShredResult TShredder::deleteEntry(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                    bool foldersOnly, EntrySync sync)
{
    const platform::SysResult<platform::ItemInfo> info = parent.info(name);
    if (!info.ok()) {
        return fail(display, "cannot delete: " + systemText(info.error));
    }
    // Renames keep what the item is: a link stays a link, a folder a folder.
    const bool isLink = (info.value.attributes & platform::attrLink) != 0;
    const bool isFolder = !isLink && (info.value.attributes & platform::attrDirectory) != 0;
    if (foldersOnly && !isFolder) {
        return fail(display, "it was not overwritten, so it was left as it is");
    }
    // Another file system or a bind mount over the entry: renaming or
    // removing it is refused anyway, and what it shows is not ours.
    if (info.value.mountRoot) {
        return fail(display, isFolder ? "cannot remove it: it is a mount point" : engine::otherMountReason(info.value));
    }
    // Linux would rename and unlink a file another program has open; the
    // data would live on in that program's hands, so leave it as it is.
    if (info.value.regularFile && parent.isInUse(name)) {
        return fail(display, "cannot delete: it is in use by another program");
    }
    const auto fileTaken = [&](const fs::path& candidate) { return parent.fileExists(candidate); };

    fs::path current = name;
    const fs::path randomName = scrambledName(name, fileTaken);
    if (!randomName.empty() && parent.rename(current, randomName) == 0) {
        current = randomName;
    }
    // The one-letter name last, so the entry that stays behind in the
    // folder's records is as short as can be; the long name between them
    // overwrites as much of the old name's entry as a name can.
    fs::path finalName = current;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        if (!fileTaken(std::string(1, letter))) {
            finalName = std::string(1, letter);
            break;
        }
    }
    const fs::path longName = longNameIn(parent);
    if (!longName.empty() && parent.rename(current, longName) == 0) {
        if (parent.rename(longName, finalName) != 0) {
            finalName = longName;
        }
    } else {
        finalName = current;
    }

    TShredResult result = srError;
    if (isFolder) {
        platform::SysError error = 0;
        std::unique_ptr<platform::Folder> folder = parent.openFolder(finalName, error);
        if (!folder) {
            result = fail(display, "cannot open: " + systemText(error));
        } else {
            // Whatever is left in it loses its name: nothing in it is
            // overwritten here, so only an empty folder may go when the
            // caller overwrote its files itself.
            FolderRun run;
            result = removeBelow(*folder, display, !foldersOnly, run);
        }
        // Emptied, the folder still lists its old entries in its free space.
        // On ext4 the cleaned block must reach its place before the folder
        // goes: a block freed while its change is only in the journal is
        // never written home, and keeps the names it held.
        if (result == srSuccess && CleanNames) {
            scrubFreeEntries(*folder, true);
            (void)folder->checkpointJournal(false);
        }
        folder.reset();
        if (result == srSuccess) {
            if (const platform::SysError e = parent.removeDirectory(finalName); e != 0) {
                result = fail(display, "cannot remove the folder: " + systemText(e));
            }
        }
    } else {
        // A link is removed as it is; opening it could reach its target.
        if (info.value.regularFile) {
            platform::SysError openError = 0;
            if (std::unique_ptr<platform::FileHandle> handle = parent.openForOverwrite(finalName, openError)) {
                if (handle->seek(0) == 0) {
                    (void)handle->truncateHere();
                }
                (void)SetFileTimesFromDosDate(m_os, *handle, kDosEpoch);
            }
        }
        if (const platform::SysError e = parent.deleteFile(finalName); e != 0) {
            result = fail(display, "cannot delete: " + systemText(e));
        } else {
            result = srSuccess;
        }
    }
    if (result == srSuccess && sync == EntrySync::Now) {
        parent.sync();
    } else if (result != srSuccess && finalName != name) {
        // What stays keeps the name it was given, so it can still be found.
        (void)parent.rename(finalName, name);
    }
    return result;
}

TShredResult TShredder::DeleteFileOrDir(const fs::path& itemPath)
{
    try {
        const fs::path path = withoutTrailingSeparator(itemPath);
        if (path.empty() || isDotName(path.filename()) || !path.has_filename()) {
            return fail(path, "cannot delete: it names no entry of a folder");
        }
        platform::SysError error = 0;
        std::unique_ptr<platform::Folder> parent =
            platform::current().openFolder(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
        if (!parent) {
            return fail(path, "cannot open the folder holding it: " + systemText(error));
        }
        return deleteEntry(*parent, path.filename(), path, false);
    } catch (...) {
        return fail(itemPath, "unexpected error");
    }
}

// ---------------------------------------------------------------------------
// Files and folders

TShredResult TShredder::runExternal(const std::string& commandTemplate, const fs::path& item)
{
    ExternalJobs jobs(m_os, m_os, 1);
    if (!jobs.start(commandTemplate, item) || !jobs.finish()) {
        return fail(jobs.firstItem(), jobs.firstError());
    }
    return srSuccess;
}

namespace
{
/// Why a file with other names is left alone.
std::string hardLinkReason(std::uint64_t linkCount)
{
    const std::uint64_t others = linkCount - 1;
    return "it has " + std::to_string(others) +
           (others == 1
                ? " other name (a hard link), and overwriting it would destroy the data under that name too"
                : " other names (hard links), and overwriting it would destroy the data under those names too") +
           "; it was left as it is";
}
} // namespace

struct TShredder::PendingDelete
{
    fs::path name;
    fs::path display;
    std::uint32_t attributes = 0; ///< as found, put back should the file stay
    bool madeWritable = false;
    PassOutcome outcome;
    bool writesInPlace = false;
    /// The named values whose old bytes may survive while the content's did not.
    std::string valuesNotInPlace;
};

namespace
{
/// Why the old data of a file may survive when its content was overwritten
/// in place but some of its named values were not.
std::string valuesMaySurviveText(const std::string& values)
{
    return "overwritten, but the old bytes of its attribute(s) " + values +
           " may survive: the file system wrote the new ones to a new place, or its journal could not be written "
           "out; wipe the drive's free space";
}
} // namespace

TShredResult TShredder::shredFileAt(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                    const platform::ItemInfo& info, bool segmentOnly, bool silent, bool leaveFile,
                                    EntrySync sync, std::vector<PendingDelete>* later)
{
    if (info.linkCount > 1 && !OverwriteHardLinks) {
        return fail(display, hardLinkReason(info.linkCount));
    }
    // The owner's write bit goes for the overwrite and comes back on
    // whatever stays.
    const bool madeWritable = (info.attributes & platform::attrReadOnly) != 0 &&
                              parent.setAttributes(name, info.attributes & ~std::uint32_t{platform::attrReadOnly}) == 0;
    const auto putModeBack = [&] {
        if (madeWritable && parent.exists(name)) {
            (void)parent.setAttributes(name, info.attributes);
        }
    };

    platform::SysError openError = 0;
    std::unique_ptr<platform::FileHandle> handle = parent.openForOverwrite(name, openError);
    if (!handle) {
        putModeBack();
        return fail(display, "cannot open: " + systemText(openError));
    }
    // Asked of the open file, not of its path: the path may be longer than
    // the system takes, and only the file itself is sure to be the one written.
    const platform::SysResult<std::uint32_t> own = handle->clusterSize();
    const std::uint32_t cluster = own.ok() && own.value > 0 ? own.value : GetClusterSize(display);
    const platform::SysResult<bool> inPlace = handle->writesInPlace();
    PassOutcome outcome = runPasses(*handle, display, -1, cluster, segmentOnly, silent, nullptr);
    // A file that goes takes its named values along, which hold as much as
    // its content may: they are overwritten first. A file the user keeps
    // keeps them as they are.
    std::string valuesNotInPlace;
    if (!leaveFile && !outcome.failed && outcome.passesDone >= 1 && outcome.coversItem) {
        const PassOutcome values = overwriteNamedValues(*handle, parent.path(), display, silent, valuesNotInPlace);
        if (values.failed) {
            outcome.failed = true;
            outcome.error = values.error;
        } else if (!values.coversItem) {
            outcome.coversItem = false;
            outcome.cancelled = outcome.cancelled || values.cancelled;
            outcome.notCovered = values.notCovered;
        }
    }
    handle.reset(); // closed before the file is deleted
    const bool writesInPlace = inPlace.ok() && inPlace.value && valuesNotInPlace.empty();
    if (later && !leaveFile && !outcome.failed && outcome.passesDone >= 1 && outcome.coversItem) {
        later->push_back({name, display, info.attributes, madeWritable, outcome, writesInPlace,
                          inPlace.ok() && inPlace.value ? valuesNotInPlace : std::string()});
        return outcome.cancelled ? srUserCancel : srSuccess;
    }
    const TShredResult result = settle(outcome, display, leaveFile, writesInPlace,
                                       [&] { return deleteEntry(parent, name, display, false, sync); });
    if (result == srDataMaySurvive && !valuesNotInPlace.empty() && inPlace.ok() && inPlace.value) {
        (void)fail(display, valuesMaySurviveText(valuesNotInPlace));
    }
    putModeBack();
    return result;
}

bool TShredder::nameIsRefused(const fs::path& itemPath, const fs::path& path)
{
    platform::Platform& os = platform::current();
    if (path.empty()) {
        (void)fail(path, "no file or folder was named");
        return true;
    }
    // A trailing separator names what the system finds through it, a
    // folder: "link/" stands for the folder the link points to, which the
    // engine never enters through a link, and "file/" for nothing at all
    // (as for rm). Neither may fall back to the bare name.
    if (path.native().size() < itemPath.native().size()) {
        const auto named = os.getAttributes(path);
        const auto through = os.getAttributes(itemPath);
        if (named.ok() && (named.value & platform::attrLink) != 0 && through.ok() &&
            (through.value & platform::attrDirectory) != 0) {
            (void)fail(path, "it is a link to a folder: name the folder to destroy it, or the link without "
                             "the slash to remove the link");
            return true;
        }
        if (named.ok() && !through.ok()) {
            (void)fail(path, systemText(through.error));
            return true;
        }
    }
    // As rm does: "." and ".." stand for folders on the way, and "/" is the
    // whole system; nobody means that by a slip such as "shred $DIR/".
    if (isDotName(path.filename())) {
        (void)fail(path, "'.' and '..' are refused; name the folder itself");
        return true;
    }
    if (os.isSystemRoot(path)) {
        (void)fail(path, "it is the root folder; destroying the whole system is refused");
        return true;
    }
    return false;
}

TShredResult TShredder::shredFileExternally(platform::Folder& parent, const fs::path& name,
                                            const platform::ItemInfo& info, bool leaveFile)
{
    // An empty template starts nothing: the file stays as it was, which
    // is no success.
    if (BuildExternalCommand(ExtFileExe, {}).empty()) {
        return fail(m_namedItem, "no external file command is set; nothing was overwritten");
    }
    if (info.linkCount > 1 && !OverwriteHardLinks) {
        return fail(m_namedItem, hardLinkReason(info.linkCount));
    }
    if (const TShredResult result = runExternal(ExtFileExe, m_namedItem); result != srSuccess) {
        return result;
    }
    if (!leaveFile && parent.exists(name)) {
        return fail(m_namedItem, "the external command ended, but the file is still there");
    }
    return srSuccess;
}

TShredResult TShredder::DestroyFileOrDir(const fs::path& itemPath, bool segmentOnly, bool silent, bool leaveFile)
{
    m_lastError.clear();
    const fs::path path = withoutTrailingSeparator(itemPath);
    m_namedItem = path;
    try {
        platform::Platform& os = platform::current();
        if (nameIsRefused(itemPath, path)) {
            return srError;
        }
        platform::SysError error = 0;
        std::unique_ptr<platform::Folder> parent =
            os.openFolder(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
        if (!parent) {
            return fail(path, systemText(error));
        }
        const fs::path name = path.filename();
        const platform::SysResult<platform::ItemInfo> info = parent->info(name);
        if (!info.ok()) {
            return fail(path, systemText(info.error));
        }
        const std::uint32_t attrs = info.value.attributes;
        // A file mounted over the name shows data from elsewhere: never
        // overwritten, and the name cannot go either. A mounted folder named
        // by the user is destroyed as named; only the mount point stays.
        if (info.value.mountRoot && (attrs & (platform::attrLink | platform::attrDirectory)) == 0) {
            return fail(path, "a file is mounted over it from elsewhere, and a mounted file is never overwritten; "
                              "nothing was changed");
        }
        // A symbolic link holds no data of its own and is never followed: the
        // link itself is removed, by the engine even in external mode, since a
        // command might follow it to its target. That holds for a link to a
        // device too. A FIFO or a socket holds no data either and goes the
        // same way. Kept, such an item has had nothing overwritten.
        if ((attrs & (platform::attrLink | platform::attrDevice)) != 0) {
            if (leaveFile) {
                return fail(path, (attrs & platform::attrLink) != 0
                                      ? "it is a symbolic link; what it points to is never overwritten"
                                      : "it holds no data of its own; nothing was overwritten");
            }
            return deleteEntry(*parent, name, path, false);
        }
        // A block device is overwritten whole by DestroyDevice and never
        // renamed or deleted; other special files hold nothing to overwrite.
        if (info.value.blockDevice || IsDevicePath(path)) {
            return fail(path, "it is a block device; a device is overwritten whole, never deleted");
        }
        if ((attrs & platform::attrDirectory) != 0) {
            fs::path display = GetShortPath(m_os, path);
            m_namedItem = display.empty() ? path : display;
            const TShredResult result = destroyFolderAt(*parent, name, m_namedItem, silent, leaveFile);
            if (result == srSuccess && !leaveFile) {
                rememberNamesIn(std::move(parent), name);
            }
            return result;
        }
        if (!info.value.regularFile) {
            return fail(path, "it is not a regular file or folder; it was left as it is");
        }
        fs::path display = GetShortPath(m_os, path);
        m_namedItem = display.empty() ? path : display;
        if (FileDirUseInt) {
            const TShredResult result =
                shredFileAt(*parent, name, m_namedItem, info.value, segmentOnly, silent, leaveFile);
            if (result == srSuccess && !leaveFile) {
                rememberNamesIn(std::move(parent), name);
            }
            return result;
        }
        return shredFileExternally(*parent, name, info.value, leaveFile);
    } catch (...) {
        return fail(path, "unexpected error");
    }
}

TShredResult TShredder::DestroyFolder(const fs::path& folder, bool silent)
{
    const fs::path path = withoutTrailingSeparator(folder);
    platform::SysError error = 0;
    std::unique_ptr<platform::Folder> parent =
        platform::current().openFolder(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
    if (!parent) {
        return fail(path, systemText(error));
    }
    return destroyFolderAt(*parent, path.filename(), path, silent, false);
}

TShredResult TShredder::deletePending(platform::Folder& folder, std::vector<PendingDelete>& later, FolderRun& run)
{
    TShredResult first = srSuccess;
    std::string firstError;
    // Every file here was overwritten whole, so each goes even after another
    // could not: keeping it would keep only its name.
    for (const PendingDelete& item : later) {
        const TShredResult result = settle(item.outcome, item.display, false, item.writesInPlace, [&] {
            return deleteEntry(folder, item.name, item.display, false, EntrySync::ByCaller);
        });
        if (item.madeWritable && folder.exists(item.name)) {
            (void)folder.setAttributes(item.name, item.attributes);
        }
        if (result == srDataMaySurvive) {
            if (!item.valuesNotInPlace.empty()) {
                (void)fail(item.display, valuesMaySurviveText(item.valuesNotInPlace));
            }
            run.noteMaySurvive(m_lastError);
        } else if (result != srSuccess && first == srSuccess) {
            first = result;
            firstError = m_lastError;
        }
    }
    later.clear();
    if (first != srSuccess) {
        m_lastError = firstError;
    }
    return first;
}

/// The first pass over a folder tree: every file is overwritten and deleted
/// (or handed to the external command), every link, pipe, socket or device
/// node loses its name. The first file that fails or a cancel ends it.
struct TShredder::ShredWalk : engine::TreeWalk::Visitor
{
    ShredWalk(TShredder& shredder, FolderRun& folderRun) : s(shredder), run(folderRun) {}

    // The deletes of small files follow their overwrites a few files at a
    // time: a disk that takes one write-through overwrite after another, and
    // then the deletes, does both faster than when they alternate file by
    // file. A large file is not kept waiting: it goes on its own.
    static constexpr std::size_t kPendingFiles = 32;
    static constexpr std::int64_t kPendingBytes = 1048576;

    struct Frame
    {
        explicit Frame(platform::Folder& folder) : filesGone(folder) {}
        std::vector<PendingDelete> pending;
        /// The run reports only once the whole tree is done, so the files
        /// leave the folder with one sync for all of them.
        FolderSync filesGone;
    };

    bool enterFolder(platform::Folder& folder, const platform::ItemInfo& self, const fs::path&) override
    {
        // A folder without write permission keeps its entries on Linux (on
        // Windows the read-only bit of a folder blocks nothing), so it loses
        // that bit while its files are shredded; it gets it back if it stays.
        if (!run.leaveFile && (self.attributes & platform::attrReadOnly) != 0 &&
            folder.setAttributes({}, self.attributes & ~std::uint32_t{platform::attrReadOnly}) == 0) {
            run.changedModes[{self.device, self.inode}] = self.attributes;
        }
        frames.push_back(std::make_unique<Frame>(folder));
        return true;
    }

    bool entry(platform::Folder& folder, const fs::path& name, const fs::path& display, const platform::ItemInfo& info,
               engine::EntryRule rule) override
    {
        Frame& frame = *frames.back();
        if (rule == engine::EntryRule::NameOnly) {
            // Links, pipes, sockets and device nodes hold no data of their
            // own: the name goes, what it stands for is never touched.
            if (!run.leaveFile) {
                frame.filesGone.deleted();
                return settled(s.deleteEntry(folder, name, display, false, EntrySync::ByCaller));
            }
            return true;
        }
        if (run.jobs) {
            if (info.linkCount > 1 && !s.OverwriteHardLinks) {
                return settled(s.fail(display, hardLinkReason(info.linkCount)));
            }
            if (s.userCancelRequested()) {
                (void)s.fail(display, "cancelled before its command was started");
                return settled(srUserCancel);
            }
            if (!run.jobs->start(s.ExtFileExe, display)) {
                return settled(s.fail(run.jobs->firstItem(), run.jobs->firstError()));
            }
            return true;
        }
        if (!run.leaveFile) {
            frame.filesGone.deleted();
        }
        const bool small = info.size <= kPendingBytes;
        if (!frame.pending.empty() && (frame.pending.size() >= kPendingFiles || !small)) {
            if (!settled(s.deletePending(folder, frame.pending, run))) {
                return false;
            }
        }
        return settled(s.shredFileAt(folder, name, display, info, false, run.silent, run.leaveFile, EntrySync::ByCaller,
                                     small ? &frame.pending : nullptr));
    }

    bool filesDone(platform::Folder& folder, const fs::path&) override
    {
        Frame& frame = *frames.back();
        if (!settled(s.deletePending(folder, frame.pending, run))) {
            return false;
        }
        frame.filesGone.now();
        return true;
    }

    bool unreadable(const fs::path& display, const std::string& what) override
    {
        return settled(s.fail(display, what));
    }

    void leaveFolder(platform::Folder& folder, const platform::ItemInfo& self, const fs::path&, bool stopped) override
    {
        if (stopped) {
            // Files overwritten before the one that stopped the run go as
            // they would have gone one by one; the first thing that went
            // wrong is what the run reports.
            Frame& frame = *frames.back();
            if (!frame.pending.empty()) {
                const std::string why = s.m_lastError;
                if (const TShredResult earlier = s.deletePending(folder, frame.pending, run); earlier != srSuccess) {
                    result = earlier;
                } else {
                    s.m_lastError = why;
                }
            }
            run.restoreMode(folder, self);
        }
        frames.pop_back();
    }

    /// Goes on after a success; keeps the first result that is not one.
    bool settled(TShredResult r)
    {
        if (r == srDataMaySurvive) {
            run.noteMaySurvive(s.m_lastError);
            return true;
        }
        if (r != srSuccess) {
            result = r;
            return false;
        }
        return true;
    }

    TShredder& s;
    FolderRun& run;
    TShredResult result = srSuccess;
    std::vector<std::unique_ptr<Frame>> frames;
};

/// The second pass: the folders emptied by the first go, deepest first
/// (and, when names go too, every entry that is left, by name only). What
/// stays, and every folder above it, is told.
struct TShredder::RemoveWalk : engine::TreeWalk::Visitor
{
    RemoveWalk(TShredder& shredder, FolderRun& folderRun, bool alsoNames)
        : s(shredder), run(folderRun), namesToo(alsoNames)
    {
    }

    struct Frame
    {
        explicit Frame(platform::Folder& folder) : entriesGone(folder) {}
        bool blocked = false;
        /// The removals below reach the disk together, before the folder goes.
        FolderSync entriesGone;
    };

    bool enterFolder(platform::Folder& folder, const platform::ItemInfo&, const fs::path&) override
    {
        frames.push_back(std::make_unique<Frame>(folder));
        return true;
    }

    bool entry(platform::Folder& folder, const fs::path& name, const fs::path& display, const platform::ItemInfo&,
               engine::EntryRule) override
    {
        if (!namesToo) {
            // Only what the run overwrote may go; this came later, or an
            // external command left it behind.
            return blocked(display, "it was not overwritten (it appeared during the run, or a command left it), so "
                                    "it and its folder were kept");
        }
        frames.back()->entriesGone.deleted();
        if (s.deleteEntry(folder, name, display, false, EntrySync::ByCaller) != srSuccess) {
            return blocked(display, s.m_lastError, true);
        }
        return true;
    }

    bool leftAlone(const fs::path& display, const std::string& why) override { return blocked(display, why); }
    bool unreadable(const fs::path& display, const std::string& what) override { return blocked(display, what); }

    void leaveFolder(platform::Folder& folder, const platform::ItemInfo& self, const fs::path&, bool) override
    {
        lastBlocked = frames.back()->blocked;
        frames.back()->entriesGone.now();
        frames.pop_back();
        if (lastBlocked) {
            run.restoreMode(folder, self);
            if (!frames.empty()) {
                frames.back()->blocked = true;
            }
        }
    }

    bool folderDone(platform::Folder& parent, const fs::path& name, const fs::path& display) override
    {
        if (lastBlocked) {
            return true; // what stays in it was told already
        }
        frames.back()->entriesGone.deleted();
        TShredResult r = srSuccess;
        if (!s.FileDirUseInt && !s.ExtDirExe.empty()) {
            r = s.runExternal(s.ExtDirExe, display);
            if (r == srSuccess && parent.exists(name)) {
                r = s.fail(display, "the external command ended, but the folder is still there");
            }
        } else {
            r = s.deleteEntry(parent, name, display, true, EntrySync::ByCaller);
        }
        if (r != srSuccess) {
            return blocked(display, s.m_lastError, true);
        }
        return true;
    }

    /// Notes item as kept; message is m_lastError-like ("'item': why") when
    /// prefixed, and is stripped of that prefix.
    bool blocked(const fs::path& item, std::string why, bool prefixed = false)
    {
        if (prefixed) {
            if (const std::string prefix = quotedPath(item) + ": "; why.rfind(prefix, 0) == 0) {
                why.erase(0, prefix.size());
            }
        }
        run.blocked.add(item, std::move(why));
        frames.back()->blocked = true;
        return true;
    }

    TShredder& s;
    FolderRun& run;
    bool namesToo;
    bool lastBlocked = false;
    std::vector<std::unique_ptr<Frame>> frames;
};

TShredResult TShredder::removeBelow(platform::Folder& folder, const fs::path& display, bool namesToo, FolderRun& run)
{
    RemoveWalk remove(*this, run, namesToo);
    engine::TreeWalk(!OneFileSystem).walk(folder, display, remove);
    if (run.blocked.empty()) {
        return srSuccess;
    }
    const auto& named = run.blocked.named();
    if (run.blocked.count() == 1) {
        return fail(named.front().first, named.front().second);
    }
    std::string text = std::to_string(run.blocked.count()) + " items stayed, so " + quotedPath(display) + " stays: ";
    for (std::size_t i = 0; i < named.size(); ++i) {
        text += (i > 0 ? ", " : "") + quotedPath(named[i].first) + " (" + named[i].second + ")";
    }
    if (run.blocked.count() > named.size()) {
        text += ", and " + std::to_string(run.blocked.count() - named.size()) + " more";
    }
    m_lastError = text;
    return srError;
}

TShredResult TShredder::destroyFolderAt(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                        bool silent, bool leaveFile)
{
    if (!FileDirUseInt && !ExtShredFilesThenDir && !ExtDirExe.empty() && !leaveFile) {
        if (const TShredResult result = runExternal(ExtDirExe, display); result != srSuccess) {
            return result;
        }
        return parent.exists(name) ? fail(display, "the external command ended, but the folder is still there")
                                   : srSuccess;
    }
    if (!FileDirUseInt && BuildExternalCommand(ExtFileExe, {}).empty()) {
        return fail(display, "no external file command is set, so its files cannot be shredded");
    }
    platform::SysError error = 0;
    std::unique_ptr<platform::Folder> folder = parent.openFolder(name, error);
    if (!folder) {
        return fail(display, "cannot open: " + systemText(error));
    }
    FolderRun run;
    run.silent = silent;
    run.leaveFile = leaveFile;
    if (!FileDirUseInt) {
        run.jobs = std::make_unique<ExternalJobs>(m_os, m_os, externalCommandLimit());
    }

    // Every file first, then the emptied folders: a file that fails or a
    // cancel leaves every folder where it was.
    ShredWalk shred(*this, run);
    engine::TreeWalk(!OneFileSystem).walk(*folder, display, shred);
    TShredResult result = shred.result;
    // The engine removes nothing while a command it started may still work.
    if (run.jobs && !run.jobs->finish() && result == srSuccess) {
        result = fail(run.jobs->firstItem(), run.jobs->firstError());
    }
    if (result == srSuccess && !leaveFile) {
        result = removeBelow(*folder, display, false, run);
        const platform::SysResult<platform::ItemInfo> self = folder->info({});
        if (result == srSuccess) {
            folder.reset();
            if (!FileDirUseInt && !ExtDirExe.empty()) {
                result = runExternal(ExtDirExe, display);
                if (result == srSuccess && parent.exists(name)) {
                    result = fail(display, "the external command ended, but the folder is still there");
                }
            } else {
                result = deleteEntry(parent, name, display, true);
            }
        }
        if (result != srSuccess && self.ok() && folder) {
            run.restoreMode(*folder, self.value);
        } else if (result != srSuccess && self.ok() && parent.exists(name)) {
            if (std::unique_ptr<platform::Folder> again = parent.openFolder(name, error)) {
                run.restoreMode(*again, self.value);
            }
        }
    }
    if (result == srSuccess && run.maySurviveCount > 0) {
        if (run.maySurviveCount == 1) {
            m_lastError = run.maySurvive;
        } else {
            // Each file's own reason is alike; the first one tells it.
            m_lastError = std::to_string(run.maySurviveCount) +
                          " files were overwritten and deleted, but their old data may survive; the first, " +
                          run.maySurvive;
        }
        return srDataMaySurvive;
    }
    return result;
}
