// The layout's units are points on an A4 page: the writer works at 72 dots
// per inch, so that one unit of the painter is one point.

#include "CertificatePdfQt.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>

namespace
{

/// Draws text at its place, smaller where it would be wider than allowed.
void drawText(QPainter& painter, const session::CertificateText& text)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(text.size);
    font.setBold(text.bold);
    // No ligatures: a path copied from the PDF must be the path ("fi", not
    // one glyph for both).
    font.setStyleStrategy(QFont::PreferNoShaping);
    const QString words = QString::fromUtf8(text.text.data(), static_cast<qsizetype>(text.text.size()));
    const double width = QFontMetricsF(font, painter.device()).horizontalAdvance(words);
    if (text.maxWidth > 0 && width > text.maxWidth) {
        font.setPointSizeF(text.size * text.maxWidth / width);
    }
    painter.setFont(font);
    painter.drawText(QPointF(text.x, text.y), words);
}

void drawPage(QPainter& painter, const session::CertificatePage& page)
{
    for (const session::CertificateRule& rule : page.rules) {
        painter.setPen(QPen(Qt::black, rule.width));
        painter.drawLine(QPointF(rule.x1, rule.y1), QPointF(rule.x2, rule.y2));
    }
    painter.setPen(Qt::black);
    for (const session::CertificateText& text : page.texts) {
        drawText(painter, text);
    }
}

} // namespace

QByteArray certificatePdf(const session::CertificateLayout& layout)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setTitle(QStringLiteral("Certificate of data sanitization"));
        writer.setCreator(QStringLiteral("Tarvolin"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        for (std::size_t i = 0; i < layout.pages.size(); ++i) {
            if (i > 0) {
                writer.newPage();
            }
            drawPage(painter, layout.pages[i]);
        }
    }
    return bytes;
}
