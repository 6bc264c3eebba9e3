// Free space, file slack and whole devices.
//
// Free space: the free space of a file system is filled with temporary files
// in a folder "~Tarvolin<n>.tmp" of its root, each file is overwritten with the
// method's passes, and the folder is then shredded, which gives the space
// back. One run at a time works on a file system (a lock the system drops with
// the process); where the file system takes no more files while blocks are
// free, the last file takes them, and free space left unfilled is never a
// success. File slack: the bytes between the end of a file and the end of its
// last cluster are overwritten by writing past the end of the file and
// cutting it back, with what puts the file back recorded first in a mark that
// the next run applies should this one be killed in between. Neither reaches
// blocks the file system keeps for itself (journals, copy-on-write snapshots,
// an SSD's spare area).
#include "Shredder.h"

#include "support/KVBDialogs.h"
#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"
#include "support/Random.h"
#include "support/platform/Platform.h"

#include "TreeWalk.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

constexpr std::int64_t kSmartFileSizeFloor = 5242880;      // 5 MiB
constexpr std::int32_t kDefaultFreeSpcFileSize = 52428800; // 50 MiB
constexpr std::int32_t kDefaultCreationBlkSize = 1048576;  // 1 MiB
constexpr std::uint32_t kUnknownClusterSlackSize = 131072; // 128 KiB

/// "~Tarvolin" + decimal digits + ".tmp": the folders a free-space run makes.
bool isFreeSpaceFolderName(const std::string& name)
{
    const std::string prefix = "~Tarvolin";
    const std::string suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A free-space run marks its folder with a small file, written right after
// the folder is made. A later run removes a folder of that name only when it
// holds the mark: a folder that merely looks like ours is someone else's.
// The mark also keeps the size of the file system's metadata reserve from
// before the run, so that a run killed while it had the reserve lent can
// have it put back by the next one.
const char* const kRunMarkName = "~Tarvolin.mark";
const std::string kRunMarkLine = "Tarvolin free-space run: temporary files, removed by the next run";
const std::string kReserveKey = "metadata-reserve=";
constexpr std::size_t kRunMarkMaxSize = 4096;

std::string quoted(const fs::path& path)
{
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a
    // string literal added to a temporary string.
    std::string text = "'";
    text += path.string();
    text += "'";
    return text;
}

/// What the mark of a folder says.
struct RunMark
{
    std::optional<std::uint64_t> reserve; ///< the metadata reserve before the run
};

/// The mark in folder; nullopt when folder holds no mark of ours.
std::optional<RunMark> readRunMark(const fs::path& folder)
{
    const auto text = platform::current().readFileStart(folder / kRunMarkName, kRunMarkMaxSize);
    if (!text.ok()) {
        return std::nullopt;
    }
    std::istringstream lines(text.value);
    std::string line;
    if (!std::getline(lines, line) || line != kRunMarkLine) {
        return std::nullopt;
    }
    RunMark mark;
    while (std::getline(lines, line)) {
        if (line.compare(0, kReserveKey.size(), kReserveKey) == 0) {
            const std::string digits = line.substr(kReserveKey.size());
            if (!digits.empty() && digits.size() <= 18 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                mark.reserve = std::stoull(digits);
            }
        }
    }
    return mark;
}

/// Writes the mark into a folder just made. The handle stays open for the
/// whole run, which tells a second run on the same drive that the folder is
/// still in use. nullptr with problem set when it cannot be written.
///
/// The mark fills its cluster to the end: some drivers (fusefat) leave the
/// rest of a file's last cluster as it was on the disk, and the old data there
/// would be freed again, never overwritten, with the mark.
std::unique_ptr<platform::FileHandle> writeRunMark(const fs::path& folder, std::optional<std::uint64_t> reserve,
                                                   std::uint32_t cluster, std::string& problem)
{
    const fs::path path = folder / kRunMarkName;
    platform::SysError error = 0;
    auto file = platform::current().openForOverwrite(path, platform::OpenMode::CreateAlways, error);
    if (!file) {
        problem = "cannot create " + quoted(path) + ": " + platform::errorText(error);
        return nullptr;
    }
    std::string text = kRunMarkLine + "\n";
    if (reserve) {
        text += kReserveKey + std::to_string(*reserve) + "\n";
    }
    constexpr std::uint32_t kLargestPaddedCluster = 1048576;
    if (cluster > 1 && cluster <= kLargestPaddedCluster) {
        text.resize((text.size() + cluster - 1) / cluster * cluster, '\n');
    }
    const auto written = file->write(text.data(), text.size());
    if (!written.ok() || written.value != text.size()) {
        problem = "cannot write " + quoted(path) + ": " +
                  platform::errorText(written.error != 0 ? written.error : platform::errNoSpace());
        return nullptr;
    }
    return file;
}

/// Removes a folder a free-space run made: its regular files, the links in
/// it (as links), then the mark and the folder. A file with other names (hard
/// links) holds the data of those names and is left, and so is anything that
/// is no regular file; the folder and its mark then stay, so the next run
/// finds it again. Returns why the folder stays; empty when it is gone.
std::string removeRunFolder(const fs::path& folder)
{
    auto& os = platform::current();
    const auto listing = os.listDirectory(folder);
    if (!listing.ok()) {
        return "cannot read the temporary folder " + quoted(folder) + ": " + platform::errorText(listing.error);
    }
    std::string problem;
    const auto note = [&problem](std::string text) {
        if (problem.empty()) {
            problem = std::move(text);
        }
    };
    for (const auto& entry : listing.value) {
        if (entry.name == kRunMarkName) {
            continue;
        }
        const fs::path path = folder / entry.name;
        if ((entry.attributes & platform::attrLink) != 0) {
            if (const auto error = os.deleteFile(path); error != 0) {
                note("cannot delete the link " + quoted(path) + ": " + platform::errorText(error));
            }
            continue;
        }
        const auto info = os.itemInfo(path);
        if (!info.ok() || !info.value.regularFile) {
            note(quoted(path) + " is no temporary file and was left as it is");
            continue;
        }
        if (info.value.linkCount != 1) {
            note(quoted(path) + " has other names (hard links) and was left as it is: its data is theirs too");
            continue;
        }
        // Linux would delete a file another program has open, and the space
        // would stay taken for as long as that program keeps it.
        if (os.isInUse(path)) {
            note("cannot delete " + quoted(path) + ": another program holds it open");
            continue;
        }
        if (const auto error = os.deleteFile(path); error != 0) {
            note("cannot delete " + quoted(path) + ": " + platform::errorText(error));
        }
    }
    if (!problem.empty()) {
        return problem;
    }
    if (const auto error = os.deleteFile(folder / kRunMarkName); error != 0 && error != platform::errNotFound()) {
        return "cannot delete " + quoted(folder / kRunMarkName) + ": " + platform::errorText(error);
    }
    if (const auto error = os.removeDirectory(folder); error != 0) {
        return "cannot remove the temporary folder " + quoted(folder) + ": " + platform::errorText(error);
    }
    os.syncDirectory(folder.parent_path());
    return {};
}

/// The marked folders of earlier runs in folder that no run holds any more.
std::vector<fs::path> findLeftovers(const fs::path& folder)
{
    auto& os = platform::current();
    std::vector<fs::path> found;
    const auto listing = os.listDirectory(folder);
    if (!listing.ok()) {
        return found;
    }
    for (const auto& entry : listing.value) {
        const fs::path path = folder / entry.name;
        if ((entry.attributes & platform::attrDirectory) == 0 || (entry.attributes & platform::attrLink) != 0 ||
            !isFreeSpaceFolderName(entry.name.string()) || !os.sameFileSystem(folder, path) || !readRunMark(path) ||
            os.isInUse(path / kRunMarkName)) {
            continue;
        }
        found.push_back(path);
    }
    return found;
}

} // namespace

