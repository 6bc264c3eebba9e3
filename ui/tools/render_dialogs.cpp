// tarvolin-render-dialogs: renders every dialog of the interface components
// offscreen into PNG files, so their look can be checked without a desktop.
//
//     tarvolin-render-dialogs <folder>
//
// Each picture has a plain strip on top that carries the window title (the
// offscreen platform draws no window frames).

#include "FileList_U.h"
#include "KVBDialogsQt.h"
#include "KVBProgressDlg.h"
#include "KVBStdCtrls.h"
#include "RunProgress.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr int kCaptionHeight = 22;

bool save(QWidget& window, const QDir& folder, const QString& name)
{
    window.show();
    QApplication::processEvents();
    const QPixmap client = window.grab();
    QImage image(client.width(), client.height() + kCaptionHeight, QImage::Format_ARGB32);
    image.fill(QColor(0x3c, 0x5a, 0x8a));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawText(QRect(6, 0, client.width() - 12, kCaptionHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
    painter.drawPixmap(0, kCaptionHeight, client);
    painter.end();
    window.hide();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "tarvolin-render-dialogs: cannot write (%s)\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A clock that says a fixed time has passed since the dialog was shown.
TKVBProgressDialog::Clock clockAfter(double& start, double elapsedDays)
{
    return [&start, elapsedDays] { return start + elapsedDays; };
}

/// The progress dialog: a running overwrite, a status text, a cancelled run.
bool renderProgressDialogs(const QDir& folder)
{
    bool ok = true;
    {
        // What the engine shows while it overwrites a file.
        TKVBProgressDialog dialog;
        double start = TKVBProgressDialog::Now();
        dialog.setClock([&start] { return start; });
        dialog.setTitle(QStringLiteral("Tarvolin (Pseudorandom pass 1/3) /home/user/Documents/report.odt"));
        dialog.setShowTimeRemaining(true);
        dialog.show();
        dialog.setClock(clockAfter(start, 100.0 / 86400.0));
        dialog.seti64Max(50 * 1048576);
        dialog.seti64Position(20 * 1048576);
        ok &= save(dialog, folder, QStringLiteral("progress"));
    }
    {
        TKVBProgressDialog dialog;
        dialog.setTitle(QStringLiteral("Progress"));
        dialog.setShowStatusText(true);
        dialog.setStatusText(QStringLiteral("/home/user/Pictures/2023 holiday in the mountains/a very long "
                                            "folder name that cannot fit/IMG_0001.jpg"));
        dialog.setIndeterminate(true);
        dialog.setIndeterminateRunning(true);
        ok &= save(dialog, folder, QStringLiteral("progress-status-indeterminate"));
    }
    {
        TKVBProgressDialog dialog;
        dialog.setTitle(QStringLiteral("Progress"));
        dialog.setShowTimeRemaining(true);
        dialog.seti64Max(100);
        dialog.seti64Position(100);
        dialog.pbCancel->click();
        ok &= save(dialog, folder, QStringLiteral("progress-cancelled"));
    }
    return ok;
}

/// The progress dialog as it follows a shred run of the desktop program: the
/// third of 17 queued items, a folder, in its second pass of three.
bool renderRunProgressDialog(const QDir& folder)
{
    double now = TKVBProgressDialog::Now();
    TRunProgress run(17, [&now] { return now; });
    run.startItem(QStringLiteral("/home/user/Documents/Tax returns 2019-2024"), 3);
    TKVBProgressDialogSeam seam; // follows the run, as the engine's dialogs do
    seam.setShowTimeRemaining(true);
    seam.seti64Min(0);
    seam.seti64Max(50 * 1048576);
    seam.setTitle("Tarvolin (Pseudorandom pass 2/3) /home/user/Documents/Tax returns 2019-2024/2021/receipts/"
                  "scan-0042.pdf");
    seam.seti64Position(0);
    run.startPass(2, 3);
    now += 4 * 60.0 / 86400.0;
    seam.seti64Position(20 * 1048576);
    return save(seam.dialog(), folder, QStringLiteral("progress-run"));
}

/// The report dialog: a list of files, a rich-text summary, and the report
/// of a shred run (ui::showReportDialog).
bool renderReportDialogs(platform::Files& files, const QDir& folder)
{
    bool ok = true;
    {
        TFileList_F report(files);
        report.lblTitle->setText(QStringLiteral("The following files could not have their slack space shredded:"));
        report.lbFiles->show();
        report.setFiles({"/", "/usr", "/usr/bin"});
        ok &= save(report, folder, QStringLiteral("report-files"));
    }
    {
        TFileList_F report(files);
        report.lblTitle->setText(QStringLiteral("Summary"));
        report.reReport->show();
        report.reReport->setHtml(QStringLiteral("<p><b>3</b> files shredded, <b>1</b> failed.</p>"
                                                "<p style='color:#a00'>/home/user/locked.db: in use</p>"));
        ok &= save(report, folder, QStringLiteral("report-text"));
    }
    {
        TFileList_F report(files);
        report.showRunReport(QStringLiteral("2 items were kept; nothing of them was changed:"),
                             {QStringLiteral("/home/user/locked.db: in use by another program"),
                              QStringLiteral("/media/stick: not a file or folder")});
        ok &= save(report, folder, QStringLiteral("report-run"));
    }
    return ok;
}

/// The message boxes: each kind of task dialog, and the fallback with every button.
bool renderMessageBoxes(const QDir& folder)
{
    bool ok = true;
    struct Box
    {
        const char* name;
        std::function<std::unique_ptr<QMessageBox>()> make;
    };
    const std::vector<Box> boxes = {
        {"message-warning-yes-no",
         [] {
             return CreateTaskDialogBox("Warning", "", "Shred the 3 selected items?", tdcbfYes | tdcbfNo,
                                        TTaskDialogIcon::tdiWarning);
         }},
        {"message-error-abort",
         [] {
             return CreateTaskDialogBox("Error", "",
                                        "The external program could not be started (/usr/bin/shred): "
                                        "No such file or directory",
                                        tdcbfClose, TTaskDialogIcon::tdiError);
         }},
        {"message-information",
         [] {
             return CreateTaskDialogBox("Information", "", "Operation cancelled by user", tdcbfOK,
                                        TTaskDialogIcon::tdiInformation);
         }},
        {"message-confirm",
         [] {
             return CreateTaskDialogBox("Confirm", "", "Restart Tarvolin with administrator rights?",
                                        tdcbfYes | tdcbfCancel, TTaskDialogIcon::tdiQuestion);
         }},
        {"message-fallback-all-buttons",
         [] {
             return CreateMessageDlgBox("Tarvolin", "Every button of the message dialog.", TMsgDlgType::mtCustom,
                                        mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore | mbAll |
                                            mbNoToAll | mbYesToAll | mbHelp | mbClose);
         }},
    };
    for (const Box& box : boxes) {
        auto messageBox = box.make();
        ok &= save(*messageBox, folder, QString::fromLatin1(box.name));
    }
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvolin-render-dialogs <folder>\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "tarvolin-render-dialogs: cannot create the folder (%s)\n", argv[1]);
        return 1;
    }
    bool ok = renderProgressDialogs(folder);
    ok &= renderRunProgressDialog(folder);
    ok &= renderReportDialogs(platform::current(), folder);
    ok &= renderMessageBoxes(folder);
    return ok ? 0 : 1;
}
