// The session between the engine and the front ends: the queue, its run on
// real temporary files (faults through the platform seam), the drive-wipe
// plan's metadata choice, and the words both front ends show. No window.

#include "session/Session.h"
#include "session/Words.h"
#include "tests/support/ForwardingPlatform.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using session::ItemKind;
using session::ItemState;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

// Refuses to open the files of the given names for overwriting, as a file
// the caller has no right to would be refused: they stay on disk.
struct RefusingPlatform : testsupport::ForwardingPlatform
{
    // Compared with path.filename() in openForOverwrite, so a name listed here is refused in
    // whatever folder it lies.
    std::set<fs::path> refused;
    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        if (refused.count(path.filename()) != 0) {
            // The refusal looks like missing rights: no handle, errAccessDenied, and the file left
            // untouched.
            error = platform::errAccessDenied();
            return nullptr;
        }
        // Every other name goes to the forwarded platform unchanged.
        return ForwardingPlatform::openForOverwrite(path, mode, error);
    }
};

// Gives the word the change log records for each state; "?" comes back only for a value none of
// the cases names.
std::string stateName(ItemState state)
{
    switch (state) {
    case ItemState::Queued:
        return "queued";
    case ItemState::Running:
        return "running";
    case ItemState::Destroyed:
        return "destroyed";
    case ItemState::Kept:
        return "kept";
    case ItemState::Gone:
        return "gone";
    }
    return "?";
}

class SessionRun : public ::testing::Test
{
  protected:
    // The hooks record what a run reports, state changes and offers of more rights, in the members
    // below. They answer from elevated and restart, which the tests set before a run.
    SessionRun()
    {
        hooks.silent = [] { return true; };
        // Each change becomes "name state", for example "a.txt running".
        hooks.itemChanged = [this](const session::QueueItem& item) {
            changes.push_back(item.path.filename().string() + " " + stateName(item.state));
        };
        hooks.isElevated = [this] { return elevated; };
        // Records the offered path. Returning true accepts the offer, which ends the run with
        // stoppedForRestart.
        hooks.restartElevated = [this](const session::ItemOutcome& outcome) {
            offers.push_back(outcome.item.path);
            return restart;
        };
    }

    // Declared first, so it is destroyed last: the temporary folder outlives the shredder and the
    // session that work in it.
    TempDir dir;
    TShredder shredder{testsupport::system()};
    session::Session session{platform::current()};
    session::ShredRunHooks hooks;
    std::vector<std::string> changes;
    std::vector<fs::path> offers;
    bool elevated = false;
    bool restart = false;
};

} // namespace

// --- the queue -------------------------------------------------------------------

TEST(ShredQueue, AddItemQueuesWhatTheNameLeadsToAndRefusesNothingThere)
{
    // Each name is queued by what it leads to. A link to a folder queues a Folder, a link to a
    // file or a dangling link queues a File, and a name with nothing behind it is refused.
    TempDir dir;
    const fs::path file = writeFile(dir / "file.bin", std::string(1023, 'x'));
    const fs::path folder = dir / "folder";
    fs::create_directories(folder);
    fs::create_directory_symlink(folder, dir / "toFolder");
    fs::create_symlink(file, dir / "toFile");
    fs::create_symlink(dir / "missing", dir / "dangling");
    const struct
    {
        fs::path path;
        std::optional<ItemKind> kind;
    } cases[] = {
        {file, ItemKind::File},           {folder, ItemKind::Folder},         {dir / "toFolder", ItemKind::Folder},
        {dir / "toFile", ItemKind::File}, {dir / "dangling", ItemKind::File}, {dir / "missing", std::nullopt},
    };
    session::ShredQueue queue;
    for (const auto& c : cases) {
        const auto item = queue.addItem(c.path);
        ASSERT_EQ(item.has_value(), c.kind.has_value()) << c.path;
        if (item) {
            EXPECT_EQ(item->kind, *c.kind) << c.path;
            EXPECT_EQ(item->path, c.path);
            EXPECT_EQ(item->state, ItemState::Queued);
        }
    }
    // Five items, because the missing name was not queued.
    EXPECT_EQ(queue.items().size(), 5u);
    // What the list shows beside the name: a file's size and the write time.
    EXPECT_EQ(queue.items()[0].size, std::optional<std::uint64_t>(1023));
    EXPECT_TRUE(queue.items()[0].modified.has_value());
    EXPECT_FALSE(queue.items()[1].size.has_value());
    EXPECT_FALSE(queue.items()[4].size.has_value()); // nothing to open behind the link
    EXPECT_FALSE(queue.items()[4].modified.has_value());
}

