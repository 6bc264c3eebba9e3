#pragma once
// Fault injection through the platform seam.
//
// ForwardingPlatform passes every call to the native backend; a test derives
// from it and overrides only the calls it wants to change. ScopedPlatform
// installs such a backend for the life of a test. FaultyFileHandle wraps a
// real handle and makes its writes fail (or report a full disk) after a given
// number of bytes.
//
//     struct FullDisk : testsupport::ForwardingPlatform {
//         std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& p,
//                 platform::OpenMode m, platform::SysError& e) override {
//             return testsupport::FaultyFileHandle::wrap(ForwardingPlatform::openForOverwrite(p, m, e),
//                                                        4096, testsupport::WriteFault::DiskFull);
//         }
//     } fake;
//     testsupport::ScopedPlatform use(fake);

#include "support/platform/Platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport
{

/// Where a forwarder passes its calls: a given platform, or whatever
/// platform::current() is at each call.
class ForwardTarget
{
  protected:
    explicit ForwardTarget(platform::Platform* target) : m_target(target ? target : &platform::native()) {}
    platform::Platform& target() { return m_target != nullptr ? *m_target : platform::current(); }
    bool followsCurrent() const { return m_target == nullptr; }
    /// From now on forwards to whatever platform::current() is at each call.
    void followCurrent() { m_target = nullptr; }

  private:
    platform::Platform* m_target;
};

/// Passes every call of the Files facet, by path too, to a target platform.
class ForwardingFiles : public virtual platform::FilesByPath, protected ForwardTarget
{
  public:
    /// Forwards to target (platform::native() when none is given).
    explicit ForwardingFiles(platform::Platform* target = nullptr) : ForwardTarget(target) {}

    platform::SysResult<std::uint32_t> getAttributes(const platform::Path& path) override;
    platform::SysError setAttributes(const platform::Path& path, std::uint32_t attrs) override;
    bool exists(const platform::Path& path) override;
    bool fileExists(const platform::Path& path) override;
    platform::SysError rename(const platform::Path& from, const platform::Path& to) override;
    platform::SysError deleteFile(const platform::Path& path) override;
    platform::SysError removeDirectory(const platform::Path& path) override;
    platform::SysError createDirectory(const platform::Path& path) override;
    platform::SysResult<std::vector<platform::DirEntry>> listDirectory(const platform::Path& folder) override;
    platform::SysResult<platform::Path> resolvedPath(const platform::Path& path) override;
    platform::SysResult<platform::Path> shortPath(const platform::Path& path) override;
    bool isInUse(const platform::Path& path) override;
    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override;
    void syncDirectory(const platform::Path& folder) override;
    /// A folder whose calls go through this platform's path calls (folder
    /// path / name), so a test's overrides see every step of a walk.
    std::unique_ptr<platform::Folder> openFolder(const platform::Path& path, platform::SysError& error) override;
    platform::SysResult<platform::ItemInfo> itemInfo(const platform::Path& path) override;
    platform::SysResult<platform::Path> canonicalPath(const platform::Path& path) override;
    bool isSystemRoot(const platform::Path& path) override;
    platform::SysResult<std::string> readFileStart(const platform::Path& path, std::size_t maxBytes) override;
    // The calls a backend may leave to the interface's defaults: a double
    // keeps the defaults (so they go through its overrides); a platform that
    // follows the installed one forwards them too.
    platform::SysError createNewFile(const platform::Path& path) override;
    platform::SysError setExtendedAttribute(const platform::Path& path, const std::string& name,
                                            std::string_view value) override;
    platform::SysError removeExtendedAttribute(const platform::Path& path, const std::string& name) override;

  private:
    platform::Volumes& volumes();
};

/// Passes every call of the Volumes facet to a target platform.
class ForwardingVolumes : public virtual platform::Volumes, protected ForwardTarget
{
  public:
    /// Forwards to target (platform::native() when none is given).
    explicit ForwardingVolumes(platform::Platform* target = nullptr) : ForwardTarget(target) {}

    platform::SysResult<std::uint32_t> clusterSize(const platform::Path& path) override;
    platform::SysResult<std::int64_t> freeBytes(const platform::Path& path) override;
    platform::SysResult<std::int64_t> unreachableFreeBytes(const platform::Path& path) override;
    platform::SysResult<platform::PartitionInfo> partitionInfo(const platform::Path& device) override;
    bool isBlockDevice(const platform::Path& path) override;
    platform::SysResult<std::vector<platform::Volume>> fixedDrives() override;
    bool sameFileSystem(const platform::Path& a, const platform::Path& b) override;
    std::unique_ptr<platform::Lease> lendMetadataReserve(const platform::Path& folder) override;
    platform::SysResult<platform::Platform::DeviceUse> deviceUse(const platform::Path& device) override;
    platform::SysResult<bool> onReadOnlyFileSystem(const platform::Path& path) override;
    platform::SysResult<platform::Path> mountRoot(const platform::Path& path) override;
    platform::SysResult<bool> overwritesInPlace(const platform::Path& path) override;
    platform::SysResult<std::uint64_t> metadataReserve(const platform::Path& folder) override;
    platform::SysError setMetadataReserve(const platform::Path& folder, std::uint64_t value) override;
    std::unique_ptr<platform::Lease> lockFreeSpaceRuns(const platform::Path& folder,
                                                       platform::SysError& error) override;
    platform::SysError checkpointJournal(const platform::Path& folder, bool zeroOut) override;
    platform::SysResult<std::string> fileSystemType(const platform::Path& path) override;
    Storage storageOf(const platform::Path& path) override;
    platform::SysResult<std::uint64_t> trimFreeSpace(const platform::Path& path) override;
    platform::SysResult<Discarded> discardDevice(const platform::Path& device) override;
    platform::SysResult<DiskFacts> diskFacts(const platform::Path& path) override;
};

/// Passes every call of the Processes facet to a target platform.
class ForwardingProcesses : public virtual platform::Processes, protected ForwardTarget
{
  public:
    /// Forwards to target (platform::native() when none is given).
    explicit ForwardingProcesses(platform::Platform* target = nullptr) : ForwardTarget(target) {}

    platform::SysError startDetached(const std::vector<std::string>& argv) override;
    std::unique_ptr<platform::Process> startProcess(const std::vector<std::string>& argv,
                                                    platform::SysError& error) override;
    std::unique_ptr<platform::Process> startElevated(const std::vector<std::string>& argv,
                                                     platform::SysError& error) override;
    std::unique_ptr<platform::Lease> claimHandOver(const std::string& name, HandOverReceiver receive,
                                                   platform::SysError& error) override;
    platform::SysError handOver(const std::string& name, const std::vector<std::string>& items) override;
};

/// Passes every call of the Console facet to a target platform.
class ForwardingConsole : public virtual platform::Console, protected ForwardTarget
{
  public:
    /// Forwards to target (platform::native() when none is given).
    explicit ForwardingConsole(platform::Platform* target = nullptr) : ForwardTarget(target) {}

    std::vector<std::string> commandLineArguments(int argc, char** argv) override;
    bool errorOutputIsTerminal() override;
    int errorOutputColumns() override;
    std::unique_ptr<platform::Lease> catchStopSignals() override;
    int caughtStopSignal() override;
};

/// Passes every call of the SystemInfo facet to a target platform.
class ForwardingSystemInfo : public virtual platform::SystemInfo, protected ForwardTarget
{
  public:
    /// Forwards to target (platform::native() when none is given).
    explicit ForwardingSystemInfo(platform::Platform* target = nullptr) : ForwardTarget(target) {}

    platform::LocalDateTime localNow() override;
    platform::SysResult<platform::FileTime> localToFileTime(const platform::LocalDateTime& local) override;
    platform::LocalDateTime fileTimeToLocal(platform::FileTime time) override;
    bool isElevated() override;
    platform::OsVersion osVersion() override;
    std::string hostName() override;
    std::string userName() override;
    std::string systemName() override;
    platform::SysResult<platform::Path> userConfigFolder() override;
    bool settingsBesideWritableProgram() override;
    bool isInstalledProgramFolder(const platform::Path& folder) override;
    bool desktopAlwaysPresent() override;
};

/// Passes every call to a target platform: a test derives from it and
/// overrides only the calls it wants to change, of any facet.
class ForwardingPlatform : public platform::Platform,
                           public ForwardingFiles,
                           public ForwardingVolumes,
                           public ForwardingProcesses,
                           public ForwardingConsole,
                           public ForwardingSystemInfo
{
  public:
    /// Forwards to target (platform::native() when none is given).
    explicit ForwardingPlatform(platform::Platform* target = nullptr);

    platform::Registry& registry() override;

    /// A platform that passes every call to platform::current() as it is at
    /// the time of the call, folders included (real handles where the backend
    /// has them): what a test hands the engine, so that a test double it
    /// installs later with ScopedPlatform is seen. Never install it itself.
    static ForwardingPlatform& followingCurrent();

  protected:
    platform::Platform& target() { return ForwardingFiles::target(); }
};

/// The system a test hands the parts it builds (ForwardingPlatform::followingCurrent).
inline platform::Platform& system()
{
    return ForwardingPlatform::followingCurrent();
}

/// A fixed drive as a test's system lists it: mounted at mountPoint, called
/// name, 64 MiB with 16 MiB free.
inline platform::Volume fixedDrive(const platform::Path& mountPoint, std::string name)
{
    platform::Volume drive;
    drive.mountPoint = mountPoint;
    drive.name = std::move(name);
    drive.totalBytes = 64u << 20;
    drive.freeBytes = drive.totalFreeBytes = 16u << 20;
    return drive;
}

/// Installs a backend for its lifetime and restores the previous one after.
class ScopedPlatform
{
  public:
    explicit ScopedPlatform(platform::Platform& replacement);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

  private:
    platform::Platform* m_previous;
};

enum class WriteFault
{
    Error,    ///< the write fails with an error (errAccessDenied unless given)
    DiskFull, ///< the write returns 0 bytes with errNoSpace, as on a full volume
};

/// A handle that writes through to the wrapped one until `limit` bytes have
/// been written in total, then fails. The write that crosses the limit is
/// cut short and returns the bytes written up to it (a partial write); later
/// writes fail as `fault` says. Every other call is forwarded.
class FaultyFileHandle : public platform::FileHandle
{
  public:
    FaultyFileHandle(std::unique_ptr<platform::FileHandle> inner, std::uint64_t limit, WriteFault fault,
                     platform::SysError error = 0);
    /// nullptr stays nullptr (so a failed open passes through unchanged).
    static std::unique_ptr<platform::FileHandle> wrap(std::unique_ptr<platform::FileHandle> inner, std::uint64_t limit,
                                                      WriteFault fault, platform::SysError error = 0);

    platform::SysResult<std::int64_t> size() override;
    platform::SysError seek(std::uint64_t offset) override;
    platform::SysResult<std::size_t> write(const void* data, std::size_t length) override;
    platform::SysError truncateHere() override;
    platform::SysResult<platform::FileTime> lastWriteTime() override;
    platform::SysError setTimes(platform::FileTime access, platform::FileTime modification) override;
    platform::SysResult<platform::FileTimes> times() override;
    platform::SysError setFileTimes(const platform::FileTimes& times) override;
    platform::SysResult<std::uint32_t> clusterSize() override;
    platform::SysResult<bool> writesInPlace() override;
    platform::SysResult<std::size_t> readFromMedium(std::uint64_t offset, void* data, std::size_t length) override;

    /// Bytes that went through to the wrapped handle.
    std::uint64_t written() const { return m_written; }
    /// Number of write calls that failed.
    int failures() const { return m_failures; }

  private:
    std::unique_ptr<platform::FileHandle> m_inner;
    std::uint64_t m_limit;
    WriteFault m_fault;
    platform::SysError m_error;
    std::uint64_t m_written = 0;
    int m_failures = 0;
};

} // namespace testsupport
