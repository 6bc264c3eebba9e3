#include "KVBProgressDlg.h"

#include "KVBComCtrls.h"
#include "KVBStdCtrls.h"
#include "support/KVBDialogs.h"
#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

namespace
{
// Sizes of the form as designed, in pixels.
constexpr int kFormWidth = 383;
constexpr int kFormHeight = 101;
constexpr int kStatusStripHeight = 29;

constexpr double kMsPerDay = 86400000.0;
// 30 December 1899 (day 0 of the Clock) to 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;

// Wide enough for any difference of two 64-bit values times 100.
__extension__ typedef __int128 Wide;

std::int64_t saturate64(Wide v)
{
    return static_cast<std::int64_t>(
        std::clamp<Wide>(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
}

int clampToInt(std::int64_t v)
{
    return static_cast<int>(
        std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString fill(const std::string& text, std::initializer_list<std::int64_t> values)
{
    return QString::fromStdString(SubstituteParams(Translate(text), {values.begin(), values.end()}));
}

QFrame* newPanel(QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAutoFillBackground(false);
    return panel;
}
} // namespace

TKVBProgressDialog::TKVBProgressDialog(QWidget* owner) : TKVBForm(owner)
{
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(translated("Progress"));
    QFont formFont = font();
    formFont.setPixelSize(11);
    setFont(formFont);
    setFixedSize(kFormWidth, kFormHeight);

    pnlProgressBar = newPanel(this);
    pbCancel = new QPushButton(translated("&Cancel"), pnlProgressBar);
    pnlStatusText = newPanel(this);
    lblStatus = new TKVBTruncatingLabel(pnlStatusText);
    lblEstTimeRemainText = new QLabel(translated("Estimated time remaining:"), pnlProgressBar);
    lblEstTimeRemaining = new QLabel(pnlProgressBar);
    // "<unknown>" must not be taken for a markup tag.
    lblEstTimeRemainText->setTextFormat(Qt::PlainText);
    lblEstTimeRemaining->setTextFormat(Qt::PlainText);
    pnlProgressBarPlaceholder = newPanel(pnlProgressBar);
    pgbOverall = new QProgressBar(pnlProgressBarPlaceholder);
    pgbIndeterminate = new TMarqueeProgressBar(pnlProgressBarPlaceholder);

    lblStatus->setGeometry(5, 8, 100, 13);

    // The lower panel as designed (383 x 72 client pixels).
    pnlProgressBarPlaceholder->setGeometry(5, 10, 371, 21);
    lblEstTimeRemainText->adjustSize();
    lblEstTimeRemainText->move(12, 40);
    // The read-out starts at 140 unless the caption before it is wider.
    lblEstTimeRemaining->setGeometry(std::max(140, lblEstTimeRemainText->geometry().right() + 6), 40, 150, 13);
    lblEstTimeRemainText->setFixedHeight(13);
    pbCancel->setGeometry(301, 37, 75, 25);
    pbCancel->setDefault(true);
    connect(pbCancel, &QPushButton::clicked, this, &TKVBProgressDialog::pbCancelClick);

    pgbOverall->setRange(0, 100);
    pgbOverall->setValue(0);
    pgbOverall->setTextVisible(false);

    // Both bars fill the placeholder; only one of them is visible.
    MakePanelPlain(pnlProgressBarPlaceholder);
    auto* bars = new QVBoxLayout(pnlProgressBarPlaceholder);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);
    bars->addWidget(pgbOverall);
    bars->addWidget(pgbIndeterminate);
    pgbIndeterminate->setMarquee(false);
    pgbIndeterminate->setMarqueeUpdate(200);
    pgbIndeterminate->hide();

    finishCreate();
}

void TKVBProgressDialog::FormCreate()
{
    pbCancel->setEnabled(true);
    Cancel = false;
    MakePanelPlain(pnlStatusText);
    MakePanelPlain(pnlProgressBar);
    lblStatus->setCaption(QString());
    lblStatus->resize(kFormWidth - 2 * lblStatus->x(), lblStatus->height());
    // The strip counts as shown so that hiding it shrinks the form once.
    fShowStatusText = true;
    setShowStatusText(false);
    setStatusText(QString());
    lblEstTimeRemaining->setText(translated("<unknown>"));
    lblEstTimeRemainText->hide();
    lblEstTimeRemaining->hide();
    layoutPanels();
}

void TKVBProgressDialog::FormShow()
{
    fStartTime = m_clock();
}

void TKVBProgressDialog::keyPressEvent(QKeyEvent* event)
{
    // Cancel is both the default and the cancel button of the form: Enter and
    // Esc press it. Esc must never reach QDialog, which would hide the window
    // while the operation runs on.
    if (isDefaultOrCancelKey(*event)) {
        if (pbCancel->isEnabled()) {
            pbCancel->click();
        }
        event->accept();
        return;
    }
    TKVBForm::keyPressEvent(event);
}

void TKVBProgressDialog::resizeEvent(QResizeEvent* event)
{
    TKVBForm::resizeEvent(event);
    layoutPanels();
}

void TKVBProgressDialog::layoutPanels()
{
    // The status strip is aligned to the top, the lower panel fills the rest.
    const int top = pnlStatusText->isHidden() ? 0 : kStatusStripHeight;
    pnlStatusText->setGeometry(0, 0, width(), kStatusStripHeight);
    pnlProgressBar->setGeometry(0, top, width(), height() - top);
}

QString TKVBProgressDialog::Title() const
{
    return windowTitle();
}

void TKVBProgressDialog::setTitle(const QString& title)
{
    setWindowTitle(title);
}

QString TKVBProgressDialog::StatusText() const
{
    return lblStatus->Caption();
}

void TKVBProgressDialog::setStatusText(const QString& text)
{
    lblStatus->setCaption(text);
    lblStatus->update();
}

void TKVBProgressDialog::setShowStatusText(bool show)
{
    if (show != fShowStatusText) {
        if (show) {
            setFixedHeight(height() + kStatusStripHeight);
            pnlStatusText->show();
        } else {
            setFixedHeight(height() - kStatusStripHeight);
            pnlStatusText->hide();
        }
        layoutPanels();
    }
    fShowStatusText = show;
}

void TKVBProgressDialog::setShowTimeRemaining(bool show)
{
    fShowTimeRemaining = show;
    lblEstTimeRemainText->setVisible(show);
    lblEstTimeRemaining->setVisible(show);
}

void TKVBProgressDialog::setMin(int value)
{
    pgbOverall->setMinimum(value);
}

void TKVBProgressDialog::setMax(int value)
{
    pgbOverall->setMaximum(value);
}

void TKVBProgressDialog::setPosition(int value)
{
    // QProgressBar ignores a value outside its range; the dialog clamps it.
    pgbOverall->setValue(std::clamp(value, pgbOverall->minimum(), pgbOverall->maximum()));
    if (fShowTimeRemaining) {
        updateEstimate();
    }
    // A person sees some 30 changes a second; a fast disk brings hundreds of
    // blocks (or small files) a second, and redrawing the whole dialog at
    // once for each would cost more than the writing. What changed is still
    // painted by the event loop, which runs every time, so Cancel is seen
    // before the next block.
    const double now = m_clock();
    if (fLastRepaint < 0.0 || now < fLastRepaint || now - fLastRepaint >= kRepaintInterval) {
        fLastRepaint = now;
        repaint();
    }
    QCoreApplication::processEvents();
}

void TKVBProgressDialog::setInversePosition(int value)
{
    setPosition(clampToInt(std::int64_t{pgbOverall->maximum()} - value));
}

void TKVBProgressDialog::IncPosition()
{
    setPosition(clampToInt(std::int64_t{pgbOverall->value()} + 1));
}

void TKVBProgressDialog::rescale()
{
    pgbOverall->setRange(0, 100);
    // A range of zero width has no position; the engine shows such a dialog
    // for a drive without free space and expects it to stay quiet.
    if (i64MaxValue == 0 || i64MaxValue == i64MinValue) {
        return;
    }
    const Wide scaled = (Wide(i64PositionValue) - Wide(i64MinValue)) * 100 / (Wide(i64MaxValue) - Wide(i64MinValue));
    setPosition(clampToInt(saturate64(scaled)));
}

void TKVBProgressDialog::seti64Min(std::int64_t value)
{
    i64MinValue = value;
    rescale();
}

void TKVBProgressDialog::seti64Max(std::int64_t value)
{
    i64MaxValue = value;
    rescale();
}

void TKVBProgressDialog::seti64Position(std::int64_t value)
{
    i64PositionValue = value;
    rescale();
}

void TKVBProgressDialog::seti64InversePosition(std::int64_t value)
{
    i64PositionValue = saturate64(Wide(i64MaxValue) - Wide(value));
    rescale();
}

void TKVBProgressDialog::i64IncPosition()
{
    i64PositionValue = saturate64(Wide(i64PositionValue) + 1);
    rescale();
}

void TKVBProgressDialog::updateEstimate()
{
    const double now = m_clock();
    if (now == fStartTime) {
        return;
    }
    QString text = translated("<unknown>");
    const double elapsed = now - fStartTime;
    // A bar over the whole 32-bit range has differences beyond an int.
    const std::int64_t done = std::int64_t{pgbOverall->value()} - pgbOverall->minimum();
    const std::int64_t range = std::int64_t{pgbOverall->maximum()} - pgbOverall->minimum();
    if (done != 0) {
        double remaining = elapsed / static_cast<double>(done) * static_cast<double>(range - done);
        // A clock that jumps can give anything; keep the arithmetic defined.
        remaining = std::isfinite(remaining) ? std::clamp(remaining, -1e9, 1e9) : 0.0;
        // Whole days are held in 16 bits; the time of day is rounded to the
        // millisecond and its fractions of a second are dropped.
        const auto days = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(remaining)));
        const std::int64_t timeMs =
            std::llabs(std::llround(remaining * kMsPerDay)) % static_cast<std::int64_t>(kMsPerDay);
        const std::int64_t hours = timeMs / 3600000;
        const std::int64_t minutes = timeMs / 60000 % 60;
        const std::int64_t seconds = timeMs / 1000 % 60;
        if (days > 0) {
            text = fill("%1 days, %2 hours", {days, hours});
        } else if (hours > 0) {
            text = fill("%1 hours, %2 minutes", {hours, minutes});
        } else if (minutes > 0) {
            text = fill("%1 minutes, %2 seconds", {minutes, seconds});
        } else {
            text = fill("%1 seconds", {seconds});
        }
    }
    lblEstTimeRemaining->setText(text);
}

void TKVBProgressDialog::pbCancelClick()
{
    Cancel = true;
    pbCancel->setEnabled(false);
    if (fConfirmCancel) {
        ShowInfoMessage(Translate("Operation cancelled by user"));
    }
    if (fCancelSetsModalResult) {
        // A modal result ends a modal showing only; a modeless dialog stays.
        if (isModal() && isVisible()) {
            done(mrCancel);
        } else {
            setResult(mrCancel);
        }
    }
}

bool TKVBProgressDialog::Indeterminate() const
{
    return !pgbIndeterminate->isHidden();
}

void TKVBProgressDialog::setIndeterminate(bool value)
{
    pgbIndeterminate->setVisible(value);
    pgbOverall->setVisible(!value);
}

bool TKVBProgressDialog::IndeterminateRunning() const
{
    return pgbIndeterminate->Marquee();
}

void TKVBProgressDialog::setIndeterminateRunning(bool value)
{
    pgbIndeterminate->setMarquee(value);
}

int TKVBProgressDialog::IndeterminateUpdate() const
{
    return pgbIndeterminate->MarqueeUpdate();
}

void TKVBProgressDialog::setIndeterminateUpdate(int delay)
{
    pgbIndeterminate->setMarqueeUpdate(delay);
}

void TKVBProgressDialog::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(&TKVBProgressDialog::Now);
}

