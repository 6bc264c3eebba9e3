#pragma once
// Message boxes of the library. The engine and the library call
// ShowMessageDlg; what the user sees depends on the installed handlers.
//
// Two ways to show a message exist, as on Windows:
//  - the task dialog, used whenever one is available. On Linux it is available
//    while a task-dialog handler is installed (the GUI installs a QMessageBox);
//    ShowMessageDlg maps the message type to a window title and an icon and
//    the buttons to the task dialog's common buttons (Abort becomes Close).
//  - the message dialog, the fallback: the installed message-box handler gets
//    the type and the whole button set. Its default writes to stderr; tests
//    install a recorder.

#include <cstdint>
#include <functional>
#include <string>

enum class TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
    mtCustom
};

enum TMsgDlgBtn : std::uint32_t
{
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
/// A set of TMsgDlgBtn values.
using TMsgDlgButtons = std::uint32_t;

/// Numbers returned for the pressed button. 1..8 are the task dialog's button
/// identifiers (IDOK .. IDCLOSE) and the message dialog's modal results alike;
/// the rest only come from the message dialog.
enum TModalResult : int
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

/// The task dialog's common buttons (the values of TDCBF_OK_BUTTON ..
/// TDCBF_CLOSE_BUTTON). A set of them is a TTaskDialogButtons.
enum TTaskDialogButton : std::uint32_t
{
    tdcbfOK = 0x01,
    tdcbfYes = 0x02,
    tdcbfNo = 0x04,
    tdcbfCancel = 0x08,
    tdcbfRetry = 0x10,
    tdcbfClose = 0x20,
};
using TTaskDialogButtons = std::uint32_t;

/// The task dialog's icons (TD_WARNING_ICON, TD_ERROR_ICON,
/// TD_INFORMATION_ICON, IDI_QUESTION, none).
enum class TTaskDialogIcon
{
    tdiNone,
    tdiWarning,
    tdiError,
    tdiInformation,
    tdiQuestion,
};

/// Shows a message and returns the number of the button pressed. The help
/// context is kept for the callers' sake; no help system exists to use it.
int ShowMessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int helpCtx);
/// ShowMessageDlg with type information, one OK button and help context 0.
int ShowInfoMessage(const std::string& msg);
/// Removes single line breaks (CR LF) so the dialog can wrap the text itself;
/// paragraphs (blank lines) survive as one blank line.
std::string ReflowMessageText(const std::string& msg);

/// True when the task dialog can be used (a task-dialog handler is installed).
/// Loading twice is harmless; the state is kept until UnloadTaskDialog.
bool LoadTaskDialog();
/// Forgets the loaded task dialog.
void UnloadTaskDialog();
/// Shows the task dialog: the content is reflowed, an empty window title
/// becomes the application's title. Returns the identifier of the pressed
/// button (mrOk, mrCancel, mrRetry, mrYes, mrNo, mrClose), or mrNone when no
/// task dialog is available.
int ShowTaskDialog(const std::string& windowTitle, const std::string& mainInstruction, const std::string& content,
                   TTaskDialogButtons buttons, TTaskDialogIcon icon);

/// The program's title: the window title of custom messages and of task
/// dialogs without a title.
std::string ApplicationTitle();
/// The task dialog's icon for a message type (none for a custom message).
TTaskDialogIcon taskDialogIconOf(TMsgDlgType type);

/// Shows one message dialog (the fallback): window title, message (already
/// reflowed), type, buttons; returns the pressed button's number.
using MessageBoxHandler =
    std::function<int(const std::string& title, const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons)>;
/// Installs the handler; an empty function restores the default, which writes
/// the message to stderr and returns the first of OK, Yes, Close, Cancel given.
void setMessageBoxHandler(MessageBoxHandler handler);

/// Shows one task dialog: window title, main instruction, content (already
/// reflowed), common buttons, icon; returns the pressed button's identifier.
using TaskDialogHandler =
    std::function<int(const std::string& windowTitle, const std::string& mainInstruction, const std::string& content,
                      TTaskDialogButtons buttons, TTaskDialogIcon icon)>;
/// Installs the task dialog; an empty function removes it, and ShowMessageDlg
/// falls back to the message dialog.
void setTaskDialogHandler(TaskDialogHandler handler);
