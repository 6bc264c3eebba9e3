/*
 * Builds and runs the desktop program's main window, with a tab that queues files and folders and
 * shreds them, a tab that lists fixed drives and wipes the free space of the ticked ones, and an
 * about tab. The constructor lays out the menus, tabs, status label, shortcuts and drop target.
 * FormCreate then loads the settings, creates the options dialog and keeps the two level lists,
 * the dialog and the engines ShredderObj and test12 in step. Each queued item lives in
 * m_session.queue and has one row in ListView1, found through m_rows by its id; the run hooks pass
 * state changes to showItemState, which updates or deletes that row. Each finished run leaves a
 * RunRecord in m_lastRun, from which the JSON report and the PDF certificate are built when asked
 * for.
 */
#include "Unit1.h"

#include "CertificatePdfQt.h"
#include "Unit2.h"
#include "portableini.h"
#include "session/Certificate.h"
#include "session/Words.h"
#include "support/platform/Platform.h"
#include "ui/FileList_U.h"
#include "ui/KVBDropFiles.h"
#include "ui/QtPaths.h"
#include "ui/RunProgress.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// Rows store the path through pathBytes and read it back in pathOf; the group headers made by
// groupItem carry no data in either role.
constexpr int kPathRole = Qt::UserRole;   // the item's path, its exact bytes
// Only queued rows set this role. removeSelectedItems and openContainingFolder test isValid() on
// it to skip group headers.
constexpr int kIdRole = Qt::UserRole + 1; // a queued item's id in the session's queue
// While a run is going or a modal dialog is open, queueFromOutside reschedules itself with this
// delay, for as many rounds as that lasts.
constexpr int kOutsideItemsRetryMs = 500; // how often items handed in look again for a quiet window

// The one place where a path becomes a shown text: row texts, tooltips and the file URLs opened
// for help and folders all go through it.
QString displayName(const fs::path& path)
{
    return pathQString(path);
}

fs::path pathOf(const QTreeWidgetItem& item)
{
    // On a row without kPathRole data, such as a group header, this converts an empty byte array.
    return pathFromBytes(item.data(0, kPathRole).toByteArray());
}

QDateTime dateTimeOf(const std::optional<std::chrono::system_clock::time_point>& time)
{
    // An absent time gives an invalid QDateTime, which showRowTexts turns into an empty cell.
    if (!time) {
        return {};
    }
    // The cast to whole seconds drops any fraction before the conversion.
    return QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count());
}

/// What a run on flash storage could not do, as the desktop says it.
std::string flashStorageNote()
{
    // Shared by both tabs: a shred run appends it to its report lines or completion message, and a
    // wipe run shows it in a box of its own.
    return std::string("Please note: ") + session::words::kFlashStorage + ".";
}

QString fromWords(const std::string& words)
{
    return QString::fromUtf8(words);
}

// Builds the buttons of both tabs' button bars: icon above text, flat until hovered (auto-raise),
// and reachable by Tab as well as by mouse (StrongFocus).
QToolButton* flatButton(QWidget* parent, const char* name, const QString& caption, const QIcon& icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setIcon(icon);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // 76 x 64 as designed, wider where a caption needs it.
    button->setFixedSize(QSize(76, 64).expandedTo(button->sizeHint()));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QToolButton* flatButton(QWidget* parent, const char* name, const QString& caption, QStyle::StandardPixmap icon)
{
    // Takes the icon from the parent's style, so parent must not be null here.
    return flatButton(parent, name, caption, parent->style()->standardIcon(icon));
}

// The icon in one light colour, for a dark background on which the stock
// icon (dark on light) would look disabled.
QIcon lightIcon(const QIcon& icon, const QColor& colour)
{
    // Rendered at 32 x 32, the icon size flatButton sets. SourceIn then keeps each pixel's alpha
    // and replaces its colour, so the shape stays and only the tint changes.
    QPixmap pixmap = icon.pixmap(32, 32);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    // The painter must end before the pixmap is copied into the QIcon, or the copy could lack the
    // fill.
    painter.end();
    return QIcon(pixmap);
}

// The question before destroying, with a box that turns it off. Cancel is
// the default: Enter alone destroys nothing.
TConfirmAnswer askInMessageBox(QWidget* parent, const std::string& question, const QString& action)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarvolin"), fromWords(question), QMessageBox::NoButton,
                    parent);
    QPushButton* goAhead = box.addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    // setCheckBox gives the box ownership of the check box, so it is deleted with box when this
    // function returns.
    auto* never = new QCheckBox(QString::fromLatin1(session::words::kDoNotAskAgain));
    box.setCheckBox(never);
    box.exec();
    // Escape and the window's close button both end on cancel. Only a click on the destructive
    // button makes proceed true.
    const bool proceed = box.clickedButton() == goAhead;
    // The do-not-ask-again tick counts only when the person went ahead. Ticking it and then
    // cancelling keeps the question for next time.
    return {proceed, proceed && never->isChecked()};
}

// The desktop's notification (notify-send, when installed) and the task
// bar's attention mark.
void notifyDesktop(QWidget* window, const QString& title, const QString& text)
{
    // alert marks the window in the task bar only while it is not active.
    QApplication::alert(window);
    // startDetached returns false when notify-send cannot be started. That result is ignored, so
    // the task bar mark is then the only sign.
    QProcess::startDetached(
        QStringLiteral("notify-send"),
        {QStringLiteral("--app-name=Tarvolin"), QStringLiteral("--icon=org.tarvolin.Tarvolin"), title, text});
}

// Both tabs use one of these lists. Its indexes are what MethodOfLevel maps to an engine method
// and what the options dialog mirrors with setFileLevel and setDriveLevel.
QComboBox* levelList(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(false);
    combo->addItems(SecurityLevelTexts());
    // 192 pixels as designed, wider when the longest level needs it.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumWidth(192);
    combo->setCurrentIndex(0);
    return combo;
}

QTreeWidgetItem* groupItem(QTreeWidget* list, const QString& header)
{
    auto* group = new QTreeWidgetItem(list, QStringList{header});
    // Without ItemIsSelectable a header never appears in selectedItems, so removeSelectedItems
    // sees only the rows under it.
    group->setFlags(Qt::ItemIsEnabled);
    // The header spans every column and starts expanded, so the rows showQueued adds under it are
    // visible at once.
    group->setFirstColumnSpanned(true);
    QFont bold = group->font(0);
    bold.setBold(true);
    group->setFont(0, bold);
    group->setExpanded(true);
    return group;
}

