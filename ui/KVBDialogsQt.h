#pragma once
// The Qt side of the library's message boxes: a QMessageBox as the task
// dialog (what ShowMessageDlg uses whenever it is installed) and as the
// message dialog it falls back to. Their icons are the desktop theme's
// dialog-information, -warning, -error and -question where the theme has
// them, else the program's own in the Carbon colours; never the style's
// stock pictures.

#include "support/KVBDialogs.h"

#include <memory>
#include <string>

class QMessageBox;

/// The task dialog: window title, main instruction (bold text when given),
/// content, an icon and the common buttons; no buttons means OK alone.
/// Pressing a button returns its identifier (mrOk, mrCancel, mrRetry, mrYes,
/// mrNo, mrClose).
std::unique_ptr<QMessageBox> CreateTaskDialogBox(const std::string& windowTitle, const std::string& mainInstruction,
                                                 const std::string& content, TTaskDialogButtons buttons,
                                                 TTaskDialogIcon icon);
/// The message dialog: every button of the set, the type's icon; pressing a
/// button returns its modal result.
std::unique_ptr<QMessageBox> CreateMessageDlgBox(const std::string& title, const std::string& msg, TMsgDlgType dlgType,
                                                 TMsgDlgButtons buttons);
/// The number a box built above returns for its pressed button (mrCancel when
/// it was closed without one).
int MessageBoxResult(const QMessageBox& box);

/// Shows a box modally and returns MessageBoxResult.
int ShowQtTaskDialog(const std::string& windowTitle, const std::string& mainInstruction, const std::string& content,
                     TTaskDialogButtons buttons, TTaskDialogIcon icon);
int ShowQtMessageDlg(const std::string& title, const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons);

/// Installs both as the handlers of ShowMessageDlg.
void installQtMessageBoxes();
