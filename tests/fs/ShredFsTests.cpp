// Shredding proven on real file systems: files and folder trees whose
// contents and names carry unique markers are planted on a loop-mounted
// image, shredded through the engine (and once through tarvolin-cli), and the
// raw image is scanned afterwards. No content may remain. Names are only
// counted: journals and old directory entries keep them, which the scan shows.
//
// Every case first proves its markers reached the disk (unmount, scan), so a
// scan that finds nothing afterwards means the data was overwritten, not that
// it never got there.

#include "support/LoopImage.h"

#include "engine/Shredder.h"
#include "tests/support/ForwardingPlatform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::FsType;
using testsupport::LoopImage;
using testsupport::MarkerPlanter;

namespace
{

constexpr std::uint64_t kImageSize = 48u << 20;
constexpr std::uint64_t kMiB = 1u << 20;

/// Byte offset of the first byte of path on its device (ext4, via FIEMAP);
/// -1 when the file system cannot tell.
long long physicalOffset(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    ::fsync(fd);
    // One struct fiemap followed by room for one extent.
    alignas(fiemap) unsigned char buffer[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
    auto* map = reinterpret_cast<fiemap*>(buffer);
    map->fm_length = ~0ULL;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    const int rc = ::ioctl(fd, FS_IOC_FIEMAP, map);
    ::close(fd);
    const fiemap_extent& extent = map->fm_extents[0];
    if (rc != 0 || map->fm_mapped_extents != 1 ||
        (extent.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DATA_INLINE)) != 0) {
        return -1;
    }
    return static_cast<long long>(extent.fe_physical);
}

struct NameCount
{
    std::size_t tokensFound = 0; ///< tokens found in at least one form
    std::size_t hits = 0;        ///< all occurrences in every form
};

NameCount countNames(const LoopImage& image, const std::vector<MarkerPlanter::Item>& items)
{
    std::vector<std::string> forms;
    for (const auto& item : items) {
        for (auto& form : MarkerPlanter::nameForms(item.nameToken, image.type())) {
            forms.push_back(std::move(form));
        }
    }
    const std::vector<std::size_t> counts = image.countInImage(forms);
    NameCount result;
    const std::size_t perItem = forms.size() / std::max<std::size_t>(items.size(), 1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::size_t itemHits = 0;
        for (std::size_t k = 0; k < perItem; ++k) {
            itemHits += counts[i * perItem + k];
        }
        result.hits += itemHits;
        result.tokensFound += itemHits > 0 ? 1 : 0;
    }
    return result;
}

/// Content markers of items, with how often each must be on disk after planting.
std::map<std::string, std::size_t> expectedContent(const std::vector<MarkerPlanter::Item>& items)
{
    std::map<std::string, std::size_t> expected;
    for (const auto& item : items) {
        if (!item.contentMarker.empty()) {
            expected[item.contentMarker] = MarkerPlanter::markersInContent(item.size);
        }
    }
    return expected;
}

std::vector<std::string> keysOf(const std::map<std::string, std::size_t>& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) {
        keys.push_back(key);
    }
    return keys;
}

/// Unmounts and checks that every content marker is on the raw image as often
/// as it was written; remounts unless told not to.
void expectPlantedOnDisk(LoopImage& image, const std::map<std::string, std::size_t>& expected)
{
    ASSERT_TRUE(image.unmount()) << image.error();
    const auto markers = keysOf(expected);
    const auto counts = image.countInImage(markers);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        ASSERT_GE(counts[i], MarkerPlanter::minimumFoundOnDisk(expected.at(markers[i])))
            << markers[i] << " did not reach the disk as written; the scan would prove nothing";
    }
    ASSERT_TRUE(image.mount()) << image.error();
}

void expectNoContentLeft(const LoopImage& image, const std::vector<MarkerPlanter::Item>& items)
{
    std::vector<std::string> markers;
    std::vector<fs::path> paths;
    for (const auto& item : items) {
        if (!item.contentMarker.empty()) {
            markers.push_back(item.contentMarker);
            paths.push_back(item.path);
        }
    }
    const auto counts = image.countInImage(markers);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        EXPECT_EQ(counts[i], 0u) << "content of " << paths[i].filename() << " (" << markers[i]
                                 << ") is still on the disk";
    }
}

void report(const LoopImage& image, const std::string& what, const NameCount& before, const NameCount& after,
            std::size_t items)
{
    std::cout << "[          ] " << image.driverName() << ", " << what << ": name markers of " << items
              << " items: " << before.tokensFound << " found before (" << before.hits << " hits), " << after.tokensFound
              << " still found after (" << after.hits << " hits)\n";
}