// The default elevated start: the program's command line started with
// administrator rights as the system asks for them (Processes::startElevated:
// pkexec, or the Windows elevation prompt), and a file the new instance
// writes once its window is up, so this instance ends only when the new one
// really runs. pkexec ends with 126 when the person dismissed the prompt and
// 127 when not authorised.
std::string startElevatedInstance(platform::Processes& processes, const std::vector<std::string>& argv)
{
    // QTemporaryFile replaces XXXXXX with a unique suffix. The file is removed when started goes
    // out of scope, after the wait below has ended.
    QTemporaryFile started(QDir::tempPath() + QStringLiteral("/tarvolin-started-XXXXXX"));
    if (!started.open()) {
        return "Unable to create a temporary file: " + started.errorString().toStdString();
    }
    // argv must hold at least the executable, since front() and begin() + 1 need it. The notify
    // option and -- go before the items, so parseCommandLine reads every later argument as an
    // item, even one that starts with --. Example: {prog, /a} becomes {prog,
    // --notify-started=/tmp/tarvolin-started-abc123, --, /a}.
    std::vector<std::string> command{argv.front()};
    command.push_back("--notify-started=" + started.fileName().toUtf8().toStdString());
    command.push_back("--");
    command.insert(command.end(), argv.begin() + 1, argv.end());

    platform::SysError error = 0;
    std::shared_ptr<platform::Process> process = processes.startElevated(command, error);
    // A prompt dismissed before any process exists comes back from startElevated as errCancelled.
    // A prompt dismissed later shows only in the exit status handled in the switch below.
    if (!process && error == platform::errCancelled()) {
        return "The request for administrator rights was dismissed.";
    }
    if (!process) {
        return "Unable to start the program with administrator rights: " + platform::errorText(error);
    }
    // Shared between this function and the waiter thread through shared_ptr, so a detached waiter
    // still writes to valid storage after this function has returned. The atomics let the timer
    // read safely what the thread writes.
    struct Outcome
    {
        std::atomic<bool> ended{false};
        std::atomic<int> status{0};
    };
    auto outcome = std::make_shared<Outcome>();
    // The wait blocks, so it runs beside the GUI; it outlives this instance
    // when the new one started, and simply ends with the process.
    std::thread waiter([process, outcome] {
        const auto result = process->wait();
        // A failed wait counts as status -1, which the default case reports like any other exit
        // status.
        outcome->status = result.ok() ? result.value : -1;
        outcome->ended = true;
    });
    // A local event loop keeps the window painted and responsive while it waits. It quits either
    // when the new instance has written to the file or when the process has ended without writing.
    QEventLoop loop;
    QTimer poll;
    bool newInstanceRuns = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The file is checked before outcome->ended, so a new instance that wrote to the file and
        // then ended soon after still counts as started.
        if (started.size() > 0) {
            newInstanceRuns = true;
            loop.quit();
        } else if (outcome->ended) {
            loop.quit();
        }
    });
    // The timer checks every 50 ms, so a start is noticed at most about 50 ms after the file is
    // written.
    poll.start(50);
    loop.exec();
    if (newInstanceRuns) {
        // The waiter is detached, not joined. The elevated program keeps running, and a join would
        // block this instance until it ended.
        waiter.detach();
        return {};
    }
    // Here the loop quit only because the process ended, so join returns at once.
    waiter.join();
    switch (outcome->status.load()) {
    case 126:
        return "The request for administrator rights was dismissed.";
    case 127:
        return "Administrator rights were not granted (pkexec: not authorized, or the program could not be run).";
    // Status 0 also lands here: a process that ended normally without writing the file never got
    // its window up.
    default:
        return "The program did not start with administrator rights (it ended with exit status " +
               std::to_string(outcome->status.load()) + ").";
    }
}

} // namespace

std::string noDisplayMessage()
{
    // Returns empty when a window can be opened, else the text to print. Only an empty
    // QT_QPA_PLATFORM, or one that starts with xcb or wayland, needs a display; any other value,
    // such as offscreen, returns empty at once.
    const QByteArray platformName = qgetenv("QT_QPA_PLATFORM").trimmed();
    const bool needsDisplay =
        platformName.isEmpty() || platformName.startsWith("xcb") || platformName.startsWith("wayland");
    if (!needsDisplay) {
        return {};
    }
    const bool hasX = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool hasWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A display counts only when it suits the chosen platform: DISPLAY serves anything but
    // wayland, and WAYLAND_DISPLAY anything but xcb. Example: QT_QPA_PLATFORM=wayland with only
    // DISPLAY set falls through to the message.
    if ((hasX && !platformName.startsWith("wayland")) || (hasWayland && !platformName.startsWith("xcb"))) {
        return {};
    }
    return "tarvolin: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
           "start it as 'xvfb-run tarvolin', or use 'tarvolin-cli' in a terminal";
}

TCommandLine parseCommandLine(int argc, const char* const argv[])
{
    TCommandLine line;
    bool optionsEnded = false;
    constexpr std::string_view notify = "--notify-started=";
    // argv[0] is skipped. Before --, a --notify-started= argument sets notifyStarted, and the last
    // one wins; every other argument, an unknown option too, becomes an item. After --, everything
    // is an item, a second -- included.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.substr(0, notify.size()) == notify) {
            line.notifyStarted = engine::pathFromText(std::string(arg.substr(notify.size())));
        } else {
            line.items.push_back(engine::pathFromText(std::string(arg)));
        }
    }
    return line;
}

bool applyCarbonStyle(QApplication& app, QString& error)
{
    // Registers the compiled-in resource carbon before the sheet is opened from it. On failure,
    // error gets the reason and the application's style is left unchanged.
    Q_INIT_RESOURCE(carbon);
    QFile sheet(QStringLiteral(":/styles/CARBON"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("Unable to load the style \"Carbon\": ") + sheet.errorString();
        return false;
    }
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}

QString FormatFileSize(const fs::path& path)
{
    // A size that cannot be read gives the "Unable to open file" text in place of a number.
    return FormatFileSize(session::readFileSize(path), path);
}

QString FormatFileSize(std::optional<std::uint64_t> read, const fs::path& path)
{
    // path is used only in the failure text. shredQuestion passes an empty path together with a
    // known total.
    if (!read) {
        return QStringLiteral("Unable to open file ") + displayName(path);
    }
    const std::uint64_t size = *read;
    const QLocale locale;
    struct Unit
    {
        std::uint64_t below;
        double divisor;
        const char* name;
    };
    // Below 1024 the byte count is shown exactly. Above it, each unit covers up to 1024 of itself,
    // with two decimals in the user's locale. Example: 1536 is below 1 << 20, so it shows as 1536
    // / 1024 = 1.50 KB; 5 << 30 passes the MB bound and shows as 5.00 GB.
    if (size < 1024) {
        return QStringLiteral("%1 bytes").arg(size);
    }
    // below is each unit's exclusive upper bound. Sizes of 1 << 40 and more fall through to the TB
    // line.
    static const Unit units[] = {
        {1ull << 20, 1024.0, "KB"},
        {1ull << 30, 1048576.0, "MB"},
        {1ull << 40, 1073741824.0, "GB"},
    };
    for (const Unit& unit : units) {
        if (size < unit.below) {
            return locale.toString(static_cast<double>(size) / unit.divisor, 'f', 2) + QLatin1Char(' ') +
                   QLatin1String(unit.name);
        }
    }
    return locale.toString(static_cast<double>(size) / 1099511627776.0, 'f', 2) + QStringLiteral(" TB");
}

fs::path helpPagePath(const fs::path& executableDir)
{
    std::error_code ec;
    // The places are tried in order: help/ beside the executable, then ../share/tarvolin/help
    // beside it, then the folder the build configured. The first regular file found wins, and an
    // empty path means none of them has one.
    if (const fs::path beside = executableDir / "help" / "index.html"; fs::is_regular_file(beside, ec)) {
        return beside;
    }
    const fs::path installed = executableDir / ".." / "share" / "tarvolin" / "help" / "index.html";
    if (fs::is_regular_file(installed, ec)) {
        // weakly_canonical takes the .. out of the path before it is opened as a URL.
        return fs::weakly_canonical(installed, ec);
    }
#ifdef TARVOLIN_HELP_INSTALL_DIR
    const fs::path configured = fs::path(TARVOLIN_HELP_INSTALL_DIR) / "index.html";
    if (fs::is_regular_file(configured, ec)) {
        return configured;
    }
#endif
    return {};
}

// --- TForm1 --------------------------------------------------------------------

TForm1::TForm1(platform::Platform& os, QWidget* parent, fs::path iniFile)
    : QMainWindow(parent), ShredderObj(os), test12(os), m_os(os), m_iniFile(std::move(iniFile)), m_session(os)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tarvolin"));
    // The desktop theme's icon of the program when installed, else a stock one.
    setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.tarvolin.Tarvolin"), style()->standardIcon(QStyle::SP_TrashIcon)));
    // The layout is made for 827 x 601 at 96 dpi; it is not scaled further.
    setFixedSize(827, 601);
    // A pixel size, not a point size, keeps the text in step with the fixed 827 x 601 layout.
    // Where Tahoma is missing, Qt picks a substitute.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    // installDialogs comes first, so every std::function member is set before any handler can call
    // it. buildTabs must precede installDropTarget, which attaches to ListView1, and FormCreate,
    // which uses the combo boxes.
    installDialogs();
    buildMenu();
    buildTabs();
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    // A label, not a passing message: it stays until the next run, and a
    // screen reader can read it at any time.
    StatusSummary = new QLabel(statusBar());
    StatusSummary->setObjectName(QStringLiteral("StatusSummary"));
    StatusSummary->setAccessibleName(QStringLiteral("Last run"));
    StatusSummary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    statusBar()->addWidget(StatusSummary, 1);
    installShortcuts();
    installDropTarget();

    // Last of all, because it loads the settings into widgets built above.
    FormCreate();
}

