#include "KVBDialogsQt.h"

#include "support/KVBi18n.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace
{
// Each button carries the number it returns.
constexpr const char* kResultProperty = "tarvolinModalResult";

// Texts keep Windows line breaks; Qt wants bare line feeds.
QString displayText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// The look of a message icon of our own: its ground (a disc, or a triangle
// for a warning), the ground's colour, the sign and the sign's colour.
struct MessageIconLook
{
    bool triangle;
    QColor ground;
    QChar sign;
    QColor signColour;
};

MessageIconLook messageIconLook(QStyle::StandardPixmap which)
{
    // Carbon's blue and violet, and a warm amber and red that read as
    // warning and error on its dark grey.
    switch (which) {
    case QStyle::SP_MessageBoxWarning:
        return {true, QColor(0xe0, 0xa1, 0x2b), QLatin1Char('!'), QColor(0x26, 0x26, 0x26)};
    case QStyle::SP_MessageBoxCritical:
        return {false, QColor(0xd6, 0x3c, 0x3c), QChar(0x00d7), Qt::white};
    case QStyle::SP_MessageBoxQuestion:
        return {false, QColor(0x44, 0x25, 0xf1), QLatin1Char('?'), Qt::white};
    default:
        return {false, QColor(0x18, 0x78, 0xe2), QLatin1Char('i'), Qt::white};
    }
}

QPixmap drawMessageIcon(const MessageIconLook& look, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.ground);
    const QRectF area(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    if (look.triangle) {
        QPainterPath path;
        path.moveTo(area.center().x(), area.top());
        path.lineTo(area.bottomRight());
        path.lineTo(area.bottomLeft());
        path.closeSubpath();
        painter.drawPath(path);
    } else {
        painter.drawEllipse(area);
    }
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(qRound(size * (look.triangle ? 0.55 : 0.62)));
    painter.setFont(font);
    painter.setPen(look.signColour);
    // A triangle's sign sits low, where the triangle is wide.
    const QRectF signArea = look.triangle ? area.adjusted(0, size * 0.22, 0, 0) : area;
    painter.drawText(signArea, Qt::AlignCenter, QString(look.sign));
    return pixmap;
}

/// The desktop theme's icon of a message box's kind where the theme has one,
/// else our own in the Carbon colours.
QIcon messageIcon(QStyle::StandardPixmap which)
{
    const char* themeName = which == QStyle::SP_MessageBoxWarning    ? "dialog-warning"
                            : which == QStyle::SP_MessageBoxCritical ? "dialog-error"
                            : which == QStyle::SP_MessageBoxQuestion ? "dialog-question"
                                                                     : "dialog-information";
    if (QIcon::hasThemeIcon(QLatin1String(themeName))) {
        return QIcon::fromTheme(QLatin1String(themeName));
    }
    QIcon icon;
    for (const int size : {32, 48, 64, 96, 128}) {
        icon.addPixmap(drawMessageIcon(messageIconLook(which), size));
    }
    return icon;
}

/// The style of the message boxes: the application's, but with the icons
/// above instead of the style's stock ones, which clash with the dark look.
class MessageBoxStyle : public QProxyStyle
{
  public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (which) {
        case SP_MessageBoxInformation:
        case SP_MessageBoxWarning:
        case SP_MessageBoxCritical:
        case SP_MessageBoxQuestion:
            return messageIcon(which);
        default:
            return QProxyStyle::standardIcon(which, option, widget);
        }
    }
};

/// One style for every box, owned by the application.
QStyle* messageBoxStyle()
{
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = new MessageBoxStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

/// A message box takes the smallest size its layout allows, and a style
/// sheet's min-width becomes a button's own minimum width, which a layout
/// takes instead of what the caption needs: a caption wider than that
/// (a larger font, a wider one, a longer word) was cut. Just before the box
/// sizes itself, each button's minimum becomes the width its caption needs.
class ButtonsKeepTheirCaptions : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            for (QPushButton* button : watched->findChildren<QPushButton*>()) {
                button->setMinimumWidth(std::max(button->minimumWidth(), button->sizeHint().width()));
            }
        }
        return false;
    }
};

