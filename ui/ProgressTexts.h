#pragma once
// Every text the progress window shows while it follows a shred run, in one
// place. Each goes through the translation table like the form's own texts.

#include <QString>

namespace progresstexts
{

/// The window caption while a run is followed: short, so that no window
/// manager cuts it.
QString runWindowTitle();
/// "Item 3 of 17:", before the queued item's name.
QString itemOf(int index, int count);
/// "Pass 2 of 3", with the method in brackets when it is known.
QString passOf(int pass, int passes, const QString& method);
/// "Overwriting: <file>", the file the engine writes to (one of many when
/// the queued item is a folder).
QString overwriting(const QString& file);
/// "Whole run: 43 %", above the run's bar.
QString wholeRun(int percent);
/// The caption of the time estimate while a run is followed.
QString runTimeLeftCaption();

/// The engine's caption of an overwrite pass, "Tarvolin (<method> pass
/// 2/3) <path>", taken apart. ok is false for any other caption (another
/// operation's, or a translated one), which is then shown as it is.
struct EngineTitle
{
    bool ok = false;
    QString method;
    QString path;
};
EngineTitle splitEngineTitle(const QString& title);

} // namespace progresstexts
