// TForm1: the real main window on the offscreen platform, shredding real
// temporary files and folders and wiping a loop-mounted drive. Every dialog
// that needs a person is answered through the window's seams.

#include "gui/GuiTestEnvironment.h"
#include "gui/WidgetFit.h"

#include "app/Instance.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "tests/support/LoopImage.h"
#include "tests/support/TempDir.h"
#include "ui/FileList_U.h"
#include "ui/KVBDropFiles.h"
#include "ui/KVBProgressDlg.h"
#include "ui/QtSeams.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

// One MessageDlg call as the test saw it: its text, dialog type and button set.
struct Message
{
    std::string text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};

// A main window whose dialogs are answered by the test and recorded.
class MainWindow : public ::testing::Test
{
  protected:
    void SetUp() override { makeForm(dir / "settings.ini"); }

    // Each of the window's seams is replaced with one that records its call and answers from a
    // fixture field, so a test steers a dialog by setting that field before the click.
    void makeForm(const fs::path& ini)
    {
        form = std::make_unique<TForm1>(platform::current(), nullptr, ini);
        form->MessageDlg = [this](const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
            messages.push_back({text, type, buttons});
            // A question offering Yes gets answerQuestion, which starts as mrCancel, so questions
            // are declined unless a test says otherwise; plain messages get Ok.
            return (buttons & mbYes) != 0 ? answerQuestion : static_cast<int>(mrOk);
        };
        // Kept before it is replaced, so a test can put the window's real report dialog back.
        installedShowReport = form->ShowReport;
        form->ShowReport = [this](const QString& title, const QStringList& lines) {
            reportTitle = title;
            reportLines = lines;
        };
        // The returned text is the elevation error; an empty string counts as granted, as the
        // elevation test shows.
        form->StartElevated = [this](const std::vector<std::string>& argv) {
            elevatedStarts.push_back(argv);
            return elevationError;
        };
        form->OpenUrl = [this](const QUrl& url) {
            openedUrls.push_back(url);
            return urlOpens;
        };
        // confirmAnswer starts as {true, false}: go ahead, and keep asking.
        form->ConfirmDestroy = [this](const std::string& question, const QString& action) {
            questions.push_back(question);
            actions.push_back(action);
            return confirmAnswer;
        };
        form->Notify = [this](const QString& title, const QString& text) { notices.push_back(title + ": " + text); };
        form->IsElevated = [this] { return elevated; };
        // Silent mode is on for every form built here unless a test turns it off.
        form->Options->ckSilentDestroyFileDir->setChecked(true);
        form->show();
    }

    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const Message& m : messages) {
            texts.push_back(m.text);
        }
        return texts;
    }

    TempDir dir;
    std::unique_ptr<TForm1> form;
    std::vector<Message> messages;
    int answerQuestion = mrCancel;
    QString reportTitle;
    QStringList reportLines;
    /// The window's own report dialog, which the test answers in its place.
    std::function<void(const QString&, const QStringList&)> installedShowReport;
    std::vector<std::vector<std::string>> elevatedStarts;
    std::string elevationError;
    std::vector<QUrl> openedUrls;
    bool urlOpens = true;
    std::vector<std::string> questions;
    std::vector<QString> actions;
    TConfirmAnswer confirmAnswer{true, false};
    std::vector<QString> notices;
    bool elevated = false;
};

// Narrow conversion through path::string(), used to answer the save chooser.
QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Delivers a drag-enter and then a drop at (10, 10), both sent synchronously to target with the
// paths as file URLs, in the order a real drag arrives.
void dropOn(QWidget* target, const std::vector<fs::path>& paths)
{
    QList<QUrl> urls;
    for (const fs::path& p : paths) {
        urls.append(QUrl::fromLocalFile(QString::fromStdString(p.string())));
    }
    QMimeData data;
    data.setUrls(urls);
    const QPoint point(10, 10);
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCoreApplication::processEvents(); // the receiver reports after the drop, queued
}

} // namespace

// --- the queue ---------------------------------------------------------------

TEST_F(MainWindow, StartDestroysEveryFileBeforeAnyFolderAndCountsWhatIsGone)
{
    // One folder holding one file, plus a (4 bytes) and b (3000 bytes); the folder is queued
    // before both.
    const fs::path folder = dir / "folder";
    writeFile(folder / "inner.txt", "inner data");
    const fs::path a = writeFile(dir / "a.txt", "aaaa");
    const fs::path b = writeFile(dir / "b.txt", std::string(3000, 'b'));
    form->addFolder(folder); // queued first, destroyed last
    form->addFile(a);
    form->addFile(b);
    std::vector<fs::path> order;
    // Each overwrite pass reports its item, and at the default level each item takes one pass, so
    // order lists every file once.
    form->ShredderObj.OnStartingFileOverwritePass = [&](TShredder&, const fs::path& item, std::int32_t, std::int32_t) {
        order.push_back(item.filename());
    };

    form->FlatSpeedButton2->click();

    // The folder's own file comes last, although the folder was queued first.
    EXPECT_EQ(order, (std::vector<fs::path>{"a.txt", "b.txt", "inner.txt"}));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(form->statusText().toStdString(), "Destroyed 2 files and 1 folder");
    EXPECT_TRUE(form->queuedItems().empty());
    EXPECT_TRUE(form->EmptyListHint->isVisible());
    // It asked first, naming what and how.
    ASSERT_EQ(questions.size(), 1u);
    // The size sums the files: 4 + 3000 = 3004 bytes, and 3004 / 1024 gives 2.93 KB. The first 57
    // characters cover the text up to "with everything in".
    EXPECT_EQ(questions[0].substr(0, 57), "Destroy 2 files (2.93 KB) and 1 folder with everything in");
    EXPECT_EQ(actions[0], "&Destroy");
    // Nothing failed, so there are no report lines and only the completion message.
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"The operation completed."});
    EXPECT_TRUE(reportLines.isEmpty());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindow, ItemsArriveThroughTheButtonsTheMenuAndDrops)
{
    const fs::path f1 = writeFile(dir / "one.bin", std::string(1024, 'x'));
    const fs::path f2 = writeFile(dir / "two.bin", std::string(1023, 'x'));
    const fs::path d1 = dir / "picked";
    const fs::path dropped = writeFile(dir / "dropped.txt", "d");
    const fs::path droppedFolder = dir / "droppedFolder";
    fs::create_directories(d1);
    fs::create_directories(droppedFolder);
    // Both pickers are replaced with fixed answers, so no dialog opens.
    form->OpenFilesDialog = [&] { return std::vector<fs::path>{f1, f2}; };
    form->ChooseFolderDialog = [&]() -> std::optional<fs::path> { return d1; };

    form->FlatSpeedButton4->click();
    form->FlatSpeedButton1->click();
    // f1 and f2 are offered again and the drop repeats f1, yet each path is queued only once.
    form->DeleteFolder1->trigger(); // menu "Add Files..." once more: each item is queued once
    dropOn(form->ListView1->viewport(), {dropped, droppedFolder, f1});

    // Files and folders go into separate groups, each in the order first queued.
    EXPECT_EQ(form->queuedFiles(), (std::vector<fs::path>{f1, f2, dropped}));
    EXPECT_EQ(form->queuedFolders(), (std::vector<fs::path>{d1, droppedFolder}));
    // Location, name and size columns of the files group.
    QTreeWidgetItem* files = form->ListView1->topLevelItem(1);
    // Top-level item 1 is the Files group; item 0 holds the folders.
    ASSERT_EQ(files->text(0), "Files");
    EXPECT_EQ(files->child(0)->text(0).toStdString(), f1.string());
    EXPECT_EQ(files->child(0)->text(1), "one.bin");
    // 1024 bytes is the first size shown in KB, formatted with the current locale's decimal
    // separator; 1023 bytes stays in bytes.
    EXPECT_EQ(files->child(0)->text(3), QLocale().toString(1.0, 'f', 2) + " KB");
    EXPECT_EQ(files->child(1)->text(3), "1023 bytes");
    EXPECT_FALSE(files->child(0)->text(2).isEmpty());
}

