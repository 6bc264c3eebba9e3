#include "FileList_U.h"
#include "QtPaths.h"

#include "support/KVBDialogs.h"
#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTextEdit>
#include <QVBoxLayout>

#include <string>
#include <utility>

namespace
{
constexpr int kFormWidth = 443;
constexpr int kFormHeight = 357;

TFileList_F::SaveChooser saveChooser;

QString askForFile(QWidget* parent, const QString& suggested, const QString& filter)
{
    if (saveChooser) {
        return saveChooser(parent, suggested);
    }
    return QFileDialog::getSaveFileName(parent, translated("Save the report"), suggested, filter);
}

/// Writes bytes to path; the reason it could not, or empty.
QString writeBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return file.errorString();
    }
    return {};
}

/// Asks for a file and writes bytes to it; a failure is shown with its reason.
void saveAs(QWidget* parent, const QString& suggested, const QString& filter, const QByteArray& bytes)
{
    const QString path = askForFile(parent, suggested, filter);
    if (path.isEmpty()) {
        return;
    }
    if (const QString reason = writeBytes(path, bytes); !reason.isEmpty()) {
        ShowMessageDlg(
            SubstituteParams(Translate("Cannot save the report (%1): %2"), {path.toStdString(), reason.toStdString()}),
            TMsgDlgType::mtError, TMsgDlgButtons{mbOK}, 0);
    }
}

// Each line keeps its path's bytes here; the text is only for showing.
constexpr int kPathRole = Qt::UserRole;

QByteArray bytesOf(const std::filesystem::path& path)
{
    return pathBytes(path);
}

std::filesystem::path pathOf(const QListWidgetItem& item)
{
    QByteArray bytes = item.data(kPathRole).toByteArray();
    if (bytes.isEmpty()) {
        bytes = item.text().toUtf8();
    }
    return pathFromBytes(bytes);
}

void setLine(QListWidgetItem& item, const std::filesystem::path& path)
{
    const QByteArray bytes = bytesOf(path);
    item.setData(kPathRole, bytes);
    item.setText(QString::fromUtf8(bytes));
}

void useButtonFace(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    widget->setPalette(palette);
}
} // namespace

