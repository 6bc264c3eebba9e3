// The shredding engine's facade over its parts, and its operations on files
// and folders. TShredder holds the settings and events and hands each part
// the system it was given: the overwriter (Overwriter.h) runs the passes over
// one open item, the verdict (Verdict.h) says what came of them, the entry
// remover (EntryRemover.h) wears away an entry's name, length and time stamps
// and deletes it, the name cleaner (NameCleaner.h) wears away the names left
// in folders, and the tree walk (TreeWalk.h) goes through folders as the item
// policy (ItemPolicy.h) rules.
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

#include "EntryRemover.h"
#include "ExternalCommands.h"
#include "ItemPolicy.h"
#include "NameCleaner.h"
#include "Overwriter.h"
#include "PassData.h"
#include "PathText.h"
#include "TreeWalk.h"
#include "Verdict.h"

#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"
#include "support/platform/Platform.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

using engine::EntrySync;
using engine::externalCommandLimit;
using engine::ExternalJobs;
using engine::folderOf;
using engine::isDotName;
using engine::withoutTrailingSeparator;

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

bool IsDevicePath(platform::Volumes& volumes, const fs::path& path)
{
    return !path.empty() && volumes.isBlockDevice(path);
}

std::uint32_t engine::clusterSizeOf(platform::Volumes& volumes, const fs::path& path)
{
    // A device is written to its last byte and no further: it has no clusters.
    if (path.empty() || IsDevicePath(volumes, path)) {
        return 1;
    }
    platform::SysResult<std::uint32_t> cluster = volumes.clusterSize(path);
    if (!cluster.ok() && path.has_parent_path()) {
        cluster = volumes.clusterSize(path.parent_path());
    }
    return cluster.ok() && cluster.value > 0 ? cluster.value : 1;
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
    return engine::clusterSizeOf(m_os, path);
}

// ---------------------------------------------------------------------------
// Results and messages

std::string TShredder::systemText(int error)
{
    return engine::TreeWalk::systemText(error);
}

TShredResult TShredder::fail(const fs::path& display, const std::string& what)
{
    return verdict().fail(display, what);
}

engine::Verdict TShredder::verdict()
{
    return engine::Verdict(m_lastError, m_namedItem);
}

engine::Overwriter TShredder::overwriter()
{
    return engine::Overwriter(*this, m_os, m_os, m_passBlock);
}

engine::EntryRemover TShredder::entryRemover(platform::Files& files)
{
    engine::EntryRemover::Settings settings;
    settings.crossMounts = !OneFileSystem;
    if (!FileDirUseInt) {
        settings.folderCommand = ExtDirExe;
    }
    return engine::EntryRemover(files, m_os, m_os, verdict(), std::move(settings),
                                CleanNames ? m_names.get() : nullptr);
}

TShredResult TShredder::OverwriteItem(const fs::path& itemName, bool segmentOnly, bool silent,
                                      seams::ProgressDialog* parentDialog, bool leaveFile)
{
    platform::Platform& os = m_os;
    m_lastError.clear();
    TShredResult result = srError;
    try {
        (void)os.setAttributes(itemName, platform::attrNormal);
        const bool isDevice = IsDevicePath(m_os, itemName);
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
            const engine::PassOutcome outcome =
                overwriter().overwrite(*handle, itemName, deviceSize, cluster, segmentOnly, silent, parentDialog);
            handle.reset(); // closed before the item is deleted
            result = verdict().ofOverwrite(outcome, itemName, leaveFile, isDevice || (inPlace.ok() && inPlace.value),
                                           [&] { return entryRemover(m_os).deletePath(itemName); });
        }
    } catch (...) {
        result = fail(itemName, "unexpected error");
    }
    m_lastIntShredResult = result;
    return result;
}

// ---------------------------------------------------------------------------
// The run, and the names it leaves behind

TShredder::TShredder(platform::Platform& os) : m_os(os), m_names(std::make_unique<engine::NameCleaner>(os)) {}

TShredder::~TShredder()
{
    FinishRun();
}

void TShredder::FinishRun()
{
    m_names->finishRun();
}

void TShredder::wipeFreeMetadata(const fs::path& root)
{
    m_names->wipeFreeMetadata(root);
}

