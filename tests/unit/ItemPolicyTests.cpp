// ItemPolicy: what a run may do with the item a user names. Folder entries
// are checked through the walks (TreeWalkTests); the named item has rules of
// its own, and their order is what keeps a link from being followed.

#include "engine/ItemPolicy.h"

#include <gtest/gtest.h>

#include <string>

using engine::NamedRule;

namespace
{

struct NamedRow
{
    const char* what;
    std::uint32_t attributes;
    bool regularFile;
    bool blockDevice; ///< as the item's own facts tell
    bool mountRoot;
    bool pathIsBlockDevice; ///< what the path leads to
    NamedRule rule;
    bool deviceAsked;
};

} // namespace

TEST(ItemPolicy, TheNamedItemIsRuledInOrderAndALinkIsNeverFollowed)
{
    using namespace platform;
    const NamedRow rows[] = {
        {"regular file", 0, true, false, false, false, NamedRule::Overwrite, true},
        {"folder", attrDirectory, false, false, false, false, NamedRule::Folder, true},
        {"mounted folder: destroyed as named", attrDirectory, false, false, true, false, NamedRule::Folder, true},
        {"file mounted over the name", 0, true, false, true, false, NamedRule::Refuse, false},
        {"link to a block device", attrLink, false, false, false, true, NamedRule::NameOnly, false},
        {"mounted link", attrLink, false, false, true, true, NamedRule::NameOnly, false},
        {"fifo or socket", attrDevice, false, false, false, false, NamedRule::NameOnly, false},
        {"block device node", 0, false, true, false, true, NamedRule::Refuse, false},
        {"path that leads to a block device", 0, true, false, false, true, NamedRule::Refuse, true},
        {"character device or other special file", 0, false, false, false, false, NamedRule::Refuse, true},
    };
    for (const NamedRow& row : rows) {
        SCOPED_TRACE(row.what);
        ItemInfo item;
        item.attributes = row.attributes;
        item.regularFile = row.regularFile;
        item.blockDevice = row.blockDevice;
        item.mountRoot = row.mountRoot;
        bool asked = false;
        std::string refusal;
        const NamedRule rule = engine::ruleForNamed(
            item,
            [&] {
                asked = true;
                return row.pathIsBlockDevice;
            },
            &refusal);
        EXPECT_EQ(rule, row.rule);
        EXPECT_EQ(asked, row.deviceAsked);
        EXPECT_EQ(refusal.empty(), rule != NamedRule::Refuse) << refusal;
    }
}
