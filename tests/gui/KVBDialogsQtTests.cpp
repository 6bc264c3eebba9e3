// ShowMessageDlg with the Qt message boxes installed: what window comes up
// (title, icon, buttons, text) and which number each button returns; the
// icons the boxes draw, and their layout under the Carbon look.

#include "GuiTestEnvironment.h"
#include "WidgetFit.h"

#include "support/KVBDialogs.h"
#include "ui/KVBDialogsQt.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

struct Shown
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<QMessageBox::StandardButton> buttons;
    QStringList buttonTexts;
};

// Shows a message through ShowMessageDlg; while the box is up, notes what it
// shows and presses `press` (a standard button, or the button with that text).
int showAndPress(Shown& shown, const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                 QMessageBox::StandardButton press, const QString& pressText = QString())
{
    guitest::whenModal<QMessageBox>([&shown, press, pressText](QMessageBox& box) {
        shown.title = box.windowTitle();
        shown.text = box.text();
        shown.icon = box.icon();
        for (QAbstractButton* b : box.buttons()) {
            shown.buttons.push_back(box.standardButton(b));
            shown.buttonTexts.append(b->text());
        }
        std::sort(shown.buttons.begin(), shown.buttons.end());
        QAbstractButton* target = press != QMessageBox::NoButton ? box.button(press) : nullptr;
        for (QAbstractButton* b : box.buttons()) {
            if (target == nullptr && b->text() == pressText) {
                target = b;
            }
        }
        if (target == nullptr) {
            ADD_FAILURE() << "no button to press";
            box.done(0);
            return;
        }
        QTest::mouseClick(target, Qt::LeftButton);
    });
    return ShowMessageDlg(msg, type, buttons, 0);
}