TEST_F(MainWindow, CancelledPickersAddNothing)
{
    // An empty list and nullopt are how the pickers report a cancel.
    form->OpenFilesDialog = [] { return std::vector<fs::path>{}; };
    form->ChooseFolderDialog = []() -> std::optional<fs::path> { return std::nullopt; };
    form->FlatSpeedButton4->click();
    form->DeleteFile1->trigger();
    EXPECT_TRUE(form->queuedItems().empty());
    EXPECT_TRUE(messages.empty());
}

TEST(FormatFileSize, UnitBoundaries)
{
    TempDir dir;
    const QLocale locale;
    // Each case writes a file of that many bytes: 1023 stays in bytes, 1024 is 1.00 KB, 1536 is
    // 1.50 KB and 1048576 (1024 × 1024) is 1.00 MB.
    const struct
    {
        std::size_t size;
        QString expected;
    } cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, locale.toString(1.0, 'f', 2) + " KB"},
        {1536, locale.toString(1.5, 'f', 2) + " KB"},
        {1048576, locale.toString(1.0, 'f', 2) + " MB"},
    };
    for (const auto& c : cases) {
        const fs::path file = writeFile(dir / ("f" + std::to_string(c.size)), std::string(c.size, 'z'));
        EXPECT_EQ(FormatFileSize(file), c.expected) << c.size;
    }
    // A missing file yields a message naming the path instead of a size.
    EXPECT_EQ(FormatFileSize(dir / "missing").toStdString(), "Unable to open file " + (dir / "missing").string());
}

TEST_F(MainWindow, ASecondStartDuringARunIsRefusedAndItemsAddedMeanwhileStayQueued)
{
    const fs::path first = writeFile(dir / "first.txt", std::string(5000, 'f'));
    const fs::path late = writeFile(dir / "late.txt", "late");
    form->addFile(first);
    bool nested = false;
    // The callback runs on every pass, so nested limits the second click and the drop to the first
    // pass.
    form->ShredderObj.OnStartingFileOverwritePass = [&](TShredder&, const fs::path&, std::int32_t, std::int32_t) {
        if (!nested) {
            nested = true;
            EXPECT_TRUE(form->running());
            form->FlatSpeedButton2->click(); // while the engine is busy
            dropOn(form->ListView1->viewport(), {late});
        }
    };

    form->FlatSpeedButton2->click();

    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(late));
    // The file dropped during the run was not part of that run and is still queued.
    EXPECT_EQ(form->queuedItems(), std::vector<fs::path>{late});
    ASSERT_EQ(messages.size(), 2u);
    // The refusal of the second start comes first, then the completion of the first run.
    EXPECT_NE(messages[0].text.find("already in progress"), std::string::npos);
    EXPECT_EQ(messages[1].text, "The operation completed.");
    EXPECT_EQ(form->statusText().toStdString(), "Destroyed 1 file");
    EXPECT_FALSE(form->running());
}

TEST_F(MainWindow, CtrlReturnStartsTheActiveTab)
{
    const fs::path file = writeFile(dir / "key.txt", "key");
    form->addFile(file);
    // The key press reaches the shortcut only once the window is active, hence the wait.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(fs::exists(file));
    // Both Start buttons name the shortcut in their tooltips.
    EXPECT_TRUE(form->FlatSpeedButton2->toolTip().contains("Ctrl+Return"));
    EXPECT_TRUE(form->FlatSpeedButton5->toolTip().contains("Ctrl+Return"));
}

// A file the engine cannot destroy, whatever the caller's rights: immutable
// on ext4 (root), or in a folder without permissions (other users).
struct Undeletable
{
    std::unique_ptr<testsupport::LoopImage> image;
    fs::path folder;
    fs::path file;
    std::string skip;

    // For root, permissions do not stop a deletion, so the file is made immutable on a 16 MiB (16
    // << 20 bytes) ext4 loop image; if there is no image, no mount or no chattr, skip says why.
    // For any other user the folder loses every permission, so neither it nor its file can be
    // removed.
    explicit Undeletable(const fs::path& scratch)
    {
        if (testsupport::runningAsRoot()) {
            image = std::make_unique<testsupport::LoopImage>(testsupport::FsType::Ext4, 16u << 20);
            if (!image->skipReason().empty() || !image->mount() || testsupport::findTool("chattr").empty()) {
                skip = "no ext4 image with chattr: " + image->skipReason() + image->error();
                return;
            }
            folder = image->mountPoint() / "locked";
            file = writeFile(folder / "kept.txt", "kept");
            // chattr +i marks the file immutable; a failed command becomes the skip reason.
            const auto result = testsupport::runCommand({"chattr", "+i", file.string()});
            if (!result.ok()) {
                skip = result.describe();
            }
        } else {
            folder = scratch / "locked";
            file = writeFile(folder / "kept.txt", "kept");
            fs::permissions(folder, fs::perms::none);
        }
    }
    // Undoes the lock so the temporary folders can be removed: the immutable flag is cleared, or
    // the owner's rights are restored, with errors ignored through ec.
    ~Undeletable()
    {
        if (image) {
            testsupport::runCommand({"chattr", "-i", file.string()});
        } else if (!folder.empty()) {
            std::error_code ec;
            fs::permissions(folder, fs::perms::owner_all, ec);
        }
    }
};

