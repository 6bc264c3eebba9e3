#include "portableini.h"

#include "support/KVBi18n.h"
#include "support/platform/Platform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace
{

// The file is handled as bytes, line by line: lines the program does not
// touch (other sections, comments, text in another encoding, garbage) are
// written back as they were. Only values are decoded, as UTF-8.
using Lines = std::vector<QByteArray>;

/// The longest value read, as a Windows private-profile buffer of 2,048
/// characters would hold it with its terminating zero.
constexpr qsizetype MaxValueLength = 2047;

std::filesystem::path toPath(const QString& name)
{
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
        return std::filesystem::path(QFile::encodeName(name).toStdString());
    } else {
        return std::filesystem::path(name.toStdWString());
    }
}

QString toQString(const std::filesystem::path& path)
{
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
        return QFile::decodeName(QByteArray::fromStdString(path.string()));
    } else {
        return QString::fromStdWString(path.wstring());
    }
}

Lines readLines(const std::filesystem::path& file)
{
    Lines lines;
    // Only a plain file is read: a pipe or a device put in its place would
    // block or never end.
    QFile f(toQString(file));
    if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly)) {
        return lines;
    }
    const QByteArray data = f.readAll();
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        lines.push_back(line);
    }
    // The line end of the last line leaves an empty piece behind it.
    if (!lines.empty() && lines.back().isEmpty()) {
        lines.pop_back();
    }
    return lines;
}

bool sameName(const QByteArray& a, const QString& b)
{
    return QString::fromUtf8(a).compare(b, Qt::CaseInsensitive) == 0;
}

/// The name of a section header line ("[name]"), or nothing.
std::optional<QByteArray> sectionName(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    if (!t.startsWith('[')) {
        return std::nullopt;
    }
    const qsizetype close = t.indexOf(']');
    if (close < 0) {
        return std::nullopt; // not a header: a line that belongs to no key
    }
    return t.mid(1, close - 1).trimmed();
}

/// The key of a "key=value" line, or nothing for a line without '='.
std::optional<QByteArray> keyOf(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) {
        return std::nullopt;
    }
    return line.left(eq).trimmed();
}

struct Range
{
    std::size_t header; ///< index of the "[section]" line
    std::size_t end;    ///< one past its last line
};

std::optional<Range> findSection(const Lines& lines, const QString& section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i]);
        if (name && sameName(*name, section)) {
            std::size_t end = i + 1;
            while (end < lines.size() && !sectionName(lines[end])) {
                ++end;
            }
            return Range{i, end};
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const Lines& lines, const Range& range, const QString& key)
{
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto name = keyOf(lines[i]);
        if (name && sameName(*name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<QString> readValue(const Lines& lines, const QString& section, const QString& key)
{
    const auto range = findSection(lines, section);
    if (!range) {
        return std::nullopt;
    }
    const auto at = findKey(lines, *range, key);
    if (!at) {
        return std::nullopt;
    }
    const QByteArray& line = lines[*at];
    QByteArray raw = line.mid(line.indexOf('=') + 1);
    // A zero byte ends the value, as it ends a C string.
    if (const qsizetype nul = raw.indexOf('\0'); nul >= 0) {
        raw.truncate(nul);
    }
    QString value = QString::fromUtf8(raw.trimmed());
    if (value.size() > MaxValueLength) {
        value.truncate(MaxValueLength);
        if (value.back().isHighSurrogate()) {
            value.chop(1);
        }
    }
    return value;
}

/// Decimal, or hexadecimal after "0x", "0X" or "$", with an optional sign;
/// anything else (or a number out of range) is not an integer.
std::optional<int> parseInteger(const QString& text)
{
    QStringView t = QStringView(text).trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    unsigned base = 10;
    if (t.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    } else if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    }
    if (t.isEmpty()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (const QChar c : t) {
        const int digit = (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : -1;
        const int hexDigit = (c >= u'a' && c <= u'f')   ? c.unicode() - u'a' + 10
                             : (c >= u'A' && c <= u'F') ? c.unicode() - u'A' + 10
                                                        : digit;
        const int value = base == 16 ? hexDigit : digit;
        if (value < 0) {
            return std::nullopt;
        }
        magnitude = magnitude * base + static_cast<unsigned>(value);
        if (magnitude > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    if (base == 10 && magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull)) {
        return std::nullopt;
    }
    // A hexadecimal value names the 32 bits themselves: $FFFFFFFF is -1.
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative) {
        bits = 0u - bits;
    }
    return static_cast<std::int32_t>(bits);
}

int readInteger(const Lines& lines, const QString& section, const QString& key, int fallback)
{
    const auto value = readValue(lines, section, key);
    if (!value) {
        return fallback;
    }
    return parseInteger(*value).value_or(fallback);
}

[[noreturn]] void throwWriteError(const std::filesystem::path& file)
{
    std::string text = Translate("Unable to write to %s");
    if (const auto at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, file.string());
    }
    throw TIniWriteError(text);
}

/// Sets one key and writes the whole file again: through a temporary file
/// renamed over the old one, so a crash leaves the old file or the new one,
/// never half of either.
void writeValue(const std::filesystem::path& file, const QString& section, const QString& key, QString value)
{
    // A line break would end the line early and turn the rest into a key.
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();

    Lines lines = readLines(file);
    if (const auto range = findSection(lines, section)) {
        if (const auto at = findKey(lines, *range, key)) {
            lines[*at] = entry;
        } else {
            // After the section's last line with text, so a blank line that
            // parts it from the next section stays where it is.
            std::size_t after = range->end;
            while (after > range->header + 1 && lines[after - 1].trimmed().isEmpty()) {
                --after;
            }
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), entry);
        }
    } else {
        lines.push_back('[' + section.toUtf8() + ']');
        lines.push_back(entry);
    }

    QByteArray data;
    for (const QByteArray& line : lines) {
        data += line;
        data += "\r\n";
    }

    const QString name = toQString(file);
    const QFileInfo info(name);
    // The rename would replace a file the user made read-only; keep it.
    if (info.exists() && !info.isWritable()) {
        throwWriteError(file);
    }
    if (!QDir().mkpath(info.absolutePath())) {
        throwWriteError(file);
    }
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        throwWriteError(file);
    }
}

