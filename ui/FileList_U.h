#pragma once
// TFileList_F: the "Report" dialog. It shows a title line and either a list
// of files or a read-only rich-text report; the user can copy the report,
// save it as a text file, save the run's JSON document (when it has one), and
// closes it with OK.

#include "KVBForms.h"
#include "support/platform/Platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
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
    QPushButton* pbCopy = nullptr;
    QPushButton* pbSave = nullptr;
    QPushButton* pbSaveRun = nullptr; ///< "Save report…": the run's JSON document; shown once it has one
    /// "Save certificate…": the run's certificate as PDF; shown once it has one
    QPushButton* pbSaveCertificate = nullptr;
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

    /// Shows the report of a run: title, then one line per item ("path:
    /// reason") as plain text.
    void showRunReport(const QString& title, const QStringList& lines);
    /// The report as text: the title, then each line of the visible view,
    /// each ended by a line break.
    QString reportText() const;
    /// Puts reportText() on the clipboard (the Copy button).
    void copyReport();
    /// Asks for a file (the save chooser) and writes reportText() to it as
    /// UTF-8; a failure is shown with its reason (the "Save as..." button).
    void saveReport();

    /// Gives the dialog the run's JSON document (session/RunRecord.h) and
    /// shows the button that saves it.
    void setRunDocument(const QByteArray& document);
    /// Asks for a file (the save chooser) and writes the run's document to
    /// it as it is; a failure is shown with its reason (the "Save report…"
    /// button).
    void saveRunDocument();
    /// Gives the dialog the run's certificate (a PDF document) and shows the
    /// button that saves it.
    void setRunCertificate(const QByteArray& pdf);
    /// Asks for a file and writes the run's certificate to it (the "Save
    /// certificate…" button).
    void saveRunCertificate();

    /// Asks where to save the report: the chosen file, or empty when the
    /// user cancelled. parent is the dialog, suggested a file name.
    using SaveChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
    /// Replaces the file chooser (tests); an empty one restores the Qt file dialog.
    static void setSaveChooser(SaveChooser chooser);

  protected:
    /// Each time the dialog is shown: the placeholder becomes a plain frame
    /// that both views fill, and every line of lbFiles is replaced by its
    /// long path (empty for an item that no longer exists).
    void FormShow() override;

    void keyPressEvent(QKeyEvent* event) override;

  private:
    void layOutForm();

    platform::Files& m_files;
    QByteArray m_runDocument;
    QByteArray m_runCertificate;
};

namespace ui
{
/// Asks for a file (TFileList_F's save chooser) and writes a run's JSON
/// document to it as it is; a failure is shown with its reason.
void saveRunDocument(QWidget* parent, const QByteArray& document);
/// Asks for a file (the same chooser) and writes a run's certificate, a PDF
/// document, to it; a failure is shown with its reason.
void saveRunCertificate(QWidget* parent, const QByteArray& pdf);
/// Shows, modally, the report of a run (TFileList_F::showRunReport), with
/// "Save report…" for its JSON document when document is not empty, and
/// "Save certificate…" for its certificate when certificate is not empty.
void showReportDialog(platform::Files& files, QWidget* owner, const QString& title, const QStringList& lines,
                      const QByteArray& document = {}, const QByteArray& certificate = {});
} // namespace ui
