// The certificate's layout: sections top to bottom, a second page when the
// items do not fit on the first, the fields to sign at the end.

#include "session/Certificate.h"

#include "engine/PathText.h"
#include "support/Utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace session
{
namespace
{

// Page geometry in the layout's units: the same margin on the right and bottom gives kRight and
// kBottom. kValueX is where field values start, next to their labels.
constexpr double kMargin = 56;
constexpr double kRight = CertificateLayout::kWidth - kMargin;
constexpr double kBottom = CertificateLayout::kHeight - kMargin;
constexpr double kValueX = 170;
// Caps the failure table shown when the item list is too long to print in full.
constexpr std::size_t kFailuresListed = 10;

/// text as its characters, each valid UTF-8; a stray byte becomes U+FFFD.
std::vector<std::string> characters(const std::string& text)
{
    std::vector<std::string> result;
    for (std::size_t at = 0; at < text.size();) {
        // A length of 0 marks a byte that is not valid UTF-8. That byte is replaced and skipped
        // one at a time, so the loop always moves forward.
        const std::size_t length = support::utf8CharAt(text, at).length;
        result.push_back(length == 0 ? std::string("\xEF\xBF\xBD") : text.substr(at, length));
        at += std::max<std::size_t>(length, 1);
    }
    return result;
}

/// text, valid UTF-8, shortened in the middle to at most limit characters.
std::string fitted(const std::string& text, std::size_t limit)
{
    const std::vector<std::string> chars = characters(text);
    std::string result;
    if (chars.size() <= limit) {
        for (const std::string& c : chars) {
            result += c;
        }
        return result;
    }
    // One character is kept for the separator, and the rest is split with the odd one going to the
    // tail. For example, a limit of 9 on a 20-character text keeps the first 4, the separator, and
    // the last 4.
    const std::size_t head = (limit - 1) / 2;
    const std::size_t tail = limit - 1 - head;
    for (std::size_t i = 0; i < head; ++i) {
        result += chars[i];
    }
    result += "\xE2\x80\xA6";
    for (std::size_t i = chars.size() - tail; i < chars.size(); ++i) {
        result += chars[i];
    }
    return result;
}

std::string timeText(RecordClock::time_point time)
{
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time);
    // Flooring to seconds and then to days splits the time point into a calendar date and the time
    // of day left over. Both are formatted as UTC with fixed-width fields.
    const auto day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss clock(seconds - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::string sizeText(const std::optional<std::uint64_t>& size)
{
    if (!size) {
        return "-";
    }
    // Sizes under 1024 are shown exactly, singular only for 1. Larger sizes are divided by 1024
    // until they drop below 1024 or reach PiB, so 1536 becomes "1.5 KiB".
    if (*size < 1024) {
        return std::to_string(*size) + (*size == 1 ? " byte" : " bytes");
    }
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(*size) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string outcomeText(const std::string& outcome)
{
    if (outcome == "completed") {
        return "completed: every item was sanitized as asked";
    }
    if (outcome == results::kDataMaySurvive) {
        return "data may survive: the run ended, but old data may survive on an item";
    }
    if (outcome == results::kCancelled) {
        return "cancelled: the run was stopped before it ended";
    }
    // Any outcome not matched above is worded as a failure, with the raw outcome text kept in
    // front.
    return outcome + ": at least one item was not sanitized";
}

std::string verificationText(const RunRecord& record)
{
    // Any verification value other than "all" or "last" is shown as off, and any result other than
    // "passed" is shown as FAILED.
    const std::string mode = record.verification == "all"    ? "every pass read back"
                             : record.verification == "last" ? "the last pass of each item read back"
                                                             : "off (nothing read back)";
    if (!record.verificationResult) {
        return mode;
    }
    return mode + ": " + (*record.verificationResult == "passed" ? "passed" : "FAILED");
}

bool succeeded(const RecordedItem& item)
{
    // Only these two results count as success. Every other result is printed in bold and can
    // appear in the failure list.
    return item.result == results::kDestroyed || item.result == results::kOverwritten;
}

/// Places steps top to bottom, starting a page where the next would not fit.
class PageWriter
{
  public:
    // A first page is opened at construction, so page() always has a page to write on.
    explicit PageWriter(CertificateLayout& layout) : m_layout(layout) { newPage(); }

    double y() const { return m_y; }
    /// Moves down by height, on a new page when less than room is left below.
    void next(double height, double room = 0)
    {
        // room reserves space for what must follow on the same page. When the step does not fit,
        // the writer moves to the top of a new page rather than adding height.
        if (m_y + height + room > kBottom) {
            newPage();
        } else {
            m_y += height;
        }
    }
    void text(double x, const std::string& text, double size, bool bold = false, double maxWidth = kRight - kValueX)
    {
        // The width is turned into a character count by assuming a glyph is 0.55 of the font size
        // wide. A label of size 10 in 108 units fits 19 characters, and never fewer than 4 are
        // allowed.
        const auto limit = static_cast<std::size_t>(std::max(4.0, maxWidth / (size * 0.55)));
        page().texts.push_back({x, m_y, size, bold, fitted(text, limit), maxWidth});
    }
    void rule(double x1, double x2, double width = 0.5) { page().rules.push_back({x1, m_y, x2, m_y, width}); }

  private:
    CertificatePage& page() { return m_layout.pages.back(); }
    void newPage()
    {
        m_layout.pages.emplace_back();
        // Writing starts 20 units below the top margin on each page.
        m_y = kMargin + 20;
    }
    CertificateLayout& m_layout;
    double m_y = 0;
};

void heading(PageWriter& out, const std::string& title)
{
    // The 40 units of room keep a heading from being the last line on a page with none of its
    // fields below it.
    out.next(26, 40);
    out.text(kMargin, title, 12, true, kRight - kMargin);
    out.next(4);
    out.rule(kMargin, kRight, 0.3);
}

void field(PageWriter& out, const std::string& label, const std::string& value)
{
    out.next(15);
    out.text(kMargin, label, 10, true, kValueX - kMargin - 6);
    // An empty value prints as "-", so the line is never blank.
    out.text(kValueX, value.empty() ? "-" : value, 10);
}

void titleAndOutcome(PageWriter& out, const RunRecord& record)
{
    out.text(kMargin, "Certificate of data sanitization", 20, true, kRight - kMargin);
    out.next(20);
    out.text(kMargin,
             "Made by " + record.tool + " " + record.toolVersion + " from the record of its \"" + record.command +
                 "\" run",
             10, false, kRight - kMargin);
    out.next(10);
    out.rule(kMargin, kRight, 1);
    out.next(22);
    out.text(kMargin, "Outcome", 12, true);
    out.text(kValueX, outcomeText(record.outcome), 12, true);
}

void runFacts(PageWriter& out, const RunRecord& record)
{
    heading(out, "When");
    field(out, "Started", timeText(record.started));
    field(out, "Ended", timeText(record.finished));
    heading(out, "Where");
    field(out, "Host", record.host);
    field(out, "System", record.system);
    field(out, "User", record.user);
    field(out, "Tool", record.tool + " " + record.toolVersion);
    heading(out, "How");
    field(out, "Method", ShredMethodTitle(record.method));
    field(out, "Passes", std::to_string(record.passes));
    field(out, "Verification", verificationText(record));
}

constexpr double kKindX = 330;
constexpr double kSizeX = 400;
constexpr double kResultX = 460;

void itemRow(PageWriter& out, const RecordedItem& item, bool withReason)
{
    // When a reason line will follow, its 11 units are reserved now, so the row and its reason
    // land on the same page.
    out.next(12, withReason && !item.message.empty() ? 11 : 0);
    out.text(kMargin, engine::pathText(item.path), 8.5, false, kKindX - kMargin - 6);
    out.text(kKindX, item.kind, 8.5, false, kSizeX - kKindX - 6);
    out.text(kSizeX, sizeText(item.size), 8.5, false, kResultX - kSizeX - 6);
    out.text(kResultX, item.result, 8.5, !succeeded(item), kRight - kResultX);
    if (withReason && !item.message.empty()) {
        out.next(11);
        out.text(kMargin + 12, item.message, 7.5, false, kRight - kMargin - 12);
    }
}

void itemTable(PageWriter& out, const std::vector<const RecordedItem*>& items, bool withReasons)
{
    // The header row asks for room for at least one row below it, so it does not end a page on its
    // own.
    out.next(16, 24);
    out.text(kMargin, "Path", 9, true, kKindX - kMargin);
    out.text(kKindX, "Kind", 9, true, kSizeX - kKindX);
    out.text(kSizeX, "Size", 9, true, kResultX - kSizeX);
    out.text(kResultX, "Result", 9, true, kRight - kResultX);
    for (const RecordedItem* item : items) {
        itemRow(out, *item, withReasons);
    }
}

void itemSummary(PageWriter& out, const RunRecord& record)
{
    // A std::map lists the result counts in sorted order of the result text. Failures keep record
    // order and stop at kFailuresListed.
    std::map<std::string, std::size_t> counts;
    std::vector<const RecordedItem*> failures;
    for (const RecordedItem& item : record.items) {
        ++counts[item.result];
        if (!succeeded(item) && failures.size() < kFailuresListed) {
            failures.push_back(&item);
        }
    }
    for (const auto& [result, count] : counts) {
        field(out, result, std::to_string(count) + (count == 1 ? " item" : " items"));
    }
    if (!failures.empty()) {
        out.next(20, 30);
        out.text(kMargin, "The first items that did not succeed", 10, true, kRight - kMargin);
        itemTable(out, failures, true);
    }
}

void itemsSection(PageWriter& out, const RunRecord& record)
{
    heading(out, "What (" + std::to_string(record.items.size()) + (record.items.size() == 1 ? " item)" : " items)"));
    // Above kCertificateItemsListed items, only the per-result counts and the first failures are
    // printed, instead of every row.
    if (record.items.size() > kCertificateItemsListed) {
        itemSummary(out, record);
        return;
    }
    std::vector<const RecordedItem*> items;
    for (const RecordedItem& item : record.items) {
        items.push_back(&item);
    }
    itemTable(out, items, true);
}

void signatureFields(PageWriter& out)
{
    // The 150 units of room keep the statement and all three signature lines on one page.
    out.next(34, 150);
    out.text(kMargin, "I confirm that the items above were treated as this certificate states.", 10, false,
             kRight - kMargin);
    for (const char* label : {"Name", "Signature", "Date"}) {
        out.next(38);
        out.text(kMargin, label, 10, true, kValueX - kMargin);
        out.rule(kMargin + 70, kRight, 0.6);
    }
}

void pageNumbers(CertificateLayout& layout)
{
    const std::size_t count = layout.pages.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = "Page " + std::to_string(i + 1) + " of " + std::to_string(count);
        // Page numbers are added only after every page exists, so the total is known. They sit 24
        // units below kBottom, inside the bottom margin.
        layout.pages[i].texts.push_back({kMargin, kBottom + 24, 8, false, text, kRight - kMargin});
    }
}

} // namespace

CertificateLayout certificateLayout(const RunRecord& record)
{
    CertificateLayout layout;
    PageWriter out(layout);
    // Sections are placed top to bottom in call order, each continuing from the y the one before
    // it left. pageNumbers must run last.
    titleAndOutcome(out, record);
    runFacts(out, record);
    itemsSection(out, record);
    signatureFields(out);
    pageNumbers(layout);
    return layout;
}

} // namespace session