/// The class name the exclusion list is written in: a Qt class as the
/// matching class of the Windows class library, any other class as it is.
QString delphiClassName(const QObject* object)
{
    const QString qtName = QString::fromLatin1(object->metaObject()->className());
    static const std::pair<const char*, const char*> known[] = {
        {"QLabel", "TLabel"},
        {"QPushButton", "TButton"},
        {"QLineEdit", "TEdit"},
        {"QCheckBox", "TCheckBox"},
        {"QRadioButton", "TRadioButton"},
        {"QComboBox", "TComboBox"},
        {"QGroupBox", "TGroupBox"},
        {"QTabWidget", "TPageControl"},
        {"QStatusBar", "TStatusBar"},
        {"QProgressBar", "TProgressBar"},
    };
    for (const auto& [qt, delphi] : known) {
        if (qtName == QLatin1String(qt)) {
            return QString::fromLatin1(delphi);
        }
    }
    if (qtName.startsWith(QLatin1Char('Q'))) {
        return QLatin1Char('T') + qtName.mid(1);
    }
    return qtName;
}

bool isStoredKind(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QLabel*>(widget) != nullptr ||
           qobject_cast<const QCheckBox*>(widget) != nullptr || qobject_cast<const QRadioButton*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr;
}

/// The form's widgets in the order they were created: children in order,
/// each followed by its own children. (Qt keeps children in creation order
/// until raise() or lower() moves one.) The parts a stored widget is built of
/// (the edit inside a combo box, its popup) are not the form's widgets, and
/// widgets Qt names itself ("qt_...") are passed through but never stored.
void collectWidgets(const QObject* parent, std::vector<QWidget*>& found)
{
    QObjectList children = parent->children();
    if (const auto* stack = qobject_cast<const QStackedWidget*>(parent)) {
        // Showing a page raises it to the end of the children; the pages'
        // own order is the order they were added in (a tab control's tabs).
        children.clear();
        for (int i = 0; i < stack->count(); ++i) {
            children.append(stack->widget(i));
        }
    }
    for (QObject* child : children) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr) {
            continue;
        }
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) {
            found.push_back(widget);
        }
        if (!isStoredKind(widget)) {
            collectWidgets(widget, found);
        }
    }
}

bool isPassword(const QLineEdit* edit)
{
    // Every mode but Normal hides the text; it never goes to the file.
    return edit->echoMode() != QLineEdit::Normal;
}

void setRadioChecked(QRadioButton* radio, bool checked)
{
    if (!checked && radio->isChecked() && radio->autoExclusive()) {
        // Qt refuses to uncheck the checked button of an exclusive group.
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
        return;
    }
    radio->setChecked(checked);
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

/// Writes the value of widget under key; a password is written empty, a
/// widget of a kind not stored writes nothing. Throws TIniWriteError.
void saveWidget(QWidget& widget, const std::filesystem::path& file, const QString& section, const QString& key)
{
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        writeValue(file, section, key, isPassword(edit) ? QString() : edit->text());
    } else if (auto* label = qobject_cast<QLabel*>(&widget)) {
        writeValue(file, section, key, label->text());
    } else if (auto* check = qobject_cast<QCheckBox*>(&widget)) {
        writeValue(file, section, key, flag(check->isChecked()));
    } else if (auto* radio = qobject_cast<QRadioButton*>(&widget)) {
        writeValue(file, section, key, flag(radio->isChecked()));
    } else if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        writeValue(file, section, key, QString::number(combo->currentIndex()));
    }
}

