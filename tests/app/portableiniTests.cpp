// TxIniFile on real widgets and real files: what a form's save writes, byte
// for byte; how values are read back (integers, long values, garbage); that
// other sections survive; and the error of a file that cannot be written.

#include "gui/GuiTestEnvironment.h"

#include "app/portableini.h"
#include "support/TempDir.h"
#include "support/platform/Platform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

/// A form of every kind the store knows, created in a fixed order: the
/// order of the keys in the file. A group box's check box comes between
/// the widgets created before and after the group box.
struct TestForm
{
    explicit TestForm(const QString& name = QStringLiteral("Form1"))
    {
        form.setObjectName(name);
        Label1 = named<QLabel>("Label1", &form);
        Label1->setText(QStringLiteral("Caption"));
        named<QPushButton>("Button1", &form);
        Edit1 = named<QLineEdit>("Edit1", &form);
        Edit1->setText(QStringLiteral("hello"));
        Edit2 = named<QLineEdit>("Edit2", &form);
        Edit2->setEchoMode(QLineEdit::Password);
        Edit2->setText(QStringLiteral("secret"));
        CheckBox1 = named<QCheckBox>("CheckBox1", &form);
        CheckBox1->setChecked(true);
        auto* group = named<QGroupBox>("GroupBox1", &form);
        RadioButton1 = named<QRadioButton>("RadioButton1", group);
        ComboBox1 = named<QComboBox>("ComboBox1", &form);
        ComboBox1->addItems({"a", "b", "c", "d", "e"});
        ComboBox1->setCurrentIndex(2);
        new QLineEdit(&form); // no name: never stored
    }

    template <typename W> static W* named(const char* name, QWidget* parent)
    {
        auto* w = new W(parent);
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }

    QDialog form;
    QLabel* Label1;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QCheckBox* CheckBox1;
    QRadioButton* RadioButton1;
    QComboBox* ComboBox1;
};

void load(TestForm& f, const fs::path& file)
{
    TxIniFile store(file);
    store.setform(&f.form);
    store.AccessProp(getP);
}

void save(TestForm& f, const fs::path& file)
{
    TxIniFile store(file);
    store.setform(&f.form);
    store.AccessProp(setP);
}

const std::string DesignedForm1 = "[Form1]\r\n"
                                  "Edit1=hello\r\n"
                                  "Edit2=\r\n"
                                  "CheckBox1=1\r\n"
                                  "RadioButton1=0\r\n"
                                  "ComboBox1=2\r\n";

} // namespace

TEST(TxIniFile, WithoutFileKeepsDesignAndFirstSaveWritesTheFormsSectionInCreationOrder)
{
    TempDir dir;
    const fs::path file = dir / "config/Tarvolin/settings.ini";

    TxIniFile unbound(file);
    unbound.AccessProp(setP);
    EXPECT_FALSE(fs::exists(file)) << "a store bound to no form writes nothing";

    TestForm f;
    load(f, file);
    EXPECT_EQ(f.Edit1->text(), "hello");
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_EQ(f.ComboBox1->currentIndex(), 2);
    EXPECT_FALSE(fs::exists(file)) << "loading never creates the file";

    save(f, file);
    EXPECT_EQ(readFile(file), DesignedForm1) << "labels and buttons skipped, the password saved empty";
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file left beside settings.ini";

    // A second save replaces the keys in place.
    f.ComboBox1->setCurrentIndex(4);
    f.CheckBox1->setChecked(false);
    save(f, file);
    std::string expected = DesignedForm1;
    expected.replace(expected.find("ComboBox1=2"), 11, "ComboBox1=4");
    expected.replace(expected.find("CheckBox1=1"), 11, "CheckBox1=0");
    EXPECT_EQ(readFile(file), expected);

    TestForm g;
    g.Edit1->clear();
    load(g, file);
    EXPECT_EQ(g.Edit1->text(), "hello");
    EXPECT_FALSE(g.CheckBox1->isChecked());
    EXPECT_EQ(g.ComboBox1->currentIndex(), 4);
    EXPECT_EQ(g.Edit2->text(), "") << "a password edit is emptied on loading";
}

