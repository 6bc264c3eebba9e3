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

#include "support/KVBFileIterator_U.h"
#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"
#include "support/Random.h"
#include "support/platform/Platform.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <type_traits>

namespace fs = std::filesystem;

namespace
{

constexpr std::int32_t kDefaultFileBufferSize = 1048576;

/// Passes per method; a negative entry means IntPasses applies.
constexpr std::array<std::int32_t, kShredMethodCount> kPassCounts = {-1, -1, -1, 3, 3, 7, 35};

/// Gutmann's fixed patterns for passes 5 to 31, three bytes each.
constexpr std::array<std::array<std::uint8_t, 3>, 27> kGutmannPatterns = {{
    {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49},
    {0x00, 0x00, 0x00}, {0x11, 0x11, 0x11}, {0x22, 0x22, 0x22}, {0x33, 0x33, 0x33}, {0x44, 0x44, 0x44},
    {0x55, 0x55, 0x55}, {0x66, 0x66, 0x66}, {0x77, 0x77, 0x77}, {0x88, 0x88, 0x88}, {0x99, 0x99, 0x99},
    {0xAA, 0xAA, 0xAA}, {0xBB, 0xBB, 0xBB}, {0xCC, 0xCC, 0xCC}, {0xDD, 0xDD, 0xDD}, {0xEE, 0xEE, 0xEE},
    {0xFF, 0xFF, 0xFF}, {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}, {0x6D, 0xB6, 0xDB},
    {0xB6, 0xDB, 0x6D}, {0xDB, 0x6D, 0xB6},
}};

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

void fillRandom(TShredBlock& block)
{
    for (std::uint8_t& b : block) {
        b = static_cast<std::uint8_t>(rtl::Random(256));
    }
}

void fillPattern(TShredBlock& block, const std::array<std::uint8_t, 3>& pattern)
{
    std::size_t j = 0;
    for (std::uint8_t& b : block) {
        b = pattern[j];
        j = j == 2 ? 0 : j + 1;
    }
}

/// "1.40" (in the locale's decimal separator) followed by the local date and
/// time as yyyymmddhhnnss: 18 characters with a one-byte separator.
std::string rcmpStamp()
{
    const platform::LocalDateTime now = platform::current().localNow();
    const std::lconv* conv = std::localeconv();
    const std::string separator = (conv && conv->decimal_point && *conv->decimal_point) ? conv->decimal_point : ".";
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.4d%.2d%.2d%.2d%.2d%.2d", now.year, now.month, now.day, now.hour, now.minute,
                  now.second);
    return "1" + separator + "40" + digits;
}

void fillText(TShredBlock& block, const std::string& text)
{
    std::size_t j = 0;
    for (std::uint8_t& b : block) {
        b = static_cast<std::uint8_t>(text[j]);
        j = j + 1 == text.size() ? 0 : j + 1;
    }
}

/// A path as text for titles and command lines: its bytes as they are on
/// POSIX (a name that is not valid UTF-8 passes unchanged).
std::string pathText(const fs::path& path)
{
    if constexpr (std::is_same_v<fs::path::value_type, char>) {
        return path.native();
    } else {
        return path.string();
    }
}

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

