#include "ItemPolicy.h"

namespace engine
{

bool onOtherMount(const platform::ItemInfo& parent, const platform::ItemInfo& child)
{
    if (child.mountRoot) {
        return true;
    }
    // Where the system names mounts, the mount decides: a btrfs subvolume
    // has a device number of its own, yet lies on the same mount.
    if (parent.mountId != 0 && child.mountId != 0) {
        return parent.mountId != child.mountId;
    }
    return parent.device != child.device;
}

EntryRule ruleFor(const platform::ItemInfo& folder, const platform::ItemInfo& entry)
{
    const bool isLink = (entry.attributes & platform::attrLink) != 0;
    // A link is never followed, so where it points does not count: its name
    // is all there is of it.
    if (isLink) {
        return EntryRule::NameOnly;
    }
    if (onOtherMount(folder, entry)) {
        return EntryRule::OtherMount;
    }
    if ((entry.attributes & platform::attrDirectory) != 0) {
        return EntryRule::Enter;
    }
    return entry.regularFile ? EntryRule::Overwrite : EntryRule::NameOnly;
}

NamedKind namedKind(platform::Files& files, const platform::Path& path)
{
    const platform::SysResult<platform::ItemInfo> info = files.itemInfo(path);
    if (!info.ok()) {
        return NamedKind::Missing;
    }
    const std::uint32_t attributes = info.value.attributes;
    const bool folder = (attributes & platform::attrDirectory) != 0 && (attributes & platform::attrLink) == 0;
    return folder ? NamedKind::Folder : NamedKind::File;
}

std::string otherMountReason(const platform::ItemInfo& entry)
{
    const bool folder = (entry.attributes & platform::attrDirectory) != 0;
    return folder ? "it is a mount point (another file system, or a folder mounted over it); it was left as it is"
                  : "a file is mounted over it from elsewhere; it was left as it is";
}

NamedRule ruleForNamed(const platform::ItemInfo& item, const std::function<bool()>& isBlockDevice, std::string* refusal)
{
    const auto refuse = [&](const char* why) {
        if (refusal) {
            *refusal = why;
        }
        return NamedRule::Refuse;
    };
    const std::uint32_t attrs = item.attributes;
    // A file mounted over the name shows data from elsewhere: never
    // overwritten, and the name cannot go either. A mounted folder named by
    // the user is destroyed as named; only the mount point stays.
    if (item.mountRoot && (attrs & (platform::attrLink | platform::attrDirectory)) == 0) {
        return refuse("a file is mounted over it from elsewhere, and a mounted file is never overwritten; nothing "
                      "was changed");
    }
    // A symbolic link holds no data of its own and is never followed: the
    // link itself is removed, even in external mode, since a command might
    // follow it to its target. That holds for a link to a device too. A FIFO
    // or a socket holds no data either and goes the same way.
    if ((attrs & (platform::attrLink | platform::attrDevice)) != 0) {
        return NamedRule::NameOnly;
    }
    // A block device is overwritten whole by DestroyDevice and never renamed
    // or deleted; other special files hold nothing to overwrite.
    if (item.blockDevice || isBlockDevice()) {
        return refuse("it is a block device; a device is overwritten whole, never deleted");
    }
    if ((attrs & platform::attrDirectory) != 0) {
        return NamedRule::Folder;
    }
    if (!item.regularFile) {
        return refuse("it is not a regular file or folder; it was left as it is");
    }
    return NamedRule::Overwrite;
}

bool hardLinkRefused(const platform::ItemInfo& file, bool overwriteHardLinks)
{
    return file.linkCount > 1 && !overwriteHardLinks;
}

} // namespace engine
