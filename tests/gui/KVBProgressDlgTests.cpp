// TKVBProgressDialog on real widgets: the 64-bit API and its 0..100 bar, the
// time estimate under an injected clock, Cancel (button, keys, notice, modal
// result), the status strip, the busy bar, and the engine's seam over it.

#include "GuiTestEnvironment.h"
#include "WidgetFit.h"

#include "support/KVBDialogs.h"
#include "ui/KVBComCtrls.h"
#include "ui/KVBProgressDlg.h"
#include "ui/KVBStdCtrls.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{

constexpr double kSecond = 1.0 / 86400.0;

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
  public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

struct RecordedMessage
{
    std::string title;
    std::string msg;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};

// Records the message dialogs shown while it lives (no task dialog installed,
// so ShowMessageDlg takes the message-dialog path).
class MessageRecorder
{
  public:
    MessageRecorder()
    {
        setTaskDialogHandler(nullptr);
        setMessageBoxHandler(
            [this](const std::string& title, const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
                messages.push_back({title, msg, type, buttons});
                return int{mrOk};
            });
    }
    ~MessageRecorder() { setMessageBoxHandler(nullptr); }
    std::vector<RecordedMessage> messages;
};

TEST(KVBProgressDialog, StartsAsDesigned)
{
    TKVBProgressDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Progress");
    EXPECT_EQ(dialog.pbCancel->text(), "&Cancel");
    EXPECT_TRUE(dialog.pbCancel->isEnabled());
    EXPECT_FALSE(dialog.Cancel);
    // The status strip starts hidden, and nothing of a run is shown.
    EXPECT_FALSE(dialog.ShowStatusText());
    EXPECT_TRUE(dialog.pnlStatusText->isHidden());
    EXPECT_TRUE(dialog.StatusText().isEmpty());
    EXPECT_TRUE(dialog.pnlRun->isHidden());
    EXPECT_EQ(dialog.run(), nullptr);
    EXPECT_FALSE(dialog.ShowTimeRemaining());
    EXPECT_TRUE(dialog.lblEstTimeRemaining->isHidden());
    EXPECT_TRUE(dialog.lblEstTimeRemainText->isHidden());
    EXPECT_EQ(dialog.lblEstTimeRemainText->text(), "Estimated time remaining:");
    EXPECT_EQ(dialog.lblEstTimeRemaining->text(), "<unknown>");
    EXPECT_FALSE(dialog.Indeterminate());
    EXPECT_FALSE(dialog.IndeterminateRunning());
    EXPECT_EQ(dialog.IndeterminateUpdate(), 200);
    EXPECT_FALSE(dialog.CancelSetsModalResult());
    EXPECT_EQ(dialog.i64Min(), 0);
    EXPECT_EQ(dialog.i64Max(), 0);
    EXPECT_EQ(dialog.i64Position(), 0);
}

TEST(KVBProgressDialog, PositionIsClampedToTheBarsRange)
{
    struct Case
    {
        int min, max, position, expected;
    };
    for (const Case& c :
         std::vector<Case>{{0, 100, 150, 100}, {0, 100, -5, 0}, {0, 100, 42, 42}, {10, 20, 5, 10}, {10, 20, 25, 20}}) {
        TKVBProgressDialog dialog;
        dialog.setMin(c.min);
        dialog.setMax(c.max);
        dialog.setPosition(c.position);
        EXPECT_EQ(dialog.pgbOverall->value(), c.expected) << c.min << ".." << c.max << " position " << c.position;
    }

    TKVBProgressDialog dialog;
    dialog.setMax(200);
    dialog.setInversePosition(50);
    EXPECT_EQ(dialog.pgbOverall->value(), 150);
    dialog.IncPosition();
    EXPECT_EQ(dialog.pgbOverall->value(), 151);

    // The whole 32-bit range: the arithmetic on it must not overflow.
    constexpr int kLow = std::numeric_limits<int>::min();
    constexpr int kHigh = std::numeric_limits<int>::max();
    TKVBProgressDialog full;
    double now = 45000.0;
    full.setClock([&now] { return now; });
    full.setShowTimeRemaining(true);
    full.show();
    now += kSecond;
    full.setMin(kLow);
    full.setMax(kHigh);
    full.setPosition(0);
    EXPECT_EQ(full.pgbOverall->value(), 0);
    full.setInversePosition(kLow);
    EXPECT_EQ(full.pgbOverall->value(), kHigh);
    full.IncPosition();
    EXPECT_EQ(full.pgbOverall->value(), kHigh);
    EXPECT_EQ(full.lblEstTimeRemaining->text(), "0 seconds");
}

