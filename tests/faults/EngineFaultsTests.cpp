// The engine's promises when something goes wrong, through its public
// operations: the root folder and "."/".." are refused before anything is
// touched; a device link overwrites the device, a device in use is refused
// with what uses it; a cancel, a failed write or a
// refused rename or delete leaves an honest result, an honest LastError() and
// the item with its name; nothing beside the named items changes.

#include "FaultFixtures.h"

#include "support/ForwardingPlatform.h"
#include "support/Mounts.h"
#include "support/TempDir.h"
#include "support/TreeSnapshot.h"

#include "engine/Shredder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using faults::contentMarkers;
using faults::expectOnDisk;
using faults::leftOnDisk;

using testsupport::FsType;
using testsupport::LoopImage;
using testsupport::MarkerPlanter;
using testsupport::Mounted;
using testsupport::SiblingTree;
using testsupport::TempDir;

namespace
{

/// Lets the engine look at everything and change nothing: every call that
/// would change the disk or start a program fails and is recorded. After the
/// first such call, folder listings fail too, so a broken guard cannot walk
/// the whole system.
class ReadOnlyRecorder : public testsupport::ForwardingPlatform
{
  public:
    std::vector<std::string> changes;

    platform::SysError setAttributes(const platform::Path& path, std::uint32_t) override
    {
        return refuse("setAttributes " + path.string());
    }
    platform::SysError rename(const platform::Path& from, const platform::Path& to) override
    {
        return refuse("rename " + from.string() + " -> " + to.string());
    }
    platform::SysError deleteFile(const platform::Path& path) override { return refuse("delete " + path.string()); }
    platform::SysError removeDirectory(const platform::Path& path) override { return refuse("rmdir " + path.string()); }
    platform::SysError createDirectory(const platform::Path& path) override { return refuse("mkdir " + path.string()); }
    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode,
                                                           platform::SysError& error) override
    {
        error = refuse("open for overwrite " + path.string());
        return nullptr;
    }
    platform::SysError startDetached(const std::vector<std::string>& argv) override
    {
        return refuse("start " + (argv.empty() ? std::string() : argv.front()));
    }
    platform::SysResult<std::vector<platform::DirEntry>> listDirectory(const platform::Path& folder) override
    {
        if (!changes.empty()) {
            return {{}, platform::errAccessDenied()};
        }
        return ForwardingPlatform::listDirectory(folder);
    }

  private:
    platform::SysError refuse(const std::string& what)
    {
        changes.push_back(what);
        return platform::errAccessDenied();
    }
};

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

/// Changes the working folder for one test and back.
class ScopedWorkingFolder
{
  public:
    explicit ScopedWorkingFolder(const fs::path& folder) : m_previous(fs::current_path()) { fs::current_path(folder); }
    ~ScopedWorkingFolder()
    {
        std::error_code ec;
        fs::current_path(m_previous, ec);
    }

  private:
    fs::path m_previous;
};

} // namespace

// --- the root folder and "." / ".." -----------------------------------------------

class RootAndDotRefusal : public ::testing::TestWithParam<const char*>
{
};

TEST_P(RootAndDotRefusal, IsRefusedBeforeAnythingIsTouched)
{
    TempDir dir;
    fs::create_directories(dir / "work" / "dir");
    testsupport::writeFile(dir / "work" / "dir" / "keep.txt", "stays");
    SiblingTree sibling(dir / "work");
    const testsupport::TreeSnapshot before = testsupport::TreeSnapshot::take(dir.path());
    ScopedWorkingFolder inside(dir / "work");

    ReadOnlyRecorder recorder;
    TShredResult result = srSuccess;
    std::string lastError;
    {
        testsupport::ScopedPlatform use(recorder);
        TShredder shredder{testsupport::system()};
        result = shredder.DestroyFileOrDir(GetParam(), false, true, false);
        lastError = shredder.LastError();
    }
    EXPECT_EQ(result, srError);
    EXPECT_FALSE(lastError.empty()) << "a refusal says why";
    EXPECT_EQ(joined(recorder.changes), "") << "the engine tried to change things for " << GetParam();
    EXPECT_EQ(before.diff(testsupport::TreeSnapshot::take(dir.path())), "");
    EXPECT_EQ(sibling.changes(), "");
}

INSTANTIATE_TEST_SUITE_P(Spellings, RootAndDotRefusal,
                         ::testing::Values("/", "//", "/.", "/tmp/..", "/./", ".", "..", "./", "dir/.", "dir/..",
                                           "dir/./", "dir/../dir/.."));