// ---------------------------------------------------------------------------
// Files and folders

TShredResult TShredder::runExternal(const std::string& commandTemplate, const fs::path& item)
{
    ExternalJobs jobs(m_os, m_os, 1);
    if (!jobs.start(commandTemplate, item) || !jobs.finish()) {
        return verdict().ofCommands(jobs);
    }
    return srSuccess;
}

/// The state of one folder run.
struct TShredder::FolderRun
{
    bool silent = false;
    bool leaveFile = false;
    std::unique_ptr<ExternalJobs> jobs;
    /// Folders the run made writable, with the attributes to put back on
    /// those that stay.
    engine::ChangedModes modes;
    /// Files overwritten where the file system writes new data elsewhere.
    engine::MaySurvive maySurvive;
};

struct TShredder::PendingDelete
{
    fs::path name;
    fs::path display;
    std::uint32_t attributes = 0; ///< as found, put back should the file stay
    bool madeWritable = false;
    engine::PassOutcome outcome;
    bool writesInPlace = false;
    /// The named values whose old bytes may survive while the content's did not.
    std::string valuesNotInPlace;
};

TShredResult TShredder::shredFileAt(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                    const platform::ItemInfo& info, bool segmentOnly, bool silent, bool leaveFile,
                                    EntrySync sync, std::vector<PendingDelete>* later)
{
    if (engine::hardLinkRefused(info, OverwriteHardLinks)) {
        return verdict().hardLinked(display, info.linkCount);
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
    std::string valuesNotInPlace;
    const engine::PassOutcome outcome = overwriter().overwriteFile(*handle, parent.path(), display, cluster,
                                                                   segmentOnly, silent, !leaveFile, valuesNotInPlace);
    handle.reset(); // closed before the file is deleted
    const bool contentInPlace = inPlace.ok() && inPlace.value;
    const bool writesInPlace = contentInPlace && valuesNotInPlace.empty();
    if (later && !leaveFile && !outcome.failed && outcome.passesDone >= 1 && outcome.coversItem) {
        later->push_back({name, display, info.attributes, madeWritable, outcome, writesInPlace,
                          contentInPlace ? valuesNotInPlace : std::string()});
        return outcome.cancelled ? srUserCancel : srSuccess;
    }
    const TShredResult result = verdict().ofOverwrite(outcome, display, leaveFile, writesInPlace, [&] {
        return entryRemover(m_os).deleteEntry(parent, name, display, false, sync);
    });
    if (result == srDataMaySurvive && !valuesNotInPlace.empty() && contentInPlace) {
        verdict().valuesMaySurvive(display, valuesNotInPlace);
    }
    putModeBack();
    return result;
}

bool TShredder::nameIsRefused(const fs::path& itemPath, const fs::path& path)
{
    platform::Platform& os = m_os;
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
    if (engine::hardLinkRefused(info, OverwriteHardLinks)) {
        return verdict().hardLinked(m_namedItem, info.linkCount);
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
        if (nameIsRefused(itemPath, path)) {
            return srError;
        }
        platform::SysError error = 0;
        std::unique_ptr<platform::Folder> parent = m_os.openFolder(folderOf(path), error);
        if (!parent) {
            return fail(path, systemText(error));
        }
        const fs::path name = path.filename();
        const platform::SysResult<platform::ItemInfo> info = parent->info(name);
        if (!info.ok()) {
            return fail(path, systemText(info.error));
        }
        return destroyEntry(std::move(parent), name, path, info.value, segmentOnly, silent, leaveFile);
    } catch (...) {
        return fail(path, "unexpected error");
    }
}

TShredResult TShredder::destroyEntry(std::unique_ptr<platform::Folder> parent, const fs::path& name,
                                     const fs::path& path, const platform::ItemInfo& info, bool segmentOnly,
                                     bool silent, bool leaveFile)
{
    std::string refusal;
    const engine::NamedRule rule = engine::ruleForNamed(
        info, [&] { return IsDevicePath(m_os, path); }, &refusal);
    if (rule == engine::NamedRule::Refuse) {
        return fail(path, refusal);
    }
    if (rule == engine::NamedRule::NameOnly) {
        return removeDatalessEntry(*parent, name, path, info.attributes, leaveFile);
    }
    const bool isFolder = rule == engine::NamedRule::Folder;
    const fs::path display = GetShortPath(m_os, path);
    m_namedItem = display.empty() ? path : display;
    if (!isFolder && !FileDirUseInt) {
        return shredFileExternally(*parent, name, info, leaveFile);
    }
    // A folder whose names are cleaned at the end of the run is synced then,
    // once for all the files named in it: a sync per file made many named
    // files cost far more than their folder.
    const bool cleanedLater = !leaveFile && CleanNames;
    if (cleanedLater) {
        m_names->holdUntilFinished(*parent);
    }
    const TShredResult result = isFolder ? destroyFolderAt(*parent, name, m_namedItem, silent, leaveFile)
                                         : shredFileAt(*parent, name, m_namedItem, info, segmentOnly, silent, leaveFile,
                                                       cleanedLater ? EntrySync::ByCaller : EntrySync::Now);
    if (result == srSuccess && cleanedLater) {
        m_names->remember(std::move(parent), name);
    } else if (!isFolder && cleanedLater) {
        parent->sync(); // what the failed item changed (its worn name put back) reaches the disk now
    }
    return result;
}

TShredResult TShredder::removeDatalessEntry(platform::Folder& parent, const fs::path& name, const fs::path& path,
                                            std::uint32_t attributes, bool leaveFile)
{
    // The engine removes it even in external mode (ItemPolicy.h). Kept, such
    // an item has had nothing overwritten.
    if (leaveFile) {
        return fail(path, (attributes & platform::attrLink) != 0
                              ? "it is a symbolic link; what it points to is never overwritten"
                              : "it holds no data of its own; nothing was overwritten");
    }
    return entryRemover(m_os).deleteEntry(parent, name, path, false, EntrySync::Now);
}

TShredResult TShredder::DestroyFolder(const fs::path& folder, bool silent)
{
    const fs::path path = withoutTrailingSeparator(folder);
    platform::SysError error = 0;
    std::unique_ptr<platform::Folder> parent = m_os.openFolder(folderOf(path), error);
    if (!parent) {
        return fail(path, systemText(error));
    }
    return destroyFolderAt(*parent, path.filename(), path, silent, false);
}

TShredResult TShredder::deletePending(platform::Folder& folder, std::vector<PendingDelete>& later, FolderRun& run)
{
    TShredResult first = srSuccess;
    std::string firstError;
    engine::EntryRemover remover = entryRemover(m_os);
    // Every file here was overwritten whole, so each goes even after another
    // could not: keeping it would keep only its name.
    for (const PendingDelete& item : later) {
        const TShredResult result = verdict().ofOverwrite(item.outcome, item.display, false, item.writesInPlace, [&] {
            return remover.deleteEntry(folder, item.name, item.display, false, EntrySync::ByCaller);
        });
        if (item.madeWritable && folder.exists(item.name)) {
            (void)folder.setAttributes(item.name, item.attributes);
        }
        if (result == srDataMaySurvive) {
            if (!item.valuesNotInPlace.empty()) {
                verdict().valuesMaySurvive(item.display, item.valuesNotInPlace);
            }
            run.maySurvive.note(verdict().message());
        } else if (result != srSuccess && first == srSuccess) {
            first = result;
            firstError = verdict().message();
        }
    }
    later.clear();
    if (first != srSuccess) {
        verdict().restore(firstError);
    }
    return first;
}

/// The first pass over a folder tree: every file is overwritten and deleted
/// (or handed to the external command), every link, pipe, socket or device
/// node loses its name. The first file that fails or a cancel ends it.
struct TShredder::ShredWalk : engine::TreeWalk::Visitor
{
    ShredWalk(TShredder& shredder, FolderRun& folderRun)
        : s(shredder), run(folderRun), remover(shredder.entryRemover(shredder.m_os))
    {
    }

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
        engine::FolderSync filesGone;
    };

    bool enterFolder(platform::Folder& folder, const platform::ItemInfo& self, const fs::path&) override
    {
        // A folder without write permission keeps its entries on Linux (on
        // Windows the read-only bit of a folder blocks nothing), so it loses
        // that bit while its files are shredded; it gets it back if it stays.
        if (!run.leaveFile && (self.attributes & platform::attrReadOnly) != 0 &&
            folder.setAttributes({}, self.attributes & ~std::uint32_t{platform::attrReadOnly}) == 0) {
            run.modes.remember(self);
        }
        frames.push_back(std::make_unique<Frame>(folder));
        if (!run.leaveFile && s.CleanNames) {
            s.m_names->holdUntilFinished(folder);
        }
        return true;
    }

    bool entry(platform::Folder& folder, const fs::path& name, const fs::path& display, const platform::ItemInfo& info,
               engine::EntryRule rule) override
    {
        Frame& frame = *frames.back();
        if (s.m_names->isAnchor(folder, name)) {
            return true;
        }
        if (rule == engine::EntryRule::NameOnly) {
            // Links, pipes, sockets and device nodes hold no data of their
            // own: the name goes, what it stands for is never touched.
            if (!run.leaveFile) {
                frame.filesGone.deleted();
                return settled(remover.deleteEntry(folder, name, display, false, EntrySync::ByCaller));
            }
            return true;
        }
        if (run.jobs) {
            return settled(startCommand(display, info));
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

    /// Hands a file to the external file command.
    TShredResult startCommand(const fs::path& display, const platform::ItemInfo& info)
    {
        if (engine::hardLinkRefused(info, s.OverwriteHardLinks)) {
            return s.verdict().hardLinked(display, info.linkCount);
        }
        if (s.userCancelRequested()) {
            return s.verdict().cancelled(display, "cancelled before its command was started");
        }
        if (!run.jobs->start(s.ExtFileExe, display)) {
            return s.verdict().ofCommands(*run.jobs);
        }
        return srSuccess;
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
                const std::string why = s.verdict().message();
                if (const TShredResult earlier = s.deletePending(folder, frame.pending, run); earlier != srSuccess) {
                    result = earlier;
                } else {
                    s.verdict().restore(why);
                }
            }
            run.modes.restore(folder, self);
        }
        frames.pop_back();
    }

    /// Goes on after a success; keeps the first result that is not one.
    bool settled(TShredResult r)
    {
        if (r == srDataMaySurvive) {
            run.maySurvive.note(s.verdict().message());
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
    engine::EntryRemover remover;
    TShredResult result = srSuccess;
    std::vector<std::unique_ptr<Frame>> frames;
};

TShredResult TShredder::destroyFolderAt(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                        bool silent, bool leaveFile)
{
    // The external folder command alone, when it is not to wait for the files.
    if (!FileDirUseInt && !ExtShredFilesThenDir && !ExtDirExe.empty() && !leaveFile) {
        return entryRemover(m_os).removeFolder(parent, name, display, EntrySync::Now);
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
    TShredResult result = shredFilesBelow(*folder, display, run);
    if (result == srSuccess && !leaveFile) {
        result = removeEmptiedTree(parent, name, display, std::move(folder), run);
    }
    return verdict().ofFolderRun(result, run.maySurvive);
}

TShredResult TShredder::shredFilesBelow(platform::Folder& folder, const fs::path& display, FolderRun& run)
{
    ShredWalk shred(*this, run);
    engine::TreeWalk(!OneFileSystem).walk(folder, display, shred);
    // The engine removes nothing while a command it started may still work.
    if (run.jobs && !run.jobs->finish() && shred.result == srSuccess) {
        return verdict().ofCommands(*run.jobs);
    }
    return shred.result;
}

TShredResult TShredder::removeEmptiedTree(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                          std::unique_ptr<platform::Folder> folder, FolderRun& run)
{
    engine::EntryRemover remover = entryRemover(m_os);
    TShredResult result = remover.removeBelow(*folder, display, false, run.modes);
    const platform::SysResult<platform::ItemInfo> self = folder->info({});
    if (result == srSuccess) {
        folder.reset();
        result = remover.removeFolder(parent, name, display, EntrySync::Now);
    }
    if (result == srSuccess || !self.ok()) {
        return result;
    }
    // What stays gets back the attributes the run took from it.
    if (folder) {
        run.modes.restore(*folder, self.value);
    } else if (parent.exists(name)) {
        platform::SysError error = 0;
        if (std::unique_ptr<platform::Folder> again = parent.openFolder(name, error)) {
            run.modes.restore(*again, self.value);
        }
    }
    return result;
}
