// The Windows forms of what the desktop program asks the platform where
// Linux and Windows differ: the start with administrator rights (the shell's
// "runas" request), the settings folder (%APPDATA%) and the drives by letter.

#include "WinTestSupport.h"
#include "engine/PathText.h"
#include "support/platform/Platform.h"
#include "support/platform/win32/Win32Elevation.h"
#include "tests/support/TempDir.h"

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Names a program could be started with that its start-up code must get
// back unchanged: spaces, quotes, backslashes before a quote and at the end,
// an empty argument, and characters no code page holds together.
const std::vector<std::string> kAwkwardArguments{
    "--notify-started=C:\\Temp\\tarvolin-started-abc",
    "--",
    "C:\\My Files\\report 2026.txt",
    "say \"hi\"",
    "C:\\ends in backslash\\",
    "back\\\\slashes\\\"quote",
    "",
    "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xce\xb1\xce\xb2\xce\xb3", // été € αβγ
};

std::wstring wide(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end())).native();
}

TEST(WinElevation, TheRequestIsRunasWithEveryArgumentComingBackUnchanged)
{
    std::vector<std::string> argv{"C:/Program Files/Tarvolin/tarvolin.exe"}; // as Qt gives it
    argv.insert(argv.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());

    const platform::win32::ShellRequest request = platform::win32::elevationRequest(argv);

    EXPECT_EQ(request.verb, L"runas");
    EXPECT_EQ(request.file, L"C:\\Program Files\\Tarvolin\\tarvolin.exe");
    // As the started program's start-up code splits its command line.
    const std::wstring commandLine = L"program " + request.parameters;
    int count = 0;
    LPWSTR* parsed = CommandLineToArgvW(commandLine.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    std::vector<std::wstring> back(parsed + 1, parsed + count);
    LocalFree(parsed);
    ASSERT_EQ(back.size(), kAwkwardArguments.size()) << request.parameters.size();
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i], wide(kAwkwardArguments[i])) << i;
    }
}

// The whole way through the shell: Wine asks nobody, so the program starts
// and writes down the arguments it was given.
TEST(WinElevation, TheElevatedProgramStartsWithItsArguments)
{
    testsupport::TempDir dir;
    const fs::path out = dir / "args.txt";
    std::vector<std::string> argv{engine::pathText(wintest::programFolder() / "WinHelper.exe"), "args",
                                  engine::pathText(out)};
    argv.insert(argv.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());

    platform::SysError error = 0;
    const std::unique_ptr<platform::Process> process = platform::current().startElevated(argv, error);
    if (!process && error == ERROR_NO_ASSOCIATION) {
        GTEST_SKIP() << "this Wine has no runas verb for programs";
    }
    ASSERT_NE(process, nullptr) << platform::errorText(error);
    const platform::SysResult<int> status = process->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value, 0);

    std::string expected;
    for (const std::string& arg : kAwkwardArguments) {
        expected += arg + "\n";
    }
    EXPECT_EQ(testsupport::readFile(out), expected);
}

TEST(WinSettingsFolder, IsAppDataAndSettingsMayLieBesideAPortableProgram)
{
    testsupport::TempDir appData;
    wchar_t saved[32768] = {};
    const DWORD savedLength = GetEnvironmentVariableW(L"APPDATA", saved, 32768);
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", appData.path().c_str()));

    const platform::SysResult<platform::Path> folder = platform::current().userConfigFolder();

    SetEnvironmentVariableW(L"APPDATA", savedLength > 0 ? saved : nullptr);
    ASSERT_TRUE(folder.ok()) << platform::errorText(folder.error);
    EXPECT_EQ(folder.value, appData.path());
    EXPECT_TRUE(platform::current().settingsBesideWritableProgram());
    EXPECT_TRUE(platform::current().desktopAlwaysPresent());

    // An installed copy keeps its settings in %APPDATA%, a copy unpacked elsewhere beside itself.
    wchar_t programs[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programs)));
    const platform::Path programFiles(programs);
    for (const platform::Path& installed : {programFiles / L"Tarvolin", programFiles / L"Vendor" / L"Tarvolin"}) {
        EXPECT_TRUE(platform::current().isInstalledProgramFolder(installed)) << installed.string();
    }
    const std::wstring upper = L"C:\\PROGRAM FILES\\Tarvolin";
    EXPECT_EQ(platform::current().isInstalledProgramFolder(upper),
              _wcsicmp(programs, L"C:\\Program Files") == 0); // the case of a name does not matter
    for (const platform::Path& portable :
         {platform::Path(L"C:\\Tools\\Tarvolin"),
          programFiles.parent_path() / (programFiles.filename().wstring() + L" Old")}) {
        EXPECT_FALSE(platform::current().isInstalledProgramFolder(portable)) << portable.string();
    }
}

TEST(WinFixedDrives, AreNamedByTheirLetters)
{
    const auto drives = platform::current().fixedDrives();
    ASSERT_TRUE(drives.ok()) << platform::errorText(drives.error);
    ASSERT_FALSE(drives.value.empty()) << "Wine's drive C: is a fixed drive";
    for (const platform::Volume& drive : drives.value) {
        const std::wstring root = drive.mountPoint.native();
        ASSERT_EQ(drive.name.size(), 2u) << drive.name;
        EXPECT_EQ(static_cast<wchar_t>(drive.name[0]), root.at(0));
        EXPECT_EQ(drive.name[1], ':');
        EXPECT_EQ(root.substr(1), L":\\");
    }
}

} // namespace
