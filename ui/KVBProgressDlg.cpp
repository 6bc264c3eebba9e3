#include "KVBProgressDlg.h"

#include "ElidedLabel.h"
#include "KVBComCtrls.h"
#include "KVBStdCtrls.h"
#include "ProgressTexts.h"
#include "RunProgress.h"
#include "support/KVBDialogs.h"
#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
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
// The form is at least as wide as this many average characters of its font
// (some 380 pixels at the 11-pixel font it was designed for).
constexpr int kFormWidthInChars = 64;
// The run's bars count in steps of a thousandth.
constexpr int kRunBarSteps = 1000;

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

/// "3 days, 5 hours" down to "0 seconds" for a time in days.
QString remainingText(double remaining)
{
    // A clock that jumps can give anything; keep the arithmetic defined.
    remaining = std::isfinite(remaining) ? std::clamp(remaining, -1e9, 1e9) : 0.0;
    // Whole days are held in 16 bits; the time of day is rounded to the
    // millisecond and its fractions of a second are dropped.
    const auto days = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(remaining)));
    const std::int64_t timeMs = std::llabs(std::llround(remaining * kMsPerDay)) % static_cast<std::int64_t>(kMsPerDay);
    const std::int64_t hours = timeMs / 3600000;
    const std::int64_t minutes = timeMs / 60000 % 60;
    const std::int64_t seconds = timeMs / 1000 % 60;
    if (days > 0) {
        return fill("%1 days, %2 hours", {days, hours});
    }
    if (hours > 0) {
        return fill("%1 hours, %2 minutes", {hours, minutes});
    }
    if (minutes > 0) {
        return fill("%1 minutes, %2 seconds", {minutes, seconds});
    }
    return fill("%1 seconds", {seconds});
}

QFrame* newPanel(QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAutoFillBackground(false);
    return panel;
}

QProgressBar* newBar(QWidget* parent, int steps)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, steps);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

QLabel* newPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // "<unknown>" must not be taken for a markup tag.
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

TKVBProgressDialog::TKVBProgressDialog(QWidget* owner) : TKVBForm(owner)
{
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    fTitle = translated("Progress");
    setWindowTitle(fTitle);
    QFont formFont = font();
    formFont.setPixelSize(11);
    setFont(formFont);

    createWidgets();
    // The panels are stacked; the form takes the size they need, so it grows
    // with a larger font and with each panel that is shown.
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->setSizeConstraint(QLayout::SetFixedSize);
    form->addWidget(pnlStatusText);
    form->addWidget(pnlRun);
    form->addWidget(pnlProgressBar);
    layOutStatusStrip();
    layOutRunPanel();
    layOutLowerPanel();
    fitWidthToFont();

    pbCancel->setDefault(true);
    connect(pbCancel, &QPushButton::clicked, this, &TKVBProgressDialog::pbCancelClick);
    pgbIndeterminate->setMarquee(false);
    pgbIndeterminate->setMarqueeUpdate(200);
    pgbIndeterminate->hide();
    pnlRun->hide();

    finishCreate();
}

void TKVBProgressDialog::createWidgets()
{
    pnlProgressBar = newPanel(this);
    pbCancel = new QPushButton(translated("&Cancel"), pnlProgressBar);
    pnlStatusText = newPanel(this);
    lblStatus = new TKVBTruncatingLabel(pnlStatusText);
    lblEstTimeRemainText = newPlainLabel(translated("Estimated time remaining:"), pnlProgressBar);
    lblEstTimeRemaining = newPlainLabel(QString(), pnlProgressBar);
    pnlProgressBarPlaceholder = newPanel(pnlProgressBar);
    pgbOverall = newBar(pnlProgressBarPlaceholder, 100);
    pgbIndeterminate = new TMarqueeProgressBar(pnlProgressBarPlaceholder);

    pnlRun = newPanel(this);
    lblRunItemNo = newPlainLabel(QString(), pnlRun);
    lblRunItem = new TElidedLabel(pnlRun);
    lblRunFile = new TElidedLabel(pnlRun);
    lblRunPass = newPlainLabel(QString(), pnlRun);
    pgbItem = newBar(pnlRun, kRunBarSteps);
    lblRunTotal = newPlainLabel(QString(), pnlRun);
    pgbRun = newBar(pnlRun, kRunBarSteps);
}

