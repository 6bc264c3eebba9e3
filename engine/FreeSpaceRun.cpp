#include "FreeSpaceRun.h"

#include "PathText.h"
#include "RunFolder.h"
#include "SlackMarks.h"

#include "support/KVBDialogs.h"
#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"
#include "support/platform/Platform.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace fs = std::filesystem;

namespace engine
{
namespace
{
constexpr std::int64_t kSmartFileSizeFloor = 5242880;      // 5 MiB
constexpr std::int32_t kDefaultFreeSpcFileSize = 52428800; // 50 MiB
constexpr std::int32_t kDefaultCreationBlkSize = 1048576;  // 1 MiB

/// Whole MiB, rounded up.
std::string mibText(std::int64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20);
}
} // namespace

FreeSpaceRun::FreeSpaceRun(TShredder& shredder, platform::FilesByPath& files, platform::Volumes& volumes,
                           platform::Processes& processes)
    : m_shredder(shredder), m_files(files), m_volumes(volumes), m_processes(processes)
{
}

FreeSpaceRun::~FreeSpaceRun() = default;

TShredResult FreeSpaceRun::refusal(const fs::path& root)
{
    // Every file would fail to be made, and nobody would learn why.
    const auto readOnly = m_volumes.onReadOnlyFileSystem(root);
    if (readOnly.ok() && readOnly.value) {
        m_shredder.m_lastError =
            quotedPath(root) + " is on a read-only file system; its free space cannot be overwritten";
        return srError;
    }
    return srSuccess;
}

TShredResult FreeSpaceRun::run(const fs::path& root, bool silent)
{
    m_shredder.m_lastError.clear();
    m_root = root;
    // A read-only file system is not refused here (FreeSpaceMayBeOverwritten
    // tells it in advance): the first write of the run fails with the
    // system's own reason, and nothing is changed.
    if (!m_shredder.FreeUseInt) {
        return runExternalCommand(root);
    }
    if (!checkDrive() || !takeLock()) {
        return srError;
    }
    fillAndOverwrite(silent);
    cleanUp();
    return report();
}

TShredResult FreeSpaceRun::runExternalCommand(const fs::path& root)
{
    auto& error = m_shredder.m_lastError;
    const auto argv = BuildExternalCommand(m_shredder.ExtFreeSpaceExe, root.string());
    platform::SysError startError = 0;
    const auto process = argv.empty() ? nullptr : m_processes.startProcess(argv, startError);
    const auto run = process ? process->wait() : platform::SysResult<int>{};
    if (argv.empty()) {
        error = "no external free space command is set";
    } else if (!process) {
        error = "cannot start " + quotedPath(fs::path(argv.front())) + ": " + platform::errorText(startError);
    } else if (!run.ok()) {
        error = "cannot wait for " + quotedPath(fs::path(argv.front())) + ": " + platform::errorText(run.error);
    } else if (run.value != 0) {
        error = "the external free space command " + quotedPath(fs::path(argv.front())) + " ended with exit status " +
                std::to_string(run.value);
    } else {
        return srSuccess;
    }
    ShowMessageDlg(Translate("Error running external (3rd party) free space shredder"), TMsgDlgType::mtError, mbOK, 0);
    return srError;
}

bool FreeSpaceRun::checkDrive()
{
    if (m_root.empty()) {
        m_shredder.m_lastError = "no drive or folder was given";
        return false;
    }
    if (const auto there = m_files.itemInfo(m_root); !there.ok()) {
        m_shredder.m_lastError = "cannot reach " + quotedPath(m_root) + ": " + platform::errorText(there.error);
        return false;
    }
    return true;
}

bool FreeSpaceRun::takeLock()
{
    // One run at a time on a file system: a second one would count the first
    // one's files as taken by another program at best, and at worst remove
    // them, freeing blocks the first one never overwrote while it goes on to
    // call the drive done. The lock goes with the process, also when it is
    // killed. It is taken before the leftovers of earlier runs are looked at,
    // so that a folder found then belongs to a run that is over.
    platform::SysError lockError = 0;
    m_lock = m_volumes.lockFreeSpaceRuns(m_root, lockError);
    if (m_lock) {
        return true;
    }
    const auto mount = m_volumes.mountRoot(m_root);
    const fs::path shown = mount.ok() ? mount.value : m_root;
    m_shredder.m_lastError =
        lockError == platform::errInUse()
            ? "another free-space run is working on " + quotedPath(shown) + "; try again when it is done"
            : "cannot take the lock that keeps free-space runs on " + quotedPath(shown) +
                  " apart: " + platform::errorText(lockError);
    return false;
}

