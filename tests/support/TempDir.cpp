/*
 * Makes a fresh, uniquely named folder for one test and deletes it, read-only contents included,
 * when the object goes away; the free functions write, read and list files for tests. Failures
 * during setup and cleanup are ignored, except that the fallback folder, writeFile's parent
 * folders and namesIn can throw.
 */
#include "TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport
{

TempDir::TempDir(const fs::path& parent)
{
    fs::path base = parent;
    if (base.empty()) {
        // $TMPDIR or /tmp on POSIX, %TEMP% on Windows.
        std::error_code ec;
        // With no usable temp folder, the current directory becomes the base.
        base = fs::temp_directory_path(ec);
        if (ec) {
            base = fs::current_path();
        }
    }
    std::random_device rd;
    // create_directory returns false when the name already exists, so a collision just draws
    // another random number; after 100 misses a fixed name is used, which may already exist.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("tarvolin-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
    m_path = base / "tarvolin-test-fallback";
    fs::create_directories(m_path);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Make everything writable first so read-only entries do not block removal.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // permissions follows symlinks, so links are skipped to leave their targets alone; a
        // folder gets its owner bits when it is listed, before the iterator descends into it.
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    // Errors go into ec, so the destructor never throws.
    fs::remove_all(m_path, ec);
}

fs::path writeFile(const fs::path& path, const std::string& content)
{
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare lists directly.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testsupport
