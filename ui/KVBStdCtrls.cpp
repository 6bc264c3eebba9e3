#include "KVBStdCtrls.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace
{
// Drops the last character; a surrogate pair counts as one character, so a
// cut never leaves half of one behind.
void dropLastCharacter(QString& s)
{
    if (s.isEmpty()) {
        return;
    }
    const qsizetype cut = (s.size() >= 2 && s.back().isLowSurrogate() && s.at(s.size() - 2).isHighSurrogate()) ? 2 : 1;
    s.chop(cut);
}
} // namespace

TKVBLabel::TKVBLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

TKVBTruncatingLabel::TKVBTruncatingLabel(QWidget* parent) : TKVBLabel(parent) {}

QString TKVBTruncatingLabel::GetLabelText() const
{
    const QString caption = Caption();
    const QFontMetrics metrics(font());
    const int available = contentsRect().width() - 2 * margin();
    if (caption.isEmpty() || metrics.horizontalAdvance(caption) <= available) {
        return caption;
    }
    const QString dots = QStringLiteral("...");
    QString s = caption;
    QString candidate = s + dots;
    while (metrics.horizontalAdvance(candidate) > available && !candidate.isEmpty()) {
        if (!s.isEmpty()) {
            dropLastCharacter(s);
            candidate = s + dots;
        } else {
            dropLastCharacter(candidate);
        }
    }
    return candidate;
}

QSize TKVBTruncatingLabel::minimumSizeHint() const
{
    QSize hint = TKVBLabel::minimumSizeHint();
    hint.setWidth(0);
    return hint;
}

void TKVBTruncatingLabel::paintEvent(QPaintEvent* /*event*/)
{
    // QLabel would paint (and elide on its own terms) the whole caption; we
    // paint our cut text in its place, with the same alignment and colours.
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), GetLabelText(), foregroundRole());
}