class ShredFsTest : public ::testing::TestWithParam<FsType>
{
  protected:
    void SetUp() override
    {
        if (!testsupport::runningAsRoot()) {
            GTEST_SKIP() << "needs root: shredding is proven on loop-mounted images";
        }
        m_image = std::make_unique<LoopImage>(GetParam(), kImageSize);
        if (!m_image->skipReason().empty()) {
            GTEST_SKIP() << m_image->skipReason();
        }
        ASSERT_TRUE(m_image->error().empty()) << m_image->error();
        ASSERT_TRUE(m_image->mount()) << m_image->error();
    }

    /// Asserts the file system is consistent (read-only check on the unmounted image).
    void expectCleanFileSystem()
    {
        const auto checked = m_image->check();
        EXPECT_TRUE(checked.ok()) << "after shredding: " << checked.describe();
    }

    std::unique_ptr<LoopImage> m_image;
};

struct SingleFile
{
    const char* label;
    std::uint64_t size;
    TShredMethod method;
};

// Every method on a real file system, at sizes around block and buffer edges;
// multi-pass methods on the small files only, to stay quick.
const SingleFile kSingleFiles[] = {
    {"one_byte", 1, smOnes},
    {"marker_sized", 15, smZeros},
    {"block_minus_1", 4095, smPseudorandom},
    {"block", 4096, smRCMP},
    {"block_plus_1", 4097, smUSDOD_E},
    {"gutmann", 5000, smGutmann},
    {"odd_64k", 65537, smUSDOD_ECE},
    {"buffer_plus_3", kMiB + 3, smPseudorandom},
    {"three_mib", 3 * kMiB, smZeros},
};

TEST_P(ShredFsTest, ShredsFilesAndFolderTreesLeavingNoContent)
{
    const fs::path root = m_image->mountPoint();
    MarkerPlanter planter;

    std::vector<fs::path> singles;
    for (const auto& file : kSingleFiles) {
        singles.push_back(planter.plantFile(root, std::string(file.label) + ".bin", file.size));
        ASSERT_FALSE(singles.back().empty()) << file.label;
    }

    const fs::path tree = planter.plantFolder(root, "tree");
    planter.plantFile(tree, "a.txt", 1000);
    planter.plantFile(tree, "empty", 0);
    const fs::path readOnly = planter.plantFile(tree, "read_only.txt", 7000);
    const fs::path sub = planter.plantFolder(tree, "sub");
    planter.plantFile(sub, "b with space.bin", 200000);
    const fs::path deeper = planter.plantFolder(sub, "deeper");
    planter.plantFile(deeper, "c.bin", 2 * kMiB + 1);
    const fs::path dot = planter.plantFolder(tree, "config", true);
    planter.plantFile(dot, "d.cfg", 300);
    const fs::path inner = planter.plantFolder(dot, "inner");
    planter.plantFile(inner, "e", 12345);
    planter.plantFolder(tree, "empty_folder");
    for (const auto& item : planter.items()) {
        ASSERT_FALSE(item.path.empty()) << "planting failed";
    }
    // Where the file system keeps permissions: a read-only file is overwritten too.
    std::error_code ignored;
    fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ignored);

    // Beside them, data nobody named: it must come through untouched.
    const fs::path keepFolder = planter.plantFolder(root, "keep");
    const fs::path bystander = planter.plantFile(keepFolder, "bystander.bin", 70000);
    const std::string bystanderContent = testsupport::readFile(bystander);
    const std::vector<MarkerPlanter::Item> victims = [&] {
        std::vector<MarkerPlanter::Item> list;
        for (const auto& item : planter.items()) {
            if (item.path != keepFolder && item.path != bystander) {
                list.push_back(item);
            }
        }
        return list;
    }();

    // The 1-byte file holds no marker; on ext4 its block is found directly.
    const long long oneBytePlace = GetParam() == FsType::Ext4 ? physicalOffset(singles[0]) : -1;
    if (GetParam() == FsType::Ext4) {
        ASSERT_GE(oneBytePlace, 0) << "FIEMAP found no block for the 1-byte file";
    }

    const auto expected = expectedContent(planter.items());
    expectPlantedOnDisk(*m_image, expected);
    if (HasFatalFailure()) {
        return;
    }
    const NameCount namesBefore = countNames(*m_image, victims);

    for (std::size_t i = 0; i < singles.size(); ++i) {
        TShredder shredder{testsupport::system()};
        shredder.IntMethod = kSingleFiles[i].method;
        EXPECT_EQ(shredder.DestroyFileOrDir(singles[i], false, true, false), srSuccess) << singles[i];
        EXPECT_FALSE(fs::exists(fs::symlink_status(singles[i]))) << singles[i];
    }
    {
        TShredder shredder{testsupport::system()};
        EXPECT_EQ(shredder.DestroyFileOrDir(tree, false, true, false), srSuccess);
        EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    }
    // Only the bystander's folder is left at the top, holding what it held.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path().filename() != "lost+found") {
            left.push_back(entry.path());
        }
    }
    EXPECT_EQ(left, std::vector<fs::path>{keepFolder});
    EXPECT_EQ(testsupport::readFile(bystander), bystanderContent);

    ASSERT_TRUE(m_image->unmount()) << m_image->error();
    expectNoContentLeft(*m_image, victims);
    const auto bystanderMarker = planter.itemsUnder(bystander).front().contentMarker;
    EXPECT_GE(m_image->countInImage(bystanderMarker), MarkerPlanter::minimumFoundOnDisk(expected.at(bystanderMarker)))
        << "the file nobody named lost data";
    if (oneBytePlace >= 0) {
        const auto bytes = m_image->readImage();
        ASSERT_LT(static_cast<std::size_t>(oneBytePlace), bytes.size());
        EXPECT_NE(bytes[static_cast<std::size_t>(oneBytePlace)], '@') << "the 1-byte file was not overwritten";
    }
    report(*m_image, "engine", namesBefore, countNames(*m_image, victims), victims.size());
    expectCleanFileSystem();
}

