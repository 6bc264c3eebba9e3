#pragma once
// TFileList_F: the "Report" dialog. It shows a title line and either a list
// of files or a read-only rich-text report; the user closes it with OK.

#include "KVBForms.h"
#include "support/platform/Platform.h"

#include <filesystem>
#include <vector>

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;

class TFileList_F : public TKVBForm
{
    Q_OBJECT

  public:
    /// files finds the listed items' long paths; it must outlive the dialog.
    explicit TFileList_F(platform::Files& files, QWidget* owner = nullptr);

    // Components, in the order the form declares them. The caller sets
    // lblTitle's text, makes lbFiles or reReport visible and fills it.
    QPushButton* pbOK = nullptr;
    QLabel* lblTitle = nullptr;
    QFrame* pnlPlaceholder = nullptr;
    QListWidget* lbFiles = nullptr;
    QTextEdit* reReport = nullptr;

    /// Replaces lbFiles' lines by these paths, keeping their exact bytes (a
    /// name that is not UTF-8 is shown as well as it can be, and converted
    /// from its real bytes). Lines added as text are read as UTF-8.
    void setFiles(const std::vector<std::filesystem::path>& files);
    /// lbFiles' lines as paths, with their exact bytes.
    std::vector<std::filesystem::path> files() const;

  protected:
    /// Each time the dialog is shown: the placeholder becomes a plain frame
    /// that both views fill, and every line of lbFiles is replaced by its
    /// long path (empty for an item that no longer exists).
    void FormShow() override;

    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    platform::Files& m_files;
};
