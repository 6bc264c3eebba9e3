// The folder and file iterators on Windows trees: drive-letter paths with
// "\" separators, masks, and hidden and system subfolders, which are walked
// like any other (their files must be overwritten too).

#include "support/KVBDirIterator_U.h"
#include "support/KVBFileIterator_U.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::writeFile;

/// The system the program under test runs on (a test may have replaced it).
static platform::Platform& os()
{
    return platform::current();
}

namespace
{

template <typename Iterator> std::vector<std::wstring> walk(Iterator& it)
{
    std::vector<std::wstring> out;
    for (fs::path p = it.Next(); !p.empty(); p = it.Next()) {
        out.push_back(p.wstring());
    }
    return out;
}

struct WinTree : ::testing::Test
{
    void SetUp() override
    {
        writeFile(root / "a.txt", "a");
        writeFile(root / "Hidden" / "h.doc", "h");
        writeFile(root / "System" / "Inner" / "s.txt", "s");
        ASSERT_TRUE(SetFileAttributesW((root / "Hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(SetFileAttributesW((root / "System").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(SetFileAttributesW((root / "Hidden" / "h.doc").c_str(), FILE_ATTRIBUTE_HIDDEN));
    }
    testsupport::TempDir dir;
    fs::path root = dir / "Root";
    std::wstring r = root.wstring();
};

} // namespace

TEST_F(WinTree, FilesOfHiddenAndSystemSubfoldersAreWalked)
{
    TKVBFileIterator it(os());
    it.setDirectory(root);
    it.RecurseSubDirs = true;
    const auto files = walk(it);
    EXPECT_EQ(std::set<std::wstring>(files.begin(), files.end()),
              (std::set<std::wstring>{r + L"\\a.txt", r + L"\\Hidden\\h.doc", r + L"\\System\\Inner\\s.txt"}));
    EXPECT_EQ(files.front(), r + L"\\a.txt") << "the folder's own files come first";

    it.OmitStartDirPrefix = true;
    it.setFileMask("*.doc");
    EXPECT_EQ(walk(it), (std::vector<std::wstring>{L"Hidden\\h.doc"}));
    // A mask with a folder part, in Windows form.
    it.OmitStartDirPrefix = false;
    it.setFileMask((root / "Hidden").string() + "\\*.doc");
    EXPECT_EQ(walk(it), (std::vector<std::wstring>{r + L"\\Hidden\\h.doc"}));
}

TEST_F(WinTree, FoldersComeDeepestFirstHiddenOnesIncluded)
{
    TKVBDirIterator it(os());
    it.setDirectory(root / "");
    it.ReverseFormat = true;
    const auto folders = walk(it);
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders.back(), r) << "the start folder last, without its trailing separator";
    const std::set<std::wstring> expected{r + L"\\Hidden", r + L"\\System\\Inner", r + L"\\System", r};
    EXPECT_EQ(std::set<std::wstring>(folders.begin(), folders.end()), expected);
    const auto at = [&](const std::wstring& f) { return std::find(folders.begin(), folders.end(), f); };
    EXPECT_LT(at(r + L"\\System\\Inner"), at(r + L"\\System"));

    // A drive's root keeps its separator.
    TKVBDirIterator drive(os());
    drive.setDirectory("C:\\");
    drive.ReverseFormat = false;
    EXPECT_FALSE(drive.Next().empty());
}
