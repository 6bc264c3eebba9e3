#pragma once
// The folders a free-space run makes on a drive: "~Tarvolin<n>.tmp", holding
// its temporary files and a mark that says the folder is ours. A run killed
// half-way leaves its folder behind, full of files that hold the drive's free
// space; the next run on that drive finds it by its mark and removes it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{
class FileHandle;
class FilesByPath;
class Volumes;
} // namespace platform

namespace engine
{

/// root, and the root of the file system it lies on when that is another
/// folder: where the marks of earlier runs are looked for (a run may have
/// been given any folder of the drive).
std::vector<std::filesystem::path> folderAndItsMountRoot(platform::FilesByPath& files, platform::Volumes& volumes,
                                                         const std::filesystem::path& root);

/// Making, marking, finding and removing the folders of free-space runs.
class RunFolders
{
  public:
    RunFolders(platform::FilesByPath& files, platform::Volumes& volumes);

    /// Makes a new folder "~Tarvolin<n>.tmp" in root: only a folder this run
    /// makes itself, since whatever already carries such a name is not ours
    /// to fill or shred. Empty, with why in problem, when none could be made.
    std::filesystem::path make(const std::filesystem::path& root, std::string& problem);

    /// What the mark of a folder says.
    struct Mark
    {
        std::optional<std::uint64_t> reserve; ///< the metadata reserve before the run
    };
    /// The mark in folder; nullopt when folder holds no mark of ours.
    std::optional<Mark> readMark(const std::filesystem::path& folder);
    /// Writes the mark into a folder just made, with the size of the file
    /// system's metadata reserve before the run (so that a run killed while it
    /// had the reserve lent can have it put back by the next one). The handle
    /// stays open for the whole run, which tells a second run on the same
    /// drive that the folder is still in use. nullptr with problem set when it
    /// cannot be written.
    std::unique_ptr<platform::FileHandle> writeMark(const std::filesystem::path& folder,
                                                    std::optional<std::uint64_t> reserve, std::uint32_t cluster,
                                                    std::string& problem);
    /// Removes a folder a free-space run made: its regular files, the links in
    /// it (as links), then the mark and the folder. A file with other names
    /// (hard links) holds the data of those names and is left, and so is
    /// anything that is no regular file; the folder and its mark then stay, so
    /// the next run finds it again. Returns why the folder stays; empty when
    /// it is gone.
    std::string remove(const std::filesystem::path& folder);
    /// The marked folders of earlier runs in folder that no run holds any more.
    std::vector<std::filesystem::path> leftoversIn(const std::filesystem::path& folder);
    /// Shreds the folders earlier runs left in root and in the root of its
    /// file system. A reserve an earlier run had lent when it was killed is
    /// put back before anything else. False, with why in problem (unless
    /// problem says something already), when a folder of theirs stays.
    bool removeLeftovers(const std::filesystem::path& root, std::string& problem);

  private:
    /// Why the entry name of folder stays; empty when it is deleted.
    std::string removeEntry(const std::filesystem::path& folder, const std::filesystem::path& name,
                            std::uint32_t attributes);
    /// Puts back the reserve the run of leftover had lent; false, with why in
    /// problem, when it could not.
    bool putBackLentReserve(const std::filesystem::path& leftover, std::string& problem);

    platform::FilesByPath& m_files;
    platform::Volumes& m_volumes;
};

} // namespace engine
