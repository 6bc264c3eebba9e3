#pragma once
// Child processes for tests that need a second process: one that holds a file
// open, and one that runs a piece of the test as the unprivileged user nobody.

#include <fcntl.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace testsupport
{

/// User and group id of nobody.
inline constexpr unsigned kNobodyId = 65534;

/// Drops the groups and the user to nobody in the calling process; false when either
/// step fails. Meant for a freshly forked child (also between fork and exec).
bool dropToNobody();

/// A copy of program that the user nobody can start, in a folder of mode 755
/// made once per test process (and removed at its end). The build tree may lie
/// in a folder only its owner can enter (as one made by mktemp -d), so a test
/// that switches users runs this copy, never the built file itself. Empty
/// when the copy cannot be made.
std::filesystem::path copyForNobody(const std::filesystem::path& program);

/// Runs body in a forked child as the user nobody; 0 when body returned
/// true, another number when it returned false or the child failed.
int runAsNobody(const std::function<bool()>& body);

/// A child process that opens path with flags and holds it open until stop()
/// or destruction.
class ChildHoldingOpen
{
  public:
    explicit ChildHoldingOpen(const std::filesystem::path& path, int flags = O_RDONLY);
    ~ChildHoldingOpen();
    ChildHoldingOpen(const ChildHoldingOpen&) = delete;
    ChildHoldingOpen& operator=(const ChildHoldingOpen&) = delete;

    /// True when the child has the file open.
    bool holdsOpen() const { return m_open; }
    /// Lets the child close the file and end, and waits for it.
    void stop();

  private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_open = false;
};

/// True when process pid holds file open (read from /proc).
bool processHasOpen(int pid, const std::filesystem::path& file);

} // namespace testsupport
