// The passes over one open item. A pass writes, block by block, every run of
// the item that holds data, rounded out to whole clusters so the slack behind
// a file's end is written too; the owner's handlers are asked for data, told
// of each pass and asked about a cancel between blocks.

#include "Overwriter.h"

#include "PassData.h"
#include "PathText.h"
#include "TreeWalk.h"

#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace engine
{

/// Bytes [begin, end) of an item.
struct Overwriter::Span
{
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

/// One item under the passes, and what they have achieved so far.
struct Overwriter::Item
{
    Item(platform::FileHandle& fileHandle, const fs::path& itemName, std::int64_t bytesOfDevice,
         std::uint32_t clusterBytes, seams::ProgressDialog* parent)
        : handle(fileHandle), name(itemName), deviceSize(bytesOfDevice), cluster(clusterBytes), parentDialog(parent)
    {
    }

    platform::FileHandle& handle;
    const fs::path& name;
    std::int64_t deviceSize; ///< below 0 for a file
    std::uint32_t cluster;
    seams::ProgressDialog* parentDialog;
    std::int32_t bufferSize = 0;
    std::int32_t passes = 0;
    std::string title; ///< the method's, for the dialog
    std::unique_ptr<seams::ProgressDialog> dialog;
    bool cancelFlag = false;
    std::int64_t itemSize = -1; ///< the item's length before the passes
    bool writesPastEnd = true;  ///< a pass may reach beyond itemSize
    bool verify = false;        ///< passes are read back as the owner's IntVerify says
    std::vector<Span> spans;    ///< what each pass writes
    PassOutcome outcome;
};

namespace
{

constexpr std::int32_t kDefaultFileBufferSize = 1048576;

/// Bytes a large item is handed to the system at a time, as copies of the
/// pass block: each request waits for the disk to hold it (write-through),
/// and one this large keeps the disk as busy as it gets. A cancel is still
/// asked before every block; it takes effect after the request at hand.
constexpr std::int64_t kRequestBytes = 32 << 20;

/// Bytes read back at a time (whole buffers), into memory aligned for a
/// direct read: large reads keep a disk busy.
constexpr std::int64_t kReadBackBytes = 8 << 20;
constexpr std::size_t kReadBackAlign = 4096;

/// Carries a cancel from the block loop to the end of the passes; it never
/// leaves the overwriter.
struct UserCancelled
{
};

/// The part of range inside an item of itemSize bytes; false when none is.
bool rangeInItem(const platform::FileHandle::Range& range, std::int64_t itemSize, std::int64_t& first,
                 std::int64_t& last)
{
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(itemSize, 0));
    if (range.length == 0 || range.offset >= limit) {
        return false;
    }
    first = static_cast<std::int64_t>(range.offset);
    last = static_cast<std::int64_t>(range.offset + std::min(range.length, limit - range.offset));
    return true;
}

/// The bytes of the item that hold data: for a file the runs the system
/// tells (the whole file when it tells none), for a device all of it.
std::vector<platform::FileHandle::Range> heldRanges(platform::FileHandle& handle, bool isDevice, std::int64_t itemSize)
{
    std::vector<platform::FileHandle::Range> held;
    bool whole = isDevice;
    if (!whole) {
        platform::SysResult<std::vector<platform::FileHandle::Range>> ranges = handle.dataRanges();
        whole = !ranges.ok();
        held = std::move(ranges.value);
    }
    if (whole) {
        held.clear();
        if (itemSize > 0) {
            held.push_back({0, static_cast<std::uint64_t>(itemSize)});
        }
    }
    return held;
}

/// The runs that hold data, each rounded out to whole clusters and kept
/// within the item's last cluster (whose slack behind the end is written as
/// with any file), joined where they touch.
/// (SpanT: the overwriter's own span of bytes.)
template <typename SpanT>
std::vector<SpanT> clusterSpans(const std::vector<platform::FileHandle::Range>& ranges, std::int64_t cluster,
                                std::int64_t itemSize, std::int64_t roundedSize)
{
    std::vector<SpanT> spans;
    for (const platform::FileHandle::Range& range : ranges) {
        std::int64_t first = 0;
        std::int64_t last = 0;
        if (!rangeInItem(range, itemSize, first, last)) {
            continue;
        }
        SpanT span{first - first % cluster, std::min(last + (cluster - last % cluster) % cluster, roundedSize)};
        if (!spans.empty() && span.begin <= spans.back().end) {
            spans.back().end = std::max(spans.back().end, span.end);
        } else {
            spans.push_back(span);
        }
    }
    return spans;
}

/// The parts of spans inside window.
template <typename SpanT> std::vector<SpanT> intersectSpans(const std::vector<SpanT>& spans, const SpanT& window)
{
    std::vector<SpanT> inside;
    for (const SpanT& span : spans) {
        const SpanT part{std::max(span.begin, window.begin), std::min(span.end, window.end)};
        if (part.begin < part.end) {
            inside.push_back(part);
        }
    }
    return inside;
}

} // namespace

PassOutcome Overwriter::overwrite(platform::FileHandle& handle, const fs::path& itemName, std::int64_t deviceSize,
                                  std::uint32_t cluster, bool segmentOnly, bool silent,
                                  seams::ProgressDialog* parentDialog)
{
    Item item(handle, itemName, deviceSize, cluster, parentDialog);
    item.verify = true;
    return runPasses(item, segmentOnly, silent);
}

PassOutcome Overwriter::runPasses(Item& item, bool segmentOnly, bool silent)
{
    item.passes = m_owner.PassCount();
    item.bufferSize = m_owner.IntFileBufferSize >= 1 ? m_owner.IntFileBufferSize : kDefaultFileBufferSize;
    try {
        item.dialog = seams::createProgressDialog();
        item.dialog->setShowTimeRemaining(true);
        if (!silent) {
            item.dialog->showModeless();
        }
        if (!planSpans(item, segmentOnly)) {
            return item.outcome;
        }
        item.dialog->seti64Min(0);
        item.dialog->seti64Max(item.outcome.bytesPerPass);
        item.title = m_owner.OnOverwriteDataReq ? Translate("Custom") : ShredMethodTitle(m_owner.IntMethod);
        for (std::int32_t p = 1; p <= item.passes && !item.outcome.failed; ++p) {
            runPass(item, p);
            // Read back before the pass counts, and before a file is cut back
            // to its own length, so its slack is read as the pass left it.
            // Data from the owner's handler was read back block by block.
            if (!item.outcome.failed && !m_owner.OnOverwriteDataReq && verifiesPass(item, p)) {
                verifyPass(item, p);
            }
            if (!item.outcome.failed) {
                ++item.outcome.passesDone;
            }
        }
    } catch (...) {
        // A cancel between blocks, or a handler that threw: either way the
        // passes end here, and only the passes that ran to their end count.
        item.outcome.cancelled = true;
    }
    cutBackToOwnLength(item);
    if (item.outcome.failed && item.outcome.error.empty()) {
        item.outcome.error = "no overwrite data could be made";
    }
    return item.outcome;
}

bool Overwriter::planSpans(Item& item, bool segmentOnly)
{
    PassOutcome& outcome = item.outcome;
    std::int64_t size = item.deviceSize;
    if (size < 0) {
        const platform::SysResult<std::int64_t> fileSize = item.handle.size();
        if (!fileSize.ok()) {
            outcome.failed = true;
            outcome.error = "cannot read its size: " + TreeWalk::systemText(fileSize.error);
            return false;
        }
        size = fileSize.value;
    }
    item.itemSize = size;
    // The last block covers the item's last cluster to its end, so the
    // slack behind the old end of the file is overwritten too.
    const auto clusterBytes = static_cast<std::int64_t>(item.cluster);
    if (size > 0 && size % clusterBytes != 0) {
        size += clusterBytes - size % clusterBytes;
    }
    Span segment;
    if (!chooseSegment(item, segmentOnly, size, segment)) {
        return false;
    }
    // What the passes write: for a file, only the runs that hold data, each
    // rounded out to whole clusters; a hole holds no old data, and writing it
    // would only fill the disk. A file whose runs cannot be read is written
    // whole.
    const std::vector<platform::FileHandle::Range> held = heldRanges(item.handle, item.deviceSize >= 0, item.itemSize);
    item.spans = intersectSpans(clusterSpans<Span>(held, clusterBytes, item.itemSize, size), segment);
    for (const Span& span : item.spans) {
        outcome.bytesPerPass += span.end - span.begin;
    }
    item.writesPastEnd = !item.spans.empty() && item.spans.back().end > item.itemSize;
    // Every byte of the item that holds data lies in the segment.
    outcome.coversItem = std::all_of(held.begin(), held.end(), [&](const platform::FileHandle::Range& range) {
        std::int64_t first = 0;
        std::int64_t last = 0;
        return !rangeInItem(range, item.itemSize, first, last) || (first >= segment.begin && last <= segment.end);
    });
    if (!outcome.coversItem) {
        outcome.notCovered = "only bytes " + std::to_string(static_cast<std::uint64_t>(segment.begin)) + " to " +
                             std::to_string(static_cast<std::uint64_t>(segment.end)) + " of " +
                             std::to_string(item.itemSize) + " were overwritten";
    }
    return true;
}

bool Overwriter::chooseSegment(Item& item, bool segmentOnly, std::int64_t roundedSize, Span& segment)
{
    std::uint64_t offset = 0;
    std::int64_t size = roundedSize;
    if (segmentOnly) {
        offset = m_owner.IntSegmentOffset;
        // A segment that starts at or past the end reaches nothing of the
        // item: that is no overwrite at all.
        if (offset > 0 && offset >= static_cast<std::uint64_t>(std::max<std::int64_t>(item.itemSize, 0))) {
            item.outcome.failed = true;
            item.outcome.error = "the segment starts at byte " + std::to_string(offset) + ", past its end (" +
                                 std::to_string(item.itemSize) + " bytes); nothing was overwritten";
            return false;
        }
        // The segment length is compared as a signed number, so a length
        // past 2^63 - 1 writes nothing.
        size = std::min(size - static_cast<std::int64_t>(offset), static_cast<std::int64_t>(m_owner.IntSegmentLength));
        if (size < 0) {
            size = 0;
        }
    }
    segment = {static_cast<std::int64_t>(offset), static_cast<std::int64_t>(offset) + size};
    return true;
}

void Overwriter::runPass(Item& item, std::int32_t pass)
{
    item.dialog->setTitle(
        SubstituteParams(Translate("Tarvolin (%1 pass %2/%3) %4"),
                         {item.title, std::int64_t{pass}, std::int64_t{item.passes}, pathText(item.name)}));
    item.dialog->seti64Position(0);
    if (m_owner.OnStartingFileOverwritePass) {
        m_owner.OnStartingFileOverwritePass(m_owner, item.name, pass, item.passes);
    }
    seams::processMessages();
    checkCancel(item);
    preparePassBlock(item, pass);
    std::int64_t done = 0; // bytes of this pass written before the span at hand
    for (std::size_t s = 0; s < item.spans.size() && !item.outcome.failed; ++s) {
        writeSpan(item, pass, item.spans[s], done);
        done += item.spans[s].end - item.spans[s].begin;
    }
}

void Overwriter::preparePassBlock(const Item& item, std::int32_t pass)
{
    if (m_owner.OnOverwriteDataReq) {
        // The handler fills the block before each write.
        m_block.resize(static_cast<std::size_t>(item.bufferSize));
        return;
    }
    // A small item gets only the bytes it needs, but the generator moves on
    // by a whole buffer, as if the buffer had been filled: every later item
    // gets the same data either way.
    m_block.resize(static_cast<std::size_t>(
        std::min<std::int64_t>(item.bufferSize, std::max<std::int64_t>(item.outcome.bytesPerPass, 1))));
    const platform::LocalDateTime now = m_owner.IntMethod == smRCMP ? m_system.localNow() : platform::LocalDateTime{};
    fillPassData(m_owner.IntMethod, pass, m_block, static_cast<std::size_t>(item.bufferSize), now);
}

void Overwriter::writeSpan(Item& item, std::int32_t pass, const Span& span, std::int64_t done)
{
    PassOutcome& outcome = item.outcome;
    if (const platform::SysError e = item.handle.seek(static_cast<std::uint64_t>(span.begin)); e != 0) {
        outcome.failed = true;
        outcome.error = "cannot move to byte " + std::to_string(span.begin) + ": " + TreeWalk::systemText(e);
        return;
    }
    const std::int64_t spanSize = span.end - span.begin;
    std::int64_t remaining = spanSize;
    // The handler's data is gone with its next block: it is read back block
    // by block.
    const bool readBackEachBlock = m_owner.OnOverwriteDataReq && verifiesPass(item, pass);
    while (remaining > 0 && !outcome.failed) {
        const std::int64_t position = span.begin + (spanSize - remaining);
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(item.bufferSize, remaining));
        const std::size_t copies = copiesAt(item, position, remaining);
        startBlocks(item, pass, position, done + spanSize - remaining, chunk, copies);
        // A handler that leaves less than a block has no data for it.
        if (m_owner.OnOverwriteDataReq && (!m_owner.GeneratePassData(pass, m_block) || m_block.size() < chunk)) {
            outcome.failed = true;
            outcome.error = "no overwrite data was supplied for pass " + std::to_string(pass);
            return;
        }
        remaining -= writeBlock(item, pass, position, chunk, copies);
        if (readBackEachBlock && !outcome.failed) {
            verifyRange(item, pass, position, position + static_cast<std::int64_t>(chunk), position);
        }
    }
}

