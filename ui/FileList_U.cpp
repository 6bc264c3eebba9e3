#include "FileList_U.h"
#include "QtPaths.h"

#include "support/KVBDialogs.h"
#include "support/KVBGeneral.h"

#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace
{
constexpr int kFormWidth = 443;
constexpr int kFormHeight = 357;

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
    lblTitle = new QLabel(translated("This is a placeholder for the title of this report"), this);
    pnlPlaceholder = new QFrame(this);
    pnlPlaceholder->setFrameStyle(QFrame::Panel | QFrame::Raised);
    lbFiles = new QListWidget(pnlPlaceholder);
    reReport = new QTextEdit(pnlPlaceholder);

    pbOK->resize(75, 25);
    pbOK->setDefault(true);
    connect(pbOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->setGeometry(8, 4, 210, 13);

    lbFiles->setGeometry(16, 16, 105, 85);
    useButtonFace(lbFiles);
    lbFiles->hide();
    reReport->setGeometry(164, 176, 185, 89);
    useButtonFace(reReport);
    reReport->setReadOnly(true);
    reReport->setAcceptRichText(true);
    reReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reReport->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reReport->hide();

    resize(kFormWidth, kFormHeight);
    finishCreate();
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

void TFileList_F::FormShow()
{
    MakePanelPlain(pnlPlaceholder);
    if (pnlPlaceholder->layout() == nullptr) {
        auto* fill = new QVBoxLayout(pnlPlaceholder);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->setSpacing(0);
        fill->addWidget(lbFiles);
        fill->addWidget(reReport);
    }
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

void TFileList_F::resizeEvent(QResizeEvent* event)
{
    TKVBForm::resizeEvent(event);
    // OK keeps its distance to the right and bottom edges, the placeholder to
    // all four; the title may use the whole width.
    pbOK->move(width() - (kFormWidth - 360), height() - (kFormHeight - 324));
    pnlPlaceholder->setGeometry(8, 24, width() - (kFormWidth - 429), height() - (kFormHeight - 289));
    lblTitle->resize(std::max(210, width() - 16), lblTitle->height());
}
