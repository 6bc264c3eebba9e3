// `tarvolin-cli shred` and `device` when things go wrong, run as a user runs
// them, mostly on loop-mounted images scanned raw afterwards: refusals,
// devices in use, cancels, files that cannot be opened or deleted, links and
// trailing slashes, other mounts, copy-on-write and free space out of reach,
// an interrupted run, huge folders and every byte in a name.
// Each case checks the exit status and message, what is left on the disk, and
// a sibling tree beside the named items.

#include "FaultFixtures.h"

#include "support/ChildProcess.h"
#include "support/CliRun.h"
#include "support/Mounts.h"
#include "support/TempDir.h"
#include "support/TreeSnapshot.h"

#include "support/platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using faults::contentMarkers;
using faults::expectOnDisk;
using faults::leftOnDisk;
using faults::missingFromDisk;
using testsupport::CliResult;
using testsupport::CliRun;
using testsupport::failureLine;
using testsupport::FsType;
using testsupport::LoopImage;
using testsupport::MarkerPlanter;
using testsupport::runCli;
using testsupport::runCommand;
using testsupport::SiblingTree;
using testsupport::TempDir;
using testsupport::TreeSnapshot;

namespace
{

// Looked up through strerror at run time, so the checks match this C library's wording rather than
// a fixed text.
const std::string kNotPermitted = std::strerror(EPERM);
const std::string kDenied = std::strerror(EACCES);
const std::string kNotAFolder = std::strerror(ENOTDIR); // "Not a directory", as rm says

/// Sets or clears the immutable attribute for the life of the object.
class Immutable
{
  public:
    // Runs chattr +i at once and keeps the outcome for the test to assert on. The destructor runs
    // chattr -i whatever result() holds.
    explicit Immutable(fs::path path) : m_path(std::move(path))
    {
        m_result = runCommand({"chattr", "+i", m_path.string()});
    }
    ~Immutable() { runCommand({"chattr", "-i", m_path.string()}); }
    const testsupport::CommandResult& result() const { return m_result; }

  private:
    fs::path m_path;
    testsupport::CommandResult m_result;
};

// Reads at most bytes from the start of file. The result is shorter when the file is shorter, and
// empty when it cannot be opened, because gcount() is then 0.
std::string head(const fs::path& file, std::size_t bytes)
{
    std::ifstream in(file, std::ios::binary);
    std::string text(bytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(bytes));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string describe(const CliResult& run)
{
    return "exit " + std::to_string(run.exitCode) + (run.timedOut ? " (timed out)" : "") + ", stderr:\n" + run.err;
}

/// A second loop device over a block device, with a file system of it
/// mounted, for the life of the object.
class LoopOverDevice
{
  public:
    // losetup --find --show prints the new loop device's path, and only its first line is kept. If
    // losetup fails, m_loop stays empty, nothing is mounted, and result() reports the losetup
    // failure. Otherwise result() reports the mount.
    LoopOverDevice(const fs::path& device, const fs::path& mountPoint)
    {
        m_result = runCommand({"losetup", "--find", "--show", device.string()});
        if (!m_result.ok()) {
            return;
        }
        m_loop = m_result.output.substr(0, m_result.output.find('\n'));
        fs::create_directories(mountPoint);
        m_mount = std::make_unique<testsupport::Mounted>(std::vector<std::string>{m_loop.string()}, mountPoint);
        m_result = m_mount->result();
    }
    // Unmounts first and detaches the loop second; when losetup had failed, neither step runs.
    ~LoopOverDevice()
    {
        // The loop device is let go only once nothing is mounted from it.
        if (m_mount) {
            m_mount->unmount();
        }
        if (!m_loop.empty()) {
            runCommand({"losetup", "-d", m_loop.string()});
        }
    }
    const testsupport::CommandResult& result() const { return m_result; }
    const fs::path& loop() const { return m_loop; }

  private:
    fs::path m_loop;
    std::unique_ptr<testsupport::Mounted> m_mount;
    testsupport::CommandResult m_result;
};

} // namespace

// --- 1. "." and ".." -------------------------------------------------------------------

class ShredDotNames : public ::testing::TestWithParam<const char*>
{
};

// Runs the CLI in a/b of a temporary folder, with a file beside it, a folder below it, and a file
// in a. Every dot spelling must be refused with exit 1 or 2, be quoted in stderr, and leave the
// whole temporary tree as it was.
TEST_P(ShredDotNames, AreRefusedAndNothingIsTouched)
{
    // Run in a/b of a temporary folder, so even ".." stays inside it.
    TempDir dir;
    const fs::path cwd = dir / "a" / "b";
    testsupport::writeFile(cwd / "dir" / "inner.txt", "inner");
    testsupport::writeFile(cwd / "here.txt", "here");
    testsupport::writeFile(dir / "a" / "up.txt", "up");
    // Taken of the whole temporary folder, so a change made through ".." to a/up.txt would show as
    // well.
    const TreeSnapshot before = TreeSnapshot::take(dir.path());

    const CliResult run = runCli({"shred", GetParam()}, {.cwd = cwd});
    EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 2) << describe(run);
    // The name must appear exactly as given, in single quotes, for example '../'.
    EXPECT_NE(run.err.find(std::string("'") + GetParam() + "'"), std::string::npos) << run.err;
    EXPECT_EQ(before.diff(TreeSnapshot::take(dir.path())), "");
}