/// Starts an external command for one item; its outcome is not looked at.
void startExternal(const std::string& commandTemplate, const fs::path& item)
{
    fs::path target = GetShortPath(item);
    if (target.empty()) {
        target = item;
    }
    const std::vector<std::string> argv = BuildExternalCommand(commandTemplate, pathText(target));
    if (!argv.empty()) {
        (void)platform::current().startDetached(argv);
    }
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

std::vector<std::string> BuildExternalCommand(const std::string& commandTemplate, const std::string& argument)
{
    // The template is split into words here and the argument is put into a
    // word afterwards, so nothing in a file name (blanks, quotes, "$(...)",
    // ";") can split a word or reach a shell: there is none.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false; // a word has begun, even if it is an empty ""
    bool quoted = false;
    for (std::size_t i = 0; i < commandTemplate.size(); ++i) {
        const char c = commandTemplate[i];
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '%' && i + 1 < commandTemplate.size() && commandTemplate[i + 1] == 's') {
            word += argument;
            inWord = true;
            ++i;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

std::int32_t TShredder::PassCount() const
{
    if (IntMethod >= kShredMethodCount) {
        return 0;
    }
    const std::int32_t count = kPassCounts[IntMethod];
    return count < 0 ? IntPasses : count;
}

bool TShredder::GeneratePassData(std::int32_t passNumber, TShredBlock& block)
{
    if (OnOverwriteDataReq) {
        bool generatedOK = true;
        OnOverwriteDataReq(*this, passNumber, static_cast<std::uint32_t>(block.size()), generatedOK, block);
        return generatedOK;
    }
    switch (IntMethod) {
    case smZeros:
        std::fill(block.begin(), block.end(), std::uint8_t{0x00});
        break;
    case smOnes:
        std::fill(block.begin(), block.end(), std::uint8_t{0xFF});
        break;
    case smPseudorandom:
        fillRandom(block);
        break;
    case smRCMP:
        if (passNumber == 1) {
            std::fill(block.begin(), block.end(), std::uint8_t{0x00});
        } else if (passNumber == 2) {
            std::fill(block.begin(), block.end(), std::uint8_t{0xFF});
        } else if (passNumber == 3) {
            fillText(block, rcmpStamp());
        }
        break;
    case smUSDOD_E:
    case smUSDOD_ECE:
        if (passNumber == 1 || passNumber == 5) {
            std::fill(block.begin(), block.end(), std::uint8_t{0x00});
        } else if (passNumber == 2 || passNumber == 6) {
            std::fill(block.begin(), block.end(), std::uint8_t{0xFF});
        } else if (passNumber == 3 || passNumber == 7) {
            fillRandom(block);
        } else if (passNumber == 4) {
            std::fill(block.begin(), block.end(), std::uint8_t{0x7F});
        }
        break;
    case smGutmann:
        if (passNumber < 5 || passNumber > 31) {
            fillRandom(block);
        } else {
            fillPattern(block, kGutmannPatterns[static_cast<std::size_t>(passNumber - 5)]);
        }
        break;
    }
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

TShredResult TShredder::OverwriteItem(const fs::path& itemName, bool segmentOnly, bool silent,
                                      seams::ProgressDialog* parentDialog, bool leaveFile)
{
    platform::Platform& os = platform::current();
    const std::uint32_t cluster = GetClusterSize(itemName);
    const std::int32_t passes = PassCount();
    const std::int32_t bufferSize = IntFileBufferSize >= 1 ? IntFileBufferSize : kDefaultFileBufferSize;
    bool failed = false;
    bool cancelled = false;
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

        (void)os.setAttributes(itemName, platform::attrNormal);

        const bool isDevice = IsDevicePath(itemName);
        std::int64_t size = 0;
        bool sizeKnown = false;
        if (isDevice) {
            PARTITION_INFORMATION info;
            if (GetPartitionInfo(itemName, info)) {
                size = info.PartitionLength;
                sizeKnown = true;
            }
        }

        platform::SysError openError = 0;
        std::unique_ptr<platform::FileHandle> handle =
            os.openForOverwrite(itemName, platform::OpenMode::Existing, openError);
        if (!handle) {
            failed = true;
        } else {
            if (!isDevice) {
                const platform::SysResult<std::int64_t> fileSize = handle->size();
                size = fileSize.value;
                sizeKnown = fileSize.ok();
            }
            // Nothing was written when the size is unknown: that is a failure,
            // not a finished overwrite.
            if (!sizeKnown) {
                failed = true;
            } else {
                // The last block covers the item's last cluster to its end, so
                // the slack behind the old end of the file is overwritten too.
                const auto clusterBytes = static_cast<std::int64_t>(cluster);
                if (size > 0 && size % clusterBytes != 0) {
                    size += clusterBytes - size % clusterBytes;
                }
                std::uint64_t offset = 0;
                if (segmentOnly) {
                    offset = IntSegmentOffset;
                    // The segment length is compared as a signed number, so a
                    // length past 2^63 - 1 writes nothing.
                    size = offset >= static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0))
                               ? 0
                               : std::min(size - static_cast<std::int64_t>(offset),
                                          static_cast<std::int64_t>(IntSegmentLength));
                }
                dialog->seti64Min(0);
                dialog->seti64Max(size);

                const std::string title = OnOverwriteDataReq ? Translate("Custom") : ShredMethodTitle(IntMethod);
                const std::string titleFormat = Translate("Tarvolin (%1 pass %2/%3) %4");
                TShredBlock block;
                for (std::int32_t p = 1; p <= passes && !failed; ++p) {
                    dialog->setTitle(SubstituteParams(
                        titleFormat, {title, std::int64_t{p}, std::int64_t{passes}, pathText(itemName)}));
                    dialog->seti64Position(0);
                    if (OnStartingFileOverwritePass) {
                        OnStartingFileOverwritePass(*this, itemName, p, passes);
                    }
                    seams::processMessages();
                    checkCancel();

                    if (handle->seek(offset) != 0) {
                        failed = true;
                        break;
                    }
                    std::int64_t remaining = size;
                    block.resize(static_cast<std::size_t>(bufferSize));
                    if (!OnOverwriteDataReq) {
                        failed = !GeneratePassData(p, block);
                    }
                    while (remaining > 0 && !failed) {
                        dialog->seti64Position(dialog->i64Max() - remaining);
                        seams::processMessages();
                        checkCancel();
                        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(bufferSize, remaining));
                        if (OnOverwriteDataReq) {
                            // A handler that leaves less than a block has no
                            // data for it.
                            failed = !GeneratePassData(p, block) || block.size() < chunk;
                        }
                        if (!failed) {
                            const platform::SysResult<std::size_t> written = handle->write(block.data(), chunk);
                            // A write that moves nothing would never finish the pass.
                            if (!written.ok() || written.value == 0) {
                                failed = true;
                            }
                            remaining -= static_cast<std::int64_t>(written.value);
                        }
                    }
                }
            }
        }
        // The handle is closed here, before the item is deleted.
    } catch (const UserCancelled&) {
        cancelled = true;
    } catch (const std::exception&) {
        cancelled = true;
    } catch (...) {
        cancelled = true;
    }
    dialog.reset();

    const TShredResult result = failed ? srError : cancelled ? srUserCancel : srSuccess;
    // An item that could not be overwritten stays: deleting it would hide data
    // that is still on the disk. A cancelled item is deleted with the passes
    // it got.
    if (!leaveFile && result != srError) {
        (void)DeleteFileOrDir(itemName);
    }
    m_lastIntShredResult = result;
    return result;
}