std::unique_ptr<QMessageBox> newBox(const std::string& title, QMessageBox::Icon icon)
{
    auto box = std::make_unique<QMessageBox>();
    box->installEventFilter(new ButtonsKeepTheirCaptions(box.get()));
    box->setStyle(messageBoxStyle());
    box->setWindowTitle(QString::fromStdString(title));
    box->setIcon(icon);
    // File names may hold "<" and "&": never read a message as markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

QMessageBox::Icon boxIconOf(TTaskDialogIcon icon)
{
    switch (icon) {
    case TTaskDialogIcon::tdiWarning:
        return QMessageBox::Warning;
    case TTaskDialogIcon::tdiError:
        return QMessageBox::Critical;
    case TTaskDialogIcon::tdiInformation:
        return QMessageBox::Information;
    case TTaskDialogIcon::tdiQuestion:
        return QMessageBox::Question;
    case TTaskDialogIcon::tdiNone:
        break;
    }
    return QMessageBox::NoIcon;
}

// One button a set may hold: its flag, Qt's button (NoButton for one Qt does
// not have) and the number it returns.
struct ButtonMapping
{
    std::uint32_t flag;
    QMessageBox::StandardButton standard;
    int result;
};

// Adds the buttons of the set in the table's order; a box left without any
// shows OK.
void addButtons(QMessageBox& box, std::uint32_t buttons, std::initializer_list<ButtonMapping> mappings)
{
    for (const ButtonMapping& m : mappings) {
        if (!(buttons & m.flag)) {
            continue;
        }
        QAbstractButton* added = m.standard == QMessageBox::NoButton
                                     // Qt has no standard "All" button.
                                     ? box.addButton(QString::fromStdString(Translate("&All")), QMessageBox::YesRole)
                                     : box.addButton(m.standard);
        added->setProperty(kResultProperty, m.result);
    }
    if (box.buttons().isEmpty()) {
        box.addButton(QMessageBox::Ok)->setProperty(kResultProperty, int{mrOk});
    }
}
} // namespace

std::unique_ptr<QMessageBox> CreateTaskDialogBox(const std::string& windowTitle, const std::string& mainInstruction,
                                                 const std::string& content, TTaskDialogButtons buttons,
                                                 TTaskDialogIcon icon)
{
    auto box = newBox(windowTitle, boxIconOf(icon));
    if (mainInstruction.empty()) {
        box->setText(displayText(content));
    } else {
        box->setText(displayText(mainInstruction));
        box->setInformativeText(displayText(content));
    }
    // A task dialog without common buttons shows OK.
    addButtons(*box, buttons,
               {
                   {tdcbfOK, QMessageBox::Ok, mrOk},
                   {tdcbfYes, QMessageBox::Yes, mrYes},
                   {tdcbfNo, QMessageBox::No, mrNo},
                   {tdcbfCancel, QMessageBox::Cancel, mrCancel},
                   {tdcbfRetry, QMessageBox::Retry, mrRetry},
                   {tdcbfClose, QMessageBox::Close, mrClose},
               });
    return box;
}

std::unique_ptr<QMessageBox> CreateMessageDlgBox(const std::string& title, const std::string& msg, TMsgDlgType dlgType,
                                                 TMsgDlgButtons buttons)
{
    auto box = newBox(title, boxIconOf(taskDialogIconOf(dlgType)));
    box->setText(displayText(msg));
    addButtons(*box, buttons,
               {
                   {mbYes, QMessageBox::Yes, mrYes},
                   {mbNo, QMessageBox::No, mrNo},
                   {mbOK, QMessageBox::Ok, mrOk},
                   {mbCancel, QMessageBox::Cancel, mrCancel},
                   {mbAbort, QMessageBox::Abort, mrAbort},
                   {mbRetry, QMessageBox::Retry, mrRetry},
                   {mbIgnore, QMessageBox::Ignore, mrIgnore},
                   {mbAll, QMessageBox::NoButton, mrAll},
                   {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
                   {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
                   {mbHelp, QMessageBox::Help, mrHelp},
                   {mbClose, QMessageBox::Close, mrClose},
               });
    return box;
}

int MessageBoxResult(const QMessageBox& box)
{
    const QAbstractButton* pressed = box.clickedButton();
    if (pressed == nullptr) {
        return mrCancel;
    }
    bool ok = false;
    const int result = pressed->property(kResultProperty).toInt(&ok);
    return ok ? result : mrCancel;
}

int ShowQtTaskDialog(const std::string& windowTitle, const std::string& mainInstruction, const std::string& content,
                     TTaskDialogButtons buttons, TTaskDialogIcon icon)
{
    auto box = CreateTaskDialogBox(windowTitle, mainInstruction, content, buttons, icon);
    box->exec();
    return MessageBoxResult(*box);
}

int ShowQtMessageDlg(const std::string& title, const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons)
{
    auto box = CreateMessageDlgBox(title, msg, dlgType, buttons);
    box->exec();
    return MessageBoxResult(*box);
}

void installQtMessageBoxes()
{
    setTaskDialogHandler(&ShowQtTaskDialog);
    setMessageBoxHandler(&ShowQtMessageDlg);
}
