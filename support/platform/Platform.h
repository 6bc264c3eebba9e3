#pragma once
// The one interface through which Tarvolin reaches the operating system.
//
// Nothing in this header names a POSIX or Windows type: the engine and the
// support library are written against it, and CMake links exactly one
// backend (posix/ or win32/). Calls never throw; each returns a result plus
// the system error code (errno on POSIX, GetLastError on Windows).
//
// Tests replace the process-wide backend with setCurrent() to inject faults
// (a write that fails after N bytes, a full disk, a file held open).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

using Path = std::filesystem::path;

/// System error code; 0 means success.
using SysError = int;

/// A value plus the system error code of the call that produced it.
template <typename T> struct SysResult
{
    T value{};
    SysError error = 0;
    bool ok() const { return error == 0; }
};

/// Human-readable text for a system error code.
std::string errorText(SysError error);

/// Well-known error codes, so callers need no <cerrno> or <windows.h>.
SysError errNotFound();      ///< no such file or folder
SysError errAccessDenied();  ///< no permission
SysError errInUse();         ///< held open by another process
SysError errExists();        ///< target name already exists
SysError errNoSpace();       ///< volume full
SysError errQuotaExceeded(); ///< the user's share of the volume (blocks or files) is used up
SysError errNotSupported();  ///< not available on this platform / file system
SysError errInvalid();       ///< bad argument
/// The item is the root of another mount (a file system, or a bind mount of
/// a file or folder) placed over an entry: another place, never overwritten
/// through the entry that shows it.
SysError errMountPoint();
SysError errCancelled(); ///< the person refused what the system asked them (an elevation prompt)

/// File attributes with the Windows bit values. On POSIX: read-only is the
/// owner write bit cleared, hidden and system never appear, a symbolic link
/// carries Link (and never Directory, whatever it points to), a FIFO or a
/// socket carries Device: an entry that holds no data of its own. On Windows
/// Link marks only the reparse points that hold no data (symbolic links,
/// junctions, mount points); a reparse point with data of its own (a
/// deduplicated or cloud file) is an ordinary file.
enum Attribute : std::uint32_t
{
    attrReadOnly = 0x1,
    attrHidden = 0x2,
    attrSystem = 0x4,
    attrDirectory = 0x10,
    attrArchive = 0x20,
    attrDevice = 0x40,
    attrNormal = 0x80,
    attrLink = 0x400, // FILE_ATTRIBUTE_REPARSE_POINT
};

/// Broken-down local time, second precision (what a DOS date-time holds).
struct LocalDateTime
{
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int millisecond = 0;
};

/// File time as nanoseconds since the Unix epoch, UTC.
struct FileTime
{
    std::int64_t nsSinceEpoch = 0;
};

/// The three times of an item; an empty one is left as it is when set (and is
/// empty when read where the system has no such time: creation on POSIX).
struct FileTimes
{
    std::optional<FileTime> creation;
    std::optional<FileTime> access;
    std::optional<FileTime> lastWrite;
};

/// The version of the running system (Linux reports itself as the newest NT).
struct OsVersion
{
    bool ntPlatform = true;
    unsigned major = 10;
    unsigned minor = 0;
    bool workstation = true; ///< product type workstation, not a server
};

/// One entry of a folder listing ("." and ".." never appear).
struct DirEntry
{
    Path name; ///< the bare name, bytes as the file system holds them
    std::uint32_t attributes = 0;
};

/// How to open an item for overwriting.
enum class OpenMode
{
    Existing,     ///< OPEN_EXISTING
    CreateAlways, ///< CREATE_ALWAYS: create or truncate
};