TEST_P(ShredFsTest, CliShredsFileAndFolderOnTheImage)
{
    const fs::path root = m_image->mountPoint();
    MarkerPlanter planter;
    const fs::path file = planter.plantFile(root, "cli file.txt", 50000);
    const fs::path folder = planter.plantFolder(root, "cli_folder");
    planter.plantFile(folder, "inside.bin", 300000);
    planter.plantFile(planter.plantFolder(folder, "dotted", true), "x", 4000);
    for (const auto& item : planter.items()) {
        ASSERT_FALSE(item.path.empty()) << "planting failed";
    }
    expectPlantedOnDisk(*m_image, expectedContent(planter.items()));
    if (HasFatalFailure()) {
        return;
    }
    const NameCount namesBefore = countNames(*m_image, planter.items());

    const auto run = testsupport::runCommand({TARVOLIN_CLI_PATH, "shred", "--quiet", file.string(), folder.string()});
    EXPECT_TRUE(run.ok()) << run.describe();
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder));

    ASSERT_TRUE(m_image->unmount()) << m_image->error();
    expectNoContentLeft(*m_image, planter.items());
    report(*m_image, "tarvolin-cli", namesBefore, countNames(*m_image, planter.items()), planter.items().size());
    expectCleanFileSystem();
}

TEST_P(ShredFsTest, CliReadsBackWhatEveryPassWroteOnTheImage)
{
    // Read back past the cache on a real file system (direct reads on both),
    // every pass of a method whose passes differ, and the last pass of a
    // file that is kept; both runs must pass their checks and leave nothing.
    const fs::path root = m_image->mountPoint();
    MarkerPlanter planter;
    const fs::path gone = planter.plantFile(root, "verified.bin", 3 * kMiB + 5);
    const fs::path kept = planter.plantFile(root, "kept.bin", 70001);
    for (const auto& item : planter.items()) {
        ASSERT_FALSE(item.path.empty()) << "planting failed";
    }

    const auto all = testsupport::runCommand(
        {TARVOLIN_CLI_PATH, "shred", "--quiet", "--verify=all", "--method", "dod-e", gone.string()});
    EXPECT_TRUE(all.ok()) << all.describe();
    EXPECT_EQ(all.output, "");
    EXPECT_FALSE(fs::exists(gone));
    const auto last = testsupport::runCommand({TARVOLIN_CLI_PATH, "shred", "--quiet", "--keep", "--verify", "last",
                                               "--method", "zeros", "--passes", "2", kept.string()});
    EXPECT_TRUE(last.ok()) << last.describe();
    EXPECT_EQ(fs::file_size(kept), 70001u);
    EXPECT_EQ(testsupport::readFile(kept), std::string(70001, '\0'));

    ASSERT_TRUE(m_image->unmount()) << m_image->error();
    expectNoContentLeft(*m_image, planter.items());
    expectCleanFileSystem();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ShredFsTest, ::testing::Values(FsType::Ext4, FsType::Vfat),
                         [](const auto& param) { return testsupport::fsName(param.param); });

} // namespace
