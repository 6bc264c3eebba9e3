// tarvolin-cli.exe run as a user would under Wine: its help, the fixed
// drives, shredding files and folders, and bad input (a file held open, a
// drive letter or device that does not exist), with the Linux tool's exit
// statuses.

#include "WinTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;
using wintest::runCli;

TEST(WinCli, HelpListsEverySubcommand)
{
    const auto run = runCli({L"--help"});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* word : {"shred", "drives", "wipe-free", "slack", "device", "methods", "regkey"}) {
        EXPECT_NE(run.output.find(word), std::string::npos) << word;
    }
}

TEST(WinCli, DrivesListsTheFixedDrivesByLetter)
{
    const auto run = runCli({L"drives"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("C:\\"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\\\\.\\C:"), std::string::npos) << run.output;
}

TEST(WinCli, ShredsFilesAndFoldersWithTheirHiddenParts)
{
    testsupport::TempDir dir;
    const fs::path file = writeFile(dir / "Secret plan.txt", "plan");
    const fs::path folder = dir / "Old mail";
    writeFile(folder / "Hidden box" / "letter.eml", "letter");
    SetFileAttributesW((folder / "Hidden box").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);

    const auto run = runCli({L"shred", L"--quiet", file.native(), folder.native()});

    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// --report: the Windows forms of the host, the user and the system, and the
// item with its result, in the same document as on Linux.
TEST(WinCli, TheReportNamesTheHostTheUserAndEachItem)
{
    testsupport::TempDir dir;
    const fs::path file = writeFile(dir / "Secret plan.txt", "plan");
    const fs::path report = dir / "run.json";

    const auto run = runCli({L"shred", L"--quiet", L"--report", report.native(), file.native()});

    EXPECT_EQ(run.status, 0) << run.output;
    const nlohmann::json document = nlohmann::json::parse(readFile(report));
    EXPECT_EQ(document.at("format_version"), 1);
    EXPECT_TRUE(document.at("host").at("name").is_string()) << document.dump(2);
    EXPECT_TRUE(document.at("user").is_string()) << document.dump(2);
    EXPECT_EQ(document.at("host").at("system").get<std::string>().rfind("Windows ", 0), 0u) << document.dump(2);
    ASSERT_EQ(document.at("items").size(), 1u) << document.dump(2);
    const std::u8string path = file.u8string();
    EXPECT_EQ(document.at("items")[0].at("path"), std::string(path.begin(), path.end()));
    EXPECT_EQ(document.at("items")[0].at("result"), "destroyed");
    EXPECT_FALSE(fs::exists(file));
}

TEST(WinCli, BadInputGivesItsStatusAndChangesNothing)
{
    testsupport::TempDir dir;
    const fs::path held = writeFile(dir / "held.txt", "held");
    const fs::path other = writeFile(dir / "other.txt", "other");
    const fs::path missing = wintest::missingDrive();
    ASSERT_FALSE(missing.empty());
    {
        wintest::HeldOpenElsewhere holder(held);
        ASSERT_TRUE(holder.holding());
        // Every item is tried; the one held open fails, the other goes.
        const auto run = runCli({L"shred", L"--quiet", held.native(), other.native()});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("held.txt"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(other));
    }
    EXPECT_EQ(readFile(held), "held");

    const auto noDrive = runCli({L"wipe-free", L"--quiet", missing.native()});
    EXPECT_EQ(noDrive.status, 1) << noDrive.output;
    const auto noSlackDrive = runCli({L"slack", L"--quiet", L"--drive", missing.native()});
    EXPECT_EQ(noSlackDrive.status, 1) << noSlackDrive.output;
    const auto noDevice = runCli({L"device", L"--yes", L"--quiet", L"\\\\.\\" + missing.native()});
    EXPECT_NE(noDevice.status, 0) << noDevice.output;
    const auto noFile = runCli({L"shred", L"--quiet", (dir / "absent.txt").native()});
    EXPECT_EQ(noFile.status, 1) << noFile.output;
    const auto wrong = runCli({L"shred", L"--method", L"nonsense", held.native()});
    EXPECT_EQ(wrong.status, 2) << wrong.output;
    EXPECT_EQ(readFile(held), "held");
}

TEST(WinCli, NamesOutsideTheCodePageArriveWhole)
{
    // Greek and Han letters: no single-byte code page holds both.
    testsupport::TempDir dir;
    const fs::path file = writeFile(dir / L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u6f22\u5b57.txt", "x");
    const fs::path folder = dir / L"\u0444\u0430\u0439\u043b\u044b";
    writeFile(folder / L"\u6587\u66f8.doc", "y");

    const auto run = runCli({L"shred", L"--quiet", file.native(), folder.native()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder));

    // A missing one is named in UTF-8 in the message.
    const auto missing = runCli({L"shred", L"--quiet", (dir / L"\u6f22.txt").native()});
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("\xe6\xbc\xa2.txt"), std::string::npos) << missing.output;
}

TEST(WinCli, RegKeyDestroysAKeyTreeAndFailsOnWhatItCannotDestroy)
{
    const std::wstring base = L"Software\\TarvolinCliTest" + std::to_wstring(GetCurrentProcessId());
    HKEY inner = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (base + L"\\Inner").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &inner, nullptr),
              ERROR_SUCCESS);
    const wchar_t secret[] = L"secret";
    RegSetValueExW(inner, L"Password", 0, REG_SZ, reinterpret_cast<const BYTE*>(secret), sizeof(secret));
    RegCloseKey(inner);
    const std::wstring name = L"HKCU\\" + base;

    const auto run = runCli({L"regkey", name});
    EXPECT_EQ(run.status, 0) << run.output;
    HKEY gone = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, KEY_READ, &gone), ERROR_SUCCESS);

    // Not there any more, a root alone, no known root: each fails and says why.
    for (const std::wstring& bad : {name, std::wstring(L"HKCU\\"), std::wstring(L"HKXY\\Software")}) {
        const auto again = runCli({L"regkey", bad});
        EXPECT_EQ(again.status, 1) << again.output;
        EXPECT_NE(again.output.find("tarvolin-cli"), std::string::npos) << again.output;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str()); // only if a check above failed
}

// The Windows build has no cairo: --certificate is refused as a usage error
// that says why, before anything is touched.
TEST(WinCli, ACertificateIsRefusedWhereTheBuildCannotMakeOne)
{
    testsupport::TempDir dir;
    const fs::path kept = writeFile(dir / "kept.txt", "must survive");
    const auto run = runCli({L"shred", L"--quiet", L"--certificate", (dir / "run.pdf").native(), kept.native()});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("cannot make certificates"), std::string::npos) << run.output;
    EXPECT_EQ(readFile(kept), "must survive");
    EXPECT_FALSE(fs::exists(dir / "run.pdf"));
}
