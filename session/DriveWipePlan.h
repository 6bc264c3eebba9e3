#pragma once
// DriveWipePlan: which drives to wipe the free space of, with which method,
// and whether what each file system keeps of deleted files beside its free
// space is overwritten too. The drives come from listFixedDrives.

#include "engine/Shredder.h"
#include "support/platform/Platform.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace session
{

/// Which of the two metadata choices a file system follows.
enum class MetadataFamily
{
    Fat,   ///< vfat, exfat: the folder entries of deleted files ("Wipe FAT Free Space")
    Other, ///< NTFS's free file records, ext4's journal and the like ("Wipe MFT Free Space")
};
/// The family of a file system type as Platform::fileSystemType names it;
/// an unknown type (empty) is Other.
MetadataFamily metadataFamilyOf(const std::string& fileSystemType);

struct DriveWipePlan
{
    /// Mount points, in the order they are wiped.
    std::vector<std::filesystem::path> drives;
    TShredMethod method = smPseudorandom;
    /// Overwrite the metadata of deleted files on file systems of the Other
    /// family / of the Fat family.
    bool wipeMftFreeSpace = true;
    bool wipeFatFreeSpace = true;
    /// No progress dialog.
    bool silent = false;

    /// Whether the metadata of the file system at drive is overwritten (its
    /// type read through the platform; unreadable counts as Other).
    bool wipesMetadataOf(platform::Volumes& volumes, const std::filesystem::path& drive) const;
};

/// A fixed drive as the Drive Wipe list shows it, sizes in MiB.
struct DriveRow
{
    std::filesystem::path mountPoint;
    std::string name; ///< as the person knows the drive (platform::Volume::name, else the mount point), UTF-8
    std::uint64_t freeMiB = 0;
    std::uint64_t usedMiB = 0;
    std::uint64_t totalMiB = 0;
};
/// The fixed drives whose space could be read, in the platform's order; empty
/// when they cannot be listed.
std::vector<DriveRow> listFixedDrives(platform::Volumes& volumes);

} // namespace session