TEST(ShredQueue, RunOrderIsFilesThenFoldersAndEachItemIsQueuedOnce)
{
    session::ShredQueue queue;
    const auto folderA = queue.addFolder("/q/folderA");
    const auto one = queue.addFile("/q/one");
    queue.addFolder("/q/folderB");
    const auto two = queue.addFile("/q/two");
    ASSERT_TRUE(folderA && one && two);
    // The same item again, however it is spelt, is not queued twice.
    for (const char* again : {"/q/one", "/q/./one", "/q//one", "/q/folderA/../one"}) {
        EXPECT_FALSE(queue.addFile(again).has_value()) << again;
    }
    EXPECT_FALSE(queue.addFolder("/q/folderA/").has_value());
    const auto oneAsFolder = queue.addFolder("/q/one"); // a folder of that name is another item
    ASSERT_TRUE(oneAsFolder.has_value());

    // Files come first in the order added, then folders in the order added, so the folder /q/one
    // comes last.
    EXPECT_EQ(queue.runOrder(), (std::vector<fs::path>{"/q/one", "/q/two", "/q/folderA", "/q/folderB", "/q/one"}));
    EXPECT_EQ(queue.files(), (std::vector<fs::path>{"/q/one", "/q/two"}));
    // remove reports true the first time and false for an id that is no longer there.
    EXPECT_TRUE(queue.remove(two->id));
    EXPECT_FALSE(queue.remove(two->id));
    // With two removed, one leads and folderA follows: files still go first.
    EXPECT_EQ(queue.runOrderIds().front(), one->id);
    EXPECT_EQ(queue.runOrderIds()[1], folderA->id);
    // Ids are never given twice, not even after a removal.
    EXPECT_GT(queue.addFile("/q/three")->id, oneAsFolder->id);

    // Clear drops everything but an item a run works on.
    queue.find(one->id)->state = ItemState::Running;
    EXPECT_EQ(queue.clear().size(), 4u);
    ASSERT_EQ(queue.items().size(), 1u);
    EXPECT_EQ(queue.items().front().id, one->id);
}

TEST(ShredQueue, EveryItemIsQueuedByItsAbsolutePath)
{
    const fs::path here = fs::current_path();
    // absoluteItemPath puts the working folder in front of a relative name and drops "." parts,
    // but keeps ".." as it stands; "data/." ends in an empty name.
    const struct
    {
        fs::path given;
        fs::path queued;
    } cases[] = {
        {"data/x", here / "data" / "x"},   {"./data/./x", here / "data" / "x"},
        {"data/..", here / "data" / ".."}, // a link "data" decides where ".." leads
        {"data/.", here / "data" / ""},    {"/abs/y", "/abs/y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session::ShredQueue::absoluteItemPath(c.given), c.queued) << c.given;
    }
    session::ShredQueue queue;
    EXPECT_EQ(queue.addFile("rel/file")->path, here / "rel" / "file");
    // The absolute spelling of the same path counts as a duplicate.
    EXPECT_FALSE(queue.addFile(here / "rel" / "file").has_value());
    // As given means as given: the command line's names stay as typed.
    EXPECT_EQ(queue.addAsGiven("rel/other").path, fs::path("rel/other"));
}

// --- the run --------------------------------------------------------------------------

TEST_F(SessionRun, FilesGoBeforeFoldersAndWhatIsGoneLeavesTheQueue)
{
    const fs::path folder = dir / "folder";
    writeFile(folder / "inner.txt", "inner data");
    const fs::path a = writeFile(dir / "a.txt", "aaaa");
    const fs::path b = writeFile(dir / "b.txt", std::string(3000, 'b'));
    // The folder is added first, yet its file is overwritten after both loose files.
    session.queue.addFolder(folder);
    session.queue.addFile(a);
    session.queue.addFile(b);
    std::vector<fs::path> order;
    // Records the file name each time an overwrite pass starts.
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const fs::path& item, std::int32_t, std::int32_t) {
        order.push_back(item.filename());
    };

    const session::ShredRunReport report = session.runQueue(shredder, hooks);

    EXPECT_EQ(order, (std::vector<fs::path>{"a.txt", "b.txt", "inner.txt"}));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(report.refused);
    // Three items taken, two files and the folder; inner.txt is part of the folder and not an item
    // of its own.
    EXPECT_EQ(report.itemsTaken(), 3u);
    EXPECT_EQ(report.filesDestroyed, 2);
    EXPECT_EQ(report.foldersDestroyed, 1);
    EXPECT_TRUE(report.reported.empty());
    EXPECT_TRUE(session.queue.empty());
    // Each item is reported running and then destroyed, and the folder is reported as itself, not
    // through its file.
    EXPECT_EQ(changes, (std::vector<std::string>{"a.txt running", "a.txt destroyed", "b.txt running", "b.txt destroyed",
                                                 "folder running", "folder destroyed"}));
    EXPECT_FALSE(session.running());
}

