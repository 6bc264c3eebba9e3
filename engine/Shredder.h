#pragma once
// TShredder: the engine. It holds every shredding setting, the events through
// which its owner can take part in the work, and the operations that destroy
// files, folders, devices, free space and file slack.
//
// Operations run synchronously on the calling thread, update a progress
// dialog and run the caller's event loop between blocks (support/Seams.h),
// report through TShredResult and never throw to their caller.

#include "support/Seams.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TShredMethod : std::uint8_t
{
    smZeros = 0,
    smOnes = 1,
    smPseudorandom = 2,
    smRCMP = 3,
    smUSDOD_E = 4,
    smUSDOD_ECE = 5,
    smGutmann = 6,
};
constexpr int kShredMethodCount = 7;

enum TShredResult : std::int8_t
{
    srSuccess = 1,
    srError = -1,
    srUserCancel = -2,
    /// Overwritten (and deleted, unless kept), but the file system writes new
    /// data elsewhere (copy-on-write, shared, inline or compressed extents),
    /// so the old data may survive on the disk. Never a success.
    srDataMaySurvive = -3,
};

/// Which passes are read back from the medium and compared with the data
/// they wrote.
enum TShredVerify : std::uint8_t
{
    svOff = 0,       ///< none
    svLastPass = 1,  ///< the last pass of each item
    svAllPasses = 2, ///< every pass
};

/// The overwrite buffer; element 0 is the first byte written at the position.
using TShredBlock = std::vector<std::uint8_t>;
/// The zero block the temporary files of a free-space run are created from.
using TShredFreeSpaceBlock = std::vector<std::uint8_t>;
struct TShredFreeSpaceBlockObj
{
    TShredFreeSpaceBlock BLANK_FREESPACE_BLOCK;
};

class TShredder;
namespace platform
{
class FileHandle;
class Files;
class Folder;
struct ItemInfo;
class Lease;
using SysError = int;
class Registry;
enum class RegistryRoot : std::uint8_t;
} // namespace platform

using TGenerateOverwriteDataEvent =
    std::function<void(TShredder& Sender, std::int32_t passNumber, std::uint32_t bytesRequired, bool& generatedOK,
                       TShredBlock& outputBlock)>;
using TNotifyStartingFileOverwritePass = std::function<void(TShredder& Sender, const std::filesystem::path& itemName,
                                                            std::int32_t passNumber, std::int32_t totalPasses)>;
using TCheckForUserCancel = std::function<void(TShredder& Sender, bool& userCancelled)>;
/// A registry key, by its full name ("HKCU\Software\Old"), that DestroyRegKey
/// is about to delete: its values are overwritten and flushed, its subkeys gone.
using TRegKeyEvent = std::function<void(TShredder& Sender, const std::string& key)>;

namespace platform
{
class Platform;
class Volumes;
} // namespace platform

/// Title of a method ("Zeros", "Gutmann (35 pass)", ...); empty outside 0..6.
std::string ShredMethodTitle(TShredMethod method);
/// True when the path names a device rather than a file: on Linux a block
/// device such as /dev/sdb1 or /dev/loop3.
bool IsDevicePath(platform::Volumes& volumes, const std::filesystem::path& path);

namespace engine
{
/// Bytes per cluster of the file system holding path (of its folder while
/// it does not exist yet); 1 when unknown, and for a device.
std::uint32_t clusterSizeOf(platform::Volumes& volumes, const std::filesystem::path& path);
} // namespace engine

namespace platform
{
class Platform;
class Volumes;
} // namespace platform
namespace engine
{
class FreeSpaceRun;
class SlackRun;
struct SlackMarkState;
class Verdict;
class Overwriter;
class EntryRemover;
class NameCleaner;
struct PassOutcome;
enum class EntrySync : std::uint8_t;
} // namespace engine

class TShredder
{
  public:
    /// An engine on the system os, which must outlive it.
    explicit TShredder(platform::Platform& os);
    /// Ends the run (FinishRun).
    ~TShredder();
    TShredder(const TShredder&) = delete;
    TShredder& operator=(const TShredder&) = delete;

