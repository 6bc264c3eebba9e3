#pragma once
// Small pieces the Linux backend's units share: a descriptor closed with its
// owner, and what the kernel tells of block devices in /sys.

#include "platform/Platform.h"

#include <cstdint>
#include <string>
#include <utility>

#include <sys/types.h>

namespace platform::posix
{

/// Closes a descriptor on every way out.
class Fd
{
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    /// Closes the descriptor held and holds fd instead.
    void reset(int fd = -1);

  private:
    int m_fd;
};

/// The kernel's folder for a block device number: /sys/dev/block/MAJOR:MINOR.
std::string sysBlockFolder(dev_t device);
/// The disk a block device belongs to, as its folder in /sys (the device's
/// own folder for a whole disk, the parent folder for a partition); empty
/// when /sys does not know it.
std::string sysDiskFolder(dev_t device);
/// First line of a small /sys file; empty when it cannot be read.
std::string readSysValue(const std::string& file);
/// Size of an open block device.
SysResult<std::int64_t> blockDeviceSize(int fd);

} // namespace platform::posix