void FreeSpaceRun::fillAndOverwrite(bool silent)
{
    m_dialog = seams::createProgressDialog();
    m_dialog->setShowTimeRemaining(true);
    // Sizes below 1 would write nothing and never fill the drive.
    const std::int32_t blkSize = m_shredder.IntFreeSpcFileCreationBlkSize > 0 ? m_shredder.IntFreeSpcFileCreationBlkSize
                                                                              : kDefaultCreationBlkSize;
    try {
        m_zeros.assign(static_cast<std::size_t>(blkSize), 0);
        prepareDrive();
        makeFolder();
        markFolder();
        readStartFree();
        showProgress(silent);
        sizeTheFiles();
        fillWithWholeFiles();
        if (goingOn()) {
            fillTheRestWithReserveLent();
        }
        checkNothingStayedFree();
        checkBlocksKeptForAdministrator();
        checkNoSpaceWasTakenByOthers();
    } catch (const std::exception& e) {
        note(std::string("the run stopped: ") + e.what());
        m_failed = true;
    } catch (...) {
        note("the run stopped on an unexpected error");
        m_failed = true;
    }
}

void FreeSpaceRun::prepareDrive()
{
    // A file a killed slack run left longer gets its length back before its
    // bytes past the end go with the free space.
    std::string slackProblem;
    (void)SlackMarks(m_files, m_volumes, m_shredder.slackMarkState()).applyEarlier(m_root, slackProblem);
    // A run that was killed half-way leaves its folder behind, full of
    // temporary files that hold the drive's free space.
    m_leftoverStays = !RunFolders(m_files, m_volumes).removeLeftovers(m_root, m_problem);

    const auto inPlace = m_volumes.overwritesInPlace(m_root);
    m_copyOnWrite = inPlace.ok() && !inPlace.value;
    if (const auto reserve = m_volumes.metadataReserve(m_root); reserve.ok() && reserve.value > 0) {
        m_reserveBefore = reserve.value;
    }
}

void FreeSpaceRun::makeFolder()
{
    std::string problem;
    m_folder = RunFolders(m_files, m_volumes).make(m_root, problem);
    if (m_folder.empty()) {
        note(problem);
        m_failed = true;
    }
}

void FreeSpaceRun::markFolder()
{
    if (m_failed) {
        return;
    }
    std::string problem;
    m_mark = RunFolders(m_files, m_volumes)
                 .writeMark(m_folder, m_reserveBefore, engine::clusterSizeOf(m_volumes, m_folder), problem);
    if (!m_mark) {
        note(problem);
        m_failed = true;
    }
}

void FreeSpaceRun::readStartFree()
{
    const auto freeResult = m_volumes.freeBytes(m_root);
    m_startFree = freeResult.ok() ? freeResult.value : -1;
    m_freeBytes = m_startFree;
    if (!freeResult.ok() && !m_failed) {
        note("cannot read the free space of " + quotedPath(m_root) + ": " + platform::errorText(freeResult.error));
        m_failed = true;
    }
}

void FreeSpaceRun::showProgress(bool silent)
{
    m_dialog->setTitle(SubstituteParams(Translate("Tarvolin free space on drive %1:"), {m_root.string()}));
    m_dialog->seti64Max(m_freeBytes);
    m_dialog->seti64Min(0);
    m_dialog->seti64Position(0);
    if (!silent) {
        m_dialog->showModeless();
    }
}

void FreeSpaceRun::sizeTheFiles()
{
    const std::int64_t bound =
        m_shredder.IntFreeSpcFileSize > 0 ? m_shredder.IntFreeSpcFileSize : kDefaultFreeSpcFileSize;
    m_fileSize = bound;
    if (m_shredder.IntFreeSpcSmartFileSize) {
        const std::int64_t smart = std::max(m_freeBytes / 10, kSmartFileSizeFloor);
        m_fileSize = std::min(smart, bound);
    }
    // What the files take is counted in whole clusters.
    m_cluster = std::max<std::int64_t>(1, static_cast<std::int64_t>(engine::clusterSizeOf(m_volumes, m_root)));
}

