/*
 * Small Linux helpers: an owning file descriptor, sysfs lookups from a device number, and a block
 * device's byte size.
 */
#include "platform/posix/PosixSys.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::posix
{

void Fd::reset(int fd)
{
    // Closes the held descriptor before taking the new one; a negative value means none is held.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

std::string sysBlockFolder(dev_t device)
{
    // Device 8:1 maps to /sys/dev/block/8:1, a symlink into the sysfs device tree.
    return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string sysDiskFolder(dev_t device)
{
    char* real = ::realpath(sysBlockFolder(device).c_str(), nullptr);
    if (!real) {
        return {};
    }
    std::string folder = real;
    std::free(real);
    struct stat st
    {
    };
    // A partition's folder holds a partition file and sits inside its disk's folder, so the last
    // component is dropped to reach the disk.
    if (::stat((folder + "/partition").c_str(), &st) == 0) {
        const auto slash = folder.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            folder.erase(slash);
        }
    }
    return folder;
}

std::string readSysValue(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

SysResult<std::int64_t> blockDeviceSize(int fd)
{
    std::uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
        return {0, errno};
    }
    return {static_cast<std::int64_t>(bytes), 0};
}

} // namespace platform::posix