void TForm1::installDialogs()
{
    MessageDlg = [](const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
        return ShowMessageDlg(msg, type, buttons, 0);
    };
    // A cancelled dialog gives an empty list, so FlatSpeedButton4Click adds nothing.
    OpenFilesDialog = [this] {
        std::vector<fs::path> chosen;
        for (const QString& name : QFileDialog::getOpenFileNames(this)) {
            chosen.push_back(pathFromQString(name));
        }
        return chosen;
    };
    ChooseFolderDialog = [this]() -> std::optional<fs::path> {
        const QString folder = QFileDialog::getExistingDirectory(this);
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        return pathFromQString(folder);
    };
    // The dialog gets the last run's JSON and certificate as they stand when it opens.
    // runQueueWithProgress calls keepLastRun before showRunResult calls ShowReport, so both belong
    // to the run just shown.
    ShowReport = [this](const QString& title, const QStringList& lines) {
        ui::showReportDialog(m_os, this, title, lines, QByteArray::fromStdString(lastRunReport()),
                             lastRunCertificate());
    };
    StartElevated = [this](const std::vector<std::string>& argv) { return startElevatedInstance(m_os, argv); };
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    IsElevated = [this] { return m_os.isElevated(); };
    ConfirmDestroy = [this](const std::string& question, const QString& action) {
        return askInMessageBox(this, question, action);
    };
    Notify = [this](const QString& title, const QString& text) { notifyDesktop(this, title, text); };
    WindowIsActive = [this] { return isActiveWindow(); };
    // A steady clock, so a change of the wall-clock time cannot alter how long a run seems to have
    // taken.
    Now = [] { return std::chrono::steady_clock::now(); };
}

void TForm1::buildTabs()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setAccessibleName(QStringLiteral("Tarvolin"));
    setCentralWidget(PageControl1);
    buildFileShredderTab();
    buildDriveWipeTab();
    buildAboutTab();
    // Set before the connect below, so the drive list is not read during start-up.
    PageControl1->setCurrentIndex(0);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        // Index 1 is the Drive Wipe tab, the second one added, and its drive list is read afresh
        // each time the tab is shown.
        if (index == 1) {
            SomeNameICantThinkOfNow(); // TabSheet5Show
        }
    });
}

void TForm1::installShortcuts()
{
    // Return and the keypad's Enter are different keys, hence two shortcuts on the same slot.
    auto* start = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(start, &QShortcut::activated, this, &TForm1::StartActiveTab);
    auto* startEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(startEnter, &QShortcut::activated, this, &TForm1::StartActiveTab);
}

void TForm1::installDropTarget()
{
    KVBDropFiles2 = new TKVBDropFiles(m_os, this);
    KVBDropFiles2->setObjectName(QStringLiteral("KVBDropFiles2"));
    // Drops count only over ListView1, and only while setActive(true) holds, which FormCreate and
    // showEvent set.
    KVBDropFiles2->setDropControl(ListView1);
    // Dropped files go to addFile and dropped folders to addFolder, so the drop target, not the
    // queue, decides the kind.
    KVBDropFiles2->OnFileDrop = [this](TKVBDropFiles&, const fs::path& item, QPoint) { addFile(item); };
    KVBDropFiles2->OnDirectoryDrop = [this](TKVBDropFiles&, const fs::path& item, QPoint) { addFolder(item); };
}

TForm1::~TForm1() = default;

void TForm1::addRunDocumentActions(QMenu& files)
{
    SaveRunReport1 = files.addAction(QStringLiteral("&Save Report of the Last Run..."));
    SaveRunReport1->setObjectName(QStringLiteral("SaveRunReport1"));
    SaveRunReport1->setToolTip(QStringLiteral("Save what the last run did to each item as a JSON document"));
    // keepLastRun enables both actions after a run, and nothing in this form disables them again.
    SaveRunReport1->setEnabled(false); // until a run has ended
    connect(SaveRunReport1, &QAction::triggered, this, &TForm1::saveLastRunReport);
    SaveRunCertificate1 = files.addAction(QStringLiteral("Save C&ertificate of the Last Run..."));
    SaveRunCertificate1->setObjectName(QStringLiteral("SaveRunCertificate1"));
    SaveRunCertificate1->setToolTip(
        QStringLiteral("Save a certificate of the last run as PDF, with fields for name, signature and date"));
    SaveRunCertificate1->setEnabled(false); // until a run has ended
    connect(SaveRunCertificate1, &QAction::triggered, this, &TForm1::saveLastRunCertificate);
}

QIcon TForm1::administratorIcon() const
{
    // Where the style has no shield, the icon is null. The loop then tries the theme names in
    // order and keeps the first one the theme has; the result can still be null.
    QIcon shield = style()->standardIcon(QStyle::SP_VistaShield);
    // The desktop theme's security or lock icon, where it has one.
    for (const char* name : {"security-high", "changes-prevent", "system-lock-screen"}) {
        if (shield.isNull()) {
            shield = QIcon::fromTheme(QLatin1String(name));
        }
    }
    return shield;
}

