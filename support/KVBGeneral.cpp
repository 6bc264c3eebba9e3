/*
 * Implements the shared helpers as thin adapters: path queries and time conversions go through the
 * platform interfaces passed in, and they turn failures into empty paths, false or error codes.
 * Text helpers work on std::string byte by byte. The DOS date packing and unpacking are inverse
 * bit layouts, and SetFileTimesFromDosDate chains the unpacking into a file handle call. The
 * Windows version classing depends on the declared order of TOSVersionClass for comparisons.
 */
#include "KVBGeneral.h"

#include <algorithm>

namespace
{

std::string argumentText(const TSubstArg& arg)
{
    if (const auto* text = std::get_if<std::string>(&arg)) {
        return *text;
    }
    if (const auto* number = std::get_if<std::int64_t>(&arg)) {
        return std::to_string(*number);
    }
    // The variant holds only these three types, so the last get cannot throw.
    return std::string(1, std::get<char>(arg));
}

} // namespace

std::string replaceAll(const std::string& text, const std::string& needle, const std::string& replacement)
{
    if (needle.empty()) {
        // An empty needle would match at every position and never advance.
        return text;
    }
    std::string out;
    std::size_t from = 0;
    // Matches do not overlap: in "aaa" the needle "aa" matches once, so "X" as replacement gives
    // "Xa".
    for (std::size_t hit = text.find(needle); hit != std::string::npos; hit = text.find(needle, from)) {
        out.append(text, from, hit - from);
        out += replacement;
        from = hit + needle.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string SubstituteParams(const std::string& msg, const std::vector<TSubstArg>& args)
{
    // Highest number first: %10 must be gone before %1 is looked for, and a
    // placeholder that an argument brings in is filled when its number comes.
    std::string result = msg;
    // With ten arguments, %10 goes first. Otherwise %1 would turn "%10" into the first argument
    // followed by "0". With no arguments the loop does not run, because i starts at 0.
    for (std::size_t i = args.size(); i >= 1; --i) {
        // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on
        // a string literal added to a temporary string.
        std::string placeholder = "%";
        placeholder += std::to_string(i);
        result = replaceAll(result, placeholder, argumentText(args[i - 1]));
    }
    return result;
}

std::filesystem::path GetShortPath(platform::Files& files, const std::filesystem::path& path)
{
    const platform::SysResult<platform::Path> shortened = files.shortPath(path);
    // Any failure yields the empty path. The error code is not passed on.
    return shortened.ok() ? shortened.value : std::filesystem::path();
}

std::filesystem::path GetLongPath(platform::Files& files, const std::filesystem::path& path)
{
    const platform::SysResult<platform::Path> resolved = files.resolvedPath(path);
    return resolved.ok() ? resolved.value : std::filesystem::path();
}

std::filesystem::path GetLongComponent(platform::Files& files, const std::filesystem::path& path)
{
    // A path such as "/tmp/" has no filename and gives an empty result without a lookup.
    if (path.empty() || !path.has_filename()) {
        return {};
    }
    return GetLongPath(files, path).filename();
}

TDosDateTime FileTimeToDosDate(platform::SystemInfo& system, platform::FileTime time)
{
    platform::LocalDateTime local = system.fileTimeToLocal(time);
    // A DOS date holds the years 1980 to 2107; anything outside is clamped.
    if (local.year < 1980) {
        return kDosEpoch;
    }
    if (local.year > 2107) {
        // The year field has 7 bits (0..127), so 2107 is the last year it can hold. Seconds are
        // stored halved, which makes 58 the last even second.
        local = {2107, 12, 31, 23, 59, 58, 0};
    }
    const auto field = [](int value) { return static_cast<std::uint32_t>(value); };
    // For example, 2024-03-15 10:30:45 packs as (44<<25)|(3<<21)|(15<<16)|(10<<11)|(30<<5)|22. The
    // odd second is lost.
    return (field(local.year - 1980) << 25) | (field(local.month) << 21) | (field(local.day) << 16) |
           (field(local.hour) << 11) | (field(local.minute) << 5) | field(local.second / 2);
}

platform::SysResult<platform::FileTime> DosDateToFileTime(platform::SystemInfo& system, TDosDateTime dosDateTime)
{
    platform::LocalDateTime local;
    // The 7-bit year field always gives 1980..2107, so it needs no check. Unpacking kDosEpoch
    // gives year 1980, month 1, day 1.
    local.year = static_cast<int>(dosDateTime >> 25) + 1980;
    local.month = static_cast<int>((dosDateTime >> 21) & 0xFu);
    local.day = static_cast<int>((dosDateTime >> 16) & 0x1Fu);
    local.hour = static_cast<int>((dosDateTime >> 11) & 0x1Fu);
    local.minute = static_cast<int>((dosDateTime >> 5) & 0x3Fu);
    local.second = static_cast<int>(dosDateTime & 0x1Fu) * 2;
    local.millisecond = 0;
    // Hour (5 bits, up to 31), minute (6 bits, up to 63) and second (5 bits doubled, up to 62) can
    // all exceed their ranges, as can month. Day is checked here only for zero.
    if (local.month < 1 || local.month > 12 || local.day < 1 || local.hour > 23 || local.minute > 59 ||
        local.second > 59) {
        return {{}, platform::errInvalid()};
    }
    return system.localToFileTime(local);
}

platform::SysError SetFileTimesFromDosDate(platform::SystemInfo& system, platform::FileHandle& file,
                                           TDosDateTime dosDateTime)
{
    const platform::SysResult<platform::FileTime> time = DosDateToFileTime(system, dosDateTime);
    if (!time.ok()) {
        // The file is not touched when the date is invalid.
        return time.error;
    }
    // Both times passed to setTimes get the same value.
    return file.setTimes(time.value, time.value);
}

int CountChar(char c, const std::string& s)
{
    return static_cast<int>(std::count(s.begin(), s.end(), c));
}

TOSVersionClass OSVersionClass(const platform::OsVersion& version)
{
    using V = TOSVersionClass;
    if (!version.ntPlatform) {
        // For the non-NT line, minor 0 means 95 and 10 means 98. Any other minor counts as Me.
        return version.minor == 0 ? V::ovWindows95 : version.minor == 10 ? V::ovWindows98 : V::ovWindowsMe;
    }
    if (version.major < 5) {
        return V::ovWindowsNT4;
    }
    if (version.major == 5) {
        return version.minor == 1 ? V::ovWindowsXP : version.minor == 2 ? V::ovWindowsServer2003 : V::ovWindows2000;
    }
    if (version.major == 6) {
        if (version.minor == 0) {
            return version.workstation ? V::ovWindowsVista : V::ovWindowsServer2008;
        }
        if (version.minor == 1) {
            return version.workstation ? V::ovWindows7 : V::ovWindowsServer2008R2;
        }
        return V::ovWindowsVista; // 6.2 and 6.3 as they report themselves without a manifest
    }
    // Majors above 6 map to the last, newest class.
    return V::ovWindows7;
}

TOSVersionClass GetOSVersion(platform::SystemInfo& system)
{
    return OSVersionClass(system.osVersion());
}

bool IsVistaOrLater(platform::SystemInfo& system)
{
    // This relies on enum order, so Server 2008, 2008 R2 and 7 also count as Vista or later.
    return GetOSVersion(system) >= TOSVersionClass::ovWindowsVista;
}

bool GetPartitionInfo(platform::Volumes& volumes, const std::filesystem::path& devicePath, PARTITION_INFORMATION& info)
{
    const platform::SysResult<platform::PartitionInfo> result = volumes.partitionInfo(devicePath);
    if (!result.ok()) {
        return false;
    }
    // Filled in a local copy so info stays unchanged on failure. PartitionNumber, PartitionType
    // and the other flags keep their defaults.
    PARTITION_INFORMATION filled;
    filled.StartingOffset = result.value.startingOffset;
    filled.PartitionLength = result.value.partitionLength;
    // Offsets are counted in 512-byte sectors: an offset of 1048576 gives 2048.
    filled.HiddenSectors = static_cast<std::uint32_t>(result.value.startingOffset / 512);
    filled.RecognizedPartition = true;
    info = filled;
    return true;
}
