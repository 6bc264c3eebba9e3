#include "Unit2.h"

#include "portableini.h"

#include "support/KVBDialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <initializer_list>

QStringList SecurityLevelTexts()
{
    return {
        QStringLiteral("Pseudorandom - 1 Passes"),           QStringLiteral("RCMP - 3 Passes"),
        QStringLiteral("US DoD 5220.22 - M  - 3 Passes"),    QStringLiteral("Peter Gutmann (35 passes)"),
        QStringLiteral("US DoD 5220.22-M (ECE) (7 passes)"),
    };
}

std::optional<TShredMethod> MethodOfLevel(int index)
{
    // Each position selects the method its text names.
    switch (index) {
    case 0:
        return smPseudorandom;
    case 1:
        return smRCMP;
    case 2:
        return smUSDOD_E;
    case 3:
        return smGutmann;
    case 4:
        return smUSDOD_ECE;
    default:
        return std::nullopt;
    }
}

namespace
{

QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QFrame* horizontalLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

/// An editable level list showing the first entry's text with no entry
/// selected, until a position is restored or set.
QComboBox* levelList(const QString& name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    // Typed text selects a matching entry; it never becomes a sixth entry.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(SecurityLevelTexts());
    combo->setCurrentIndex(-1);
    combo->setEditText(SecurityLevelTexts().front());
    return combo;
}

QCheckBox* checkBox(const QString& name, const char* text, bool checked, QWidget* parent)
{
    auto* box = new QCheckBox(translated(text), parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

/// What each option does, shown as its tooltip; keyed by the option's name.
struct OptionTip
{
    const char* name;
    const char* tip;
};

constexpr OptionTip kOptionTips[] = {
    {"ComboBox1", "How the File Shredder overwrites files before it deletes them: the method and its number of "
                  "passes. The same list as on the main window's File Shredder tab."},
    {"ComboBox3", "How the Drive Wiper overwrites the free space of the drives: the method and its number of "
                  "passes. The same list as on the main window's Drive Wipe tab."},
    {"CheckBox2", "Stored with the settings; this version of the program does not act on it."},
    {"CheckBox3", "Stored with the settings; this version of the program does not act on it. Folders you queue "
                  "are always destroyed with everything in them."},
    {"ckSilentDestroyFileDir", "The File Shredder works without a progress window, and so without a Cancel button."},
    {"CheckBox4", "The program saves its settings and closes when a File Shredder run is over (not when the list "
                  "was empty)."},
    {"CheckBox1", "For every drive but FAT and exFAT ones, after its free space is filled: on NTFS, every free "
                  "file record is used once, which overwrites the names, times and small contents of deleted files "
                  "kept there; on ext4, the journal is written out and overwritten, which removes the copies of "
                  "deleted names it keeps. Other file systems, and drives whose file system this system cannot "
                  "tell, get no further step."},
    {"CheckBox5", "FAT and exFAT keep the entries of removed folders in freed clusters, which the fill of the free "
                  "space overwrites with or without this box. There is no further step for them, so the box changes "
                  "nothing in this version."},
    {"ckConfirmBeforeDestroying", "The main window asks before it destroys the queued items or wipes the drives."},
    {"ckVerifyLastPass", "After the last pass over each file (and over each temporary file that fills a drive's "
                         "free space), what it wrote is read back from the disk, past the system's cache, and compared "
                         "byte for byte. A difference or a failed read fails the item, and a file is then kept. Takes "
                         "about as long again as one pass."},
};

void setOptionTips(QWidget& dialog)
{
    for (const OptionTip& option : kOptionTips) {
        if (auto* widget = dialog.findChild<QWidget*>(QString::fromLatin1(option.name))) {
            // As rich text, so that Qt wraps the longer ones.
            widget->setToolTip(QStringLiteral("<p>%1</p>").arg(translated(option.tip).toHtmlEscaped()));
        }
    }
}

/// One page of the dialog: a title over a line, "Security level:", and the
/// group box "General". The caller creates the group's check boxes and the
/// level list in the order of the settings file, then hands them to
/// finishLevelPage, which lays them out.
struct LevelPage
{
    QWidget* page;
    QLabel* levelLabel;
    QGroupBox* group;
    QVBoxLayout* layout;
};

LevelPage levelPage(const QString& pageName, const char* title, const QString& groupName)
{
    auto* page = new QWidget;
    page->setObjectName(pageName);
    auto* titleText = titleLabel(translated(title), page);
    auto* line = horizontalLine(page);
    auto* levelLabel = new QLabel(translated("Security level:"), page);
    auto* group = new QGroupBox(translated("General"), page);
    group->setObjectName(groupName);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(titleText);
    layout->addWidget(line);
    layout->addWidget(levelLabel);
    return {page, levelLabel, group, layout};
}

/// Lays out the level list under its label and the check boxes, in the
/// order shown, in the group.
void finishLevelPage(const LevelPage& page, QComboBox* list, std::initializer_list<QCheckBox*> shown)
{
    page.levelLabel->setBuddy(list);
    auto* groupLayout = new QVBoxLayout(page.group);
    for (QCheckBox* box : shown) {
        groupLayout->addWidget(box);
    }
    page.layout->addWidget(list);
    page.layout->addWidget(page.group);
    page.layout->addStretch();
}

} // namespace

TOptions::TOptions(QWidget* parent, std::filesystem::path iniFile) : TKVBForm(parent), m_iniFile(std::move(iniFile))
{
    // The settings store keys every widget by its name and writes the keys
    // in the order of the widget tree, so the order below is the order of
    // the file: CheckBox2, CheckBox3, CheckBox4, ckSilentDestroyFileDir,
    // ComboBox1, then CheckBox1, CheckBox5, ComboBox3 (the pages are built
    // in that order), then ckConfirmBeforeDestroying and ckVerifyLastPass,
    // children of the dialog after the pages. The layouts place them on screen in their own order.
    setObjectName(QStringLiteral("Options"));
    setWindowTitle(translated("Options"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    buildFileShredderPage();
    buildDriveWipePage();
    ckConfirmBeforeDestroying =
        checkBox(QStringLiteral("ckConfirmBeforeDestroying"), "&Ask before destroying", true, this);
    ckVerifyLastPass = checkBox(QStringLiteral("ckVerifyLastPass"), "&Check the last pass", false, this);
    buildButtons();
    layOut();
    setOptionTips(*this);
    connectLevelLists();

    finishCreate();
}

void TOptions::buildFileShredderPage()
{
    const LevelPage filePage = levelPage(QStringLiteral("TabSheet1"), "File Shredder", QStringLiteral("GroupBox1"));
    CheckBox2 = checkBox(QStringLiteral("CheckBox2"), "Reduce memory usage", true, filePage.group);
    CheckBox3 = checkBox(QStringLiteral("CheckBox3"), "Delete Subfolder", true, filePage.group);
    CheckBox4 = checkBox(QStringLiteral("CheckBox4"), "Exit when finished", false, filePage.group);
    ckSilentDestroyFileDir = checkBox(QStringLiteral("ckSilentDestroyFileDir"), "Silent Mode", false, filePage.group);
    ComboBox1 = levelList(QStringLiteral("ComboBox1"), filePage.page);
    finishLevelPage(filePage, ComboBox1, {CheckBox2, CheckBox3, ckSilentDestroyFileDir, CheckBox4});
    PageControl1->addTab(filePage.page, translated("File Shredder"));
}

void TOptions::buildDriveWipePage()
{
    // The two metadata boxes keep their names and keys from the program's
    // Windows past; their captions say what they do on every system.
    const LevelPage drivePage = levelPage(QStringLiteral("TabSheet2"), "Drive Wiper", QStringLiteral("GroupBox2"));
    CheckBox1 = checkBox(QStringLiteral("CheckBox1"), "Wipe freed file records and journal (NTFS, ext4)", true,
                         drivePage.group);
    CheckBox5 = checkBox(QStringLiteral("CheckBox5"), "Wipe freed folder entries (FAT, exFAT)", true, drivePage.group);
    ComboBox3 = levelList(QStringLiteral("ComboBox3"), drivePage.page);
    finishLevelPage(drivePage, ComboBox3, {CheckBox1, CheckBox5});
    PageControl1->addTab(drivePage.page, translated("Drive Wiper"));
}

void TOptions::buildButtons()
{
    Button1 = new QPushButton(translated("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(translated("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // "Cancel" closes exactly like "OK": nothing is undone.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TOptions::layOut()
{
    // The pages over the dialog-wide box and the buttons at the lower right.
    // The dialog takes the size its content needs (larger with larger fonts)
    // and cannot be resized.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(PageControl1);
    layout->addWidget(ckConfirmBeforeDestroying);
    layout->addWidget(ckVerifyLastPass);
    layout->addLayout(buttons);
}

void TOptions::connectLevelLists()
{
    // Changes made by the user are copied into the main window's lists;
    // setFileLevel and setDriveLevel block these signals, so a copy never
    // comes back.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (OnFileLevelChanged) {
            OnFileLevelChanged(index);
        }
    });
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (OnDriveLevelChanged) {
            OnDriveLevelChanged(index);
        }
    });
}

TOptions::~TOptions() = default;

void TOptions::setFileLevel(int index)
{
    const QSignalBlocker blocker(ComboBox1);
    ComboBox1->setCurrentIndex(index >= 0 && index < ComboBox1->count() ? index : -1);
}

void TOptions::setDriveLevel(int index)
{
    const QSignalBlocker blocker(ComboBox3);
    ComboBox3->setCurrentIndex(index >= 0 && index < ComboBox3->count() ? index : -1);
}

TxIniFile& TOptions::settings()
{
    return *m_settings;
}

void TOptions::FormCreate()
{
    m_settings = m_iniFile.empty() ? std::make_unique<TxIniFile>() : std::make_unique<TxIniFile>(m_iniFile);
    m_settings->setform(this);
    m_settings->AccessProp(getP);
}

void TOptions::closeEvent(QCloseEvent* event)
{
    // The close box of a visible dialog ends in reject(), so done() saves.
    // A hidden dialog was saved when it was hidden.
    QDialog::closeEvent(event);
}

bool TOptions::saveSettings()
{
    try {
        m_settings->AccessProp(setP);
        return true;
    } catch (const std::exception& error) {
        ShowMessageDlg(error.what(), TMsgDlgType::mtError, mbOK, 0);
        return false;
    }
}

void TOptions::done(int result)
{
    // A dialog that cannot save still closes: the user is told, and is
    // never kept in a window that cannot be left.
    (void)saveSettings();
    QDialog::done(result);
}