void TForm1::buildMenu()
{
    QMenu* files = menuBar()->addMenu(QStringLiteral("&File"));
    files->setObjectName(QStringLiteral("Files1"));
    // DeleteFolder1 carries "Add Files" and triggers FlatSpeedButton4Click, like the tab's button;
    // DeleteFile1 carries "Add Folder" and triggers FlatSpeedButton1Click.
    DeleteFolder1 = files->addAction(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("&Add Files..."));
    DeleteFolder1->setObjectName(QStringLiteral("DeleteFolder1"));
    DeleteFile1 = files->addAction(style()->standardIcon(QStyle::SP_DirIcon), QStringLiteral("A&dd Folder..."));
    DeleteFile1->setObjectName(QStringLiteral("DeleteFile1"));
    ClearList1 = files->addAction(QStringLiteral("&Clear List"));
    ClearList1->setObjectName(QStringLiteral("ClearList1"));
    ClearList1->setToolTip(QStringLiteral("Remove every item from the list; nothing on disk changes"));
    addRunDocumentActions(*files);
    files->addSeparator();
    R1 = files->addAction(administratorIcon(), QStringLiteral("&Run as Administrator"));
    R1->setObjectName(QStringLiteral("R1"));
    // Already running as administrator: there is nothing more to ask for.
    connect(files, &QMenu::aboutToShow, this, [this] { R1->setEnabled(!IsElevated || !IsElevated()); });
    files->addSeparator();
    Exit1 = files->addAction(QStringLiteral("E&xit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("O1"));
    s1 = options->addAction(QStringLiteral("&Settings"));
    s1->setObjectName(QStringLiteral("s1"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    O2 = help->addAction(style()->standardIcon(QStyle::SP_DialogHelpButton), QStringLiteral("Online &help"));
    O2->setObjectName(QStringLiteral("O2"));
    O2->setShortcut(QKeySequence::HelpContents);
    help->addSeparator();
    About1 = help->addAction(QStringLiteral("&About"));
    About1->setObjectName(QStringLiteral("About1"));

    connect(DeleteFolder1, &QAction::triggered, this, &TForm1::FlatSpeedButton4Click);
    connect(DeleteFile1, &QAction::triggered, this, &TForm1::FlatSpeedButton1Click);
    connect(ClearList1, &QAction::triggered, this, &TForm1::clearQueue);
    connect(R1, &QAction::triggered, this, &TForm1::R1Click);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(s1, &QAction::triggered, this, &TForm1::s1Click);
    connect(O2, &QAction::triggered, this, &TForm1::O2Click);
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);
}

void TForm1::buildFileShredderTab()
{
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    auto* layout = new QVBoxLayout(TabSheet4);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* panel = new QFrame(TabSheet4);
    panel->setObjectName(QStringLiteral("panellobottoni"));
    // The same 83-pixel bar height as the Drive Wipe tab's button bar.
    panel->setFixedHeight(83);
    auto* bar = new QHBoxLayout(panel);
    bar->setContentsMargins(8, 4, 8, 4);
    FlatSpeedButton4 = flatButton(panel, "FlatSpeedButton4", QStringLiteral("&Add files.."), QStyle::SP_FileIcon);
    FlatSpeedButton4->setToolTip(QStringLiteral("Queue files to shred"));
    FlatSpeedButton1 = flatButton(panel, "FlatSpeedButton1", QStringLiteral("Add fol&der.."), QStyle::SP_DirIcon);
    FlatSpeedButton1->setToolTip(QStringLiteral("Queue a folder to shred with everything in it"));
    FlatSpeedButton2 = flatButton(panel, "FlatSpeedButton2", QStringLiteral("&Start"), QStyle::SP_DialogDiscardButton);
    FlatSpeedButton2->setToolTip(QStringLiteral("Shred every queued file, then every queued folder (Ctrl+Return)"));
    bar->addWidget(FlatSpeedButton4);
    bar->addWidget(FlatSpeedButton1);
    bar->addWidget(FlatSpeedButton2);
    bar->addStretch();
    auto* levelLabel = new QLabel(QStringLiteral("Security &level:"), panel);
    ComboBox1 = levelList(panel, "ComboBox1");
    levelLabel->setBuddy(ComboBox1);
    bar->addWidget(levelLabel);
    bar->addWidget(ComboBox1);
    layout->addWidget(panel);

    layout->addWidget(buildQueueList());
    buildQueueMenu();

    PageControl1->addTab(TabSheet4, QStringLiteral("File Shredder"));

    connect(FlatSpeedButton4, &QToolButton::clicked, this, &TForm1::FlatSpeedButton4Click);
    connect(FlatSpeedButton1, &QToolButton::clicked, this, &TForm1::FlatSpeedButton1Click);
    connect(FlatSpeedButton2, &QToolButton::clicked, this, &TForm1::FlatSpeedButton2Click);
    // activated, not currentIndexChanged: only a choice by the user reaches ComboBox1Change, so
    // FormCreate and the options dialog can set the index in code without calling back into
    // Options.
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
}

QWidget* TForm1::buildQueueList()
{
    ListView1 = new QTreeWidget(TabSheet4);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setHeaderLabels(
        {QStringLiteral("Location"), QStringLiteral("Name"), QStringLiteral("Date modified"), QStringLiteral("Size")});
    // 350 + 200 + 180 + 80 = 810 pixels, which fits within the 827-pixel window.
    ListView1->setColumnWidth(0, 350);
    ListView1->setColumnWidth(1, 200);
    ListView1->setColumnWidth(2, 180);
    ListView1->setColumnWidth(3, 80);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows of one height: a list of many thousand items is laid out at once.
    ListView1->setUniformRowHeights(true);
    m_fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    m_folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    ListView1->setAccessibleName(QStringLiteral("Files and folders to shred"));
    // Folders first, then Files; showQueued puts each new row under the group of its kind.
    m_foldersGroup = groupItem(ListView1, QStringLiteral("Folders"));
    m_filesGroup = groupItem(ListView1, QStringLiteral("Files"));
    // The hint is visible from the start, when the queue is empty, and updateEmptyListHint hides
    // it once a row is added.
    EmptyListHint = new QLabel(QStringLiteral("Drop files and folders here, or use Add files.. / Add folder.."),
                               ListView1->viewport());
    EmptyListHint->setObjectName(QStringLiteral("EmptyListHint"));
    EmptyListHint->setAttribute(Qt::WA_TransparentForMouseEvents); // drops go to the list
    auto* hintLayout = new QVBoxLayout(ListView1->viewport());
    hintLayout->addWidget(EmptyListHint, 0, Qt::AlignCenter);
    return ListView1;
}

void TForm1::buildQueueMenu()
{
    RemoveItems1 = new QAction(QStringLiteral("&Remove"), ListView1);
    RemoveItems1->setObjectName(QStringLiteral("RemoveItems1"));
    // With WidgetShortcut, Delete removes rows only while the list has focus.
    RemoveItems1->setShortcut(QKeySequence::Delete);
    RemoveItems1->setShortcutContext(Qt::WidgetShortcut);
    RemoveAll1 = new QAction(QStringLiteral("Remove &All"), ListView1);
    RemoveAll1->setObjectName(QStringLiteral("RemoveAll1"));
    auto* separator = new QAction(ListView1);
    separator->setSeparator(true);
    OpenFolder1 = new QAction(QStringLiteral("&Open Containing Folder"), ListView1);
    OpenFolder1->setObjectName(QStringLiteral("OpenFolder1"));
    ListView1->addActions({RemoveItems1, RemoveAll1, separator, OpenFolder1});
    // The right-click menu is exactly the list's actions, in the order they were added.
    ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(RemoveItems1, &QAction::triggered, this, &TForm1::removeSelectedItems);
    connect(RemoveAll1, &QAction::triggered, this, &TForm1::clearQueue);
    connect(OpenFolder1, &QAction::triggered, this, &TForm1::openContainingFolder);
}

void TForm1::buildDriveWipeTab()
{
    TabSheet5 = new QWidget;
    TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
    auto* layout = new QVBoxLayout(TabSheet5);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildDriveWipeButtons());
    layout->addWidget(buildDriveWipeDescription());
    layout->addWidget(buildDriveList());
    PageControl1->addTab(TabSheet5, QStringLiteral("Drive Wipe"));

    // FlatSpeedButton5 and pbTestOverwriteDriveFreeSpace both lead to the same wipe, since
    // FlatSpeedButton5Click clicks the hidden button.
    connect(FlatSpeedButton3, &QToolButton::clicked, this, &TForm1::FlatSpeedButton3Click);
    connect(FlatSpeedButton5, &QToolButton::clicked, this, &TForm1::FlatSpeedButton5Click);
    connect(pbTestOverwriteDriveFreeSpace, &QPushButton::clicked, this, &TForm1::pbTestOverwriteDriveFreeSpaceClick);
    // activated again, so only a choice by the user reaches ComboBox3Change and the options
    // dialog's own changes do not loop back.
    connect(ComboBox3, &QComboBox::activated, this, &TForm1::ComboBox3Change);
}

QWidget* TForm1::buildDriveWipeButtons()
{
    auto* panel = new QFrame(TabSheet5);
    panel->setObjectName(QStringLiteral("Panel2"));
    panel->setFixedHeight(83);
    auto* bar = new QHBoxLayout(panel);
    bar->setContentsMargins(8, 4, 8, 4);
    FlatSpeedButton3 = flatButton(panel, "FlatSpeedButton3", QStringLiteral("&Refresh.."), QStyle::SP_BrowserReload);
    FlatSpeedButton3->setToolTip(QStringLiteral("List the drives again"));
    FlatSpeedButton5 = flatButton(panel, "FlatSpeedButton5", QStringLiteral("   &Start"),
                                  lightIcon(style()->standardIcon(QStyle::SP_MediaPlay), QColor(0x7f, 0xc8, 0x7f)));
    FlatSpeedButton5->setToolTip(QStringLiteral("Wipe the free space of every ticked drive (Ctrl+Return)"));
    bar->addWidget(FlatSpeedButton3);
    bar->addWidget(FlatSpeedButton5);
    bar->addStretch();
    // The hidden parts first: the settings file keeps the form's order,
    // ComboBox1, ckSilentOverwriteDriveFreeSpace, ComboBox3.
    pbTestOverwriteDriveFreeSpace = new QPushButton(QStringLiteral("&Wipe Now"), panel);
    pbTestOverwriteDriveFreeSpace->setObjectName(QStringLiteral("pbTestOverwriteDriveFreeSpace"));
    // Hidden but still working: FlatSpeedButton5Click clicks it, and its handler carries out the
    // wipe.
    pbTestOverwriteDriveFreeSpace->hide();
    ckSilentOverwriteDriveFreeSpace = new QCheckBox(QStringLiteral("Silent Mode"), panel);
    ckSilentOverwriteDriveFreeSpace->setObjectName(QStringLiteral("ckSilentOverwriteDriveFreeSpace"));
    ckSilentOverwriteDriveFreeSpace->setChecked(false);
    // The hidden box still feeds plan.silent, with whatever state it holds when the wipe starts.
    ckSilentOverwriteDriveFreeSpace->hide();
    auto* levelLabel = new QLabel(QStringLiteral("Security &level:"), panel);
    ComboBox3 = levelList(panel, "ComboBox3");
    levelLabel->setBuddy(ComboBox3);
    bar->addWidget(levelLabel);
    bar->addWidget(ComboBox3);
    return panel;
}

QWidget* TForm1::buildDriveWipeDescription()
{
    auto* description = new QFrame(TabSheet5);
    description->setObjectName(QStringLiteral("Panel1"));
    // The description band has a fixed height, and the drive list below takes the rest of the tab.
    description->setFixedHeight(49);
    auto* descriptionLayout = new QVBoxLayout(description);
    descriptionLayout->setContentsMargins(10, 4, 10, 4);
    Label8 =
        new QLabel(QStringLiteral("Securely wipes spare and hidden data areas on your drives. All free clusters on "
                                  "the drives, including the contents of deleted files and folder, will be "
                                  "wiped like a new drive."),
                   description);
    Label8->setObjectName(QStringLiteral("Label8"));
    Label8->setWordWrap(true);
    QFont labelFont = Label8->font();
    labelFont.setPixelSize(12);
    Label8->setFont(labelFont);
    descriptionLayout->addWidget(Label8);
    return description;
}

QWidget* TForm1::buildDriveList()
{
    ListView2 = new QTreeWidget(TabSheet5);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("FreeSpace"), QStringLiteral("UsedSpace"),
                                QStringLiteral("TotalSpace")});
    for (int column = 0; column < 4; ++column) {
        // Four columns of 150 pixels each, 600 in all. SomeNameICantThinkOfNow widens the first
        // one for long mount points.
        ListView2->setColumnWidth(column, 150);
    }
    ListView2->setRootIsDecorated(false);
    ListView2->setAccessibleName(QStringLiteral("Drives"));
    // The drive rows are added under this header, so the header itself is never ticked or read as
    // a drive.
    m_drivesGroup = groupItem(ListView2, QStringLiteral("Hard Drives"));
    return ListView2;
}

