#include "session/Session.h"

#include "session/Words.h"
#include "support/platform/Platform.h"

#include <algorithm>
#include <optional>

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
bool itemExists(platform::Files& files, const fs::path& path)
{
    return files.itemInfo(path).ok();
}

// One run over the queue: each item taken in turn, destroyed or kept, told
// to the front end, and the run's end decided after it.
class QueueRun
{
  public:
    QueueRun(platform::Platform& os, ShredQueue& queue, TShredder& shredder, const ShredRunHooks& hooks,
             const ShredRunSettings& settings, ShredRunReport& report)
        : m_os(os), m_queue(queue), m_shredder(shredder), m_hooks(hooks), m_settings(settings), m_report(report)
    {
    }

    // Only the items present now belong to this run; the queue may grow (or
    // shrink) while the engine works, so each item is looked up again by id.
    void runItems(const std::vector<std::uint64_t>& ids)
    {
        for (const std::uint64_t id : ids) {
            if (stopRequested()) {
                m_report.stoppedEarly = true;
                return;
            }
            if (!runItem(id)) {
                return;
            }
        }
    }

    // Items the run did not take whose names are gone meanwhile (deleted by
    // another program) leave the queue too: a later run could only fail on them.
    void dropVanishedItems()
    {
        std::vector<QueueItem> gone;
        for (const QueueItem& item : m_queue.items()) {
            if (item.state != ItemState::Running && !itemExists(m_os, item.path)) {
                gone.push_back(item);
            }
        }
        for (QueueItem& item : gone) {
            m_queue.remove(item.id);
            item.state = ItemState::Gone;
            tell(item);
        }
    }

  private:
    // False when the run ends after the item.
    bool runItem(std::uint64_t id)
    {
        const std::optional<QueueItem> taken = startItem(id);
        if (!taken) {
            return true; // dropped from the queue meanwhile
        }
        const bool silent = m_hooks.silent && m_hooks.silent();
        const bool wasThere = itemExists(m_os, taken->path);
        const TShredResult result =
            m_shredder.DestroyFileOrDir(taken->path, m_settings.segmentOnly, silent, m_settings.keepItems);
        ItemOutcome outcome = record(*taken, result, wasThere);
        outcome.endsRun = endsRunAfter(outcome);
        if (result != srSuccess) {
            m_report.reported.push_back(outcome);
        }
        if (m_hooks.itemEnded) {
            m_hooks.itemEnded(outcome);
        }
        if (outcome.endsRun) {
            m_report.stoppedEarly = true;
            return false;
        }
        if (outcome.fate == ItemFate::Kept && restartsElevated(outcome)) {
            m_report.stoppedForRestart = true; // the new instance has the queue now
            return false;
        }
        return true;
    }

    // Marks the item Running and returns a copy: a hook may add to the
    // queue, which moves its items.
    std::optional<QueueItem> startItem(std::uint64_t id)
    {
        QueueItem* item = m_queue.find(id);
        if (item == nullptr) {
            return std::nullopt;
        }
        item->state = ItemState::Running;
        item->reason.clear();
        const QueueItem taken = *item;
        tell(taken);
        return taken;
    }

    // What became of the item, told by the result and by whether its name is
    // still there: an item gone from disk leaves the queue, whatever the
    // result; one still there stays queued with fresh facts, unless the
    // engine destroyed it as asked (overwritten, to keep).
    ItemOutcome record(const QueueItem& taken, TShredResult result, bool wasThere)
    {
        ItemOutcome outcome;
        outcome.result = result;
        outcome.stillExists = itemExists(m_os, taken.path);
        outcome.fate = fateOf(result, wasThere, outcome.stillExists);
        const bool stays = outcome.fate == ItemFate::Kept;
        if (stays) {
            m_queue.refresh(taken.id); // its size and time as the run left them
        }
        const QueueItem* item = m_queue.find(taken.id);
        outcome.item = item != nullptr ? *item : taken;
        outcome.item.state = stateAfter(outcome.fate);
        outcome.item.reason = result == srSuccess ? std::string() : words::keptReason(result, m_shredder.LastError());
        if (outcome.item.state == ItemState::Destroyed) {
            (taken.kind == ItemKind::File ? m_report.filesDestroyed : m_report.foldersDestroyed)++;
        }
        if (QueueItem* queued = m_queue.find(taken.id); stays && queued != nullptr) {
            *queued = outcome.item;
        } else if (!stays) {
            m_queue.remove(taken.id);
        }
        tell(outcome.item);
        return outcome;
    }

    static ItemState stateAfter(ItemFate fate)
    {
        switch (fate) {
        case ItemFate::Destroyed:
        case ItemFate::DestroyedBeforeCancel:
            return ItemState::Destroyed;
        case ItemFate::Kept:
            return ItemState::Kept;
        case ItemFate::DeletedWithProblem:
        case ItemFate::Vanished:
            break;
        }
        return ItemState::Gone;
    }

