// The POSIX (Linux) backend of the platform interface.
//
// Every path goes to the kernel as the bytes std::filesystem::path holds, so a
// name that is not valid UTF-8 is handled like any other. No call here follows
// a symbolic link in the last component of a path the caller names: items are
// examined with lstat and opened with O_NOFOLLOW, because the program must
// destroy a link itself and never the data it points to.

#include "platform/Platform.h"
#include "platform/posix/PosixHandOver.h"
#include "platform/posix/PosixJournal.h"
#include "platform/posix/PosixStorage.h"
#include "platform/posix/PosixSys.h"

#include <libmount/libmount.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform
{

std::string errorText(SysError error)
{
    return std::error_code(error, std::generic_category()).message();
}

SysError errNotFound()
{
    return ENOENT;
}
SysError errAccessDenied()
{
    return EACCES;
}
SysError errInUse()
{
    return EBUSY;
}
SysError errExists()
{
    return EEXIST;
}
SysError errNoSpace()
{
    return ENOSPC;
}

SysError errQuotaExceeded()
{
    return EDQUOT;
}
SysError errNotSupported()
{
    return ENOTSUP;
}
SysError errInvalid()
{
    return EINVAL;
}
SysError errMountPoint()
{
    return EXDEV;
}
SysError errCancelled()
{
    return ECANCELED;
}

namespace
{

using posix::blockDeviceSize;
using posix::Fd;
using posix::readSysValue;
using posix::sysBlockFolder;
using posix::sysDiskFolder;

constexpr std::int64_t kNsPerSecond = 1000000000;

timespec toTimespec(FileTime time)
{
    // Floor division so times before 1970 keep a nanosecond part in [0, 1e9).
    std::int64_t sec = time.nsSinceEpoch / kNsPerSecond;
    std::int64_t ns = time.nsSinceEpoch % kNsPerSecond;
    if (ns < 0) {
        ns += kNsPerSecond;
        --sec;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(ns);
    return ts;
}

FileTime fromTimespec(const timespec& ts)
{
    return FileTime{static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + static_cast<std::int64_t>(ts.tv_nsec)};
}

std::uint32_t attributesOf(const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) {
        return attrLink;
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        return attrDevice;
    }
    std::uint32_t attrs = 0;
    if (S_ISDIR(st.st_mode)) {
        attrs |= attrDirectory;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        attrs |= attrReadOnly;
    }
    return attrs == 0 ? static_cast<std::uint32_t>(attrNormal) : attrs;
}

/// The path without trailing slashes ("/" stays "/"), so that O_NOFOLLOW
/// applies to the last name: "link/" would otherwise be resolved.
std::string withoutTrailingSlashes(const Path& path)
{
    std::string s = path.native();
    while (s.size() > 1 && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

/// Where no lease can be taken (FUSE and NFS refuse leases with EINVAL; a
/// file another user owns gives EACCES without CAP_LEASE; leases can be
/// switched off), the probe cannot tell and is skipped.
enum class LeaseProbe
{
    Free,
    InUse,
    Unknown,
};

/// Asks for a write lease, which the kernel grants only when no other open
/// descriptor of the file exists, and gives it back at once.
LeaseProbe probeWithLease(int fd)
{
    // A lease holder is signalled when someone else opens the file; SIGIO,
    // the default, would end the process. SIGURG is ignored unless handled.
    ::fcntl(fd, F_SETSIG, SIGURG);
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        const int e = errno;
        return (e == EAGAIN || e == EBUSY) ? LeaseProbe::InUse : LeaseProbe::Unknown;
    }
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return LeaseProbe::Free;
}

/// statfs f_type of every FUSE file system.
constexpr long kFuseSuperMagic = 0x65735546;

/// Allocation unit of the file system kind describes; st is the item's own
/// status (asked for only on FUSE).
SysResult<std::uint32_t> clusterSizeFrom(const struct statfs& kind, int fd, const struct stat* st)
{
    // The fragment size, as statvfs reports it (the block size where the
    // file system gives none).
    unsigned long cluster = static_cast<unsigned long>(kind.f_frsize != 0 ? kind.f_frsize : kind.f_bsize);
    // A FUSE driver may count space in units smaller than its clusters
    // (fusefat: 1 KiB units, 2 KiB clusters on a small FAT16 drive); the
    // block size it gives for I/O is then the cluster. Overwriting up to a
    // unit instead would leave the rest of a file's last cluster as it was.
    if (kind.f_type == kFuseSuperMagic) {
        struct stat own
        {
        };
        if (st == nullptr && ::fstat(fd, &own) == 0) {
            st = &own;
        }
        if (st != nullptr && st->st_blksize > 0 && static_cast<unsigned long>(st->st_blksize) > cluster) {
            cluster = static_cast<unsigned long>(st->st_blksize);
        }
    }
    if (cluster == 0 || cluster > std::numeric_limits<std::uint32_t>::max()) {
        return {0, EINVAL};
    }
    return {static_cast<std::uint32_t>(cluster), 0};
}

/// Allocation unit of the file system holding an open item.
SysResult<std::uint32_t> clusterSizeOf(int fd)
{
    struct statfs kind
    {
    };
    if (::fstatfs(fd, &kind) != 0) {
        return {0, errno};
    }
    return clusterSizeFrom(kind, fd, nullptr);
}

/// File systems that write every change to fresh blocks, so an overwrite
/// leaves the old data where it was (until the blocks happen to be reused).
bool isCopyOnWriteFileSystem(unsigned long type)
{
    constexpr unsigned long kBtrfs = 0x9123683E;
    constexpr unsigned long kZfs = 0x2FC12FC1;
    constexpr unsigned long kBcachefs = 0xCA451A4E;
    constexpr unsigned long kNilfs = 0x3434;
    constexpr unsigned long kF2fs = 0xF2F52010;
    return type == kBtrfs || type == kZfs || type == kBcachefs || type == kNilfs || type == kF2fs;
}

/// Hands the extents of the open file's bytes below end to onExtent, in
/// order, with the file written out first so data still in the page cache
/// has its extents; onExtent returns false to stop. The error of the
/// extent-map request (file systems without one, FUSE among them, give
/// EOPNOTSUPP, ENOTTY or EINVAL); 0 when walked to the end or stopped.
int forEachExtent(int fd, std::uint64_t end, const std::function<bool(const fiemap_extent&)>& onExtent)
{
    constexpr std::uint32_t kBatch = 128;
    std::vector<std::uint64_t> buffer((sizeof(fiemap) + kBatch * sizeof(fiemap_extent)) / sizeof(std::uint64_t) + 1);
    std::uint64_t start = 0;
    while (start < end) {
        std::memset(buffer.data(), 0, buffer.size() * sizeof(std::uint64_t));
        auto* map = reinterpret_cast<fiemap*>(buffer.data());
        map->fm_start = start;
        map->fm_length = end - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = kBatch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            return errno;
        }
        if (map->fm_mapped_extents == 0) {
            return 0;
        }
        bool last = false;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            if (!onExtent(map->fm_extents[i])) {
                return 0;
            }
            last = last || (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_LAST) != 0;
        }
        const fiemap_extent& final = map->fm_extents[map->fm_mapped_extents - 1];
        const std::uint64_t next = final.fe_logical + final.fe_length;
        if (last || next <= start) {
            return 0;
        }
        start = next;
    }
    return 0;
}

/// True for the errors of a file system that keeps no extent map.
bool noExtentMap(int error)
{
    return error == EOPNOTSUPP || error == ENOTTY || error == EINVAL;
}

/// Whether new data written to the open item lands where its old data lies;
/// kind describes its file system and st is its current status.
SysResult<bool> writesInPlaceOf(int fd, const struct statfs& kind, const struct stat& st)
{
    if (isCopyOnWriteFileSystem(static_cast<unsigned long>(kind.f_type))) {
        return {false, 0};
    }
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        return {true, 0};
    }
    // The extent map says where each piece of the file lies. Data shared
    // with another file (a reflink copy), kept inside the file system's own
    // records (inline, a packed tail) or stored compressed or encoded is not
    // overwritten where it lies: the file system writes the new data
    // elsewhere and frees or keeps the old.
    constexpr std::uint32_t kOutOfPlace =
        FIEMAP_EXTENT_SHARED | FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL | FIEMAP_EXTENT_ENCODED;
    bool inPlace = true;
    const int error = forEachExtent(fd, FIEMAP_MAX_OFFSET, [&](const fiemap_extent& extent) {
        inPlace = (extent.fe_flags & kOutOfPlace) == 0;
        return inPlace;
    });
    // Without an extent map (FUSE drivers and some others), the file systems
    // served (FAT, exFAT, NTFS) write data in place.
    if (error != 0) {
        return noExtentMap(error) ? SysResult<bool>{true, 0} : SysResult<bool>{false, error};
    }
    return {inPlace, 0};
}

/// The runs of the open file's first size bytes that hold data: from the
/// extent map, where unwritten (preallocated) extents read as zeros and hold
/// nothing of the file; where the file system has no extent map (FUSE), from
/// SEEK_DATA and SEEK_HOLE.
SysResult<std::vector<FileHandle::Range>> dataRangesOf(int fd, std::uint64_t size)
{
    std::vector<FileHandle::Range> ranges;
    const auto add = [&](std::uint64_t offset, std::uint64_t length) {
        if (offset >= size || length == 0) {
            return;
        }
        length = std::min(length, size - offset);
        if (!ranges.empty() && ranges.back().offset + ranges.back().length >= offset) {
            const std::uint64_t end = std::max(ranges.back().offset + ranges.back().length, offset + length);
            ranges.back().length = end - ranges.back().offset;
        } else {
            ranges.push_back({offset, length});
        }
    };
    if (size == 0) {
        return {ranges, 0};
    }
    // Unwritten (preallocated) extents read as zeros: nothing of the file.
    const int error = forEachExtent(fd, size, [&](const fiemap_extent& extent) {
        if ((extent.fe_flags & FIEMAP_EXTENT_UNWRITTEN) == 0) {
            add(extent.fe_logical, extent.fe_length);
        }
        return true;
    });
    if (error != 0 && !noExtentMap(error)) {
        return {{}, error};
    }
    const bool mapped = error == 0;
    if (mapped) {
        return {ranges, 0};
    }
    // lseek answers for every file system: one without holes of its own
    // reports the whole file as data.
    off_t at = 0;
    while (static_cast<std::uint64_t>(at) < size) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                break; // nothing but a hole up to the end
            }
            return {{}, errno};
        }
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) {
            return {{}, errno};
        }
        if (hole <= data) {
            hole = static_cast<off_t>(size);
        }
        add(static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole - data));
        at = hole;
    }
    return {ranges, 0};
}