void TForm1::buildAboutTab()
{
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    auto* layout = new QVBoxLayout(TabSheet3);
    auto* title = new QHBoxLayout;
    auto* logo = new QLabel(TabSheet3);
    // The logo is the window icon, which the constructor sets before buildTabs runs.
    logo->setPixmap(windowIcon().pixmap(65, 65));
    logo->setFixedSize(65, 65);
    auto* name = new QLabel(QStringLiteral("Tarvolin v ") + QStringLiteral(TARVOLIN_VERSION), TabSheet3);
    QFont nameFont = name->font();
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    name->setFont(nameFont);
    title->addWidget(logo);
    title->addWidget(name);
    title->addStretch();
    layout->addLayout(title);
    auto* line1 = new QFrame(TabSheet3);
    line1->setFrameShape(QFrame::HLine);
    layout->addWidget(line1);
    auto* about = new QLabel(QStringLiteral("Destroys files, folders and the free space of drives beyond recovery: "
                                            "it overwrites them, wears away their names, lengths and time stamps, "
                                            "and deletes them."),
                             TabSheet3);
    about->setWordWrap(true);
    layout->addWidget(about);
    auto* licence =
        new QLabel(QStringLiteral("Licence: all rights reserved by the Tarvolin developers until a licence is chosen."),
                   TabSheet3);
    licence->setObjectName(QStringLiteral("Licence"));
    licence->setWordWrap(true);
    layout->addWidget(licence);
    // The link only where there is a real address to open.
    Label7 = new QLabel(TabSheet3);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setText(
        QStringLiteral("<a href=\"%1\" style=\"color:#3a7bd5\">%1</a>").arg(QLatin1String(kTarvolinHomePage)));
    Label7->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Label7->setCursor(Qt::PointingHandCursor);
    Label7->setFocusPolicy(Qt::StrongFocus);
    // The label shows only when kTarvolinHomePage has at least one character, and Label7Click
    // checks the same.
    Label7->setVisible(*kTarvolinHomePage != '\0');
    // The URL that linkActivated passes is ignored, and Label7Click opens kTarvolinHomePage
    // itself.
    connect(Label7, &QLabel::linkActivated, this, [this](const QString&) { Label7Click(); });
    layout->addWidget(Label7);
    auto* line2 = new QFrame(TabSheet3);
    line2->setFrameShape(QFrame::HLine);
    layout->addWidget(line2);
    layout->addStretch();
    PageControl1->addTab(TabSheet3, QStringLiteral("About"));
}

void TForm1::FormCreate()
{
    // These indexes are defaults only; the settings loaded below may set other ones.
    ComboBox1->setCurrentIndex(0);
    ComboBox3->setCurrentIndex(0);
    KVBDropFiles2->setActive(true);
    ensureUserFolder();
    // An empty m_iniFile uses TxIniFile's default construction; otherwise the given file is used.
    m_settings = m_iniFile.empty() ? std::make_unique<TxIniFile>() : std::make_unique<TxIniFile>(m_iniFile);
    m_settings->setform(this);
    // applyLevels and the two setLevel calls below read whatever ComboBox1 and ComboBox3 hold
    // after this call.
    m_settings->AccessProp(getP);

    // With no parent, the options dialog is a window of its own. m_options owns it, and Options is
    // a plain pointer to it that the rest of the form uses.
    m_options = std::make_unique<TOptions>(nullptr, m_iniFile);
    Options = m_options.get();
    // A level chosen in the dialog moves the main list and the engine. setCurrentIndex does not
    // emit activated, so ComboBox1Change is not called back from here.
    Options->OnFileLevelChanged = [this](int index) {
        ComboBox1->setCurrentIndex(index);
        // A level that MethodOfLevel does not map leaves the engine's method as it was.
        if (const auto method = MethodOfLevel(index)) {
            ShredderObj.IntMethod = *method;
        }
    };
    Options->OnDriveLevelChanged = [this](int index) {
        ComboBox3->setCurrentIndex(index);
        if (const auto method = MethodOfLevel(index)) {
            test12.IntMethod = *method;
        }
    };
    // The main lists decide: the engines take their levels, and the dialog
    // shows the same positions.
    applyLevels();
    Options->setFileLevel(ComboBox1->currentIndex());
    Options->setDriveLevel(ComboBox3->currentIndex());
}

void TForm1::applyLevels()
{
    // Each engine takes the method of its own list's level, ShredderObj from ComboBox1 and test12
    // from ComboBox3.
    if (const auto method = MethodOfLevel(ComboBox1->currentIndex())) {
        ShredderObj.IntMethod = *method;
    }
    if (const auto method = MethodOfLevel(ComboBox3->currentIndex())) {
        test12.IntMethod = *method;
    }
}

void TForm1::ensureUserFolder()
{
    // $XDG_DATA_HOME/Tarvolin; nothing is written into it yet.
    fs::path base;
    // XDG_DATA_HOME is used when it is set, then HOME/.local/share; with neither set, no folder is
    // made.
    if (const QByteArray xdg = qgetenv("XDG_DATA_HOME"); !xdg.isEmpty()) {
        base = fs::path(xdg.toStdString());
    } else if (const QByteArray home = qgetenv("HOME"); !home.isEmpty()) {
        base = fs::path(home.toStdString()) / ".local" / "share";
    } else {
        return;
    }
    std::error_code ec;
    fs::create_directories(base / "Tarvolin", ec); // a failure changes nothing the program needs
}

TxIniFile& TForm1::settings()
{
    // Valid only once FormCreate has run; before that, m_settings is null.
    return *m_settings;
}

bool TForm1::saveSettings()
{
    try {
        // Only TIniWriteError is caught and shown; any other exception reaches the caller.
        m_settings->AccessProp(setP);
        return true;
    } catch (const TIniWriteError& error) {
        MessageDlg(error.what(), TMsgDlgType::mtError, mbOK);
        return false;
    }
}

QString TForm1::statusText() const
{
    return StatusSummary->text();
}

bool TForm1::event(QEvent* event)
{
    // Menu hints would cover the summary of the last run: they are off.
    if (event->type() == QEvent::StatusTip) {
        // Returning true marks every status tip as handled, so QMainWindow never puts one in the
        // status bar over StatusSummary.
        return true;
    }
    return QMainWindow::event(event);
}

void TForm1::showEvent(QShowEvent* event)
{
    KVBDropFiles2->setActive(true); // FormShow
    QMainWindow::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    ensureUserFolder();
    // A settings file that cannot be written must not keep the program open.
    if (!m_restarting) {
        // Skipped when restarting, because RestartElevated saved the settings just before the new
        // instance started.
        saveSettings();
    }
    if (Options != nullptr) {
        Options->hide();
    }
    // Accepted whatever saveSettings returned, so an unwritable file shows its message and the
    // window still closes.
    event->accept();
}

