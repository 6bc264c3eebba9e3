// Free space, file slack and whole devices.
//
// Free space: the free space of a file system is filled with temporary files
// in a folder "~Tarvolin<n>.tmp" of its root, each file is overwritten with the
// method's passes, and the folder is then shredded, which gives the space
// back. File slack: the bytes between the end of a file and the end of its
// last cluster are overwritten by writing past the end of the file and
// cutting it back. Neither reaches blocks the file system keeps for itself
// (journals, copy-on-write snapshots, an SSD's spare area).
#include "Shredder.h"

#include "support/KVBDialogs.h"
#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"
#include "support/Random.h"
#include "support/platform/Platform.h"

#include <algorithm>
#include <functional>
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

/// True when path is a real folder (not a link to one).
bool isRealDirectory(const fs::path& path)
{
    const auto attrs = platform::current().getAttributes(path);
    return attrs.ok() && (attrs.value & platform::attrDirectory) != 0 && (attrs.value & platform::attrLink) == 0;
}

/// Walks the regular files below root, files of a folder before its
/// subfolders. Links, devices, pipes and sockets are passed over, and so is
/// every folder that is another file system mounted below root (/proc, /sys,
/// /dev and other drives below "/") or a bind mount leading back to a folder
/// already on the way down. onFile returns false to stop the walk; onUnreadable
/// gets each folder that could not be listed. Returns false when stopped.
class FileWalker
{
  public:
    FileWalker(std::function<bool(const fs::path&)> onFile, std::function<void(const fs::path&)> onUnreadable)
        : m_onFile(std::move(onFile)), m_onUnreadable(std::move(onUnreadable))
    {
    }

    bool walk(const fs::path& root)
    {
        m_root = root;
        m_ancestors.clear();
        return walkFolder(root);
    }

  private:
    bool walkFolder(const fs::path& folder)
    {
        auto listing = platform::current().listDirectory(folder);
        if (!listing.ok()) {
            if (m_onUnreadable) {
                m_onUnreadable(folder);
            }
            return true;
        }
        std::vector<fs::path> subfolders;
        for (const auto& entry : listing.value) {
            const fs::path path = folder / entry.name;
            if ((entry.attributes & platform::attrLink) != 0) {
                continue;
            }
            if ((entry.attributes & platform::attrDirectory) != 0) {
                subfolders.push_back(path);
                continue;
            }
            std::error_code ec;
            if (fs::symlink_status(path, ec).type() != fs::file_type::regular) {
                continue;
            }
            if (!m_onFile(path)) {
                return false;
            }
        }
        m_ancestors.push_back(folder);
        for (const auto& sub : subfolders) {
            if (!platform::current().sameFileSystem(m_root, sub) || leadsBack(sub)) {
                continue;
            }
            if (!walkFolder(sub)) {
                m_ancestors.pop_back();
                return false;
            }
        }
        m_ancestors.pop_back();
        return true;
    }

    bool leadsBack(const fs::path& folder) const
    {
        std::error_code ec;
        return std::any_of(m_ancestors.begin(), m_ancestors.end(),
                           [&](const fs::path& a) { return fs::equivalent(a, folder, ec); });
    }

    std::function<bool(const fs::path&)> m_onFile;
    std::function<void(const fs::path&)> m_onUnreadable;
    fs::path m_root;
    std::vector<fs::path> m_ancestors;
};

} // namespace

/// Shreds a folder that holds only files (the temporary folder of a run):
/// each file first, then the folder. Some drivers (fusefat) lose a folder's
/// entries when the folder is renamed, and the files' clusters would stay
/// allocated for good; with the folder empty first, nothing can be lost.
TShredResult TShredder::shredFlatFolder(const fs::path& folder)
{
    bool fileLeft = false;
    if (const auto listing = platform::current().listDirectory(folder); listing.ok()) {
        for (const auto& entry : listing.value) {
            if ((entry.attributes & platform::attrDirectory) == 0 &&
                DeleteFileOrDir(folder / entry.name) != srSuccess) {
                fileLeft = true;
            }
        }
    }
    // A file that stays (another program holds it) keeps the folder under its
    // own name, so the next run recognises it and shreds what is left.
    if (fileLeft) {
        return srError;
    }
    const TShredResult result = DeleteFileOrDir(folder);
    return result == srSuccess && !platform::current().exists(folder) ? srSuccess : srError;
}

// ---------------------------------------------------------------------------
// Devices

