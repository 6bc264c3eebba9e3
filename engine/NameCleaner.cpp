// Names left behind, and how a run wears them away.
//
// Deleting an entry rarely erases its name: FAT and exFAT only mark the
// entry free, ext4 merges it into the entry before it, NTFS leaves stale
// bytes behind the end of its index blocks, and ext4's journal keeps a copy
// of every folder block it changed. Renaming an entry before deleting it
// (EntryRemover) helps only where the file system writes the new name over
// the old one. So a run also:
//  - fills the free entry space of each folder it empties, and of the folder
//    that held what it was given, with entries of random names, large ones
//    first and then smaller ones to fill the gaps, stopping a size as soon as
//    the folder would grow; then removes them again;
//  - at its end, has the file system overwrite its journal once per file
//    system, not per item (ext4: zeroed as administrator, brought round once
//    with changes of no worth for a normal user).

#include "NameCleaner.h"

#include "support/Random.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace fs = std::filesystem;

namespace engine
{

namespace
{
/// Name lengths of the filler entries, largest first: multiples of 15
/// (exFAT stores a name in slots of 15 characters) and of 13 (FAT long-name
/// slots), then short ones for the smallest gaps of ext4's 4-byte records.
constexpr std::array<std::size_t, 40> kFillerLengths = {
    255, 247, 240, 234, 225, 221, 210, 208, 195, 182, 180, 169, 165, 156, 150, 143, 135, 130, 120, 117,
    105, 104, 91,  90,  78,  75,  65,  60,  52,  45,  39,  30,  26,  15,  13,  12,  8,   5,   4,   1};
/// Bounds the work in a huge folder with much free entry space.
constexpr std::size_t kMaxFillers = 4096;
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kMaxPath = std::is_same_v<fs::path::value_type, wchar_t> ? 260 : 4096;
/// Fillers sought out next to each deleted name in a sorted index.
constexpr std::size_t kPerBase = 64;
/// Fillers of each length in the first block of a sorted index.
constexpr std::size_t kPerLengthFirst = 3;
/// Sorts before letters and digits, so names that start with it go to the
/// first block of a sorted index.
constexpr char kSortsFirst = '!';
/// Folders held open for the end of the run; beyond that the oldest is
/// cleaned at once, so a run over many folders never runs out of handles.
constexpr std::size_t kMaxFoldersHeld = 128;

fs::path fillerName(std::size_t length)
{
    fs::path::string_type name(length, 'a');
    for (auto& c : name) {
        c = static_cast<fs::path::value_type>('a' + rtl::Random(26));
    }
    return name;
}

/// text with its ASCII letters in upper case, as NTFS sorts names.
fs::path::string_type folded(fs::path::string_type text)
{
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<fs::path::value_type>(c - 'a' + 'A');
        }
    }
    return text;
}
} // namespace

/// A folder whose names the end of the run cleans, held open so that what
/// is cleaned is the very folder the run deleted from, wherever its path
/// leads by then.
struct NameCleaner::HeldFolder
{
    /// Held open; none where the platform reaches folders by path only (a
    /// folder that is its path may as well be opened again when needed, and
    /// the platform that made it may be gone by then).
    std::unique_ptr<platform::Folder> folder;
    fs::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::vector<fs::path> deleted; ///< empty for a folder kept only for its file system's journal
    fs::path anchor;               ///< the run's entry that keeps the folder's blocks (placeAnchor)

    bool toClean() const { return !deleted.empty() || !anchor.empty(); }

    /// Runs work on the folder; nothing when it cannot be opened again.
    template <typename Work> void with(platform::Files& files, Work work)
    {
        if (folder) {
            work(*folder);
            return;
        }
        platform::SysError error = 0;
        if (const std::unique_ptr<platform::Folder> again = files.openFolder(path, error)) {
            work(*again);
        }
    }
};