/// An item open for overwriting: exclusive (no other opener while it is open),
/// write-through (every write reaches the medium before it returns), and never
/// through a symbolic link. Closed by the destructor.
class FileHandle
{
  public:
    virtual ~FileHandle() = default;
    /// Current size in bytes (for a block device: the device size).
    virtual SysResult<std::int64_t> size() = 0;
    /// Moves the position to offset bytes from the start.
    virtual SysError seek(std::uint64_t offset) = 0;
    /// Writes at the position; value = bytes written (0 on a full volume).
    virtual SysResult<std::size_t> write(const void* data, std::size_t length) = 0;
    /// Writes `copies` copies of data[0..length) one after another at the
    /// position, handed to the system in as few requests as it takes: a pass
    /// repeats one block over a large item, and a request of several copies
    /// keeps the disk busy without a larger block in memory. value = bytes
    /// written, as write tells them. By default one write per copy.
    virtual SysResult<std::size_t> writeCopies(const void* data, std::size_t length, std::size_t copies)
    {
        std::size_t done = 0;
        for (std::size_t i = 0; i < copies; ++i) {
            const SysResult<std::size_t> written = write(data, length);
            done += written.value;
            if (!written.ok() || written.value < length) {
                return {done, done > 0 ? 0 : written.error};
            }
        }
        return {done, 0};
    }
    /// Sets the end of the file at the current position.
    virtual SysError truncateHere() = 0;
    virtual SysResult<FileTime> lastWriteTime() = 0;
    /// Sets access and modification time (creation time cannot be set on POSIX).
    virtual SysError setTimes(FileTime access, FileTime modification) = 0;
    /// All times the system keeps for the item (by default: the last write).
    virtual SysResult<FileTimes> times()
    {
        const SysResult<FileTime> lastWrite = lastWriteTime();
        return {{std::nullopt, std::nullopt, lastWrite.value}, lastWrite.error};
    }
    /// Sets the times given and leaves the empty ones as they are (by default:
    /// access and modification together, from the last write).
    virtual SysError setFileTimes(const FileTimes& times)
    {
        if (!times.lastWrite) {
            return 0;
        }
        return setTimes(times.access.value_or(*times.lastWrite), *times.lastWrite);
    }
    /// Reads up to length bytes from offset as the medium holds them, not as
    /// the system keeps them in memory, so that what a write left can be
    /// checked: the writes made so far reach the medium first, and the read
    /// goes past the system's cache (direct where the file system allows,
    /// else with the cached pages dropped before). Leaves the position where
    /// it was. value = bytes read, fewer only at the item's end;
    /// errNotSupported where the item cannot be read back (the default).
    virtual SysResult<std::size_t> readFromMedium(std::uint64_t offset, void* data, std::size_t length)
    {
        (void)offset;
        (void)data;
        (void)length;
        return {0, errNotSupported()};
    }
    /// Allocation unit of the file system holding the item (for a FUSE
    /// driver that counts in smaller units: its I/O block); 0 when unknown.
    virtual SysResult<std::uint32_t> clusterSize() = 0;
    /// Whether a write over the item's existing bytes lands on the very blocks
    /// that hold them. false on copy-on-write file systems (btrfs, ZFS, ...)
    /// and for extents that are shared with another file, inline in the
    /// file system's records, or compressed; an error where it cannot be told.
    virtual SysResult<bool> writesInPlace() = 0;

    // --- where the item's data lies ------------------------------------------
    /// A run of bytes of the item.
    struct Range
    {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    /// The runs of the item's bytes that hold data, in order, apart and
    /// within its size. Holes of a sparse file and unwritten (preallocated)
    /// extents are left out: they read as zeros, and writing them would only
    /// allocate them. By default the whole item as one run (none when it is
    /// empty); an error where the runs cannot be read.
    virtual SysResult<std::vector<Range>> dataRanges()
    {
        const SysResult<std::int64_t> length = size();
        if (!length.ok()) {
            return {{}, length.error};
        }
        std::vector<Range> whole;
        if (length.value > 0) {
            whole.push_back({0, static_cast<std::uint64_t>(length.value)});
        }
        return {whole, 0};
    }

