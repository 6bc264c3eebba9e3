#include "TreeWalk.h"

#include <algorithm>
#include <memory>

namespace fs = std::filesystem;

namespace engine
{

std::string TreeWalk::systemText(platform::SysError error)
{
    if (error == platform::errMountPoint()) {
        return "it is a mount point";
    }
    if (error == platform::errInUse()) {
        return "it is in use by another program";
    }
    return platform::errorText(error);
}

bool TreeWalk::walk(platform::Folder& top, const fs::path& display, Visitor& visitor)
{
    m_ancestors.clear();
    const platform::SysResult<platform::ItemInfo> self = top.info({});
    if (!self.ok()) {
        return visitor.unreadable(display, "cannot read: " + systemText(self.error));
    }
    return walkFolder(top, self.value, display, visitor);
}

bool TreeWalk::walkFolder(platform::Folder& folder, const platform::ItemInfo& self, const fs::path& display,
                          Visitor& visitor)
{
    if (!visitor.enterFolder(folder, self, display)) {
        visitor.leaveFolder(folder, self, display, true);
        return false;
    }
    const auto leave = [&](bool completed) {
        visitor.leaveFolder(folder, self, display, !completed);
        return completed;
    };
    const platform::SysResult<std::vector<platform::DirEntry>> listing = folder.list();
    if (!listing.ok()) {
        return leave(visitor.unreadable(display, "cannot list its entries: " + systemText(listing.error)));
    }

    std::vector<fs::path> subfolders;
    for (const platform::DirEntry& found : listing.value) {
        const fs::path entryDisplay = display / found.name;
        const platform::SysResult<platform::ItemInfo> info = folder.info(found.name);
        if (!info.ok()) {
            if (info.error == platform::errNotFound()) {
                continue; // gone meanwhile
            }
            if (!visitor.unreadable(entryDisplay, "cannot read: " + systemText(info.error))) {
                return leave(false);
            }
            continue;
        }
        const EntryRule rule = ruleFor(self, info.value);
        const bool isFolder = (info.value.attributes & platform::attrDirectory) != 0;
        if (rule == EntryRule::Enter || (rule == EntryRule::OtherMount && isFolder && m_crossMounts)) {
            subfolders.push_back(found.name);
            continue;
        }
        if (rule == EntryRule::OtherMount) {
            if (!visitor.leftAlone(entryDisplay, otherMountReason(info.value))) {
                return leave(false);
            }
            continue;
        }
        if (!visitor.entry(folder, found.name, entryDisplay, info.value, rule)) {
            return leave(false);
        }
    }
    if (!visitor.filesDone(folder, display)) {
        return leave(false);
    }

    m_ancestors.emplace_back(self.device, self.inode);
    const auto done = [&](bool completed) {
        m_ancestors.pop_back();
        return leave(completed);
    };
    for (const fs::path& name : subfolders) {
        const fs::path subDisplay = display / name;
        platform::SysError error = 0;
        std::unique_ptr<platform::Folder> child = folder.openFolder(name, error);
        if (!child) {
            if (error == platform::errNotFound()) {
                continue;
            }
            if (!visitor.unreadable(subDisplay, "cannot open: " + systemText(error))) {
                return done(false);
            }
            continue;
        }
        // What was opened is checked, not what the listing showed: a mount
        // placed over the entry in between is caught here.
        const platform::SysResult<platform::ItemInfo> childInfo = child->info({});
        if (!childInfo.ok()) {
            if (!visitor.unreadable(subDisplay, "cannot read: " + systemText(childInfo.error))) {
                return done(false);
            }
            continue;
        }
        if (onOtherMount(self, childInfo.value) && !m_crossMounts) {
            if (!visitor.leftAlone(subDisplay, otherMountReason(childInfo.value))) {
                return done(false);
            }
            continue;
        }
        // Only a bind mount can lead back to a folder on the way down.
        if (std::find(m_ancestors.begin(), m_ancestors.end(),
                      std::make_pair(childInfo.value.device, childInfo.value.inode)) != m_ancestors.end()) {
            if (!visitor.leftAlone(subDisplay, "it leads back to a folder above it (a bind mount); it was left "
                                               "as it is")) {
                return done(false);
            }
            continue;
        }
        const bool completed = walkFolder(*child, childInfo.value, subDisplay, visitor);
        child.reset();
        if (!completed || !visitor.folderDone(folder, name, subDisplay)) {
            return done(false);
        }
    }
    return done(true);
}

} // namespace engine
