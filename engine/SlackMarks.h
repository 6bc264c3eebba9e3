#pragma once
// Slack marks: what puts back a file that a slack run made longer.
//
// A slack run makes a file longer and cuts it back. Killed in between (a
// SIGKILL, the out-of-memory killer, a power cut), it would leave the file
// longer, with bytes that are not the owner's and a new time. So before a file
// is made longer, what puts it back goes into the run's slack mark: a small
// file "~TarvolinSlack<n>.mark" in the root of the file system, or, where the
// caller may not write there, in the folder the run was given. The mark is
// rewritten in place for each file (every write goes through to the disk
// before the file is touched), emptied once the file is back, and deleted at
// the end of the run; the run holds it open (locked) meanwhile, which tells
// another run that it is alive. A run that finds a mark nobody holds puts its
// file back first.

#include "support/platform/Platform.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine
{

/// What puts a file back that a slack run made longer.
struct SlackRecord
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t length = 0;  ///< its own length
    std::int64_t grownTo = 0; ///< the longest the run makes it
    std::uint32_t attributes = 0;
    platform::FileTimes times;
    std::filesystem::path path; ///< absolute, for finding it again
};

/// A shredder's slack mark, kept from file to file of a run, and the folders
/// it looked at for earlier runs' marks, kept for its life.
struct SlackMarkState
{
    /// This run's mark, made when the first file is to be made longer; where
    /// it lies and which file it is.
    std::shared_ptr<platform::FileHandle> file;
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    /// The folder the run was given: a place for the mark where the root of
    /// the file system takes none. Empty outside a run over many files.
    std::filesystem::path home;
    /// Folders applyEarlier looked at once already.
    std::vector<std::filesystem::path> lookedAt;
};

/// The slack marks of one shredder, on the system given by its facets.
class SlackMarks
{
  public:
    SlackMarks(platform::FilesByPath& files, platform::Volumes& volumes, SlackMarkState& state);

    /// Puts back the files that slack runs killed while they had them longer
    /// left behind, from the slack marks in root and in the root of its file
    /// system: a mark of the caller's own that no live run holds, for a file
    /// that is still the same file (device and inode) with a length between
    /// its own and the one the run gave it. Such a file gets its length,
    /// times and attributes back; a mark whose file is gone or changed since
    /// is dropped without touching anything. Call it before a run on that
    /// file system. False, with why in problem, when a mark stays because its
    /// file could not be put back.
    /// once: true looks at each folder once in this shredder's life (a run
    /// of many single files, each of which looks at its own folder).
    bool applyEarlier(const std::filesystem::path& root, std::string& problem, bool once = false);
    /// True when device and inode are those of this run's own mark.
    bool isOwnMark(std::uint64_t device, std::uint64_t inode) const;
    /// Writes record into this run's mark, which is made first where there is
    /// none (in the root of the file system, the run's folder or folder, the
    /// one holding the file). False, with why in problem, when it could not.
    bool record(const SlackRecord& record, const std::filesystem::path& folder, std::string& problem);
    /// After the recorded file was treated: its record is emptied when it is
    /// back. A file that is not back keeps its record for the next run, and
    /// the next file gets a mark of its own; so does a mark that cannot be
    /// emptied (the record it keeps names the file as it is again).
    void release(bool fileIsBack);
    /// Ends this run's mark: deleted unless it still names a file that could
    /// not be put back, which the next run then does.
    void close();

  private:
    /// False when once is set and folder was looked at already.
    bool firstLookAt(const std::filesystem::path& folder);
    /// Applies the mark at path in folder; false, with why in problem, when
    /// its file stays as the killed run left it.
    bool applyMark(const std::filesystem::path& folder, const std::filesystem::path& path, std::string& problem);
    /// Makes this run's mark for a file in folder; false, with why in problem.
    bool makeMark(const std::filesystem::path& folder, std::string& problem);
    /// Makes a mark in the first of places that takes one; nullptr with
    /// problem set when none does.
    std::unique_ptr<platform::FileHandle> makeMarkIn(const std::vector<std::filesystem::path>& places,
                                                     std::uint32_t cluster, std::filesystem::path& made,
                                                     std::string& problem);
    /// A mark (with only its first lines) at path, a whole cluster long;
    /// nullptr, with why in problem, when it cannot be written.
    std::unique_ptr<platform::FileHandle> writeEmptyMark(const std::filesystem::path& path, std::uint32_t cluster,
                                                         std::string& problem);
    /// Puts back the file of record. Returns why it could not; empty when it
    /// is back, or when it is gone or no longer the file the record is about,
    /// which is then left as it is.
    std::string putBack(const SlackRecord& record);
    /// Lets go of this run's mark without deleting it.
    void forget();

    platform::FilesByPath& m_files;
    platform::Volumes& m_volumes;
    SlackMarkState& m_state;
};

} // namespace engine
