#pragma once
// ShredQueue: the files and folders a person named for shredding, each with
// its state. The desktop program shows it as its File Shredder list; a run
// (Session.h) takes the files first, then the folders, each in the order
// they were added; the command line takes them in the order given.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
    /// name exists.
    std::optional<QueueItem> addItem(const std::filesystem::path& path);
    /// Queues path as a file / folder as it is named and returns a copy of
    /// the new item; the same path may be queued more than once
    /// (removeDuplicates drops the repeats).
    QueueItem addFile(const std::filesystem::path& path);
    QueueItem addFolder(const std::filesystem::path& path);
    /// Queues a name as it was given, whether or not anything of that name
    /// exists (the run then says why it was kept): a folder when it leads to
    /// one (a link followed), else a file. Reads neither size nor time, so
    /// that nothing is opened before the run (a front end with no list).
    QueueItem addAsGiven(const std::filesystem::path& path);
    /// Drops the item; false when no item has that id.
    bool remove(std::uint64_t id);
    /// Drops every item whose path and kind an earlier item has; returns the
    /// ids dropped.
    std::vector<std::uint64_t> removeDuplicates();

    /// Every item in the order it was added.
    const std::vector<QueueItem>& items() const { return m_items; }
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

  private:
    QueueItem add(const std::filesystem::path& path, ItemKind kind, bool readFacts = true);

    std::vector<QueueItem> m_items;
    std::uint64_t m_nextId = 1;
};

} // namespace session
