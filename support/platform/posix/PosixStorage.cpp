/*
 * Classifies the drive under a path, trims a mounted file system's free blocks, and discards a
 * whole block device, reporting failures through SysResult or an Unknown value. Each descriptor is
 * held in an Fd, so it closes on every return path. discardDevice tries a secure discard first and
 * falls back to a plain one. It then flushes the cache and samples the device to report whether
 * discarded blocks read back as zeros.
 */
#include "platform/posix/PosixStorage.h"
#include "platform/posix/PosixSys.h"

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix
{

namespace
{

/// Reads blocks spread across the device; false when one holds anything but zeros.
bool samplesReadZeros(int fd, std::uint64_t size)
{
    constexpr std::size_t kBlock = 64 * 1024;
    constexpr int kSamples = 64;
    std::vector<char> block(kBlock);
    // Runs kSamples + 1 times so the device's end is sampled too. With a 1 MiB size the step is
    // 16384 bytes, and i = 64 gives 1048576, which is clamped to 983040 so the 64 KiB read ends at
    // the last byte.
    for (int i = 0; i <= kSamples && size > 0; ++i) {
        std::uint64_t at = size / kSamples * static_cast<std::uint64_t>(i);
        at = std::min(at - at % 512, size > kBlock ? size - kBlock : 0);
        // A device smaller than one block is read whole from offset 0.
        const ssize_t got = ::pread(fd, block.data(), std::min<std::uint64_t>(kBlock, size), static_cast<off_t>(at));
        // A read error counts as not zeros.
        if (got < 0) {
            return false;
        }
        for (ssize_t b = 0; b < got; ++b) {
            if (block[static_cast<std::size_t>(b)] != 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

Volumes::Storage storageOf(const Path& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        return Volumes::Storage::Unknown;
    }
    // A block device node names the device itself in st_rdev; any other item names the device
    // holding it in st_dev.
    const std::string disk = sysDiskFolder(S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev);
    if (disk.empty()) {
        return Volumes::Storage::Unknown;
    }
    const std::string name = disk.substr(disk.rfind('/') + 1);
    const std::string rotational = readSysValue(disk + "/queue/rotational");
    // An empty value means the sysfs file was missing or unreadable.
    if (rotational.empty()) {
        return Volumes::Storage::Unknown;
    }
    // Memory cards and sticks often claim to rotate; they are removable, and
    // eMMC and NVMe drives go by their names.
    const bool flashByName = name.rfind("mmcblk", 0) == 0 || name.rfind("nvme", 0) == 0;
    if (rotational == "0" || flashByName || readSysValue(disk + "/removable") == "1") {
        return Volumes::Storage::Flash;
    }
    return Volumes::Storage::Rotating;
}

SysResult<std::uint64_t> trimFreeSpace(const Path& path)
{
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return {0, errno};
    }
    fstrim_range range{};
    // Start 0 and the largest length cover the whole file system. On success the kernel writes the
    // count of trimmed bytes back into len, which is returned.
    range.len = ~std::uint64_t{0};
    if (::ioctl(fd.get(), FITRIM, &range) != 0) {
        const int error = errno;
        return {0, error == EOPNOTSUPP || error == ENOTTY ? errNotSupported()
                   : error == EPERM                       ? errAccessDenied()
                                                          : error};
    }
    return {range.len, 0};
}

SysResult<Volumes::Discarded> discardDevice(const Path& device)
{
    // O_EXCL on a block device makes the open fail while the device is mounted or held exclusively
    // elsewhere.
    const Fd fd(::open(device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC));
    if (fd.get() < 0) {
        return {{}, errno};
    }
    const SysResult<std::int64_t> length = blockDeviceSize(fd.get());
    if (!length.ok()) {
        return {{}, length.error};
    }
    const auto size = static_cast<std::uint64_t>(length.value);
    Volumes::Discarded done;
    // Both discard ioctls take a start offset and a length in bytes, here spanning the whole
    // device.
    std::array<std::uint64_t, 2> range{0, size};
    if (::ioctl(fd.get(), BLKSECDISCARD, range.data()) == 0) {
        done.secure = true;
    } else if (errno != EOPNOTSUPP && errno != ENOTTY) {
        return {{}, errno};
    } else if (::ioctl(fd.get(), BLKDISCARD, range.data()) != 0) {
        const int error = errno;
        return {{}, error == EOPNOTSUPP || error == ENOTTY ? errNotSupported() : error};
    }
    // What the device returns for discarded blocks, past its cache.
    (void)::ioctl(fd.get(), BLKFLSBUF, 0);
    done.readsZeros = samplesReadZeros(fd.get(), size);
    return {done, 0};
}

} // namespace platform::posix
