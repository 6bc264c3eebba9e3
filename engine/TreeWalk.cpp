/*
 * Walks a folder tree by open handles: walk reads the top folder's own facts and hands them to
 * walkFolder, which wraps walkEntries between enterFolder and leaveFolder. walkEntries lists a
 * folder and passes each entry through visitEntry, which hands files to the visitor and sets
 * folders aside; after filesDone it walks the set-aside folders through walkSubfolder, which
 * recurses into walkFolder. m_ancestors holds the device and inode of every folder above the one
 * being walked, to catch loops. A false from any callback stops the walk and climbs back up as the
 * result.
 */
#include "TreeWalk.h"

#include <algorithm>
#include <memory>

namespace fs = std::filesystem;

namespace engine
{

// Two errors get words of their own; every other error takes the platform's text.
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
    // Each walk starts with an empty chain, even on a reused TreeWalk.
    m_ancestors.clear();
    const platform::SysResult<platform::ItemInfo> self = top.info({});
    if (!self.ok()) {
        // The visitor's answer becomes the result: a true here counts an unreadable top as a walk
        // run to its end.
        return visitor.unreadable(display, "cannot read: " + systemText(self.error));
    }
    return walkFolder(top, self.value, display, visitor);
}

bool TreeWalk::walkFolder(platform::Folder& folder, const platform::ItemInfo& self, const fs::path& display,
                          Visitor& visitor)
{
    if (!visitor.enterFolder(folder, self, display)) {
        // leaveFolder still comes, marked as stopped, so every enterFolder has its leaveFolder.
        visitor.leaveFolder(folder, self, display, true);
        return false;
    }
    const bool completed = walkEntries(folder, self, display, visitor);
    visitor.leaveFolder(folder, self, display, !completed);
    return completed;
}

bool TreeWalk::walkEntries(platform::Folder& folder, const platform::ItemInfo& self, const fs::path& display,
                           Visitor& visitor)
{
    const platform::SysResult<std::vector<platform::DirEntry>> listing = folder.list();
    if (!listing.ok()) {
        // As for the top, the visitor decides whether an unlistable folder stops the walk.
        return visitor.unreadable(display, "cannot list its entries: " + systemText(listing.error));
    }
    // The files first, in the listing's order; the subfolders once they are done.
    std::vector<fs::path> subfolders;
    for (const platform::DirEntry& found : listing.value) {
        if (!visitEntry(folder, self, display, found.name, visitor, subfolders)) {
            // Stopping here comes before the push below, so no pop is owed.
            return false;
        }
    }
    if (!visitor.filesDone(folder, display)) {
        return false;
    }
    // Pushed only while its subfolders are walked, so the chain is exactly the folders above the
    // one in hand.
    m_ancestors.emplace_back(self.device, self.inode);
    bool completed = true;
    for (const fs::path& name : subfolders) {
        if (!walkSubfolder(folder, self, display, name, visitor)) {
            completed = false;
            break;
        }
    }
    // Popped on a break too, so the parent's chain stays right.
    m_ancestors.pop_back();
    return completed;
}

bool TreeWalk::visitEntry(platform::Folder& folder, const platform::ItemInfo& self, const fs::path& display,
                          const fs::path& name, Visitor& visitor, std::vector<fs::path>& subfolders)
{
    const fs::path entryDisplay = display / name;
    const platform::SysResult<platform::ItemInfo> info = folder.info(name);
    if (!info.ok()) {
        if (info.error == platform::errNotFound()) {
            // An entry removed between the listing and this read is skipped without a word.
            return true; // gone meanwhile
        }
        return visitor.unreadable(entryDisplay, "cannot read: " + systemText(info.error));
    }
    const EntryRule rule = ruleFor(self, info.value);
    const bool isFolder = (info.value.attributes & platform::attrDirectory) != 0;
    // With mounts not crossed, another mount goes to leftAlone; with them crossed, only a folder
    // is entered, and a mounted file still goes to leftAlone.
    if (rule == EntryRule::Enter || (rule == EntryRule::OtherMount && isFolder && m_crossMounts)) {
        subfolders.push_back(name);
        return true;
    }
    if (rule == EntryRule::OtherMount) {
        return visitor.leftAlone(entryDisplay, otherMountReason(info.value));
    }
    return visitor.entry(folder, name, entryDisplay, info.value, rule);
}

bool TreeWalk::walkSubfolder(platform::Folder& folder, const platform::ItemInfo& self, const fs::path& display,
                             const fs::path& name, Visitor& visitor)
{
    const fs::path subDisplay = display / name;
    platform::SysError error = 0;
    std::unique_ptr<platform::Folder> child = folder.openFolder(name, error);
    if (!child) {
        // A subfolder gone since the listing counts as done; any other failure is the visitor's to
        // judge.
        return error == platform::errNotFound() || visitor.unreadable(subDisplay, "cannot open: " + systemText(error));
    }
    // What was opened is checked, not what the listing showed: a mount
    // placed over the entry in between is caught here.
    const platform::SysResult<platform::ItemInfo> childInfo = child->info({});
    if (!childInfo.ok()) {
        return visitor.unreadable(subDisplay, "cannot read: " + systemText(childInfo.error));
    }
    if (onOtherMount(self, childInfo.value) && !m_crossMounts) {
        return visitor.leftAlone(subDisplay, otherMountReason(childInfo.value));
    }
    // Only a bind mount can lead back to a folder on the way down.
    if (std::find(m_ancestors.begin(), m_ancestors.end(),
                  std::make_pair(childInfo.value.device, childInfo.value.inode)) != m_ancestors.end()) {
        return visitor.leftAlone(subDisplay, "it leads back to a folder above it (a bind mount); it was left as it is");
    }
    const bool completed = walkFolder(*child, childInfo.value, subDisplay, visitor);
    child.reset();
    // folderDone comes only after a completed walk, once the child's handle is closed.
    return completed && visitor.folderDone(folder, name, subDisplay);
}

} // namespace engine
