#include "KVBDialogsQt.h"

#include "support/KVBi18n.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QVariant>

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

std::unique_ptr<QMessageBox> newBox(const std::string& title, QMessageBox::Icon icon)
{
    auto box = std::make_unique<QMessageBox>();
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
