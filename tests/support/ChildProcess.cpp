#include "ChildProcess.h"

#include "TempDir.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport
{

fs::path copyForNobody(const fs::path& program)
{
    static TempDir folder;
    static std::map<fs::path, fs::path> copies;
    if (const auto known = copies.find(program); known != copies.end()) {
        return known->second;
    }
    constexpr auto kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    std::error_code ec;
    const fs::path copy = folder / (std::to_string(copies.size()) + "-" + program.filename().string());
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::permissions(folder.path(), kOpen, ec);
    }
    if (!ec) {
        fs::permissions(copy, kOpen, ec);
    }
    return copies[program] = ec ? fs::path() : copy;
}

bool dropToNobody()
{
    // Groups first: once the user is nobody it may no longer change them.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobodyId) == 0 && ::setuid(kNobodyId) == 0;
}

int runAsNobody(const std::function<bool()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!dropToNobody()) {
            ::_exit(100);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

ChildHoldingOpen::ChildHoldingOpen(const std::filesystem::path& path, int flags)
{
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) {
        return;
    }
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        ::close(release[1]); // or the read below never sees the end
        const int fd = ::open(path.c_str(), flags);
        char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1); // until the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char c = 0;
    m_open = m_pid > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
}

ChildHoldingOpen::~ChildHoldingOpen()
{
    stop();
}

void ChildHoldingOpen::stop()
{
    if (m_release >= 0) {
        ::close(m_release);
        m_release = -1;
    }
    if (m_pid > 0) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

bool processHasOpen(int pid, const fs::path& file)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        if (fs::read_symlink(entry.path(), ec) == file) {
            return true;
        }
    }
    return false;
}

} // namespace testsupport
