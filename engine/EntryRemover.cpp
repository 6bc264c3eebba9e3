// Deleting: names, length and time stamps worn away, then the entry removed.

#include "EntryRemover.h"

#include "ExternalCommands.h"
#include "ItemPolicy.h"
#include "NameCleaner.h"
#include "PathText.h"
#include "TreeWalk.h"

#include "support/KVBGeneral.h"
#include "support/Random.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace engine
{

namespace
{

/// Length of the long name a deleted item passes through: 245 "a", a dot, "aaa".
constexpr std::size_t kLongNameLength = 249;
/// The longest path the system accepts, its terminating NUL included:
/// PATH_MAX on POSIX, MAX_PATH on Windows (whose paths are wide).
constexpr std::size_t kMaxPath = std::is_same_v<fs::path::value_type, wchar_t> ? 260 : 4096;
/// Random names tried before the random rename is given up.
constexpr int kRandomNameAttempts = 5;

/// Scrambles name (bytes, not characters: the new name is as long on disk as
/// the old one, and a name that is not valid UTF-8 is scrambled like any
/// other); empty after five names in a row for which taken() holds.
fs::path scrambledName(const fs::path& name, const std::function<bool(const fs::path&)>& taken)
{
    fs::path::string_type scrambled = name.native();
    for (int attempts = 0; attempts < kRandomNameAttempts; ++attempts) {
        bool dotSeen = false;
        for (std::size_t i = scrambled.size(); i-- > 0;) {
            if (!dotSeen && scrambled[i] == '.') {
                dotSeen = true;
                continue;
            }
            scrambled[i] = static_cast<fs::path::value_type>('A' + rtl::Random(26));
        }
        if (!taken(scrambled)) {
            return scrambled;
        }
    }
    return {};
}

/// The long name an entry of folder passes through: 245 "a", a dot, "aaa".
/// Where the folder is reached by path, the whole path must stay within the
/// system's limit: the name is cut (losing its dot), or empty when no room
/// is left.
fs::path longNameIn(const platform::Folder& folder)
{
    fs::path::string_type name(kLongNameLength - 4, 'a');
    name += fs::path(".aaa").native();
    if (!folder.byPath()) {
        return name;
    }
    const std::size_t used = (folder.path() / "").native().size();
    if (used + name.size() <= kMaxPath) {
        return name;
    }
    if (used >= kMaxPath - 2) {
        return {};
    }
    return fs::path::string_type(kMaxPath - 1 - used, 'a');
}

} // namespace

void ChangedModes::restore(platform::Folder& folder, const platform::ItemInfo& self)
{
    if (const auto changed = m_modes.find({self.device, self.inode}); changed != m_modes.end()) {
        (void)folder.setAttributes({}, changed->second);
        m_modes.erase(changed);
    }
}

fs::path EntryRemover::randomName(const fs::path& folder, const fs::path& name)
{
    platform::SysError error = 0;
    const std::unique_ptr<platform::Folder> open = m_files.openFolder(folder, error);
    return scrambledName(name, [&](const fs::path& candidate) { return open && open->fileExists(candidate); });
}

TShredResult EntryRemover::deletePath(const fs::path& itemPath)
{
    try {
        const fs::path path = withoutTrailingSeparator(itemPath);
        if (path.empty() || isDotName(path.filename()) || !path.has_filename()) {
            return m_verdict.fail(path, "cannot delete: it names no entry of a folder");
        }
        platform::SysError error = 0;
        std::unique_ptr<platform::Folder> parent = m_files.openFolder(folderOf(path), error);
        if (!parent) {
            return m_verdict.fail(path, "cannot open the folder holding it: " + TreeWalk::systemText(error));
        }
        return deleteEntry(*parent, path.filename(), path, false, EntrySync::Now);
    } catch (...) {
        return m_verdict.fail(itemPath, "unexpected error");
    }
}

TShredResult EntryRemover::deleteEntry(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                       bool foldersOnly, EntrySync sync)
{
    const platform::SysResult<platform::ItemInfo> info = parent.info(name);
    if (!info.ok()) {
        return m_verdict.fail(display, "cannot delete: " + TreeWalk::systemText(info.error));
    }
    if (const TShredResult refused = refusal(parent, name, display, info.value, foldersOnly); refused != srSuccess) {
        return refused;
    }
    // Renames keep what the item is: a link stays a link, a folder a folder.
    const bool isLink = (info.value.attributes & platform::attrLink) != 0;
    const bool isFolder = !isLink && (info.value.attributes & platform::attrDirectory) != 0;
    const fs::path finalName = wearName(parent, name);
    const TShredResult result = isFolder ? removeFolderEntry(parent, finalName, display, foldersOnly)
                                         : removeFileEntry(parent, finalName, display, info.value);
    if (result == srSuccess && sync == EntrySync::Now) {
        parent.sync();
    } else if (result != srSuccess && finalName != name) {
        // What stays keeps the name it was given, so it can still be found.
        (void)parent.rename(finalName, name);
    }
    return result;
}

TShredResult EntryRemover::refusal(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                   const platform::ItemInfo& info, bool foldersOnly)
{
    const bool isLink = (info.attributes & platform::attrLink) != 0;
    const bool isFolder = !isLink && (info.attributes & platform::attrDirectory) != 0;
    if (foldersOnly && !isFolder) {
        return m_verdict.fail(display, "it was not overwritten, so it was left as it is");
    }
    // Another file system or a bind mount over the entry: renaming or
    // removing it is refused anyway, and what it shows is not ours.
    if (info.mountRoot) {
        return m_verdict.fail(display, isFolder ? "cannot remove it: it is a mount point" : otherMountReason(info));
    }
    // Linux would rename and unlink a file another program has open; the
    // data would live on in that program's hands, so leave it as it is.
    if (info.regularFile && parent.isInUse(name)) {
        return m_verdict.fail(display, "cannot delete: it is in use by another program");
    }
    return srSuccess;
}

fs::path EntryRemover::wearName(platform::Folder& parent, const fs::path& name)
{
    const auto fileTaken = [&](const fs::path& candidate) { return parent.fileExists(candidate); };
    fs::path current = name;
    const fs::path randomName = scrambledName(name, fileTaken);
    if (!randomName.empty() && parent.rename(current, randomName) == 0) {
        current = randomName;
    }
    // The one-letter name last, so the entry that stays behind in the
    // folder's records is as short as can be; the long name between them
    // overwrites as much of the old name's entry as a name can.
    fs::path finalName = current;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        if (!fileTaken(std::string(1, letter))) {
            finalName = std::string(1, letter);
            break;
        }
    }
    const fs::path longName = longNameIn(parent);
    if (!longName.empty() && parent.rename(current, longName) == 0) {
        if (parent.rename(longName, finalName) != 0) {
            finalName = longName;
        }
    } else {
        finalName = current;
    }
    return finalName;
}

