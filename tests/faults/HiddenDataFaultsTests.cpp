// Data a file holds beyond its plain run of bytes, on loop-mounted images
// scanned raw afterwards: a sparse file is overwritten where it holds data
// and nowhere else (its holes and preallocated extents hold none, and
// writing them would fill the disk), and the values a file carries beside
// its content (extended attributes, NTFS named streams) are overwritten in
// place before the file goes, or the file is kept and the run fails. Each
// case checks the result, the raw image and a sibling tree.

#include "FaultFixtures.h"

#include "support/ChildProcess.h"
#include "support/CliRun.h"
#include "support/ForwardingPlatform.h"
#include "support/TempDir.h"
#include "support/TreeSnapshot.h"

#include "engine/Shredder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using faults::expectOnDisk;
using faults::leftOnDisk;
using faults::missingFromDisk;
using testsupport::CliResult;
using testsupport::FsType;
using testsupport::LoopImage;
using testsupport::MarkerPlanter;
using testsupport::runCli;
using testsupport::SiblingTree;

namespace
{

std::string describe(const CliResult& run)
{
    return "exit " + std::to_string(run.exitCode) + (run.timedOut ? " (timed out)" : "") + ", stderr:\n" + run.err;
}

/// A marker unique to this run, different for each label.
std::string uniqueMarker(const std::string& label)
{
    static const std::string run = [] {
        std::random_device rd;
        return std::to_string(rd() % 1000000u);
    }();
    return "@HID" + run + "#" + label + "@";
}

/// marker repeated with a counter until size bytes are filled.
std::string markerText(const std::string& marker, std::size_t size)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
        text += marker + std::to_string(line) + "\n";
    }
    text.resize(size);
    return text;
}

std::uint64_t freeBytes(const fs::path& path)
{
    struct statvfs vfs
    {
    };
    return ::statvfs(path.c_str(), &vfs) == 0 ? static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize : 0;
}

std::uint64_t allocatedBytes(const fs::path& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512u : 0;
}

} // namespace

// --- sparse files and preallocated extents --------------------------------------------

struct SparseCase
{
    const char* name;
    std::uint64_t apparentSize;
    std::vector<std::uint64_t> dataAt;  ///< offsets of the 64 KiB pieces of marked data
    std::uint64_t preallocatedAt = 0;   ///< start of an fallocate'd region (none when its size is 0)
    std::uint64_t preallocatedSize = 0; ///< in which the old contents of a deleted file lie
    bool keep = false;                  ///< --keep: overwrite only, so what was written can be seen
};

class ShredSparse : public ::testing::TestWithParam<SparseCase>
{
};

TEST_P(ShredSparse, WritesOnlyTheDataAndNeverFillsTheDisk)
{
    const SparseCase& c = GetParam();
    LoopImage image(FsType::Ext4, faults::kImageSize, {"-b", "4096"});
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path file = image.mountPoint() / "sparse.img";
    std::vector<std::string> markers;
    {
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        for (std::size_t i = 0; i < c.dataAt.size(); ++i) {
            markers.push_back(uniqueMarker(std::string(c.name) + std::to_string(i)));
            const std::string piece = markerText(markers.back(), 64u << 10);
            ASSERT_EQ(::pwrite(fd, piece.data(), piece.size(), static_cast<off_t>(c.dataAt[i])),
                      static_cast<ssize_t>(piece.size()))
                << std::strerror(errno);
        }
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.apparentSize)), 0) << std::strerror(errno);
        ::close(fd);
    }
    if (c.preallocatedSize > 0) {
        // The region first holds a deleted file's marked data, which an
        // fallocate'd extent reads as zeros but keeps on the disk; that is
        // no data of this file and needs no writing.
        const fs::path old = image.mountPoint() / "old.bin";
        testsupport::writeFile(old, markerText(uniqueMarker("freed"), c.preallocatedSize));
        fs::remove(old);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(c.preallocatedAt),
                              static_cast<off_t>(c.preallocatedSize)),
                  0)
            << std::strerror(errno);
        ::close(fd);
    }
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));
    const std::uint64_t allocatedBefore = allocatedBytes(file);
    const std::uint64_t freeBefore = freeBytes(image.mountPoint());
    ASSERT_LT(allocatedBefore, faults::kImageSize / 2);

    std::vector<std::string> args = {"shred", "--quiet", "--method", "dod-e"};
    if (c.keep) {
        args.push_back("--keep");
    }
    args.push_back(file.string());
    const CliResult run = runCli(args);

    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(fs::exists(file), c.keep);
    if (c.keep) {
        EXPECT_EQ(fs::file_size(file), c.apparentSize) << "a kept file keeps its length";
        EXPECT_LE(allocatedBytes(file), allocatedBefore) << "a hole was written, so it took disk space";
        EXPECT_GE(freeBytes(image.mountPoint()), freeBefore);
        if (c.preallocatedSize > 0) {
            const testsupport::CommandResult map = testsupport::runCommand({"filefrag", "-v", file.string()});
            EXPECT_NE(map.output.find("unwritten"), std::string::npos)
                << "the preallocated extent was written: " << map.output;
        }
    }
    EXPECT_EQ(sibling.changes(), "");
    EXPECT_EQ(leftOnDisk(image, markers), "") << "data of the sparse file survived";
    EXPECT_EQ(missingFromDisk(image, sibling.markers()), "") << "the sibling's data must stay";
}

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kTiB = 1ull << 40;