INSTANTIATE_TEST_SUITE_P(Spellings, ShredDotNames, ::testing::Values(".", "..", "./", "../", "dir/.", "dir/.."));

// --- 2. a link to a device ---------------------------------------------------------------

TEST(DeviceLink, CliOverwritesTheDeviceAndLeavesTheLink)
{
    // A 16 MiB image holding one 1 MiB planted file whose markers must vanish once the device
    // behind the link is overwritten.
    LoopImage image(FsType::Ext4, 16u << 20);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    planter.plantFile(image.mountPoint(), "on-device", 1u << 20);
    const auto markers = contentMarkers(planter.items());
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));
    // Unmounted before the device command, so the device is not refused as mounted.
    ASSERT_TRUE(image.unmount()) << image.error();
    TempDir dir;
    SiblingTree sibling(dir.path());
    const fs::path link = dir / "by-id-disk";
    fs::create_symlink(image.device(), link);

    // The device command gets the symlink rather than the device node; --yes answers the
    // confirmation in advance.
    const CliResult run = runCli({"device", "--yes", "--quiet", "--method", "zeros", link.string()});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    // Markers gone from the raw image show that the link was followed to the device itself.
    EXPECT_EQ(leftOnDisk(image, markers), "");
    EXPECT_TRUE(fs::is_symlink(link));
    // The link is still a link, and it still points at the same device node.
    EXPECT_EQ(fs::read_symlink(link), image.device());
    EXPECT_EQ(sibling.changes(), "");
}

TEST(DeviceInUse, BackingAMountedLoopDeviceIsRefusedBeforeAnythingIsAsked)
{
    // Loop device B reads and writes A without claiming it, so neither A's
    // holders nor an exclusive open of A tell that A is in use.
    LoopImage image(FsType::Ext4, 16u << 20);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    planter.plantFile(image.mountPoint(), "behind-the-second-loop", 1u << 20);
    const auto markers = contentMarkers(planter.items());
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));
    ASSERT_TRUE(image.unmount()) << image.error();
    TempDir dir;
    SiblingTree sibling(dir.path());
    std::vector<std::string> missing;
    {
        // Sets up B over A's device node and mounts B's file system under dir/through-b. The test
        // cannot go on unless both steps succeed.
        LoopOverDevice second(image.device(), dir / "through-b");
        ASSERT_TRUE(second.result().ok()) << second.result().describe();

        // With --yes and without (stdin is empty, so a question would end the run too).
        for (const bool yes : {true, false}) {
            SCOPED_TRACE(yes ? "--yes" : "asking");
            std::vector<std::string> args{"device", "--quiet", "--method", "zeros"};
            if (yes) {
                args.push_back("--yes");
            }
            args.push_back(image.device().string());
            const CliResult run = runCli(args);
            EXPECT_EQ(run.exitCode, 1) << describe(run);
            // The message must name both A and the loop device B that reads and writes it.
            EXPECT_NE(run.err.find("tarvolin-cli: cannot overwrite '" + image.device().string() +
                                   "': it is the backing file of the loop device '" + second.loop().string() + "'"),
                      std::string::npos)
                << run.err;
            // No confirmation prompt was printed, so the refusal came before anything was asked.
            EXPECT_EQ(run.err.find("Type the device name"), std::string::npos) << run.err;
        }
        // mkfs.ext4 creates lost+found, so seeing it through B shows that B's mount is still
        // readable.
        EXPECT_TRUE(fs::exists(dir / "through-b" / "lost+found")) << "B's file system stays mounted and whole";
    }
    // Runs after second has unmounted and detached B. Every marker still being on A shows that no
    // byte of A was overwritten.
    EXPECT_EQ(missingFromDisk(image, markers), "");
    // A file system check of the image must pass as well.
    const auto check = image.check();
    EXPECT_TRUE(check.ok()) << "the superblock and the rest stay: " << check.describe();
    EXPECT_EQ(sibling.changes(), "");
}

// --- 3. deleted only after a complete pass ---------------------------------------------

