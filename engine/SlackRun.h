#pragma once
// File slack: the bytes between the end of a file and the end of its last
// cluster are overwritten by writing past the end of the file and cutting it
// back, with its length, times and attributes put back. What puts the file
// back is recorded first in a slack mark (SlackMarks.h), which the next run
// applies should this one be killed in between. One run is one file, or every
// file of a folder and the folders below it on its file system.

#include "Shredder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform
{
class FilesByPath;
class Volumes;
class Folder;
} // namespace platform

namespace engine
{

class SlackMarks;

class SlackRun
{
  public:
    /// A run for shredder (its passes, its slack mark, its LastError) on the
    /// system given by its facets.
    SlackRun(TShredder& shredder, platform::FilesByPath& files, platform::Volumes& volumes);

    /// TShredder::OverwriteFileSlack.
    bool overwriteFile(const std::filesystem::path& filename);
    /// TShredder::OverwriteAllFileSlacks; the files it could not treat are
    /// in failures() afterwards.
    TShredResult overwriteDrive(const std::filesystem::path& drive, bool silent);
    /// The files (and unreadable folders) overwriteDrive could not treat.
    const std::vector<std::filesystem::path>& failures() const { return m_failures; }
    /// srError, with why in the shredder's LastError, when the slack of the
    /// files below drive must not be touched at all (its file system is
    /// read-only).
    TShredResult driveRefusal(const std::filesystem::path& drive);

    /// Overwrites the slack after the end of the file name in folder (display:
    /// its path for messages), with the file's length, attributes and times
    /// put back; what puts it back is recorded in the run's slack mark before
    /// the file is made longer. False, with the shredder's LastError, when
    /// the slack was not (all) overwritten.
    bool overwriteSlackOf(platform::Folder& folder, const std::filesystem::path& name,
                          const std::filesystem::path& display);
    /// Polls the shredder's owner for a cancel once.
    bool cancelRequested();

  private:
    struct FileAtHand;

    // --- a drive --------------------------------------------------------------
    /// Regular files below folder, all levels, on folder's own mount.
    std::int64_t countFiles(const std::filesystem::path& folder);
    void showProgress(seams::ProgressDialog& dialog, const std::filesystem::path& drive, bool silent);
    /// Treats every file countFiles counts; the ones that could not be
    /// treated go to m_failures.
    TShredResult walk(const std::filesystem::path& folder, seams::ProgressDialog& dialog);
    /// The run's result once the walk is over, worded in LastError.
    TShredResult settleDrive(TShredResult result);

    // --- one file, step by step -------------------------------------------------
    /// Reads what the file is; false, with why, when it has no slack of its own.
    bool lookAtFile(FileAtHand& f);
    bool makeWritableAndOpen(FileAtHand& f);
    void measureSlack(FileAtHand& f);
    void recordHowToPutBack(FileAtHand& f);
    void writePasses(FileAtHand& f);
    void cutBack(FileAtHand& f);
    void restoreAttributes(FileAtHand& f);
    /// Tells the first reason the slack of f was not (all) overwritten;
    /// always false.
    bool because(FileAtHand& f, const std::string& reason);

    SlackMarks marks();

    TShredder& m_shredder;
    platform::FilesByPath& m_files;
    platform::Volumes& m_volumes;
    std::vector<std::filesystem::path> m_failures;
};

} // namespace engine
