#pragma once
// TKVBProgressDialog: the progress window of every long engine operation, and
// TKVBProgressDialogSeam, which lets the engine create and drive it through
// the GUI-free progress seam.
//
// The engine runs on the GUI thread. Every position update repaints the
// dialog and runs the event loop once; that is how a click on Cancel reaches
// the engine, which reads the public Cancel field after each update.

#include "KVBForms.h"
#include "RunProgress.h"
#include "support/Seams.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QFrame;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class TKVBTruncatingLabel;
class TElidedLabel;
class TMarqueeProgressBar;

class TKVBProgressDialog : public TKVBForm
{
    Q_OBJECT

  public:
    /// Local date and time in days since 30 December 1899, fractions of a day
    /// after the point (the form the time estimate works in).
    using Clock = std::function<double()>;

    explicit TKVBProgressDialog(QWidget* owner = nullptr);

    // Components, in the order the form declares them.
    QFrame* pnlProgressBar = nullptr;
    QPushButton* pbCancel = nullptr;
    QFrame* pnlStatusText = nullptr;
    TKVBTruncatingLabel* lblStatus = nullptr;
    QLabel* lblEstTimeRemainText = nullptr;
    QLabel* lblEstTimeRemaining = nullptr;
    QFrame* pnlProgressBarPlaceholder = nullptr;
    QProgressBar* pgbOverall = nullptr;
    TMarqueeProgressBar* pgbIndeterminate = nullptr;
    // Shown only while the dialog follows a run (setRun).
    QFrame* pnlRun = nullptr;
    QLabel* lblRunItemNo = nullptr;
    TElidedLabel* lblRunItem = nullptr;
    TElidedLabel* lblRunFile = nullptr;
    QLabel* lblRunPass = nullptr;
    QProgressBar* pgbItem = nullptr;
    QLabel* lblRunTotal = nullptr;
    QProgressBar* pgbRun = nullptr;

    /// Set when the user pressed Cancel; stays set for the dialog's life.
    bool Cancel = false;

    /// The caption the operation gave; the window shows it unless the dialog
    /// follows a run, which has a short caption of its own.
    QString Title() const;
    void setTitle(const QString& title);
    /// The status line's whole text (what is painted may be cut short).
    QString StatusText() const;
    void setStatusText(const QString& text);
    /// Shows or hides the status strip; the form grows or shrinks by the
    /// strip's height when the value changes.
    bool ShowStatusText() const { return fShowStatusText; }
    void setShowStatusText(bool show);
    /// Shows or hides the time estimate; while shown every position update
    /// recomputes it.
    bool ShowTimeRemaining() const { return fShowTimeRemaining; }
    void setShowTimeRemaining(bool show);

    /// The bar's own range and position. Positions outside the range are
    /// clamped; each position update repaints and runs the event loop once.
    void setMin(int value);
    void setMax(int value);
    void setPosition(int value);
    /// Position := the bar's maximum - value.
    void setInversePosition(int value);
    /// Position := the bar's position + 1.
    void IncPosition();

    /// The 64-bit range and position. They drive the bar as 0..100: each write
    /// sets the bar to (position - min) * 100 / (max - min), truncated. While
    /// i64Max is 0 (or equal to i64Min) a write changes only the stored value.
    std::int64_t i64Min() const { return i64MinValue; }
    void seti64Min(std::int64_t value);
    std::int64_t i64Max() const { return i64MaxValue; }
    void seti64Max(std::int64_t value);
    std::int64_t i64Position() const { return i64PositionValue; }
    void seti64Position(std::int64_t value);
    /// i64Position := i64Max - value.
    void seti64InversePosition(std::int64_t value);
    /// i64Position := i64Position + 1.
    void i64IncPosition();

    /// When set, pressing Cancel also shows "Operation cancelled by user".
    void setConfirmCancel(bool confirm) { fConfirmCancel = confirm; }
    /// When set, pressing Cancel also ends a modal showing with mrCancel.
    bool CancelSetsModalResult() const { return fCancelSetsModalResult; }
    void setCancelSetsModalResult(bool value) { fCancelSetsModalResult = value; }