void TKVBProgressDialog::layOutStatusStrip()
{
    auto* strip = new QHBoxLayout(pnlStatusText);
    strip->setContentsMargins(5, 6, 5, 6);
    strip->addWidget(lblStatus);
    // A long status is cut short, it does not widen the form.
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TKVBProgressDialog::layOutRunPanel()
{
    // Item number and name, the file at hand, the pass, the item's bar, then
    // the run's caption and bar.
    auto* grid = new QGridLayout(pnlRun);
    grid->setContentsMargins(8, 8, 8, 2);
    grid->setVerticalSpacing(4);
    grid->addWidget(lblRunItemNo, 0, 0);
    grid->addWidget(lblRunItem, 0, 1);
    grid->addWidget(lblRunFile, 1, 0, 1, 2);
    grid->addWidget(lblRunPass, 2, 0, 1, 2);
    grid->addWidget(pgbItem, 3, 0, 1, 2);
    grid->addWidget(lblRunTotal, 4, 0, 1, 2);
    grid->addWidget(pgbRun, 5, 0, 1, 2);
    grid->setColumnStretch(1, 1);
}

void TKVBProgressDialog::layOutLowerPanel()
{
    // The bar on top; below it the estimate, and Cancel at the right.
    auto* grid = new QGridLayout(pnlProgressBar);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(pnlProgressBarPlaceholder, 0, 0, 1, 3);
    grid->addWidget(lblEstTimeRemainText, 1, 0);
    grid->addWidget(lblEstTimeRemaining, 1, 1);
    grid->addWidget(pbCancel, 1, 2);
    grid->setColumnStretch(1, 1);

    // Both bars fill the placeholder; only one of them is visible.
    auto* bars = new QVBoxLayout(pnlProgressBarPlaceholder);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);
    bars->addWidget(pgbOverall);
    bars->addWidget(pgbIndeterminate);
}

void TKVBProgressDialog::fitWidthToFont()
{
    const QFontMetrics metrics = fontMetrics();
    pnlProgressBar->setMinimumWidth(metrics.averageCharWidth() * kFormWidthInChars);
    // Room for the longest estimate, so that the form keeps its width while
    // the estimate changes.
    lblEstTimeRemaining->setMinimumWidth(metrics.horizontalAdvance(remainingText(65535.99)));
}

void TKVBProgressDialog::changeEvent(QEvent* event)
{
    TKVBForm::changeEvent(event);
    // The constructor sets the form's font before the widgets exist.
    if (event->type() == QEvent::FontChange && pnlProgressBar != nullptr) {
        fitWidthToFont();
    }
}

void TKVBProgressDialog::relayout()
{
    // The form takes its new size at once, not when the event loop next runs.
    layout()->invalidate();
    layout()->activate();
}

void TKVBProgressDialog::FormCreate()
{
    pbCancel->setEnabled(true);
    Cancel = false;
    MakePanelPlain(pnlStatusText);
    MakePanelPlain(pnlProgressBar);
    MakePanelPlain(pnlProgressBarPlaceholder);
    MakePanelPlain(pnlRun);
    lblStatus->setCaption(QString());
    // The strip counts as shown so that hiding it takes effect.
    fShowStatusText = true;
    setShowStatusText(false);
    setStatusText(QString());
    lblEstTimeRemaining->setText(translated("<unknown>"));
    lblEstTimeRemainText->hide();
    lblEstTimeRemaining->hide();
}

