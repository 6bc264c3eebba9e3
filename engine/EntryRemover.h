#pragma once
// The entry remover: how an entry leaves its folder. Its name is worn away
// first (a random name of the same length, the longest name the folder
// takes, then a one-letter name), a file is cut to nothing and re-dated, and
// only then is the entry deleted; a folder goes once everything in it went.
// It overwrites nothing: what it is given to delete was overwritten before,
// or holds no data of its own.

#include "Shredder.h"
#include "Verdict.h"

#include "support/platform/Platform.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace engine
{

class NameCleaner;

/// Who writes a deleted entry's folder to disk: deleteEntry at once, or the
/// caller, once for the whole folder when it is done with it (a sync per
/// entry of a folder of many small files would cost more than the
/// overwrites). The caller syncs before it reports anything.
enum class EntrySync : std::uint8_t
{
    Now,
    ByCaller,
};

/// The one sync of a folder whose entries were deleted without a sync each:
/// when asked, or at the latest on the way out of the scope that deleted them,
/// also when it leaves early.
class FolderSync
{
  public:
    explicit FolderSync(platform::Folder& folder) : m_folder(folder) {}
    FolderSync(const FolderSync&) = delete;
    FolderSync& operator=(const FolderSync&) = delete;
    ~FolderSync() { now(); }

    /// An entry was (or may have been) deleted from the folder.
    void deleted() { m_pending = true; }
    void now()
    {
        if (m_pending) {
            m_pending = false;
            m_folder.sync();
        }
    }

  private:
    platform::Folder& m_folder;
    bool m_pending = false;
};

/// Folders a run made writable, with the attributes to put back on those
/// that stay.
class ChangedModes
{
  public:
    /// The folder self lost its read-only bit; its attributes were self's.
    void remember(const platform::ItemInfo& self) { m_modes[{self.device, self.inode}] = self.attributes; }
    /// Puts back the attributes of folder (whose facts are self) when the
    /// run changed them.
    void restore(platform::Folder& folder, const platform::ItemInfo& self);

  private:
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> m_modes;
};

class EntryRemover
{
  public:
    struct Settings
    {
        /// Folders below that are other mounts are entered too.
        bool crossMounts = false;
        /// The external command that removes a folder; empty: the remover
        /// removes folders itself.
        std::string folderCommand;
    };

    /// Works through files (for items named by path), words its results
    /// through verdict; names, when given, cleans the free entry space of
    /// each folder it empties before the folder goes.
    EntryRemover(platform::Files& files, platform::SystemInfo& system, platform::Processes& processes, Verdict verdict,
                 Settings settings, NameCleaner* names)
        : m_files(files), m_system(system), m_processes(processes), m_verdict(verdict), m_settings(std::move(settings)),
          m_names(names)
    {
    }

    /// Renames, truncates, re-dates and deletes the entry name of parent, a
    /// file or a folder tree whose files were overwritten already (display:
    /// its path for messages). foldersOnly: only a folder whose tree holds
    /// nothing but folders may go. What stays keeps its name.
    TShredResult deleteEntry(platform::Folder& parent, const std::filesystem::path& name,
                             const std::filesystem::path& display, bool foldersOnly, EntrySync sync);
    /// deleteEntry for an item named by path.
    TShredResult deletePath(const std::filesystem::path& path);
    /// Removes the emptied folder name of parent: by the external folder
    /// command when there is one, else as deleteEntry does with foldersOnly.
    TShredResult removeFolder(platform::Folder& parent, const std::filesystem::path& name,
                              const std::filesystem::path& display, EntrySync sync);
    /// Removes what is left below folder once its files were shredded: the
    /// emptied folders, deepest first (namesToo: every other entry too, by
    /// name only, nothing overwritten). What stays is worded in the verdict;
    /// folders made writable by the run get their attributes back from modes.
    TShredResult removeBelow(platform::Folder& folder, const std::filesystem::path& display, bool namesToo,
                             ChangedModes& modes);

    /// A random name of the same length as name with its last dot kept;
    /// empty after five names in a row that already exist in folder.
    std::filesystem::path randomName(const std::filesystem::path& folder, const std::filesystem::path& name);

  private:
    class RemoveWalk;

    /// Refuses what must not go: a non-folder when foldersOnly, a mount
    /// point, a file another program holds open. srSuccess when it may go.
    TShredResult refusal(platform::Folder& parent, const std::filesystem::path& name,
                         const std::filesystem::path& display, const platform::ItemInfo& info, bool foldersOnly);
    /// Renames the entry through a random name and the longest name to a
    /// one-letter name (as far as the folder allows); the name it has now.
    std::filesystem::path wearName(platform::Folder& parent, const std::filesystem::path& name);
    /// Removes the folder now called name after what is in it went.
    TShredResult removeFolderEntry(platform::Folder& parent, const std::filesystem::path& name,
                                   const std::filesystem::path& display, bool foldersOnly);
    /// Cuts a regular file to nothing, re-dates it and deletes it; a link or
    /// special file is deleted as it is.
    TShredResult removeFileEntry(platform::Folder& parent, const std::filesystem::path& name,
                                 const std::filesystem::path& display, const platform::ItemInfo& info);
    /// Runs the external folder command for display and waits for it.
    TShredResult runFolderCommand(const std::filesystem::path& display);

    platform::Files& m_files;
    platform::SystemInfo& m_system;
    platform::Processes& m_processes;
    Verdict m_verdict;
    Settings m_settings;
    NameCleaner* m_names;
};

} // namespace engine
