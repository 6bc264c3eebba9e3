// Free space, file slack and devices, without root.
//
// Free space runs against a simulated volume: the platform's free-byte count
// is a number the test controls, and the temporary files are real but sparse
// (a "write" only moves the end of the file), so a run over a gigabyte of
// "free space" costs nothing and a full disk, a write error or another
// program filling the disk can be staged exactly. File slack runs on real
// files in a scoped temporary folder, with faults through the platform seam.

#include "engine/Shredder.h"
#include "support/KVBDialogs.h"
#include "support/Seams.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForwardingPlatform.h"
#include "tests/support/RecordingDialog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::DialogLog;
using testsupport::readFile;
using testsupport::RecordingDialog;
using testsupport::writeFile;

namespace
{

// --- progress dialogs and reports ------------------------------------------------

/// Installs recording dialogs, a report collector and a message recorder for
/// one test, and puts the defaults back afterwards.
class SeamRecorder
{
  public:
    SeamRecorder()
    {
        seams::setProgressDialogFactory([this] { return std::make_unique<RecordingDialog>(dialogs); });
        setMessageBoxHandler([this](const std::string&, const std::string& msg, TMsgDlgType, TMsgDlgButtons) {
            messages.push_back(msg);
            return static_cast<int>(mrOk);
        });
    }
    ~SeamRecorder()
    {
        seams::setProgressDialogFactory({});
        setMessageBoxHandler({});
    }
    SeamRecorder(const SeamRecorder&) = delete;
    SeamRecorder& operator=(const SeamRecorder&) = delete;

    DialogLog dialogs;
    std::vector<std::string> messages;
};

// --- a simulated volume -------------------------------------------------------------

/// A volume whose free space is a number. Files opened for overwriting are real
/// (so renames, listings and deletes are real) but a write only moves the end
/// of the file, which keeps them sparse. Space is taken and given back in
/// whole clusters of 4096 bytes, as a file system does.
class SimulatedVolume : public testsupport::ForwardingPlatform
{
  public:
    static constexpr std::int64_t kCluster = 4096;
    static std::int64_t usage(std::int64_t size) { return (size + kCluster - 1) / kCluster * kCluster; }

    explicit SimulatedVolume(std::int64_t freeBytes) : m_free(freeBytes), m_startFree(freeBytes), m_minFree(freeBytes)
    {
    }

    std::int64_t free() const { return m_free; }
    std::int64_t startFree() const { return m_startFree; }
    /// The least free space seen during the run: below one cluster means full.
    std::int64_t minFree() const { return m_minFree; }

    /// Sizes the temporary files reached when they were closed after creation.
    std::vector<std::int64_t> createdSizes;
    /// Called after each write while file k (counting from 1) is created.
    std::function<void(int k, std::int64_t size)> whileCreating;
    /// When set, writes of created files fail with this error from the
    /// failFromFile-th file on.
    platform::SysError writeError = 0;
    int failFromFile = 0;
    /// From the refuseCreatesFrom-th temporary file on, creating one fails
    /// with createRefusal however much space is free: the file system has no
    /// free file records left, or the user's quota allows no more files.
    int refuseCreatesFrom = 0;
    platform::SysError createRefusal = 0;
    /// What the passes wrote over existing temporary files: [start, end) per write.
    struct Range
    {
        fs::path file;
        std::int64_t start;
        std::int64_t end;
    };
    std::vector<Range> overwrites;
    /// Another program's share of the disk.
    void takeSpace(std::int64_t bytes) { setFree(std::max<std::int64_t>(0, m_free - bytes)); }
    std::vector<std::vector<std::string>> started;

    platform::SysResult<std::int64_t> freeBytes(const platform::Path&) override { return {m_free, 0}; }
    /// The volume's own lock, so that runs on simulated volumes in other test
    /// processes (which share the real file system of the test's folder)
    /// never meet.
    std::unique_ptr<platform::Lease> lockFreeSpaceRuns(const platform::Path&, platform::SysError& error) override
    {
        struct Held : platform::Lease
        {
            explicit Held(bool& locked) : m_locked(locked) { m_locked = true; }
            ~Held() override { m_locked = false; }
            bool& m_locked;
        };
        error = m_locked ? platform::errInUse() : 0;
        return m_locked ? nullptr : std::make_unique<Held>(m_locked);
    }
    platform::SysResult<std::uint32_t> clusterSize(const platform::Path&) override
    {
        return {static_cast<std::uint32_t>(kCluster), 0};
    }
    platform::SysResult<std::vector<platform::Volume>> fixedDrives() override { return {{}, 0}; }
    /// Exit status of the external commands run; startError makes them fail to start.
    int exitStatus = 0;
    platform::SysError startError = 0;
    std::unique_ptr<platform::Process> startProcess(const std::vector<std::string>& argv,
                                                    platform::SysError& error) override
    {
        struct Ended : platform::Process
        {
            explicit Ended(int status) : m_status(status) {}
            platform::SysResult<int> wait() override { return {m_status, 0}; }
            int m_status;
        };
        error = startError;
        if (startError != 0) {
            return nullptr;
        }
        started.push_back(argv);
        return std::make_unique<Ended>(exitStatus);
    }

    /// Only the temporary files hold simulated space; the run's mark is an
    /// ordinary small file.
    static bool isTemporaryFile(const platform::Path& path)
    {
        return path.filename().string().rfind("~Tarvolintmp.", 0) == 0;
    }

    platform::SysError deleteFile(const platform::Path& path) override
    {
        if (!isTemporaryFile(path)) {
            return ForwardingPlatform::deleteFile(path);
        }
        std::error_code ec;
        const auto size = fs::is_regular_file(fs::symlink_status(path, ec)) ? fs::file_size(path, ec) : 0;
        const auto error = ForwardingPlatform::deleteFile(path);
        if (error == 0 && !ec) {
            setFree(m_free + usage(static_cast<std::int64_t>(size)));
        }
        return error;
    }

    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        const bool created = mode == platform::OpenMode::CreateAlways;
        if (created && isTemporaryFile(path) && refuseCreatesFrom > 0 && ++m_createAttempts >= refuseCreatesFrom) {
            error = createRefusal;
            return nullptr;
        }
        auto inner = ForwardingPlatform::openForOverwrite(path, mode, error);
        if (!inner || !isTemporaryFile(path)) {
            return inner;
        }
        const int k = created ? ++m_createdCount : 0;
        const bool failing = created && writeError != 0 && failFromFile > 0 && k >= failFromFile;
        return std::make_unique<Handle>(*this, std::move(inner), k, failing ? writeError : 0, path);
    }

  private:
    void setFree(std::int64_t value)
    {
        m_free = value;
        m_minFree = std::min(m_minFree, m_free);
    }

    class Handle : public platform::FileHandle
    {
      public:
        Handle(SimulatedVolume& volume, std::unique_ptr<platform::FileHandle> inner, int createdK,
               platform::SysError writeError, fs::path path)
            : m_volume(volume), m_inner(std::move(inner)), m_createdK(createdK), m_writeError(writeError),
              m_path(std::move(path))
        {
        }
        ~Handle() override
        {
            if (m_createdK > 0) {
                m_volume.createdSizes.push_back(currentSize());
            }
        }
        platform::SysResult<std::int64_t> size() override { return m_inner->size(); }
        platform::SysResult<std::uint32_t> clusterSize() override { return m_inner->clusterSize(); }
        platform::SysResult<bool> writesInPlace() override { return m_inner->writesInPlace(); }
        platform::SysError seek(std::uint64_t offset) override
        {
            m_position = static_cast<std::int64_t>(offset);
            return m_inner->seek(offset);
        }
        platform::SysResult<std::size_t> write(const void*, std::size_t length) override
        {
            if (m_writeError != 0) {
                return {0, m_writeError};
            }
            const std::int64_t size = currentSize();
            std::int64_t end = m_position + static_cast<std::int64_t>(length);
            const std::int64_t room = usage(size) + m_volume.m_free / kCluster * kCluster;
            end = std::min(end, std::max(room, size));
            if (end <= m_position) {
                return {0, platform::errNoSpace()};
            }
            if (end > size) {
                m_volume.setFree(m_volume.m_free - (usage(end) - usage(size)));
                m_inner->seek(static_cast<std::uint64_t>(end));
                m_inner->truncateHere();
            }
            const auto written = end - m_position;
            if (m_createdK == 0) {
                m_volume.overwrites.push_back({m_path, m_position, end});
            }
            m_position = end;
            if (m_createdK > 0 && m_volume.whileCreating) {
                m_volume.whileCreating(m_createdK, currentSize());
            }
            return {static_cast<std::size_t>(written), 0};
        }
        platform::SysError truncateHere() override
        {
            const std::int64_t size = currentSize();
            m_inner->seek(static_cast<std::uint64_t>(m_position));
            const auto error = m_inner->truncateHere();
            if (error == 0 && m_position < size) {
                m_volume.setFree(m_volume.m_free + usage(size) - usage(m_position));
            }
            return error;
        }
        platform::SysResult<platform::FileTime> lastWriteTime() override { return m_inner->lastWriteTime(); }
        platform::SysError setTimes(platform::FileTime access, platform::FileTime modification) override
        {
            return m_inner->setTimes(access, modification);
        }

