#include "ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TElidedLabel::setFullText(const QString& text)
{
    m_fullText = text;
    setToolTip(text);
    // A screen reader reads the whole text, not the shortened one.
    setAccessibleName(text);
    elide();
}

QSize TElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(QStringLiteral("M\u2026M")) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

QSize TElidedLabel::sizeHint() const
{
    return minimumSizeHint();
}

void TElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void TElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
    }
}

void TElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, contentsRect().width());
    if (shown != text()) {
        setText(shown);
    }
}
