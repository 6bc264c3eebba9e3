// The native (POSIX) backend against real files: exclusive opens, links,
// renames that never replace, odd file types and names, volumes, processes.

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/platform/Platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;
using namespace platform;
using testsupport::ChildHoldingOpen;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

// Returns the permission bits of the entry itself, without following a link, so tests can check
// that a link's target kept its mode or that a new file or folder got the expected bits.
mode_t modeOf(const fs::path& path)
{
    // Zeroed so that a failed lstat makes modeOf return 0 instead of whatever the stack held.
    struct stat st
    {
    };
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void, and this one returns the mode.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // The mask drops the file-type bits and keeps the permissions plus setuid, setgid and sticky:
    // a regular file with mode 0100600 gives 0600.
    return st.st_mode & 07777;
}

/// Waits (without a time claim in the assertion) for a file to appear.
bool waitForFile(const fs::path& path)
{
    // 500 polls 10 ms apart give up after about five seconds; the caller asserts only the result,
    // never a duration.
    for (int i = 0; i < 500; ++i) {
        // symlink_status makes a link count as soon as it exists, even when it dangles, and the
        // status overload of exists does not throw for a missing path.
        if (fs::exists(fs::symlink_status(path))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

// A file another process has open is in use whether that process reads or writes it, and both open
// modes must say so with errInUse; once the holder stops, the same open succeeds.
TEST(PlatformOpen, RefusesAFileAnotherProcessHoldsOpen)
{
    TempDir dir;
    const fs::path file = writeFile(dir / "held.bin", "data");
    Platform& p = native();

    for (int flags : {O_RDONLY, O_WRONLY}) {
        SCOPED_TRACE(flags == O_RDONLY ? "held for reading" : "held for writing");
        ChildHoldingOpen child(file, flags);
        // Fatal here: if the child never opened the file, the refusals below would test nothing.
        ASSERT_TRUE(child.holdsOpen());
        EXPECT_TRUE(p.isInUse(file));
        SysError error = 0;
        EXPECT_EQ(p.openForOverwrite(file, OpenMode::Existing, error), nullptr);
        EXPECT_EQ(error, errInUse());
        // CreateAlways must not cut a file someone else is using.
        EXPECT_EQ(p.openForOverwrite(file, OpenMode::CreateAlways, error), nullptr);
        EXPECT_EQ(error, errInUse());
        // The content is still "data", which shows the CreateAlways refusal came before any
        // truncation.
        EXPECT_EQ(readFile(file), "data");
        child.stop();

        EXPECT_FALSE(p.isInUse(file));
        // This handle dies at the end of the loop body. The next round relies on that, since a
        // live handle of this process also makes the file in use (see the next test).
        auto handle = p.openForOverwrite(file, OpenMode::Existing, error);
        EXPECT_NE(handle, nullptr) << errorText(error);
    }
}

TEST(PlatformOpen, SecondOpenWhileAHandleLivesIsRefused)
{
    TempDir dir;
    const fs::path file = writeFile(dir / "once.bin", "x");
    SysError error = 0;
    // A live handle of this very process counts as a holder too.
    auto first = native().openForOverwrite(file, OpenMode::Existing, error);
    ASSERT_NE(first, nullptr) << errorText(error);
    EXPECT_EQ(native().openForOverwrite(file, OpenMode::Existing, error), nullptr);
    EXPECT_EQ(error, errInUse());
    // Closing the first handle is what lets the third open through.
    first.reset();
    EXPECT_NE(native().openForOverwrite(file, OpenMode::Existing, error), nullptr) << errorText(error);
}

// Every case must fail with a nonzero error and leave the file system as it was: a FIFO, a folder,
// a character device, a link to a regular file, a dangling link and a missing name.
TEST(PlatformOpen, RefusesWhatIsNoRegularFile)
{
    TempDir dir;
    const fs::path target = writeFile(dir / "target.txt", "keep me");
    const fs::path fifo = dir / "fifo";
    // No process ever opens this FIFO for writing, so an open that waited for a writer would hang
    // the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink(target, dir / "link");
    // The dangling link points at "nowhere", which must still be absent after the CreateAlways
    // attempt.
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    struct Case
    {
        fs::path path;
        OpenMode mode;
    };
    // The missing name is tried with Existing. The dangling link is tried with CreateAlways, the
    // mode that would create a file.
    const Case cases[] = {
        {fifo, OpenMode::Existing},
        {fifo, OpenMode::CreateAlways},
        {dir / "folder", OpenMode::Existing},
        {"/dev/null", OpenMode::Existing},
        {dir / "link", OpenMode::Existing},
        {dir / "link", OpenMode::CreateAlways},
        {dir / "dangling", OpenMode::CreateAlways},
        {dir / "missing", OpenMode::Existing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        SysError error = 0;
        EXPECT_EQ(native().openForOverwrite(c.path, c.mode, error), nullptr); // and a FIFO does not block
        EXPECT_NE(error, 0);
    }
    // The link to target.txt was also tried with CreateAlways; the unchanged text shows nothing
    // was truncated through the link.
    EXPECT_EQ(readFile(target), "keep me");
    EXPECT_FALSE(fs::exists(dir / "nowhere")); // CreateAlways did not create a link's target
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
}

TEST(PlatformOpen, HandleWritesSeeksTruncatesAndSetsTimes)
{
    TempDir dir;
    const fs::path file = writeFile(dir / "f.bin", "0123456789");
    SysError error = 0;
    auto h = native().openForOverwrite(file, OpenMode::Existing, error);
    ASSERT_NE(h, nullptr) << errorText(error);
    // size reports the ten bytes of "0123456789".
    EXPECT_EQ(h->size().value, 10);
    ASSERT_EQ(h->seek(2), 0);
    // Two bytes at offset 2 replace "23", so the file reads "01ab456789".
    const SysResult<std::size_t> written = h->write("ab", 2);
    EXPECT_EQ(written.value, 2u);
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(readFile(file), "01ab456789"); // visible at once, no flush call
    ASSERT_EQ(h->seek(6), 0);
    // Cuts at the current position, 6, leaving "01ab45".
    EXPECT_EQ(h->truncateHere(), 0);
    EXPECT_EQ(h->size().value, 6);

    const FileTime access{315532800LL * 1000000000LL};
    // The 5 extra nanoseconds check that the modification time keeps nanosecond precision when
    // read back through the handle.
    const FileTime modification{1000000000LL * 1000000000LL + 5};
    ASSERT_EQ(h->setTimes(access, modification), 0);
    EXPECT_EQ(h->lastWriteTime().value.nsSinceEpoch, modification.nsSinceEpoch);
    // The handle is closed before the stat and the read below.
    h.reset();
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0); // before reading, which moves the access time
    // Only whole seconds of the access time are compared.
    EXPECT_EQ(st.st_atim.tv_sec, 315532800);
    EXPECT_EQ(readFile(file), "01ab45");

    // CreateAlways: a new file private to its owner, and an old one cut to nothing.
    auto created = native().openForOverwrite(dir / "new.bin", OpenMode::CreateAlways, error);
    ASSERT_NE(created, nullptr) << errorText(error);
    // Masked to 0777 so that only the access bits count: read and write for the owner, nothing for
    // group or others.
    EXPECT_EQ(modeOf(dir / "new.bin") & 0777, 0600u);
    created.reset();
    // The file holds six bytes at this point; CreateAlways on an existing file must leave it
    // empty.
    auto truncated = native().openForOverwrite(file, OpenMode::CreateAlways, error);
    ASSERT_NE(truncated, nullptr) << errorText(error);
    EXPECT_EQ(truncated->size().value, 0);
}

TEST(PlatformOpen, CopiesOfABlockLandWhereWritesWouldAndReadBackFromTheMedium)
{
    // Aligned copies may go direct and unaligned ones through the cache;
    // either way the file holds what single writes would have left, the
    // position follows, and a read back (direct or after dropping the cache)
    // sees it while the handle holds the file.
    TempDir dir;
    // 5 × 8192 + 100 = 41060 bytes of 'o'. Every write below lands inside them, so the file never
    // grows and the expected string keeps that length.
    const std::string before(5 * 8192 + 100, 'o');
    const fs::path file = writeFile(dir / "c.bin", before);
    std::string block(8192, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The bytes repeat every 23, which does not divide 8192, so a copy placed at a wrong
        // offset shows up unless the shift happens to be a multiple of 23.
        block[i] = static_cast<char>('a' + i % 23);
    }
    SysError error = 0;
    auto h = native().openForOverwrite(file, OpenMode::Existing, error);
    ASSERT_NE(h, nullptr) << errorText(error);
    struct Case
    {
        std::uint64_t at;
        std::size_t length;
        std::size_t copies;
    };
    std::string expected = before;
    // The first case is block-aligned: three 8192-byte copies at 0. The second writes four
    // 100-byte copies from 24583. The third writes one full block from 24983, an unaligned offset,
    // over the '!' the second case left there.
    for (const Case& k : {Case{0, 8192, 3}, Case{3 * 8192 + 7, 100, 4}, Case{3 * 8192 + 407, 8192, 1}}) {
        SCOPED_TRACE(k.at);
        ASSERT_EQ(h->seek(k.at), 0);
        const SysResult<std::size_t> written = h->writeCopies(block.data(), k.length, k.copies);
        EXPECT_EQ(written.error, 0) << errorText(written.error);
        EXPECT_EQ(written.value, k.length * k.copies);
        for (std::size_t c = 0; c < k.copies; ++c) {
            // The model: copy c lands at at + c × length and holds the first length bytes of the
            // block.
            expected.replace(k.at + c * k.length, k.length, block, 0, k.length);
        }
        // The position follows: a plain write goes on right behind.
        ASSERT_EQ(h->write("!", 1).value, 1u);
        // The '!' goes right after the last copy: at 0 + 8192 × 3 = 24576 for the first case,
        // 24583 + 400 = 24983 for the second, and 24983 + 8192 = 33175 for the third.
        expected[k.at + k.length * k.copies] = '!';
    }
    // Ten bytes more than the file holds, so a read that went past the end would show.
    std::string back(expected.size() + 10, '\0');
    // From offset 3 the request is 41060 + 10 − 3 = 41067 bytes, but only 41057 remain, which is
    // the count expected back.
    const SysResult<std::size_t> got = h->readFromMedium(3, back.data(), back.size() - 3);
    EXPECT_EQ(got.error, 0) << errorText(got.error);
    ASSERT_EQ(got.value, expected.size() - 3) << "a read back stops at the end";
    // Returns the index of the first differing byte, or a's length when every byte matches. The
    // check then prints a number instead of two 41 KB strings, and with both ends given, mismatch
    // stops at the shorter range.
    const auto firstDifference = [&](const std::string& a, const std::string& b) {
        return std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    };
    // The read back happens while the handle still holds the file; the file is checked again after
    // the handle is closed.
    EXPECT_EQ(firstDifference(back.substr(0, got.value), expected.substr(3)), static_cast<std::ptrdiff_t>(got.value));
    h.reset();
    const std::string after = readFile(file);
    EXPECT_EQ(after.size(), expected.size());
    EXPECT_EQ(firstDifference(after, expected), static_cast<std::ptrdiff_t>(expected.size()));
}

// On a 64 KiB tmpfs, four 48 KiB writes cannot all fit. The total must stay below 4 × 49152 =
// 196608 bytes and above zero.
TEST(PlatformOpen, FullVolumeGivesShortWriteThenNoSpace)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    TempDir dir;
    const fs::path mnt = dir / "mnt";
    fs::create_directory(mnt);
    // If the mount fails the test is skipped, and the skip message shows the errno text.
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount tmpfs: " << errorText(errno);
    }
    {
        SysError error = 0;
        auto h = native().openForOverwrite(mnt / "fill", OpenMode::CreateAlways, error);
        ASSERT_NE(h, nullptr) << errorText(error);
        const std::string block(48 * 1024, 'x');
        std::size_t total = 0;
        SysResult<std::size_t> r;
        for (int i = 0; i < 4; ++i) {
            r = h->write(block.data(), block.size());
            total += r.value;
            // The loop stops at the first short write, so the write after it is the first one that
            // finds no room at all.
            if (r.value < block.size()) {
                break;
            }
        }
        EXPECT_LT(total, 4 * block.size());
        EXPECT_GT(total, 0u);
        // Once nothing fits: zero bytes and "no space".
        r = h->write(block.data(), block.size());
        EXPECT_EQ(r.value, 0u);
        EXPECT_EQ(r.error, errNoSpace());
    }
    ::umount2(mnt.c_str(), MNT_DETACH);
}

// For a link to a file and a link to a folder alike, every call reports on or acts on the link
// itself, never its target.
TEST(PlatformItems, LinksAreNeverFollowed)
{
    TempDir dir;
    const fs::path target = writeFile(dir / "real" / "target.txt", "keep");
    // A known mode, so the check after the loop shows that setAttributes on the links never
    // reached the target.
    fs::permissions(target, fs::perms(0644));
    fs::create_symlink(target, dir / "filelink");
    fs::create_directory_symlink(dir / "real", dir / "dirlink");
    Platform& p = native();

    for (const char* name : {"filelink", "dirlink"}) {
        SCOPED_TRACE(name);
        const fs::path link = dir / name;
        // attrLink alone, without the folder bit, even for the link to a folder.
        EXPECT_EQ(p.getAttributes(link).value, attrLink);
        // Returns 0 even though nothing of the target changes.
        EXPECT_EQ(p.setAttributes(link, attrReadOnly), 0);
        EXPECT_TRUE(p.fileExists(link));
        // Only the last name stays unresolved: the parent part is canonical and the link's own
        // name is kept.
        EXPECT_EQ(p.resolvedPath(link).value, fs::canonical(dir.path()) / name);
        EXPECT_NE(p.listDirectory(link).error, 0);
        // Under POSIX path resolution a trailing slash makes a link to a folder resolve to the
        // folder, yet the listing must still be refused.
        EXPECT_NE(p.listDirectory(link.string() + "/").error, 0);
    }
    EXPECT_EQ(modeOf(target), 0644u);

    bool sawLink = false;
    // The parent folder's listing also reports the folder link as a link.
    for (const DirEntry& e : p.listDirectory(dir.path()).value) {
        if (e.name == "dirlink") {
            sawLink = true;
            EXPECT_EQ(e.attributes, attrLink);
        }
    }
    EXPECT_TRUE(sawLink);

    EXPECT_EQ(p.deleteFile(dir / "filelink"), 0);
    // ENOTDIR, because the link is not a folder; deleteFile then removes the link and not the
    // folder it names.
    EXPECT_EQ(p.removeDirectory(dir / "dirlink"), ENOTDIR);
    EXPECT_EQ(p.deleteFile(dir / "dirlink"), 0);
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_FALSE(p.exists(dir / "filelink"));
}

TEST(PlatformItems, RenameNeverReplaces)
{
    TempDir dir;
    const fs::path a = writeFile(dir / "a", "A");
    const fs::path b = writeFile(dir / "b", "B");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    Platform& p = native();

    // An existing file and even a dangling link count as a name already taken, and neither file
    // changes.
    EXPECT_EQ(p.rename(a, b), errExists());
    EXPECT_EQ(p.rename(a, dir / "dangling"), errExists());
    EXPECT_EQ(readFile(a), "A");
    EXPECT_EQ(readFile(b), "B");
    EXPECT_EQ(p.rename(a, dir / "c"), 0);
    EXPECT_EQ(readFile(dir / "c"), "A");
    // A missing source gives errNotFound rather than errExists.
    EXPECT_EQ(p.rename(dir / "missing", dir / "d"), errNotFound());
}

TEST(PlatformItems, AttributesFollowTheOwnerWriteBit)
{
    TempDir dir;
    Platform& p = native();
    struct Case
    {
        mode_t before;
        std::uint32_t set;
        mode_t after;
        std::uint32_t reported;
    };
    // Only the owner's write bit moves. 0666 loses just 0200 and becomes 0466, and 0444 gains just
    // 0200 and becomes 0644. attrArchive alone counts as not read-only and is reported back as
    // attrNormal.
    const Case cases[] = {
        {0644, attrNormal, 0644, attrNormal},     // nothing to do
        {0666, attrReadOnly, 0466, attrReadOnly}, // read-only is the owner's write bit alone
        {0444, attrNormal, 0644, attrNormal},     // writable again: the owner only
        {0400, attrArchive, 0600, attrNormal},    // other bits are ignored
    };
    for (const Case& c : cases) {
        // Each case starts from a new file; the remove at the end of the round lets writeFile
        // create it afresh, whatever mode the previous round left.
        const fs::path file = writeFile(dir / "f", "");
        ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
        SCOPED_TRACE(c.before);
        EXPECT_EQ(p.setAttributes(file, c.set), 0);
        EXPECT_EQ(modeOf(file), c.after);
        EXPECT_EQ(p.getAttributes(file).value, c.reported);
        fs::remove(file);
    }
    fs::create_directory(dir / "sub");
    // A folder reports attrDirectory; a missing name fails with errNotFound for both reading and
    // setting attributes.
    EXPECT_EQ(p.getAttributes(dir / "sub").value, attrDirectory);
    EXPECT_EQ(p.getAttributes(dir / "missing").error, errNotFound());
    EXPECT_EQ(p.setAttributes(dir / "missing", attrNormal), errNotFound());
}

TEST(PlatformItems, NamesThatAreNotUtf8Work)
{
    TempDir dir;
    Platform& p = native();
    // Both names are built from raw bytes, and the path keeps them exactly as given.
    const fs::path odd = dir / std::string("bad-\xff\xfe-name\x01");
    const fs::path renamed = dir / std::string("\xc3\x28");
    SysError error = 0;
    auto h = p.openForOverwrite(odd, OpenMode::CreateAlways, error);
    ASSERT_NE(h, nullptr) << errorText(error);
    EXPECT_EQ(h->write("abc", 3).value, 3u);
    h.reset();

    const auto list = p.listDirectory(dir.path());
    // The temporary folder holds only this file, so the listing has exactly one entry.
    ASSERT_EQ(list.value.size(), 1u);
    // Compared as native byte strings, so no text conversion can hide a difference.
    EXPECT_EQ(list.value[0].name.native(), odd.filename().native());
    EXPECT_EQ(p.resolvedPath(odd).value.filename().native(), odd.filename().native());
    // Renamed to a second raw-byte name, then read and deleted through that name.
    EXPECT_EQ(p.rename(odd, renamed), 0);
    EXPECT_EQ(readFile(renamed), "abc");
    EXPECT_EQ(p.deleteFile(renamed), 0);
    EXPECT_FALSE(p.exists(renamed));
}

TEST(PlatformItems, FoldersAndListing)
{
    TempDir dir;
    Platform& p = native();
    const fs::path sub = dir / "sub";
    EXPECT_EQ(p.createDirectory(sub), 0);
    // createDirectory gives owner-only access, 0700; a second call on the same name gives
    // errExists.
    EXPECT_EQ(modeOf(sub), 0700u);
    EXPECT_EQ(p.createDirectory(sub), errExists());
    writeFile(sub / "f", "x");
    writeFile(sub / ".dot", "x");
    fs::create_directory(sub / "inner");

    // A trailing slash on the folder name is accepted.
    const auto list = p.listDirectory(sub.string() + "/");
    ASSERT_EQ(list.error, 0);
    std::map<std::string, std::uint32_t> seen;
    for (const DirEntry& e : list.value) {
        // The map makes the check independent of listing order. The expected map has three
        // entries, so "." and ".." must not be listed, while the hidden ".dot" is.
        seen[e.name.string()] = e.attributes;
    }
    const std::map<std::string, std::uint32_t> expected = {
        {".dot", attrNormal}, {"f", attrNormal}, {"inner", attrDirectory}};
    EXPECT_EQ(seen, expected);
    // fileExists is false for a folder and true for a regular file.
    EXPECT_FALSE(p.fileExists(sub / "inner"));
    EXPECT_TRUE(p.fileExists(sub / "f"));

    // sub still holds f and .dot; deleteFile refuses a folder, and removeDirectory then takes the
    // empty one.
    EXPECT_NE(p.removeDirectory(sub), 0); // not empty
    EXPECT_NE(p.deleteFile(sub / "inner"), 0);
    EXPECT_EQ(p.removeDirectory(sub / "inner"), 0);
    EXPECT_EQ(p.listDirectory(dir / "missing").error, errNotFound());
    // Only checks that the call returns; its result is not examined.
    p.syncDirectory(sub); // must not fail loudly
}

TEST(PlatformItems, ResolvedPathKeepsTheLastNameAndResolvesFolders)
{
    TempDir dir;
    Platform& p = native();
    // Canonical, so the expected paths agree with resolvedPath's output even when the temporary
    // folder's own path runs through links.
    const fs::path base = fs::canonical(dir.path());
    writeFile(base / "real" / "f.txt", "x");
    fs::create_directory_symlink(base / "real", base / "via");

    struct Case
    {
        fs::path in;
        fs::path out; // empty: an error is expected
    };
    // Links and ".." are resolved in the folder part, but a link that is the last name stays as
    // named ("via" stays "via"). A trailing "" or "." resolves to the folder itself. A missing
    // last name, a missing folder and the empty path must all fail.
    const Case cases[] = {
        {base / "via" / "f.txt", base / "real" / "f.txt"},
        {base / "via", base / "via"},
        {base / "real" / "", base / "real"},
        {base / "real" / ".", base / "real"},
        {base / "real" / ".." / "real" / "f.txt", base / "real" / "f.txt"},
        {"/", "/"},
        {base / "missing", {}},
        {base / "missing" / "f.txt", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.string());
        const auto r = p.resolvedPath(c.in);
        if (c.out.empty()) {
            EXPECT_NE(r.error, 0);
        } else {
            EXPECT_EQ(r.error, 0);
            EXPECT_EQ(r.value, c.out);
        }
    }
    // A relative path becomes absolute.
    const fs::path old = fs::current_path();
    // Restored right after the single call, so later tests run from the old working folder.
    fs::current_path(base / "real");
    EXPECT_EQ(p.resolvedPath("f.txt").value, base / "real" / "f.txt");
    fs::current_path(old);
}

TEST(PlatformItems, AnOpenFolderRenamesItsOwnEntriesWhateverTheCurrentFolder)
{
    // The working folder holds an entry of the same name: it is not the one
    // meant, and must stay as it is.
    TempDir dir;
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "elsewhere");
    writeFile(dir / "folder" / "x", "inside");
    writeFile(dir / "elsewhere" / "x", "outside");
    SysError error = 0;
    // Only a null folder ends the test; the error value is not checked.
    std::unique_ptr<Folder> folder = native().openFolder(dir / "folder", error);
    ASSERT_NE(folder, nullptr);
    const fs::path old = fs::current_path();
    // The working folder also holds an "x", so a rename resolved against it would hit the wrong
    // file.
    fs::current_path(dir / "elsewhere");
    const SysError renamed = folder->rename("x", "y");
    fs::current_path(old);
    EXPECT_EQ(renamed, 0);
    EXPECT_EQ(readFile(dir / "folder" / "y"), "inside");
    EXPECT_FALSE(fs::exists(dir / "folder" / "x"));
    EXPECT_EQ(readFile(dir / "elsewhere" / "x"), "outside");
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "y"));
}