      private:
        std::int64_t currentSize()
        {
            const auto size = m_inner->size();
            return size.ok() ? size.value : 0;
        }
        SimulatedVolume& m_volume;
        std::unique_ptr<platform::FileHandle> m_inner;
        int m_createdK;
        platform::SysError m_writeError;
        fs::path m_path;
        std::int64_t m_position = 0;
    };

    std::int64_t m_free;
    std::int64_t m_startFree;
    std::int64_t m_minFree;
    int m_createdCount = 0;
    int m_createAttempts = 0;
    bool m_locked = false;
};

/// Names in folder that a free-space run makes or leaves.
std::vector<std::string> tarvolinLeftovers(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("~Tarvolin", 0) == 0) {
            names.push_back(entry.path().lexically_relative(folder).string());
        }
    }
    return names;
}

class FreeSpaceTest : public ::testing::Test
{
  protected:
    testsupport::TempDir dir;
    SeamRecorder seams;
    TShredder shredder{testsupport::system()};

    void SetUp() override { shredder.IntMethod = smZeros; }
};

// --- free space -----------------------------------------------------------------------

struct SizingCase
{
    std::int64_t free;
    std::int32_t bound;
    std::int64_t expectedFileSize;
};

TEST_F(FreeSpaceTest, SmartSizesFollowTheFreeSpaceAndTheBound)
{
    const SizingCase cases[] = {
        {1000000000, 52428800, 52428800},
        {200000000, 52428800, 20000000},
        {30000000, 52428800, 5242880},
        {30000000, 1048576, 1048576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.free);
        SimulatedVolume volume(c.free);
        testsupport::ScopedPlatform use(volume);
        shredder.IntFreeSpcFileSize = c.bound;

        EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srSuccess);

        ASSERT_GE(volume.createdSizes.size(), 2u);
        // Every file but the last has the chosen size; the last takes the rest,
        // and together they used up the whole free space.
        for (std::size_t i = 0; i + 1 < volume.createdSizes.size(); ++i) {
            EXPECT_EQ(volume.createdSizes[i], c.expectedFileSize) << "file " << i + 1;
        }
        EXPECT_LE(volume.createdSizes.back(), c.expectedFileSize);
        EXPECT_LT(volume.minFree(), SimulatedVolume::kCluster) << "the free space was not filled";
        EXPECT_EQ(volume.free(), volume.startFree());
        EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
    }
}

TEST_F(FreeSpaceTest, FreeSpaceNotAboveTheFileSizeGoesIntoOneFile)
{
    for (std::int64_t free : {std::int64_t{0}, std::int64_t{4096000}, std::int64_t{5242880}}) {
        SCOPED_TRACE(free);
        SimulatedVolume volume(free);
        testsupport::ScopedPlatform use(volume);

        EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srSuccess);

        ASSERT_EQ(volume.createdSizes.size(), 1u);
        EXPECT_EQ(volume.createdSizes[0], free);
        EXPECT_EQ(volume.free(), free);
        EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
    }
}

TEST_F(FreeSpaceTest, RunShowsItsOwnDialogWithTheDriveInTheTitle)
{
    SimulatedVolume volume(30000000);
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), false), srSuccess);

    ASSERT_FALSE(seams.dialogs.titles.empty());
    EXPECT_EQ(seams.dialogs.titles.front(), "Tarvolin free space on drive " + dir.path().string() + ":");
    EXPECT_TRUE(seams.dialogs.shown);
}

TEST_F(FreeSpaceTest, SilentRunShowsNothing)
{
    SimulatedVolume volume(30000000);
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srSuccess);

    EXPECT_FALSE(seams.dialogs.shown);
}

TEST_F(FreeSpaceTest, CancelInTheMiddleRemovesTheFolderAndGivesTheSpaceBack)
{
    // Cancel at several points: while the first file is made, while it is
    // overwritten, and between later files.
    for (int cancelAtPoll : {1, 3, 8, 20, 40}) {
        SCOPED_TRACE(cancelAtPoll);
        SimulatedVolume volume(200000000);
        testsupport::ScopedPlatform use(volume);
        int polls = 0;
        shredder.OnCheckForUserCancel = [&](TShredder&, bool& cancelled) {
            if (++polls >= cancelAtPoll) {
                cancelled = true;
            }
        };

        EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srUserCancel);

        EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
        EXPECT_EQ(volume.free(), volume.startFree());
        EXPECT_LT(volume.createdSizes.size(), 10u) << "the run went on after the cancel";
    }
    shredder.OnCheckForUserCancel = nullptr;
}

TEST_F(FreeSpaceTest, DialogCancelStopsTheRun)
{
    struct CancellingDialog : seams::StoringProgressDialog
    {
        explicit CancellingDialog(int& calls) : m_calls(calls) {}
        bool Cancel() const override { return ++m_calls > 5; }
        int& m_calls;
    };
    int calls = 0;
    seams::setProgressDialogFactory([&calls] { return std::make_unique<CancellingDialog>(calls); });
    SimulatedVolume volume(200000000);
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srUserCancel);

    EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
    EXPECT_EQ(volume.free(), volume.startFree());
}

TEST_F(FreeSpaceTest, AnotherProgramFillingTheDiskEndsTheRunClean)
{
    SimulatedVolume volume(200000000);
    testsupport::ScopedPlatform use(volume);
    // Half-way through the third file someone else takes nearly all of the
    // rest: that file ends early, the last file gets what is left, and the
    // run gives back only its own space. The space the other program took
    // was never overwritten, and the run says so.
    std::int64_t taken = 0;
    volume.whileCreating = [&](int k, std::int64_t size) {
        if (k == 3 && size >= 5000000 && taken == 0) {
            taken = volume.free() - 1000000;
            volume.takeSpace(taken);
        }
    };

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srError);

    EXPECT_NE(shredder.LastError().find("another program took"), std::string::npos) << shredder.LastError();
    ASSERT_GT(taken, 0);
    EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
    EXPECT_EQ(volume.free(), volume.startFree() - taken);
    EXPECT_LT(volume.minFree(), SimulatedVolume::kCluster);
    EXPECT_EQ(volume.createdSizes.size(), 4u);
}

TEST_F(FreeSpaceTest, WriteErrorIsAFailureNotAFullDisk)
{
    // Failing at once (before anything was written) and on a later file.
    for (int failFrom : {1, 3}) {
        SCOPED_TRACE(failFrom);
        SimulatedVolume volume(200000000);
        testsupport::ScopedPlatform use(volume);
        volume.writeError = platform::errAccessDenied();
        volume.failFromFile = failFrom;

        EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srError);
        EXPECT_NE(shredder.LastError().find("cannot write '" + dir.path().string()), std::string::npos)
            << shredder.LastError();
        EXPECT_NE(shredder.LastError().find(platform::errorText(platform::errAccessDenied())), std::string::npos);

        EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
        EXPECT_EQ(volume.free(), volume.startFree());
        EXPECT_EQ(volume.createdSizes.size(), static_cast<std::size_t>(failFrom));
    }
}

TEST_F(FreeSpaceTest, SizesBelowOneFallBackInsteadOfLoopingForever)
{
    SimulatedVolume volume(60000000);
    testsupport::ScopedPlatform use(volume);
    shredder.IntFreeSpcFileCreationBlkSize = 0;
    shredder.IntFreeSpcFileSize = 0;
    shredder.IntFreeSpcSmartFileSize = false;

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srSuccess);

    ASSERT_EQ(volume.createdSizes.size(), 2u);
    EXPECT_EQ(volume.createdSizes[0], 52428800);
    EXPECT_EQ(volume.free(), volume.startFree());
}