/// Bytes the open file takes on the disk beyond the extents of its data;
/// -1 when it cannot be told.
std::int64_t allocatedBeyondData(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        return -1;
    }
    std::uint64_t extents = 0;
    if (forEachExtent(fd, FIEMAP_MAX_OFFSET, [&](const fiemap_extent& extent) {
            extents += extent.fe_length;
            return true;
        }) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(st.st_blocks) * 512u) -
           static_cast<std::int64_t>(extents);
}

/// Namespaces of extended attributes whose values hold what users put
/// there; "security." (labels) and "system." (access lists) do not, and go
/// with the file. "trusted." is listed only to the administrator.
bool holdsUserData(const std::string& name)
{
    return name.rfind("user.", 0) == 0 || name.rfind("trusted.", 0) == 0;
}

/// The names of the open file's extended attributes, each ended by a zero
/// byte; none where the file system keeps no such attributes.
SysResult<std::string> attributeNamesOf(int fd)
{
    std::string names;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t length = ::flistxattr(fd, nullptr, 0);
        if (length < 0) {
            return {{}, (errno == ENOTSUP || errno == ENOSYS) ? 0 : errno};
        }
        names.assign(static_cast<std::size_t>(length), '\0');
        const ssize_t got = length == 0 ? 0 : ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return {names, 0};
        }
        if (errno != ERANGE) {
            return {{}, errno};
        }
        names.clear();
    }
    return {{}, 0}; // the list kept growing while it was read
}

/// The extended attributes of an open file as ext4 lays them out: the
/// values that hold user data, every value's stored size and the bytes of
/// the entries that name them.
struct AttributeLayout
{
    std::vector<FileHandle::NamedValue> values;
    std::vector<std::uint64_t> sizes; // every attribute's value, as ext4 stores it
    std::uint64_t entries = 0;        // and the entries that name them
};

/// Reads the size of every attribute in names (as attributeNamesOf gives
/// them); an attribute removed meanwhile is left out.
SysResult<AttributeLayout> attributeLayoutOf(int fd, const std::string& names)
{
    SysResult<AttributeLayout> layout;
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = names.find('\0', at);
        const std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? names.size() : end + 1;
        if (name.empty()) {
            continue;
        }
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) {
                continue; // removed meanwhile
            }
            if (holdsUserData(name)) {
                return {{}, errno};
            }
            continue;
        }
        layout.value.sizes.push_back((static_cast<std::uint64_t>(size) + 3) / 4 * 4);
        layout.value.entries += (16 + name.size() + 3) / 4 * 4;
        if (holdsUserData(name)) {
            layout.value.values.push_back({name, static_cast<std::uint64_t>(size), true});
        }
    }
    return layout;
}

/// ext4 writes a changed value over the old one inside the inode or the
/// file's attribute block. A value too large for that block, or one that
/// did not fit beside the others, lives in an inode of its own (the
/// ea_inode feature), and each new value gets a new one: the old one's
/// blocks are freed as they are.
void markExt4Values(int fd, std::uint64_t block, AttributeLayout& layout)
{
    const std::uint64_t largest = block > 56 ? block - 56 : 0; // what one block takes beside its header
    std::uint64_t stored = layout.entries;
    for (const std::uint64_t size : layout.sizes) {
        stored += size <= largest ? size : 0;
    }
    // When the small values together do not fit in one block, some of
    // them may have been put in inodes of their own as well.
    const bool fits = stored <= (block > 36 ? block - 36 : 0);
    // The file's blocks are its data, its extent tree, its attribute
    // block and the values in inodes of their own: with no block beyond
    // its data, every value lies in the inode itself.
    const bool inInode = allocatedBeyondData(fd) == 0;
    for (auto& value : layout.values) {
        value.inPlace = fits && (value.size + 3) / 4 * 4 <= largest;
        value.inItsRecord = inInode;
    }
}

/// The open file's extended attributes that hold user data, with their sizes.
/// kind (null when unknown) tells whether a new value lands where the old
/// one lies.
SysResult<std::vector<FileHandle::NamedValue>> namedValuesOf(int fd, const struct statfs* kind)
{
    const SysResult<std::string> names = attributeNamesOf(fd);
    if (!names.ok()) {
        return {{}, names.error};
    }
    SysResult<AttributeLayout> layout = attributeLayoutOf(fd, names.value);
    if (!layout.ok()) {
        return {{}, layout.error};
    }
    constexpr unsigned long kExt4 = 0xEF53;
    constexpr unsigned long kTmpfs = 0x01021994;
    const unsigned long type = kind ? static_cast<unsigned long>(kind->f_type) : 0;
    if (type == kExt4) {
        markExt4Values(fd, static_cast<std::uint64_t>(kind->f_bsize), layout.value);
    } else if (type != kTmpfs) {
        // ntfs-3g (FUSE) empties a named stream and writes the new value to
        // newly allocated clusters; other file systems (XFS, btrfs, ...) may
        // as well write a new value to new blocks before they free the old
        // ones. Nothing says otherwise.
        for (auto& value : layout.value.values) {
            value.inPlace = false;
        }
    }
    return {layout.value.values, 0};
}

/// An extended attribute of an open file, overwritten through a handle: each
/// write puts the value, the new bytes at their place and zeros where no
/// pass has written yet (never the old bytes), and writes it to the disk.
class PosixAttributeHandle : public FileHandle
{
  public:
    PosixAttributeHandle(int fd, std::string name, std::size_t size, bool inPlace)
        : m_fd(fd), m_name(std::move(name)), m_value(size, '\0'), m_inPlace(inPlace)
    {
    }
    SysResult<std::int64_t> size() override { return {static_cast<std::int64_t>(m_value.size()), 0}; }
    SysError seek(std::uint64_t offset) override
    {
        if (offset > m_value.size()) {
            return EINVAL;
        }
        m_position = static_cast<std::size_t>(offset);
        return 0;
    }
    SysResult<std::size_t> write(const void* data, std::size_t length) override
    {
        const std::size_t n = std::min(length, m_value.size() - m_position);
        if (n == 0) {
            return {0, length == 0 ? 0 : EFBIG};
        }
        std::memcpy(m_value.data() + m_position, data, n);
        if (::fsetxattr(m_fd, m_name.c_str(), m_value.data(), m_value.size(), XATTR_REPLACE) != 0 ||
            ::fsync(m_fd) != 0) {
            return {0, errno};
        }
        m_position += n;
        return {n, 0};
    }
    SysError truncateHere() override { return ENOTSUP; }
    SysResult<FileTime> lastWriteTime() override { return {{}, ENOTSUP}; }
    SysError setTimes(FileTime, FileTime) override { return ENOTSUP; }
    SysResult<std::uint32_t> clusterSize() override { return {1, 0}; }
    SysResult<bool> writesInPlace() override { return {m_inPlace, 0}; }

  private:
    int m_fd; ///< the file's, which outlives this handle
    std::string m_name;
    std::string m_value;
    std::size_t m_position = 0;
    bool m_inPlace;
};

/// Reads an open item back from its medium through a second descriptor of
/// its own: opened with O_DIRECT, so the read bypasses the page cache, where
/// the file system allows it; else read through the cache after the item's
/// writes are on the disk and its cached pages dropped, so the kernel has to
/// fetch them from the disk again.
/// Alignment of a direct read's or write's buffer, offset and length: the
/// largest logical block size of common disks.
constexpr std::size_t kDirectAlign = 4096;

/// Memory aligned for direct I/O, kept and grown as needed.
class AlignedBuffer
{
  public:
    /// At least size bytes (a multiple of kDirectAlign); null when they
    /// cannot be had.
    unsigned char* ensure(std::size_t size)
    {
        if (size > m_size || !m_data) {
            m_data.reset(static_cast<unsigned char*>(std::aligned_alloc(kDirectAlign, size)));
            m_size = m_data ? size : 0;
        }
        return m_data.get();
    }

  private:
    struct Free
    {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> m_data;
    std::size_t m_size = 0;
};

class MediumReader
{
  public:
    explicit MediumReader(int writeFd) : m_writeFd(writeFd) {}

    SysResult<std::size_t> read(std::uint64_t offset, void* data, std::size_t length)
    {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return {0, EINVAL};
        }
        if (const SysError e = open(); e != 0) {
            return {0, e};
        }
        if (m_direct) {
            const SysResult<std::size_t> direct = readDirect(offset, static_cast<unsigned char*>(data), length);
            // A device or file system that asks for more alignment than ours
            // refuses the direct read as invalid: the cached way reads it.
            if (direct.error != EINVAL) {
                return direct;
            }
            if (const SysError e = reopenCached(); e != 0) {
                return {0, e};
            }
        }
        return readCached(offset, static_cast<unsigned char*>(data), length);
    }

  private:
    std::string selfPath() const { return "/proc/self/fd/" + std::to_string(m_writeFd); }