    // --- named values beside the content ---------------------------------------
    /// A value the item carries beside its content under a name, which can
    /// hold as much user data as the content: an extended attribute of a
    /// namespace that holds data (POSIX "user.", and "trusted." for the
    /// administrator), a named data stream (Windows). Security labels and
    /// access lists are not among them; they go with the item.
    struct NamedValue
    {
        std::string name;       ///< as the system names it: "user.note", "Zone.Identifier"
        std::uint64_t size = 0; ///< bytes of the value
        /// A new value of the same length is written over the old one where
        /// it lies; false where the file system writes it to a new place
        /// (ext4 keeps a large value in an inode of its own and makes a new
        /// one for each new value).
        bool inPlace = true;
        /// Kept inside the item's own record (ext4: its inode), which is
        /// never freed apart from the item, so no journal must be written
        /// out before the value is removed.
        bool inItsRecord = false;
    };
    /// The item's named values that hold data; by default it has none.
    virtual SysResult<std::vector<NamedValue>> namedValues() { return {}; }
    /// A named value open for overwriting in place: size, seek and write as
    /// for the item, every write reaching the medium before it returns;
    /// other calls may answer errNotSupported. nullptr with error set where
    /// it cannot be opened (by default: none can).
    virtual std::unique_ptr<FileHandle> openNamedValue(const std::string& name, SysError& error)
    {
        (void)name;
        error = errNotSupported();
        return nullptr;
    }
    /// Removes a named value from the item.
    virtual SysError removeNamedValue(const std::string& name)
    {
        (void)name;
        return errNotSupported();
    }
};

/// What a folder entry is, as seen without following a link.
struct ItemInfo
{
    std::uint32_t attributes = 0; ///< Attribute bits
    std::uint64_t linkCount = 1;  ///< names of the same file (hard links)
    std::uint64_t device = 0;     ///< the file system holding it
    std::uint64_t inode = 0;      ///< its number on that file system
    std::int64_t size = 0;
    bool regularFile = false; ///< a plain file: data of its own
    bool blockDevice = false;
    /// False where the system tells that another user owns it (POSIX: its
    /// user id is not the caller's effective one); true where it cannot tell.
    bool ownedByCaller = true;
    /// The item is the root of a mount: a file system, or a file or folder
    /// bind-mounted over the entry (which may be of the same file system,
    /// with the same device number).
    bool mountRoot = false;
    /// The mount the item was reached through; 0 where the system does not
    /// tell (then only the device number and mountRoot can tell mounts apart).
    std::uint64_t mountId = 0;
};

/// An open folder. Every call names an entry of this folder by its bare name
/// and works on the folder itself, not on a path: the folder cannot be
/// swapped for a link while it is open, no path length limit applies however
/// deep the folder lies, and a link in the name is never followed.
class Folder
{
  public:
    virtual ~Folder() = default;
    /// The path this folder was reached by, for messages only.
    virtual const Path& path() const = 0;
    /// True when the calls go by path (path() / name), so that the system's
    /// limit on the length of a path applies to them.
    virtual bool byPath() const { return false; }
    /// The entry itself (empty name: the folder itself).
    virtual SysResult<ItemInfo> info(const Path& name) = 0;
    virtual SysResult<std::vector<DirEntry>> list() = 0;
    /// Opens a subfolder; a link is refused, never followed.
    virtual std::unique_ptr<Folder> openFolder(const Path& name, SysError& error) = 0;
    /// As Platform::openForOverwrite with OpenMode::Existing.
    virtual std::unique_ptr<FileHandle> openForOverwrite(const Path& name, SysError& error) = 0;
    /// Renames within this folder; never replaces an existing target.
    virtual SysError rename(const Path& from, const Path& to) = 0;
    virtual SysError deleteFile(const Path& name) = 0;
    virtual SysError removeDirectory(const Path& name) = 0;
    /// As Platform::setAttributes (empty name: the folder itself).
    virtual SysError setAttributes(const Path& name, std::uint32_t attrs) = 0;
    /// True when a file, folder or link of that name exists.
    virtual bool exists(const Path& name) = 0;
    /// True when a file or link (not a folder) of that name exists.
    virtual bool fileExists(const Path& name) = 0;
    /// True when another process holds the file open (best effort).
    virtual bool isInUse(const Path& name) = 0;
    /// Writes the folder's entries to disk.
    virtual void sync() = 0;