/// The bytes of [0, length) that no range of file covers, as "start-end" pieces.
std::string uncovered(const std::vector<SimulatedVolume::Range>& ranges, const fs::path& file, std::int64_t length)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
    for (const auto& r : ranges) {
        if (r.file == file) {
            pieces.emplace_back(r.start, r.end);
        }
    }
    std::sort(pieces.begin(), pieces.end());
    std::string gaps;
    std::int64_t reached = 0;
    for (const auto& [start, end] : pieces) {
        if (start > reached) {
            gaps += std::to_string(reached) + "-" + std::to_string(start) + " ";
        }
        reached = std::max(reached, end);
    }
    if (reached < length) {
        gaps += std::to_string(reached) + "-" + std::to_string(length);
    }
    return gaps;
}

TEST_F(FreeSpaceTest, NoRoomForAnotherFileGrowsTheLastOneAndNeverCallsUnfilledSpaceDone)
{
    // The file system takes no more files (no free records, a quota on
    // files) while blocks are free: the last file takes them and goes
    // through the passes over its new part. With no file at all to grow, the
    // blocks stay unfilled, and the run says so.
    struct Case
    {
        const char* what;
        platform::SysError refusal;
        int refuseFrom;
        TShredResult expected;
    };
    const Case cases[] = {
        {"no free records after the first file", platform::errNoSpace(), 2, srSuccess},
        {"a quota on files after the third", platform::errQuotaExceeded(), 4, srSuccess},
        {"no room for even one file", platform::errNoSpace(), 1, srError},
        {"a quota that allows no file", platform::errQuotaExceeded(), 1, srError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedVolume volume(200000000);
        volume.refuseCreatesFrom = c.refuseFrom;
        volume.createRefusal = c.refusal;
        testsupport::ScopedPlatform use(volume);
        shredder.IntMethod = smUSDOD_E; // three passes

        EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), c.expected) << shredder.LastError();

        EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
        EXPECT_EQ(volume.free(), volume.startFree());
        if (c.expected == srSuccess) {
            EXPECT_LT(volume.minFree(), SimulatedVolume::kCluster) << "the free space was not filled";
            ASSERT_EQ(volume.createdSizes.size(), static_cast<std::size_t>(c.refuseFrom - 1));
            // Every file, the grown one to its new end, went through all passes.
            const auto last = c.refuseFrom - 1;
            for (int k = 1; k <= last; ++k) {
                const auto file = dir.path() / "x";
                std::vector<SimulatedVolume::Range> ranges;
                std::int64_t end = 0;
                for (const auto& r : volume.overwrites) {
                    if (r.file.filename() == "~Tarvolintmp." + std::to_string(k)) {
                        ranges.push_back({file, r.start, r.end});
                        end = std::max(end, r.end);
                    }
                }
                EXPECT_EQ(uncovered(ranges, file, end), "") << "file " << k;
                if (k == last) {
                    EXPECT_GT(end, volume.startFree() - volume.createdSizes.front() * (last - 1) - 1000000)
                        << "the last file did not take the rest";
                }
            }
        } else {
            EXPECT_TRUE(volume.createdSizes.empty());
            EXPECT_NE(shredder.LastError().find(std::to_string(volume.startFree()) + " bytes"), std::string::npos)
                << shredder.LastError();
            EXPECT_NE(shredder.LastError().find("could not be filled"), std::string::npos) << shredder.LastError();
            EXPECT_NE(shredder.LastError().find(platform::errorText(c.refusal)), std::string::npos)
                << shredder.LastError();
        }
    }
}

TEST_F(FreeSpaceTest, SecondRunWhileTheFirstIsFillingIsRefusedAndTouchesNothingOfIt)
{
    // The second run starts from inside the first one (its cancel poll), on a
    // folder below the first one's, while the first one's files hold the free
    // space: it must neither fill nor remove anything.
    SimulatedVolume volume(200000000);
    testsupport::ScopedPlatform use(volume);
    writeFile(dir / "below" / "keep.txt", "keep");
    TShredder second{testsupport::system()};
    second.IntMethod = smZeros;
    int polls = 0;
    TShredResult secondResult = srSuccess;
    std::vector<std::string> firstFiles;
    std::size_t createdBefore = 0;
    shredder.OnCheckForUserCancel = [&](TShredder&, bool&) {
        if (++polls == 10) {
            firstFiles = tarvolinLeftovers(dir.path());
            createdBefore = volume.createdSizes.size();
            secondResult = second.OverwriteDriveFreeSpace(dir / "below", true);
            EXPECT_EQ(tarvolinLeftovers(dir.path()), firstFiles) << "the second run changed the first one's files";
            EXPECT_EQ(volume.createdSizes.size(), createdBefore) << "the second run made files of its own";
        }
    };

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srSuccess) << shredder.LastError();

    ASSERT_GE(polls, 10);
    EXPECT_FALSE(firstFiles.empty());
    EXPECT_EQ(secondResult, srError);
    EXPECT_NE(second.LastError().find("another free-space run is working on"), std::string::npos) << second.LastError();
    EXPECT_EQ(readFile(dir / "below" / "keep.txt"), "keep");
    EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
    EXPECT_EQ(volume.free(), volume.startFree());

    // Once the first run is over, the lock is free again.
    shredder.OnCheckForUserCancel = nullptr;
    EXPECT_EQ(second.OverwriteDriveFreeSpace(dir / "below", true), srSuccess) << second.LastError();
}

/// The mark a run leaves in its folder, as an earlier run wrote it.
const std::string kRunMark = "Tarvolin free-space run: temporary files, removed by the next run\n";

/// A folder an earlier run left behind: its mark (with the extra lines
/// given) and one temporary file.
fs::path plantLeftover(const fs::path& in, const std::string& name, const std::string& extraMarkLines = "")
{
    writeFile(in / name / "~Tarvolin.mark", kRunMark + extraMarkLines);
    writeFile(in / name / "~Tarvolintmp.1", std::string(5000, 'x'));
    return in / name;
}

TEST_F(FreeSpaceTest, OnlyFoldersAnEarlierRunMarkedAreRemoved)
{
    plantLeftover(dir.path(), "~Tarvolin12.tmp");
    // Named like ours, but without the mark or with a mark of another kind:
    // the user's.
    writeFile(dir / "~Tarvolin13.tmp" / "~Tarvolintmp.1", "mine");
    writeFile(dir / "~Tarvolin14.tmp" / "~Tarvolin.mark", "my own notes\n" + kRunMark);
    writeFile(dir / "~Tarvolin-notes.tmp" / "~Tarvolin.mark", kRunMark);
    writeFile(dir / "~Tarvolin7.tmp.bak", "mine too");
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "~Tarvolin99.tmp");
    writeFile(dir / "elsewhere" / "~Tarvolin.mark", kRunMark);
    writeFile(dir / "elsewhere" / "~Tarvolintmp.1", "not ours");
    // A mark that is a link to a mark elsewhere does not count either.
    fs::create_directory(dir / "~Tarvolin15.tmp");
    fs::create_symlink(dir / "elsewhere" / "~Tarvolin.mark", dir / "~Tarvolin15.tmp" / "~Tarvolin.mark");
    SimulatedVolume volume(8000000);
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srSuccess) << shredder.LastError();

    EXPECT_FALSE(fs::exists(dir / "~Tarvolin12.tmp"));
    EXPECT_EQ(readFile(dir / "~Tarvolin13.tmp" / "~Tarvolintmp.1"), "mine");
    EXPECT_EQ(readFile(dir / "~Tarvolin14.tmp" / "~Tarvolin.mark"), "my own notes\n" + kRunMark);
    EXPECT_EQ(readFile(dir / "~Tarvolin-notes.tmp" / "~Tarvolin.mark"), kRunMark);
    EXPECT_EQ(readFile(dir / "~Tarvolin7.tmp.bak"), "mine too");
    EXPECT_EQ(readFile(dir / "elsewhere" / "~Tarvolintmp.1"), "not ours");
    EXPECT_TRUE(fs::is_symlink(dir / "~Tarvolin15.tmp" / "~Tarvolin.mark"));
    EXPECT_EQ(readFile(dir / "elsewhere" / "~Tarvolin.mark"), kRunMark);
}