TFileList_F::TFileList_F(platform::Files& files, QWidget* owner) : TKVBForm(owner), m_files(files)
{
    setWindowTitle(translated("Report"));
    QFont formFont = font();
    formFont.setPixelSize(11);
    setFont(formFont);

    pbOK = new QPushButton(translated("OK"), this);
    pbCopy = new QPushButton(translated("&Copy"), this);
    pbSave = new QPushButton(translated("&Save as\u2026"), this);
    pbSaveRun = new QPushButton(translated("Save &report\u2026"), this);
    pbSaveRun->hide();
    pbSaveCertificate = new QPushButton(translated("Save c&ertificate\u2026"), this);
    pbSaveCertificate->hide();
    lblTitle = new QLabel(translated("This is a placeholder for the title of this report"), this);
    pnlPlaceholder = new QFrame(this);
    pnlPlaceholder->setFrameStyle(QFrame::Panel | QFrame::Raised);
    lbFiles = new QListWidget(pnlPlaceholder);
    reReport = new QTextEdit(pnlPlaceholder);

    pbOK->setDefault(true);
    connect(pbOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    // Enter closes the dialog even while Copy or Save has the focus.
    pbCopy->setAutoDefault(false);
    pbSave->setAutoDefault(false);
    pbSaveRun->setAutoDefault(false);
    pbSaveCertificate->setAutoDefault(false);
    connect(pbCopy, &QPushButton::clicked, this, &TFileList_F::copyReport);
    connect(pbSave, &QPushButton::clicked, this, &TFileList_F::saveReport);
    connect(pbSaveRun, &QPushButton::clicked, this, &TFileList_F::saveRunDocument);
    connect(pbSaveCertificate, &QPushButton::clicked, this, &TFileList_F::saveRunCertificate);
    lblTitle->setTextFormat(Qt::PlainText);
    // A long title takes more lines rather than being cut.
    lblTitle->setWordWrap(true);

    useButtonFace(lbFiles);
    lbFiles->hide();
    useButtonFace(reReport);
    reReport->setReadOnly(true);
    reReport->setAcceptRichText(true);
    reReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reReport->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reReport->hide();

    layOutForm();
    resize(kFormWidth, kFormHeight);
    finishCreate();
}

void TFileList_F::layOutForm()
{
    // The title on top, the view filling the middle, the buttons below: Copy
    // and Save at the left, OK at the right.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pbCopy);
    buttons->addWidget(pbSave);
    buttons->addWidget(pbSaveRun);
    buttons->addWidget(pbSaveCertificate);
    buttons->addStretch(1);
    buttons->addWidget(pbOK);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(8, 6, 8, 8);
    form->addWidget(lblTitle);
    form->addWidget(pnlPlaceholder, 1);
    form->addLayout(buttons);

    // Both views fill the placeholder; the caller shows one of them.
    auto* fill = new QVBoxLayout(pnlPlaceholder);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    fill->addWidget(lbFiles);
    fill->addWidget(reReport);
}

void TFileList_F::setFiles(const std::vector<std::filesystem::path>& files)
{
    lbFiles->clear();
    for (const std::filesystem::path& file : files) {
        auto* item = new QListWidgetItem(lbFiles);
        setLine(*item, file);
    }
}

std::vector<std::filesystem::path> TFileList_F::files() const
{
    std::vector<std::filesystem::path> result;
    for (int i = 0; i < lbFiles->count(); ++i) {
        result.push_back(pathOf(*lbFiles->item(i)));
    }
    return result;
}

void TFileList_F::showRunReport(const QString& title, const QStringList& lines)
{
    lblTitle->setText(title);
    lbFiles->hide();
    reReport->show();
    reReport->setPlainText(lines.join(QLatin1Char('\n')));
}

QString TFileList_F::reportText() const
{
    QStringList lines{lblTitle->text()};
    if (!lbFiles->isHidden()) {
        for (int i = 0; i < lbFiles->count(); ++i) {
            lines.append(lbFiles->item(i)->text());
        }
    } else if (!reReport->isHidden() && !reReport->document()->isEmpty()) {
        lines.append(reReport->toPlainText());
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TFileList_F::copyReport()
{
    QApplication::clipboard()->setText(reportText());
}

void TFileList_F::saveReport()
{
    saveAs(this, QStringLiteral("report.txt"), translated("Text files (*.txt);;All files (*)"), reportText().toUtf8());
}

void TFileList_F::setRunDocument(const QByteArray& document)
{
    m_runDocument = document;
    pbSaveRun->setVisible(!document.isEmpty());
}

void TFileList_F::saveRunDocument()
{
    ui::saveRunDocument(this, m_runDocument);
}

void TFileList_F::setRunCertificate(const QByteArray& pdf)
{
    m_runCertificate = pdf;
    pbSaveCertificate->setVisible(!pdf.isEmpty());
}

void TFileList_F::saveRunCertificate()
{
    ui::saveRunCertificate(this, m_runCertificate);
}

void TFileList_F::setSaveChooser(SaveChooser chooser)
{
    saveChooser = std::move(chooser);
}

void TFileList_F::FormShow()
{
    MakePanelPlain(pnlPlaceholder);
    pbOK->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < lbFiles->count(); ++i) {
        QListWidgetItem& item = *lbFiles->item(i);
        setLine(item, GetLongPath(m_files, pathOf(item)));
    }
}

void TFileList_F::keyPressEvent(QKeyEvent* event)
{
    // OK is the default and the cancel button: Enter and Esc both press it,
    // so the dialog always ends with OK (QDialog would reject on Esc).
    if (isDefaultOrCancelKey(*event)) {
        pbOK->click();
        event->accept();
        return;
    }
    TKVBForm::keyPressEvent(event);
}

namespace ui
{
void saveRunDocument(QWidget* parent, const QByteArray& document)
{
    saveAs(parent, QStringLiteral("tarvolin-report.json"), translated("JSON files (*.json);;All files (*)"), document);
}

void saveRunCertificate(QWidget* parent, const QByteArray& pdf)
{
    saveAs(parent, QStringLiteral("tarvolin-certificate.pdf"), translated("PDF files (*.pdf);;All files (*)"), pdf);
}

void showReportDialog(platform::Files& files, QWidget* owner, const QString& title, const QStringList& lines,
                      const QByteArray& document, const QByteArray& certificate)
{
    TFileList_F report(files, owner);
    report.showRunReport(title, lines);
    report.setRunDocument(document);
    report.setRunCertificate(certificate);
    report.exec();
}
} // namespace ui
