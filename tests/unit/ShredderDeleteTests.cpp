// TShredder: deleting (renames, truncation, re-dating), destroying files and
// folders, symbolic links, files held open, strange names, missing rights and
// external commands, on real files in a scoped temporary folder. External
// commands are really started: a small script records the arguments it got.

#include "engine/Shredder.h"
#include "support/Random.h"
#include "support/Seams.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForwardingPlatform.h"
#include "tests/support/ShredderTestAccess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ChildHoldingOpen;
using testsupport::readFile;
using testsupport::runAsNobody;
using testsupport::writeFile;

namespace
{

/// Records renames, deletes, opens and started commands; forwards them all.
struct RecordingPlatform : testsupport::ForwardingPlatform
{
    std::vector<std::pair<fs::path, fs::path>> renames;
    std::vector<fs::path> deletes;
    std::vector<fs::path> opens;
    std::vector<std::vector<std::string>> started;
    // When set, every candidate name looks taken to the shredder, while the files on disk stay as
    // they are.
    bool everyFileExists = false;

    // Each override records its call, then forwards it, so the operation still really happens on
    // disk.
    platform::SysError rename(const platform::Path& from, const platform::Path& to) override
    {
        renames.emplace_back(from, to);
        return ForwardingPlatform::rename(from, to);
    }
    platform::SysError deleteFile(const platform::Path& path) override
    {
        deletes.push_back(path);
        return ForwardingPlatform::deleteFile(path);
    }
    bool fileExists(const platform::Path& path) override
    {
        return everyFileExists || ForwardingPlatform::fileExists(path);
    }
    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        opens.push_back(path);
        return ForwardingPlatform::openForOverwrite(path, mode, error);
    }
    std::unique_ptr<platform::Process> startProcess(const std::vector<std::string>& argv,
                                                    platform::SysError& error) override
    {
        started.push_back(argv);
        return ForwardingPlatform::startProcess(argv, error);
    }
};

/// Every name in a tree, relative to its root, links not followed.
std::set<std::string> listTree(const fs::path& root)
{
    // A std::set keeps the names sorted and unique, so two trees compare equal exactly when they
    // hold the same entries.
    std::set<std::string> names;
    // The iterator's default options do not descend through directory links, so a link to an
    // outside folder shows up as one entry.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        names.insert(fs::relative(entry.path(), root).native());
    }
    return names;
}

class ShredderDeleteTest : public ::testing::Test
{
  protected:
    // A 4096-byte buffer is set; the callback appends a file name each time an overwrite pass
    // starts, so a file written with two passes appears twice.
    void SetUp() override
    {
        shredder.IntFileBufferSize = 4096;
        shredder.OnStartingFileOverwritePass = [this](TShredder&, const fs::path& item, std::int32_t, std::int32_t) {
            overwritten.push_back(item.filename());
        };
    }
    // Default content is the six bytes "secret"; later checks compare against it, or against size
    // 6, to show a file was left untouched.
    fs::path file(const fs::path& relative, const std::string& content = "secret")
    {
        return writeFile(dir / relative, content);
    }

    testsupport::TempDir dir;
    testsupport::TempDir outside; // what links point to; must survive
    // Built on the real platform; tests that install a ScopedPlatform route its calls through
    // their own recording or failing platform for that scope.
    TShredder shredder{testsupport::system()};
    std::vector<fs::path> overwritten;
};

} // namespace

// --- RandomizeFileName and DeleteFileOrDir --------------------------------------

TEST_F(ShredderDeleteTest, RandomNamesKeepLengthAndTheLastDot)
{
    struct Row
    {
        std::string name;
        // Index of the single dot the random name must keep: the last dot of the original name.
        std::string::size_type dot; // npos: no dot
    };
    const Row rows[] = {
        {"report.final.docx", 12}, {"README", std::string::npos}, {"a.b.c", 3}, {".bashrc", 0}, {"x.", 1},
        {"\xff\xfe.txt", 2},
    };
    // For each row the random name keeps the original length, keeps only the last dot in place,
    // and uses uppercase A to Z elsewhere; "a.b.c" thus becomes two letters, nothing, then a dot
    // at index 3 and one letter.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = TShredderTestAccess::RandomizeFileName(shredder, dir.path(), row.name).native();
        ASSERT_EQ(name.size(), row.name.size());
        EXPECT_EQ(name.find('.'), row.dot);
        EXPECT_EQ(std::count(name.begin(), name.end(), '.'), row.dot == std::string::npos ? 0 : 1);
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return c == '.' || (c >= 'A' && c <= 'Z'); }));
    }
    // Drawn from the process generator, last character first.
    rtl::RandSeed() = 0x12345678u;
    EXPECT_EQ(TShredderTestAccess::RandomizeFileName(shredder, dir.path(), "ab.c"), "WM.U");
    // Five names that exist in a row: no name.
    RecordingPlatform taken;
    // With every candidate reported as existing, each try collides.
    taken.everyFileExists = true;
    testsupport::ScopedPlatform use(taken);
    EXPECT_EQ(TShredderTestAccess::RandomizeFileName(shredder, dir.path(), "ab.c"), "");
}