TEST_F(FreeSpaceTest, LeftoverIsTreatedItemByItem)
{
    // In a marked folder: a file with another name elsewhere (its data is
    // that name's too), a link (removed as a link, its target kept), a
    // folder and a FIFO (no temporary files: left).
    struct Case
    {
        const char* what;
        std::function<void(const fs::path& leftover)> plant;
        bool folderStays;
        const char* reason;
    };
    const Case cases[] = {
        {"hard link",
         [&](const fs::path& leftover) {
             writeFile(dir / "letter.txt", "dear");
             fs::create_hard_link(dir / "letter.txt", leftover / "~Tarvolintmp.2");
         },
         true, "has other names (hard links)"},
        {"link",
         [&](const fs::path& leftover) {
             writeFile(dir / "letter.txt", "dear");
             fs::create_symlink(dir / "letter.txt", leftover / "~Tarvolintmp.2");
         },
         false, ""},
        {"folder", [](const fs::path& leftover) { writeFile(leftover / "sub" / "inner", "inner"); }, true,
         "is no temporary file"},
        {"fifo", [](const fs::path& leftover) { ASSERT_EQ(::mkfifo((leftover / "pipe").c_str(), 0600), 0); }, true,
         "is no temporary file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir drive;
        const fs::path leftover = plantLeftover(drive.path(), "~Tarvolin12.tmp");
        c.plant(leftover);
        SimulatedVolume volume(8000000);
        testsupport::ScopedPlatform use(volume);

        const auto result = shredder.OverwriteDriveFreeSpace(drive.path(), true);

        EXPECT_FALSE(fs::exists(leftover / "~Tarvolintmp.1"));
        EXPECT_EQ(readFile(dir / "letter.txt"), std::string(fs::exists(dir / "letter.txt") ? "dear" : ""));
        EXPECT_EQ(fs::exists(leftover), c.folderStays);
        if (c.folderStays) {
            EXPECT_EQ(result, srError);
            EXPECT_NE(shredder.LastError().find(c.reason), std::string::npos) << shredder.LastError();
            EXPECT_NE(shredder.LastError().find(leftover.string()), std::string::npos) << shredder.LastError();
            EXPECT_TRUE(fs::exists(leftover / "~Tarvolin.mark")) << "the next run must still know the folder";
            const auto entries = std::distance(fs::directory_iterator(drive.path()), fs::directory_iterator());
            EXPECT_EQ(entries, 1) << "only the earlier run's folder is left";
        } else {
            EXPECT_EQ(result, srSuccess) << shredder.LastError();
            EXPECT_TRUE(tarvolinLeftovers(drive.path()).empty());
        }
        fs::remove(dir / "letter.txt");
    }
}

TEST_F(FreeSpaceTest, LeftoversInTheRootOfTheFileSystemAreFoundFromAnyFolder)
{
    // The drive's root is dir; the run is given a folder below it.
    struct MountedAtDir : SimulatedVolume
    {
        explicit MountedAtDir(const fs::path& root) : SimulatedVolume(8000000), m_root(root) {}
        platform::SysResult<platform::Path> mountRoot(const platform::Path&) override { return {m_root, 0}; }
        fs::path m_root;
    } volume(dir.path());
    plantLeftover(dir.path(), "~Tarvolin12.tmp");
    plantLeftover(dir / "home" / "me", "~Tarvolin13.tmp");
    writeFile(dir / "~Tarvolin14.tmp" / "~Tarvolintmp.1", "mine");
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir / "home" / "me", true), srSuccess) << shredder.LastError();

    EXPECT_FALSE(fs::exists(dir / "~Tarvolin12.tmp"));
    EXPECT_FALSE(fs::exists(dir / "home" / "me" / "~Tarvolin13.tmp"));
    EXPECT_EQ(readFile(dir / "~Tarvolin14.tmp" / "~Tarvolintmp.1"), "mine");
}

TEST_F(FreeSpaceTest, FolderOfARunStillGoingIsLeftAlone)
{
    // A second run on the same drive must not pull the files from under the
    // first: the first one holds its mark open.
    struct MarkHeld : SimulatedVolume
    {
        using SimulatedVolume::SimulatedVolume;
        bool isInUse(const platform::Path& path) override
        {
            return path.parent_path().filename() == "~Tarvolin12.tmp" || SimulatedVolume::isInUse(path);
        }
    } volume(8000000);
    plantLeftover(dir.path(), "~Tarvolin12.tmp");
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srSuccess) << shredder.LastError();

    EXPECT_EQ(readFile(dir / "~Tarvolin12.tmp" / "~Tarvolintmp.1"), std::string(5000, 'x'));
}

TEST_F(FreeSpaceTest, TemporaryFileThatCannotBeDeletedKeepsTheFolderFindable)
{
    // Another program holds the first temporary file: it cannot be deleted,
    // so the run fails and says why, and the folder keeps its own name and
    // its mark, so that the next run finds it and removes what is left.
    class HeldFile : public SimulatedVolume
    {
      public:
        using SimulatedVolume::SimulatedVolume;
        bool held = true;
        bool isInUse(const platform::Path& path) override
        {
            return (held && path.filename() == "~Tarvolintmp.1") || SimulatedVolume::isInUse(path);
        }
    } volume(8000000);
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srError);

    EXPECT_NE(shredder.LastError().find("~Tarvolintmp.1': another program holds it open"), std::string::npos)
        << shredder.LastError();
    EXPECT_EQ(tarvolinLeftovers(dir.path()).size(), 3u) << "the folder, its mark and the held file, nothing else";
    fs::path folder;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        folder = entry.path();
    }
    EXPECT_TRUE(fs::exists(folder / "~Tarvolintmp.1"));
    EXPECT_EQ(readFile(folder / "~Tarvolin.mark").rfind(kRunMark, 0), 0u);

    volume.held = false;
    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srSuccess) << shredder.LastError();
    EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
    EXPECT_TRUE(shredder.LastError().empty());
}

TEST_F(FreeSpaceTest, BadFoldersFailWithoutCreatingAnything)
{
    SimulatedVolume volume(8000000);
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir / "missing", true), srError);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_NE(shredder.LastError().find((dir / "missing").string()), std::string::npos) << shredder.LastError();
    EXPECT_NE(shredder.LastError().find(platform::errorText(platform::errNotFound())), std::string::npos)
        << shredder.LastError();
    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(fs::path(), true), srError);

    writeFile(dir / "plain-file", "data");
    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir / "plain-file", true), srError);
    EXPECT_EQ(readFile(dir / "plain-file"), "data");
    EXPECT_TRUE(volume.createdSizes.empty());
}

TEST_F(FreeSpaceTest, ReadOnlyFolderFails)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders; the fs tests cover read-only mounts";
    }
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    SimulatedVolume volume(8000000);
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir / "ro", true), srError);
    fs::permissions(dir / "ro", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir / "ro"));
}

TEST_F(FreeSpaceTest, ExternalCommandGetsTheDriveAsOneArgumentWithoutAShell)
{
    SimulatedVolume volume(8000000);
    testsupport::ScopedPlatform use(volume);
    shredder.FreeUseInt = false;

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace("/media/my disk; rm -rf ~", true), srError);
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_EQ(seams.messages[0], "Error running external (3rd party) free space shredder");
    EXPECT_TRUE(volume.started.empty());
    EXPECT_FALSE(shredder.LastError().empty());

    shredder.ExtFreeSpaceExe = "/usr/bin/sfill -l -l %s";
    EXPECT_EQ(shredder.OverwriteDriveFreeSpace("/media/my disk; rm -rf ~", true), srSuccess);
    ASSERT_EQ(volume.started.size(), 1u);
    EXPECT_EQ(volume.started[0], (std::vector<std::string>{"/usr/bin/sfill", "-l", "-l", "/media/my disk; rm -rf ~"}));
    EXPECT_EQ(seams.messages.size(), 1u);
    EXPECT_TRUE(shredder.LastError().empty());
}

