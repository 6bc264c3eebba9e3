// Free space and file slack when the run is pushed: a file system that takes
// no more files while it has blocks free, a second run on a file system while
// the first one fills it, and a run killed while a file is longer than it
// should be. Each case gives its result, a raw scan of the image for the
// planted markers, and a sibling tree that nothing may touch.

#include "FaultFixtures.h"

#include "support/ChildProcess.h"
#include "support/ForwardingPlatform.h"
#include "support/TempDir.h"
#include "support/TreeSnapshot.h"

#include "engine/Shredder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using faults::contentMarkers;
using faults::expectOnDisk;
using faults::leftOnDisk;

using testsupport::FsType;
using testsupport::LoopImage;
using testsupport::MarkerPlanter;
using testsupport::runCommand;
using testsupport::SiblingTree;

namespace
{

/// Names below folder that a free-space run makes.
std::vector<std::string> runFiles(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename().string().rfind("~Tarvolin", 0) == 0) {
            names.push_back(it->path().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::uint64_t freeInodes(const fs::path& folder)
{
    struct statvfs vfs
    {
    };
    return ::statvfs(folder.c_str(), &vfs) == 0 ? vfs.f_ffree : 0;
}

} // namespace

// --- a file system that takes no more files -----------------------------------------

struct NoInodesCase
{
    const char* name;
    std::uint64_t inodesLeft; ///< free inodes when the run starts
    bool markerGoes;          ///< else the run fails and says why
};

class FreeSpaceNoInodes : public ::testing::TestWithParam<NoInodesCase>
{
};

TEST_P(FreeSpaceNoInodes, LastFileTakesTheRestOrTheRunSaysWhatStayed)
{
    // Three inodes: the run's folder, its mark and one temporary file, which
    // then takes all the free blocks. Two: no temporary file at all, so the
    // deleted file's blocks stay as they are, and the run must not call
    // that done.
    const NoInodesCase& c = GetParam();
    LoopImage image(FsType::Ext4, faults::kImageSize);
    if (!image.skipReason().empty()) {
        GTEST_SKIP() << image.skipReason();
    }
    ASSERT_TRUE(image.error().empty()) << image.error();
    const auto format = runCommand(
        {"mkfs.ext4", "-F", "-q", "-N", "64", "-E", "lazy_itable_init=0,lazy_journal_init=0", image.device().string()});
    ASSERT_TRUE(format.ok()) << format.describe();
    ASSERT_TRUE(image.mount()) << image.error();
    const fs::path root = image.mountPoint();

    MarkerPlanter planter;
    SiblingTree sibling(root, &planter);
    const fs::path secret = planter.plantFile(root, "secret", 15u << 20);
    const auto markers = contentMarkers(planter.itemsUnder(secret));
    runCommand({"sync"});
    expectOnDisk(image, markers);
    ASSERT_TRUE(fs::remove(secret));
    // Empty files take the inodes, down to the number the case leaves.
    fs::create_directory(root / "fillers");
    for (int i = 0; freeInodes(root) > c.inodesLeft; ++i) {
        std::ofstream(root / "fillers" / std::to_string(i)).put('\0');
        ASSERT_LT(i, 100) << "the image has more inodes than asked for";
    }
    ASSERT_EQ(freeInodes(root), c.inodesLeft);
    runCommand({"sync"});

    const auto run = runCommand({TARVOLIN_CLI_PATH, "wipe-free", "--quiet", "--method", "zeros", root.string()});

    if (c.markerGoes) {
        EXPECT_TRUE(run.ok()) << run.describe();
    } else {
        EXPECT_FALSE(run.ok()) << run.describe();
        EXPECT_NE(run.output.find("could not be filled"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("not even one temporary file could be made"), std::string::npos) << run.output;
    }
    EXPECT_EQ(runFiles(root), std::vector<std::string>{});
    EXPECT_EQ(sibling.changes(), "");
    const std::string left = leftOnDisk(image, markers);
    if (c.markerGoes) {
        EXPECT_EQ(left, "") << "the deleted file survived a run that exited " << run.exitCode;
    } else {
        EXPECT_NE(left, "") << "the case did not keep the run from filling";
    }
    const auto check = image.check();
    EXPECT_TRUE(check.ok()) << check.describe();
}

INSTANTIATE_TEST_SUITE_P(Ext4, FreeSpaceNoInodes,
                         ::testing::Values(NoInodesCase{"three_inodes", 3, true}, NoInodesCase{"two_inodes", 2, false}),
                         [](const ::testing::TestParamInfo<NoInodesCase>& p) { return p.param.name; });

// --- two runs on one file system ---------------------------------------------------

TEST(FreeSpaceTwoRuns, SecondRunOfAnyKindIsRefusedWhileTheFirstFills)
{
    // While the first run fills the drive (its cancel poll is the moment),
    // a second run starts: in the same process on a folder below, as another
    // process of the same user, and as another user on a folder of theirs.
    // Each is refused and none touches the first run's files; the first run
    // then ends clean, and the deleted file is gone.
    if (!testsupport::runningAsRoot()) {
        GTEST_SKIP() << "needs root: the runs go on a loop-mounted image and one of them as another user";
    }
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    const fs::path root = image.mountPoint();
    MarkerPlanter planter;
    SiblingTree sibling(root, &planter);
    const fs::path secret = planter.plantFile(root, "secret", 8u << 20);
    const auto markers = contentMarkers(planter.itemsUnder(secret));
    runCommand({"sync"});
    expectOnDisk(image, markers);
    ASSERT_TRUE(fs::remove(secret));
    const fs::path home = root / "home";
    fs::create_directory(home);
    fs::permissions(root.parent_path(), fs::perms::others_exec, fs::perm_options::add);
    const std::string nobody = std::to_string(testsupport::kNobodyId);
    ASSERT_TRUE(runCommand({"chown", nobody + ":" + nobody, home.string()}).ok());

    TShredder first{testsupport::system()};
    first.IntMethod = smZeros;
    int polls = 0;
    bool tried = false;
    first.OnCheckForUserCancel = [&](TShredder&, bool&) {
        if (++polls != 20) {
            return;
        }
        tried = true;
        const auto during = runFiles(root);
        ASSERT_FALSE(during.empty());

        TShredder same{testsupport::system()};
        EXPECT_EQ(same.OverwriteDriveFreeSpace(home, true), srError);
        EXPECT_NE(same.LastError().find("another free-space run is working on '" + root.string() + "'"),
                  std::string::npos)
            << same.LastError();

        const auto other = runCommand({TARVOLIN_CLI_PATH, "wipe-free", "--quiet", root.string()});
        EXPECT_FALSE(other.ok()) << other.describe();
        EXPECT_NE(other.output.find("another free-space run is working on"), std::string::npos) << other.output;

        const int asNobody = testsupport::runAsNobody([&] {
            TShredder theirs{testsupport::system()};
            const TShredResult result = theirs.OverwriteDriveFreeSpace(home, true);
            return result == srError &&
                   theirs.LastError().find("another free-space run is working on") != std::string::npos;
        });
        EXPECT_EQ(asNobody, 0) << "a run of another user was not refused";

        EXPECT_EQ(runFiles(root), during) << "a refused run changed the first run's files";
    };

    EXPECT_EQ(first.OverwriteDriveFreeSpace(root, true), srSuccess) << first.LastError();

    EXPECT_TRUE(tried) << "the first run ended before the others were started";
    EXPECT_EQ(runFiles(root), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_EQ(sibling.changes(), "");
    EXPECT_EQ(leftOnDisk(image, markers), "");
    const auto check = image.check();
    EXPECT_TRUE(check.ok()) << check.describe();
}

// --- a slack run killed while a file is longer --------------------------------------

namespace
{

/// Kills the process, as the out-of-memory killer would, right after the
/// first write past the end of the file named victim: the file is then
/// longer than it was, with the run's bytes and a new time.
class KillAfterGrowing : public testsupport::ForwardingPlatform
{
  public:
    explicit KillAfterGrowing(fs::path victim) : m_victim(std::move(victim)) {}

    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        auto inner = ForwardingPlatform::openForOverwrite(path, mode, error);
        if (!inner || path.filename() != m_victim.filename()) {
            return inner;
        }
        return std::make_unique<Handle>(std::move(inner));
    }

  private:
    class Handle : public platform::FileHandle
    {
      public:
        explicit Handle(std::unique_ptr<platform::FileHandle> inner) : m_inner(std::move(inner)) {}
        platform::SysResult<std::int64_t> size() override { return m_inner->size(); }
        platform::SysError seek(std::uint64_t offset) override
        {
            m_position = offset;
            return m_inner->seek(offset);
        }
        platform::SysResult<std::size_t> write(const void* data, std::size_t length) override
        {
            const auto size = m_inner->size();
            const auto result = m_inner->write(data, length);
            if (size.ok() && static_cast<std::uint64_t>(size.value) == m_position) {
                ::kill(::getpid(), SIGKILL);
            }
            m_position += result.value;
            return result;
        }
        platform::SysError truncateHere() override { return m_inner->truncateHere(); }
        platform::SysResult<platform::FileTime> lastWriteTime() override { return m_inner->lastWriteTime(); }
        platform::SysError setTimes(platform::FileTime access, platform::FileTime modification) override
        {
            return m_inner->setTimes(access, modification);
        }
        platform::SysResult<platform::FileTimes> times() override { return m_inner->times(); }
        platform::SysError setFileTimes(const platform::FileTimes& times) override
        {
            return m_inner->setFileTimes(times);
        }
        platform::SysResult<std::uint32_t> clusterSize() override { return m_inner->clusterSize(); }
        platform::SysResult<bool> writesInPlace() override { return m_inner->writesInPlace(); }

      private:
        std::unique_ptr<platform::FileHandle> m_inner;
        std::uint64_t m_position = 0;
    };

    fs::path m_victim;
};

std::vector<std::string> slackMarks(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("~TarvolinSlack", 0) == 0) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

} // namespace

class SlackKilled : public ::testing::TestWithParam<FsType>
{
};

TEST_P(SlackKilled, NextRunGivesTheFileItsLengthAndTimeBack)
{
    // Drivers that keep a file's last cluster as it was on the disk (the
    // slack that is proven to hold the markers before anything is done).
    LoopImage image(GetParam(), 32u << 20);
    FAULTS_MOUNT_OR_SKIP(image);
    const fs::path root = image.mountPoint();
    MarkerPlanter planter;
    // Files beside it, in a folder of their own (exFAT takes no links, so no
    // SiblingTree here).
    const fs::path beside = planter.plantFolder(root, "beside");
    planter.plantFile(beside, "small", 100);
    planter.plantFile(beside, "tail", 3 * 4096 + 7);
    planter.plantFile(planter.plantFolder(beside, "deeper"), "deep", 5000);
    const auto besideBefore = testsupport::TreeSnapshot::take(beside);
    const auto besideMarkers = contentMarkers(planter.itemsUnder(beside));
    struct statvfs vfs
    {
    };
    ASSERT_EQ(::statvfs(root.c_str(), &vfs), 0);
    const fs::path file = planter.plantFile(root, "letter", vfs.f_frsize);
    const auto markers = contentMarkers(planter.itemsUnder(file));
    fs::resize_file(file, 1);
    const struct timespec times[2] = {{978404645, 0}, {978404645, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    runCommand({"sync"});
    expectOnDisk(image, markers);
    struct stat planted
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &planted), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KillAfterGrowing killer(file);
        testsupport::ScopedPlatform use(killer);
        TShredder run{testsupport::system()};
        run.IntMethod = smZeros;
        (void)run.OverwriteFileSlack(file);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed: " << status;
    ASSERT_GT(fs::file_size(file), 1u) << "the killed run did not leave the file longer";
    ASSERT_EQ(slackMarks(root).size(), 1u) << "the killed run left no mark in the root of the file system";

    const auto again = runCommand({TARVOLIN_CLI_PATH, "slack", "--quiet", "--method", "dod-e", file.string()});

    EXPECT_TRUE(again.ok()) << again.describe();
    struct stat after
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, 1);
    EXPECT_EQ(after.st_mtim.tv_sec, planted.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, planted.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    EXPECT_EQ(slackMarks(root), std::vector<std::string>{});
    EXPECT_EQ(besideBefore.diff(testsupport::TreeSnapshot::take(beside)), "");
    EXPECT_EQ(leftOnDisk(image, markers), "");
    EXPECT_EQ(faults::missingFromDisk(image, besideMarkers), "");
    const auto check = image.check();
    EXPECT_TRUE(check.ok()) << check.describe();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SlackKilled, ::testing::Values(FsType::Exfat, FsType::Ntfs),
                         [](const ::testing::TestParamInfo<FsType>& p) { return testsupport::fsName(p.param); });

TEST(SlackKilledAsNormalUser, MarkGoesBesideTheFileAndTheNextRunOfThatUserPutsItBack)
{
    // The root of the file system is root's; the user nobody works in a
    // folder of their own. The mark of their run goes there, and their next
    // run finds it. The file's own bytes stay on the disk throughout.
    if (!testsupport::runningAsRoot()) {
        GTEST_SKIP() << "needs root: the image is loop-mounted and the runs go as another user";
    }
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    const fs::path root = image.mountPoint();
    MarkerPlanter planter;
    SiblingTree sibling(root, &planter);
    fs::permissions(root.parent_path(), fs::perms::others_exec, fs::perm_options::add);
    const fs::path home = root / "home";
    fs::create_directory(home);
    struct statvfs vfs
    {
    };
    ASSERT_EQ(::statvfs(root.c_str(), &vfs), 0);
    const fs::path file = planter.plantFile(home, "letter", vfs.f_frsize + 1000);
    const auto markers = contentMarkers(planter.itemsUnder(file));
    const std::string nobody = std::to_string(testsupport::kNobodyId);
    ASSERT_TRUE(runCommand({"chown", "-R", nobody + ":" + nobody, home.string()}).ok());
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    const struct timespec times[2] = {{978404645, 250000000}, {978404645, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    runCommand({"sync"});
    expectOnDisk(image, markers);
    struct stat planted
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &planted), 0);

    const int killed = testsupport::runAsNobody([&] {
        KillAfterGrowing killer(file);
        testsupport::ScopedPlatform use(killer);
        TShredder run{testsupport::system()};
        (void)run.OverwriteFileSlack(file);
        return true;
    });
    ASSERT_EQ(killed, -1) << "the run was not killed";
    ASSERT_EQ(fs::file_size(file), 2 * vfs.f_frsize) << "the killed run did not leave the file longer";
    EXPECT_EQ(slackMarks(root), std::vector<std::string>{});
    ASSERT_EQ(slackMarks(home).size(), 1u) << "the killed run left no mark beside the file";

    const int again = testsupport::runAsNobody([&] {
        TShredder run{testsupport::system()};
        const bool ok = run.OverwriteFileSlack(file);
        EXPECT_TRUE(ok) << run.LastError();
        return ok;
    });

    EXPECT_EQ(again, 0);
    struct stat after
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, planted.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, planted.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, planted.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    EXPECT_EQ(slackMarks(home), std::vector<std::string>{});
    EXPECT_EQ(sibling.changes(), "");
    EXPECT_EQ(faults::missingFromDisk(image, markers), "") << "the file's own bytes went";
    const auto check = image.check();
    EXPECT_TRUE(check.ok()) << check.describe();
}
