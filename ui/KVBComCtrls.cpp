#include "KVBComCtrls.h"

TMarqueeProgressBar::TMarqueeProgressBar(QWidget* parent) : QProgressBar(parent)
{
    // A marquee bar carries no percentage.
    setTextVisible(false);
    setValue(0);
}

bool TMarqueeProgressBar::GetMarquee() const
{
    return FMarquee;
}

void TMarqueeProgressBar::SetMarquee(bool newValue)
{
    if (newValue && !FMarquee) {
        m_savedMinimum = minimum();
        m_savedMaximum = maximum();
        m_savedValue = value();
        // Qt's form of a running marquee: a range of 0..0 makes the style
        // animate the bar by itself.
        setRange(0, 0);
    } else if (!newValue && FMarquee) {
        setRange(m_savedMinimum, m_savedMaximum);
        setValue(m_savedValue);
    }
    FMarquee = newValue;
}