/// The filler entries of one folder: made until the folder would grow, then
/// removed again.
class NameCleaner::EntryFiller
{
  public:
    explicit EntryFiller(platform::Folder& folder) : m_folder(folder) {}

    /// Measures the folder; false when it is left as it is (it cannot be
    /// measured, or its path leaves no room for a name).
    bool start();
    /// Fillers that sort next to each name of deleted, and then into the
    /// index's first block (NTFS).
    void fillNearDeleted(const std::vector<fs::path>& deleted);
    /// Fillers of every length, largest first.
    void fillBySize(bool emptied);
    /// A filler of the longest name that stays: the first one that makes the
    /// folder grow, which then lies at its end (the others are removed
    /// again). Its name, no longer counted among the fillers; empty when the
    /// folder took none.
    fs::path fillAnchor();
    /// A filler that stays and sorts before the folder's names, so that a
    /// sorted index keeps it in its first block. Its name, no longer counted
    /// among the fillers; empty when the folder took none.
    fs::path placeFirst();
    void removeFillers();

  private:
    /// One filler entry: its name was taken already, the folder refused it,
    /// or it was made and the folder kept its size or grew.
    enum class Filler
    {
        Taken,
        Refused,
        Added,
        Grew
    };
    Filler add(const fs::path& name);
    std::optional<std::int64_t> folderSize();
    /// The names the fillers for deleted start with: the live entry sorting
    /// just before each deleted name ("!" when none does).
    std::vector<fs::path::string_type> neighbourBases(const std::vector<fs::path>& deleted);
    /// Fillers of falling lengths, each sorting before all made so far.
    void fillFirstBlock();

    platform::Folder& m_folder;
    std::optional<std::int64_t> m_size;
    std::size_t m_longest = 0;
    std::size_t m_blocksBefore = 1;
    std::vector<fs::path> m_fillers;
};

std::optional<std::int64_t> NameCleaner::EntryFiller::folderSize()
{
    // A folder that grows takes a cluster: its size changes, or where the
    // driver shows no folder sizes (FUSE FAT drivers) the free space does.
    const platform::SysResult<platform::ItemInfo> info = m_folder.info({});
    if (!info.ok() || (info.value.attributes & platform::attrDirectory) == 0) {
        return std::nullopt;
    }
    const platform::SysResult<std::int64_t> free = m_folder.freeBytes();
    return info.value.size - (free.ok() ? free.value : 0);
}

bool NameCleaner::EntryFiller::start()
{
    m_size = folderSize();
    // Only where the folder is reached by path does its path count against
    // the system's limit.
    const std::size_t used = m_folder.byPath() ? (m_folder.path() / "").native().size() : 0;
    if (!m_size || used + 2 > kMaxPath) {
        return false;
    }
    m_longest = std::min(kLongestName, kMaxPath - 1 - used);
    const platform::SysResult<platform::ItemInfo> self = m_folder.info({});
    m_blocksBefore = self.ok() && self.value.size > 0 ? static_cast<std::size_t>((self.value.size + 4095) / 4096) : 1;
    return true;
}

NameCleaner::EntryFiller::Filler NameCleaner::EntryFiller::add(const fs::path& name)
{
    const platform::SysError error = m_folder.createNewFile(name);
    if (error == platform::errExists()) {
        return Filler::Taken;
    }
    if (error != 0) {
        return Filler::Refused;
    }
    m_fillers.push_back(name);
    const std::optional<std::int64_t> now = folderSize();
    if (now == m_size) {
        return Filler::Added;
    }
    m_size = now;
    return Filler::Grew;
}

