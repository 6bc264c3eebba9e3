// TRunProgress and the progress dialogs that follow it: what the dialog shows
// at points of a run, when it follows a run and when not, and that nothing is
// cut off in run mode.

#include "GuiTestEnvironment.h"
#include "WidgetFit.h"

#include "engine/Shredder.h"
#include "tests/support/ForwardingPlatform.h"
#include "tests/support/ShredderTestAccess.h"
#include "tests/support/TempDir.h"
#include "ui/ElidedLabel.h"
#include "ui/KVBProgressDlg.h"
#include "ui/QtSeams.h"
#include "ui/RunProgress.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double kSecond = 1.0 / 86400.0;
const QString kRunTitle = QStringLiteral("Shredding \u2013 Tarvolin");

// A run under a clock the test moves.
struct ClockedRun
{
    explicit ClockedRun(int items) : run(items, [this] { return now; }) {}
    double now = 45000.0;
    TRunProgress run;
};

// What the engine does for one pass of a file: a new dialog (when the pass is
// the first), the caption, position 0, the pass event, then a position.
void enginePass(TKVBProgressDialogSeam& seam, TRunProgress& run, int pass, int passes, std::int64_t position)
{
    seam.seti64Max(1000);
    seam.setTitle("Tarvolin (Pseudorandom pass " + std::to_string(pass) + "/" + std::to_string(passes) +
                  ") /home/user/Documents/report.odt");
    seam.seti64Position(0);
    run.startPass(pass, passes);
    seam.seti64Position(position);
}

TEST(RunProgress, TheDialogShowsWhereTheRunStands)
{
    struct Case
    {
        int items, item, pass, passes;
        std::int64_t position; // of 0..1000
        double elapsedSeconds;
        const char *itemNo, *passText;
        int itemBar, runBar; // of 0..1000
        const char *total, *timeLeft;
    };
    const std::vector<Case> cases = {
        {4, 1, 1, 1, 0, 5, "Item 1 of 4:", "Pass 1 of 1 (Pseudorandom)", 0, 0, "Whole run: 0 %", "<unknown>"},
        {4, 2, 2, 3, 500, 60, "Item 2 of 4:", "Pass 2 of 3 (Pseudorandom)", 500, 375, "Whole run: 37 %",
         "1 minutes, 40 seconds"},
        {17, 3, 3, 3, 1000, 3600, "Item 3 of 17:", "Pass 3 of 3 (Pseudorandom)", 1000, 176, "Whole run: 17 %",
         "4 hours, 40 minutes"},
        {2, 2, 35, 35, 1000, 10, "Item 2 of 2:", "Pass 35 of 35 (Pseudorandom)", 1000, 1000, "Whole run: 100 %",
         "0 seconds"},
    };
    for (const Case& c : cases) {
        ClockedRun clocked(c.items);
        clocked.run.startItem(QStringLiteral("/home/user/Documents"), c.item);
        TKVBProgressDialogSeam seam;
        TKVBProgressDialog& dialog = seam.dialog();
        seam.setShowTimeRemaining(true);
        seam.showModeless();
        clocked.now += c.elapsedSeconds * kSecond;
        enginePass(seam, clocked.run, c.pass, c.passes, c.position);

        const std::string at = std::to_string(c.item) + "/" + std::to_string(c.items);
        EXPECT_EQ(dialog.lblRunItemNo->text(), c.itemNo) << at;
        EXPECT_EQ(dialog.lblRunItem->fullText(), "/home/user/Documents") << at;
        EXPECT_EQ(dialog.lblRunFile->fullText(), "Overwriting: /home/user/Documents/report.odt") << at;
        EXPECT_EQ(dialog.lblRunPass->text(), c.passText) << at;
        EXPECT_EQ(dialog.pgbItem->value(), c.itemBar) << at;
        EXPECT_EQ(dialog.pgbRun->value(), c.runBar) << at;
        EXPECT_EQ(dialog.lblRunTotal->text(), c.total) << at;
        EXPECT_EQ(dialog.lblEstTimeRemaining->text(), c.timeLeft) << at;
        EXPECT_EQ(dialog.lblEstTimeRemainText->text(), "Time left for the whole run:") << at;
        EXPECT_EQ(dialog.windowTitle(), kRunTitle) << at;
        // The engine's caption stays what it set.
        EXPECT_EQ(dialog.Title().toStdString(), seam.Title()) << at;
    }
}