void Overwriter::startBlocks(Item& item, std::int32_t pass, std::int64_t position, std::int64_t progress,
                             std::size_t chunk, std::size_t copies)
{
    // Each block of a request is shown and may be cancelled as if it were
    // written alone: a cancel before a block writes the blocks before it
    // and no more.
    for (std::size_t k = 0; k < copies; ++k) {
        item.dialog->seti64Position(progress + static_cast<std::int64_t>(k * chunk));
        seams::processMessages();
        try {
            checkCancel(item);
        } catch (const UserCancelled&) {
            if (k > 0) {
                (void)writeBlock(item, pass, position, chunk, k);
            }
            throw;
        }
    }
}

bool Overwriter::verifiesPass(const Item& item, std::int32_t pass) const
{
    return item.verify &&
           (m_owner.IntVerify == svAllPasses || (m_owner.IntVerify == svLastPass && pass == item.passes));
}

void Overwriter::verifyPass(Item& item, std::int32_t pass)
{
    for (std::size_t s = 0; s < item.spans.size() && !item.outcome.failed; ++s) {
        verifyRange(item, pass, item.spans[s].begin, item.spans[s].end, item.spans[s].begin);
    }
}

void Overwriter::verifyRange(Item& item, std::int32_t pass, std::int64_t begin, std::int64_t end, std::int64_t origin)
{
    // The expected bytes are the pass block again: every write of a pass
    // starts at a whole number of buffers from its span's start, with the
    // block's first byte. Nothing of the item is kept in memory meanwhile;
    // the reads are large and aligned, so a direct read goes straight into
    // the buffer at the disk's speed.
    const auto buffer = static_cast<std::int64_t>(item.bufferSize);
    const std::int64_t readSize = std::max(buffer, kReadBackBytes / buffer * buffer);
    const auto capacity = static_cast<std::size_t>(std::min(readSize, std::max<std::int64_t>(end - begin, 1)));
    m_readBack.resize(capacity + kReadBackAlign);
    const auto address = reinterpret_cast<std::uintptr_t>(m_readBack.data());
    std::uint8_t* const data = m_readBack.data() + (kReadBackAlign - address % kReadBackAlign) % kReadBackAlign;
    std::int64_t position = begin;
    while (position < end) {
        seams::processMessages();
        checkCancel(item);
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(end - position, readSize));
        const platform::SysResult<std::size_t> got =
            item.handle.readFromMedium(static_cast<std::uint64_t>(position), data, length);
        const std::size_t same = matchingBytes(data, got.value, position - origin, buffer);
        if (same < got.value || !got.ok() || got.value < length) {
            item.outcome.failed = true;
            item.outcome.error = std::string(TShredder::kVerificationFailed) + " at byte " +
                                 std::to_string(position + static_cast<std::int64_t>(same)) + " in pass " +
                                 std::to_string(pass);
            if (same == got.value) {
                item.outcome.error += got.ok() ? ": the item ends there" : ": " + TreeWalk::systemText(got.error);
            }
            return;
        }
        position += static_cast<std::int64_t>(length);
    }
}

