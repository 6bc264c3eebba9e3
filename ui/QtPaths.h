#pragma once
// Paths as Qt text and back, alike on every system: a path's text is its
// bytes on POSIX, which Qt reads as UTF-8 as it does every file name there,
// and UTF-8 where the system's names are wide (Windows), never a code page
// (QFile::encodeName would give the ANSI code page there and lose names).

#include "engine/PathText.h"

#include <QByteArray>
#include <QString>

#include <filesystem>

/// The path's text (engine::pathText) as bytes, to keep in an item's data.
inline QByteArray pathBytes(const std::filesystem::path& path)
{
    return QByteArray::fromStdString(engine::pathText(path));
}

/// The path that pathBytes gave.
inline std::filesystem::path pathFromBytes(const QByteArray& bytes)
{
    return engine::pathFromText(bytes.toStdString());
}

/// The path for showing.
inline QString pathQString(const std::filesystem::path& path)
{
    return QString::fromUtf8(pathBytes(path));
}

/// A path Qt gave (a file dialog, the program's own folder).
inline std::filesystem::path pathFromQString(const QString& text)
{
    return pathFromBytes(text.toUtf8());
}
