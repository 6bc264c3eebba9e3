// Free space, file slack and whole devices on real file systems: small
// loop-mounted images whose raw bytes are scanned afterwards. Each case first
// proves that its markers reached the disk, so a scan that finds none later
// means they were overwritten.

#include "support/ChildProcess.h"
#include "support/ForwardingPlatform.h"
#include "support/LoopImage.h"
#include "support/Mounts.h"

#include "engine/Shredder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::FsType;
using testsupport::LoopImage;
using testsupport::MarkerPlanter;
using testsupport::runCommand;

namespace
{

// 48u << 20 is 48 MiB; only the "free" case of DeletedMarkersAreGoneWhereverTheRunStarts uses this
// size.
constexpr std::uint64_t kImageSize = 48u << 20;

/// Free bytes as root sees them (reserved blocks included) and the fragment size.
struct Space
{
    // Stays -1 when statvfs fails, since spaceOf then returns a default Space.
    std::int64_t free = -1;
    std::int64_t cluster = 0;
};
// f_bfree counts all free blocks, including those reserved for root (f_bavail leaves those out).
// Multiplied by f_frsize, 1000 free fragments of 4096 bytes give 4096000 bytes.
Space spaceOf(const fs::path& mountPoint)
{
    struct statvfs vfs
    {
    };
    if (::statvfs(mountPoint.c_str(), &vfs) != 0) {
        return {};
    }
    return {static_cast<std::int64_t>(vfs.f_bfree * vfs.f_frsize), static_cast<std::int64_t>(vfs.f_frsize)};
}

/// Names below folder that a free-space run makes.
std::vector<std::string> tarvolinLeftovers(const fs::path& folder)
{
    // Collects full paths of entries anywhere below folder whose file name starts with the
    // temporary prefix; an empty result means a run cleaned up after itself.
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads keep an unreadable folder from throwing out of the test.
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // rfind with position 0 matches only at the start of the name, so it acts as a prefix
        // test.
        if (it->path().filename().string().rfind("~Tarvolin", 0) == 0) {
            names.push_back(it->path().string());
        }
    }
    return names;
}

/// A marker unique to this run, so earlier runs on recycled images never count.
std::string uniqueMarker(const std::string& what)
{
    // The number from random_device makes the marker differ between runs, shaped as
    // "TRVL-<what>-<number>-".
    std::random_device seed;
    return "TRVL-" + what + "-" + std::to_string(seed()) + "-";
}

// Appends whole copies of the marker and then cuts to length, so marker "AB-" with length 7 gives
// "AB-AB-A".
std::string repeatTo(const std::string& marker, std::size_t length)
{
    std::string data;
    while (data.size() < length) {
        data += marker;
    }
    data.resize(length);
    return data;
}

// The stream is closed before `sync` so its buffered bytes have reached the kernel when sync
// flushes them to the image.
void writeSynced(const fs::path& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
    out.close();
    runCommand({"sync"});
}

// Returns the image unmounted, leaving callers to mount it; returns null with skip filled when not
// running as root or when LoopImage gives a skip reason. error() is not checked here, so a failed
// setup shows up at the caller's mount.
std::unique_ptr<LoopImage> mountedImage(FsType type, std::uint64_t size, std::string& skip)
{
    if (!testsupport::runningAsRoot()) {
        skip = "needs root: free space, slack and devices are proven on loop-mounted images";
        return nullptr;
    }
    auto image = std::make_unique<LoopImage>(type, size);
    if (!image->skipReason().empty()) {
        skip = image->skipReason();
        return nullptr;
    }
    return image;
}

// --- free space ------------------------------------------------------------------

class FreeSpaceFsTest : public ::testing::TestWithParam<FsType>
{
};

