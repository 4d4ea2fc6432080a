// The registry finds resources by type and number or by type and name, in the binary's own table first
// and then in the platform's (which carries the font); names compare without case, as windres's
// upper-cased Win32 resources do.
#include "platform/KSQ_Resources.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Resources, ByTypeAndNameOrNumberAcrossBothTables)
{
    const std::optional<TResourceEntry> probe = LookupResource("PNG", std::string("Probe"));
    ASSERT_TRUE(probe.has_value());
    EXPECT_GT(probe->Size, 0u);
    EXPECT_EQ(probe->Type, "PNG");
    EXPECT_EQ(probe->Name, "Probe");
    const std::optional<TResourceEntry> font = LookupResource("FONT", std::string("DejaVuSans"));
    ASSERT_TRUE(font.has_value());
    ASSERT_GT(font->Size, 10000u);
    EXPECT_EQ(std::memcmp(font->Data, "\0\1\0\0", 4), 0);  // a TrueType font
    const std::optional<TResourceEntry> upper = LookupResource("PNG", std::string("PROBE"));
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(upper->Data, probe->Data);
    EXPECT_EQ(upper->Name, "PROBE");  // the name as asked for
    ASSERT_TRUE(LookupResource("FXP", 7).has_value());
    EXPECT_EQ(LookupResource("FXP", 7)->Id, 7);
    EXPECT_FALSE(LookupResource("PNG", 7).has_value());                     // the type must match too
    EXPECT_FALSE(LookupResource("png", std::string("Probe")).has_value());  // types keep their case
    EXPECT_FALSE(LookupResource("FONT", std::string("Probe")).has_value());
    EXPECT_FALSE(LookupResource("PNG", std::string("")).has_value());  // numbered entries have no name
    EXPECT_EQ(EnumerateResourceIds("FXP"), std::vector<int>{7});
    EXPECT_TRUE(EnumerateResourceIds("FONT").empty());  // named only
}
