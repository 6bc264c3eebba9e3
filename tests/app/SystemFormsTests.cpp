// The desktop program where Linux and Windows differ, as the platform answers
// for it: the start with administrator rights (pkexec or the "runas"
// request), the names of the fixed drives (a mount point or a letter), and
// where settings.ini lies (beside a portable program or in the person's
// config folder). Each answer is given through the platform seam, so both
// forms are tested on either system.

#include "gui/GuiTestEnvironment.h"

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/portableini.h"
#include "engine/PathText.h"
#include "tests/support/ForwardingPlatform.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QTreeWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

// A system whose elevated start, drives and folders the test sets.
struct System : testsupport::ForwardingPlatform
{
    // Each startElevated call appends its argv here, so a test can count the requests and check
    // their arguments.
    std::vector<std::vector<std::string>> elevatedStarts;
    // Handed back through the error out-parameter; 0 reads as success.
    platform::SysError elevationError = 0;
    std::vector<platform::Volume> drives;
    bool portablePrograms = false;
    bool installedPrograms = false;
    Storage storage = Storage::Unknown;
    fs::path configFolder;
    std::vector<fs::path> unwritableFolders;

    // No process is ever returned, so the form learns the outcome only from error.
    std::unique_ptr<platform::Process> startElevated(const std::vector<std::string>& argv,
                                                     platform::SysError& error) override
    {
        elevatedStarts.push_back(argv);
        error = elevationError;
        return nullptr;
    }
    platform::SysResult<std::vector<platform::Volume>> fixedDrives() override { return {drives, 0}; }
    // These three answers feed TxIniFile::SettingsFileName in the settings-file test.
    bool settingsBesideWritableProgram() override { return portablePrograms; }
    bool isInstalledProgramFolder(const platform::Path&) override { return installedPrograms; }
    Storage storageOf(const platform::Path&) override { return storage; }
    platform::SysResult<platform::Path> userConfigFolder() override { return {configFolder, 0}; }
    // Refuses any file whose parent folder is listed as unwritable, comparing parent paths
    // exactly; every other path reaches the real file system.
    platform::SysError createNewFile(const platform::Path& path) override
    {
        for (const fs::path& folder : unwritableFolders) {
            if (path.parent_path() == folder) {
                return platform::errAccessDenied();
            }
        }
        return ForwardingPlatform::createNewFile(path);
    }
};

using Storage = platform::Volumes::Storage;

class SystemForms : public ::testing::Test
{
  protected:
    // Each form gets settings.ini in dir. MessageDlg records every text and answers Yes whenever
    // Yes is among the buttons, otherwise Ok.
    void makeForm()
    {
        form = std::make_unique<TForm1>(system, nullptr, dir / "settings.ini");
        form->MessageDlg = [this](const std::string& text, TMsgDlgType, TMsgDlgButtons buttons) {
            messages.push_back(text);
            return (buttons & mbYes) != 0 ? static_cast<int>(mrYes) : static_cast<int>(mrOk);
        };
        form->show();
    }

    TempDir dir;
    System system;
    std::unique_ptr<TForm1> form;
    std::vector<std::string> messages;
};

TEST_F(SystemForms, RunAsAdministratorAsksThePlatformAndARefusalKeepsTheWindow)
{
    struct Case
    {
        platform::SysError error;
        std::string shown;
    };
    // A dismissed request has a sentence of its own; any other error is shown after a fixed
    // prefix, followed by the platform's text for that error.
    const std::vector<Case> cases{
        {platform::errCancelled(), "The request for administrator rights was dismissed."},
        {platform::errNotFound(),
         "Unable to start the program with administrator rights: " + platform::errorText(platform::errNotFound())},
    };
    // Each case builds a new form and drops it at the end, so no case sees state from the one
    // before.
    for (const Case& c : cases) {
        system.elevatedStarts.clear();
        system.elevationError = c.error;
        messages.clear();
        makeForm();
        const fs::path queued = writeFile(dir / "queued item.txt", "q");
        form->addFile(queued);

        form->R1->trigger(); // "Run as Administrator", answered Yes

        ASSERT_EQ(system.elevatedStarts.size(), 1u);
        const std::vector<std::string>& argv = system.elevatedStarts[0];
        // argv holds the program, the start notification option, "--" and the queued item, so a
        // queued name that begins with dashes still counts as an item.
        ASSERT_EQ(argv.size(), 4u);
        EXPECT_EQ(argv[0], QCoreApplication::applicationFilePath().toUtf8().toStdString());
        EXPECT_EQ(argv[1].rfind("--notify-started=", 0), 0u) << argv[1];
        EXPECT_EQ(argv[2], "--");
        EXPECT_EQ(fs::path(argv[3]), queued);
        // messages[0] is the Yes/No question that R1 asks.
        ASSERT_EQ(messages.size(), 2u); // the question, then why it did not start
        EXPECT_EQ(messages[1], c.shown);
        EXPECT_TRUE(form->isVisible());
        form.reset();
    }
}

TEST_F(SystemForms, DriveWipeTabShowsTheDrivesByTheNamesThePlatformGives)
{
    TempDir c;
    TempDir mounted;
    // The second drive has an empty name, so the list must fall back to its mount point.
    system.drives = {testsupport::fixedDrive(c.path(), "C:"), testsupport::fixedDrive(mounted.path(), "")};
    makeForm();

    form->PageControl1->setCurrentIndex(1); // showing the tab lists the drives

    // listedDrives keeps the order the platform gave.
    EXPECT_EQ(form->listedDrives(), (std::vector<fs::path>{c.path(), mounted.path()}));
    ASSERT_EQ(form->ListView2->topLevelItemCount(), 1);
    const QTreeWidgetItem* group = form->ListView2->topLevelItem(0);
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->child(0)->text(0), QStringLiteral("C:"));
    EXPECT_EQ(fs::path(group->child(1)->text(0).toStdU16String()), mounted.path()); // no name: the mount point
    EXPECT_EQ(group->child(0)->text(3), QStringLiteral("64"));
}