TShredResult TShredder::shredFlatFolder(const fs::path& folder)
{
    m_lastError = removeRunFolder(folder);
    return m_lastError.empty() ? srSuccess : srError;
}

// ---------------------------------------------------------------------------
// Devices

namespace
{

/// Why a device in use must not be overwritten, naming what uses it:
/// "it is mounted at '/mnt/x'; unmount it first". subject is "it", or "it
/// ('/dev/sdb')" when the name given was a link.
std::string deviceUseText(const std::string& subject, const fs::path& device, const platform::Platform::DeviceUse& use)
{
    // The use is told of the device itself, or of the partition of it in use.
    const auto through = [&](const fs::path& part, const std::string& what) {
        return subject + (part == device ? " " + what : " holds " + quoted(part) + ", which " + what);
    };
    if (!use.mounts.empty()) {
        std::string where;
        const fs::path& mounted = use.mounts.front().device;
        for (const auto& mount : use.mounts) {
            if (mount.device == mounted) {
                where += (where.empty() ? "" : " and ") + quoted(mount.mountPoint);
            }
        }
        return through(mounted, "is mounted at " + where + "; unmount it first");
    }
    if (!use.swapAreas.empty()) {
        return through(use.swapAreas.front(), "is in use as swap space; turn it off first (swapoff)");
    }
    if (!use.holders.empty()) {
        return subject + " is in use by the device " + quoted(fs::path(use.holders.front())) +
               " built on it (device-mapper or RAID); remove that first";
    }
    if (!use.loops.empty()) {
        const auto& loop = use.loops.front();
        return through(loop.device, "is the backing file of the loop device " + quoted(loop.loop) +
                                        "; detach that first (losetup -d)");
    }
    return subject + " is in use by another program";
}

} // namespace

bool TShredder::deviceNamedBy(const fs::path& path, fs::path& device)
{
    // A name such as /dev/disk/by-id/usb-... is a link to the device: the
    // device it names is overwritten, the link stays as it is.
    platform::Platform& os = platform::current();
    device = path;
    if (const auto attrs = os.getAttributes(path); attrs.ok() && (attrs.value & platform::attrLink) != 0) {
        const auto target = os.canonicalPath(path);
        if (!target.ok()) {
            (void)fail(path, "cannot follow the link: " + platform::errorText(target.error));
            return false;
        }
        device = target.value;
    }
    return true;
}

TShredResult TShredder::DeviceMayBeOverwritten(const fs::path& path)
{
    m_lastError.clear();
    m_namedItem = path;
    platform::Platform& os = platform::current();
    if (!IsDevicePath(path)) {
        return fail(path, "it is not a block device; nothing was overwritten");
    }
    fs::path device;
    if (!deviceNamedBy(path, device)) {
        return srError;
    }
    // The exclusive open of the overwrite catches a mount, swap and a device
    // built on this one, but not a loop device that reads and writes it: each
    // use is looked for, so the refusal names it.
    const auto use = os.deviceUse(device);
    if (!use.ok()) {
        return fail(path, "cannot tell whether anything uses it: " + platform::errorText(use.error) +
                              "; nothing was overwritten");
    }
    if (use.value.inUse()) {
        return fail(path, deviceUseText(device == path ? "it" : "it (" + quoted(device) + ")", device, use.value) +
                              "; nothing was overwritten");
    }
    return srSuccess;
}

TShredResult TShredder::DestroyDevice(const fs::path& path, bool segmentOnly, bool silent)
{
    if (DeviceMayBeOverwritten(path) != srSuccess) {
        return srError;
    }
    m_lastError.clear();
    m_namedItem = path;
    fs::path device;
    if (!deviceNamedBy(path, device)) {
        return srError;
    }
    // The platform opens a block device exclusively (O_EXCL) as well, so a
    // device claimed between the check and the open still fails to open.
    return OverwriteItem(device, segmentOnly, silent, nullptr, true);
}

// ---------------------------------------------------------------------------
// Free space

bool TShredder::userCancelRequested()
{
    if (!OnCheckForUserCancel) {
        return false;
    }
    bool cancelled = false;
    OnCheckForUserCancel(*this, cancelled);
    return cancelled;
}

fs::path TShredder::GetFreeSpaceFileName(const fs::path& folder, std::int64_t k)
{
    return folder / ("~Tarvolintmp." + std::to_string(k));
}

TShredResult TShredder::CreateFreeSpaceFile(const fs::path& fileName, const TShredFreeSpaceBlockObj& block,
                                            seams::ProgressDialog* dialog, std::int64_t size, std::int64_t& written,
                                            platform::SysError* noRoom)
{
    written = 0;
    if (noRoom) {
        *noRoom = 0;
    }
    platform::SysError error = 0;
    auto file = platform::current().openForOverwrite(fileName, platform::OpenMode::CreateAlways, error);
    if (!file) {
        // A drive filled to the last block may have no room left for one more
        // folder entry or file record, and a user's quota may allow no more
        // files: the file is then not there at all, and the caller puts the
        // rest into a file it has.
        if (error == platform::errNoSpace() || error == platform::errQuotaExceeded()) {
            if (noRoom) {
                *noRoom = error;
            }
            return srSuccess;
        }
        m_lastError = "cannot create " + quoted(fileName) + ": " + platform::errorText(error);
        return srError;
    }
    return fillFreeSpaceFile(*file, fileName, block, dialog, size, written);
}

TShredResult TShredder::GrowFreeSpaceFile(const fs::path& fileName, const TShredFreeSpaceBlockObj& block,
                                          seams::ProgressDialog* dialog, std::int64_t size, std::int64_t& from,
                                          std::int64_t& written)
{
    written = 0;
    from = 0;
    platform::SysError error = 0;
    auto file = platform::current().openForOverwrite(fileName, platform::OpenMode::Existing, error);
    const auto length = file ? file->size() : platform::SysResult<std::int64_t>{0, error};
    if (!file || !length.ok()) {
        m_lastError = "cannot open " + quoted(fileName) + " to make it longer: " + platform::errorText(length.error);
        return srError;
    }
    from = length.value;
    if (const auto e = file->seek(static_cast<std::uint64_t>(from)); e != 0) {
        m_lastError = "cannot move to the end of " + quoted(fileName) + ": " + platform::errorText(e);
        return srError;
    }
    return fillFreeSpaceFile(*file, fileName, block, dialog, size, written);
}

