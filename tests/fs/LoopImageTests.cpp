// The loop-image harness itself, on every file system the fs tests use. The
// control case for every shredding test lives here: planted markers reach
// the raw image, and a plain delete leaves the content behind, so a scan that
// finds nothing after shredding means the data was really overwritten.

#include "support/LoopImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;
using testsupport::FsType;
using testsupport::LoopImage;
using testsupport::MarkerPlanter;

namespace
{

// Sums the hits for every spelling of the token that nameForms gives for this image's file system
// type; countInImage returns one count per form, so zero means no spelling was found anywhere in
// the raw image.
std::size_t countNameForms(const LoopImage& image, const std::string& token)
{
    std::size_t total = 0;
    for (const auto count : image.countInImage(MarkerPlanter::nameForms(token, image.type()))) {
        total += count;
    }
    return total;
}

// The fixture holds no state; each test builds its own image from the FsType parameter, so cases
// on different file systems never share a device.
class LoopImageTest : public ::testing::TestWithParam<FsType>
{
};

TEST_P(LoopImageTest, MarkersReachTheImageAndSurviveAPlainDelete)
{
    // 40u << 20 is 40 × 1048576 = 41943040 bytes.
    LoopImage image(GetParam(), 40u << 20);
    // A skip reason is reported as a skip, not a failure; error() is checked separately below, so
    // a setup that really failed still fails the test.
    if (!image.skipReason().empty()) {
        GTEST_SKIP() << image.skipReason();
    }
    ASSERT_TRUE(image.error().empty()) << image.error();
    ASSERT_TRUE(image.mount()) << image.error();
    ASSERT_TRUE(fs::is_directory(image.mountPoint()));

    MarkerPlanter planter;
    const fs::path folder = planter.plantFolder(image.mountPoint(), "folder");
    ASSERT_FALSE(folder.empty());
    const fs::path small = planter.plantFile(folder, "small.txt", 100);
    // The size is (1u << 20) + 7 = 1048583 bytes, which is not a multiple of 512 or 4096, so the
    // file ends partway into its last block.
    const fs::path large = planter.plantFile(image.mountPoint(), "large.bin", (1u << 20) + 7);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    ASSERT_EQ(fs::file_size(large), (1u << 20) + 7);

    // Markers are counted only after unmount, when the file system has written out what it held in
    // memory; a scan of a mounted image could miss data and prove nothing.
    ASSERT_TRUE(image.unmount()) << image.error();
    EXPECT_FALSE(image.mounted());
    // Folders and empty files carry no content marker and are skipped here, but every item,
    // folders included, must have its name on disk; content uses minimumFoundOnDisk as a lower
    // bound, not an exact count.
    for (const auto& item : planter.items()) {
        if (!item.contentMarker.empty()) {
            EXPECT_GE(image.countInImage(item.contentMarker),
                      MarkerPlanter::minimumFoundOnDisk(MarkerPlanter::markersInContent(item.size)))
                << item.path;
        }
        EXPECT_GT(countNameForms(image, item.nameToken), 0u) << "name of " << item.path;
    }
    const auto checked = image.check();
    EXPECT_TRUE(checked.ok()) << checked.describe();

    // Remount: the files are back, then deleted the ordinary way.
    ASSERT_TRUE(image.mount()) << image.error();
    // The planted paths stay valid because the image is mounted again at the same mount point.
    ASSERT_TRUE(fs::exists(small));
    EXPECT_EQ(fs::file_size(small), 100u);
    fs::remove_all(folder);
    fs::remove(large);
    ASSERT_TRUE(image.unmount()) << image.error();

    // Only the total over all items must be positive, so the test passes if any content marker of
    // any item survives the plain delete.
    std::size_t leftAfterDelete = 0;
    for (const auto& item : planter.items()) {
        if (!item.contentMarker.empty()) {
            leftAfterDelete += image.countInImage(item.contentMarker);
        }
    }
    std::cout << "[          ] " << image.driverName() << ": " << leftAfterDelete
              << " content markers left after a plain delete\n";
    EXPECT_GT(leftAfterDelete, 0u) << "a plain delete should leave the content on disk";
}

// `losetup -a` lists each attached loop device with its backing file, and any line containing the
// folder's path counts as still attached.
bool stillAttached(const fs::path& folder)
{
    const auto attached = testsupport::runCommand({"losetup", "-a"});
    return attached.output.find(folder.string()) != std::string::npos;
}

// The inner scope destroys the image while it is still mounted and holds a written file; only the
// destructor can then unmount it, detach the device and delete the folder.
TEST_P(LoopImageTest, DestructorUnmountsAndDetachesWhenATestStopsEarly)
{
    fs::path folder;
    {
        LoopImage image(GetParam(), 40u << 20);
        if (!image.skipReason().empty()) {
            GTEST_SKIP() << image.skipReason();
        }
        ASSERT_TRUE(image.mount()) << image.error();
        // The folder is captured here because the image, and with it mountPoint(), is gone after
        // the closing brace.
        folder = image.mountPoint().parent_path();
        testsupport::writeFile(image.mountPoint() / "file.txt", "x");
    }
    EXPECT_FALSE(fs::exists(folder)) << "temporary folder left behind";
    EXPECT_FALSE(stillAttached(folder)) << "loop device still attached";
}

TEST(LoopImage, DestructorGetsRidOfAMountKeptBusyByAnOpenFile)
{
    fs::path folder;
    std::FILE* held = nullptr;
    {
        LoopImage image(FsType::Ext4, 40u << 20);
        if (!image.skipReason().empty()) {
            GTEST_SKIP() << image.skipReason();
        }
        ASSERT_TRUE(image.mount()) << image.error();
        folder = image.mountPoint().parent_path();
        testsupport::writeFile(image.mountPoint() / "open.txt", "x");
        // The open FILE keeps the file system busy, so a plain unmount would fail at the closing
        // brace.
        held = std::fopen((image.mountPoint() / "open.txt").c_str(), "r");
        ASSERT_NE(held, nullptr);
    }
    // The mount left the tree while the file was open; the loop device goes
    // as soon as the last holder closes it.
    EXPECT_FALSE(fs::exists(folder));
    std::fclose(held);
    // Polls up to 50 times at 100 ms, about 5 seconds, for the loop device to let go once the file
    // is closed.
    for (int i = 0; i < 50 && stillAttached(folder); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(stillAttached(folder)) << "loop device still attached";
}

// fsName gives each instantiated case the file system's name, so a failing case shows which file
// system it ran on.
INSTANTIATE_TEST_SUITE_P(FileSystems, LoopImageTest,
                         ::testing::Values(FsType::Ext4, FsType::Vfat, FsType::Exfat, FsType::Ntfs),
                         [](const auto& param) { return testsupport::fsName(param.param); });

TEST(RunCommand, PassesArgumentsWithoutAShellAndReportsStatus)
{
    // A word with shell syntax reaches the program as it is.
    const auto echoed = testsupport::runCommand({"echo", "$(touch /nonexistent-x) ; a b"});
    ASSERT_TRUE(echoed.ok()) << echoed.describe();
    // Output equals the argument plus echo's newline: no shell expanded the `$(...)` or split the
    // word at the semicolon, so the touch never ran.
    EXPECT_EQ(echoed.output, "$(touch /nonexistent-x) ; a b\n");

    // The failing command writes only to stderr, so an output of "oops\n" shows that stderr is
    // captured into output along with the exit code.
    const auto failed = testsupport::runCommand({"sh", "-c", "echo oops >&2; exit 3"});
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.output, "oops\n");

    // A program that cannot be found reports started as false instead of an exit code.
    const auto missing = testsupport::runCommand({"tarvolin-no-such-program"});
    EXPECT_FALSE(missing.started);

    // The 200 ms limit ends a 10-second sleep early, and timedOut records that.
    const auto slow = testsupport::runCommand({"sleep", "10"}, std::chrono::milliseconds(200));
    EXPECT_TRUE(slow.timedOut);
}

} // namespace
