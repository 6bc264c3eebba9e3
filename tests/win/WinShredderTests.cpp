// The engine on the Win32 backend, under Wine: exclusive opens, 8.3 names,
// paths beyond MAX_PATH, drive letters, the steps of deleting a file, hidden
// and system subfolders, slack with its times and attributes put back, and
// the system version classes.

#include "WinTestSupport.h"
#include "engine/Shredder.h"
#include "support/KVBGeneral.h"
#include "tests/support/ForwardingPlatform.h"
#include "tests/support/ShredderTestAccess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

/// The system the program under test runs on (a test may have replaced it).
static platform::Platform& os()
{
    return platform::current();
}

namespace
{

/// Records the steps of the engine's work on files; forwards every call.
struct RecordingPlatform : testsupport::ForwardingPlatform
{
    struct Handle : platform::FileHandle
    {
        Handle(std::unique_ptr<platform::FileHandle> inner, RecordingPlatform& log, fs::path path)
            : m_inner(std::move(inner)), m_log(log), m_path(std::move(path))
        {
        }
        platform::SysResult<std::int64_t> size() override { return m_inner->size(); }
        platform::SysError seek(std::uint64_t offset) override { return m_inner->seek(offset); }
        platform::SysResult<std::size_t> write(const void* data, std::size_t length) override
        {
            const auto result = m_inner->write(data, length);
            m_log.written[m_path.filename().wstring()] += result.value;
            return result;
        }
        platform::SysError truncateHere() override
        {
            m_log.steps.push_back("truncate");
            return m_inner->truncateHere();
        }
        platform::SysResult<platform::FileTime> lastWriteTime() override { return m_inner->lastWriteTime(); }
        platform::SysError setTimes(platform::FileTime access, platform::FileTime modification) override
        {
            m_log.steps.push_back("times");
            return m_inner->setTimes(access, modification);
        }
        platform::SysResult<std::uint32_t> clusterSize() override { return m_inner->clusterSize(); }
        platform::SysResult<bool> writesInPlace() override { return m_inner->writesInPlace(); }

        std::unique_ptr<platform::FileHandle> m_inner;
        RecordingPlatform& m_log;
        fs::path m_path;
    };

    std::vector<std::string> steps;
    std::map<std::wstring, std::uint64_t> written; ///< bytes written per file name

    platform::SysError rename(const platform::Path& from, const platform::Path& to) override
    {
        steps.push_back("rename");
        return ForwardingPlatform::rename(from, to);
    }
    platform::SysError deleteFile(const platform::Path& path) override
    {
        steps.push_back("delete");
        return ForwardingPlatform::deleteFile(path);
    }
    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        auto inner = ForwardingPlatform::openForOverwrite(path, mode, error);
        return inner ? std::make_unique<Handle>(std::move(inner), *this, path) : nullptr;
    }
};

DWORD attributesOf(const fs::path& path)
{
    return GetFileAttributesW(path.c_str());
}

bool fitsEightDotThree(const std::wstring& name)
{
    const std::size_t dot = name.find(L'.');
    const std::wstring base = name.substr(0, dot);
    const std::wstring ext = dot == std::wstring::npos ? L"" : name.substr(dot + 1);
    return !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find(L'.') == std::wstring::npos &&
           name.find(L' ') == std::wstring::npos;
}