    SysError open()
    {
        if (m_fd.get() >= 0) {
            return 0;
        }
        // The write descriptor is write-only; the item is opened again for
        // reading through /proc, which reaches the very item it has open
        // even when its name has changed since.
        m_fd.reset(::open(selfPath().c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
        m_direct = m_fd.get() >= 0;
        if (!m_direct && errno == EINVAL) {
            return reopenCached();
        }
        return m_direct ? 0 : errno;
    }

    SysError reopenCached()
    {
        m_fd.reset(::open(selfPath().c_str(), O_RDONLY | O_CLOEXEC));
        m_direct = false;
        return m_fd.get() >= 0 ? 0 : errno;
    }

    /// A read of whole aligned blocks: into data where it is aligned, else
    /// into a buffer of our own, from which the bytes asked for are copied.
    SysResult<std::size_t> readDirect(std::uint64_t offset, unsigned char* data, std::size_t length)
    {
        if (reinterpret_cast<std::uintptr_t>(data) % kDirectAlign == 0 && offset % kDirectAlign == 0 &&
            length % kDirectAlign == 0) {
            return readFully(data, length, offset);
        }
        const std::uint64_t first = offset - offset % kDirectAlign;
        const std::size_t lead = static_cast<std::size_t>(offset - first);
        const std::size_t span = (lead + length + kDirectAlign - 1) / kDirectAlign * kDirectAlign;
        unsigned char* const bounce = m_bounce.ensure(span);
        if (!bounce) {
            return {0, ENOMEM};
        }
        const SysResult<std::size_t> got = readFully(bounce, span, first);
        if (!got.ok()) {
            return got;
        }
        const std::size_t n = got.value > lead ? std::min(got.value - lead, length) : 0;
        std::memcpy(data, bounce + lead, n);
        return {n, 0};
    }

    SysResult<std::size_t> readCached(std::uint64_t offset, unsigned char* data, std::size_t length)
    {
        // Clean pages are all DONTNEED drops: the item's writes go to the disk
        // first.
        if (::fdatasync(m_writeFd) != 0) {
            return {0, errno};
        }
        (void)::posix_fadvise(m_fd.get(), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
        return readFully(data, length, offset);
    }

    SysResult<std::size_t> readFully(unsigned char* data, std::size_t length, std::uint64_t offset)
    {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(m_fd.get(), data + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return {done, errno};
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return {done, 0};
    }

    int m_writeFd;
    Fd m_fd;
    bool m_direct = false;
    AlignedBuffer m_bounce;
};

/// Writes copies of a block past the page cache, through a second
/// descriptor of the item opened with O_DIRECT and O_DSYNC: a large pass then
/// goes to the disk at its own speed, each request on the disk before it
/// returns, as with the item's own descriptor. Only requests of whole aligned
/// blocks go this way; where the file system refuses direct writes,
/// available() turns false and the caller writes through its cache.
class DirectWriter
{
  public:
    explicit DirectWriter(int writeFd)
    {
        m_fd.reset(
            ::open(("/proc/self/fd/" + std::to_string(writeFd)).c_str(), O_WRONLY | O_DIRECT | O_DSYNC | O_CLOEXEC));
    }

    bool available() const { return m_fd.get() >= 0; }

    /// Whether a request of copies of length bytes at offset can go direct.
    static bool fits(std::uint64_t offset, std::size_t length)
    {
        return length > 0 && offset % kDirectAlign == 0 && length % kDirectAlign == 0;
    }

    /// Writes the copies at offset; EINVAL (and unavailable from then on)
    /// when the file system refuses the first of them.
    SysResult<std::size_t> write(std::uint64_t offset, const unsigned char* data, std::size_t length,
                                 std::size_t copies)
    {
        unsigned char* const block = m_block.ensure(length);
        if (!block) {
            return {0, ENOMEM};
        }
        // The pass block lies wherever its owner put it; direct I/O needs
        // it aligned.
        std::memcpy(block, data, length);
        const std::size_t total = length * copies;
        std::size_t done = 0;
        while (done < total) {
            iovec pieces[kCopiesPerRequest];
            const std::size_t count = std::min(kCopiesPerRequest, (total - done) / length);
            for (std::size_t k = 0; k < count; ++k) {
                pieces[k] = {block, length};
            }
            const ssize_t n = ::pwritev(m_fd.get(), pieces, static_cast<int>(count), static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EINVAL && done == 0) {
                m_fd.reset();
                return {0, EINVAL};
            }
            if (n <= 0 || static_cast<std::size_t>(n) % length != 0) {
                // A short or failed write: what reached the item counts, the
                // caller's next write tells why.
                return {done + static_cast<std::size_t>(std::max<ssize_t>(n, 0)),
                        done > 0 || n > 0 ? 0 : (n < 0 ? errno : ENOSPC)};
            }
            done += static_cast<std::size_t>(n);
        }
        return {done, 0};
    }

    static constexpr std::size_t kCopiesPerRequest = 64;

  private:
    Fd m_fd;
    AlignedBuffer m_block;
};

class PosixFileHandle : public FileHandle
{
  public:
    /// opened is the item's status as it was opened; until the first write
    /// or truncation it answers for the item, saving a system call per
    /// question on each of many small files.
    PosixFileHandle(int fd, bool blockDevice, const struct stat& opened)
        : m_fd(fd), m_blockDevice(blockDevice), m_opened(opened)
    {
    }

    SysResult<std::int64_t> size() override
    {
        if (m_blockDevice) {
            return blockDeviceSize(m_fd.get());
        }
        struct stat st
        {
        };
        if (const SysError e = status(st); e != 0) {
            return {0, e};
        }
        return {static_cast<std::int64_t>(st.st_size), 0};
    }

    SysError seek(std::uint64_t offset) override
    {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return EINVAL;
        }
        if (::lseek(m_fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
            return errno;
        }
        return 0;
    }

    SysResult<std::size_t> write(const void* data, std::size_t length) override
    {
        // Keep writing until all is written or the kernel refuses more: a
        // short write is normally the last room on the volume, and the next
        // call tells why. An error after some bytes is reported as the short
        // count, so the caller learns how much reached the file.
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_openedCurrent = false;
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(m_fd.get(), bytes + done, length - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (done > 0) {
                    return {done, 0};
                }
                return {0, errno};
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (done == 0 && length > 0) {
            return {0, ENOSPC};
        }
        return {done, 0};
    }

    SysResult<std::size_t> writeCopies(const void* data, std::size_t length, std::size_t copies) override
    {
        if (length == 0 || copies == 0) {
            return {0, 0};
        }
        m_openedCurrent = false;
        const off_t at = ::lseek(m_fd.get(), 0, SEEK_CUR);
        if (at < 0) {
            return {0, errno};
        }
        const auto offset = static_cast<std::uint64_t>(at);
        if (DirectWriter::fits(offset, length)) {
            if (!m_directTried) {
                // Not through FUSE: a driver there (fusefat) was seen to lose
                // a cached write that followed direct ones on the same file,
                // which only the read-back showed.
                m_directTried = true;
                const struct statfs* kind = m_blockDevice ? nullptr : fileSystem();
                if (m_blockDevice || (kind != nullptr && kind->f_type != kFuseSuperMagic)) {
                    m_directWriter = std::make_unique<DirectWriter>(m_fd.get());
                }
            }
            if (m_directWriter && m_directWriter->available()) {
                const SysResult<std::size_t> direct =
                    m_directWriter->write(offset, static_cast<const unsigned char*>(data), length, copies);
                if (direct.error != EINVAL || direct.value != 0) {
                    (void)::lseek(m_fd.get(), static_cast<off_t>(offset + direct.value), SEEK_SET);
                    return direct;
                }
            }
        }
        return writeCopiesCached(static_cast<const unsigned char*>(data), length, copies);
    }

    SysError truncateHere() override
    {
        const off_t pos = ::lseek(m_fd.get(), 0, SEEK_CUR);
        if (pos < 0) {
            return errno;
        }
        m_openedCurrent = false;
        if (::ftruncate(m_fd.get(), pos) != 0) {
            return errno;
        }
        return 0;
    }

    SysResult<FileTime> lastWriteTime() override
    {
        struct stat st
        {
        };
        if (::fstat(m_fd.get(), &st) != 0) {
            return {{}, errno};
        }
        return {fromTimespec(st.st_mtim), 0};
    }

    SysError setTimes(FileTime access, FileTime modification) override
    {
        const timespec times[2] = {toTimespec(access), toTimespec(modification)};
        if (::futimens(m_fd.get(), times) != 0) {
            return errno;
        }
        return 0;
    }

    SysResult<std::uint32_t> clusterSize() override
    {
        const struct statfs* kind = fileSystem();
        if (kind == nullptr) {
            return {0, errno};
        }
        return clusterSizeFrom(*kind, m_fd.get(), m_openedCurrent ? &m_opened : nullptr);
    }

    SysResult<bool> writesInPlace() override
    {
        if (m_blockDevice) {
            return {true, 0};
        }
        const struct statfs* kind = fileSystem();
        if (kind == nullptr) {
            return {false, errno};
        }
        struct stat st
        {
        };
        if (const SysError e = status(st); e != 0) {
            return {false, e};
        }
        return writesInPlaceOf(m_fd.get(), *kind, st);
    }

    SysResult<std::vector<Range>> dataRanges() override
    {
        if (m_blockDevice) {
            return FileHandle::dataRanges();
        }
        struct stat st
        {
        };
        if (const SysError e = status(st); e != 0) {
            return {{}, e};
        }
        return dataRangesOf(m_fd.get(), static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)));
    }

    SysResult<std::vector<NamedValue>> namedValues() override
    {
        if (m_blockDevice) {
            return {};
        }
        const struct statfs* kind = fileSystem();
        return namedValuesOf(m_fd.get(), kind);
    }

    std::unique_ptr<FileHandle> openNamedValue(const std::string& name, SysError& error) override;

    SysResult<std::size_t> readFromMedium(std::uint64_t offset, void* data, std::size_t length) override
    {
        if (!m_reader) {
            m_reader = std::make_unique<MediumReader>(m_fd.get());
        }
        return m_reader->read(offset, data, length);
    }

    SysError removeNamedValue(const std::string& name) override
    {
        return ::fremovexattr(m_fd.get(), name.c_str()) == 0 ? 0 : errno;
    }

  private:
    /// Copies of a block handed to one writev (well below IOV_MAX).
    static constexpr std::size_t kCopiesPerRequest = DirectWriter::kCopiesPerRequest;

    /// writeCopies through the page cache: one writev hands the kernel all
    /// copies at once, and with O_DSYNC it then waits for the disk once for
    /// all of them. As with write, an error after some bytes is reported as
    /// the short count.
    SysResult<std::size_t> writeCopiesCached(const unsigned char* bytes, std::size_t length, std::size_t copies)
    {
        const std::size_t total = length * copies;
        std::size_t done = 0;
        while (done < total) {
            iovec pieces[kCopiesPerRequest];
            int count = 0;
            for (std::size_t at = done; at < total && count < static_cast<int>(kCopiesPerRequest); ++count) {
                const std::size_t into = at % length;
                pieces[count].iov_base = const_cast<unsigned char*>(bytes + into);
                pieces[count].iov_len = length - into;
                at += length - into;
            }
            const ssize_t n = ::writev(m_fd.get(), pieces, count);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return done > 0 ? SysResult<std::size_t>{done, 0} : SysResult<std::size_t>{0, n < 0 ? errno : ENOSPC};
            }
            done += static_cast<std::size_t>(n);
        }
        return {done, 0};
    }

    /// The item's status: the one from opening while it still holds.
    SysError status(struct stat& st) const
    {
        if (m_openedCurrent) {
            st = m_opened;
            return 0;
        }
        return ::fstat(m_fd.get(), &st) == 0 ? 0 : errno;
    }

    /// The item's file system, asked once per handle; null (errno set) when
    /// it cannot be asked.
    const struct statfs* fileSystem()
    {
        if (!m_fileSystemKnown) {
            if (::fstatfs(m_fd.get(), &m_fileSystem) != 0) {
                return nullptr;
            }
            m_fileSystemKnown = true;
        }
        return &m_fileSystem;
    }

    Fd m_fd;
    bool m_blockDevice;
    struct stat m_opened;
    bool m_openedCurrent = true;
    struct statfs m_fileSystem
    {
    };
    bool m_fileSystemKnown = false;
    std::unique_ptr<MediumReader> m_reader;       ///< made at the first read back
    std::unique_ptr<DirectWriter> m_directWriter; ///< made at the first request of copies
    bool m_directTried = false;
};

std::unique_ptr<FileHandle> PosixFileHandle::openNamedValue(const std::string& name, SysError& error)
{
    if (m_blockDevice) {
        error = ENOTSUP;
        return nullptr;
    }
    const SysResult<std::vector<NamedValue>> values = namedValues();
    if (!values.ok()) {
        error = values.error;
        return nullptr;
    }
    for (const NamedValue& value : values.value) {
        if (value.name == name) {
            error = 0;
            return std::make_unique<PosixAttributeHandle>(m_fd.get(), name, static_cast<std::size_t>(value.size),
                                                          value.inPlace);
        }
    }
    error = ENODATA;
    return nullptr;
}

/// value without the blanks around it (sysfs pads a model with spaces).
std::string trimmed(const std::string& value)
{
    const auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

/// A property udev recorded for a block device ("ID_SERIAL_SHORT"), from its
/// database in /run/udev/data ("E:NAME=value" lines); empty when it has none.
std::string udevProperty(const std::string& majorMinor, const std::string& name)
{
    std::ifstream in("/run/udev/data/b" + majorMinor);
    const std::string prefix = "E:" + name + "=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return trimmed(line.substr(prefix.size()));
        }
    }
    return {};
}

/// The serial number in a SCSI disk's unit serial number page (VPD page
/// 0x80: a four-byte header, then the number in ASCII); empty without one.
std::string vpdSerial(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (page.size() <= 4 || static_cast<unsigned char>(page[1]) != 0x80) {
        return {};
    }
    const std::size_t length =
        (static_cast<std::size_t>(static_cast<unsigned char>(page[2])) << 8) | static_cast<unsigned char>(page[3]);
    return trimmed(page.substr(4, length));
}

/// The model and serial of the disk whose folder in /sys is disk: the
/// kernel's own files (ATA and SCSI disks have a model and the serial page,
/// NVMe drives a model and serial, virtio disks a serial), else what udev
/// read from the disk; empty where none says (a loop device).
void readDiskIdentity(const std::string& disk, Volumes::DiskFacts& facts)
{
    const std::string majorMinor = trimmed(readSysValue(disk + "/dev"));
    facts.model = trimmed(readSysValue(disk + "/device/model"));
    facts.serial = trimmed(readSysValue(disk + "/device/serial"));
    if (facts.serial.empty()) {
        facts.serial = trimmed(readSysValue(disk + "/serial"));
    }
    if (facts.serial.empty()) {
        facts.serial = vpdSerial(disk + "/device/vpd_pg80");
    }
    if (facts.model.empty() && !majorMinor.empty()) {
        facts.model = udevProperty(majorMinor, "ID_MODEL");
    }
    if (facts.serial.empty() && !majorMinor.empty()) {
        facts.serial = udevProperty(majorMinor, "ID_SERIAL_SHORT");
    }
}

std::uint64_t callerFreeBytes(const struct statvfs& vfs)
{
    // Root may use the blocks reserved for it, so it gets them counted.
    const std::uint64_t blocks = ::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
    return blocks * static_cast<std::uint64_t>(vfs.f_frsize);
}

/// Sets ext4's reserved clusters to 0 while it lives and puts the old value
/// back when it ends (the kernel also restores it at the next mount, should
/// the process be killed).
class Ext4ReserveLease : public Lease
{
  public:
    Ext4ReserveLease(Path setting, Path folder) : m_setting(std::move(setting)), m_folder(std::move(folder))
    {
        std::ifstream in(m_setting);
        if ((in >> m_oldValue) && m_oldValue != "0") {
            m_active = write("0");
        }
    }
    ~Ext4ReserveLease() override
    {
        if (m_active) {
            // The blocks ext4 borrowed while the drive was filled (the extent
            // trees of large temporary files, the folder's own blocks) were
            // written to the journal only. Freed again before the journal is
            // written out, they would never be written in place and keep the
            // deleted data they held, so the journal goes out while they are
            // still in use.
            (void)posix::checkpointJournal(m_folder, false);
            write(m_oldValue);
        }
    }
    Ext4ReserveLease(const Ext4ReserveLease&) = delete;
    Ext4ReserveLease& operator=(const Ext4ReserveLease&) = delete;
    bool active() const { return m_active; }