    // --- the name steps, in this very folder --------------------------------
    /// As Platform::createNewFile, for an entry of this folder.
    virtual SysError createNewFile(const Path& name) = 0;
    /// Free bytes for the caller on the file system holding this folder.
    virtual SysResult<std::int64_t> freeBytes() = 0;
    /// As Platform::fileSystemType, for the file system holding this folder.
    virtual SysResult<std::string> fileSystemType() { return {{}, errNotSupported()}; }
    /// As Platform::setExtendedAttribute, on this folder itself.
    virtual SysError setExtendedAttribute(const std::string&, std::string_view) { return errNotSupported(); }
    virtual SysError removeExtendedAttribute(const std::string&) { return errNotSupported(); }
    /// As Platform::checkpointJournal; its scratch files, where a normal user
    /// needs them, are made in this folder.
    virtual SysError checkpointJournal(bool) { return errNotSupported(); }
};

/// A started program that can be waited for.
class Process
{
  public:
    virtual ~Process() = default;
    /// Waits for the program to end: its exit status, or 128 + the signal
    /// that ended it.
    virtual SysResult<int> wait() = 0;
};

/// Size and place of a partition or whole device.
struct PartitionInfo
{
    std::int64_t startingOffset = 0;
    std::int64_t partitionLength = 0;
};

/// A mounted local disk file system (a "fixed drive").
struct Volume
{
    Path mountPoint;
    /// The drive as the person knows it, UTF-8: its letter on Windows ("C:");
    /// empty where that is the mount point itself (POSIX).
    std::string name;
    std::string device; ///< /dev/sda1, /dev/loop3, or the source as mounted
    std::string fsType; ///< ext4, vfat, fuseblk, ...
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;      ///< free for the caller (root: including reserved)
    std::uint64_t totalFreeBytes = 0; ///< free in all, reserved blocks included
};

/// Something the platform set up that lasts until this object is destroyed.
class Registry;

class Lease
{
  public:
    virtual ~Lease() = default;
};

/// Files and folders as the parts of a run reach them: what an item is and
/// where it lies, and opening it, a folder to work in by handle (Folder) or
/// a file or device to overwrite. Entries of a folder are changed through
/// its Folder, never by path.
class Files
{
  public:
    virtual ~Files() = default;

    virtual SysError createDirectory(const Path& path) = 0;
    /// Absolute path with its folders resolved and its last component kept as
    /// it is; error when the item does not exist.
    virtual SysResult<Path> resolvedPath(const Path& path) = 0;
    /// The short (8.3) form of an existing item's path; where the system has
    /// no short names (POSIX, or a volume that keeps none): resolvedPath.
    virtual SysResult<Path> shortPath(const Path& path) { return resolvedPath(path); }
    /// Opens a file or block device for overwriting; nullptr with error set on
    /// failure. A file another process holds open gives errInUse, a link gives
    /// an error and is never followed.
    virtual std::unique_ptr<FileHandle> openForOverwrite(const Path& path, OpenMode mode, SysError& error) = 0;
    /// Opens a folder for work relative to it (see Folder).
    virtual std::unique_ptr<Folder> openFolder(const Path& path, SysError& error) = 0;
    /// What the item is, without following a link.
    virtual SysResult<ItemInfo> itemInfo(const Path& path) = 0;
    /// The absolute path with every link resolved, the last one included.
    virtual SysResult<Path> canonicalPath(const Path& path) = 0;
    /// True when path names the root folder of the whole system ("/" however
    /// spelled); a link to it is a link, not the root.
    virtual bool isSystemRoot(const Path& path) = 0;
    /// Up to maxBytes from the start of a regular file. Never follows a link
    /// and never waits on a FIFO or device: those give an error.
    virtual SysResult<std::string> readFileStart(const Path& path, std::size_t maxBytes) = 0;
};

/// The calls on a folder's entries by path: what PathFolder is built on, for
/// backends and test doubles without folder handles of their own, and for
/// the program's own scratch files and marks, which it finds by path. The
/// parts that work on the items a user named are never handed them.
class FilesByPath : public virtual Files
{
  public:
    /// Attributes of the item itself (a link is not followed).
    virtual SysResult<std::uint32_t> getAttributes(const Path& path) = 0;
    /// Applies read-only from attrs (other bits are ignored on POSIX). Never
    /// follows a link: setting attributes of a link changes nothing.
    virtual SysError setAttributes(const Path& path, std::uint32_t attrs) = 0;
    /// True when a file or folder (or link) of that name exists.
    virtual bool exists(const Path& path) = 0;
    /// True when the item is a regular file or a link (not a folder).
    virtual bool fileExists(const Path& path) = 0;
    /// Renames; never replaces an existing target (errExists then).
    virtual SysError rename(const Path& from, const Path& to) = 0;
    /// Deletes a file or a link (the link itself).
    virtual SysError deleteFile(const Path& path) = 0;
    /// Removes an empty folder.
    virtual SysError removeDirectory(const Path& path) = 0;
    /// Entries of a folder in the order the file system returns them.
    virtual SysResult<std::vector<DirEntry>> listDirectory(const Path& folder) = 0;
    /// True when another process holds the file open (best effort: false
    /// where it cannot be told).
    virtual bool isInUse(const Path& path) = 0;
    /// Writes the sizes of a file's folder entry to disk (after a rename or
    /// delete); ignored where not supported.
    virtual void syncDirectory(const Path& folder) = 0;
    /// Creates an empty file that does not exist yet and closes it again:
    /// errExists when the name is taken. For the many short-lived filler
    /// entries that wear old names away, so it skips the checks of an
    /// overwrite open (by default: one such open).
    virtual SysError createNewFile(const Path& path);
    /// Attaches a named value to an item, where the file system keeps such
    /// values in the item's own record while they fit (extended attributes;
    /// ntfs-3g makes them named streams). Never follows a link.
    /// errNotSupported where items take none (the default).
    virtual SysError setExtendedAttribute(const Path& path, const std::string& name, std::string_view value);
    /// Removes what setExtendedAttribute attached.
    virtual SysError removeExtendedAttribute(const Path& path, const std::string& name);
};

/// Mounted file systems and the devices under them.
class Volumes
{
  public:
    virtual ~Volumes() = default;