TEST(RunProgress, BeforeTheFirstPassTheItemCountsAsNotBegun)
{
    ClockedRun clocked(2);
    clocked.run.startItem(QStringLiteral("b"), 2);
    TKVBProgressDialogSeam seam;
    TKVBProgressDialog& dialog = seam.dialog();
    EXPECT_EQ(dialog.lblRunPass->text(), QString());
    EXPECT_EQ(dialog.pgbItem->value(), 0);
    EXPECT_EQ(dialog.pgbRun->value(), 500);
    EXPECT_EQ(dialog.lblRunTotal->text(), "Whole run: 50 %");
}

TEST(RunProgress, AnotherCaptionIsShownAsItIs)
{
    TRunProgress run(1);
    run.startItem(QStringLiteral("/media/stick"), 1);
    TKVBProgressDialogSeam seam;
    seam.setTitle("Tarvolin free space on drive /media/stick:");
    run.startPass(1, 1);
    EXPECT_EQ(seam.dialog().lblRunFile->fullText(), "Tarvolin free space on drive /media/stick:");
    EXPECT_EQ(seam.dialog().lblRunPass->text(), "Pass 1 of 1");
}

TEST(RunProgress, WithoutARunTheDialogIsPlainAndItTurnsPlainWhenTheRunEnds)
{
    const std::string title = "Tarvolin (Zeros pass 1/1) /tmp/a";
    {
        TKVBProgressDialogSeam seam;
        seam.setTitle(title);
        EXPECT_EQ(seam.dialog().run(), nullptr);
        EXPECT_EQ(seam.dialog().windowTitle().toStdString(), title);
        EXPECT_TRUE(seam.dialog().pnlRun->isHidden());
        EXPECT_FALSE(seam.dialog().pnlProgressBarPlaceholder->isHidden());
        EXPECT_EQ(seam.dialog().lblEstTimeRemainText->text(), "Estimated time remaining:");
    }
    TKVBProgressDialogSeam seam;
    {
        TRunProgress run(1);
        seam.dialog().setRun(&run);
        seam.setTitle(title);
        EXPECT_EQ(seam.dialog().windowTitle(), kRunTitle);
        EXPECT_FALSE(seam.dialog().pnlRun->isHidden());
        EXPECT_TRUE(seam.dialog().pnlProgressBarPlaceholder->isHidden());
    }
    EXPECT_EQ(TRunProgress::current(), nullptr);
    EXPECT_EQ(seam.dialog().run(), nullptr);
    EXPECT_EQ(seam.dialog().windowTitle().toStdString(), title);
    EXPECT_TRUE(seam.dialog().pnlRun->isHidden());
}