std::size_t Overwriter::matchingBytes(const std::uint8_t* data, std::size_t length, std::int64_t fromOrigin,
                                      std::int64_t buffer) const
{
    // Piece by piece, each within one buffer's stretch of the block.
    std::size_t done = 0;
    while (done < length) {
        const std::int64_t phase = (fromOrigin + static_cast<std::int64_t>(done)) % buffer;
        const std::size_t piece = std::min(length - done, static_cast<std::size_t>(buffer - phase));
        const std::uint8_t* expected = m_block.data() + phase;
        // memcmp first: it runs at memory speed, and the byte that differs
        // is looked for only where something does.
        if (std::memcmp(data + done, expected, piece) != 0) {
            return static_cast<std::size_t>(std::mismatch(data + done, data + done + piece, expected).first - data);
        }
        done += piece;
    }
    return length;
}

std::size_t Overwriter::copiesAt(const Item& item, std::int64_t position, std::int64_t remaining) const
{
    // Whole buffers only, so every copy starts where a block of its own
    // would, and for a file only before its end, whose bytes go first.
    // The handler's data may change from block to block.
    const auto buffer = static_cast<std::int64_t>(item.bufferSize);
    if (m_owner.OnOverwriteDataReq || remaining < 2 * buffer) {
        return 1;
    }
    std::int64_t copies = std::min<std::int64_t>(remaining / buffer, std::max<std::int64_t>(kRequestBytes / buffer, 1));
    if (item.deviceSize < 0) {
        copies = std::min(copies, std::max<std::int64_t>((item.itemSize - position) / buffer, 1));
    }
    return static_cast<std::size_t>(copies);
}

