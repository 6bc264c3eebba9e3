// TFileList_F, the "Report" dialog: its look as built, the path conversion
// each time it is shown, and how it closes.

#include "GuiTestEnvironment.h"
#include "WidgetFit.h"

#include "support/KVBDialogs.h"
#include "support/KVBGeneral.h"
#include "tests/support/TempDir.h"
#include "ui/FileList_U.h"

#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

// Collects each item's text in row order, so a whole list widget can be compared against one
// QStringList in a single EXPECT_EQ; an empty widget gives an empty list.
QStringList lines(const QListWidget& list)
{
    QStringList result;
    for (int i = 0; i < list.count(); ++i) {
        result.append(list.item(i)->text());
    }
    return result;
}

// Builds expected lines from a path's narrow native string, the same way the tests add lines to
// lbFiles, so expected and shown text are made alike.
QString q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// The handler given to whenModal is registered before exec() below and records what the open
// dialog shows, then presses Return to close it; the checks after exec() read only those captured
// values.
TEST(FileList_F, AListOfFilesShowsTheirLongPathsInTheReportDialog)
{
    TempDir temp;
    const fs::path file = writeFile(temp / "a.txt", "x");
    const std::string title = "The following files could not have their slack space shredded:";
    QString shownTitle;
    QString caption;
    QStringList shown;
    guitest::whenModal<TFileList_F>([&](TFileList_F& report) {
        caption = report.windowTitle();
        shownTitle = report.lblTitle->text();
        shown = lines(*report.lbFiles);
        // Checked inside the handler because lbFiles->show() before exec() only takes effect once
        // the dialog itself is on screen.
        EXPECT_TRUE(report.lbFiles->isVisible());
        QTest::keyClick(&report, Qt::Key_Return);
    });
    TFileList_F report(platform::current());
    report.lblTitle->setText(QString::fromStdString(title));
    report.lbFiles->show();
    // The "." component must vanish, giving the file's long path, and the missing file must become
    // an empty line, as the expectation at the end shows.
    report.setFiles({temp / "." / "a.txt", temp / "missing.txt"});
    report.exec();
    EXPECT_EQ(caption, "Report");
    EXPECT_EQ(shownTitle.toStdString(), title);
    EXPECT_EQ(shown, (QStringList{q(file), QString()}));
}

// Checks the form's defaults before any call: both views start hidden, so each caller must show
// the one it fills.
TEST(FileList_F, BuiltAsDesigned)
{
    TFileList_F report(platform::current());
    EXPECT_EQ(report.windowTitle(), "Report");
    EXPECT_EQ(report.pbOK->text(), "OK");
    EXPECT_TRUE(report.pbOK->isDefault());
    EXPECT_EQ(report.lblTitle->text(), "This is a placeholder for the title of this report");
    EXPECT_TRUE(report.lbFiles->isHidden());
    EXPECT_TRUE(report.reReport->isHidden());
    EXPECT_TRUE(report.reReport->isReadOnly());
    EXPECT_EQ(report.size(), QSize(443, 357));
}

// Each path below tests one rule: a linked folder is resolved, ".." is collapsed, a final link is
// kept, a missing item becomes empty and an empty line stays empty.
TEST(FileList_F, LinesBecomeLongPathsEachTimeTheDialogIsShown)
{
    TempDir temp;
    const fs::path real = temp / "real folder";
    fs::create_directory(real);
    const fs::path file = writeFile(real / "Some File.txt", "x");
    fs::create_directory_symlink(real, temp / "link");
    const fs::path linkToFile = temp / "file link";
    fs::create_symlink(file, linkToFile);

    TFileList_F report(platform::current());
    report.lbFiles->show();
    report.lbFiles->addItem(q(temp / "link" / "Some File.txt")); // folder reached through a link
    report.lbFiles->addItem(q(real / ".." / "real folder" / "Some File.txt"));
    report.lbFiles->addItem(q(linkToFile)); // the last component is kept, not resolved
    report.lbFiles->addItem(q(temp / "gone.txt"));
    report.lbFiles->addItem(QString());

    // Showing the dialog is what triggers the conversion; the lines above are stored unconverted
    // until then.
    report.show();
    // The first two lines both lead to the same file, so both become q(file).
    const QStringList expected = {q(file), q(file), q(linkToFile), QString(), QString()};
    EXPECT_EQ(lines(*report.lbFiles), expected);

    // Shown again: converted again; long paths stay as they are, and an item
    // deleted meanwhile becomes an empty line.
    report.hide();
    // A line added while hidden is converted on the next show, while lines already long are left
    // unchanged.
    report.lbFiles->addItem(q(temp / "link" / "Some File.txt"));
    report.show();
    EXPECT_EQ(lines(*report.lbFiles), expected + QStringList{q(file)});
    report.hide();
    // With the file gone, every line that led to it turns empty on the next show, and lines that
    // were already empty stay so.
    fs::remove(file);
    report.show();
    // The link itself is still there, dangling.
    EXPECT_EQ(lines(*report.lbFiles),
              (QStringList{QString(), QString(), q(linkToFile), QString(), QString(), QString()}));
}

