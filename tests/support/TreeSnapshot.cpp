/*
 * Records every entry of a tree, keyed by its path relative to the root, with its type, permission
 * bits, size, modification time, link target and a content hash, and reports what differs from a
 * later snapshot. Walk errors are collected as text instead of thrown. SiblingTree builds a fixed
 * small tree, snapshots it at once, and changes() takes a second snapshot and diffs the two, so a
 * test can show that the tree was left untouched.
 */
#include "TreeSnapshot.h"

#include "TempDir.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport
{

namespace
{

char typeOf(mode_t mode)
{
    if (S_ISREG(mode)) {
        return 'f';
    }
    if (S_ISDIR(mode)) {
        return 'd';
    }
    if (S_ISLNK(mode)) {
        return 'l';
    }
    if (S_ISBLK(mode)) {
        return 'b';
    }
    if (S_ISCHR(mode)) {
        return 'c';
    }
    if (S_ISFIFO(mode)) {
        return 'p';
    }
    return S_ISSOCK(mode) ? 's' : '?';
}

// A 64-bit hash: each byte is xored in, then multiplied by a fixed constant. A final short read
// sets failbit but still has gcount > 0, so its bytes are hashed. For example, a 70000-byte file
// is read as 65536 + 4464 bytes. Only a failed open returns false.
bool checksumOf(const fs::path& path, std::uint64_t& sum)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    sum = 14695981039346656037ull;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            sum = (sum ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
        }
    }
    return true;
}

std::string describe(const TreeEntry& e)
{
    std::ostringstream s;
    s << e.type << " mode " << std::oct << e.mode << std::dec << " size " << e.size;
    if (!e.linkTarget.empty()) {
        s << " -> " << e.linkTarget;
    }
    return s.str();
}

} // namespace

TreeSnapshot TreeSnapshot::take(const fs::path& root)
{
    TreeSnapshot snapshot;
    // Depth first with an explicit stack; every name is kept as bytes.
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string relative = pending.back();
        pending.pop_back();
        const fs::path path = relative.empty() ? root : root / relative;
        struct stat st
        {
        };
        // lstat records a symlink itself instead of following it. A failed entry is logged and
        // left out, so diff shows it as missing or added.
        if (::lstat(path.c_str(), &st) != 0) {
            snapshot.m_error += "lstat " + path.string() + ": " + std::strerror(errno) + "\n";
            continue;
        }
        TreeEntry entry;
        entry.type = typeOf(st.st_mode);
        // Keeps the permission, setuid, setgid and sticky bits and drops the type bits.
        entry.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
        // A directory's own size is not compared; only its entries count.
        entry.size = entry.type == 'd' ? 0 : static_cast<std::uint64_t>(st.st_size);
        // For example, 2 s and 5 ns give 2000000005.
        entry.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (entry.type == 'l') {
            std::error_code ec;
            entry.linkTarget = fs::read_symlink(path, ec).native();
        } else if (entry.type == 'f') {
            entry.unreadable = !checksumOf(path, entry.checksum);
        } else if (entry.type == 'd') {
            std::error_code ec;
            for (const auto& child : fs::directory_iterator(path, ec)) {
                const std::string name = child.path().filename().native();
                pending.push_back(relative.empty() ? name : relative + "/" + name);
            }
            if (ec) {
                snapshot.m_error += "list " + path.string() + ": " + ec.message() + "\n";
            }
        }
        // The map is ordered by path, so the order of the walk does not affect diff.
        snapshot.m_entries.emplace(relative, entry);
    }
    return snapshot;
}

std::string TreeSnapshot::diff(const TreeSnapshot& later) const
{
    std::string text;
    const auto name = [](const std::string& relative) { return relative.empty() ? std::string(".") : relative; };
    for (const auto& [path, before] : m_entries) {
        const auto it = later.m_entries.find(path);
        if (it == later.m_entries.end()) {
            text += "missing: " + name(path) + " (" + describe(before) + ")\n";
            continue;
        }
        const TreeEntry& after = it->second;
        if (before == after) {
            continue;
        }
        std::ostringstream what;
        if (before.type != after.type) {
            what << ", type " << before.type << " -> " << after.type;
        }
        if (before.mode != after.mode) {
            what << ", mode " << std::oct << before.mode << " -> " << after.mode << std::dec;
        }
        if (before.size != after.size) {
            what << ", size " << before.size << " -> " << after.size;
        }
        if (before.linkTarget != after.linkTarget) {
            what << ", link " << before.linkTarget << " -> " << after.linkTarget;
        }
        if (before.mtimeNs != after.mtimeNs) {
            what << ", modification time";
        }
        if (before.checksum != after.checksum || before.unreadable != after.unreadable) {
            what << ", content";
        }
        // substr(2) drops the ", " in front of the first difference.
        text += "changed: " + name(path) + ": " + what.str().substr(2) + "\n";
    }
    for (const auto& [path, after] : later.m_entries) {
        if (m_entries.count(path) == 0) {
            text += "added: " + name(path) + " (" + describe(after) + ")\n";
        }
    }
    // Only the later snapshot's walk errors are reported.
    if (!later.m_error.empty()) {
        text += "walk: " + later.m_error;
    }
    return text;
}

// Creates the tree under parent/sibling. With a planter, each file gets a marked name and marked
// content, and m_markers keeps the markers of the files large enough to hold one. Without a
// planter, a file is filled with the first letter of its label.
SiblingTree::SiblingTree(const fs::path& parent, MarkerPlanter* planter) : m_root(parent / "sibling")
{
    fs::create_directories(m_root / "sub" / "deep");
    const auto plant = [&](const fs::path& folder, const std::string& label, std::uint64_t size) {
        if (planter) {
            const fs::path path = planter->plantFile(folder, label, size);
            if (!planter->items().back().contentMarker.empty()) {
                m_markers.push_back(planter->items().back().contentMarker);
            }
            return path;
        }
        return writeFile(folder / label, std::string(static_cast<std::size_t>(size), label.front()));
    };
    plant(m_root, "letter.txt", 5000);
    const fs::path readOnly = plant(m_root, "read-only.txt", 3000);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    plant(m_root / "sub", "empty", 0);
    const fs::path big = plant(m_root / "sub" / "deep", "data.bin", 70000);
    const fs::path script = plant(m_root / "sub", "run.sh", 100);
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // link-in has a relative target inside the tree, and link-out points outside it. Neither link
    // is followed, so only the target text is compared.
    fs::create_symlink(fs::relative(big, m_root), m_root / "link-in");
    fs::create_symlink("/etc/hostname", m_root / "sub" / "link-out");
    // Taken last, so the snapshot holds the finished tree, including the permissions set above.
    m_snapshot = TreeSnapshot::take(m_root);
}

std::string SiblingTree::changes() const
{
    return m_snapshot.diff(TreeSnapshot::take(m_root));
}

} // namespace testsupport
