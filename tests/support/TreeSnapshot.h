#pragma once
// What a folder tree looks like, entry by entry, so a test can prove that a
// run left everything it was not given alone.
//
//     testsupport::TreeSnapshot before = testsupport::TreeSnapshot::take(sibling);
//     ... shred something beside it ...
//     EXPECT_EQ(before.diff(testsupport::TreeSnapshot::take(sibling)), "");
//
// Every entry (the root included) is recorded with its path relative to the
// root, type, mode, size, link target, modification time and a checksum of
// its content. Links are recorded, never followed. Access times are left out:
// reading a file for its checksum changes them.

#include "LoopImage.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace testsupport
{

struct TreeEntry
{
    char type = '?'; ///< 'f' file, 'd' folder, 'l' link, 'b'/'c' device, 'p' FIFO, 's' socket
    std::uint32_t mode = 0;
    std::uint64_t size = 0;
    std::string linkTarget;
    std::int64_t mtimeNs = 0;
    std::uint64_t checksum = 0; ///< FNV-1a of a regular file's bytes
    bool unreadable = false;    ///< a regular file whose content could not be read

    bool operator==(const TreeEntry&) const = default;
};

class TreeSnapshot
{
  public:
    /// Walks root (not following links); a root that does not exist gives an
    /// empty snapshot with error() set.
    static TreeSnapshot take(const std::filesystem::path& root);

    /// Entries by path relative to the root ("" is the root itself).
    const std::map<std::string, TreeEntry>& entries() const { return m_entries; }
    /// Why the walk was incomplete; empty when it was not.
    const std::string& error() const { return m_error; }

    /// One line per difference ("missing: a/b", "added: c", "changed: d: size
    /// 10 -> 0, content"); empty when later shows the same tree.
    std::string diff(const TreeSnapshot& later) const;

  private:
    std::map<std::string, TreeEntry> m_entries;
    std::string m_error;
};

/// A small tree of every kind of entry (files of several sizes and modes, an
/// empty file, a nested folder, a link into the tree and one out of it) planted
/// beside the items a test destroys, and its snapshot taken at once.
///
///     testsupport::SiblingTree sibling(image.mountPoint(), &planter);
///     ... run ...
///     EXPECT_EQ(sibling.changes(), "");
class SiblingTree
{
  public:
    /// Plants the tree in a new folder "sibling" below parent; its files carry
    /// markers of planter when one is given (so a raw scan can prove they stayed).
    explicit SiblingTree(const std::filesystem::path& parent, MarkerPlanter* planter = nullptr);

    const std::filesystem::path& root() const { return m_root; }
    /// Content markers of the planted files (empty without a planter).
    const std::vector<std::string>& markers() const { return m_markers; }
    /// The difference between the tree now and when it was planted.
    std::string changes() const;

  private:
    std::filesystem::path m_root;
    std::vector<std::string> m_markers;
    TreeSnapshot m_snapshot;
};

} // namespace testsupport
