#include "KVBDialogs.h"

#include "KVBGeneral.h"
#include "KVBi18n.h"

#include <iostream>
#include <utility>

namespace
{
MessageBoxHandler& messageBoxHandler()
{
    static MessageBoxHandler h;
    return h;
}

TaskDialogHandler& installedTaskDialog()
{
    static TaskDialogHandler h;
    return h;
}

// The loaded task dialog: a copy of the installed handler taken by
// LoadTaskDialog and dropped by UnloadTaskDialog, as the library handle and
// its entry point are on Windows. Used on the GUI thread only.
TaskDialogHandler& loadedTaskDialog()
{
    static TaskDialogHandler h;
    return h;
}

std::string titleOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return Translate("Warning");
    case TMsgDlgType::mtError:
        return Translate("Error");
    case TMsgDlgType::mtInformation:
        return Translate("Information");
    case TMsgDlgType::mtConfirmation:
        return Translate("Confirm");
    case TMsgDlgType::mtCustom:
        break;
    }
    return ApplicationTitle();
}

// Ignore, All, NoToAll, YesToAll, Help and Close have no common button of the
// task dialog and are dropped; Abort is offered as Close.
TTaskDialogButtons taskDialogButtonsOf(TMsgDlgButtons buttons)
{
    TTaskDialogButtons flags = 0;
    if (buttons & mbYes) {
        flags |= tdcbfYes;
    }
    if (buttons & mbNo) {
        flags |= tdcbfNo;
    }
    if (buttons & mbOK) {
        flags |= tdcbfOK;
    }
    if (buttons & mbCancel) {
        flags |= tdcbfCancel;
    }
    if (buttons & mbAbort) {
        flags |= tdcbfClose;
    }
    if (buttons & mbRetry) {
        flags |= tdcbfRetry;
    }
    return flags;
}

int defaultHandler(const std::string& title, const std::string& msg, TMsgDlgType, TMsgDlgButtons buttons)
{
    std::cerr << title << ": " << msg << '\n';
    if (buttons & mbOK) {
        return mrOk;
    }
    if (buttons & mbYes) {
        return mrYes;
    }
    if (buttons & (mbAbort | mbClose)) {
        return mrClose;
    }
    if (buttons & mbCancel) {
        return mrCancel;
    }
    return mrNone;
}
} // namespace

std::string ApplicationTitle()
{
    return "Tarvolin";
}

TTaskDialogIcon taskDialogIconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return TTaskDialogIcon::tdiWarning;
    case TMsgDlgType::mtError:
        return TTaskDialogIcon::tdiError;
    case TMsgDlgType::mtInformation:
        return TTaskDialogIcon::tdiInformation;
    case TMsgDlgType::mtConfirmation:
        return TTaskDialogIcon::tdiQuestion;
    case TMsgDlgType::mtCustom:
        break;
    }
    return TTaskDialogIcon::tdiNone;
}

std::string ReflowMessageText(const std::string& msg)
{
    // Every system this program runs on has dialogs that wrap text themselves
    // (the oldest Windows it supports is far past the first that did).
    std::string s = replaceAll(msg, "\r\n\r\n", "\r");
    s = replaceAll(s, "\r\n ", " ");
    s = replaceAll(s, " \r\n", " ");
    s = replaceAll(s, "\r\n", " ");
    return replaceAll(s, "\r", "\r\n\r\n");
}

void setMessageBoxHandler(MessageBoxHandler h)
{
    messageBoxHandler() = std::move(h);
}

void setTaskDialogHandler(TaskDialogHandler h)
{
    installedTaskDialog() = std::move(h);
    UnloadTaskDialog();
}

bool LoadTaskDialog()
{
    if (loadedTaskDialog()) {
        return true;
    }
    if (!installedTaskDialog()) {
        return false;
    }
    loadedTaskDialog() = installedTaskDialog();
    return true;
}

void UnloadTaskDialog()
{
    loadedTaskDialog() = nullptr;
}

int ShowTaskDialog(const std::string& windowTitle, const std::string& mainInstruction, const std::string& content,
                   TTaskDialogButtons buttons, TTaskDialogIcon icon)
{
    if (!LoadTaskDialog()) {
        return mrNone;
    }
    const std::string text = ReflowMessageText(content);
    const std::string title = windowTitle.empty() ? ApplicationTitle() : windowTitle;
    // Keep our own copy: the handler may run an event loop in which someone
    // installs another task dialog or unloads this one.
    const TaskDialogHandler taskDialog = loadedTaskDialog();
    const int result = taskDialog(title, mainInstruction, text, buttons, icon);
    UnloadTaskDialog();
    return result;
}

int ShowMessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int /*helpCtx*/)
{
    if (LoadTaskDialog()) {
        // ShowTaskDialog reflows the text and unloads the dialog itself.
        return ShowTaskDialog(titleOf(dlgType), std::string(), msg, taskDialogButtonsOf(buttons),
                              taskDialogIconOf(dlgType));
    }
    const std::string text = ReflowMessageText(msg);
    // Copied for the same reason as in ShowTaskDialog.
    const MessageBoxHandler handler = messageBoxHandler();
    if (handler) {
        return handler(titleOf(dlgType), text, dlgType, buttons);
    }
    return defaultHandler(titleOf(dlgType), text, dlgType, buttons);
}

int ShowInfoMessage(const std::string& msg)
{
    return ShowMessageDlg(msg, TMsgDlgType::mtInformation, mbOK, 0);
}
