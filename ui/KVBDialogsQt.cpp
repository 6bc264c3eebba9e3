#include "KVBDialogsQt.h"

#include "support/KVBi18n.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QVariant>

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

void addButton(QMessageBox& box, QMessageBox::StandardButton which, int result)
{
    box.addButton(which)->setProperty(kResultProperty, result);
}
} // namespace

std::unique_ptr<QMessageBox> CreateTaskDialogBox(const std::string& windowTitle, const std::string& mainInstruction,
                                                 const std::string& content, TTaskDialogButtons buttons,
                                                 TTaskDialogIcon icon)
{
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
    case TTaskDialogIcon::tdiWarning:
        boxIcon = QMessageBox::Warning;
        break;
    case TTaskDialogIcon::tdiError:
        boxIcon = QMessageBox::Critical;
        break;
    case TTaskDialogIcon::tdiInformation:
        boxIcon = QMessageBox::Information;
        break;
    case TTaskDialogIcon::tdiQuestion:
        boxIcon = QMessageBox::Question;
        break;
    case TTaskDialogIcon::tdiNone:
        break;
    }
    auto box = newBox(windowTitle, boxIcon);
    if (mainInstruction.empty()) {
        box->setText(displayText(content));
    } else {
        box->setText(displayText(mainInstruction));
        box->setInformativeText(displayText(content));
    }
    if (buttons & tdcbfOK) {
        addButton(*box, QMessageBox::Ok, mrOk);
    }
    if (buttons & tdcbfYes) {
        addButton(*box, QMessageBox::Yes, mrYes);
    }
    if (buttons & tdcbfNo) {
        addButton(*box, QMessageBox::No, mrNo);
    }
    if (buttons & tdcbfCancel) {
        addButton(*box, QMessageBox::Cancel, mrCancel);
    }
    if (buttons & tdcbfRetry) {
        addButton(*box, QMessageBox::Retry, mrRetry);
    }
    if (buttons & tdcbfClose) {
        addButton(*box, QMessageBox::Close, mrClose);
    }
    // A task dialog without common buttons shows OK.
    if (box->buttons().isEmpty()) {
        addButton(*box, QMessageBox::Ok, mrOk);
    }
    return box;
}

std::unique_ptr<QMessageBox> CreateMessageDlgBox(const std::string& title, const std::string& msg, TMsgDlgType dlgType,
                                                 TMsgDlgButtons buttons)
{
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (dlgType) {
    case TMsgDlgType::mtWarning:
        boxIcon = QMessageBox::Warning;
        break;
    case TMsgDlgType::mtError:
        boxIcon = QMessageBox::Critical;
        break;
    case TMsgDlgType::mtInformation:
        boxIcon = QMessageBox::Information;
        break;
    case TMsgDlgType::mtConfirmation:
        boxIcon = QMessageBox::Question;
        break;
    case TMsgDlgType::mtCustom:
        break;
    }
    auto box = newBox(title, boxIcon);
    box->setText(displayText(msg));
    struct Mapping
    {
        TMsgDlgBtn button;
        QMessageBox::StandardButton standard;
        int result;
    };
    static const Mapping mappings[] = {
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
    };
    for (const Mapping& m : mappings) {
        if (!(buttons & m.button)) {
            continue;
        }
        if (m.standard == QMessageBox::NoButton) {
            // Qt has no standard "All" button.
            box->addButton(QString::fromStdString(Translate("&All")), QMessageBox::YesRole)
                ->setProperty(kResultProperty, m.result);
        } else {
            addButton(*box, m.standard, m.result);
        }
    }
    if (box->buttons().isEmpty()) {
        addButton(*box, QMessageBox::Ok, mrOk);
    }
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