TEST(TxIniFile, ExclusionListIsAPlainSubstringTestOnTheClassName)
{
    TempDir dir;
    TestForm f;
    TxIniFile store(dir / "settings.ini");
    store.ExcObj = "TButton, TCheckBox"; // labels now stored, check boxes not
    store.setform(&f.form);
    store.AccessProp(setP);
    EXPECT_EQ(readFile(dir / "settings.ini"), "[Form1]\r\n"
                                              "Label1=Caption\r\n"
                                              "Edit1=hello\r\n"
                                              "Edit2=\r\n"
                                              "RadioButton1=0\r\n"
                                              "ComboBox1=2\r\n");
}

TEST(TxIniFile, IntegersAreDecimalOrHexAndAnythingElseKeepsTheCurrentValue)
{
    struct Case
    {
        const char* value;
        int comboIndex; ///< from 1 before loading
        bool checked;   ///< from true before loading
    };
    const Case cases[] = {
        {"3", 3, true},           {"0x3", 3, true},        {"0X3", 3, true},
        {"$3", 3, true},          {"  3  ", 3, true},      {"+3", 3, true},
        {"0", 0, false},          {"yes", 1, true},        {"", 1, true},
        {"0x", 1, true},          {"3x", 1, true},         {"0x0x3", 1, true},
        {"99999999999", 1, true}, {"7", -1, true},         {"-1", -1, true},
        {"$FFFFFFFF", -1, true},  {"2147483648", 1, true}, {"-2147483648", -1, true},
    };
    TempDir dir;
    const fs::path file = dir / "settings.ini";
    for (const Case& c : cases) {
        writeFile(file, std::string("[Other]\r\nComboBox1=4\r\n[form1]\r\nComboBox1=") + c.value +
                            "\r\nCHECKBOX1=" + c.value + "\r\n");
        TestForm f;
        f.ComboBox1->setCurrentIndex(1);
        int handlerRuns = 0;
        QObject::connect(f.ComboBox1, &QComboBox::currentIndexChanged, [&] { ++handlerRuns; });
        QObject::connect(f.CheckBox1, &QCheckBox::toggled, [&] { ++handlerRuns; });
        load(f, file);
        EXPECT_EQ(f.ComboBox1->currentIndex(), c.comboIndex) << "value \"" << c.value << '"';
        EXPECT_EQ(f.CheckBox1->isChecked(), c.checked) << "value \"" << c.value << '"';
        EXPECT_EQ(handlerRuns, 0) << "loading runs no change handler";
    }
}

TEST(TxIniFile, ValuesAreReadUpTo2047Characters)
{
    TempDir dir;
    const fs::path file = dir / "settings.ini";
    for (const int length : {2047, 2048, 5000}) {
        TestForm f;
        const QString text(length, QLatin1Char('x'));
        f.Edit1->setText(text);
        save(f, file);
        TestForm g;
        load(g, file);
        EXPECT_EQ(g.Edit1->text(), text.left(2047)) << length;
    }
}

TEST(TxIniFile, SavingTouchesOnlyTheFormsOwnSection)
{
    TempDir dir;
    const fs::path file = dir / "settings.ini";
    const std::string before = "; kept as it is\r\n"
                               "[Form1]\r\n"
                               "ComboBox1=0x3\r\n"
                               "Unknown=\xff\xfe raw bytes\r\n"
                               "\r\n"
                               "[Options]\r\n"
                               "CheckBox1=1\r\n"
                               "Old=x\r\n"
                               "\r\n"
                               "[Later]\r\n"
                               "a=b\r\n";
    writeFile(file, before);

    TestForm options(QStringLiteral("Options"));
    options.CheckBox1->setChecked(false);
    save(options, file);
    EXPECT_EQ(readFile(file), "; kept as it is\r\n"
                              "[Form1]\r\n"
                              "ComboBox1=0x3\r\n"
                              "Unknown=\xff\xfe raw bytes\r\n"
                              "\r\n"
                              "[Options]\r\n"
                              "CheckBox1=0\r\n"
                              "Old=x\r\n"
                              "Edit1=hello\r\n"
                              "Edit2=\r\n"
                              "RadioButton1=0\r\n"
                              "ComboBox1=2\r\n"
                              "\r\n"
                              "[Later]\r\n"
                              "a=b\r\n");

    TestForm form1;
    load(form1, file);
    EXPECT_EQ(form1.ComboBox1->currentIndex(), 3) << "0x3 restores the fourth entry";
}

