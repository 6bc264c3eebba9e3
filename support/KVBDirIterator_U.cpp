#include "KVBDirIterator_U.h"

#include "KVBIteratorSupport.h"
#include "platform/Platform.h"

namespace
{

/// One trailing separator removed, except from a root ("/", "C:\\").
std::filesystem::path strip(const std::filesystem::path& path)
{
    std::filesystem::path::string_type s = path.native();
    if (s.size() > 1 && kvb::isSeparator(s.back()) && path != path.root_path()) {
        s.pop_back();
    }
    return s;
}

} // namespace

void TKVBDirIterator::setDirectory(const std::filesystem::path& dir)
{
    m_rootDirectory = dir;
    Reset();
}

void TKVBDirIterator::setDirMask(const std::string& mask)
{
    m_dirMask = mask;
    Reset();
}

void TKVBDirIterator::Reset()
{
    m_searchLevel.clear();
    if (m_rootDirectory.empty()) {
        return;
    }
    // The root level holds one empty name standing for the start folder
    // itself: joined with it, the start folder gets one trailing "/".
    auto root = std::make_unique<TKVBDirIteratorLevel>();
    root->parentDir = strip(m_rootDirectory);
    root->items.emplace_back();
    m_searchLevel.push_back(std::move(root));
}

void TKVBDirIterator::pushLevel(const std::filesystem::path& dir)
{
    auto level = std::make_unique<TKVBDirIteratorLevel>();
    level->parentDir = dir;
    // A folder that cannot be read contributes no subfolders. A link is
    // reported as a link, never as a folder, so it is neither yielded nor
    // entered, whatever it points to.
    const auto listing = m_files.listDirectory(dir);
    const std::filesystem::path::string_type mask = std::filesystem::path(m_dirMask).native();
    for (const platform::DirEntry& entry : listing.value) {
        if ((entry.attributes & platform::attrDirectory) != 0 && (entry.attributes & platform::attrLink) == 0 &&
            entry.name != "." && entry.name != ".." && kvb::maskMatches(mask, entry.name.native())) {
            level->items.push_back(entry.name);
        }
    }
    m_searchLevel.push_back(std::move(level));
}

std::filesystem::path TKVBDirIterator::Next()
{
    if (!ReverseFormat) {
        while (!m_searchLevel.empty()) {
            TKVBDirIteratorLevel& top = *m_searchLevel.back();
            ++top.itemPos;
            if (static_cast<std::size_t>(top.itemPos) >= top.items.size()) {
                m_searchLevel.pop_back();
                continue;
            }
            const std::filesystem::path path =
                kvb::joinPath(top.parentDir, top.items[static_cast<std::size_t>(top.itemPos)]);
            pushLevel(path); // invalidates top
            return strip(path);
        }
        return {};
    }

    while (!m_searchLevel.empty()) {
        TKVBDirIteratorLevel& top = *m_searchLevel.back();
        ++top.itemPos;
        if (static_cast<std::size_t>(top.itemPos) >= top.items.size()) {
            // The subtree of the entry below is complete: that entry is next.
            m_searchLevel.pop_back();
            if (m_searchLevel.empty()) {
                return {};
            }
            const TKVBDirIteratorLevel& parent = *m_searchLevel.back();
            return strip(kvb::joinPath(parent.parentDir, parent.items[static_cast<std::size_t>(parent.itemPos)]));
        }
        pushLevel(kvb::joinPath(top.parentDir, top.items[static_cast<std::size_t>(top.itemPos)]));
    }
    return {};
}