TEST(FileList_F, ALineInTheShortFormIsShownByItsLongNames)
{
    // On Windows the engine may name an item by its 8.3 path; the report
    // shows the names the person knows. (On Linux both forms are the same.)
    TempDir temp;
    const fs::path file = writeFile(temp / "A long folder name" / "Report for the year 2015.docx", "x");
    // The test needs a short form to start from, so it stops at once if none can be had.
    const fs::path shortForm = GetShortPath(platform::current(), file);
    ASSERT_FALSE(shortForm.empty());
    TFileList_F report(platform::current());
    report.lbFiles->show();
    report.lbFiles->addItem(q(shortForm));
    report.show();
    ASSERT_EQ(report.lbFiles->count(), 1);
    // Built from UTF-16 text, so the path is not passed through a narrow conversion before the
    // comparison.
    const fs::path shown(report.lbFiles->item(0)->text().toStdU16String());
    EXPECT_EQ(shown.filename(), file.filename());
    EXPECT_EQ(shown.parent_path().filename(), file.parent_path().filename());
    // The name checks prove the long names are shown; equivalent() proves the line still names the
    // same file on disk.
    EXPECT_TRUE(fs::equivalent(shown, file));
}

TEST(FileList_F, PathsKeepTheirBytesThroughTheConversion)
{
    TempDir temp;
    const fs::path file = writeFile(temp / "caf\xe9.txt", "x"); // not UTF-8
    TFileList_F report(platform::current());
    report.lbFiles->show();
    report.setFiles({file});
    report.show();
    // files() must give back the exact native bytes, while the displayed text only has to begin
    // with the temp folder, since how the unusual byte is displayed is not pinned down.
    ASSERT_EQ(report.files().size(), 1u);
    EXPECT_EQ(report.files()[0].native(), file.native());
    EXPECT_TRUE(report.lbFiles->item(0)->text().startsWith(q(temp.path())));
}

TEST(FileList_F, ViewsFillThePlaceholderWhichGrowsWithTheDialog)
{
    TFileList_F report(platform::current());
    report.reReport->show();
    report.show();
    // Lets the layout apply before geometries are compared; without it sizes may still be the
    // pre-show ones.
    QApplication::processEvents();
    EXPECT_EQ(report.reReport->geometry(), report.pnlPlaceholder->contentsRect());
    const QSize before = report.pnlPlaceholder->size();
    const QSize dialogBefore = report.size();
    // Grows the dialog by 150 by 120; the checks below allow for rounding by requiring only more
    // than 100 and 80.
    report.resize(report.width() + 150, report.height() + 120);
    QApplication::processEvents();
    // The window system may round the new size; the view takes whatever the dialog gained, and
    // more in height when the wider title needs fewer lines.
    const QSize gained = report.size() - dialogBefore;
    EXPECT_GT(gained.width(), 100);
    EXPECT_GT(gained.height(), 80);
    EXPECT_EQ(report.pnlPlaceholder->width(), before.width() + gained.width());
    // Greater-or-equal, because the placeholder can gain more height than the dialog did when the
    // title wraps into fewer lines.
    EXPECT_GE(report.pnlPlaceholder->height(), before.height() + gained.height());
    EXPECT_EQ(report.reReport->geometry(), report.pnlPlaceholder->contentsRect());
    // OK stays at the bottom right, below the view and flush with its right edge.
    EXPECT_EQ(report.pbOK->geometry().right(), report.pnlPlaceholder->geometry().right());
    EXPECT_GT(report.pbOK->y(), report.pnlPlaceholder->geometry().bottom());
    // An empty fault text means layoutFaultText found no overlap or clipping to report.
    EXPECT_EQ(testsupport::layoutFaultText(report), "");
}

