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

} // namespace engine