TShredResult TShredder::fillFreeSpaceFile(platform::FileHandle& file, const fs::path& fileName,
                                          const TShredFreeSpaceBlockObj& block, seams::ProgressDialog* dialog,
                                          std::int64_t size, std::int64_t& written)
{
    const auto& zeros = block.BLANK_FREESPACE_BLOCK;
    std::size_t last = 1;
    while (written < size && last > 0) {
        const auto chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(zeros.size()), size - written));
        const auto result = file.write(zeros.data(), chunk);
        last = result.value;
        written += static_cast<std::int64_t>(last);
        // A full volume ends the file early; any other failed write means the
        // free space cannot be filled, and counting it as "full" would call an
        // unwiped drive done.
        if (last == 0 && result.error != 0 && result.error != platform::errNoSpace()) {
            m_lastError = "cannot write " + quoted(fileName) + ": " + platform::errorText(result.error);
            return srError;
        }
        seams::processMessages();
        if ((dialog && dialog->Cancel()) || userCancelRequested()) {
            return srUserCancel;
        }
    }
    return srSuccess;
}

namespace
{

/// root, and the root of the file system it lies on when that is another
/// folder: where the marks of earlier runs are looked for.
std::vector<fs::path> folderAndItsMountRoot(const fs::path& root)
{
    auto& os = platform::current();
    std::vector<fs::path> scanned{root};
    if (const auto mount = os.mountRoot(root); mount.ok()) {
        const auto a = os.itemInfo(mount.value);
        const auto b = os.itemInfo(root);
        if (!a.ok() || !b.ok() || a.value.device != b.value.device || a.value.inode != b.value.inode) {
            scanned.push_back(mount.value);
        }
    }
    return scanned;
}

/// Shreds the folders earlier runs left in root and in the root of its file
/// system (a run may have been given any folder of the drive). A reserve an
/// earlier run had lent when it was killed is put back before anything else.
/// Returns false, with why in problem, when a folder of theirs stays.
bool removeLeftovers(const fs::path& root, std::string& problem)
{
    auto& os = platform::current();
    const std::vector<fs::path> scanned = folderAndItsMountRoot(root);
    std::vector<fs::path> leftovers;
    for (const auto& folder : scanned) {
        const auto found = findLeftovers(folder);
        leftovers.insert(leftovers.end(), found.begin(), found.end());
    }
    const auto note = [&problem](std::string text) {
        if (problem.empty()) {
            problem = std::move(text);
        }
    };
    bool allGone = true;
    for (const auto& leftover : leftovers) {
        const auto mark = readRunMark(leftover);
        if (!mark || !mark->reserve || *mark->reserve == 0) {
            continue;
        }
        // 0 is what a run sets while it lends the reserve; any other value
        // was set by someone else since, and stays.
        const auto now = os.metadataReserve(leftover);
        if (now.ok() && now.value == 0) {
            if (const auto error = os.setMetadataReserve(leftover, *mark->reserve); error != 0) {
                note("cannot put back the file system's reserve an earlier run had lent (" +
                     std::to_string(*mark->reserve) + "): " + platform::errorText(error));
                allGone = false;
            }
        }
    }
    for (const auto& leftover : leftovers) {
        if (auto why = removeRunFolder(leftover); !why.empty()) {
            note("the folder of an earlier run stays: " + why);
            allGone = false;
        }
    }
    return allGone;
}

} // namespace

