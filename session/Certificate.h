#pragma once
// The certificate of a run: what a person signs to say the items of a run
// were sanitized, made from the run's record. The layout is decided here, as
// drawing steps on A4 pages in points, so that each front end only draws them
// (the command line through cairo, the desktop program through QPainter).

#include "session/RunRecord.h"

#include <string>
#include <vector>

namespace session
{

/// A line of text, its baseline's left end at (x, y) from the page's top
/// left corner, in points. A renderer that finds it wider than maxWidth
/// draws it smaller until it fits.
struct CertificateText
{
    double x = 0;
    double y = 0;
    double size = 10;
    bool bold = false;
    std::string text; ///< UTF-8, always valid
    double maxWidth = 0;
};

/// A straight line from (x1, y1) to (x2, y2), width points wide.
struct CertificateRule
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    double width = 0.5;
};

struct CertificatePage
{
    std::vector<CertificateText> texts;
    std::vector<CertificateRule> rules;
};

struct CertificateLayout
{
    static constexpr double kWidth = 595.28; ///< A4, in points
    static constexpr double kHeight = 841.89;
    std::vector<CertificatePage> pages;
};

/// Up to this many items are listed one by one; a longer run is summed up
/// by result, with the first items that did not succeed.
inline constexpr std::size_t kCertificateItemsListed = 25;

/// The certificate of record: one or two pages.
CertificateLayout certificateLayout(const RunRecord& record);

} // namespace session