TEST_F(SessionRun, KeptItemsStayQueuedWithTheirReasonAndOnlyThoseOnDiskOfferMoreRights)
{
    RefusingPlatform refusing;
    refusing.refused = {"locked.txt", "deep.txt"};
    // The refusing platform is in place for the rest of the test.
    testsupport::ScopedPlatform use(refusing);
    const fs::path vanished = writeFile(dir / "vanished.txt", "v");
    const fs::path locked = writeFile(dir / "locked.txt", "locked data");
    const fs::path fine = writeFile(dir / "fine.txt", "f");
    const fs::path folder = dir / "folder";
    writeFile(folder / "deep.txt", "deep data");
    session.queue.addFolder(folder);
    session.queue.addFile(vanished);
    session.queue.addFile(locked);
    session.queue.addFile(fine);
    // Removed after it was queued, so its turn finds nothing.
    fs::remove(vanished);

    const session::ShredRunReport report = session.runQueue(shredder, hooks);

    EXPECT_FALSE(fs::exists(fine));
    EXPECT_EQ(testsupport::readFile(locked), "locked data");
    EXPECT_EQ(testsupport::readFile(folder / "deep.txt"), "deep data");
    EXPECT_EQ(report.filesDestroyed, 1);
    EXPECT_EQ(report.foldersDestroyed, 0);
    // vanished, locked and the folder are reported in run order, files before the folder; fine.txt
    // was destroyed and is not among them.
    ASSERT_EQ(report.reported.size(), 3u);
    const fs::path keptPaths[] = {vanished, locked, folder};
    const bool onDisk[] = {false, true, true};
    for (std::size_t i = 0; i < report.reported.size(); ++i) {
        const session::ItemOutcome& kept = report.reported[i];
        EXPECT_EQ(kept.item.path, keptPaths[i]);
        // Kept if it is still on disk, Gone otherwise.
        EXPECT_EQ(kept.item.state, onDisk[i] ? ItemState::Kept : ItemState::Gone);
        EXPECT_EQ(kept.fate, onDisk[i] ? session::ItemFate::Kept : session::ItemFate::Vanished);
        EXPECT_NE(kept.result, srSuccess);
        EXPECT_EQ(kept.stillExists, onDisk[i]) << kept.item.path;
        EXPECT_FALSE(kept.item.reason.empty()) << kept.item.path;
    }
    EXPECT_NE(report.reported[1].item.reason.find("denied"), std::string::npos) << report.reported[1].item.reason;
    // The folder's reason names the file inside it that was refused.
    EXPECT_NE(report.reported[2].item.reason.find("deep.txt"), std::string::npos) << report.reported[2].item.reason;
    // The queue keeps those on disk, in their order, with the same state and
    // reason; the vanished one left it.
    EXPECT_EQ(session.queue.runOrder(), (std::vector<fs::path>{locked, folder}));
    // items() keeps the order added, with the folder first, while runOrder puts the file first;
    // the folder keeps its reason from the report.
    EXPECT_EQ(session.queue.items().front().reason, report.reported[2].item.reason);
    // Declined offers: the run went on to the end.
    EXPECT_EQ(offers, (std::vector<fs::path>{locked, folder}));
    EXPECT_FALSE(report.stoppedForRestart);
}

TEST_F(SessionRun, MoreRightsAreOfferedOnlyWhenTheyMightHelpAndARestartEndsTheRun)
{
    RefusingPlatform refusing;
    refusing.refused = {"locked.txt"};
    testsupport::ScopedPlatform use(refusing);
    const fs::path locked = writeFile(dir / "locked.txt", "l");
    const fs::path later = writeFile(dir / "later.txt", "later");

    // Already elevated: nothing to offer.
    elevated = true;
    session.queue.addFile(locked);
    session.runQueue(shredder, hooks);
    EXPECT_TRUE(offers.empty());

    // Cancelled by the person: nothing to offer either.
    elevated = false;
    // Every cancel check answers yes and no name is refused, so the item stops for the cancel
    // alone and no offer is made.
    shredder.OnCheckForUserCancel = [](TShredder&, bool& cancel) { cancel = true; };
    refusing.refused.clear();
    session.runQueue(shredder, hooks);
    EXPECT_TRUE(offers.empty());
    EXPECT_TRUE(fs::exists(locked));
    // Cleared so the next run is not cancelled.
    shredder.OnCheckForUserCancel = nullptr;

    // Accepted and restarted: the items after it do not run.
    refusing.refused = {"locked.txt"};
    session.queue.addFile(later);
    restart = true;
    const session::ShredRunReport report = session.runQueue(shredder, hooks);
    EXPECT_EQ(offers, std::vector<fs::path>{locked});
    EXPECT_TRUE(report.stoppedForRestart);
    EXPECT_EQ(testsupport::readFile(later), "later");
    // Both stay queued; later.txt is untouched and still Queued.
    EXPECT_EQ(session.queue.runOrder(), (std::vector<fs::path>{locked, later}));
    EXPECT_EQ(session.queue.items().back().state, ItemState::Queued);
}