TEST(KVBProgressDialog, SixtyFourBitValuesDriveAZeroToHundredBarByTruncation)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case
    {
        const char* name;
        std::int64_t min, max;
        void (*move)(TKVBProgressDialog&);
        int expected;
    };
    const std::vector<Case> cases = {
        {"2 of 0..3 truncates", 0, 3, [](TKVBProgressDialog& d) { d.seti64Position(2); }, 66},
        {"inverse 1000 of 4000", 0, 4000, [](TKVBProgressDialog& d) { d.seti64InversePosition(1000); }, 75},
        {"increment from 1 of 0..3", 0, 3,
         [](TKVBProgressDialog& d) {
             d.seti64Position(1);
             d.i64IncPosition();
         },
         66},
        {"above the range", 0, 1000, [](TKVBProgressDialog& d) { d.seti64Position(1500); }, 100},
        {"below the range", 0, 1000, [](TKVBProgressDialog& d) { d.seti64Position(-500); }, 0},
        {"negative minimum", -100, 100, [](TKVBProgressDialog& d) { d.seti64Position(0); }, 50},
        {"beyond 32 bits", 0, 40LL << 32, [](TKVBProgressDialog& d) { d.seti64Position(10LL << 32); }, 25},
        // (position - min) * 100 does not fit in 64 bits here.
        {"near the 64-bit limit", 0, kMax, [](TKVBProgressDialog& d) { d.seti64Position(kMax / 2); }, 49},
    };
    for (const Case& c : cases) {
        TKVBProgressDialog dialog;
        dialog.seti64Min(c.min);
        dialog.seti64Max(c.max);
        c.move(dialog);
        EXPECT_EQ(dialog.pgbOverall->minimum(), 0) << c.name;
        EXPECT_EQ(dialog.pgbOverall->maximum(), 100) << c.name;
        EXPECT_EQ(dialog.pgbOverall->value(), c.expected) << c.name;
    }
}

TEST(KVBProgressDialog, MaxZeroSuppressesUpdatesOtherwiseEachUpdateRepaintsAndPumpsOnce)
{
    TKVBProgressDialog dialog;
    double now = 45000.0;
    dialog.setClock([&now] { return now; });
    dialog.setShowTimeRemaining(true);
    dialog.show();
    dialog.setMax(200);
    dialog.setPosition(30);
    QApplication::processEvents();
    const QString estimate = dialog.lblEstTimeRemaining->text();
    PaintCounter paints(dialog);

    bool pumped = false;
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&pumped] { pumped = true; }, Qt::QueuedConnection);
    now += 10 * kSecond;

    // i64Max 0: the range becomes 0..100, and nothing else happens.
    dialog.seti64Position(10);
    EXPECT_EQ(dialog.pgbOverall->maximum(), 100);
    EXPECT_EQ(dialog.pgbOverall->value(), 30);
    EXPECT_EQ(dialog.lblEstTimeRemaining->text(), estimate);
    EXPECT_FALSE(pumped);
    EXPECT_EQ(paints.paints, 0);
    EXPECT_EQ(dialog.i64Position(), 10);

    // i64Max equal to a non-zero i64Min has no scale either.
    dialog.seti64Min(500);
    dialog.seti64Max(500);
    EXPECT_EQ(dialog.pgbOverall->value(), 30);
    EXPECT_FALSE(pumped);

    // With a range the stored position is applied, the dialog repainted and
    // the event loop run.
    dialog.seti64Min(0);
    EXPECT_EQ(dialog.pgbOverall->value(), 2);
    EXPECT_TRUE(pumped);
    EXPECT_GT(paints.paints, 0);
    EXPECT_NE(dialog.lblEstTimeRemaining->text(), estimate);
}