TShredResult TShredder::OverwriteDriveFreeSpace(const fs::path& driveLetter, bool silent)
{
    m_lastError.clear();
    auto& os = platform::current();
    if (!FreeUseInt) {
        const auto argv = BuildExternalCommand(ExtFreeSpaceExe, driveLetter.string());
        platform::SysError startError = 0;
        const auto process = argv.empty() ? nullptr : os.startProcess(argv, startError);
        const auto run = process ? process->wait() : platform::SysResult<int>{};
        if (argv.empty()) {
            m_lastError = "no external free space command is set";
        } else if (!process) {
            m_lastError = "cannot start " + quoted(fs::path(argv.front())) + ": " + platform::errorText(startError);
        } else if (!run.ok()) {
            m_lastError = "cannot wait for " + quoted(fs::path(argv.front())) + ": " + platform::errorText(run.error);
        } else if (run.value != 0) {
            m_lastError = "the external free space command " + quoted(fs::path(argv.front())) +
                          " ended with exit status " + std::to_string(run.value);
        } else {
            return srSuccess;
        }
        ShowMessageDlg(Translate("Error running external (3rd party) free space shredder"), TMsgDlgType::mtError, mbOK,
                       0);
        return srError;
    }
    if (driveLetter.empty()) {
        m_lastError = "no drive or folder was given";
        return srError;
    }
    // One run at a time on a file system: a second one would count the first
    // one's files as taken by another program at best, and at worst remove
    // them, freeing blocks the first one never overwrote while it goes on to
    // call the drive done. The lock goes with the process, also when it is
    // killed. It is taken before the leftovers of earlier runs are looked at,
    // so that a folder found then belongs to a run that is over.
    if (const auto there = os.itemInfo(driveLetter); !there.ok()) {
        m_lastError = "cannot reach " + quoted(driveLetter) + ": " + platform::errorText(there.error);
        return srError;
    }
    platform::SysError lockError = 0;
    const std::unique_ptr<platform::Lease> runLock = os.lockFreeSpaceRuns(driveLetter, lockError);
    if (!runLock) {
        const auto mount = os.mountRoot(driveLetter);
        const fs::path shown = mount.ok() ? mount.value : driveLetter;
        m_lastError = lockError == platform::errInUse()
                          ? "another free-space run is working on " + quoted(shown) + "; try again when it is done"
                          : "cannot take the lock that keeps free-space runs on " + quoted(shown) +
                                " apart: " + platform::errorText(lockError);
        return srError;
    }

    auto dialog = seams::createProgressDialog();
    dialog->setShowTimeRemaining(true);
    TShredFreeSpaceBlockObj zeroBlock;
    // Sizes below 1 would write nothing and never fill the drive.
    const std::int32_t blkSize =
        IntFreeSpcFileCreationBlkSize > 0 ? IntFreeSpcFileCreationBlkSize : kDefaultCreationBlkSize;
    const std::int64_t fileSizeBound = IntFreeSpcFileSize > 0 ? IntFreeSpcFileSize : kDefaultFreeSpcFileSize;
    const fs::path& root = driveLetter;

    // The first thing that went wrong, for LastError.
    std::string problem;
    const auto note = [&problem](std::string text) {
        if (problem.empty()) {
            problem = std::move(text);
        }
    };
    bool failed = false;
    bool aborted = false;
    bool leftoverStays = false;
    bool copyOnWrite = false;
    bool maySurvive = false;
    fs::path folder; // set once this run has made it
    std::unique_ptr<platform::FileHandle> mark;
    std::optional<std::uint64_t> reserveBefore;
    try {
        zeroBlock.BLANK_FREESPACE_BLOCK.assign(static_cast<std::size_t>(blkSize), 0);

        // A file a killed slack run left longer gets its length back before
        // its bytes past the end go with the free space.
        std::string slackProblem;
        (void)applySlackMarks(root, slackProblem);

        // A run that was killed half-way leaves its folder behind, full of
        // temporary files that hold the drive's free space.
        leftoverStays = !removeLeftovers(root, problem);

        const auto inPlace = os.overwritesInPlace(root);
        copyOnWrite = inPlace.ok() && !inPlace.value;
        if (const auto reserve = os.metadataReserve(root); reserve.ok() && reserve.value > 0) {
            reserveBefore = reserve.value;
        }

        // Only a folder this run makes itself: whatever already carries such a
        // name is not ours to fill or shred.
        constexpr int kFolderNameAttempts = 20;
        for (int attempt = 0; attempt < kFolderNameAttempts && folder.empty() && !failed; ++attempt) {
            const fs::path tempFolder = root / ("~Tarvolin" + std::to_string(rtl::Random(10000)) + ".tmp");
            const auto error = os.createDirectory(tempFolder);
            if (error == 0) {
                folder = tempFolder;
            } else if (error != platform::errExists()) {
                note("cannot create the temporary folder " + quoted(tempFolder) + ": " + platform::errorText(error));
                failed = true;
            }
        }
        if (folder.empty() && !failed) {
            note("cannot create a temporary folder in " + quoted(root) + ": every name tried is taken");
            failed = true;
        }
        if (!failed) {
            std::string markProblem;
            mark = writeRunMark(folder, reserveBefore, GetClusterSize(folder), markProblem);
            if (!mark) {
                note(markProblem);
                failed = true;
            }
        }
        const auto freeResult = os.freeBytes(root);
        const std::int64_t startFree = freeResult.ok() ? freeResult.value : -1;
        std::int64_t freeBytes = startFree;
        if (!freeResult.ok() && !failed) {
            note("cannot read the free space of " + quoted(root) + ": " + platform::errorText(freeResult.error));
            failed = true;
        }

        dialog->setTitle(SubstituteParams(Translate("Tarvolin free space on drive %1:"), {root.string()}));
        dialog->seti64Max(freeBytes);
        dialog->seti64Min(0);
        dialog->seti64Position(0);
        if (!silent) {
            dialog->showModeless();
        }

        std::int64_t fileSize = fileSizeBound;
        if (IntFreeSpcSmartFileSize) {
            const std::int64_t smart = std::max(freeBytes / 10, kSmartFileSizeFloor);
            fileSize = std::min(smart, fileSizeBound);
        }

        // Temporary file k: created with size bytes (written tells how many
        // fitted), then overwritten under this run's dialog, with the owner
        // polled for a cancel after each step. volumeFull once a file could
        // not get all it asked for, noRoom once not even a new file fitted.
        const auto cluster = std::max<std::int64_t>(1, static_cast<std::int64_t>(GetClusterSize(root)));
        std::int64_t k = 0;
        std::int64_t used = 0; // by the temporary files, in whole clusters
        const auto clusters = [cluster](std::int64_t bytes) { return (bytes + cluster - 1) / cluster * cluster; };
        bool volumeFull = false;
        bool noRoom = false;
        platform::SysError noRoomError = 0;
        const auto fillNextFile = [&](std::int64_t size) {
            fs::path name;
            std::int64_t from = 0; // where the new bytes start in the file
            std::int64_t written = 0;
            m_lastError.clear();
            TShredResult result = srSuccess;
            bool made = false;
            if (!noRoom) {
                name = GetFreeSpaceFileName(folder, ++k);
                platform::SysError refused = 0;
                result = CreateFreeSpaceFile(name, zeroBlock, dialog.get(), size, written, &refused);
                made = result != srSuccess || written > 0 || os.exists(name);
                if (!made) {
                    --k;
                    noRoom = true;
                    noRoomError = refused;
                }
            }
            // The file system takes no more files (no free file records or
            // folder entries, a quota on files) but may still have blocks
            // free: the last file takes them. Its new part alone goes
            // through the passes; the rest of it had them already.
            if (noRoom && k > 0) {
                name = GetFreeSpaceFileName(folder, k);
                result = GrowFreeSpaceFile(name, zeroBlock, dialog.get(), size, from, written);
                made = written > 0;
            }
            used += clusters(from + written) - clusters(from);
            volumeFull = volumeFull || written < size;
            // Where new data goes elsewhere, the passes would only move the
            // file about (and fail on the full drive): filling is all that
            // reaches the free blocks.
            if (result == srSuccess && made && !copyOnWrite) {
                m_lastError.clear();
                if (userCancelRequested()) {
                    result = srUserCancel;
                } else if (from > 0) {
                    const auto offset = IntSegmentOffset;
                    const auto length = IntSegmentLength;
                    IntSegmentOffset = static_cast<std::uint64_t>(from);
                    IntSegmentLength = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                    result = OverwriteItem(name, true, true, dialog.get(), true);
                    IntSegmentOffset = offset;
                    IntSegmentLength = length;
                } else {
                    result = OverwriteItem(name, false, true, dialog.get(), true);
                }
                if (result == srError) {
                    note(m_lastError.empty() ? "cannot overwrite " + quoted(name) : m_lastError);
                } else if (result == srDataMaySurvive) {
                    // Written elsewhere than over the old blocks: go on, but
                    // the run cannot be called clean.
                    note(m_lastError);
                    maySurvive = true;
                    result = srSuccess;
                }
            } else if (result == srError) {
                note(m_lastError);
            }
            if (result == srSuccess && userCancelRequested()) {
                result = srUserCancel;
            }
            if (result != srSuccess) {
                (result == srUserCancel ? aborted : failed) = true;
            }
            return result == srSuccess;
        };

        while (!failed && !aborted && !volumeFull && freeBytes > fileSize) {
            if (!fillNextFile(fileSize)) {
                break;
            }
            // Another program may have filled the drive while this file was
            // made; the rest then goes into the last file below.
            const auto now = os.freeBytes(root);
            if (!now.ok()) {
                note("cannot read the free space of " + quoted(root) + ": " + platform::errorText(now.error));
                failed = true;
                break;
            }
            freeBytes = now.value;
            dialog->seti64InversePosition(freeBytes);
            seams::processMessages();
            if (dialog->Cancel() || userCancelRequested()) {
                aborted = true;
                break;
            }
        }

        if (!failed && !aborted) {
            // Only for the last file: the reserve is there so that the file
            // system can still write its own records on a full drive, so it
            // is lent for as short a time as possible. It comes back when the
            // lease ends, on every way out of this block.
            const auto reserve = os.lendMetadataReserve(root);
            // The last file takes the rest. A file system may still report a
            // few blocks free after it (blocks it had set aside for the file's
            // own records while it grew); small files pick those up, for as
            // long as each of them still shrinks the free space.
            constexpr int kMaxMopUpFiles = 8;
            std::int64_t lastFree = -1;
            for (int extra = 0; extra <= kMaxMopUpFiles && !failed && !aborted; ++extra) {
                if (extra > 0) {
                    const auto now = os.freeBytes(root);
                    if ((noRoom && k == 0) || !now.ok() || now.value < cluster || now.value >= lastFree) {
                        break;
                    }
                    freeBytes = now.value;
                }
                lastFree = freeBytes;
                fillNextFile(freeBytes);
            }
        }

        // What is still free now was never written by this run. The file
        // systems we know end a fill with nothing free; a few clusters more
        // may stay with a file system's own records, more than that means the
        // fill fell short, and the deleted data there survives.
        const auto endFree = os.freeBytes(root);
        const std::int64_t recordsTolerance = (64 + 8 * k) * cluster + startFree / 1000;
        if (!failed && !aborted && !copyOnWrite && endFree.ok() && endFree.value > 16 * cluster) {
            std::string why = "the file system took no more data";
            if (noRoom) {
                why = k == 0 ? "not even one temporary file could be made (" + platform::errorText(noRoomError) + ")"
                             : "the file system took no more files (" + platform::errorText(noRoomError) +
                                   ") and the last one could not be made longer";
            }
            note(std::to_string(endFree.value) + " bytes (" + std::to_string((endFree.value + (1 << 20) - 1) >> 20) +
                 " MiB) of the free space of " + quoted(root) +
                 " could not be filled and were not overwritten: " + why);
            failed = true;
        }

        // Blocks the file system keeps for the administrator are free, may
        // hold deleted data, and take no file of anyone else's.
        if (!failed && !aborted && !copyOnWrite) {
            if (const auto kept = os.unreachableFreeBytes(root); kept.ok() && kept.value > 16 * cluster) {
                note(std::to_string((kept.value + (1 << 20) - 1) >> 20) +
                     " MiB of the free space are kept for the administrator and could not be overwritten; "
                     "wipe it as administrator (root) to reach them");
                maySurvive = true;
            }
        }

        // Free space that went neither into our files nor stayed free was
        // taken by another program while the run went on. Its blocks were not
        // overwritten by us; with delayed allocation they are not even the
        // blocks its data will land on.
        if (!failed && !aborted && !copyOnWrite) {
            if (endFree.ok()) {
                // Room for the records a file system keeps for the files
                // themselves (extent blocks, folder entries).
                const std::int64_t missing = startFree - used - endFree.value;
                if (missing > recordsTolerance) {
                    note("another program took " + std::to_string(missing) +
                         " bytes of the free space while it was being filled; those were not overwritten");
                    failed = true;
                }
            }
        }
    } catch (const std::exception& e) {
        note(std::string("the run stopped: ") + e.what());
        failed = true;
    } catch (...) {
        note("the run stopped on an unexpected error");
        failed = true;
    }

    // Always, on every way out: the temporary files hold the drive's free
    // space until the folder is gone. A folder that stays means the space was
    // not given back, which the caller must hear about.
    mark.reset();
    if (!folder.empty() && shredFlatFolder(folder) != srSuccess) {
        note(m_lastError);
        failed = true;
    }
    if (WipeFreeMetadata && !failed && !aborted) {
        wipeFreeMetadata(root);
    }
    // The lease puts the reserve back itself; this catches a lease that could
    // not write it.
    if (reserveBefore) {
        if (const auto now = os.metadataReserve(root); now.ok() && now.value == 0) {
            if (const auto error = os.setMetadataReserve(root, *reserveBefore); error != 0) {
                note("cannot put back the file system's reserve (" + std::to_string(*reserveBefore) +
                     "): " + platform::errorText(error));
                failed = true;
            }
        }
    }

    const std::string copyOnWriteText = "the file system writes new data elsewhere (copy-on-write)";
    if (failed || leftoverStays) {
        m_lastError = problem.empty() ? "the free space could not be overwritten" : problem;
        if (copyOnWrite) {
            m_lastError += "; " + copyOnWriteText +
                           ", so its free space cannot be overwritten from here: wipe the "
                           "whole device";
        }
        return srError;
    }
    if (aborted) {
        m_lastError = "cancelled";
        return srUserCancel;
    }
    if (maySurvive && !copyOnWrite) {
        m_lastError = problem;
        return srDataMaySurvive;
    }
    if (copyOnWrite) {
        m_lastError = copyOnWriteText + ": its free space was filled once, but cannot be overwritten in place, and "
                                        "old data may survive in blocks it keeps for itself (snapshots, earlier "
                                        "copies); wipe the whole device to be sure";
        return srDataMaySurvive;
    }
    m_lastError.clear();
    return srSuccess;
}

