// tarvolin: the desktop program.
//
//   tarvolin [FILE_OR_FOLDER...]
//
// Starts with the named files and folders queued on the File Shredder tab.
// Names are taken with their exact bytes, so a name that is not valid UTF-8
// still reaches the engine as it is on disk. While a copy of the program
// runs, a copy started with items queues them in its window instead.

#include "Instance.h"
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

namespace
{

/// Where the items later copies hand over go: the window once it is there,
/// kept until then. Used on the program's main thread only.
struct THandedOver
{
    TForm1* window = nullptr;
    std::vector<fs::path> early;

    void take(const std::vector<fs::path>& items)
    {
        if (window != nullptr) {
            window->queueFromOutside(items);
        } else {
            early.insert(early.end(), items.begin(), items.end());
        }
    }
};

/// Claims the hand-over channel for this copy, or hands items to the copy
/// that holds it. An elevated restart keeps its items: the copy it replaces
/// is closing.
TInstanceStart startOrHandOver(QApplication& app, const TCommandLine& commandLine, THandedOver& handed)
{
    const bool elevatedRestart = !commandLine.notifyStarted.empty();
    return startInstance(platform::current(), elevatedRestart ? std::vector<fs::path>() : commandLine.items,
                         [&app, &handed](std::vector<fs::path> items) {
                             QMetaObject::invokeMethod(
                                 &app, [&handed, items = std::move(items)] { handed.take(items); },
                                 Qt::QueuedConnection);
                         });
}

/// Tells the copy that started this one elevated that the window is up:
/// only a file it made is written to; none is created.
void notifyStarted(const fs::path& file)
{
    QFile started(pathQString(file));
    if (started.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly)) {
        started.write("started\n");
    }
}

} // namespace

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

    // A copy started with items while another runs hands them over and ends,
    // so many items chosen in a file manager open one window.
    THandedOver handed;
    TInstanceStart instance = startOrHandOver(app, commandLine, handed);
    if (instance.handedOver) {
        return 0;
    }

    TForm1 form(platform::current());
    form.show();
    if (!commandLine.notifyStarted.empty()) {
        notifyStarted(commandLine.notifyStarted);
    }
    handed.window = &form;
    std::vector<fs::path> items = commandLine.items;
    items.insert(items.end(), handed.early.begin(), handed.early.end());
    if (!items.empty()) {
        form.queueFromOutside(items);
    }
    const int status = QApplication::exec();
    instance.channel.reset();
    uninstallQtSeams();
    return status;
}