    // --- volumes ------------------------------------------------------------
    /// Allocation unit of the file system holding path.
    virtual SysResult<std::uint32_t> clusterSize(const Path& path) = 0;
    /// Free bytes for the caller on the file system holding path.
    virtual SysResult<std::int64_t> freeBytes(const Path& path) = 0;
    /// Free space of the file system holding path that the caller cannot
    /// write to: blocks kept back for the administrator, for anyone else.
    /// 0 where there are none or the caller may use them (the default).
    virtual SysResult<std::int64_t> unreachableFreeBytes(const Path& path);
    /// Size of a block device.
    virtual SysResult<PartitionInfo> partitionInfo(const Path& device) = 0;
    /// True when path names a block device.
    virtual bool isBlockDevice(const Path& path) = 0;
    /// The fixed drives: mounted, writable, local disk file systems.
    virtual SysResult<std::vector<Volume>> fixedDrives() = 0;
    /// True when both items lie on the same mounted file system (a link
    /// itself counts, not its target).
    virtual bool sameFileSystem(const Path& a, const Path& b) = 0;
    /// As administrator: lets writes on the file system holding folder use the
    /// blocks it keeps back for its own records (ext4's reserved clusters,
    /// which no ordinary write reaches yet which hold old data) until the
    /// lease ends; nullptr where there is no such reserve or it cannot be lent.
    /// Ending the lease also writes the file system's journal out in place, so
    /// blocks it borrowed meanwhile hold their new contents before being freed.
    virtual std::unique_ptr<Lease> lendMetadataReserve(const Path& folder) = 0;

    // --- checks before a volume or device is overwritten ----------------------
    /// What holds a block device, so that overwriting it would pull the ground
    /// from under a running system. Empty lists and busy false: nothing does.
    struct DeviceUse
    {
        struct Mount
        {
            Path device;     ///< the device itself, or the partition of it that is mounted
            Path mountPoint; ///< where it is mounted
        };
        std::vector<Mount> mounts;        ///< file systems on the device or its partitions
        std::vector<Path> swapAreas;      ///< the device or its partitions in use as swap
        std::vector<std::string> holders; ///< kernel devices built on it (device-mapper, RAID: "dm-0", "md0")
        struct Loop
        {
            Path device; ///< the device itself, or the partition of it that backs the loop device
            Path loop;   ///< the loop device it backs ("/dev/loop5")
        };
        /// Loop devices whose backing file is the device or one of its
        /// partitions: they read and write it without claiming it, so none of
        /// the above shows them (and a file system may be mounted from them).
        std::vector<Loop> loops;
        /// Another program holds the device for itself (an exclusive open fails),
        /// even when none of the above names it.
        bool busy = false;
        bool inUse() const
        {
            return !mounts.empty() || !swapAreas.empty() || !holders.empty() || !loops.empty() || busy;
        }
    };
    /// What holds a block device (see DeviceUse): file systems mounted from it
    /// or from its partitions, swap, devices built on it, loop devices it
    /// backs. error when the device cannot be examined.
    virtual SysResult<DeviceUse> deviceUse(const Path& device) = 0;
    /// True when the file system holding path is mounted read-only.
    virtual SysResult<bool> onReadOnlyFileSystem(const Path& path) = 0;

