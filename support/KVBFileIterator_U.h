#pragma once
// Walks the entries of a folder that match a mask and, with RecurseSubDirs,
// those of every subfolder (found through its own TKVBDirIterator), the start
// folder's entries first. Set the properties, call Reset, then Next until it
// returns the empty path.

#include "KVBDirIterator_U.h"

#include <filesystem>
#include <string>
#include <vector>

class TKVBFileIterator
{
  public:
    /// Lists folders through files, which must outlive the iterator.
    explicit TKVBFileIterator(platform::FilesByPath& files) : m_files(files), m_dirIterator(files) {}
    TKVBFileIterator(const TKVBFileIterator&) = delete;
    TKVBFileIterator& operator=(const TKVBFileIterator&) = delete;

    const std::filesystem::path& Directory() const { return m_rootDirectory; }
    void setDirectory(const std::filesystem::path& dir);
    const std::string& FileMask() const { return m_fileMask; }
    /// A value with a folder part ("/tmp/x/*.tmp") sets Directory first.
    void setFileMask(const std::string& mask);
    bool Sorted() const { return m_sorted; }
    void setSorted(bool sorted);
    bool RecurseSubDirs = false;
    bool OmitStartDirPrefix = false;
    bool IncludeDirNames = false;

    void Reset();
    /// The next path, or the empty path when the walk is over.
    std::filesystem::path Next();
    /// Counts the remaining walk from the start; leaves the iterator at the start.
    int Count();

  private:
    void readDirectory(const std::filesystem::path& dir);
    platform::FilesByPath& m_files;
    std::filesystem::path m_currDir;
    std::vector<std::filesystem::path> m_currDirsFiles;
    std::size_t m_currFileIdx = 0;
    TKVBDirIterator m_dirIterator;
    std::filesystem::path m_rootDirectory = ".";
    std::string m_fileMask = "*.*";
    bool m_sorted = false;
};