// ---------------------------------------------------------------------------
// File slack

namespace
{

// A slack run makes a file longer and cuts it back. Killed in between (a
// SIGKILL, the out-of-memory killer, a power cut), it would leave the file
// longer, with bytes that are not the owner's and a new time. So before a file
// is made longer, what puts it back goes into the run's slack mark: a small
// file "~TarvolinSlack<n>.mark" in the root of the file system, or, where the
// caller may not write there, in the folder the run was given. The mark is
// rewritten in place for each file (every write goes through to the disk
// before the file is touched), emptied once the file is back, and deleted at
// the end of the run; the run holds it open (locked) meanwhile, which tells
// another run that it is alive. A run that finds a mark nobody holds puts its
// file back first.
const std::string kSlackMarkLine = "Tarvolin slack run: lengths and times to put back";
const std::string kSlackMarkPrefix = "~TarvolinSlack";
const std::string kSlackMarkSuffix = ".mark";
constexpr std::size_t kSlackMarkMaxSize = 1 << 16;

bool isSlackMarkName(const std::string& name)
{
    if (name.size() <= kSlackMarkPrefix.size() + kSlackMarkSuffix.size() ||
        name.compare(0, kSlackMarkPrefix.size(), kSlackMarkPrefix) != 0 ||
        name.compare(name.size() - kSlackMarkSuffix.size(), kSlackMarkSuffix.size(), kSlackMarkSuffix) != 0) {
        return false;
    }
    const auto digits =
        name.substr(kSlackMarkPrefix.size(), name.size() - kSlackMarkPrefix.size() - kSlackMarkSuffix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// What puts a file back that a slack run made longer.
struct SlackRecord
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t length = 0;  ///< its own length
    std::int64_t grownTo = 0; ///< the longest the run makes it
    std::uint32_t attributes = 0;
    platform::FileTimes times;
    fs::path path; ///< absolute, for finding it again
};

std::string timeField(const std::optional<platform::FileTime>& time)
{
    return time ? std::to_string(time->nsSinceEpoch) : "-";
}

bool parseTime(const std::string& field, std::optional<platform::FileTime>& time)
{
    if (field == "-") {
        time.reset();
        return true;
    }
    try {
        std::size_t used = 0;
        const long long value = std::stoll(field, &used);
        if (used != field.size()) {
            return false;
        }
        time = platform::FileTime{value};
        return true;
    } catch (...) {
        return false;
    }
}

/// The mark's text: the first line, the record (when given), "end". A path
/// is any bytes, so it is written as hex.
std::string slackMarkText(const SlackRecord* record)
{
    std::string text = kSlackMarkLine + "\n";
    if (record) {
        text += "file " + std::to_string(record->device) + " " + std::to_string(record->inode) + " " +
                std::to_string(record->length) + " " + std::to_string(record->grownTo) + " " +
                std::to_string(record->attributes) + " " + timeField(record->times.creation) + " " +
                timeField(record->times.access) + " " + timeField(record->times.lastWrite) + "\n";
        static const char* const digits = "0123456789abcdef";
        std::string hex;
        // UTF-8 where the system's names are wide, the bytes as they are
        // where they are bytes.
        for (const char8_t byte : record->path.u8string()) {
            const auto c = static_cast<unsigned>(byte);
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        text += "path " + hex + "\n";
    }
    return text + "end\n";
}

/// The record of a mark's text; nullopt when it holds none (an emptied mark,
/// or one cut short by a power cut: nothing of it is trusted then). ok is
/// false when the text is no slack mark of ours.
std::optional<SlackRecord> parseSlackMark(const std::string& text, bool& ok)
{
    std::istringstream lines(text);
    std::string line;
    ok = std::getline(lines, line) && line == kSlackMarkLine;
    if (!ok) {
        return std::nullopt;
    }
    SlackRecord record;
    bool haveFile = false;
    bool havePath = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "end") {
            return haveFile && havePath ? std::optional<SlackRecord>(record) : std::nullopt;
        }
        if (key == "file") {
            std::string creation, access, lastWrite;
            haveFile = static_cast<bool>(words >> record.device >> record.inode >> record.length >> record.grownTo >>
                                         record.attributes >> creation >> access >> lastWrite) &&
                       parseTime(creation, record.times.creation) && parseTime(access, record.times.access) &&
                       parseTime(lastWrite, record.times.lastWrite) && record.length >= 0 &&
                       record.grownTo >= record.length;
        } else if (key == "path") {
            std::string hex;
            words >> hex;
            std::u8string bytes;
            havePath = hex.size() % 2 == 0 && !hex.empty();
            for (std::size_t i = 0; havePath && i < hex.size(); i += 2) {
                const auto nibble = [](char c) {
                    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                };
                const int hi = nibble(hex[i]);
                const int lo = nibble(hex[i + 1]);
                havePath = hi >= 0 && lo >= 0;
                bytes += static_cast<char8_t>(hi * 16 + lo);
            }
            record.path = fs::path(bytes);
            havePath = havePath && record.path.is_absolute();
        }
    }
    return std::nullopt; // no "end": written only in part
}

/// Puts back the file of record. Returns why it could not; empty when it is
/// back, or when it is gone or no longer the file the record is about, which
/// is then left as it is.
std::string putBack(const SlackRecord& record)
{
    auto& os = platform::current();
    const auto matches = [&record](const platform::SysResult<platform::ItemInfo>& info) {
        return info.ok() && info.value.regularFile && info.value.device == record.device &&
               info.value.inode == record.inode && info.value.size >= record.length &&
               info.value.size <= record.grownTo;
    };
    // Another file under that name now, or this one written to since: the
    // record is not about what is there, and nothing is touched.
    if (!matches(os.itemInfo(record.path))) {
        return {};
    }
    platform::SysError error = 0;
    auto file = os.openForOverwrite(record.path, platform::OpenMode::Existing, error);
    if (!file) {
        return "cannot open " + quoted(record.path) + " to give it its length back: " + platform::errorText(error);
    }
    // The name may have been given to another file between the look and the open.
    const auto size = file->size();
    if (!matches(os.itemInfo(record.path)) || !size.ok() || size.value < record.length || size.value > record.grownTo) {
        return {};
    }
    if (size.value > record.length &&
        (file->seek(static_cast<std::uint64_t>(record.length)) != 0 || file->truncateHere() != 0)) {
        return "cannot cut " + quoted(record.path) + " back to its length";
    }
    if (file->setFileTimes(record.times) != 0) {
        return "cannot put back the time of " + quoted(record.path);
    }
    file.reset();
    if (os.setAttributes(record.path, record.attributes) != 0) {
        return "cannot put back the attributes of " + quoted(record.path);
    }
    return {};
}

} // namespace

