/*
 * Turns what happened to an item into a TShredResult and writes its wording into a caller-owned
 * message string, which every method reads or overwrites through the reference the Verdict holds.
 * Most failing paths go through fail, which sets the text and returns srError. Other results reuse
 * fail's wording and return a different code. Blockers and MaySurvive are filled during a folder
 * run and then read once by ofBlockers and ofFolderRun. reasonAbout strips the path prefix fail
 * added, so one message can quote an earlier one without naming the item twice.
 */
#include "Verdict.h"

#include "ExternalCommands.h"
#include "Overwriter.h"
#include "PathText.h"

namespace fs = std::filesystem;

namespace engine
{

// Every call is counted, but only the first kNamed (5) keep their path and reason: after seven
// adds, count() is 7 and named() holds 5.
void Blockers::add(const fs::path& item, std::string why)
{
    ++m_count;
    if (m_named.size() < kNamed) {
        m_named.emplace_back(item, std::move(why));
    }
}

TShredResult Verdict::fail(const fs::path& display, const std::string& what) const
{
    // An empty display, or the item the operation was given, gets the bare text. Any other path
    // gets quotedPath(display) and ": " in front.
    m_message = (display.empty() || display == m_namedItem) ? what : quotedPath(display) + ": " + what;
    return srError;
}

TShredResult Verdict::cancelled(const fs::path& display, const std::string& what) const
{
    (void)fail(display, what);
    // The message is worded exactly as fail words it; only the returned code differs.
    return srUserCancel;
}

TShredResult Verdict::success() const
{
    // Clearing matters because the string is shared: a success must not carry the words of an
    // earlier failure.
    m_message.clear();
    return srSuccess;
}

TShredResult Verdict::ofCommands(const ExternalJobs& jobs) const
{
    // Only the first failing command is reported, with its own item as the display path.
    return fail(jobs.firstItem(), jobs.firstError());
}

TShredResult Verdict::hardLinked(const fs::path& display, std::uint64_t linkCount) const
{
    // linkCount includes the name being shredded, so a count of 2 words "1 other name" and a count
    // of 3 words "2 other names".
    const std::uint64_t others = linkCount - 1;
    return fail(display,
                "it has " + std::to_string(others) +
                    (others == 1
                         ? " other name (a hard link), and overwriting it would destroy the data under that name too"
                         : " other names (hard links), and overwriting it would destroy the data under those names "
                           "too") +
                    "; it was left as it is");
}

TShredResult Verdict::ofOverwrite(const PassOutcome& outcome, const fs::path& display, bool leaveFile,
                                  bool writesInPlace, const std::function<TShredResult()>& remove) const
{
    // Failure goes before cancel; nothing is deleted after either unless every
    // byte of the item went through at least one whole pass: deleting it would
    // hide data that is still on the disk.
    if (outcome.failed) {
        // The suffix "it was kept" is added only when deletion was wanted; with leaveFile there
        // was nothing to keep.
        return fail(display, outcome.error + (leaveFile ? "" : "; it was kept"));
    }
    // Both conditions are needed: one pass over only part of the item, or full coverage with zero
    // passes, does not count as overwritten.
    const bool overwritten = outcome.passesDone >= 1 && outcome.coversItem;
    if (!leaveFile) {
        if (!overwritten) {
            if (outcome.cancelled) {
                return cancelled(display, "cancelled before one whole pass was done; it was kept, not deleted");
            }
            // With zero passes the reason is fixed text; otherwise the outcome's own notCovered
            // text explains which bytes were missed.
            return fail(display, (outcome.passesDone < 1 ? std::string("no pass was run") : outcome.notCovered) +
                                     "; it was kept, not deleted");
        }
        // remove runs only after a full overwrite. When it fails, reasonAbout reads the message
        // remove left and drops its path prefix, so the new message names the item once.
        if (remove() != srSuccess) {
            return fail(display, "overwritten, but not deleted: " + reasonAbout(display));
        }
    } else if (outcome.passesDone < 1 && !outcome.cancelled) {
        return fail(display, "no pass was run; nothing was overwritten");
    }
    if (outcome.cancelled) {
        // After a deletion a cancel is still srUserCancel, and the number of whole passes done is
        // reported, e.g. "cancelled after 2 whole pass(es); it was deleted".
        return cancelled(display, leaveFile ? "cancelled; it was overwritten only in part"
                                            : "cancelled after " + std::to_string(outcome.passesDone) +
                                                  " whole pass(es); it was deleted");
    }
    if (!writesInPlace) {
        (void)fail(display, "overwritten, but the file system writes new data elsewhere, so the old data may "
                            "survive; wipe the drive's free space or the whole device");
        // The message is worded as a failure, but the result is srDataMaySurvive, not srError.
        return srDataMaySurvive;
    }
    return success();
}

// Only the message changes; the caller keeps whatever result it already had.
void Verdict::valuesMaySurvive(const fs::path& display, const std::string& values) const
{
    (void)fail(display, "overwritten, but the old bytes of its attribute(s) " + values +
                            " may survive: the file system wrote the new ones to a new place, or its journal could "
                            "not be written out; wipe the drive's free space");
}

TShredResult Verdict::ofBlockers(const Blockers& blockers, const fs::path& folder) const
{
    if (blockers.empty()) {
        // No blocker leaves the message untouched.
        return srSuccess;
    }
    const auto& named = blockers.named();
    if (blockers.count() == 1) {
        // A single blocker is reported through fail, so its prefix follows the named-item rule.
        return fail(named.front().first, named.front().second);
    }
    // With seven blockers the text reads "7 items stayed, so 'f' stays: 'a' (why), … five named …,
    // and 2 more". It is written directly rather than through fail, so the folder is always
    // quoted.
    std::string text = std::to_string(blockers.count()) + " items stayed, so " + quotedPath(folder) + " stays: ";
    for (std::size_t i = 0; i < named.size(); ++i) {
        text += (i > 0 ? ", " : "") + quotedPath(named[i].first) + " (" + named[i].second + ")";
    }
    if (blockers.count() > named.size()) {
        text += ", and " + std::to_string(blockers.count() - named.size()) + " more";
    }
    m_message = text;
    return srError;
}

TShredResult Verdict::ofFolderRun(TShredResult result, const MaySurvive& maySurvive) const
{
    // A failed or cancelled run keeps its own result and message. A success with nothing noted
    // stays srSuccess with its message as it was.
    if (result != srSuccess || maySurvive.count == 0) {
        return result;
    }
    if (maySurvive.count == 1) {
        // With one file, that file's message is used as it stands.
        m_message = maySurvive.first;
    } else {
        // Each file's own reason is alike; the first one tells it.
        m_message = std::to_string(maySurvive.count) +
                    " files were overwritten and deleted, but their old data may survive; the first, " +
                    maySurvive.first;
    }
    return srDataMaySurvive;
}

std::string Verdict::reasonAbout(const fs::path& display) const
{
    std::string why = m_message;
    // rfind with position 0 is a starts-with test. A message that does not begin with this path's
    // prefix is returned whole, and m_message itself is never changed.
    if (const std::string prefix = quotedPath(display) + ": "; why.rfind(prefix, 0) == 0) {
        why.erase(0, prefix.size());
    }
    return why;
}

} // namespace engine
