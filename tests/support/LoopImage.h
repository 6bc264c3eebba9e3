#pragma once
// Real file systems for tests: a small image file, formatted, attached to a
// loop device and mounted under a temporary folder, with the raw bytes of the
// image readable afterwards so a test can prove what is (not) left on disk.
//
// Needs root. Every missing piece of the environment (not root, a tool not
// installed, no driver, no free loop device) becomes a skip reason instead of
// a failure. The destructor unmounts, waits for a FUSE driver to finish
// writing, detaches the loop device and removes the image on every path, also
// after a failed assertion.
//
//     testsupport::LoopImage image(testsupport::FsType::Ext4, 48 << 20);
//     if (!image.skipReason().empty()) GTEST_SKIP() << image.skipReason();
//     ASSERT_TRUE(image.mount()) << image.error();
//     ... work below image.mountPoint() ...
//     ASSERT_TRUE(image.unmount()) << image.error();
//     EXPECT_EQ(image.countInImage("marker"), 0u);

#include "TempDir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport
{

bool runningAsRoot();

/// Absolute path of an installed program (PATH, then the sbin folders);
/// empty when it is not installed.
std::filesystem::path findTool(const std::string& name);

struct CommandResult
{
    bool started = false;  ///< false: the program could not be started at all
    bool timedOut = false; ///< killed after the time limit
    int exitCode = -1;     ///< exit status; 128 + signal when killed by one
    std::string output;    ///< stdout and stderr, interleaved

    bool ok() const { return started && !timedOut && exitCode == 0; }
    /// "prog arg...: exit 1: <output>" for failure messages.
    std::string describe() const;
    std::string commandLine;
};

/// Starts argv[0] (a path, or a name looked up with findTool) with the other
/// words as its arguments, no shell involved, stdin from /dev/null, and waits
/// for it. A program that is still running after timeout is killed.
CommandResult runCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(120));

enum class FsType
{
    Ext4,
    Vfat,
    Exfat,
    Ntfs,
    Btrfs, ///< copy-on-write; needs at least 128 MiB (mkfs.btrfs from btrfs-progs)
};

/// "ext4", "vfat", "exfat", "ntfs", "btrfs".
inline std::string fsName(FsType type)
{
    switch (type) {
    case FsType::Ext4:
        return "ext4";
    case FsType::Vfat:
        return "vfat";
    case FsType::Exfat:
        return "exfat";
    case FsType::Ntfs:
        return "ntfs";
    case FsType::Btrfs:
        return "btrfs";
    }
    return "?";
}
/// True when the running kernel has a driver for the type (/proc/filesystems).
bool kernelHasFileSystem(const std::string& name);

class LoopImage
{
  public:
    /// Makes an image of sizeBytes in a temporary folder, formats it and
    /// attaches a loop device. Check skipReason() and then error() before use.
    /// formatOptions go to the format program before the image
    /// ({"-b", "4096", "-O", "ea_inode"} for mkfs.ext4).
    LoopImage(FsType type, std::uint64_t sizeBytes, const std::vector<std::string>& formatOptions = {});
    ~LoopImage();
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    /// Why the environment cannot run this test; empty when it can.
    const std::string& skipReason() const { return m_skipReason; }
    /// What went wrong in the last operation (empty when nothing did).
    const std::string& error() const { return m_error; }

    FsType type() const { return m_type; }
    /// True when the file system is driven by a FUSE program rather than the kernel.
    bool usesFuse() const;
    /// The program or kernel driver that mounts it: "kernel ext4", "fusefat", ...
    std::string driverName() const;

    /// Mounts the loop device at mountPoint(); false with error() set.
    bool mount();
    /// Syncs, unmounts, waits until the driver has let go of the device and
    /// flushes the device, so the image file holds everything written.
    bool unmount();
    bool mounted() const { return m_mounted; }

    /// Runs the file system's checker read-only (e2fsck -fn, fsck.vfat -n,
    /// fsck.exfat -n, ntfsfix -n, btrfs check --readonly) on the unmounted image.
    CommandResult check();

    const std::filesystem::path& mountPoint() const { return m_mountPoint; }
    const std::filesystem::path& imagePath() const { return m_imagePath; }
    /// "/dev/loopN"; empty when none is attached.
    const std::filesystem::path& device() const { return m_device; }

    /// Every byte of the image; call while unmounted.
    std::vector<std::uint8_t> readImage() const;
    /// How often marker occurs in the raw image (overlapping hits counted once).
    std::size_t countInImage(std::string_view marker) const;
    /// The same for several markers, reading the image once.
    std::vector<std::size_t> countInImage(const std::vector<std::string>& markers) const;

  private:
    bool attach();
    bool detach();
    bool waitForDeviceRelease(std::chrono::milliseconds timeout, bool killHolders);

    FsType m_type;
    TempDir m_dir;
    std::filesystem::path m_imagePath;
    std::filesystem::path m_mountPoint;
    std::filesystem::path m_device;
    std::string m_skipReason;
    std::string m_error;
    bool m_mounted = false;
};

/// How often needle occurs in data (non-overlapping).
std::size_t countOccurrences(const std::vector<std::uint8_t>& data, std::string_view needle);
/// needle as UTF-16LE bytes (each char widened; names are ASCII).
std::string utf16le(std::string_view ascii);

/// Plants files and folders whose contents and names carry markers unique
/// to this planter (and so to one test run), and remembers them.
///
/// Content: the file's marker repeated with a running counter, so every
/// block of the file holds it; a file shorter than its marker holds none.
/// Names: a five-character token at the start of each name ("n" or "." for
/// dot-names, a run letter, three digits), short enough to sit whole in the
/// first UTF-16 slice of a FAT long-name entry; look for it in every form a
/// file system may store it (nameForms()).
class MarkerPlanter
{
  public:
    struct Item
    {
        std::filesystem::path path;
        bool isFolder = false;
        std::uint64_t size = 0;
        std::string contentMarker; ///< empty for folders and files too small to hold one
        std::string nameToken;
    };

    MarkerPlanter();

    /// A file of exactly size bytes named "<token>_<label>" in folder.
    std::filesystem::path plantFile(const std::filesystem::path& folder, const std::string& label, std::uint64_t size);
    /// A folder named "<token>_<label>" (".<token>_<label>" when dot) in parent.
    std::filesystem::path plantFolder(const std::filesystem::path& parent, const std::string& label, bool dot = false);

    const std::vector<Item>& items() const { return m_items; }
    /// The items at or below path.
    std::vector<Item> itemsUnder(const std::filesystem::path& path) const;
    /// Complete markers the content of a file of this size holds.
    static std::size_t markersInContent(std::uint64_t size);
    /// How many of written markers a scan must at least find once they are on
    /// disk: a marker that straddles two fragments of a file is not found
    /// whole, so a fragmented file shows slightly fewer than it holds.
    static std::size_t minimumFoundOnDisk(std::size_t written);

    /// The byte strings a name token may be stored as on a file system of
    /// type: as typed (ext4, btrfs), upper case too (FAT short names), and
    /// UTF-16LE (FAT long names, exFAT, NTFS). Only the forms the file system
    /// can hold are looked for: five plain bytes also turn up in a MiB of
    /// random overwrite now and then, ten bytes of UTF-16 do not.
    static std::vector<std::string> nameForms(const std::string& token, FsType type);

  private:
    std::string nextToken(bool dot);

    char m_runLetter;
    std::string m_runTag;
    int m_next = 0;
    std::vector<Item> m_items;
};

} // namespace testsupport