bool TShredder::applySlackMarks(const fs::path& root, std::string& problem, bool once)
{
    auto& os = platform::current();
    const std::vector<fs::path> scanned = folderAndItsMountRoot(root);
    bool allApplied = true;
    for (const auto& folder : scanned) {
        if (once) {
            // A folder of many files, each treated alone, is read once, not
            // once for each of them.
            const fs::path key = folder.lexically_normal();
            if (std::find(m_slackMarksLookedAt.begin(), m_slackMarksLookedAt.end(), key) !=
                m_slackMarksLookedAt.end()) {
                continue;
            }
            m_slackMarksLookedAt.push_back(key);
        }
        const auto listing = os.listDirectory(folder);
        if (!listing.ok()) {
            continue;
        }
        for (const auto& entry : listing.value) {
            const fs::path path = folder / entry.name;
            if ((entry.attributes & (platform::attrLink | platform::attrDirectory)) != 0 ||
                !isSlackMarkName(entry.name.string()) || path == m_slackMarkPath) {
                continue;
            }
            // Only a mark of the caller's own: anyone may write a file of
            // that name into a folder they share, and a mark says which file
            // to cut short.
            const auto info = os.itemInfo(path);
            if (!info.ok() || !info.value.regularFile || !info.value.ownedByCaller || info.value.linkCount != 1 ||
                !os.sameFileSystem(folder, path)) {
                continue;
            }
            // Read before it is opened for overwriting, which on Windows
            // shares it with no reader. Only the run that made a mark ever
            // writes to it, and a run that is alive holds it open and locked:
            // one that cannot be opened is left to that run.
            const auto text = os.readFileStart(path, kSlackMarkMaxSize);
            platform::SysError error = 0;
            auto held = os.openForOverwrite(path, platform::OpenMode::Existing, error);
            if (!held || !text.ok()) {
                continue;
            }
            bool ours = false;
            const auto record = parseSlackMark(text.value, ours);
            if (!ours) {
                continue;
            }
            if (record) {
                if (auto why = putBack(*record); !why.empty()) {
                    if (problem.empty()) {
                        problem = "a file an earlier slack run had made longer stays so: " + why;
                    }
                    allApplied = false;
                    continue;
                }
            }
            held.reset();
            if (os.deleteFile(path) == 0) {
                os.syncDirectory(folder);
            }
        }
    }
    return allApplied;
}