TEST_F(FreeSpaceTest, ExternalCommandThatFailsOrCannotStartIsAnError)
{
    struct Case
    {
        platform::SysError startError;
        int exitStatus;
        std::string reason;
    };
    const Case cases[] = {
        {platform::errNotFound(), 0, "cannot start '/opt/wiper': " + platform::errorText(platform::errNotFound())},
        {0, 3, "'/opt/wiper' ended with exit status 3"},
        {0, 137, "'/opt/wiper' ended with exit status 137"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        SimulatedVolume volume(0);
        volume.startError = c.startError;
        volume.exitStatus = c.exitStatus;
        testsupport::ScopedPlatform use(volume);
        shredder.FreeUseInt = false;
        shredder.ExtFreeSpaceExe = "/opt/wiper %s";
        seams.messages.clear();

        EXPECT_EQ(shredder.OverwriteDriveFreeSpace("/mnt", true), srError);

        EXPECT_NE(shredder.LastError().find(c.reason), std::string::npos) << shredder.LastError();
        EXPECT_EQ(seams.messages.size(), 1u);
    }
}

TEST_F(FreeSpaceTest, ExternalCommandIsWaitedFor)
{
    // Really started: the run ends only after the command did, and its exit
    // status counts.
    testsupport::TempDir out;
    const fs::path script = writeFile(out / "wiper.sh", "#!/bin/sh\nsleep 1\necho \"$1\" > \"$0.ran\"\nexit $2\n");
    fs::permissions(script, fs::perms::owner_all);
    shredder.FreeUseInt = false;

    shredder.ExtFreeSpaceExe = script.string() + " %s 0";
    EXPECT_EQ(shredder.OverwriteDriveFreeSpace("/media/my disk", true), srSuccess) << shredder.LastError();
    EXPECT_EQ(readFile(out / "wiper.sh.ran"), "/media/my disk\n");

    shredder.ExtFreeSpaceExe = script.string() + " %s 4";
    EXPECT_EQ(shredder.OverwriteDriveFreeSpace("/mnt", true), srError);
    EXPECT_EQ(readFile(out / "wiper.sh.ran"), "/mnt\n");
    EXPECT_NE(shredder.LastError().find("exit status 4"), std::string::npos) << shredder.LastError();
}

// --- the metadata reserve and copy-on-write ------------------------------------------

/// A simulated volume with a metadata reserve that the run can lend, as ext4
/// does: lending sets it to 0 until the lease ends.
class ReserveVolume : public SimulatedVolume
{
  public:
    using SimulatedVolume::SimulatedVolume;

    std::uint64_t reserve = 4096;
    bool leaseForgetsToRestore = false;
    /// Every file created while the reserve is lent fails to be written.
    bool failWritesWhileLent = false;
    bool leased = false;
    /// What happened to the reserve, in order ("set 4096", "delete ~Tarvolintmp.1", ...).
    std::vector<std::string> log;

    platform::SysResult<std::uint64_t> metadataReserve(const platform::Path&) override { return {reserve, 0}; }
    platform::SysError setMetadataReserve(const platform::Path&, std::uint64_t value) override
    {
        log.push_back("set " + std::to_string(value));
        reserve = value;
        return 0;
    }
    platform::SysError deleteFile(const platform::Path& path) override
    {
        log.push_back("delete " + path.filename().string());
        return SimulatedVolume::deleteFile(path);
    }
    std::unique_ptr<platform::Lease> lendMetadataReserve(const platform::Path&) override
    {
        struct Lent : platform::Lease
        {
            explicit Lent(ReserveVolume& volume) : m_volume(volume), m_old(volume.reserve)
            {
                m_volume.reserve = 0;
                m_volume.leased = true;
                if (m_volume.failWritesWhileLent) {
                    m_volume.writeError = platform::errAccessDenied();
                    m_volume.failFromFile = 1;
                }
            }
            ~Lent() override
            {
                m_volume.leased = false;
                if (!m_volume.leaseForgetsToRestore) {
                    m_volume.reserve = m_old;
                }
            }
            ReserveVolume& m_volume;
            std::uint64_t m_old;
        };
        return std::make_unique<Lent>(*this);
    }
};

TEST_F(FreeSpaceTest, ReserveIsRecordedInTheMarkAndPutBackOnEveryWayOut)
{
    // A normal end, a cancel, an exception from the owner's handler and a
    // write error, each while the reserve is lent; and a lease that fails to
    // put it back.
    enum class End
    {
        Normal,
        Cancel,
        Exception,
        WriteError,
        LeaseFails,
    };
    for (End end : {End::Normal, End::Cancel, End::Exception, End::WriteError, End::LeaseFails}) {
        SCOPED_TRACE(static_cast<int>(end));
        ReserveVolume volume(200000000);
        volume.leaseForgetsToRestore = end == End::LeaseFails;
        volume.failWritesWhileLent = end == End::WriteError;
        testsupport::ScopedPlatform use(volume);
        std::string markSeen;
        volume.whileCreating = [&](int k, std::int64_t) {
            if (k == 1 && markSeen.empty()) {
                for (const auto& entry : fs::directory_iterator(dir.path())) {
                    markSeen = readFile(entry.path() / "~Tarvolin.mark");
                }
            }
        };
        shredder.OnCheckForUserCancel = [&](TShredder&, bool& cancelled) {
            if (volume.leased && end == End::Cancel) {
                cancelled = true;
            }
            if (volume.leased && end == End::Exception) {
                throw std::runtime_error("handler failed");
            }
        };

        const auto result = shredder.OverwriteDriveFreeSpace(dir.path(), true);

        // The mark fills its cluster, so nothing of the cluster's old data stays in it.
        EXPECT_EQ(markSeen.rfind(kRunMark + "metadata-reserve=4096\n", 0), 0u) << markSeen;
        EXPECT_EQ(markSeen.size(), static_cast<std::size_t>(SimulatedVolume::kCluster));
        EXPECT_EQ(volume.reserve, 4096u);
        EXPECT_FALSE(volume.leased);
        EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
        EXPECT_EQ(volume.free(), volume.startFree());
        switch (end) {
        case End::Normal:
        case End::LeaseFails:
            EXPECT_EQ(result, srSuccess) << shredder.LastError();
            break;
        case End::Cancel:
            EXPECT_EQ(result, srUserCancel);
            break;
        case End::Exception:
            EXPECT_EQ(result, srError);
            EXPECT_NE(shredder.LastError().find("handler failed"), std::string::npos) << shredder.LastError();
            break;
        case End::WriteError:
            EXPECT_EQ(result, srError);
            break;
        }
    }
    shredder.OnCheckForUserCancel = nullptr;
}

TEST_F(FreeSpaceTest, ReserveLentByAKilledRunIsPutBackFirst)
{
    struct Case
    {
        std::uint64_t now;
        std::string markLines;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {0, "metadata-reserve=1234\n", 1234},
        // Set by someone else since: stays.
        {77, "metadata-reserve=1234\n", 77},
        // Nothing recorded, or nonsense.
        {0, "", 0},
        {0, "metadata-reserve=12ab\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markLines);
        testsupport::TempDir drive;
        plantLeftover(drive.path(), "~Tarvolin12.tmp", c.markLines);
        ReserveVolume volume(8000000);
        volume.reserve = c.now;
        testsupport::ScopedPlatform use(volume);

        EXPECT_EQ(shredder.OverwriteDriveFreeSpace(drive.path(), true), srSuccess) << shredder.LastError();

        EXPECT_EQ(volume.reserve, c.expected);
        EXPECT_TRUE(tarvolinLeftovers(drive.path()).empty());
        if (c.expected != c.now) {
            ASSERT_FALSE(volume.log.empty());
            EXPECT_EQ(volume.log.front(), "set " + std::to_string(c.expected)) << "before anything is deleted";
        }
    }
}

TEST_F(FreeSpaceTest, CopyOnWriteFileSystemIsNeverASuccess)
{
    struct CopyOnWrite : SimulatedVolume
    {
        using SimulatedVolume::SimulatedVolume;
        platform::SysResult<bool> overwritesInPlace(const platform::Path&) override { return {false, 0}; }
    } volume(30000000);
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srDataMaySurvive);

    EXPECT_NE(shredder.LastError().find("copy-on-write"), std::string::npos) << shredder.LastError();
    EXPECT_LT(volume.minFree(), SimulatedVolume::kCluster) << "the free space was still filled";
    EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
    EXPECT_EQ(volume.free(), volume.startFree());
}

TEST_F(FreeSpaceTest, TemporaryFilesWrittenElsewhereAreNoSuccess)
{
    // The file system overwrites in place, yet the files' own extents do not
    // (shared or compressed): the run goes on and ends, but not clean.
    struct Elsewhere : SimulatedVolume
    {
        using SimulatedVolume::SimulatedVolume;
        std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                               platform::SysError& error) override
        {
            struct NotInPlace : testsupport::FaultyFileHandle
            {
                explicit NotInPlace(std::unique_ptr<platform::FileHandle> inner)
                    : FaultyFileHandle(std::move(inner), ~std::uint64_t{0}, testsupport::WriteFault::Error)
                {
                }
                platform::SysResult<bool> writesInPlace() override { return {false, 0}; }
            };
            auto inner = SimulatedVolume::openForOverwrite(path, mode, error);
            if (!inner || mode != platform::OpenMode::Existing) {
                return inner;
            }
            return std::make_unique<NotInPlace>(std::move(inner));
        }
    } volume(30000000);
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srDataMaySurvive);

    EXPECT_FALSE(shredder.LastError().empty());
    EXPECT_TRUE(tarvolinLeftovers(dir.path()).empty());
    EXPECT_EQ(volume.free(), volume.startFree());
}

