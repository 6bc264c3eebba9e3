#pragma once
// Connects the engine's GUI-free seams to the Qt widgets.

/// Installs, for the whole program: TKVBProgressDialog as the engine's
/// progress dialog (following the current TRunProgress, when there is one,
/// see RunProgress.h), QCoreApplication::processEvents as its message pump, the
/// QMessageBox task dialog and message dialog behind ShowMessageDlg, and the
/// "Report" dialog as the list of files the engine could not treat.
/// Needs a QApplication.
void installQtSeams();
/// Restores the headless defaults of every seam installQtSeams set.
void uninstallQtSeams();
