#pragma once
// The one walk through a folder tree. It goes by open folder handles, never
// by path, so no folder on the way can be swapped for a link; it never
// follows a link; it decides what each entry is through the item policy
// (ItemPolicy.h), so every run that walks (destroying a folder, removing
// the emptied folders, file slack, counting for progress) keeps the same
// rules about links, mounts, special files and loops.

#include "ItemPolicy.h"

#include "support/platform/Platform.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace engine
{

class TreeWalk
{
  public:
    /// What the walk is told of; every callback but entry has a default that
    /// lets the walk go on. A callback returns false to stop the walk.
    class Visitor
    {
      public:
        virtual ~Visitor() = default;
        /// A folder is entered (the top one too), before any of its entries.
        virtual bool enterFolder(platform::Folder&, const platform::ItemInfo&, const std::filesystem::path&)
        {
            return true;
        }
        /// A regular file (rule Overwrite) or an entry that holds no data of
        /// its own (rule NameOnly), in the folder's listing order.
        virtual bool entry(platform::Folder& folder, const std::filesystem::path& name,
                           const std::filesystem::path& display, const platform::ItemInfo& info, EntryRule rule) = 0;
        /// Every file of the folder was visited; its subfolders come next.
        virtual bool filesDone(platform::Folder&, const std::filesystem::path&) { return true; }
        /// An entry the walk leaves as it is: another mount (always for a
        /// file; for a folder unless mounts are crossed), or a folder that
        /// leads back to one on the way down.
        virtual bool leftAlone(const std::filesystem::path&, const std::string&) { return true; }
        /// A folder that could not be opened or listed, or an entry that
        /// could not be read: what went wrong, in words.
        virtual bool unreadable(const std::filesystem::path&, const std::string&) { return true; }
        /// A subfolder's whole tree was walked; parent still holds it.
        virtual bool folderDone(platform::Folder&, const std::filesystem::path&, const std::filesystem::path&)
        {
            return true;
        }
        /// A folder is left (the top one too), also when the walk stops.
        virtual void leaveFolder(platform::Folder&, const platform::ItemInfo&, const std::filesystem::path&, bool) {}
    };

    /// crossMounts: folders that are other mounts are entered too (as
    /// rm -r does); a mounted file is never handed to the visitor.
    explicit TreeWalk(bool crossMounts) : m_crossMounts(crossMounts) {}

    /// Walks the tree below top, which display names in messages. True when
    /// the walk ran to its end, false when a callback stopped it.
    bool walk(platform::Folder& top, const std::filesystem::path& display, Visitor& visitor);

    /// The text of a system error for a message.
    static std::string systemText(platform::SysError error);

  private:
    /// Enters folder (whose facts are self), walks it and leaves it.
    bool walkFolder(platform::Folder& folder, const platform::ItemInfo& self, const std::filesystem::path& display,
                    Visitor& visitor);
    /// The entries of folder: its files and other entries, then its subfolders.
    bool walkEntries(platform::Folder& folder, const platform::ItemInfo& self, const std::filesystem::path& display,
                     Visitor& visitor);
    /// One entry of folder as the item policy rules: handed to the visitor,
    /// left alone, or (a folder) added to subfolders for later.
    bool visitEntry(platform::Folder& folder, const platform::ItemInfo& self, const std::filesystem::path& display,
                    const std::filesystem::path& name, Visitor& visitor,
                    std::vector<std::filesystem::path>& subfolders);
    /// Opens the subfolder name of folder and walks it, unless it turns out
    /// to be another mount or a way back up.
    bool walkSubfolder(platform::Folder& folder, const platform::ItemInfo& self, const std::filesystem::path& display,
                       const std::filesystem::path& name, Visitor& visitor);

    bool m_crossMounts;
    /// The folders on the way down, by file system and number.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_ancestors;
};

} // namespace engine