void TShredder::closeSlackMark()
{
    if (!m_slackMark) {
        return;
    }
    m_slackMark.reset();
    (void)platform::current().deleteFile(m_slackMarkPath);
    m_slackMarkPath.clear();
    m_slackMarkDevice = 0;
    m_slackMarkInode = 0;
}

namespace
{

/// Makes a slack mark in the first of places that takes one; nullptr with
/// problem set when none does.
std::unique_ptr<platform::FileHandle> makeSlackMark(const std::vector<fs::path>& places, std::uint32_t cluster,
                                                    fs::path& made, std::string& problem)
{
    auto& os = platform::current();
    for (const auto& place : places) {
        constexpr int kNameAttempts = 20;
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const fs::path path = place / (kSlackMarkPrefix + std::to_string(rtl::Random(1000000)) + kSlackMarkSuffix);
            if (os.exists(path)) {
                continue;
            }
            platform::SysError error = 0;
            auto file = os.openForOverwrite(path, platform::OpenMode::CreateAlways, error);
            if (!file) {
                if (problem.empty()) {
                    problem = "cannot create " + quoted(path) + ": " + platform::errorText(error);
                }
                break;
            }
            // The mark takes a whole cluster from the start, so that each
            // record is written over bytes it owns and never makes it longer.
            std::string text = slackMarkText(nullptr);
            if (cluster > 1 && cluster <= kSlackMarkMaxSize) {
                text.resize(cluster, '\n');
            }
            const auto written = file->write(text.data(), text.size());
            if (!written.ok() || written.value != text.size()) {
                file.reset();
                (void)os.deleteFile(path);
                if (problem.empty()) {
                    problem = "cannot write " + quoted(path) + ": " +
                              platform::errorText(written.error != 0 ? written.error : platform::errNoSpace());
                }
                break;
            }
            os.syncDirectory(place);
            made = path;
            return file;
        }
    }
    return nullptr;
}

} // namespace

bool TShredder::OverwriteFileSlack(const fs::path& filename)
{
    auto& os = platform::current();
    m_lastError.clear();
    m_namedItem = filename;
    const fs::path parent = filename.has_parent_path() ? filename.parent_path() : fs::path(".");
    // Alone, it is a run of its own; within a drive run, one file of that run,
    // whose mark it shares.
    const bool alone = m_slackMarkHome.empty();
    if (alone) {
        // Files an earlier run left longer come back first, this one among them.
        std::string marksProblem;
        (void)applySlackMarks(parent, marksProblem, true);
        m_slackMarkHome = parent;
    }
    platform::SysError error = 0;
    auto folder = os.openFolder(parent, error);
    bool ok = false;
    if (!folder) {
        (void)fail(filename, "cannot open its folder: " + platform::errorText(error));
    } else {
        ok = overwriteSlackAt(*folder, filename.filename(), filename);
    }
    if (alone) {
        closeSlackMark();
        m_slackMarkHome.clear();
    }
    return ok;
}

bool TShredder::overwriteSlackAt(platform::Folder& folder, const fs::path& name, const fs::path& display)
{
    auto& os = platform::current();
    m_lastError.clear();
    m_namedItem = display;
    bool ok = true;
    // The first reason the slack was not (all) overwritten is the one told.
    const auto because = [&](const std::string& reason) {
        if (ok) {
            (void)fail(display, reason);
        }
        ok = false;
        return false;
    };
    const auto info = folder.info(name);
    if (!info.ok()) {
        return because(platform::errorText(info.error));
    }
    // Only a regular file has slack of its own; a link is never followed.
    if (!info.value.regularFile) {
        return because((info.value.attributes & platform::attrLink) != 0 ? "it is a symbolic link (never followed)"
                                                                         : "it is not a regular file");
    }
    // This run's own mark is deleted at its end, slack and all.
    if (m_slackMark && info.value.device == m_slackMarkDevice && info.value.inode == m_slackMarkInode) {
        return true;
    }
    const std::uint32_t attrs = info.value.attributes;
    // A file that cannot be made writable or opened exclusively (held open
    // elsewhere) keeps whatever its slack holds: it was not treated, so it is
    // reported, never counted as done.
    if (const auto e = folder.setAttributes(name, platform::attrArchive); e != 0) {
        return because("cannot make it writable: " + platform::errorText(e));
    }
    bool recorded = false; // the mark names this file
    bool putBack = true;   // its length, time and attributes are as they were
    {
        platform::SysError error = 0;
        auto file = folder.openForOverwrite(name, error);
        if (!file) {
            folder.setAttributes(name, attrs);
            return because("cannot open: " + systemText(error));
        }
        // Kept exactly, which is finer than the two seconds promised: every
        // time the system keeps (creation and access too, where it has them).
        const auto oldTimes = file->times();
        const auto length = file->size();
        if (!oldTimes.ok() || !length.ok()) {
            file.reset();
            folder.setAttributes(name, attrs);
            return because("cannot read its time or length: " +
                           platform::errorText(oldTimes.ok() ? length.error : oldTimes.error));
        }

        std::uint32_t cluster = GetClusterSize(folder.path() / name);
        if (cluster <= 1) {
            cluster = kUnknownClusterSlackSize;
        }
        const auto oldLength = static_cast<std::uint64_t>(length.value);
        const std::uint64_t tail = oldLength % cluster;
        const std::size_t slack = tail == 0 ? 0 : static_cast<std::size_t>(cluster - tail);

        TShredBlock block;
        const std::int32_t passes = slack == 0 ? 0 : PassCount();
        if (passes > 0) {
            // What puts the file back goes to the disk before it grows.
            SlackRecord record;
            record.device = info.value.device;
            record.inode = info.value.inode;
            record.length = length.value;
            record.grownTo = length.value + static_cast<std::int64_t>(slack);
            record.attributes = attrs;
            record.times = oldTimes.value;
            record.path = (folder.path() / name).lexically_normal();
            if (record.path.is_relative()) {
                if (const auto whole = os.resolvedPath(folder.path()); whole.ok()) {
                    record.path = whole.value / name;
                }
            }
            std::string problem;
            if (!m_slackMark) {
                std::vector<fs::path> places;
                const fs::path home = m_slackMarkHome.empty() ? folder.path() : m_slackMarkHome;
                if (const auto mount = os.mountRoot(home); mount.ok()) {
                    places.push_back(mount.value);
                }
                places.push_back(home);
                if (home != folder.path()) {
                    places.push_back(folder.path());
                }
                fs::path made;
                m_slackMark = makeSlackMark(places, GetClusterSize(home), made, problem);
                if (m_slackMark) {
                    m_slackMarkPath = made;
                    const auto markInfo = os.itemInfo(made);
                    m_slackMarkDevice = markInfo.ok() ? markInfo.value.device : 0;
                    m_slackMarkInode = markInfo.ok() ? markInfo.value.inode : 0;
                }
            }
            const std::string text = slackMarkText(&record);
            if (m_slackMark && record.path.is_absolute() && m_slackMark->seek(0) == 0) {
                const auto written = m_slackMark->write(text.data(), text.size());
                recorded = written.ok() && written.value == text.size();
                if (!recorded && problem.empty()) {
                    problem = "cannot write " + quoted(m_slackMarkPath) + ": " +
                              platform::errorText(written.error != 0 ? written.error : platform::errNoSpace());
                }
            }
            if (!recorded) {
                because("cannot record how to put it back before making it longer, so it was left as it is" +
                        (problem.empty() ? std::string() : ": " + problem));
            }
        }
        for (std::int32_t p = 1; p <= passes && ok; ++p) {
            block.assign(cluster, 0);
            if (!GeneratePassData(p, block) || block.size() < slack) {
                because("no overwrite data was supplied for pass " + std::to_string(p));
                break;
            }
            if (file->seek(oldLength) != 0) {
                because("cannot move to its end");
                break;
            }
            const auto result = file->write(block.data(), slack);
            // Some drivers (fusefat) refuse a write that starts at the end of a
            // file, or report it without growing the file: either way the
            // slack was not reached.
            const auto grown = file->size();
            if (!result.ok()) {
                because("write after its end failed: " + platform::errorText(result.error));
            } else if (result.value < slack || !grown.ok() ||
                       static_cast<std::uint64_t>(grown.value) < oldLength + slack) {
                because("its file system does not let the end of a file be written past");
            }
        }

        if (file->seek(oldLength) != 0 || file->truncateHere() != 0) {
            putBack = false;
            because("cannot cut it back to its length");
        }
        const auto restored = file->size();
        if (!restored.ok() || restored.value != length.value) {
            putBack = false;
            because("it did not get its length back");
        }
        // Where the platform does not report the access time, it becomes the
        // last-write time, which a read of the file would have set anyway.
        if (file->setFileTimes(oldTimes.value) != 0) {
            putBack = false;
            because("cannot put its time back");
        }
    }
    if (folder.setAttributes(name, attrs) != 0) {
        putBack = false;
        because("cannot put its attributes back");
    }
    if (recorded) {
        const std::string empty = slackMarkText(nullptr);
        // A file that is not back keeps its record for the next run, and the
        // next file gets a mark of its own. So does a mark that cannot be
        // emptied (the record it keeps names the file as it is again).
        if (!putBack || m_slackMark->seek(0) != 0 ||
            m_slackMark->write(empty.data(), empty.size()).value != empty.size()) {
            m_slackMark.reset();
            m_slackMarkPath.clear();
            m_slackMarkDevice = 0;
            m_slackMarkInode = 0;
        }
    }
    return ok;
}

