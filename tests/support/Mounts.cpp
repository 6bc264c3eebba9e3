#include "Mounts.h"

#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace testsupport
{

namespace
{
fs::path madeFolder(const fs::path& at)
{
    std::error_code ec;
    fs::create_directories(at, ec);
    return at;
}
} // namespace

Mounted::Mounted(std::vector<std::string> args, fs::path at) : m_at(std::move(at))
{
    args.insert(args.begin(), "mount");
    args.push_back(m_at.string());
    m_result = runCommand(args);
    m_mounted = m_result.ok();
}

Mounted::~Mounted()
{
    if (m_mounted) {
        runCommand({"umount", "-l", m_at.string()});
    }
}

bool Mounted::unmount()
{
    if (!m_mounted) {
        return true;
    }
    // A file still open on it keeps a plain unmount from working; a lazy one
    // detaches it from the tree at once all the same.
    m_mounted = !runCommand({"umount", m_at.string()}).ok() && !runCommand({"umount", "-l", m_at.string()}).ok();
    return !m_mounted;
}

TmpfsMount::TmpfsMount(const fs::path& at, const std::string& size)
    : Mounted({"-t", "tmpfs", "-o", "size=" + size, "tmpfs"}, madeFolder(at))
{
}

BindMount::BindMount(const fs::path& source, const fs::path& at) : Mounted({"--bind", source.string()}, at) {}

} // namespace testsupport