TShredResult EntryRemover::removeFolderEntry(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                             bool foldersOnly)
{
    TShredResult result = srError;
    platform::SysError error = 0;
    std::unique_ptr<platform::Folder> folder = parent.openFolder(name, error);
    if (!folder) {
        result = m_verdict.fail(display, "cannot open: " + TreeWalk::systemText(error));
    } else {
        // Whatever is left in it loses its name: nothing in it is
        // overwritten here, so only an empty folder may go when the caller
        // overwrote its files itself.
        ChangedModes modes;
        result = removeBelow(*folder, display, !foldersOnly, modes);
    }
    // Emptied, the folder still lists its old entries in its free space. On
    // ext4 the cleaned block must reach its place before the folder goes: a
    // block freed while its change is only in the journal is never written
    // home, and keeps the names it held.
    if (result == srSuccess && m_names) {
        m_names->scrubFreeEntries(*folder, true);
        m_names->releaseAnchor(*folder);
        (void)folder->checkpointJournal(false);
    }
    folder.reset();
    if (result == srSuccess) {
        if (const platform::SysError e = parent.removeDirectory(name); e != 0) {
            result = m_verdict.fail(display, "cannot remove the folder: " + TreeWalk::systemText(e));
        }
    }
    return result;
}

TShredResult EntryRemover::removeFileEntry(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                           const platform::ItemInfo& info)
{
    // A link is removed as it is; opening it could reach its target.
    if (info.regularFile) {
        platform::SysError openError = 0;
        if (std::unique_ptr<platform::FileHandle> handle = parent.openForOverwrite(name, openError)) {
            if (handle->seek(0) == 0) {
                (void)handle->truncateHere();
            }
            (void)SetFileTimesFromDosDate(m_system, *handle, kDosEpoch);
        }
    }
    if (const platform::SysError e = parent.deleteFile(name); e != 0) {
        return m_verdict.fail(display, "cannot delete: " + TreeWalk::systemText(e));
    }
    return srSuccess;
}