  private:
    bool write(const std::string& value) const
    {
        std::ofstream out(m_setting);
        out << value << '\n';
        out.flush();
        return static_cast<bool>(out);
    }

    Path m_setting;
    Path m_folder;
    std::string m_oldValue;
    bool m_active = false;
};

/// Descriptors held with flock for as long as the lease lives; the kernel
/// drops the locks with them, also when the process is killed.
class FlockLease : public Lease
{
  public:
    void hold(int fd) { m_fds.emplace_back(std::make_unique<Fd>(fd)); }
    bool empty() const { return m_fds.empty(); }

  private:
    std::vector<std::unique_ptr<Fd>> m_fds;
};

/// Takes flock(LOCK_EX) on fd without waiting: 0, errInUse while another open
/// of the same file holds a lock on it, or the error.
SysError flockNow(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return 0;
    }
    return errno == EWOULDBLOCK ? EBUSY : errno;
}

/// Opens (making it when missing) the lock file of the file system dev in the
/// system's folder for lock files, which every user may write to. Only read
/// access is asked for, all flock needs, and the file is left readable for
/// all, so that a run of any user can open the file that another user's run
/// made. -1 with errno set when it cannot be had.
int openSharedLockFile(dev_t dev)
{
    const std::string path =
        "/run/lock/tarvolin-free-" + std::to_string(major(dev)) + "-" + std::to_string(minor(dev)) + ".lock";
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_NOFOLLOW: a link planted under that name is refused, never followed.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT) {
            if (fd >= 0) {
                struct stat st
                {
                };
                if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                    ::close(fd);
                    errno = EINVAL;
                    return -1;
                }
            }
            return fd;
        }
        const int made = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (made >= 0) {
            (void)::fchmod(made, 0644); // whatever the umask took away
            return made;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EBUSY;
    return -1;
}

/// The item's own status, links not followed; an empty name is dir itself.
int statAt(int dir, const char* name, struct stat& st)
{
    return *name == '\0' ? ::fstat(dir, &st) : ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW);
}

/// Whether the item is the root of a mount, and the mount it was reached
/// through: the device number alone does not tell a bind mount of the same
/// file system from the folder it lies in.
void addMountFacts(int dir, const char* name, ItemInfo& info)
{
    struct statx facts
    {
    };
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dir, name, flags, STATX_MNT_ID, &facts) != 0) {
        return;
    }
    if ((facts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        info.mountRoot = (facts.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    if ((facts.stx_mask & STATX_MNT_ID) != 0) {
        info.mountId = facts.stx_mnt_id;
    }
}

SysResult<ItemInfo> itemInfoAt(int dir, const char* name)
{
    struct stat st
    {
    };
    if (statAt(dir, name, st) != 0) {
        return {{}, errno};
    }
    ItemInfo info;
    addMountFacts(dir, name, info);
    info.attributes = attributesOf(st);
    info.linkCount = static_cast<std::uint64_t>(st.st_nlink);
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.size = static_cast<std::int64_t>(st.st_size);
    info.regularFile = S_ISREG(st.st_mode);
    info.blockDevice = S_ISBLK(st.st_mode);
    info.ownedByCaller = st.st_uid == ::geteuid();
    return {info, 0};
}

SysError setAttributesAt(int dir, const char* name, std::uint32_t attrs)
{
    struct stat st
    {
    };
    if (statAt(dir, name, st) != 0) {
        return errno;
    }
    if (S_ISLNK(st.st_mode)) {
        return 0; // a link has no permissions of its own; its target is not ours to change
    }
    // Read-only is the owner's write bit, as getAttributes reads it, so
    // putting back the attributes read earlier gives back the same mode
    // (the group's and others' write bits are never touched).
    const mode_t old = st.st_mode & static_cast<mode_t>(07777);
    const mode_t wanted = (attrs & attrReadOnly) != 0 ? static_cast<mode_t>(old & ~static_cast<mode_t>(S_IWUSR))
                                                      : static_cast<mode_t>(old | S_IWUSR);
    if (wanted == old) {
        return 0;
    }
    if (*name != '\0') {
        return ::fchmodat(dir, name, wanted, 0) == 0 ? 0 : errno;
    }
    if (::fchmod(dir, wanted) == 0) {
        return 0;
    }
    // A folder held only by its place (O_PATH, see openFolderAt) takes no
    // fchmod; its entry in /proc names the very same folder.
    if (errno != EBADF) {
        return errno;
    }
    return ::chmod(("/proc/self/fd/" + std::to_string(dir)).c_str(), wanted) == 0 ? 0 : errno;
}

SysError renameAt(int dir, const char* from, const char* to)
{
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int e = errno;
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP) {
        return e;
    }
    // Some file systems (FUSE drivers among them) refuse the flag: check
    // by hand. The gap between check and rename is the best they allow.
    struct stat st
    {
    };
    if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    if (::renameat(dir, from, dir, to) != 0) {
        return errno;
    }
    return 0;
}

/// Lists the open folder dir (dir itself stays open and unmoved).
SysResult<std::vector<DirEntry>> listAt(int dir)
{
    Fd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return {{}, errno};
    }
    DIR* stream = ::fdopendir(fd.get());
    if (!stream) {
        return {{}, errno};
    }
    fd.release(); // owned by the stream now
    SysResult<std::vector<DirEntry>> result;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..") {
            continue;
        }
        DirEntry item;
        item.name = Path(entryName);
        struct stat st
        {
        };
        if (::fstatat(::dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            item.attributes = attributesOf(st);
        } else if (entry->d_type == DT_LNK) {
            item.attributes = attrLink;
        } else if (entry->d_type == DT_DIR) {
            item.attributes = attrDirectory;
        } else {
            item.attributes = attrNormal;
        }
        result.value.push_back(std::move(item));
        errno = 0;
    }
    if (errno != 0) {
        result.error = errno;
    }
    ::closedir(stream);
    return result;
}