TEST_F(FreeSpaceTest, FolderThatCannotBeMadeIsNamedWithTheReason)
{
    struct NoFolders : SimulatedVolume
    {
        using SimulatedVolume::SimulatedVolume;
        platform::SysError createDirectory(const platform::Path&) override { return platform::errNoSpace(); }
    } volume(30000000);
    testsupport::ScopedPlatform use(volume);

    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srError);

    EXPECT_EQ(shredder.LastError().rfind("cannot create the temporary folder '" + (dir / "~Tarvolin").string(), 0), 0u)
        << shredder.LastError();
    EXPECT_NE(shredder.LastError().find(platform::errorText(platform::errNoSpace())), std::string::npos);
}

// --- file slack -------------------------------------------------------------------

std::uint32_t clusterOf(const fs::path& path)
{
    struct statvfs vfs
    {
    };
    return ::statvfs(path.c_str(), &vfs) == 0 ? static_cast<std::uint32_t>(vfs.f_frsize) : 0;
}

struct timespec mtimeOf(const fs::path& path)
{
    struct stat st
    {
    };
    ::lstat(path.c_str(), &st);
    return st.st_mtim;
}

void setMtime(const fs::path& path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

/// Records every write that reaches a file (position and length) and can make
/// the platform refuse what a FUSE driver refuses.
class SlackRecorder : public testsupport::ForwardingPlatform
{
  public:
    struct Write
    {
        std::uint64_t offset;
        std::size_t length;
    };
    std::vector<Write> writes;
    /// A write that starts at the end of the file fails (fusefat).
    bool refuseWritesAtEnd = false;
    /// Such a write reports success but changes nothing.
    bool ignoreWritesAtEnd = false;
    /// Files that cannot be opened, as if another program held them.
    std::vector<fs::path> heldOpen;
    /// Where the file system of the test's files is mounted (the test's
    /// folder, so that a run's slack mark goes there); the real one when empty.
    fs::path mount;

    /// A slack run's mark, which the run writes as it writes any file.
    static bool isSlackMark(const platform::Path& path)
    {
        return path.filename().string().rfind("~TarvolinSlack", 0) == 0;
    }

    platform::SysResult<platform::Path> mountRoot(const platform::Path& path) override
    {
        return mount.empty() ? ForwardingPlatform::mountRoot(path) : platform::SysResult<platform::Path>{mount, 0};
    }

    /// The run "is killed" right after the first write past the end of a
    /// file: from then on nothing it asks for changes anything, as if the
    /// process were gone, and the file stays longer with the run's mark.
    bool dieAfterFirstSlackWrite = false;
    bool dead = false;

    platform::SysError setAttributes(const platform::Path& path, std::uint32_t attrs) override
    {
        return dead ? platform::errAccessDenied() : ForwardingPlatform::setAttributes(path, attrs);
    }
    platform::SysError deleteFile(const platform::Path& path) override
    {
        return dead ? platform::errAccessDenied() : ForwardingPlatform::deleteFile(path);
    }

    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        if (std::find(heldOpen.begin(), heldOpen.end(), path) != heldOpen.end()) {
            error = platform::errInUse();
            return nullptr;
        }
        if (dead) {
            error = platform::errAccessDenied();
            return nullptr;
        }
        auto inner = ForwardingPlatform::openForOverwrite(path, mode, error);
        if (isSlackMark(path)) {
            return inner;
        }
        return inner ? std::make_unique<Handle>(*this, std::move(inner)) : nullptr;
    }

  private:
    class Handle : public platform::FileHandle
    {
      public:
        Handle(SlackRecorder& owner, std::unique_ptr<platform::FileHandle> inner)
            : m_owner(owner), m_inner(std::move(inner))
        {
        }
        platform::SysResult<std::int64_t> size() override { return m_inner->size(); }
        platform::SysResult<std::uint32_t> clusterSize() override { return m_inner->clusterSize(); }
        platform::SysResult<bool> writesInPlace() override { return m_inner->writesInPlace(); }
        platform::SysError seek(std::uint64_t offset) override
        {
            if (m_owner.dead) {
                return platform::errAccessDenied();
            }
            m_position = offset;
            return m_inner->seek(offset);
        }
        platform::SysResult<std::size_t> write(const void* data, std::size_t length) override
        {
            if (m_owner.dead) {
                return {0, platform::errAccessDenied()};
            }
            const auto size = m_inner->size();
            const bool atEnd = size.ok() && static_cast<std::uint64_t>(size.value) == m_position;
            if (atEnd && m_owner.refuseWritesAtEnd) {
                return {0, platform::errInvalid()};
            }
            if (atEnd && m_owner.ignoreWritesAtEnd) {
                return {length, 0};
            }
            m_owner.writes.push_back({m_position, length});
            const auto result = m_inner->write(data, length);
            m_position += result.value;
            m_owner.dead = atEnd && m_owner.dieAfterFirstSlackWrite;
            return result;
        }
        platform::SysError truncateHere() override
        {
            return m_owner.dead ? platform::errAccessDenied() : m_inner->truncateHere();
        }
        platform::SysResult<platform::FileTime> lastWriteTime() override { return m_inner->lastWriteTime(); }
        platform::SysError setTimes(platform::FileTime access, platform::FileTime modification) override
        {
            return m_owner.dead ? platform::errAccessDenied() : m_inner->setTimes(access, modification);
        }

      private:
        SlackRecorder& m_owner;
        std::unique_ptr<platform::FileHandle> m_inner;
        std::uint64_t m_position = 0;
    };
};

class SlackTest : public ::testing::Test
{
  protected:
    testsupport::TempDir dir;
    SeamRecorder seams;
    TShredder shredder{testsupport::system()};
    SlackRecorder recorder;
    std::uint32_t cluster = 0;

    void SetUp() override
    {
        cluster = clusterOf(dir.path());
        ASSERT_GT(cluster, 1u);
        recorder.mount = dir.path();
    }

    /// The slack marks left in the test's folder.
    std::vector<std::string> marksLeft() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (SlackRecorder::isSlackMark(entry.path())) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
};

TEST_F(SlackTest, SlackIsWrittenAndLengthContentTimeAndModeStay)
{
    const std::uint64_t lengths[] = {0, 1, cluster - 1, cluster, cluster + 1000u, 3u * cluster};
    shredder.IntMethod = smUSDOD_E; // three passes
    for (const auto length : lengths) {
        SCOPED_TRACE(length);
        const auto file = dir / ("f" + std::to_string(length));
        std::string content(length, 'c');
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>('a' + i % 26);
        }
        writeFile(file, content);
        setMtime(file, 1234567891);
        // Read-only for its owner, writable for the group: the mode must come
        // back exactly, group write bit included.
        const auto mode =
            fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write | fs::perms::others_read;
        fs::permissions(file, mode);
        recorder.writes.clear();
        testsupport::ScopedPlatform use(recorder);

        EXPECT_TRUE(shredder.OverwriteFileSlack(file));

        const std::uint64_t tail = length % cluster;
        if (tail == 0) {
            EXPECT_TRUE(recorder.writes.empty());
        } else {
            ASSERT_EQ(recorder.writes.size(), 3u);
            for (const auto& w : recorder.writes) {
                EXPECT_EQ(w.offset, length);
                EXPECT_EQ(w.length, cluster - tail);
            }
        }
        EXPECT_EQ(fs::file_size(file), length);
        EXPECT_EQ(readFile(file), content);
        EXPECT_EQ(mtimeOf(file).tv_sec, 1234567891);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, mode);
    }
}

