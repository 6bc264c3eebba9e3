/*
 * Lists matching entries folder by folder: readDirectory fills m_currDirsFiles for one folder,
 * Next hands them out joined to m_currDir, and when the list runs out and RecurseSubDirs is set,
 * the embedded TKVBDirIterator supplies the next folder to read. Reset restarts both the folder
 * walk and the entry list, so each property setter calls it. Sorting uses a case-insensitive order
 * that breaks ties by bytes, so the order does not depend on the listing.
 */
#include "KVBFileIterator_U.h"

#include "KVBIteratorSupport.h"
#include "platform/Platform.h"

#include <algorithm>
#include <type_traits>

namespace
{

using Unit = std::filesystem::path::value_type;
using Unsigned = std::make_unsigned_t<Unit>;

// Only the ASCII letters are folded ('A' 65 becomes 'a' 97). Units are compared unsigned, so bytes
// above 127 sort after ASCII and not before it.
Unsigned lowerAscii(Unsigned c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<Unsigned>(c + 32) : c;
}

/// Case-insensitive order; names that differ only in case keep a fixed
/// order among themselves (byte order), so the walk is repeatable.
bool lessIgnoringCase(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const auto& x = a.native();
    const auto& y = b.native();
    const auto cmp = [](Unit p, Unit q) {
        return lowerAscii(static_cast<Unsigned>(p)) < lowerAscii(static_cast<Unsigned>(q));
    };
    if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), cmp)) {
        return true;
    }
    if (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(), cmp)) {
        return false;
    }
    // Reached only when the names are equal apart from case, e.g. "Abc" and "abc": byte order puts
    // "Abc" first because 'A' < 'a'.
    return x < y;
}

} // namespace

void TKVBFileIterator::setDirectory(const std::filesystem::path& dir)
{
    m_rootDirectory = dir;
    Reset();
}

void TKVBFileIterator::setFileMask(const std::string& mask)
{
    const auto slash = mask.find_last_of(std::filesystem::path::preferred_separator == '/' ? "/" : "/\\");
    if (slash != std::string::npos) {
        setDirectory(mask.substr(0, slash + 1));
        m_fileMask = mask.substr(slash + 1);
    } else {
        m_fileMask = mask;
    }
    Reset();
}

void TKVBFileIterator::setSorted(bool sorted)
{
    m_sorted = sorted;
    // Turning sorting off leaves the current list in sorted order until the next folder is read.
    if (m_sorted) {
        std::sort(m_currDirsFiles.begin(), m_currDirsFiles.end(), lessIgnoringCase);
    }
}

void TKVBFileIterator::Reset()
{
    m_dirIterator.setDirectory(m_rootDirectory);
    m_dirIterator.Reset();
    // The folder iterator's first Next yields the start folder itself. With an empty Directory it
    // yields nothing, and the list stays empty.
    readDirectory(m_dirIterator.Next()); // the start folder itself
}

void TKVBFileIterator::readDirectory(const std::filesystem::path& dir)
{
    m_currDirsFiles.clear();
    if (!dir.empty()) {
        // Hidden and system attributes do not exist here: every entry is
        // seen. A link is listed as an ordinary entry (it has no folder
        // attribute), so the caller deals with the link itself.
        const auto listing = m_files.listDirectory(dir);
        const std::filesystem::path::string_type mask = std::filesystem::path(m_fileMask).native();
        for (const platform::DirEntry& entry : listing.value) {
            // With IncludeDirNames, folders that match the mask are returned as entries as well.
            if ((IncludeDirNames || (entry.attributes & platform::attrDirectory) == 0) && entry.name != "." &&
                entry.name != ".." && kvb::maskMatches(mask, entry.name.native())) {
                m_currDirsFiles.push_back(entry.name);
            }
        }
        if (m_sorted) {
            std::sort(m_currDirsFiles.begin(), m_currDirsFiles.end(), lessIgnoringCase);
        }
    }
    m_currFileIdx = 0;
    m_currDir = dir;
}

std::filesystem::path TKVBFileIterator::Next()
{
    for (;;) {
        if (m_currFileIdx < m_currDirsFiles.size()) {
            std::filesystem::path::string_type path = kvb::joinPath(m_currDir, m_currDirsFiles[m_currFileIdx]).native();
            ++m_currFileIdx;
            if (OmitStartDirPrefix) {
                // The prefix is cut by the length of Directory: with root "/tmp/x", "/tmp/x/a.txt"
                // becomes "/a.txt" and then "a.txt".
                path.erase(0, std::min(path.size(), m_rootDirectory.native().size()));
                if (!path.empty() && kvb::isSeparator(path.front())) {
                    path.erase(0, 1);
                }
                if (path.empty()) {
                    path = std::filesystem::path("ZZZZ").native(); // an entry must never read as the end of the walk
                }
            }
            return path;
        }
        // Without recursion the walk ends after the start folder's entries. With it, empty folders
        // simply loop on to the next folder.
        if (!RecurseSubDirs) {
            return {};
        }
        const std::filesystem::path dir = m_dirIterator.Next();
        if (dir.empty()) {
            return {};
        }
        readDirectory(dir);
    }
}

int TKVBFileIterator::Count()
{
    // Count discards the current position: it walks everything from the start and resets again.
    Reset();
    int count = 0;
    while (!Next().empty()) {
        ++count;
    }
    Reset();
    return count;
}
