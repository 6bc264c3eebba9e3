#pragma once
// Mounts held for the life of an object: a tmpfs at a folder, a file or
// folder bind-mounted over another, or whatever mount's own arguments say.
// The destructor unmounts lazily on every path, also after a failed
// assertion, so a test never leaves a mount behind. Needs root; result()
// tells whether the mount was made.
//
//     testsupport::TmpfsMount ram(dir / "ram", "8m");
//     ASSERT_TRUE(ram.result().ok()) << ram.result().describe();

#include "LoopImage.h"

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport
{

class Mounted
{
  public:
    /// Runs "mount ARGS... AT".
    Mounted(std::vector<std::string> args, std::filesystem::path at);
    ~Mounted();
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    /// What mount said; ok() when the mount was made.
    const CommandResult& result() const { return m_result; }
    const std::filesystem::path& at() const { return m_at; }
    /// Unmounts now (lazily when the mount is busy); true when it is gone.
    bool unmount();

  private:
    std::filesystem::path m_at;
    CommandResult m_result;
    bool m_mounted = false;
};

/// A tmpfs of size (mount's notation: "64m") at a folder, made first when missing.
class TmpfsMount : public Mounted
{
  public:
    explicit TmpfsMount(const std::filesystem::path& at, const std::string& size = "64m");
};

/// A file or folder bind-mounted over another entry of the same kind.
class BindMount : public Mounted
{
  public:
    BindMount(const std::filesystem::path& source, const std::filesystem::path& at);
};

} // namespace testsupport
