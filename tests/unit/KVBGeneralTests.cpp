// Path, time and text routines.

#include "support/ForwardingPlatform.h"
#include "support/TempDir.h"

#include "KVBGeneral.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

// The arguments "<1>" to "<count>", so the output shows which placeholder got which argument.
std::vector<TSubstArg> numbers(int count)
{
    std::vector<TSubstArg> args;
    for (int i = 1; i <= count; ++i) {
        args.emplace_back(std::string("<") + std::to_string(i) + ">");
    }
    return args;
}

// Packs a DOS date-time: years since 1980 in bits 25 to 31, month 21 to 24, day 16 to 20, hour 11
// to 15, minute 5 to 10, halved seconds 0 to 4. For example dos(1980,1,1,0,0,0) is
// (1<<21)|(1<<16). An odd second loses its last bit, so the cases use even seconds.
constexpr TDosDateTime dos(int year, int month, int day, int hour, int minute, int second)
{
    return (static_cast<TDosDateTime>(year - 1980) << 25) | (static_cast<TDosDateTime>(month) << 21) |
           (static_cast<TDosDateTime>(day) << 16) | (static_cast<TDosDateTime>(hour) << 11) |
           (static_cast<TDosDateTime>(minute) << 5) | static_cast<TDosDateTime>(second / 2);
}

} // namespace

/// The system the program under test runs on (a test may have replaced it).
static platform::Platform& os()
{
    // Returns platform::current(), so a ScopedPlatform set up inside a test is what the routines
    // see.
    return platform::current();
}

// "%11" must be filled before "%1", or "%11" would become "<1>1". A "%1" brought in by "%2" is
// filled later in the same pass, but a "%1" brought in by "%1" itself is not filled again.
TEST(SubstituteParams, FillsPlaceholdersHighestFirst)
{
    struct Case
    {
        std::string msg;
        std::vector<TSubstArg> args;
        std::string expected;
    };
    const Case cases[] = {
        {"%1 hours, %2 minutes", {std::int64_t{2}, std::int64_t{5}}, "2 hours, 5 minutes"},
        {"%1 hours, %2 minutes", {std::int64_t{2}}, "2 hours, %2 minutes"},
        {"%11|%1|%10", numbers(11), "<11>|<1>|<10>"},
        {"%2", {std::string("one"), std::string("%1")}, "one"}, // brought-in placeholder is filled
        {"%1%1 %%1", {std::string("x")}, "xx %x"},              // every occurrence, %% is nothing special
        {"Tarvolin (%1 pass %2/%3) %4",
         {std::string("Gutmann"), std::int64_t{3}, std::int64_t{35}, std::string("f")},
         "Tarvolin (Gutmann pass 3/35) f"},
        {"drive %1:", {'E'}, "drive E:"},
        {"%1", {std::int64_t{-42}}, "-42"},
        {"no placeholders", numbers(3), "no placeholders"},
        {"%1 stays", {}, "%1 stays"},
        {"%1", {std::string("%1")}, "%1"}, // replaced once, not in a loop
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SubstituteParams(c.msg, c.args), c.expected) << c.msg;
    }
}

TEST(CountChar, CountsBytes)
{
    EXPECT_EQ(CountChar('\\', "\\\\server\\share"), 3);
    EXPECT_EQ(CountChar('/', "/a/b/c"), 3);
    EXPECT_EQ(CountChar('x', ""), 0);
    EXPECT_EQ(CountChar('A', "aAa"), 1);
}

// GetOSVersion reports ovWindows7 on this platform, and IsVistaOrLater agrees.
TEST(OSVersion, LinuxCountsAsTheNewest)
{
    EXPECT_EQ(GetOSVersion(os()), TOSVersionClass::ovWindows7);
    EXPECT_TRUE(IsVistaOrLater(os()));
}

TEST(Paths, ShortAndLongPathsOfExistingItems)
{
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    const fs::path file = writeFile(base / "real" / "File Name.txt", "x");
    std::error_code noLinks;
    fs::create_directory_symlink(base / "real", base / "via", noLinks);
    if (noLinks) {
        GTEST_SKIP() << "no symbolic links here (Windows' 8.3 paths are tested in tests/win)";
    }
    fs::create_symlink(base / "gone", base / "dangling");

    // The link "via" in a folder part is resolved to "real". A dangling link as the last part is
    // returned as it stands.
    EXPECT_EQ(GetShortPath(os(), base / "via" / "File Name.txt"), file);
    EXPECT_EQ(GetLongPath(os(), base / "via" / "File Name.txt"), file);
    EXPECT_EQ(GetShortPath(os(), base / "dangling"), base / "dangling"); // the link itself, not resolved
    EXPECT_EQ(GetShortPath(os(), "/"), fs::path("/"));
    EXPECT_EQ(GetLongComponent(os(), file), fs::path("File Name.txt"));
    // A trailing separator leaves no last component, so the result is empty, as it is for the
    // root.
    EXPECT_EQ(GetLongComponent(os(), base / "real" / ""), fs::path());
    EXPECT_EQ(GetLongComponent(os(), "/"), fs::path());

    // A missing item, a missing parent or an empty path gives an empty path from all three
    // routines.
    for (const fs::path& missing : {base / "missing", base / "missing" / "x", fs::path()}) {
        EXPECT_EQ(GetShortPath(os(), missing), fs::path()) << missing;
        EXPECT_EQ(GetLongPath(os(), missing), fs::path()) << missing;
        EXPECT_EQ(GetLongComponent(os(), missing), fs::path()) << missing;
    }
    fs::remove(file);
    EXPECT_EQ(GetLongPath(os(), file), fs::path()); // deleted meanwhile
}

