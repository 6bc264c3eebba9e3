#pragma once
// TForm1: the main window. Three tabs: "File Shredder" queues files and
// folders and destroys them with the file engine ShredderObj; "Drive Wipe"
// lists the fixed drives and overwrites the free space of the ticked ones
// with the wipe engine test12; "About" names the program and links to its
// home page.
//
// The window is a view of a session (session/Session.h): the queue, its
// run, the drive-wipe plan and its run, and the words for each outcome live
// there; the slots forward to it and show what it reports.
//
// Every dialog that needs a person (file pickers, message boxes, the report,
// the elevated restart, opening a web page) goes through a std::function
// member, so tests can answer it; the defaults show the real dialogs.

#include "engine/Shredder.h"
#include "session/RunRecord.h"
#include "session/Session.h"
#include "support/KVBDialogs.h"

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <chrono>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QApplication;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TKVBDropFiles;
class TOptions;
class TxIniFile;

/// The home page the About tab's link opens; empty (no link shown) until
/// the program has one (TARVOLIN_HOME_PAGE at configure time).
#ifdef TARVOLIN_HOME_PAGE
inline constexpr const char* kTarvolinHomePage = TARVOLIN_HOME_PAGE;
#else
inline constexpr const char* kTarvolinHomePage = "";
#endif

/// The person's answer to "destroy these?".
struct TConfirmAnswer
{
    bool proceed = false;
    bool doNotAskAgain = false;
};

/// One line for a person when no display can be opened (names xvfb-run and
/// tarvolin-cli); empty when a display, or a platform that needs none
/// (offscreen, minimal, ...), is available. Reads the environment.
std::string noDisplayMessage();

/// What the command line asks for: the items to queue, with the exact bytes
/// of argv, and the file to write to once the window is up (an elevated
/// restart waits for it). "--" ends the options; every other word is an item.
struct TCommandLine
{
    std::vector<std::filesystem::path> items;
    std::filesystem::path notifyStarted;
};
TCommandLine parseCommandLine(int argc, const char* const argv[]);

/// Applies the embedded "Carbon" style sheet (resource CARBON) to app; false
/// with error set when it cannot be read, leaving the default look.
bool applyCarbonStyle(QApplication& app, QString& error);

/// "1023 bytes", "1.00 KB", ..., "Unable to open file <path>".
QString FormatFileSize(const std::filesystem::path& path);
/// The same for a size already read (none: the file could not be opened).
QString FormatFileSize(std::optional<std::uint64_t> size, const std::filesystem::path& path);

/// The offline help page: help/index.html beside the executable (the
/// Windows program's folder), else ../share/tarvolin/help/index.html beside
/// it (installed, or the build tree's copy), else the installed copy; empty
/// when none exists.
std::filesystem::path helpPagePath(const std::filesystem::path& executableDir);

class TForm1 : public QMainWindow
{
    Q_OBJECT

  public:
    /// Builds the window, its engines and its Options dialog (hidden), then
    /// loads the settings from iniFile (the program's settings file when
    /// empty). Not shown yet.
    /// A window on the system os, which must outlive it.
    explicit TForm1(platform::Platform& os, QWidget* parent = nullptr, std::filesystem::path iniFile = {});
    ~TForm1() override;

    // --- components; each objectName is the member's name ----------------
    QAction* DeleteFolder1 = nullptr; ///< File / "&Add Files..."
    QAction* DeleteFile1 = nullptr;   ///< File / "&Add Folder..."
    QAction* ClearList1 = nullptr;    ///< File / "&Clear List"
    QAction* R1 = nullptr;            ///< File / "Run as Administrator"
    /// File / "Save Report of the Last Run...": its JSON document; enabled after a run
    QAction* SaveRunReport1 = nullptr;
    /// File / "Save Certificate of the Last Run...": its PDF to sign; enabled after a run
    QAction* SaveRunCertificate1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* s1 = nullptr; ///< Options / "Settings"
    QAction* O2 = nullptr; ///< Help / "Online help"
    QAction* About1 = nullptr;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet4 = nullptr; ///< File Shredder
    QWidget* TabSheet5 = nullptr; ///< Drive Wipe
    QWidget* TabSheet3 = nullptr; ///< About

    QToolButton* FlatSpeedButton4 = nullptr; ///< "Add files.."
    QToolButton* FlatSpeedButton1 = nullptr; ///< "Add folder.."
    QToolButton* FlatSpeedButton2 = nullptr; ///< "Start" (files)
    QComboBox* ComboBox1 = nullptr;          ///< file level list
    QTreeWidget* ListView1 = nullptr;        ///< the queue: groups "Folders" and "Files"
    QLabel* EmptyListHint = nullptr;         ///< shown over the queue while it is empty
    QAction* RemoveItems1 = nullptr;         ///< queue menu / Delete: "&Remove"
    QAction* RemoveAll1 = nullptr;           ///< queue menu: "Remove &All"
    QAction* OpenFolder1 = nullptr;          ///< queue menu: "&Open Containing Folder"