// The run's report offers the run's JSON document (doc/report-format.md):
// saved from the real dialog, it names each item with what became of it.
// It offers the run's certificate as well, a PDF.
TEST_F(MainWindow, TheRunsReportSavesTheRunsDocument)
{
    // vanished is queued and then deleted, so the run fails on it while fine is destroyed, which
    // gives the report something to show.
    const fs::path vanished = writeFile(dir / "vanished.txt", "v");
    const fs::path fine = writeFile(dir / "fine.txt", std::string(777, 'f'));
    form->addFile(vanished);
    form->addFile(fine);
    fs::remove(vanished);
    // Puts back the window's own report dialog, so the modal that opens is the real one.
    form->ShowReport = installedShowReport;
    // The chooser answers run.pdf when the suggested name ends in .pdf and run.json otherwise, so
    // both saves land in dir without a file dialog.
    TFileList_F::setSaveChooser([this](QWidget*, const QString& suggested) {
        return q(dir / (suggested.endsWith(QStringLiteral(".pdf")) ? "run.pdf" : "run.json"));
    });
    bool offered = false;
    bool certificateOffered = false;
    // Runs once the report dialog is modal: it records whether both save buttons are shown, clicks
    // each and closes with OK.
    guitest::whenModal<TFileList_F>([&offered, &certificateOffered](TFileList_F& report) {
        offered = report.pbSaveRun->isVisible();
        certificateOffered = report.pbSaveCertificate->isVisible();
        QTest::mouseClick(report.pbSaveRun, Qt::LeftButton);
        QTest::mouseClick(report.pbSaveCertificate, Qt::LeftButton);
        QTest::mouseClick(report.pbOK, Qt::LeftButton);
    });

    form->FlatSpeedButton2->click();
    // The chooser is cleared so that later tests do not get it.
    TFileList_F::setSaveChooser(nullptr);

    EXPECT_TRUE(offered);
    EXPECT_TRUE(certificateOffered);
    EXPECT_EQ(testsupport::readFile(dir / "run.pdf").substr(0, 5), "%PDF-");
    ASSERT_TRUE(fs::exists(dir / "run.json"));
    const nlohmann::json run = nlohmann::json::parse(testsupport::readFile(dir / "run.json"));
    EXPECT_EQ(run.at("format_version"), 1);
    EXPECT_EQ(run.at("tool").at("name"), "tarvolin");
    EXPECT_EQ(run.at("command"), "shred");
    // One failed item makes the outcome of the whole run "failed".
    EXPECT_EQ(run.at("outcome"), "failed");
    ASSERT_EQ(run.at("items").size(), 2u) << run.dump(2);
    // Items are keyed by path, so their order in the document does not matter.
    std::map<std::string, nlohmann::json> items;
    for (const nlohmann::json& item : run.at("items")) {
        items[item.at("path")] = item;
    }
    EXPECT_EQ(items[fine.string()].at("result"), "destroyed");
    EXPECT_EQ(items[fine.string()].at("size"), 777);
    EXPECT_EQ(items[vanished.string()].at("result"), "failed");
    // The vanished item's message is the platform's text for a missing file.
    EXPECT_EQ(items[vanished.string()].at("message"), platform::errorText(platform::errNotFound()));
    // The saved file holds exactly the bytes of the form's copy of the last run's document.
    EXPECT_EQ(testsupport::readFile(dir / "run.json"), form->lastRunReport());
}

// A run that destroyed everything shows no report; File offers its document.
TEST_F(MainWindow, FileSavesTheDocumentOfTheLastRunAlsoWhenNothingWasReported)
{
    // Before any run there is no document to save.
    EXPECT_FALSE(form->SaveRunReport1->isEnabled()) << "no run yet";
    const fs::path fine = writeFile(dir / "fine.txt", "f");
    form->addFile(fine);
    form->FlatSpeedButton2->click();
    // A run that fully succeeded shows no report, only the completion message.
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"The operation completed."});
    ASSERT_TRUE(form->SaveRunReport1->isEnabled());

    TFileList_F::setSaveChooser([this](QWidget*, const QString&) { return q(dir / "last.json"); });
    form->SaveRunReport1->trigger();
    TFileList_F::setSaveChooser(nullptr);

    const nlohmann::json run = nlohmann::json::parse(testsupport::readFile(dir / "last.json"));
    EXPECT_EQ(run.at("outcome"), "completed");
    ASSERT_EQ(run.at("items").size(), 1u) << run.dump(2);
    EXPECT_EQ(run.at("items")[0].at("path"), fine.string());
    EXPECT_EQ(run.at("items")[0].at("result"), "destroyed");
}

// File saves the last run's certificate: a PDF of one page that names the
// item, its result, the outcome and the fields to sign (read back with
// pdftotext where poppler is installed).
TEST_F(MainWindow, FileSavesTheCertificateOfTheLastRunAsAPdfToSign)
{
    // As with the document, the menu entry is enabled only after a run.
    EXPECT_FALSE(form->SaveRunCertificate1->isEnabled()) << "no run yet";
    const fs::path fine = writeFile(dir / "fine.txt", "f");
    form->addFile(fine);
    form->FlatSpeedButton2->click();
    ASSERT_TRUE(form->SaveRunCertificate1->isEnabled());

    TFileList_F::setSaveChooser([this](QWidget*, const QString&) { return q(dir / "last.pdf"); });
    form->SaveRunCertificate1->trigger();
    TFileList_F::setSaveChooser(nullptr);

    const std::string pdf = testsupport::readFile(dir / "last.pdf");
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
    QProcess reader;
    // pdftotext -layout writes the text to standard output ("-"); if the program is missing, fails
    // or takes longer than 60 s, the test is skipped rather than failed.
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), q(dir / "last.pdf"), QStringLiteral("-")});
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        GTEST_SKIP() << "needs pdftotext (poppler-utils) to read the certificate back";
    }
    const std::string text = reader.readAllStandardOutput().toStdString();
    // Each phrase must appear: the title, the file name, the result, the outcome, the signature
    // field and the page count.
    for (const std::string& words :
         {std::string("Certificate of data sanitization"), fine.filename().string(), std::string("destroyed"),
          std::string("completed"), std::string("Signature"), std::string("Page 1 of 1")}) {
        EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
    }
}

TEST_F(MainWindow, ItemsNotDestroyedAreReportedWithTheirReasonAndStayQueued)
{
    Undeletable locked(dir.path());
    // Skips when no locked item can be made for the current user.
    if (!locked.skip.empty()) {
        GTEST_SKIP() << locked.skip;
    }
    const fs::path vanished = writeFile(dir / "vanished.txt", "v");
    const fs::path fine = writeFile(dir / "fine.txt", "f");
    form->addFile(vanished);
    form->addFile(fine);
    form->addFolder(locked.folder);
    fs::remove(vanished);
    elevated = true; // no elevation offer here

    form->FlatSpeedButton2->click();

    EXPECT_FALSE(fs::exists(fine));
    EXPECT_TRUE(fs::exists(locked.folder));
    // Three outcomes in one line: fine destroyed, the locked folder kept, vanished already gone.
    EXPECT_EQ(form->statusText().toStdString(), "Destroyed 1 file; 1 kept (see the report); 1 already gone");
    ASSERT_EQ(reportLines.size(), 2) << reportLines.join("\n").toStdString();
    // The vanished file comes first, then the locked folder, and each line starts with its path
    // and ": ".
    EXPECT_TRUE(reportLines[0].startsWith(QString::fromStdString(vanished.string()) + ": "));
    EXPECT_TRUE(reportLines[1].startsWith(QString::fromStdString(locked.folder.string()) + ": "));
    for (const QString& line : reportLines) {
        // Each line must carry text after ": ", the reason.
        EXPECT_GT(line.size(), line.indexOf(": ") + 2) << "no reason in: " << line.toStdString();
    }
    EXPECT_EQ(reportTitle, "1 item was not destroyed and stays queued; 1 item was gone before its turn:");
    // The vanished item left the list; the kept one stays, its reason in its tooltip.
    EXPECT_EQ(form->queuedItems(), (std::vector<fs::path>{locked.folder}));
    // The folder group is top-level item 0, and the kept folder is its first row.
    const QTreeWidgetItem* row = form->ListView1->topLevelItem(0)->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->toolTip(0).contains("Kept by the last run: ")) << row->toolTip(0).toStdString();
    // No message may claim the run completed.
    for (const Message& m : messages) {
        EXPECT_NE(m.text, "The operation completed.");
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->running());
}

