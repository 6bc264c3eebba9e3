// What a shred leaves behind on a real file system, counted from the raw
// image: twenty planted items (a folder tree of files with distinctive names
// and contents) are shredded as a tree, file by file, or deleted plainly and
// the free space wiped; then the image is unmounted and scanned for every
// name (in each form the file system may store it) and every content marker.
//
// ext4 runs twice: as administrator, who may have the journal zeroed, and
// as a normal user, whose run wears the journal's copies of the folders away
// with traffic of its own.
//
// Content must never survive. Names are held to the figures each file system
// reaches with the name-cleaning steps of a run; every count is printed, so a
// run of this test shows where each file system stands.

#include "support/ChildProcess.h"
#include "support/LoopImage.h"

#include "engine/Shredder.h"
#include "support/platform/Platform.h"
#include "tests/support/ForwardingPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::FsType;
using testsupport::LoopImage;
using testsupport::MarkerPlanter;

namespace
{

/// 64 MiB unless TARVOLIN_LEFTOVERS_IMAGE_MIB asks for another size (by
/// hand: a 1 GiB image has a journal sixteen times as large).
std::uint64_t imageSize()
{
    const char* mib = std::getenv("TARVOLIN_LEFTOVERS_IMAGE_MIB");
    const std::uint64_t asked = mib != nullptr ? std::strtoull(mib, nullptr, 10) : 0;
    return (asked != 0 ? asked : 64) << 20;
}

enum class Way
{
    Tree,       ///< the top folder handed to the engine
    FileByFile, ///< each file handed to the engine; the folders stay
    RmWipeFree, ///< removed without shredding, then the free space wiped
};

const char* wayName(Way way)
{
    switch (way) {
    case Way::Tree:
        return "tree";
    case Way::FileByFile:
        return "file_by_file";
    case Way::RmWipeFree:
        return "rm_wipe_free";
    }
    return "?";
}

struct Case
{
    FsType type;
    Way way;
    std::size_t maxNamesLeft; ///< of the names counted (file by file: the files only)
    bool normalUser = false;  ///< shredded by user nobody, who owns the planted items
};

// The figures each file system reaches; a count above them is a regression.
// vfat runs through fusefat here (the kernel offers no vfat driver), whose
// folders cannot take the filler entries, so it keeps its names until the
// free space is wiped.
const Case kCases[] = {
    {FsType::Ext4, Way::Tree, 0},  {FsType::Ext4, Way::FileByFile, 0},  {FsType::Ext4, Way::RmWipeFree, 0},
    {FsType::Vfat, Way::Tree, 20}, {FsType::Vfat, Way::FileByFile, 16}, {FsType::Vfat, Way::RmWipeFree, 0},
    {FsType::Exfat, Way::Tree, 0}, {FsType::Exfat, Way::FileByFile, 0}, {FsType::Exfat, Way::RmWipeFree, 0},
    {FsType::Ntfs, Way::Tree, 0},  {FsType::Ntfs, Way::FileByFile, 0},  {FsType::Ntfs, Way::RmWipeFree, 0},
};

// A normal user cannot have ext4's journal zeroed; the run brings it round
// with changes of its own instead.
const Case kNormalUserCases[] = {
    {FsType::Ext4, Way::Tree, 0, true},
    {FsType::Ext4, Way::FileByFile, 0, true},
    {FsType::Ext4, Way::RmWipeFree, 0, true},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << testsupport::fsName(c.type) << " " << wayName(c.way) << (c.normalUser ? " as a normal user" : "");
}

/// Sizes of the planted files: empty, shorter than a marker, resident in an
/// NTFS record (500), around block edges, and a few larger ones.
const std::uint64_t kFileSizes[] = {0,    7,    500,   700,   1000,   3000,   4095,     4096,
                                    4097, 9000, 20000, 65536, 100000, 300000, 1u << 20, 2u << 20};

class LeftoversFsTest : public ::testing::TestWithParam<Case>
{
  protected:
    void SetUp() override
    {
        if (!testsupport::runningAsRoot()) {
            GTEST_SKIP() << "needs root: what is left is counted on loop-mounted images";
        }
        m_image = std::make_unique<LoopImage>(GetParam().type, imageSize());
        if (!m_image->skipReason().empty()) {
            GTEST_SKIP() << m_image->skipReason();
        }
        ASSERT_TRUE(m_image->error().empty()) << m_image->error();
        ASSERT_TRUE(m_image->mount()) << m_image->error();
    }