TEST(PlatformVolumes, SizesOfTheTempVolume)
{
    TempDir dir;
    Platform& p = native();
    const auto cluster = p.clusterSize(dir.path());
    ASSERT_TRUE(cluster.ok());
    EXPECT_GE(cluster.value, 512u);
    // A power of two has a single bit set, so x & (x − 1) is zero: 4096 & 4095 = 0, while 4608 &
    // 4607 = 4096.
    EXPECT_EQ(cluster.value & (cluster.value - 1), 0u);
    const auto free = p.freeBytes(dir.path());
    ASSERT_TRUE(free.ok());
    EXPECT_GT(free.value, 0);
    EXPECT_FALSE(p.clusterSize(dir / "missing").ok());

    const fs::path file = writeFile(dir / "f", "x");
    // Neither a regular file nor /dev/null, a character device, is a block device; partitionInfo
    // fails for a regular file as it does for a missing path.
    EXPECT_FALSE(p.isBlockDevice(file));
    EXPECT_FALSE(p.isBlockDevice("/dev/null"));
    EXPECT_FALSE(p.partitionInfo(file).ok());
    EXPECT_FALSE(p.partitionInfo(dir / "missing").ok());

    // Each volume reported must be a mounted folder on a block device, not tmpfs, with no more
    // free space than its total; an empty list also passes.
    const auto drives = p.fixedDrives();
    ASSERT_TRUE(drives.ok()) << errorText(drives.error);
    for (const Volume& v : drives.value) {
        SCOPED_TRACE(v.mountPoint.string());
        EXPECT_TRUE(fs::is_directory(v.mountPoint));
        EXPECT_TRUE(p.isBlockDevice(v.device));
        EXPECT_NE(v.fsType, "tmpfs");
        EXPECT_LE(v.freeBytes, v.totalBytes);
    }
}