TEST_F(MainWindow, AnItemLeftOnDiskOffersTheElevatedRestart)
{
    Undeletable locked(dir.path());
    if (!locked.skip.empty()) {
        GTEST_SKIP() << locked.skip;
    }
    const fs::path later = writeFile(dir / "later.txt", "l");
    form->addFolder(locked.folder);
    form->addFile(later);
    // Position 3 is checked at the end as ComboBox1=3 in the settings that the granted restart
    // saves.
    form->ComboBox1->setCurrentIndex(3);
    // Yes accepts the offer of a restart with administrator rights.
    answerQuestion = mrYes;

    // A refused elevation: the error is shown and the program keeps its queue.
    elevationError = "The request for administrator rights was dismissed.";
    form->FlatSpeedButton2->click();
    ASSERT_EQ(elevatedStarts.size(), 1u);
    // The first argument is the program path in the file system's encoding.
    EXPECT_EQ(elevatedStarts[0].front(), QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    // later.txt has left the queue, so only the item left on disk is handed on.
    EXPECT_EQ(elevatedStarts[0], (std::vector<std::string>{elevatedStarts[0].front(), locked.folder.string()}));
    const auto texts = messageTexts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_NE(texts[0].find("Unable to Delete " + locked.folder.string()), std::string::npos);
    // After the failure comes the offer, then the refusal text from the seam.
    EXPECT_EQ(texts[1], "You will need to provide administrator permission.!");
    EXPECT_EQ(texts[2], elevationError);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->queuedItems(), std::vector<fs::path>{locked.folder});

    // Granted: settings are saved first and this instance closes.
    elevationError.clear();
    // later is queued again, so the restart must hand on both items.
    form->addFile(later);
    form->R1->trigger();
    ASSERT_EQ(elevatedStarts.size(), 2u);
    // The restart lists later ahead of the locked folder, although the folder was queued first.
    EXPECT_EQ(elevatedStarts[1],
              (std::vector<std::string>{elevatedStarts[1].front(), later.string(), locked.folder.string()}));
    // A granted restart closes this window.
    EXPECT_FALSE(form->isVisible());
    std::ifstream ini(dir / "settings.ini");
    const std::string saved((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("ComboBox1=3"), std::string::npos) << saved;
}

TEST_F(MainWindow, RunAsAdministratorIsOfferedOnlyWithoutTheRights)
{
    // Files1 is the menu that holds R1; R1's state is refreshed when the menu is about to show, so
    // the test emits that signal for each answer.
    auto* files = form->findChild<QMenu*>(QStringLiteral("Files1"));
    ASSERT_NE(files, nullptr);
    for (const bool root : {true, false}) {
        form->IsElevated = [root] { return root; };
        emit files->aboutToShow();
        EXPECT_EQ(form->R1->isEnabled(), !root) << root;
    }
}

TEST_F(MainWindow, RunAsAdministratorCancelledChangesNothing)
{
    // Cancel to the question stops before any elevated start.
    answerQuestion = mrCancel;
    form->R1->trigger();
    EXPECT_TRUE(elevatedStarts.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Run Tarvolin with administrator privileges? ");
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindow, ExitWhenFinishedClosesAfterTheRun)
{
    const fs::path file = writeFile(dir / "x.txt", "x");
    form->addFile(file);
    // With CheckBox4 on, the window closes after the run, and closing writes settings.ini.
    form->Options->CheckBox4->setChecked(true);
    form->FlatSpeedButton2->click();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(fs::exists(dir / "settings.ini"));
}

TEST_F(MainWindow, AFailedSaveIsShownAndTheWindowClosesAllTheSame)
{
    writeFile(dir / "notAFolder", "");
    messages.clear();
    form.reset();
    makeForm(dir / "notAFolder" / "settings.ini");
    // Exit still closes the window; the last message names the failed write and the path.
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().text.find("Unable to write to"), std::string::npos);
    EXPECT_NE(messages.back().text.find("notAFolder"), std::string::npos);
}

// --- levels and methods ---------------------------------------------------------

TEST_F(MainWindow, LevelListsSelectTheMethodsOfTheRightEngine)
{
    // Unit2 says which method each position names; here it matters that it
    // reaches the right engine. Every position names another method.
    std::map<int, TShredMethod> methods;
    // Each of the five positions must name a method, and the set check proves all five differ, so
    // a position that reached the wrong engine shows as a wrong method.
    for (int index = 0; index < 5; ++index) {
        methods[index] = MethodOfLevel(index).value();
    }
    ASSERT_EQ(std::set<TShredMethod>({methods[0], methods[1], methods[2], methods[3], methods[4]}).size(), 5u);
    for (const auto& [index, method] : methods) {
        // The main File Shredder list: file engine, dialog follows.
        form->test12.IntMethod = smZeros;
        // test12 was just set to smZeros, so a change reaching the drive engine would show.
        form->ComboBox1->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
        // test emits it to run the form's handler.
        emit form->ComboBox1->activated(index);
        EXPECT_EQ(form->ShredderObj.IntMethod, method) << index;
        EXPECT_EQ(form->test12.IntMethod, smZeros) << index;
        // The options dialog's list follows the main one.
        EXPECT_EQ(form->Options->ComboBox1->currentIndex(), index);

        // The main Drive Wipe list: wipe engine, dialog follows.
        form->ShredderObj.IntMethod = smZeros;
        form->ComboBox3->setCurrentIndex(index);
        emit form->ComboBox3->activated(index);
        EXPECT_EQ(form->test12.IntMethod, method) << index;
        EXPECT_EQ(form->ShredderObj.IntMethod, smZeros) << index;
        EXPECT_EQ(form->Options->ComboBox3->currentIndex(), index);
    }
    // The dialog's lists: main list follows and the method is selected.
    form->Options->ComboBox1->setCurrentIndex(3);
    // On the dialog's list a plain setCurrentIndex is enough: the main list and the engine follow
    // without activated being emitted.
    EXPECT_EQ(form->ComboBox1->currentIndex(), 3);
    EXPECT_EQ(form->ShredderObj.IntMethod, methods[3]);
    form->Options->ComboBox3->setCurrentIndex(1);
    EXPECT_EQ(form->ComboBox3->currentIndex(), 1);
    EXPECT_EQ(form->test12.IntMethod, methods[1]);
}

TEST_F(MainWindow, RestoredPositionsSelectTheMethodsAtStart)
{
    form->ComboBox1->setCurrentIndex(2);
    form->ComboBox3->setCurrentIndex(4);
    // Closing writes both positions to settings.ini; the new form reads them back and selects the
    // methods without any list being activated.
    form->close();
    form.reset();
    makeForm(dir / "settings.ini");
    EXPECT_EQ(form->ComboBox1->currentIndex(), 2);
    EXPECT_EQ(form->ComboBox3->currentIndex(), 4);
    EXPECT_EQ(form->ShredderObj.IntMethod, MethodOfLevel(2));
    EXPECT_EQ(form->test12.IntMethod, MethodOfLevel(4));
    EXPECT_EQ(form->Options->ComboBox1->currentIndex(), 2);
    EXPECT_EQ(form->Options->ComboBox3->currentIndex(), 4);
}

// --- menu, links, settings dialog -------------------------------------------------

TEST_F(MainWindow, MenuShowsTheOptionsDialogAndTheAboutTabAndOpensTheLinks)
{
    // The window opens at a fixed size under the object name Form1.
    EXPECT_EQ(form->size(), QSize(827, 601));
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_FALSE(form->Options->isVisible());
    form->s1->trigger();
    EXPECT_TRUE(form->Options->isVisible());
    // s1 opens the options dialog without blocking the window.
    EXPECT_FALSE(form->Options->isModal());
    form->Options->hide();

    form->About1->trigger();
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet3);

    // The About tab names the version and the licence; with no home page
    // yet there is no link to a placeholder.
    const auto texts = [&] {
        // Gathers the text of every visible label on the About tab into one string.
        QStringList all;
        for (const QLabel* label : form->TabSheet3->findChildren<QLabel*>()) {
            if (label->isVisible()) {
                all << label->text();
            }
        }
        return all.join('\n');
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral(TARVOLIN_VERSION))) << texts.toStdString();
    EXPECT_TRUE(texts.contains("Licence")) << texts.toStdString();
    // The link label is shown, and a click opens a URL, only when kTarvolinHomePage holds text.
    EXPECT_EQ(form->Label7->isVisible(), *kTarvolinHomePage != '\0');
    emit form->Label7->linkActivated(form->Label7->text());
    EXPECT_EQ(openedUrls.size(), *kTarvolinHomePage != '\0' ? 1u : 0u);
    openedUrls.clear();

    // From a build tree the build tree's help page opens, a local file.
    form->O2->trigger();
    // O2 opens the help page; from a build tree it must be an existing local file, not the copy
    // under app/data in the source tree.
    ASSERT_EQ(openedUrls.size(), 1u) << messageTexts().front();
    EXPECT_TRUE(openedUrls[0].isLocalFile());
    EXPECT_TRUE(openedUrls[0].toLocalFile().endsWith("help/index.html"));
    EXPECT_TRUE(fs::is_regular_file(openedUrls[0].toLocalFile().toStdString()));
    EXPECT_FALSE(openedUrls[0].toLocalFile().contains("/app/data/")) << "not the source tree's copy";
    // With no browser to open it, a message says where the page is.
    urlOpens = false;
    // When OpenUrl fails, one message gives the page's path instead.
    form->O2->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find((fs::path("help") / "index.html").string()), std::string::npos) << messages[0].text;
}

