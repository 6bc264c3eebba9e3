// TOptions on the offscreen platform: the method of each level, the first
// start, saving on every way of closing, the level callbacks, and a save that
// fails.

#include "gui/GuiTestEnvironment.h"

#include "app/Unit2.h"
#include "app/portableini.h"
#include "support/KVBDialogs.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(Unit2, EachLevelSelectsTheMethodItsTextNames)
{
    const QStringList texts = SecurityLevelTexts();
    ASSERT_EQ(texts.size(), 5);
    struct Case
    {
        int index;
        const char* text;
        std::optional<TShredMethod> method;
    };
    const Case cases[] = {
        {-1, nullptr, std::nullopt},
        {0, "Pseudorandom - 1 Passes", smPseudorandom},
        {1, "RCMP - 3 Passes", smRCMP},
        {2, "US DoD 5220.22 - M  - 3 Passes", smUSDOD_E},
        {3, "Peter Gutmann (35 passes)", smGutmann},
        {4, "US DoD 5220.22-M (ECE) (7 passes)", smUSDOD_ECE},
        {5, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MethodOfLevel(c.index), c.method) << c.index;
        if (c.text != nullptr) {
            EXPECT_EQ(texts[c.index], QString::fromLatin1(c.text));
        }
    }
}

TEST(Unit2, FirstStartShowsTheDesignedStatesAndTheFirstCloseWritesThemInOrder)
{
    TempDir dir;
    const fs::path file = dir / "settings.ini";
    TOptions options(nullptr, file);
    EXPECT_FALSE(options.isVisible());
    EXPECT_EQ(options.settings().filename, file);
    EXPECT_EQ(options.windowTitle(), "Options");
    EXPECT_EQ(options.size(), QSize(438, 412));
    EXPECT_EQ(options.minimumSize(), options.maximumSize()) << "not resizable";
    ASSERT_EQ(options.PageControl1->count(), 2);
    EXPECT_EQ(options.PageControl1->tabText(0), "File Shredder");
    EXPECT_EQ(options.PageControl1->tabText(1), "Drive Wiper");

    struct Box
    {
        QCheckBox* box;
        const char* name;
        const char* text;
        bool checked;
    };
    const Box boxes[] = {
        {options.CheckBox2, "CheckBox2", "Reduce memory usage", true},
        {options.CheckBox3, "CheckBox3", "Delete Subfolder", true},
        {options.ckSilentDestroyFileDir, "ckSilentDestroyFileDir", "Silent Mode", false},
        {options.CheckBox4, "CheckBox4", "Exit when finished", false},
        {options.CheckBox1, "CheckBox1", "Wipe MFT Free Space", true},
        {options.CheckBox5, "CheckBox5", "Wipe FAT Free Space", true},
    };
    for (const Box& b : boxes) {
        ASSERT_NE(b.box, nullptr) << b.name;
        EXPECT_EQ(b.box->objectName(), b.name);
        EXPECT_EQ(b.box->text(), b.text);
        EXPECT_EQ(b.box->isChecked(), b.checked) << b.name;
    }
    for (QComboBox* combo : {options.ComboBox1, options.ComboBox3}) {
        EXPECT_TRUE(combo->isEditable());
        EXPECT_EQ(combo->count(), 5);
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_EQ(combo->currentText(), "Pseudorandom - 1 Passes");
    }
    EXPECT_EQ(options.ComboBox1->objectName(), "ComboBox1");
    EXPECT_EQ(options.ComboBox3->objectName(), "ComboBox3");
    EXPECT_EQ(options.Button1->objectName(), "Button1");
    EXPECT_EQ(options.Button1->text(), "OK");
    EXPECT_EQ(options.Button2->objectName(), "Button2");
    EXPECT_EQ(options.Button2->text(), "Cancel");

    options.show();
    options.PageControl1->setCurrentIndex(1); // showing a page keeps the order of the keys
    QTest::mouseClick(options.Button2, Qt::LeftButton);
    EXPECT_FALSE(options.isVisible());
    EXPECT_EQ(readFile(file), "[Options]\r\n"
                              "CheckBox2=1\r\n"
                              "CheckBox3=1\r\n"
                              "CheckBox4=0\r\n"
                              "ckSilentDestroyFileDir=0\r\n"
                              "ComboBox1=-1\r\n"
                              "CheckBox1=1\r\n"
                              "CheckBox5=1\r\n"
                              "ComboBox3=-1\r\n");

    // Nothing selected is restored as nothing selected, the text kept.
    TOptions again(nullptr, file);
    EXPECT_EQ(again.ComboBox1->currentIndex(), -1);
    EXPECT_EQ(again.ComboBox1->currentText(), "Pseudorandom - 1 Passes");
}