TEST(ShredCancel, CtrlCInTheFirstPassKeepsTheFile)
{
    // Writes 64 MiB of 'q' and shreds it with a 4 KiB buffer, so the first pass needs about 16384
    // writes and is still running when the first bytes change.
    TempDir dir;
    SiblingTree sibling(dir.path());
    const std::string original(64u << 20, 'q');
    const fs::path file = testsupport::writeFile(dir / "big.bin", original);

    CliRun run({"shred", "--buffer-size", "4K", file.string()});
    // Waits until the first 64 bytes differ from the original, which shows that writing has begun,
    // or until the run has ended.
    ASSERT_TRUE(testsupport::eventually([&] { return !run.running() || head(file, 64) != original.substr(0, 64); }));
    run.signal(SIGINT);
    const CliResult result = run.wait();
    // 130 is 128 + SIGINT (2). If the run had already finished before the signal, these
    // expectations fail.
    EXPECT_EQ(result.exitCode, 130) << describe(result);
    EXPECT_NE(result.err.find("kept"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::exists(file)) << "cancelled in the first pass: not every byte was overwritten";
    std::error_code ec;
    // The cancelled file keeps its full 64 MiB length; ec keeps a missing file from throwing.
    EXPECT_EQ(fs::file_size(file, ec), original.size());
    EXPECT_EQ(sibling.changes(), "");
}

TEST(ShredSegment, StartingPastTheEndFailsAndKeepsTheFile)
{
    TempDir dir;
    SiblingTree sibling(dir.path());
    const fs::path file = testsupport::writeFile(dir / "short.txt", std::string(10000, 's'));
    const TreeSnapshot before = TreeSnapshot::take(dir.path());

    // The segment starts at 1 MiB, past the end of the 10000-byte file, so the run has nothing to
    // overwrite.
    const CliResult run = runCli({"shred", "--quiet", "--segment", "1M:4K", file.string()});
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_NE(failureLine(run.err, file.string()), "") << run.err;
    EXPECT_EQ(before.diff(TreeSnapshot::take(dir.path())), "") << "nothing was overwritten, so nothing may go";
    EXPECT_EQ(sibling.changes(), "");
}

namespace
{

/// Makes a chain of folders below top whose full path is longer than PATH_MAX
/// (folder by folder with mkdirat/openat, as no path reaches that far) and
/// puts a file of size bytes with marker records at its bottom.
bool plantBeyondPathMax(const fs::path& top, const std::string& marker, std::size_t size)
{
    // Each level adds 201 characters, a slash and a 200-character name that fits ext4's 255-byte
    // limit. The loop goes on while the length is at most 4496. From a 40-character top, it stops
    // after 23 levels at 40 + 23*201 = 4663 characters.
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string name(200, 'd');
    std::size_t length = top.native().size();
    // fd turns negative when openat fails, which ends the loop and makes the function return
    // false.
    for (int level = 0; fd >= 0 && length <= 4096 + 400; ++level) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0) {
            ::close(fd);
            return false;
        }
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        length += 1 + name.size();
    }
    if (fd < 0) {
        return false;
    }
    // O_EXCL makes the call fail if deepest.bin already exists.
    const int file = ::openat(fd, "deepest.bin", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    if (file < 0) {
        return false;
    }
    std::string content;
    // The content grows in whole records, so the file can be up to one record longer than size.
    while (content.size() < size) {
        content += marker + "-record-\n";
    }
    // A single write is made, and a short write counts as failure.
    const bool written = ::write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return ::close(file) == 0 && written;
}

} // namespace

TEST(ShredDeepTree, FileBeyondPathMaxIsShreddedWithTheTree)
{
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path top = planter.plantFolder(image.mountPoint(), "deep");
    planter.plantFile(top, "shallow", 64u << 10);
    const std::string deepMarker = "@TVCdeepest" + planter.items().back().nameToken + "@";
    ASSERT_TRUE(plantBeyondPathMax(top, deepMarker, 64u << 10));
    auto markers = contentMarkers(planter.itemsUnder(top));
    // The deep file is made outside the planter, so its marker is added to the list by hand.
    markers.push_back(deepMarker);
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));

    const CliResult run = runCli({"shred", "--quiet", top.string()});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    // The whole tree, including the level past PATH_MAX, is gone, and no marker of either file is
    // left on the raw image.
    EXPECT_FALSE(fs::exists(top));
    EXPECT_EQ(sibling.changes(), "");
    EXPECT_EQ(leftOnDisk(image, markers), "");
}

// --- 3./4. cannot open, cannot delete --------------------------------------------------------

TEST(ShredUnopenable, ImmutableFileFailsAndIsKept)
{
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path folder = planter.plantFolder(image.mountPoint(), "box");
    const fs::path file = planter.plantFile(folder, "frozen", 64u << 10);
    const std::string marker = planter.items().back().contentMarker;
    // The flag is set on the file only, so the folder can still change. An unchanged snapshot
    // therefore shows that the CLI left the file alone.
    Immutable frozen(file);
    ASSERT_TRUE(frozen.result().ok()) << frozen.result().describe();
    const TreeSnapshot before = TreeSnapshot::take(folder);

    const CliResult run = runCli({"shred", "--quiet", file.string()});
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    // The reason on the file's line must be the EPERM text.
    EXPECT_NE(failureLine(run.err, file.string()).find(kNotPermitted), std::string::npos) << run.err;
    EXPECT_EQ(before.diff(TreeSnapshot::take(folder)), "");
    EXPECT_EQ(sibling.changes(), "");
    // The file's marker is still on the raw image, so nothing was overwritten.
    EXPECT_EQ(missingFromDisk(image, {marker}), "") << "kept unchanged";
}

