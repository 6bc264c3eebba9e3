#pragma once
// Flash storage on Linux: which kind of drive holds an item (sysfs), trimming
// a file system's free blocks (FITRIM) and discarding a whole device
// (BLKSECDISCARD, BLKDISCARD).

#include "platform/Platform.h"

namespace platform::posix
{

Volumes::Storage storageOf(const Path& path);
SysResult<std::uint64_t> trimFreeSpace(const Path& path);
SysResult<Volumes::Discarded> discardDevice(const Path& device);

} // namespace platform::posix
