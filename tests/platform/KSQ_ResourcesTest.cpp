// The registry finds resources by type and number or by type and name, in the binary's own table first
// and then in the platform's (which carries the font).
#include "platform/KSQ_Resources.h"

#include <gtest/gtest.h>

TEST(Resources, ByTypeAndNameOrNumberAcrossBothTables)
{
    const TResourceEntry* probe = FindResource("PNG", std::string("Probe"));
    ASSERT_NE(probe, nullptr);
    EXPECT_GT(probe->Size, 0u);
    const TResourceEntry* font = FindResource("FONT", std::string("DejaVuSans"));
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->Size, 100000u);
    EXPECT_NE(FindResource("FXP", 7), nullptr);
    EXPECT_EQ(FindResource("PNG", 7), nullptr);                       // the type must match too
    EXPECT_EQ(FindResource("FONT", std::string("Probe")), nullptr);
    EXPECT_EQ(FindResource("PNG", std::string("")), nullptr);         // numbered entries have no name
    EXPECT_EQ(EnumerateResourceIds("FXP"), std::vector<int>{7});
    EXPECT_TRUE(EnumerateResourceIds("FONT").empty());                // named only
}