    std::unique_ptr<LoopImage> m_image;
};

/// Occurrences per item of all of its name forms, the image read once.
std::vector<std::size_t> nameHits(const LoopImage& image, const std::vector<MarkerPlanter::Item>& items)
{
    std::vector<std::string> forms;
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (auto& form : MarkerPlanter::nameForms(items[i].nameToken, image.type())) {
            forms.push_back(std::move(form));
            owner.push_back(i);
        }
    }
    const auto counts = image.countInImage(forms);
    std::vector<std::size_t> hits(items.size(), 0);
    for (std::size_t k = 0; k < forms.size(); ++k) {
        hits[owner[k]] += counts[k];
    }
    return hits;
}

TEST_P(LeftoversFsTest, CountsNamesAndContentLeftOnTheRawImage)
{
    const Case& c = GetParam();
    const fs::path root = m_image->mountPoint();
    MarkerPlanter planter;

    // Four folders, sixteen files; the three levels give folders that are
    // emptied and removed, and files beside folders.
    const fs::path top = planter.plantFolder(root, "top_folder");
    const fs::path sub = planter.plantFolder(top, "sub");
    const fs::path deeper = planter.plantFolder(sub, "deeper");
    const fs::path other = planter.plantFolder(top, "other");
    const fs::path homes[] = {top, sub, deeper, other};
    std::size_t n = 0;
    for (const std::uint64_t size : kFileSizes) {
        ASSERT_FALSE(planter.plantFile(homes[n % 4], "file_" + std::to_string(n) + ".dat", size).empty());
        ++n;
    }
    for (const auto& item : planter.items()) {
        ASSERT_FALSE(item.path.empty()) << "planting failed";
    }
    const std::vector<MarkerPlanter::Item> items = planter.items();

    // Proof that names and contents reached the disk: otherwise a clean scan proves nothing.
    ASSERT_TRUE(m_image->unmount()) << m_image->error();
    std::vector<std::string> markers;
    for (const auto& item : items) {
        if (!item.contentMarker.empty()) {
            markers.push_back(item.contentMarker);
        }
    }
    const auto contentBefore = m_image->countInImage(markers);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        ASSERT_GT(contentBefore[i], 0u) << markers[i] << " never reached the disk";
    }
    const auto namesBefore = nameHits(*m_image, items);
    for (std::size_t i = 0; i < items.size(); ++i) {
        ASSERT_GT(namesBefore[i], 0u) << items[i].path.filename() << ": its name never reached the disk";
    }
    if (c.normalUser) {
        // Blocks ext4 keeps for root (its 5 % and its own reserve) take no
        // file of a normal user's, so a free-space wipe could not reach them
        // (and says so: tested with the free-space runs); here the user may
        // use the whole drive.
        const auto tune = testsupport::runCommand({"tune2fs", "-m", "0", m_image->device().string()});
        ASSERT_TRUE(tune.ok()) << tune.describe();
    }
    ASSERT_TRUE(m_image->mount()) << m_image->error();
    if (c.normalUser) {
        const fs::path reserve = fs::path("/sys/fs/ext4") / m_image->device().filename() / "reserved_clusters";
        std::ofstream(reserve) << 0;
    }
    if (c.normalUser) {
        // The items and the image's top folder are the user's; the way down
        // to the mount point is open to all.
        fs::permissions(root.parent_path(), fs::perms::others_exec, fs::perm_options::add);
        const std::string owner = std::to_string(testsupport::kNobodyId) + ":" + std::to_string(testsupport::kNobodyId);
        const auto chown = testsupport::runCommand({"chown", owner, root.string()});
        const auto chownTree = testsupport::runCommand({"chown", "-R", owner, top.string()});
        ASSERT_TRUE(chown.ok() && chownTree.ok()) << chown.describe() << chownTree.describe();
    }

    // File by file the folders stay and keep their names rightly: only the
    // files' names count there.
    std::vector<MarkerPlanter::Item> counted;
    for (const auto& item : items) {
        if (c.way != Way::FileByFile || !item.isFolder) {
            counted.push_back(item);
        }
    }

    const auto entries = [&] {
        std::set<fs::path> names;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            names.insert(entry.path().lexically_relative(root));
        }
        return names;
    };
    const std::set<fs::path> entriesBefore = entries();

    // True when every step succeeded; run in a child as the normal user,
    // whose failures come back only as its answer.
    const std::function<bool()> shred = [&] {
        bool ok = true;
        switch (c.way) {
        case Way::Tree: {
            TShredder shredder{testsupport::system()};
            ok = shredder.DestroyFileOrDir(top, false, true, false) == srSuccess;
            EXPECT_TRUE(ok) << shredder.LastError();
            break;
        }
        case Way::FileByFile: {
            // One run of many items, as the front ends make it.
            TShredder shredder{testsupport::system()};
            for (const auto& item : counted) {
                const bool done = shredder.DestroyFileOrDir(item.path, false, true, false) == srSuccess;
                EXPECT_TRUE(done) << item.path << ": " << shredder.LastError();
                ok = ok && done;
            }
            break;
        }
        case Way::RmWipeFree: {
            std::error_code error;
            ok = fs::remove_all(top, error) != static_cast<std::uintmax_t>(-1) && !error;
            TShredder shredder{testsupport::system()};
            const bool wiped = shredder.OverwriteDriveFreeSpace(root, true) == srSuccess;
            EXPECT_TRUE(wiped) << shredder.LastError();
            ok = ok && wiped;
            break;
        }
        }
        return ok;
    };
    if (c.normalUser) {
        EXPECT_EQ(testsupport::runAsNobody(shred), 0) << "the shred as user nobody failed";
    } else {
        shred();
    }
    for (const auto& item : counted) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(item.path))) << item.path;
    }
    // Nothing of the run's own (filler entries, scratch files) stays.
    for (const fs::path& name : entries()) {
        EXPECT_EQ(entriesBefore.count(name), 1u) << name << " was left behind";
    }

    ASSERT_TRUE(m_image->unmount()) << m_image->error();
    const auto contentAfter = m_image->countInImage(markers);
    std::size_t contentLeft = 0;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        contentLeft += contentAfter[i] > 0 ? 1 : 0;
        EXPECT_EQ(contentAfter[i], 0u) << "content " << markers[i] << " is still on the disk";
    }
    const auto namesAfter = nameHits(*m_image, counted);
    std::size_t namesLeft = 0;
    std::string which;
    for (std::size_t i = 0; i < counted.size(); ++i) {
        if (namesAfter[i] > 0) {
            ++namesLeft;
            which += " " + counted[i].path.filename().string() + "(" + std::to_string(namesAfter[i]) + ")";
        }
    }
    std::cout << "[          ] " << m_image->driverName() << ", " << wayName(c.way)
              << (c.normalUser ? " as a normal user" : "") << ": names left " << namesLeft << " of " << counted.size()
              << ", contents left " << contentLeft << " of " << markers.size() << (which.empty() ? "" : ":" + which)
              << "\n";
    EXPECT_LE(namesLeft, c.maxNamesLeft) << "names left:" << which;

    const auto checked = m_image->check();
    EXPECT_TRUE(checked.ok()) << checked.describe();
}

