#include "QtSeams.h"

#include "FileList_U.h"
#include "KVBDialogsQt.h"
#include "KVBProgressDlg.h"
#include "support/Seams.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>

#include <memory>

void installQtSeams()
{
    seams::setProgressDialogFactory([] { return std::make_unique<TKVBProgressDialogSeam>(); });
    seams::setMessagePump([] { QCoreApplication::processEvents(); });
    installQtMessageBoxes();
}

void uninstallQtSeams()
{
    seams::setProgressDialogFactory(nullptr);
    seams::setMessagePump(nullptr);
    setTaskDialogHandler(nullptr);
    setMessageBoxHandler(nullptr);
}
