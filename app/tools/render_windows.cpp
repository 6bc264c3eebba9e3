// Renders the desktop program's windows offscreen into PNG files, for the
// README and for looking at them without a desktop:
//   tarvolin-render-windows <folder>
// It queues a few files of its own in a temporary folder and never starts a
// run; settings go to that folder too, never to the user's own.

#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
bool save(QWidget& widget, const QString& file)
{
    widget.adjustSize();
    QApplication::processEvents();
    if (!widget.grab().save(file)) {
        std::fprintf(stderr, "tarvolin-render-windows: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvolin-render-windows FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
    QApplication app(argc, argv);
    QString styleError;
    (void)applyCarbonStyle(app, styleError);

    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const std::filesystem::path samples = QFile::encodeName(scratch.filePath("samples")).toStdString();
    std::filesystem::create_directories(samples / "Old letters" / "2019");
    for (const char* name : {"tax-return-2019.pdf", "passwords.kdbx", "Old letters/2019/bank.txt"}) {
        std::ofstream(samples / name) << std::string(12345, 'x');
    }

    TForm1 form(platform::current(), nullptr, QFile::encodeName(scratch.filePath("settings.ini")).toStdString());
    form.resize(827, 601);
    // One run first, so that the status line shows what a run says.
    std::ofstream(samples / "draft.txt") << "draft";
    form.ConfirmDestroy = [](const std::string&, const QString&) { return TConfirmAnswer{true, false}; };
    form.MessageDlg = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return static_cast<int>(mrOk); };
    form.Options->ckSilentDestroyFileDir->setChecked(true);
    form.addFile(samples / "draft.txt");
    form.FlatSpeedButton2Click();
    form.addFile(samples / "tax-return-2019.pdf");
    form.addFile(samples / "passwords.kdbx");
    form.addFolder(samples / "Old letters");
    form.show();
    bool ok = true;
    const char* const tabs[] = {"file-shredder.png", "drive-wipe.png", "about.png"};
    for (int i = 0; i < form.PageControl1->count() && i < 3; ++i) {
        form.PageControl1->setCurrentIndex(i);
        QApplication::processEvents();
        ok = form.grab().save(QDir(out).filePath(tabs[i])) && ok;
        std::printf("%s\n", qPrintable(QDir(out).filePath(tabs[i])));
    }
    TOptions& options = *form.Options;
    options.show();
    options.PageControl1->setCurrentIndex(0);
    ok = save(options, QDir(out).filePath("options-file-shredder.png")) && ok;
    options.PageControl1->setCurrentIndex(1);
    ok = save(options, QDir(out).filePath("options-drive-wipe.png")) && ok;
    return ok ? 0 : 1;
}
