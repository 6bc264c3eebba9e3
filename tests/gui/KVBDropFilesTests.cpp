// TKVBDropFiles: real QDropEvents carrying file URLs, sent to a list widget's
// viewport as a file manager's drop would arrive.

#include "GuiTestEnvironment.h"

#include "engine/PathText.h"
#include "tests/support/TempDir.h"
#include "ui/KVBDropFiles.h"

#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

struct Recorded
{
    std::vector<std::vector<fs::path>> itemsDrops;
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::vector<QPoint> points;
};

void record(TKVBDropFiles& receiver, Recorded& log)
{
    receiver.OnItemsDrop = [&log](TKVBDropFiles&, std::vector<fs::path>& items, QPoint point) {
        log.itemsDrops.push_back(items);
        log.points.push_back(point);
    };
    receiver.OnFileDrop = [&log](TKVBDropFiles&, const fs::path& item, QPoint point) {
        log.files.push_back(item);
        log.points.push_back(point);
    };
    receiver.OnDirectoryDrop = [&log](TKVBDropFiles&, const fs::path& item, QPoint point) {
        log.folders.push_back(item);
        log.points.push_back(point);
    };
}

std::unique_ptr<QMimeData> urlsOf(const std::vector<fs::path>& paths)
{
    QList<QUrl> urls;
    for (const fs::path& p : paths) {
        urls.append(QUrl::fromLocalFile(QString::fromStdString(p.string())));
    }
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// Runs the drag-enter and drop a drop onto target goes through; returns
// whether the drop was accepted and with which action.
struct DropOutcome
{
    bool enterAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};
DropOutcome drop(QWidget* target, const QMimeData& data, QPoint point,
                 Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
{
    DropOutcome outcome;
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    outcome.enterAccepted = enter.isAccepted();
    QDropEvent dropEvent(QPointF(point), actions, &data, Qt::LeftButton, Qt::NoModifier);
    dropEvent.ignore();
    QApplication::sendEvent(target, &dropEvent);
    outcome.dropAccepted = dropEvent.isAccepted();
    outcome.action = dropEvent.dropAction();
    return outcome;
}

class DropFilesTest : public ::testing::Test
{
  protected:
    TempDir temp;
    QListWidget list;
};

TEST_F(DropFilesTest, FilesAndFoldersAreReportedAfterTheDropInTheirOrder)
{
    const fs::path file1 = writeFile(temp / "one.txt", "1");
    const fs::path folder = temp / "folder";
    fs::create_directory(folder);
    const fs::path file2 = writeFile(temp / "two.txt", "2");
    const fs::path vanishing = writeFile(temp / "vanishing.txt", "3");
    TKVBDropFiles receiver(platform::current());
    Recorded log;
    record(receiver, log);
    receiver.setDropControl(&list);
    receiver.setActive(true);
    EXPECT_EQ(receiver.DropControlHandle(), list.viewport());
    EXPECT_TRUE(list.viewport()->acceptDrops());

    const auto data = urlsOf({file1, folder, vanishing, file2});
    const DropOutcome outcome = drop(list.viewport(), *data, QPoint(12, 34));
    EXPECT_TRUE(outcome.enterAccepted);
    EXPECT_TRUE(outcome.dropAccepted);
    // The file manager is told "copy", never "move": it must not delete anything.
    EXPECT_EQ(outcome.action, Qt::CopyAction);
    // Nothing runs inside the drop event itself.
    EXPECT_TRUE(log.itemsDrops.empty());

    fs::remove(vanishing);
    QApplication::processEvents();
    ASSERT_EQ(log.itemsDrops.size(), 1u);
    EXPECT_EQ(log.itemsDrops[0], (std::vector<fs::path>{file1, folder, vanishing, file2}));
    EXPECT_EQ(log.files, (std::vector<fs::path>{file1, file2}));
    EXPECT_EQ(log.folders, (std::vector<fs::path>{folder}));
    EXPECT_EQ(log.points, std::vector<QPoint>(4, QPoint(12, 34)));
}

TEST_F(DropFilesTest, ALinkIsAFileWhereverItPoints)
{
    // As the runs treat a named link: only the link itself goes, so a link to
    // a folder is queued as a file and never walked.
    const fs::path folder = temp / "folder";
    fs::create_directory(folder);
    const fs::path folderLink = temp / "folder-link";
    fs::create_directory_symlink(folder, folderLink);
    const fs::path dangling = temp / "dangling";
    fs::create_symlink(temp / "missing", dangling);
    TKVBDropFiles receiver(platform::current());
    Recorded log;
    record(receiver, log);
    receiver.setDropControl(&list);
    receiver.setActive(true);

    const auto data = urlsOf({folderLink, dangling, folder});
    EXPECT_TRUE(drop(list.viewport(), *data, QPoint(1, 1)).dropAccepted);
    QApplication::processEvents();
    EXPECT_EQ(log.files, (std::vector<fs::path>{folderLink, dangling}));
    EXPECT_EQ(log.folders, (std::vector<fs::path>{folder}));
}

TEST_F(DropFilesTest, ItemsDropHandlerMayChangeTheList)
{
    const fs::path file1 = writeFile(temp / "one.txt", "1");
    const fs::path file2 = writeFile(temp / "two.txt", "2");
    TKVBDropFiles receiver(platform::current());
    Recorded log;
    record(receiver, log);
    receiver.OnItemsDrop = [](TKVBDropFiles&, std::vector<fs::path>& items, QPoint) { items.pop_back(); };
    receiver.setDropControl(&list);
    receiver.setActive(true);
    drop(list.viewport(), *urlsOf({file1, file2}), QPoint(1, 1));
    QApplication::processEvents();
    EXPECT_EQ(log.files, (std::vector<fs::path>{file1}));
}

TEST_F(DropFilesTest, NameThatIsNotUtf8ReachesTheEventsAsAPathThatOpens)
{
    if (!std::is_same_v<fs::path::value_type, char>) {
        GTEST_SKIP() << "names are UTF-16 here: every name is valid Unicode";
    }
    // A file manager encodes each byte of such a name as %XX.
    const std::string name = "caf\xe9 \xff%.txt";
    const fs::path file = writeFile(temp / name, "latin-1 content");
    const QByteArray uri =
        "file://" + QByteArray::fromStdString(engine::pathText(file)).toPercentEncoding("/") + "\r\n";
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uri);

    TKVBDropFiles receiver(platform::current());
    Recorded log;
    record(receiver, log);
    receiver.setDropControl(&list);
    receiver.setActive(true);
    EXPECT_TRUE(drop(list.viewport(), data, QPoint(5, 5)).dropAccepted);
    QApplication::processEvents();
    ASSERT_EQ(log.files.size(), 1u);
    EXPECT_EQ(log.files[0].native(), file.native());
    std::ifstream in(log.files[0], std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "latin-1 content");

    // Names in UTF-8 come through as well, whichever way they were encoded.
    const fs::path unicode = writeFile(temp / "\xc3\xbcn\xc3\xaf c\xc3\xb6"
                                              "de.txt",
                                       "u");
    drop(list.viewport(), *urlsOf({unicode}), QPoint(5, 5));
    QApplication::processEvents();
    ASSERT_EQ(log.files.size(), 2u);
    EXPECT_EQ(log.files[1].native(), unicode.native());
}

TEST_F(DropFilesTest, DropsWithoutLocalFilesAreLeftToTheControl)
{
    TKVBDropFiles receiver(platform::current());
    Recorded log;
    record(receiver, log);
    receiver.setDropControl(&list);
    receiver.setActive(true);
    QMimeData text;
    text.setText(QStringLiteral("/etc/passwd"));
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/file.txt"))});
    // A file on another machine is not the local file of the same path.
    const fs::path local = writeFile(temp / "same path.txt", "1");
    QUrl otherHost = QUrl::fromLocalFile(QString::fromStdString(local.string()));
    otherHost.setHost(QStringLiteral("fileserver.example.org"));
    QMimeData onOtherHost;
    onOtherHost.setUrls({otherHost});
    for (const QMimeData* data : {&text, &remote, &onOtherHost}) {
        EXPECT_FALSE(drop(list.viewport(), *data, QPoint(1, 1)).dropAccepted);
    }
    QApplication::processEvents();
    EXPECT_TRUE(log.itemsDrops.empty());
    EXPECT_TRUE(log.files.empty());

    // The local host may be named.
    QUrl localHost = QUrl::fromLocalFile(QString::fromStdString(local.string()));
    localHost.setHost(QStringLiteral("localhost"));
    QMimeData onLocalHost;
    onLocalHost.setUrls({localHost});
    EXPECT_TRUE(drop(list.viewport(), onLocalHost, QPoint(1, 1)).dropAccepted);
    QApplication::processEvents();
    EXPECT_EQ(log.files, std::vector<fs::path>{local});
}

TEST_F(DropFilesTest, FirstReceiverActivatedOnAControlWins)
{
    const fs::path file = writeFile(temp / "one.txt", "1");
    TKVBDropFiles first(platform::current());
    TKVBDropFiles second(platform::current());
    Recorded firstLog;
    Recorded secondLog;
    record(first, firstLog);
    record(second, secondLog);
    second.setDropControl(&list);
    first.setDropControl(&list);
    first.setActive(true);
    second.setActive(true);

    drop(list.viewport(), *urlsOf({file}), QPoint(1, 1));
    QApplication::processEvents();
    EXPECT_EQ(firstLog.itemsDrops.size(), 1u);
    EXPECT_TRUE(secondLog.itemsDrops.empty());

    // With the first gone, the second takes the drops; the control still
    // accepts them.
    first.setActive(false);
    EXPECT_TRUE(list.viewport()->acceptDrops());
    drop(list.viewport(), *urlsOf({file}), QPoint(1, 1));
    QApplication::processEvents();
    EXPECT_EQ(firstLog.itemsDrops.size(), 1u);
    EXPECT_EQ(secondLog.itemsDrops.size(), 1u);
}

TEST_F(DropFilesTest, APendingDropNeverReachesADestroyedReceiver)
{
    const fs::path file = writeFile(temp / "one.txt", "1");
    Recorded log;
    auto receiver = std::make_unique<TKVBDropFiles>(platform::current());
    record(*receiver, log);
    receiver->setDropControl(&list);
    receiver->setActive(true);
    EXPECT_TRUE(drop(list.viewport(), *urlsOf({file}), QPoint(1, 1)).dropAccepted);
    receiver.reset();
    QApplication::processEvents();
    EXPECT_TRUE(log.itemsDrops.empty());
    EXPECT_TRUE(log.files.empty());
    EXPECT_FALSE(TKVBDropFiles::HookInstalled());
    EXPECT_FALSE(list.viewport()->acceptDrops());
}

TEST_F(DropFilesTest, ControlDestroyedBeforeItsReceiverLeavesNothingBehind)
{
    // A form deletes its child widgets before a receiver it owns: the
    // receiver must still leave the active list, or a later drop anywhere
    // walks over a destroyed receiver.
    const fs::path file = writeFile(temp / "one.txt", "1");
    auto control = std::make_unique<QListWidget>();
    auto receiver = std::make_unique<TKVBDropFiles>(platform::current());
    receiver->setDropControl(control.get());
    receiver->setActive(true);
    control.reset();
    receiver->setActive(false);
    receiver->setActive(true); // no control and no widget owner: nothing registered
    receiver.reset();
    EXPECT_FALSE(TKVBDropFiles::HookInstalled());

    TKVBDropFiles other(platform::current());
    Recorded log;
    record(other, log);
    other.setDropControl(&list);
    other.setActive(true);
    drop(list.viewport(), *urlsOf({file}), QPoint(1, 1));
    QApplication::processEvents();
    EXPECT_EQ(log.itemsDrops.size(), 1u);
    other.setActive(false);
    EXPECT_FALSE(TKVBDropFiles::HookInstalled());
}

TEST_F(DropFilesTest, ReceiverDestroyedByItsOwnHandlerStopsThere)
{
    const fs::path file1 = writeFile(temp / "one.txt", "1");
    const fs::path file2 = writeFile(temp / "two.txt", "2");
    auto* receiver = new TKVBDropFiles(platform::current());
    int fileEvents = 0;
    receiver->OnFileDrop = [&fileEvents, receiver](TKVBDropFiles&, const fs::path&, QPoint) {
        ++fileEvents;
        delete receiver;
    };
    receiver->setDropControl(&list);
    receiver->setActive(true);
    drop(list.viewport(), *urlsOf({file1, file2}), QPoint(1, 1));
    QApplication::processEvents();
    EXPECT_EQ(fileEvents, 1);
}

TEST_F(DropFilesTest, ActivatingAndDeactivatingTwiceChangesNothing)
{
    EXPECT_FALSE(TKVBDropFiles::HookInstalled());
    TKVBDropFiles receiver(platform::current());
    Recorded log;
    record(receiver, log);
    receiver.setDropControl(&list);
    EXPECT_FALSE(receiver.Active());
    EXPECT_FALSE(list.viewport()->acceptDrops());
    receiver.setActive(true);
    receiver.setActive(true);
    EXPECT_TRUE(TKVBDropFiles::HookInstalled());
    const fs::path file = writeFile(temp / "one.txt", "1");
    drop(list.viewport(), *urlsOf({file}), QPoint(1, 1));
    QApplication::processEvents();
    EXPECT_EQ(log.itemsDrops.size(), 1u); // registered once, reported once

    receiver.setActive(false);
    receiver.setActive(false);
    EXPECT_FALSE(receiver.Active());
    EXPECT_FALSE(TKVBDropFiles::HookInstalled());
    EXPECT_FALSE(list.viewport()->acceptDrops());
    EXPECT_FALSE(drop(list.viewport(), *urlsOf({file}), QPoint(1, 1)).dropAccepted);
    QApplication::processEvents();
    EXPECT_EQ(log.itemsDrops.size(), 1u);

    // Activating again installs a new hook.
    receiver.setActive(true);
    EXPECT_TRUE(TKVBDropFiles::HookInstalled());
}

TEST_F(DropFilesTest, OwnerWidgetBecomesTheControlAndOtherOwnersGiveNone)
{
    QWidget owner;
    TKVBDropFiles receiver(platform::current(), &owner);
    receiver.setActive(true);
    EXPECT_EQ(receiver.DropControl(), &owner);
    EXPECT_EQ(receiver.DropControlHandle(), &owner);
    EXPECT_TRUE(owner.acceptDrops());

    // Without a control while active, the owner is taken again.
    receiver.setDropControl(nullptr);
    EXPECT_EQ(receiver.DropControl(), &owner);

    // Moving to another control while active moves the registration.
    receiver.setDropControl(&list);
    EXPECT_FALSE(owner.acceptDrops());
    EXPECT_TRUE(list.viewport()->acceptDrops());
    receiver.setActive(false);

    QObject plainOwner;
    TKVBDropFiles orphan(platform::current(), &plainOwner);
    orphan.setActive(true);
    EXPECT_TRUE(orphan.Active());
    EXPECT_EQ(orphan.DropControl(), nullptr);
    EXPECT_FALSE(TKVBDropFiles::HookInstalled());
}

} // namespace