std::int64_t Overwriter::writeBlock(Item& item, std::int32_t pass, std::int64_t position, std::size_t chunk,
                                    std::size_t copies)
{
    if (copies > 1) {
        return checkWritten(item, pass, position, item.handle.writeCopies(m_block.data(), chunk, copies));
    }
    // The file's own bytes first, exactly, and only then its slack: a write
    // past the end makes NTFS move a small file's data out of its record,
    // which would keep the old bytes there.
    std::size_t head = chunk;
    if (item.deviceSize < 0 && position < item.itemSize &&
        position + static_cast<std::int64_t>(chunk) > item.itemSize) {
        head = static_cast<std::size_t>(item.itemSize - position);
    }
    platform::SysResult<std::size_t> written = item.handle.write(m_block.data(), head);
    if (written.ok() && written.value == head && head < chunk) {
        const platform::SysResult<std::size_t> tail = item.handle.write(m_block.data() + head, chunk - head);
        written = {head + tail.value, tail.error};
    }
    return checkWritten(item, pass, position, written);
}

std::int64_t Overwriter::checkWritten(Item& item, std::int32_t pass, std::int64_t position,
                                      const platform::SysResult<std::size_t>& written)
{
    // A write that moves nothing would never finish the pass.
    if (!written.ok() || written.value == 0) {
        item.outcome.failed = true;
        item.outcome.error = "write failed at byte " + std::to_string(position) + " in pass " + std::to_string(pass) +
                             ": " +
                             (written.ok() ? std::string("nothing was written") : TreeWalk::systemText(written.error));
    }
    return static_cast<std::int64_t>(written.value);
}