TEST_F(SlackTest, UnreachableSlackIsNeverReportedAsDone)
{
    // A driver that refuses a write at the end of the file, one that claims
    // to write but does not, and a file held open elsewhere.
    const char* const reasons[] = {"write after its end failed", "does not let the end of a file be written past",
                                   "in use by another program"};
    for (int fault = 0; fault < 3; ++fault) {
        SCOPED_TRACE(fault);
        const auto file = dir / ("f" + std::to_string(fault));
        writeFile(file, "x");
        setMtime(file, 1000000000);
        recorder.refuseWritesAtEnd = fault == 0;
        recorder.ignoreWritesAtEnd = fault == 1;
        recorder.heldOpen = fault == 2 ? std::vector<fs::path>{file} : std::vector<fs::path>{};
        testsupport::ScopedPlatform use(recorder);

        EXPECT_FALSE(shredder.OverwriteFileSlack(file));
        EXPECT_NE(shredder.LastError().find(reasons[fault]), std::string::npos) << shredder.LastError();

        EXPECT_EQ(readFile(file), "x");
        EXPECT_EQ(mtimeOf(file).tv_sec, 1000000000);
    }
}

TEST_F(SlackTest, HandlerThatRefusesDataFailsAndRestoresTheFile)
{
    writeFile(dir / "f", "abc");
    setMtime(dir / "f", 1000000000);
    testsupport::ScopedPlatform use(recorder);
    shredder.OnOverwriteDataReq = [](TShredder&, std::int32_t, std::uint32_t, bool& ok, TShredBlock&) { ok = false; };

    EXPECT_FALSE(shredder.OverwriteFileSlack(dir / "f"));

    EXPECT_EQ(readFile(dir / "f"), "abc");
    EXPECT_EQ(mtimeOf(dir / "f").tv_sec, 1000000000);
}

/// A file as a slack run must leave it: length, content, modification time to
/// the nanosecond, mode. (The access time becomes the modification time where
/// the platform cannot read it, as any read would set it.)
struct FileState
{
    std::string content;
    struct timespec mtime;
    fs::perms mode;
    static FileState of(const fs::path& path)
    {
        return {readFile(path), mtimeOf(path), fs::symlink_status(path).permissions()};
    }
    std::string diff(const FileState& other) const
    {
        std::string d;
        if (content != other.content) {
            d += "content (" + std::to_string(content.size()) + " -> " + std::to_string(other.content.size()) +
                 " bytes) ";
        }
        if (mtime.tv_sec != other.mtime.tv_sec || mtime.tv_nsec != other.mtime.tv_nsec) {
            d += "modification time ";
        }
        if (mode != other.mode) {
            d += "mode ";
        }
        return d;
    }
};

