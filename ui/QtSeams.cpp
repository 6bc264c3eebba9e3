#include "QtSeams.h"

#include "FileList_U.h"
#include "KVBDialogsQt.h"
#include "KVBProgressDlg.h"
#include "support/Seams.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>

#include <memory>

namespace
{
void showFileListReport(const std::string& title, const std::vector<std::filesystem::path>& files)
{
    TFileList_F report(platform::current());
    report.lblTitle->setText(QString::fromStdString(title));
    report.lbFiles->show();
    report.setFiles(files);
    report.exec();
}
} // namespace

void installQtSeams()
{
    seams::setProgressDialogFactory([] { return std::make_unique<TKVBProgressDialogSeam>(); });
    seams::setMessagePump([] { QCoreApplication::processEvents(); });
    installQtMessageBoxes();
    seams::setFileListReporter(&showFileListReport);
}

void uninstallQtSeams()
{
    seams::setProgressDialogFactory(nullptr);
    seams::setMessagePump(nullptr);
    setTaskDialogHandler(nullptr);
    setMessageBoxHandler(nullptr);
    seams::setFileListReporter(nullptr);
}
