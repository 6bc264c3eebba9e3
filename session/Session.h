#pragma once
// Session: what one person does with the program between start and end. It
// holds the queue of files and folders, runs it, runs a drive wipe, and
// allows one run at a time. It decides and reports; the front end asks the
// person and shows the result (session/Words.h has the words).
//
// A run calls back into its front end (to ask whether to restart with more
// rights, to show an item's new state); the front end may add items to the
// queue meanwhile (a drop during a run): they wait for the next run.

#include "engine/Shredder.h"
#include "session/DriveWipePlan.h"
#include "session/ShredQueue.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace session
{

/// How a run takes the queue: its order, when it ends early, and what it
/// does to each item. The defaults are the desktop program's.
struct ShredRunSettings
{
    RunOrder order = RunOrder::FilesThenFolders;
    /// When the run ends before its last item. A stop request
    /// (ShredRunHooks::stopRequested) and a restart with more rights end any run.
    enum class Stop
    {
        Never,          ///< every item is tried, whatever became of the ones before
        AfterCancel,    ///< an item the person cancelled ends the run
        AfterFirstKept, ///< the first item left on disk ends the run
    };
    Stop stop = Stop::Never;
    /// Overwrite only the shredder's segment (IntSegmentOffset, IntSegmentLength).
    bool segmentOnly = false;
    /// Overwrite only: the files stay on disk with their names. An item
    /// overwritten as asked counts as destroyed (it leaves the queue).
    bool keepItems = false;
};

/// What became of an item, as a person would tell it.
enum class ItemFate
{
    Destroyed,             ///< overwritten and deleted (or overwritten, when asked to keep it)
    DestroyedBeforeCancel, ///< the cancel came after a whole pass: overwritten and deleted all the same
    DeletedWithProblem,    ///< deleted, but the engine reports a problem (old data may survive, ...)
    Vanished,              ///< nothing of that name was there when its turn came; nothing was done
    Kept,                  ///< still on disk; it stays queued
};

/// What became of one item of a run.
struct ItemOutcome
{
    QueueItem item; ///< as it stands after the run: Destroyed, Gone or Kept, with the reason
    TShredResult result = srError;
    ItemFate fate = ItemFate::Kept;
    /// Kept, and something of its name was still there afterwards (a link not
    /// followed).
    bool stillExists = false;
    /// The run ends after this item: a stop was requested while it ran, or
    /// the settings' stop rule ends the run here (it was cancelled, or kept).
    bool endsRun = false;
};

/// What a run's results come to, the worst first.
enum class RunVerdict
{
    Cancelled,      ///< an item was cancelled or the run was asked to stop
    Failed,         ///< an item was kept for any other reason
    DataMaySurvive, ///< everything was overwritten, but old data may survive somewhere
    Destroyed,      ///< every item taken is gone (or overwritten, when asked to keep)
};

struct ShredRunReport
{
    /// Another run was going on: nothing ran, nothing changed.
    bool refused = false;
    /// The ids of the items present when the run began, in run order (later
    /// ones wait).
    std::vector<std::uint64_t> taken;
    std::size_t itemsTaken() const { return taken.size(); }
    /// Destroyed and DestroyedBeforeCancel items.
    int filesDestroyed = 0;
    int foldersDestroyed = 0;
    /// Every item whose result was not a plain success, in run order, as its
    /// report lists them: the Kept ones stay queued, the others left it.
    std::vector<ItemOutcome> reported;
    /// The front end restarted the program with more rights after the last
    /// kept item; the items after it did not run.
    bool stoppedForRestart = false;
    /// The run ended before the items after the last one it ran: an item
    /// ended it (ItemOutcome::endsRun), or a stop was requested.
    bool stoppedEarly = false;
    /// A stop was requested during the run (ShredRunHooks::stopRequested).
    bool stopRequested = false;
    /// An item taken lies on flash storage (anyOnFlashStorage).
    bool onFlashStorage = false;

    RunVerdict verdict() const;
    /// How many items of reported met that fate.
    std::size_t count(ItemFate fate) const;
};

struct ShredRunHooks
{
    /// Asked before each item: whether it runs without a progress dialog
    /// (false when unset).
    std::function<bool()> silent;
    /// Told when an item starts (Running) and when it ends (Destroyed, then
    /// dropped from the queue, or Kept).
    std::function<void(const QueueItem&)> itemChanged;
    /// Whether the program runs with administrator rights (the platform's
    /// answer when unset).
    std::function<bool()> isElevated;
    /// An item stayed on disk and more rights might help (offersElevation):
    /// the front end may ask the person and restart the program with them.
    /// True when it did: the run ends after this item.
    std::function<bool(const ItemOutcome&)> restartElevated;
    /// Told when an item ended, destroyed or kept, with the engine's result
    /// (after itemChanged, before any offer of more rights).
    std::function<void(const ItemOutcome&)> itemEnded;
    /// Asked before each item and after it: true ends the run (such as
    /// Ctrl-C on a terminal). The item in hand is cancelled by the engine's
    /// own cancel poll, not by this.
    std::function<bool()> stopRequested;
};

/// True when any of items (files, folders, block devices) lies on flash
/// storage, where overwriting cannot reach every copy (words::kFlashStorage).
/// The items of one folder are asked about once.
bool anyOnFlashStorage(platform::Volumes& volumes, const std::vector<std::filesystem::path>& items);

/// True when more rights might destroy a kept item: it is still on disk, the
/// person did not cancel, and the program does not have them already
/// (isElevated is asked only when the rest holds).
bool offersElevation(const ItemOutcome& outcome, const std::function<bool()>& isElevated);

struct DriveWipeOutcome
{
    std::filesystem::path drive;
    TShredResult result = srError;
    std::string error; ///< the engine's reason; empty on success
};

struct DriveWipeReport
{
    bool refused = false; ///< another run was going on: nothing ran
    std::vector<DriveWipeOutcome> drives;
    bool onFlashStorage = false; ///< a drive of the plan lies on flash storage (anyOnFlashStorage)
};

class Session
{
  public:
    /// A session on the system os, which must outlive it.
    explicit Session(platform::Platform& os) : m_os(os) {}

    ShredQueue queue;

    /// True while a shredding run or a drive wipe goes on.
    bool running() const { return m_running; }

    /// Destroys the queued items present now in the order of settings (by
    /// default every file before any folder, each in the order added) with
    /// shredder (its settings as they are); drops the destroyed items from
    /// the queue, keeps the others with their reason, and ends the engine's
    /// run (FinishRun) once for all of them.
    ShredRunReport runQueue(TShredder& shredder, const ShredRunHooks& hooks = {},
                            const ShredRunSettings& settings = {});

    /// Wipes the free space of each drive of plan in turn with wiper (its
    /// method and metadata choice set from the plan), then trims the free
    /// space of each drive it wiped (so flash storage may drop it); driveDone
    /// is told of each drive's outcome as soon as it is known.
    DriveWipeReport runDriveWipe(TShredder& wiper, const DriveWipePlan& plan,
                                 const std::function<void(const DriveWipeOutcome&)>& driveDone = {});

  private:
    platform::Platform& m_os;
    bool m_running = false;
};

} // namespace session