TEST(KVBProgressDialog, RedrawsAtMostThirtyTimesASecondButPumpsEveryTime)
{
    // Blocks of a fast disk come faster than anyone can see: within 1/30 s
    // of a redraw an update repaints nothing more, yet runs the event loop.
    TKVBProgressDialog dialog;
    double now = 45000.0;
    dialog.setClock([&now] { return now; });
    dialog.show();
    dialog.setMax(200);
    dialog.setPosition(30);
    QApplication::processEvents();
    PaintCounter paints(dialog);

    int pumped = 0;
    QObject context;
    for (int i = 0; i < 3; ++i) {
        QMetaObject::invokeMethod(
            &context, [&pumped] { ++pumped; }, Qt::QueuedConnection);
        now += 0.01 * kSecond;
        dialog.setPosition(30);
    }
    EXPECT_EQ(pumped, 3);
    EXPECT_EQ(paints.paints, 0);

    now += 1 * kSecond;
    dialog.setPosition(30);
    EXPECT_GT(paints.paints, 0);
}

TEST(KVBProgressDialog, EstimateTexts)
{
    // At 50 of 0..100 the time remaining equals the time elapsed.
    struct Case
    {
        double elapsedSeconds;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{{86400 + 3600 + 60 + 1, "1 days, 1 hours"},
                                           {3 * 86400 + 5 * 3600 + 59 * 60, "3 days, 5 hours"},
                                           {3600 + 60 + 1, "1 hours, 1 minutes"},
                                           {7200, "2 hours, 0 minutes"},
                                           {61, "1 minutes, 1 seconds"},
                                           {59.9, "59 seconds"},
                                           {1, "1 seconds"},
                                           {0.4, "0 seconds"}}) {
        TKVBProgressDialog dialog;
        const double start = 45000.25;
        double now = start;
        dialog.setClock([&now] { return now; });
        dialog.setShowTimeRemaining(true);
        dialog.show(); // the estimate counts from here
        now = start + c.elapsedSeconds * kSecond;
        dialog.seti64Max(100);
        dialog.seti64Position(50);
        EXPECT_EQ(dialog.lblEstTimeRemaining->text().toStdString(), c.expected) << c.elapsedSeconds << " s";
    }
}

TEST(KVBProgressDialog, EstimateIsUnknownAtTheStartAndKeptWhenNoTimePassed)
{
    TKVBProgressDialog dialog;
    const double start = 45000.25;
    double now = start;
    dialog.setClock([&now] { return now; });
    dialog.setShowTimeRemaining(true);
    dialog.show();
    now = start + 30 * kSecond;
    dialog.seti64Max(100);
    dialog.seti64Position(0);
    EXPECT_EQ(dialog.lblEstTimeRemaining->text(), "<unknown>");

    dialog.seti64Position(25); // 30 s for 25 %: 90 s to go
    EXPECT_EQ(dialog.lblEstTimeRemaining->text(), "1 minutes, 30 seconds");
    now = start;
    dialog.seti64Position(75);
    EXPECT_EQ(dialog.lblEstTimeRemaining->text(), "1 minutes, 30 seconds");

    // Without ShowTimeRemaining the estimate is left alone.
    dialog.setShowTimeRemaining(false);
    now = start + 60 * kSecond;
    dialog.seti64Position(50);
    EXPECT_EQ(dialog.lblEstTimeRemaining->text(), "1 minutes, 30 seconds");
    EXPECT_TRUE(dialog.lblEstTimeRemaining->isHidden());
}

