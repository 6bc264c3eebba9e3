#include "ProgressTexts.h"

#include "KVBForms.h"

#include <QRegularExpression>

namespace progresstexts
{

QString runWindowTitle()
{
    return translated("Shredding \u2013 Tarvolin");
}

QString itemOf(int index, int count)
{
    return translated("Item %1 of %2:").arg(index).arg(count);
}

QString passOf(int pass, int passes, const QString& method)
{
    const QString text = translated("Pass %1 of %2").arg(pass).arg(passes);
    return method.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, method);
}

QString overwriting(const QString& file)
{
    return translated("Overwriting: %1").arg(file);
}

QString wholeRun(int percent)
{
    return translated("Whole run: %1 %").arg(percent);
}

QString runTimeLeftCaption()
{
    return translated("Time left for the whole run:");
}

EngineTitle splitEngineTitle(const QString& title)
{
    // The engine writes "Tarvolin (%1 pass %2/%3) %4"; the method's name is
    // taken as short as it can be, so a path that holds " pass 1/2) " stays
    // whole.
    static const QRegularExpression pattern(QStringLiteral("^Tarvolin \\((.+?) pass \\d+/\\d+\\) (.+)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(title);
    if (!match.hasMatch()) {
        return {};
    }
    return {true, match.captured(1), match.captured(2)};
}

} // namespace progresstexts