TEST_F(SessionRun, ItemsAddedDuringARunWaitAndASecondRunIsRefused)
{
    const fs::path first = writeFile(dir / "first.txt", std::string(5000, 'f'));
    const fs::path late = writeFile(dir / "late.txt", "late");
    session.queue.addFile(first);
    session::ShredRunReport nested;
    bool once = false;
    // Acts only at the first pass start of the run.
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const fs::path&, std::int32_t, std::int32_t) {
        if (!once) {
            once = true;
            EXPECT_TRUE(session.running());
            // A run requested while another is going returns at once with refused set.
            nested = session.runQueue(shredder, hooks);
            // Added mid-run, so this run does not take it; it waits for the next one.
            session.queue.addFile(late);
        }
    };

    const session::ShredRunReport report = session.runQueue(shredder, hooks);

    EXPECT_TRUE(nested.refused);
    EXPECT_FALSE(report.refused);
    EXPECT_EQ(report.filesDestroyed, 1);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(late));
    EXPECT_EQ(session.queue.runOrder(), std::vector<fs::path>{late});
    EXPECT_FALSE(session.running());
    // Items added while the front end is told of a state change wait too,
    // however far the queue grows (each once: the second item's start adds
    // the same folders again).
    for (int i = 0; i < 100; ++i) {
        // Real folders, so each addFolder below can queue them.
        fs::create_directories(dir / "never" / std::to_string(i));
    }
    const fs::path second = writeFile(dir / "second.txt", "second");
    session.queue.addFile(second);
    shredder.OnStartingFileOverwritePass = nullptr;
    hooks.itemChanged = [&](const session::QueueItem& item) {
        // Runs at each item's change to Running. The second item's additions all repeat the
        // first's, so 100 folders end up queued and none of them run.
        if (item.state == ItemState::Running) {
            for (int i = 0; i < 100; ++i) {
                session.queue.addFolder(dir / "never" / std::to_string(i));
            }
        }
    };
    const session::ShredRunReport grown = session.runQueue(shredder, hooks);
    // late.txt and second.txt; the folders added during the run wait.
    EXPECT_EQ(grown.itemsTaken(), 2u);
    EXPECT_EQ(grown.filesDestroyed, 2);
    EXPECT_TRUE(grown.reported.empty());
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(session.queue.items().size(), 100u);
    hooks.itemChanged = nullptr;
    // Emptied, so the last part starts from a single item.
    session.queue = {};
    // A drive wipe waits for the shredding run as well.
    session.queue.addFile(writeFile(dir / "third.txt", "third"));
    session::DriveWipePlan plan;
    session::DriveWipeReport wipe;
    // The wipe is requested from inside a shredding run and must be refused.
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const fs::path&, std::int32_t, std::int32_t) {
        wipe = session.runDriveWipe(shredder, plan);
    };
    session.runQueue(shredder, hooks);
    EXPECT_TRUE(wipe.refused);
}