bool isInUseAt(int dir, const char* name)
{
    struct stat st
    {
    };
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    return probeWithLease(fd.get()) == LeaseProbe::InUse;
}

/// What is there before an overwrite open, link not followed: existed
/// false (error 0) where CreateAlways is to make the file. Refuses a link,
/// and anything but a file or (to open as it is) a block device.
SysError checkBeforeOverwrite(int dir, const char* name, OpenMode mode, struct stat& before, bool& existed)
{
    existed = ::fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existed) {
        return (errno != ENOENT || mode != OpenMode::CreateAlways) ? errno : 0;
    }
    if (S_ISLNK(before.st_mode)) {
        return ELOOP; // what O_NOFOLLOW reports; the link is never followed
    }
    if (!S_ISREG(before.st_mode) && !(S_ISBLK(before.st_mode) && mode == OpenMode::Existing)) {
        return EINVAL; // folders, FIFOs, sockets, terminals and other character devices
    }
    return 0;
}

/// The flags of an overwrite open. Write-only: the contents are never read,
/// so a file its owner may write but not read is overwritten like any other.
int overwriteFlags(bool blockDevice, OpenMode mode)
{
    int flags = O_WRONLY | O_DSYNC | O_NOFOLLOW | O_CLOEXEC;
    if (blockDevice) {
        flags |= O_EXCL; // refused (EBUSY) while mounted or held by someone else
    } else if (mode == OpenMode::CreateAlways) {
        // No O_TRUNC: the file is cut only once we know nobody else has it open.
        flags |= O_CREAT;
    }
    return flags;
}

/// Reads what was opened into after and refuses it when it is not what the
/// check before found: the item may have been swapped between lstat and open.
SysError checkOpenedItem(int fd, bool existed, const struct stat& before, struct stat& after)
{
    if (::fstat(fd, &after) != 0) {
        return errno;
    }
    if (existed && (after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
                    (after.st_mode & S_IFMT) != (before.st_mode & S_IFMT))) {
        return EBUSY;
    }
    if (!existed && !S_ISREG(after.st_mode)) {
        return EINVAL;
    }
    return 0;
}

/// True when the open file is bind-mounted over its entry: another place,
/// whose content lies outside the folder dir (and, in a folder, on another
/// mount).
bool isMountedOverEntry(int fd, int dir)
{
    ItemInfo opened;
    addMountFacts(fd, "", opened);
    ItemInfo folder;
    if (dir != AT_FDCWD) {
        addMountFacts(dir, "", folder);
    }
    return opened.mountRoot || (opened.mountId != 0 && folder.mountId != 0 && opened.mountId != folder.mountId);
}

/// Makes the open file ours alone: refused while another process holds it,
/// then locked against other cooperating openers (and a second run of us)
/// for as long as the handle lives; CreateAlways then empties it.
SysError claimOpenedFile(int fd, OpenMode mode, struct stat& after)
{
    if (probeWithLease(fd) == LeaseProbe::InUse) {
        return EBUSY;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return (errno == EWOULDBLOCK) ? EBUSY : errno;
    }
    if (mode == OpenMode::CreateAlways && after.st_size != 0) {
        if (::ftruncate(fd, 0) != 0) {
            return errno;
        }
        after.st_size = 0;
        after.st_blocks = 0;
    }
    return 0;
}

std::unique_ptr<FileHandle> openForOverwriteAt(int dir, const char* name, OpenMode mode, SysError& error)
{
    struct stat before
    {
    };
    bool existed = false;
    error = checkBeforeOverwrite(dir, name, mode, before, existed);
    if (error != 0) {
        return nullptr;
    }
    const bool blockDevice = existed && S_ISBLK(before.st_mode);
    Fd fd(::openat(dir, name, overwriteFlags(blockDevice, mode), 0600));
    if (fd.get() < 0) {
        error = errno;
        return nullptr;
    }
    struct stat after
    {
    };
    error = checkOpenedItem(fd.get(), existed, before, after);
    if (error == 0 && !blockDevice) {
        error = isMountedOverEntry(fd.get(), dir) ? EXDEV : claimOpenedFile(fd.get(), mode, after);
    }
    if (error != 0) {
        return nullptr;
    }
    return std::make_unique<PosixFileHandle>(fd.release(), blockDevice, after);
}

/// Opens a folder; one that may be passed through but not read (mode 711,
/// say) is held by its place only, which is all that the calls on its
/// entries need.
int openFolderAt(int dir, const char* name, int extraFlags)
{
    int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    if (fd < 0 && errno == EACCES) {
        fd = ::openat(dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC | extraFlags);
        if (fd < 0) {
            errno = EACCES;
        }
    }
    return fd;
}

class PosixFolder : public Folder
{
  public:
    PosixFolder(int fd, Path path) : m_fd(fd), m_path(std::move(path)) {}

    const Path& path() const override { return m_path; }
    SysResult<ItemInfo> info(const Path& name) override { return itemInfoAt(m_fd.get(), name.c_str()); }
    SysResult<std::vector<DirEntry>> list() override { return listAt(m_fd.get()); }

    std::unique_ptr<Folder> openFolder(const Path& name, SysError& error) override
    {
        Fd fd(openFolderAt(m_fd.get(), name.c_str(), O_NOFOLLOW));
        if (fd.get() < 0) {
            error = errno;
            return nullptr;
        }
        error = 0;
        return std::make_unique<PosixFolder>(fd.release(), m_path / name);
    }

    std::unique_ptr<FileHandle> openForOverwrite(const Path& name, SysError& error) override
    {
        return openForOverwriteAt(m_fd.get(), name.c_str(), OpenMode::Existing, error);
    }

    SysError rename(const Path& from, const Path& to) override
    {
        return renameAt(m_fd.get(), from.c_str(), to.c_str());
    }

    SysError deleteFile(const Path& name) override { return ::unlinkat(m_fd.get(), name.c_str(), 0) == 0 ? 0 : errno; }

