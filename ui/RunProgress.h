#pragma once
// TRunProgress: where a shred run of the desktop program stands, for the
// progress windows the engine opens while it runs.
//
// The engine opens one progress window per file it overwrites and knows
// nothing of the queue around it. The main window creates one TRunProgress
// for a run of the queue and tells it which item starts (startItem) and which
// pass of the file at hand starts (startPass, from the shredder's
// OnStartingFileOverwritePass). While it lives, every progress window the Qt
// seam creates follows it: the item and its number in the queue, the pass, a
// bar for the item and one for the whole run, and the time left for the run.

#include <QObject>
#include <QString>

#include <functional>

class TRunProgress : public QObject
{
    Q_OBJECT

  public:
    /// Local time in days (the progress window's clock, TKVBProgressDialog::Clock).
    using Clock = std::function<double()>;

    /// A run of itemCount queued items, starting now (the time left counts
    /// from here). The newest TRunProgress is current() until it is destroyed.
    explicit TRunProgress(int itemCount, Clock clock = {});
    ~TRunProgress() override;
    TRunProgress(const TRunProgress&) = delete;
    TRunProgress& operator=(const TRunProgress&) = delete;

    /// The run that progress windows created now follow; nullptr: none.
    static TRunProgress* current();

    /// The queued item index (1-based, of itemCount) starts; name is how the
    /// user knows it (its path). Items before it count as done. The pass is
    /// unknown until startPass.
    void startItem(const QString& name, int index);
    /// Pass pass (1-based) of passes starts on the file at hand.
    void startPass(int pass, int passes);

    int itemCount() const { return m_itemCount; }
    int itemIndex() const { return m_itemIndex; }
    QString itemName() const { return m_itemName; }
    int pass() const { return m_pass; }
    int passes() const { return m_passes; }

    /// How much of the item is done (0..1) when passFraction of the current
    /// pass is: ((pass - 1) + passFraction) / passes; 0 before the first pass.
    double itemFraction(double passFraction) const;
    /// How much of the run is done (0..1): (items done + itemFraction) / itemCount.
    double runFraction(double passFraction) const;
    /// The time left for the run, in days, if runFraction of it is done by
    /// now at the pace since the run started; below 0 while it is unknown.
    double remainingDays(double runFraction) const;

  signals:
    /// An item or a pass started.
    void changed();

  private:
    int m_itemCount;
    int m_itemIndex = 0;
    QString m_itemName;
    int m_pass = 0;
    int m_passes = 0;
    Clock m_clock;
    double m_start;
    TRunProgress* m_previous;
};
