/*
 * Runs external tools and drives filesystem images on loop devices for tests, then searches the
 * raw image bytes for planted strings. runCommand is the single way tools are started: findTool
 * resolves the program, posix_spawn starts it with its output sent to a temporary file, and it is
 * polled until it exits or a timeout kills it. LoopImage's constructor formats an image file and
 * attaches it; mount and unmount may then be called in turn, check needs the image attached and
 * unmounted, and the destructor unmounts (lazily if needed) before detaching. MarkerPlanter writes
 * files and folders whose names and contents carry per-run tokens, and countInImage counts how
 * many of those tokens remain in the image.
 */
#include "LoopImage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace testsupport
{

namespace
{

// Strips only trailing whitespace and keeps leading whitespace, so losetup's "/dev/loop3\n"
// becomes "/dev/loop3".
std::string trimmed(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

/// Pids of processes that hold device open (any fd whose link names it).
std::vector<pid_t> processesHolding(const fs::path& device)
{
    // A process is listed at most once, because the fd loop breaks at its first match. The fd
    // folders of processes that cannot be read set fdEc and are skipped without a message.
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Skips entries of /proc that are not process ids, such as "self" or "sys".
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::error_code fdEc;
        for (const auto& fd : fs::directory_iterator(entry.path() / "fd", fdEc)) {
            std::error_code linkEc;
            // A failed read_symlink returns an empty path, which never equals a device path, so
            // unreadable links simply do not match.
            if (fs::read_symlink(fd.path(), linkEc) == device) {
                pids.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return pids;
}

} // namespace

bool runningAsRoot()
{
    // Checks the effective uid, so a program started through sudo counts as root.
    return ::geteuid() == 0;
}

fs::path findTool(const std::string& name)
{
    // A name that contains a slash is returned as given, without checking that it exists or can be
    // run.
    if (name.find('/') != std::string::npos) {
        return fs::path(name);
    }
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream stream(path);
        for (std::string dir; std::getline(stream, dir, ':');) {
            // Empty PATH entries are dropped rather than read as the current folder.
            if (!dir.empty()) {
                dirs.push_back(dir);
            }
        }
    }
    // ctest and sudo often run without the sbin folders where mkfs and losetup live.
    for (const char* dir : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        // The fixed folders come after the PATH entries, so a tool found on PATH is chosen first.
        dirs.emplace_back(dir);
    }
    for (const auto& dir : dirs) {
        const fs::path candidate = fs::path(dir) / name;
        // access(X_OK) also succeeds for searchable folders, hence the is_directory check. An
        // empty path is returned when nothing is found, and runCommand reports that as "is not
        // installed".
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
            return candidate;
        }
    }
    return {};
}

// Example: "losetup -d /dev/loop3: exit 1: " followed by the tool's output with its trailing
// whitespace removed.
std::string CommandResult::describe() const
{
    std::string text = commandLine + ": ";
    if (!started) {
        text += "could not be started";
    } else if (timedOut) {
        text += "timed out";
    } else {
        text += "exit " + std::to_string(exitCode);
    }
    if (!output.empty()) {
        text += ": " + trimmed(output);
    }
    return text;
}

CommandResult runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    CommandResult result;
    for (const auto& word : argv) {
        // The words are joined by single spaces without quoting, so commandLine is only meant for
        // messages.
        result.commandLine += (result.commandLine.empty() ? "" : " ") + word;
    }
    if (argv.empty()) {
        // Returns with started false and no output.
        return result;
    }
    const fs::path program = findTool(argv[0]);
    if (program.empty()) {
        result.output = argv[0] + " is not installed";
        return result;
    }

    // Output goes to a file rather than a pipe: a FUSE driver that forks into
    // the background may keep the pipe open, and reading until end of file
    // would then wait for the driver to exit.
    char outputName[] = "/tmp/tarvolin-cmd-XXXXXX";
    // mkstemp fills in the XXXXXX of outputName itself, so outputName then holds the real path
    // that is read and unlinked below.
    const int outputFd = ::mkstemp(outputName);
    if (outputFd < 0) {
        result.output = std::string("temporary output file: ") + std::strerror(errno);
        return result;
    }

    std::vector<char*> args;
    for (const auto& word : argv) {
        args.push_back(const_cast<char*>(word.c_str()));
    }
    args.push_back(nullptr);
    // Only the program word is replaced by its resolved path; the other arguments are passed
    // unchanged.
    args[0] = const_cast<char*>(program.c_str());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a tool that asks a question reads end of file instead of
    // waiting until the timeout.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output and standard error both go to the same file, so their text is interleaved in
    // result.output. The child then closes its extra descriptor, and the parent closes its own
    // copy after the spawn.
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    posix_spawn_file_actions_addclose(&actions, outputFd);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, which is why spawnError is
    // passed to strerror.
    const int spawnError = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputFd);

    // A spawn failure leaves started false and puts the error message before any file content.
    if (spawnError != 0) {
        result.output = program.string() + ": " + std::strerror(spawnError);
    } else {
        result.started = true;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        auto pause = 1ms;
        // WNOHANG makes waitpid return 0 while the child is still running. The pause between polls
        // doubles from 1 ms up to a cap of 50 ms (1, 2, 4, ... 32, 50, 50 ms), so quick tools
        // return quickly and slow ones cost little CPU.
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            // EINTR is retried, and any other waitpid error ends the loop.
            if (done == pid || (done < 0 && errno != EINTR)) {
                break;
            }
            // After SIGKILL the child is reaped with a blocking wait, so the status reports the
            // signal and no zombie process is left behind.
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                result.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::milliseconds>(pause * 2, 50ms);
        }
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            // Follows the shell convention for deaths by signal: a child killed by SIGKILL (9)
            // gets exitCode 137.
            result.exitCode = 128 + WTERMSIG(status);
        }
    }
    // The output file is read in every case where it was created, then unlinked.
    result.output += readFile(outputName);
    ::unlink(outputName);
    return result;
}