std::vector<QMessageBox::StandardButton> sorted(std::vector<QMessageBox::StandardButton> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

class QtMessageBoxes : public ::testing::Test
{
  protected:
    void SetUp() override { installQtMessageBoxes(); }
    void TearDown() override
    {
        setTaskDialogHandler(nullptr);
        setMessageBoxHandler(nullptr);
    }
};

TEST_F(QtMessageBoxes, TaskDialogTitlesIconsButtonsAndResults)
{
    using B = QMessageBox;
    struct Case
    {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        const char* title;
        QMessageBox::Icon icon;
        std::vector<QMessageBox::StandardButton> shown;
        QMessageBox::StandardButton press;
        int result;
    };
    const std::vector<Case> cases = {
        {TMsgDlgType::mtWarning, mbYes | mbNo, "Warning", B::Warning, {B::Yes, B::No}, B::No, mrNo},
        {TMsgDlgType::mtWarning, mbYes | mbNo, "Warning", B::Warning, {B::Yes, B::No}, B::Yes, mrYes},
        // Abort is offered as a Close button.
        {TMsgDlgType::mtError, mbAbort, "Error", B::Critical, {B::Close}, B::Close, mrClose},
        {TMsgDlgType::mtInformation, mbOK, "Information", B::Information, {B::Ok}, B::Ok, mrOk},
        {TMsgDlgType::mtConfirmation,
         mbYes | mbCancel,
         "Confirm",
         B::Question,
         {B::Yes, B::Cancel},
         B::Cancel,
         mrCancel},
        {TMsgDlgType::mtCustom,
         mbOK | mbRetry | mbIgnore | mbHelp,
         "Tarvolin",
         B::NoIcon,
         {B::Ok, B::Retry},
         B::Retry,
         mrRetry},
        // Buttons the task dialog does not have leave it with OK alone.
        {TMsgDlgType::mtWarning, mbIgnore | mbAll | mbYesToAll, "Warning", B::Warning, {B::Ok}, B::Ok, mrOk},
    };
    for (const Case& c : cases) {
        Shown shown;
        EXPECT_EQ(showAndPress(shown, "Message", c.type, c.buttons, c.press), c.result) << c.title;
        EXPECT_EQ(shown.title.toStdString(), c.title);
        EXPECT_EQ(shown.icon, c.icon) << c.title;
        EXPECT_EQ(shown.buttons, sorted(c.shown)) << c.title;
        EXPECT_EQ(shown.text, "Message");
    }
}

TEST_F(QtMessageBoxes, TextIsReflowedAndShownAsPlainText)
{
    Shown shown;
    showAndPress(shown, "Could not open\r\n<b>/tmp/a&b</b>.\r\n\r\nNothing was changed.", TMsgDlgType::mtError, mbOK,
                 QMessageBox::Ok);
    EXPECT_EQ(shown.text, "Could not open <b>/tmp/a&b</b>.\n\nNothing was changed.");
}

TEST_F(QtMessageBoxes, EscapeOnABoxWithCancelReturnsCancel)
{
    guitest::whenModal<QMessageBox>([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(ShowMessageDlg("Go on?", TMsgDlgType::mtConfirmation, mbYes | mbCancel, 0), mrCancel);
}

TEST_F(QtMessageBoxes, WithoutTheTaskDialogTheMessageDialogShowsEveryButton)
{
    setTaskDialogHandler(nullptr);
    using B = QMessageBox;
    {
        Shown shown;
        EXPECT_EQ(showAndPress(shown, "m", TMsgDlgType::mtError, mbAbort | mbRetry | mbIgnore, B::Abort), mrAbort);
        EXPECT_EQ(shown.title, "Error");
        EXPECT_EQ(shown.icon, B::Critical);
        EXPECT_EQ(shown.buttons, sorted({B::Abort, B::Retry, B::Ignore}));
    }
    struct Case
    {
        TMsgDlgButtons buttons;
        QMessageBox::StandardButton press;
        int result;
    };
    for (const Case& c : std::vector<Case>{{mbIgnore | mbOK, B::Ignore, mrIgnore},
                                           {mbNoToAll | mbYes, B::NoToAll, mrNoToAll},
                                           {mbYesToAll | mbNo, B::YesToAll, mrYesToAll},
                                           {mbClose, B::Close, mrClose},
                                           {mbHelp | mbOK, B::Help, mrHelp}}) {
        Shown shown;
        EXPECT_EQ(showAndPress(shown, "m", TMsgDlgType::mtCustom, c.buttons, c.press), c.result);
        EXPECT_EQ(shown.title, "Tarvolin");
    }
    Shown shown;
    EXPECT_EQ(showAndPress(shown, "m", TMsgDlgType::mtWarning, mbAll | mbCancel, B::NoButton, "&All"), mrAll);
    EXPECT_TRUE(shown.buttonTexts.contains("&All"));
}

TEST_F(QtMessageBoxes, ShowTaskDialogWithAMainInstruction)
{
    Shown shown;
    QString informative;
    guitest::whenModal<QMessageBox>([&shown, &informative](QMessageBox& box) {
        shown.title = box.windowTitle();
        shown.text = box.text();
        informative = box.informativeText();
        box.button(QMessageBox::Retry)->click();
    });
    EXPECT_EQ(ShowTaskDialog("", "Drive is full", "Free some space\r\nand retry.", tdcbfRetry | tdcbfCancel,
                             TTaskDialogIcon::tdiWarning),
              mrRetry);
    EXPECT_EQ(shown.title, "Tarvolin");
    EXPECT_EQ(shown.text, "Drive is full");
    EXPECT_EQ(informative, "Free some space and retry.");
}

TEST_F(QtMessageBoxes, IconsAreTheThemesOrOurOwnNotTheStyleStockOnes)
{
    struct Case
    {
        TMsgDlgType type;
        QStyle::StandardPixmap stock;
    };
    for (const Case& c : {Case{TMsgDlgType::mtInformation, QStyle::SP_MessageBoxInformation},
                          Case{TMsgDlgType::mtWarning, QStyle::SP_MessageBoxWarning},
                          Case{TMsgDlgType::mtError, QStyle::SP_MessageBoxCritical},
                          Case{TMsgDlgType::mtConfirmation, QStyle::SP_MessageBoxQuestion}}) {
        const auto box = CreateMessageDlgBox("t", "m", c.type, mbOK);
        const QPixmap shown = box->iconPixmap();
        ASSERT_FALSE(shown.isNull()) << c.stock;
        const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
        const QPixmap stock = QApplication::style()->standardIcon(c.stock).pixmap(side);
        EXPECT_NE(shown.toImage().convertToFormat(QImage::Format_ARGB32),
                  stock.toImage().convertToFormat(QImage::Format_ARGB32))
            << c.stock;
    }
}

TEST_F(QtMessageBoxes, ABoxShowsEveryWidgetWholeUnderCarbonAtNormalAndDoubleFontSize)
{
    QFile sheet(QStringLiteral(TARVOLIN_SOURCE_DIR "/app/carbon.qss"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    const QFont normal = QApplication::font();
    for (const int scale : {1, 2}) {
        QFont font = normal;
        font.setPointSizeF(normal.pointSizeF() * scale);
        QApplication::setFont(font);
        const auto box = CreateTaskDialogBox("Tarvolin", "The drive could not be wiped",
                                             "/media/backup: the file system writes new data elsewhere "
                                             "(copy-on-write).\r\nWipe the whole device to be sure.",
                                             tdcbfRetry | tdcbfCancel | tdcbfClose, TTaskDialogIcon::tdiWarning);
        box->show();
        QApplication::processEvents();
        if (const QString folder = qEnvironmentVariable("TARVOLIN_TEST_SCREENSHOTS"); !folder.isEmpty()) {
            box->grab().save(QStringLiteral("%1/messagebox-%2x.png").arg(folder).arg(scale));
        }
        EXPECT_EQ(testsupport::layoutFaults(*box).join('\n').toStdString(), "") << "scale " << scale;
    }
    QApplication::setFont(normal);
    qApp->setStyleSheet(QString());
}

} // namespace