// --- a link to a device -------------------------------------------------------------

class DeviceThroughLink : public ::testing::TestWithParam<int>
{
};

TEST_P(DeviceThroughLink, OverwritesTheDeviceAndLeavesTheLink)
{
    const int hops = GetParam();
    LoopImage image(FsType::Ext4, 16u << 20);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    planter.plantFile(image.mountPoint(), "on-device", 1u << 20);
    const auto markers = contentMarkers(planter.items());
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));
    ASSERT_TRUE(image.unmount()) << image.error();

    TempDir dir;
    SiblingTree sibling(dir.path());
    fs::path link = dir / "disk-link-0";
    fs::create_symlink(image.device(), link);
    for (int hop = 1; hop < hops; ++hop) {
        const fs::path next = dir / ("disk-link-" + std::to_string(hop));
        fs::create_symlink(link.filename(), next);
        link = next;
    }

    TShredder shredder{testsupport::system()};
    shredder.IntMethod = smZeros;
    EXPECT_EQ(shredder.DestroyDevice(link, false, true), srSuccess) << shredder.LastError();
    EXPECT_EQ(shredder.LastError(), "");
    EXPECT_EQ(leftOnDisk(image, markers), "");
    EXPECT_TRUE(fs::is_symlink(link)) << "the link must stay";
    EXPECT_EQ(fs::canonical(link), image.device());
    EXPECT_EQ(sibling.changes(), "");
}