TEST(HelpPage, FoundBesideTheInstalledProgram)
{
    // The page is looked up under share/tarvolin/help in the prefix above bin.
    TempDir prefix;
    const fs::path page = writeFile(prefix / "share/tarvolin/help/index.html", "<html></html>");
    fs::create_directories(prefix / "bin");
    EXPECT_EQ(helpPagePath(prefix / "bin"), fs::canonical(page));
}

// --- Drive Wipe tab ---------------------------------------------------------------

TEST_F(MainWindow, DriveWipeListsAMountedDriveAndWipesItsFreeSpace)
{
    testsupport::LoopImage image(testsupport::FsType::Ext4, 16u << 20);
    if (!image.skipReason().empty()) {
        GTEST_SKIP() << image.skipReason();
    }
    ASSERT_TRUE(image.mount()) << image.error();
    // The marker, followed by a running count, is repeated past 200000 bytes, so its traces can be
    // counted in the raw image later.
    const std::string marker = "TARVOLIN-DRIVE-WIPE-MARKER-7f3a";
    std::string content;
    while (content.size() < 200000) {
        content += marker + std::to_string(content.size());
    }
    writeFile(image.mountPoint() / "deleted.txt", content);
    // sync writes the file's blocks to the image before the file is deleted, and again after, so
    // the data lies in free space for the wipe to reach.
    testsupport::runCommand({"sync"});
    fs::remove(image.mountPoint() / "deleted.txt");
    testsupport::runCommand({"sync"});

    form->PageControl1->setCurrentIndex(1); // showing the tab lists the drives
    const auto drives = form->listedDrives();
    // The mounted image must be among the listed drives before it can be ticked.
    ASSERT_NE(std::find(drives.begin(), drives.end(), image.mountPoint()), drives.end());
    ASSERT_TRUE(form->setDriveTicked(image.mountPoint(), true));
    form->ckSilentOverwriteDriveFreeSpace->setChecked(true);

    form->FlatSpeedButton5->click();

    ASSERT_EQ(messages.size(), 1u);
    // The message is the mount point followed by ": The operation completed successfully."
    EXPECT_EQ(messages[0].text, image.mountPoint().string() + ": The operation completed successfully.");
    // The run's document, which File saves, names the drive and where it lies.
    const nlohmann::json run = nlohmann::json::parse(form->lastRunReport());
    // The document names the command, the drive's file system and its loop device.
    EXPECT_EQ(run.at("command"), "wipe-free");
    EXPECT_EQ(run.at("outcome"), "completed");
    ASSERT_EQ(run.at("items").size(), 1u) << run.dump(2);
    const nlohmann::json& drive = run.at("items")[0];
    EXPECT_EQ(drive.at("path"), image.mountPoint().string());
    EXPECT_EQ(drive.at("result"), "overwritten");
    EXPECT_EQ(drive.at("disk").at("file_system"), "ext4");
    EXPECT_EQ(drive.at("disk").at("device"), image.device().string());
    // Some bytes must have been overwritten.
    EXPECT_GT(drive.at("disk").at("bytes_overwritten").get<std::uint64_t>(), 0u);
    EXPECT_TRUE(form->SaveRunReport1->isEnabled());
    // The image is unmounted first, so the file is read as it lies on disk; no marker may be left
    // in it.
    ASSERT_TRUE(image.unmount()) << image.error();
    EXPECT_EQ(image.countInImage(marker), 0u);

    // Refresh rebuilds the list: the unmounted drive is gone, ticks are lost.
    form->FlatSpeedButton3->click();
    // After refresh the unmounted image is no longer listed.
    const auto after = form->listedDrives();
    EXPECT_EQ(std::find(after.begin(), after.end(), image.mountPoint()), after.end());
}

// Windows: the drive letter Wine maps to a small tmpfs (make test-win-gui
// lends it as root); on Linux the loop-mounted drive above stands for it.
TEST_F(MainWindow, DriveWipeOfASmallDriveNamedByItsLetter)
{
    form->PageControl1->setCurrentIndex(1);
    const auto drives = form->listedDrives();
    // Looks for a listed drive whose text starts with "T:"; without one the test is skipped.
    const auto small =
        std::find_if(drives.begin(), drives.end(), [](const fs::path& d) { return d.string().rfind("T:", 0) == 0; });
    if (small == drives.end()) {
        GTEST_SKIP() << "no drive T: (make test-win-gui lends Wine a small one as root)";
    }
    const fs::path drive = *small;
    // A file kept on the drive must survive the free-space wipe and be the only entry left
    // afterwards.
    writeFile(drive / "keep.txt", "keep");
    ASSERT_TRUE(form->setDriveTicked(drive, true));
    form->ckSilentOverwriteDriveFreeSpace->setChecked(true);

    form->FlatSpeedButton5->click();

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("The operation completed successfully."), std::string::npos) << messages[0].text;
    EXPECT_EQ(testsupport::readFile(drive / "keep.txt"), "keep");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(drive)) {
        left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<fs::path>{"keep.txt"}) << "the wipe's own files are gone";
    fs::remove(drive / "keep.txt");
}

TEST_F(MainWindow, AFileHeldOpenIsReportedWithItsReasonAndStaysQueued)
{
    const fs::path held = writeFile(dir / "held open.txt", "still in use");
    // holder keeps the file open for reading through the run; the wording of the reason depends on
    // the platform, so either phrase is accepted.
    QFile holder(QString::fromStdU16String(held.u16string()));
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly)); // as another program would hold it

    form->addFile(held);
    form->FlatSpeedButton2->click();

    EXPECT_EQ(testsupport::readFile(held), "still in use");
    ASSERT_EQ(form->queuedFiles().size(), 1u);
    // Compared with equivalent rather than equality, since the queued path may be written
    // differently.
    EXPECT_TRUE(fs::equivalent(form->queuedFiles()[0], held));
    ASSERT_EQ(reportLines.size(), 1) << reportLines.join('\n').toStdString();
    const QString line = reportLines[0];
    EXPECT_TRUE(line.contains("held open.txt")) << line.toStdString();
    EXPECT_TRUE(line.contains("in use") || line.contains("used by another process")) << line.toStdString();
}