TShredResult TShredder::DestroyDevice(const fs::path& path, bool segmentOnly, bool silent)
{
    m_lastError.clear();
    m_namedItem = path;
    platform::Platform& os = platform::current();
    if (!IsDevicePath(path)) {
        return fail(path, "it is not a block device; nothing was overwritten");
    }
    // A name such as /dev/disk/by-id/usb-... is a link to the device: the
    // device it names is overwritten, the link stays as it is.
    fs::path device = path;
    if (const auto attrs = os.getAttributes(path); attrs.ok() && (attrs.value & platform::attrLink) != 0) {
        const auto target = os.canonicalPath(path);
        if (!target.ok()) {
            return fail(path, "cannot follow the link: " + platform::errorText(target.error));
        }
        device = target.value;
    }
    // The platform opens a block device exclusively (O_EXCL), so a device that
    // is mounted or held open elsewhere fails to open and gives srError.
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
                                            seams::ProgressDialog* dialog, std::int64_t size, std::int64_t& written)
{
    written = 0;
    platform::SysError error = 0;
    auto file = platform::current().openForOverwrite(fileName, platform::OpenMode::CreateAlways, error);
    if (!file) {
        return srError;
    }
    const auto& zeros = block.BLANK_FREESPACE_BLOCK;
    std::size_t last = 1;
    while (written < size && last > 0) {
        const auto chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(zeros.size()), size - written));
        const auto result = file->write(zeros.data(), chunk);
        last = result.value;
        written += static_cast<std::int64_t>(last);
        // A full volume ends the file early; any other failed write means the
        // free space cannot be filled, and counting it as "full" would call an
        // unwiped drive done.
        if (last == 0 && result.error != 0 && result.error != platform::errNoSpace()) {
            return srError;
        }
        seams::processMessages();
        if ((dialog && dialog->Cancel()) || userCancelRequested()) {
            return srUserCancel;
        }
    }
    return srSuccess;
}