    // --- settings, with their defaults ------------------------------------
    bool FileDirUseInt = true;
    bool FreeUseInt = true;
    /// Command templates: words separated by blanks (double quotes group a
    /// word); "%s" inside a word becomes the item's path. Never run by a shell.
    std::string ExtFileExe;
    std::string ExtDirExe;
    std::string ExtFreeSpaceExe;
    bool ExtShredFilesThenDir = false;
    std::uint64_t IntSegmentOffset = 0;
    std::uint64_t IntSegmentLength = 1048576;
    TShredMethod IntMethod = smPseudorandom;
    std::int32_t IntPasses = 1;
    TGenerateOverwriteDataEvent OnOverwriteDataReq;
    TNotifyStartingFileOverwritePass OnStartingFileOverwritePass;
    TCheckForUserCancel OnCheckForUserCancel;
    std::int32_t IntFreeSpcFileSize = 52428800;
    bool IntFreeSpcSmartFileSize = true;
    std::int32_t IntFreeSpcFileCreationBlkSize = 1048576;
    /// Bytes per overwrite block and largest single write; below 1 counts as 1048576.
    std::int32_t IntFileBufferSize = 1048576;
    /// Read back what passes wrote, past the system's cache, and compare it
    /// byte for byte with the data of the pass: of no pass, of the last pass
    /// of each item (file, free-space file, device), or of every pass. A
    /// difference or a failed read fails the item with "verification failed
    /// at byte N in pass P" (N from the item's start, P from 1); a file is
    /// then kept.
    TShredVerify IntVerify = svOff;
    /// How the error of an item whose read back failed begins.
    static constexpr const char* kVerificationFailed = "verification failed";
    /// A regular file with other names (hard links) is overwritten only when
    /// this is set: overwriting it destroys the data under every name.
    /// Otherwise it is kept and reported as not destroyed.
    bool OverwriteHardLinks = false;
    /// A folder run stays on the named folder's own mount: a folder below it
    /// that is another mount (a file system, or a bind mount of a folder,
    /// even of the same file system) is left alone, and so is the folder
    /// holding it, which then cannot be removed. When false, such folders
    /// are entered, as rm -r does. A file mounted over an entry is never
    /// overwritten either way.
    bool OneFileSystem = true;
    /// Called by DestroyRegKey just before each key is deleted.
    TRegKeyEvent OnDeletingRegKey;
    /// Wear away the names of what a run deletes: the free entry space of the
    /// folders it empties and of the folders that held what it was given is
    /// filled and emptied again, and at the end of the run the journal of
    /// each file system it touched is overwritten (ext4, as administrator).
    bool CleanNames = true;
    /// After filling the free space, also overwrite what the file system keeps
    /// of deleted items outside it: NTFS's free file records (names, times,
    /// small contents) and ext4's journal (as administrator).
    bool WipeFreeMetadata = true;

    /// Why the last operation did not destroy everything it was given: the
    /// item that blocked it (when it is not the item named), the step and the
    /// system's own text, e.g. "cannot open 'dir/x.txt': Permission denied".
    /// Empty after srSuccess. The front ends show it as it is.
    const std::string& LastError() const { return m_lastError; }

    /// Result of the last OverwriteItem.
    TShredResult LastIntShredResult() const { return m_lastIntShredResult; }

