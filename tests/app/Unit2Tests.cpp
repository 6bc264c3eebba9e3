// TOptions on the offscreen platform: the method of each level, the first
// start, saving on every way of closing, the level callbacks, a save that
// fails, the "Ask before destroying" box and the tooltips; and under the
// Carbon look, the dialog's layout at two font sizes and the check box mark.

#include "gui/GuiTestEnvironment.h"
#include "gui/WidgetFit.h"

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/portableini.h"
#include "support/KVBDialogs.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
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
        {options.CheckBox1, "CheckBox1", "Wipe freed file records and journal (NTFS, ext4)", true},
        {options.CheckBox5, "CheckBox5", "Wipe freed folder entries (FAT, exFAT)", true},
        {options.ckConfirmBeforeDestroying, "ckConfirmBeforeDestroying", "&Ask before destroying", true},
        {options.ckVerifyLastPass, "ckVerifyLastPass", "&Check the last pass", false},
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
    EXPECT_EQ(options.minimumSize(), options.maximumSize()) << "not resizable";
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
                              "ComboBox3=-1\r\n"
                              "ckConfirmBeforeDestroying=1\r\n"
                              "ckVerifyLastPass=0\r\n");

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
    EXPECT_FALSE(options.saveSettings()) << "saving on request tells the caller, too";

    setMessageBoxHandler(nullptr);
    ASSERT_EQ(shown.size(), 3u);
    for (const Shown& s : shown) {
        EXPECT_EQ(s.msg, "Unable to write to " + file.string());
        EXPECT_EQ(s.type, TMsgDlgType::mtError);
        EXPECT_EQ(s.buttons, static_cast<TMsgDlgButtons>(mbOK));
    }
}

TEST(Unit2, AskBeforeDestroyingIsStoredAfterTheKeysAnOlderFileHolds)
{
    TempDir dir;
    const fs::path file = dir / "settings.ini";
    const std::string older = "[Options]\r\n"
                              "CheckBox2=0\r\n"
                              "CheckBox3=1\r\n"
                              "CheckBox4=1\r\n"
                              "ckSilentDestroyFileDir=0\r\n"
                              "ComboBox1=2\r\n"
                              "CheckBox1=0\r\n"
                              "CheckBox5=1\r\n"
                              "ComboBox3=3\r\n";
    writeFile(file, older);
    {
        TOptions options(nullptr, file);
        EXPECT_TRUE(options.ckConfirmBeforeDestroying->isChecked()) << "a file without the key asks";
        options.ckConfirmBeforeDestroying->setChecked(false);
        EXPECT_TRUE(options.saveSettings());
        EXPECT_FALSE(options.ckVerifyLastPass->isChecked()) << "a file without the key checks nothing";
        options.ckVerifyLastPass->setChecked(true);
        EXPECT_TRUE(options.saveSettings());
        EXPECT_EQ(readFile(file), older + "ckConfirmBeforeDestroying=0\r\nckVerifyLastPass=1\r\n");
    }
    TOptions next(nullptr, file);
    EXPECT_FALSE(next.ckConfirmBeforeDestroying->isChecked());
    EXPECT_TRUE(next.ckVerifyLastPass->isChecked());
    EXPECT_FALSE(next.CheckBox2->isChecked());
    EXPECT_EQ(next.ComboBox3->currentIndex(), 3);
}

TEST(Unit2, EveryOptionSaysWhatItDoes)
{
    TempDir dir;
    TOptions options(nullptr, dir / "settings.ini");
    QList<QWidget*> optionWidgets;
    for (QCheckBox* box : options.findChildren<QCheckBox*>()) {
        optionWidgets << box;
    }
    for (QComboBox* list : options.findChildren<QComboBox*>()) {
        optionWidgets << list;
    }
    EXPECT_EQ(optionWidgets.size(), 10);
    for (const QWidget* widget : optionWidgets) {
        EXPECT_FALSE(widget->toolTip().isEmpty()) << widget->objectName().toStdString();
    }
    // The metadata boxes name the file systems they act on.
    EXPECT_TRUE(options.CheckBox1->toolTip().contains("ext4"));
    EXPECT_TRUE(options.CheckBox5->toolTip().contains("exFAT"));
    EXPECT_TRUE(options.ckConfirmBeforeDestroying->toolTip().contains("wipes the drives"));
    EXPECT_TRUE(options.ckVerifyLastPass->toolTip().contains("read back from the disk"));
}

