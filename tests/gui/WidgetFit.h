#pragma once
// What a person would see cut off or piled up in a window: a widget that
// sticks out of its parent, two visible siblings on top of each other, or a
// widget smaller than its content needs (a button's caption, a label's text,
// a list box's longest entry). The window must be shown (or its layout
// activated) first.

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

namespace testsupport
{

inline QString widgetName(const QWidget& widget)
{
    QString name = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty()) {
        name += QLatin1Char(' ') + widget.objectName();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); button && !button->text().isEmpty()) {
        name += QStringLiteral(" \"%1\"").arg(button->text());
    } else if (const auto* label = qobject_cast<const QLabel*>(&widget); label && !label->text().isEmpty()) {
        name += QStringLiteral(" \"%1\"").arg(label->text().left(40));
    }
    return name;
}

/// Qt's own parts of a compound widget (scroll bars, viewports, a tab
/// widget's stack) are placed by Qt and may overlap by design.
inline bool isQtInternal(const QWidget& widget)
{
    return widget.objectName().startsWith(QLatin1String("qt_"));
}

/// How much smaller than its content the widget is; empty when it fits.
inline QString tooSmallFor(const QWidget& widget)
{
    QSize needed;
    if (qobject_cast<const QAbstractButton*>(&widget) != nullptr) {
        needed = widget.minimumSizeHint();
    } else if (const auto* label = qobject_cast<const QLabel*>(&widget); label && !label->wordWrap()) {
        needed = label->minimumSizeHint();
    } else if (qobject_cast<const QComboBox*>(&widget) != nullptr) {
        needed = widget.sizeHint(); // wide enough for its longest entry
    } else {
        return {};
    }
    if (widget.width() >= needed.width() && widget.height() >= needed.height()) {
        return {};
    }
    return QStringLiteral("%1 is %2x%3, needs %4x%5")
        .arg(widgetName(widget))
        .arg(widget.width())
        .arg(widget.height())
        .arg(needed.width())
        .arg(needed.height());
}

inline void collectLayoutFaults(const QWidget& parent, QStringList& faults)
{
    QList<const QWidget*> shown;
    for (const QObject* object : parent.children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (child == nullptr || child->isWindow() || !child->isVisible()) {
            continue;
        }
        if (!isQtInternal(*child)) {
            if (!parent.rect().contains(child->geometry())) {
                faults << QStringLiteral("%1 sticks out of %2").arg(widgetName(*child), widgetName(parent));
            }
            for (const QWidget* sibling : shown) {
                if (!isQtInternal(*sibling) && sibling->geometry().intersects(child->geometry())) {
                    faults << QStringLiteral("%1 overlaps %2").arg(widgetName(*child), widgetName(*sibling));
                }
            }
            if (const QString small = tooSmallFor(*child); !small.isEmpty()) {
                faults << small;
            }
        }
        shown << child;
        collectLayoutFaults(*child, faults);
    }
}

/// Every fault of window's visible widgets, one line each; empty when
/// everything fits.
inline QStringList layoutFaults(const QWidget& window)
{
    QStringList faults;
    collectLayoutFaults(window, faults);
    return faults;
}

/// The faults as text, one a line, for a test's message: EXPECT_EQ(
/// layoutFaultText(window), "") shows them readably.
inline std::string layoutFaultText(const QWidget& window)
{
    return layoutFaults(window).join(QLatin1Char('\n')).toStdString();
}

} // namespace testsupport