    SysError removeDirectory(const Path& name) override
    {
        return ::unlinkat(m_fd.get(), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
    }

    SysError setAttributes(const Path& name, std::uint32_t attrs) override
    {
        return setAttributesAt(m_fd.get(), name.c_str(), attrs);
    }

    bool exists(const Path& name) override
    {
        struct stat st
        {
        };
        return ::fstatat(m_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    bool fileExists(const Path& name) override
    {
        struct stat st
        {
        };
        return ::fstatat(m_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
    }

    bool isInUse(const Path& name) override { return isInUseAt(m_fd.get(), name.c_str()); }

    void sync() override { ::fsync(m_fd.get()); }

    SysError createNewFile(const Path& name) override
    {
        const int fd = ::openat(m_fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            return errno;
        }
        ::close(fd);
        return 0;
    }

    SysResult<std::int64_t> freeBytes() override
    {
        struct statvfs vfs
        {
        };
        if (::fstatvfs(m_fd.get(), &vfs) != 0) {
            return {0, errno};
        }
        return {static_cast<std::int64_t>(callerFreeBytes(vfs)), 0};
    }

    SysResult<std::string> fileSystemType() override { return posix::fileSystemTypeAt(m_fd.get()); }

    // The folder's own entry in /proc names the very folder this handle
    // holds, also where it is held by its place only (O_PATH).
    SysError setExtendedAttribute(const std::string& name, std::string_view value) override
    {
        return ::setxattr(self().c_str(), ("user." + name).c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
    }
    SysError removeExtendedAttribute(const std::string& name) override
    {
        return ::removexattr(self().c_str(), ("user." + name).c_str()) == 0 ? 0 : errno;
    }

    SysError checkpointJournal(bool zeroOut) override { return posix::checkpointJournalAt(m_fd.get(), zeroOut); }

  private:
    std::string self() const { return "/proc/self/fd/" + std::to_string(m_fd.get()); }
    Fd m_fd;
    Path m_path;
};

/// Starts argv with posix_spawnp: no shell, a session of its own (so a
/// Ctrl-C meant for us does not reach it), default signal handling and an
/// empty signal mask whatever ours are.
SysError spawn(const std::vector<std::string>& argv, pid_t& pid)
{
    if (argv.empty() || argv.front().empty()) {
        return EINVAL;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    if (int e = ::posix_spawnattr_init(&attr); e != 0) {
        return e;
    }
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    short spawnFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    spawnFlags = static_cast<short>(spawnFlags | POSIX_SPAWN_SETSID);
#endif
    ::posix_spawnattr_setflags(&attr, spawnFlags);
    // glibc reports a failed exec as the result, so a program that does
    // not exist or may not be run is an error here, not a silent exit 127.
    const int e = ::posix_spawnp(&pid, args.front(), nullptr, &attr, args.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    return e;
}

class PosixProcess : public Process
{
  public:
    explicit PosixProcess(pid_t pid) : m_pid(pid) {}
    ~PosixProcess() override { (void)wait(); }
    PosixProcess(const PosixProcess&) = delete;
    PosixProcess& operator=(const PosixProcess&) = delete;

    SysResult<int> wait() override
    {
        if (m_pid > 0) {
            int status = 0;
            pid_t done = -1;
            while ((done = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (done < 0) {
                m_result = {0, errno};
            } else if (WIFEXITED(status)) {
                m_result = {WEXITSTATUS(status), 0};
            } else if (WIFSIGNALED(status)) {
                m_result = {128 + WTERMSIG(status), 0};
            }
            m_pid = -1;
        }
        return m_result;
    }

  private:
    pid_t m_pid;
    SysResult<int> m_result;
};

/// The stop request caught since catchStopSignals began; 0 while none.
volatile std::sig_atomic_t g_stopSignal = 0;

/// The requests that stop a run.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onStopSignal(int signal)
{
    if (g_stopSignal != 0) {
        // The second request: whoever sends it will not wait for the end of
        // a block. Die of it, so the parent sees which signal it was. It
        // stays blocked until this handler returns.
        struct sigaction fallback
        {
        };
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        return;
    }
    g_stopSignal = signal;
}

/// Puts back the handlers that were in place before catchStopSignals.
class StopSignalLease : public Lease
{
  public:
    StopSignalLease()
    {
        g_stopSignal = 0;
        struct sigaction action
        {
        };
        action.sa_handler = onStopSignal;
        // While one handler runs the others wait, so two signals sent
        // together are always a first and a second one.
        sigemptyset(&action.sa_mask);
        for (int signal : kStopSignals) {
            sigaddset(&action.sa_mask, signal);
        }
        // SA_RESTART: a system call in progress is resumed rather than
        // failing with EINTR; the caller polls for the request anyway.
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            ::sigaction(kStopSignals[i], &action, &m_previous[i]);
        }
    }
    ~StopSignalLease() override
    {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            ::sigaction(kStopSignals[i], &m_previous[i], nullptr);
        }
    }
    StopSignalLease(const StopSignalLease&) = delete;
    StopSignalLease& operator=(const StopSignalLease&) = delete;

  private:
    struct sigaction m_previous[std::size(kStopSignals)] = {};
};

class PosixPlatform : public Platform
{
  public:
    SysResult<std::uint32_t> getAttributes(const Path& path) override
    {
        struct stat st
        {
        };
        if (::lstat(path.c_str(), &st) != 0) {
            return {0, errno};
        }
        return {attributesOf(st), 0};
    }

    SysError setAttributes(const Path& path, std::uint32_t attrs) override
    {
        return setAttributesAt(AT_FDCWD, path.c_str(), attrs);
    }

    bool exists(const Path& path) override
    {
        struct stat st
        {
        };
        return ::lstat(path.c_str(), &st) == 0;
    }

    bool fileExists(const Path& path) override
    {
        struct stat st
        {
        };
        return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    }

    SysError rename(const Path& from, const Path& to) override
    {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        const int e = errno;
        if (e != EINVAL && e != ENOSYS && e != ENOTSUP) {
            return e;
        }
        // Some file systems (FUSE drivers among them) refuse the flag: check
        // by hand. The gap between check and rename is the best they allow.
        struct stat st
        {
        };
        if (::lstat(to.c_str(), &st) == 0) {
            return EEXIST;
        }
        if (errno != ENOENT) {
            return errno;
        }
        if (::rename(from.c_str(), to.c_str()) != 0) {
            return errno;
        }
        return 0;
    }

    SysError deleteFile(const Path& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

    SysError removeDirectory(const Path& path) override { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }

    SysError createDirectory(const Path& path) override { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; }

    SysResult<std::vector<DirEntry>> listDirectory(const Path& folder) override
    {
        const std::string name = withoutTrailingSlashes(folder);
        if (name.empty()) {
            return {{}, ENOENT};
        }
        Fd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            return {{}, errno};
        }
        return listAt(fd.get());
    }

    std::unique_ptr<Folder> openFolder(const Path& path, SysError& error) override
    {
        // The path may lead through links (the user named it so); the folder
        // reached is then held, whatever happens to the path.
        const std::string name = path.empty() ? std::string(".") : path.native();
        Fd fd(openFolderAt(AT_FDCWD, name.c_str(), 0));
        if (fd.get() < 0) {
            error = errno;
            return nullptr;
        }
        error = 0;
        return std::make_unique<PosixFolder>(fd.release(), path);
    }

    SysResult<ItemInfo> itemInfo(const Path& path) override
    {
        const std::string name = withoutTrailingSlashes(path);
        if (name.empty()) {
            return {{}, ENOENT};
        }
        return itemInfoAt(AT_FDCWD, name.c_str());
    }

    SysResult<Path> canonicalPath(const Path& path) override
    {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) {
            return {{}, errno};
        }
        Path result(real);
        std::free(real);
        return {result, 0};
    }

    bool isSystemRoot(const Path& path) override
    {
        struct stat item
        {
        };
        struct stat root
        {
        };
        const std::string name = withoutTrailingSlashes(path);
        return !name.empty() && ::lstat(name.c_str(), &item) == 0 && !S_ISLNK(item.st_mode) &&
               ::stat("/", &root) == 0 && item.st_dev == root.st_dev && item.st_ino == root.st_ino;
    }

    SysResult<Path> resolvedPath(const Path& path) override
    {
        if (path.empty()) {
            return {{}, ENOENT};
        }
        std::error_code ec;
        Path abs = std::filesystem::absolute(Path(withoutTrailingSlashes(path)), ec);
        if (ec) {
            return {{}, ec.value()};
        }
        struct stat st
        {
        };
        if (::lstat(abs.c_str(), &st) != 0) {
            return {{}, errno};
        }
        const Path last = abs.filename();
        if (abs == abs.root_path() || last == "." || last == "..") {
            // No name of its own to keep: the folder it stands for.
            char* real = ::realpath(abs.c_str(), nullptr);
            if (!real) {
                return {{}, errno};
            }
            Path result(real);
            std::free(real);
            return {result, 0};
        }
        char* parent = ::realpath(abs.parent_path().c_str(), nullptr);
        if (!parent) {
            return {{}, errno};
        }
        Path result = Path(parent) / last;
        std::free(parent);
        return {result, 0};
    }

    bool isInUse(const Path& path) override { return isInUseAt(AT_FDCWD, path.c_str()); }

    std::unique_ptr<FileHandle> openForOverwrite(const Path& path, OpenMode mode, SysError& error) override
    {
        return openForOverwriteAt(AT_FDCWD, path.c_str(), mode, error);
    }

    void syncDirectory(const Path& folder) override
    {
        Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() >= 0) {
            ::fsync(fd.get());
        }
    }

    SysResult<std::uint32_t> clusterSize(const Path& path) override
    {
        Fd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (fd.get() < 0) {
            return {0, errno};
        }
        return clusterSizeOf(fd.get());
    }

    SysResult<std::int64_t> freeBytes(const Path& path) override
    {
        struct statvfs vfs
        {
        };
        if (::statvfs(path.c_str(), &vfs) != 0) {
            return {0, errno};
        }
        return {static_cast<std::int64_t>(callerFreeBytes(vfs)), 0};
    }
    SysResult<std::int64_t> unreachableFreeBytes(const Path& path) override
    {
        struct statvfs vfs
        {
        };
        if (::statvfs(path.c_str(), &vfs) != 0) {
            return {0, errno};
        }
        const std::uint64_t all = static_cast<std::uint64_t>(vfs.f_bfree) * static_cast<std::uint64_t>(vfs.f_frsize);
        return {static_cast<std::int64_t>(all - std::min(all, callerFreeBytes(vfs))), 0};
    }

    SysResult<PartitionInfo> partitionInfo(const Path& device) override
    {
        Fd fd(::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) {
            return {{}, errno};
        }
        struct stat st
        {
        };
        if (::fstat(fd.get(), &st) != 0) {
            return {{}, errno};
        }
        if (!S_ISBLK(st.st_mode)) {
            return {{}, ENOTBLK};
        }
        const SysResult<std::int64_t> size = blockDeviceSize(fd.get());
        if (!size.ok()) {
            return {{}, size.error};
        }
        PartitionInfo info;
        info.partitionLength = size.value;
        // The kernel gives a partition's start in 512-byte sectors, whatever
        // the device's sector size; a whole disk has no "start" file.
        const std::string start = readSysValue(sysBlockFolder(st.st_rdev) + "/start");
        if (!start.empty()) {
            char* end = nullptr;
            const long long sectors = std::strtoll(start.c_str(), &end, 10);
            if (end != start.c_str() && sectors > 0) {
                info.startingOffset = static_cast<std::int64_t>(sectors) * 512;
            }
        }
        return {info, 0};
    }

    bool isBlockDevice(const Path& path) override
    {
        struct stat st
        {
        };
        return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    }

    bool sameFileSystem(const Path& a, const Path& b) override
    {
        struct stat sa
        {
        };
        struct stat sb
        {
        };
        return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
    }

    SysError checkpointJournal(const Path& folder, bool zeroOut) override
    {
        return posix::checkpointJournal(folder, zeroOut);
    }
    SysResult<std::string> fileSystemType(const Path& path) override { return posix::fileSystemType(path); }

    SysResult<DiskFacts> diskFacts(const Path& path) override
    {
        struct stat st
        {
        };
        if (::stat(path.c_str(), &st) != 0) {
            return {{}, errno};
        }
        const dev_t device = S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev;
        std::error_code ec;
        // A file system without a block device (tmpfs, NFS, FUSE without
        // one) has a device number /sys does not know.
        const Path own = std::filesystem::canonical(sysBlockFolder(device), ec);
        if (ec) {
            return {{}, ENOENT};
        }
        DiskFacts facts;
        facts.device = Path("/dev") / own.filename();
        readDiskIdentity(sysDiskFolder(device), facts);
        return {facts, 0};
    }
    SysError createNewFile(const Path& path) override
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            return errno;
        }
        ::close(fd);
        return 0;
    }
    SysError setExtendedAttribute(const Path& path, const std::string& name, std::string_view value) override
    {
        return ::lsetxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
    }
    SysError removeExtendedAttribute(const Path& path, const std::string& name) override
    {
        return ::lremovexattr(path.c_str(), ("user." + name).c_str()) == 0 ? 0 : errno;
    }

    std::unique_ptr<Lease> lendMetadataReserve(const Path& folder) override
    {
        // ext4 keeps 2 % of a file system (at most 4096 clusters) back for its
        // own records; the kernel exposes the amount per device in sysfs. Only
        // a file system on a real block device has such an entry (FUSE mounts
        // have anonymous device numbers and none).
        struct stat st
        {
        };
        if (::geteuid() != 0 || ::stat(folder.c_str(), &st) != 0) {
            return nullptr;
        }
        std::error_code ec;
        const Path name = std::filesystem::canonical(sysBlockFolder(st.st_dev), ec).filename();
        if (ec || name.empty()) {
            return nullptr;
        }
        auto lease = std::make_unique<Ext4ReserveLease>(Path("/sys/fs/ext4") / name / "reserved_clusters", folder);
        return lease->active() ? std::move(lease) : nullptr;
    }

    SysResult<std::vector<Volume>> fixedDrives() override
    {
        libmnt_table* table = ::mnt_new_table();
        if (!table) {
            return {{}, ENOMEM};
        }
        SysResult<std::vector<Volume>> result;
        libmnt_iter* iter = nullptr;
        if (::mnt_table_parse_mtab(table, nullptr) != 0) {
            result.error = EIO;
        } else if ((iter = ::mnt_new_iter(MNT_ITER_FORWARD)) == nullptr) {
            result.error = ENOMEM;
        } else {
            std::set<dev_t> seen; // one drive per device, as bind mounts and subvolumes repeat it
            libmnt_fs* fs = nullptr;
            while (::mnt_table_next_fs(table, iter, &fs) == 0) {
                if (std::optional<Volume> volume = fixedDriveOf(fs, seen)) {
                    result.value.push_back(std::move(*volume));
                }
            }
            ::mnt_free_iter(iter);
        }
        ::mnt_unref_table(table);
        return result;
    }

    SysError startDetached(const std::vector<std::string>& argv) override
    {
        pid_t pid = 0;
        if (const SysError e = spawn(argv, pid); e != 0) {
            return e;
        }
        // Not waited for by the caller, but reaped, so no zombie is left.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return 0;
    }

    std::unique_ptr<Process> startProcess(const std::vector<std::string>& argv, SysError& error) override
    {
        pid_t pid = 0;
        error = spawn(argv, pid);
        return error == 0 ? std::make_unique<PosixProcess>(pid) : nullptr;
    }

    std::unique_ptr<Lease> claimHandOver(const std::string& name, HandOverReceiver receive, SysError& error) override
    {
        return posix::claimHandOver(name, std::move(receive), error);
    }

    SysError handOver(const std::string& name, const std::vector<std::string>& items) override
    {
        return posix::handOver(name, items);
    }

    std::unique_ptr<Process> startElevated(const std::vector<std::string>& argv, SysError& error) override
    {
        if (argv.empty() || argv.front().empty()) {
            error = EINVAL;
            return nullptr;
        }
        std::vector<std::string> command{"pkexec"};
        command.insert(command.end(), argv.begin(), argv.end());
        return startProcess(command, error);
    }

    bool errorOutputIsTerminal() override { return ::isatty(STDERR_FILENO) == 1; }

    int errorOutputColumns() override
    {
        winsize size{};
        return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    }

    std::unique_ptr<Lease> catchStopSignals() override { return std::make_unique<StopSignalLease>(); }

    int caughtStopSignal() override { return g_stopSignal; }

    LocalDateTime localNow() override
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        LocalDateTime local = fileTimeToLocal(fromTimespec(now));
        return local;
    }

    SysResult<FileTime> localToFileTime(const LocalDateTime& local) override
    {
        if (local.month < 1 || local.month > 12 || local.day < 1 || local.day > 31 || local.hour < 0 ||
            local.hour > 23 || local.minute < 0 || local.minute > 59 || local.second < 0 || local.second > 59 ||
            local.millisecond < 0 || local.millisecond > 999) {
            return {{}, EINVAL};
        }
        std::tm tm{};
        tm.tm_year = local.year - 1900;
        tm.tm_mon = local.month - 1;
        tm.tm_mday = local.day;
        tm.tm_hour = local.hour;
        tm.tm_min = local.minute;
        tm.tm_sec = local.second;
        tm.tm_isdst = -1; // let the zone rules decide
        const std::time_t t = std::mktime(&tm);
        // mktime normalises: 30 February comes back as a March date.
        if (tm.tm_year != local.year - 1900 || tm.tm_mon != local.month - 1 || tm.tm_mday != local.day) {
            return {{}, EINVAL};
        }
        return {FileTime{static_cast<std::int64_t>(t) * kNsPerSecond +
                         static_cast<std::int64_t>(local.millisecond) * 1000000},
                0};
    }

    LocalDateTime fileTimeToLocal(FileTime time) override
    {
        const timespec ts = toTimespec(time);
        std::tm tm{};
        const std::time_t t = ts.tv_sec;
        LocalDateTime local;
        if (!::localtime_r(&t, &tm)) {
            return local;
        }
        local.year = tm.tm_year + 1900;
        local.month = tm.tm_mon + 1;
        local.day = tm.tm_mday;
        local.hour = tm.tm_hour;
        local.minute = tm.tm_min;
        local.second = tm.tm_sec;
        local.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
        return local;
    }

    bool isElevated() override { return ::geteuid() == 0; }

    std::string hostName() override
    {
        utsname names{};
        return ::uname(&names) == 0 ? std::string(names.nodename) : std::string();
    }

    std::string userName() override
    {
        const passwd* user = ::getpwuid(::geteuid());
        return user != nullptr && user->pw_name != nullptr ? std::string(user->pw_name) : std::string();
    }

    std::string systemName() override
    {
        utsname names{};
        if (::uname(&names) != 0) {
            return {};
        }
        return std::string(names.sysname) + " " + names.release + " " + names.machine;
    }

    SysResult<Path> userConfigFolder() override
    {
        // An XDG_CONFIG_HOME that is not absolute is invalid and ignored.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if (config != nullptr && config[0] == '/') {
            return {Path(config), 0};
        }
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0') {
            return {Path(home) / ".config", 0};
        }
        const passwd* user = ::getpwuid(::geteuid());
        if (user == nullptr || user->pw_dir == nullptr) {
            return {{}, errno != 0 ? errno : ENOENT};
        }
        return {Path(user->pw_dir) / ".config", 0};
    }

