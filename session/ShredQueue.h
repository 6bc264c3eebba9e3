#pragma once
// ShredQueue: the files and folders a person named for shredding, each with
// its state. The desktop program shows it as its File Shredder list; a run
// (Session.h) takes the files first, then the folders, each in the order
// they were added; the command line takes them in the order given.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace session
{

enum class ItemKind
{
    File,
    Folder,
};

enum class ItemState
{
    Queued,    ///< waits for the next run
    Running,   ///< the engine works on it now
    Destroyed, ///< gone; a run drops it from the queue at once
    Kept,      ///< a run left it on disk (reason says why); queued again for the next run
    Gone,      ///< no longer on disk, though not destroyed as asked (reason says why); dropped from the queue
};

/// The order a run takes the queue in.
enum class RunOrder
{
    FilesThenFolders, ///< every file before any folder, each in the order added
    AsAdded,          ///< the order added, files and folders mixed
};

struct QueueItem
{
    std::uint64_t id = 0; ///< unique within its queue, never reused
    std::filesystem::path path;
    ItemKind kind = ItemKind::File;
    ItemState state = ItemState::Queued;
    /// Why the last run kept it, as the engine worded it; empty otherwise.
    std::string reason;
    /// For display, read when queued: a file's size (none when it could not be
    /// opened) and the item's last write time (none when it could not be read).
    std::optional<std::uint64_t> size;
    std::optional<std::chrono::system_clock::time_point> modified;
};

/// The size of a file as opening it and seeking to its end tells (a link
/// followed); none when it cannot be opened, or is a FIFO (which would wait
/// for a writer).
std::optional<std::uint64_t> readFileSize(const std::filesystem::path& path);

class ShredQueue
{
  public:
    /// Queues an existing file or folder (a link followed to decide which; a
    /// dangling link is a file); none, queuing nothing, when nothing of that
    /// name exists or it is queued already.
    std::optional<QueueItem> addItem(const std::filesystem::path& path);
    /// Queues path as a file / folder and returns a copy of the new item;
    /// none when that item is queued already. A relative path is made
    /// absolute (against the current folder), so that every item names one
    /// place however it came in.
    std::optional<QueueItem> addFile(const std::filesystem::path& path);
    std::optional<QueueItem> addFolder(const std::filesystem::path& path);
    /// Whether an item of that kind and path (absolute or not, with or
    /// without a trailing separator) is queued.
    bool contains(const std::filesystem::path& path, ItemKind kind) const;
    /// Queues a name as it was given, whether or not anything of that name
    /// exists (the run then says why it was kept): a folder when it leads to
    /// one (a link followed), else a file. Reads neither size nor time, so
    /// that nothing is opened before the run (a front end with no list).
    QueueItem addAsGiven(const std::filesystem::path& path);
    /// Drops the item; false when no item has that id.
    bool remove(std::uint64_t id);
    /// Drops every item but the one a run works on now; returns the ids dropped.
    std::vector<std::uint64_t> clear();
    /// Reads the item's size and time again (after a run kept it).
    void refresh(std::uint64_t id);

    /// Every item in the order it was added. A run drops its items from the
    /// front as it goes, which a deque does at once however long the queue.
    const std::deque<QueueItem>& items() const { return m_items; }
    const QueueItem* find(std::uint64_t id) const;
    QueueItem* find(std::uint64_t id);
    bool empty() const { return m_items.empty(); }

    /// The queued files / folders, each in the order added.
    std::vector<std::filesystem::path> files() const;
    std::vector<std::filesystem::path> folders() const;
    /// The order a run takes: the files, then the folders.
    std::vector<std::filesystem::path> runOrder() const;
    /// The ids of the items in the order a run takes them.
    std::vector<std::uint64_t> runOrderIds(RunOrder order = RunOrder::FilesThenFolders) const;

    /// path made absolute against the current folder, its "." steps dropped
    /// (a last one leaves a trailing separator); ".." steps stay, as a link
    /// before them decides where they lead.
    static std::filesystem::path absoluteItemPath(const std::filesystem::path& path);

  private:
    QueueItem add(const std::filesystem::path& path, ItemKind kind, bool withFacts = true);

    /// The key of an item for contains(): its kind and its comparable path.
    static std::string keyOf(const std::filesystem::path& path, ItemKind kind);
    /// Drops the key of an item that leaves the queue.
    void forget(const QueueItem& item);

    std::deque<QueueItem> m_items;
    /// The key of every item (as given ones may repeat), so that a long
    /// queue still answers contains() at once.
    std::unordered_multiset<std::string> m_keys;
    std::uint64_t m_nextId = 1;
};

} // namespace session