TEST_P(FreeSpaceFsTest, DeletedFilesAreGoneAndTheFreeSpaceComesBack)
{
    std::string skip;
    // The planted files come to 700000 + 5000 + 3 × 3000000 = 9705000 bytes, about 9.3 MiB on a 32
    // MiB image.
    auto image = mountedImage(GetParam(), 32u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const fs::path root = image->mountPoint();

    // Several megabytes of markers on a small drive: the blocks a file system
    // holds back until the very end (ext4's metadata reserve, 2 % of the
    // drive) then lie among them and must be reached as well. (Blocks the
    // file system itself borrows during the run, for the temporary folder
    // and the files' extent trees, are written through the journal only and
    // can keep old data; a disk that was once full shows that.)
    MarkerPlanter planter;
    const fs::path folder = planter.plantFolder(root, "docs");
    planter.plantFile(folder, "mid", 700000);
    planter.plantFile(folder, "small", 5000);
    for (const char* label : {"big1", "big2", "big3"}) {
        planter.plantFile(root, label, 3000000);
    }
    std::vector<std::string> markers;
    for (const auto& item : planter.items()) {
        if (!item.contentMarker.empty()) {
            markers.push_back(item.contentMarker);
        }
    }
    // Five content markers: mid, small and the three big files; the docs folder carries none.
    ASSERT_EQ(markers.size(), 5u);

    // Written out, deleted the way users delete, then proven to be still on
    // the disk.
    runCommand({"sync"});
    for (const auto& item : planter.items()) {
        // Only top-level items are removed: the three big files and the docs folder, whose files
        // go with it through `rm -rf`.
        if (item.path.parent_path() == root) {
            const auto rm = runCommand({"rm", "-rf", item.path.string()});
            ASSERT_TRUE(rm.ok()) << rm.describe();
        }
    }
    ASSERT_TRUE(image->unmount()) << image->error();
    for (const auto count : image->countInImage(markers)) {
        ASSERT_GT(count, 0u) << "a marker never reached the disk";
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const Space before = spaceOf(root);
    ASSERT_GT(before.free, 0);

    // ext4 runs through the engine with pseudorandom data and the other file systems through the
    // CLI with zeros, so both entry points are covered.
    if (GetParam() == FsType::Ext4) {
        TShredder shredder{testsupport::system()};
        shredder.IntMethod = smPseudorandom;
        EXPECT_EQ(shredder.OverwriteDriveFreeSpace(root, true), srSuccess);
    } else {
        const auto run = runCommand({TARVOLIN_CLI_PATH, "wipe-free", "--quiet", "--method", "zeros", root.string()});
        EXPECT_TRUE(run.ok()) << run.describe();
    }

    // No temporary file or folder may remain after the run.
    EXPECT_EQ(tarvolinLeftovers(root), std::vector<std::string>{});
    const Space after = spaceOf(root);
    // Free space after the run must match the figure before it to within one cluster; anything
    // larger means the run kept or lost space.
    EXPECT_LE(std::abs(after.free - before.free), before.cluster)
        << "before " << before.free << ", after " << after.free;
    ASSERT_TRUE(image->unmount()) << image->error();
    for (const auto count : image->countInImage(markers)) {
        EXPECT_EQ(count, 0u) << "a deleted file's content survived the free-space wipe";
    }
    const auto check = image->check();
    EXPECT_TRUE(check.ok()) << check.describe();
}

TEST_P(FreeSpaceFsTest, DeletedMarkersAreGoneWhereverTheRunStarts)
{
    struct Case
    {
        const char* what;
        std::uint64_t imageSize;
        std::vector<std::string> files; ///< written, synced and deleted in the root
        std::size_t fileSize;
        std::string runIn; ///< the folder the run is started on, below the root
    };
    const Case cases[] = {
        // A larger drive: temporary files large enough for ext4 to give them
        // extent blocks of their own (borrowed through the journal), and on
        // FAT16 clusters of 2 KiB, larger than the 1 KiB units fusefat reports
        // space in.
        {"borrowed", 64u << 20, {"one", "two", "three"}, 3000000, ""},
        // A folder on the file system serves users who cannot write the root.
        {"free", kImageSize, {"secret"}, 2u << 20, "home"},
    };
    // Each case gets a fresh image. A skip or a failed ASSERT inside the loop leaves the whole
    // test, so any cases after it do not run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string skip;
        auto image = mountedImage(GetParam(), c.imageSize, skip);
        if (!image) {
            GTEST_SKIP() << skip;
        }
        ASSERT_TRUE(image->mount()) << image->error();
        const fs::path root = image->mountPoint();
        const std::string marker = uniqueMarker(c.what);
        for (const auto& name : c.files) {
            writeSynced(root / name, repeatTo(marker, c.fileSize));
        }
        // The folder is created while the marker files still exist, then the files are deleted;
        // the run later starts in this folder, not the root.
        if (!c.runIn.empty()) {
            fs::create_directory(root / c.runIn);
        }
        for (const auto& name : c.files) {
            fs::remove(root / name);
        }
        ASSERT_TRUE(image->unmount()) << image->error();
        // Proves the deleted marker is on the raw image before the run, so a count of zero
        // afterwards means it was overwritten.
        ASSERT_GT(image->countInImage(marker), 0u);
        ASSERT_TRUE(image->mount()) << image->error();

        // An empty runIn starts the run at the root itself.
        const fs::path runIn = c.runIn.empty() ? root : root / c.runIn;
        const auto run = runCommand({TARVOLIN_CLI_PATH, "wipe-free", "--quiet", runIn.string()});
        EXPECT_TRUE(run.ok()) << run.describe();

        EXPECT_EQ(tarvolinLeftovers(root), std::vector<std::string>{});
        ASSERT_TRUE(image->unmount()) << image->error();
        EXPECT_EQ(image->countInImage(marker), 0u);
    }
}

TEST_P(FreeSpaceFsTest, ReadOnlyMountFailsAndChangesNothing)
{
    std::string skip;
    auto image = mountedImage(GetParam(), 16u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    // FUSE-mounted images are skipped because this test needs an in-place read-only remount.
    if (image->usesFuse()) {
        GTEST_SKIP() << image->driverName() << " cannot be remounted read-only in place";
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const fs::path root = image->mountPoint();
    // After the remount every write fails, which both the engine and the CLI must report.
    const auto remount = runCommand({"mount", "-o", "remount,ro", root.string()});
    ASSERT_TRUE(remount.ok()) << remount.describe();

    TShredder shredder{testsupport::system()};
    // The engine's error text must carry the system's message for EROFS, while the CLI's message
    // is checked below in lowercase.
    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(root, true), srError);
    EXPECT_NE(shredder.LastError().find("Read-only file system"), std::string::npos) << shredder.LastError();
    const auto run = runCommand({TARVOLIN_CLI_PATH, "wipe-free", "--quiet", root.string()});
    // The CLI must exit with 1 and mention read-only.
    EXPECT_EQ(run.exitCode, 1) << run.describe();
    EXPECT_NE(run.output.find("read-only"), std::string::npos) << run.output;

    EXPECT_EQ(tarvolinLeftovers(root), std::vector<std::string>{});
    // Restores read-write before the image is torn down; the result is not checked.
    runCommand({"mount", "-o", "remount,rw", root.string()});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FreeSpaceFsTest, ::testing::Values(FsType::Ext4, FsType::Vfat),
                         [](const ::testing::TestParamInfo<FsType>& p) { return testsupport::fsName(p.param); });

// --- interrupted runs, other writers, copy-on-write -------------------------------------

/// ext4's reserved clusters of the image's file system, as the kernel shows them.
fs::path reserveSetting(const LoopImage& image)
{
    // Builds /sys/fs/ext4/<device name>/reserved_clusters from the loop device's name, so
    // /dev/loop3 gives /sys/fs/ext4/loop3/reserved_clusters.
    return fs::path("/sys/fs/ext4") / image.device().filename() / "reserved_clusters";
}
// Reads the first whitespace-delimited word; a missing or unreadable file gives an empty string,
// which callers treat as having no reserve to show.
std::string readReserve(const LoopImage& image)
{
    std::ifstream in(reserveSetting(image));
    std::string value;
    in >> value;
    return value;
}

/// tarvolin-cli started as a child process, output thrown away, that the test
/// can kill at a moment of its choosing.
class CliChild
{
  public:
    // Builds argv before forking. The pointers point into args, which lives until the constructor
    // returns and so outlasts the fork.
    explicit CliChild(std::vector<std::string> args)
    {
        args.insert(args.begin(), TARVOLIN_CLI_PATH);
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // In the child, stdin, stdout and stderr all go to /dev/null. execv does no PATH search,
        // so the CLI path must be complete. If exec fails, _exit(127) ends the child without
        // running the parent's exit handlers or test framework code. A failed fork leaves m_pid at
        // -1, so running() reports false.
        m_pid = ::fork();
        if (m_pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // Killing in the destructor means a failed ASSERT that leaves the scope never leaves the child
    // running.
    ~CliChild() { kill(); }
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;

    // Reaps without blocking; once the child has been reaped, m_pid becomes -1, so kill() never
    // signals a process id the system may have reused.
    bool running()
    {
        if (m_pid <= 0) {
            return false;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }
    /// Waits until ready() holds or the child ends; true when it held.
    bool waitFor(const std::function<bool()>& ready)
    {
        // Checks the condition about once a millisecond while the child lives; returns false if
        // the child exits before the condition holds.
        while (running()) {
            if (ready()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // SIGKILL cannot be caught, so the run stops wherever it is. The blocking waitpid then reaps
    // it before the test looks at what it left.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

  private:
    // Holds -1 when no child exists or it has been reaped.
    pid_t m_pid = -1;
};

// Matches the temporary fill files by the marker in their names, which tells them apart from other
// leftovers of a run.
bool anyTemporaryFile(const fs::path& root)
{
    const auto names = tarvolinLeftovers(root);
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.find("~Tarvolintmp.") != std::string::npos; });
}

TEST(FreeSpaceKilledFsTest, NextRunFromAnyFolderRemovesTheLeftoverAndPutsTheReserveBack)
{
    struct Case
    {
        const char* what;
        bool whileReserveLent; ///< else as soon as temporary files appear
    };
    // The first case kills the run as soon as a temporary file exists; the second waits until the
    // kernel shows reserved_clusters as "0", meaning the run has lent the reserve out.
    const Case cases[] = {{"while filling", false}, {"while the reserve is lent", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string skip;
        auto image = mountedImage(FsType::Ext4, 32u << 20, skip);
        if (!image) {
            GTEST_SKIP() << skip;
        }
        ASSERT_TRUE(image->mount()) << image->error();
        const fs::path root = image->mountPoint();
        // The value before any run, which the later run must put back exactly.
        const std::string reserve = readReserve(*image);
        if (reserve.empty() || reserve == "0") {
            GTEST_SKIP() << "the kernel shows no ext4 reserve at " << reserveSetting(*image);
        }
        const std::string marker = uniqueMarker("killed");
        writeSynced(root / "secret", repeatTo(marker, 3u << 20));
        fs::create_directory(root / "home");
        fs::remove(root / "secret");
        ASSERT_TRUE(image->unmount()) << image->error();
        ASSERT_GT(image->countInImage(marker), 0u);
        ASSERT_TRUE(image->mount()) << image->error();
        const Space before = spaceOf(root);

        {
            // Several passes keep the last file, and so the lent reserve, in
            // hand for a while.
            CliChild run({"wipe-free", "--quiet", "--method", "random", "--passes", "6", root.string()});
            // A run that ends before the condition is met makes waitFor return false, and the case
            // fails instead of killing at the wrong moment.
            const bool caught =
                run.waitFor([&] { return c.whileReserveLent ? readReserve(*image) == "0" : anyTemporaryFile(root); });
            ASSERT_TRUE(caught) << "the run ended before it could be killed";
            // Killed before the block ends, so the destructor finds no child left to kill.
            run.kill();
        }
        ASSERT_TRUE(anyTemporaryFile(root)) << "the killed run left nothing to clean up";
        // A run killed while the reserve was lent leaves it at "0"; a run killed earlier has not
        // touched it.
        EXPECT_EQ(readReserve(*image), c.whileReserveLent ? "0" : reserve);

        // Started on a folder below the root: the leftover in the root is found all the same.
        const auto again = runCommand({TARVOLIN_CLI_PATH, "wipe-free", "--quiet", (root / "home").string()});
        // The second run starts in the home folder, yet it must find the leftover in the root and
        // restore the reserve.
        EXPECT_TRUE(again.ok()) << again.describe();

        EXPECT_EQ(readReserve(*image), reserve);
        EXPECT_EQ(tarvolinLeftovers(root), std::vector<std::string>{});
        const Space after = spaceOf(root);
        // The tolerance here is four clusters, against one elsewhere in this file.
        EXPECT_LE(std::abs(after.free - before.free), 4 * before.cluster)
            << "before " << before.free << ", after " << after.free;
        ASSERT_TRUE(image->unmount()) << image->error();
        EXPECT_EQ(image->countInImage(marker), 0u);
        const auto check = image->check();
        EXPECT_TRUE(check.ok()) << check.describe();
    }
}

TEST(FreeSpaceOtherWriterFsTest, DiskFilledByAnotherProgramIsReportedAndItsFileKept)
{
    std::string skip;
    auto image = mountedImage(FsType::Ext4, 32u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const fs::path root = image->mountPoint();
    // More than the drive holds, so the other program fills it.
    testsupport::TempDir sourceDir;
    // 40 MiB of data is more than the 32 MiB image can hold. The fixed seed 7 makes the data the
    // same on every run, and writing it off the image keeps it out of the scan.
    std::string data(40u << 20, '\0');
    std::mt19937 random(7);
    std::generate(data.begin(), data.end(), [&] { return static_cast<char>(random()); });
    const fs::path source = sourceDir / "source";
    writeSynced(source, data);

    TShredder shredder{testsupport::system()};
    int polls = 0;
    testsupport::CommandResult writer;
    // The engine calls this while it works. On the third call dd runs to its end inside the
    // callback, so the drive is already full when the engine continues.
    shredder.OnCheckForUserCancel = [&](TShredder&, bool&) {
        // While the first temporary file is being made.
        if (++polls == 3) {
            writer = runCommand({"dd", "if=" + source.string(), "of=" + (root / "other").string(), "bs=64k"});
        }
    };

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(root, true), srError);

    // dd must have started and failed, which here means it ran out of space.
    EXPECT_TRUE(writer.started && writer.exitCode != 0)
        << "the other program did not fill the drive: " << writer.describe();
    EXPECT_NE(shredder.LastError().find("another program took"), std::string::npos) << shredder.LastError();
    EXPECT_EQ(tarvolinLeftovers(root), std::vector<std::string>{});
    // Flushed so the read below sees what dd wrote.
    runCommand({"sync"});
    std::string other;
    {
        std::ifstream in(root / "other", std::ios::binary);
        other.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // At least 1 MiB of the other program's file must remain; the comparison checks it against the
    // start of the source data.
    ASSERT_GT(other.size(), 1u << 20);
    EXPECT_TRUE(other == data.substr(0, other.size())) << "the other program's file changed";
    ASSERT_TRUE(image->unmount()) << image->error();
    const auto check = image->check();
    EXPECT_TRUE(check.ok()) << check.describe();
}

TEST(FreeSpaceNormalUserFsTest, SpaceKeptForTheAdministratorIsNeverCalledClean)
{
    // ext4 keeps blocks back that only root's files may take: 5 % by
    // default, and its own reserve for its records (which a run as root
    // lends). A normal user's files cannot reach them, so deleted data in
    // them stays, and the run must say so.
    struct Case
    {
        const char* rootPercent;
        bool ownReserve;
        TShredResult expected;
    };
    // With 5 % kept for root the data may survive. With 0 % but the file system's own reserve
    // still set it may also survive. Only with both at zero can a normal user's run reach every
    // free block and succeed.
    const Case cases[] = {{"5", true, srDataMaySurvive}, {"0", true, srDataMaySurvive}, {"0", false, srSuccess}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("root's share ") + c.rootPercent + " %, own reserve " + (c.ownReserve ? "kept" : "0"));
        std::string skip;
        auto image = mountedImage(FsType::Ext4, 32u << 20, skip);
        if (!image) {
            GTEST_SKIP() << skip;
        }
        // tune2fs sets the root percentage on the unmounted device, so the change is in place when
        // it is mounted.
        const auto tune = runCommand({"tune2fs", "-m", c.rootPercent, image->device().string()});
        ASSERT_TRUE(tune.ok()) << tune.describe();
        ASSERT_TRUE(image->mount()) << image->error();
        if (!c.ownReserve) {
            if (!fs::exists(reserveSetting(*image))) {
                GTEST_SKIP() << "the kernel shows no ext4 reserve at " << reserveSetting(*image);
            }
            // Writing 0 to reserved_clusters removes the reserve for this mount; the read-back
            // confirms the kernel took the value.
            std::ofstream(reserveSetting(*image)) << 0;
            ASSERT_EQ(readReserve(*image), "0");
        }
        const fs::path root = image->mountPoint();
        // Others need search permission on the parent folder to reach the mount point, and the
        // chown below lets the nobody account write in the root.
        fs::permissions(root.parent_path(), fs::perms::others_exec, fs::perm_options::add);
        const std::string nobody = std::to_string(testsupport::kNobodyId);
        ASSERT_TRUE(runCommand({"chown", nobody + ":" + nobody, root.string()}).ok());
        const Space before = spaceOf(root);

        // The lambda runs under the nobody identity and returns whether the result matched; the
        // test requires runAsNobody to answer 0.
        const int answer = testsupport::runAsNobody([&] {
            TShredder shredder{testsupport::system()};
            const TShredResult result = shredder.OverwriteDriveFreeSpace(root, true);
            EXPECT_EQ(result, c.expected) << shredder.LastError();
            if (c.expected == srDataMaySurvive) {
                EXPECT_NE(shredder.LastError().find("kept for the administrator"), std::string::npos)
                    << shredder.LastError();
            }
            return result == c.expected;
        });
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(tarvolinLeftovers(root), std::vector<std::string>{});
        // Free space must come back to within one cluster, whatever result the run gave.
        EXPECT_LE(std::abs(spaceOf(root).free - before.free), before.cluster);
        ASSERT_TRUE(image->unmount()) << image->error();
        const auto check = image->check();
        EXPECT_TRUE(check.ok()) << check.describe();
    }
}

TEST(FreeSpaceCopyOnWriteFsTest, BtrfsRunIsNeverCalledClean)
{
    std::string skip;
    // The image is 128 MiB, larger than the other cases here.
    auto image = mountedImage(FsType::Btrfs, 128u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const fs::path root = image->mountPoint();
    // A small file whose content must survive the run unchanged.
    writeSynced(root / "kept", "kept");

    const auto run = runCommand({TARVOLIN_CLI_PATH, "wipe-free", "--quiet", "--method", "zeros", root.string()});

    // The run on btrfs must exit with 3 and name both the copy-on-write reason and the folder.
    EXPECT_EQ(run.exitCode, 3) << run.describe();
    EXPECT_NE(run.output.find("copy-on-write"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(root.string()), std::string::npos) << run.output;
    EXPECT_EQ(tarvolinLeftovers(root), std::vector<std::string>{});
    std::string kept;
    std::ifstream(root / "kept") >> kept;
    EXPECT_EQ(kept, "kept");
    ASSERT_TRUE(image->unmount()) << image->error();
    const auto check = image->check();
    EXPECT_TRUE(check.ok()) << check.describe();
}

// --- file slack ------------------------------------------------------------------

class SlackFsTest : public ::testing::TestWithParam<FsType>
{
};

/// One cluster of markers, cut to 1 byte and dated 2 January 2001; returns the
/// marker. The driver leaves the rest of the cluster on the disk, which the
/// scan proves before anything is done.
std::string plantSlack(LoopImage& image, const fs::path& file, struct stat& planted)
{
    const std::string marker = uniqueMarker("slack");
    // The cluster size is statvfs's fragment size, so one cluster of markers is, for example, 4096
    // bytes.
    const auto cluster = static_cast<std::size_t>(spaceOf(image.mountPoint()).cluster);
    writeSynced(file, repeatTo(marker, cluster));
    // Cutting the file to 1 byte leaves the rest of its cluster as slack that still holds marker
    // bytes.
    fs::resize_file(file, 1);
    // times[0] sets the access time and times[1] the modification time; the test later checks that
    // the modification time is kept.
    const struct timespec times[2] = {{978404645, 0}, {978404645, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    runCommand({"sync"});
    ::stat(file.c_str(), &planted);
    // EXPECT instead of ASSERT, since ASSERT cannot be used in a function that returns a value;
    // callers stop on HasFailure().
    EXPECT_TRUE(image.unmount()) << image.error();
    EXPECT_GT(image.countInImage(marker), 0u) << image.driverName() << " freed the tail of the cluster";
    EXPECT_TRUE(image.mount()) << image.error();
    return marker;
}

TEST_P(SlackFsTest, SlackIsOverwrittenAndTheFileStaysAsItWas)
{
    std::string skip;
    auto image = mountedImage(GetParam(), 32u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const fs::path file = image->mountPoint() / "letter.txt";
    struct stat planted
    {
    };
    const std::string marker = plantSlack(*image, file, planted);
    // Stops when planting failed, since a later scan that finds nothing would then prove nothing.
    ASSERT_FALSE(HasFailure());

    const auto run = runCommand({TARVOLIN_CLI_PATH, "slack", "--quiet", "--method", "dod-e", file.string()});
    EXPECT_TRUE(run.ok()) << run.describe();

    struct stat after
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, 1);
    // The modification time may differ by up to 2 seconds and still count as unchanged.
    EXPECT_LE(std::abs(after.st_mtim.tv_sec - planted.st_mtim.tv_sec), 2);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    ASSERT_TRUE(image->unmount()) << image->error();
    EXPECT_EQ(image->countInImage(marker), 0u);
    const auto check = image->check();
    EXPECT_TRUE(check.ok()) << check.describe();
}

// Only exFAT and NTFS take this test; vfat has its own case below.
INSTANTIATE_TEST_SUITE_P(FileSystems, SlackFsTest, ::testing::Values(FsType::Exfat, FsType::Ntfs),
                         [](const ::testing::TestParamInfo<FsType>& p) { return testsupport::fsName(p.param); });

TEST(SlackFsVfatTest, SlackThatCannotBeReachedIsReportedNotTreated)
{
    std::string skip;
    auto image = mountedImage(FsType::Vfat, 32u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    // This case applies only when vfat is mounted through FUSE.
    if (!image->usesFuse()) {
        GTEST_SKIP() << "the kernel's vfat driver can reach slack; this case is about fusefat";
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const fs::path file = image->mountPoint() / "letter.txt";
    struct stat planted
    {
    };
    plantSlack(*image, file, planted);
    ASSERT_FALSE(HasFailure());

    // A run over the whole drive must name the file whose slack it could not reach and exit with
    // 1, leaving the file's size and date alone.
    const auto run = runCommand({TARVOLIN_CLI_PATH, "slack", "--quiet", "--drive", image->mountPoint().string()});

    EXPECT_EQ(run.exitCode, 1) << run.describe();
    EXPECT_NE(run.output.find("could not have their slack space shredded"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("letter.txt"), std::string::npos) << run.output;
    struct stat after
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, 1);
    EXPECT_LE(std::abs(after.st_mtim.tv_sec - planted.st_mtim.tv_sec), 2);
}

TEST(SlackFsDriveTest, DriveRunStaysOnItsOwnFileSystem)
{
    std::string skip;
    auto outer = mountedImage(FsType::Ext4, 16u << 20, skip);
    // The inner image is created only if the outer one was, and the skip reason comes from
    // whichever attempt failed.
    auto inner = outer ? mountedImage(FsType::Ext4, 24u << 20, skip) : nullptr;
    if (!inner) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(outer->mount()) << outer->error();
    ASSERT_TRUE(inner->mount()) << inner->error();
    const fs::path root = outer->mountPoint();
    writeSynced(root / "mine.txt", "abc");
    writeSynced(inner->mountPoint() / "other-drive.txt", "xyz");
    fs::create_directory(root / "elsewhere");
    // Binds the inner file system under the outer root, so a walk from the root that crossed file
    // systems would reach other-drive.txt.
    testsupport::BindMount bind(inner->mountPoint(), root / "elsewhere");
    ASSERT_TRUE(bind.result().ok()) << bind.result().describe();

    // Records every path opened for overwriting and then forwards the call, so the test can see
    // which files the run touched.
    struct Recorder : testsupport::ForwardingPlatform
    {
        std::vector<fs::path> opened;
        std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                               platform::SysError& error) override
        {
            opened.push_back(path);
            return ForwardingPlatform::openForOverwrite(path, mode, error);
        }
    } recorder;
    TShredder shredder{testsupport::system()};
    {
        // The recorder is in effect only for the call inside this block.
        testsupport::ScopedPlatform use(recorder);
        EXPECT_EQ(shredder.OverwriteAllFileSlacks(root, true), srSuccess);
    }
    // The bind is removed before the images go away.
    bind.unmount();

    // mine.txt must appear, which shows the recording works; without it, finding no path below
    // elsewhere would prove nothing.
    EXPECT_NE(std::find(recorder.opened.begin(), recorder.opened.end(), root / "mine.txt"), recorder.opened.end());
    for (const auto& path : recorder.opened) {
        EXPECT_EQ(path.string().find("/elsewhere/"), std::string::npos) << "walked into another drive: " << path;
    }
}

// --- devices -------------------------------------------------------------------

TEST(DeviceFsTest, LoopDeviceIsOverwrittenEndToEndAndKept)
{
    std::string skip;
    // The image is never mounted here, since a mounted device is refused, as a later test checks.
    auto image = mountedImage(FsType::Ext4, 16u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_FALSE(image->device().empty());

    TShredder shredder{testsupport::system()};
    shredder.IntMethod = smOnes;
    EXPECT_EQ(shredder.DestroyDevice(image->device(), false, true), srSuccess);

    // Overwriting a device keeps the device itself; only its bytes change.
    EXPECT_TRUE(fs::exists(image->device()));
    const auto bytes = image->readImage();
    ASSERT_EQ(bytes.size(), 16u << 20);
    // Every one of the 16 MiB must read back as 0xFF, the ones pattern.
    const auto notOnes = std::count_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0xFF; });
    EXPECT_EQ(notOnes, 0);
}

TEST(DeviceFsTest, VerifiedRunsReadBackTheDeviceAndTheFreeSpaceFill)
{
    // The device and the temporary files of a free-space fill go through the
    // same passes as a file, and are read back the same way.
    std::string skip;
    auto image = mountedImage(FsType::Ext4, 16u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const fs::path root = image->mountPoint();
    // Two passes of ones with every pass read back, run on the mounted file system.
    const auto wipe = runCommand({TARVOLIN_CLI_PATH, "wipe-free", "--quiet", "--verify=all", "--method", "ones",
                                  "--passes", "2", root.string()});
    EXPECT_TRUE(wipe.ok()) << wipe.describe();
    EXPECT_EQ(tarvolinLeftovers(root), std::vector<std::string>{});
    // Unmounted before the device run, which would refuse a mounted device.
    ASSERT_TRUE(image->unmount()) << image->error();

    const auto device = runCommand({TARVOLIN_CLI_PATH, "device", "--yes", "--quiet", "--verify", "last", "--method",
                                    "zeros", "--passes", "2", image->device().string()});
    EXPECT_TRUE(device.ok()) << device.describe();
    const auto bytes = image->readImage();
    ASSERT_EQ(bytes.size(), 16u << 20);
    // The last of the two zero passes leaves every byte at zero.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), std::uint8_t{0}), static_cast<std::ptrdiff_t>(bytes.size()));
}

TEST(DeviceFsTest, MountedDeviceIsRefusedAndUntouched)
{
    std::string skip;
    auto image = mountedImage(FsType::Ext4, 16u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const std::string marker = uniqueMarker("mounted");
    // 100000 bytes of a fresh marker, which must still be on disk after both refusals.
    writeSynced(image->mountPoint() / "keep", repeatTo(marker, 100000));

    TShredder shredder{testsupport::system()};
    // Both the engine and the CLI must refuse; the CLI must exit with 1 and say where the device
    // is mounted.
    EXPECT_EQ(shredder.DestroyDevice(image->device(), false, true), srError);
    const auto run = runCommand({TARVOLIN_CLI_PATH, "device", "--yes", "--quiet", image->device().string()});
    EXPECT_EQ(run.exitCode, 1) << run.describe();
    EXPECT_NE(run.output.find("is mounted at"), std::string::npos) << run.output;

    ASSERT_TRUE(image->unmount()) << image->error();
    // The marker is still there, so neither refused run wrote anything.
    EXPECT_GT(image->countInImage(marker), 0u);
    const auto check = image->check();
    EXPECT_TRUE(check.ok()) << check.describe();
}

TEST(DeviceFsTest, CliAsksForTheNameAndWritesOnlyTheSegment)
{
    std::string skip;
    auto image = mountedImage(FsType::Ext4, 16u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    // A snapshot of the whole device, used to prove the refusals below change nothing.
    const auto original = image->readImage();

    // No answer (stdin is empty): nothing is written. The question names
    // how much would be lost: the whole device, or only the segment.
    const std::string device = image->device().string();
    // Without --yes the CLI asks, and stdin is empty, so it gets no answer and exits with 1 after
    // naming the device and its 16 MiB.
    const auto refused = runCommand({TARVOLIN_CLI_PATH, "device", "--method", "ones", device});
    EXPECT_EQ(refused.exitCode, 1) << refused.describe();
    EXPECT_NE(refused.output.find("Everything on '" + device + "', 16 MiB, will be overwritten"), std::string::npos)
        << refused.output;
    // "1M:64K" means 65536 bytes starting at byte 1048576.
    const auto refusedSegment = runCommand({TARVOLIN_CLI_PATH, "device", "--segment", "1M:64K", device});
    EXPECT_EQ(refusedSegment.exitCode, 1) << refusedSegment.describe();
    EXPECT_NE(refusedSegment.output.find("65536 bytes of '" + device + "', from byte 1048576, will be overwritten"),
              std::string::npos)
        << refusedSegment.output;
    // "15M:4M" starts at 15728640 on a 16 MiB device, so only 1 MiB is left before the end, and
    // the question names 1 MiB, not 4.
    const auto refusedTail = runCommand({TARVOLIN_CLI_PATH, "device", "--segment", "15M:4M", device});
    EXPECT_NE(refusedTail.output.find("1 MiB of '" + device + "', from byte 15728640,"), std::string::npos)
        << "cut at the end of the device: " << refusedTail.output;
    EXPECT_EQ(image->readImage(), original);
    // A segment that starts past the end has nothing to overwrite: said so.
    const auto beyond =
        runCommand({TARVOLIN_CLI_PATH, "device", "--yes", "--quiet", "--segment", "100M:1M", image->device().string()});
    EXPECT_EQ(beyond.exitCode, 1) << beyond.describe();
    EXPECT_NE(beyond.output.find("past the end"), std::string::npos) << beyond.output;
    EXPECT_EQ(image->readImage(), original);

    const auto run = runCommand({TARVOLIN_CLI_PATH, "device", "--yes", "--quiet", "--method", "ones", "--segment",
                                 "1M:64K", image->device().string()});
    EXPECT_TRUE(run.ok()) << run.describe();
    const auto bytes = image->readImage();
    ASSERT_EQ(bytes.size(), original.size());
    // The segment spans bytes 1048576 to 1114112, that is 1 MiB plus 64 KiB.
    constexpr std::size_t kStart = 1u << 20;
    constexpr std::size_t kEnd = kStart + (64u << 10);
    // Everything before the segment is unchanged, the segment itself is all 0xFF, and everything
    // after it is unchanged.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + kStart, original.begin()));
    EXPECT_TRUE(std::all_of(bytes.begin() + kStart, bytes.begin() + kEnd, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(bytes.begin() + kEnd, bytes.end(), original.begin() + kEnd));
}

// --- flash storage -----------------------------------------------------------------

/// Makes a loop device tell that it rotates or not, for a test's life.
class RotationalFlag
{
  public:
    // Saves the current value of /sys/block/<device>/queue/rotational and then writes 1 or 0. If
    // the read fails, m_before stays "1", and that value is written back when the object is
    // destroyed.
    RotationalFlag(const fs::path& device, bool rotational)
        : m_file(fs::path("/sys/block") / device.filename() / "queue" / "rotational")
    {
        std::ifstream(m_file) >> m_before;
        std::ofstream(m_file) << (rotational ? "1" : "0");
    }
    ~RotationalFlag() { std::ofstream(m_file) << m_before; }
    RotationalFlag(const RotationalFlag&) = delete;
    RotationalFlag& operator=(const RotationalFlag&) = delete;

  private:
    fs::path m_file;
    std::string m_before = "1";
};

/// Bytes the image file holds on the host's disk (not its length).
std::uint64_t allocatedBytes(const fs::path& file)
{
    // st_blocks counts 512-byte units on Linux, so 2048 blocks are 1 MiB; a failed stat gives 0.
    struct stat st
    {
    };
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

TEST(FlashFsTest, ARunOnAFlashDriveSaysSoOnceAndAWipeTrimsTheFreeSpace)
{
    std::string skip;
    auto image = mountedImage(FsType::Ext4, 32u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const fs::path root = image->mountPoint();
    // Two 8 KiB files, one filled with 'a' and one with 'b'.
    writeSynced(root / "a.txt", std::string(8192, 'a'));
    writeSynced(root / "b.txt", std::string(8192, 'b'));
    const std::string note = "an SSD or flash drive keeps copies that overwriting cannot reach";
    auto notes = [&note](const std::string& output) {
        std::size_t count = 0;
        // Counts every place the note starts, so a note printed twice counts 2.
        for (std::size_t at = output.find(note); at != std::string::npos; at = output.find(note, at + 1)) {
            ++count;
        }
        return count;
    };
    {
        // While the device claims to rotate, shredding a.txt with --keep prints no flash note. The
        // flag returns to its earlier value when this block ends.
        const RotationalFlag spinning(image->device(), true);
        EXPECT_EQ(testsupport::system().storageOf(root / "a.txt"), platform::Volumes::Storage::Rotating);
        const auto quiet = runCommand({TARVOLIN_CLI_PATH, "shred", "-q", "--keep", (root / "a.txt").string()});
        EXPECT_TRUE(quiet.ok()) << quiet.describe();
        EXPECT_EQ(notes(quiet.output), 0U) << quiet.output;
    }
    // For the rest of the test the device claims not to rotate, and both a file on it and the
    // device itself count as flash.
    const RotationalFlag flash(image->device(), false);
    EXPECT_EQ(testsupport::system().storageOf(root / "a.txt"), platform::Volumes::Storage::Flash);
    EXPECT_EQ(testsupport::system().storageOf(image->device()), platform::Volumes::Storage::Flash);
    const auto shred =
        runCommand({TARVOLIN_CLI_PATH, "shred", "-q", (root / "a.txt").string(), (root / "b.txt").string()});
    EXPECT_TRUE(shred.ok()) << shred.describe();
    // Shredding two files prints the note once, not once per file.
    EXPECT_EQ(notes(shred.output), 1U) << shred.output;

    // The wipe's fill is trimmed away: the image file gives its blocks back.
    const auto wipe = runCommand({TARVOLIN_CLI_PATH, "wipe-free", "--method", "ones", root.string()});
    EXPECT_TRUE(wipe.ok()) << wipe.describe();
    EXPECT_EQ(notes(wipe.output), 1U) << wipe.output;
    EXPECT_NE(wipe.output.find("MiB of free space trimmed"), std::string::npos) << wipe.output;
    ASSERT_TRUE(image->unmount()) << image->error();
    // The wipe fills the 32 MiB image with ones and then trims that fill, so the host keeps fewer
    // than 16 MiB of the image file.
    EXPECT_LT(allocatedBytes(image->imagePath()), 16u << 20) << "the free space overwritten with ones was trimmed";
    // a.txt's content must be gone from the raw image.
    EXPECT_EQ(image->countInImage(std::string(64, 'a')), 0U);
}

TEST(FlashFsTest, DiscardAfterTheOverwriteLeavesADeviceThatReadsZeros)
{
    std::string skip;
    auto image = mountedImage(FsType::Ext4, 16u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    const std::string device = image->device().string();
    // A discard cannot be limited to a segment, so the CLI exits with 2 instead of running.
    const auto segment = runCommand({TARVOLIN_CLI_PATH, "device", "--yes", "--discard", "--segment", "0:1M", device});
    EXPECT_EQ(segment.exitCode, 2) << "a discard reaches beyond the segment: " << segment.describe();

    // The whole device is written with ones and then discarded. The CLI must report the discard
    // and that the device now reads zeros.
    const auto run = runCommand({TARVOLIN_CLI_PATH, "device", "--yes", "-q", "--method", "ones", "--discard", device});
    EXPECT_TRUE(run.ok()) << run.describe();
    EXPECT_NE(run.output.find("every block discarded"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("it now reads zeros"), std::string::npos) << run.output;
    const auto bytes = image->readImage();
    ASSERT_EQ(bytes.size(), 16u << 20);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
    // The image file keeps under 1 MiB on the host, so the discard gave its blocks back.
    EXPECT_LT(allocatedBytes(image->imagePath()), 1u << 20) << "the loop device gave its blocks back";
}

} // namespace
