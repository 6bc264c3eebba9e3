#pragma once
// The verdict: the one place that turns what happened to an item into a
// TShredResult and the words LastError shows. Every rule about when a run may
// call an item destroyed lives here: nothing is deleted unless every byte of
// it went through a whole pass, failure goes before cancel, and data that may
// survive is never a success.

#include "Shredder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine
{

struct PassOutcome;
class ExternalJobs;

/// Items that kept a folder from going, each with why: all of them are
/// counted, the first few by name.
class Blockers
{
  public:
    void add(const std::filesystem::path& item, std::string why);
    bool empty() const { return m_count == 0; }
    std::size_t count() const { return m_count; }
    const std::vector<std::pair<std::filesystem::path, std::string>>& named() const { return m_named; }

  private:
    static constexpr std::size_t kNamed = 5;
    std::size_t m_count = 0;
    std::vector<std::pair<std::filesystem::path, std::string>> m_named;
};

/// Files of a folder run that were overwritten where the file system writes
/// new data elsewhere: how many, and the message of the first.
struct MaySurvive
{
    std::size_t count = 0;
    std::string first;

    void note(const std::string& message)
    {
        if (count++ == 0) {
            first = message;
        }
    }
};

class Verdict
{
  public:
    /// Words its results into message; an item that is namedItem (the one
    /// the running operation was given) is not named again in them. Both
    /// must outlive the verdict.
    Verdict(std::string& message, const std::filesystem::path& namedItem) : m_message(message), m_namedItem(namedItem)
    {
    }

    /// srError: what went wrong with display ("'x': " in front unless it is
    /// the named item).
    TShredResult fail(const std::filesystem::path& display, const std::string& what) const;
    /// srUserCancel, worded as fail words it.
    TShredResult cancelled(const std::filesystem::path& display, const std::string& what) const;
    /// srSuccess, with no message.
    TShredResult success() const;
    /// The failure of the first command of jobs that failed.
    TShredResult ofCommands(const ExternalJobs& jobs) const;
    /// A file with other names (hard links), left alone.
    TShredResult hardLinked(const std::filesystem::path& display, std::uint64_t linkCount) const;

    /// The result of an overwrite: deletes the item through remove when the
    /// outcome allows it (unless leaveFile), and words what happened.
    /// writesInPlace: the file system wrote the passes where the old data was.
    TShredResult ofOverwrite(const PassOutcome& outcome, const std::filesystem::path& display, bool leaveFile,
                             bool writesInPlace, const std::function<TShredResult()>& remove) const;
    /// Rewords a srDataMaySurvive of a file whose content was written in
    /// place but whose named values (listed in values) were not.
    void valuesMaySurvive(const std::filesystem::path& display, const std::string& values) const;
    /// The result of a folder whose removal was blocked by what blockers
    /// holds (srSuccess when it holds nothing).
    TShredResult ofBlockers(const Blockers& blockers, const std::filesystem::path& folder) const;
    /// The result of a whole folder run: result, unless it is a success
    /// while files of it may keep their old data.
    TShredResult ofFolderRun(TShredResult result, const MaySurvive& maySurvive) const;

    /// The message without the "'display': " that fail put in front.
    std::string reasonAbout(const std::filesystem::path& display) const;
    const std::string& message() const { return m_message; }
    /// Puts back a message kept from earlier.
    void restore(std::string message) const { m_message = std::move(message); }

  private:
    std::string& m_message;
    const std::filesystem::path& m_namedItem;
};

} // namespace engine