    // --- operations ---------------------------------------------------------
    /// Ends a run of DestroyFileOrDir calls: cleans the names in the folders
    /// that held the items and the journals of their file systems, once for
    /// the whole run. Also done when the shredder is destroyed.
    void FinishRun();
    /// Overwrites and deletes a file, or destroys a folder tree.
    TShredResult DestroyFileOrDir(const std::filesystem::path& path, bool segmentOnly, bool silent, bool leaveFile);
    /// Overwrites a block device from end to end (or a segment); never deletes it.
    /// Refuses a device in use, as DeviceMayBeOverwritten tells.
    TShredResult DestroyDevice(const std::filesystem::path& path, bool segmentOnly, bool silent);
    /// srSuccess when path is a block device (or a link to one) that nothing
    /// uses: not mounted (itself or a partition), not swap, not held by
    /// device-mapper or RAID, not the backing file of a loop device, not held
    /// exclusively by a program. Else srError, LastError naming what uses it,
    /// or saying "the link leads nowhere" or "not a block device (give one
    /// such as /dev/sdb or /dev/loop3)". Writes nothing; a front end asks it
    /// before it asks the user.
    TShredResult DeviceMayBeOverwritten(const std::filesystem::path& path);
    /// The block device path names: path itself, or the device a link such
    /// as /dev/disk/by-id/... leads to (the device is what is overwritten,
    /// the link stays). Empty when the link leads nowhere.
    std::filesystem::path DeviceNamedBy(const std::filesystem::path& path);
    /// Fills and overwrites the free space of the file system mounted at
    /// driveLetter (a mount point, or any writable folder on it). On a
    /// read-only file system it fails with the system's own reason at its
    /// first write, having changed nothing.
    TShredResult OverwriteDriveFreeSpace(const std::filesystem::path& driveLetter, bool silent);
    /// srError, LastError saying why ("'/mnt' is on a read-only file system;
    /// its free space cannot be overwritten"), when the free space of the
    /// file system holding driveLetter must not be touched at all; else
    /// srSuccess. Writes nothing; a front end asks it before a run.
    TShredResult FreeSpaceMayBeOverwritten(const std::filesystem::path& driveLetter);
    /// Overwrites the slack after the end of one file; false when it could
    /// not, LastError saying why (also for a file on a read-only file system).
    bool OverwriteFileSlack(const std::filesystem::path& filename);
    /// Overwrites the slack of every file in driveLetter and the folders
    /// below it on its file system; the files that could not be treated are
    /// in SlackFailures afterwards. Refuses what AllFileSlacksMayBeOverwritten
    /// refuses.
    TShredResult OverwriteAllFileSlacks(const std::filesystem::path& driveLetter, bool silent);
    /// srError, LastError saying why ("'/mnt' is on a read-only file system;
    /// its slack cannot be overwritten"), when the slack of the files below
    /// driveLetter must not be touched at all; else srSuccess. Writes nothing.
    TShredResult AllFileSlacksMayBeOverwritten(const std::filesystem::path& driveLetter);
    /// The files (and unreadable folders) whose slack the last
    /// OverwriteAllFileSlacks could not treat, in the order met; they keep
    /// whatever their slack holds. A front end shows them under
    /// SlackFailuresTitle, also after a silent run.
    const std::vector<std::filesystem::path>& SlackFailures() const { return m_slackFailures; }
    /// "The following files could not have their slack space shredded:"
    static std::string SlackFailuresTitle();
    /// Destroys a registry key ("HKCU\Software\Old"; the root is one of HKCR\,
    /// HKCU\, HKLM\, HKU\ or "HKU \", HKCC\, HKDD\): every value of it and of
    /// the keys below it is overwritten in place with data of its type and
    /// flushed, subkeys are destroyed depth first, then the key is deleted.
    /// srSuccess only when the key is gone. A name that is a root alone or
    /// has no known root is refused; a key that cannot be opened is left as it
    /// is; a refused value write stops the whole operation.
    TShredResult DestroyRegKey(const std::string& key);

    /// The number of passes IntMethod runs (IntPasses for zeros, ones, random).
    std::int32_t PassCount() const;
    /// Fills block with the data of pass passNumber (or asks OnOverwriteDataReq).
    bool GeneratePassData(std::int32_t passNumber, TShredBlock& block);
    /// Bytes per cluster of the file system holding path; 1 when unknown.
    std::uint32_t GetClusterSize(const std::filesystem::path& path);

  private:
    // Tests reach the private steps through this one door.
    friend struct TShredderTestAccess;

