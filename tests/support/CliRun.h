#pragma once
// tarvolin-cli as a child process for tests that need its exit status and
// stderr, optionally as the user nobody, in a given folder, and with a signal
// sent to it while it works. Output goes to files, so a test may leave the
// process running while it watches the disk.
//
//     testsupport::CliRun run({"shred", path}, {.cwd = dir});
//     const testsupport::CliResult result = run.wait();
//     EXPECT_EQ(result.exitCode, 1);
//     EXPECT_NE(testsupport::failureLine(result.err, path), "") << result.err;

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport
{

struct CliResult
{
    int exitCode = -1; ///< exit status; 128 + signal when ended by one
    bool timedOut = false;
    std::string out;
    /// stderr without the note on flash storage, which depends on the disk
    /// the tests run on; flashNote tells whether it was there.
    std::string err;
    bool flashNote = false;
};

struct CliRunOptions
{
    /// The test's own folder when empty (for asNobody: the folder of the copy
    /// of the program that nobody runs, which nobody can enter).
    std::filesystem::path cwd;
    bool asNobody = false; ///< run as user nobody (when the test runs as root)
};

class CliRun
{
  public:
    /// Starts tarvolin-cli with args; stdin is /dev/null.
    explicit CliRun(const std::vector<std::string>& args, CliRunOptions options = {});
    ~CliRun();
    CliRun(const CliRun&) = delete;
    CliRun& operator=(const CliRun&) = delete;

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }
    /// True while the process has not ended.
    bool running();
    void signal(int number);
    /// Waits for the end (killing it after timeout) and collects the output.
    CliResult wait(std::chrono::seconds timeout = std::chrono::seconds(600));

  private:
    pid_t m_pid = -1;
    int m_status = -1;
    bool m_reaped = false;
    std::filesystem::path m_outFile;
    std::filesystem::path m_errFile;
};

/// Runs tarvolin-cli to its end.
CliResult runCli(const std::vector<std::string>& args, CliRunOptions options = {});
/// Takes the note on flash storage out of a run's stderr, which depends on
/// the disk the tests run on; true when it was there.
bool takeFlashNote(std::string& err);

/// The stderr line reporting path: "tarvolin-cli: 'PATH': reason" with a
/// reason that is not empty; empty when err holds no such line.
std::string failureLine(const std::string& err, const std::string& path);

/// Waits until condition holds, for at most a generous limit (a broken build
/// then fails instead of hanging); false when it never did.
template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(120));

} // namespace testsupport

#include <thread>

template <typename Condition> bool testsupport::eventually(Condition condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