void FreeSpaceRun::fillWithWholeFiles()
{
    while (goingOn() && !m_volumeFull && m_freeBytes > m_fileSize) {
        if (!fillNextFile(m_fileSize)) {
            break;
        }
        // Another program may have filled the drive while this file was
        // made; the rest then goes into the last file below.
        const auto now = m_volumes.freeBytes(m_root);
        if (!now.ok()) {
            note("cannot read the free space of " + quotedPath(m_root) + ": " + platform::errorText(now.error));
            m_failed = true;
            break;
        }
        m_freeBytes = now.value;
        m_dialog->seti64InversePosition(m_freeBytes);
        seams::processMessages();
        if (m_dialog->Cancel() || m_shredder.userCancelRequested()) {
            m_aborted = true;
            break;
        }
    }
}

void FreeSpaceRun::fillTheRestWithReserveLent()
{
    // Only for the last file: the reserve is there so that the file system can
    // still write its own records on a full drive, so it is lent for as short
    // a time as possible. It comes back when the lease ends, on every way out
    // of this function.
    const auto reserve = m_volumes.lendMetadataReserve(m_root);
    // The last file takes the rest. A file system may still report a few
    // blocks free after it (blocks it had set aside for the file's own
    // records while it grew); small files pick those up, for as long as each
    // of them still shrinks the free space.
    constexpr int kMaxMopUpFiles = 8;
    std::int64_t lastFree = -1;
    for (int extra = 0; extra <= kMaxMopUpFiles && goingOn(); ++extra) {
        if (extra > 0) {
            const auto now = m_volumes.freeBytes(m_root);
            if ((m_noRoom && m_k == 0) || !now.ok() || now.value < m_cluster || now.value >= lastFree) {
                break;
            }
            m_freeBytes = now.value;
        }
        lastFree = m_freeBytes;
        fillNextFile(m_freeBytes);
    }
}

void FreeSpaceRun::checkNothingStayedFree()
{
    // What is still free now was never written by this run. The file systems
    // we know end a fill with nothing free; a few clusters more may stay with
    // a file system's own records, more than that means the fill fell short,
    // and the deleted data there survives.
    const auto endFree = m_volumes.freeBytes(m_root);
    if (endFree.ok()) {
        m_endFree = endFree.value;
    }
    if (!goingOn() || m_copyOnWrite || !endFree.ok() || endFree.value <= 16 * m_cluster) {
        return;
    }
    std::string why = "the file system took no more data";
    if (m_noRoom) {
        why = m_k == 0 ? "not even one temporary file could be made (" + platform::errorText(m_noRoomError) + ")"
                       : "the file system took no more files (" + platform::errorText(m_noRoomError) +
                             ") and the last one could not be made longer";
    }
    note(std::to_string(endFree.value) + " bytes (" + mibText(endFree.value) + " MiB) of the free space of " +
         quotedPath(m_root) + " could not be filled and were not overwritten: " + why);
    m_failed = true;
}

void FreeSpaceRun::checkBlocksKeptForAdministrator()
{
    // Blocks the file system keeps for the administrator are free, may hold
    // deleted data, and take no file of anyone else's.
    if (!goingOn() || m_copyOnWrite) {
        return;
    }
    if (const auto kept = m_volumes.unreachableFreeBytes(m_root); kept.ok() && kept.value > 16 * m_cluster) {
        note(mibText(kept.value) + " MiB of the free space are kept for the administrator and could not be "
                                   "overwritten; wipe it as administrator (root) to reach them");
        m_maySurvive = true;
    }
}

void FreeSpaceRun::checkNoSpaceWasTakenByOthers()
{
    // Free space that went neither into our files nor stayed free was taken by
    // another program while the run went on. Its blocks were not overwritten
    // by us; with delayed allocation they are not even the blocks its data
    // will land on.
    if (!goingOn() || m_copyOnWrite || !m_endFree) {
        return;
    }
    // Room for the records a file system keeps for the files themselves
    // (extent blocks, folder entries).
    const std::int64_t recordsTolerance = (64 + 8 * m_k) * m_cluster + m_startFree / 1000;
    const std::int64_t missing = m_startFree - m_used - *m_endFree;
    if (missing > recordsTolerance) {
        note("another program took " + std::to_string(missing) +
             " bytes of the free space while it was being filled; those were not overwritten");
        m_failed = true;
    }
}

