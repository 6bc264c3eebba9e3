#pragma once
// A scoped temporary folder for one test: made fresh, removed with everything
// in it when the test ends (read-only entries included).

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport
{

class TempDir
{
  public:
    /// Under $TMPDIR (or /tmp) unless a parent folder is given.
    explicit TempDir(const std::filesystem::path& parent = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

/// Writes content to a new file (creating parent folders); returns its path.
std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& content);
/// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
/// The names in folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

} // namespace testsupport
