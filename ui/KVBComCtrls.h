#pragma once
// TMarqueeProgressBar: a progress bar that can run as a busy (indeterminate)
// bar.

#include <QProgressBar>

class TMarqueeProgressBar : public QProgressBar
{
    Q_OBJECT

  public:
    explicit TMarqueeProgressBar(QWidget* parent = nullptr);

    /// Whether the busy animation runs; starts false. Running switches the bar
    /// to Qt's busy mode, stopping gives it back its range and position.
    bool Marquee() const { return GetMarquee(); }
    void setMarquee(bool newValue) { SetMarquee(newValue); }
    bool GetMarquee() const;
    void SetMarquee(bool newValue);

    /// Milliseconds between animation steps; starts 200. Writing it changes
    /// nothing on screen: it is handed over the next time Marquee is written.
    /// The style draws the busy animation at its own pace.
    int MarqueeUpdate() const { return FMarqueeUpdateDelay; }
    void setMarqueeUpdate(int delay) { FMarqueeUpdateDelay = delay; }

  private:
    bool FMarquee = false;
    int FMarqueeUpdateDelay = 200;
    int m_savedMinimum = 0;
    int m_savedMaximum = 100;
    int m_savedValue = 0;
};
