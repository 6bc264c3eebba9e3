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

/// What became of one item a run kept.
struct ItemOutcome
{
    QueueItem item; ///< as it stands after the run: state Kept, reason set
    TShredResult result = srError;
    /// Something of its name was still there afterwards (a link not followed).
    bool stillExists = false;
};

struct ShredRunReport
{
    /// Another run was going on: nothing ran, nothing changed.
    bool refused = false;
    /// The items present when the run began (later ones wait).
    std::size_t itemsTaken = 0;
    int filesDestroyed = 0;
    int foldersDestroyed = 0;
    /// The items it did not destroy, in run order; they stay queued.
    std::vector<ItemOutcome> kept;
    /// The front end restarted the program with more rights after the last
    /// kept item; the items after it did not run.
    bool stoppedForRestart = false;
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
};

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
};

class Session
{
  public:
    ShredQueue queue;

    /// True while a shredding run or a drive wipe goes on.
    bool running() const { return m_running; }

    /// Destroys the queued items present now, every file before any folder,
    /// each in the order added, with shredder (its settings as they are);
    /// drops the destroyed items from the queue, keeps the others with their
    /// reason, and ends the engine's run (FinishRun) once for all of them.
    ShredRunReport runQueue(TShredder& shredder, const ShredRunHooks& hooks = {});

    /// Wipes the free space of each drive of plan in turn with wiper (its
    /// method and metadata choice set from the plan); driveDone is told of
    /// each drive's outcome as soon as it is known.
    DriveWipeReport runDriveWipe(TShredder& wiper, const DriveWipePlan& plan,
                                 const std::function<void(const DriveWipeOutcome&)>& driveDone = {});

  private:
    bool m_running = false;
};

} // namespace session