    // --- free-space runs ----------------------------------------------------
    /// The folder the file system holding path is mounted at (the innermost
    /// mount whose folder contains path).
    virtual SysResult<Path> mountRoot(const Path& path) = 0;
    /// False where the file system writes changed data to new blocks instead
    /// of over the old ones (copy-on-write or log-structured: btrfs, ZFS,
    /// bcachefs, NILFS, F2FS), so overwriting cannot reach the old data.
    virtual SysResult<bool> overwritesInPlace(const Path& path) = 0;
    /// The size of the reserve lendMetadataReserve lends on the file system
    /// holding folder, in the file system's own units; errNotSupported where
    /// there is none or it cannot be read.
    virtual SysResult<std::uint64_t> metadataReserve(const Path& folder) = 0;
    /// Sets that reserve, to put back a value recorded before a lease that
    /// never ended (the process was killed).
    virtual SysError setMetadataReserve(const Path& folder, std::uint64_t value) = 0;
    /// Takes the lock that keeps a second free-space run, of this process or
    /// any other, by any user, off the file system holding folder, for as long
    /// as the lease lives. The system drops it when the process ends, however
    /// it ends, so a killed run never leaves a stale lock. Never waits:
    /// nullptr with errInUse while another run holds it, or with another error
    /// when no lock can be had at all. By default: a lease that locks nothing.
    virtual std::unique_ptr<Lease> lockFreeSpaceRuns(const Path& folder, SysError& error);

    // --- journals -----------------------------------------------------------
    /// Commits what is pending on the file system holding folder and writes
    /// its journal out in place, so changed blocks reach their own places on
    /// the disk; with zeroOut the journal is overwritten too, so the names and
    /// records of earlier changes kept in it are gone (ext4: zeroed as
    /// administrator; for a normal user brought round once with changes to
    /// scratch files in a hidden folder made in folder, which must then be
    /// writable). errAccessDenied without the right to (and, with zeroOut,
    /// when the journal could not be brought round); errNotSupported where
    /// there is no such journal (the default).
    virtual SysError checkpointJournal(const Path& folder, bool zeroOut);
    /// The kind of file system holding path: "ext4", "vfat", "exfat", "ntfs",
    /// or another name (for FUSE drivers the mount table's, "fuse.fusefat");
    /// errNotSupported where it cannot be told (the default).
    virtual SysResult<std::string> fileSystemType(const Path& path);

    // --- flash storage ----------------------------------------------------------
    enum class Storage
    {
        Unknown,  ///< no device could be told (a network or memory file system, a FUSE driver)
        Rotating, ///< a spinning disk
        Flash,    ///< an SSD, NVMe or eMMC drive, a memory card or stick: the drive remaps what it is told to write
    };
    /// The kind of device that holds path (a file, a folder, or a block device itself). Unknown by default.
    virtual Storage storageOf(const Path& path);
    /// Tells the file system holding path that its free blocks hold nothing
    /// (FITRIM), so the drive may drop them: the bytes it trimmed, as far as
    /// the file system tells. errNotSupported where the file system or its
    /// device cannot (the default), errAccessDenied without administrator rights.
    virtual SysResult<std::uint64_t> trimFreeSpace(const Path& path);
    /// What discardDevice did.
    struct Discarded
    {
        bool secure = false;    ///< a secure discard: the drive erased the blocks, copies included
        bool readsZeros = true; ///< every block read back afterwards (samples across the device) held zeros
    };
    /// Discards every block of an unused block device (BLKSECDISCARD where
    /// the device supports it, else BLKDISCARD), then reads back samples
    /// across it. errNotSupported where the device cannot discard (the default).
    virtual SysResult<Discarded> discardDevice(const Path& device);

