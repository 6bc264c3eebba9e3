// The desktop program given input that Windows makes hard: a path longer
// than the old 260-character limit, a name outside the system's code page,
// and a drive that is gone between listing it and Start. Each is queued or
// ticked through the window, and the run ends with the item destroyed or a
// message that says why not; the window stays up and takes the next run.
// The same tests run on Linux, where none of these is special.

#include "gui/GuiTestEnvironment.h"

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "engine/PathText.h"
#include "tests/support/ForwardingPlatform.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

// The real system, but for the fixed drives, which the test sets.
struct System : guitest::RotatingDisks
{
    std::vector<platform::Volume> drives;
    platform::SysResult<std::vector<platform::Volume>> fixedDrives() override { return {drives, 0}; }
};

class BadInput : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>(system, nullptr, dir / "settings.ini");
        form->MessageDlg = [this](const std::string& text, TMsgDlgType, TMsgDlgButtons) {
            messages.push_back(text);
            return static_cast<int>(mrOk);
        };
        form->ShowReport = [this](const QString&, const QStringList& lines) { reportLines = lines; };
        form->ConfirmDestroy = [](const std::string&, const QString&) { return TConfirmAnswer{true, false}; };
        form->Options->ckSilentDestroyFileDir->setChecked(true);
        form->show();
    }

    /// Queues file, runs the File Shredder tab, and expects the file gone
    /// and the run reported as complete.
    void shredThroughTheWindow(const fs::path& file)
    {
        ASSERT_TRUE(fs::exists(file)) << engine::pathText(file);
        ASSERT_TRUE(form->addItem(file)) << engine::pathText(file);
        ASSERT_EQ(form->queuedItems(), std::vector<fs::path>{file});

        form->FlatSpeedButton2->click();

        EXPECT_FALSE(fs::exists(file)) << engine::pathText(file);
        EXPECT_EQ(messages, std::vector<std::string>{"The operation completed."})
            << reportLines.join('\n').toStdString();
        EXPECT_EQ(form->statusText().toStdString(), "Destroyed 1 file");
        EXPECT_TRUE(form->queuedItems().empty());
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->running());
    }

    TempDir dir;
    System system;
    std::unique_ptr<TForm1> form;
    std::vector<std::string> messages;
    QStringList reportLines;
};

TEST_F(BadInput, APathLongerThan260CharactersIsQueuedShownAndShredded)
{
    fs::path folder = dir.path();
    while (engine::pathText(folder).size() < 300) {
        folder /= std::string(60, 'd');
    }
    fs::create_directories(folder);
    const fs::path file = writeFile(folder / "long path.txt", std::string(10000, 'L'));
    ASSERT_GT(engine::pathText(file).size(), 260u);

    ASSERT_TRUE(form->addItem(file));
    const QTreeWidgetItem* row = form->ListView1->topLevelItem(1)->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(0).toStdString(), engine::pathText(file)) << "the whole path, as given";
    EXPECT_EQ(row->text(1), QStringLiteral("long path.txt"));
    form->clearQueue();

    shredThroughTheWindow(file);
    EXPECT_TRUE(fs::is_directory(folder)) << "the folder was not queued, so it stays";
}

TEST_F(BadInput, ANameOutsideTheSystemsCodePageIsQueuedShownAndShredded)
{
    // Chinese and Greek letters: no single Windows code page holds both.
    const std::u8string name = u8"\u6587\u4ef6-\u03b1\u03c1\u03c7\u03b5\u03af\u03bf.txt";
    const fs::path file = writeFile(dir / fs::path(name), "data");
    const fs::path sibling = writeFile(dir / "sibling.txt", "kept");

    ASSERT_TRUE(form->addItem(file));
    const QTreeWidgetItem* row = form->ListView1->topLevelItem(1)->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), QString::fromUtf8(reinterpret_cast<const char*>(name.c_str())));
    form->clearQueue();

    shredThroughTheWindow(file);
    EXPECT_EQ(testsupport::readFile(sibling), "kept");
}

TEST_F(BadInput, ADriveGoneBetweenListingAndStartIsNamedWithTheReasonAndTheWindowGoesOn)
{
    TempDir gone;
    system.drives = {testsupport::fixedDrive(gone.path(), "G:")};
    form->PageControl1->setCurrentIndex(1); // showing the tab lists the drives
    ASSERT_TRUE(form->setDriveTicked(gone.path(), true));
    form->ckSilentOverwriteDriveFreeSpace->setChecked(true);

    // The drive goes away: it is no longer there, nor its folder.
    system.drives.clear();
    fs::remove_all(gone.path());

    form->FlatSpeedButton5->click();

    ASSERT_EQ(messages.size(), 1u);
    const std::string& shown = messages[0];
    EXPECT_EQ(shown.rfind(engine::pathText(gone.path()) + ": ", 0), 0u) << shown;
    EXPECT_EQ(shown.find("completed successfully"), std::string::npos) << shown;
    EXPECT_GT(shown.size(), engine::pathText(gone.path()).size() + 2) << "a reason follows the drive";
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->running());
    EXPECT_FALSE(fs::exists(gone.path())) << "nothing was made in its place";

    // The window takes the next run.
    const fs::path file = writeFile(dir / "next.txt", "next");
    messages.clear();
    form->PageControl1->setCurrentIndex(0);
    shredThroughTheWindow(file);
}

} // namespace