    // --- checks before a volume or device is overwritten ----------------------

    Storage storageOf(const Path& path) override { return posix::storageOf(path); }

    SysResult<std::uint64_t> trimFreeSpace(const Path& path) override { return posix::trimFreeSpace(path); }

    SysResult<Discarded> discardDevice(const Path& device) override { return posix::discardDevice(device); }

    SysResult<DeviceUse> deviceUse(const Path& device) override
    {
        struct stat st
        {
        };
        if (::stat(device.c_str(), &st) != 0) {
            return {{}, errno};
        }
        if (!S_ISBLK(st.st_mode)) {
            return {{}, ENOTBLK};
        }
        const DeviceParts parts(device, st.st_rdev);
        SysResult<DeviceUse> result;
        addMountsOn(parts, result.value.mounts);
        addSwapAreasOn(parts, result.value.swapAreas);
        addHoldersOf(parts.sysFolder(), result.value.holders);
        addLoopsBackedBy(parts, result.value.loops);
        result.value.busy = isClaimed(device);
        return result;
    }

    SysResult<bool> onReadOnlyFileSystem(const Path& path) override
    {
        struct statvfs vfs
        {
        };
        if (::statvfs(path.c_str(), &vfs) != 0) {
            return {false, errno};
        }
        return {(vfs.f_flag & ST_RDONLY) != 0, 0};
    }

  private:
    /// The drive a mount table entry shows, when it is one (see fixedDrives)
    /// and its device is not in seen yet; its device then joins seen.
    static std::optional<Volume> fixedDriveOf(libmnt_fs* fs, std::set<dev_t>& seen)
    {
        if (::mnt_fs_is_pseudofs(fs) || ::mnt_fs_is_netfs(fs) || ::mnt_fs_is_swaparea(fs)) {
            return std::nullopt;
        }
        const char* target = ::mnt_fs_get_target(fs);
        const char* source = ::mnt_fs_get_srcpath(fs);
        const char* type = ::mnt_fs_get_fstype(fs);
        if (!target || !source || !type) {
            return std::nullopt;
        }
        const std::string fsType = type;
        if (fsType == "iso9660" || fsType == "udf") {
            return std::nullopt; // optical media
        }
        struct stat dev
        {
        };
        if (::stat(source, &dev) != 0 || !S_ISBLK(dev.st_mode) || seen.count(dev.st_rdev) != 0) {
            return std::nullopt;
        }
        struct statvfs vfs
        {
        };
        if (!isWritableFolderMount(target, vfs) || !onFixedDisk(dev.st_rdev)) {
            return std::nullopt;
        }
        seen.insert(dev.st_rdev);
        Volume volume;
        volume.mountPoint = Path(target);
        volume.device = source;
        volume.fsType = fsType;
        volume.totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * static_cast<std::uint64_t>(vfs.f_frsize);
        volume.freeBytes = callerFreeBytes(vfs);
        volume.totalFreeBytes = static_cast<std::uint64_t>(vfs.f_bfree) * static_cast<std::uint64_t>(vfs.f_frsize);
        return volume;
    }

    /// True when target is a folder with a file system mounted on it
    /// writable; vfs then holds its sizes.
    static bool isWritableFolderMount(const char* target, struct statvfs& vfs)
    {
        struct stat mountPoint
        {
        };
        if (::stat(target, &mountPoint) != 0 || !S_ISDIR(mountPoint.st_mode)) {
            return false; // a file bind-mounted from a disk is no drive
        }
        return ::statvfs(target, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) == 0;
    }

    /// True when the block device lies on a disk /sys knows that is neither
    /// an optical drive nor removable.
    static bool onFixedDisk(dev_t device)
    {
        const std::string disk = sysDiskFolder(device);
        if (disk.empty()) {
            return false;
        }
        const std::string diskName = disk.substr(disk.rfind('/') + 1);
        return diskName.rfind("sr", 0) != 0 && readSysValue(disk + "/removable") != "1";
    }

    /// The folder of a block device in /sys with every link resolved; empty
    /// when /sys does not know it.
    static std::string realSysFolder(dev_t device)
    {
        char* real = ::realpath(sysBlockFolder(device).c_str(), nullptr);
        if (!real) {
            return {};
        }
        std::string folder = real;
        std::free(real);
        return folder;
    }