    // --- what a device is -----------------------------------------------------
    /// A block device and the disk it belongs to, as the system names them.
    struct DiskFacts
    {
        Path device;        ///< the block device ("/dev/sdb1", "/dev/loop3")
        std::string model;  ///< the disk's model; empty where the system does not say it
        std::string serial; ///< the disk's serial number; empty where the system does not say it
    };
    /// The block device path is (when it is one) or the file system holding
    /// path lies on, with the model and serial of its disk (a partition's
    /// whole disk); errNotFound where no block device holds it (tmpfs, a
    /// network file system), errNotSupported where the system cannot tell
    /// (the default).
    virtual SysResult<DiskFacts> diskFacts(const Path& path);
};

/// Starting other programs.
class Processes
{
  public:
    virtual ~Processes() = default;

    // --- processes ----------------------------------------------------------
    /// Starts argv[0] with the given arguments, no shell, not waited for
    /// (reaped in the background). error is set when it could not start.
    virtual SysError startDetached(const std::vector<std::string>& argv) = 0;
    /// Starts argv[0] with the given arguments, no shell; the caller waits for
    /// it. nullptr with error set when it could not start.
    virtual std::unique_ptr<Process> startProcess(const std::vector<std::string>& argv, SysError& error) = 0;
    /// Starts argv[0] with the given arguments and administrator rights,
    /// once the system has asked the person for them: through pkexec on
    /// POSIX (the process to wait for is pkexec, which ends with 126 when the
    /// person dismissed its prompt and 127 when not authorised), through the
    /// "runas" request on Windows (answered before this returns; the process
    /// is the program itself). nullptr with error set when it could not
    /// start: errCancelled when the person refused. By default none can.
    virtual std::unique_ptr<Process> startElevated(const std::vector<std::string>& argv, SysError& error);

    // --- handing items over to a copy that runs already -----------------------
    /// Takes the items a later copy handed over: the bytes of its argv
    /// (POSIX), UTF-8 (Windows). Called on a thread of the channel's own, one
    /// hand-over at a time.
    using HandOverReceiver = std::function<void(std::vector<std::string> items)>;
    /// Claims the channel `name` for this process until the lease ends: what
    /// any later handOver(name) sends then reaches receive. Only processes of
    /// the same user (on Windows, of the same user and logon session) reach
    /// it. nullptr with errExists when another process holds the channel;
    /// errNotSupported by default.
    virtual std::unique_ptr<Lease> claimHandOver(const std::string& name, HandOverReceiver receive, SysError& error);
    /// Hands items over to the process that holds the channel `name` and
    /// returns once it took them: 0; errNotFound when no process holds it;
    /// errAccessDenied when the holder is another user's; another error when
    /// the holder did not confirm. errNotSupported by default.
    virtual SysError handOver(const std::string& name, const std::vector<std::string>& items);
};

/// The program's own arguments, its terminal and the requests to stop it.
class Console
{
  public:
    virtual ~Console() = default;

    // --- the terminal and stop requests --------------------------------------
    /// The program's arguments, argv[0] included: the bytes given where the
    /// system's arguments are bytes (POSIX), UTF-8 where they are wide
    /// (Windows, whose narrow argv loses what the code page cannot hold).
    virtual std::vector<std::string> commandLineArguments(int argc, char** argv)
    {
        return std::vector<std::string>(argv, argv + argc);
    }
    /// True when the error output is a terminal.
    virtual bool errorOutputIsTerminal() = 0;
    /// Columns of the terminal of the error output; 0 when unknown.
    virtual int errorOutputColumns() = 0;
    /// Until the lease ends, the requests to stop the program (Ctrl-C,
    /// SIGTERM, SIGHUP; a closed console on Windows) are caught: the first is
    /// remembered for caughtStopSignal(), a second ends the process at once,
    /// as that request would have without us. Starting resets the memory.
    virtual std::unique_ptr<Lease> catchStopSignals() = 0;
    /// The request caught since catchStopSignals began, also after its lease
    /// ended: 0 when none, else its signal number (128 + it is the exit status
    /// a shell shows for a program it ended).
    virtual int caughtStopSignal() = 0;
};

/// Facts about the running system: time, rights, version.
class SystemInfo
{
  public:
    virtual ~SystemInfo() = default;

