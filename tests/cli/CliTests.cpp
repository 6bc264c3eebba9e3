// tarvolin-cli run as a user runs it: a real process, real files, its exit
// status, stdout and stderr, Ctrl-C as a real SIGINT and a real terminal.

#include "support/ChildProcess.h"
#include "support/CliRun.h"
#include "support/LoopImage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::LoopImage;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{
// Outcome of one finished tarvolin-cli process, filled in by CliProcess::wait: how it ended plus
// everything it wrote to stdout and stderr, kept as raw bytes so escaped names and terminal output
// can be searched for.
struct RunResult
{
    // -1 is left only in a result that wait has not filled; wait overwrites it with either the
    // exit status or 128 plus the signal number.
    int exitCode = -1;
    bool killed = false; ///< ended by a signal (exitCode is then 128 + its number)
    std::string out;
    std::string err;
};

/// Reads fds until each reports end of file; a negative fd is skipped.
void drain(int outFd, int errFd, std::string& out, std::string& err)
{
    // Only non-negative descriptors are polled, and each leaves the vector once it reports end of
    // file, so the loop ends exactly when every given descriptor has closed.
    std::vector<pollfd> fds;
    for (int fd : {outFd, errFd}) {
        if (fd >= 0) {
            fds.push_back({fd, POLLIN, 0});
        }
    }
    while (!fds.empty()) {
        // A timeout of -1 blocks until some descriptor is readable or hung up; an interrupted poll
        // is retried, while any other poll error stops reading and leaves the remaining
        // descriptors open.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (auto it = fds.begin(); it != fds.end();) {
            // Descriptors with no event are skipped this round; a hangup also sets revents, so the
            // following read then returns 0 or fails and the descriptor is closed.
            if (it->revents == 0) {
                ++it;
                continue;
            }
            char buffer[4096];
            // One read per ready descriptor per poll round, so a child that floods stdout cannot
            // keep stderr from being drained, and neither pipe fills up and blocks the child.
            const ssize_t n = ::read(it->fd, buffer, sizeof buffer);
            if (n > 0) {
                (it->fd == outFd ? out : err).append(buffer, static_cast<std::size_t>(n));
                ++it;
            } else if (n < 0 && errno == EINTR) {
                ++it;
            } else {
                // EOF, or EIO from a terminal whose other side closed.
                ::close(it->fd);
                // drain closes every descriptor it was given once that descriptor is done, so
                // callers must not close them again; erase returns the next element, keeping the
                // iteration valid.
                it = fds.erase(it);
            }
        }
    }
}

// Settings for one CliProcess, given by tests with designated initializers such as {.asNobody =
// true}; the defaults mean piped stderr and the current user.
struct ProcessOptions
{
    // When true, stderr becomes a new pseudo-terminal that is also the child's controlling
    // terminal, so the program sees a real terminal on stderr.
    bool stderrOnTerminal = false;
    /// When running as root, run the program as user nobody (a copy of it
    /// that nobody can reach, wherever the build tree lies).
    bool asNobody = false;
};