TEST_F(SlackTest, RunKilledWhileTheFileIsLongerIsUndoneByTheNextRunOfAnyKind)
{
    // The first run dies right after it made the file longer. Whatever runs
    // next on that file system (slack of the file, slack of the drive, the
    // drive's free space) first gives the file its length, times and mode back.
    const char* const nextRuns[] = {"file slack", "drive slack", "free space"};
    for (const char* next : nextRuns) {
        SCOPED_TRACE(next);
        const fs::path file = dir / "letter.txt";
        writeFile(file, "dear friend");
        const struct timespec times[2] = {{1000000000, 123456789}, {1111111111, 987654321}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
        const FileState before = FileState::of(file);
        recorder.dieAfterFirstSlackWrite = true;
        {
            testsupport::ScopedPlatform use(recorder);
            TShredder killed{testsupport::system()};
            EXPECT_FALSE(killed.OverwriteFileSlack(file));
        }
        ASSERT_TRUE(recorder.dead);
        recorder.dead = false;
        recorder.dieAfterFirstSlackWrite = false;
        ASSERT_EQ(fs::file_size(file), cluster) << "the killed run did not leave the file longer";
        ASSERT_EQ(marksLeft().size(), 1u) << "the killed run left no mark";

        recorder.writes.clear();
        if (std::string(next) == "file slack") {
            testsupport::ScopedPlatform use(recorder);
            EXPECT_TRUE(shredder.OverwriteFileSlack(file)) << shredder.LastError();
            EXPECT_EQ(recorder.writes.size(), 1u) << "the slack was not treated once the file was back";
        } else if (std::string(next) == "drive slack") {
            testsupport::ScopedPlatform use(recorder);
            EXPECT_EQ(shredder.OverwriteAllFileSlacks(dir.path(), true), srSuccess) << shredder.LastError();
        } else {
            struct MountedAtDir : SimulatedVolume
            {
                MountedAtDir(const fs::path& root) : SimulatedVolume(8000000), m_root(root) {}
                platform::SysResult<platform::Path> mountRoot(const platform::Path&) override { return {m_root, 0}; }
                fs::path m_root;
            } volume(dir.path());
            testsupport::ScopedPlatform use(volume);
            EXPECT_EQ(shredder.OverwriteDriveFreeSpace(dir.path(), true), srSuccess) << shredder.LastError();
        }

        EXPECT_EQ(before.diff(FileState::of(file)), "");
        EXPECT_EQ(marksLeft(), std::vector<std::string>{});
        fs::permissions(file, fs::perms::owner_all);
        fs::remove(file);
    }
}

TEST_F(SlackTest, MarkIsNeverAppliedToAnythingButTheFileItWasMadeFor)
{
    // After a killed run: the name now holds another file, the file was
    // written to since, another run still holds the mark, or another user
    // wrote it. None of these files is cut, and only a mark that can never
    // apply is dropped.
    struct Case
    {
        const char* what;
        std::function<void(const fs::path& file, const fs::path& mark)> meddle;
        bool markStays;
    };
    const std::string other(100, 'o');
    std::unique_ptr<testsupport::ChildHoldingOpen> holder;
    const Case cases[] = {
        {"another file under the name",
         [&](const fs::path& file, const fs::path&) {
             writeFile(dir / "new", other + other);
             fs::rename(dir / "new", file);
         },
         false},
        {"written to past the run's end",
         [&](const fs::path& file, const fs::path&) { std::ofstream(file, std::ios::app | std::ios::binary) << other; },
         false},
        {"mark held by a run still going",
         [&](const fs::path&, const fs::path& mark) {
             holder = std::make_unique<testsupport::ChildHoldingOpen>(mark);
             ASSERT_TRUE(holder->holdsOpen());
         },
         true},
        {"mark of another user",
         [&](const fs::path&, const fs::path& mark) { ASSERT_EQ(::chown(mark.c_str(), 65534, 65534), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "mark of another user" && ::geteuid() != 0) {
            continue;
        }
        const fs::path file = dir / "letter.txt";
        writeFile(file, "dear friend");
        recorder.dieAfterFirstSlackWrite = true;
        {
            testsupport::ScopedPlatform use(recorder);
            TShredder killed{testsupport::system()};
            EXPECT_FALSE(killed.OverwriteFileSlack(file));
        }
        recorder.dead = false;
        recorder.dieAfterFirstSlackWrite = false;
        const auto marks = marksLeft();
        ASSERT_EQ(marks.size(), 1u);
        c.meddle(file, dir / marks.front());
        const std::string meddled = readFile(file);

        writeFile(dir / "bystander", "b");
        {
            testsupport::ScopedPlatform use(recorder);
            TShredder next{testsupport::system()};
            EXPECT_TRUE(next.OverwriteFileSlack(dir / "bystander")) << next.LastError();
        }

        EXPECT_EQ(readFile(file), meddled) << "a file the mark is not about was changed";
        EXPECT_EQ(marksLeft().size(), c.markStays ? 1u : 0u);
        holder.reset();
        for (const auto& mark : marksLeft()) {
            fs::remove(dir / mark);
        }
        fs::remove(file);
    }
}

TEST_F(SlackTest, LinksAndMissingFilesAreNotTreated)
{
    writeFile(dir / "target", "t");
    setMtime(dir / "target", 1000000000);
    fs::create_symlink(dir / "target", dir / "link");
    testsupport::ScopedPlatform use(recorder);

    EXPECT_FALSE(shredder.OverwriteFileSlack(dir / "link"));
    EXPECT_FALSE(shredder.OverwriteFileSlack(dir / "missing"));
    EXPECT_FALSE(shredder.OverwriteFileSlack(dir.path()));

    EXPECT_TRUE(recorder.writes.empty());
    EXPECT_EQ(mtimeOf(dir / "target").tv_sec, 1000000000);
}

TEST_F(SlackTest, DriveRunTreatsEveryFileAndReportsTheOnesItCouldNot)
{
    writeFile(dir / "a", "1");
    writeFile(dir / "sub" / "b", "22");
    writeFile(dir / "sub" / "deeper" / "c", "333");
    writeFile(dir / "sub" / "held", "4444");
    fs::create_symlink(dir / "a", dir / "sub" / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    recorder.heldOpen = {dir / "sub" / "held"};
    testsupport::ScopedPlatform use(recorder);

    // The held file keeps its slack as it was: not a success.
    EXPECT_EQ(shredder.OverwriteAllFileSlacks(dir.path(), false), srError);
    EXPECT_NE(shredder.LastError().find("1 item could not have the slack treated, the first '" +
                                        (dir / "sub" / "held").string() + "'"),
              std::string::npos)
        << shredder.LastError();

    EXPECT_EQ(seams.dialogs.lastMax, 4); // links and pipes are no files of their own
    ASSERT_FALSE(seams.dialogs.titles.empty());
    EXPECT_EQ(seams.dialogs.titles.front(), "Shredding file slack on drive " + dir.path().string() + ":");
    EXPECT_TRUE(seams.dialogs.shown);
    EXPECT_EQ(recorder.writes.size(), 3u); // a, b, c: one pass each
    // The list is the run's result, for the front end to show; nothing goes
    // to a report seam.
    EXPECT_EQ(TShredder::SlackFailuresTitle(), "The following files could not have their slack space shredded:");
    ASSERT_EQ(shredder.SlackFailures().size(), 1u);
    EXPECT_EQ(shredder.SlackFailures()[0].filename(), "held");
    EXPECT_EQ(readFile(dir / "sub" / "deeper" / "c"), "333");
}

TEST_F(SlackTest, SilentDriveRunReportsNothing)
{
    writeFile(dir / "held", "1");
    recorder.heldOpen = {dir / "held"};
    testsupport::ScopedPlatform use(recorder);

    EXPECT_EQ(shredder.OverwriteAllFileSlacks(dir.path(), true), srError);

    EXPECT_FALSE(seams.dialogs.shown);
    // Silent shows nothing, but the caller still learns what was not treated.
    ASSERT_EQ(shredder.SlackFailures().size(), 1u);
    EXPECT_EQ(shredder.SlackFailures()[0].filename(), "held");
}

TEST_F(SlackTest, CancelStopsTheWalkAfterTheFileInHandAndStillReports)
{
    for (int i = 0; i < 5; ++i) {
        writeFile(dir / ("f" + std::to_string(i)), "x");
    }
    writeFile(dir / "held", "x");
    recorder.heldOpen = {dir / "held"};
    int polls = 0;
    shredder.OnCheckForUserCancel = [&polls](TShredder&, bool& cancelled) { cancelled = ++polls >= 2; };
    testsupport::ScopedPlatform use(recorder);

    EXPECT_EQ(shredder.OverwriteAllFileSlacks(dir.path(), false), srUserCancel);

    EXPECT_EQ(polls, 2);
    const auto treated = recorder.writes.size() + shredder.SlackFailures().size();
    EXPECT_EQ(treated, 2u);
}

TEST_F(SlackTest, EmptyDriveSucceeds)
{
    testsupport::ScopedPlatform use(recorder);
    EXPECT_EQ(shredder.OverwriteAllFileSlacks(dir.path(), false), srSuccess);
    EXPECT_TRUE(shredder.LastError().empty());
    EXPECT_EQ(shredder.OverwriteAllFileSlacks(dir / "missing", true), srError);
    EXPECT_NE(shredder.LastError().find("missing"), std::string::npos) << shredder.LastError();
    EXPECT_EQ(seams.dialogs.lastMax, 0);
}

// --- devices --------------------------------------------------------------------

TEST_F(SlackTest, ARunAfterAnotherListsOnlyItsOwnFailures)
{
    writeFile(dir / "held", "1");
    recorder.heldOpen = {dir / "held"};
    testsupport::ScopedPlatform use(recorder);
    ASSERT_EQ(shredder.OverwriteAllFileSlacks(dir.path(), true), srError);
    ASSERT_EQ(shredder.SlackFailures().size(), 1u);

    recorder.heldOpen.clear();
    EXPECT_EQ(shredder.OverwriteAllFileSlacks(dir.path(), true), srSuccess) << shredder.LastError();
    EXPECT_TRUE(shredder.SlackFailures().empty());
}

// --- read-only file systems ---------------------------------------------------------

/// The test's folder, seen as lying on a file system mounted read-only; every
/// open for writing is counted.
struct ReadOnlyVolume : testsupport::ForwardingPlatform
{
    platform::SysResult<bool> onReadOnlyFileSystem(const platform::Path&) override { return {true, 0}; }
    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        ++opens;
        return ForwardingPlatform::openForOverwrite(path, mode, error);
    }
    platform::SysError createDirectory(const platform::Path& path) override
    {
        ++opens;
        return ForwardingPlatform::createDirectory(path);
    }
    int opens = 0;
};

// A free-space run is not tried here: the test's folder is writable, and only
// the fs tests' read-only mounts show what such a run does.
TEST(ReadOnlyVolumeTest, SlackRunsRefuseBeforeTouchingAnythingAndTheFreeSpaceCheckTellsIt)
{
    testsupport::TempDir dir;
    writeFile(dir / "letter.txt", "dear friend");
    const std::string quoted = "'" + dir.path().string() + "'";
    ReadOnlyVolume volume;
    testsupport::ScopedPlatform use(volume);
    TShredder shredder{testsupport::system()};

    struct Case
    {
        const char* what;
        std::function<bool()> refused; ///< runs the operation; true when it was refused
        std::string message;
    };
    const Case cases[] = {
        {"asked about the free space", [&] { return shredder.FreeSpaceMayBeOverwritten(dir.path()) == srError; },
         quoted + " is on a read-only file system; its free space cannot be overwritten"},
        {"drive slack", [&] { return shredder.OverwriteAllFileSlacks(dir.path(), false) == srError; },
         quoted + " is on a read-only file system; its slack cannot be overwritten"},
        {"asked about the drive slack", [&] { return shredder.AllFileSlacksMayBeOverwritten(dir.path()) == srError; },
         quoted + " is on a read-only file system; its slack cannot be overwritten"},
        {"file slack", [&] { return !shredder.OverwriteFileSlack(dir / "letter.txt"); },
         "it is on a read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.refused());
        EXPECT_EQ(shredder.LastError(), c.message);
        EXPECT_TRUE(shredder.SlackFailures().empty()) << "a refused run lists no file";
    }
    EXPECT_EQ(volume.opens, 0);
    EXPECT_EQ(readFile(dir / "letter.txt"), "dear friend");
    EXPECT_EQ(fs::file_size(dir / "letter.txt"), 11u);
}

TEST(DestroyDeviceTest, ANameThatLeadsToNoDeviceIsRefusedInTheWordsOfTheFrontEnds)
{
    testsupport::TempDir dir;
    writeFile(dir / "disk.img", "d");
    fs::create_symlink(dir / "gone", dir / "by-id-link");
    TShredder shredder{testsupport::system()};

    EXPECT_EQ(shredder.DeviceMayBeOverwritten(dir / "by-id-link"), srError);
    EXPECT_EQ(shredder.LastError(), "the link leads nowhere");
    EXPECT_EQ(shredder.DeviceNamedBy(dir / "by-id-link"), fs::path());
    EXPECT_EQ(shredder.DeviceMayBeOverwritten(dir / "disk.img"), srError);
    EXPECT_EQ(shredder.LastError(), "not a block device (give one such as /dev/sdb or /dev/loop3)");
    EXPECT_EQ(shredder.DeviceNamedBy(dir / "disk.img"), dir / "disk.img");
}

TEST(DestroyDeviceTest, PathsThatAreNoBlockDeviceAreLeftAlone)
{
    testsupport::TempDir dir;
    const auto file = writeFile(dir / "disk.img", std::string(8192, 'd'));
    TShredder shredder{testsupport::system()};

    EXPECT_EQ(shredder.DestroyDevice(file, false, true), srError);
    EXPECT_EQ(shredder.DestroyDevice(dir / "missing", false, true), srError);
    EXPECT_EQ(shredder.DestroyDevice(dir.path(), false, true), srError);

    EXPECT_EQ(readFile(file), std::string(8192, 'd'));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

} // namespace
