// A drive of its own (T:, a 4 MiB tmpfs that make test-win lends the Wine
// prefix as root): its free space filled and given back, the slack of its
// files overwritten, by the engine and by tarvolin-cli.exe with drive letters.

#include "WinTestSupport.h"
#include "engine/Shredder.h"
#include "tests/support/ForwardingPlatform.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace
{

/// Counts the bytes written to files the engine creates.
struct CountingPlatform : testsupport::ForwardingPlatform
{
    struct Handle : testsupport::FaultyFileHandle
    {
        Handle(std::unique_ptr<platform::FileHandle> inner, std::uint64_t& total)
            : FaultyFileHandle(std::move(inner), ~std::uint64_t{0}, testsupport::WriteFault::Error), m_total(total)
        {
        }
        platform::SysResult<std::size_t> write(const void* data, std::size_t length) override
        {
            const auto result = FaultyFileHandle::write(data, length);
            m_total += result.value;
            return result;
        }
        std::uint64_t& m_total;
    };
    std::uint64_t created = 0;
    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        auto inner = ForwardingPlatform::openForOverwrite(path, mode, error);
        if (!inner || mode != platform::OpenMode::CreateAlways) {
            return inner;
        }
        return std::make_unique<Handle>(std::move(inner), created);
    }
};

std::uint64_t freeOn(const wchar_t* root)
{
    ULARGE_INTEGER available{}, total{}, totalFree{};
    GetDiskFreeSpaceExW(root, &available, &total, &totalFree);
    return available.QuadPart;
}

struct SmallDrive : ::testing::Test
{
    void SetUp() override
    {
        if ((GetLogicalDrives() & (1u << ('T' - 'A'))) == 0) {
            GTEST_SKIP() << "no drive T: (make test-win lends one as root)";
        }
        ASSERT_EQ(GetDriveTypeW(L"T:\\"), static_cast<UINT>(DRIVE_FIXED));
        ASSERT_LT(freeOn(L"T:\\"), 16u << 20) << "T: is not the small drive";
    }
    void TearDown() override
    {
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(L"T:\\"), ec), end; !ec && it != end; it.increment(ec)) {
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove_all(it->path(), ec);
        }
    }
};

} // namespace

TEST_F(SmallDrive, FreeSpaceIsFilledAndGivenBack)
{
    const fs::path keep = writeFile(L"T:\\keep.txt", "keep");
    const std::uint64_t before = freeOn(L"T:\\");
    CountingPlatform counter;
    {
        testsupport::ScopedPlatform use(counter);
        TShredder shredder{testsupport::system()};
        EXPECT_EQ(shredder.OverwriteDriveFreeSpace(L"T:\\", true), srSuccess) << shredder.LastError();
    }
    // Every free byte but what the file system keeps for the files' records.
    EXPECT_GE(counter.created, before - before / 8);
    EXPECT_EQ(freeOn(L"T:\\"), before);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(fs::path(L"T:\\"))) {
        left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<fs::path>{"keep.txt"});
    EXPECT_EQ(readFile(keep), "keep");
}

TEST_F(SmallDrive, TheCliTakesDriveLetters)
{
    const fs::path file = writeFile(L"T:\\letter.txt", std::string(1000, 'l'));
    const auto wipe = wintest::runCli({L"wipe-free", L"--quiet", L"T:"});
    EXPECT_EQ(wipe.status, 0) << wipe.output;
    const auto slack = wintest::runCli({L"slack", L"--quiet", L"--drive", L"T:"});
    EXPECT_EQ(slack.status, 0) << slack.output;
    EXPECT_EQ(readFile(file), std::string(1000, 'l'));
    const auto drives = wintest::runCli({L"drives"});
    EXPECT_NE(drives.output.find("T:\\"), std::string::npos) << drives.output;
}
