/*
 * Holds the process-wide backend pointer behind current() and implements PathFolder by forwarding
 * each call, with the entry's path, to the FilesByPath and Volumes it was built with. It also
 * supplies the default bodies of the optional Volumes, Processes, SystemInfo and FilesByPath
 * calls, most of which answer errNotSupported.
 */
#include "Platform.h"
#include "Registry.h"

namespace platform
{
namespace
{
// nullptr means no replacement is installed; setCurrent stores the pointer without taking
// ownership.
Platform* g_current = nullptr;
}

Platform& current()
{
    // Falls back to native() whenever no backend is set, so a caller always gets a reference.
    return g_current ? *g_current : native();
}

void setCurrent(Platform* platform)
{
    g_current = platform;
}

// The default returns the native registry even while a test backend is current; a double must
// override this to supply its own.
Registry& Platform::registry()
{
    return nativeRegistry();
}

} // namespace platform

namespace platform
{

// child maps an empty name to the folder's own path, so info of an empty name describes the folder
// itself.
SysResult<ItemInfo> PathFolder::info(const Path& name)
{
    return m_files.itemInfo(child(name));
}

SysResult<std::vector<DirEntry>> PathFolder::list()
{
    return m_files.listDirectory(m_path);
}

std::unique_ptr<Folder> PathFolder::openFolder(const Path& name, SysError& error)
{
    const SysResult<ItemInfo> entry = info(name);
    error = entry.error;
    // Only Directory without Link passes. A link (even one to a folder) or a file gets errInvalid:
    // Directory|Link masks to 0x410, not 0x10. A failed lookup keeps its own error.
    if (entry.ok() && (entry.value.attributes & (attrDirectory | attrLink)) != attrDirectory) {
        error = errInvalid();
    }
    // The new PathFolder holds the same FilesByPath and Volumes references, so both must outlive
    // it.
    return error == 0 ? std::make_unique<PathFolder>(m_files, m_volumes, child(name)) : nullptr;
}

std::unique_ptr<FileHandle> PathFolder::openForOverwrite(const Path& name, SysError& error)
{
    return m_files.openForOverwrite(child(name), OpenMode::Existing, error);
}

SysError PathFolder::rename(const Path& from, const Path& to)
{
    return m_files.rename(child(from), child(to));
}

SysError PathFolder::deleteFile(const Path& name)
{
    return m_files.deleteFile(child(name));
}

SysError PathFolder::removeDirectory(const Path& name)
{
    return m_files.removeDirectory(child(name));
}

SysError PathFolder::setAttributes(const Path& name, std::uint32_t attrs)
{
    return m_files.setAttributes(child(name), attrs);
}

bool PathFolder::exists(const Path& name)
{
    return m_files.exists(child(name));
}

bool PathFolder::fileExists(const Path& name)
{
    return m_files.fileExists(child(name));
}

bool PathFolder::isInUse(const Path& name)
{
    return m_files.isInUse(child(name));
}

void PathFolder::sync()
{
    // Syncs this folder's own entries, by its path.
    m_files.syncDirectory(m_path);
}

SysError PathFolder::createNewFile(const Path& name)
{
    return m_files.createNewFile(child(name));
}

SysResult<std::int64_t> PathFolder::freeBytes()
{
    return m_volumes.freeBytes(m_path);
}

SysResult<std::string> PathFolder::fileSystemType()
{
    return m_volumes.fileSystemType(m_path);
}

SysError PathFolder::setExtendedAttribute(const std::string& name, std::string_view value)
{
    // Works on the folder itself, not on an entry of it.
    return m_files.setExtendedAttribute(m_path, name, value);
}

SysError PathFolder::removeExtendedAttribute(const std::string& name)
{
    return m_files.removeExtendedAttribute(m_path, name);
}

SysError PathFolder::checkpointJournal(bool zeroOut)
{
    return m_volumes.checkpointJournal(m_path, zeroOut);
}

SysError Volumes::checkpointJournal(const Path&, bool)
{
    return errNotSupported();
}

SysResult<std::string> Volumes::fileSystemType(const Path&)
{
    return {{}, errNotSupported()};
}

SysResult<Volumes::DiskFacts> Volumes::diskFacts(const Path&)
{
    return {{}, errNotSupported()};
}

SysError FilesByPath::createNewFile(const Path& path)
{
    // A taken name gives errExists before anything is opened.
    if (exists(path)) {
        return errExists();
    }
    SysError error = 0;
    // The returned handle is dropped at once, closing the new empty file; error is read only when
    // the open failed.
    return openForOverwrite(path, OpenMode::CreateAlways, error) ? 0 : error;
}

std::unique_ptr<Lease> Volumes::lockFreeSpaceRuns(const Path&, SysError& error)
{
    // The default lease locks nothing and reports success, so callers go on as if they held the
    // lock.
    error = 0;
    return std::make_unique<Lease>();
}

SysResult<std::int64_t> Volumes::unreachableFreeBytes(const Path&)
{
    // Zero bytes with no error: no free space counts as unreachable.
    return {0, 0};
}

Volumes::Storage Volumes::storageOf(const Path&)
{
    return Storage::Unknown;
}

SysResult<std::uint64_t> Volumes::trimFreeSpace(const Path&)
{
    return {0, errNotSupported()};
}

SysResult<Volumes::Discarded> Volumes::discardDevice(const Path&)
{
    return {{}, errNotSupported()};
}

std::unique_ptr<Process> Processes::startElevated(const std::vector<std::string>&, SysError& error)
{
    // Sets the error and returns nullptr, as the contract of startElevated asks on failure.
    error = errNotSupported();
    return nullptr;
}

std::unique_ptr<Lease> Processes::claimHandOver(const std::string&, HandOverReceiver, SysError& error)
{
    // The receiver is never stored or called.
    error = errNotSupported();
    return nullptr;
}

SysError Processes::handOver(const std::string&, const std::vector<std::string>&)
{
    return errNotSupported();
}

SysResult<Path> SystemInfo::userConfigFolder()
{
    // An empty path together with errNotSupported.
    return {{}, errNotSupported()};
}

SysError FilesByPath::setExtendedAttribute(const Path&, const std::string&, std::string_view)
{
    return errNotSupported();
}

SysError FilesByPath::removeExtendedAttribute(const Path&, const std::string&)
{
    return errNotSupported();
}

} // namespace platform