TShredResult TShredder::OverwriteDriveFreeSpace(const fs::path& driveLetter, bool silent)
{
    if (!FreeUseInt) {
        const auto argv = BuildExternalCommand(ExtFreeSpaceExe, driveLetter.string());
        if (argv.empty() || platform::current().startDetached(argv) != 0) {
            ShowMessageDlg(Translate("Error running external (3rd party) free space shredder"), TMsgDlgType::mtError,
                           mbOK, 0);
            return srError;
        }
        return srSuccess;
    }
    if (driveLetter.empty()) {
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

    bool failed = false;
    bool aborted = false;
    fs::path folder; // set once it is known to be a real folder of ours
    try {
        zeroBlock.BLANK_FREESPACE_BLOCK.assign(static_cast<std::size_t>(blkSize), 0);

        // A run that was killed half-way leaves its folder behind, full of
        // temporary files that hold the drive's free space.
        if (const auto listing = platform::current().listDirectory(root); listing.ok()) {
            for (const auto& entry : listing.value) {
                if ((entry.attributes & platform::attrDirectory) != 0 && (entry.attributes & platform::attrLink) == 0 &&
                    isFreeSpaceFolderName(entry.name.string())) {
                    shredFlatFolder(root / entry.name);
                }
            }
        }

        const fs::path tempFolder = root / ("~Tarvolin" + std::to_string(rtl::Random(10000)) + ".tmp");
        // A folder of that name may be reused, but never a link or file of that
        // name: the temporary files must not land anywhere else, and whatever
        // the user keeps under that name is not ours to shred.
        if (platform::current().createDirectory(tempFolder) == 0 || isRealDirectory(tempFolder)) {
            folder = tempFolder;
        } else {
            failed = true;
        }
        const auto freeResult = platform::current().freeBytes(root);
        std::int64_t freeBytes = freeResult.ok() ? freeResult.value : -1;
        if (!freeResult.ok()) {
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
        // polled for a cancel after each step.
        std::int64_t k = 0;
        const auto fillNextFile = [&](std::int64_t size, std::int64_t& written) {
            const auto name = GetFreeSpaceFileName(folder, ++k);
            TShredResult result = CreateFreeSpaceFile(name, zeroBlock, dialog.get(), size, written);
            if (result == srSuccess) {
                result = userCancelRequested() ? srUserCancel : OverwriteItem(name, false, true, dialog.get(), true);
            }
            if (result == srSuccess && userCancelRequested()) {
                result = srUserCancel;
            }
            if (result != srSuccess) {
                (result == srUserCancel ? aborted : failed) = true;
            }
            return result == srSuccess;
        };

        bool volumeFull = false;
        while (!failed && !aborted && !volumeFull && freeBytes > fileSize) {
            std::int64_t written = 0;
            if (!fillNextFile(fileSize, written)) {
                break;
            }
            // Another program may have filled the drive while this file was
            // made; the rest then goes into the last file below.
            volumeFull = written < fileSize;
            const auto now = platform::current().freeBytes(root);
            if (!now.ok()) {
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
            // is lent for as short a time as possible.
            const auto reserve = platform::current().lendMetadataReserve(root);
            // The last file takes the rest. A file system may still report a
            // few blocks free after it (blocks it had set aside for the file's
            // own records while it grew); small files pick those up, for as
            // long as each of them still shrinks the free space.
            constexpr int kMaxMopUpFiles = 8;
            const auto cluster = static_cast<std::int64_t>(GetClusterSize(root));
            std::int64_t lastFree = -1;
            for (int extra = 0; extra <= kMaxMopUpFiles && !failed && !aborted; ++extra) {
                if (extra > 0) {
                    const auto now = platform::current().freeBytes(root);
                    if (!now.ok() || now.value < cluster || now.value <= 0 || now.value >= lastFree) {
                        break;
                    }
                    freeBytes = now.value;
                }
                lastFree = freeBytes;
                std::int64_t written = 0;
                fillNextFile(freeBytes, written);
            }
        }
    } catch (...) {
        aborted = true;
    }

    // Always, on every way out: the temporary files hold the drive's free
    // space until the folder is gone. A folder that stays means the space was
    // not given back, which the caller must hear about.
    if (!folder.empty() && isRealDirectory(folder) && shredFlatFolder(folder) != srSuccess) {
        failed = true;
    }

    if (failed) {
        return srError;
    }
    return aborted ? srUserCancel : srSuccess;
}

// ---------------------------------------------------------------------------
// File slack

bool TShredder::OverwriteFileSlack(const fs::path& filename)
{
    auto& os = platform::current();
    const auto attrs = os.getAttributes(filename);
    if (!attrs.ok()) {
        return false;
    }
    // Only a regular file has slack of its own; a link is never followed.
    std::error_code typeError;
    if ((attrs.value & (platform::attrLink | platform::attrDirectory)) != 0 ||
        fs::symlink_status(filename, typeError).type() != fs::file_type::regular) {
        return false;
    }
    // A file that cannot be made writable or opened exclusively (held open
    // elsewhere) keeps whatever its slack holds: it was not treated, so it is
    // reported, never counted as done.
    if (os.setAttributes(filename, platform::attrArchive) != 0) {
        return false;
    }
    bool ok = true;
    {
        platform::SysError error = 0;
        auto file = os.openForOverwrite(filename, platform::OpenMode::Existing, error);
        if (!file) {
            os.setAttributes(filename, attrs.value);
            return false;
        }
        // Kept exactly, which is finer than the two seconds promised.
        const auto lastWrite = file->lastWriteTime();
        const auto length = file->size();
        if (!lastWrite.ok() || !length.ok()) {
            file.reset();
            os.setAttributes(filename, attrs.value);
            return false;
        }

        std::uint32_t cluster = GetClusterSize(filename);
        if (cluster <= 1) {
            cluster = kUnknownClusterSlackSize;
        }
        const auto oldLength = static_cast<std::uint64_t>(length.value);
        const std::uint64_t tail = oldLength % cluster;
        const std::size_t slack = tail == 0 ? 0 : static_cast<std::size_t>(cluster - tail);

        TShredBlock block;
        const std::int32_t passes = slack == 0 ? 0 : PassCount();
        for (std::int32_t p = 1; p <= passes && ok; ++p) {
            block.assign(cluster, 0);
            if (!GeneratePassData(p, block) || block.size() < slack) {
                ok = false;
                break;
            }
            if (file->seek(oldLength) != 0) {
                ok = false;
                break;
            }
            const auto result = file->write(block.data(), slack);
            // Some drivers (fusefat) refuse a write that starts at the end of a
            // file, or report it without growing the file: either way the
            // slack was not reached.
            const auto grown = file->size();
            if (!result.ok() || result.value < slack || !grown.ok() ||
                static_cast<std::uint64_t>(grown.value) < oldLength + slack) {
                ok = false;
            }
        }

        if (file->seek(oldLength) != 0 || file->truncateHere() != 0) {
            ok = false;
        }
        const auto restored = file->size();
        if (!restored.ok() || restored.value != length.value) {
            ok = false;
        }
        // Access time is not kept by the platform's handle; it becomes the
        // last-write time, which a read of the file would have set anyway.
        if (file->setTimes(lastWrite.value, lastWrite.value) != 0) {
            ok = false;
        }
    }
    if (os.setAttributes(filename, attrs.value) != 0) {
        ok = false;
    }
    return ok;
}

std::int64_t TShredder::CountFiles(const fs::path& folder)
{
    std::int64_t count = 0;
    FileWalker walker(
        [&count](const fs::path&) {
            ++count;
            return true;
        },
        nullptr);
    walker.walk(folder);
    return count;
}

TShredResult TShredder::OverwriteDirFileSlacks(const fs::path& folder, seams::ProgressDialog& dialog,
                                               std::vector<fs::path>& failures)
{
    bool cancelled = false;
    FileWalker walker(
        [&](const fs::path& file) {
            if (!OverwriteFileSlack(file)) {
                const auto shown = GetShortPath(file);
                failures.push_back(shown.empty() ? file : shown);
            }
            dialog.i64IncPosition();
            if (dialog.Cancel() || userCancelRequested()) {
                cancelled = true;
                return false;
            }
            return true;
        },
        // The files of a folder that cannot be read were not treated either.
        [&failures](const fs::path& unreadable) { failures.push_back(unreadable); });
    walker.walk(folder);
    return cancelled ? srUserCancel : srSuccess;
}

TShredResult TShredder::OverwriteAllFileSlacks(const fs::path& driveLetter, bool silent)
{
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
    } catch (...) {
        result = srUserCancel;
    }
    if (!silent && !failures.empty()) {
        seams::reportFileList(Translate("The following files could not have their slack space shredded:"), failures);
    }
    return result;
}