void TKVBProgressDialog::FormShow()
{
    fStartTime = m_clock();
    activateWindow();
    pbCancel->setFocus(Qt::ActiveWindowFocusReason);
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

QString TKVBProgressDialog::Title() const
{
    return fTitle;
}

void TKVBProgressDialog::setTitle(const QString& title)
{
    fTitle = title;
    if (m_run) {
        showRunTexts();
    } else {
        setWindowTitle(title);
    }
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
        pnlStatusText->setVisible(show);
        relayout();
    }
    fShowStatusText = show;
}

void TKVBProgressDialog::setShowTimeRemaining(bool show)
{
    fShowTimeRemaining = show;
    showTimeRemainingRow();
}

void TKVBProgressDialog::showTimeRemainingRow()
{
    const bool show = fShowTimeRemaining || m_run;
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
    if (m_run) {
        showRunBars(passFraction()); // the texts change with the title or the run, not with a block
    } else if (fShowTimeRemaining) {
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
        text = remainingText(elapsed / static_cast<double>(done) * static_cast<double>(range - done));
    }
    lblEstTimeRemaining->setText(text);
}

void TKVBProgressDialog::setRun(TRunProgress* run)
{
    if (m_run) {
        disconnect(m_run, nullptr, this, nullptr);
    }
    m_run = run;
    if (run != nullptr) {
        connect(run, &TRunProgress::changed, this, &TKVBProgressDialog::updateRunView);
        connect(run, &QObject::destroyed, this, [this] { setRun(nullptr); });
        lblEstTimeRemainText->setText(progresstexts::runTimeLeftCaption());
        setWindowTitle(progresstexts::runWindowTitle());
        updateRunView();
    } else {
        lblEstTimeRemainText->setText(translated("Estimated time remaining:"));
        setWindowTitle(fTitle);
    }
    pnlRun->setVisible(run != nullptr);
    pnlProgressBarPlaceholder->setVisible(run == nullptr);
    showTimeRemainingRow();
    relayout();
}

double TKVBProgressDialog::passFraction() const
{
    if (i64MaxValue == 0 || i64MaxValue == i64MinValue) {
        return 0.0;
    }
    const double done = static_cast<double>(Wide(i64PositionValue) - Wide(i64MinValue));
    return std::clamp(done / static_cast<double>(Wide(i64MaxValue) - Wide(i64MinValue)), 0.0, 1.0);
}

void TKVBProgressDialog::updateRunView()
{
    if (!m_run) {
        return;
    }
    showRunTexts();
    showRunBars(passFraction());
}

void TKVBProgressDialog::showRunTexts()
{
    using namespace progresstexts;
    lblRunItemNo->setText(itemOf(m_run->itemIndex(), m_run->itemCount()));
    lblRunItem->setFullText(m_run->itemName());
    // The operation's caption names the file at hand: for a folder that is
    // one of the files in it.
    const EngineTitle engine = splitEngineTitle(fTitle);
    lblRunFile->setFullText(engine.ok ? overwriting(engine.path) : fTitle);
    lblRunPass->setText(m_run->passes() > 0 ? passOf(m_run->pass(), m_run->passes(), engine.method) : QString());
}

void TKVBProgressDialog::showRunBars(double passDone)
{
    const double run = m_run->runFraction(passDone);
    pgbItem->setValue(static_cast<int>(std::floor(m_run->itemFraction(passDone) * kRunBarSteps)));
    pgbRun->setValue(static_cast<int>(std::floor(run * kRunBarSteps)));
    lblRunTotal->setText(progresstexts::wholeRun(static_cast<int>(std::floor(run * 100.0))));
    const double remaining = m_run->remainingDays(run);
    lblEstTimeRemaining->setText(remaining < 0.0 ? translated("<unknown>") : remainingText(remaining));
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

TKVBProgressDialogSeam::TKVBProgressDialogSeam() : m_dialog(std::make_unique<TKVBProgressDialog>())
{
    if (TRunProgress* run = TRunProgress::current()) {
        m_dialog->setRun(run);
    }
}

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
    // Showing the dialog gives it the focus (FormShow).
    m_dialog->show();
}
