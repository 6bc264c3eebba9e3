// TMarqueeProgressBar: the busy mode and the delay it keeps.

#include "GuiTestEnvironment.h"

#include "ui/KVBComCtrls.h"

namespace
{

TEST(TMarqueeProgressBar, RunningIsQtsBusyModeAndStoppingGivesTheRangeBack)
{
    TMarqueeProgressBar bar;
    EXPECT_FALSE(bar.Marquee());
    EXPECT_EQ(bar.MarqueeUpdate(), 200);
    bar.setRange(0, 100);
    bar.setValue(40);

    bar.setMarqueeUpdate(75);
    bar.setMarquee(true);
    bar.setMarquee(true);
    EXPECT_TRUE(bar.Marquee());
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 0);
    EXPECT_EQ(bar.MarqueeUpdate(), 75);

    bar.setMarquee(false);
    EXPECT_FALSE(bar.Marquee());
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_EQ(bar.value(), 40);
}

} // namespace