INSTANTIATE_TEST_SUITE_P(
    Files, ShredSparse,
    ::testing::Values(SparseCase{"TiBWithFewPieces", kTiB, {0, 5 * kGiB, 300 * kGiB, kTiB - (64u << 10)}},
                      SparseCase{"TiBKept", kTiB, {4096, 700 * kGiB}, 0, 0, true},
                      SparseCase{"PieceAtAnOddPlaceAndEnd", 3 * kGiB + 1000, {12345, 3 * kGiB + 1000 - (64u << 10)}},
                      SparseCase{"PreallocatedRegionKept", 64u << 20, {0, 32u << 20}, 8u << 20, 12u << 20, true}),
    [](const auto& p) { return std::string(p.param.name); });

// --- extended attributes and named streams --------------------------------------------------

struct NamedValueCase
{
    const char* name;
    FsType type;
    std::vector<std::string> formatOptions;
    std::size_t valueSize;
    int exitCode;      ///< 0, or 3 where the file system writes a new value elsewhere
    bool keep = false; ///< --keep: the file and its values stay as they are
    /// Run as the user nobody, who may not have the journal written out.
    bool asNobody = false;
    /// The folder holding the file is named, not the file.
    bool inFolder = false;
};

class ShredNamedValue : public ::testing::TestWithParam<NamedValueCase>
{
};

TEST_P(ShredNamedValue, IsOverwrittenBeforeTheFileGoes)
{
    const NamedValueCase& c = GetParam();
    LoopImage image(c.type, faults::kImageSize, c.formatOptions);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    fs::path folder = image.mountPoint();
    if (c.asNobody) {
        if (!testsupport::runningAsRoot()) {
            GTEST_SKIP() << "needs root to hand a file to the user nobody";
        }
        folder /= "home";
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), testsupport::kNobodyId, testsupport::kNobodyId), 0);
        fs::permissions(image.mountPoint().parent_path(), fs::perms::others_exec, fs::perm_options::add);
    }
    if (c.inFolder) {
        folder = planter.plantFolder(folder, "box");
    }
    const fs::path file = planter.plantFile(folder, "carrier", 20000);
    if (c.asNobody) {
        ASSERT_EQ(::chown(file.c_str(), testsupport::kNobodyId, testsupport::kNobodyId), 0);
    }
    const std::string marker = uniqueMarker(c.name);
    const std::string value = markerText(marker, c.valueSize);
    ASSERT_EQ(::setxattr(file.c_str(), "user.notes", value.data(), value.size(), 0), 0)
        << "user.notes on " << fsName(c.type) << ": " << std::strerror(errno);
    const std::vector<std::string> markers = {marker, planter.items().back().contentMarker};
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));

    // Without the run's name cleaning, whose filler entries may take over
    // the freed attribute block by chance; the journal, which holds copies
    // of every attribute block written, is zeroed here instead, as the
    // cleaning would at the end of the run.
    std::vector<std::string> args = {"shred", "--quiet", "--no-names"};
    if (c.keep) {
        args.push_back("--keep");
    }
    args.push_back(c.inFolder ? folder.string() : file.string());
    const CliResult run = runCli(args, {.cwd = {}, .asNobody = c.asNobody});
    (void)platform::native().checkpointJournal(image.mountPoint(), true);

    EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
    EXPECT_EQ(fs::exists(file), c.keep);
    EXPECT_EQ(sibling.changes(), "");
    const std::string left = leftOnDisk(image, {marker});
    if (c.keep) {
        EXPECT_NE(left, "") << "--keep leaves the attributes of a kept file alone";
    } else if (c.exitCode == 0) {
        EXPECT_EQ(left, "") << "the attribute's value survived a run that said it was destroyed";
    } else {
        EXPECT_NE(run.err.find("user.notes"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("may survive"), std::string::npos) << run.err;
    }
    EXPECT_EQ(missingFromDisk(image, sibling.markers()), "") << "the sibling's data must stay";
}