    /// Shows the busy bar in place of the determinate one.
    bool Indeterminate() const;
    void setIndeterminate(bool value);
    /// Whether the busy bar's animation runs.
    bool IndeterminateRunning() const;
    void setIndeterminateRunning(bool value);
    /// The busy bar's animation delay in milliseconds; takes effect the next
    /// time IndeterminateRunning is written.
    int IndeterminateUpdate() const;
    void setIndeterminateUpdate(int delay);

    /// Follows run (see TRunProgress) until it is destroyed or another run (or
    /// nullptr) is set: the window caption becomes the run's, the caption the
    /// operation gives becomes a line of the dialog, and the run's panel with
    /// its texts and bars replaces the operation's bar. The time estimate is
    /// then the run's, shown whether or not ShowTimeRemaining is set.
    void setRun(TRunProgress* run);
    TRunProgress* run() const { return m_run; }

    /// Replaces the clock the estimate reads (tests); an empty one restores Now.
    void setClock(Clock clock);
    /// The current local date and time in the Clock's form.
    static double Now();

  protected:
    void FormCreate() override;
    /// Each time the form is shown: the estimate's start time is now, and the
    /// window takes the focus, on Cancel, so that Enter and Esc press it.
    void FormShow() override;

    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private slots:
    void pbCancelClick();

  private:
    void createWidgets();
    void layOutStatusStrip();
    void layOutRunPanel();
    void layOutLowerPanel();
    void fitWidthToFont();
    void relayout();
    void rescale();
    void updateEstimate();
    double passFraction() const;
    void updateRunView();
    void showRunTexts();
    void showRunBars(double passDone);
    void showTimeRemainingRow();

    QString fTitle;
    QPointer<TRunProgress> m_run;
    bool fShowStatusText = false;
    bool fConfirmCancel = false;
    std::int64_t i64MinValue = 0;
    std::int64_t i64MaxValue = 0;
    std::int64_t i64PositionValue = 0;
    bool fShowTimeRemaining = false;
    double fStartTime = 0.0;
    /// When the dialog was last redrawn (the Clock's unit, days); below 0: never.
    double fLastRepaint = -1.0;
    /// Shortest time between two redraws: 1/30 s.
    static constexpr double kRepaintInterval = 1.0 / (30.0 * 86400.0);
    bool fCancelSetsModalResult = false;
    Clock m_clock = &TKVBProgressDialog::Now;
};

/// The engine's progress seam over a TKVBProgressDialog: one dialog per
/// operation, freed with the seam object. A dialog created while a
/// TRunProgress is current follows that run.
class TKVBProgressDialogSeam : public seams::ProgressDialog
{
  public:
    TKVBProgressDialogSeam();
    ~TKVBProgressDialogSeam() override;
    TKVBProgressDialogSeam(const TKVBProgressDialogSeam&) = delete;
    TKVBProgressDialogSeam& operator=(const TKVBProgressDialogSeam&) = delete;

    TKVBProgressDialog& dialog() { return *m_dialog; }

    void setTitle(const std::string& title) override;
    std::string Title() const override { return m_title; }
    void setShowTimeRemaining(bool show) override;
    bool ShowTimeRemaining() const override;
    void seti64Min(std::int64_t value) override;
    std::int64_t i64Min() const override;
    void seti64Max(std::int64_t value) override;
    std::int64_t i64Max() const override;
    void seti64Position(std::int64_t value) override;
    std::int64_t i64Position() const override;
    void seti64InversePosition(std::int64_t value) override;
    void i64IncPosition() override;
    bool Cancel() const override;
    /// Shows the dialog without blocking; it takes the focus.
    void showModeless() override;

  private:
    std::unique_ptr<TKVBProgressDialog> m_dialog;
    // The title as the engine gave it: bytes that are not UTF-8 cannot make
    // the round trip through the window caption.
    std::string m_title;
};