// The windows under the program's own look, as a person sees them.
class CarbonLook : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(applyCarbonStyle(*qApp, error)) << error.toStdString();
        m_font = QApplication::font();
    }
    void TearDown() override
    {
        QApplication::setFont(m_font);
        qApp->setStyleSheet(QString());
    }
    /// Scales the program's font, as a larger font setting or a screen of
    /// twice the density would.
    void scaleFont(int scale)
    {
        QFont font = m_font;
        font.setPointSizeF(m_font.pointSizeF() * scale);
        QApplication::setFont(font);
    }
    /// Saves a picture into $TARVOLIN_TEST_SCREENSHOTS, when set, to
    /// look at.
    static void keepPicture(const QImage& picture, const QString& name)
    {
        const QString folder = qEnvironmentVariable("TARVOLIN_TEST_SCREENSHOTS");
        if (!folder.isEmpty()) {
            picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }

  private:
    QFont m_font;
};

TEST_F(CarbonLook, OptionsDialogShowsEveryWidgetWholeAtNormalAndDoubleFontSize)
{
    for (const int scale : {1, 2}) {
        scaleFont(scale);
        TempDir dir;
        TOptions options(nullptr, dir / "settings.ini");
        options.show();
        for (int page = 0; page < options.PageControl1->count(); ++page) {
            options.PageControl1->setCurrentIndex(page);
            QApplication::processEvents();
            keepPicture(options.grab().toImage(), QStringLiteral("options-%1x-page%2").arg(scale).arg(page));
            EXPECT_EQ(testsupport::layoutFaults(options).join('\n').toStdString(), "")
                << "scale " << scale << ", page " << page;
        }
    }
}

namespace
{

/// How many pixels of the mark a check box shows when ticked: the two
/// pictures differ only in the indicator; inside its rim, the pixels that
/// stand out from the ticked box's own fill are its mark. A box that is only
/// filled has none.
int markPixels(const QImage& ticked, const QImage& clear)
{
    QRect indicator;
    for (int y = 0; y < ticked.height(); ++y) {
        for (int x = 0; x < ticked.width(); ++x) {
            if (ticked.pixel(x, y) != clear.pixel(x, y)) {
                indicator |= QRect(x, y, 1, 1);
            }
        }
    }
    const QRect inside = indicator.adjusted(2, 2, -2, -2);
    if (!inside.isValid()) {
        return 0;
    }
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[ticked.pixel(x, y)];
        }
    }
    const QRgb fill = std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                          return a.second < b.second;
                      })->first;
    int mark = 0;
    for (auto [colour, count] : counts.asKeyValueRange()) {
        const int distance = std::abs(qRed(colour) - qRed(fill)) + std::abs(qGreen(colour) - qGreen(fill)) +
                             std::abs(qBlue(colour) - qBlue(fill));
        mark += distance > 150 ? count : 0;
    }
    return mark;
}

QImage checkBoxPicture(Qt::CheckState state, bool enabled)
{
    QCheckBox box;
    box.setCheckState(state);
    box.setEnabled(enabled);
    box.show();
    return box.grab().toImage();
}

/// A one-row tree like the main window's drive list, with an empty caption
/// so that only the check box draws.
QImage treeRowPicture(Qt::CheckState state, bool selected)
{
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.resize(120, 60);
    auto* row = new QTreeWidgetItem(&tree);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setCheckState(0, state);
    row->setSelected(selected);
    tree.show();
    return tree.grab().toImage();
}

} // namespace

TEST_F(CarbonLook, ATickedCheckBoxShowsAMarkInsideItsBox)
{
    struct Case
    {
        const char* name;
        std::function<QImage(Qt::CheckState)> picture;
    };
    const Case cases[] = {
        {"check box", [](Qt::CheckState s) { return checkBoxPicture(s, true); }},
        {"disabled check box", [](Qt::CheckState s) { return checkBoxPicture(s, false); }},
        {"tree row", [](Qt::CheckState s) { return treeRowPicture(s, false); }},
        {"selected tree row", [](Qt::CheckState s) { return treeRowPicture(s, true); }},
    };
    for (const Case& c : cases) {
        const QImage ticked = c.picture(Qt::Checked);
        const QImage clear = c.picture(Qt::Unchecked);
        keepPicture(ticked, QStringLiteral("ticked %1").arg(QLatin1String(c.name)));
        ASSERT_EQ(ticked.size(), clear.size()) << c.name;
        EXPECT_GE(markPixels(ticked, clear), 8) << c.name;
    }
}