    /// Tells the nodes of a block device and of its partitions from others.
    /// In /sys a partition's folder lies inside its disk's folder, so "on the
    /// device" means: the same folder, or one below it.
    class DeviceParts
    {
      public:
        DeviceParts(Path device, dev_t number)
            : m_device(std::move(device)), m_number(number), m_sysFolder(realSysFolder(number))
        {
        }
        /// The device's folder in /sys; empty when /sys does not know it.
        const std::string& sysFolder() const { return m_sysFolder; }
        /// The device as the caller named it when source is its node, source
        /// when it is a node of one of its partitions, else nothing.
        std::optional<Path> on(const char* source) const
        {
            struct stat other
            {
            };
            if (!source || ::stat(source, &other) != 0 || !S_ISBLK(other.st_mode)) {
                return std::nullopt;
            }
            if (other.st_rdev == m_number) {
                return m_device;
            }
            const std::string folder = realSysFolder(other.st_rdev);
            if (!m_sysFolder.empty() && folder.size() > m_sysFolder.size() &&
                folder.compare(0, m_sysFolder.size(), m_sysFolder) == 0 && folder[m_sysFolder.size()] == '/') {
                return Path(source);
            }
            return std::nullopt;
        }

      private:
        Path m_device;
        dev_t m_number;
        std::string m_sysFolder;
    };

    /// Adds the file systems mounted from the device or its partitions.
    static void addMountsOn(const DeviceParts& parts, std::vector<DeviceUse::Mount>& mounts)
    {
        libmnt_table* table = ::mnt_new_table();
        if (!table) {
            return;
        }
        if (::mnt_table_parse_mtab(table, nullptr) == 0) {
            forEachEntry(table, [&](libmnt_fs* fs) {
                const char* source = ::mnt_fs_get_srcpath(fs);
                const char* target = ::mnt_fs_get_target(fs);
                const auto on = parts.on(source);
                if (target && on) {
                    mounts.push_back({*on, Path(target)});
                }
            });
        }
        ::mnt_unref_table(table);
    }

    /// Adds the device or its partitions where they are in use as swap.
    static void addSwapAreasOn(const DeviceParts& parts, std::vector<Path>& swapAreas)
    {
        libmnt_table* table = ::mnt_new_table();
        if (!table) {
            return;
        }
        if (::mnt_table_parse_swaps(table, nullptr) == 0) {
            forEachEntry(table, [&](libmnt_fs* fs) {
                if (const auto on = parts.on(::mnt_fs_get_srcpath(fs))) {
                    swapAreas.push_back(*on);
                }
            });
        }
        ::mnt_unref_table(table);
    }

    /// Adds the devices built on the device (its folder in /sys: own) or on
    /// one of its partitions.
    static void addHoldersOf(const std::string& own, std::vector<std::string>& holders)
    {
        if (own.empty()) {
            return;
        }
        addHolders(own, holders);
        DIR* dir = ::opendir(own.c_str());
        if (!dir) {
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string sub = own + "/" + entry->d_name;
            struct stat part
            {
            };
            if (entry->d_name[0] != '.' && ::stat((sub + "/partition").c_str(), &part) == 0) {
                addHolders(sub, holders);
            }
        }
        ::closedir(dir);
    }

    /// Adds the loop devices backed by the device or its partitions. A loop
    /// device opens its backing file without claiming it, so a device that
    /// backs one (which may be mounted itself) shows only here.
    static void addLoopsBackedBy(const DeviceParts& parts, std::vector<DeviceUse::Loop>& loops)
    {
        DIR* dir = ::opendir("/sys/block");
        if (!dir) {
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.compare(0, 4, "loop") != 0) {
                continue;
            }
            const std::string backing = readSysValue("/sys/block/" + name + "/loop/backing_file");
            if (const auto on = backing.empty() ? std::nullopt : parts.on(backing.c_str())) {
                loops.push_back({*on, Path("/dev") / name});
            }
        }
        ::closedir(dir);
    }

    /// True when something has claimed the block device: an exclusive open
    /// of it fails while it is mounted, in use as swap, has a device built
    /// on it, or a program opened it exclusively itself.
    static bool isClaimed(const Path& device)
    {
        Fd probe(::open(device.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC));
        return probe.get() < 0 && errno == EBUSY;
    }

    /// Calls visit for every entry of a parsed libmount table.
    template <typename Visit> static void forEachEntry(libmnt_table* table, Visit visit)
    {
        libmnt_iter* iter = ::mnt_new_iter(MNT_ITER_FORWARD);
        if (!iter) {
            return;
        }
        libmnt_fs* fs = nullptr;
        while (::mnt_table_next_fs(table, iter, &fs) == 0) {
            visit(fs);
        }
        ::mnt_free_iter(iter);
    }

    /// Adds the names in sysFolder/holders (the devices built on this one).
    static void addHolders(const std::string& sysFolder, std::vector<std::string>& holders)
    {
        DIR* dir = ::opendir((sysFolder + "/holders").c_str());
        if (!dir) {
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                holders.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }

    // --- free-space runs ----------------------------------------------------

    SysResult<Path> mountRoot(const Path& path) override
    {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) {
            return {{}, errno};
        }
        const std::string resolved = real;
        std::free(real);
        libmnt_table* table = ::mnt_new_table();
        if (!table) {
            return {{}, ENOMEM};
        }
        SysResult<Path> result{{}, ENOENT};
        // Backward: of several mounts on one folder, the last one is the one
        // that is seen.
        if (::mnt_table_parse_mtab(table, nullptr) == 0) {
            if (libmnt_fs* fs = ::mnt_table_find_mountpoint(table, resolved.c_str(), MNT_ITER_BACKWARD)) {
                if (const char* target = ::mnt_fs_get_target(fs)) {
                    result = {Path(target), 0};
                }
            }
        } else {
            result.error = EIO;
        }
        ::mnt_unref_table(table);
        if (result.ok() && !result.value.empty()) {
            return result;
        }
        // No mount table that knows the folder (a chroot, a container): the
        // highest folder above it on the same file system is its root.
        struct stat st
        {
        };
        if (::stat(resolved.c_str(), &st) != 0) {
            return {{}, errno};
        }
        Path top(resolved);
        while (top != top.root_path()) {
            struct stat up
            {
            };
            if (::stat(top.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) {
                break;
            }
            top = top.parent_path();
        }
        return {top, 0};
    }

    SysResult<bool> overwritesInPlace(const Path& path) override
    {
        struct statfs kind
        {
        };
        if (::statfs(path.c_str(), &kind) != 0) {
            return {true, errno};
        }
        return {!isCopyOnWriteFileSystem(static_cast<unsigned long>(kind.f_type)), 0};
    }

    SysResult<std::string> readFileStart(const Path& path, std::size_t maxBytes) override
    {
        Fd fd(::open(withoutTrailingSlashes(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) {
            return {{}, errno};
        }
        struct stat st
        {
        };
        if (::fstat(fd.get(), &st) != 0) {
            return {{}, errno};
        }
        if (!S_ISREG(st.st_mode)) {
            return {{}, EINVAL};
        }
        std::string data(maxBytes, '\0');
        std::size_t done = 0;
        while (done < maxBytes) {
            const ssize_t n = ::read(fd.get(), data.data() + done, maxBytes - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return {{}, errno};
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        data.resize(done);
        return {data, 0};
    }

    SysResult<std::uint64_t> metadataReserve(const Path& folder) override
    {
        const Path setting = ext4ReserveSetting(folder);
        if (setting.empty()) {
            return {0, ENOTSUP};
        }
        std::ifstream in(setting);
        std::uint64_t value = 0;
        if (!(in >> value)) {
            return {0, ENOTSUP};
        }
        return {value, 0};
    }

    SysError setMetadataReserve(const Path& folder, std::uint64_t value) override
    {
        const Path setting = ext4ReserveSetting(folder);
        if (setting.empty()) {
            return ENOTSUP;
        }
        std::ofstream out(setting);
        out << value << '\n';
        out.flush();
        return out ? 0 : EIO;
    }

    std::unique_ptr<Lease> lockFreeSpaceRuns(const Path& folder, SysError& error) override
    {
        // Two locks, each taken with flock, which the kernel drops with the
        // process: on the root folder of the file system as it is mounted
        // (the same folder for every run and every user that reaches the
        // drive through that mount, opened for reading only, nothing made on
        // the drive), and on a file named by the file system's device number
        // in the system's folder for lock files, which also joins runs that
        // reach the drive through another mount of it (a bind mount of one
        // of its folders). Either lock held elsewhere means another run; one
        // lock that cannot be had (a root folder the user may not read, no
        // lock folder) leaves the other to do the work.
        error = 0;
        struct stat st
        {
        };
        if (::stat(folder.c_str(), &st) != 0) {
            error = errno;
            return nullptr;
        }
        auto lease = std::make_unique<FlockLease>();
        SysError firstError = 0;
        const auto take = [&](int fd) {
            if (fd < 0) {
                firstError = firstError != 0 ? firstError : errno;
                return true;
            }
            const SysError e = flockNow(fd);
            if (e == EBUSY) {
                ::close(fd);
                return false;
            }
            if (e != 0) {
                ::close(fd);
                firstError = firstError != 0 ? firstError : e;
                return true;
            }
            lease->hold(fd);
            return true;
        };
        if (const auto root = mountRoot(folder); root.ok()) {
            if (!take(::open(root.value.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
                error = EBUSY;
                return nullptr;
            }
        }
        if (!take(openSharedLockFile(st.st_dev))) {
            error = EBUSY;
            return nullptr;
        }
        if (lease->empty()) {
            error = firstError != 0 ? firstError : ENOLCK;
            return nullptr;
        }
        return lease;
    }

  private:
    /// /sys/fs/ext4/<device>/reserved_clusters of the file system holding
    /// folder; empty where there is none or we may not change it.
    static Path ext4ReserveSetting(const Path& folder)
    {
        struct stat st
        {
        };
        if (::geteuid() != 0 || ::stat(folder.c_str(), &st) != 0) {
            return {};
        }
        std::error_code ec;
        const Path name = std::filesystem::canonical(sysBlockFolder(st.st_dev), ec).filename();
        if (ec || name.empty()) {
            return {};
        }
        const Path setting = Path("/sys/fs/ext4") / name / "reserved_clusters";
        return std::filesystem::exists(setting, ec) ? setting : Path();
    }
};

} // namespace

Platform& native()
{
    static PosixPlatform instance;
    return instance;
}

} // namespace platform