double TKVBProgressDialog::Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 localMs = now.toMSecsSinceEpoch() + qint64{now.offsetFromUtc()} * 1000;
    return kUnixEpochDays + static_cast<double>(localMs) / kMsPerDay;
}

// --- the engine's seam --------------------------------------------------------

TKVBProgressDialogSeam::TKVBProgressDialogSeam() : m_dialog(std::make_unique<TKVBProgressDialog>()) {}

TKVBProgressDialogSeam::~TKVBProgressDialogSeam() = default;

void TKVBProgressDialogSeam::setTitle(const std::string& title)
{
    m_title = title;
    m_dialog->setTitle(QString::fromStdString(title));
}

void TKVBProgressDialogSeam::setShowTimeRemaining(bool show)
{
    m_dialog->setShowTimeRemaining(show);
}
bool TKVBProgressDialogSeam::ShowTimeRemaining() const
{
    return m_dialog->ShowTimeRemaining();
}
void TKVBProgressDialogSeam::seti64Min(std::int64_t value)
{
    m_dialog->seti64Min(value);
}
std::int64_t TKVBProgressDialogSeam::i64Min() const
{
    return m_dialog->i64Min();
}
void TKVBProgressDialogSeam::seti64Max(std::int64_t value)
{
    m_dialog->seti64Max(value);
}
std::int64_t TKVBProgressDialogSeam::i64Max() const
{
    return m_dialog->i64Max();
}
void TKVBProgressDialogSeam::seti64Position(std::int64_t value)
{
    m_dialog->seti64Position(value);
}
std::int64_t TKVBProgressDialogSeam::i64Position() const
{
    return m_dialog->i64Position();
}
void TKVBProgressDialogSeam::seti64InversePosition(std::int64_t value)
{
    m_dialog->seti64InversePosition(value);
}
void TKVBProgressDialogSeam::i64IncPosition()
{
    m_dialog->i64IncPosition();
}
bool TKVBProgressDialogSeam::Cancel() const
{
    return m_dialog->Cancel;
}
void TKVBProgressDialogSeam::showModeless()
{
    m_dialog->show();
}