    QToolButton* FlatSpeedButton3 = nullptr; ///< "Refresh.."
    QToolButton* FlatSpeedButton5 = nullptr; ///< "   Start" (drives)
    QComboBox* ComboBox3 = nullptr;          ///< drive level list
    QLabel* Label8 = nullptr;
    QTreeWidget* ListView2 = nullptr;                     ///< fixed drives, one group "Hard Drives"
    QPushButton* pbTestOverwriteDriveFreeSpace = nullptr; ///< hidden; performs the wipe
    QCheckBox* ckSilentOverwriteDriveFreeSpace = nullptr; ///< hidden; stored silent switch of the wipe

    QLabel* Label7 = nullptr;        ///< About tab's link to the home page (hidden while there is none)
    QLabel* StatusSummary = nullptr; ///< the status bar's text: what the last run did

    TShredder ShredderObj; ///< files and folders
    TShredder test12;      ///< free space of drives
    TKVBDropFiles* KVBDropFiles2 = nullptr;
    TOptions* Options = nullptr; ///< the Options dialog, a window of its own

    // --- seams ---------------------------------------------------------------
    /// Shows a message and returns the button pressed (ShowMessageDlg).
    std::function<int(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons)> MessageDlg;
    /// "Add files..": the chosen files, none when cancelled.
    std::function<std::vector<std::filesystem::path>()> OpenFilesDialog;
    /// "Add folder..": the chosen folder, none when cancelled.
    std::function<std::optional<std::filesystem::path>()> ChooseFolderDialog;
    /// Shows the items a run did not destroy, each as "path: reason".
    std::function<void(const QString& title, const QStringList& lines)> ShowReport;
    /// Starts argv (the program, its items) with administrator rights and
    /// returns once the new instance runs: empty, or why it did not start.
    std::function<std::string(const std::vector<std::string>& argv)> StartElevated;
    /// Opens a page or a folder in the user's browser or file manager;
    /// false when nothing could open it.
    std::function<bool(const QUrl& url)> OpenUrl;
    /// Asks before destroying: the question in the session's words, and the
    /// caption of the button that goes ahead.
    std::function<TConfirmAnswer(const std::string& question, const QString& action)> ConfirmDestroy;
    /// Tells the desktop that a long run ended while the window was not active.
    std::function<void(const QString& title, const QString& text)> Notify;
    /// Whether the window is the active one (a run's end is then seen, not notified).
    std::function<bool()> WindowIsActive;
    /// The clock that times runs.
    std::function<std::chrono::steady_clock::time_point()> Now;
    /// Whether the program already runs with administrator rights.
    std::function<bool()> IsElevated;

    // --- the queue -----------------------------------------------------------
    /// Queues an existing file or folder (links followed to decide which);
    /// false, queuing nothing, when nothing of that name exists or it is
    /// queued already.
    bool addItem(const std::filesystem::path& path);
    /// Queues the items handed to the program (its command line, a copy
    /// started later) and brings the window forward; a warning names those
    /// that do not exist. While a run or a dialog is going on they wait for
    /// its end: nothing joins a run or a question already asked.
    void queueFromOutside(const std::vector<std::filesystem::path>& items);
    /// Queues a file / folder unless it is queued already.
    void addFile(const std::filesystem::path& path);
    void addFolder(const std::filesystem::path& path);
    /// Drops the selected items from the queue (not one a run works on).
    void removeSelectedItems();
    /// Drops every item from the queue (not one a run works on).
    void clearQueue();
    /// Opens the folder holding the current item in the file manager.
    void openContainingFolder();
    /// The queued files / folders in list order.
    std::vector<std::filesystem::path> queuedFiles() const;
    std::vector<std::filesystem::path> queuedFolders() const;
    /// The items on the command line of an elevated restart: files, then folders.
    std::vector<std::filesystem::path> queuedItems() const;
    /// True while a shredding run or a wipe is going on.
    bool running() const { return m_session.running(); }
    /// The session the window shows.
    session::Session& session() { return m_session; }

    /// Mount points listed on the Drive Wipe tab, in list order.
    std::vector<std::filesystem::path> listedDrives() const;
    /// Ticks or unticks a listed drive; false when it is not listed.
    bool setDriveTicked(const std::filesystem::path& mountPoint, bool ticked);

    TxIniFile& settings();
    /// Saves the main window's settings; a failure shows "Unable to write to
    /// %s" and returns false.
    bool saveSettings();
    /// The status bar's text (the last run's summary).
    QString statusText() const;
    /// The JSON document of the last run, shredding or drive wipe
    /// (doc/report-format.md), which the run's report and the File menu
    /// offer to save; empty before the first run.
    std::string lastRunReport() const;
    /// Asks for a file and saves lastRunReport() to it (File / "Save Report
    /// of the Last Run...").
    void saveLastRunReport();
    /// Asks for a file and saves the last run's certificate to it as PDF
    /// (File / "Save Certificate of the Last Run...").
    void saveLastRunCertificate();