namespace
{
/// Counts the regular files a walk meets.
struct FileCounter : engine::TreeWalk::Visitor
{
    bool entry(platform::Folder&, const fs::path&, const fs::path&, const platform::ItemInfo&,
               engine::EntryRule rule) override
    {
        count += rule == engine::EntryRule::Overwrite ? 1 : 0;
        return true;
    }
    std::int64_t count = 0;
};
} // namespace

std::int64_t TShredder::CountFiles(const fs::path& folder)
{
    platform::SysError error = 0;
    const std::unique_ptr<platform::Folder> top = platform::current().openFolder(folder, error);
    FileCounter counter;
    if (top) {
        engine::TreeWalk(false).walk(*top, folder, counter);
    }
    return counter.count;
}

TShredResult TShredder::OverwriteDirFileSlacks(const fs::path& folder, seams::ProgressDialog& dialog,
                                               std::vector<fs::path>& failures)
{
    // The slack of the files of folder's own mount: other mounts below it
    // (other drives, /proc, bind mounts) were not asked for.
    struct SlackWalk : engine::TreeWalk::Visitor
    {
        SlackWalk(TShredder& shredder, seams::ProgressDialog& progress, std::vector<fs::path>& failed)
            : s(shredder), dialog(progress), failures(failed)
        {
        }
        bool entry(platform::Folder& at, const fs::path& name, const fs::path& display, const platform::ItemInfo&,
                   engine::EntryRule rule) override
        {
            if (rule != engine::EntryRule::Overwrite) {
                return true;
            }
            if (!s.overwriteSlackAt(at, name, display)) {
                failures.push_back(display);
            }
            dialog.i64IncPosition();
            if (dialog.Cancel() || s.userCancelRequested()) {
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
        TShredder& s;
        seams::ProgressDialog& dialog;
        std::vector<fs::path>& failures;
        bool cancelled = false;
    };
    platform::SysError error = 0;
    const std::unique_ptr<platform::Folder> top = platform::current().openFolder(folder, error);
    if (!top) {
        failures.push_back(folder);
        return srSuccess;
    }
    SlackWalk walk(*this, dialog, failures);
    engine::TreeWalk(false).walk(*top, folder, walk);
    return walk.cancelled ? srUserCancel : srSuccess;
}

TShredResult TShredder::OverwriteAllFileSlacks(const fs::path& driveLetter, bool silent)
{
    m_lastError.clear();
    // Files an earlier run left longer come back first; the files of this run
    // share one mark, in the root of the drive or the folder given.
    std::string marksProblem;
    (void)applySlackMarks(driveLetter, marksProblem);
    m_slackMarkHome = driveLetter.empty() ? fs::path(".") : driveLetter;
    auto dialog = seams::createProgressDialog();
    std::vector<fs::path> failures;
    TShredResult result = srSuccess;
    try {
        dialog->setShowTimeRemaining(true);
        dialog->setTitle(SubstituteParams(Translate("Shredding file slack on drive %1:"), {driveLetter.string()}));
        dialog->seti64Max(CountFiles(driveLetter));
        dialog->seti64Min(0);
        dialog->seti64Position(0);
        if (!silent) {
            dialog->showModeless();
        }
        result = OverwriteDirFileSlacks(driveLetter, *dialog, failures);
    } catch (const std::exception& e) {
        m_lastError = std::string("the run stopped: ") + e.what();
        result = srError;
    } catch (...) {
        m_lastError = "the run stopped on an unexpected error";
        result = srError;
    }
    closeSlackMark();
    m_slackMarkHome.clear();
    if (!silent && !failures.empty()) {
        seams::reportFileList(Translate("The following files could not have their slack space shredded:"), failures);
    }
    // A file left untreated keeps whatever its slack holds: never a success.
    if (!failures.empty() && m_lastError.empty()) {
        m_lastError = std::to_string(failures.size()) + (failures.size() == 1 ? " item" : " items") +
                      " could not have the slack treated, the first " + quoted(failures.front()) +
                      " (in use, unreadable, or its file system does not let the end of "
                      "a file be written past)";
    }
    if (result == srSuccess && !failures.empty()) {
        result = srError;
    } else if (result == srUserCancel && m_lastError.empty()) {
        m_lastError = "cancelled";
    }
    return result;
}
