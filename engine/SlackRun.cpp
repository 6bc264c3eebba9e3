#include "SlackRun.h"

#include "PathText.h"
#include "SlackMarks.h"
#include "TreeWalk.h"

#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"
#include "support/platform/Platform.h"

#include <exception>
#include <memory>

namespace fs = std::filesystem;

namespace engine
{
namespace
{

constexpr std::uint32_t kUnknownClusterSlackSize = 131072; // 128 KiB

/// Counts the regular files a walk meets.
struct FileCounter : TreeWalk::Visitor
{
    bool entry(platform::Folder&, const fs::path&, const fs::path&, const platform::ItemInfo&, EntryRule rule) override
    {
        count += rule == EntryRule::Overwrite ? 1 : 0;
        return true;
    }
    std::int64_t count = 0;
};

/// Treats the slack of every file a walk meets.
struct SlackWalk : TreeWalk::Visitor
{
    SlackWalk(SlackRun& run, seams::ProgressDialog& progress, std::vector<fs::path>& failed)
        : slack(run), dialog(progress), failures(failed)
    {
    }
    bool entry(platform::Folder& at, const fs::path& name, const fs::path& display, const platform::ItemInfo&,
               EntryRule rule) override
    {
        if (rule != EntryRule::Overwrite) {
            return true;
        }
        if (!slack.overwriteSlackOf(at, name, display)) {
            failures.push_back(display);
        }
        dialog.i64IncPosition();
        if (dialog.Cancel() || slack.cancelRequested()) {
            cancelled = true;
            return false;
        }
        return true;
    }
    // The files of a folder that cannot be read were not treated either.
    bool unreadable(const fs::path& display, const std::string&) override
    {
        failures.push_back(display);
        return true;
    }
    SlackRun& slack;
    seams::ProgressDialog& dialog;
    std::vector<fs::path>& failures;
    bool cancelled = false;
};

} // namespace

/// The file a run is working on, and how far it got.
struct SlackRun::FileAtHand
{
    FileAtHand(platform::Folder& in, const fs::path& entry, const fs::path& shown)
        : folder(in), name(entry), display(shown)
    {
    }
    platform::Folder& folder;
    const fs::path& name;
    const fs::path& display;
    platform::ItemInfo info{};
    std::unique_ptr<platform::FileHandle> file;
    platform::FileTimes oldTimes;
    std::int64_t length = 0;
    std::uint32_t cluster = 0;
    std::size_t slack = 0; ///< bytes after its end in its last cluster
    bool ok = true;        ///< its slack was overwritten so far
    bool recorded = false; ///< the mark names this file
    bool putBack = true;   ///< its length, time and attributes are as they were
};

SlackRun::SlackRun(TShredder& shredder, platform::FilesByPath& files, platform::Volumes& volumes)
    : m_shredder(shredder), m_files(files), m_volumes(volumes)
{
}

SlackMarks SlackRun::marks()
{
    return SlackMarks(m_files, m_volumes, m_shredder.slackMarkState());
}

bool SlackRun::cancelRequested()
{
    return m_shredder.userCancelRequested();
}

// ---------------------------------------------------------------------------
// One file

bool SlackRun::overwriteFile(const fs::path& filename)
{
    m_shredder.m_lastError.clear();
    m_shredder.m_namedItem = filename;
    if (const auto readOnly = m_volumes.onReadOnlyFileSystem(filename); readOnly.ok() && readOnly.value) {
        (void)m_shredder.fail(filename, "it is on a read-only file system");
        return false;
    }
    const fs::path parent = filename.has_parent_path() ? filename.parent_path() : fs::path(".");
    // Alone, it is a run of its own; within a drive run, one file of that run,
    // whose mark it shares.
    auto& state = m_shredder.slackMarkState();
    const bool alone = state.home.empty();
    if (alone) {
        // Files an earlier run left longer come back first, this one among them.
        std::string marksProblem;
        (void)marks().applyEarlier(parent, marksProblem, true);
        state.home = parent;
    }
    platform::SysError error = 0;
    auto folder = m_files.openFolder(parent, error);
    bool ok = false;
    if (!folder) {
        (void)m_shredder.fail(filename, "cannot open its folder: " + platform::errorText(error));
    } else {
        ok = overwriteSlackOf(*folder, filename.filename(), filename);
    }
    if (alone) {
        marks().close();
        state.home.clear();
    }
    return ok;
}

bool SlackRun::overwriteSlackOf(platform::Folder& folder, const fs::path& name, const fs::path& display)
{
    m_shredder.m_lastError.clear();
    m_shredder.m_namedItem = display;
    FileAtHand f(folder, name, display);
    if (!lookAtFile(f)) {
        return false;
    }
    // This run's own mark is deleted at its end, slack and all.
    if (marks().isOwnMark(f.info.device, f.info.inode)) {
        return true;
    }
    if (!makeWritableAndOpen(f)) {
        return false;
    }
    measureSlack(f);
    recordHowToPutBack(f);
    writePasses(f);
    cutBack(f);
    f.file.reset();
    restoreAttributes(f);
    if (f.recorded) {
        marks().release(f.putBack);
    }
    return f.ok;
}

bool SlackRun::because(FileAtHand& f, const std::string& reason)
{
    if (f.ok) {
        (void)m_shredder.fail(f.display, reason);
    }
    f.ok = false;
    return false;
}

bool SlackRun::lookAtFile(FileAtHand& f)
{
    const auto info = f.folder.info(f.name);
    if (!info.ok()) {
        return because(f, platform::errorText(info.error));
    }
    // Only a regular file has slack of its own; a link is never followed.
    if (!info.value.regularFile) {
        return because(f, (info.value.attributes & platform::attrLink) != 0 ? "it is a symbolic link (never followed)"
                                                                            : "it is not a regular file");
    }
    f.info = info.value;
    return true;
}

bool SlackRun::makeWritableAndOpen(FileAtHand& f)
{
    const std::uint32_t attrs = f.info.attributes;
    // A file that cannot be made writable or opened exclusively (held open
    // elsewhere) keeps whatever its slack holds: it was not treated, so it is
    // reported, never counted as done.
    if (const auto e = f.folder.setAttributes(f.name, platform::attrArchive); e != 0) {
        return because(f, "cannot make it writable: " + platform::errorText(e));
    }
    platform::SysError error = 0;
    f.file = f.folder.openForOverwrite(f.name, error);
    if (!f.file) {
        f.folder.setAttributes(f.name, attrs);
        return because(f, "cannot open: " + TShredder::systemText(error));
    }
    // Kept exactly, which is finer than the two seconds promised: every time
    // the system keeps (creation and access too, where it has them).
    const auto oldTimes = f.file->times();
    const auto length = f.file->size();
    if (!oldTimes.ok() || !length.ok()) {
        f.file.reset();
        f.folder.setAttributes(f.name, attrs);
        return because(f, "cannot read its time or length: " +
                              platform::errorText(oldTimes.ok() ? length.error : oldTimes.error));
    }
    f.oldTimes = oldTimes.value;
    f.length = length.value;
    return true;
}

void SlackRun::measureSlack(FileAtHand& f)
{
    f.cluster = engine::clusterSizeOf(m_volumes, f.folder.path() / f.name);
    if (f.cluster <= 1) {
        f.cluster = kUnknownClusterSlackSize;
    }
    const std::uint64_t tail = static_cast<std::uint64_t>(f.length) % f.cluster;
    f.slack = tail == 0 ? 0 : static_cast<std::size_t>(f.cluster - tail);
}

void SlackRun::recordHowToPutBack(FileAtHand& f)
{
    if (f.slack == 0 || m_shredder.PassCount() <= 0) {
        return;
    }
    // What puts the file back goes to the disk before it grows.
    SlackRecord record;
    record.device = f.info.device;
    record.inode = f.info.inode;
    record.length = f.length;
    record.grownTo = f.length + static_cast<std::int64_t>(f.slack);
    record.attributes = f.info.attributes;
    record.times = f.oldTimes;
    record.path = (f.folder.path() / f.name).lexically_normal();
    if (record.path.is_relative()) {
        if (const auto whole = m_files.resolvedPath(f.folder.path()); whole.ok()) {
            record.path = whole.value / f.name;
        }
    }
    std::string problem;
    f.recorded = marks().record(record, f.folder.path(), problem);
    if (!f.recorded) {
        because(f, "cannot record how to put it back before making it longer, so it was left as it is" +
                       (problem.empty() ? std::string() : ": " + problem));
    }
}

void SlackRun::writePasses(FileAtHand& f)
{
    const std::int32_t passes = f.slack == 0 ? 0 : m_shredder.PassCount();
    const auto oldLength = static_cast<std::uint64_t>(f.length);
    TShredBlock block;
    for (std::int32_t p = 1; p <= passes && f.ok; ++p) {
        block.assign(f.cluster, 0);
        if (!m_shredder.GeneratePassData(p, block) || block.size() < f.slack) {
            because(f, "no overwrite data was supplied for pass " + std::to_string(p));
            break;
        }
        if (f.file->seek(oldLength) != 0) {
            because(f, "cannot move to its end");
            break;
        }
        const auto result = f.file->write(block.data(), f.slack);
        // Some drivers (fusefat) refuse a write that starts at the end of a
        // file, or report it without growing the file: either way the slack
        // was not reached.
        const auto grown = f.file->size();
        if (!result.ok()) {
            because(f, "write after its end failed: " + platform::errorText(result.error));
        } else if (result.value < f.slack || !grown.ok() ||
                   static_cast<std::uint64_t>(grown.value) < oldLength + f.slack) {
            because(f, "its file system does not let the end of a file be written past");
        }
    }
}

void SlackRun::cutBack(FileAtHand& f)
{
    if (f.file->seek(static_cast<std::uint64_t>(f.length)) != 0 || f.file->truncateHere() != 0) {
        f.putBack = false;
        because(f, "cannot cut it back to its length");
    }
    const auto restored = f.file->size();
    if (!restored.ok() || restored.value != f.length) {
        f.putBack = false;
        because(f, "it did not get its length back");
    }
    // Where the platform does not report the access time, it becomes the
    // last-write time, which a read of the file would have set anyway.
    if (f.file->setFileTimes(f.oldTimes) != 0) {
        f.putBack = false;
        because(f, "cannot put its time back");
    }
}

void SlackRun::restoreAttributes(FileAtHand& f)
{
    if (f.folder.setAttributes(f.name, f.info.attributes) != 0) {
        f.putBack = false;
        because(f, "cannot put its attributes back");
    }
}

// ---------------------------------------------------------------------------
// A drive

TShredResult SlackRun::driveRefusal(const fs::path& drive)
{
    // Else every file would be listed as not treated, and nobody would learn why.
    if (const auto readOnly = m_volumes.onReadOnlyFileSystem(drive); readOnly.ok() && readOnly.value) {
        m_shredder.m_lastError = quotedPath(drive) + " is on a read-only file system; its slack cannot be overwritten";
        return srError;
    }
    return srSuccess;
}

TShredResult SlackRun::overwriteDrive(const fs::path& drive, bool silent)
{
    m_shredder.m_lastError.clear();
    m_failures.clear();
    if (driveRefusal(drive) != srSuccess) {
        return srError;
    }
    // Files an earlier run left longer come back first; the files of this run
    // share one mark, in the root of the drive or the folder given.
    std::string marksProblem;
    (void)marks().applyEarlier(drive, marksProblem);
    auto& state = m_shredder.slackMarkState();
    state.home = drive.empty() ? fs::path(".") : drive;
    auto dialog = seams::createProgressDialog();
    TShredResult result = srSuccess;
    try {
        showProgress(*dialog, drive, silent);
        result = walk(drive, *dialog);
    } catch (const std::exception& e) {
        m_shredder.m_lastError = std::string("the run stopped: ") + e.what();
        result = srError;
    } catch (...) {
        m_shredder.m_lastError = "the run stopped on an unexpected error";
        result = srError;
    }
    marks().close();
    state.home.clear();
    return settleDrive(result);
}

void SlackRun::showProgress(seams::ProgressDialog& dialog, const fs::path& drive, bool silent)
{
    dialog.setShowTimeRemaining(true);
    dialog.setTitle(SubstituteParams(Translate("Shredding file slack on drive %1:"), {drive.string()}));
    dialog.seti64Max(countFiles(drive));
    dialog.seti64Min(0);
    dialog.seti64Position(0);
    if (!silent) {
        dialog.showModeless();
    }
}

std::int64_t SlackRun::countFiles(const fs::path& folder)
{
    platform::SysError error = 0;
    const std::unique_ptr<platform::Folder> top = m_files.openFolder(folder, error);
    FileCounter counter;
    if (top) {
        TreeWalk(false).walk(*top, folder, counter);
    }
    return counter.count;
}

TShredResult SlackRun::walk(const fs::path& folder, seams::ProgressDialog& dialog)
{
    // The slack of the files of folder's own mount: other mounts below it
    // (other drives, /proc, bind mounts) were not asked for.
    platform::SysError error = 0;
    const std::unique_ptr<platform::Folder> top = m_files.openFolder(folder, error);
    if (!top) {
        m_failures.push_back(folder);
        return srSuccess;
    }
    SlackWalk visitor(*this, dialog, m_failures);
    TreeWalk(false).walk(*top, folder, visitor);
    return visitor.cancelled ? srUserCancel : srSuccess;
}

TShredResult SlackRun::settleDrive(TShredResult result)
{
    auto& error = m_shredder.m_lastError;
    // A file left untreated keeps whatever its slack holds: never a success.
    if (!m_failures.empty() && error.empty()) {
        error = std::to_string(m_failures.size()) + (m_failures.size() == 1 ? " item" : " items") +
                " could not have the slack treated, the first " + quotedPath(m_failures.front()) +
                " (in use, unreadable, or its file system does not let the end of "
                "a file be written past)";
    }
    if (result == srSuccess && !m_failures.empty()) {
        return srError;
    }
    if (result == srUserCancel && error.empty()) {
        error = "cancelled";
    }
    return result;
}

} // namespace engine