TEST(ShredUnopenable, FileHeldByAnotherProcessFailsAndIsKept)
{
    TempDir dir;
    SiblingTree sibling(dir.path());
    const fs::path file = testsupport::writeFile(dir / "held" / "open.txt", std::string(50000, 'h'));
    // A child process keeps the file open for the life of holder. holdsOpen confirms this before
    // the run starts.
    testsupport::ChildHoldingOpen holder(file);
    ASSERT_TRUE(holder.holdsOpen());
    const TreeSnapshot before = TreeSnapshot::take(dir / "held");

    const CliResult run = runCli({"shred", "--quiet", file.string()});
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_NE(failureLine(run.err, file.string()), "") << run.err;
    EXPECT_EQ(before.diff(TreeSnapshot::take(dir / "held")), "");
    EXPECT_EQ(sibling.changes(), "");
}

struct ImmutableFolderCase
{
    const char* name;
    bool giveTop; ///< name the folder above the immutable one instead of the file
};

class ShredInImmutableFolder : public ::testing::TestWithParam<ImmutableFolderCase>
{
};

// top holds a loose file and an immutable folder frozen, with a read-only (0444) file stuck
// inside. The file is named directly in one case and through top in the other. Either way the run
// must fail with EPERM, keep stuck with its name and mode, and leave the sibling tree alone.
TEST_P(ShredInImmutableFolder, FailsKeepsNameAndModeAndNamesTheBlocker)
{
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path top = planter.plantFolder(image.mountPoint(), "top");
    planter.plantFile(top, "loose", 20000);
    const fs::path frozenFolder = planter.plantFolder(top, "frozen");
    const fs::path file = planter.plantFile(frozenFolder, "stuck", 20000);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Immutable frozen(frozenFolder);
    ASSERT_TRUE(frozen.result().ok()) << frozen.result().describe();

    // giveTop picks top as the name handed to the CLI; otherwise the file itself is named.
    const fs::path given = GetParam().giveTop ? top : file;
    const CliResult run = runCli({"shred", "--quiet", given.string()});
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    const std::string line = failureLine(run.err, given.string());
    EXPECT_NE(line.find(kNotPermitted), std::string::npos) << run.err;
    if (GetParam().giveTop) {
        // With top named, the failure line must also name the stuck file that kept top from going.
        EXPECT_NE(line.find(file.filename().string()), std::string::npos) << "names the item that blocked: " << line;
        EXPECT_TRUE(fs::is_directory(top)) << "a folder not destroyed keeps its name";
    }
    EXPECT_TRUE(fs::exists(file)) << "still there with its name";
    // The expected mode is the read-only 0444 set before the run.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read)
        << "the engine must put back the mode it changed";
    EXPECT_EQ(sibling.changes(), "");
}