void Overwriter::checkCancel(Item& item)
{
    // The dialog's Cancel, the parent's Cancel, then the owner's handler, in
    // this order; the first that is set ends the passes.
    if (item.dialog->Cancel() || (item.parentDialog && item.parentDialog->Cancel())) {
        throw UserCancelled{};
    }
    if (m_owner.OnCheckForUserCancel) {
        m_owner.OnCheckForUserCancel(m_owner, item.cancelFlag);
        if (item.cancelFlag) {
            throw UserCancelled{};
        }
    }
}

void Overwriter::cutBackToOwnLength(Item& item)
{
    // A file grows to its cluster's end while the passes reach its slack; it
    // gets its own length back, so a file that stays is as long as it was.
    if (item.deviceSize >= 0 || item.itemSize < 0 || !item.writesPastEnd) {
        return;
    }
    const platform::SysResult<std::int64_t> now = item.handle.size();
    if (now.ok() && now.value > item.itemSize &&
        (item.handle.seek(static_cast<std::uint64_t>(item.itemSize)) != 0 || item.handle.truncateHere() != 0) &&
        !item.outcome.failed) {
        item.outcome.failed = true;
        item.outcome.error = "cannot cut it back to its own length";
    }
}

PassOutcome Overwriter::overwriteFile(platform::FileHandle& handle, const fs::path& folder, const fs::path& display,
                                      std::uint32_t cluster, bool segmentOnly, bool silent, bool withValues,
                                      std::string& valuesNotInPlace)
{
    PassOutcome outcome = overwrite(handle, display, -1, cluster, segmentOnly, silent, nullptr);
    // A file that goes takes its named values along, which hold as much as
    // its content may: they are overwritten first. A file the user keeps
    // keeps them as they are.
    if (!withValues || outcome.failed || outcome.passesDone < 1 || !outcome.coversItem) {
        return outcome;
    }
    const PassOutcome values = overwriteNamedValues(handle, folder, display, silent, valuesNotInPlace);
    if (values.failed) {
        outcome.failed = true;
        outcome.error = values.error;
    } else if (!values.coversItem) {
        outcome.coversItem = false;
        outcome.cancelled = outcome.cancelled || values.cancelled;
        outcome.notCovered = values.notCovered;
    }
    return outcome;
}

