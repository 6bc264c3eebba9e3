#pragma once
// The name cleaner: wears away the names a run leaves behind in the free
// entry space of folders and in the file system's own records. It fills the
// free entry space of a folder with entries of random names and removes them
// again, keeps the folders a run deleted from (held open) to clean them once
// at the end of the run, and after a free-space fill overwrites what the file
// system keeps of deleted items outside the free space.

#include "support/platform/Platform.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace engine
{

class NameCleaner
{
  public:
    /// Opens folders again through files, which must outlive the cleaner.
    explicit NameCleaner(platform::Files& files);
    ~NameCleaner();
    NameCleaner(const NameCleaner&) = delete;
    NameCleaner& operator=(const NameCleaner&) = delete;

    /// Fills the free entry space of folder with entries of random names and
    /// removes them again, so the names of deleted entries are overwritten.
    /// emptied: every entry of folder is gone, so each block of it holds
    /// at most one gap once the largest fillers are in.
    /// deleted: names this run deleted from folder, whose neighbours in a
    /// sorted index (NTFS) the fillers seek out first.
    /// Every filler is made, listed and removed in the open folder itself,
    /// never by path.
    void scrubFreeEntries(platform::Folder& folder, bool emptied = false,
                          const std::vector<std::filesystem::path>& deleted = {});
    /// An item of folder is about to go. Where the driver gives back a
    /// folder's blocks, names and all, as soon as they hold no entry
    /// (exfat-fuse: its last clusters; ntfs-3g: the whole index of a folder
    /// left empty), an entry of the run's own, the anchor, keeps them until
    /// the folder is cleaned: by finishRun, or by releaseAnchor for a folder
    /// that goes.
    void holdUntilFinished(platform::Folder& folder);
    /// True when name is the anchor the run put in folder: walks pass it by.
    bool isAnchor(platform::Folder& folder, const std::filesystem::path& name);
    /// Removes the anchor of folder, whose free entry space was cleaned, so
    /// the folder can go.
    void releaseAnchor(platform::Folder& folder);
    /// Keeps folder (open) for cleaning by finishRun, with name deleted from it.
    void remember(std::unique_ptr<platform::Folder> folder, const std::filesystem::path& name);
    /// Ends a run: cleans the names in the folders remembered and the
    /// journals of their file systems, once each. Never fails the run.
    void finishRun();
    /// After a free-space fill: the records the file system keeps of deleted
    /// items (NTFS file records, ext4's journal), on the drive mounted at root.
    void wipeFreeMetadata(const std::filesystem::path& root);

  private:
    struct HeldFolder;
    class EntryFiller;

    /// The anchor for folder, on device (empty when it needs none): at its
    /// end on exfat-fuse, anywhere on NTFS.
    std::filesystem::path placeAnchor(platform::Folder& folder, std::uint64_t device);
    /// Makes room among the held folders: the oldest one is cleaned now.
    void cleanOldest();
    /// The folder held for cleaning with these facts; end when none is.
    std::vector<HeldFolder>::iterator heldFor(const platform::ItemInfo& self);
    /// Holds folder for cleaning at the end of the run (with anchor, the
    /// entry that keeps its size, when there is one).
    std::vector<HeldFolder>::iterator hold(std::unique_ptr<platform::Folder> folder, const platform::ItemInfo& self,
                                           std::filesystem::path anchor);
    /// Cleans a held folder now and lets it shrink again.
    void clean(HeldFolder& entry);
    /// Overwrites the unused end of an NTFS folder's own file record, where
    /// the index it once held there leaves names.
    static void fillRecordSlack(platform::Folder& folder);
    /// Uses every free NTFS file record once with an empty file, then removes them.
    void fillFreeFileRecords(platform::Folder& root);

    platform::Files& m_files;
    /// Folders to clean at the end of the run, held open, each with the
    /// names deleted from it.
    std::vector<HeldFolder> m_held;
    /// Devices whose folders need no anchor.
    std::vector<std::uint64_t> m_anchorless;
};

} // namespace engine
