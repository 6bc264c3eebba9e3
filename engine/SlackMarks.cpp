#include "SlackMarks.h"

#include "PathText.h"
#include "RunFolder.h"
#include "Shredder.h"

#include "support/Random.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace engine
{
namespace
{

const std::string kSlackMarkLine = "Tarvolin slack run: lengths and times to put back";
const std::string kSlackMarkPrefix = "~TarvolinSlack";
const std::string kSlackMarkSuffix = ".mark";
constexpr std::size_t kSlackMarkMaxSize = 1 << 16;

bool isSlackMarkName(const std::string& name)
{
    if (name.size() <= kSlackMarkPrefix.size() + kSlackMarkSuffix.size() ||
        name.compare(0, kSlackMarkPrefix.size(), kSlackMarkPrefix) != 0 ||
        name.compare(name.size() - kSlackMarkSuffix.size(), kSlackMarkSuffix.size(), kSlackMarkSuffix) != 0) {
        return false;
    }
    const auto digits =
        name.substr(kSlackMarkPrefix.size(), name.size() - kSlackMarkPrefix.size() - kSlackMarkSuffix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string timeField(const std::optional<platform::FileTime>& time)
{
    return time ? std::to_string(time->nsSinceEpoch) : "-";
}

bool parseTime(const std::string& field, std::optional<platform::FileTime>& time)
{
    if (field == "-") {
        time.reset();
        return true;
    }
    try {
        std::size_t used = 0;
        const long long value = std::stoll(field, &used);
        if (used != field.size()) {
            return false;
        }
        time = platform::FileTime{value};
        return true;
    } catch (...) {
        return false;
    }
}

/// A path is any bytes, so a mark holds it as hex: UTF-8 where the system's
/// names are wide, the bytes as they are where they are bytes.
std::string hexOf(const fs::path& path)
{
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    for (const char8_t byte : path.u8string()) {
        const auto c = static_cast<unsigned>(byte);
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

/// The path hexOf wrote; false when hex is none.
bool pathOfHex(const std::string& hex, fs::path& path)
{
    std::u8string bytes;
    bool ok = hex.size() % 2 == 0 && !hex.empty();
    for (std::size_t i = 0; ok && i < hex.size(); i += 2) {
        const auto nibble = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        ok = hi >= 0 && lo >= 0;
        bytes += static_cast<char8_t>(hi * 16 + lo);
    }
    path = fs::path(bytes);
    return ok;
}

/// The mark's text: the first line, the record (when given), "end".
std::string slackMarkText(const SlackRecord* record)
{
    std::string text = kSlackMarkLine + "\n";
    if (record) {
        text += "file " + std::to_string(record->device) + " " + std::to_string(record->inode) + " " +
                std::to_string(record->length) + " " + std::to_string(record->grownTo) + " " +
                std::to_string(record->attributes) + " " + timeField(record->times.creation) + " " +
                timeField(record->times.access) + " " + timeField(record->times.lastWrite) + "\n";
        text += "path " + hexOf(record->path) + "\n";
    }
    return text + "end\n";
}

/// The "file" line's words after the key, into record; false when they are none.
bool parseFileLine(std::istringstream& words, SlackRecord& record)
{
    std::string creation, access, lastWrite;
    return static_cast<bool>(words >> record.device >> record.inode >> record.length >> record.grownTo >>
                             record.attributes >> creation >> access >> lastWrite) &&
           parseTime(creation, record.times.creation) && parseTime(access, record.times.access) &&
           parseTime(lastWrite, record.times.lastWrite) && record.length >= 0 && record.grownTo >= record.length;
}

/// The record of a mark's text; nullopt when it holds none (an emptied mark,
/// or one cut short by a power cut: nothing of it is trusted then). ok is
/// false when the text is no slack mark of ours.
std::optional<SlackRecord> parseSlackMark(const std::string& text, bool& ok)
{
    std::istringstream lines(text);
    std::string line;
    ok = std::getline(lines, line) && line == kSlackMarkLine;
    if (!ok) {
        return std::nullopt;
    }
    SlackRecord record;
    bool haveFile = false;
    bool havePath = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "end") {
            return haveFile && havePath ? std::optional<SlackRecord>(record) : std::nullopt;
        }
        if (key == "file") {
            haveFile = parseFileLine(words, record);
        } else if (key == "path") {
            std::string hex;
            words >> hex;
            havePath = pathOfHex(hex, record.path) && record.path.is_absolute();
        }
    }
    return std::nullopt; // no "end": written only in part
}

} // namespace

SlackMarks::SlackMarks(platform::FilesByPath& files, platform::Volumes& volumes, SlackMarkState& state)
    : m_files(files), m_volumes(volumes), m_state(state)
{
}

bool SlackMarks::isOwnMark(std::uint64_t device, std::uint64_t inode) const
{
    return m_state.file && device == m_state.device && inode == m_state.inode;
}

bool SlackMarks::firstLookAt(const fs::path& folder)
{
    // A folder of many files, each treated alone, is read once, not once for
    // each of them.
    const fs::path key = folder.lexically_normal();
    if (std::find(m_state.lookedAt.begin(), m_state.lookedAt.end(), key) != m_state.lookedAt.end()) {
        return false;
    }
    m_state.lookedAt.push_back(key);
    return true;
}

bool SlackMarks::applyEarlier(const fs::path& root, std::string& problem, bool once)
{
    bool allApplied = true;
    for (const auto& folder : folderAndItsMountRoot(m_files, m_volumes, root)) {
        if (once && !firstLookAt(folder)) {
            continue;
        }
        const auto listing = m_files.listDirectory(folder);
        if (!listing.ok()) {
            continue;
        }
        for (const auto& entry : listing.value) {
            const fs::path path = folder / entry.name;
            if ((entry.attributes & (platform::attrLink | platform::attrDirectory)) != 0 ||
                !isSlackMarkName(entry.name.string()) || path == m_state.path) {
                continue;
            }
            allApplied = applyMark(folder, path, problem) && allApplied;
        }
    }
    return allApplied;
}

bool SlackMarks::applyMark(const fs::path& folder, const fs::path& path, std::string& problem)
{
    // Only a mark of the caller's own: anyone may write a file of that name
    // into a folder they share, and a mark says which file to cut short.
    const auto info = m_files.itemInfo(path);
    if (!info.ok() || !info.value.regularFile || !info.value.ownedByCaller || info.value.linkCount != 1 ||
        !m_volumes.sameFileSystem(folder, path)) {
        return true;
    }
    // Read before it is opened for overwriting, which on Windows shares it
    // with no reader. Only the run that made a mark ever writes to it, and a
    // run that is alive holds it open and locked: one that cannot be opened
    // is left to that run.
    const auto text = m_files.readFileStart(path, kSlackMarkMaxSize);
    platform::SysError error = 0;
    auto held = m_files.openForOverwrite(path, platform::OpenMode::Existing, error);
    if (!held || !text.ok()) {
        return true;
    }
    bool ours = false;
    const auto record = parseSlackMark(text.value, ours);
    if (!ours) {
        return true;
    }
    if (record) {
        if (auto why = putBack(*record); !why.empty()) {
            if (problem.empty()) {
                problem = "a file an earlier slack run had made longer stays so: " + why;
            }
            return false;
        }
    }
    held.reset();
    if (m_files.deleteFile(path) == 0) {
        m_files.syncDirectory(folder);
    }
    return true;
}

std::string SlackMarks::putBack(const SlackRecord& record)
{
    const auto matches = [&record](const platform::SysResult<platform::ItemInfo>& info) {
        return info.ok() && info.value.regularFile && info.value.device == record.device &&
               info.value.inode == record.inode && info.value.size >= record.length &&
               info.value.size <= record.grownTo;
    };
    // Another file under that name now, or this one written to since: the
    // record is not about what is there, and nothing is touched.
    if (!matches(m_files.itemInfo(record.path))) {
        return {};
    }
    platform::SysError error = 0;
    auto file = m_files.openForOverwrite(record.path, platform::OpenMode::Existing, error);
    if (!file) {
        return "cannot open " + quotedPath(record.path) + " to give it its length back: " + platform::errorText(error);
    }
    // The name may have been given to another file between the look and the open.
    const auto size = file->size();
    if (!matches(m_files.itemInfo(record.path)) || !size.ok() || size.value < record.length ||
        size.value > record.grownTo) {
        return {};
    }
    if (size.value > record.length &&
        (file->seek(static_cast<std::uint64_t>(record.length)) != 0 || file->truncateHere() != 0)) {
        return "cannot cut " + quotedPath(record.path) + " back to its length";
    }
    if (file->setFileTimes(record.times) != 0) {
        return "cannot put back the time of " + quotedPath(record.path);
    }
    file.reset();
    if (m_files.setAttributes(record.path, record.attributes) != 0) {
        return "cannot put back the attributes of " + quotedPath(record.path);
    }
    return {};
}

bool SlackMarks::record(const SlackRecord& record, const fs::path& folder, std::string& problem)
{
    if (!m_state.file) {
        makeMark(folder, problem);
    }
    if (!m_state.file || !record.path.is_absolute() || m_state.file->seek(0) != 0) {
        return false;
    }
    const std::string text = slackMarkText(&record);
    const auto written = m_state.file->write(text.data(), text.size());
    const bool recorded = written.ok() && written.value == text.size();
    if (!recorded && problem.empty()) {
        problem = "cannot write " + quotedPath(m_state.path) + ": " +
                  platform::errorText(written.error != 0 ? written.error : platform::errNoSpace());
    }
    return recorded;
}

bool SlackMarks::makeMark(const fs::path& folder, std::string& problem)
{
    std::vector<fs::path> places;
    const fs::path home = m_state.home.empty() ? folder : m_state.home;
    if (const auto mount = m_volumes.mountRoot(home); mount.ok()) {
        places.push_back(mount.value);
    }
    places.push_back(home);
    if (home != folder) {
        places.push_back(folder);
    }
    fs::path made;
    m_state.file = makeMarkIn(places, engine::clusterSizeOf(m_volumes, home), made, problem);
    if (!m_state.file) {
        return false;
    }
    m_state.path = made;
    const auto markInfo = m_files.itemInfo(made);
    m_state.device = markInfo.ok() ? markInfo.value.device : 0;
    m_state.inode = markInfo.ok() ? markInfo.value.inode : 0;
    return true;
}

std::unique_ptr<platform::FileHandle> SlackMarks::makeMarkIn(const std::vector<fs::path>& places, std::uint32_t cluster,
                                                             fs::path& made, std::string& problem)
{
    for (const auto& place : places) {
        constexpr int kNameAttempts = 20;
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const fs::path path = place / (kSlackMarkPrefix + std::to_string(rtl::Random(1000000)) + kSlackMarkSuffix);
            if (m_files.exists(path)) {
                continue;
            }
            auto file = writeEmptyMark(path, cluster, problem);
            if (!file) {
                break;
            }
            m_files.syncDirectory(place);
            made = path;
            return file;
        }
    }
    return nullptr;
}

std::unique_ptr<platform::FileHandle> SlackMarks::writeEmptyMark(const fs::path& path, std::uint32_t cluster,
                                                                 std::string& problem)
{
    platform::SysError error = 0;
    auto file = m_files.openForOverwrite(path, platform::OpenMode::CreateAlways, error);
    if (!file) {
        if (problem.empty()) {
            problem = "cannot create " + quotedPath(path) + ": " + platform::errorText(error);
        }
        return nullptr;
    }
    // The mark takes a whole cluster from the start, so that each record is
    // written over bytes it owns and never makes it longer.
    std::string text = slackMarkText(nullptr);
    if (cluster > 1 && cluster <= kSlackMarkMaxSize) {
        text.resize(cluster, '\n');
    }
    const auto written = file->write(text.data(), text.size());
    if (!written.ok() || written.value != text.size()) {
        file.reset();
        (void)m_files.deleteFile(path);
        if (problem.empty()) {
            problem = "cannot write " + quotedPath(path) + ": " +
                      platform::errorText(written.error != 0 ? written.error : platform::errNoSpace());
        }
        return nullptr;
    }
    return file;
}

void SlackMarks::release(bool fileIsBack)
{
    const std::string empty = slackMarkText(nullptr);
    if (!fileIsBack || m_state.file->seek(0) != 0 ||
        m_state.file->write(empty.data(), empty.size()).value != empty.size()) {
        forget();
    }
}

void SlackMarks::close()
{
    if (!m_state.file) {
        return;
    }
    m_state.file.reset();
    (void)m_files.deleteFile(m_state.path);
    forget();
}

void SlackMarks::forget()
{
    m_state.file.reset();
    m_state.path.clear();
    m_state.device = 0;
    m_state.inode = 0;
}

} // namespace engine