// --- menu ----------------------------------------------------------------------

void TForm1::Exit1Click()
{
    close();
}

void TForm1::s1Click()
{
    Options->adjustSize();
    const QRect frame = geometry();
    // Centred on the main window: its centre minus half the dialog's size, taken after adjustSize
    // so the size is final. Example: a centre at (500, 400) and a 300 x 200 dialog put it at (350,
    // 300).
    Options->move(frame.center() - QPoint(Options->width() / 2, Options->height() / 2));
    Options->show();
    // windowHandle exists only once the dialog has been shown, hence the show first.
    if (QWindow* window = Options->windowHandle()) {
        window->setTransientParent(windowHandle()); // stays above the main window
    }
    Options->raise();
    Options->activateWindow();
}

void TForm1::About1Click()
{
    // Index 2 is the About tab, the third one added in buildTabs.
    PageControl1->setCurrentIndex(2);
}

void TForm1::R1Click()
{
    if (MessageDlg(session::words::kRunAsAdministratorQuestion, TMsgDlgType::mtCustom, mbYes | mbCancel) == mrYes) {
        RestartElevated();
    }
}

bool TForm1::RestartElevated()
{
    // The new instance reads the settings, so they are written first.
    saveSettings();
    // argv[0] is this program's own path. The queued items follow in run order, so the new
    // instance queues them again; startElevatedInstance puts them after --.
    std::vector<std::string> argv{QCoreApplication::applicationFilePath().toUtf8().toStdString()};
    for (const fs::path& item : queuedItems()) {
        argv.push_back(engine::pathText(item));
    }
    const std::string error = StartElevated(argv);
    // On failure the message is shown and this instance stays open with its queue as it was.
    if (!error.empty()) {
        MessageDlg(error, TMsgDlgType::mtError, mbOK);
        return false;
    }
    // Set before close, so closeEvent does not save the settings a second time.
    m_restarting = true;
    close();
    return true;
}

void TForm1::O2Click()
{
    const fs::path page = helpPagePath(pathFromQString(QCoreApplication::applicationDirPath()));
    if (page.empty()) {
        MessageDlg("The help page is not installed (share/tarvolin/help/index.html).", TMsgDlgType::mtError, mbOK);
        return;
    }
    // The page opens as a file URL in the default browser. When that fails, the message gives its
    // path to open by hand.
    if (!OpenUrl(QUrl::fromLocalFile(displayName(page)))) {
        MessageDlg("No browser could open the help page. It is here: " + engine::pathText(page),
                   TMsgDlgType::mtInformation, mbOK);
    }
}

void TForm1::Label7Click()
{
    if (*kTarvolinHomePage != '\0') {
        OpenUrl(QUrl(QLatin1String(kTarvolinHomePage)));
    }
}

void TForm1::StartActiveTab()
{
    // Ctrl+Return on the About tab, index 2, does nothing.
    if (PageControl1->currentIndex() == 0) {
        FlatSpeedButton2Click();
    } else if (PageControl1->currentIndex() == 1) {
        FlatSpeedButton5Click();
    }
}

// --- File Shredder tab -----------------------------------------------------------

bool TForm1::addItem(const fs::path& path)
{
    // The queue decides the path's kind. A path it refuses gives nullopt, adds no row and returns
    // false, which queueFromOutside checks.
    const std::optional<session::QueueItem> item = m_session.queue.addItem(path);
    if (item) {
        showQueued(*item);
    }
    return item.has_value();
}

void TForm1::queueFromOutside(const std::vector<fs::path>& items)
{
    // Items from later copies wait while a run is going or a dialog is modal. With this as the
    // context object, a pending retry is dropped if the window is destroyed first.
    if (m_session.running() || QApplication::activeModalWidget() != nullptr) {
        QTimer::singleShot(kOutsideItemsRetryMs, this, [this, items] { queueFromOutside(items); });
        return;
    }
    std::vector<fs::path> missing;
    for (const fs::path& item : items) {
        std::error_code ec;
        // Only refused paths with nothing at them go into missing. symlink_status does not follow
        // links, so a dangling link still counts as existing and is not reported.
        if (!addItem(item) && !fs::exists(fs::symlink_status(item, ec))) {
            missing.push_back(item);
        }
    }
    // The window is brought forward so the person sees the items that arrived.
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    if (!missing.empty()) {
        MessageDlg(session::words::notQueued(missing), TMsgDlgType::mtWarning, mbOK);
    }
}

void TForm1::addFile(const fs::path& path)
{
    // Unlike addItem, the kind is fixed by the caller: the dialogs and the drop target know
    // whether a path is a file or a folder.
    if (const auto item = m_session.queue.addFile(path)) {
        showQueued(*item);
    }
}

void TForm1::addFolder(const fs::path& path)
{
    if (const auto item = m_session.queue.addFolder(path)) {
        showQueued(*item);
    }
}

void TForm1::showQueued(const session::QueueItem& queued)
{
    const bool isFile = queued.kind == session::ItemKind::File;
    // The row is owned by the tree through its group; m_rows only points to it by the queue's id.
    auto* row = new QTreeWidgetItem(isFile ? m_filesGroup : m_foldersGroup);
    row->setData(0, kPathRole, pathBytes(queued.path));
    row->setData(0, kIdRole, QVariant::fromValue<qulonglong>(queued.id));
    showRowTexts(*row, queued);
    m_rows[queued.id] = row;
    updateEmptyListHint();
}

void TForm1::showRowTexts(QTreeWidgetItem& row, const session::QueueItem& queued)
{
    // Called both for a new row and when a run keeps an item, so it sets again every column the
    // kind uses.
    const bool isFile = queued.kind == session::ItemKind::File;
    const fs::path& path = queued.path;
    row.setText(0, displayName(path));
    const QDateTime time = dateTimeOf(queued.modified);
    if (isFile) {
        row.setText(1, displayName(path.filename()));
        row.setIcon(0, m_fileIcon);
        // Files show a short date only, while folders show weekday, date and time.
        row.setText(2, time.isValid() ? QLocale().toString(time.date(), QLocale::ShortFormat) : QString());
        row.setText(3, FormatFileSize(queued.size, path));
        row.setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        // A folder path ending in a separator has an empty filename, so the parent's name is shown
        // instead: /data/photos/ gives photos.
        row.setText(1, displayName(path.filename().empty() ? path.parent_path().filename() : path.filename()));
        row.setIcon(0, m_folderIcon);
        row.setText(2, time.isValid() ? QLocale().toString(time, QStringLiteral("dddd, d. MMMM yyyy, HH:mm:ss"))
                                      : QString());
    }
    // The columns cut long texts short: the whole text, and why a run kept
    // the item, are in the tooltip.
    const QString reason = queued.state == session::ItemState::Kept
                               ? QStringLiteral("\nKept by the last run: ") + fromWords(queued.reason)
                               : QString();
    // The same reason is appended to the tooltip of all four columns, so it shows wherever the
    // pointer rests.
    for (int column = 0; column < 4; ++column) {
        row.setToolTip(column, row.text(column) + reason);
    }
}

void TForm1::showItemState(const session::QueueItem& item)
{
    // Ids without a row, for example items of another list, are ignored.
    const auto row = m_rows.find(item.id);
    if (row == m_rows.end()) {
        return;
    }
    if (item.state == session::ItemState::Destroyed || item.state == session::ItemState::Gone) {
        // Deleting a QTreeWidgetItem takes it out of the tree as well. Running and other states
        // leave the row as it is.
        delete row->second;
        m_rows.erase(row);
        updateEmptyListHint();
    } else if (item.state == session::ItemState::Kept) {
        showRowTexts(*row->second, item); // its new size, date and the reason
    }
}

void TForm1::removeItems(const std::vector<std::uint64_t>& ids)
{
    for (const std::uint64_t id : ids) {
        const session::QueueItem* item = m_session.queue.find(id);
        // Items that are gone from the queue or still running are left alone, so a removal during
        // a run never touches the item being shredded.
        if (item == nullptr || item->state == session::ItemState::Running) {
            continue; // the run in hand finishes it
        }
        // Copied before remove, because item points into the queue and is not used after the
        // removal.
        session::QueueItem gone = *item;
        m_session.queue.remove(id);
        gone.state = session::ItemState::Gone;
        showItemState(gone);
    }
}