TEST_F(SessionRun, EachItemLeavesTheQueueOrStaysAsItsFateSays)
{
    RefusingPlatform refusing;
    refusing.refused = {"locked.txt"};
    testsupport::ScopedPlatform use(refusing);
    shredder.IntMethod = smUSDOD_E; // three passes
    const fs::path cancelled = writeFile(dir / "cancelled.txt", std::string(5000, 'c'));
    const fs::path locked = writeFile(dir / "locked.txt", "old");
    const fs::path gone = dir / "gone.txt";
    session.queue.addFile(cancelled);
    session.queue.addFile(locked);
    session.queue.addFile(writeFile(gone, "g"));
    // Queued and then removed, so its turn finds nothing.
    fs::remove(gone);
    // The cancel comes in the second pass: one whole pass was written.
    bool cancel = false;
    // True only from the second pass of cancelled.txt onward; the cancel check below passes it on.
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const fs::path& item, std::int32_t pass, std::int32_t) {
        cancel = item.filename() == "cancelled.txt" && pass == 2;
    };
    shredder.OnCheckForUserCancel = [&](TShredder&, bool& stop) { stop = cancel; };
    // A later item whose name disappears while the run goes on leaves the
    // queue too, though the run did not take it.
    hooks.itemChanged = [&](const session::QueueItem& item) {
        if (item.state == ItemState::Running && item.path == locked) {
            // "grown while queued" is 18 bytes, the size the list must show for locked.txt after
            // the run.
            writeFile(locked, "grown while queued"); // the list shows the new size afterwards
            // This name is never created on disk.
            session.queue.addFile(dir / "removed meanwhile.txt");
        }
    };

    const session::ShredRunReport report = session.runQueue(shredder, hooks);

    EXPECT_FALSE(fs::exists(cancelled));
    EXPECT_EQ(report.filesDestroyed, 1); // the cancelled one: its whole pass counts
    ASSERT_EQ(report.reported.size(), 3u);
    // Reported in run order: cancelled.txt, then locked.txt, then gone.txt.
    EXPECT_EQ(report.reported[0].fate, session::ItemFate::DestroyedBeforeCancel);
    EXPECT_EQ(report.reported[0].item.state, ItemState::Destroyed);
    EXPECT_EQ(report.reported[1].fate, session::ItemFate::Kept);
    EXPECT_EQ(report.reported[2].fate, session::ItemFate::Vanished);
    EXPECT_EQ(report.verdict(), session::RunVerdict::Cancelled);
    // Only locked.txt stays: the destroyed item, the vanished one and the name added mid-run have
    // all left the queue.
    ASSERT_EQ(session.queue.items().size(), 1u);
    const session::QueueItem& stays = session.queue.items().front();
    EXPECT_EQ(stays.path, locked);
    EXPECT_EQ(stays.state, ItemState::Kept);
    EXPECT_EQ(stays.size, std::optional<std::uint64_t>(18));
    EXPECT_EQ(stays.reason, report.reported[1].item.reason);
}

namespace
{

/// A run in the order added under one stop rule, over the items
/// queueStopRuleItems queues: locked.txt is refused, cancel.txt cancelled.
struct StopRuleCase
{
    const char* name;
    session::ShredRunSettings::Stop stop;
    const char* stopDuring; ///< a stop is requested while this item runs
    // The names in the order itemEnded reported them.
    std::vector<std::string> ended;
    std::vector<std::string> left; ///< what is still on disk afterwards
    session::RunVerdict verdict;
    bool offered; ///< more rights were offered for locked.txt
};

using Stop = session::ShredRunSettings::Stop;
// In the order added the run goes one.txt, folder, locked.txt (refused), cancel.txt (cancelled),
// last.txt. Never runs all five, and AfterCancel ends after cancel.txt. AfterFirstKept ends after
// locked.txt, which then gets no offer because it ends the run. A stop requested while folder runs
// ends the run after folder.
const StopRuleCase kStopRuleCases[] = {
    {"never",
     Stop::Never,
     "",
     {"one.txt", "folder", "locked.txt", "cancel.txt", "last.txt"},
     {"cancel.txt", "locked.txt"},
     session::RunVerdict::Cancelled,
     true},
    {"cancel",
     Stop::AfterCancel,
     "",
     {"one.txt", "folder", "locked.txt", "cancel.txt"},
     {"cancel.txt", "last.txt", "locked.txt"},
     session::RunVerdict::Cancelled,
     true},
    {"kept",
     Stop::AfterFirstKept,
     "",
     {"one.txt", "folder", "locked.txt"},
     {"cancel.txt", "last.txt", "locked.txt"},
     session::RunVerdict::Failed,
     false},
    {"request",
     Stop::Never,
     "folder",
     {"one.txt", "folder"},
     {"cancel.txt", "last.txt", "locked.txt"},
     session::RunVerdict::Cancelled,
     false},
};

/// Queues one.txt, folder (holding a file), locked.txt, cancel.txt, last.txt.
void queueStopRuleItems(session::ShredQueue& queue, const fs::path& here)
{
    queue.addFile(writeFile(here / "one.txt", "1"));
    // The folder is queued before its file is written; it exists by the time the run reaches it.
    queue.addFolder(here / "folder");
    writeFile(here / "folder" / "inner.txt", "inner");
    for (const char* name : {"locked.txt", "cancel.txt", "last.txt"}) {
        queue.addFile(writeFile(here / name, std::string(5000, 'x')));
    }
}

} // namespace

