#pragma once
// What a run may touch. Every walk and every operation on a named item asks
// here, so a rule about links, mounts or special files is decided once.

#include "support/platform/Platform.h"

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

} // namespace engine