// A normal user's answer from the journal step: done in a folder of their
// own, refused without trace in one they cannot write in; the space the
// scratch files took is given back.
TEST(LeftoversJournalAsNormalUser, IsBroughtRoundInAFolderOfTheirOwnAndRefusedElsewhere)
{
    if (!testsupport::runningAsRoot()) {
        GTEST_SKIP() << "needs root: the journal is that of a loop-mounted image";
    }
    LoopImage image(FsType::Ext4, 64u << 20);
    if (!image.skipReason().empty()) {
        GTEST_SKIP() << image.skipReason();
    }
    ASSERT_TRUE(image.mount()) << image.error();
    const fs::path root = image.mountPoint();
    fs::permissions(root.parent_path(), fs::perms::others_exec, fs::perm_options::add);
    const fs::path mine = root / "mine";
    const fs::path theirs = root / "theirs";
    fs::create_directory(mine);
    fs::create_directory(theirs);
    const std::string owner = std::to_string(testsupport::kNobodyId) + ":" + std::to_string(testsupport::kNobodyId);
    ASSERT_TRUE(testsupport::runCommand({"chown", owner, mine.string()}).ok());
    const std::uintmax_t freeBefore = fs::space(root).free;

    const int answer = testsupport::runAsNobody([&] {
        platform::Platform& os = platform::current();
        const platform::SysError own = os.checkpointJournal(mine, true);
        const platform::SysError other = os.checkpointJournal(theirs, true);
        const platform::SysError plain = os.checkpointJournal(mine, false);
        EXPECT_EQ(own, 0);
        EXPECT_EQ(other, platform::errAccessDenied());
        EXPECT_EQ(plain, platform::errAccessDenied()) << "writing out without zeroing is not done the slow way";
        return own == 0 && other == platform::errAccessDenied() && plain == platform::errAccessDenied();
    });
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(fs::is_empty(mine));
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_EQ(fs::space(root).free, freeBefore);
    ASSERT_TRUE(image.unmount()) << image.error();
    const auto checked = image.check();
    EXPECT_TRUE(checked.ok()) << checked.describe();
}

/// A folder of many entries, named as a whole: its entries fill several
/// clusters or index blocks, which the file system may free (and so hide
/// from the run's fillers) while the folder is emptied.
struct ManyCase
{
    FsType type;
    Way way; ///< the folder named, or each of its files
};