TEST(Unit2, EveryWayOfClosingSavesAndTheNextStartShowsTheChanges)
{
    struct Way
    {
        const char* name;
        std::function<void(TOptions&)> close;
    };
    const Way ways[] = {
        {"OK", [](TOptions& o) { QTest::mouseClick(o.Button1, Qt::LeftButton); }},
        {"Cancel", [](TOptions& o) { QTest::mouseClick(o.Button2, Qt::LeftButton); }},
        {"Esc", [](TOptions& o) { QTest::keyClick(&o, Qt::Key_Escape); }},
        {"close box", [](TOptions& o) { o.close(); }},
    };
    for (const Way& way : ways) {
        TempDir dir;
        const fs::path file = dir / "settings.ini";
        {
            TOptions options(nullptr, file);
            options.show();
            QTest::mouseClick(options.CheckBox3, Qt::LeftButton, {}, QPoint(6, options.CheckBox3->height() / 2));
            ASSERT_FALSE(options.CheckBox3->isChecked());
            options.setFileLevel(3);
            options.setDriveLevel(1);
            way.close(options);
            EXPECT_FALSE(options.isVisible()) << way.name;
        }
        TOptions next(nullptr, file);
        EXPECT_FALSE(next.CheckBox3->isChecked()) << way.name << ": nothing is undone";
        EXPECT_EQ(next.ComboBox1->currentText(), "Peter Gutmann (35 passes)") << way.name;
        EXPECT_EQ(next.ComboBox3->currentIndex(), 1) << way.name;
    }
}

TEST(Unit2, LevelCallbacksFireForTheUsersChangesOnly)
{
    TempDir dir;
    TOptions options(nullptr, dir / "settings.ini");
    std::vector<int> fileCalls;
    std::vector<int> driveCalls;
    options.OnFileLevelChanged = [&](int index) { fileCalls.push_back(index); };
    options.OnDriveLevelChanged = [&](int index) { driveCalls.push_back(index); };
    options.show();

    options.setFileLevel(2);
    options.setDriveLevel(4);
    options.setFileLevel(9);
    EXPECT_EQ(options.ComboBox1->currentIndex(), -1) << "a position outside the list selects nothing";
    EXPECT_TRUE(fileCalls.empty());
    EXPECT_TRUE(driveCalls.empty());

    options.setFileLevel(2);
    QTest::keyClick(options.ComboBox1, Qt::Key_Down);
    QTest::keyClick(options.ComboBox3, Qt::Key_Up);
    EXPECT_EQ(fileCalls, std::vector<int>{3});
    EXPECT_EQ(driveCalls, std::vector<int>{3});

    // Typing an entry's text and pressing Enter chooses that entry.
    options.ComboBox1->lineEdit()->selectAll();
    QTest::keyClicks(options.ComboBox1->lineEdit(), "RCMP - 3 Passes");
    QTest::keyClick(options.ComboBox1->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(fileCalls, (std::vector<int>{3, 1}));
    EXPECT_EQ(options.ComboBox1->count(), 5) << "typed text never becomes an entry";
}

TEST(Unit2, AFailedSaveIsShownAndTheDialogClosesAllTheSame)
{
    struct Shown
    {
        std::string msg;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
    };
    std::vector<Shown> shown;
    setTaskDialogHandler(nullptr);
    setMessageBoxHandler([&](const std::string&, const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
        shown.push_back({msg, type, buttons});
        return static_cast<int>(mrOk);
    });

    TempDir dir;
    writeFile(dir / "notafolder", "");
    const fs::path file = dir / "notafolder/settings.ini";
    TOptions options(nullptr, file);
    EXPECT_FALSE(options.CheckBox4->isChecked()) << "an unreadable file gives the designed states";

    options.show();
    QTest::mouseClick(options.Button1, Qt::LeftButton);
    EXPECT_FALSE(options.isVisible());
    EXPECT_EQ(options.result(), QDialog::Accepted);
    options.show();
    options.close();
    EXPECT_FALSE(options.isVisible());

    setMessageBoxHandler(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    for (const Shown& s : shown) {
        EXPECT_EQ(s.msg, "Unable to write to " + file.string());
        EXPECT_EQ(s.type, TMsgDlgType::mtError);
        EXPECT_EQ(s.buttons, static_cast<TMsgDlgButtons>(mbOK));
    }
}
