#include "CliRun.h"
#include "session/Words.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include <csignal>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport
{

namespace
{

fs::path newOutputFile(const char* what)
{
    std::string name = std::string("/tmp/tarvolin-cli-") + what + "-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
        ::close(fd);
    }
    return name;
}

} // namespace

CliRun::CliRun(const std::vector<std::string>& args, CliRunOptions options)
    : m_outFile(newOutputFile("out")), m_errFile(newOutputFile("err"))
{
    // The build tree may lie in a folder only its owner can enter (as one
    // made by mktemp -d): nobody runs a copy of the program it can reach, and
    // starts in that copy's folder unless told otherwise.
    const bool asNobody = options.asNobody && ::geteuid() == 0;
    const fs::path program = asNobody ? copyForNobody(TARVOLIN_CLI_PATH) : fs::path(TARVOLIN_CLI_PATH);
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const fs::path cwd = !options.cwd.empty() ? options.cwd : asNobody ? program.parent_path() : fs::current_path();

    m_pid = ::fork();
    if (m_pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(m_outFile.c_str(), O_WRONLY | O_TRUNC);
        const int err = ::open(m_errFile.c_str(), O_WRONLY | O_TRUNC);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        // The output files were made by root; nobody must still write them.
        if (asNobody && (program.empty() || !dropToNobody())) {
            ::_exit(127);
        }
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

CliRun::~CliRun()
{
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
    std::error_code ec;
    fs::remove(m_outFile, ec);
    fs::remove(m_errFile, ec);
}

bool CliRun::running()
{
    if (m_pid <= 0 || m_reaped) {
        return false;
    }
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
        m_reaped = true;
    }
    return !m_reaped;
}

void CliRun::signal(int number)
{
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, number);
    }
}

CliResult CliRun::wait(std::chrono::seconds timeout)
{
    CliResult result;
    if (m_pid <= 0) {
        return result;
    }
    if (!eventually([this] { return !running(); }, timeout)) {
        result.timedOut = true;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
        m_reaped = true;
    }
    result.exitCode = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    result.out = readFile(m_outFile);
    result.err = readFile(m_errFile);
    result.flashNote = takeFlashNote(result.err);
    return result;
}

bool takeFlashNote(std::string& err)
{
    const std::string note = std::string("tarvolin-cli: note: ") + session::words::kFlashStorage;
    const std::size_t at = err.find(note);
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t end = err.find('\n', at); // "\r\n" on a terminal
    err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    return true;
}

CliResult runCli(const std::vector<std::string>& args, CliRunOptions options)
{
    return CliRun(args, std::move(options)).wait();
}

std::string failureLine(const std::string& err, const std::string& path)
{
    const std::string prefix = "tarvolin-cli: '" + path + "': ";
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size()) {
            return line;
        }
    }
    return {};
}

} // namespace testsupport
