// Whole devices: a block device is overwritten from end to end (or a
// segment), never while something uses it, and never deleted.
#include "Shredder.h"

#include "PathText.h"

#include "support/platform/Platform.h"

#include <optional>

namespace fs = std::filesystem;

namespace
{

/// Why a device in use must not be overwritten, naming what uses it:
/// "it is mounted at '/mnt/x'; unmount it first". subject is "it", or "it
/// ('/dev/sdb')" when the name given was a link.
std::string deviceUseText(const std::string& subject, const fs::path& device, const platform::Platform::DeviceUse& use)
{
    using engine::quotedPath;
    // The use is told of the device itself, or of the partition of it in use.
    const auto through = [&](const fs::path& part, const std::string& what) {
        return subject + (part == device ? " " + what : " holds " + quotedPath(part) + ", which " + what);
    };
    if (!use.mounts.empty()) {
        std::string where;
        const fs::path& mounted = use.mounts.front().device;
        for (const auto& mount : use.mounts) {
            if (mount.device == mounted) {
                where += (where.empty() ? "" : " and ") + quotedPath(mount.mountPoint);
            }
        }
        return through(mounted, "is mounted at " + where + "; unmount it first");
    }
    if (!use.swapAreas.empty()) {
        return through(use.swapAreas.front(), "is in use as swap space; turn it off first (swapoff)");
    }
    if (!use.holders.empty()) {
        return subject + " is in use by the device " + quotedPath(fs::path(use.holders.front())) +
               " built on it (device-mapper or RAID); remove that first";
    }
    if (!use.loops.empty()) {
        const auto& loop = use.loops.front();
        return through(loop.device, "is the backing file of the loop device " + quotedPath(loop.loop) +
                                        "; detach that first (losetup -d)");
    }
    return subject + " is in use by another program";
}

/// The device path names; nullopt when it is a link that leads nowhere.
std::optional<fs::path> deviceOf(platform::Files& files, const fs::path& path)
{
    // A name such as /dev/disk/by-id/usb-... is a link to the device: the
    // device it names is overwritten, the link stays as it is.
    const auto info = files.itemInfo(path);
    if (!info.ok() || (info.value.attributes & platform::attrLink) == 0) {
        return path;
    }
    const auto target = files.canonicalPath(path);
    if (!target.ok()) {
        return std::nullopt;
    }
    return target.value;
}

} // namespace

bool TShredder::deviceNamedBy(const fs::path& path, fs::path& device)
{
    const auto named = deviceOf(m_os, path);
    if (!named) {
        (void)fail(path, "the link leads nowhere");
        return false;
    }
    device = *named;
    return true;
}

fs::path TShredder::DeviceNamedBy(const fs::path& path)
{
    return deviceOf(m_os, path).value_or(fs::path());
}

TShredResult TShredder::DeviceMayBeOverwritten(const fs::path& path)
{
    m_lastError.clear();
    m_namedItem = path;
    fs::path device;
    if (!deviceNamedBy(path, device)) {
        return srError;
    }
    if (!IsDevicePath(m_os, device)) {
        return fail(path, "not a block device (give one such as /dev/sdb or /dev/loop3)");
    }
    // The exclusive open of the overwrite catches a mount, swap and a device
    // built on this one, but not a loop device that reads and writes it: each
    // use is looked for, so the refusal names it.
    const auto use = m_os.deviceUse(device);
    if (!use.ok()) {
        return fail(path, "cannot tell whether anything uses it: " + platform::errorText(use.error) +
                              "; nothing was overwritten");
    }
    if (use.value.inUse()) {
        return fail(
            path, deviceUseText(device == path ? "it" : "it (" + engine::quotedPath(device) + ")", device, use.value) +
                      "; nothing was overwritten");
    }
    return srSuccess;
}

TShredResult TShredder::DestroyDevice(const fs::path& path, bool segmentOnly, bool silent)
{
    if (DeviceMayBeOverwritten(path) != srSuccess) {
        return srError;
    }
    m_lastError.clear();
    m_namedItem = path;
    fs::path device;
    if (!deviceNamedBy(path, device)) {
        return srError;
    }
    // The platform opens a block device exclusively (O_EXCL) as well, so a
    // device claimed between the check and the open still fails to open.
    return OverwriteItem(device, segmentOnly, silent, nullptr, true);
}
