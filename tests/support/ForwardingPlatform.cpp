#include "ForwardingPlatform.h"

#include <algorithm>
#include <utility>

namespace testsupport
{

using namespace platform;

ForwardingPlatform::ForwardingPlatform(Platform* target)
    : ForwardingFiles(target), ForwardingVolumes(target), ForwardingProcesses(target), ForwardingConsole(target),
      ForwardingSystemInfo(target)
{
}

SysResult<std::uint32_t> ForwardingFiles::getAttributes(const Path& path)
{
    return target().getAttributes(path);
}
SysError ForwardingFiles::setAttributes(const Path& path, std::uint32_t attrs)
{
    return target().setAttributes(path, attrs);
}
bool ForwardingFiles::exists(const Path& path)
{
    return target().exists(path);
}
bool ForwardingFiles::fileExists(const Path& path)
{
    return target().fileExists(path);
}
SysError ForwardingFiles::rename(const Path& from, const Path& to)
{
    return target().rename(from, to);
}
SysError ForwardingFiles::deleteFile(const Path& path)
{
    return target().deleteFile(path);
}
SysError ForwardingFiles::removeDirectory(const Path& path)
{
    return target().removeDirectory(path);
}
SysError ForwardingFiles::createDirectory(const Path& path)
{
    return target().createDirectory(path);
}
SysResult<std::vector<DirEntry>> ForwardingFiles::listDirectory(const Path& folder)
{
    return target().listDirectory(folder);
}
SysResult<Path> ForwardingFiles::resolvedPath(const Path& path)
{
    return target().resolvedPath(path);
}
SysResult<Path> ForwardingFiles::shortPath(const Path& path)
{
    return target().shortPath(path);
}
bool ForwardingFiles::isInUse(const Path& path)
{
    return target().isInUse(path);
}
/// The volume calls of the platform this forwarder is part of, so that a
/// test's overrides of them are seen too; else those of the target.
Volumes& ForwardingFiles::volumes()
{
    auto* whole = dynamic_cast<Volumes*>(this);
    return whole ? *whole : target();
}

std::unique_ptr<Folder> ForwardingFiles::openFolder(const Path& path, SysError& error)
{
    if (followsCurrent()) {
        return target().openFolder(path, error);
    }
    const Path folder = path.empty() ? Path(".") : path;
    const SysResult<std::uint32_t> attrs = getAttributes(folder);
    error = attrs.error;
    if (attrs.ok() && (attrs.value & attrDirectory) == 0 && (attrs.value & attrLink) == 0) {
        error = errInvalid();
    }
    return error == 0 ? std::make_unique<PathFolder>(*this, volumes(), folder) : nullptr;
}
SysResult<ItemInfo> ForwardingFiles::itemInfo(const Path& path)
{
    return target().itemInfo(path);
}
SysResult<Path> ForwardingFiles::canonicalPath(const Path& path)
{
    return target().canonicalPath(path);
}
bool ForwardingFiles::isSystemRoot(const Path& path)
{
    return target().isSystemRoot(path);
}
std::unique_ptr<Process> ForwardingProcesses::startProcess(const std::vector<std::string>& argv, SysError& error)
{
    return target().startProcess(argv, error);
}
bool ForwardingConsole::errorOutputIsTerminal()
{
    return target().errorOutputIsTerminal();
}
int ForwardingConsole::errorOutputColumns()
{
    return target().errorOutputColumns();
}
std::unique_ptr<Lease> ForwardingConsole::catchStopSignals()
{
    return target().catchStopSignals();
}
int ForwardingConsole::caughtStopSignal()
{
    return target().caughtStopSignal();
}
std::unique_ptr<FileHandle> ForwardingFiles::openForOverwrite(const Path& path, OpenMode mode, SysError& error)
{
    return target().openForOverwrite(path, mode, error);
}
void ForwardingFiles::syncDirectory(const Path& folder)
{
    target().syncDirectory(folder);
}

SysResult<std::uint32_t> ForwardingVolumes::clusterSize(const Path& path)
{
    return target().clusterSize(path);
}
SysResult<std::int64_t> ForwardingVolumes::freeBytes(const Path& path)
{
    return target().freeBytes(path);
}
SysResult<PartitionInfo> ForwardingVolumes::partitionInfo(const Path& device)
{
    return target().partitionInfo(device);
}
bool ForwardingVolumes::isBlockDevice(const Path& path)
{
    return target().isBlockDevice(path);
}
SysResult<std::vector<Volume>> ForwardingVolumes::fixedDrives()
{
    return target().fixedDrives();
}
bool ForwardingVolumes::sameFileSystem(const Path& a, const Path& b)
{
    return target().sameFileSystem(a, b);
}
std::unique_ptr<platform::Lease> ForwardingVolumes::lendMetadataReserve(const Path& folder)
{
    return target().lendMetadataReserve(folder);
}

platform::Volumes::Storage ForwardingVolumes::storageOf(const Path& path)
{
    return target().storageOf(path);
}
SysResult<std::uint64_t> ForwardingVolumes::trimFreeSpace(const Path& path)
{
    return target().trimFreeSpace(path);
}
SysResult<platform::Volumes::Discarded> ForwardingVolumes::discardDevice(const Path& device)
{
    return target().discardDevice(device);
}

SysError ForwardingProcesses::startDetached(const std::vector<std::string>& argv)
{
    return target().startDetached(argv);
}
std::unique_ptr<Process> ForwardingProcesses::startElevated(const std::vector<std::string>& argv, SysError& error)
{
    return target().startElevated(argv, error);
}
std::unique_ptr<platform::Lease> ForwardingProcesses::claimHandOver(const std::string& name, HandOverReceiver receive,
                                                                    SysError& error)
{
    return target().claimHandOver(name, std::move(receive), error);
}
SysError ForwardingProcesses::handOver(const std::string& name, const std::vector<std::string>& items)
{
    return target().handOver(name, items);
}

LocalDateTime ForwardingSystemInfo::localNow()
{
    return target().localNow();
}
SysResult<FileTime> ForwardingSystemInfo::localToFileTime(const LocalDateTime& local)
{
    return target().localToFileTime(local);
}
LocalDateTime ForwardingSystemInfo::fileTimeToLocal(FileTime time)
{
    return target().fileTimeToLocal(time);
}
bool ForwardingSystemInfo::isElevated()
{
    return target().isElevated();
}
OsVersion ForwardingSystemInfo::osVersion()
{
    return target().osVersion();
}
std::string ForwardingSystemInfo::hostName()
{
    return target().hostName();
}
std::string ForwardingSystemInfo::userName()
{
    return target().userName();
}
std::string ForwardingSystemInfo::systemName()
{
    return target().systemName();
}
SysResult<Path> ForwardingSystemInfo::userConfigFolder()
{
    return target().userConfigFolder();
}
bool ForwardingSystemInfo::settingsBesideWritableProgram()
{
    return target().settingsBesideWritableProgram();
}
bool ForwardingSystemInfo::isInstalledProgramFolder(const Path& folder)
{
    return target().isInstalledProgramFolder(folder);
}
bool ForwardingSystemInfo::desktopAlwaysPresent()
{
    return target().desktopAlwaysPresent();
}
SysResult<Platform::DeviceUse> ForwardingVolumes::deviceUse(const Path& device)
{
    return target().deviceUse(device);
}
SysResult<bool> ForwardingVolumes::onReadOnlyFileSystem(const Path& path)
{
    return target().onReadOnlyFileSystem(path);
}

SysError ForwardingFiles::createNewFile(const Path& path)
{
    return followsCurrent() ? target().createNewFile(path) : FilesByPath::createNewFile(path);
}
SysError ForwardingFiles::setExtendedAttribute(const Path& path, const std::string& name, std::string_view value)
{
    return followsCurrent() ? target().setExtendedAttribute(path, name, value)
                            : FilesByPath::setExtendedAttribute(path, name, value);
}
SysError ForwardingFiles::removeExtendedAttribute(const Path& path, const std::string& name)
{
    return followsCurrent() ? target().removeExtendedAttribute(path, name)
                            : FilesByPath::removeExtendedAttribute(path, name);
}
SysResult<std::int64_t> ForwardingVolumes::unreachableFreeBytes(const Path& path)
{
    return followsCurrent() ? target().unreachableFreeBytes(path) : Volumes::unreachableFreeBytes(path);
}
std::vector<std::string> ForwardingConsole::commandLineArguments(int argc, char** argv)
{
    return followsCurrent() ? target().commandLineArguments(argc, argv) : Console::commandLineArguments(argc, argv);
}

ForwardingPlatform& ForwardingPlatform::followingCurrent()
{
    static ForwardingPlatform following;
    static const bool once = [] {
        following.ForwardingFiles::followCurrent();
        following.ForwardingVolumes::followCurrent();
        following.ForwardingProcesses::followCurrent();
        following.ForwardingConsole::followCurrent();
        following.ForwardingSystemInfo::followCurrent();
        return true;
    }();
    (void)once;
    return following;
}

ScopedPlatform::ScopedPlatform(Platform& replacement) : m_previous(&current())
{
    setCurrent(&replacement);
}

ScopedPlatform::~ScopedPlatform()
{
    // Restoring the native backend is spelled nullptr, so no extra indirection
    // is left behind once every scope has ended.
    setCurrent(m_previous == &native() ? nullptr : m_previous);
}

FaultyFileHandle::FaultyFileHandle(std::unique_ptr<FileHandle> inner, std::uint64_t limit, WriteFault fault,
                                   SysError error)
    : m_inner(std::move(inner)), m_limit(limit), m_fault(fault), m_error(error)
{
}

std::unique_ptr<FileHandle> FaultyFileHandle::wrap(std::unique_ptr<FileHandle> inner, std::uint64_t limit,
                                                   WriteFault fault, SysError error)
{
    if (!inner) {
        return nullptr;
    }
    return std::make_unique<FaultyFileHandle>(std::move(inner), limit, fault, error);
}

SysResult<std::int64_t> FaultyFileHandle::size()
{
    return m_inner->size();
}
SysError FaultyFileHandle::seek(std::uint64_t offset)
{
    return m_inner->seek(offset);
}

SysResult<std::size_t> FaultyFileHandle::write(const void* data, std::size_t length)
{
    const std::uint64_t room = m_limit > m_written ? m_limit - m_written : 0;
    if (room == 0 && length > 0) {
        ++m_failures;
        if (m_fault == WriteFault::DiskFull) {
            return {0, errNoSpace()};
        }
        return {0, m_error != 0 ? m_error : errAccessDenied()};
    }
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(room, length));
    SysResult<std::size_t> result = m_inner->write(data, now);
    m_written += result.value;
    return result;
}