void FreeSpaceRun::cleanUp()
{
    // Always, on every way out: the temporary files hold the drive's free
    // space until the folder is gone. A folder that stays means the space was
    // not given back, which the caller must hear about.
    m_mark.reset();
    if (!m_folder.empty()) {
        m_shredder.m_lastError = RunFolders(m_files, m_volumes).remove(m_folder);
        if (!m_shredder.m_lastError.empty()) {
            note(m_shredder.m_lastError);
            m_failed = true;
        }
    }
    if (m_shredder.WipeFreeMetadata && goingOn()) {
        m_shredder.wipeFreeMetadata(m_root);
    }
    putBackReserve();
}

void FreeSpaceRun::putBackReserve()
{
    // The lease puts the reserve back itself; this catches a lease that could
    // not write it.
    if (!m_reserveBefore) {
        return;
    }
    if (const auto now = m_volumes.metadataReserve(m_root); now.ok() && now.value == 0) {
        if (const auto error = m_volumes.setMetadataReserve(m_root, *m_reserveBefore); error != 0) {
            note("cannot put back the file system's reserve (" + std::to_string(*m_reserveBefore) +
                 "): " + platform::errorText(error));
            m_failed = true;
        }
    }
}

TShredResult FreeSpaceRun::report()
{
    auto& error = m_shredder.m_lastError;
    const std::string copyOnWriteText = "the file system writes new data elsewhere (copy-on-write)";
    if (m_failed || m_leftoverStays) {
        error = m_problem.empty() ? "the free space could not be overwritten" : m_problem;
        if (m_copyOnWrite) {
            error += "; " + copyOnWriteText +
                     ", so its free space cannot be overwritten from here: wipe the "
                     "whole device";
        }
        return srError;
    }
    if (m_aborted) {
        error = "cancelled";
        return srUserCancel;
    }
    if (m_maySurvive && !m_copyOnWrite) {
        error = m_problem;
        return srDataMaySurvive;
    }
    if (m_copyOnWrite) {
        error = copyOnWriteText + ": its free space was filled once, but cannot be overwritten in place, and "
                                  "old data may survive in blocks it keeps for itself (snapshots, earlier "
                                  "copies); wipe the whole device to be sure";
        return srDataMaySurvive;
    }
    error.clear();
    return srSuccess;
}

// ---------------------------------------------------------------------------
// One temporary file

bool FreeSpaceRun::fillNextFile(std::int64_t size)
{
    fs::path name;
    std::int64_t from = 0; // where the new bytes start in the file
    std::int64_t written = 0;
    m_shredder.m_lastError.clear();
    TShredResult result = srSuccess;
    bool made = false;
    if (!m_noRoom) {
        result = createNextFile(size, name, written, made);
    }
    // The file system takes no more files (no free file records or folder
    // entries, a quota on files) but may still have blocks free: the last
    // file takes them. Its new part alone goes through the passes; the rest
    // of it had them already.
    if (m_noRoom && m_k > 0) {
        name = fileName(m_k);
        result = growFile(name, size, from, written);
        made = written > 0;
    }
    const auto clusters = [this](std::int64_t bytes) { return (bytes + m_cluster - 1) / m_cluster * m_cluster; };
    m_used += clusters(from + written) - clusters(from);
    m_volumeFull = m_volumeFull || written < size;
    // Where new data goes elsewhere, the passes would only move the file
    // about (and fail on the full drive): filling is all that reaches the
    // free blocks.
    if (result == srSuccess && made && !m_copyOnWrite) {
        result = overwriteFillFile(name, from);
    } else if (result == srError) {
        note(m_shredder.m_lastError);
    }
    return settleFile(result);
}

TShredResult FreeSpaceRun::createNextFile(std::int64_t size, fs::path& name, std::int64_t& written, bool& made)
{
    name = fileName(++m_k);
    platform::SysError refused = 0;
    const TShredResult result = createFile(name, size, written, refused);
    made = result != srSuccess || written > 0 || m_files.exists(name);
    if (!made) {
        --m_k;
        m_noRoom = true;
        m_noRoomError = refused;
    }
    return result;
}

