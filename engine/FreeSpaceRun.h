#pragma once
// One run over the free space of a drive: the free space is filled with
// temporary files in a folder "~Tarvolin<n>.tmp" of the folder given, each
// file is overwritten with the method's passes, and the folder is then
// removed, which gives the space back. One run at a time works on a file
// system (a lock the system drops with the process); where the file system
// takes no more files while blocks are free, the last file takes them, and
// free space left unfilled is never a success.

#include "Shredder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform
{
class FilesByPath;
class Volumes;
class Processes;
class Lease;
} // namespace platform

namespace engine
{

class FreeSpaceRun
{
  public:
    /// A run for shredder (its settings, its passes, its LastError) on the
    /// system given by its facets.
    FreeSpaceRun(TShredder& shredder, platform::FilesByPath& files, platform::Volumes& volumes,
                 platform::Processes& processes);
    ~FreeSpaceRun();
    FreeSpaceRun(const FreeSpaceRun&) = delete;
    FreeSpaceRun& operator=(const FreeSpaceRun&) = delete;

    /// Fills and overwrites the free space of the file system holding root;
    /// the outcome, worded in the shredder's LastError.
    TShredResult run(const std::filesystem::path& root, bool silent);

    /// srError, with why in the shredder's LastError, when the free space of
    /// root must not be touched at all (its file system is read-only); what
    /// a front end asks before it starts a run.
    TShredResult refusal(const std::filesystem::path& root);

  private:
    // --- the steps, in their order ---------------------------------------------
    TShredResult runExternalCommand(const std::filesystem::path& root);
    bool checkDrive();
    bool takeLock();
    void fillAndOverwrite(bool silent);
    void prepareDrive();
    void makeFolder();
    void markFolder();
    void readStartFree();
    void showProgress(bool silent);
    void sizeTheFiles();
    void fillWithWholeFiles();
    void fillTheRestWithReserveLent();
    void checkNothingStayedFree();
    void checkBlocksKeptForAdministrator();
    void checkNoSpaceWasTakenByOthers();
    void cleanUp();
    void putBackReserve();
    TShredResult report();

    // --- one temporary file ---------------------------------------------------
    /// Makes the next file of size bytes (or, once the file system takes no
    /// more files, makes the last one longer) and overwrites what it added;
    /// false when the run is to stop.
    bool fillNextFile(std::int64_t size);
    /// Creates file k+1 with size bytes; sets m_noRoom when not even the file fitted.
    TShredResult createNextFile(std::int64_t size, std::filesystem::path& name, std::int64_t& written, bool& made);
    /// Overwrites what a file took, from byte from on, with the passes.
    TShredResult overwriteFillFile(const std::filesystem::path& name, std::int64_t from);
    /// The outcome of one file: ends the run on a failure or cancel (also one
    /// asked for now); true when the run goes on.
    bool settleFile(TShredResult result);

    /// Creates fileName (replacing a file of that name) and writes size bytes
    /// of zeros into it. srSuccess also when the volume filled up first
    /// (written then holds less than size; when not even the file fitted, it
    /// does not exist); srError, with the shredder's LastError, when it cannot
    /// be created or a write fails for another reason; srUserCancel when
    /// cancelled. A create refused for want of room (a full drive, no free
    /// file record or folder entry, a quota) leaves noRoom holding the
    /// system's error.
    TShredResult createFile(const std::filesystem::path& fileName, std::int64_t size, std::int64_t& written,
                            platform::SysError& noRoom);
    /// Makes an existing temporary file up to size bytes longer with zeros;
    /// from is its length before, written what was added.
    TShredResult growFile(const std::filesystem::path& fileName, std::int64_t size, std::int64_t& from,
                          std::int64_t& written);
    /// Writes zeros at the position of file until size bytes went in (written),
    /// the volume is full, a write fails (srError) or a cancel (srUserCancel).
    TShredResult writeZeros(platform::FileHandle& file, const std::filesystem::path& fileName, std::int64_t size,
                            std::int64_t& written);

    /// Keeps the first thing that went wrong, for LastError.
    void note(const std::string& text);
    bool goingOn() const { return !m_failed && !m_aborted; }
    std::filesystem::path fileName(std::int64_t k) const;

    TShredder& m_shredder;
    platform::FilesByPath& m_files;
    platform::Volumes& m_volumes;
    platform::Processes& m_processes;

    std::filesystem::path m_root;
    std::unique_ptr<platform::Lease> m_lock;
    std::unique_ptr<seams::ProgressDialog> m_dialog;
    TShredFreeSpaceBlock m_zeros;

    std::string m_problem; ///< the first thing that went wrong
    bool m_failed = false;
    bool m_aborted = false;
    bool m_leftoverStays = false;
    bool m_copyOnWrite = false;
    bool m_maySurvive = false;

    std::filesystem::path m_folder; ///< set once this run has made it
    std::unique_ptr<platform::FileHandle> m_mark;
    std::optional<std::uint64_t> m_reserveBefore;

    std::int64_t m_startFree = -1;
    std::int64_t m_freeBytes = -1;
    std::int64_t m_fileSize = 0;
    std::int64_t m_cluster = 1;
    std::int64_t m_k = 0;    ///< temporary files made
    std::int64_t m_used = 0; ///< by the temporary files, in whole clusters
    /// A file could not get all it asked for.
    bool m_volumeFull = false;
    /// Not even a new file fitted; m_noRoomError says why.
    bool m_noRoom = false;
    platform::SysError m_noRoomError = 0;
    std::optional<std::int64_t> m_endFree;
};

} // namespace engine