void TForm1::removeSelectedItems()
{
    std::vector<std::uint64_t> ids;
    // Headers cannot be selected, and only queued rows carry kIdRole, so ids holds queue items
    // only.
    for (const QTreeWidgetItem* row : ListView1->selectedItems()) {
        if (const QVariant id = row->data(0, kIdRole); id.isValid()) {
            ids.push_back(id.toULongLong());
        }
    }
    removeItems(ids);
}

void TForm1::clearQueue()
{
    std::vector<std::uint64_t> ids;
    // The ids are collected first, because removeItems changes the queue that items() walks.
    for (const session::QueueItem& item : m_session.queue.items()) {
        ids.push_back(item.id);
    }
    removeItems(ids);
}

void TForm1::openContainingFolder()
{
    const QTreeWidgetItem* row = ListView1->currentItem();
    if (row == nullptr || !row->data(0, kIdRole).isValid()) {
        return;
    }
    fs::path folder = pathOf(*row);
    // The path may end in a separator, so the folder is the parent of the last named part:
    // /a/b/file gives /a/b, and /a/b/ gives /a.
    folder = (folder.has_filename() ? folder : folder.parent_path()).parent_path();
    if (!OpenUrl(QUrl::fromLocalFile(displayName(folder)))) {
        MessageDlg("No file manager could open " + engine::pathText(folder), TMsgDlgType::mtInformation, mbOK);
    }
}

void TForm1::updateEmptyListHint()
{
    // Follows the session's queue, not the rows in the tree.
    EmptyListHint->setVisible(m_session.queue.empty());
}

std::vector<fs::path> TForm1::queuedFiles() const
{
    return m_session.queue.files();
}

std::vector<fs::path> TForm1::queuedFolders() const
{
    return m_session.queue.folders();
}

std::vector<fs::path> TForm1::queuedItems() const
{
    // The order a run takes; RestartElevated passes the items to the new instance in this order.
    return m_session.queue.runOrder();
}

void TForm1::FlatSpeedButton4Click()
{
    for (const fs::path& file : OpenFilesDialog()) {
        addFile(file);
    }
}

void TForm1::FlatSpeedButton1Click()
{
    if (const auto folder = ChooseFolderDialog()) {
        addFolder(*folder);
    }
}

void TForm1::ComboBox1Change(int index)
{
    // Reached only by a choice in the list; Options is then told, so the dialog shows the same
    // position.
    if (const auto method = MethodOfLevel(index)) {
        ShredderObj.IntMethod = *method;
    }
    Options->setFileLevel(index);
}

bool TForm1::offerElevation(const fs::path& path)
{
    // Returns true only when the elevated restart started. runQueueWithProgress passes this to the
    // run as hooks.restartElevated.
    if (MessageDlg(session::words::elevationQuestion(path), TMsgDlgType::mtCustom, mbYes | mbCancel) != mrYes) {
        return false;
    }
    MessageDlg(session::words::kElevationNotice, TMsgDlgType::mtInformation, mbOK);
    return RestartElevated();
}

bool TForm1::confirm(const std::string& question, const QString& action)
{
    // When the option is not ticked, every run goes ahead without a question.
    if (!askBeforeDestroying()) {
        return true;
    }
    const TConfirmAnswer answer = ConfirmDestroy(question, action);
    // The box is turned off only together with a yes, matching askInMessageBox.
    if (answer.proceed && answer.doNotAskAgain) {
        stopAskingBeforeDestroying();
    }
    return answer.proceed;
}

bool TForm1::askBeforeDestroying() const
{
    // Needs Options, which FormCreate creates.
    return Options->ckConfirmBeforeDestroying->isChecked();
}

void TForm1::stopAskingBeforeDestroying()
{
    Options->ckConfirmBeforeDestroying->setChecked(false);
    Options->saveSettings(); // a failure is shown; the run goes ahead as asked
}

// Counts queue items by kind and adds up every item's known size, counting unknown ones as 0.
// Example: files of 1024 and 2048 bytes and one folder give files 2, folders 1, bytes 3072 and
// size "3.00 KB"; with no files, the size text stays empty.
std::string TForm1::shredQuestion() const
{
    std::size_t files = 0;
    std::size_t folders = 0;
    std::uint64_t bytes = 0;
    for (const session::QueueItem& item : m_session.queue.items()) {
        (item.kind == session::ItemKind::File ? files : folders)++;
        bytes += item.size.value_or(0);
    }
    const std::string size = files > 0 ? FormatFileSize(bytes, {}).toStdString() : std::string();
    return session::words::shredQuestion(files, size, folders, ShredMethodTitle(ShredderObj.IntMethod),
                                         ShredderObj.PassCount());
}

void TForm1::FlatSpeedButton2Click()
{
    if (m_session.running()) {
        MessageDlg(session::words::kShredRunInProgress, TMsgDlgType::mtInformation, mbOK);
        return;
    }
    if (m_session.queue.empty()) {
        // With nothing queued, the status label still takes the summary of an empty report, so an
        // older summary does not stay.
        StatusSummary->setText(fromWords(session::words::runSummary({})));
        MessageDlg(session::words::kNothingQueued, TMsgDlgType::mtInformation, mbOK);
        return;
    }
    if (!confirm(shredQuestion(), QStringLiteral("&Destroy"))) {
        return;
    }
    // took is measured around the whole run, and showRunResult uses it to decide whether to
    // notify.
    const auto started = Now();
    const session::ShredRunReport report = runQueueWithProgress();
    showRunResult(report, Now() - started);
    // CheckBox4 closes the window after a run, except when the run stopped for an elevated
    // restart, whose close is already under way.
    if (!report.stoppedForRestart && Options->CheckBox4->isChecked()) {
        close();
    }
}

session::ShredRunReport TForm1::runQueueWithProgress()
{
    // The progress windows the engine opens follow the run: its item, its
    // place in the queue, the pass, and the time left for the whole run.
    TRunProgress run(static_cast<int>(m_session.queue.items().size()));
    int itemsStarted = 0;
    session::ShredRunHooks hooks;
    hooks.silent = [this] { return Options->ckSilentDestroyFileDir->isChecked(); };
    // itemsStarted counts the items that entered Running, which gives the 1-based place shown. run
    // and itemsStarted are captured by reference, so these hooks must not outlive this call.
    hooks.itemChanged = [this, &run, &itemsStarted](const session::QueueItem& item) {
        if (item.state == session::ItemState::Running) {
            run.startItem(displayName(item.path), ++itemsStarted);
        }
        showItemState(item);
    };
    hooks.isElevated = [this] { return IsElevated(); };
    hooks.restartElevated = [this](const session::ItemOutcome& kept) { return offerElevation(kept.item.path); };
    // The engine's pass hook is saved, called after the progress update, and put back on return,
    // so outside this run the engine calls only its own hook.
    const auto previous = ShredderObj.OnStartingFileOverwritePass;
    ShredderObj.OnStartingFileOverwritePass = [&run, previous](TShredder& shredder, const fs::path& item,
                                                               std::int32_t pass, std::int32_t passes) {
        run.startPass(pass, passes);
        if (previous) {
            previous(shredder, item, pass, passes);
        }
    };
    // Set before beginRecord, which records IntVerify together with the method and passes.
    ShredderObj.IntVerify = chosenVerify();
    session::ShredRunSettings settings;
    settings.stop = session::ShredRunSettings::Stop::AfterCancel; // Cancel ends the run, not one item
    // The record the report offers to save: what each item came to.
    session::RunRecord record = session::beginRecord(m_os, "tarvolin", TARVOLIN_VERSION, "shred", ShredderObj.IntMethod,
                                                     ShredderObj.IntPasses, ShredderObj.IntVerify);
    // hooks and record are joined before runQueue starts. recordUntouched then takes the queued
    // items outside report.taken, and finishRecord notes whether a stop was asked for.
    session::recordShredItems(hooks, record, m_os, false);
    const session::ShredRunReport report = m_session.runQueue(ShredderObj, hooks, settings);
    session::recordUntouched(record, m_session.queue, report.taken);
    session::finishRecord(record, report.stopRequested);
    // Kept before this function returns, so the report dialog opened by showRunResult already has
    // this run.
    keepLastRun(std::move(record));
    ShredderObj.OnStartingFileOverwritePass = previous;
    return report;
}