/// One tarvolin-cli process. stdin is /dev/null; stdout is a pipe; stderr
/// is a pipe, or the slave side of a new pseudo-terminal.
class CliProcess
{
  public:
    // Creates the pipes (or pty), forks and execs at once; the process runs from construction on,
    // and wait must be called to collect its output and status. Setup failures are only EXPECTs,
    // so the test goes on and reports them.
    CliProcess(const std::vector<std::string>& args, const fs::path& cwd, ProcessOptions options = {})
    {
        const bool stderrOnTerminal = options.stderrOnTerminal;
        int outPipe[2];
        int errPipe[2];
        int slave = -1;
        // O_CLOEXEC keeps these descriptors from leaking into programs this or another child
        // execs; dup2 clears the flag on the copies made for stdin, stdout and stderr, so only
        // those reach tarvolin-cli.
        EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
        if (stderrOnTerminal) {
            // A fixed 100 by 24 window gives the program a definite terminal size to draw its
            // output for.
            winsize size{};
            size.ws_col = 100;
            size.ws_row = 24;
            // The master side, read by this process, goes where a pipe's read end would; it is
            // made close-on-exec by hand because openpty has no flag for it.
            EXPECT_EQ(::openpty(&errPipe[0], &slave, nullptr, nullptr, &size), 0);
            ::fcntl(errPipe[0], F_SETFD, FD_CLOEXEC);
            // Storing the slave as the write end lets the rest of the constructor treat pipe and
            // pty alike: dup2 onto stderr in the child, close in the parent.
            errPipe[1] = slave;
        } else {
            EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
        }
        // Only root can switch users, so for any other user asNobody has no effect and the program
        // runs unchanged from the build tree.
        const bool switchUser = options.asNobody && ::geteuid() == 0;
        const std::string program =
            switchUser ? testsupport::copyForNobody(TARVOLIN_CLI_PATH).string() : std::string(TARVOLIN_CLI_PATH);
        // An empty path means no reachable copy could be made; the run then goes on, and execv of
        // an empty path fails with exit 127.
        EXPECT_FALSE(program.empty()) << "no copy of tarvolin-cli for user nobody";
        // argv[0] is the program path itself, and execv also uses argv[0] as the file to run.
        std::vector<std::string> argvStrings{program};
        argvStrings.insert(argvStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // data() yields non-const char* into argvStrings, which lives until the constructor
        // returns, past the child's execv.
        for (auto& s : argvStrings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);

        // After fork the child only rearranges descriptors and calls exec or _exit, so no gtest
        // state in the copied memory runs in it.
        m_pid = ::fork();
        if (m_pid == 0) {
            // stdin reads /dev/null, so any prompt the program makes sees end of input instead of
            // waiting on the test's terminal.
            const int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(outPipe[1], STDOUT_FILENO);
            ::dup2(errPipe[1], STDERR_FILENO);
            // setsid detaches the child from the test's session; only a session leader with no
            // controlling terminal may take the pty slave as its own with TIOCSCTTY, and that
            // terminal then delivers terminal signals to it.
            if (stderrOnTerminal) {
                ::setsid();
                ::ioctl(STDERR_FILENO, TIOCSCTTY, 0);
            }
            // Exit 127 when the switch fails, so the program never runs with root rights in a test
            // that asked for nobody; _exit skips the parent's exit handlers copied by fork.
            if (switchUser && !testsupport::dropToNobody()) {
                ::_exit(127);
            }
            // The folder is entered after the user switch, so reaching it is checked with nobody's
            // permissions; a relative name given on the command line resolves from here.
            if (::chdir(cwd.c_str()) != 0) {
                ::_exit(127);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        // The parent closes its copies of the write ends just above; otherwise drain would never
        // see end of file and wait would block even after the child ended.
        m_outFd = outPipe[0];
        m_errFd = errPipe[0];
    }

    pid_t pid() const { return m_pid; }

    // Reads all output before reaping: a child blocked on a full pipe would never exit, so waiting
    // first could hang.
    RunResult wait()
    {
        RunResult result;
        drain(m_outFd, m_errFd, result.out, result.err);
        testsupport::takeFlashNote(result.err);
        int status = 0;
        // Retries waitpid only when a signal interrupted it; the loop body is empty on purpose.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.killed = WIFSIGNALED(status);
        // Death by signal is shown the way a shell shows it, as 128 plus the signal number: SIGINT
        // (2) gives 130, SIGHUP (1) 129, SIGTERM (15) 143; killed tells that apart from a real
        // exit with the same number.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

  private:
    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
};

// Runs one command to its end in cwd (by default the test process's own working folder) and
// returns its result.
RunResult runCli(const std::vector<std::string>& args, const fs::path& cwd = fs::current_path())
{
    return CliProcess(args, cwd).wait();
}

// Splits on '\n' without keeping the separators; a final newline adds no empty last line, empty
// text gives no lines, and inner blank lines stay. Example: "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // When no newline is left, end is npos and substr clamps the length, so the last piece
        // runs to the end of the text.
        result.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return result;
}

/// Waits (up to a generous deadline, so a broken build fails instead of
/// hanging) until condition holds.
template <typename Condition> bool eventually(Condition condition)
{
    // The deadline is a failsafe only; conditions that hold in a healthy run are met long before
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // A 5 ms poll keeps the wait short without spinning a core while the child works.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// Each method must appear on one line of the methods output with its name, then its pass count as
// separate words, and its title at the end of the line.
TEST(CliMethods, ListsEveryMethodWithTitleAndPasses)
{
    const RunResult run = runCli({"methods"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct Row
    {
        const char* name;
        const char* passes;
        const char* title;
    };
    for (const Row& row :
         {Row{"zeros", "N", "Zeros"}, Row{"ones", "N", "Ones"}, Row{"random", "N", "Pseudorandom data"},
          Row{"rcmp", "3", "RCMP (DSX)"}, Row{"dod-e", "3", "US DoD 5220.22-M (E)"},
          Row{"dod-ece", "7", "US DoD 5220.22-M (ECE)"}, Row{"gutmann", "35", "Gutmann (35 pass)"}}) {
        // The output is split once per row; every row searches all lines, so the order of lines is
        // not checked.
        const auto all = lines(run.out);
        const bool found = std::any_of(all.begin(), all.end(), [&](const std::string& line) {
            // Spaces around the name keep "dod-e" from matching inside "dod-ece" and "random" from
            // matching the title "Pseudorandom data".
            const auto name = line.find(std::string(" ") + row.name + " ");
            // Searching from just after the name's start requires the pass column to follow the
            // name; when the name is absent the result is discarded by the checks that follow.
            const auto passes = line.find(std::string(" ") + row.passes + " ", name + 1);
            // The title is compared against the line's tail, so it must be the last thing on the
            // line, and a line shorter than the title cannot match.
            return name != std::string::npos && passes != std::string::npos && line.size() >= std::strlen(row.title) &&
                   line.compare(line.size() - std::strlen(row.title), std::string::npos, row.title) == 0;
        });
        EXPECT_TRUE(found) << "no line for " << row.name << " in:\n" << run.out;
    }
}

TEST(CliHelp, ExplainsOptionsMethodsExamplesAndExitStatuses)
{
    const RunResult top = runCli({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    // "130" is the documented exit status after Ctrl-C (128 plus SIGINT), matching the status the
    // cancel test below expects.
    for (const char* text : {"shred", "methods", "Examples:", "gutmann", "Exit status:", "130"}) {
        EXPECT_NE(top.out.find(text), std::string::npos) << text;
    }
    const RunResult shred = runCli({"shred", "--help"});
    EXPECT_EQ(shred.exitCode, 0);
    for (const char* text :
         {"--method", "--passes", "--keep", "--segment", "--buffer-size", "--quiet", "--external-file",
          "--external-dir", "--files-then-dirs", "Examples:", "Pseudorandom data", "Exit status:", "%s"}) {
        EXPECT_NE(shred.out.find(text), std::string::npos) << text;
    }
    // -x is what a folder run does anyway; --cross-mounts is the way out.
    EXPECT_NE(shred.out.find("mounted below it (the default)"), std::string::npos) << shred.out;
    EXPECT_NE(shred.out.find("--cross-mounts"), std::string::npos) << shred.out;
    // Exit status 3 is every "old data may survive", not only copy-on-write.
    EXPECT_NE(shred.out.find("old data may survive"), std::string::npos) << shred.out;
    // The expected text spans a line break and indentation, so it pins the help's wrapping at that
    // spot as well as its words.
    EXPECT_NE(shred.out.find("blocks kept for\n       root"), std::string::npos) << shred.out;
    // slack --drive works on the folder named and below it; the help says so.
    const RunResult slack = runCli({"slack", "--help"});
    EXPECT_NE(slack.out.find("--drive FOLDER"), std::string::npos) << slack.out;
    // Checked with a line break after "file", so rewrapping this help text makes the check fail
    // even if the words stay.
    EXPECT_NE(slack.out.find("every file\nin that folder and the folders below it"), std::string::npos) << slack.out;
}

// Each name is built in a fresh folder and must be destroyed with exit 0, no output, and nothing
// left behind.
TEST(CliShred, DestroysFilesAndFoldersWithAnyName)
{
    // Every name is given after "--", relative to the working folder.
    for (const std::string name :
         {"plain.txt", "with\nnewline", "-leading-dash", "not-utf8-\xff\xfe", "a b  c", "$(touch pwned)", "folder"}) {
        // Every name, including ones with newlines or invalid UTF-8, is reported in the trace so a
        // failing case can be told apart.
        SCOPED_TRACE(name);
        TempDir dir;
        if (name == "folder") {
            writeFile(dir / name / "one.txt", "secret one");
            // A folder case with a dot-named subfolder and a 70000-byte file checks that the walk
            // reaches hidden entries below the top and removes nested folders too.
            writeFile(dir / name / ".hidden" / "two.bin", std::string(70000, 'x'));
        } else {
            writeFile(dir / name, "secret content");
        }
        const RunResult run = runCli({"shred", "--", name}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // stderr is a pipe here, so no progress is drawn; any output at all would mean a warning
        // or error.
        EXPECT_EQ(run.err, "") << "nothing on stderr when it is not a terminal";
        EXPECT_EQ(run.out, "");
        // An empty listing proves the item, and for the folder everything inside it, is gone.
        EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{});
    }
}

TEST(CliShred, DoubleDashEndsTheOptionsAlsoAfterTheFirstName)
{
    TempDir dir;
    // Four of these names look like options; "kept" is never named on the command line.
    for (const char* name : {"first", "--keep", "-x", "--", "kept"}) {
        writeFile(dir / name, std::string(3000, 'n'));
    }
    // "first" comes before "--" and still counts as a name; after "--", "--keep", "-x" and "--"
    // are taken as file names, so nothing is kept and no mount rule changes.
    const RunResult run = runCli({"shred", "--quiet", "first", "--", "--keep", "-x", "--"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Only the unnamed file remains, and its bytes prove it was never overwritten.
    EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"kept"});
    EXPECT_EQ(readFile(dir / "kept"), std::string(3000, 'n'));
}

TEST(CliShred, MarksThatTurnTheTextAreEscapedInMessages)
{
    // A name holding U+202E would print "txt.exe" as "exe.txt": every mark
    // that changes the direction of text is escaped like a control character.
    TempDir dir;
    for (const char* mark : {"\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066",
                             "\u2067", "\u2068", "\u2069"}) {
        // The mark sits inside the name, so printed as is it would reorder the visible text around
        // it.
        const std::string name = std::string("report") + mark + "txt.exe";
        SCOPED_TRACE(name);
        const RunResult run = runCli({"shred", name}, dir.path());
        // No such file exists in dir, so each run fails with exit 1 and its message quotes the
        // name.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.find(mark), std::string::npos) << "printed as it is: " << run.err;
        std::string escaped;
        // Each byte of the mark's UTF-8 form is expected as its own \xHH escape with uppercase
        // hex, so a three-byte mark turns into three escapes.
        for (const char byte : std::string(mark)) {
            // Five chars hold a backslash, 'x', two hex digits and the terminating null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(byte));
            escaped += hex;
        }
        EXPECT_NE(run.err.find("'report" + escaped + "txt.exe'"), std::string::npos) << run.err;
    }
    // In the engine's reasons too: a folder that keeps a file with another
    // name (a hard link) names that file.
    const std::string held = std::string("a\u202E") + "txt.exe";
    // The hard link gives the file a second name outside the folder, so shredding the folder must
    // refuse it with exit 1 and leave its data intact.
    writeFile(dir / "folder" / held, "kept");
    fs::create_hard_link(dir / "folder" / held, dir / "other-name");
    const RunResult folder = runCli({"shred", "folder"}, dir.path());
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(folder.err.find("\u202E"), std::string::npos) << "printed as it is: " << folder.err;
    // In this message each byte of the mark is shown as a question mark, hence three for a
    // three-byte mark, rather than the \xHH form used for quoted arguments.
    EXPECT_NE(folder.err.find("/a???txt.exe"), std::string::npos) << folder.err;
    EXPECT_EQ(readFile(dir / "other-name"), "kept");
    // Letters of other scripts are no marks and print as they are.
    const RunResult run = runCli({"shred", "\u05E9\u05DC\u05D5\u05DD"}, dir.path());
    // The Hebrew name is missing too; the check is only that its letters appear unchanged inside
    // the quotes.
    EXPECT_NE(run.err.find("'\u05E9\u05DC\u05D5\u05DD'"), std::string::npos) << run.err;
}

TEST(CliShred, MissingPathFailsWithOneLineAndTouchesNothing)
{
    struct Case
    {
        std::string name;
        std::string shown;
    };
    for (const Case& c :
         {Case{"missing", "'missing'"}, Case{"two\nlines", "'two\\nlines'"}, Case{"bad-\xff", "'bad-\\xFF'"}}) {
        SCOPED_TRACE(c.shown);
        TempDir dir;
        writeFile(dir / "bystander.txt", "keep me");
        const RunResult run = runCli({"shred", "--", c.name}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        const auto errLines = lines(run.err);
        // Exactly one line: a missing path gives one message and nothing else.
        ASSERT_EQ(errLines.size(), 1u) << run.err;
        EXPECT_NE(errLines[0].find(c.shown), std::string::npos) << errLines[0];
        EXPECT_NE(errLines[0].find("No such file or directory"), std::string::npos) << errLines[0];
        // Only the bystander remains, unchanged, so a failed name touches nothing else in the
        // folder.
        EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"bystander.txt"});
        EXPECT_EQ(readFile(dir / "bystander.txt"), "keep me");
    }
}

// The file's folder is read-only for every user, so an unprivileged process cannot delete the
// file; as root the run switches to nobody, since root ignores these permission bits.
TEST(CliShred, NoPermissionFailsWithTheReasonAndLeavesTheFile)
{
    TempDir dir;
    writeFile(dir / "locked" / "file.txt", "guarded");
    // The file itself is read-only for all, so it can be neither overwritten nor deleted without
    // root.
    fs::permissions(dir / "locked" / "file.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Others get read and execute on the temporary folder, so nobody can reach locked/file.txt and
    // the failure is the one expected, not a missing path.
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const RunResult run = CliProcess({"shred", "locked/file.txt"}, dir.path(), {.asNobody = true}).wait();
    EXPECT_EQ(run.exitCode, 1);
    // One line naming the file and the system's reason.
    ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("'locked/file.txt': "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
    // The content proves nothing was overwritten before the refusal.
    EXPECT_EQ(readFile(dir / "locked" / "file.txt"), "guarded");
}

// The missing middle name is reported, but both real files around it are still shredded.
TEST(CliShred, GoesOnAfterAFailureAndReportsIt)
{
    TempDir dir;
    writeFile(dir / "a", "first");
    writeFile(dir / "b", "last");
    const RunResult run = runCli({"shred", "a", "missing", "b"}, dir.path());
    // One failure among the names is enough for exit 1.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("'missing'"), std::string::npos);
    EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{});
}

struct UsageCase
{
    // The full command line, subcommand first; the folder holding "victim" is the working folder.
    std::vector<std::string> args;
    std::string message; ///< a fragment of the line "tarvolin-cli: ..."
};

/// Runs each command line in a folder holding one file, "victim": each must
/// exit 2 with its message in plain words and the hint to the right --help,
/// and leave the file alone.
void expectUsageErrors(const std::vector<UsageCase>& cases)
{
    // Each case runs in a fresh folder so one case's effects cannot hide another's.
    for (const UsageCase& c : cases) {
        std::string shown;
        // The arguments joined with spaces only label the trace.
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        TempDir dir;
        writeFile(dir / "victim", "untouched");
        const RunResult run = runCli(c.args, dir.path());
        EXPECT_EQ(run.exitCode, 2) << run.err;
        const auto errLines = lines(run.err);
        // Exactly two lines: the message, then the hint to --help.
        ASSERT_EQ(errLines.size(), 2u) << run.err;
        EXPECT_NE(errLines[0].find("tarvolin-cli: " + c.message), std::string::npos) << errLines[0];
        // The hint names the subcommand only when the first argument is one: for {"shred",
        // "--passes", "0", "victim"} it is "Run 'tarvolin-cli shred --help' ...", while no
        // arguments, a leading option or "no-such-command" give the plain "Run 'tarvolin-cli
        // --help' ...".
        const bool known = !c.args.empty() && c.args[0][0] != '-' && c.args[0] != "no-such-command";
        EXPECT_EQ(errLines[1],
                  "Run 'tarvolin-cli " + (known ? c.args[0] + " " : std::string()) + "--help' for more information.");
        // The parser's own words must not show through.
        for (const char* raw : {"not expected", " is required", "required ", "not in range", " not in {", "Value ",
                                "excludes", " requires ", "A subcommand", "Could not convert"}) {
            EXPECT_EQ(errLines[0].find(raw), std::string::npos) << raw << " in: " << errLines[0];
        }
        // Usage errors print nothing on stdout.
        EXPECT_EQ(run.out, "");
        // The victim's content proves nothing ran before the error was found.
        EXPECT_EQ(readFile(dir / "victim"), "untouched");
    }
}

TEST(CliShred, UsageErrorsExitTwoAndDoNothing)
{
    // Shared message prefixes, completed per case with the rejected value, such as "'0'" or
    // "'2K'".
    const std::string passesRange = "--passes needs a whole number from 1 to 1000000, not ";
    const std::string segmentForm = "--segment needs OFFSET:LENGTH with LENGTH at least 1";
    const std::string bufferRange = "--buffer-size needs a number of bytes from 1 to 1G";
    // Covers every subcommand: missing and repeated options, values out of range or in the wrong
    // form, options of one subcommand given to another, conflicting options and empty names.
    expectUsageErrors({
        {{}, "no subcommand given; choose one of: methods, shred, drives, wipe-free, slack, device"},
        {{"no-such-command"}, "unknown subcommand 'no-such-command'; choose one of: methods, shred,"},
        {{"--no-such-option"}, "unknown option '--no-such-option'"},
        {{"shred"}, "name at least one file or folder to shred"},
        {{"shred", "--method", "sevens", "victim"},
         "unknown method 'sevens'; choose one of: zeros, ones, random, rcmp, dod-e, dod-ece, gutmann"},
        {{"shred", "--method"}, "--method needs a value"},
        {{"shred", "--passes", "0", "victim"}, passesRange + "'0'"},
        {{"shred", "--passes", "many", "victim"}, passesRange + "'many'"},
        {{"shred", "--passes", "1000001", "victim"}, passesRange + "'1000001'"},
        {{"shred", "--passes", "2K", "victim"}, passesRange + "'2K'"},
        {{"shred", "--passes", "2", "--passes", "3", "victim"}, "give --passes only once"},
        {{"shred", "victim", "--passes"}, "--passes needs a value"},
        {{"shred", "--segment", "4", "victim"}, segmentForm + ", such as 0:4096 or 1M:64K, not '4'"},
        {{"shred", "--segment", "4:0", "victim"}, segmentForm},
        {{"shred", "--segment", "a:b", "victim"}, segmentForm},
        {{"shred", "--segment", "1:99999999999999999999999", "victim"}, segmentForm},
        {{"shred", "victim", "--segment"}, "--segment needs a value"},
        {{"shred", "--buffer-size", "0", "victim"}, bufferRange + " (it may end in K, M or G), not '0'"},
        {{"shred", "--buffer-size", "lots", "victim"}, bufferRange},
        {{"shred", "--buffer-size", "2G", "victim"}, bufferRange},
        {{"shred", "--verify", "sometimes", "victim"}, "--verify needs last, all or off, not 'sometimes'"},
        {{"shred", "--verify=LAST", "victim"}, "--verify needs last, all or off, not 'LAST'"},
        {{"device", "--verify"}, "--verify needs a value"},
        {{"slack", "--verify", "last", "victim"}, "unknown option '--verify'"},
        {{"shred", "--files-then-dirs", "victim"}, "--files-then-dirs works only together with --external-file"},
        {{"shred", "--no-such-option", "victim"}, "unknown option '--no-such-option'"},
        {{"shred", "-Z", "victim"}, "unknown option '-Z'"},
        {{"shred", "--keep", "--external-file", "/bin/true %s", "victim"},
         "give either --external-file or --keep, not both"},
        {{"methods", "victim"}, "'methods' takes no arguments, but 'victim' was given"},
        {{"methods", "--passes", "3"}, "unknown option '--passes'"},
        {{"drives", "victim"}, "'drives' takes no arguments"},
        {{"drives", "-q"}, "unknown option '-q'"},
        {{"drives", "--method", "dod-e"}, "unknown option '--method'"},
        {{"drives", "-n", "2"}, "unknown option '-n'"},
        {{"shred", "-x", "--cross-mounts", "victim"}, "give either --cross-mounts or --one-file-system, not both"},
        {{"shred", ""}, "an empty name ('') is no file or folder; nothing was done"},
        {{"shred", "victim", ""}, "an empty name ('') is no file or folder; nothing was done"},
        {{"shred", "--", ""}, "an empty name ('') is no file or folder"},
        {{"wipe-free", ""}, "an empty name ('') is no mount point or folder"},
        {{"slack", ""}, "an empty name ('') is no file"},
        {{"slack", "victim", ""}, "an empty name ('') is no file"},
        {{"slack", "--drive", ""}, "--drive needs a folder, not an empty name ('')"},
        {{"device", ""}, "an empty name ('') is no block device"},
        {{"wipe-free"}, "name at least one mount point or folder whose free space to overwrite"},
        {{"wipe-free", "--passes", "x", "victim"}, passesRange + "'x'"},
        {{"slack"}, "name the files whose slack to overwrite, or give --drive FOLDER"},
        {{"slack", "--drive", ".", "victim"}, "give either FILE... or --drive, not both"},
        {{"slack", "--bogus", "victim"}, "unknown option '--bogus'"},
        {{"device"}, "name the block device to overwrite"},
        {{"device", "victim", "second"}, "one argument too many: 'second'"},
        {{"device", "--segment", "1M", "victim"}, segmentForm},
        {{"device", "--method", "sevens", "victim"}, "unknown method 'sevens'"},
    });
}

TEST(CliShred, PassesWithAFixedPassMethodIsAUsageError)
{
    // Every subcommand that overwrites, both orders on the command line.
    struct Fixed
    {
        const char* method;
        const char* passes;
    };
    std::vector<UsageCase> cases;
    for (const char* command : {"shred", "wipe-free", "slack", "device"}) {
        for (const Fixed& f :
             {Fixed{"rcmp", "3"}, Fixed{"dod-e", "3"}, Fixed{"dod-ece", "7"}, Fixed{"gutmann", "35"}}) {
            // Example: with gutmann the message reads "--passes applies only to zeros, ones and
            // random; gutmann always makes 35 passes".
            const std::string message = std::string("--passes applies only to zeros, ones and random; ") + f.method +
                                        " always makes " + f.passes + " passes";
            // Long options with --method first, then short ones with -n first, so both orders are
            // refused the same way.
            cases.push_back({{command, "--method", f.method, "--passes", "2", "victim"}, message});
            // -n and -m are taken here as the short forms of --passes and --method; the expected
            // message is the same either way.
            cases.push_back({{command, "-n", "1", "-m", f.method, "victim"}, message});
        }
    }
    // 4 subcommands times 4 fixed methods times 2 orders gives 32 usage cases.
    expectUsageErrors(cases);

    // With the methods that repeat (and with none: random) it is what --passes is for.
    for (const std::vector<std::string>& method :
         {std::vector<std::string>{}, {"--method", "zeros"}, {"--method", "ones"}, {"--method", "random"}}) {
        // method[1] is the method name; the empty vector covers running with no --method.
        SCOPED_TRACE(method.empty() ? "no method" : method[1]);
        TempDir dir;
        // 5000 bytes of 'A' leave plenty of room for a run of 100 to survive if the data were not
        // overwritten.
        writeFile(dir / "kept.dat", std::string(5000, 'A'));
        std::vector<std::string> args{"shred", "--keep", "--passes", "2"};
        args.insert(args.end(), method.begin(), method.end());
        args.push_back("kept.dat");
        const RunResult run = runCli(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // No run of 100 original bytes left shows the file was overwritten while --keep kept it on
        // disk.
        EXPECT_EQ(readFile(dir / "kept.dat").find(std::string(100, 'A')), std::string::npos);
    }
}

TEST(CliShred, KeepLeavesTheFileOverwrittenWithTheMethodsData)
{
    struct Case
    {
        std::vector<std::string> options;
        char expected;
    };
    // ones must leave every byte 0xFF and zeros every byte 0; the third case also checks that the
    // short -m, repeated zeros passes, a 1K buffer and --quiet still end with zeros.
    for (const Case& c : {Case{{"--method", "ones"}, '\xFF'}, Case{{"--method", "zeros"}, '\0'},
                          Case{{"-m", "zeros", "--passes", "3", "--buffer-size", "1K", "--quiet"}, '\0'}}) {
        // options[1] is the method name in every case.
        SCOPED_TRACE(c.options[1]);
        TempDir dir;
        writeFile(dir / "kept.dat", std::string(10000, 'A'));
        std::vector<std::string> args{"shred", "--keep"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("kept.dat");
        const RunResult run = runCli(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string content = readFile(dir / "kept.dat");
        // The last pass may run on to the end of the file's last cluster.
        ASSERT_GE(content.size(), 10000u);
        // Checked over the whole file, including any bytes past the original 10000.
        EXPECT_EQ(content.find_first_not_of(c.expected), std::string::npos);
    }
}

TEST(CliShred, SegmentOverwritesOnlyThatRange)
{
    struct Case
    {
        std::string segment;
        std::size_t overwritten;
    };
    // A length beyond every file size runs to the end of the file.
    for (const Case& c : {Case{"4096:100", 100}, Case{"4K:100", 100}, Case{"4096:16000000T", 4096}}) {
        SCOPED_TRACE(c.segment);
        TempDir dir;
        writeFile(dir / "disk.img", std::string(8192, 'A'));
        const RunResult run =
            runCli({"shred", "--keep", "--method", "ones", "--segment", c.segment, "disk.img"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Expected layout: 4096 'A', then the overwritten bytes, then the rest as 'A'; for
        // 4096:100 that is 4096 + 100 + 3996 bytes, the same 8192 as written.
        const std::string expected =
            std::string(4096, 'A') + std::string(c.overwritten, '\xFF') + std::string(4096 - c.overwritten, 'A');
        EXPECT_EQ(readFile(dir / "disk.img"), expected);
    }
}

TEST(CliShred, ExternalCommandGetsTheNameAsOneArgumentAndNoShell)
{
    TempDir dir;
    const std::vector<std::string> names = {"$(touch pwned1)", "a\"; touch pwned2; \"", "`touch pwned3`", "x'y z"};
    // Both %s stand for the same name; the command is run without a shell, so quotes, backticks
    // and $(...) in names stay part of the name.
    std::vector<std::string> args{"shred", "--external-file", "/usr/bin/mv -- %s %s.done"};
    for (const auto& name : names) {
        writeFile(dir / name, "data");
        args.push_back(name);
    }
    const RunResult run = runCli(args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // The command ran to its end before the tool did; only it touched the item.
        EXPECT_EQ(readFile(dir / (name + ".done")), "data");
        EXPECT_FALSE(fs::exists(dir / name));
    }
    for (const char* injected : {"pwned1", "pwned2", "pwned3"}) {
        // None of these marker files may exist; each could only come from a shell running text
        // taken from a name.
        EXPECT_FALSE(fs::exists(dir / injected)) << injected;
    }
    // The folder holds nothing but the renamed files.
    EXPECT_EQ(testsupport::namesIn(dir.path()).size(), names.size());
}

// With only --external-dir given, a file name is refused with exit 1, and the file is neither
// handed to the command nor shredded.
TEST(CliShred, ExternalFolderCommandAloneRefusesFiles)
{
    TempDir dir;
    writeFile(dir / "file.txt", "data");
    const RunResult run = runCli({"shred", "--external-dir", "/usr/bin/touch %s.done", "file.txt"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("'file.txt'"), std::string::npos);
    EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"file.txt"});
}

TEST(CliShred, RefusesTheRootFolderHoweverItIsWritten)
{
    // Tried in external mode and, as root, as user nobody: should the guard
    // ever fail, all that starts is a command that touches a marker, never a
    // walk over the system.
    TempDir dir;
    // Full permissions let the nobody runs below create the marker in this folder.
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directory(dir / "sub");
    const std::string marker = (dir / "started").string();
    // Plain, trailing-dot, doubled-slash, a path that climbs back to the root, and a relative path
    // with more ".." than the folder's depth, which resolves to the root too.
    for (const std::string root : {"/", "/.", "//", "/tmp/..", "../../../../../../../../../.."}) {
        SCOPED_TRACE(root);
        // The command only touches the marker, and with asNobody a run as root is not done as
        // root.
        const RunResult run = CliProcess({"shred", "--external-dir", "/usr/bin/touch " + marker, "--", root},
                                         dir.path(), {.asNobody = true})
                                  .wait();
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // Either refusal is accepted: the root check or the rule against names ending in '.' or
        // '..'.
        EXPECT_TRUE(run.err.find("root folder") != std::string::npos ||
                    run.err.find("'.' and '..' are refused") != std::string::npos)
            << run.err;
    }
    // A folder that is not the root still goes to the command; once its run
    // has started the command, a refused one would have had time to as well.
    const RunResult control =
        runCli({"shred", "--external-dir", "/usr/bin/mv -- %s " + marker + ".control", "sub"}, dir.path());
    EXPECT_EQ(control.exitCode, 0) << control.err;
    EXPECT_TRUE(fs::exists(marker + ".control"));
    // Since the control command ran, a refused root run had time to start the command too; the
    // missing marker shows none did.
    EXPECT_FALSE(fs::exists(marker));
}

/// A file that takes many seconds to shred with gutmann and a 64K buffer;
/// sparse, so it costs nothing to make.
/// 64 MiB of data, which Gutmann's 35 passes take long to overwrite. (A
/// sparse file of that size would not do: the passes skip its holes.)
void writeLargeFile(const fs::path& path)
{
    // 64 << 20 is 64 MiB, filled with 'L' so there are no holes to skip.
    writeFile(path, std::string(64u << 20, 'L'));
}

TEST(CliShred, CtrlCTermAndHangupCancelTheRunningItemAndStopTheRun)
{
    struct Case
    {
        int signal;
        int status;
    };
    // Each signal must cancel cleanly with exit 128 plus its number: SIGINT 130, SIGTERM 143,
    // SIGHUP 129.
    for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        SCOPED_TRACE(strsignal(c.signal));
        TempDir dir;
        writeLargeFile(dir / "large.bin");
        writeFile(dir / "later.txt", "must survive");
        CliProcess cli({"shred", "--method", "gutmann", "--buffer-size", "64K", "large.bin", "later.txt"}, dir.path());
        // Waits until the child has large.bin open, so the signal arrives during the shred and not
        // before it starts.
        ASSERT_TRUE(eventually([&] { return testsupport::processHasOpen(cli.pid(), dir / "large.bin"); }));
        ::kill(cli.pid(), c.signal);
        const RunResult run = cli.wait();
        // A real exit status with no signal death shows the signal was handled as a cancel.
        EXPECT_FALSE(run.killed) << "the first signal cancels; it does not kill";
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        // The next item must not be started once the run is cancelled.
        EXPECT_EQ(readFile(dir / "later.txt"), "must survive");
        EXPECT_NE(run.err.find("cancelled"), std::string::npos) << run.err;
    }
}

// A folder of many small files is cancelled while its files are being
// overwritten and deleted a few at a time: the message names the file that
// was cancelled, and what it says of that file is what happened to it.
TEST(CliShred, ACancelInAFolderNamesTheFileItStoppedAtAndWhatBecameOfIt)
{
    TempDir dir;
    // 200 files of 3000 bytes each, removed a few at a time, give a window in which the signal
    // lands mid-folder.
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i) {
        writeFile(dir / "many" / ("f" + std::to_string(i)), std::string(3000, 'm'));
    }
    CliProcess cli({"shred", "--method", "gutmann", "many"}, dir.path());
    // Waits until more than three files are gone, so the cancel happens mid-folder and not before
    // the walk starts.
    ASSERT_TRUE(eventually([&] { return testsupport::namesIn(dir / "many").size() < kFiles - 3; }));
    ::kill(cli.pid(), SIGTERM);
    const RunResult run = cli.wait();
    EXPECT_EQ(run.exitCode, 143) << run.err;
    // The message quotes the cancelled file's path; its name ends at the next single quote.
    const std::size_t quote = run.err.find("/many/f");
    ASSERT_NE(quote, std::string::npos) << "the cancelled file is named: " << run.err;
    const std::size_t end = run.err.find('\'', quote);
    ASSERT_NE(end, std::string::npos) << run.err;
    // Only the file name is kept and joined to dir/many, so the check works whether the message
    // shows a relative or an absolute path.
    const fs::path named = dir / "many" / fs::path(run.err.substr(quote, end - quote)).filename();
    // The message states the file's fate, and the file system must agree with it.
    if (run.err.find("it was deleted") != std::string::npos) {
        EXPECT_FALSE(fs::exists(named)) << run.err;
    } else {
        EXPECT_NE(run.err.find("it was kept"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::exists(named)) << run.err;
    }
    // The folder stays: it still held files when the run was cancelled.
    EXPECT_TRUE(fs::exists(dir / "many"));
}

TEST(CliShred, ASecondSignalEndsTheProcessAtOnce)
{
    TempDir dir;
    writeLargeFile(dir / "large.bin");
    writeFile(dir / "later.txt", "must survive");
    CliProcess cli({"shred", "--method", "gutmann", "--buffer-size", "64K", "large.bin", "later.txt"}, dir.path());
    ASSERT_TRUE(eventually([&] { return testsupport::processHasOpen(cli.pid(), dir / "large.bin"); }));
    // Two different signals, so they cannot merge into one pending signal;
    // whichever the process takes second ends it.
    ::kill(cli.pid(), SIGTERM);
    ::kill(cli.pid(), SIGINT);
    const RunResult run = cli.wait();
    EXPECT_TRUE(run.killed) << "exit " << run.exitCode << ": " << run.err;
    // Either of the two signals may be the one that ends it, so both statuses are accepted.
    EXPECT_TRUE(run.exitCode == 128 + SIGTERM || run.exitCode == 128 + SIGINT) << run.exitCode;
    // The process died during the first item, so the second was never started.
    EXPECT_EQ(readFile(dir / "later.txt"), "must survive");
}

/// A pseudo-terminal can be opened (a chroot without /dev/pts has none).
bool ptyAvailable()
{
    // Opens and closes one pair only to probe whether pseudo-terminals work here.
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return false;
    }
    ::close(master);
    ::close(slave);
    return true;
}

TEST(CliShred, ProgressBarOnlyOnATerminalAndNotWhenQuiet)
{
    if (!ptyAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here (is /dev/pts mounted?)";
    }
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "terminal");
        TempDir dir;
        // 1 MiB with a 64K buffer means 16 writes for the single pass, so the bar has several
        // updates before 100%.
        writeFile(dir / "f.bin", std::string(1 << 20, 'A'));
        std::vector<std::string> args{"shred", "--buffer-size", "64K"};
        if (quiet) {
            args.push_back("--quiet");
        }
        args.push_back("f.bin");
        // stderr is the pty, so the program sees a terminal and draws its bar there.
        const RunResult run = CliProcess(args, dir.path(), {.stderrOnTerminal = true}).wait();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(fs::exists(dir / "f.bin"));
        if (quiet) {
            // --quiet leaves stderr empty even on a terminal.
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find("100%"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("pass 1/1"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("f.bin"), std::string::npos) << run.err;
            ASSERT_FALSE(run.err.empty());
            // The last byte must be a newline, so what the shell prints next starts on a fresh
            // line.
            EXPECT_EQ(run.err.back(), '\n') << "the bar is finished with a newline";
        }
    }
}

// --- on real file systems (root only) ---------------------------------------

namespace
{
/// A formatted, attached ext4 image; null with skip set where this machine
/// cannot make one.
std::unique_ptr<LoopImage> ext4Image(std::uint64_t size, std::string& skip)
{
    // Loop devices and mounts need root, so for other users the caller is told to skip rather than
    // fail.
    if (!testsupport::runningAsRoot()) {
        skip = "needs root: devices and read-only mounts are proven on loop-mounted images";
        return nullptr;
    }
    auto image = std::make_unique<LoopImage>(testsupport::FsType::Ext4, size);
    // A non-empty skip reason from LoopImage means the image cannot be used here; the reason is
    // passed on.
    if (!image->skipReason().empty()) {
        skip = image->skipReason();
        return nullptr;
    }
    return image;
}

/// Every byte of the image as the mounted file system has it now.
std::vector<std::uint8_t> syncedImage(const LoopImage& image)
{
    ::sync();
    // sync first, so data written through the mount is on the device before its raw bytes are
    // read.
    return image.readImage();
}

/// Remounts the image read-only (true) or writable again (false).
testsupport::CommandResult remount(const LoopImage& image, bool readOnly)
{
    // Changes the mount's access mode in place, leaving it mounted at the same point.
    return testsupport::runCommand(
        {"mount", "-o", readOnly ? "remount,ro" : "remount,rw", image.mountPoint().string()});
}
} // namespace

TEST(CliDevice, MountedDeviceIsRefusedBeforeAskingAndNothingIsWritten)
{
    std::string skip;
    auto image = ext4Image(16u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(image->mount()) << image->error();
    writeFile(image->mountPoint() / "keep.txt", "precious");
    // A name under /dev/disk/by-id is a link like this one.
    TempDir dir;
    // The link stands in for a /dev/disk/by-id name, so the refusal must also see through a
    // symlink.
    fs::create_symlink(image->device(), dir / "by-id-link");
    // Snapshot of every byte before the runs; the comparison at the end proves nothing was
    // written.
    const auto before = syncedImage(*image);

    const std::string device = image->device().string();
    const std::string mounted = "is mounted at '" + image->mountPoint().string() + "'; unmount it first";
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : {
             // Three cases: without --yes, with --yes and a method, and through the link with a
             // segment; the link case names both the given path and the device it points to.
             Case{{"device", device}, "tarvolin-cli: cannot overwrite '" + device + "': it " + mounted},
             Case{{"device", "--yes", "--method", "ones", device},
                  "tarvolin-cli: cannot overwrite '" + device + "': it " + mounted},
             Case{{"device", "--yes", "--segment", "0:1M", (dir / "by-id-link").string()},
                  "tarvolin-cli: cannot overwrite '" + (dir / "by-id-link").string() + "': it ('" + device + "') " +
                      mounted},
         }) {
        SCOPED_TRACE(c.args.back());
        const RunResult run = runCli(c.args, dir.path());
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // One line means the refusal comes before the confirmation question is printed.
        ASSERT_EQ(lines(run.err).size(), 1u) << "refused before the question is asked: " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The whole image is byte-identical to the snapshot taken before the runs.
    EXPECT_TRUE(syncedImage(*image) == before) << "the image changed";
    EXPECT_EQ(readFile(image->mountPoint() / "keep.txt"), "precious");
}

TEST(CliVolume, ReadOnlyMountIsNamedInsteadOfFailingFileByFile)
{
    std::string skip;
    auto image = ext4Image(16u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const fs::path root = image->mountPoint();
    for (int i = 0; i < 5; ++i) {
        writeFile(root / ("file" + std::to_string(i)), "some words");
    }
    // The files are written first and the mount made read-only afterwards, so each command finds
    // real files on a read-only file system.
    const auto made = remount(*image, true);
    ASSERT_TRUE(made.ok()) << made.describe();
    const auto before = syncedImage(*image);

    const std::string mount = "'" + root.string() + "'";
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : {
             // slack over a folder, free-space overwriting, and slack on a single file must each
             // name the read-only mount once instead of failing file by file.
             Case{{"slack", "--drive", root.string()},
                  mount + " is on a read-only file system; its slack cannot be overwritten"},
             Case{{"wipe-free", root.string()},
                  mount + " is on a read-only file system; its free space cannot be overwritten"},
             Case{{"slack", (root / "file0").string()}, "file0': it is on a read-only file system"},
         }) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        // runCli's default working folder is fine here, since every path is absolute.
        const RunResult run = runCli(c.args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // No other file is listed, showing the command stopped at the mount check instead of
        // walking the files.
        EXPECT_EQ(run.out.find("file1"), std::string::npos) << "no list of every file: " << run.out;
    }
    EXPECT_TRUE(syncedImage(*image) == before) << "the image changed";
    // Writable again, leaving the image as it was before this test.
    EXPECT_TRUE(remount(*image, false).ok());
}

TEST(CliVolume, TermDuringAFreeSpaceRunRemovesItsTemporaryFiles)
{
    std::string skip;
    auto image = ext4Image(32u << 20, skip);
    if (!image) {
        GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(image->mount()) << image->error();
    const fs::path root = image->mountPoint();
    writeFile(root / "keep.txt", "precious");
    // Top-level names with the "~Tarvolin" prefix (rfind at 0 is a prefix test) are taken as the
    // run's temporary files.
    const auto temporary = [&root] {
        std::vector<std::string> found;
        for (const std::string& name : testsupport::namesIn(root)) {
            if (name.rfind("~Tarvolin", 0) == 0) {
                found.push_back(name);
            }
        }
        return found;
    };

    // The working folder is the mount point itself.
    CliProcess cli({"wipe-free", "--method", "gutmann", root.string()}, root);
    // Waits until a temporary file exists, so SIGTERM comes while free space is being filled.
    ASSERT_TRUE(eventually([&] { return !temporary().empty(); }));
    ::kill(cli.pid(), SIGTERM);
    const RunResult run = cli.wait();
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exitCode, 143) << run.err;
    EXPECT_NE(run.err.find("cancelled"), std::string::npos) << run.err;
    // After the cancel, no temporary file may be left in the mount's top folder.
    EXPECT_EQ(temporary(), std::vector<std::string>{});
    EXPECT_EQ(readFile(root / "keep.txt"), "precious");
}