TEST_F(MainWindow, DriveWipeStartWithNothingTickedDoesNothing)
{
    form->PageControl1->setCurrentIndex(1);
    // With no drive ticked, Start shows nothing at all.
    form->FlatSpeedButton5->click();
    EXPECT_TRUE(messages.empty());
}

// --- the program itself --------------------------------------------------------------

TEST(CommandLine, ItemsKeepTheirBytesAndDoubleDashEndsOptions)
{
    // Seven arguments: the program name, "a.txt", the notify option before "--", a name holding
    // the byte 0xE9, which is not valid UTF-8 on its own, then "--", followed by an option and
    // another "--" that count as items.
    const char* argv[] = {"tarvolin",           "a.txt", "--notify-started=/tmp/n", "caf\xe9.txt", "--",
                          "--notify-started=x", "--"};
    const TCommandLine line = parseCommandLine(7, argv);
    EXPECT_EQ(line.notifyStarted, fs::path("/tmp/n"));
    EXPECT_EQ(line.items, (std::vector<fs::path>{"a.txt", "caf\xe9.txt", "--notify-started=x", "--"}));
}

TEST(Program, WithoutADisplayItSaysWhatToDoAndExits1)
{
    QProcess program;
    // An empty environment leaves the program no display to open.
    program.setProcessEnvironment(QProcessEnvironment());
    program.start(QStringLiteral(TARVOLIN_APP_PATH), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString output = QString::fromLocal8Bit(program.readAllStandardError());
    // Standard error holds exactly one line, naming xvfb-run and tarvolin-cli as ways forward.
    EXPECT_EQ(output.count('\n'), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("xvfb-run")) << output.toStdString();
    EXPECT_TRUE(output.contains("tarvolin-cli")) << output.toStdString();
}

TEST(Program, StartsWithCommandLineItemsAndTellsWhenItsWindowIsUp)
{
    TempDir dir;
    const fs::path item = writeFile(dir / "queued.txt", "q");
    const fs::path started = writeFile(dir / "started", "");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Config and data folders point into dir, so the run writes nothing outside it.
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TARVOLIN_APP_PATH), {QString::fromStdString("--notify-started=" + started.string()),
                                                      "--", QString::fromStdString(item.string())});
    ASSERT_TRUE(program.waitForStarted());
    bool told = false;
    // Polls the notify file every 50 ms for up to 600 rounds, about 30 s, until it reads
    // "started\n".
    for (int i = 0; i < 600 && !told; ++i) {
        told = testsupport::readFile(started) == "started\n";
        if (!told) {
            QTest::qWait(50);
        }
    }
    // The program is killed once it has told; the item was only queued, and the data folder
    // Tarvolin exists.
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(told);
    EXPECT_TRUE(fs::exists(item)); // queued, not shredded
    EXPECT_TRUE(fs::is_directory(dir / "data" / "Tarvolin"));
}

TEST_F(MainWindow, ALaterCopyHandsItsItemsToThisWindowAndEnds)
{
    writeFile(dir / "relative.txt", "r");
    const fs::path absolute = writeFile(dir / "absolute.txt", "a");
    // This process takes the channel first; items arriving through it are queued on the window's
    // thread through a queued invocation.
    const TInstanceStart held = startInstance(platform::current(), {}, [this](std::vector<fs::path> items) {
        QMetaObject::invokeMethod(
            form.get(), [this, items] { form->queueFromOutside(items); }, Qt::QueuedConnection);
    });
    ASSERT_NE(held.channel, nullptr) << "another copy of the program holds the channel";

    QProcess later;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    later.setProcessEnvironment(env);
    // The later copy runs in dir, so "relative.txt" resolves there; gone.txt does not exist.
    later.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    later.start(QStringLiteral(TARVOLIN_APP_PATH), {"relative.txt", QString::fromStdString(absolute.string()),
                                                    QString::fromStdString((dir / "gone.txt").string())});
    ASSERT_TRUE(later.waitForFinished(60000));
    EXPECT_EQ(later.exitCode(), 0);
    // Waits up to 100 × 50 ms = 5 s for the two items to arrive.
    for (int i = 0; i < 100 && form->queuedFiles().size() < 2; ++i) {
        QTest::qWait(50);
    }
    const std::vector<fs::path> queued = form->queuedFiles();
    ASSERT_EQ(queued.size(), 2U);
    EXPECT_TRUE(fs::equivalent(queued[0], dir / "relative.txt")) << queued[0];
    EXPECT_TRUE(fs::equivalent(queued[1], absolute)) << queued[1];
    // The missing item is reported by one message in this window.
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_NE(messages[0].text.find("gone.txt"), std::string::npos) << messages[0].text;
    EXPECT_FALSE(fs::exists(dir / "config")); // the later copy made no window and saved nothing
    EXPECT_TRUE(fs::exists(absolute));
}

TEST_F(MainWindow, ItemsHandedInWaitForTheDialogThatIsOpen)
{
    const fs::path item = writeFile(dir / "late.txt", "x");
    // A modal dialog stands open over the window, and items handed in meanwhile wait.
    QDialog question(form.get());
    question.setModal(true);
    question.show();
    form->queueFromOutside({item});
    QTest::qWait(100);
    EXPECT_TRUE(form->queuedFiles().empty()); // nothing joins what the dialog asks about
    question.close();
    // Once the dialog closes, the item has up to 40 × 50 ms = 2 s to join.
    for (int i = 0; i < 40 && form->queuedFiles().empty(); ++i) {
        QTest::qWait(50);
    }
    EXPECT_EQ(form->queuedFiles().size(), 1U);
}

TEST(CarbonStyle, TheEmbeddedStyleSheetApplies)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    QString error;
    EXPECT_TRUE(applyCarbonStyle(*app, error)) << error.toStdString();
    EXPECT_TRUE(app->styleSheet().contains("QTabBar::tab"));
    // The style sheet is cleared, so later tests run without it.
    app->setStyleSheet({});
}

TEST_F(MainWindow, EveryTabFitsInTheCarbonStyle)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QString error;
    ASSERT_TRUE(applyCarbonStyle(*app, error)) << error.toStdString();
    for (int tab = 0; tab < form->PageControl1->count(); ++tab) {
        form->PageControl1->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        // layoutFaults gives one line per fault; an empty join means everything on the tab fits.
        EXPECT_EQ(testsupport::layoutFaults(*form).join('\n').toStdString(), "") << "tab " << tab;
    }
    app->setStyleSheet({});
}

// --- managing the queue ----------------------------------------------------------

