#pragma once
// What a run may touch. Every walk and every operation on a named item asks
// here, so a rule about links, mounts or special files is decided once.

#include "support/platform/Platform.h"

#include <functional>
#include <string>

namespace engine
{

/// What may be done with an entry of a folder, as seen without following a link.
enum class EntryRule
{
    Overwrite,  ///< a regular file of the folder's own mount: its data may be overwritten
    NameOnly,   ///< a link, pipe, socket or device node: it holds no data of its own; only its name may go
    Enter,      ///< a subfolder of the folder's own mount
    OtherMount, ///< the root of another mount over the entry (a file system, or a bind-mounted file or folder)
};

/// The rule for entry, an entry of the folder whose own facts are folder.
/// A mount is told by the mount root flag or the mount id, and by the device
/// number where the system gives neither: a bind mount of the same file
/// system has the same device.
EntryRule ruleFor(const platform::ItemInfo& folder, const platform::ItemInfo& entry);

/// True when the opened folder child, reached from parent, lies on another
/// mount than parent: checked on the open folder, so a mount made between
/// the look at the entry and its opening is caught too.
bool onOtherMount(const platform::ItemInfo& parent, const platform::ItemInfo& child);

/// What a named item is to a run, seen without following a link: a link to
/// a folder is a file (only the link goes), as the runs themselves treat it.
enum class NamedKind
{
    Missing,
    File,
    Folder,
};
NamedKind namedKind(platform::Files& files, const platform::Path& path);

/// Why an entry on another mount was left as it is.
std::string otherMountReason(const platform::ItemInfo& entry);

/// What may be done with the item the user named, as seen without following
/// a link. Its rules differ from those of an entry found in a folder: a
/// mounted folder is destroyed as named (only the mount point stays), and a
/// block device is refused (DestroyDevice overwrites it whole).
enum class NamedRule
{
    Overwrite, ///< a regular file: its data may be overwritten
    Folder,    ///< a folder: its tree is destroyed entry by entry
    NameOnly,  ///< a link, pipe or socket: it holds no data of its own; only its name may go
    Refuse,    ///< a file mounted over the name, a block device or another special file
};

/// The rule for the named item whose facts are item. isBlockDevice tells
/// whether its path leads to a block device; it is asked only where that
/// counts (never for a link). refusal, when given, gets why an item is refused.
NamedRule ruleForNamed(const platform::ItemInfo& item, const std::function<bool()>& isBlockDevice,
                       std::string* refusal = nullptr);

/// True when a regular file with other names (hard links) must be left as it
/// is: overwriting it would destroy the data under every name, which only
/// overwriteHardLinks allows.
bool hardLinkRefused(const platform::ItemInfo& file, bool overwriteHardLinks);

} // namespace engine
