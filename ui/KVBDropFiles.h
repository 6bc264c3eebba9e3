#pragma once
// TKVBDropFiles: lets the user drop files and folders from a file manager
// onto one control. For every drop it reports the whole list of names, then
// each name as a file or a folder, with the point of the drop.
//
// The receiver does not change its control: it makes the control accept
// drops of local files and watches the control's drag-and-drop events through
// one event filter shared by all active receivers. Its events run on the GUI
// thread after the drop has been dealt with (a queued call), never inside the
// drop event itself.

#include "support/platform/Platform.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QDropEvent;
class QMimeData;
class TKVBDropFiles;

/// The dropped names; a handler may change the list before each name is
/// reported on its own.
using TNotifyItemsDropEvent =
    std::function<void(TKVBDropFiles& Sender, std::vector<std::filesystem::path>& DropItems, QPoint DropPoint)>;
using TNotifyFileDirectoryDropEvent =
    std::function<void(TKVBDropFiles& Sender, const std::filesystem::path& DropItem, QPoint DropPoint)>;

class TKVBDropFiles : public QObject
{
    Q_OBJECT

  public:
    /// Inactive, without a control; nothing is registered.
    /// files tells a dropped file from a folder; it must outlive the receiver.
    explicit TKVBDropFiles(platform::Files& files, QObject* owner = nullptr);
    /// Deactivates first; a drop still waiting for the GUI thread is dropped.
    ~TKVBDropFiles() override;

    /// While active with a control, drops on the control are received. The
    /// first receiver activated on a control wins; writing the same value
    /// again changes nothing. Activating without a control takes the owner
    /// when it is a widget; otherwise the receiver is marked active and
    /// receives nothing.
    bool Active() const { return FActive; }
    void setActive(bool newActive) { SetActive(newActive); }

    /// The control drops are received on. Changing it while active moves the
    /// receiver to the new control; none while active takes the owner when it
    /// is a widget.
    QWidget* DropControl() const { return FDropControl; }
    void setDropControl(QWidget* newControl) { SetControl(newControl); }

    /// The widget that really receives the drop events, captured when the
    /// control is assigned or the receiver activated (the viewport of a
    /// scroll area such as a list view); null without a control. Drop points
    /// are in its coordinates.
    QWidget* DropControlHandle() const { return m_dropControlHandle; }

    /// Called once per drop with every dropped name.
    TNotifyItemsDropEvent OnItemsDrop;
    /// Called per name that is an existing file, or a link (never followed).
    TNotifyFileDirectoryDropEvent OnFileDrop;
    /// Called per name that is an existing folder (not a link to one).
    TNotifyFileDirectoryDropEvent OnDirectoryDrop;

    void SetActive(bool newActive);
    void SetControl(QWidget* newControl);

    /// The names a drop carries: its local-file URLs as paths with the exact
    /// bytes the file manager sent, so a name that is not valid UTF-8 still
    /// opens the file. Other URLs (and files on another host) are left out.
    static std::vector<std::filesystem::path> DroppedPaths(const QMimeData& data);

    /// Whether the shared event filter is installed (while at least one
    /// receiver is registered).
    static bool HookInstalled();

  private:
    friend class TKVBDropFilesHook;

    /// Takes a drop event addressed to DropControlHandle; schedules ProcessDrop.
    bool WMDropFiles(QDropEvent& event);
    void ProcessDrop(std::vector<std::filesystem::path> items, QPoint dropPoint);
    void captureHandle();

    platform::Files& m_files;
    bool FActive = false;
    QPointer<QWidget> FDropControl;
    QPointer<QWidget> m_dropControlHandle;
    // acceptDrops of the handle before we took it, given back on deactivation.
    bool m_handleAcceptedDrops = false;
};