TEST(FileList_F, TheRunReportShowsItsLinesAndNothingIsCutOffAtOnceAndTwiceTheFontSize)
{
    const QString title = QStringLiteral("3 items were kept; nothing of them was changed. Each line names the "
                                         "item and why it was kept:");
    const QStringList lines = {QStringLiteral("/home/user/caf\u00e9.odt: in use by another program"),
                               QStringLiteral("/home/user/") + QString(150, QLatin1Char('x')) +
                                   QStringLiteral(": permission denied"),
                               QStringLiteral("/media/stick: not a file or folder")};
    QStringList faults;
    QString caption;
    QString shownTitle;
    QString shownText;
    guitest::whenModal<TFileList_F>([&](TFileList_F& report) {
        caption = report.windowTitle();
        shownTitle = report.lblTitle->text();
        shownText = report.reReport->toPlainText();
        // Faults are gathered at the normal font and again after doubling it, then all are checked
        // together after the dialog closes.
        faults << testsupport::layoutFaults(report);
        QFont font = report.font();
        font.setPixelSize(font.pixelSize() * 2);
        report.setFont(font);
        QApplication::processEvents();
        faults << testsupport::layoutFaults(report);
        // Escape closes the dialog so showReportDialog returns and the checks can run.
        QTest::keyClick(&report, Qt::Key_Escape);
    });
    ui::showReportDialog(platform::current(), nullptr, title, lines);
    EXPECT_EQ(caption, "Report");
    EXPECT_EQ(shownTitle, title);
    // The report view holds only the lines joined by newlines; the title stays in lblTitle.
    EXPECT_EQ(shownText, lines.join(QLatin1Char('\n')));
    EXPECT_EQ(faults.join(QLatin1Char('\n')).toStdString(), "");
}

TEST(FileList_F, EnterEscAndOkAllCloseWithOk)
{
    // Six ways to close; each must give mrOk, including Escape, which would normally cancel.
    const std::vector<std::function<void(TFileList_F&)>> ways = {
        [](TFileList_F& d) { QTest::keyClick(&d, Qt::Key_Return); },
        [](TFileList_F& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](TFileList_F& d) { QTest::keyClick(d.lbFiles, Qt::Key_Escape); },
        [](TFileList_F& d) { QTest::mouseClick(d.pbOK, Qt::LeftButton); },
        // Copy and Save do not take Enter for themselves.
        [](TFileList_F& d) {
            // Focus is set first so the key reaches the button as the focused widget, which is
            // where a button could claim Enter.
            d.pbCopy->setFocus();
            QTest::keyClick(d.pbCopy, Qt::Key_Return);
        },
        [](TFileList_F& d) {
            d.pbSave->setFocus();
            QTest::keyClick(d.pbSave, Qt::Key_Enter);
        },
    };
    // A fresh dialog each round, because exec() ends with the dialog closed.
    for (std::size_t i = 0; i < ways.size(); ++i) {
        TFileList_F report(platform::current());
        report.lbFiles->show();
        report.lbFiles->addItem(QStringLiteral("/"));
        guitest::whenModal<TFileList_F>(ways[i]);
        // The streamed index names which way failed.
        EXPECT_EQ(report.exec(), mrOk) << "way " << i;
    }
}

// A report as the run shows it, with a line that is not ASCII.
void fillRunReport(TFileList_F& report)
{
    // Used by the copy and save tests so all of them compare against the same kRunReportText.
    report.showRunReport(QStringLiteral("2 items were kept:"),
                         {QStringLiteral("/home/caf\u00e9: in use"), QStringLiteral("/srv/b: permission denied")});
}
// Title, then each line, each ending in a newline; the accented letter is written as its UTF-8
// bytes, so a match also proves the text was encoded as UTF-8.
const std::string kRunReportText = "2 items were kept:\n/home/caf\xc3\xa9: in use\n/srv/b: permission denied\n";

// Answers the save chooser with a fixed file while it lives, counting the questions.
class SaveAnswer
{
  public:
    // Installs a chooser that ignores the parent widget, counts calls, stores the suggested name
    // and returns the fixed answer; the lambda captures this, so the object must outlive every
    // save made while it is installed.
    explicit SaveAnswer(QString answer)
    {
        TFileList_F::setSaveChooser([this, answer](QWidget*, const QString& name) {
            ++asked;
            suggested = name;
            return answer;
        });
    }
    // Removes the chooser so a later test does not call into a destroyed object; the tests use
    // inner blocks to end each one before the next.
    ~SaveAnswer() { TFileList_F::setSaveChooser(nullptr); }
    int asked = 0;
    QString suggested;
};