TEST_F(ShredderDeleteTest, DeletedFilePassesThroughThreeNamesThenIsCutAndDeleted)
{
    // The content is never overwritten: deleting only renames, cuts and removes.
    const fs::path f = file("report.final.docx", "never read");
    // These two files take the first short names, so the last rename has to move on to "c".
    file("a");
    file("b");
    RecordingPlatform rec;
    testsupport::ScopedPlatform use(rec);
    EXPECT_EQ(TShredderTestAccess::DeleteFileOrDir(shredder, f), srSuccess);

    // Three renames: a random name of the same length, a long name of 'a's, then the shortest free
    // name.
    ASSERT_EQ(rec.renames.size(), 3u);
    const std::string random = rec.renames[0].second.filename().native();
    // "report.final.docx" has 17 characters and its last dot at index 12, so the random name keeps
    // both.
    EXPECT_EQ(random.size(), 17u);
    EXPECT_EQ(random.find('.'), 12u);
    // 245 letters plus ".aaa" make a 249-character name.
    EXPECT_EQ(rec.renames[1].second.filename(), std::string(245, 'a') + ".aaa");
    EXPECT_EQ(rec.renames[2].second, dir / "c"); // a and b exist
    // The single open happens on the final name, which is where the cut is made before the delete.
    EXPECT_EQ(rec.opens, std::vector<fs::path>{dir / "c"});
    EXPECT_EQ(rec.deletes, std::vector<fs::path>{dir / "c"});
    EXPECT_EQ(listTree(dir.path()), (std::set<std::string>{"a", "b"}));
    // No overwrite pass started: a plain delete never overwrites.
    EXPECT_TRUE(overwritten.empty());
}

TEST_F(ShredderDeleteTest, LongTargetIsCutToTheLongestPath)
{
    // A folder whose path leaves less than 249 characters for a name.
    fs::path deep = dir.path();
    // Segments of 200 characters are added until the path reaches at least 3950 characters; how
    // many depends on the length of the temporary folder.
    while (deep.native().size() < 3950) {
        deep /= std::string(200, 'd');
    }
    fs::create_directories(deep);
    const fs::path f = writeFile(deep / "x.txt", "x");
    RecordingPlatform rec;
    testsupport::ScopedPlatform use(rec);
    EXPECT_EQ(TShredderTestAccess::DeleteFileOrDir(shredder, f), srSuccess);
    ASSERT_EQ(rec.renames.size(), 3u);
    const std::string longTarget = rec.renames[1].second.native();
    // The long name is cut so that the whole path is 4095 characters, which also drops its ".aaa"
    // ending.
    EXPECT_EQ(longTarget.size(), 4095u);
    EXPECT_EQ(rec.renames[1].second.parent_path(), deep);
    EXPECT_EQ(longTarget.find(".aaa"), std::string::npos);
    // The file ends up gone from the deep folder even though the long name had to be shortened.
    EXPECT_TRUE(fs::is_empty(deep));
}

TEST_F(ShredderDeleteTest, WithEveryNameTakenTheItemIsStillDeleted)
{
    const fs::path f = file("keep.txt");
    RecordingPlatform rec;
    rec.everyFileExists = true;
    testsupport::ScopedPlatform use(rec);
    EXPECT_EQ(TShredderTestAccess::DeleteFileOrDir(shredder, f), srSuccess);
    // With every name taken, the random step yields no name and is skipped.
    ASSERT_EQ(rec.renames.size(), 2u); // no random name; long name and back
    // The second rename goes from the long name straight back to the original path, where the item
    // is then deleted.
    EXPECT_EQ(rec.renames[1], std::make_pair(rec.renames[0].second, f));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(ShredderDeleteTest, DeletedFolderLosesEveryEntryWithoutOverwriting)
{
    // A nested folder, a hidden folder and an empty folder must all go.
    file("T/report.txt");
    file("T/S/inner.bin");
    file("T/.dot/hidden");
    fs::create_directories(dir / "T/S/empty");
    EXPECT_EQ(TShredderTestAccess::DeleteFileOrDir(shredder, dir / "T"), srSuccess);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(overwritten.empty());
}

// --- DestroyFileOrDir: bad input ------------------------------------------------

TEST_F(ShredderDeleteTest, MissingPathOrDeviceChangesNothing)
{
    // Reports only the one path "dev" as a block device, although it is a regular file, so refusal
    // by type is checked without a real device.
    struct DeviceHere : testsupport::ForwardingPlatform
    {
        fs::path device;
        bool isBlockDevice(const platform::Path& p) override { return p == device; }
    } fake;
    file("other");
    fake.device = file("dev");
    testsupport::ScopedPlatform use(fake);
    // A missing file, the same with a trailing slash, a missing parent and the "device" must each
    // fail and change neither the tree nor the content.
    for (const fs::path& p : {dir / "missing", dir / "missing/", dir / "no/such/file", dir / "dev"}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(shredder.DestroyFileOrDir(p, false, true, false), srError);
        EXPECT_EQ(listTree(dir.path()), (std::set<std::string>{"dev", "other"}));
        EXPECT_EQ(readFile(dir / "dev"), "secret");
    }
}

TEST_F(ShredderDeleteTest, FileHeldOpenByAnotherProcessKeepsNameAndContent)
{
    const fs::path f = file("busy.txt", "still here");
    const fs::path inFolder = file("F/busy.txt", "still here");
    ChildHoldingOpen holdFile(f);
    ChildHoldingOpen holdInFolder(inFolder);
    // Checked first so the test cannot pass because the child never opened the file.
    ASSERT_TRUE(holdFile.holdsOpen());
    ASSERT_TRUE(holdInFolder.holdsOpen());
    // Destroying, deleting and destroying the surrounding folder all fail while the file is held
    // open.
    EXPECT_EQ(shredder.DestroyFileOrDir(f, false, true, false), srError);
    EXPECT_EQ(TShredderTestAccess::DeleteFileOrDir(shredder, f), srError);
    EXPECT_EQ(shredder.DestroyFileOrDir(dir / "F", false, true, false), srError);
    EXPECT_EQ(listTree(dir.path()), (std::set<std::string>{"F", "F/busy.txt", "busy.txt"}));
    EXPECT_EQ(readFile(f), "still here");
    EXPECT_EQ(readFile(inFolder), "still here");
}

TEST_F(ShredderDeleteTest, WithoutRightsNothingChanges)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file another user cannot write";
    }
    const fs::path f = file("F/root-only.txt", "untouched");
    // Folders become 0755 and the file 0644: the other user can read them but may write to
    // neither.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(dir / "F", fs::perms(0755));
    fs::permissions(f, fs::perms(0644));
    // The lambda runs through runAsNobody with its own TShredder; both the file and its folder
    // must fail, and 0 is expected back.
    EXPECT_EQ(runAsNobody([&] {
                  TShredder s{testsupport::system()};
                  return s.DestroyFileOrDir(f, false, true, false) == srError &&
                         s.DestroyFileOrDir(dir / "F", false, true, false) == srError;
              }),
              0);
    EXPECT_EQ(readFile(f), "untouched");
    EXPECT_EQ(listTree(dir.path()), (std::set<std::string>{"F", "F/root-only.txt"}));
}

