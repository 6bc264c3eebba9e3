// The progress bar on the terminal. The engine makes a progress dialog per
// operation (a folder of small files makes one per file); they all draw on
// one line of stderr, over and over, and the line ends when the item does.

#include "ProgressBar.h"

#include "Output.h"
#include "RunSession.h"

#include "support/KVBGeneral.h"
#include "support/KVBi18n.h"
#include "support/platform/Platform.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace cli
{
namespace
{
using Clock = std::chrono::steady_clock;

/// True once a stop request (Ctrl-C, SIGTERM, SIGHUP) arrived.
bool stopRequested()
{
    return ctrlCPressed();
}

// --- the one terminal line the bars share -------------------------------

/// True while a bar is on the terminal without its newline.
bool g_linePending = false;
/// When a bar was last drawn.
Clock::time_point g_lastDraw{};

int terminalColumns(platform::Console& console)
{
    if (const int columns = console.errorOutputColumns(); columns > 0) {
        return columns;
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        if (value > 0) {
            return value;
        }
    }
    return 80;
}

/// Characters a terminal shows for text (continuation bytes take no column).
int displayWidth(const std::string& text)
{
    int width = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) {
            ++width;
        }
    }
    return width;
}

/// The first `columns` characters of text, never cutting a UTF-8 sequence.
std::string headOf(const std::string& text, int columns)
{
    std::size_t end = 0;
    for (int seen = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0u) != 0x80u && seen++ == columns) {
            break;
        }
    }
    return text.substr(0, end);
}

/// The last `columns` characters of text.
std::string tailOf(const std::string& text, int columns)
{
    std::size_t begin = text.size();
    for (int seen = 0; begin > 0;) {
        --begin;
        if ((static_cast<unsigned char>(text[begin]) & 0xC0u) != 0x80u && ++seen == columns) {
            break;
        }
    }
    return columns <= 0 ? std::string() : text.substr(begin);
}

/// Shortens text to columns by cutting out its middle: the start names the
/// method and pass, the end names the file.
std::string fitMiddle(const std::string& text, int columns)
{
    if (displayWidth(text) <= columns) {
        return text;
    }
    if (columns <= 3) {
        return headOf(text, columns);
    }
    const int keep = columns - 3;
    return headOf(text, keep / 2) + "..." + tailOf(text, keep - keep / 2);
}

/// The title of a progress dialog as the bar shows it: printable, and without
/// the program's name that the window caption starts with (on its own
/// terminal that is noise).
std::string titleOnTerminal(const std::string& title)
{
    std::string text = printableText(title);
    const std::string programPrefix = "Tarvolin ";
    if (text.compare(0, programPrefix.size(), programPrefix) != 0) {
        return text;
    }
    text.erase(0, programPrefix.size());
    // "(Zeros pass 1/3) /path" reads better without the caption's brackets.
    if (!text.empty() && text.front() == '(') {
        int depth = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
            if (depth == 0) {
                return text.substr(1, i - 1) + " " + text.substr(i + 1);
            }
        }
    }
    return text;
}

/// The title of the bar on the line, kept so the end of an item can redraw it.
std::string g_lineTitle;
/// The terminal's width when the bar was last drawn.
int g_lineColumns = 80;

/// Draws "TITLE [####------]  42%, 3 minutes, 5 seconds left" over the current
/// line, fitted to the terminal's width.
void drawLine(int terminalWidth, const std::string& title, std::int64_t done, std::int64_t range,
              const std::string& estimate)
{
    g_lineTitle = title;
    g_lineColumns = terminalWidth;
    const std::string text = titleOnTerminal(title);
    const auto percent = static_cast<int>(done * 100 / range);
    char number[16];
    std::snprintf(number, sizeof number, " %3d%%", percent);
    std::string right = number;
    if (!estimate.empty()) {
        right += ", " + estimate + " left";
    }

    const int columns = terminalWidth - 1; // the last column would wrap on some terminals
    const int barWidth = columns >= 110 ? 30 : columns >= 60 ? 10 : 0;
    std::string bar;
    if (barWidth > 0) {
        const auto filled = static_cast<std::size_t>(barWidth * done / range);
        bar = " [" + std::string(filled, '#') + std::string(static_cast<std::size_t>(barWidth) - filled, '-') + "]";
    }
    const int titleColumns = columns - displayWidth(bar) - displayWidth(right);
    std::string line = fitMiddle(text, titleColumns > 0 ? titleColumns : 0) + bar + right;
    line = headOf(line, columns > 0 ? columns : 0);
    writeStderr("\r" + line + "\033[K");
    g_linePending = true;
}

/// The estimate of the progress dialog: whole days, hours, minutes and seconds
/// of the remaining time; the plural words stand for any number.
std::string timeRemainingText(double seconds)
{
    const auto totalMs = static_cast<long long>(std::llround(seconds * 1000.0));
    const long long total = totalMs / 1000;
    const auto days = static_cast<std::uint16_t>(total / 86400);
    const std::int64_t hours = (total % 86400) / 3600;
    const std::int64_t minutes = (total % 3600) / 60;
    const std::int64_t secs = total % 60;
    if (days > 0) {
        return SubstituteParams(Translate("%1 days, %2 hours"), {std::int64_t{days}, hours});
    }
    if (hours > 0) {
        return SubstituteParams(Translate("%1 hours, %2 minutes"), {hours, minutes});
    }
    if (minutes > 0) {
        return SubstituteParams(Translate("%1 minutes, %2 seconds"), {minutes, secs});
    }
    return SubstituteParams(Translate("%1 seconds"), {secs});
}