bool sameIgnoringCase(const fs::path& a, const fs::path& b)
{
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

TEST(WinShredder, FileHeldOpenElsewhereFailsAndKeepsItsContent)
{
    testsupport::TempDir dir;
    const fs::path file = writeFile(dir / "held.txt", "still here");
    TShredder shredder{testsupport::system()};
    {
        wintest::HeldOpenElsewhere other(file);
        ASSERT_TRUE(other.holding());
        EXPECT_TRUE(platform::current().isInUse(file));
        EXPECT_EQ(shredder.DestroyFileOrDir(file, false, true, false), srError);
    }
    EXPECT_EQ(readFile(file), "still here");
    // Once the other process let go, the same call destroys it.
    EXPECT_FALSE(platform::current().isInUse(file));
    EXPECT_EQ(shredder.DestroyFileOrDir(file, false, true, false), srSuccess) << shredder.LastError();
    EXPECT_FALSE(fs::exists(file));
}

TEST(WinShredder, ShortPathsOfLongNames)
{
    testsupport::TempDir dir;
    const fs::path file = writeFile(dir / "A Long Folder Name" / "Report for the year 2015.docx", "x");

    const fs::path shortPath = GetShortPath(os(), file);
    ASSERT_FALSE(shortPath.empty());
    EXPECT_TRUE(fs::exists(shortPath));
    EXPECT_TRUE(fitsEightDotThree(shortPath.filename().wstring())) << shortPath;
    EXPECT_TRUE(fitsEightDotThree(shortPath.parent_path().filename().wstring())) << shortPath;
    EXPECT_TRUE(sameIgnoringCase(GetLongPath(os(), shortPath), file)) << GetLongPath(os(), shortPath);
    EXPECT_EQ(GetLongComponent(os(), shortPath), fs::path("Report for the year 2015.docx"));
    // A name that is already 8.3 keeps its form; a missing item has none.
    const fs::path plain = writeFile(dir / "PLAIN.TXT", "y");
    EXPECT_EQ(GetShortPath(os(), plain).filename(), fs::path("PLAIN.TXT"));
    EXPECT_TRUE(GetShortPath(os(), dir / "absent.txt").empty());
}

TEST(WinShredder, PathsBeyondMaxPathAreShredded)
{
    testsupport::TempDir dir;
    fs::path deep = dir.path();
    while (deep.native().size() < 300) {
        deep /= std::wstring(40, L'd');
        ASSERT_EQ(platform::current().createDirectory(deep), 0);
    }
    const fs::path file = deep / "far down.txt";
    {
        platform::SysError error = 0;
        auto handle = platform::current().openForOverwrite(file, platform::OpenMode::CreateAlways, error);
        ASSERT_TRUE(handle) << platform::errorText(error);
        ASSERT_EQ(handle->write("secret", 6).value, 6u);
    }
    ASSERT_GT(file.native().size(), static_cast<std::size_t>(MAX_PATH));
    TShredder shredder{testsupport::system()};
    EXPECT_EQ(shredder.DestroyFileOrDir(file, false, true, false), srSuccess) << shredder.LastError();
    EXPECT_FALSE(platform::current().exists(file));
    // The whole deep tree goes too.
    const fs::path top = dir / std::wstring(40, L'd');
    EXPECT_EQ(shredder.DestroyFileOrDir(top, false, true, false), srSuccess) << shredder.LastError();
    EXPECT_FALSE(platform::current().exists(top));
}

TEST(WinShredder, DriveLettersAndClusterSize)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(L"C:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters));
    const std::uint32_t expected = sectorsPerCluster * bytesPerSector;
    testsupport::TempDir dir;
    const fs::path file = writeFile(dir / "one.txt", "1");
    for (const fs::path& path : {fs::path("C:\\"), fs::path("C:"), dir.path(), file}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(TShredder(testsupport::system()).GetClusterSize(path), expected);
    }
    EXPECT_EQ(expected & (expected - 1), 0u) << "not a power of two";

    const auto drives = platform::current().fixedDrives();
    ASSERT_TRUE(drives.ok());
    EXPECT_TRUE(std::any_of(drives.value.begin(), drives.value.end(), [](const platform::Volume& v) {
        return v.mountPoint == fs::path("C:\\") && v.device == "\\\\.\\C:" && v.totalBytes > 0;
    }));

    // A letter that names no drive: no cluster size, no free space, nothing
    // written anywhere.
    const fs::path missing = wintest::missingDrive();
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(TShredder(testsupport::system()).GetClusterSize(missing / ""), 1u);
    TShredder shredder{testsupport::system()};
    EXPECT_EQ(shredder.OverwriteDriveFreeSpace(missing, true), srError);
    EXPECT_EQ(shredder.OverwriteAllFileSlacks(missing, true), srError);
}

TEST(WinShredder, DeleteRenamesCutsRedatesThenDeletes)
{
    testsupport::TempDir dir;
    const fs::path file = writeFile(dir / "Quarterly figures.xlsx", std::string(5000, 'q'));
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    RecordingPlatform recorder;
    testsupport::ScopedPlatform use(recorder);
    TShredder shredder{testsupport::system()};

    EXPECT_EQ(TShredderTestAccess::DeleteFileOrDir(shredder, file), srSuccess) << shredder.LastError();

    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "a renamed copy stayed";
    // At least the random name, the long name and the one-letter name; then
    // the length cut to 0 and the date set back, before the entry goes.
    const auto firstTruncate = std::find(recorder.steps.begin(), recorder.steps.end(), "truncate");
    ASSERT_NE(firstTruncate, recorder.steps.end());
    EXPECT_GE(std::count(recorder.steps.begin(), firstTruncate, "rename"), 3);
    const std::vector<std::string> tail(firstTruncate, recorder.steps.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"truncate", "times", "delete"}));
}