TShredResult FreeSpaceRun::overwriteFillFile(const fs::path& name, std::int64_t from)
{
    m_shredder.m_lastError.clear();
    if (m_shredder.userCancelRequested()) {
        return srUserCancel;
    }
    TShredResult result = srSuccess;
    if (from > 0) {
        // Only the part the file was made longer by.
        const auto offset = m_shredder.IntSegmentOffset;
        const auto length = m_shredder.IntSegmentLength;
        m_shredder.IntSegmentOffset = static_cast<std::uint64_t>(from);
        m_shredder.IntSegmentLength = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        result = m_shredder.OverwriteItem(name, true, true, m_dialog.get(), true);
        m_shredder.IntSegmentOffset = offset;
        m_shredder.IntSegmentLength = length;
    } else {
        result = m_shredder.OverwriteItem(name, false, true, m_dialog.get(), true);
    }
    if (result == srError) {
        note(m_shredder.m_lastError.empty() ? "cannot overwrite " + quotedPath(name) : m_shredder.m_lastError);
    } else if (result == srDataMaySurvive) {
        // Written elsewhere than over the old blocks: go on, but the run
        // cannot be called clean.
        note(m_shredder.m_lastError);
        m_maySurvive = true;
        result = srSuccess;
    }
    return result;
}

bool FreeSpaceRun::settleFile(TShredResult result)
{
    if (result == srSuccess && m_shredder.userCancelRequested()) {
        result = srUserCancel;
    }
    if (result != srSuccess) {
        (result == srUserCancel ? m_aborted : m_failed) = true;
    }
    return result == srSuccess;
}

TShredResult FreeSpaceRun::createFile(const fs::path& name, std::int64_t size, std::int64_t& written,
                                      platform::SysError& noRoom)
{
    written = 0;
    noRoom = 0;
    platform::SysError error = 0;
    auto file = m_files.openForOverwrite(name, platform::OpenMode::CreateAlways, error);
    if (file) {
        return writeZeros(*file, name, size, written);
    }
    // A drive filled to the last block may have no room left for one more
    // folder entry or file record, and a user's quota may allow no more files:
    // the file is then not there at all, and the caller puts the rest into a
    // file it has.
    if (error == platform::errNoSpace() || error == platform::errQuotaExceeded()) {
        noRoom = error;
        return srSuccess;
    }
    m_shredder.m_lastError = "cannot create " + quotedPath(name) + ": " + platform::errorText(error);
    return srError;
}

TShredResult FreeSpaceRun::growFile(const fs::path& name, std::int64_t size, std::int64_t& from, std::int64_t& written)
{
    written = 0;
    from = 0;
    platform::SysError error = 0;
    auto file = m_files.openForOverwrite(name, platform::OpenMode::Existing, error);
    const auto length = file ? file->size() : platform::SysResult<std::int64_t>{0, error};
    if (!file || !length.ok()) {
        m_shredder.m_lastError =
            "cannot open " + quotedPath(name) + " to make it longer: " + platform::errorText(length.error);
        return srError;
    }
    from = length.value;
    if (const auto e = file->seek(static_cast<std::uint64_t>(from)); e != 0) {
        m_shredder.m_lastError = "cannot move to the end of " + quotedPath(name) + ": " + platform::errorText(e);
        return srError;
    }
    return writeZeros(*file, name, size, written);
}

TShredResult FreeSpaceRun::writeZeros(platform::FileHandle& file, const fs::path& name, std::int64_t size,
                                      std::int64_t& written)
{
    std::size_t last = 1;
    while (written < size && last > 0) {
        const auto chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(m_zeros.size()), size - written));
        const auto result = file.write(m_zeros.data(), chunk);
        last = result.value;
        written += static_cast<std::int64_t>(last);
        // A full volume ends the file early; any other failed write means the
        // free space cannot be filled, and counting it as "full" would call an
        // unwiped drive done.
        if (last == 0 && result.error != 0 && result.error != platform::errNoSpace()) {
            m_shredder.m_lastError = "cannot write " + quotedPath(name) + ": " + platform::errorText(result.error);
            return srError;
        }
        seams::processMessages();
        if (m_dialog->Cancel() || m_shredder.userCancelRequested()) {
            return srUserCancel;
        }
    }
    return srSuccess;
}

void FreeSpaceRun::note(const std::string& text)
{
    if (m_problem.empty()) {
        m_problem = text;
    }
}

fs::path FreeSpaceRun::fileName(std::int64_t k) const
{
    return m_folder / ("~Tarvolintmp." + std::to_string(k));
}

} // namespace engine