TEST(TxIniFile, CorruptFileGivesTheDesignedValuesAndCanBeSavedOver)
{
    std::mt19937 random(7);
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random());
    }
    const std::string contents[] = {
        garbage,
        "[Form1\r\nCheckBox1\r\nComboBox1\r\n=\r\n==3\r\n[]\r\n[Form1]]\r\n",
        "[Form1]\r\nCheckBox1" + std::string(1 << 20, '=') + "\r\n" + std::string(1 << 20, 'k') + "=0\r\n",
        "[Form1]\nComboBox1=\0"
        "4\n"s,
    };
    TempDir dir;
    const fs::path file = dir / "settings.ini";
    for (const std::string& content : contents) {
        writeFile(file, content);
        TestForm f;
        load(f, file);
        EXPECT_EQ(f.Edit1->text(), "hello");
        EXPECT_TRUE(f.CheckBox1->isChecked());
        EXPECT_EQ(f.ComboBox1->currentIndex(), 2);

        f.ComboBox1->setCurrentIndex(1);
        save(f, file);
        TestForm g;
        load(g, file);
        EXPECT_EQ(g.ComboBox1->currentIndex(), 1);
    }
}

TEST(TxIniFile, UnwritableFileThrowsWithTheFileName)
{
    TempDir dir;
    writeFile(dir / "plainfile", "x");
    fs::create_directories(dir / "folder/settings.ini");
    // Root may write anywhere, so the places are ones nobody can write to.
    const fs::path files[] = {
        dir / "plainfile/settings.ini", // its folder is a file
        dir / "folder/settings.ini",    // it is a folder
    };
    for (const fs::path& file : files) {
        TestForm f;
        TxIniFile store(file);
        store.setform(&f.form);
        try {
            store.AccessProp(setP);
            ADD_FAILURE() << "no error for " << file;
        } catch (const TIniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.string());
        }
    }
    EXPECT_EQ(readFile(dir / "plainfile"), "x");
    EXPECT_TRUE(fs::is_empty(dir / "folder/settings.ini"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "folder"), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST(TxIniFile, SettingsFileLiesInTheConfigFolderUnlessAPortableCopyIsBesideTheProgram)
{
    if (platform::current().settingsBesideWritableProgram()) {
        GTEST_SKIP() << "this system keeps settings beside a program whose folder can be written "
                        "(SystemFormsTests and WinSystemFormsTests cover that form)";
    }
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    TempDir home;
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));

    const fs::path beside = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "settings.ini";
    const bool besideExisted = fs::exists(beside);

    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "xdg").string()));
    EXPECT_EQ(TxIniFile::SettingsFileName(), home / "xdg/Tarvolin/settings.ini");
    qputenv("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(TxIniFile::SettingsFileName(), home / ".config/Tarvolin/settings.ini");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TxIniFile::SettingsFileName(), home / ".config/Tarvolin/settings.ini");
    EXPECT_EQ(TxIniFile().filename, home / ".config/Tarvolin/settings.ini");

    if (!besideExisted) {
        writeFile(beside, "");
        EXPECT_EQ(TxIniFile::SettingsFileName(), beside);
        fs::remove(beside);
    }

    qputenv("HOME", savedHome);
    if (savedXdg.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", savedXdg);
    }
}
