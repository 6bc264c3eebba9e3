#pragma once
// Walks a folder tree one step per Next(): the start folder and every
// subfolder below it, depth first, each before its subfolders (pre-order) or
// after them (ReverseFormat, post-order). Linux has no hidden attribute, so a
// dot-folder is walked like any other; a link to a folder is never entered or
// yielded (the walk stays inside the tree the user named).

#include "platform/Platform.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct TKVBDirIteratorLevel
{
    std::vector<std::filesystem::path> items; ///< subfolder names, in search order
    int itemPos = -1;                         ///< index handed out last
    std::filesystem::path parentDir;          ///< the folder items are in
};

class TKVBDirIterator
{
  public:
    /// Lists folders through files, which must outlive the iterator.
    explicit TKVBDirIterator(platform::FilesByPath& files) : m_files(files) {}
    ~TKVBDirIterator() = default;
    TKVBDirIterator(const TKVBDirIterator&) = delete;
    TKVBDirIterator& operator=(const TKVBDirIterator&) = delete;

    const std::filesystem::path& Directory() const { return m_rootDirectory; }
    void setDirectory(const std::filesystem::path& dir);
    const std::string& DirMask() const { return m_dirMask; }
    void setDirMask(const std::string& mask);
    /// false: pre-order; true: post-order, the start folder last.
    bool ReverseFormat = false;

    void Reset();
    /// The next folder path, or the empty path when the walk is over.
    std::filesystem::path Next();

  private:
    void pushLevel(const std::filesystem::path& dir);
    platform::FilesByPath& m_files;
    std::vector<std::unique_ptr<TKVBDirIteratorLevel>> m_searchLevel;
    std::filesystem::path m_rootDirectory;
    std::string m_dirMask = "*.*";
};
