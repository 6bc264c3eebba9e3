#pragma once
// Path, time, text and system routines shared by the engine and the dialogs.
// None of them throws; failures give an empty result, false or an error code.

#include "platform/Platform.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

/// One argument of SubstituteParams: text, integer or character.
using TSubstArg = std::variant<std::string, std::int64_t, char>;

/// Every occurrence of needle replaced at once, left to right: text brought in
/// by a replacement is not searched again.
std::string replaceAll(const std::string& text, const std::string& needle, const std::string& replacement);

/// Replaces %1..%n by the arguments, highest number first, so %10 is replaced
/// before %1. Placeholders without an argument stay; "%%" means nothing special.
std::string SubstituteParams(const std::string& msg, const std::vector<TSubstArg>& args);

/// The 8.3 form of an existing item's path (Windows, where the volume keeps
/// short names); elsewhere the absolute path with its folders resolved and its
/// last component kept (a link is not resolved). Empty when it does not exist.
std::filesystem::path GetShortPath(platform::Files& files, const std::filesystem::path& path);
/// The long form of an existing item's path: on Linux the same as GetShortPath.
/// (absolute, folders resolved, last component kept; empty when absent).
std::filesystem::path GetLongPath(platform::Files& files, const std::filesystem::path& path);
/// The name of the path's last component as the file system holds it; empty
/// when the item does not exist or the path ends in a separator.
std::filesystem::path GetLongComponent(platform::Files& files, const std::filesystem::path& path);

/// A DOS date-time: date in the high 16 bits, time in the low 16 bits, local.
using TDosDateTime = std::uint32_t;
/// 1 January 1980, 00:00:00.
constexpr TDosDateTime kDosEpoch = 0x00210000u;
/// Sets the access and modification times (creation time where the platform
/// has one) of an open file; 0 on success, else the system error code.
platform::SysError SetFileTimesFromDosDate(platform::SystemInfo& system, platform::FileHandle& file,
                                           TDosDateTime dosDateTime);
/// Local DOS date-time of a file time (two-second precision).
TDosDateTime FileTimeToDosDate(platform::SystemInfo& system, platform::FileTime time);
/// File time of a local DOS date-time; error when it is not a valid date.
platform::SysResult<platform::FileTime> DosDateToFileTime(platform::SystemInfo& system, TDosDateTime dosDateTime);

/// How many bytes of s equal c.
int CountChar(char c, const std::string& s);

/// Windows version classes in their order; Linux counts as the newest.
enum class TOSVersionClass
{
    ovWindows95,
    ovWindows98,
    ovWindowsMe,
    ovWindowsNT4,
    ovWindows2000,
    ovWindowsXP,
    ovWindowsServer2003,
    ovWindowsVista,
    ovWindowsServer2008,
    ovWindowsServer2008R2,
    ovWindows7,
};
/// The class of a system version: the platform first, then the major and
/// minor version, then the product type.
TOSVersionClass OSVersionClass(const platform::OsVersion& version);
TOSVersionClass GetOSVersion(platform::SystemInfo& system);
bool IsVistaOrLater(platform::SystemInfo& system);

/// The partition record of a device (only the fields Linux can fill).
struct PARTITION_INFORMATION
{
    std::int64_t StartingOffset = 0;
    std::int64_t PartitionLength = 0;
    std::uint32_t HiddenSectors = 0;
    std::uint32_t PartitionNumber = 0;
    std::uint8_t PartitionType = 0;
    bool BootIndicator = false;
    bool RecognizedPartition = false;
    bool RewritePartition = false;
};
/// Fills info for a block device; false (info unchanged) when it cannot.
bool GetPartitionInfo(platform::Volumes& volumes, const std::filesystem::path& devicePath, PARTITION_INFORMATION& info);