TEST_F(ShredderDeleteTest, AFolderThatCanBePassedButNotReadStillServes)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a file to another user";
    }
    // Mode 0333: the user may enter the folder and change its entries, but
    // not list it, which is all a single named file needs.
    const fs::path f = file("X/mine.txt");
    fs::permissions(dir.path(), fs::perms(0755));
    // Only the file is handed to the other user; the folder stays root's, with mode 0333 set
    // below.
    ASSERT_EQ(::chown(f.c_str(), testsupport::kNobodyId, testsupport::kNobodyId), 0);
    fs::permissions(dir / "X", fs::perms(0333));
    EXPECT_EQ(runAsNobody([&] {
                  TShredder s{testsupport::system()};
                  return s.DestroyFileOrDir(f, false, true, false) == srSuccess;
              }),
              0);
    EXPECT_FALSE(fs::exists(f));
}

TEST_F(ShredderDeleteTest, ReadOnlyEntriesOfAFolderAreShredded)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a tree to another user";
    }
    // Owned by the user that shreds it: read-only bits are the only obstacle.
    const fs::path ro = file("T/S/ro.txt", std::string(5000, 'r'));
    const fs::path writeOnly = file("T/S/write-only.txt", std::string(5000, 'w'));
    const fs::path noRights = file("T/S/U/no-rights.txt", std::string(5000, 'n'));
    file("T/S/U/plain.txt");
    // Mode 0777 on the top folder lets the other user remove T from it.
    fs::permissions(dir.path(), fs::perms(0777));
    // Every entry below the top folder is handed over, so ownership is never what stops the
    // shredder.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        ASSERT_EQ(::chown(e.path().c_str(), testsupport::kNobodyId, testsupport::kNobodyId), 0);
    }
    fs::permissions(ro, fs::perms(0444));
    // Overwriting never reads, so a file its owner may not read is no obstacle.
    fs::permissions(writeOnly, fs::perms(0200));
    // Neither read nor write: only the mode stands in the way, and the run is still expected to
    // succeed.
    fs::permissions(noRights, fs::perms(0000));
    // The folders lose their write bits, so their entries cannot be removed until that changes;
    // success is still expected from the owner.
    fs::permissions(dir / "T/S/U", fs::perms(0555));
    fs::permissions(dir / "T/S", fs::perms(0555));
    fs::permissions(dir / "T", fs::perms(0555));
    EXPECT_EQ(runAsNobody([&] {
                  TShredder s{testsupport::system()};
                  return s.DestroyFileOrDir(dir / "T", false, true, false) == srSuccess;
              }),
              0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(ShredderDeleteTest, StrangeNamesAreShreddedLikeAnyOther)
{
    // Names with a line break, leading dashes, bytes that are not valid UTF-8, runs of spaces, a
    // leading space, a quote and glob characters.
    const std::string names[] = {"line\nbreak",    "-rf",      "--help",  "\xff\xfe not utf-8", "two  spaces .txt",
                                 " leading space", "quote\"d", "*?[glob]"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Cleared per name, so exactly one entry shows one pass started on that file alone.
        overwritten.clear();
        // 5000 bytes, larger than the 4096-byte buffer set up for the fixture.
        const fs::path f = file(name, std::string(5000, 's'));
        EXPECT_EQ(shredder.DestroyFileOrDir(f, false, true, false), srSuccess);
        EXPECT_EQ(overwritten, std::vector<fs::path>{name});
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// --- DestroyFileOrDir: files, folders, links ------------------------------------

TEST_F(ShredderDeleteTest, FolderTreeIsOverwrittenFileByFileThenRemoved)
{
    file("T/a.txt");
    file("T/S/b.txt");
    file("T/.hidden/c.txt");
    const fs::path readOnly = file("T/S/ro.txt");
    // A read-only file in a folder without write rights must still be overwritten and removed.
    fs::permissions(readOnly, fs::perms(0444));
    fs::permissions(dir / "T/S", fs::perms(0555));
    // Two passes, so each of the four files appears twice: eight entries in all.
    shredder.IntPasses = 2;
    // segmentOnly does not apply to folders: every file is overwritten whole.
    EXPECT_EQ(shredder.DestroyFileOrDir(dir / "T", true, true, false), srSuccess);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    std::multiset<fs::path> got(overwritten.begin(), overwritten.end());
    EXPECT_EQ(got, (std::multiset<fs::path>{"a.txt", "a.txt", "b.txt", "b.txt", "c.txt", "c.txt", "ro.txt", "ro.txt"}));
    // The start folder's own files come first.
    EXPECT_EQ(overwritten.front(), "a.txt");
}

TEST_F(ShredderDeleteTest, EveryDeleteInATreeReachesTheDiskBeforeTheRunEnds)
{
    // A folder run syncs each folder once, not once per entry: every delete
    // must still be followed by a sync of its folder, before that folder is
    // renamed for its own removal and before the run returns, also when the
    // run stops at a file it cannot open.
    struct Journal : testsupport::ForwardingPlatform
    {
        // Removed covers both file deletes and folder removals, since both need a folder sync
        // afterwards.
        enum Kind
        {
            Removed,
            Renamed,
            Synced
        };
        std::vector<std::pair<Kind, fs::path>> events;
        // Opening this path fails as if the file were in use; an empty path matches nothing, since
        // every real path is absolute.
        fs::path held;

        platform::SysError rename(const platform::Path& from, const platform::Path& to) override
        {
            events.emplace_back(Renamed, from);
            return ForwardingPlatform::rename(from, to);
        }
        platform::SysError deleteFile(const platform::Path& path) override
        {
            events.emplace_back(Removed, path);
            return ForwardingPlatform::deleteFile(path);
        }
        platform::SysError removeDirectory(const platform::Path& path) override
        {
            events.emplace_back(Removed, path);
            return ForwardingPlatform::removeDirectory(path);
        }
        void syncDirectory(const platform::Path& folder) override
        {
            events.emplace_back(Synced, folder);
            ForwardingPlatform::syncDirectory(folder);
        }
        std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                               platform::SysError& error) override
        {
            if (path == held) {
                error = platform::errInUse();
                return nullptr;
            }
            return ForwardingPlatform::openForOverwrite(path, mode, error);
        }
    };
    shredder.CleanNames = false; // its filler entries have syncs of their own
    // Runs once over the whole tree and once stopping at T/S/U/f2.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "stops at a held file" : "whole tree");
        // Four files in each of three nested folders: twelve files.
        for (const char* folder : {"T", "T/S", "T/S/U"}) {
            for (int i = 0; i < 4; ++i) {
                file(fs::path(folder) / ("f" + std::to_string(i)));
            }
        }
        // A link in T/S adds one more entry that has to be removed.
        fs::create_symlink("f0", dir / "T/S/link");
        Journal journal;
        journal.held = fails ? dir / "T/S/U/f2" : fs::path();
        {
            testsupport::ScopedPlatform use(journal);
            EXPECT_EQ(shredder.DestroyFileOrDir(dir / "T", false, true, false), fails ? srError : srSuccess)
                << shredder.LastError();
        }
        // The tree remains only when the run stopped at the held file.
        EXPECT_EQ(fs::exists(dir / "T"), fails);
        std::size_t removed = 0;
        std::size_t syncs = 0;
        // For each removal, later events are searched for a sync of its parent folder; reaching a
        // rename of that folder first, or the end of the events, counts as a miss.
        for (std::size_t i = 0; i < journal.events.size(); ++i) {
            const auto& [kind, path] = journal.events[i];
            syncs += kind == Journal::Synced ? 1 : 0;
            if (kind != Journal::Removed) {
                continue;
            }
            ++removed;
            const fs::path folder = path.parent_path();
            bool synced = false;
            for (std::size_t j = i + 1; j < journal.events.size() && !synced; ++j) {
                const auto& [laterKind, laterPath] = journal.events[j];
                if (laterPath == folder && laterKind == Journal::Renamed) {
                    break;
                }
                synced = laterPath == folder && laterKind == Journal::Synced;
            }
            EXPECT_TRUE(synced) << path << " was deleted, but its folder was not synced after it";
        }
        // A full run removes twelve files, the link and three folders, sixteen in all; the stopped
        // run must still have removed at least eight.
        EXPECT_GE(removed, fails ? 8u : 16u);
        if (!fails) {
            // At most seven syncs: two for each of the three folders and one for the top.
            EXPECT_LE(syncs, 2u * 3u + 1u) << "a sync per folder (files, then subfolders) and one for the top";
        }
        // Cleared so the second round starts from the same fresh tree.
        fs::remove_all(dir / "T");
    }
}

TEST_F(ShredderDeleteTest, AFolderThatStopsAtAFileStillDeletesWhatWasOverwrittenBeforeIt)
{
    // Small files of a folder are deleted a few at a time, after their
    // overwrites. When the folder stops at a file, every file overwritten
    // before it must still go, the stop is what is reported, and nothing
    // after it is touched.
    enum Stop
    {
        Cancel,
        FailedWrite,
        RefusedDelete
    };
    struct Faults : testsupport::ForwardingPlatform
    {
        fs::path failWrites;
        int refuseDelete = 0; // the n-th delete, counted from 1
        int deletes = 0;
        std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                               platform::SysError& error) override
        {
            // For T/f3 the real handle is wrapped so that writing it fails; every other path gets
            // its handle unchanged.
            std::unique_ptr<platform::FileHandle> handle = ForwardingPlatform::openForOverwrite(path, mode, error);
            return path == failWrites
                       ? testsupport::FaultyFileHandle::wrap(std::move(handle), 0, testsupport::WriteFault::Error)
                       : std::move(handle);
        }
        platform::SysError deleteFile(const platform::Path& path) override
        {
            // Deletes are counted from 1 and only the numbered one is refused; with refuseDelete
            // at 0 the count never matches, so nothing is refused.
            return ++deletes == refuseDelete ? platform::errAccessDenied() : ForwardingPlatform::deleteFile(path);
        }
    };
    for (const Stop stop : {Cancel, FailedWrite, RefusedDelete}) {
        SCOPED_TRACE(stop);
        // Six small files at the top, and one file in a subfolder that must stay untouched in
        // every case.
        const std::vector<std::string> names = {"f0", "f1", "f2", "f3", "f4", "f5"};
        for (const std::string& name : names) {
            file("T/" + name);
        }
        file("T/S/g");
        Faults faults;
        faults.failWrites = stop == FailedWrite ? dir / "T/f3" : fs::path();
        faults.refuseDelete = stop == RefusedDelete ? 3 : 0;
        overwritten.clear();
        // Asks to cancel as soon as the latest pass to start is f3's.
        shredder.OnCheckForUserCancel = [&](TShredder&, bool& cancel) {
            cancel = stop == Cancel && !overwritten.empty() && overwritten.back() == "f3";
        };
        TShredResult result = srSuccess;
        {
            testsupport::ScopedPlatform use(faults);
            result = shredder.DestroyFileOrDir(dir / "T", false, true, false);
        }
        // Cancelling reports srUserCancel; a failed write or refused delete reports srError.
        EXPECT_EQ(result, stop == Cancel ? srUserCancel : srError);
        EXPECT_EQ(readFile(dir / "T/S/g"), "secret") << "the subfolder comes after the stop";
        std::set<std::string> left;
        for (const std::string& name : names) {
            if (fs::exists(dir / "T" / name)) {
                left.insert(name);
            }
        }
        if (stop == RefusedDelete) {
            // Every file was overwritten; only the refused one stays, under
            // its own name, and the run says why.
            ASSERT_EQ(left.size(), 1u);
            // The file that stayed still differs from "secret": it had been overwritten before its
            // delete was refused.
            EXPECT_NE(readFile(dir / "T" / *left.begin()), "secret");
            EXPECT_NE(shredder.LastError().find("overwritten, but not deleted"), std::string::npos)
                << shredder.LastError();
        } else {
            // Files whose pass started before f3 must be gone; f3 and every file not reached
            // before it stay. If passes began f0, f1, f2, f3, then f3, f4 and f5 remain.
            const auto at = std::find(overwritten.begin(), overwritten.end(), "f3");
            ASSERT_NE(at, overwritten.end());
            std::set<std::string> untouched = {"f3"};
            for (const std::string& name : names) {
                if (std::find(overwritten.begin(), at, name) == at) {
                    untouched.insert(name);
                }
            }
            EXPECT_EQ(left, untouched) << "the files overwritten before f3 go, f3 and the later ones stay";
            for (const std::string& name : untouched) {
                // Still 6 bytes, the length of "secret", so none of the kept files was cut.
                EXPECT_EQ(fs::file_size(dir / "T" / name), 6u) << name;
            }
            // The reported error names the file the run stopped at.
            EXPECT_NE(shredder.LastError().find("f3"), std::string::npos) << shredder.LastError();
        }
        fs::remove_all(dir / "T");
    }
}

