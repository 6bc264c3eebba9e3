#pragma once
// Message boxes of the library. The engine and the library call
// ShowMessageDlg; what the user sees depends on the installed handler: the GUI
// installs a QMessageBox, the CLI prints to stderr, tests record the calls.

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

/// Numbers returned for the pressed button (task-dialog identifiers, which are
/// also the modal results).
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
};

/// Shows a message and returns the number of the button pressed.
int ShowMessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int helpCtx);
/// ShowMessageDlg with type information, one OK button and help context 0.
int ShowInfoMessage(const std::string& msg);
/// Removes single line breaks so the dialog can wrap the text itself;
/// paragraphs (blank lines) survive.
std::string ReflowMessageText(const std::string& msg);

/// Shows one message box: window title, message (already reflowed), type,
/// buttons; returns the number of the pressed button.
using MessageBoxHandler =
    std::function<int(const std::string& title, const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons)>;
/// Installs the handler; an empty function restores the default, which writes
/// the message to stderr and returns the first of OK, Yes, Close, Cancel given.
void setMessageBoxHandler(MessageBoxHandler handler);
