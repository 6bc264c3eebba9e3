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

} // namespace

TOptions::TOptions(QWidget* parent, std::filesystem::path iniFile) : TKVBForm(parent), m_iniFile(std::move(iniFile))
{
    // The settings store keys every widget by its name and writes the keys
    // in the order the widgets are created, so the order below is the order
    // of the file: CheckBox2, CheckBox3, CheckBox4, ckSilentDestroyFileDir,
    // ComboBox1, then CheckBox1, CheckBox5, ComboBox3. The layouts place
    // them on screen in their own order.
    setObjectName(QStringLiteral("Options"));
    setWindowTitle(translated("Options"));
    setFixedSize(438, 412);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 8, 418, 396);

    // "File Sheredder"
    auto* tabSheet1 = new QWidget;
    tabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto* fileTitle = titleLabel(translated("File Shredder"), tabSheet1);
    auto* fileLine = horizontalLine(tabSheet1);
    auto* fileLevelLabel = new QLabel(translated("Security level:"), tabSheet1);
    auto* fileGroup = new QGroupBox(translated("General"), tabSheet1);
    fileGroup->setObjectName(QStringLiteral("GroupBox1"));
    CheckBox2 = checkBox(QStringLiteral("CheckBox2"), "Reduce memory usage", true, fileGroup);
    CheckBox3 = checkBox(QStringLiteral("CheckBox3"), "Delete Subfolder", true, fileGroup);
    CheckBox4 = checkBox(QStringLiteral("CheckBox4"), "Exit when finished", false, fileGroup);
    ckSilentDestroyFileDir = checkBox(QStringLiteral("ckSilentDestroyFileDir"), "Silent Mode", false, fileGroup);
    ComboBox1 = levelList(QStringLiteral("ComboBox1"), tabSheet1);
    fileLevelLabel->setBuddy(ComboBox1);

    auto* fileGroupLayout = new QVBoxLayout(fileGroup);
    fileGroupLayout->addWidget(CheckBox2);
    fileGroupLayout->addWidget(CheckBox3);
    fileGroupLayout->addWidget(ckSilentDestroyFileDir);
    fileGroupLayout->addWidget(CheckBox4);
    auto* fileLayout = new QVBoxLayout(tabSheet1);
    fileLayout->addWidget(fileTitle);
    fileLayout->addWidget(fileLine);
    fileLayout->addWidget(fileLevelLabel);
    fileLayout->addWidget(ComboBox1);
    fileLayout->addWidget(fileGroup);
    fileLayout->addStretch();
    PageControl1->addTab(tabSheet1, translated("File Sheredder"));

    // "Drive Wipper"
    auto* tabSheet2 = new QWidget;
    tabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto* driveTitle = titleLabel(translated("Drive Wipper"), tabSheet2);
    auto* driveLine = horizontalLine(tabSheet2);
    auto* driveLevelLabel = new QLabel(translated("Security level:"), tabSheet2);
    auto* driveGroup = new QGroupBox(translated("General"), tabSheet2);
    driveGroup->setObjectName(QStringLiteral("GroupBox2"));
    CheckBox1 = checkBox(QStringLiteral("CheckBox1"), "Wipe MFT Free Space", true, driveGroup);
    CheckBox5 = checkBox(QStringLiteral("CheckBox5"), "Wipe FAT Free Space", true, driveGroup);
    ComboBox3 = levelList(QStringLiteral("ComboBox3"), tabSheet2);
    driveLevelLabel->setBuddy(ComboBox3);

    auto* driveGroupLayout = new QVBoxLayout(driveGroup);
    driveGroupLayout->addWidget(CheckBox1);
    driveGroupLayout->addWidget(CheckBox5);
    auto* driveLayout = new QVBoxLayout(tabSheet2);
    driveLayout->addWidget(driveTitle);
    driveLayout->addWidget(driveLine);
    driveLayout->addWidget(driveLevelLabel);
    driveLayout->addWidget(ComboBox3);
    driveLayout->addWidget(driveGroup);
    driveLayout->addStretch();
    PageControl1->addTab(tabSheet2, translated("Drive Wipper"));

    // The buttons lie over the lower right corner of the page area.
    Button1 = new QPushButton(translated("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(264, 372, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(translated("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(345, 372, 75, 25);
    Button1->raise();
    Button2->raise();
    // "Cancel" closes exactly like "OK": nothing is undone.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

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

    finishCreate();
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

void TOptions::done(int result)
{
    // A dialog that cannot save still closes: the user is told, and is
    // never kept in a window that cannot be left.
    try {
        m_settings->AccessProp(setP);
    } catch (const std::exception& error) {
        ShowMessageDlg(error.what(), TMsgDlgType::mtError, mbOK, 0);
    }
    QDialog::done(result);
}