INSTANTIATE_TEST_SUITE_P(Given, ShredInImmutableFolder,
                         ::testing::Values(ImmutableFolderCase{"File", false}, ImmutableFolderCase{"Folder", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// The file is owned by nobody with mode 0440, while its folder is 0755 and owned by the test's
// user. Nobody can read the file, but can neither write it nor remove its entry, so the run must
// fail with EACCES and keep the file with mode 0440.
TEST(ShredAsNobody, FileInFolderNotWritableIsKeptWithNameAndMode)
{
    if (!testsupport::runningAsRoot()) {
        GTEST_SKIP() << "needs root to hand a file to the user nobody";
    }
    TempDir dir;
    SiblingTree sibling(dir.path());
    const fs::path folder = dir / "locked";
    const fs::path file = testsupport::writeFile(folder / "mine.txt", std::string(30000, 'm'));
    ASSERT_EQ(::chown(file.c_str(), testsupport::kNobodyId, testsupport::kNobodyId), 0);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);

    // asNobody runs the CLI as the user nobody; an empty cwd keeps the default working directory.
    const CliResult run = runCli({"shred", "--quiet", file.string()}, {.cwd = {}, .asNobody = true});
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_NE(failureLine(run.err, file.string()).find(kDenied), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(sibling.changes(), "");
}

// --- 6. links, --keep, other file systems ---------------------------------------------------

class ShredHardLinked : public ::testing::TestWithParam<bool>
{
};

// The file has a second hard link, other-name. Without --hard-links the run must fail, mention
// "link" and leave both names' content as it was. With --hard-links the run must succeed, change
// the content read through the other name, and leave no marker on the raw image.
TEST_P(ShredHardLinked, IsRefusedUnlessAskedFor)
{
    const bool overwriteLinks = GetParam();
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path file = planter.plantFile(image.mountPoint(), "linked", 64u << 10);
    const std::string marker = planter.items().back().contentMarker;
    const fs::path other = image.mountPoint() / "other-name";
    fs::create_hard_link(file, other);
    // Read through the other name before the run, so any change made through either name can be
    // seen.
    const std::string original = testsupport::readFile(other);
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, {marker}));

    std::vector<std::string> args{"shred", "--quiet"};
    if (overwriteLinks) {
        args.push_back("--hard-links");
    }
    args.push_back(file.string());
    const CliResult run = runCli(args);
    if (overwriteLinks) {
        EXPECT_EQ(run.exitCode, 0) << describe(run);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_NE(testsupport::readFile(other), original) << "the data of every name is overwritten";
    } else {
        EXPECT_EQ(run.exitCode, 1) << describe(run);
        EXPECT_NE(failureLine(run.err, file.string()).find("link"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(testsupport::readFile(other), original) << "the other name's content must not change";
    }
    EXPECT_EQ(sibling.changes(), "");
    // The marker is checked only when overwriting was asked for; in the plain case it remains on
    // the disk.
    if (overwriteLinks) {
        EXPECT_EQ(leftOnDisk(image, {marker}), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Option, ShredHardLinked, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "WithHardLinks" : "Plain"; });

// Accepts either outcome of --keep on a folder, exit 0 or 2. If refused (2), the folder must be
// exactly as before. If done (0), every entry must remain with the same type and size, and every
// file's checksum must differ, the 100-byte c.txt included.
TEST(ShredKeep, FolderIsOverwrittenInPlaceOrRefusedButNeverDestroyed)
{
    TempDir dir;
    SiblingTree sibling(dir.path());
    const fs::path folder = dir / "kept";
    testsupport::writeFile(folder / "a.txt", std::string(9000, 'a'));
    testsupport::writeFile(folder / "sub" / "b.txt", std::string(20000, 'b'));
    testsupport::writeFile(folder / "c.txt", std::string(100, 'c'));
    const TreeSnapshot before = TreeSnapshot::take(folder);

    const CliResult run = runCli({"shred", "--quiet", "--keep", folder.string()});
    const TreeSnapshot after = TreeSnapshot::take(folder);
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 2) << describe(run);
    if (run.exitCode == 2) {
        EXPECT_EQ(before.diff(after), "") << "refused, yet changed";
    } else {
        // Counts are compared first, so an entry that --keep added also fails the test.
        ASSERT_EQ(after.entries().size(), before.entries().size()) << before.diff(after);
        for (const auto& [path, entry] : before.entries()) {
            const auto it = after.entries().find(path);
            ASSERT_NE(it, after.entries().end()) << path << " is gone";
            EXPECT_EQ(it->second.type, entry.type) << path;
            if (entry.type == 'f') {
                EXPECT_EQ(it->second.size, entry.size) << path;
                EXPECT_NE(it->second.checksum, entry.checksum) << path << " was not overwritten";
            }
        }
    }
    EXPECT_EQ(sibling.changes(), "");
}

struct TrailingSlashCase
{
    const char* name;
    const char* given; ///< the name given, with a slash after it
    int exitCode;
    std::string message; ///< the reason on the item's line; empty for success
};

class ShredTrailingSlash : public ::testing::TestWithParam<TrailingSlashCase>
{
};

TEST_P(ShredTrailingSlash, NamesWhatTheSlashLeadsToOrIsRefused)
{
    // "dirlink/" stands for the folder behind the link, which is never
    // entered through a link: refused, and the link stays too. "file/" names
    // nothing, as for rm. "folder/" is the folder itself.
    const TrailingSlashCase& c = GetParam();
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path top = image.mountPoint() / "top";
    fs::create_directories(top);
    const fs::path folder = planter.plantFolder(top, "folder");
    planter.plantFile(folder, "inside", 64u << 10);
    const fs::path file = planter.plantFile(top, "file", 64u << 10);
    // The link targets are bare names, relative to top, so the links resolve from inside top.
    fs::create_directory_symlink(folder.filename(), top / "dirlink");
    fs::create_symlink(file.filename(), top / "filelink");
    const auto markers = contentMarkers(planter.itemsUnder(top));
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));
    const TreeSnapshot before = TreeSnapshot::take(top);

    // rfind(x, 0) == 0 is a prefix test. "folder..." and "file/..." are replaced by the planted
    // names with a single slash. "filelink/" does not start with "file/", so it stays as given, as
    // do the dirlink spellings.
    std::string given = c.given;
    if (given.rfind("folder", 0) == 0) {
        given = folder.filename().string() + "/";
    } else if (given.rfind("file/", 0) == 0) {
        given = file.filename().string() + "/";
    }
    // The name is given relative to top and run from there, so the failure line is looked up under
    // that relative name.
    const CliResult run = runCli({"shred", "--quiet", given}, {.cwd = top});
    EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
    EXPECT_EQ(sibling.changes(), "");
    // On success only the folder goes: stderr stays empty, the file beside it remains, and the
    // folder's markers are gone from the raw image.
    if (c.exitCode == 0) {
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(leftOnDisk(image, contentMarkers(planter.itemsUnder(folder))), "");
    } else {
        EXPECT_NE(failureLine(run.err, given).find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(before.diff(TreeSnapshot::take(top)), "") << "nothing changes";
        // On refusal the tree is unchanged, and every marker is still on the raw image.
        EXPECT_EQ(missingFromDisk(image, markers), "");
    }
}

// The two-slash case checks only the start of the link-to-folder message. The file cases expect
// the ENOTDIR text, as rm gives it.
INSTANTIATE_TEST_SUITE_P(
    Names, ShredTrailingSlash,
    ::testing::Values(TrailingSlashCase{"LinkToFolder", "dirlink/", 1,
                                        "it is a link to a folder: name the folder to destroy it, or the link "
                                        "without the slash to remove the link"},
                      TrailingSlashCase{"LinkToFolderTwoSlashes", "dirlink//", 1, "it is a link to a folder"},
                      TrailingSlashCase{"File", "file/", 1, kNotAFolder},
                      TrailingSlashCase{"LinkToFile", "filelink/", 1, kNotAFolder},
                      TrailingSlashCase{"Folder", "folder/", 0, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// A tmpfs is mounted at top/other-fs. With --one-file-system the run must fail at top, because the
// mount point keeps top from going, yet still overwrite top's own files and leave the tmpfs as it
// was.
TEST(ShredOneFileSystem, LeavesAFileSystemMountedBelowAlone)
{
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path top = planter.plantFolder(image.mountPoint(), "top");
    planter.plantFile(top, "own", 64u << 10);
    planter.plantFile(planter.plantFolder(top, "sub"), "own-deeper", 64u << 10);
    const auto markers = contentMarkers(planter.itemsUnder(top));
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));
    // Mounted after expectOnDisk, so the image's unmount inside it is not blocked by a mount below
    // it.
    testsupport::TmpfsMount other(top / "other-fs");
    ASSERT_TRUE(other.result().ok()) << other.result().describe();
    testsupport::writeFile(top / "other-fs" / "elsewhere.txt", "on another file system");
    testsupport::writeFile(top / "other-fs" / "deep" / "more.txt", std::string(5000, 'e'));
    const TreeSnapshot otherBefore = TreeSnapshot::take(top / "other-fs");

    const CliResult run = runCli({"shred", "--quiet", "--one-file-system", top.string()});
    EXPECT_EQ(run.exitCode, 1) << "the folder holding the mount cannot go: " << describe(run);
    EXPECT_NE(failureLine(run.err, top.string()), "") << run.err;
    EXPECT_EQ(otherBefore.diff(TreeSnapshot::take(top / "other-fs")), "");
    EXPECT_EQ(sibling.changes(), "");
    // Unmounted first so that leftOnDisk can unmount the image.
    other.unmount();
    EXPECT_EQ(leftOnDisk(image, markers), "") << "the folder's own files are overwritten";
}

// A file or folder mounted over an entry shows what lies elsewhere: a bind
// mount of the same file system has the same device number, so only the
// mount itself tells. Whatever it shows stays exactly as it was, and the
// folder holding it stays, with the mount named.
TEST(ShredMountPoints, WhatIsMountedOverAnEntryIsLeftAlone)
{
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path outside = planter.plantFolder(image.mountPoint(), "outside");
    const fs::path outsideFile = planter.plantFile(outside, "shown-through-a-mount", 96u << 10);
    const fs::path outsideFolder = planter.plantFolder(outside, "folder");
    planter.plantFile(outsideFolder, "inside-mounted-folder", 64u << 10);
    testsupport::TmpfsMount tmpfs(image.mountPoint() / "tmpfs");
    ASSERT_TRUE(tmpfs.result().ok()) << tmpfs.result().describe();
    testsupport::writeFile(image.mountPoint() / "tmpfs" / "other-fs.txt", "a file of another file system");
    const auto outsideMarkers = contentMarkers(planter.itemsUnder(outside));

    // Each row names what is bind-mounted over the entry top<i>/mounted: a file of the same file
    // system, a file of the tmpfs, or a folder of the same file system. A folder entry is made for
    // a folder source and an empty file for a file source, since a bind mount needs a target of
    // the same kind.
    struct Row
    {
        const char* what;
        fs::path source;
        bool folder;
    };
    const Row rows[] = {
        {"a file of the same file system", outsideFile, false},
        {"a file of another file system", image.mountPoint() / "tmpfs" / "other-fs.txt", false},
        {"a folder of the same file system", outsideFolder, true},
    };
    std::vector<std::string> ownMarkers;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        const fs::path top = planter.plantFolder(image.mountPoint(), "top" + std::to_string(i));
        planter.plantFile(top, "own", 64u << 10);
        const fs::path entry = top / "mounted";
        if (row.folder) {
            fs::create_directory(entry);
        } else {
            testsupport::writeFile(entry, "");
        }
        const auto own = contentMarkers(planter.itemsUnder(top));
        // The own files of every row are collected and checked together at the end, once the tmpfs
        // is unmounted.
        ownMarkers.insert(ownMarkers.end(), own.begin(), own.end());
        const TreeSnapshot before = TreeSnapshot::take(outside);
        const TreeSnapshot tmpfsBefore = TreeSnapshot::take(image.mountPoint() / "tmpfs");
        testsupport::BindMount bind(row.source, entry);
        ASSERT_TRUE(bind.result().ok()) << bind.result().describe();

        // Named inside a folder, and named on its own.
        const CliResult inFolder = runCli({"shred", "--quiet", top.string()});
        EXPECT_EQ(inFolder.exitCode, 1) << describe(inFolder);
        EXPECT_NE(failureLine(inFolder.err, top.string()).find(entry.string()), std::string::npos) << inFolder.err;
        EXPECT_NE(inFolder.err.find("mount"), std::string::npos) << inFolder.err;
        EXPECT_TRUE(fs::exists(entry));
        // Only a file entry is also named on its own; the run must fail with a line for that
        // entry.
        if (!row.folder) {
            const CliResult named = runCli({"shred", "--quiet", entry.string()});
            EXPECT_EQ(named.exitCode, 1) << describe(named);
            EXPECT_NE(failureLine(named.err, entry.string()), "") << named.err;
        }
        // What the bind mount showed, and the tmpfs, are compared with snapshots taken before the
        // mount.
        EXPECT_EQ(before.diff(TreeSnapshot::take(outside)), "");
        EXPECT_EQ(tmpfsBefore.diff(TreeSnapshot::take(image.mountPoint() / "tmpfs")), "");
    }
    EXPECT_EQ(sibling.changes(), "");
    tmpfs.unmount();
    // leftOnDisk leaves the image unmounted, so it is mounted again for the last check.
    const std::string left = leftOnDisk(image, ownMarkers);
    EXPECT_EQ(left, "") << "the folders' own files are overwritten";
    ASSERT_TRUE(image.mount()) << image.error();
    // The markers of everything shown through the mounts must still be on the raw image.
    EXPECT_EQ(missingFromDisk(image, outsideMarkers), "") << "what the mounts showed is still on the disk";
}

// --- 7. copy-on-write ---------------------------------------------------------------------------

TEST(ShredCopyOnWrite, BtrfsSaysTheOldDataMaySurvive)
{
    // Two files of 64 KiB and 300 KiB on a 128 MiB btrfs image. The run must exit 3 and say the
    // old data may survive, yet still delete both files and leave the siblings' markers on the
    // disk.
    LoopImage image(FsType::Btrfs, 128u << 20);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path a = planter.plantFile(image.mountPoint(), "cow-a", 64u << 10);
    const fs::path b = planter.plantFile(image.mountPoint(), "cow-b", 300u << 10);

    const CliResult run = runCli({"shred", "--quiet", a.string(), b.string()});
    EXPECT_EQ(run.exitCode, 3) << describe(run);
    EXPECT_NE(run.err.find("may survive"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(sibling.changes(), "");
    EXPECT_EQ(missingFromDisk(image, sibling.markers()), "");
}

// Three files in a folder and its subfolder; the exit-3 message must count all three as "3 files".
TEST(ShredCopyOnWrite, AFolderRunCountsEveryFileThatMayKeepOldData)
{
    LoopImage image(FsType::Btrfs, 128u << 20);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path top = planter.plantFolder(image.mountPoint(), "cow-folder");
    planter.plantFile(top, "cow-1", 64u << 10);
    planter.plantFile(top, "cow-2", 64u << 10);
    planter.plantFile(planter.plantFolder(top, "sub"), "cow-3", 64u << 10);

    const CliResult run = runCli({"shred", "--quiet", top.string()});
    EXPECT_EQ(run.exitCode, 3) << describe(run);
    EXPECT_NE(run.err.find("3 files"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(top));
    EXPECT_EQ(sibling.changes(), "");
}

TEST(WipeFreeAsUser, BlocksKeptForRootEndWithExitStatusThree)
{
    // A user other than root cannot fill the blocks ext4 keeps for root, so
    // deleted data may survive there: not a success, not a failure either.
    if (!testsupport::runningAsRoot()) {
        GTEST_SKIP() << "needs root to hand a file system to the user nobody";
    }
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path root = image.mountPoint();
    // Others get search permission on the mount point's parent, and the file system root is handed
    // to nobody, so nobody can reach it and write in it.
    fs::permissions(root.parent_path(), fs::perms::others_exec, fs::perm_options::add);
    const std::string nobody = std::to_string(testsupport::kNobodyId);
    ASSERT_TRUE(runCommand({"chown", nobody + ":" + nobody, root.string()}).ok());

    const CliResult run =
        runCli({"wipe-free", "--quiet", "--method", "zeros", root.string()}, {.cwd = {}, .asNobody = true});
    // Exit 3, and a message about the blocks kept for the administrator, mark the run as neither
    // success nor failure.
    EXPECT_EQ(run.exitCode, 3) << describe(run);
    EXPECT_NE(run.err.find("kept for the administrator"), std::string::npos) << run.err;
    EXPECT_EQ(sibling.changes(), "");
    EXPECT_EQ(missingFromDisk(image, sibling.markers()), "");
}

// --- 8. interrupted runs, huge folders, every byte in a name ----------------------------------------

TEST(ShredKilled, SecondRunCompletesTheTree)
{
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path tree = planter.plantFolder(image.mountPoint(), "tree");
    std::vector<fs::path> files;
    // Six 2 MiB files, three directly in tree and three in tree/sub.
    for (int i = 0; i < 6; ++i) {
        files.push_back(planter.plantFile(i < 3 ? tree : tree / "sub", "part" + std::to_string(i), 2u << 20));
    }
    const auto items = planter.itemsUnder(tree);
    const auto markers = contentMarkers(items);
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));

    const std::vector<std::string> command{"shred", "--quiet", "--buffer-size", "4K", "--passes", "3", tree.string()};
    {
        // Many more passes for the run that is killed, so that it is still
        // working when the kill comes, however fast the machine.
        std::vector<std::string> slow = command;
        // Index 5 is the "3" after --passes, so the run that is killed does 200 passes.
        slow[5] = "200";
        // Written to is told by the time of the last write, never by reading
        // the file: a file held open by anyone else (this test) is refused
        // as in use by the run.
        std::vector<std::pair<fs::path, fs::file_time_type>> written;
        // The write time of each file is recorded before the run, so a change can be seen without
        // opening the file.
        for (const MarkerPlanter::Item& item : items) {
            if (!item.isFolder) {
                written.emplace_back(item.path, fs::last_write_time(item.path));
            }
        }
        CliRun first(slow);
        // Killed once some file has been written to (or is gone already).
        ASSERT_TRUE(testsupport::eventually([&] {
            if (!first.running()) {
                return true;
            }
            return std::any_of(written.begin(), written.end(), [](const auto& file) {
                std::error_code error;
                const fs::file_time_type now = fs::last_write_time(file.first, error);
                // A file that is gone also makes stat fail, and both that and a changed write time
                // count as written to.
                return error || now != file.second;
            });
        }));
        if (!first.running()) {
            FAIL() << "the first run ended before it could be killed: " << describe(first.wait());
        }
        first.signal(SIGKILL);
        // A process killed by SIGKILL (9) reports 128 + 9 = 137.
        EXPECT_EQ(first.wait().exitCode, 128 + SIGKILL);
    }
    ASSERT_TRUE(fs::exists(tree)) << "killed in the middle, the tree keeps its name";

    // The same command with 3 passes must finish what the killed run left: the tree goes, and no
    // marker is left on the raw image.
    const CliResult second = runCli(command);
    EXPECT_EQ(second.exitCode, 0) << describe(second);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(sibling.changes(), "");
    EXPECT_EQ(leftOnDisk(image, markers), "");
}

TEST(ShredHugeFolder, HundredThousandEntriesAllGo)
{
    if (!testsupport::runningAsRoot()) {
        GTEST_SKIP() << "needs root to mount a tmpfs";
    }
    TempDir dir;
    // The entries live on a 256m tmpfs, and the sibling tree is planted beside the folder there.
    testsupport::TmpfsMount ram(dir / "ram", "256m");
    ASSERT_TRUE(ram.result().ok()) << ram.result().describe();
    SiblingTree sibling(dir / "ram");
    const fs::path folder = dir / "ram" / "crowd";
    fs::create_directory(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Every file is created through openat on the folder's descriptor. Every tenth file gets 4
    // bytes, so 10000 of the 100000 are non-empty and the rest are empty.
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "f" + std::to_string(i);
        const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << name << ": " << std::strerror(errno);
        if (i % 10 == 0) {
            ASSERT_EQ(::write(file, "tiny", 4), 4);
        }
        ::close(file);
    }
    ::close(fd);

    // Zeros as the method, and no check of the raw disk: the tmpfs has none to scan.
    const CliResult run = runCli({"shred", "--quiet", "--method", "zeros", folder.string()});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(sibling.changes(), "");
}

TEST(ShredOddNames, EveryByteInANameIsShredded)
{
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path folder = planter.plantFolder(image.mountPoint(), "bytes");
    std::string allBytes;
    // Bytes 1 to 255 except '/' (0x2F) give 254 single-byte names; a name cannot hold byte 0.
    for (int byte = 1; byte <= 0xFF; ++byte) {
        if (byte == '/') {
            continue;
        }
        allBytes.push_back(static_cast<char>(byte));
        ASSERT_FALSE(planter.plantFile(folder, std::string(1, static_cast<char>(byte)), 100).empty()) << byte;
    }
    const fs::path longName = folder / allBytes;
    // The 4096-byte file is renamed to a 254-byte name made of every allowed byte, under ext4's
    // 255-byte limit. The rename keeps its content, so its marker still counts.
    fs::rename(planter.plantFile(folder, "long", 4096), longName);
    ASSERT_TRUE(fs::exists(longName));
    const auto markers = contentMarkers(planter.itemsUnder(folder));
    // 255 markers: one for each of the 254 single-byte files, plus the long-named file.
    ASSERT_EQ(markers.size(), 255u);
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));

    const CliResult run = runCli({"shred", "--quiet", folder.string()});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(sibling.changes(), "");
    EXPECT_EQ(leftOnDisk(image, markers), "");
}
