#include "KVBDropFiles.h"

#include "QtPaths.h"
#include "engine/ItemPolicy.h"
#include "engine/PathText.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

// The one event filter all active receivers share. It sits on the application
// object, sees the drag-and-drop events of every widget, and hands each event
// to the first active receiver (in order of activation) whose handle is the
// event's widget.
class TKVBDropFilesHook : public QObject
{
  public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

namespace
{
// Receivers that are active and have a control, in order of activation. Not
// owned: a receiver leaves the list before it is destroyed. GUI thread only.
std::vector<TKVBDropFiles*>& activeReceivers()
{
    static std::vector<TKVBDropFiles*> list;
    return list;
}

TKVBDropFilesHook* g_hook = nullptr;

// Set on a handle while receivers use it: its acceptDrops before the first.
constexpr const char* kAcceptDropsBefore = "tarvolinAcceptDropsBefore";

// Whether one of the receivers drops on this handle.
bool handleTakenBy(const std::vector<TKVBDropFiles*>& receivers, const QWidget* handle)
{
    return std::any_of(receivers.begin(), receivers.end(),
                       [handle](const TKVBDropFiles* r) { return r->DropControlHandle() == handle; });
}

// The drop is always a copy (or a link) for the file manager, never a move:
// accepting a move would let the source delete the files it dragged.
bool acceptAsCopy(QDropEvent& event)
{
    if (event.possibleActions() & Qt::CopyAction) {
        event.setDropAction(Qt::CopyAction);
    } else if (event.possibleActions() & Qt::LinkAction) {
        event.setDropAction(Qt::LinkAction);
    } else {
        return false;
    }
    event.accept();
    return true;
}

// A file URL may name a host: only this machine's files are local files. A
// file on another machine must never be taken for the local file that
// happens to have the same path.
bool isThisMachine(const QString& host)
{
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}
} // namespace

bool TKVBDropFilesHook::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return false;
    }
    const auto& list = activeReceivers();
    const auto receiver = std::find_if(list.begin(), list.end(), [watched](const TKVBDropFiles* r) {
        return r->DropControlHandle() != nullptr && r->DropControlHandle() == watched;
    });
    if (receiver == list.end()) {
        return false;
    }
    // QDragEnterEvent and QDragMoveEvent derive from QDropEvent.
    auto& drop = static_cast<QDropEvent&>(*event);
    if (drop.mimeData() == nullptr || TKVBDropFiles::DroppedPaths(*drop.mimeData()).empty()) {
        // Not files: the control's own drag and drop may want it.
        return false;
    }
    if (!acceptAsCopy(drop)) {
        return false;
    }
    if (type == QEvent::Drop) {
        (*receiver)->WMDropFiles(drop);
    }
    return true;
}

TKVBDropFiles::TKVBDropFiles(platform::Files& files, QObject* owner) : QObject(owner), m_files(files) {}

TKVBDropFiles::~TKVBDropFiles()
{
    SetActive(false);
}

bool TKVBDropFiles::HookInstalled()
{
    return g_hook != nullptr;
}

void TKVBDropFiles::captureHandle()
{
    QWidget* handle = FDropControl;
    // A scroll area (a list view) gets its drops on its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(handle)) {
        handle = area->viewport();
    }
    m_dropControlHandle = handle;
}

void TKVBDropFiles::SetActive(bool newActive)
{
    if (newActive == FActive) {
        return;
    }
    if (newActive && FDropControl == nullptr) {
        if (auto* ownerWidget = qobject_cast<QWidget*>(parent())) {
            SetControl(ownerWidget);
        }
    }
    auto& list = activeReceivers();
    // Leaving goes by the list, not by the control: the control may have been
    // destroyed while the receiver was registered (a form deletes its child
    // widgets before a receiver it owns).
    const bool registered = std::find(list.begin(), list.end(), this) != list.end();
    if (newActive && FDropControl != nullptr) {
        captureHandle();
        QWidget* handle = m_dropControlHandle;
        const bool handleInUse = handleTakenBy(list, handle);
        list.push_back(this);
        if (g_hook == nullptr && QCoreApplication::instance() != nullptr) {
            g_hook = new TKVBDropFilesHook;
            QCoreApplication::instance()->installEventFilter(g_hook);
        }
        if (handle != nullptr && !handleInUse) {
            handle->setProperty(kAcceptDropsBefore, handle->acceptDrops());
            handle->setAcceptDrops(true);
        }
    } else if (!newActive && registered) {
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        QWidget* handle = m_dropControlHandle;
        // Another receiver on the same control keeps it accepting drops.
        if (handle != nullptr && !handleTakenBy(list, handle)) {
            handle->setAcceptDrops(handle->property(kAcceptDropsBefore).toBool());
            handle->setProperty(kAcceptDropsBefore, QVariant());
        }
        if (list.empty() && g_hook != nullptr) {
            delete g_hook; // also takes it off the application object
            g_hook = nullptr;
        }
    }
    FActive = newActive;
}

void TKVBDropFiles::SetControl(QWidget* newControl)
{
    const bool wasActive = FActive;
    SetActive(false);
    FDropControl = newControl;
    captureHandle();
    SetActive(wasActive);
}

std::vector<std::filesystem::path> TKVBDropFiles::DroppedPaths(const QMimeData& data)
{
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile() || !isThisMachine(url.host())) {
            continue;
        }
        // Work on the percent-encoded form: a file manager encodes each byte
        // of a name that is not UTF-8 as %XX, and only decoding those to bytes
        // (not to text) gives back the name the file system holds.
        const QByteArray raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (raw.isEmpty()) {
            continue;
        }
        if (QString::fromUtf8(raw).toUtf8() != raw) {
            paths.push_back(engine::pathFromText(raw.toStdString())); // only where names are bytes
            continue;
        }
        // Text: the file name as the system writes it (on Windows "C:\..."
        // for "/C:/..."); the host was checked above.
        QUrl local = url;
        local.setHost(QString());
        paths.push_back(pathFromQString(QDir::toNativeSeparators(local.toLocalFile())));
    }
    return paths;
}

bool TKVBDropFiles::WMDropFiles(QDropEvent& event)
{
    std::vector<std::filesystem::path> items = DroppedPaths(*event.mimeData());
    const QPoint dropPoint = event.position().toPoint();
    // The events run once the drop event has returned and the file manager
    // has been told the drop is finished. A receiver destroyed meanwhile takes
    // its pending call with it (Qt discards queued calls to a deleted
    // context); the guard covers the rest.
    QPointer<TKVBDropFiles> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, items = std::move(items), dropPoint]() mutable {
            if (self) {
                self->ProcessDrop(std::move(items), dropPoint);
            }
        },
        Qt::QueuedConnection);
    return true;
}

void TKVBDropFiles::ProcessDrop(std::vector<std::filesystem::path> items, QPoint dropPoint)
{
    // A handler may destroy the receiver or replace a handler; each handler
    // is copied before the call and the receiver checked after it.
    const QPointer<TKVBDropFiles> self(this);
    if (OnItemsDrop) {
        const TNotifyItemsDropEvent handler = OnItemsDrop;
        handler(*this, items, dropPoint);
        if (!self) {
            return;
        }
    }
    for (const std::filesystem::path& item : items) {
        const engine::NamedKind kind = engine::namedKind(m_files, item);
        const TNotifyFileDirectoryDropEvent handler = kind == engine::NamedKind::Folder ? OnDirectoryDrop
                                                      : kind == engine::NamedKind::File ? OnFileDrop
                                                                                        : nullptr;
        if (handler) {
            handler(*this, item, dropPoint);
            if (!self) {
                return;
            }
        }
    }
}
