// tarvolin: the desktop program.
//
//   tarvolin [FILE_OR_FOLDER...]
//
// Starts with the named files and folders queued on the File Shredder tab.
// Names are taken with their exact bytes, so a name that is not valid UTF-8
// still reaches the engine as it is on disk.

#include "Unit1.h"
#include "session/Words.h"
#include "ui/QtPaths.h"
#include "ui/QtSeams.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char* argv[])
{
    // UTF-8 where the system's arguments are wide: no name lost to a code page.
    const std::vector<std::string> arguments = platform::current().commandLineArguments(argc, argv);
    std::vector<const char*> argumentPointers;
    for (const std::string& argument : arguments) {
        argumentPointers.push_back(argument.c_str());
    }
    const TCommandLine commandLine =
        parseCommandLine(static_cast<int>(argumentPointers.size()), argumentPointers.data());

    // Without a display Qt would abort with a long message; one line says
    // what to do instead. (Where the desktop is always there, nothing to check.)
    const std::string message = platform::current().desktopAlwaysPresent() ? std::string() : noDisplayMessage();
    if (!message.empty()) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvolin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvolin"));
    installQtSeams();

    QString styleError;
    if (!applyCarbonStyle(app, styleError)) {
        ShowMessageDlg(styleError.toStdString(), TMsgDlgType::mtError, mbOK, 0);
    }

    TForm1 form(platform::current());
    std::vector<fs::path> missing;
    for (const fs::path& item : commandLine.items) {
        if (!form.addItem(item)) {
            missing.push_back(item);
        }
    }
    form.show();
    if (!commandLine.notifyStarted.empty()) {
        // Only a file the starting instance made is written to; none is created.
        QFile started(pathQString(commandLine.notifyStarted));
        if (started.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly)) {
            started.write("started\n");
        }
    }
    if (!missing.empty()) {
        form.MessageDlg(session::words::notQueued(missing), TMsgDlgType::mtWarning, mbOK);
    }
    const int status = QApplication::exec();
    uninstallQtSeams();
    return status;
}