std::vector<fs::path::string_type> NameCleaner::EntryFiller::neighbourBases(const std::vector<fs::path>& deleted)
{
    std::vector<fs::path::string_type> live;
    if (const auto listing = m_folder.list(); listing.ok()) {
        for (const platform::DirEntry& entry : listing.value) {
            live.push_back(folded(entry.name.native()));
        }
    }
    std::sort(live.begin(), live.end());
    std::vector<fs::path::string_type> bases;
    for (const fs::path& name : deleted) {
        const auto after = std::lower_bound(live.begin(), live.end(), folded(name.native()));
        fs::path::string_type base = after == live.begin() ? fs::path::string_type(1, kSortsFirst) : *(after - 1);
        if (std::find(bases.begin(), bases.end(), base) == bases.end()) {
            bases.push_back(std::move(base));
        }
    }
    return bases;
}

void NameCleaner::EntryFiller::fillNearDeleted(const std::vector<fs::path>& deleted)
{
    // NTFS keeps a folder's index sorted by name, and a deleted name's stale
    // bytes stay in the index block of its neighbours, which fillers of
    // random names seldom reach. Fillers named after the entry that now
    // comes just before it (that name followed by random letters) sort into
    // that block and fill it until it splits; a name that had none before
    // it gets fillers that sort first.
    for (const fs::path::string_type& base : neighbourBases(deleted)) {
        if (base.size() + 8 > m_longest) {
            continue;
        }
        for (std::size_t made = 0, taken = 0; made < kPerBase && m_fillers.size() < kMaxFillers;) {
            const Filler added = add(base + fillerName(m_longest - base.size()).native());
            if (added == Filler::Taken && ++taken <= 5) {
                continue;
            }
            if (added != Filler::Added) {
                break;
            }
            ++made;
        }
    }
    fillFirstBlock();
}

void NameCleaner::EntryFiller::fillFirstBlock()
{
    // The block of a sorted index that keeps an entry all the while (the
    // anchor's, placeFirst) is never given back and taken anew, so nothing
    // writes it whole: behind its entries it keeps the bytes of the names it
    // once held, as far as the fillers never reached. Fillers that each sort
    // before all the others made so far ("!" and a number counting down) all
    // go into that first block; made largest first down to short ones, they
    // fill it up to its last few bytes before it splits.
    std::size_t countdown = 9999;
    for (const std::size_t length : kFillerLengths) {
        if (length < 6 || length > m_longest) {
            continue;
        }
        for (std::size_t i = 0; i < kPerLengthFirst && m_fillers.size() < kMaxFillers; ++i) {
            fs::path::string_type name(1, kSortsFirst);
            name += fs::path(std::to_string(countdown--)).native();
            name += fillerName(length - 5).native();
            (void)add(name);
        }
    }
}

void NameCleaner::EntryFiller::fillBySize(bool emptied)
{
    // Once the folder has grown, a size only fills the gaps the larger ones
    // left, a few in each block the folder had (one in an emptied folder,
    // where the gaps are the ends of its blocks), and beyond them the new
    // block, which never held a name: a size stops after that many.
    const std::size_t perSizeAfterGrowth = emptied ? 2 * m_blocksBefore : 8 + 4 * m_blocksBefore;
    bool grown = false;
    for (const std::size_t length : kFillerLengths) {
        if (length > m_longest) {
            continue;
        }
        int taken = 0;
        std::size_t made = 0;
        while (m_fillers.size() < kMaxFillers && !(grown && made >= perSizeAfterGrowth)) {
            const Filler added = add(fillerName(length));
            // Short names run out: 26 of one letter.
            if (added == Filler::Taken) {
                if (++taken > 5) {
                    break;
                }
                continue;
            }
            // A full folder (FAT's fixed root) refuses the entry: next size.
            if (added == Filler::Refused) {
                break;
            }
            ++made;
            if (added == Filler::Grew) {
                grown = true;
                break;
            }
        }
    }
}

