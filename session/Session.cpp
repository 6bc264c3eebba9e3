#include "session/Session.h"

#include "session/Words.h"
#include "support/platform/Platform.h"

namespace fs = std::filesystem;

namespace session
{

namespace
{

// Marks the session busy for the life of a run, however it ends.
class RunningScope
{
  public:
    explicit RunningScope(bool& running) : m_running(running) { m_running = true; }
    ~RunningScope() { m_running = false; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

  private:
    bool& m_running;
};

// Whether anything of that name is there, a link itself counting.
bool itemExists(const fs::path& path)
{
    return platform::current().itemInfo(path).ok();
}

} // namespace

bool offersElevation(const ItemOutcome& outcome, const std::function<bool()>& isElevated)
{
    return outcome.stillExists && outcome.result != srUserCancel && !isElevated();
}

ShredRunReport Session::runQueue(TShredder& shredder, const ShredRunHooks& hooks)
{
    ShredRunReport report;
    if (m_running) {
        report.refused = true;
        return report;
    }
    RunningScope busy(m_running);
    const auto tell = [&hooks](const QueueItem& item) {
        if (hooks.itemChanged) {
            hooks.itemChanged(item);
        }
    };
    // Only the items present now belong to this run; the queue may grow (or
    // shrink) while the engine works, so each item is looked up again by id.
    const std::vector<std::uint64_t> ids = queue.runOrderIds();
    report.itemsTaken = ids.size();
    for (const std::uint64_t id : ids) {
        QueueItem* item = queue.find(id);
        if (item == nullptr) {
            continue;
        }
        item->state = ItemState::Running;
        item->reason.clear();
        // A copy: a hook may add to the queue, which moves its items.
        const QueueItem taken = *item;
        tell(taken);
        const bool silent = hooks.silent && hooks.silent();
        const TShredResult result = shredder.DestroyFileOrDir(taken.path, false, silent, false);
        item = queue.find(id);
        if (result == srSuccess) {
            (taken.kind == ItemKind::File ? report.filesDestroyed : report.foldersDestroyed)++;
            QueueItem gone = item != nullptr ? *item : taken;
            gone.state = ItemState::Destroyed;
            queue.remove(id);
            tell(gone);
            continue;
        }
        ItemOutcome outcome;
        outcome.result = result;
        outcome.item = item != nullptr ? *item : taken;
        outcome.item.state = ItemState::Kept;
        outcome.item.reason = words::keptReason(result, shredder.LastError());
        if (item != nullptr) {
            *item = outcome.item;
        }
        tell(outcome.item);
        outcome.stillExists = itemExists(taken.path);
        report.kept.push_back(outcome);
        const auto elevated = [&hooks] {
            return hooks.isElevated ? hooks.isElevated() : platform::current().isElevated();
        };
        if (offersElevation(outcome, elevated) && hooks.restartElevated && hooks.restartElevated(outcome)) {
            report.stoppedForRestart = true; // the new instance has the queue now
            break;
        }
    }
    // The folders that held the items are cleaned of their old names once per
    // run, not when the program ends.
    shredder.FinishRun();
    return report;
}

DriveWipeReport Session::runDriveWipe(TShredder& wiper, const DriveWipePlan& plan,
                                      const std::function<void(const DriveWipeOutcome&)>& driveDone)
{
    DriveWipeReport report;
    if (m_running) {
        report.refused = true;
        return report;
    }
    RunningScope busy(m_running);
    wiper.IntMethod = plan.method;
    for (const fs::path& drive : plan.drives) {
        wiper.WipeFreeMetadata = plan.wipesMetadataOf(drive);
        DriveWipeOutcome outcome;
        outcome.drive = drive;
        outcome.result = wiper.OverwriteDriveFreeSpace(drive, plan.silent);
        if (outcome.result != srSuccess) {
            outcome.error = wiper.LastError();
        }
        report.drives.push_back(outcome);
        if (driveDone) {
            driveDone(outcome);
        }
    }
    return report;
}

} // namespace session