bool kernelHasFileSystem(const std::string& name)
{
    // Matches the name exactly against the text after the last tab, so "fuse" matches the line
    // "nodev\tfuse" but not "nodev\tfuseblk".
    std::ifstream in("/proc/filesystems");
    for (std::string line; std::getline(in, line);) {
        // "nodev\tsysfs" or "\text4"
        const auto tab = line.rfind('\t');
        if ((tab == std::string::npos ? line : line.substr(tab + 1)) == name) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------

namespace
{

// The image path is always the last word of the command. The constructor relies on this to insert
// format options just before it.
std::vector<std::string> mkfsCommand(FsType type, const fs::path& image)
{
    switch (type) {
    case FsType::Ext4:
        // Initialise everything now: the lazy-init thread would otherwise keep
        // writing to the image after mount.
        return {"mkfs.ext4", "-F", "-q", "-E", "lazy_itable_init=0,lazy_journal_init=0", image.string()};
    case FsType::Vfat:
        return {"mkfs.vfat", image.string()};
    case FsType::Exfat:
        return {"mkfs.exfat", image.string()};
    case FsType::Ntfs:
        return {"mkfs.ntfs", "-F", "-f", "-q", image.string()};
    case FsType::Btrfs:
        return {"mkfs.btrfs", "-f", "-q", image.string()};
    }
    return {};
}

} // namespace

// vfat is mounted with the kernel driver when the kernel has one, and otherwise with fusefat.
// exFAT and NTFS are always mounted through FUSE drivers here.
bool LoopImage::usesFuse() const
{
    switch (m_type) {
    case FsType::Ext4:
    case FsType::Btrfs:
        return false;
    case FsType::Vfat:
        return !kernelHasFileSystem("vfat");
    case FsType::Exfat:
    case FsType::Ntfs:
        return true;
    }
    return false;
}

// For FUSE types the result is the driver program, which the constructor looks up with findTool.
// The kernel names contain spaces and appear only in messages.
std::string LoopImage::driverName() const
{
    switch (m_type) {
    case FsType::Ext4:
        return "kernel ext4";
    case FsType::Vfat:
        return usesFuse() ? "fusefat" : "kernel vfat";
    case FsType::Exfat:
        return "mount.exfat-fuse";
    case FsType::Ntfs:
        return "ntfs-3g";
    case FsType::Btrfs:
        return "kernel btrfs";
    }
    return "?";
}

// Missing prerequisites (root, tools, kernel drivers, FUSE) go to m_skipReason, while a failed
// creation or format goes to m_error. Each ends construction early and leaves no device attached,
// so mount refuses later.
LoopImage::LoopImage(FsType type, std::uint64_t sizeBytes, const std::vector<std::string>& formatOptions) : m_type(type)
{
    if (!runningAsRoot()) {
        m_skipReason = "needs root to attach loop devices and mount " + fsName(type) + " images";
        return;
    }
    // mkfsCommand is called with the dummy path "x" only to get the mkfs program name, which is
    // its first word.
    std::vector<std::string> tools = {"losetup", "mount", "umount", mkfsCommand(type, "x").front()};
    if (usesFuse()) {
        tools.push_back(driverName());
    }
    for (const auto& tool : tools) {
        if (findTool(tool).empty()) {
            m_skipReason = tool + " is not installed (needed for the " + fsName(type) + " image; see APT_PACKAGES)";
            return;
        }
    }
    // ext4 and btrfs need a kernel driver. vfat was already covered by usesFuse, and exFAT and
    // NTFS need FUSE instead.
    if ((type == FsType::Ext4 || type == FsType::Btrfs) && !kernelHasFileSystem(fsName(type))) {
        m_skipReason = "the kernel has no " + fsName(type) + " driver";
        return;
    }
    if (usesFuse() && (!kernelHasFileSystem("fuse") || !fs::exists("/dev/fuse"))) {
        m_skipReason = "FUSE is not available (/dev/fuse or the fuse driver is missing), needed by " + driverName();
        return;
    }

    m_imagePath = m_dir / (fsName(type) + ".img");
    m_mountPoint = m_dir / "mnt";
    std::error_code ec;
    fs::create_directory(m_mountPoint, ec);
    {
        // An empty ofstream creates or truncates the file, and closes it at the end of the block
        // before the resize.
        std::ofstream create(m_imagePath, std::ios::binary);
    }
    // resize_file grows the empty file to sizeBytes of bytes that read as zero.
    fs::resize_file(m_imagePath, sizeBytes, ec);
    if (ec) {
        m_error = "make image (" + m_imagePath.string() + "): " + ec.message();
        return;
    }
    std::vector<std::string> mkfs = mkfsCommand(type, m_imagePath);
    // With formatOptions {"-b", "4096"} the ext4 command becomes "mkfs.ext4 -F -q -E
    // lazy_itable_init=0,lazy_journal_init=0 -b 4096 <image>".
    mkfs.insert(mkfs.end() - 1, formatOptions.begin(), formatOptions.end());
    const CommandResult format = runCommand(mkfs);
    if (!format.ok()) {
        m_error = "format: " + format.describe();
        return;
    }
    // A failed attach sets m_skipReason itself, so the result is not needed here.
    attach();
}

// Detach runs even when the unmount fails. The kernel clears a device that is still held once its
// last holder closes it.
LoopImage::~LoopImage()
{
    if (m_mounted && !unmount()) {
        // Still busy (a test kept a file open, or the driver hangs): detach the
        // mount from the tree so the device is released once it is closed, and
        // stop our own driver if it does not let go.
        runCommand({"umount", "-l", m_mountPoint.string()}, 30s);
        m_mounted = false;
        waitForDeviceRelease(10s, true);
    }
    detach();
}

bool LoopImage::attach()
{
    // "losetup -f --show" attaches the image to the first free loop device and prints that
    // device's path. Anything that does not start with "/dev/" is treated as a failure.
    const CommandResult loop = runCommand({"losetup", "-f", "--show", m_imagePath.string()}, 30s);
    const std::string device = trimmed(loop.output);
    if (!loop.ok() || device.rfind("/dev/", 0) != 0) {
        m_skipReason = "no loop device could be attached: " + loop.describe();
        return false;
    }
    m_device = device;
    // A loop device over a file on tmpfs or an SSD says it does not rotate,
    // and runs then tell of flash storage. The images stand for disks: they
    // rotate, unless a test says otherwise.
    std::ofstream(fs::path("/sys/block") / m_device.filename() / "queue" / "rotational") << "1";
    return true;
}

bool LoopImage::detach()
{
    if (m_device.empty()) {
        return true;
    }
    // A device still held is marked for auto-clear by the kernel and goes
    // once the last holder closes it, so a few retries are enough.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const CommandResult result = runCommand({"losetup", "-d", m_device.string()}, 30s);
        if (result.ok()) {
            m_device.clear();
            return true;
        }
        m_error = "detach: " + result.describe();
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Clears m_error first, so after a call it describes only this call. A second call while mounted
// does nothing and returns true.
bool LoopImage::mount()
{
    m_error.clear();
    if (!m_skipReason.empty() || m_device.empty()) {
        m_error = m_skipReason.empty() ? "mount: no image to mount" : m_skipReason;
        return false;
    }
    if (m_mounted) {
        return true;
    }
    std::vector<std::string> command;
    const std::string device = m_device.string();
    const std::string target = m_mountPoint.string();
    switch (m_type) {
    case FsType::Ext4:
        command = {"mount", "-t", "ext4", device, target};
        break;
    case FsType::Vfat:
        if (usesFuse()) {
            // fusefat mounts read-only unless told otherwise; "rw+" is its
            // (experimental) read-write mode.
            command = {"fusefat", "-o", "rw+", device, target};
        } else {
            command = {"mount", "-t", "vfat", device, target};
        }
        break;
    case FsType::Exfat:
        command = {"mount.exfat-fuse", device, target};
        break;
    case FsType::Ntfs:
        command = {"ntfs-3g", device, target};
        break;
    case FsType::Btrfs:
        command = {"mount", "-t", "btrfs", device, target};
        break;
    }
    const CommandResult result = runCommand(command, 60s);
    if (!result.ok()) {
        m_error = "mount " + fsName(m_type) + ": " + result.describe();
        return false;
    }
    m_mounted = true;
    return true;
}

// Clears m_error first, and returns true at once when nothing is mounted.
bool LoopImage::unmount()
{
    m_error.clear();
    if (!m_mounted) {
        return true;
    }
    // syncfs flushes the mounted filesystem's dirty data before the unmount. If the mount point
    // cannot be opened, this step is skipped.
    if (const int fd = ::open(m_mountPoint.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    CommandResult result;
    // Up to 25 rounds, 200 ms apart. For FUSE mounts, "fusermount -u" is tried after each failed
    // umount.
    for (int attempt = 0; attempt < 25; ++attempt) {
        result = runCommand({"umount", m_mountPoint.string()}, 60s);
        if (result.ok()) {
            break;
        }
        if (usesFuse()) {
            result = runCommand({"fusermount", "-u", m_mountPoint.string()}, 60s);
            if (result.ok()) {
                break;
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    if (!result.ok()) {
        m_error = "unmount: " + result.describe();
        return false;
    }
    m_mounted = false;

    // A FUSE driver writes its last blocks (FAT, allocation bitmaps, its own
    // caches) after the unmount returns, then closes the device and exits.
    if (!waitForDeviceRelease(60s, false)) {
        m_error = "unmount: " + driverName() + " still holds " + m_device.string() + " after 60 s";
        return false;
    }
    // Push what is still cached for the loop device down into the image file.
    if (const int fd = ::open(m_device.c_str(), O_RDWR | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

// Polls every 20 ms. A kernel-driver mount has no process holding the device, so holders is
// normally empty at once. Holders are killed only past the deadline, only when killHolders is set
// and the type uses FUSE, and then one re-check is made after 200 ms.
bool LoopImage::waitForDeviceRelease(std::chrono::milliseconds timeout, bool killHolders)
{
    if (m_device.empty()) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::vector<pid_t> holders = processesHolding(m_device);
        if (holders.empty()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            if (!killHolders || !usesFuse()) {
                return false;
            }
            // Only our own FUSE driver can still hold our own loop device.
            for (const pid_t pid : holders) {
                ::kill(pid, SIGKILL);
            }
            std::this_thread::sleep_for(200ms);
            return processesHolding(m_device).empty();
        }
        std::this_thread::sleep_for(20ms);
    }
}

// The tools run in their no-change modes (-n, --readonly), so checking never repairs the image.
CommandResult LoopImage::check()
{
    CommandResult result;
    // Returns a result with started false, which describe() reports as "could not be started"
    // followed by this text.
    if (m_mounted || m_device.empty()) {
        result.output = "check: the image must be attached and unmounted";
        return result;
    }
    const std::string device = m_device.string();
    switch (m_type) {
    case FsType::Ext4:
        return runCommand({"e2fsck", "-f", "-n", device});
    case FsType::Vfat:
        return runCommand({"fsck.vfat", "-n", device});
    case FsType::Exfat:
        return runCommand({"fsck.exfat", "-n", device});
    case FsType::Ntfs:
        return runCommand({"ntfsfix", "-n", device});
    case FsType::Btrfs:
        return runCommand({"btrfs", "check", "--readonly", device});
    }
    return result;
}

// Returns an empty vector when the file cannot be opened. The final resize to gcount drops the
// tail of a short read.
std::vector<std::uint8_t> LoopImage::readImage() const
{
    std::vector<std::uint8_t> bytes;
    std::ifstream in(m_imagePath, std::ios::binary);
    if (!in) {
        return bytes;
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    in.seekg(0);
    bytes.resize(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::size_t LoopImage::countInImage(std::string_view marker) const
{
    return countOccurrences(readImage(), marker);
}

// Each marker of two or more bytes goes into one of 65536 buckets keyed by its first two bytes,
// little-endian. For example, "ab" goes into bucket 'a' | 'b' << 8, which is 0x6261. Markers
// shorter than two bytes, the empty one included, fall back to countOccurrences.
std::vector<std::size_t> LoopImage::countInImage(const std::vector<std::string>& markers) const
{
    const std::vector<std::uint8_t> bytes = readImage();
    std::vector<std::size_t> counts(markers.size(), 0);
    // One pass over the image for all markers, each looked for only where the
    // image holds its first two bytes: hundreds of names are counted at the
    // cost of a few.
    std::vector<std::vector<std::size_t>> byStart(1u << 16);
    for (std::size_t m = 0; m < markers.size(); ++m) {
        if (markers[m].size() < 2) {
            counts[m] = countOccurrences(bytes, markers[m]);
        } else {
            byStart[static_cast<std::uint8_t>(markers[m][0]) | static_cast<std::uint8_t>(markers[m][1]) << 8].push_back(
                m);
        }
    }
    // A hit for a marker lets its next hit start only after its end, the same rule
    // countOccurrences follows. So "aa" is counted twice in "aaaa", not three times.
    std::vector<std::size_t> nextFree(markers.size(), 0); // hits do not overlap
    // Stops one byte before the end because the bucket key needs two bytes.
    for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
        for (const std::size_t m : byStart[bytes[at] | bytes[at + 1] << 8]) {
            const std::string& marker = markers[m];
            // The size test keeps memcmp within the image near its end.
            if (at >= nextFree[m] && marker.size() <= bytes.size() - at &&
                std::memcmp(bytes.data() + at, marker.data(), marker.size()) == 0) {
                ++counts[m];
                nextFree[m] = at + marker.size();
            }
        }
    }
    return counts;
}

// Returns 0 for an empty needle or for data shorter than the needle. Hits do not overlap, because
// the search resumes after each hit.
std::size_t countOccurrences(const std::vector<std::uint8_t>& data, std::string_view needle)
{
    if (needle.empty() || data.size() < needle.size()) {
        return 0;
    }
    // memmem searches a window rather than the whole rest of the image: the
    // sanitizers check every byte of the range handed to memmem on each call,
    // which over tens of thousands of hits would be quadratic. The window grows
    // while nothing is found and shrinks after a hit.
    const std::size_t smallest = std::max<std::size_t>(4096, 2 * needle.size());
    std::size_t window = smallest;
    std::size_t count = 0;
    const std::uint8_t* at = data.data();
    const std::uint8_t* const end = at + data.size();
    while (static_cast<std::size_t>(end - at) >= needle.size()) {
        const auto remaining = static_cast<std::size_t>(end - at);
        const std::size_t length = std::min(remaining, window);
        const void* hit = ::memmem(at, length, needle.data(), needle.size());
        if (hit) {
            ++count;
            at = static_cast<const std::uint8_t*>(hit) + needle.size();
            window = smallest;
        } else if (length == remaining) {
            // The window already covered everything that was left and found nothing, so the search
            // is done.
            break;
        } else {
            // The next window overlaps the last needle.size() - 1 bytes of this one, so a needle
            // that straddles the boundary is still found. Because a window is at least twice the
            // needle size, each step moves forward by more than a needle.
            at += length - (needle.size() - 1); // a hit may start in the window's last bytes
            window = std::min<std::size_t>(window * 2, std::size_t{1} << 20);
        }
    }
    return count;
}

// Puts a zero byte after each char, so "ab" becomes "a\0b\0". This is the UTF-16LE form only for
// ASCII input.
std::string utf16le(std::string_view ascii)
{
    std::string wide;
    for (const char c : ascii) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    return wide;
}

// ---------------------------------------------------------------------------

namespace
{

// 24 bytes per record: the 15-byte marker, an 8-digit counter and a newline.
constexpr std::size_t kRecordLength = 24; // marker (15) + 8-digit counter + '\n'
// 4 + 6 + 1 + 3 + 1 = 15, matching the marker that plantFile builds.
constexpr std::size_t kMarkerLength = 15; // "@TVC" + 6-letter run tag + "#" + 3 digits + "@"

} // namespace

// The run letter and the 6-letter tag are drawn at random for each planter, so its tokens and
// markers differ from those of other planters.
MarkerPlanter::MarkerPlanter()
{
    std::random_device rd;
    std::mt19937 gen(rd());
    const std::string letters = "abcdefghijkmnpqrstuvwxyz";
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    m_runLetter = letters[pick(gen)];
    for (int i = 0; i < 6; ++i) {
        m_runTag.push_back(letters[pick(gen)]);
    }
}

// Builds 'n' (or '.' for a dot folder), then the run letter, then the counter modulo 1000 in three
// digits. With letter 'k' and m_next at 7 the token is "nk007". Tokens repeat after 1000 calls.
std::string MarkerPlanter::nextToken(bool dot)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", m_next++ % 1000);
    return std::string(1, dot ? '.' : 'n') + m_runLetter + digits;
}

// Counts whole records plus a final partial record when that record holds the full marker. A size
// of 40 gives 1 + (16 >= 15) = 2 markers, and a size of 100 gives 4, because its remainder of 4
// cannot hold a marker.
std::size_t MarkerPlanter::markersInContent(std::uint64_t size)
{
    const auto whole = static_cast<std::size_t>(size / kRecordLength);
    return whole + (size % kRecordLength >= kMarkerLength ? 1 : 0);
}

// Allows a tenth of the markers to be missing, using integer division, and keeps at least 1. For
// example, 25 gives 23, 5 gives 5 and 1 gives 1.
std::size_t MarkerPlanter::minimumFoundOnDisk(std::size_t written)
{
    return written == 0 ? 0 : std::max<std::size_t>(1, written - written / 10);
}

fs::path MarkerPlanter::plantFile(const fs::path& folder, const std::string& label, std::uint64_t size)
{
    Item item;
    item.nameToken = nextToken(false);
    item.path = folder / (item.nameToken + "_" + label);
    item.size = size;
    // substr(2) drops the type char and the run letter, leaving the three digits, so the marker is
    // 15 bytes long.
    const std::string marker = "@TVC" + m_runTag + "#" + item.nameToken.substr(2) + "@";
    // A file too small for one full marker gets no contentMarker, although its content still
    // starts with part of the marker.
    if (size >= marker.size()) {
        item.contentMarker = marker;
    }

    // Written in large pieces so multi-MiB files cost little.
    std::string chunk;
    std::uint64_t written = 0;
    std::uint64_t record = 0;
    std::ofstream out(item.path, std::ios::binary | std::ios::trunc);
    while (written < size) {
        chunk.clear();
        // The inner loop stops once the chunk reaches the remaining size, so it can overshoot by
        // less than one record. take then cuts the chunk to the exact size. record keeps counting
        // across chunks.
        while (chunk.size() < 65536 && written + chunk.size() < size) {
            char counter[16];
            std::snprintf(counter, sizeof counter, "%08llu\n", static_cast<unsigned long long>(record++ % 100000000));
            chunk += marker;
            chunk += counter;
        }
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - written));
        out.write(chunk.data(), static_cast<std::streamsize>(take));
        written += take;
    }
    out.close();
    // A failed write or close clears the path, but the item is still recorded, so callers see an
    // empty path.
    if (!out) {
        item.path.clear();
    }
    m_items.push_back(item);
    return item.path;
}

fs::path MarkerPlanter::plantFolder(const fs::path& parent, const std::string& label, bool dot)
{
    Item item;
    item.isFolder = true;
    item.nameToken = nextToken(dot);
    item.path = parent / (item.nameToken + "_" + label);
    std::error_code ec;
    // create_directories returns false when the folder already exists as well, so a name that is
    // already present also gives an empty path.
    if (!fs::create_directories(item.path, ec)) {
        item.path.clear();
    }
    m_items.push_back(item);
    return item.path;
}

std::vector<MarkerPlanter::Item> MarkerPlanter::itemsUnder(const fs::path& path) const
{
    std::vector<Item> found;
    const std::string prefix = path.string();
    for (const auto& item : m_items) {
        const std::string itemPath = item.path.string();
        // The '/' test keeps "/mnt/a" from matching "/mnt/ab". The path itself also counts as
        // under itself.
        if (itemPath == prefix || (itemPath.size() > prefix.size() && itemPath.compare(0, prefix.size(), prefix) == 0 &&
                                   itemPath[prefix.size()] == '/')) {
            found.push_back(item);
        }
    }
    return found;
}

// Lists the byte forms a name takes on disk. ext4 and btrfs store the bytes as given, and exFAT
// and NTFS store UTF-16LE. For vfat the given form, an uppercase form (as in FAT short names) and
// the UTF-16LE long-name form are all returned.
std::vector<std::string> MarkerPlanter::nameForms(const std::string& token, FsType type)
{
    switch (type) {
    case FsType::Ext4:
    case FsType::Btrfs:
        return {token};
    case FsType::Exfat:
    case FsType::Ntfs:
        return {utf16le(token)};
    case FsType::Vfat:
        break;
    }
    std::string upper = token;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return {token, upper, utf16le(token)};
}

} // namespace testsupport