fs::path NameCleaner::EntryFiller::placeFirst()
{
    constexpr std::size_t kLetters = 30;
    if (m_longest <= kLetters) {
        return {};
    }
    for (int taken = 0; taken <= 5; ++taken) {
        const fs::path name = fs::path::string_type(1, kSortsFirst) + fillerName(kLetters).native();
        const Filler added = add(name);
        if (added == Filler::Added || added == Filler::Grew) {
            m_fillers.pop_back();
            return name;
        }
        if (added != Filler::Taken) {
            break;
        }
    }
    return {};
}

fs::path NameCleaner::EntryFiller::fillAnchor()
{
    fs::path anchor;
    for (int taken = 0; m_fillers.size() < kMaxFillers;) {
        const Filler added = add(fillerName(m_longest));
        if (added == Filler::Taken && ++taken <= 5) {
            continue;
        }
        if (added == Filler::Grew) {
            anchor = m_fillers.back();
            m_fillers.pop_back();
            break;
        }
        if (added != Filler::Added) {
            break;
        }
    }
    removeFillers();
    return anchor;
}

void NameCleaner::EntryFiller::removeFillers()
{
    for (const fs::path& name : m_fillers) {
        (void)m_folder.deleteFile(name);
    }
    m_fillers.clear();
}

NameCleaner::NameCleaner(platform::Files& files) : m_files(files) {}

NameCleaner::~NameCleaner() = default;

void NameCleaner::scrubFreeEntries(platform::Folder& folder, bool emptied, const std::vector<fs::path>& deleted)
{
    // Files named in a folder leave it unsynced until it is cleaned here:
    // whatever happens below, the folder is synced once.
    struct SyncAtEnd
    {
        platform::Folder& folder;
        ~SyncAtEnd() { folder.sync(); }
    } syncAtEnd{folder};
    const platform::SysResult<std::string> type = folder.fileSystemType();
    // fusefat mixes up a folder's entries when many are made and removed in
    // it (a lost "." entry, stray long-name pieces); its folders are left as
    // they are rather than risk them.
    if (type.ok() && type.value == "fuse.fusefat") {
        return;
    }
    EntryFiller filler(folder);
    if (!filler.start()) {
        return;
    }
    const bool ntfs = type.ok() && type.value == "ntfs";
    if (ntfs && !deleted.empty()) {
        filler.fillNearDeleted(deleted);
    }
    filler.fillBySize(emptied);
    filler.removeFillers();
    if (ntfs) {
        fillRecordSlack(folder);
    }
}

fs::path NameCleaner::placeAnchor(platform::Folder& folder, std::uint64_t device)
{
    // exfat-fuse gives back a folder's last clusters once they hold no entry,
    // so the anchor must lie at the end. ntfs-3g gives back the whole index
    // of a folder that has no entry left, so any one entry holds it; the
    // fillers then take its blocks again, and each block taken is written
    // whole. The anchor's own block is never taken anew: the anchor sorts
    // first, into the block fillFirstBlock fills to its end. ntfs-3g names
    // itself through its attributes; every other driver behind "fuseblk"
    // here is exfat-fuse. Other file systems keep what a folder has: their
    // devices are noted, so a run of many named files asks once.
    if (std::find(m_anchorless.begin(), m_anchorless.end(), device) != m_anchorless.end()) {
        return {};
    }
    const platform::SysResult<std::string> type = folder.fileSystemType();
    if (!type.ok() || (type.value != "fuseblk" && type.value != "ntfs")) {
        m_anchorless.push_back(device);
        return {};
    }
    EntryFiller filler(folder);
    if (!filler.start()) {
        return {};
    }
    return type.value == "ntfs" ? filler.placeFirst() : filler.fillAnchor();
}

bool NameCleaner::isAnchor(platform::Folder& folder, const fs::path& name)
{
    const auto named = [&](const HeldFolder& entry) { return !entry.anchor.empty() && entry.anchor == name; };
    if (std::none_of(m_held.begin(), m_held.end(), named)) {
        return false;
    }
    const platform::SysResult<platform::ItemInfo> self = folder.info({});
    return self.ok() && std::any_of(m_held.begin(), m_held.end(), [&](const HeldFolder& entry) {
               return named(entry) && entry.device == self.value.device && entry.inode == self.value.inode;
           });
}

