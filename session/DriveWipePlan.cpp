#include "session/DriveWipePlan.h"

#include "engine/PathText.h"
#include "support/platform/Platform.h"

namespace session
{

namespace
{
constexpr std::uint64_t kMiB = 1048576;
}

MetadataFamily metadataFamilyOf(const std::string& fileSystemType)
{
    return fileSystemType == "vfat" || fileSystemType == "exfat" ? MetadataFamily::Fat : MetadataFamily::Other;
}

bool DriveWipePlan::wipesMetadataOf(platform::Volumes& volumes, const std::filesystem::path& drive) const
{
    const platform::SysResult<std::string> type = volumes.fileSystemType(drive);
    const MetadataFamily family = type.ok() ? metadataFamilyOf(type.value) : MetadataFamily::Other;
    return family == MetadataFamily::Fat ? wipeFatFreeSpace : wipeMftFreeSpace;
}

std::vector<DriveRow> listFixedDrives(platform::Volumes& volumes)
{
    std::vector<DriveRow> rows;
    const auto drives = volumes.fixedDrives();
    if (!drives.ok()) {
        return rows;
    }
    for (const platform::Volume& volume : drives.value) {
        if (volume.totalBytes == 0) {
            continue; // its space could not be read
        }
        const std::uint64_t used = volume.freeBytes > 0 ? volume.totalBytes - volume.totalFreeBytes : 0;
        const std::string name = volume.name.empty() ? engine::pathText(volume.mountPoint) : volume.name;
        rows.push_back({volume.mountPoint, name, volume.totalFreeBytes / kMiB, used / kMiB, volume.totalBytes / kMiB});
    }
    return rows;
}

} // namespace session