PassOutcome Overwriter::overwriteNamedValues(platform::FileHandle& handle, const fs::path& folder,
                                             const fs::path& display, bool silent, std::string& notInPlace)
{
    PassOutcome outcome;
    outcome.coversItem = true;
    const platform::SysResult<std::vector<platform::FileHandle::NamedValue>> values = handle.namedValues();
    if (!values.ok()) {
        outcome.failed = true;
        outcome.error = "cannot list its extended attributes: " + TreeWalk::systemText(values.error);
        return outcome;
    }
    if (values.value.empty()) {
        return outcome;
    }
    for (const platform::FileHandle::NamedValue& value : values.value) {
        if (!overwriteNamedValue(handle, value, display, silent, outcome, notInPlace)) {
            return outcome;
        }
    }
    noteValuesLeftInJournal(folder, values.value, notInPlace);
    for (const platform::FileHandle::NamedValue& value : values.value) {
        // Overwritten, a value holds nothing worth keeping; the file takes
        // whatever stays with it.
        (void)handle.removeNamedValue(value.name);
    }
    return outcome;
}

bool Overwriter::overwriteNamedValue(platform::FileHandle& handle, const platform::FileHandle::NamedValue& value,
                                     const fs::path& display, bool silent, PassOutcome& outcome,
                                     std::string& notInPlace)
{
    const std::string what = "its attribute '" + value.name + "'";
    platform::SysError error = 0;
    std::unique_ptr<platform::FileHandle> valueHandle = handle.openNamedValue(value.name, error);
    if (!valueHandle) {
        outcome.failed = true;
        outcome.error = what + " cannot be opened for overwriting: " + TreeWalk::systemText(error);
        return false;
    }
    // A value is written to its last byte and no further: it has no clusters
    // of its own. It is not read back: the system reads a value only as a
    // whole, from its own records, never past them from the disk.
    Item item(*valueHandle, display, static_cast<std::int64_t>(value.size), 1, nullptr);
    const PassOutcome passes = runPasses(item, false, silent);
    if (passes.failed) {
        outcome.failed = true;
        outcome.error = what + " could not be overwritten: " + passes.error;
        return false;
    }
    if (passes.cancelled || passes.passesDone < 1) {
        outcome.cancelled = passes.cancelled;
        outcome.coversItem = false;
        outcome.notCovered = what + " was not overwritten";
        return false;
    }
    const platform::SysResult<bool> inPlace = valueHandle->writesInPlace();
    if (!value.inPlace || !inPlace.ok() || !inPlace.value) {
        notInPlace += (notInPlace.empty() ? "'" : ", '") + value.name + "'";
    }
    return true;
}

void Overwriter::noteValuesLeftInJournal(const fs::path& folder,
                                         const std::vector<platform::FileHandle::NamedValue>& values,
                                         std::string& notInPlace)
{
    // ext4 forgets the changes of an attribute block that is freed while
    // they are only in its journal, and the block keeps its old bytes: they
    // are written to their places before the values go. Without the right to
    // have it written out (a normal user on ext4) a value kept in such a
    // block may keep its old bytes.
    if (m_volumes.checkpointJournal(folder.empty() ? fs::path(".") : folder, false) != platform::errAccessDenied()) {
        return;
    }
    for (const platform::FileHandle::NamedValue& value : values) {
        if (const std::string quoted = "'" + value.name + "'";
            !value.inItsRecord && notInPlace.find(quoted) == std::string::npos) {
            notInPlace += (notInPlace.empty() ? "" : ", ") + quoted;
        }
    }
}

} // namespace engine