TEST_F(SessionRun, InTheOrderAddedEachStopRuleEndsTheRunWhereItSays)
{
    RefusingPlatform refusing;
    refusing.refused = {"locked.txt"};
    testsupport::ScopedPlatform use(refusing);
    // The person cancels cancel.txt in its first pass.
    bool cancelThis = false;
    // cancelThis follows the item whose pass starts, so the cancel check answers yes only while
    // cancel.txt is overwritten.
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const fs::path& item, std::int32_t, std::int32_t) {
        cancelThis = item.filename() == "cancel.txt";
    };
    shredder.OnCheckForUserCancel = [&](TShredder&, bool& cancel) { cancel = cancelThis; };
    for (const StopRuleCase& c : kStopRuleCases) {
        SCOPED_TRACE(c.name);
        // Each rule gets a new session and its own subfolder, named after the case.
        session::Session run(platform::current());
        queueStopRuleItems(run.queue, dir / c.name);
        std::vector<std::string> ended;
        std::vector<bool> endsRun;
        bool stop = false;
        hooks.itemChanged = [&](const session::QueueItem& item) {
            // Once the named item starts running, stop stays set for the rest of the run.
            stop = stop || (item.state == ItemState::Running && item.path.filename() == c.stopDuring);
        };
        hooks.itemEnded = [&](const session::ItemOutcome& outcome) {
            ended.push_back(outcome.item.path.filename().string());
            endsRun.push_back(outcome.endsRun);
            // An item that ended is Destroyed when it succeeded and Kept otherwise.
            EXPECT_EQ(outcome.item.state, outcome.result == srSuccess ? ItemState::Destroyed : ItemState::Kept);
        };
        hooks.stopRequested = [&] { return stop; };
        offers.clear();

        // AsAdded keeps the folder second, instead of putting it after the files.
        const session::ShredRunReport report = run.runQueue(shredder, hooks, {session::RunOrder::AsAdded, c.stop});

        EXPECT_EQ(ended, c.ended);
        std::vector<bool> expectedEnds(c.ended.size(), false);
        // Only the last item that ended can end the run, and it does so only under a stop rule
        // other than Never or after a stop request.
        expectedEnds.back() = c.stop != Stop::Never || *c.stopDuring != '\0';
        EXPECT_EQ(endsRun, expectedEnds);
        EXPECT_EQ(report.stoppedEarly, expectedEnds.back());
        EXPECT_EQ(report.stopRequested, *c.stopDuring != '\0');
        EXPECT_EQ(report.verdict(), c.verdict);
        EXPECT_EQ(testsupport::namesIn(dir / c.name), c.left);
        // What is left stays queued: Kept when it ran, as it was when it did not.
        EXPECT_EQ(run.queue.items().size(), c.left.size());
        for (const session::QueueItem& item : run.queue.items()) {
            // An item that ended and stayed queued is Kept; one the run never reached is still
            // Queued.
            const bool ran = std::count(ended.begin(), ended.end(), item.path.filename().string()) != 0;
            EXPECT_EQ(item.state, ran ? ItemState::Kept : ItemState::Queued) << item.path;
        }
        // A cancelled item is never offered more rights, nor one that ends the run.
        EXPECT_EQ(offers, c.offered ? std::vector<fs::path>{dir / c.name / "locked.txt"} : std::vector<fs::path>{});
    }
}

// A cancel or a stop request outranks an error, which outranks data that may survive; with no kept
// item and no stop the verdict is Destroyed.
TEST(ShredRunVerdict, TheWorstResultDecides)
{
    const struct
    {
        std::vector<TShredResult> kept;
        bool stopRequested;
        session::RunVerdict verdict;
    } cases[] = {
        {{}, false, session::RunVerdict::Destroyed},
        {{srDataMaySurvive}, false, session::RunVerdict::DataMaySurvive},
        {{srDataMaySurvive, srError, srDataMaySurvive}, false, session::RunVerdict::Failed},
        {{srError, srUserCancel}, false, session::RunVerdict::Cancelled},
        {{}, true, session::RunVerdict::Cancelled},
    };
    for (const auto& c : cases) {
        session::ShredRunReport report;
        for (const TShredResult result : c.kept) {
            // An outcome with an empty item, the given result, fate Kept and both flags false.
            report.reported.push_back({{}, result, session::ItemFate::Kept, false, false});
        }
        report.stopRequested = c.stopRequested;
        EXPECT_EQ(report.verdict(), c.verdict) << c.kept.size() << " kept, stop " << c.stopRequested;
    }
}

TEST(ShredQueue, NamesQueuedAsGivenOpenNothingAndMayNameNothing)
{
    TempDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    session::ShredQueue queue;
    // A FIFO opened to read its size would wait for a writer for ever.
    const session::QueueItem pipe = queue.addAsGiven(fifo);
    const session::QueueItem folder = queue.addAsGiven(dir / "folder");
    const session::QueueItem missing = queue.addAsGiven(dir / "missing");
    EXPECT_EQ(pipe.kind, ItemKind::File);
    EXPECT_EQ(folder.kind, ItemKind::Folder);
    EXPECT_EQ(missing.kind, ItemKind::File);
    EXPECT_FALSE(pipe.size.has_value());
    EXPECT_FALSE(pipe.modified.has_value());
    // In the order added: pipe, folder, missing. The default order puts both File items before the
    // folder.
    EXPECT_EQ(queue.runOrderIds(session::RunOrder::AsAdded),
              (std::vector<std::uint64_t>{pipe.id, folder.id, missing.id}));
    EXPECT_EQ(queue.runOrderIds(), (std::vector<std::uint64_t>{pipe.id, missing.id, folder.id}));
    // Nor does the list's size column wait for one when a FIFO is dropped.
    session::ShredQueue list;
    // addItem also leaves a FIFO's size unread.
    const auto listed = list.addItem(fifo);
    ASSERT_TRUE(listed.has_value());
    EXPECT_FALSE(listed->size.has_value());
}