fs::path TShredder::RandomizeFileName(const fs::path& folder, const fs::path& name)
{
    // Bytes, not characters: the new name is as long on disk as the old one,
    // and a name that is not valid UTF-8 is scrambled like any other.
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
        if (!platform::current().fileExists(folder / scrambled)) {
            return scrambled;
        }
    }
    return {};
}

TShredResult TShredder::DeleteFileOrDir(const fs::path& itemPath)
{
    TShredResult result = srError;
    try {
        platform::Platform& os = platform::current();
        fs::path path = withoutTrailingSeparator(itemPath);
        const platform::SysResult<std::uint32_t> attrs = os.getAttributes(path);
        if (!attrs.ok()) {
            return srError;
        }
        // Renames keep what the item is: a link stays a link, a folder a folder.
        const bool isLink = (attrs.value & platform::attrLink) != 0;
        const bool isFolder = !isLink && (attrs.value & platform::attrDirectory) != 0;
        // Linux would rename and unlink a file another program has open; the
        // data would live on in that program's hands, so leave it as it is.
        if (!isLink && !isFolder && os.isInUse(path)) {
            return srError;
        }
        const fs::path folder = path.parent_path();

        const fs::path randomName = RandomizeFileName(folder, path.filename());
        if (!randomName.empty() && os.rename(path, folder / randomName) == 0) {
            path = folder / randomName;
        }

        // The one-letter name last, so the entry that stays behind in the
        // folder's records is as short as can be.
        fs::path finalPath = path;
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            const fs::path candidate = folder / std::string(1, letter);
            if (!os.fileExists(candidate)) {
                finalPath = candidate;
                break;
            }
        }
        // The long name overwrites as much of the old name's directory entry
        // as a name can. Cut to the longest path the system takes; never cut
        // into the folder part.
        fs::path::string_type longTarget = (folder / std::string(kLongNameLength - 4, 'a')).native();
        longTarget += fs::path(".aaa").native();
        bool longUsable = true;
        if (longTarget.size() > kMaxPath) {
            const std::size_t folderLength = (folder / "").native().size();
            longUsable = folderLength < kMaxPath - 2;
            longTarget = longTarget.substr(0, kMaxPath - 2) + longTarget.back();
        }
        if (longUsable && os.rename(path, longTarget) == 0) {
            if (os.rename(longTarget, finalPath) != 0) {
                finalPath = longTarget;
            }
        } else {
            finalPath = path;
        }

        if (isFolder) {
            TKVBFileIterator entries;
            entries.setDirectory(finalPath);
            entries.RecurseSubDirs = false;
            entries.IncludeDirNames = true;
            entries.OmitStartDirPrefix = false;
            entries.Reset();
            result = srSuccess;
            for (fs::path entry = entries.Next(); !entry.empty(); entry = entries.Next()) {
                result = DeleteFileOrDir(entry);
                if (result != srSuccess) {
                    break;
                }
            }
            if (result == srSuccess) {
                result = os.removeDirectory(finalPath) == 0 ? srSuccess : srError;
            }
        } else {
            // A link is removed as it is; opening it could reach its target.
            if (!isLink) {
                platform::SysError openError = 0;
                if (std::unique_ptr<platform::FileHandle> handle =
                        os.openForOverwrite(finalPath, platform::OpenMode::Existing, openError)) {
                    if (handle->seek(0) == 0) {
                        (void)handle->truncateHere();
                    }
                    (void)SetFileTimesFromDosDate(*handle, kDosEpoch);
                }
            }
            if (os.deleteFile(finalPath) == 0) {
                result = srSuccess;
            }
        }
        if (result == srSuccess) {
            os.syncDirectory(folder.empty() ? fs::path(".") : folder);
        }
    } catch (...) {
        result = srError;
    }
    return result;
}

