#include "platform/posix/PosixStorage.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::posix
{

namespace
{

namespace fs = std::filesystem;

std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

/// The sysfs folder of the whole disk behind the device number: a
/// partition's parent.
std::optional<fs::path> diskFolder(dev_t device)
{
    std::error_code ec;
    const fs::path link = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    fs::path folder = fs::canonical(link, ec);
    if (ec) {
        return std::nullopt;
    }
    if (fs::exists(folder / "partition", ec)) {
        folder = folder.parent_path();
    }
    return folder;
}

/// Closes a descriptor with its owner.
struct Fd
{
    int fd;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

/// Reads blocks spread across the device; false when one holds anything but zeros.
bool samplesReadZeros(int fd, std::uint64_t size)
{
    constexpr std::size_t kBlock = 64 * 1024;
    constexpr int kSamples = 64;
    std::vector<char> block(kBlock);
    for (int i = 0; i <= kSamples && size > 0; ++i) {
        std::uint64_t at = size / kSamples * static_cast<std::uint64_t>(i);
        at = std::min(at - at % 512, size > kBlock ? size - kBlock : 0);
        const ssize_t got = ::pread(fd, block.data(), std::min<std::uint64_t>(kBlock, size), static_cast<off_t>(at));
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
    const std::optional<fs::path> disk = diskFolder(S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev);
    if (!disk) {
        return Volumes::Storage::Unknown;
    }
    const std::string name = disk->filename().string();
    const std::string rotational = firstLine(*disk / "queue" / "rotational");
    if (rotational.empty()) {
        return Volumes::Storage::Unknown;
    }
    // Memory cards and sticks often claim to rotate; they are removable, and
    // eMMC and NVMe drives go by their names.
    const bool flashByName = name.rfind("mmcblk", 0) == 0 || name.rfind("nvme", 0) == 0;
    if (rotational == "0" || flashByName || firstLine(*disk / "removable") == "1") {
        return Volumes::Storage::Flash;
    }
    return Volumes::Storage::Rotating;
}

SysResult<std::uint64_t> trimFreeSpace(const Path& path)
{
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        return {0, errno};
    }
    fstrim_range range{};
    range.len = ~std::uint64_t{0};
    if (::ioctl(fd.fd, FITRIM, &range) != 0) {
        const int error = errno;
        return {0, error == EOPNOTSUPP || error == ENOTTY ? errNotSupported()
                   : error == EPERM                       ? errAccessDenied()
                                                          : error};
    }
    return {range.len, 0};
}

SysResult<Volumes::Discarded> discardDevice(const Path& device)
{
    const Fd fd(::open(device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC));
    if (fd.fd < 0) {
        return {{}, errno};
    }
    std::uint64_t size = 0;
    if (::ioctl(fd.fd, BLKGETSIZE64, &size) != 0) {
        return {{}, errno};
    }
    Volumes::Discarded done;
    std::array<std::uint64_t, 2> range{0, size};
    if (::ioctl(fd.fd, BLKSECDISCARD, range.data()) == 0) {
        done.secure = true;
    } else if (errno != EOPNOTSUPP && errno != ENOTTY) {
        return {{}, errno};
    } else if (::ioctl(fd.fd, BLKDISCARD, range.data()) != 0) {
        const int error = errno;
        return {{}, error == EOPNOTSUPP || error == ENOTTY ? errNotSupported() : error};
    }
    // What the device returns for discarded blocks, past its cache.
    (void)::ioctl(fd.fd, BLKFLSBUF, 0);
    done.readsZeros = samplesReadZeros(fd.fd, size);
    return {done, 0};
}

} // namespace platform::posix