// --- the drive wipe ---------------------------------------------------------------------

TEST(DriveWipe, EachDriveGetsTheMetadataChoiceOfItsFamilyAndItsOwnOutcome)
{
    // Drives that do not exist fail at once; what counts is the choice the
    // engine holds while each is wiped, and that each is told on its own.
    struct Typed : testsupport::ForwardingPlatform
    {
        // The drive's name up to its '-' stands for its file system, so "vfat-1" gives "vfat". A
        // name without '-' comes back whole, and "unknown" gives errNotSupported.
        platform::SysResult<std::string> fileSystemType(const platform::Path& path) override
        {
            const std::string name = path.filename().string();
            if (name == "unknown") {
                return {{}, platform::errNotSupported()};
            }
            return {name.substr(0, name.find('-')), 0};
        }
    } typed;
    testsupport::ScopedPlatform use(typed);
    TempDir dir;
    session::DriveWipePlan plan;
    // All drives lie under "gone", which never exists, so every wipe fails at once.
    plan.drives = {dir / "gone" / "vfat-1", dir / "gone" / "ext4-1", dir / "gone" / "exfat-1", dir / "gone" / "unknown",
                   dir / "gone" / "ntfs-1"};
    plan.method = smZeros;
    plan.silent = true;
    TShredder wiper{testsupport::system()};
    session::Session session(platform::current());
    for (const bool fat : {false, true}) {
        plan.wipeFatFreeSpace = fat;
        plan.wipeMftFreeSpace = !fat;
        std::vector<bool> choices;
        std::vector<fs::path> told;
        const session::DriveWipeReport report =
            session.runDriveWipe(wiper, plan, [&](const session::DriveWipeOutcome& outcome) {
                // Read inside the callback, while the engine still holds the choice for this
                // drive.
                choices.push_back(wiper.WipeFreeMetadata);
                told.push_back(outcome.drive);
                EXPECT_NE(outcome.result, srSuccess);
                EXPECT_FALSE(outcome.error.empty()) << outcome.drive;
            });
        // vfat and exfat follow wipeFatFreeSpace; ext4, the unknown drive and ntfs follow
        // wipeMftFreeSpace.
        EXPECT_EQ(choices, (std::vector<bool>{fat, !fat, fat, !fat, !fat}));
        EXPECT_EQ(told, plan.drives);
        EXPECT_EQ(report.drives.size(), plan.drives.size());
        EXPECT_EQ(wiper.IntMethod, smZeros);
    }
}

// --- the words --------------------------------------------------------------------------

TEST(SessionWords, EveryWipeResultHasItsWordsAndKind)
{
    using session::words::wipeResult;
    const struct
    {
        TShredResult result;
        std::string text;
        TMsgDlgType type;
    } cases[] = {
        {srSuccess, "/mnt/d: The operation completed successfully.", TMsgDlgType::mtInformation},
        {srUserCancel, "/mnt/d: User cancelled the requested operation.", TMsgDlgType::mtInformation},
        {srDataMaySurvive, "/mnt/d: The free space was overwritten, but old data may survive: why",
         TMsgDlgType::mtWarning},
        {srError, "/mnt/d: An error occurred while carrying out the requested operation. why", TMsgDlgType::mtError},
    };
    for (const auto& c : cases) {
        // The reason "why" is given for every result but success; the success and cancel texts
        // leave it out.
        const session::words::Message message = wipeResult("/mnt/d", c.result, c.result == srSuccess ? "" : "why");
        EXPECT_EQ(message.text, c.text);
        EXPECT_EQ(message.type, c.type) << c.text;
    }
    // A kept item always has a reason, the engine's when it gave one.
    EXPECT_EQ(session::words::keptReason(srError, "cannot open 'x': Permission denied"),
              "cannot open 'x': Permission denied");
    EXPECT_EQ(session::words::keptReason(srUserCancel, ""), "cancelled by the user");
    EXPECT_EQ(session::words::keptReason(srDataMaySurvive, ""), "not destroyed");
    // The names follow the heading, one per line.
    EXPECT_EQ(session::words::notQueued({"a b", "/c"}), "These items do not exist and were not queued:\na b\n/c");
}