TEST(PlatformProcesses, StartsWithoutAShellAndReportsMissingPrograms)
{
    TempDir dir;
    Platform& p = native();
    // One argument with shell syntax in it: it must arrive as one file name.
    const fs::path made = dir / "a; touch b $(x) *";
    ASSERT_EQ(p.startDetached({"touch", made.string()}), 0);
    // The program runs detached, so the test polls for the file it creates.
    EXPECT_TRUE(waitForFile(made));
    EXPECT_FALSE(fs::exists(dir / "b"));
    // "b" is looked for both in the temporary folder and in the working folder.
    EXPECT_FALSE(fs::exists("b"));

    // A missing absolute path, a bare name no program has, and an empty argument list must each
    // give a nonzero result from startDetached itself.
    EXPECT_NE(p.startDetached({"/nonexistent/program"}), 0);
    EXPECT_NE(p.startDetached({"no-such-program-tarvolin"}), 0);
    EXPECT_NE(p.startDetached({}), 0);
}

TEST(PlatformTimes, LocalTimesRoundTrip)
{
    Platform& p = native();
    // The round trips include a leap day in 2000 and a nonzero millisecond; every field must come
    // back unchanged.
    const LocalDateTime cases[] = {
        {1980, 1, 1, 0, 0, 0, 0},
        {2000, 2, 29, 12, 34, 56, 0},
        {2024, 7, 15, 23, 59, 58, 250},
    };
    for (const LocalDateTime& in : cases) {
        SCOPED_TRACE(in.year);
        const auto t = p.localToFileTime(in);
        ASSERT_TRUE(t.ok());
        const LocalDateTime out = p.fileTimeToLocal(t.value);
        EXPECT_EQ(std::tie(out.year, out.month, out.day, out.hour, out.minute, out.second, out.millisecond),
                  std::tie(in.year, in.month, in.day, in.hour, in.minute, in.second, in.millisecond));
    }
    // 2001 has no 29 February, and no year has a month 13: both are refused.
    EXPECT_FALSE(p.localToFileTime({2001, 2, 29, 0, 0, 0, 0}).ok());
    EXPECT_FALSE(p.localToFileTime({2001, 13, 1, 0, 0, 0, 0}).ok());
    EXPECT_GE(p.localNow().year, 2024);
    // isElevated must match an effective user id of 0.
    EXPECT_EQ(p.isElevated(), ::geteuid() == 0);
}