// 2107-12-31 23:59:58 is the latest value the seven-bit year field holds (1980+127). Together with
// kDosEpoch it checks both ends.
TEST(DosDate, RoundTripsThroughFileTimes)
{
    const TDosDateTime cases[] = {kDosEpoch, dos(1999, 12, 31, 23, 59, 58), dos(2024, 2, 29, 12, 0, 2),
                                  dos(2107, 12, 31, 23, 59, 58)};
    for (TDosDateTime d : cases) {
        const auto t = DosDateToFileTime(os(), d);
        ASSERT_TRUE(t.ok()) << std::hex << d;
        EXPECT_EQ(FileTimeToDosDate(os(), t.value), d) << std::hex << d;
    }
    EXPECT_EQ(kDosEpoch, dos(1980, 1, 1, 0, 0, 0));

    // 0 has month and day zero. The others are 29 February in a non-leap year, month 13, hour 24
    // and minute 60.
    const TDosDateTime invalid[] = {0u, dos(2001, 2, 29, 0, 0, 0), dos(2000, 13, 1, 0, 0, 0), dos(2000, 1, 1, 24, 0, 0),
                                    dos(2000, 1, 1, 0, 60, 0)};
    for (TDosDateTime d : invalid) {
        EXPECT_FALSE(DosDateToFileTime(os(), d).ok()) << std::hex << d;
    }
    // Outside what a DOS date holds: clamped to its ends.
    EXPECT_EQ(FileTimeToDosDate(os(), platform::FileTime{0}), kDosEpoch);
}

// The DOS date goes through the open handle. Writing "x" first gives a real file whose time
// differs from the target.
TEST(DosDate, SetFileTimesFromDosDateSetsAccessAndModification)
{
    TempDir dir;
    const fs::path file = writeFile(dir / "f", "x");
    platform::SysError error = 0;
    auto handle = platform::native().openForOverwrite(file, platform::OpenMode::Existing, error);
    ASSERT_NE(handle, nullptr) << platform::errorText(error);

    const TDosDateTime when = dos(1995, 6, 15, 10, 20, 30);
    ASSERT_EQ(SetFileTimesFromDosDate(os(), *handle, when), 0);
    EXPECT_EQ(FileTimeToDosDate(os(), handle->lastWriteTime().value), when);
    // The stored nanoseconds must equal the conversion exactly, not just round to the same DOS
    // value.
    EXPECT_EQ(handle->lastWriteTime().value.nsSinceEpoch, DosDateToFileTime(os(), when).value.nsSinceEpoch);

    // An invalid date is an error and leaves the times as they were.
    EXPECT_NE(SetFileTimesFromDosDate(os(), *handle, dos(2000, 2, 30, 0, 0, 0)), 0);
    EXPECT_EQ(FileTimeToDosDate(os(), handle->lastWriteTime().value), when);

    // A failure of the platform's call comes back as its code.
    struct FailingHandle : testsupport::FaultyFileHandle
    {
        using FaultyFileHandle::FaultyFileHandle;
        // Only setTimes fails here. The rest forwards to the real handle, with a WriteFault that
        // no part of this test reaches.
        platform::SysError setTimes(platform::FileTime, platform::FileTime) override
        {
            return platform::errAccessDenied();
        }
    } failing(std::move(handle), 0, testsupport::WriteFault::Error);
    EXPECT_EQ(SetFileTimesFromDosDate(os(), failing, when), platform::errAccessDenied());
}

// Setting PartitionLength to 77 first shows that a failed call for a regular file or a missing
// path leaves the record unchanged.
TEST(PartitionInfo, FailsAndLeavesTheRecordForWhatIsNoDevice)
{
    TempDir dir;
    const fs::path file = writeFile(dir / "f", "x");
    PARTITION_INFORMATION info;
    info.PartitionLength = 77;
    EXPECT_FALSE(GetPartitionInfo(os(), file, info));
    EXPECT_FALSE(GetPartitionInfo(os(), dir / "missing", info));
    EXPECT_EQ(info.PartitionLength, 77);

    struct Device : testsupport::ForwardingPlatform
    {
        platform::SysResult<platform::PartitionInfo> partitionInfo(const platform::Path&) override
        {
            // A fake partition that starts at 1 MiB and is 1 GiB long; GetPartitionInfo must copy
            // both fields into the record.
            return {{1048576, 1 << 30}, 0};
        }
    } device;
    testsupport::ScopedPlatform use(device);
    ASSERT_TRUE(GetPartitionInfo(os(), "/dev/fake1", info));
    EXPECT_EQ(info.StartingOffset, 1048576);
    EXPECT_EQ(info.PartitionLength, 1 << 30);
}