// Every file system leaves 0 names of 300 entries. vfat is left out: on FAT16
// fusefat garbles the entries whose long names cross a cluster edge when
// they are deleted (by rm as well), so the run finds entries it never saw
// and keeps the folder.
const ManyCase kManyCases[] = {
    {FsType::Ext4, Way::Tree},       {FsType::Ext4, Way::FileByFile}, {FsType::Ntfs, Way::Tree},
    {FsType::Ntfs, Way::FileByFile}, {FsType::Exfat, Way::Tree},      {FsType::Exfat, Way::FileByFile},
};

void PrintTo(const ManyCase& c, std::ostream* out)
{
    *out << testsupport::fsName(c.type) << " " << wayName(c.way);
}

class LeftoversManyEntriesTest : public ::testing::TestWithParam<ManyCase>
{
};

TEST_P(LeftoversManyEntriesTest, CountsTheNamesLeftOfAFolderOf300Files)
{
    constexpr std::size_t kEntries = 300;
    if (!testsupport::runningAsRoot()) {
        GTEST_SKIP() << "needs root: what is left is counted on loop-mounted images";
    }
    LoopImage image(GetParam().type, imageSize());
    if (!image.skipReason().empty()) {
        GTEST_SKIP() << image.skipReason();
    }
    ASSERT_TRUE(image.error().empty()) << image.error();
    ASSERT_TRUE(image.mount()) << image.error();
    MarkerPlanter planter;
    const fs::path folder = planter.plantFolder(image.mountPoint(), "many");
    for (std::size_t i = 0; i < kEntries; ++i) {
        ASSERT_FALSE(planter.plantFile(folder, "file_" + std::to_string(i) + ".dat", 2048).empty());
    }
    // Named file by file, the folder stays and keeps its own name rightly.
    std::vector<MarkerPlanter::Item> items = planter.items();
    const bool fileByFile = GetParam().way == Way::FileByFile;
    if (fileByFile) {
        items.erase(items.begin());
    }
    ASSERT_TRUE(image.unmount()) << image.error();
    const auto namesBefore = nameHits(image, items);
    ASSERT_EQ(std::count(namesBefore.begin(), namesBefore.end(), 0u), 0) << "names that never reached the disk";
    ASSERT_TRUE(image.mount()) << image.error();

    {
        TShredder shredder{testsupport::system()};
        if (fileByFile) {
            for (const auto& item : items) {
                EXPECT_EQ(shredder.DestroyFileOrDir(item.path, false, true, false), srSuccess) << shredder.LastError();
            }
        } else {
            EXPECT_EQ(shredder.DestroyFileOrDir(folder, false, true, false), srSuccess) << shredder.LastError();
        }
    }
    for (const auto& entry : fs::directory_iterator(image.mountPoint())) {
        EXPECT_TRUE(entry.path().filename() == "lost+found" || (fileByFile && entry.path() == folder))
            << entry.path() << " left behind";
    }
    if (fileByFile) {
        EXPECT_TRUE(fs::is_empty(folder)) << "the run left something of its own";
    }

    ASSERT_TRUE(image.unmount()) << image.error();
    std::vector<std::string> markers;
    for (const auto& item : items) {
        if (!item.contentMarker.empty()) {
            markers.push_back(item.contentMarker);
        }
    }
    const auto contentAfter = image.countInImage(markers);
    EXPECT_EQ(std::count(contentAfter.begin(), contentAfter.end(), 0u), static_cast<std::ptrdiff_t>(markers.size()))
        << "contents left on the disk";
    const auto namesAfter = nameHits(image, items);
    const auto namesLeft = static_cast<std::size_t>(
        std::count_if(namesAfter.begin(), namesAfter.end(), [](std::size_t hits) { return hits > 0; }));
    std::cout << "[          ] " << image.driverName() << ", " << kEntries << " files in one folder, "
              << wayName(GetParam().way) << ": names left " << namesLeft << " of " << items.size() << "\n";
    EXPECT_EQ(namesLeft, 0u);
    const auto checked = image.check();
    EXPECT_TRUE(checked.ok()) << checked.describe();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, LeftoversManyEntriesTest, ::testing::ValuesIn(kManyCases),
                         [](const ::testing::TestParamInfo<ManyCase>& param) {
                             return testsupport::fsName(param.param.type) + "_" + wayName(param.param.way);
                         });

std::string caseName(const ::testing::TestParamInfo<Case>& param)
{
    return testsupport::fsName(param.param.type) + "_" + wayName(param.param.way);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, LeftoversFsTest, ::testing::ValuesIn(kCases), caseName);
INSTANTIATE_TEST_SUITE_P(NormalUser, LeftoversFsTest, ::testing::ValuesIn(kNormalUserCases), caseName);

} // namespace