// --- free-space runs ---------------------------------------------------------

TEST(PlatformFreeSpaceRuns, MountRootAndInPlaceWrites)
{
    TempDir dir;
    Platform& p = native();
    fs::create_directories(dir / "a" / "b");
    const auto root = p.mountRoot(dir / "a" / "b");
    ASSERT_TRUE(root.ok()) << errorText(root.error);
    // The mount point holds the folder, lies on its file system, and its
    // parent (unless it is "/") lies on another.
    EXPECT_EQ((dir / "a").string().rfind(root.value.string(), 0), 0u) << root.value;
    EXPECT_TRUE(p.sameFileSystem(root.value, dir / "a" / "b"));
    // The parent check is skipped when the mount point is the root, whose parent is the root
    // itself.
    if (root.value != root.value.root_path()) {
        EXPECT_FALSE(p.sameFileSystem(root.value, root.value.parent_path())) << root.value;
    }
    EXPECT_EQ(p.mountRoot("/").value, fs::path("/"));
    EXPECT_FALSE(p.mountRoot(dir / "missing").ok());

    const auto inPlace = p.overwritesInPlace(dir.path());
    // For the temporary folder only an answer is required; /proc must answer true, and a missing
    // name must fail.
    ASSERT_TRUE(inPlace.ok());
    EXPECT_TRUE(p.overwritesInPlace("/proc").value);
    EXPECT_FALSE(p.overwritesInPlace(dir / "missing").ok());
}

