#pragma once
// The overwriter: the passes over one open item (a file, a device, a named
// value of a file), block by block, with its progress dialog and the
// owner's events. It decides nothing about the item: what the passes
// achieved comes back as a PassOutcome, and the verdict (Verdict.h) says what
// that means.

#include "Shredder.h"

#include "support/Seams.h"
#include "support/platform/Platform.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine
{

/// What the passes over one open item achieved.
struct PassOutcome
{
    bool failed = false;           ///< opening, sizing, writing or the data request failed
    bool cancelled = false;        ///< stopped by a cancel between blocks
    std::int32_t passesDone = 0;   ///< passes that ran to their end
    bool coversItem = false;       ///< each pass reaches every byte of the item that holds data
    std::int64_t bytesPerPass = 0; ///< bytes each pass writes (clusters and slack included)
    std::string error;             ///< why it failed
    std::string notCovered;        ///< which bytes a pass leaves out
};

class Overwriter
{
  public:
    /// Passes as owner's settings ask (method, passes, buffer size, segment),
    /// with its events, written from block (kept from item to item so a run
    /// of many small files allocates it once). volumes is asked to write a
    /// journal out. All must outlive the overwriter.
    Overwriter(TShredder& owner, platform::Volumes& volumes, platform::SystemInfo& system, TShredBlock& block)
        : m_owner(owner), m_volumes(volumes), m_system(system), m_block(block)
    {
    }

    /// Runs the passes over handle, which itemName names in the dialog's
    /// title. deviceSize: the bytes of a device or named value, written to
    /// its last byte and no further; below 0 for a file, which is sized,
    /// written where it holds data, rounded up to whole clusters, and cut
    /// back to its own length afterwards. segmentOnly: only the owner's
    /// segment. Never throws.
    PassOutcome overwrite(platform::FileHandle& handle, const std::filesystem::path& itemName, std::int64_t deviceSize,
                          std::uint32_t cluster, bool segmentOnly, bool silent, seams::ProgressDialog* parentDialog);

    /// Overwrites an open file of a folder (folder: its path) as overwrite
    /// does, in clusters of cluster bytes; withValues: a file about to be
    /// deleted, whose named values are overwritten and removed too once its
    /// content went through a whole pass (see overwriteNamedValues).
    PassOutcome overwriteFile(platform::FileHandle& handle, const std::filesystem::path& folder,
                              const std::filesystem::path& display, std::uint32_t cluster, bool segmentOnly,
                              bool silent, bool withValues, std::string& valuesNotInPlace);

    /// Overwrites the named values an open file carries beside its content
    /// (extended attributes, named streams) with the passes where they lie,
    /// then removes them: for a file about to be deleted. folder holds the
    /// file. notInPlace lists the values whose file system wrote them to a
    /// new place, so their old bytes may survive.
    PassOutcome overwriteNamedValues(platform::FileHandle& handle, const std::filesystem::path& folder,
                                     const std::filesystem::path& display, bool silent, std::string& notInPlace);

  private:
    struct Item;
    struct Span;

    /// The passes over item, as overwrite runs them.
    PassOutcome runPasses(Item& item, bool segmentOnly, bool silent);
    /// Sizes the item and plans the spans each pass writes; false, with the
    /// outcome's error, when nothing can be written.
    bool planSpans(Item& item, bool segmentOnly);
    /// The bytes [begin, end) the owner's segment takes of an item rounded
    /// up to roundedSize (all of it unless segmentOnly); false, with the
    /// outcome's error, when it starts past the item's end.
    bool chooseSegment(Item& item, bool segmentOnly, std::int64_t roundedSize, Span& segment);
    void runPass(Item& item, std::int32_t pass);
    /// The block a pass starts with.
    void preparePassBlock(const Item& item, std::int32_t pass);
    void writeSpan(Item& item, std::int32_t pass, const Span& span, std::int64_t done);
    /// Before copies blocks of chunk bytes at position (progress: the
    /// pass's bytes written before them): each is shown and asked about a
    /// cancel; a cancel writes the blocks before it and ends the passes.
    void startBlocks(Item& item, std::int32_t pass, std::int64_t position, std::int64_t progress, std::size_t chunk,
                     std::size_t copies);
    /// How many copies of the block go to the system at once at position,
    /// with remaining bytes of the span left.
    std::size_t copiesAt(const Item& item, std::int64_t position, std::int64_t remaining) const;
    /// Writes copies of one block of chunk bytes at position: the bytes it
    /// moved (a failure goes to the outcome).
    std::int64_t writeBlock(Item& item, std::int32_t pass, std::int64_t position, std::size_t chunk,
                            std::size_t copies);
    /// The bytes written, with a failure that wrote nothing put in the
    /// outcome.
    std::int64_t checkWritten(Item& item, std::int32_t pass, std::int64_t position,
                              const platform::SysResult<std::size_t>& written);
    /// True when pass is one the owner's IntVerify reads back.
    bool verifiesPass(const Item& item, std::int32_t pass) const;
    /// Reads every span of pass back from the medium and compares it with
    /// the pass block, which each span repeats from its start.
    void verifyPass(Item& item, std::int32_t pass);
    /// Reads bytes [begin, end) back and compares byte x with the block's
    /// byte (x - origin) modulo the buffer size; a difference or a failed read
    /// fails the outcome with "verification failed at byte N in pass P".
    void verifyRange(Item& item, std::int32_t pass, std::int64_t begin, std::int64_t end, std::int64_t origin);
    /// How many of the length bytes at data (the first fromOrigin bytes past
    /// the origin of verifyRange) match the pass block.
    std::size_t matchingBytes(const std::uint8_t* data, std::size_t length, std::int64_t fromOrigin,
                              std::int64_t buffer) const;
    /// Throws a cancel when the dialog, the parent's dialog or the owner asks.
    void checkCancel(Item& item);
    /// A file that grew into its last cluster's slack gets its length back.
    void cutBackToOwnLength(Item& item);
    /// Overwrites one named value of handle; false, with outcome telling
    /// why, when the file cannot go.
    bool overwriteNamedValue(platform::FileHandle& handle, const platform::FileHandle::NamedValue& value,
                             const std::filesystem::path& display, bool silent, PassOutcome& outcome,
                             std::string& notInPlace);
    /// Adds to notInPlace every value outside the file's record when the
    /// journal of folder's file system cannot be written out: ext4 forgets
    /// the changes of an attribute block freed while they are only in its
    /// journal, and the block keeps its old bytes.
    void noteValuesLeftInJournal(const std::filesystem::path& folder,
                                 const std::vector<platform::FileHandle::NamedValue>& values, std::string& notInPlace);

    TShredder& m_owner;
    platform::Volumes& m_volumes;
    platform::SystemInfo& m_system;
    TShredBlock& m_block;
    std::vector<std::uint8_t> m_readBack; ///< what a verification read back
};

} // namespace engine