TEST(RunProgress, LongNamesAreShortenedInTheMiddleAndWholeInTheTooltip)
{
    TRunProgress run(1);
    const QString name = QStringLiteral("/home/user/") + QString(200, QLatin1Char('d')) + QStringLiteral("/last.odt");
    run.startItem(name, 1);
    TKVBProgressDialogSeam seam;
    seam.showModeless();
    QApplication::processEvents();
    const QString shown = seam.dialog().lblRunItem->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("last.odt"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(seam.dialog().lblRunItem->toolTip(), name);
    EXPECT_EQ(seam.dialog().lblRunItem->fullText(), name);
}

TEST(RunProgress, NothingIsCutOffOrPiledUpAtOnceAndTwiceTheFontSize)
{
    for (const int factor : {1, 2}) {
        TRunProgress run(12345);
        run.startItem(QStringLiteral("/home/user/") + QString(200, QLatin1Char('d')), 12345);
        TKVBProgressDialogSeam seam;
        QFont font = seam.dialog().font();
        font.setPixelSize(font.pixelSize() * factor);
        seam.dialog().setFont(font);
        seam.setShowTimeRemaining(true);
        seam.showModeless();
        seam.seti64Max(1000);
        seam.setTitle("Tarvolin (US DoD 5220.22-M (E) pass 35/35) /home/user/" + std::string(300, 'f'));
        run.startPass(35, 35);
        seam.seti64Position(999);
        seam.dialog().lblEstTimeRemaining->setText(QStringLiteral("65535 days, 23 hours"));
        QApplication::processEvents();
        EXPECT_EQ(testsupport::layoutFaultText(seam.dialog()), "") << factor << "x";
    }
}

TEST(RunProgress, TheNewestRunIsCurrentUntilItEnds)
{
    EXPECT_EQ(TRunProgress::current(), nullptr);
    auto outer = std::make_unique<TRunProgress>(3);
    EXPECT_EQ(TRunProgress::current(), outer.get());
    {
        TRunProgress inner(1);
        EXPECT_EQ(TRunProgress::current(), &inner);
    }
    EXPECT_EQ(TRunProgress::current(), outer.get());
    outer.reset();
    EXPECT_EQ(TRunProgress::current(), nullptr);
}

// What the main window does: a run around the engine, the pass event passed
// on. The dialog the engine opens through the Qt seam follows the run.
TEST(RunProgress, TheEnginesDialogFollowsTheRunThroughTheQtSeam)
{
    testsupport::TempDir temp;
    const std::filesystem::path file = testsupport::writeFile(temp / "victim.bin", std::string(2 * 1024 * 1024, 'A'));
    installQtSeams();
    TShredder shredder{testsupport::system()};
    shredder.IntMethod = smUSDOD_E;
    shredder.IntFileBufferSize = 64 * 1024;
    ASSERT_EQ(shredder.PassCount(), 3);

    TRunProgress run(2);
    run.startItem(QString::fromStdString(temp.path().string()), 2);
    shredder.OnStartingFileOverwritePass = [&run](TShredder&, const std::filesystem::path&, std::int32_t pass,
                                                  std::int32_t passes) { run.startPass(pass, passes); };
    // Looks at the dialog from the event loop it pumps, half-way through pass 2.
    QString caption, item, fileLine, passLine;
    int runBar = -1;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, &watcher, [&] {
        const auto dialogs = guitest::visibleTopLevels<TKVBProgressDialog>();
        if (dialogs.size() != 1 || run.pass() != 2 || dialogs.front()->i64Position() * 2 < dialogs.front()->i64Max()) {
            return;
        }
        watcher.stop();
        const TKVBProgressDialog& dialog = *dialogs.front();
        caption = dialog.windowTitle();
        item = dialog.lblRunItemNo->text() + QLatin1Char(' ') + dialog.lblRunItem->fullText();
        fileLine = dialog.lblRunFile->fullText();
        passLine = dialog.lblRunPass->text();
        runBar = dialog.pgbRun->value();
    });
    watcher.start();
    EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, file, false, false, nullptr, true), srSuccess);
    uninstallQtSeams();

    EXPECT_EQ(caption, kRunTitle);
    EXPECT_EQ(item.toStdString(), "Item 2 of 2: " + temp.path().string());
    EXPECT_EQ(fileLine.toStdString(), "Overwriting: " + file.string());
    EXPECT_TRUE(passLine.startsWith(QStringLiteral("Pass 2 of 3 ("))) << passLine.toStdString();
    // Item 1 done, pass 2 of 3 half done: (1 + 1.5 / 3) / 2 of the run, or a little more.
    EXPECT_GE(runBar, 750);
    EXPECT_LT(runBar, 833);
}

} // namespace