void NameCleaner::releaseAnchor(platform::Folder& folder)
{
    const platform::SysResult<platform::ItemInfo> self = folder.info({});
    if (!self.ok()) {
        return;
    }
    const auto held = heldFor(self.value);
    if (held == m_held.end() || held->anchor.empty()) {
        return;
    }
    (void)folder.deleteFile(held->anchor);
    held->anchor.clear();
    if (held->deleted.empty()) {
        m_held.erase(held);
    }
}

std::vector<NameCleaner::HeldFolder>::iterator NameCleaner::heldFor(const platform::ItemInfo& self)
{
    return std::find_if(m_held.begin(), m_held.end(), [&](const HeldFolder& entry) {
        return entry.device == self.device && entry.inode == self.inode && entry.toClean();
    });
}

std::vector<NameCleaner::HeldFolder>::iterator NameCleaner::hold(std::unique_ptr<platform::Folder> folder,
                                                                 const platform::ItemInfo& self, fs::path anchor)
{
    if (m_held.size() >= kMaxFoldersHeld) {
        cleanOldest();
    }
    const fs::path path = folder->path();
    if (folder->byPath()) {
        folder.reset();
    }
    m_held.push_back({std::move(folder), path, self.device, self.inode, {}, std::move(anchor)});
    return m_held.end() - 1;
}

void NameCleaner::holdUntilFinished(platform::Folder& folder)
{
    const platform::SysResult<platform::ItemInfo> self = folder.info({});
    if (!self.ok() || heldFor(self.value) != m_held.end()) {
        return;
    }
    fs::path anchor = placeAnchor(folder, self.value.device);
    if (anchor.empty()) {
        return;
    }
    platform::SysError error = 0;
    std::unique_ptr<platform::Folder> again = folder.openFolder(".", error);
    if (!again) {
        (void)folder.deleteFile(anchor); // cannot be held: no anchor either
        return;
    }
    hold(std::move(again), self.value, std::move(anchor));
}

void NameCleaner::remember(std::unique_ptr<platform::Folder> folder, const fs::path& name)
{
    if (!folder) {
        return;
    }
    const platform::SysResult<platform::ItemInfo> self = folder->info({});
    if (!self.ok()) {
        folder->sync(); // not held for the end of the run: synced now
        return;
    }
    auto known = heldFor(self.value);
    if (known == m_held.end()) {
        known = hold(std::move(folder), self.value, {});
    }
    if (known->deleted.size() < kMaxFillers) {
        known->deleted.push_back(name);
    }
}

void NameCleaner::clean(HeldFolder& entry)
{
    entry.with(m_files, [&](platform::Folder& held) {
        scrubFreeEntries(held, false, entry.deleted);
        if (!entry.anchor.empty()) {
            (void)held.deleteFile(entry.anchor);
            held.sync();
        }
    });
    entry.deleted.clear();
    entry.anchor.clear();
}

void NameCleaner::cleanOldest()
{
    // The oldest folder is cleaned now; one folder of its file system stays
    // held for the journal at the end.
    auto oldest = std::find_if(m_held.begin(), m_held.end(), [](const HeldFolder& entry) { return entry.toClean(); });
    if (oldest == m_held.end()) {
        return;
    }
    clean(*oldest);
    const bool journalHeld = std::any_of(m_held.begin(), m_held.end(), [&](const HeldFolder& entry) {
        return &entry != &*oldest && entry.device == oldest->device;
    });
    if (journalHeld) {
        m_held.erase(oldest);
    }
}