TShredResult EntryRemover::removeFolder(platform::Folder& parent, const fs::path& name, const fs::path& display,
                                        EntrySync sync)
{
    if (m_settings.folderCommand.empty()) {
        return deleteEntry(parent, name, display, true, sync);
    }
    // The command finds the folder as the run left it: without its anchor.
    if (m_names) {
        platform::SysError error = 0;
        if (const std::unique_ptr<platform::Folder> folder = parent.openFolder(name, error)) {
            m_names->releaseAnchor(*folder);
        }
    }
    TShredResult result = runFolderCommand(display);
    if (result == srSuccess && parent.exists(name)) {
        result = m_verdict.fail(display, "the external command ended, but the folder is still there");
    }
    return result;
}

TShredResult EntryRemover::runFolderCommand(const fs::path& display)
{
    ExternalJobs jobs(m_processes, m_files, 1);
    if (!jobs.start(m_settings.folderCommand, display) || !jobs.finish()) {
        return m_verdict.ofCommands(jobs);
    }
    return srSuccess;
}

/// The walk that removes what is left once the files are gone: the emptied
/// folders, deepest first (and, when names go too, every entry that is left,
/// by name only). What stays, and every folder above it, is told.
class EntryRemover::RemoveWalk : public TreeWalk::Visitor
{
  public:
    RemoveWalk(EntryRemover& remover, ChangedModes& modes, bool namesToo)
        : m_remover(remover), m_modes(modes), m_namesToo(namesToo)
    {
    }

    Blockers blockers;

    bool enterFolder(platform::Folder& folder, const platform::ItemInfo&, const fs::path&) override
    {
        m_frames.push_back(std::make_unique<Frame>(folder));
        return true;
    }

    bool entry(platform::Folder& folder, const fs::path& name, const fs::path& display, const platform::ItemInfo&,
               EntryRule) override
    {
        if (m_remover.m_names && m_remover.m_names->isAnchor(folder, name)) {
            return true; // the run's own, removed once the folder is cleaned
        }
        if (!m_namesToo) {
            // Only what the run overwrote may go; this came later, or an
            // external command left it behind.
            return blocked(display, "it was not overwritten (it appeared during the run, or a command left it), so "
                                    "it and its folder were kept");
        }
        m_frames.back()->entriesGone.deleted();
        if (m_remover.deleteEntry(folder, name, display, false, EntrySync::ByCaller) != srSuccess) {
            return blocked(display, m_remover.m_verdict.reasonAbout(display));
        }
        return true;
    }

    bool leftAlone(const fs::path& display, const std::string& why) override { return blocked(display, why); }
    bool unreadable(const fs::path& display, const std::string& what) override { return blocked(display, what); }

    void leaveFolder(platform::Folder& folder, const platform::ItemInfo& self, const fs::path&, bool) override
    {
        m_lastBlocked = m_frames.back()->blocked;
        m_frames.back()->entriesGone.now();
        m_frames.pop_back();
        if (m_lastBlocked) {
            m_modes.restore(folder, self);
            if (!m_frames.empty()) {
                m_frames.back()->blocked = true;
            }
        }
    }

    bool folderDone(platform::Folder& parent, const fs::path& name, const fs::path& display) override
    {
        if (m_lastBlocked) {
            return true; // what stays in it was told already
        }
        m_frames.back()->entriesGone.deleted();
        if (m_remover.removeFolder(parent, name, display, EntrySync::ByCaller) != srSuccess) {
            return blocked(display, m_remover.m_verdict.reasonAbout(display));
        }
        return true;
    }

  private:
    struct Frame
    {
        explicit Frame(platform::Folder& folder) : entriesGone(folder) {}
        bool blocked = false;
        /// The removals below reach the disk together, before the folder goes.
        FolderSync entriesGone;
    };

    /// Notes item as kept, and every folder above it with it.
    bool blocked(const fs::path& item, std::string why)
    {
        blockers.add(item, std::move(why));
        m_frames.back()->blocked = true;
        return true;
    }

    EntryRemover& m_remover;
    ChangedModes& m_modes;
    bool m_namesToo;
    bool m_lastBlocked = false;
    std::vector<std::unique_ptr<Frame>> m_frames;
};

TShredResult EntryRemover::removeBelow(platform::Folder& folder, const fs::path& display, bool namesToo,
                                       ChangedModes& modes)
{
    RemoveWalk remove(*this, modes, namesToo);
    TreeWalk(m_settings.crossMounts).walk(folder, display, remove);
    return m_verdict.ofBlockers(remove.blockers, display);
}

} // namespace engine