    /// The system the engine works on; its parts are handed the facets of it
    /// they use.
    platform::Platform& m_os;

    /// GeneratePassData for a block that holds the first block.size() bytes
    /// of a buffer of `drawn` bytes: the generator moves on by `drawn` draws.
    bool generatePassData(std::int32_t passNumber, TShredBlock& block, std::size_t drawn);

    /// Overwrites one item (a free-space file, a device) pass by pass and,
    /// unless leaveFile, deletes it: only when every byte of it was covered
    /// by at least one complete pass.
    TShredResult OverwriteItem(const std::filesystem::path& itemName, bool segmentOnly, bool silent,
                               seams::ProgressDialog* parentDialog, bool leaveFile);
    /// Destroys a folder tree: every file overwritten and deleted, then the
    /// emptied folders removed, deepest first.
    TShredResult DestroyFolder(const std::filesystem::path& folder, bool silent);

    // --- the parts, as this shredder's settings ask for them (Shredder.cpp) --
    /// The verdict on this shredder's results, worded into m_lastError.
    engine::Verdict verdict();
    /// The passes of this shredder's settings and events.
    engine::Overwriter overwriter();
    /// The entry remover of this shredder's settings, working through files
    /// (the system the engine was given; tests hand it the one they put in
    /// place).
    engine::EntryRemover entryRemover(platform::Files& files);

    // --- the steps, on open folders (Shredder.cpp) ---------------------------
    struct FolderRun;
    struct ShredWalk;
    /// Destroys the entry name of parent that info tells of, which path
    /// names, as DestroyFileOrDir does; parent is kept for cleaning its names.
    TShredResult destroyEntry(std::unique_ptr<platform::Folder> parent, const std::filesystem::path& name,
                              const std::filesystem::path& path, const platform::ItemInfo& info, bool segmentOnly,
                              bool silent, bool leaveFile);
    /// A link, pipe or socket named by the user: it holds no data of its
    /// own, so only its name goes; with leaveFile it is kept and that is no
    /// success.
    TShredResult removeDatalessEntry(platform::Folder& parent, const std::filesystem::path& name,
                                     const std::filesystem::path& path, std::uint32_t attributes, bool leaveFile);
    /// A file of a folder run that is overwritten and waits for its deletion.
    struct PendingDelete;
    /// Overwrites a file and deletes it, or, given later, leaves a file whose
    /// outcome allows its deletion to deletePending.
    TShredResult shredFileAt(platform::Folder& parent, const std::filesystem::path& name,
                             const std::filesystem::path& display, const platform::ItemInfo& info, bool segmentOnly,
                             bool silent, bool leaveFile, engine::EntrySync sync,
                             std::vector<PendingDelete>* later = nullptr);
    /// Settles and deletes the files shredFileAt left in later, in order, all
    /// of them, and empties later; the first result that is not a success is
    /// returned, with its message (the folder is the caller's to sync).
    TShredResult deletePending(platform::Folder& folder, std::vector<PendingDelete>& later, FolderRun& run);
    /// Destroys the folder name of parent (display: its path for messages):
    /// by the external folder command alone where it need not wait for the
    /// files, else every file below it first and then the emptied folders.
    TShredResult destroyFolderAt(platform::Folder& parent, const std::filesystem::path& name,
                                 const std::filesystem::path& display, bool silent, bool leaveFile);
    /// The first pass of a folder run: every file below folder overwritten
    /// and deleted (or handed to the external file command, and waited for).
    TShredResult shredFilesBelow(platform::Folder& folder, const std::filesystem::path& display, FolderRun& run);
    /// The second pass: the emptied folders below folder and then folder
    /// itself (name of parent) removed; what stays gets its attributes back.
    TShredResult removeEmptiedTree(platform::Folder& parent, const std::filesystem::path& name,
                                   const std::filesystem::path& display, std::unique_ptr<platform::Folder> folder,
                                   FolderRun& run);
    /// Refuses a name no run may take (none, ".", "..", the root folder, a
    /// link to a folder or a file named with a trailing slash): true, with
    /// m_lastError, when refused. itemPath as given, path without the slash.
    bool nameIsRefused(const std::filesystem::path& itemPath, const std::filesystem::path& path);
    /// Hands the file name of parent to the external file command and waits
    /// for it; the file must be gone afterwards unless leaveFile.
    TShredResult shredFileExternally(platform::Folder& parent, const std::filesystem::path& name,
                                     const platform::ItemInfo& info, bool leaveFile);
    /// Runs an external command for one item and waits for it.
    TShredResult runExternal(const std::string& commandTemplate, const std::filesystem::path& item);
    /// The system's text for an error code, in the words a user needs.
    static std::string systemText(int error);
    /// Sets m_lastError to what went wrong with display ("'x': " in front
    /// unless it is the item the caller named) and returns srError.
    TShredResult fail(const std::filesystem::path& display, const std::string& what);