TEST(WinShredder, DeleteKeepsAFolderWithAFileHeldOpen)
{
    testsupport::TempDir dir;
    const fs::path folder = dir / "Old";
    const fs::path held = writeFile(folder / "held.txt", "held");
    TShredder shredder{testsupport::system()};
    {
        wintest::HeldOpenElsewhere other(held);
        ASSERT_TRUE(other.holding());
        EXPECT_EQ(TShredderTestAccess::DeleteFileOrDir(shredder, folder), srError);
    }
    EXPECT_TRUE(fs::exists(folder)) << "the folder keeps its own name";
    EXPECT_EQ(readFile(held), "held");
}

TEST(WinShredder, FilesInHiddenAndSystemSubfoldersAreOverwritten)
{
    testsupport::TempDir dir;
    const fs::path top = dir / "Tree";
    const fs::path hidden = top / "hidden";
    const fs::path system = top / "system" / "deeper";
    const std::string content(3000, 's');
    writeFile(top / "plain.txt", content);
    writeFile(hidden / "in-hidden.txt", content);
    writeFile(system / "in-system.txt", content);
    SetFileAttributesW((hidden / "in-hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW((top / "system").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));

    RecordingPlatform recorder;
    testsupport::ScopedPlatform use(recorder);
    TShredder shredder{testsupport::system()};
    EXPECT_EQ(shredder.DestroyFileOrDir(top, false, true, false), srSuccess) << shredder.LastError();

    EXPECT_FALSE(fs::exists(top));
    for (const wchar_t* name : {L"plain.txt", L"in-hidden.txt", L"in-system.txt"}) {
        SCOPED_TRACE(fs::path(name).string());
        EXPECT_GE(recorder.written[name], content.size()) << "deleted without being overwritten";
    }
}

TEST(WinShredder, SlackKeepsContentTimesAndAttributes)
{
    testsupport::TempDir dir;
    const std::string content(1000, 'c');
    const fs::path file = writeFile(dir / "letter.txt", content);
    wintest::Times old;
    old.creation = wintest::utcTime(2001, 2, 3, 4, 5, 6);
    old.access = wintest::utcTime(2002, 3, 4, 5, 6, 7);
    old.write = wintest::utcTime(2003, 4, 5, 6, 7, 8);
    ASSERT_TRUE(wintest::writeTimes(file, old));
    // What the file system kept of them (Wine on a Linux file system keeps
    // no creation time of its own).
    wintest::Times kept;
    ASSERT_TRUE(wintest::readTimes(file, kept));
    ASSERT_EQ(wintest::ticks(kept.write), wintest::ticks(old.write));
    const DWORD attrs = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), attrs));

    TShredder shredder{testsupport::system()};
    EXPECT_TRUE(shredder.OverwriteFileSlack(file)) << shredder.LastError();

    // The times first: reading the content would set the access time.
    wintest::Times now;
    ASSERT_TRUE(wintest::readTimes(file, now));
    EXPECT_EQ(wintest::ticks(now.creation), wintest::ticks(kept.creation));
    EXPECT_EQ(wintest::ticks(now.access), wintest::ticks(kept.access));
    EXPECT_EQ(wintest::ticks(now.write), wintest::ticks(old.write));
    EXPECT_EQ(attributesOf(file), attrs);
    EXPECT_EQ(readFile(file), content);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WinShredder, SlackOfAFileHeldOpenIsNotTreated)
{
    testsupport::TempDir dir;
    const fs::path file = writeFile(dir / "held.txt", "held");
    TShredder shredder{testsupport::system()};
    {
        wintest::HeldOpenElsewhere other(file);
        ASSERT_TRUE(other.holding());
        EXPECT_FALSE(shredder.OverwriteFileSlack(file));
    }
    EXPECT_EQ(readFile(file), "held");
}

