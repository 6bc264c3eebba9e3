// TKVBTruncatingLabel: what it paints at different widths.

#include "GuiTestEnvironment.h"

#include "ui/KVBStdCtrls.h"

#include <QFontMetrics>

#include <vector>

namespace
{

struct Label
{
    explicit Label(const QString& caption)
    {
        QFont font = label.font();
        font.setPixelSize(11);
        label.setFont(font);
        label.setCaption(caption);
    }
    int widthOf(const QString& s) const { return QFontMetrics(label.font()).horizontalAdvance(s); }
    QString at(int width)
    {
        label.resize(width, 13);
        return label.GetLabelText();
    }
    TKVBTruncatingLabel label;
};

TEST(KVBTruncatingLabel, CaptionThatFitsIsPaintedWhole)
{
    Label l(QStringLiteral("/home/user/report.odt"));
    const int full = l.widthOf(l.label.Caption());
    EXPECT_EQ(l.at(full), l.label.Caption());
    EXPECT_EQ(l.at(full + 50), l.label.Caption());
    Label empty{QString()};
    EXPECT_EQ(empty.at(0), QString());
}

TEST(KVBTruncatingLabel, CaptionIsCutAtTheEndWithThreeDots)
{
    const QString caption = QStringLiteral("/home/user/Pictures/holiday/IMG_0001.jpg");
    Label l(caption);
    const int full = l.widthOf(caption);
    for (int width :
         {full - 1, full / 2, full / 4, l.widthOf(QStringLiteral("/...")), l.widthOf(QStringLiteral("..."))}) {
        const QString painted = l.at(width);
        ASSERT_TRUE(painted.endsWith(QStringLiteral("..."))) << width;
        const QString kept = painted.chopped(3);
        EXPECT_TRUE(caption.startsWith(kept)) << width;
        EXPECT_LE(l.widthOf(painted), width) << width;
        // One character more would not have fitted: the cut is as short as it can be.
        if (kept.size() < caption.size()) {
            EXPECT_GT(l.widthOf(caption.left(kept.size() + 1) + QStringLiteral("...")), width) << width;
        }
        EXPECT_EQ(l.label.Caption(), caption) << width;
    }
}

TEST(KVBTruncatingLabel, NarrowerThanTheDotsShowsPartOfThemOrNothing)
{
    Label l(QStringLiteral("abcdef"));
    const int dots = l.widthOf(QStringLiteral("..."));
    const QString two = l.at(dots - 1);
    EXPECT_TRUE(two == QStringLiteral("..") || two == QStringLiteral(".")) << two.toStdString();
    EXPECT_EQ(l.at(0), QString());
}

TEST(KVBTruncatingLabel, NeverCutsASurrogatePairInHalf)
{
    const QString caption =
        QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600\U0001F600\U0001F600") + QStringLiteral("cd");
    Label l(caption);
    for (int width = 0; width < l.widthOf(caption); ++width) {
        const QString painted = l.at(width);
        if (!painted.isEmpty()) {
            EXPECT_FALSE(painted.back().isHighSurrogate()) << width;
            const QString kept = painted.endsWith(QStringLiteral("...")) ? painted.chopped(3) : painted;
            EXPECT_FALSE(!kept.isEmpty() && kept.back().isHighSurrogate()) << width;
        }
    }
}

} // namespace