/// The progress dialog of the terminal: a bar on stderr, redrawn at most every
/// 100 ms, whose Cancel is Ctrl-C. With drawing off it only stores its values
/// (quiet runs, or stderr not a terminal) and still reports Ctrl-C.
class TerminalProgressDialog;
/// The dialog of the operation running now, told of each pass it starts.
TerminalProgressDialog* g_currentDialog = nullptr;

class TerminalProgressDialog : public seams::StoringProgressDialog
{
  public:
    TerminalProgressDialog(platform::Console& console, bool draw) : m_console(console), m_draw(draw)
    {
        g_currentDialog = this;
    }
    ~TerminalProgressDialog() override
    {
        if (g_currentDialog == this) {
            g_currentDialog = nullptr;
        }
    }
    TerminalProgressDialog(const TerminalProgressDialog&) = delete;
    TerminalProgressDialog& operator=(const TerminalProgressDialog&) = delete;

    /// Pass `pass` of `passes` starts: from now on the bar and the estimate
    /// cover the whole item, all passes, not just the pass in hand.
    void passStarted(std::int32_t pass, std::int32_t passes)
    {
        m_pass = pass;
        m_passes = passes;
    }
    // The bar stays on the line when the dialog goes: the next dialog of the
    // same item draws over it, RunSession::endItem finishes it.

    void setTitle(const std::string& title) override
    {
        if (title != Title()) {
            // A new title starts a new pass: estimate from here on.
            m_passStart = Clock::now();
        }
        StoringProgressDialog::setTitle(title);
        redraw();
    }
    void seti64Min(std::int64_t value) override
    {
        StoringProgressDialog::seti64Min(value);
        redraw();
    }
    void seti64Max(std::int64_t value) override
    {
        StoringProgressDialog::seti64Max(value);
        redraw();
    }
    void seti64Position(std::int64_t value) override
    {
        if (value < i64Position()) {
            m_passStart = Clock::now();
        }
        StoringProgressDialog::seti64Position(value);
        redraw();
        seams::processMessages();
    }
    bool Cancel() const override { return stopRequested() || StoringProgressDialog::Cancel(); }
    void showModeless() override
    {
        StoringProgressDialog::showModeless();
        m_passStart = Clock::now();
    }

  private:
    void redraw()
    {
        if (!m_draw || !shown() || i64Max() == 0 || i64Max() == i64Min() || Title().empty() || stopRequested()) {
            return;
        }
        const auto now = Clock::now();
        // One clock for all dialogs: a folder of small files makes a dialog
        // per file, and the terminal should not see a line per file.
        if (g_linePending && now - g_lastDraw < std::chrono::milliseconds(100)) {
            return;
        }
        g_lastDraw = now;

        const std::int64_t range = i64Max() - i64Min();
        std::int64_t done = i64Position() - i64Min();
        if (done < 0) {
            done = 0;
        } else if (done > range) {
            done = range;
        }
        // With the passes known, progress runs over all of them: pass p of n
        // counts (p - 1) whole passes plus what this pass has done.
        double whole = static_cast<double>(range);
        double finished = static_cast<double>(done);
        Clock::time_point since = m_passStart;
        if (m_passes > 1 && m_pass >= 1 && m_pass <= m_passes) {
            whole *= m_passes;
            finished += static_cast<double>(m_pass - 1) * static_cast<double>(range);
            since = m_itemStart;
        }
        std::string estimate;
        const double elapsed = std::chrono::duration<double>(now - since).count();
        if (finished > 0.0 && finished < whole && elapsed > 0.0) {
            estimate = timeRemainingText(elapsed / finished * (whole - finished));
        }
        drawLine(terminalColumns(m_console), Title(), static_cast<std::int64_t>(finished / whole * 1000.0), 1000,
                 estimate);
    }

    platform::Console& m_console;
    bool m_draw;
    Clock::time_point m_passStart = Clock::now();
    Clock::time_point m_itemStart = Clock::now();
    std::int32_t m_pass = 0;
    std::int32_t m_passes = 0;
};

} // namespace

void writeStderr(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::unique_ptr<seams::ProgressDialog> makeTerminalProgressDialog(platform::Console& console, bool draw)
{
    return std::make_unique<TerminalProgressDialog>(console, draw);
}

void passStarted(std::int32_t pass, std::int32_t passes)
{
    if (g_currentDialog) {
        g_currentDialog->passStarted(pass, passes);
    }
}

void endProgressLine(TShredResult result)
{
    // The engine updates the bar before each block, so the last drawing of a
    // finished item shows less than 100 %.
    if (g_linePending && result == srSuccess) {
        drawLine(g_lineColumns, g_lineTitle, 1, 1, {});
    }
    finishProgressLine();
}

void finishProgressLine()
{
    if (g_linePending) {
        g_linePending = false;
        writeStderr("\n");
    }
}

} // namespace cli