TShredResult TShredder::DestroyFileOrDir(const fs::path& itemPath, bool segmentOnly, bool silent, bool leaveFile)
{
    try {
        platform::Platform& os = platform::current();
        fs::path path = withoutTrailingSeparator(itemPath);
        // "T/." or "T/S/..": the walk would rename the very folders the path
        // runs through and then lose its way. Name the folder itself.
        if (std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == "." || part == ".."; })) {
            if (const platform::SysResult<fs::path> resolved = os.resolvedPath(path); resolved.ok()) {
                path = resolved.value;
            }
        }
        const platform::SysResult<std::uint32_t> attrs = os.getAttributes(path);
        if (!attrs.ok()) {
            return srError;
        }
        // A symbolic link holds no data of its own and is never followed: the
        // link itself is removed, by the engine even in external mode, since a
        // command might follow it to its target. That holds for a link to a
        // device too. A FIFO or a socket holds no data either and goes the
        // same way. Kept, such an item has had nothing overwritten: not a
        // success.
        if ((attrs.value & (platform::attrLink | platform::attrDevice)) != 0) {
            return leaveFile ? srError : DeleteFileOrDir(path);
        }
        // A block device is not a file: it is overwritten by DestroyDevice and
        // never renamed or deleted.
        if (IsDevicePath(path)) {
            return srError;
        }
        (void)os.setAttributes(
            path, attrs.value & ~std::uint32_t{platform::attrReadOnly | platform::attrHidden | platform::attrSystem});
        if ((attrs.value & platform::attrDirectory) != 0) {
            return DestroyFolder(path, silent);
        }
        fs::path shortPath = GetShortPath(path);
        if (shortPath.empty()) {
            shortPath = path;
        }
        if (FileDirUseInt) {
            return OverwriteItem(shortPath, segmentOnly, silent, nullptr, leaveFile);
        }
        // An empty template starts nothing: the file stays as it was, which
        // is no success (and in a folder, the folder removal that follows
        // would delete files nobody overwrote).
        if (BuildExternalCommand(ExtFileExe, {}).empty()) {
            return srError;
        }
        startExternal(ExtFileExe, shortPath);
        return srSuccess;
    } catch (...) {
        return srError;
    }
}

TShredResult TShredder::DestroyFolder(const fs::path& folder, bool silent)
{
    TShredResult result = srSuccess;
    if (!FileDirUseInt && !ExtShredFilesThenDir && !ExtDirExe.empty()) {
        startExternal(ExtDirExe, folder);
        return srSuccess;
    }

    // A folder without write permission keeps its entries on Linux (on
    // Windows the read-only bit of a folder blocks nothing), so every folder
    // of the tree loses it before the files are shredded.
    {
        TKVBDirIterator dirs;
        dirs.setDirectory(folder);
        dirs.ReverseFormat = false;
        dirs.Reset();
        platform::Platform& os = platform::current();
        for (fs::path dir = dirs.Next(); !dir.empty(); dir = dirs.Next()) {
            const platform::SysResult<std::uint32_t> attrs = os.getAttributes(dir);
            if (attrs.ok() && (attrs.value & platform::attrReadOnly) != 0) {
                (void)os.setAttributes(dir, attrs.value & ~std::uint32_t{platform::attrReadOnly});
            }
        }
    }
    {
        TKVBFileIterator files;
        files.setDirectory(folder);
        files.RecurseSubDirs = true;
        files.IncludeDirNames = false;
        files.OmitStartDirPrefix = false;
        files.Reset();
        for (fs::path file = files.Next(); !file.empty(); file = files.Next()) {
            result = DestroyFileOrDir(file, false, silent, false);
            if (result != srSuccess) {
                return result;
            }
        }
    }

    TKVBDirIterator dirs;
    dirs.setDirectory(folder);
    dirs.ReverseFormat = true;
    dirs.Reset();
    for (fs::path dir = dirs.Next(); !dir.empty(); dir = dirs.Next()) {
        if (!FileDirUseInt && !ExtDirExe.empty()) {
            startExternal(ExtDirExe, dir);
        } else {
            result = DeleteFileOrDir(dir);
        }
    }
    return result;
}
