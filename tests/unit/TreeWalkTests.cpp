// The one walk every folder run uses: what it hands to its visitor, in which
// order, and what it leaves alone (links, special files, other mounts, a
// bind mount leading back up).

#include "engine/TreeWalk.h"

#include "support/LoopImage.h"
#include "support/TempDir.h"

#include "support/platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using engine::EntryRule;
using engine::TreeWalk;
using testsupport::TempDir;

namespace
{

/// Writes down every call, with paths relative to the walk's top.
class Recorder : public TreeWalk::Visitor
{
  public:
    explicit Recorder(fs::path top) : m_top(std::move(top)) {}

    // Every callback except entry and leaveFolder returns note's result, which is always true, so
    // these never ask the walk to stop.
    bool enterFolder(platform::Folder&, const platform::ItemInfo&, const fs::path& display) override
    {
        return note("enter " + rel(display));
    }
    // Overwrite marks a regular file handed over with its contents; any other rule is recorded as
    // "name", which the tests expect for links, FIFOs and directory symlinks.
    bool entry(platform::Folder&, const fs::path&, const fs::path& display, const platform::ItemInfo&,
               EntryRule rule) override
    {
        note((rule == EntryRule::Overwrite ? "file " : "name ") + rel(display));
        // Returning false here is the only way this visitor stops a walk: it happens once the
        // relative path equals stopAt, and an empty stopAt never matches a file.
        return rel(display) != stopAt;
    }
    bool filesDone(platform::Folder&, const fs::path& display) override { return note("files-done " + rel(display)); }
    bool leftAlone(const fs::path& display, const std::string& why) override
    {
        // A reason containing "leads back" gets the " (loop)" suffix, which is how the tests tell
        // a bind mount back to an ancestor from an ordinary other mount.
        return note("alone " + rel(display) + (why.find("leads back") != std::string::npos ? " (loop)" : ""));
    }
    bool unreadable(const fs::path& display, const std::string&) override { return note("unreadable " + rel(display)); }
    bool folderDone(platform::Folder&, const fs::path&, const fs::path& display) override
    {
        return note("done " + rel(display));
    }
    // The stopped flag is recorded so a test can check that every folder still open is left after
    // a stop.
    void leaveFolder(platform::Folder&, const platform::ItemInfo&, const fs::path& display, bool stopped) override
    {
        note("leave " + rel(display) + (stopped ? " (stopped)" : ""));
    }

    std::vector<std::string> events;
    std::string stopAt;

  private:
    bool note(std::string event)
    {
        events.push_back(std::move(event));
        return true;
    }
    // The top itself maps to "."; anything below it is relative, so top/sub/b.txt becomes
    // "sub/b.txt".
    std::string rel(const fs::path& p) const { return p == m_top ? "." : p.lexically_relative(m_top).string(); }
    fs::path m_top;
};

// If the top cannot be opened, the failure is reported through EXPECT_TRUE and an empty event list
// comes back, so the caller's comparison fails instead of crashing.
std::vector<std::string> walk(const fs::path& top, bool crossMounts, const std::string& stopAt = {})
{
    platform::SysError error = 0;
    std::unique_ptr<platform::Folder> folder = platform::current().openFolder(top, error);
    EXPECT_TRUE(folder) << platform::errorText(error);
    Recorder recorder(top);
    recorder.stopAt = stopAt;
    if (folder) {
        TreeWalk(crossMounts).walk(*folder, top, recorder);
    }
    return recorder.events;
}

/// The events of one folder's own entries are in listing order, which the
/// file system chooses: sorted, between the events that bound them.
std::vector<std::string> sortedEntries(std::vector<std::string> events)
{
    // Each pass finds the next run of consecutive "file", "name" or "alone" events and sorts only
    // that run, leaving the bounding events in place. For example, "enter .", "name link", "file
    // a.txt", "files-done ." becomes "enter .", "file a.txt", "name link", "files-done .". Once
    // begin reaches the end, both searches return end, the sort is empty and the loop exits.
    auto begin = events.begin();
    while (begin != events.end()) {
        begin = std::find_if(begin, events.end(), [](const std::string& e) {
            return e.rfind("file ", 0) == 0 || e.rfind("name ", 0) == 0 || e.rfind("alone ", 0) == 0;
        });
        auto end = std::find_if(begin, events.end(), [](const std::string& e) {
            return e.rfind("file ", 0) != 0 && e.rfind("name ", 0) != 0 && e.rfind("alone ", 0) != 0;
        });
        std::sort(begin, end);
        begin = end;
    }
    return events;
}

// Bind mounts source at a path for the object's lifetime and unmounts it lazily in the destructor,
// but only if the mount succeeded.
class Bind
{
  public:
    Bind(const fs::path& source, fs::path at) : m_at(std::move(at))
    {
        m_ok = testsupport::runCommand({"mount", "--bind", source.string(), m_at.string()}).ok();
    }
    ~Bind()
    {
        if (m_ok) {
            testsupport::runCommand({"umount", "-l", m_at.string()});
        }
    }
    bool ok() const { return m_ok; }