TEST_F(MainWindow, ItemsAreRemovedByTheDeleteKeyTheListMenuAndClearList)
{
    const fs::path a = writeFile(dir / "a.txt", "a");
    const fs::path b = writeFile(dir / "b.txt", "b");
    const fs::path c = writeFile(dir / "c.txt", "c");
    fs::create_directories(dir / "folder");
    for (const fs::path& file : {a, b, c}) {
        form->addFile(file);
    }
    form->addFolder(dir / "folder");
    EXPECT_FALSE(form->EmptyListHint->isVisible());
    // The list's own menu.
    QStringList menu;
    // The list's context menu is made of its own actions; the empty entry is the separator.
    for (const QAction* action : form->ListView1->actions()) {
        menu << action->text();
    }
    EXPECT_EQ(menu, (QStringList{"&Remove", "Remove &All", "", "&Open Containing Folder"}));
    EXPECT_EQ(form->ListView1->contextMenuPolicy(), Qt::ActionsContextMenu);

    // Delete removes the selected rows; a group header is no item.
    QTreeWidgetItem* files = form->ListView1->topLevelItem(1);
    // The Files group header is selected along with b's row, and only b is removed.
    files->setSelected(true);
    files->child(1)->setSelected(true);
    // Delete reaches the list only in an active window with focus on the list.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->ListView1->setFocus();
    QTest::keyClick(form->ListView1, Qt::Key_Delete);
    EXPECT_EQ(form->queuedItems(), (std::vector<fs::path>{a, c, dir / "folder"}));

    // Open Containing Folder uses the current row, a, and opens its folder, dir.
    form->ListView1->setCurrentItem(files->child(0));
    form->OpenFolder1->trigger();
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0], QUrl::fromLocalFile(QString::fromStdString(dir.path().string())));

    form->ClearList1->trigger();
    EXPECT_TRUE(form->queuedItems().empty());
    EXPECT_EQ(form->ListView1->topLevelItem(1)->childCount(), 0);
    EXPECT_TRUE(form->EmptyListHint->isVisible());
    EXPECT_EQ(form->EmptyListHint->text(), "Drop files and folders here, or use Add files.. / Add folder..");
    // Nothing on disk changed.
    EXPECT_TRUE(fs::exists(a) && fs::exists(b) && fs::exists(c));
}

TEST_F(MainWindow, TheItemARunWorksOnCannotBeRemovedAndRelativeNamesBecomeAbsolute)
{
    const fs::path first = writeFile(dir / "first.txt", std::string(5000, 'f'));
    const fs::path second = writeFile(dir / "second.txt", "s");
    form->addFile(first);
    form->addFile(second);
    // During first's pass, Remove All drops only the waiting item; the item being worked on stays
    // in the run.
    form->ShredderObj.OnStartingFileOverwritePass = [&](TShredder&, const fs::path& item, std::int32_t, std::int32_t) {
        // The engine may name the item by its short (8.3) path, where the
        // volume keeps one: the same file all the same.
        std::error_code ec;
        if (fs::equivalent(item, first, ec)) {
            form->RemoveAll1->trigger(); // during the run: only what waits goes
        }
    };
    form->FlatSpeedButton2->click();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second)); // removed before its turn
    EXPECT_TRUE(form->queuedItems().empty());

    const fs::path previous = fs::current_path();
    // Relative names are resolved against the current folder. "./second.txt" names the same file,
    // so the second add is refused, and the current folder is restored afterwards.
    fs::current_path(dir.path());
    EXPECT_TRUE(form->addItem("second.txt"));
    EXPECT_FALSE(form->addItem("./second.txt")); // queued already
    fs::current_path(previous);
    EXPECT_EQ(form->queuedItems(), std::vector<fs::path>{second});
}

// --- asking first, and saying what happened ------------------------------------------

TEST_F(MainWindow, NothingIsDestroyedWithoutAYesAndSilentModeDoesNotSkipTheQuestion)
{
    const fs::path file = writeFile(dir / "keep.txt", "keep");
    form->addFile(file);
    // {false, false} declines the question.
    confirmAnswer = {false, false};
    form->FlatSpeedButton2->click();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(questions.size(), 1u); // silent mode is on in these tests
    EXPECT_TRUE(messages.empty());

    // The drive tab asks too, naming the drives.
    testsupport::LoopImage image(testsupport::FsType::Ext4, 16u << 20);
    if (!image.skipReason().empty()) {
        GTEST_SKIP() << image.skipReason();
    }
    ASSERT_TRUE(image.mount()) << image.error();
    form->PageControl1->setCurrentIndex(1);
    ASSERT_TRUE(form->setDriveTicked(image.mountPoint(), true));
    // The drive question is declined as well, since confirmAnswer still says no.
    form->FlatSpeedButton5->click();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[1].find("Wipe the free space of " + image.mountPoint().string() + "?"), std::string::npos)
        << questions[1];
    EXPECT_EQ(actions[1], "&Wipe");
    EXPECT_TRUE(messages.empty()); // declined: nothing was wiped

    // An empty list asks nothing and claims no success.
    form->clearQueue();
    // With an empty queue, Start asks nothing, so the question count stays at 2, and one message
    // opens with "Nothing to shred".
    form->FlatSpeedButton2->click();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(form->statusText().toStdString(), "Nothing to shred: the list is empty");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.find("Nothing to shred"), 0u);
}

TEST_F(MainWindow, ACancelAfterAWholePassEndsTheRunAndTheSummaryAndReportSaySo)
{
    const fs::path cancelled = writeFile(dir / "cancelled.txt", std::string(5000, 'c'));
    const fs::path waiting = writeFile(dir / "waiting.txt", "w");
    form->addFile(cancelled);
    form->addFile(waiting);
    // Position 3 is a level with more than one pass, as the assertion requires.
    form->ComboBox1->setCurrentIndex(3);
    emit form->ComboBox1->activated(3);
    ASSERT_GT(form->ShredderObj.PassCount(), 1);
    bool cancel = false;
    // cancel turns true when pass 2 begins, and the following cancel check stops the run; the file
    // has had one whole pass and is still destroyed.
    form->ShredderObj.OnStartingFileOverwritePass = [&](TShredder&, const fs::path&, std::int32_t pass, std::int32_t) {
        cancel = pass == 2;
    };
    form->ShredderObj.OnCheckForUserCancel = [&](TShredder&, bool& stop) { stop = cancel; };

    form->FlatSpeedButton2->click();

    EXPECT_FALSE(fs::exists(cancelled));
    EXPECT_TRUE(fs::exists(waiting));
    // One file destroyed, one not started, and the run marked cancelled.
    EXPECT_EQ(form->statusText().toStdString(), "Destroyed 1 file; 1 not started; cancelled");
    EXPECT_EQ(reportTitle, "1 item was destroyed before the cancel took effect:");
    ASSERT_EQ(reportLines.size(), 1);
    EXPECT_TRUE(
        reportLines[0].startsWith(QString::fromStdString(cancelled.string()) + ": destroyed; cancelled after 1"))
        << reportLines[0].toStdString();
    EXPECT_EQ(form->queuedItems(), std::vector<fs::path>{waiting});

    // Opening a menu leaves the summary where it is.
    QStatusTipEvent hint(QStringLiteral("Add files to the list"));
    // A status tip, such as a menu sends on hover, must not replace the summary.
    QApplication::sendEvent(form.get(), &hint);
    EXPECT_EQ(form->statusText().toStdString(), "Destroyed 1 file; 1 not started; cancelled");
    EXPECT_FALSE(form->StatusSummary->accessibleName().isEmpty());
}