TEST(PlatformFreeSpaceRuns, FileStartNeverFollowsOrWaits)
{
    TempDir dir;
    Platform& p = native();
    const fs::path file = writeFile(dir / "f", "first line\nsecond\n");
    fs::create_symlink(file, dir / "link");
    // The first 5 of the 18 bytes; a limit past the end gives the whole file.
    EXPECT_EQ(p.readFileStart(file, 5).value, "first");
    EXPECT_EQ(p.readFileStart(file, 100).value, "first line\nsecond\n");
    // A link to the file, a folder and a FIFO are each refused.
    EXPECT_FALSE(p.readFileStart(dir / "link", 100).ok());
    EXPECT_FALSE(p.readFileStart(dir.path(), 100).ok());
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // No process ever opens the pipe for writing.
    EXPECT_FALSE(p.readFileStart(dir / "pipe", 100).ok()) << "a FIFO nobody writes to must not block";
}

TEST(PlatformFreeSpaceRuns, NoMetadataReserveWhereThereIsNone)
{
    // /proc is no ext4 file system: nothing to read or set there. (The
    // reserve of a real ext4 drive is proven on loop-mounted images.)
    Platform& p = native();
    // Both reading and setting the reserve must fail where there is none.
    EXPECT_FALSE(p.metadataReserve("/proc").ok());
    EXPECT_NE(p.setMetadataReserve("/proc", 1), 0);
}