// Records the error messages shown while it lives.
class ErrorRecorder
{
  public:
    ErrorRecorder()
    {
        // Clears any task-dialog handler, then stores each message text and answers mrOk without
        // showing anything.
        setTaskDialogHandler(nullptr);
        setMessageBoxHandler([this](const std::string&, const std::string& msg, TMsgDlgType, TMsgDlgButtons) {
            messages.push_back(msg);
            return int{mrOk};
        });
    }
    ~ErrorRecorder() { setMessageBoxHandler(nullptr); }
    std::vector<std::string> messages;
};

TEST(FileList_F, CopyPutsTheTitleAndEveryLineOnTheClipboard)
{
    TFileList_F report(platform::current());
    fillRunReport(report);
    report.show();
    // The button path; copyReport() is called directly below to test the same work without a
    // click.
    QTest::mouseClick(report.pbCopy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), kRunReportText);

    // A list of files is copied as its lines.
    TFileList_F list(platform::current());
    list.lblTitle->setText(QStringLiteral("Files:"));
    list.lbFiles->show();
    list.setFiles({"/", "/usr"});
    list.show();
    list.copyReport();
    ASSERT_EQ(list.lbFiles->count(), 2);
    // Expected text is built from the items as shown, since the show-time conversion decides their
    // final text.
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Files:\n" + list.lbFiles->item(0)->text() + "\n" + list.lbFiles->item(1)->text() + "\n");
}

TEST(FileList_F, SaveWritesTheReportAsUtf8WhereTheUserChose)
{
    TempDir temp;
    ErrorRecorder errors;
    TFileList_F report(platform::current());
    fillRunReport(report);
    report.show();
    {
        SaveAnswer answer(q(temp / "report.txt"));
        QTest::mouseClick(report.pbSave, Qt::LeftButton);
        EXPECT_EQ(answer.asked, 1);
        // The chooser is offered the bare file name, not a full path.
        EXPECT_EQ(answer.suggested, "report.txt");
    }
    EXPECT_EQ(testsupport::readFile(temp / "report.txt"), kRunReportText);
    {
        // Cancelled: nothing is written, nothing said.
        SaveAnswer answer{QString()};
        // An empty answer stands for a cancelled chooser.
        report.saveReport();
        EXPECT_EQ(answer.asked, 1);
    }
    // Only the first save's file exists, so the cancelled save wrote nothing.
    EXPECT_EQ(testsupport::namesIn(temp.path()), std::vector<std::string>{"report.txt"});
    EXPECT_TRUE(errors.messages.empty());
}

TEST(FileList_F, SaveReportIsOfferedOnlyWithTheRunsDocumentAndWritesItAsItIs)
{
    TempDir temp;
    ErrorRecorder errors;
    TFileList_F report(platform::current());
    fillRunReport(report);
    report.show();
    // The button for the run's document stays hidden until setRunDocument provides one.
    EXPECT_FALSE(report.pbSaveRun->isVisible()) << "nothing to save without a document";
    const QByteArray document("{\n  \"format_version\": 1,\n  \"path\": \"/home/caf\xc3\xa9\"\n}\n");
    report.setRunDocument(document);
    EXPECT_TRUE(report.pbSaveRun->isVisible());
    {
        SaveAnswer answer(q(temp / "run.json"));
        QTest::mouseClick(report.pbSaveRun, Qt::LeftButton);
        EXPECT_EQ(answer.asked, 1);
        EXPECT_EQ(answer.suggested, "tarvolin-report.json");
    }
    // The document must be written byte for byte as given, including its UTF-8 text.
    EXPECT_EQ(testsupport::readFile(temp / "run.json"), document.toStdString());
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_EQ(testsupport::layoutFaultText(report), "");
}

TEST(FileList_F, ASaveThatFailsSaysWhyAndWhere)
{
    TempDir temp;
    ErrorRecorder errors;
    TFileList_F report(platform::current());
    fillRunReport(report);
    // The parent folder is never created, so the write must fail; the dialog is not even shown.
    const fs::path target = temp / "no such folder" / "report.txt";
    SaveAnswer answer(q(target));
    report.saveReport();
    ASSERT_EQ(errors.messages.size(), 1u);
    const std::string prefix = "Cannot save the report (" + target.string() + "): ";
    // rfind with start 0 returning 0 means the message begins with the prefix.
    EXPECT_EQ(errors.messages[0].rfind(prefix, 0), 0u) << errors.messages[0];
    // The reason is the system's own words ("No such file or directory", "Path not found.").
    EXPECT_GT(errors.messages[0].size(), prefix.size() + 3) << errors.messages[0];
    // A failed save must not create the missing folder.
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

} // namespace