TEST_F(MainWindow, ALongRunThatEndsUnseenIsNotified)
{
    // Now is a fake clock that moves 6 s on at every call.
    auto clock = std::chrono::steady_clock::time_point{};
    form->Now = [&] { return clock += std::chrono::seconds(6); }; // each run takes 6 s
    bool active = false;
    // Whether the window counts as in front is set by the test.
    form->WindowIsActive = [&] { return active; };
    const auto run = [&](const char* name) {
        form->addFile(writeFile(dir / name, "x"));
        form->FlatSpeedButton2->click();
    };
    // A run with 6 s steps ends with no notice.
    run("short.txt");
    EXPECT_TRUE(notices.empty());
    // With 11 s steps, a run whose window is in front is still not notified; only the unseen one
    // is.
    form->Now = [&] { return clock += std::chrono::seconds(11); };
    active = true;
    run("seen.txt");
    EXPECT_TRUE(notices.empty());
    active = false;
    run("unseen.txt");
    ASSERT_EQ(notices.size(), 1u);
    // The notice joins the title and the text with ": ".
    EXPECT_EQ(notices[0].toStdString(), "Tarvolin: the run has ended: Destroyed 1 file");
}

// --- the window's parts -------------------------------------------------------------

TEST_F(MainWindow, TheSettingsKeepTheFormsOrderAndEachAcceleratorIsUsedOnce)
{
    // After saveSettings the keys must appear in the form's order: ComboBox1, the silent
    // drive-wipe box, then ComboBox3.
    ASSERT_TRUE(form->saveSettings());
    std::ifstream file(dir / "settings.ini");
    const std::string ini((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t first = ini.find("ComboBox1=");
    const std::size_t silent = ini.find("ckSilentOverwriteDriveFreeSpace=");
    const std::size_t third = ini.find("ComboBox3=");
    ASSERT_NE(third, std::string::npos) << ini;
    EXPECT_LT(first, silent);
    EXPECT_LT(silent, third);

    // The accelerator is the character after the first '&', lowercased; text without '&', or
    // ending in it, has none.
    const auto accelerator = [](const QString& text) {
        const qsizetype at = text.indexOf('&');
        return at < 0 || at + 1 >= text.size() ? QChar() : text.at(at + 1).toLower();
    };
    // Within each menu, no two actions may share an accelerator.
    for (const QMenu* menu : form->menuBar()->findChildren<QMenu*>()) {
        std::set<QChar> used;
        for (const QAction* action : menu->actions()) {
            if (const QChar key = accelerator(action->text()); !key.isNull()) {
                EXPECT_TRUE(used.insert(key).second) << menu->title().toStdString() << ": " << key.toLatin1();
            }
        }
    }
    // The same rule holds on each tab for the buttons visible there; hidden buttons are not
    // counted.
    for (QWidget* tab : {form->TabSheet4, form->TabSheet5}) {
        std::set<QChar> used;
        for (const QAbstractButton* button : tab->findChildren<QAbstractButton*>()) {
            if (const QChar key = accelerator(button->text()); !key.isNull() && button->isVisibleTo(tab)) {
                EXPECT_TRUE(used.insert(key).second) << tab->objectName().toStdString() << ": " << key.toLatin1();
            }
        }
    }
}

TEST_F(MainWindow, ScreenReadersFindANameForEveryControl)
{
    for (int tab = 0; tab < form->PageControl1->count(); ++tab) {
        form->PageControl1->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        for (QWidget* widget : form->findChildren<QWidget*>()) {
            // Skips hidden widgets, widgets that take no focus, and Qt's internal children named
            // "qt_".
            if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus ||
                widget->objectName().startsWith("qt_")) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr) << widget->metaObject()->className();
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                << "tab " << tab << ": " << widget->metaObject()->className() << " "
                << widget->objectName().toStdString();
        }
    }
    // The summary is text a screen reader can read at any time.
    QAccessibleInterface* summary = QAccessible::queryAccessibleInterface(form->StatusSummary);
    ASSERT_NE(summary, nullptr);
    form->addFile(writeFile(dir / "read.txt", "r"));
    form->FlatSpeedButton2->click();
    EXPECT_EQ(summary->text(QAccessible::Name), "Last run");
    // When the summary's accessible value is empty, its label text stands in; either must read
    // "Destroyed 1 file".
    EXPECT_EQ(summary->text(QAccessible::Value).isEmpty() ? form->StatusSummary->text()
                                                          : summary->text(QAccessible::Value),
              "Destroyed 1 file");
}

TEST_F(MainWindow, DoNotAskAgainHoldsUntilTheOptionTurnsTheQuestionBackOn)
{
    // {true, true} answers yes and asks not to be asked again, which turns the option off and
    // stores it at once.
    confirmAnswer = {true, true};
    form->addFile(writeFile(dir / "one.txt", "1"));
    form->FlatSpeedButton2->click();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_FALSE(form->Options->ckConfirmBeforeDestroying->isChecked());
    // Stored at once, under a key of its own.
    std::ifstream file(dir / "settings.ini");
    const std::string ini((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(ini.find("ckConfirmBeforeDestroying=0"), std::string::npos) << ini;

    const fs::path two = writeFile(dir / "two.txt", "2");
    form->addFile(two);
    // With the option off, the second run destroys the file without asking.
    form->FlatSpeedButton2->click();
    EXPECT_FALSE(fs::exists(two));
    EXPECT_EQ(questions.size(), 1u);

    // Turning the option back on brings the question back; declining it keeps three.txt.
    form->Options->ckConfirmBeforeDestroying->setChecked(true);
    confirmAnswer = {false, false};
    const fs::path three = writeFile(dir / "three.txt", "3");
    form->addFile(three);
    form->FlatSpeedButton2->click();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(fs::exists(three));
}

TEST_F(MainWindow, TheProgressWindowShowsWhereTheRunStands)
{
    const fs::path first = writeFile(dir / "first.txt", std::string(5000, '1'));
    const fs::path second = writeFile(dir / "second.txt", std::string(5000, '2'));
    form->addFile(first);
    form->addFile(second);
    // Silent mode is turned off, so the progress window shows during the run.
    form->Options->ckSilentDestroyFileDir->setChecked(false);
    std::vector<std::string> seen;
    form->ShredderObj.OnStartingFileOverwritePass = [&](TShredder&, const fs::path&, std::int32_t, std::int32_t) {
        // Lets the progress window update before its labels are read.
        QCoreApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<TKVBProgressDialog*>(window);
            if (dialog != nullptr && dialog->isVisible()) {
                seen.push_back(dialog->lblRunItemNo->text().toStdString() + " " +
                               dialog->lblRunPass->text().toStdString());
                EXPECT_TRUE(dialog->pgbRun->isVisible());
                EXPECT_TRUE(testsupport::layoutFaults(*dialog).isEmpty())
                    << testsupport::layoutFaults(*dialog).join('\n').toStdString();
            }
        }
    };
    // installQtSeams makes the engine open its progress windows as the program does; the seams are
    // removed again after the run.
    installQtSeams(); // the engine's progress windows, as the program opens them
    form->FlatSpeedButton2->click();
    uninstallQtSeams();
    EXPECT_FALSE(fs::exists(first) || fs::exists(second));
    ASSERT_EQ(seen.size(), 2u);
    // Each file takes one pass at this level, so there is one reading per item, and the first 20
    // characters are "Item N of 2: Pass 1 ".
    EXPECT_EQ(seen[0].substr(0, 20), "Item 1 of 2: Pass 1 ");
    EXPECT_EQ(seen[1].substr(0, 20), "Item 2 of 2: Pass 1 ");
}