SysError FaultyFileHandle::truncateHere()
{
    return m_inner->truncateHere();
}
SysResult<FileTime> FaultyFileHandle::lastWriteTime()
{
    return m_inner->lastWriteTime();
}
SysError FaultyFileHandle::setTimes(FileTime access, FileTime modification)
{
    return m_inner->setTimes(access, modification);
}
SysResult<FileTimes> FaultyFileHandle::times()
{
    return m_inner->times();
}
SysError FaultyFileHandle::setFileTimes(const FileTimes& times)
{
    return m_inner->setFileTimes(times);
}
SysResult<std::uint32_t> FaultyFileHandle::clusterSize()
{
    return m_inner->clusterSize();
}
SysResult<bool> FaultyFileHandle::writesInPlace()
{
    return m_inner->writesInPlace();
}

SysResult<std::size_t> FaultyFileHandle::readFromMedium(std::uint64_t offset, void* data, std::size_t length)
{
    return m_inner->readFromMedium(offset, data, length);
}

// --- free-space runs ----------------------------------------------------------

SysResult<Path> ForwardingVolumes::mountRoot(const Path& path)
{
    return target().mountRoot(path);
}
SysResult<bool> ForwardingVolumes::overwritesInPlace(const Path& path)
{
    return target().overwritesInPlace(path);
}
SysResult<std::string> ForwardingFiles::readFileStart(const Path& path, std::size_t maxBytes)
{
    return target().readFileStart(path, maxBytes);
}
SysResult<std::uint64_t> ForwardingVolumes::metadataReserve(const Path& folder)
{
    return target().metadataReserve(folder);
}
SysError ForwardingVolumes::setMetadataReserve(const Path& folder, std::uint64_t value)
{
    return target().setMetadataReserve(folder, value);
}

std::unique_ptr<platform::Lease> ForwardingVolumes::lockFreeSpaceRuns(const Path& folder, SysError& error)
{
    return target().lockFreeSpaceRuns(folder, error);
}

platform::Registry& ForwardingPlatform::registry()
{
    return target().registry();
}

SysError ForwardingVolumes::checkpointJournal(const Path& folder, bool zeroOut)
{
    return target().checkpointJournal(folder, zeroOut);
}

SysResult<std::string> ForwardingVolumes::fileSystemType(const Path& path)
{
    return target().fileSystemType(path);
}
SysResult<Volumes::DiskFacts> ForwardingVolumes::diskFacts(const Path& path)
{
    return target().diskFacts(path);
}

} // namespace testsupport