void loadComboIndex(QComboBox& combo, const Lines& lines, const QString& section, const QString& key)
{
    int index = readInteger(lines, section, key, combo.currentIndex());
    if (index < 0 || index >= combo.count()) {
        index = -1;
    }
    // Only a change is applied: an editable list with nothing selected
    // keeps the text it shows.
    if (index != combo.currentIndex()) {
        combo.setCurrentIndex(index);
    }
}

/// Sets widget from the value of key in lines; a key the file lacks leaves
/// it as it is, and a password field is always emptied.
void loadWidget(QWidget& widget, const Lines& lines, const QString& section, const QString& key)
{
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        if (isPassword(edit)) {
            edit->clear();
        } else {
            edit->setText(readValue(lines, section, key).value_or(edit->text()));
        }
    } else if (auto* label = qobject_cast<QLabel*>(&widget)) {
        label->setText(readValue(lines, section, key).value_or(label->text()));
    } else if (auto* check = qobject_cast<QCheckBox*>(&widget)) {
        check->setChecked(readInteger(lines, section, key, check->isChecked() ? 1 : 0) != 0);
    } else if (auto* radio = qobject_cast<QRadioButton*>(&widget)) {
        setRadioChecked(radio, readInteger(lines, section, key, radio->isChecked() ? 1 : 0) != 0);
    } else if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        loadComboIndex(*combo, lines, section, key);
    }
}

} // namespace

TxIniFile::TxIniFile() : TxIniFile(SettingsFileName()) {}

TxIniFile::TxIniFile(std::filesystem::path file) : filename(std::move(file)) {}

TxIniFile::~TxIniFile() = default;

void TxIniFile::setform(QWidget* pForm)
{
    m_form = pForm;
}

void TxIniFile::AccessProp(TGetSet Command)
{
    if (m_form == nullptr) {
        return;
    }
    const QString section = m_form->objectName();
    if (section.isEmpty()) {
        return;
    }
    std::vector<QWidget*> widgets;
    collectWidgets(m_form, widgets);

    // Loading reads the file once; saving writes every key as it goes.
    const Lines lines = Command == getP ? readLines(filename) : Lines{};
    const QString excluded = QString::fromStdString(ExcObj);

    for (QWidget* widget : widgets) {
        if (excluded.contains(delphiClassName(widget))) {
            continue;
        }
        const QString key = widget->objectName();
        // Loading sets the values without running the widgets' change
        // handlers.
        const QSignalBlocker blocker(widget);
        if (Command == setP) {
            saveWidget(*widget, filename, section, key);
        } else {
            loadWidget(*widget, lines, section, key);
        }
    }
}

std::filesystem::path TxIniFile::SettingsFileName()
{
    const std::filesystem::path programFolder = QCoreApplication::instance() != nullptr
                                                    ? toPath(QCoreApplication::applicationDirPath())
                                                    : std::filesystem::path();
    return SettingsFileName(platform::current(), programFolder);
}

namespace
{
/// True when a file can be made in folder: tried with a file of our own,
/// removed at once.
bool canWriteIn(platform::Platform& os, const std::filesystem::path& folder)
{
    const std::filesystem::path probe =
        folder / (".tarvolin-write-test-" + std::to_string(QCoreApplication::applicationPid()));
    if (os.createNewFile(probe) != 0) {
        return false;
    }
    os.deleteFile(probe);
    return true;
}
} // namespace

std::filesystem::path TxIniFile::SettingsFileName(platform::Platform& os, const std::filesystem::path& programFolder)
{
    if (!programFolder.empty()) {
        const std::filesystem::path beside = programFolder / "settings.ini";
        const QFileInfo portable(toQString(beside));
        if (portable.isFile() && portable.isWritable()) {
            return beside;
        }
        if (os.settingsBesideWritableProgram() && !os.isInstalledProgramFolder(programFolder) && !portable.exists() &&
            canWriteIn(os, programFolder)) {
            return beside;
        }
    }
    const platform::SysResult<std::filesystem::path> config = os.userConfigFolder();
    if (config.ok()) {
        return config.value / "Tarvolin" / "settings.ini";
    }
    // No config folder the system names: the home folder's, as on Linux.
    return toPath(QDir::homePath() + QStringLiteral("/.config/Tarvolin/settings.ini"));
}