INSTANTIATE_TEST_SUITE_P(
    Values, ShredNamedValue,
    ::testing::Values(
        // 1 KiB fits in the file's attribute block and is written over in place.
        NamedValueCase{"Ext4OneKiB", FsType::Ext4, {"-b", "4096", "-O", "ea_inode"}, 1024, 0},
        NamedValueCase{"Ext4ThreeKiBWithoutEaInode", FsType::Ext4, {"-b", "4096"}, 3000, 0},
        // ea_inode: a value too large for the block gets an inode of its
        // own, and the kernel makes a new one for every new value; the old
        // one's blocks are freed as they are, out of any program's reach.
        NamedValueCase{"Ext4EaInode56KiB", FsType::Ext4, {"-b", "4096", "-O", "ea_inode"}, 56u << 10, 3},
        NamedValueCase{"Ext4EaInode56KiBInAFolder",
                       FsType::Ext4,
                       {"-b", "4096", "-O", "ea_inode"},
                       56u << 10,
                       3,
                       false,
                       false,
                       true},
        NamedValueCase{"Ext4OneKiBKept", FsType::Ext4, {"-b", "4096"}, 1024, 0, true},
        // A normal user cannot have ext4's journal written out, and a freed
        // attribute block whose new bytes are only in the journal keeps its old ones.
        NamedValueCase{"Ext4OneKiBAsNormalUser", FsType::Ext4, {"-b", "4096"}, 1024, 3, false, true},
        // A small value lies in the inode, which is never freed apart from the file.
        NamedValueCase{"Ext4SmallInInodeAsNormalUser", FsType::Ext4, {"-b", "4096", "-I", "256"}, 48, 0, false, true},
        // ntfs-3g shows named streams as user.* attributes, and writes a
        // new value to new clusters.
        NamedValueCase{"NtfsStream56KiB", FsType::Ntfs, {}, 56u << 10, 3}),
    [](const auto& p) { return std::string(p.param.name); });

// --- an attribute that cannot be overwritten -------------------------------------------------

namespace
{

/// Forwards to the real handle, but every named value's writes fail.
class RefusingValuesHandle : public platform::FileHandle
{
  public:
    explicit RefusingValuesHandle(std::unique_ptr<platform::FileHandle> inner) : m_inner(std::move(inner)) {}
    platform::SysResult<std::int64_t> size() override { return m_inner->size(); }
    platform::SysError seek(std::uint64_t offset) override { return m_inner->seek(offset); }
    platform::SysResult<std::size_t> write(const void* data, std::size_t length) override
    {
        return m_refuse ? platform::SysResult<std::size_t>{0, platform::errAccessDenied()}
                        : m_inner->write(data, length);
    }
    platform::SysError truncateHere() override { return m_inner->truncateHere(); }
    platform::SysResult<platform::FileTime> lastWriteTime() override { return m_inner->lastWriteTime(); }
    platform::SysError setTimes(platform::FileTime a, platform::FileTime m) override { return m_inner->setTimes(a, m); }
    platform::SysResult<std::uint32_t> clusterSize() override { return m_inner->clusterSize(); }
    platform::SysResult<bool> writesInPlace() override { return m_inner->writesInPlace(); }
    platform::SysResult<std::vector<Range>> dataRanges() override { return m_inner->dataRanges(); }
    platform::SysResult<std::vector<NamedValue>> namedValues() override { return m_inner->namedValues(); }
    std::unique_ptr<platform::FileHandle> openNamedValue(const std::string& name, platform::SysError& error) override
    {
        auto value = std::make_unique<RefusingValuesHandle>(m_inner->openNamedValue(name, error));
        value->m_refuse = true;
        return value->m_inner ? std::move(value) : nullptr;
    }
    platform::SysError removeNamedValue(const std::string& name) override { return m_inner->removeNamedValue(name); }

  private:
    std::unique_ptr<platform::FileHandle> m_inner;
    bool m_refuse = false;
};

class RefusingValues : public testsupport::ForwardingPlatform
{
  public:
    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        std::unique_ptr<platform::FileHandle> inner = ForwardingPlatform::openForOverwrite(path, mode, error);
        return inner ? std::make_unique<RefusingValuesHandle>(std::move(inner)) : nullptr;
    }
};

} // namespace

TEST(ShredNamedValueRefused, KeepsTheFileAndNamesTheAttribute)
{
    LoopImage image(FsType::Ext4, faults::kImageSize, {"-b", "4096"});
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path file = planter.plantFile(image.mountPoint(), "carrier", 20000);
    const std::string marker = uniqueMarker("refused");
    const std::string value = markerText(marker, 2000);
    ASSERT_EQ(::setxattr(file.c_str(), "user.kept", value.data(), value.size(), 0), 0) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, {marker}));

    RefusingValues refusing;
    TShredResult result = srSuccess;
    std::string lastError;
    {
        testsupport::ScopedPlatform use(refusing);
        TShredder shredder{testsupport::system()};
        shredder.IntMethod = smZeros;
        result = shredder.DestroyFileOrDir(file, false, true, false);
        lastError = shredder.LastError();
    }
    EXPECT_EQ(result, srError);
    EXPECT_NE(lastError.find("user.kept"), std::string::npos) << lastError;
    EXPECT_NE(lastError.find("kept"), std::string::npos) << lastError;
    EXPECT_TRUE(fs::exists(file)) << "a file whose attribute could not be overwritten must stay";
    char back[4096];
    EXPECT_EQ(::getxattr(file.c_str(), "user.kept", back, sizeof back), static_cast<ssize_t>(value.size()))
        << "the attribute stays with the file";
    EXPECT_EQ(sibling.changes(), "");
    EXPECT_EQ(missingFromDisk(image, sibling.markers()), "") << "the sibling's data must stay";
}