void NameCleaner::finishRun()
{
    try {
        std::vector<HeldFolder> folders = std::move(m_held);
        m_held.clear();
        for (HeldFolder& entry : folders) {
            if (entry.toClean()) {
                clean(entry);
            }
        }
        // Once per file system, through a folder the run wrote in: a normal
        // user may not write at the file system's root, and the journal is
        // then overwritten through files of the run's own.
        std::vector<std::uint64_t> done;
        for (HeldFolder& entry : folders) {
            if (std::find(done.begin(), done.end(), entry.device) == done.end()) {
                done.push_back(entry.device);
                entry.with(m_files, [](platform::Folder& folder) { (void)folder.checkpointJournal(true); });
            }
        }
    } catch (...) {
        // Cleaning names is a step beyond the work asked for; it never fails a run.
    }
}

void NameCleaner::fillRecordSlack(platform::Folder& folder)
{
    // An NTFS folder keeps its smaller index in its own file record. Once the
    // index has moved out (the filler entries see to that), the record still
    // holds the old index bytes, names included, behind the end of its used
    // part. Attributes of falling sizes, each taken into the record while it
    // has room, overwrite that space; removed again, they leave only their
    // own bytes behind.
    constexpr std::size_t kPieces[] = {512, 256, 128, 64, 32, 16, 8};
    std::vector<std::string> added;
    for (const std::size_t size : kPieces) {
        const std::string name = "~t" + std::to_string(added.size());
        if (folder.setExtendedAttribute(name, std::string(size, '\0')) != 0) {
            break;
        }
        added.push_back(name);
    }
    for (const std::string& name : added) {
        (void)folder.removeExtendedAttribute(name);
    }
}

void NameCleaner::wipeFreeMetadata(const fs::path& root)
{
    platform::SysError error = 0;
    std::unique_ptr<platform::Folder> top = m_files.openFolder(root, error);
    if (!top) {
        return;
    }
    const platform::SysResult<std::string> type = top->fileSystemType();
    if (!type.ok()) {
        return;
    }
    if (type.value == "ext4") {
        // The fill overwrote the freed blocks of removed folders; their
        // names live on in the journal.
        (void)top->checkpointJournal(true);
    } else if (type.value == "ntfs") {
        fillFreeFileRecords(*top);
    }
    // FAT and exFAT keep the entries of removed folders in the folders'
    // freed clusters, which the fill has overwritten.
}

void NameCleaner::fillFreeFileRecords(platform::Folder& root)
{
    // NTFS keeps a deleted file's name, times and small content in its file
    // record until the record is used again. Empty files take one record
    // each: they are created until the free space starts to fall by about a
    // record per file, which means the record table grows instead of reusing
    // free records, and are then removed.
    const fs::path name = "~Tarvolin" + std::to_string(rtl::Random(10000)) + ".mft";
    if (m_files.createDirectory(root.path() / name) != 0) {
        return;
    }
    platform::SysError error = 0;
    std::unique_ptr<platform::Folder> folder = root.openFolder(name, error);
    if (!folder) {
        return;
    }
    constexpr std::size_t kWindow = 16;
    constexpr std::int64_t kRecordShare = 512; // half a record per file
    constexpr std::size_t kMaxRecords = 1u << 20;
    std::vector<fs::path> files;
    platform::SysResult<std::int64_t> before = folder->freeBytes();
    while (before.ok() && files.size() < kMaxRecords) {
        bool created = true;
        for (std::size_t i = 0; i < kWindow && created; ++i) {
            const fs::path file = std::to_string(files.size());
            created = folder->createNewFile(file) == 0;
            if (created) {
                files.push_back(file);
            }
        }
        const platform::SysResult<std::int64_t> now = folder->freeBytes();
        if (!created || !now.ok() || before.value - now.value > kRecordShare * static_cast<std::int64_t>(kWindow)) {
            break;
        }
        before = now;
    }
    for (const fs::path& file : files) {
        (void)folder->deleteFile(file);
    }
    folder.reset();
    (void)root.removeDirectory(name);
    root.sync();
}

} // namespace engine
