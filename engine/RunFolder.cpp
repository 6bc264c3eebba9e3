#include "RunFolder.h"

#include "PathText.h"

#include "support/Random.h"
#include "support/platform/Platform.h"

#include <algorithm>
#include <sstream>

namespace fs = std::filesystem;

namespace engine
{
namespace
{

// A free-space run marks its folder with a small file, written right after
// the folder is made. A later run removes a folder of that name only when it
// holds the mark: a folder that merely looks like ours is someone else's.
// The mark also keeps the size of the file system's metadata reserve from
// before the run.
const char* const kRunMarkName = "~Tarvolin.mark";
const std::string kRunMarkLine = "Tarvolin free-space run: temporary files, removed by the next run";
const std::string kReserveKey = "metadata-reserve=";
constexpr std::size_t kRunMarkMaxSize = 4096;

bool allDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// "~Tarvolin" + decimal digits + ".tmp": the folders a free-space run makes.
bool isFreeSpaceFolderName(const std::string& name)
{
    const std::string prefix = "~Tarvolin";
    const std::string suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    return allDigits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

/// Keeps the first thing that went wrong.
void noteFirst(std::string& problem, std::string text)
{
    if (problem.empty()) {
        problem = std::move(text);
    }
}

} // namespace

std::vector<fs::path> folderAndItsMountRoot(platform::FilesByPath& files, platform::Volumes& volumes,
                                            const fs::path& root)
{
    std::vector<fs::path> scanned{root};
    if (const auto mount = volumes.mountRoot(root); mount.ok()) {
        const auto a = files.itemInfo(mount.value);
        const auto b = files.itemInfo(root);
        if (!a.ok() || !b.ok() || a.value.device != b.value.device || a.value.inode != b.value.inode) {
            scanned.push_back(mount.value);
        }
    }
    return scanned;
}

RunFolders::RunFolders(platform::FilesByPath& files, platform::Volumes& volumes) : m_files(files), m_volumes(volumes) {}

fs::path RunFolders::make(const fs::path& root, std::string& problem)
{
    constexpr int kFolderNameAttempts = 20;
    for (int attempt = 0; attempt < kFolderNameAttempts; ++attempt) {
        const fs::path folder = root / ("~Tarvolin" + std::to_string(rtl::Random(10000)) + ".tmp");
        const auto error = m_files.createDirectory(folder);
        if (error == 0) {
            return folder;
        }
        if (error != platform::errExists()) {
            problem = "cannot create the temporary folder " + quotedPath(folder) + ": " + platform::errorText(error);
            return {};
        }
    }
    problem = "cannot create a temporary folder in " + quotedPath(root) + ": every name tried is taken";
    return {};
}

std::optional<RunFolders::Mark> RunFolders::readMark(const fs::path& folder)
{
    const auto text = m_files.readFileStart(folder / kRunMarkName, kRunMarkMaxSize);
    if (!text.ok()) {
        return std::nullopt;
    }
    std::istringstream lines(text.value);
    std::string line;
    if (!std::getline(lines, line) || line != kRunMarkLine) {
        return std::nullopt;
    }
    Mark mark;
    while (std::getline(lines, line)) {
        if (line.compare(0, kReserveKey.size(), kReserveKey) == 0) {
            const std::string digits = line.substr(kReserveKey.size());
            if (!digits.empty() && digits.size() <= 18 && allDigits(digits)) {
                mark.reserve = std::stoull(digits);
            }
        }
    }
    return mark;
}

std::unique_ptr<platform::FileHandle> RunFolders::writeMark(const fs::path& folder,
                                                            std::optional<std::uint64_t> reserve, std::uint32_t cluster,
                                                            std::string& problem)
{
    const fs::path path = folder / kRunMarkName;
    platform::SysError error = 0;
    auto file = m_files.openForOverwrite(path, platform::OpenMode::CreateAlways, error);
    if (!file) {
        problem = "cannot create " + quotedPath(path) + ": " + platform::errorText(error);
        return nullptr;
    }
    std::string text = kRunMarkLine + "\n";
    if (reserve) {
        text += kReserveKey + std::to_string(*reserve) + "\n";
    }
    // The mark fills its cluster to the end: some drivers (fusefat) leave the
    // rest of a file's last cluster as it was on the disk, and the old data
    // there would be freed again, never overwritten, with the mark.
    constexpr std::uint32_t kLargestPaddedCluster = 1048576;
    if (cluster > 1 && cluster <= kLargestPaddedCluster) {
        text.resize((text.size() + cluster - 1) / cluster * cluster, '\n');
    }
    const auto written = file->write(text.data(), text.size());
    if (!written.ok() || written.value != text.size()) {
        problem = "cannot write " + quotedPath(path) + ": " +
                  platform::errorText(written.error != 0 ? written.error : platform::errNoSpace());
        return nullptr;
    }
    return file;
}

std::string RunFolders::removeEntry(const fs::path& folder, const fs::path& name, std::uint32_t attributes)
{
    const fs::path path = folder / name;
    if ((attributes & platform::attrLink) != 0) {
        if (const auto error = m_files.deleteFile(path); error != 0) {
            return "cannot delete the link " + quotedPath(path) + ": " + platform::errorText(error);
        }
        return {};
    }
    const auto info = m_files.itemInfo(path);
    if (!info.ok() || !info.value.regularFile) {
        return quotedPath(path) + " is no temporary file and was left as it is";
    }
    if (info.value.linkCount != 1) {
        return quotedPath(path) + " has other names (hard links) and was left as it is: its data is theirs too";
    }
    // Linux would delete a file another program has open, and the space
    // would stay taken for as long as that program keeps it.
    if (m_files.isInUse(path)) {
        return "cannot delete " + quotedPath(path) + ": another program holds it open";
    }
    if (const auto error = m_files.deleteFile(path); error != 0) {
        return "cannot delete " + quotedPath(path) + ": " + platform::errorText(error);
    }
    return {};
}

std::string RunFolders::remove(const fs::path& folder)
{
    const auto listing = m_files.listDirectory(folder);
    if (!listing.ok()) {
        return "cannot read the temporary folder " + quotedPath(folder) + ": " + platform::errorText(listing.error);
    }
    std::string problem;
    for (const auto& entry : listing.value) {
        if (entry.name != kRunMarkName) {
            noteFirst(problem, removeEntry(folder, entry.name, entry.attributes));
        }
    }
    if (!problem.empty()) {
        return problem;
    }
    if (const auto error = m_files.deleteFile(folder / kRunMarkName); error != 0 && error != platform::errNotFound()) {
        return "cannot delete " + quotedPath(folder / kRunMarkName) + ": " + platform::errorText(error);
    }
    if (const auto error = m_files.removeDirectory(folder); error != 0) {
        return "cannot remove the temporary folder " + quotedPath(folder) + ": " + platform::errorText(error);
    }
    m_files.syncDirectory(folder.parent_path());
    return {};
}

std::vector<fs::path> RunFolders::leftoversIn(const fs::path& folder)
{
    std::vector<fs::path> found;
    const auto listing = m_files.listDirectory(folder);
    if (!listing.ok()) {
        return found;
    }
    for (const auto& entry : listing.value) {
        const fs::path path = folder / entry.name;
        if ((entry.attributes & platform::attrDirectory) == 0 || (entry.attributes & platform::attrLink) != 0 ||
            !isFreeSpaceFolderName(entry.name.string()) || !m_volumes.sameFileSystem(folder, path) || !readMark(path) ||
            m_files.isInUse(path / kRunMarkName)) {
            continue;
        }
        found.push_back(path);
    }
    return found;
}

bool RunFolders::putBackLentReserve(const fs::path& leftover, std::string& problem)
{
    const auto mark = readMark(leftover);
    if (!mark || !mark->reserve || *mark->reserve == 0) {
        return true;
    }
    // 0 is what a run sets while it lends the reserve; any other value was set
    // by someone else since, and stays.
    const auto now = m_volumes.metadataReserve(leftover);
    if (now.ok() && now.value == 0) {
        if (const auto error = m_volumes.setMetadataReserve(leftover, *mark->reserve); error != 0) {
            noteFirst(problem, "cannot put back the file system's reserve an earlier run had lent (" +
                                   std::to_string(*mark->reserve) + "): " + platform::errorText(error));
            return false;
        }
    }
    return true;
}

bool RunFolders::removeLeftovers(const fs::path& root, std::string& problem)
{
    std::vector<fs::path> leftovers;
    for (const auto& folder : folderAndItsMountRoot(m_files, m_volumes, root)) {
        const auto found = leftoversIn(folder);
        leftovers.insert(leftovers.end(), found.begin(), found.end());
    }
    bool allGone = true;
    for (const auto& leftover : leftovers) {
        allGone = putBackLentReserve(leftover, problem) && allGone;
    }
    for (const auto& leftover : leftovers) {
        if (auto why = remove(leftover); !why.empty()) {
            noteFirst(problem, "the folder of an earlier run stays: " + why);
            allGone = false;
        }
    }
    return allGone;
}

} // namespace engine
