// The folder and file iterators over real temporary trees.

#include "support/ForwardingPlatform.h"
#include "support/TempDir.h"

#include "KVBDirIterator_U.h"
#include "KVBFileIterator_U.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

/// Everything a folder or file iterator hands out, in order.
template <typename Iterator> std::vector<std::string> walk(Iterator& it)
{
    std::vector<std::string> out;
    for (fs::path p = it.Next(); !p.empty(); p = it.Next()) {
        out.push_back(p.string());
        if (out.size() > 1000) {
            break; // a runaway walk fails the test instead of hanging it
        }
    }
    return out;
}

std::set<std::string> asSet(const std::vector<std::string>& v)
{
    return {v.begin(), v.end()};
}

std::size_t indexOf(const std::vector<std::string>& v, const std::string& s)
{
    return static_cast<std::size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

/// The system the program under test runs on (a test may have replaced it).
static platform::Platform& os()
{
    return platform::current();
}

/// root/
///   a.txt  B.log  .hidden  filelink -> a.txt  dirlink -> Sub
///   Sub/  x.txt  Deep/ y.txt
///   .dot/ z.txt
///   Alpha/
class Tree : public ::testing::Test
{
  protected:
    Tree() : root(fs::canonical(tmp.path()) / "root")
    {
        writeFile(root / "a.txt", "a");
        writeFile(root / "B.log", "b");
        writeFile(root / ".hidden", "h");
        writeFile(root / "Sub" / "x.txt", "x");
        writeFile(root / "Sub" / "Deep" / "y.txt", "y");
        writeFile(root / ".dot" / "z.txt", "z");
        fs::create_directory(root / "Alpha");
        fs::create_symlink(root / "a.txt", root / "filelink");
        fs::create_directory_symlink(root / "Sub", root / "dirlink");
    }
    std::string r(const std::string& rel) const { return rel.empty() ? root.string() : (root / rel).string(); }

    TempDir tmp;
    fs::path root;
};

} // namespace

TEST_F(Tree, DirIteratorPreOrderAndPostOrder)
{
    const std::set<std::string> all = {r(""), r("Sub"), r("Sub/Deep"), r(".dot"), r("Alpha")};
    for (bool post : {false, true}) {
        SCOPED_TRACE(post ? "post-order" : "pre-order");
        TKVBDirIterator it(os());
        it.ReverseFormat = post;
        it.setDirectory(root);
        const auto got = walk(it);
        EXPECT_EQ(got.size(), all.size()); // each once, no link entered
        EXPECT_EQ(asSet(got), all);
        if (post) {
            EXPECT_EQ(got.back(), r(""));
            EXPECT_LT(indexOf(got, r("Sub/Deep")), indexOf(got, r("Sub")));
        } else {
            EXPECT_EQ(got.front(), r(""));
            // A folder is followed at once by everything below it.
            EXPECT_EQ(indexOf(got, r("Sub/Deep")), indexOf(got, r("Sub")) + 1);
        }
        EXPECT_TRUE(it.Next().empty()); // and stays at the end
        it.Reset();
        EXPECT_EQ(walk(it), got);
    }
}

TEST_F(Tree, DirIteratorStartFoldersAndMasks)
{
    struct Case
    {
        std::string directory;
        std::string mask;
        bool post;
        std::vector<std::string> expected; // in order
    };
    const std::vector<Case> cases = {
        {r("Alpha"), "*.*", false, {r("Alpha")}},
        {r("Alpha"), "*.*", true, {r("Alpha")}},
        {r("Alpha") + "/", "*.*", false, {r("Alpha")}},
        {r("missing"), "*.*", false, {r("missing")}}, // yielded once, not checked
        {r("dirlink"), "*.*", false, {r("dirlink")}}, // the start is not entered through a link
        {r("Sub") + "/", "*", false, {r("Sub"), r("Sub/Deep")}},
        {r(""), "A*", false, {r(""), r("Alpha")}},
        {r(""), "D*", true, {r("")}}, // Deep is below Sub, which A/D masks skip
        {r("Sub"), "D??p", true, {r("Sub/Deep"), r("Sub")}},
        {"", "*.*", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + " " + c.mask);
        TKVBDirIterator it(os());
        it.ReverseFormat = c.post;
        it.setDirMask(c.mask);
        it.setDirectory(c.directory);
        EXPECT_EQ(walk(it), c.expected);
    }

    TKVBDirIterator fresh(os());
    EXPECT_TRUE(fresh.Next().empty()); // nothing until Directory is set

    TKVBDirIterator top(os()); // the root keeps its single slash, its children get one
    top.setDirectory("/");
    EXPECT_EQ(top.Next(), fs::path("/"));
    const std::string child = top.Next().string();
    ASSERT_GT(child.size(), 1u);
    EXPECT_EQ(child[0], '/');
    EXPECT_NE(child[1], '/');
}