  private:
    fs::path m_at;
    bool m_ok = false;
};

} // namespace

TEST(TreeWalk, FilesBeforeSubfoldersLinksAndSpecialFilesByNameOnly)
{
    TempDir dir;
    const fs::path top = dir / "top";
    testsupport::writeFile(top / "a.txt", "a");
    testsupport::writeFile(top / "sub" / "b.txt", "b");
    testsupport::writeFile(top / "sub" / "deeper" / "c.txt", "c");
    fs::create_symlink("/etc/passwd", top / "link");
    fs::create_directory_symlink(top / "sub", top / "dirlink");
    ASSERT_EQ(::mkfifo((top / "fifo").c_str(), 0600), 0);

    // The expected order shows each folder's own entries before its subfolders, "leave" before
    // "done" for every folder, and the top getting no "done" of its own.
    EXPECT_EQ(sortedEntries(walk(top, false)),
              (std::vector<std::string>{"enter .", "file a.txt", "name dirlink", "name fifo", "name link",
                                        "files-done .", "enter sub", "file sub/b.txt", "files-done sub",
                                        "enter sub/deeper", "file sub/deeper/c.txt", "files-done sub/deeper",
                                        "leave sub/deeper", "done sub/deeper", "leave sub", "done sub", "leave ."}));
}

TEST(TreeWalk, AStopLeavesEveryOpenFolder)
{
    TempDir dir;
    const fs::path top = dir / "top";
    testsupport::writeFile(top / "sub" / "deeper" / "c.txt", "c");
    testsupport::writeFile(top / "sub" / "deeper" / "d.txt", "d");
    // The listing order is up to the file system, so d.txt may or may not be seen before the stop;
    // only the trailing leave events and the absence of "done" are checked.
    const std::vector<std::string> events = walk(top, false, "sub/deeper/c.txt");
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"leave sub/deeper (stopped)", "leave sub (stopped)", "leave . (stopped)"}));
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("done ", 0) == 0; }), 0)
        << "no folder counts as done after a stop";
}

TEST(TreeWalk, OtherMountsAndLoopsAreLeftAlone)
{
    // Creating and removing bind mounts needs root, so the test is skipped for other users.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "bind mounts need root";
    }
    TempDir dir;
    const fs::path top = dir / "top";
    testsupport::writeFile(dir / "outside" / "o.txt", "o");
    testsupport::writeFile(top / "own.txt", "own");
    testsupport::writeFile(top / "mfile", "");
    fs::create_directories(top / "mdir");
    fs::create_directories(top / "sub" / "up");
    Bind file(dir / "outside" / "o.txt", top / "mfile");
    Bind folder(dir / "outside", top / "mdir");
    // Binding top under its own sub/up makes a folder that leads back up to the walk's top.
    Bind loop(top, top / "sub" / "up");
    ASSERT_TRUE(file.ok() && folder.ok() && loop.ok());

    // Staying on the mount: neither a mounted file nor a mounted folder
    // (of the very same file system) is handed on.
    const std::vector<std::string> staying = sortedEntries(walk(top, false));
    // mdir and mfile sit on the same file system as top, yet both are left alone because they are
    // bind mounts.
    EXPECT_EQ(staying, (std::vector<std::string>{"enter .", "alone mdir", "alone mfile", "file own.txt", "files-done .",
                                                 "enter sub", "alone sub/up", "files-done sub", "leave sub", "done sub",
                                                 "leave ."}));

    // Crossing mounts: the mounted folder is entered, the mounted file still
    // is not, and the bind mount leading back up is not followed round.
    const std::vector<std::string> crossing = sortedEntries(walk(top, true));
    EXPECT_NE(std::find(crossing.begin(), crossing.end(), "file mdir/o.txt"), crossing.end());
    EXPECT_NE(std::find(crossing.begin(), crossing.end(), "alone mfile"), crossing.end());
    EXPECT_NE(std::find(crossing.begin(), crossing.end(), "alone sub/up (loop)"), crossing.end());
    // own.txt appearing exactly once shows that the walk did not go back round through sub/up into
    // top.
    EXPECT_EQ(std::count(crossing.begin(), crossing.end(), "file own.txt"), 1);
}