    static ItemFate fateOf(TShredResult result, bool wasThere, bool stillThere)
    {
        if (result == srSuccess) {
            return ItemFate::Destroyed;
        }
        if (stillThere) {
            return ItemFate::Kept;
        }
        if (!wasThere) {
            return ItemFate::Vanished;
        }
        return result == srUserCancel ? ItemFate::DestroyedBeforeCancel : ItemFate::DeletedWithProblem;
    }

    bool endsRunAfter(const ItemOutcome& outcome)
    {
        if (stopRequested()) {
            return true;
        }
        switch (m_settings.stop) {
        case ShredRunSettings::Stop::Never:
            return false;
        case ShredRunSettings::Stop::AfterCancel:
            return outcome.result == srUserCancel;
        case ShredRunSettings::Stop::AfterFirstKept:
            return outcome.result != srSuccess;
        }
        return false;
    }

    bool restartsElevated(const ItemOutcome& outcome)
    {
        const auto elevated = [this] { return m_hooks.isElevated ? m_hooks.isElevated() : m_os.isElevated(); };
        return m_hooks.restartElevated && offersElevation(outcome, elevated) && m_hooks.restartElevated(outcome);
    }

    // Once asked for, a stop holds for the rest of the run.
    bool stopRequested()
    {
        if (!m_report.stopRequested && m_hooks.stopRequested && m_hooks.stopRequested()) {
            m_report.stopRequested = true;
        }
        return m_report.stopRequested;
    }

    void tell(const QueueItem& item) const
    {
        if (m_hooks.itemChanged) {
            m_hooks.itemChanged(item);
        }
    }

    platform::Platform& m_os;
    ShredQueue& m_queue;
    TShredder& m_shredder;
    const ShredRunHooks& m_hooks;
    const ShredRunSettings& m_settings;
    ShredRunReport& m_report;
};

} // namespace

bool offersElevation(const ItemOutcome& outcome, const std::function<bool()>& isElevated)
{
    return outcome.stillExists && outcome.result != srUserCancel && !isElevated();
}

RunVerdict ShredRunReport::verdict() const
{
    const auto any = [this](auto test) { return std::any_of(reported.begin(), reported.end(), test); };
    if (stopRequested || any([](const ItemOutcome& o) { return o.result == srUserCancel; })) {
        return RunVerdict::Cancelled;
    }
    if (any([](const ItemOutcome& o) { return o.result != srDataMaySurvive; })) {
        return RunVerdict::Failed;
    }
    return reported.empty() ? RunVerdict::Destroyed : RunVerdict::DataMaySurvive;
}

std::size_t ShredRunReport::count(ItemFate fate) const
{
    return static_cast<std::size_t>(
        std::count_if(reported.begin(), reported.end(), [fate](const ItemOutcome& o) { return o.fate == fate; }));
}

bool anyOnFlashStorage(platform::Volumes& volumes, const std::vector<fs::path>& items)
{
    fs::path lastFolder;
    for (const fs::path& item : items) {
        // A block device is a place of its own; the items of a folder share theirs.
        const bool device = volumes.isBlockDevice(item);
        if (!device && !lastFolder.empty() && item.parent_path() == lastFolder) {
            continue;
        }
        lastFolder = device ? fs::path() : item.parent_path();
        if (volumes.storageOf(item) == platform::Volumes::Storage::Flash) {
            return true;
        }
    }
    return false;
}

ShredRunReport Session::runQueue(TShredder& shredder, const ShredRunHooks& hooks, const ShredRunSettings& settings)
{
    ShredRunReport report;
    if (m_running) {
        report.refused = true;
        return report;
    }
    RunningScope busy(m_running);
    QueueRun run(m_os, queue, shredder, hooks, settings, report);
    report.taken = queue.runOrderIds(settings.order);
    std::vector<fs::path> paths;
    for (const std::uint64_t id : report.taken) {
        if (const QueueItem* item = queue.find(id)) {
            paths.push_back(item->path);
        }
    }
    report.onFlashStorage = anyOnFlashStorage(m_os, paths);
    run.runItems(report.taken);
    run.dropVanishedItems();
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
    report.onFlashStorage = anyOnFlashStorage(m_os, plan.drives);
    wiper.IntMethod = plan.method;
    for (const fs::path& drive : plan.drives) {
        wiper.WipeFreeMetadata = plan.wipesMetadataOf(m_os, drive);
        DriveWipeOutcome outcome;
        outcome.drive = drive;
        outcome.result = wiper.OverwriteDriveFreeSpace(drive, plan.silent);
        if (outcome.result != srSuccess) {
            outcome.error = wiper.LastError();
        } else {
            (void)m_os.trimFreeSpace(drive); // where the file system cannot, nothing to do
        }
        report.drives.push_back(outcome);
        if (driveDone) {
            driveDone(outcome);
        }
    }
    return report;
}

} // namespace session