TEST_F(SystemForms, ARunOnFlashStorageSaysWhatOverwritingCannotReach)
{
    const std::string note = "Please note: an SSD or flash drive keeps copies that overwriting cannot reach";
    // The rotating run is the control: only the flash run's message may carry the note.
    for (const Storage storage : {Storage::Rotating, Storage::Flash}) {
        system.storage = storage;
        messages.clear();
        makeForm();
        form->Options->ckSilentDestroyFileDir->setChecked(true);
        form->ConfirmDestroy = [](const std::string&, const QString&) { return TConfirmAnswer{true, false}; };
        const fs::path file = writeFile(dir / "on flash.txt", "data");
        form->addFile(file);

        // The click handler is called directly rather than through the button.
        form->FlatSpeedButton2Click();

        EXPECT_FALSE(fs::exists(file));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].find(note) != std::string::npos, storage == Storage::Flash) << messages[0];
    }
}

// With the real system: each drive under the name it gives (on Windows its
// letter, "C:"; on Linux its mount point).
TEST(DriveWipeTab, ListsTheSystemsDrivesByTheirNames)
{
    TempDir dir;
    TForm1 form(platform::current(), nullptr, dir / "settings.ini");
    form.show();
    form.PageControl1->setCurrentIndex(1);

    const auto drives = platform::current().fixedDrives();
    ASSERT_TRUE(drives.ok());
    // Builds the expected label for each mount point: the drive's name, or the mount point's text
    // when the name is empty, as the previous test requires for a nameless drive.
    std::map<fs::path, std::string> names;
    for (const platform::Volume& drive : drives.value) {
        names[drive.mountPoint] = drive.name.empty() ? engine::pathText(drive.mountPoint) : drive.name;
    }
    const QTreeWidgetItem* group = form.ListView2->topLevelItem(0);
    ASSERT_NE(group, nullptr);
    const std::vector<fs::path> listed = form.listedDrives();
    // Row i of the single group must carry the label of the i-th listed drive.
    ASSERT_EQ(static_cast<std::size_t>(group->childCount()), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        ASSERT_EQ(names.count(listed[i]), 1u) << engine::pathText(listed[i]);
        EXPECT_EQ(group->child(static_cast<int>(i))->text(0).toStdString(), names[listed[i]]);
    }
}

TEST(HelpPage, BesideTheProgramComesFirst)
{
    TempDir prefix;
    // At first only the shared copy exists, so it is found and returned in canonical form; once
    // bin/help/index.html exists, it is chosen instead.
    const fs::path shared = writeFile(prefix / "share/tarvolin/help/index.html", "<html></html>");
    fs::create_directories(prefix / "bin");
    EXPECT_EQ(helpPagePath(prefix / "bin"), fs::canonical(shared));
    const fs::path beside = writeFile(prefix / "bin/help/index.html", "<html></html>");
    EXPECT_EQ(helpPagePath(prefix / "bin"), beside); // the Windows program's folder
}

TEST(SettingsFile, LiesBesideAPortableProgramElseInTheConfigFolder)
{
    TempDir program;
    TempDir config;
    // what labels the case. portablePrograms, installed and folderWritable set the platform's
    // answers, iniBeside places an empty settings.ini in the program folder first, and
    // expectBeside is the choice the case requires.
    struct Case
    {
        const char* what;
        bool portablePrograms;
        bool installed;
        bool folderWritable;
        bool iniBeside;
        bool expectBeside;
    };
    const std::vector<Case> cases{
        {"Windows, program folder writable", true, false, true, false, true},
        {"Windows, program folder read-only", true, false, false, false, false},
        {"Windows, installed in Program Files, run as administrator", true, true, true, false, false},
        {"Linux, program folder writable", false, false, true, false, false},
        {"a writable settings.ini already beside", false, false, true, true, true},
    };
    // Each case gets a fresh System while the two folders are shared, so a settings.ini left by an
    // earlier case is removed first.
    for (const Case& c : cases) {
        System system;
        system.portablePrograms = c.portablePrograms;
        system.installedPrograms = c.installed;
        system.configFolder = config.path();
        if (!c.folderWritable) {
            system.unwritableFolders.push_back(program.path());
        }
        fs::remove(program / "settings.ini");
        if (c.iniBeside) {
            writeFile(program / "settings.ini", "");
        }

        // The folder's writability is tried with a file of its own, and the checks below require
        // that file to be gone again.
        const fs::path chosen = TxIniFile::SettingsFileName(system, program.path());

        EXPECT_EQ(chosen, c.expectBeside ? program / "settings.ini" : config / "Tarvolin" / "settings.ini") << c.what;
        EXPECT_EQ(fs::exists(program / "settings.ini"), c.iniBeside) << c.what << ": the test write is removed";
        // The program folder must hold one entry when settings.ini was placed there beforehand,
        // and none otherwise.
        EXPECT_EQ(std::distance(fs::directory_iterator(program.path()), fs::directory_iterator()), c.iniBeside ? 1 : 0)
            << c.what << ": nothing left behind";
    }
}

} // namespace