  public slots:
    // Menu.
    void Exit1Click();
    void s1Click();
    void About1Click();
    void R1Click();
    void O2Click();
    void Label7Click();
    // File Shredder tab.
    void FlatSpeedButton4Click();
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void ComboBox1Change(int index);
    // Drive Wipe tab.
    void SomeNameICantThinkOfNow();
    void FlatSpeedButton3Click();
    void FlatSpeedButton5Click();
    void pbTestOverwriteDriveFreeSpaceClick();
    void ComboBox3Change(int index);
    /// Ctrl+Return: the active tab's Start.
    void StartActiveTab();

  public:
    /// Asks for the end of this instance and starts it again with
    /// administrator rights and the queued items. True when the new instance runs (this one then
    /// closes); false, with the error shown, when it did not start.
    bool RestartElevated();

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormCreate();
    /// The seams' defaults: the real dialogs, the system's elevated start
    /// (platform::Processes::startElevated), the browser.
    void installDialogs();
    void buildMenu();
    /// File / "Save Report..." and "Save Certificate..." of the last run.
    void addRunDocumentActions(QMenu& files);
    /// The passes read back, as the Options dialog says.
    TShredVerify chosenVerify() const;
    /// Keeps record as the last run, which the File menu can now save.
    void keepLastRun(session::RunRecord record);
    /// The last run's certificate as PDF; empty before the first run.
    QByteArray lastRunCertificate() const;
    /// A shield (Windows) or the theme's lock for "Run as Administrator".
    QIcon administratorIcon() const;
    /// PageControl1 and its three tabs.
    void buildTabs();
    void buildFileShredderTab();
    void buildDriveWipeTab();
    /// The parts of the Drive Wipe tab, top to bottom, each returned for its layout.
    QWidget* buildDriveWipeButtons();
    QWidget* buildDriveWipeDescription();
    QWidget* buildDriveList();
    void buildAboutTab();
    /// Ctrl+Return and Ctrl+Enter start the active tab.
    void installShortcuts();
    /// Files and folders dropped on the queue are queued.
    void installDropTarget();
    void ensureUserFolder();
    /// Selects the methods of the levels the main lists show.
    void applyLevels();
    /// The session found that more rights might destroy an item it kept:
    /// asks the person and restarts elevated. True when the restart happened.
    bool offerElevation(const std::filesystem::path& path);
    void ShowWipeResult(const session::DriveWipeOutcome& outcome);
    /// Adds the row of a queued item to its group.
    void showQueued(const session::QueueItem& item);
    /// Shows an item's new state: its row goes when it left the queue, or
    /// shows its new facts and the reason it was kept.
    void showItemState(const session::QueueItem& item);
    /// Drops the items from the queue and their rows.
    void removeItems(const std::vector<std::uint64_t>& ids);
    void showRowTexts(QTreeWidgetItem& row, const session::QueueItem& item);
    void updateEmptyListHint();
    /// The queue list with its groups, its empty-list hint and its icons.
    QWidget* buildQueueList();
    void buildQueueMenu();
    /// Asks "destroy these?" unless the person turned the question off; true
    /// to go on.
    bool confirm(const std::string& question, const QString& action);
    /// The person's own setting (Options, "Ask before destroying").
    bool askBeforeDestroying() const;
    void stopAskingBeforeDestroying();
    /// The question before a run of the queue.
    std::string shredQuestion() const;
    /// Runs the queue, with progress windows that show where the run stands.
    session::ShredRunReport runQueueWithProgress();
    /// Shows what a run did: the status line, the report or "completed", a
    /// notification when it was long and the window not active.
    void showRunResult(const session::ShredRunReport& report, std::chrono::steady_clock::duration took);

    platform::Platform& m_os;
    std::filesystem::path m_iniFile;
    std::unique_ptr<TxIniFile> m_settings;
    // A window of its own, not a child: the main window's settings store
    // takes every child widget of the main window.
    std::unique_ptr<TOptions> m_options;
    QTreeWidgetItem* m_foldersGroup = nullptr;
    QTreeWidgetItem* m_filesGroup = nullptr;
    QTreeWidgetItem* m_drivesGroup = nullptr;
    session::Session m_session;
    /// The record of the last run, shredding or drive wipe.
    std::optional<session::RunRecord> m_lastRun;
    /// The icons of the queue's rows, read once.
    QIcon m_fileIcon;
    QIcon m_folderIcon;
    /// The row of each queued item, by its id in the queue.
    std::map<std::uint64_t, QTreeWidgetItem*> m_rows;
    bool m_restarting = false;
};