TEST_F(Tree, FileIteratorListsEntriesAndRecurses)
{
    struct Case
    {
        bool recurse;
        bool includeDirs;
        std::string mask;
        std::set<std::string> expected;
    };
    const std::set<std::string> top = {r("a.txt"), r("B.log"), r(".hidden"), r("filelink"), r("dirlink")};
    std::set<std::string> recursive = top;
    recursive.insert({r("Sub/x.txt"), r("Sub/Deep/y.txt"), r(".dot/z.txt")});
    std::set<std::string> withDirs = top;
    withDirs.insert({r("Sub"), r(".dot"), r("Alpha")});
    std::set<std::string> everything = recursive;
    everything.insert({r("Sub"), r(".dot"), r("Alpha"), r("Sub/Deep")});

    const std::vector<Case> cases = {
        {false, false, "*.*", top},
        {true, false, "*.*", recursive},
        {false, true, "*", withDirs},
        {true, true, "*.*", everything},
        {true, false, "*.txt", {r("a.txt"), r("Sub/x.txt"), r("Sub/Deep/y.txt"), r(".dot/z.txt")}},
        {false, false, "?.*", {r("a.txt"), r("B.log")}},
        {true, false, "*.TXT", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask + (c.recurse ? " recursive" : "") + (c.includeDirs ? " with folders" : ""));
        TKVBFileIterator it(os());
        it.RecurseSubDirs = c.recurse;
        it.IncludeDirNames = c.includeDirs;
        it.setFileMask(c.mask);
        it.setDirectory(root);
        const auto got = walk(it);
        EXPECT_EQ(got.size(), c.expected.size()); // nothing twice, nothing through dirlink
        EXPECT_EQ(asSet(got), c.expected);
        EXPECT_TRUE(it.Next().empty());
    }
}

TEST_F(Tree, FileIteratorOrderPrefixesAndCount)
{
    // The start folder's entries come before any subfolder's.
    TKVBFileIterator it(os());
    it.RecurseSubDirs = true;
    it.setDirectory(root);
    const auto got = walk(it);
    ASSERT_EQ(got.size(), 8u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(fs::path(got[i]).parent_path(), root) << got[i];
    }

    // Count walks everything and leaves the iterator at the start.
    EXPECT_EQ(it.Count(), 8);
    EXPECT_EQ(it.Next().string(), got.front());

    // A mask with a folder part sets Directory.
    TKVBFileIterator masked(os());
    masked.setFileMask(r("Sub") + "/*.txt");
    EXPECT_EQ(masked.Directory(), fs::path(r("Sub") + "/"));
    EXPECT_EQ(masked.FileMask(), "*.txt");
    EXPECT_EQ(walk(masked), std::vector<std::string>{r("Sub/x.txt")});

    // Sorted: case-insensitive, also when switched on after reading.
    TKVBFileIterator sorted(os());
    sorted.setDirectory(root);
    sorted.setSorted(true);
    EXPECT_EQ(walk(sorted),
              (std::vector<std::string>{r(".hidden"), r("a.txt"), r("B.log"), r("dirlink"), r("filelink")}));

    // OmitStartDirPrefix, with an absolute start, one with a slash, and ".".
    const fs::path old = fs::current_path();
    fs::current_path(root);
    for (const std::string& start : {root.string(), root.string() + "/", std::string(".")}) {
        SCOPED_TRACE(start);
        TKVBFileIterator rel(os());
        rel.RecurseSubDirs = true;
        rel.OmitStartDirPrefix = true;
        rel.setDirectory(start);
        EXPECT_EQ(asSet(walk(rel)), (std::set<std::string>{"a.txt", "B.log", ".hidden", "filelink", "dirlink",
                                                           "Sub/x.txt", "Sub/Deep/y.txt", ".dot/z.txt"}));
    }
    fs::current_path(old);

    // An empty Directory yields only the end, as does a fresh iterator before Reset.
    TKVBFileIterator empty(os());
    EXPECT_TRUE(empty.Next().empty());
    empty.RecurseSubDirs = true;
    empty.setDirectory("");
    EXPECT_TRUE(empty.Next().empty());
    EXPECT_EQ(empty.Count(), 0);
}

TEST_F(Tree, AnUnreadableFolderIsSkippedAndTheWalkGoesOn)
{
    struct FailSub : testsupport::ForwardingPlatform
    {
        fs::path bad;
        platform::SysResult<std::vector<platform::DirEntry>> listDirectory(const platform::Path& folder) override
        {
            if (fs::path(folder.string() + "/").lexically_normal() == fs::path(bad.string() + "/")) {
                return {{}, platform::errAccessDenied()};
            }
            return ForwardingPlatform::listDirectory(folder);
        }
    } failing;
    failing.bad = root / "Sub";
    testsupport::ScopedPlatform use(failing);

    TKVBFileIterator files(os());
    files.RecurseSubDirs = true;
    files.setDirectory(root);
    EXPECT_EQ(asSet(walk(files)), (std::set<std::string>{r("a.txt"), r("B.log"), r(".hidden"), r("filelink"),
                                                         r("dirlink"), r(".dot/z.txt")}));

    TKVBDirIterator dirs(os());
    dirs.ReverseFormat = true;
    dirs.setDirectory(root);
    EXPECT_EQ(asSet(walk(dirs)), (std::set<std::string>{r(""), r("Sub"), r(".dot"), r("Alpha")}));
}