TEST_F(ShredderDeleteTest, KeptFolderHasEveryFileOverwrittenAndKeepsEveryName)
{
    file("T/a.txt");
    file("T/S/b.txt");
    const fs::path readOnly = file("T/S/ro.txt");
    fs::permissions(readOnly, fs::perms(0444));
    fs::create_symlink("a.txt", dir / "T/link");
    const std::set<std::string> before = listTree(dir.path());
    // The last argument set to true keeps the items: they are overwritten but not removed.
    EXPECT_EQ(shredder.DestroyFileOrDir(dir / "T", false, true, true), srSuccess) << shredder.LastError();
    // Every name stays, the link included.
    EXPECT_EQ(listTree(dir.path()), before);
    std::multiset<fs::path> got(overwritten.begin(), overwritten.end());
    // One pass for each regular file; the link is not overwritten.
    EXPECT_EQ(got, (std::multiset<fs::path>{"a.txt", "b.txt", "ro.txt"}));
    EXPECT_NE(readFile(dir / "T/a.txt"), "secret");
    // Read-only is restored after the file has been written.
    EXPECT_EQ(fs::status(readOnly).permissions(), fs::perms(0444)) << "its mode is put back";
}

TEST_F(ShredderDeleteTest, DotAndDotDotAreRefusedAsRmRefusesThem)
{
    file("T/a.txt");
    file("T/S/b.txt");
    const std::set<std::string> before = listTree(dir.path());
    // Paths ending in "." or "..", with or without a trailing slash, and reached through detours,
    // are all refused with the same message and change nothing.
    for (const char* name : {"T/.", "T/S/..", "T/S/../../T/.", "T/./", "T/S/../"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(shredder.DestroyFileOrDir(dir / name, false, true, false), srError);
        EXPECT_NE(shredder.LastError().find("'.' and '..' are refused"), std::string::npos) << shredder.LastError();
        EXPECT_EQ(listTree(dir.path()), before);
    }
    EXPECT_TRUE(overwritten.empty());
}

TEST_F(ShredderDeleteTest, FifoHoldsNoDataAndIsRemovedLikeALink)
{
    file("T/a.txt");
    ASSERT_EQ(::mkfifo((dir / "T/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "alone").c_str(), 0600), 0);
    // An extra rationale already given inline; the fifo stays after this call.
    EXPECT_EQ(shredder.DestroyFileOrDir(dir / "alone", false, true, true), srError) << "kept: nothing overwritten";
    // Without keeping, the fifo is removed and the call succeeds.
    EXPECT_EQ(shredder.DestroyFileOrDir(dir / "alone", false, true, false), srSuccess);
    EXPECT_EQ(shredder.DestroyFileOrDir(dir / "T", false, true, false), srSuccess);
    EXPECT_EQ(listTree(dir.path()), std::set<std::string>{});
    // Only the regular file was overwritten; the fifo inside T was removed without a pass.
    EXPECT_EQ(overwritten, std::vector<fs::path>{"a.txt"});
}

TEST_F(ShredderDeleteTest, SymbolicLinksAreRemovedNeverFollowed)
{
    const fs::path target = writeFile(outside / "target.txt", "outside data");
    writeFile(outside / "folder/inside.txt", "outside folder data");
    // A device node (root only; otherwise the link below dangles): a link to
    // a device is a link like any other.
    (void)::mknod((outside / "disk").c_str(), S_IFBLK | 0600, makedev(7, 250));
    // Snapshot compared after every row, so no row may add, remove or change anything outside.
    const auto outsideBefore = listTree(outside.path());

    struct Row
    {
        const char* what;
        std::function<TShredResult(TShredder&, const fs::path& root)> run;
        TShredResult expected;
        const char* item; // what the row destroys, relative to root ("" = root)
        bool itemRemains;
    };
    const Row rows[] = {
        {"link to a file",
         [](TShredder& s, const fs::path& r) { return s.DestroyFileOrDir(r / "L", false, true, false); }, srSuccess,
         "L", false},
        {"link to a device",
         [](TShredder& s, const fs::path& r) { return s.DestroyFileOrDir(r / "B", false, true, false); }, srSuccess,
         "B", false},
        // "D/" names the folder behind the link, which is never entered
        // through a link: refused, and the link stays as well.
        {"link to a folder, slash",
         [](TShredder& s, const fs::path& r) { return s.DestroyFileOrDir(r / "D/", false, true, false); }, srError, "D",
         true},
        {"folder holding links",
         [](TShredder& s, const fs::path& r) { return s.DestroyFileOrDir(r, false, true, false); }, srSuccess, "",
         false},
        {"folder holding links, deleted",
         [](TShredder& s, const fs::path& r) { return TShredderTestAccess::DeleteFileOrDir(s, r); }, srSuccess, "",
         false},
        {"link, external mode",
         [](TShredder& s, const fs::path& r) {
             // /bin/false exits with status 1, which fails a file elsewhere in these tests, so
             // success here shows the link is removed without that command.
             s.FileDirUseInt = false;
             s.ExtFileExe = "/bin/false %s";
             return s.DestroyFileOrDir(r / "L", false, true, false);
         },
         srSuccess, "L", false},
        {"link, kept: nothing to overwrite",
         [](TShredder& s, const fs::path& r) { return s.DestroyFileOrDir(r / "L", false, true, true); }, srError, "L",
         true},
        {"link, overwritten only",
         [](TShredder& s, const fs::path& r) {
             // Overwriting alone finds nothing to write through a link, so it fails and the link
             // stays.
             return TShredderTestAccess::OverwriteItem(s, r / "L", false, true, nullptr, false);
         },
         srError, "L", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a fresh root with links to a file, an outside folder, a missing path and
        // the device node.
        const fs::path root = dir / "R";
        fs::create_directories(root);
        fs::create_symlink(target, root / "L");
        fs::create_directory_symlink(outside / "folder", root / "D");
        fs::create_symlink(dir / "dangling", root / "X");
        fs::create_symlink(outside / "disk", root / "B");
        // A new shredder per row, since some rows change its settings.
        TShredder s{testsupport::system()};
        EXPECT_EQ(row.run(s, root), row.expected);
        // An empty item name stands for the root itself.
        const fs::path item = row.item[0] ? root / row.item : root;
        // symlink_status is used so a dangling link still counts as present.
        EXPECT_EQ(fs::exists(fs::symlink_status(item)), row.itemRemains);
        EXPECT_EQ(listTree(outside.path()), outsideBefore);
        EXPECT_EQ(readFile(target), "outside data");
        EXPECT_EQ(readFile(outside / "folder/inside.txt"), "outside folder data");
        fs::remove_all(root);
    }
}

// --- external commands --------------------------------------------------------------

TEST(ShredderExternal, TemplatesAreSplitIntoWordsNeverParsedAgain)
{
    struct Row
    {
        std::string templ, argument;
        std::vector<std::string> argv;
    };
    // Quotes and a shell command inside a path; it must arrive as one unchanged argument.
    const std::string evil = "/t/a\"; rm -rf ~; \"";
    // Quotes group words, tabs and runs of spaces split them, %s is replaced inside a word, other
    // % sequences stay literal, "" gives an empty word, no %s adds no argument, and a blank
    // template yields no command.
    const Row rows[] = {
        {"wipe \"%s\"", "/Long Name/Report 2015.docx", {"wipe", "/Long Name/Report 2015.docx"}},
        {"wipe %s", evil, {"wipe", evil}},
        {"wipe %s", "/t/$(touch x)", {"wipe", "/t/$(touch x)"}},
        {"\"/opt/my tools/wipe\"  -n 3\t--file=%s.bak %d 100%",
         "/p",
         {"/opt/my tools/wipe", "-n", "3", "--file=/p.bak", "%d", "100%"}},
        {"wipe \"\" %s%s", "/p", {"wipe", "", "/p/p"}},
        {"wipe --all", "/p", {"wipe", "--all"}},
        {"", "/p", {}},
        {"   ", "/p", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.templ);
        EXPECT_EQ(BuildExternalCommand(row.templ, row.argument), row.argv);
    }
}

class ShredderExternalTest : public ShredderDeleteTest
{
  protected:
    void SetUp() override
    {
        ShredderDeleteTest::SetUp();
        // The script writes here, so the folder must exist before any command runs.
        fs::create_directories(logs.path());
        // Records its arguments, NUL-separated, one file per run, then
        // removes the item it was given (its last argument), as a shredder
        // would.
        script = writeFile(tools / "record.sh",
                           "#!/bin/sh\n"
                           "out='" +
                               logs.path().native() +
                               "'/$$\n"
                               "for a in \"$@\"; do printf '%s\\0' \"$a\"; last=$a; done > \"$out.tmp\"\n"
                               "mv \"$out.tmp\" \"$out.rec\"\n"
                               "rm -rf -- \"$last\"\n");
        // Made executable so it can be started directly as a command.
        fs::permissions(script, fs::perms(0755));
    }

    /// Waits (at most a minute) for n records and returns them, sorted.
    std::vector<std::vector<std::string>> records(std::size_t n)
    {
        std::vector<std::vector<std::string>> got;
        // 600 rounds of 100 milliseconds: at most a minute.
        for (int i = 0; i < 600; ++i) {
            got.clear();
            for (const auto& e : fs::directory_iterator(logs.path())) {
                // Only finished records are read; the script writes to a .tmp name first and then
                // renames it within the same folder, so a half-written record is never picked up.
                if (e.path().extension() == ".rec") {
                    std::vector<std::string> argv;
                    std::string all = readFile(e.path());
                    // Every argument ends in NUL, so each piece up to a NUL is one argument and
                    // nothing follows the last one.
                    for (std::size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos;
                         start = end + 1) {
                        argv.push_back(all.substr(start, end - start));
                    }
                    got.push_back(argv);
                }
            }
            if (got.size() >= n) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Records are named after process ids and may appear in any order, so they are sorted
        // before comparing.
        std::sort(got.begin(), got.end());
        return got;
    }

    testsupport::TempDir tools;
    testsupport::TempDir logs;
    fs::path script;
};

TEST_F(ShredderExternalTest, EmptyFileTemplateLeavesFilesAndFoldersAlone)
{
    // Nothing can shred the files, so nothing is deleted and nothing is called
    // a success: not the file itself, nor a folder whose files would otherwise
    // be removed unshredded after the "file commands".
    shredder.FileDirUseInt = false;
    // No file template is set, so there is nothing to shred the files with.
    shredder.ExtShredFilesThenDir = true;
    const fs::path single = file("single.txt");
    const fs::path inFolder = file("T/a.txt");
    // Both calls fail and both files keep their content.
    EXPECT_EQ(shredder.DestroyFileOrDir(single, false, true, false), srError);
    EXPECT_EQ(shredder.DestroyFileOrDir(dir / "T", false, true, false), srError);
    EXPECT_EQ(readFile(single), "secret");
    EXPECT_EQ(readFile(inFolder), "secret");
}

TEST_F(ShredderExternalTest, FileNamesReachTheCommandAsOneInertArgument)
{
    const std::string names[] = {"$(touch x)", "a\"; touch y; \"", "`touch z`", "name with spaces"};
    shredder.FileDirUseInt = false;
    // The script path is quoted in the template, so it stays one word even if it holds spaces.
    shredder.ExtFileExe = "\"" + script.native() + "\" --file %s";
    std::vector<std::vector<std::string>> expected;
    for (const std::string& name : names) {
        const fs::path f = file(name);
        EXPECT_EQ(shredder.DestroyFileOrDir(f, false, true, false), srSuccess);
        // The script records only its arguments after its own name: the flag and the full path as
        // one word.
        expected.push_back({"--file", f.native()});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(records(expected.size()), expected);
    // Nothing else ran: no file was created by the names, here or in the
    // working folder, and the engine overwrote nothing itself.
    for (const char* planted : {"x", "y", "z"}) {
        EXPECT_FALSE(fs::exists(dir / planted)) << planted;
        EXPECT_FALSE(fs::exists(fs::current_path() / planted)) << planted;
    }
    // The script removed each file it was given, so nothing is left.
    EXPECT_TRUE(listTree(dir.path()).empty());
    EXPECT_TRUE(overwritten.empty());
}

TEST_F(ShredderExternalTest, ACommandThatFailsOrLeavesTheFileFailsTheItem)
{
    struct Row
    {
        const char* what;
        std::string templ;
        const char* reason;
    };
    // A missing program, a nonzero exit and a command that leaves the file are each reported with
    // their own reason.
    const Row rows[] = {
        {"not there", "/nonexistent/shredder %s", "could not be started"},
        {"exits 1", "/bin/false %s", "exited with status 1"},
        {"leaves the file", "/bin/true %s", "the file is still there"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path f = file("kept.txt");
        shredder.FileDirUseInt = false;
        shredder.ExtFileExe = row.templ;
        EXPECT_EQ(shredder.DestroyFileOrDir(f, false, true, false), srError);
        EXPECT_NE(shredder.LastError().find(row.reason), std::string::npos) << shredder.LastError();
        EXPECT_EQ(readFile(f), "secret");
        // In a folder, no folder is removed after a failed command.
        file("T/a.txt");
        EXPECT_EQ(shredder.DestroyFileOrDir(dir / "T", false, true, false), srError);
        EXPECT_TRUE(fs::exists(dir / "T")) << shredder.LastError();
    }
}

TEST_F(ShredderExternalTest, FolderModes)
{
    struct Row
    {
        const char* what;
        bool filesThenDir;
        bool dirTemplate;
        std::vector<std::string> starts; // "F name" / "D name", relative to the tree
        bool treeRemains;
    };
    // A folder template alone gives one command for T; files-then-folders runs every file
    // top-down, then each folder deepest first; without a folder template only the files get
    // commands and the folders are removed without one.
    const Row rows[] = {
        {"whole folder", false, true, {"D T"}, false},
        {"files then folders",
         true,
         true,
         {"F T/a.txt", "F T/S/b.txt", "F T/S/U/c.txt", "D T/S/U", "D T/S", "D T"},
         false},
        {"files, folders inside", true, false, {"F T/a.txt", "F T/S/b.txt", "F T/S/U/c.txt"}, false},
        {"no folder template", false, false, {"F T/a.txt", "F T/S/b.txt", "F T/S/U/c.txt"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        file("T/a.txt");
        file("T/S/b.txt");
        file("T/S/U/c.txt");
        RecordingPlatform rec;
        // The shredder is built on the recording platform, so every started command is captured in
        // order.
        TShredder s(rec);
        s.FileDirUseInt = false;
        s.ExtShredFilesThenDir = row.filesThenDir;
        s.ExtFileExe = script.native() + " F %s";
        s.ExtDirExe = row.dirTemplate ? script.native() + " D %s" : "";
        {
            testsupport::ScopedPlatform use(rec);
            EXPECT_EQ(s.DestroyFileOrDir(dir / "T", false, true, false), srSuccess);
        }
        std::vector<std::string> starts;
        for (const auto& argv : rec.started) {
            // Each start is the script, the mode letter and one path.
            ASSERT_EQ(argv.size(), 3u);
            EXPECT_EQ(argv[0], script.native());
            // Paths are made relative to the temporary folder so they compare with the rows.
            starts.push_back(argv[1] + " " + fs::relative(argv[2], dir.path()).native());
        }
        EXPECT_EQ(starts, row.starts);
        EXPECT_EQ(fs::exists(dir / "T"), row.treeRemains);
        EXPECT_TRUE(overwritten.empty());
        // Every started command must have left its record, showing each run finished.
        EXPECT_EQ(records(row.starts.size()).size(), row.starts.size()) << "every command was waited for";
        fs::remove_all(dir / "T");
        // Old records are cleared so the next row counts only its own.
        for (const auto& e : fs::directory_iterator(logs.path())) {
            fs::remove(e.path());
        }
    }
}