TEST(KVBProgressDialog, CancelDisablesTheButtonAndStaysSet)
{
    MessageRecorder recorder;
    TKVBProgressDialog dialog;
    dialog.show();
    dialog.seti64Max(100);
    QTest::mouseClick(dialog.pbCancel, Qt::LeftButton);
    EXPECT_TRUE(dialog.Cancel);
    EXPECT_FALSE(dialog.pbCancel->isEnabled());
    // Nothing else stops: the dialog stays and keeps taking updates.
    EXPECT_TRUE(dialog.isVisible());
    dialog.seti64Position(60);
    EXPECT_EQ(dialog.pgbOverall->value(), 60);
    QTest::mouseClick(dialog.pbCancel, Qt::LeftButton);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.Cancel);
    EXPECT_TRUE(dialog.isVisible());
    // No notice unless ConfirmCancel was set.
    EXPECT_TRUE(recorder.messages.empty());
}

TEST(KVBProgressDialog, EnterAndEscPressCancelWithoutClosingTheDialog)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        TKVBProgressDialog dialog;
        dialog.show();
        QTest::keyClick(&dialog, key);
        EXPECT_TRUE(dialog.Cancel) << key;
        EXPECT_FALSE(dialog.pbCancel->isEnabled()) << key;
        EXPECT_TRUE(dialog.isVisible()) << key;
    }
    TKVBProgressDialog dialog;
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_A);
    EXPECT_FALSE(dialog.Cancel);
}

TEST(KVBProgressDialog, ConfirmCancelShowsTheNotice)
{
    MessageRecorder recorder;
    TKVBProgressDialog dialog;
    dialog.setConfirmCancel(true);
    dialog.show();
    QTest::mouseClick(dialog.pbCancel, Qt::LeftButton);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].title, "Information");
    EXPECT_EQ(recorder.messages[0].msg, "Operation cancelled by user");
    EXPECT_EQ(recorder.messages[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(recorder.messages[0].buttons, TMsgDlgButtons{mbOK});
    EXPECT_TRUE(dialog.Cancel);
}

TEST(KVBProgressDialog, CancelSetsModalResultEndsAModalShowingOnly)
{
    {
        TKVBProgressDialog dialog;
        dialog.setCancelSetsModalResult(true);
        guitest::whenModal<TKVBProgressDialog>([](TKVBProgressDialog& d) { d.pbCancel->click(); });
        EXPECT_EQ(dialog.exec(), mrCancel);
        EXPECT_TRUE(dialog.Cancel);
    }
    {
        // Shown modeless, the dialog stays up.
        TKVBProgressDialog dialog;
        dialog.setCancelSetsModalResult(true);
        dialog.show();
        dialog.pbCancel->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), mrCancel);
    }
}

TEST(KVBProgressDialog, StatusStripGrowsTheFormOnce)
{
    TKVBProgressDialog dialog;
    dialog.show();
    const int shortHeight = dialog.height();
    dialog.setShowStatusText(true);
    dialog.setShowStatusText(true);
    // The strip is on top, the width of the form, and the form is taller by it.
    const int strip = dialog.pnlStatusText->height();
    EXPECT_GT(strip, dialog.lblStatus->fontMetrics().height());
    EXPECT_EQ(dialog.height(), shortHeight + strip);
    EXPECT_EQ(dialog.pnlStatusText->geometry(), QRect(0, 0, dialog.width(), strip));
    EXPECT_TRUE(dialog.pnlStatusText->isVisible());
    EXPECT_EQ(dialog.pnlProgressBar->y(), strip);
    EXPECT_EQ(dialog.lblStatus->width(), dialog.width() - 2 * 5);
    dialog.setShowStatusText(false);
    dialog.setShowStatusText(false);
    EXPECT_EQ(dialog.height(), shortHeight);
    EXPECT_FALSE(dialog.pnlStatusText->isVisible());
    EXPECT_EQ(dialog.pnlProgressBar->y(), 0);
}

TEST(KVBProgressDialog, LongStatusTextIsCutOnScreenButKeptWhole)
{
    TKVBProgressDialog dialog;
    dialog.setShowStatusText(true);
    dialog.show();
    const int width = dialog.width();
    const QString text = QString(200, QLatin1Char('x')) + QStringLiteral("/end");
    dialog.setStatusText(text);
    QApplication::processEvents();
    EXPECT_EQ(dialog.width(), width);
    EXPECT_EQ(dialog.StatusText(), text);
    const QString painted = dialog.lblStatus->GetLabelText();
    EXPECT_TRUE(painted.endsWith(QStringLiteral("...")));
    EXPECT_LT(painted.size(), text.size());
}