TShredVerify TForm1::chosenVerify() const
{
    return Options->ckVerifyLastPass->isChecked() ? svLastPass : svOff;
}

void TForm1::keepLastRun(session::RunRecord record)
{
    // Each run replaces the record of the one before.
    m_lastRun = std::move(record);
    SaveRunReport1->setEnabled(true);
    SaveRunCertificate1->setEnabled(true);
}

QByteArray TForm1::lastRunCertificate() const
{
    // The PDF is built afresh from the record on each call; with no run yet, the array is empty.
    return m_lastRun ? certificatePdf(session::certificateLayout(*m_lastRun)) : QByteArray();
}

std::string TForm1::lastRunReport() const
{
    return m_lastRun ? session::reportJson(*m_lastRun) : std::string();
}

void TForm1::saveLastRunReport()
{
    if (m_lastRun) {
        // Only with a record, so an empty document is never offered for saving.
        ui::saveRunDocument(this, QByteArray::fromStdString(lastRunReport()));
    }
}

void TForm1::saveLastRunCertificate()
{
    if (m_lastRun) {
        ui::saveRunCertificate(this, lastRunCertificate());
    }
}

void TForm1::showRunResult(const session::ShredRunReport& report, std::chrono::steady_clock::duration took)
{
    const QString summary = fromWords(session::words::runSummary(report));
    StatusSummary->setText(summary);
    // The status label still gets the summary before the window closes for the restart.
    if (report.stoppedForRestart) {
        return; // the new instance has the queue now
    }
    // A notification only for runs longer than 10 seconds while the window is not active: a
    // 12-second run behind another window notifies, an 8-second run never does.
    if (took > std::chrono::seconds(10) && !WindowIsActive()) {
        Notify(QStringLiteral("Tarvolin: the run has ended"), summary);
    }
    const std::string flashNote = report.onFlashStorage ? flashStorageNote() : std::string();
    // With no reported outcomes, a single completion box. Otherwise a report dialog with one line
    // per outcome and the flash note last.
    if (report.reported.empty()) {
        MessageDlg(std::string(session::words::kOperationCompleted) + (flashNote.empty() ? "" : "\n\n" + flashNote),
                   TMsgDlgType::mtInformation, mbOK);
        return;
    }
    QStringList lines;
    for (const session::ItemOutcome& outcome : report.reported) {
        lines.append(fromWords(session::words::reportLine(outcome)));
    }
    if (!flashNote.empty()) {
        lines.append(fromWords(flashNote));
    }
    ShowReport(fromWords(session::words::reportTitle(report)), lines);
}

// --- Drive Wipe tab ----------------------------------------------------------------

void TForm1::SomeNameICantThinkOfNow()
{
    // The old rows are taken out and deleted before the drives are read again, so every refresh
    // clears the ticks.
    qDeleteAll(m_drivesGroup->takeChildren());
    for (const session::DriveRow& drive : session::listFixedDrives(m_os)) {
        auto* item = new QTreeWidgetItem(m_drivesGroup);
        // The mount point is stored as path bytes, and pathOf reads it back for the wipe plan.
        item->setData(0, kPathRole, pathBytes(drive.mountPoint));
        item->setText(0, fromWords(drive.name));
        item->setToolTip(0, item->text(0));
        item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        // Plain MiB numbers, unlike the queue's FormatFileSize texts.
        item->setText(1, QString::number(drive.freeMiB));
        item->setText(2, QString::number(drive.usedMiB));
        item->setText(3, QString::number(drive.totalMiB));
    }
    ListView2->resizeColumnToContents(0); // whole mount points, at least as wide as designed
    // resizeColumnToContents can make the column narrower, so 150 pixels is kept as its least
    // width.
    ListView2->setColumnWidth(0, std::max(150, ListView2->columnWidth(0)));
}

std::vector<fs::path> TForm1::listedDrives() const
{
    std::vector<fs::path> drives;
    // In list order, which is the order listFixedDrives gave.
    for (int i = 0; i < m_drivesGroup->childCount(); ++i) {
        drives.push_back(pathOf(*m_drivesGroup->child(i)));
    }
    return drives;
}

bool TForm1::setDriveTicked(const fs::path& mountPoint, bool ticked)
{
    for (int i = 0; i < m_drivesGroup->childCount(); ++i) {
        // An exact path comparison. A mount point that is not listed returns false and ticks
        // nothing.
        if (pathOf(*m_drivesGroup->child(i)) == mountPoint) {
            m_drivesGroup->child(i)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    return false;
}

void TForm1::FlatSpeedButton3Click()
{
    SomeNameICantThinkOfNow();
}

void TForm1::FlatSpeedButton5Click()
{
    // Going through the hidden button, both the Start button and Ctrl+Return reach
    // pbTestOverwriteDriveFreeSpaceClick.
    pbTestOverwriteDriveFreeSpace->click();
}

void TForm1::pbTestOverwriteDriveFreeSpaceClick()
{
    session::DriveWipePlan plan;
    for (int i = 0; i < m_drivesGroup->childCount(); ++i) {
        if (m_drivesGroup->child(i)->checkState(0) == Qt::Checked) {
            plan.drives.push_back(pathOf(*m_drivesGroup->child(i)));
        }
    }
    plan.method = test12.IntMethod;
    plan.wipeMftFreeSpace = Options->CheckBox1->isChecked();
    plan.wipeFatFreeSpace = Options->CheckBox5->isChecked();
    plan.silent = ckSilentOverwriteDriveFreeSpace->isChecked();
    // With nothing ticked, it returns without a message.
    if (plan.drives.empty()) {
        return;
    }
    // Checked after the plan is built but before the question, so a refused run asks nothing.
    if (m_session.running()) {
        MessageDlg(session::words::kWipeRunInProgress, TMsgDlgType::mtInformation, mbOK);
        return;
    }
    if (!confirm(session::words::wipeQuestion(plan.drives, ShredMethodTitle(plan.method), test12.PassCount()),
                 QStringLiteral("&Wipe"))) {
        return;
    }
    // Set after the confirmation and before beginRecord, which records it.
    test12.IntVerify = chosenVerify();
    // The record File / "Save Report of the Last Run..." saves: each drive
    // as it stood before the run, its result as the run told it.
    session::RunRecord record = session::beginRecord(m_os, "tarvolin", TARVOLIN_VERSION, "wipe-free", plan.method,
                                                     test12.IntPasses, test12.IntVerify);
    // One record item per drive, in plan order. The callback fills them in the same order through
    // next, and at() throws if more outcomes arrive than drives.
    for (const fs::path& drive : plan.drives) {
        record.items.push_back(session::freeSpaceItem(m_os, drive));
    }
    std::size_t next = 0;
    // The first drive's start time is taken here; each later one is taken in the callback.
    auto started = session::RecordClock::now();
    const session::DriveWipeReport report =
        m_session.runDriveWipe(test12, plan, [&](const session::DriveWipeOutcome& outcome) {
            session::RecordedItem& item = record.items.at(next++);
            item.started = started;
            session::endItem(item, outcome.result, outcome.error);
            ShowWipeResult(outcome);
            started = session::RecordClock::now(); // the next drive starts once the result was seen
        });
    // When the session refuses, no record is kept, and the previous run's record and actions stay
    // as they were.
    if (report.refused) {
        MessageDlg(session::words::kWipeRunInProgress, TMsgDlgType::mtInformation, mbOK);
        return;
    }
    if (report.onFlashStorage) {
        MessageDlg(flashStorageNote(), TMsgDlgType::mtInformation, mbOK);
    }
    // A wipe run always finishes its record with false, as not stopped.
    session::finishRecord(record, false);
    keepLastRun(std::move(record));
}

void TForm1::ShowWipeResult(const session::DriveWipeOutcome& outcome)
{
    // The text and the box type both come from wipeResult, so a failure shows as an error box and
    // a success as information.
    const session::words::Message message = session::words::wipeResult(outcome.drive, outcome.result, outcome.error);
    MessageDlg(message.text, message.type, mbOK);
}

void TForm1::ComboBox3Change(int index)
{
    // Works like ComboBox1Change, for the drive engine test12 and the dialog's drive level.
    if (const auto method = MethodOfLevel(index)) {
        test12.IntMethod = *method;
    }
    Options->setDriveLevel(index);
}