TEST(SessionWords, WhatIsSaidOfEachItemAsItEnds)
{
    using session::words::itemEndReport;
    const struct
    {
        TShredResult result;
        const char* reason;
        bool endsRun;
        std::string text;
    } cases[] = {
        {srSuccess, "", false, ""},
        {srSuccess, "", true, "cancelled by the user; later items were not touched"},
        {srUserCancel, "it was kept", true, "it was kept; later items were not touched"},
        {srError, "cannot open 'x': Permission denied", false, "cannot open 'x': Permission denied"},
        {srError, "", false, "not destroyed"},
        {srError, "why", true, "why; later items were not touched"},
    };
    // A success says nothing unless it ends the run, an empty reason becomes "not destroyed", and
    // an item that ends the run adds that later items were not touched.
    for (const auto& c : cases) {
        EXPECT_EQ(itemEndReport(c.result, c.reason, c.endsRun), c.text);
    }
}

TEST(SessionWords, TheSummaryAndTheReportTellEachFate)
{
    // Builds an outcome with only its path, reason, fate and result set.
    const auto outcome = [](const char* path, session::ItemFate fate, TShredResult result, const char* reason) {
        session::ItemOutcome o;
        o.item.path = path;
        o.item.reason = reason;
        o.fate = fate;
        o.result = result;
        return o;
    };
    session::ShredRunReport report;
    EXPECT_EQ(session::words::runSummary(report), "Nothing to shred: the list is empty");
    // By the expected words, 17 taken = 15 destroyed (the one cancelled after a whole pass among
    // them) + 1 kept + 1 not started.
    report.taken.resize(17);
    report.filesDestroyed = 14;
    report.foldersDestroyed = 1;
    report.reported = {
        outcome("/a", session::ItemFate::DestroyedBeforeCancel, srUserCancel,
                "cancelled after 1 whole pass(es); it was deleted"),
        outcome("/b", session::ItemFate::Kept, srError, "cannot open: Permission denied"),
    };
    EXPECT_EQ(session::words::runSummary(report),
              "Destroyed 14 files and 1 folder; 1 kept (see the report); 1 not started; cancelled");
    EXPECT_EQ(session::words::reportTitle(report), "1 item was not destroyed and stays queued; 1 item was destroyed "
                                                   "before the cancel took effect:");
    const struct
    {
        session::ItemOutcome outcome;
        std::string line;
    } lines[] = {
        {report.reported[0], "/a: destroyed; cancelled after 1 whole pass(es); it was deleted"},
        {report.reported[1], "/b: kept; cannot open: Permission denied"},
        {outcome("/c", session::ItemFate::Kept, srUserCancel, "cancelled; it was kept, not deleted"),
         "/c: cancelled; it was kept, not deleted"},
        {outcome("/d", session::ItemFate::DeletedWithProblem, srDataMaySurvive, "old data may survive"),
         "/d: deleted; old data may survive"},
        {outcome("/e", session::ItemFate::Vanished, srError, "No such file or directory"),
         "/e: not there when its turn came; nothing was done (No such file or directory)"},
    };
    for (const auto& c : lines) {
        EXPECT_EQ(session::words::reportLine(c.outcome), c.line);
    }
    // Nothing destroyed and nothing cancelled: no success is claimed.
    session::ShredRunReport failed;
    // Two taken and neither destroyed: one deleted with a warning and one already gone.
    failed.taken.resize(2);
    failed.reported = {lines[3].outcome, lines[4].outcome};
    EXPECT_EQ(session::words::runSummary(failed),
              "Nothing destroyed; 1 deleted with a warning (see the report); 1 already gone");
}

TEST(SessionWords, TheQuestionsNameWhatIsDestroyedAndHow)
{
    // 3 files of "1.50 KB" and 1 folder, Zeros in 1 pass: the folder and the pass are singular.
    EXPECT_EQ(session::words::shredQuestion(3, "1.50 KB", 1, "Zeros", 1),
              "Destroy 3 files (1.50 KB) and 1 folder with everything in them?\n\nThey are overwritten with Zeros "
              "in 1 pass and deleted. This cannot be undone.");
    // The first 44 characters are the question and the blank line; with no files, the file part is
    // left out.
    EXPECT_EQ(session::words::shredQuestion(0, "", 2, "Gutmann", 35).substr(0, 44),
              "Destroy 2 folders with everything in them?\n\n");
    // The drives are joined with ", ", and 3 passes takes the plural.
    EXPECT_EQ(session::words::wipeQuestion({"/mnt/a", "/mnt/b"}, "DoD", 3),
              "Wipe the free space of /mnt/a, /mnt/b?\n\nThe free space is overwritten with DoD in 3 passes. Files "
              "on the drives are not touched. This can take a long time.");
}