TEST(WinOSVersion, ClassesOfTheVersionsASystemReports)
{
    using V = TOSVersionClass;
    struct Case
    {
        platform::OsVersion version;
        V expected;
    };
    const Case cases[] = {
        {{false, 4, 0, true}, V::ovWindows95},         {{false, 4, 10, true}, V::ovWindows98},
        {{false, 4, 90, true}, V::ovWindowsMe},        {{true, 4, 0, true}, V::ovWindowsNT4},
        {{true, 3, 51, true}, V::ovWindowsNT4},        {{true, 5, 0, true}, V::ovWindows2000},
        {{true, 5, 3, true}, V::ovWindows2000},        {{true, 5, 1, true}, V::ovWindowsXP},
        {{true, 5, 2, true}, V::ovWindowsServer2003},  {{true, 6, 0, true}, V::ovWindowsVista},
        {{true, 6, 0, false}, V::ovWindowsServer2008}, {{true, 6, 1, false}, V::ovWindowsServer2008R2},
        {{true, 6, 1, true}, V::ovWindows7},           {{true, 6, 2, true}, V::ovWindowsVista},
        {{true, 6, 3, false}, V::ovWindowsVista},      {{true, 10, 0, true}, V::ovWindows7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor) +
                     (c.version.ntPlatform ? " NT" : " 9x") + (c.version.workstation ? "" : " server"));
        EXPECT_EQ(OSVersionClass(c.version), c.expected);
    }
}

TEST(WinOSVersion, WhatWineReportsIsClassified)
{
    // Wine gives one program another version through its per-program
    // settings; the helper reports the version it sees and its class as its
    // exit status. (Wine 8 reports "win7" as a 6.1 server and "win2008r2" as
    // a 6.1 workstation, so the class is checked against what it reports.)
    const wchar_t* key = L"Software\\Wine\\AppDefaults\\WinHelper.exe";
    const std::wstring helper = L"\"" + (wintest::programFolder() / "WinHelper.exe").native() + L"\" ";
    struct Case
    {
        const wchar_t* wineVersion;
        unsigned major, minor;
        std::optional<TOSVersionClass> expected; ///< where the numbers alone decide
    };
    using V = TOSVersionClass;
    const Case cases[] = {
        {L"nt40", 4, 0, V::ovWindowsNT4},    {L"win2k", 5, 0, V::ovWindows2000},
        {L"winxp", 5, 1, V::ovWindowsXP},    {L"win2003", 5, 2, V::ovWindowsServer2003},
        {L"vista", 6, 0, V::ovWindowsVista}, {L"win2008", 6, 0, V::ovWindowsServer2008},
        {L"win7", 6, 1, std::nullopt},       {L"win2008r2", 6, 1, std::nullopt},
        {L"win8", 6, 2, V::ovWindowsVista},  {L"win10", 10, 0, V::ovWindows7},
    };
    std::set<int> classes;
    for (const Case& c : cases) {
        SCOPED_TRACE(fs::path(c.wineVersion).string());
        const auto size = static_cast<DWORD>((wcslen(c.wineVersion) + 1) * sizeof(wchar_t));
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Version", REG_SZ, c.wineVersion, size), ERROR_SUCCESS);
        const int raw = wintest::runAndWait(helper + L"version");
        const platform::OsVersion seen{true, static_cast<unsigned>(raw / 1000), static_cast<unsigned>(raw / 10 % 100),
                                       raw % 10 == 1};
        EXPECT_EQ(seen.major, c.major);
        EXPECT_EQ(seen.minor, c.minor);
        const int cls = wintest::runAndWait(helper + L"osversion");
        EXPECT_EQ(cls, static_cast<int>(OSVersionClass(seen)));
        if (c.expected) {
            EXPECT_EQ(cls, static_cast<int>(*c.expected));
        }
        classes.insert(cls);
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
    // Both 6.1 classes appear, whichever way round Wine names them.
    EXPECT_EQ(classes.count(static_cast<int>(V::ovWindows7)), 1u);
    EXPECT_EQ(classes.count(static_cast<int>(V::ovWindowsServer2008R2)), 1u);
    // This program runs as whatever Wine reports by default.
    EXPECT_EQ(GetOSVersion(os()), OSVersionClass(platform::current().osVersion()));
}