INSTANTIATE_TEST_SUITE_P(Hops, DeviceThroughLink, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Link" : "LinkToLink"; });

// --- a device in use ------------------------------------------------------------------

/// One use of the device, as the platform reports it, and the words for it.
struct DeviceUseCase
{
    const char* name;
    platform::Platform::DeviceUse (*use)(const fs::path& device);
    const char* words; ///< in LastError() after "it "; "%d" stands for the device
};

/// The device in use as the case says, whatever the system knows.
class DeviceInUsePlatform : public testsupport::ForwardingPlatform
{
  public:
    explicit DeviceInUsePlatform(platform::Platform::DeviceUse use) : m_use(std::move(use)) {}
    platform::SysResult<platform::Platform::DeviceUse> deviceUse(const platform::Path&) override { return {m_use, 0}; }

  private:
    platform::Platform::DeviceUse m_use;
};

class DeviceInUse : public ::testing::TestWithParam<DeviceUseCase>
{
};

TEST_P(DeviceInUse, IsRefusedWithWhatUsesItAndNothingIsWritten)
{
    // Each use is refused by the engine itself, not only by an exclusive
    // open that a loop device built on the device never trips.
    LoopImage image(FsType::Ext4, 16u << 20);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    planter.plantFile(image.mountPoint(), "in-use", 1u << 20);
    const auto markers = contentMarkers(planter.items());
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));
    ASSERT_TRUE(image.unmount()) << image.error();
    TempDir dir;
    SiblingTree sibling(dir.path());

    DeviceInUsePlatform inUse(GetParam().use(image.device()));
    {
        testsupport::ScopedPlatform use(inUse);
        TShredder shredder{testsupport::system()};
        shredder.IntMethod = smZeros;
        EXPECT_EQ(shredder.DeviceMayBeOverwritten(image.device()), srError);
        EXPECT_EQ(shredder.DestroyDevice(image.device(), false, true), srError);
        std::string words = GetParam().words;
        if (const auto at = words.find("%d"); at != std::string::npos) {
            words.replace(at, 2, image.device().string());
        }
        EXPECT_EQ(shredder.LastError().rfind("it " + words, 0), 0u) << shredder.LastError();
        EXPECT_NE(shredder.LastError().find("nothing was overwritten"), std::string::npos) << shredder.LastError();
    }
    ASSERT_TRUE(image.mount()) << image.error();
    EXPECT_EQ(faults::missingFromDisk(image, markers), "");
    EXPECT_EQ(sibling.changes(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Uses, DeviceInUse,
    ::testing::Values(DeviceUseCase{"Mounted",
                                    [](const fs::path& d) {
                                        platform::Platform::DeviceUse use;
                                        use.mounts.push_back({d, "/mnt/a"});
                                        use.mounts.push_back({d, "/mnt/b"});
                                        return use;
                                    },
                                    "is mounted at '/mnt/a' and '/mnt/b'; unmount it first"},
                      DeviceUseCase{"PartitionMounted",
                                    [](const fs::path& d) {
                                        platform::Platform::DeviceUse use;
                                        use.mounts.push_back({d.string() + "p1", "/mnt/p"});
                                        return use;
                                    },
                                    "holds '%dp1', which is mounted at '/mnt/p'; unmount it first"},
                      DeviceUseCase{"Swap",
                                    [](const fs::path& d) {
                                        platform::Platform::DeviceUse use;
                                        use.swapAreas.push_back(d);
                                        return use;
                                    },
                                    "is in use as swap space; turn it off first (swapoff)"},
                      DeviceUseCase{"Holder",
                                    [](const fs::path&) {
                                        platform::Platform::DeviceUse use;
                                        use.holders.push_back("dm-7");
                                        return use;
                                    },
                                    "is in use by the device 'dm-7' built on it (device-mapper or RAID)"},
                      DeviceUseCase{
                          "BacksALoopDevice",
                          [](const fs::path& d) {
                              platform::Platform::DeviceUse use;
                              use.loops.push_back({d, "/dev/loop99"});
                              return use;
                          },
                          "is the backing file of the loop device '/dev/loop99'; detach that first (losetup -d)"},
                      DeviceUseCase{"PartitionBacksALoopDevice",
                                    [](const fs::path& d) {
                                        platform::Platform::DeviceUse use;
                                        use.loops.push_back({d.string() + "p2", "/dev/loop98"});
                                        return use;
                                    },
                                    "holds '%dp2', which is the backing file of the loop device '/dev/loop98'"},
                      DeviceUseCase{"HeldByAProgram",
                                    [](const fs::path&) {
                                        platform::Platform::DeviceUse use;
                                        use.busy = true;
                                        return use;
                                    },
                                    "is in use by another program"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- cancel -----------------------------------------------------------------------------

struct CancelCase
{
    const char* name;
    std::int32_t pass;      ///< the pass in which the cancel comes
    int checksBeforeCancel; ///< cancel polls in that pass before it answers yes
    bool deleted;           ///< every byte had one complete pass
};

class CancelDuringPasses : public ::testing::TestWithParam<CancelCase>
{
};

TEST_P(CancelDuringPasses, DeletesOnlyAfterOneCompletePass)
{
    const CancelCase& c = GetParam();
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path file = planter.plantFile(image.mountPoint(), "secret", 256u << 10);
    const std::string marker = planter.items().back().contentMarker;
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, {marker}));

    TShredder shredder{testsupport::system()};
    shredder.IntMethod = smUSDOD_E; // three passes
    shredder.IntFileBufferSize = 4096;
    std::int32_t pass = 0;
    int checks = 0;
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const fs::path&, std::int32_t number, std::int32_t) {
        pass = number;
    };
    shredder.OnCheckForUserCancel = [&](TShredder&, bool& cancel) {
        if (pass == c.pass && ++checks > c.checksBeforeCancel) {
            cancel = true;
        }
    };
    const TShredResult result = shredder.DestroyFileOrDir(file, false, true, false);

    EXPECT_EQ(result, srUserCancel);
    EXPECT_EQ(fs::exists(file), !c.deleted);
    if (!c.deleted) {
        std::error_code ec;
        EXPECT_EQ(fs::file_size(file, ec), 256u << 10) << "a kept file keeps its length";
    }
    EXPECT_EQ(sibling.changes(), "");
    const std::string left = leftOnDisk(image, {marker});
    if (c.deleted) {
        EXPECT_EQ(left, "") << "deleted after a complete pass, yet its data is on the disk";
    }
    EXPECT_EQ(faults::missingFromDisk(image, sibling.markers()), "") << "the sibling's data must stay";
}

INSTANTIATE_TEST_SUITE_P(Points, CancelDuringPasses,
                         ::testing::Values(CancelCase{"InFirstPass", 1, 8, false},
                                           CancelCase{"AtStartOfSecondPass", 2, 0, true},
                                           CancelCase{"InLastPass", 3, 8, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- failing writes, renames and deletes ------------------------------------------------------

namespace
{

/// Every open for overwriting gives a handle whose writes fail after limit bytes.
class FailingWrites : public testsupport::ForwardingPlatform
{
  public:
    FailingWrites(std::uint64_t limit, testsupport::WriteFault fault) : m_limit(limit), m_fault(fault) {}
    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        return testsupport::FaultyFileHandle::wrap(ForwardingPlatform::openForOverwrite(path, mode, error), m_limit,
                                                   m_fault);
    }

  private:
    std::uint64_t m_limit;
    testsupport::WriteFault m_fault;
};

/// Refuses renames, or deletes, of anything.
class RefusingNames : public testsupport::ForwardingPlatform
{
  public:
    RefusingNames(bool renames, bool deletes) : m_renames(renames), m_deletes(deletes) {}
    platform::SysError rename(const platform::Path& from, const platform::Path& to) override
    {
        return m_renames ? platform::errAccessDenied() : ForwardingPlatform::rename(from, to);
    }
    platform::SysError deleteFile(const platform::Path& path) override
    {
        return m_deletes ? platform::errAccessDenied() : ForwardingPlatform::deleteFile(path);
    }

  private:
    bool m_renames;
    bool m_deletes;
};

} // namespace

class WriteFaultKeepsFile : public ::testing::TestWithParam<testsupport::WriteFault>
{
};

TEST_P(WriteFaultKeepsFile, AfterPartOfThePass)
{
    TempDir dir;
    SiblingTree sibling(dir.path());
    const std::string original(64u << 10, 'q');
    const fs::path file = testsupport::writeFile(dir / "victim.bin", original);

    FailingWrites faulty(10000, GetParam());
    TShredResult result = srSuccess;
    std::string lastError;
    {
        testsupport::ScopedPlatform use(faulty);
        TShredder shredder{testsupport::system()};
        shredder.IntFileBufferSize = 4096;
        result = shredder.DestroyFileOrDir(file, false, true, false);
        lastError = shredder.LastError();
    }
    EXPECT_EQ(result, srError);
    EXPECT_FALSE(lastError.empty());
    EXPECT_NE(lastError.find("write failed"), std::string::npos) << lastError;
    EXPECT_EQ(testsupport::namesIn(dir.path()), (std::vector<std::string>{"sibling", "victim.bin"}))
        << "kept with its name";
    EXPECT_EQ(fs::file_size(file), original.size());
    EXPECT_EQ(sibling.changes(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFaultKeepsFile,
                         ::testing::Values(testsupport::WriteFault::Error, testsupport::WriteFault::DiskFull),
                         [](const auto& p) {
                             return p.param == testsupport::WriteFault::Error ? "WriteError" : "DiskFull";
                         });

TEST(RenameRefused, ResultMatchesWhatIsLeft)
{
    TempDir dir;
    SiblingTree sibling(dir.path());
    const std::string original(64u << 10, 'q');
    const fs::path file = testsupport::writeFile(dir / "victim.bin", original);

    RefusingNames refusing(true, false);
    TShredResult result = srSuccess;
    std::string lastError;
    {
        testsupport::ScopedPlatform use(refusing);
        TShredder shredder{testsupport::system()};
        result = shredder.DestroyFileOrDir(file, false, true, false);
        lastError = shredder.LastError();
    }
    if (result == srSuccess) {
        EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"sibling"})
            << "success, yet something is left";
        EXPECT_EQ(lastError, "");
    } else {
        EXPECT_EQ(testsupport::namesIn(dir.path()), (std::vector<std::string>{"sibling", "victim.bin"}));
        EXPECT_NE(testsupport::readFile(file), original) << "reported, but never overwritten";
        EXPECT_FALSE(lastError.empty());
    }
    EXPECT_EQ(sibling.changes(), "");
}

TEST(DeleteRefused, KeepsTheFileWithItsNameAndMode)
{
    TempDir dir;
    SiblingTree sibling(dir.path());
    const fs::path file = testsupport::writeFile(dir / "victim.bin", std::string(64u << 10, 'q'));
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);

    RefusingNames refusing(false, true);
    TShredResult result = srSuccess;
    std::string lastError;
    {
        testsupport::ScopedPlatform use(refusing);
        TShredder shredder{testsupport::system()};
        result = shredder.DestroyFileOrDir(file, false, true, false);
        lastError = shredder.LastError();
    }
    EXPECT_EQ(result, srError);
    EXPECT_NE(lastError.find(platform::errorText(platform::errAccessDenied())), std::string::npos) << lastError;
    EXPECT_EQ(testsupport::namesIn(dir.path()), (std::vector<std::string>{"sibling", "victim.bin"}));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::group_read)
        << "the mode the engine changed must be put back";
    EXPECT_EQ(sibling.changes(), "");
}

// --- other mounts and swapped folders ---------------------------------------------------------

// Crossing mounts enters the file systems mounted below the folder, as
// rm -r does, but a file mounted over an entry still shows data from
// elsewhere and is never overwritten; the mount points themselves stay.
TEST(CrossMounts, EntersMountedFoldersButNeverOverwritesAMountedFile)
{
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path outside = planter.plantFile(image.mountPoint(), "outside", 64u << 10);
    const std::string outsideBefore = testsupport::readFile(outside);
    const fs::path top = planter.plantFolder(image.mountPoint(), "top");
    planter.plantFile(top, "own", 64u << 10);
    fs::create_directory(top / "tmpfs");
    testsupport::writeFile(top / "mounted-file", "");
    Mounted tmpfs({"-t", "tmpfs", "-o", "size=8m", "tmpfs"}, top / "tmpfs");
    ASSERT_TRUE(tmpfs.result().ok()) << tmpfs.result().describe();
    testsupport::writeFile(top / "tmpfs" / "deep" / "inside.txt", std::string(5000, 'e'));
    Mounted bind({"--bind", outside.string()}, top / "mounted-file");
    ASSERT_TRUE(bind.result().ok()) << bind.result().describe();

    TShredder shredder{testsupport::system()};
    shredder.OneFileSystem = false;
    EXPECT_EQ(shredder.DestroyFileOrDir(top, false, true, false), srError);
    const std::string why = shredder.LastError();
    EXPECT_NE(why.find("mounted-file"), std::string::npos) << why;
    EXPECT_NE(why.find("tmpfs"), std::string::npos) << "the mount point that stays is named too: " << why;
    EXPECT_TRUE(fs::is_empty(top / "tmpfs")) << "the mounted file system was entered and emptied";
    EXPECT_EQ(testsupport::readFile(outside), outsideBefore);
    EXPECT_EQ(fs::file_size(outside), 64u << 10);
    EXPECT_EQ(sibling.changes(), "");
}

// The name steps work in the folder the run deleted from, held open, never
// by its path: a folder swapped for a link before the end of the run leads
// them nowhere else. The folder the link points to takes new entries but
// refuses to lose them (append-only), so a filler made there would stay.
TEST(NameCleaning, FollowsTheFolderItDeletedFromNotItsPath)
{
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    const fs::path work = image.mountPoint() / "work";
    const fs::path victim = image.mountPoint() / "victim";
    testsupport::writeFile(work / "secret.txt", std::string(20000, 's'));
    testsupport::writeFile(victim / "kept.txt", "untouched");
    ASSERT_TRUE(testsupport::runCommand({"chattr", "+a", victim.string()}).ok());

    {
        TShredder shredder{testsupport::system()};
        ASSERT_EQ(shredder.DestroyFileOrDir(work / "secret.txt", false, true, false), srSuccess)
            << shredder.LastError();
        fs::rename(work, image.mountPoint() / "work.moved");
        fs::create_directory_symlink(victim, work);
        shredder.FinishRun();
    }
    testsupport::runCommand({"chattr", "-a", victim.string()});
    EXPECT_EQ(testsupport::namesIn(victim), std::vector<std::string>{"kept.txt"});
    EXPECT_TRUE(fs::is_empty(image.mountPoint() / "work.moved")) << "every filler is gone again";
}

// Everything that keeps a folder from going is told: the first few by name,
// then how many more.
TEST(CrossMounts, AFolderRunNamesEveryMountThatKeptIt)
{
    TempDir dir;
    SiblingTree sibling(dir.path());
    const fs::path outside = testsupport::writeFile(dir / "outside.txt", "shown through seven mounts");
    const fs::path top = dir / "top";
    std::vector<std::unique_ptr<Mounted>> mounts;
    for (int i = 0; i < 7; ++i) {
        const fs::path entry = testsupport::writeFile(top / ("m" + std::to_string(i)), "");
        mounts.push_back(std::make_unique<Mounted>(std::vector<std::string>{"--bind", outside.string()}, entry));
        if (!mounts.back()->result().ok()) {
            GTEST_SKIP() << "cannot bind-mount here: " << mounts.back()->result().describe();
        }
    }
    testsupport::writeFile(top / "own.txt", "goes");

    TShredder shredder{testsupport::system()};
    EXPECT_EQ(shredder.DestroyFileOrDir(top, false, true, false), srError);
    const std::string why = shredder.LastError();
    EXPECT_NE(why.find("7 items stayed"), std::string::npos) << why;
    EXPECT_NE(why.find("and 2 more"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(top / "own.txt"));
    EXPECT_EQ(testsupport::readFile(outside), "shown through seven mounts");
    EXPECT_EQ(sibling.changes(), "");
}
