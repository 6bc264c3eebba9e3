#include "session/ShredQueue.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace session
{

std::optional<std::uint64_t> readFileSize(const fs::path& path)
{
    // Opening a FIFO to read waits for a writer, for ever when none comes.
    std::error_code ec;
    if (fs::is_fifo(fs::status(path, ec))) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return std::nullopt;
    }
    const std::streamoff end = file.tellg();
    if (end < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(end);
}

namespace
{

std::optional<std::chrono::system_clock::time_point> lastWriteTime(const fs::path& path)
{
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time));
}

void readFacts(QueueItem& item)
{
    item.size = item.kind == ItemKind::File ? readFileSize(item.path) : std::nullopt;
    item.modified = lastWriteTime(item.path);
}

} // namespace

std::optional<QueueItem> ShredQueue::addItem(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_directory(fs::status(path, ec))) {
        return addFolder(path);
    }
    if (fs::exists(fs::symlink_status(path, ec))) {
        return addFile(path);
    }
    return std::nullopt;
}

std::optional<QueueItem> ShredQueue::addFile(const fs::path& path)
{
    if (contains(path, ItemKind::File)) {
        return std::nullopt;
    }
    return add(absoluteItemPath(path), ItemKind::File);
}

std::optional<QueueItem> ShredQueue::addFolder(const fs::path& path)
{
    if (contains(path, ItemKind::Folder)) {
        return std::nullopt;
    }
    return add(absoluteItemPath(path), ItemKind::Folder);
}

QueueItem ShredQueue::addAsGiven(const fs::path& path)
{
    std::error_code ec;
    const bool folder = fs::is_directory(fs::status(path, ec));
    return add(path, folder ? ItemKind::Folder : ItemKind::File, false);
}

fs::path ShredQueue::absoluteItemPath(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    fs::path result;
    const fs::path& whole = ec ? path : absolute;
    for (auto part = whole.begin(); part != whole.end(); ++part) {
        if (*part != ".") {
            result /= *part;
        } else if (std::next(part) == whole.end()) {
            result /= ""; // "dir/." names the folder: keep it a folder's name
        }
    }
    return result;
}

namespace
{

// The same place for a comparison: absolute, "." and ".." steps folded, no
// trailing separator.
fs::path comparable(const fs::path& path)
{
    fs::path normal = ShredQueue::absoluteItemPath(path).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

} // namespace

std::string ShredQueue::keyOf(const fs::path& path, ItemKind kind)
{
    return (kind == ItemKind::File ? "f" : "d") + comparable(path).string();
}

void ShredQueue::forget(const QueueItem& item)
{
    if (const auto key = m_keys.find(keyOf(item.path, item.kind)); key != m_keys.end()) {
        m_keys.erase(key);
    }
}

bool ShredQueue::contains(const fs::path& path, ItemKind kind) const
{
    return m_keys.count(keyOf(path, kind)) != 0;
}

QueueItem ShredQueue::add(const fs::path& path, ItemKind kind, bool withFacts)
{
    QueueItem item;
    item.id = m_nextId++;
    item.path = path;
    item.kind = kind;
    if (withFacts) {
        readFacts(item);
    }
    m_items.push_back(item);
    m_keys.insert(keyOf(path, kind));
    return item;
}

bool ShredQueue::remove(std::uint64_t id)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [id](const QueueItem& i) { return i.id == id; });
    if (it == m_items.end()) {
        return false;
    }
    forget(*it);
    m_items.erase(it);
    return true;
}

std::vector<std::uint64_t> ShredQueue::clear()
{
    std::vector<std::uint64_t> dropped;
    std::deque<QueueItem> running;
    for (QueueItem& item : m_items) {
        if (item.state == ItemState::Running) {
            running.push_back(std::move(item));
        } else {
            forget(item);
            dropped.push_back(item.id);
        }
    }
    m_items = std::move(running);
    return dropped;
}

void ShredQueue::refresh(std::uint64_t id)
{
    if (QueueItem* item = find(id)) {
        readFacts(*item);
    }
}

const QueueItem* ShredQueue::find(std::uint64_t id) const
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [id](const QueueItem& i) { return i.id == id; });
    return it == m_items.end() ? nullptr : &*it;
}

QueueItem* ShredQueue::find(std::uint64_t id)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [id](const QueueItem& i) { return i.id == id; });
    return it == m_items.end() ? nullptr : &*it;
}

std::vector<fs::path> ShredQueue::files() const
{
    std::vector<fs::path> paths;
    for (const QueueItem& item : m_items) {
        if (item.kind == ItemKind::File) {
            paths.push_back(item.path);
        }
    }
    return paths;
}

std::vector<fs::path> ShredQueue::folders() const
{
    std::vector<fs::path> paths;
    for (const QueueItem& item : m_items) {
        if (item.kind == ItemKind::Folder) {
            paths.push_back(item.path);
        }
    }
    return paths;
}

std::vector<fs::path> ShredQueue::runOrder() const
{
    std::vector<fs::path> paths = files();
    const std::vector<fs::path> rest = folders();
    paths.insert(paths.end(), rest.begin(), rest.end());
    return paths;
}

std::vector<std::uint64_t> ShredQueue::runOrderIds(RunOrder order) const
{
    std::vector<std::uint64_t> ids;
    if (order == RunOrder::AsAdded) {
        for (const QueueItem& item : m_items) {
            ids.push_back(item.id);
        }
        return ids;
    }
    for (const ItemKind kind : {ItemKind::File, ItemKind::Folder}) {
        for (const QueueItem& item : m_items) {
            if (item.kind == kind) {
                ids.push_back(item.id);
            }
        }
    }
    return ids;
}

} // namespace session