    // --- system facts -------------------------------------------------------
    virtual LocalDateTime localNow() = 0;
    /// Local date-time <-> file time, in the user's time zone.
    virtual SysResult<FileTime> localToFileTime(const LocalDateTime& local) = 0;
    virtual LocalDateTime fileTimeToLocal(FileTime time) = 0;
    /// True when the process runs with administrator (root) rights.
    virtual bool isElevated() = 0;
    /// The version of the running system.
    virtual OsVersion osVersion() { return {}; }
    /// The name of this computer, UTF-8; empty when it cannot be told.
    virtual std::string hostName() { return {}; }
    /// The name of the user the program runs as (its effective user), UTF-8;
    /// empty when it cannot be told.
    virtual std::string userName() { return {}; }
    /// The running system in a few words ("Linux 6.1.0-18-amd64 x86_64",
    /// "Windows 10.0.19045"), UTF-8; empty when it cannot be told.
    virtual std::string systemName() { return {}; }

    // --- where programs keep their settings -----------------------------------
    /// The folder in which the person's programs keep their settings, each in
    /// a folder of its own: $XDG_CONFIG_HOME when absolute, else ~/.config
    /// (POSIX); %APPDATA% (Windows). errNotSupported by default.
    virtual SysResult<Path> userConfigFolder();
    /// True where a program whose own folder can be written keeps its
    /// settings there (Windows, where a program unpacked anywhere is a
    /// portable copy); false where programs lie in the system's folders and
    /// keep settings in userConfigFolder (POSIX: /usr/bin is no place for
    /// them, even for root).
    virtual bool settingsBesideWritableProgram() { return false; }
    /// True when folder lies in the system's folder for installed programs
    /// (Program Files): a program installed there keeps its settings in
    /// userConfigFolder, whatever its rights. False by default.
    virtual bool isInstalledProgramFolder(const Path& folder)
    {
        (void)folder;
        return false;
    }
    /// True where a graphical program always finds the desktop it runs on
    /// (Windows); false where the environment names the display server to
    /// use (POSIX: DISPLAY, WAYLAND_DISPLAY), which may be missing.
    virtual bool desktopAlwaysPresent() { return false; }
};

/// A whole backend: every facet of one system, and its registry. Only the
/// place that puts a program together (its main, a test's fixture) holds it;
/// each part of the engine is handed the facets it uses.
class Platform : public virtual FilesByPath,
                 public virtual Volumes,
                 public virtual Processes,
                 public virtual Console,
                 public virtual SystemInfo
{
  public:
    ~Platform() override = default;

    // --- registry -----------------------------------------------------------
    /// The system registry (Registry.h); nativeRegistry() unless a test
    /// double puts its own in place. Where the system has none, it says so.
    virtual Registry& registry();
};

/// A Folder built from a platform's path calls (folder path / name): for
/// backends and test doubles that have no folder handles of their own. It
/// gives none of the guarantees of a real folder handle beyond the calls'.
class PathFolder : public Folder
{
  public:
    PathFolder(FilesByPath& files, Volumes& volumes, Path path)
        : m_files(files), m_volumes(volumes), m_path(std::move(path))
    {
    }
    const Path& path() const override { return m_path; }
    bool byPath() const override { return true; }
    SysResult<ItemInfo> info(const Path& name) override;
    SysResult<std::vector<DirEntry>> list() override;
    std::unique_ptr<Folder> openFolder(const Path& name, SysError& error) override;
    std::unique_ptr<FileHandle> openForOverwrite(const Path& name, SysError& error) override;
    SysError rename(const Path& from, const Path& to) override;
    SysError deleteFile(const Path& name) override;
    SysError removeDirectory(const Path& name) override;
    SysError setAttributes(const Path& name, std::uint32_t attrs) override;
    bool exists(const Path& name) override;
    bool fileExists(const Path& name) override;
    bool isInUse(const Path& name) override;
    void sync() override;
    SysError createNewFile(const Path& name) override;
    SysResult<std::int64_t> freeBytes() override;
    SysResult<std::string> fileSystemType() override;
    SysError setExtendedAttribute(const std::string& name, std::string_view value) override;
    SysError removeExtendedAttribute(const std::string& name) override;
    SysError checkpointJournal(bool zeroOut) override;

  private:
    Path child(const Path& name) const { return name.empty() ? m_path : m_path / name; }
    FilesByPath& m_files;
    Volumes& m_volumes;
    Path m_path;
};

/// The backend in use (the native one unless a test replaced it).
Platform& current();
/// Replaces the backend for this process; nullptr restores the native one.
/// The caller keeps ownership.
void setCurrent(Platform* platform);
/// The native backend of this build.
Platform& native();

} // namespace platform