TEST(KVBProgressDialog, IndeterminateSwapsTheBars)
{
    TKVBProgressDialog dialog;
    dialog.show();
    dialog.setIndeterminate(true);
    EXPECT_TRUE(dialog.Indeterminate());
    EXPECT_TRUE(dialog.pgbIndeterminate->isVisible());
    EXPECT_FALSE(dialog.pgbOverall->isVisible());
    dialog.setIndeterminateUpdate(50);
    dialog.setIndeterminateRunning(true);
    EXPECT_TRUE(dialog.IndeterminateRunning());
    EXPECT_EQ(dialog.pgbIndeterminate->MarqueeUpdate(), 50);
    dialog.setIndeterminate(false);
    EXPECT_FALSE(dialog.Indeterminate());
    EXPECT_TRUE(dialog.pgbOverall->isVisible());
}

// The designed font, or one twice its size: what 2x scaling does to a font
// given in points, and what a user with large fonts sees.
void scaleFont(QWidget& widget, int factor)
{
    QFont font = widget.font();
    font.setPixelSize(font.pixelSize() * factor);
    widget.setFont(font);
}

TEST(KVBProgressDialog, NothingIsCutOffOrPiledUpAtOnceAndTwiceTheFontSize)
{
    for (const int factor : {1, 2}) {
        for (const bool everything : {false, true}) {
            TKVBProgressDialog dialog;
            scaleFont(dialog, factor);
            dialog.setTitle(QStringLiteral("Tarvolin (Pseudorandom pass 1/3) /home/user/Documents/report.odt"));
            dialog.setShowTimeRemaining(everything);
            dialog.setShowStatusText(everything);
            dialog.setStatusText(QString(300, QLatin1Char('x')));
            dialog.show();
            // The longest estimate the dialog writes.
            dialog.lblEstTimeRemaining->setText(QStringLiteral("65535 days, 23 hours"));
            QApplication::processEvents();
            EXPECT_EQ(testsupport::layoutFaultText(dialog), "") << factor << "x, everything " << everything;
            EXPECT_TRUE(dialog.pbCancel->isVisible());
        }
    }
}

TEST(KVBProgressDialog, TakesTheFocusWhenShownSoEnterAndEscPressCancel)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // Another window has the focus when the engine opens the dialog.
        QWidget mainWindow;
        mainWindow.show();
        mainWindow.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));

        TKVBProgressDialogSeam seam;
        seam.showModeless();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&seam.dialog()));
        EXPECT_EQ(QApplication::focusWidget(), seam.dialog().pbCancel) << key;
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(seam.Cancel()) << key;
    }
}

TEST(KVBProgressDialogSeam, ForwardsToTheDialog)
{
    TKVBProgressDialogSeam seam;
    TKVBProgressDialog& dialog = seam.dialog();
    const std::string title = "Tarvolin (Zeros pass 1/1) /tmp/caf\xe9"; // not UTF-8
    seam.setTitle(title);
    EXPECT_EQ(seam.Title(), title);
    EXPECT_TRUE(dialog.windowTitle().startsWith("Tarvolin (Zeros pass 1/1) /tmp/caf"));
    seam.setShowTimeRemaining(true);
    EXPECT_TRUE(dialog.ShowTimeRemaining());
    seam.seti64Min(0);
    seam.seti64Max(4000);
    seam.seti64InversePosition(1000);
    EXPECT_EQ(seam.i64Position(), 3000);
    EXPECT_EQ(dialog.pgbOverall->value(), 75);
    seam.i64IncPosition();
    EXPECT_EQ(seam.i64Position(), 3001);
    EXPECT_EQ(seam.i64Max(), 4000);
    EXPECT_FALSE(dialog.isVisible());
    seam.showModeless();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    EXPECT_FALSE(seam.Cancel());
    QTest::mouseClick(dialog.pbCancel, Qt::LeftButton);
    EXPECT_TRUE(seam.Cancel());
}

} // namespace