    // --- names (NameCleaner) ---------------------------------------------------
    /// After a free-space fill: the records the file system keeps of deleted
    /// items (NTFS file records, ext4's journal), on the drive mounted at root.
    void wipeFreeMetadata(const std::filesystem::path& root);

    // --- free space, file slack (ShredderVolume.cpp), devices (ShredderDevice.cpp)
    // The runs are parts of their own (FreeSpaceRun.h, SlackRun.h); they
    // reach the settings, the passes and LastError of the shredder.
    friend class engine::FreeSpaceRun;
    friend class engine::SlackRun;
    /// Polls OnCheckForUserCancel once; false when it is not assigned.
    bool userCancelRequested();
    /// This shredder's slack mark and the folders looked at for earlier runs'
    /// marks (SlackMarks.h), made on first use.
    engine::SlackMarkState& slackMarkState();
    /// The device path names (a link such as /dev/disk/by-id/... is followed
    /// to it); false, with m_lastError, when the link leads nowhere.
    bool deviceNamedBy(const std::filesystem::path& path, std::filesystem::path& device);

    // --- registry (ShredderRegistry.cpp) -------------------------------------
    /// Destroys the key at path below root, prefix + path being its full
    /// name (top: the key the caller named); stop is set when a refused write
    /// must end the whole operation.
    TShredResult destroyRegKeyAt(platform::Registry& registry, platform::RegistryRoot root, const std::string& prefix,
                                 const std::string& path, bool top, bool& stop);
    /// Overwrites every value of the key at path (full name name) in place
    /// and flushes it; subkeys gets the names of its subkeys.
    TShredResult overwriteRegKeyValues(platform::Registry& registry, platform::RegistryRoot root,
                                       const std::string& name, const std::string& path, bool top,
                                       std::vector<std::string>& subkeys, bool& stop);
    /// Destroys every subkey of the key at path, all of them tried; the first
    /// failure is reported.
    TShredResult destroyRegSubkeys(platform::Registry& registry, platform::RegistryRoot root, const std::string& prefix,
                                   const std::string& path, const std::vector<std::string>& subkeys, bool top,
                                   bool& stop);

    TShredResult m_lastIntShredResult = srSuccess;
    /// The overwrite buffer, kept from item to item so a run of many small
    /// files allocates it once.
    TShredBlock m_passBlock;
    std::string m_lastError;
    /// The item the running public operation was given, as given.
    std::filesystem::path m_namedItem;
    /// Kept from file to file of a slack run, and the folders it looked at.
    std::shared_ptr<engine::SlackMarkState> m_slackMarks;
    /// What the last OverwriteAllFileSlacks could not treat.
    std::vector<std::filesystem::path> m_slackFailures;
    /// Cleans the names of what the runs delete, at the end of each run.
    std::unique_ptr<engine::NameCleaner> m_names;
};

/// Splits a command template into words and puts path in place of each "%s";
/// the result is ready to start without a shell. Empty when the template is.
std::vector<std::string> BuildExternalCommand(const std::string& commandTemplate, const std::string& argument);
