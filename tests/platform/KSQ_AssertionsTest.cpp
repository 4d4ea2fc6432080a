// The assertion report every layer but dsp shares: the unit without folder and extension, and the line
// the check is written on.
#include "platform/KSQ_Assertions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Assertions, UnitIsTheFileNameWithoutFolderAndExtension)
{
    struct TCase
    {
        const char* Path;
        const char* Unit;
    };
    for (const TCase c : {TCase{"/work/src/params/KSQ_VSTModuleWithPrograms.cpp", "KSQ_VSTModuleWithPrograms"},
                          TCase{"src\\plugin\\VeltrasonicCompressorDM.cpp", "VeltrasonicCompressorDM"},
                          TCase{"KSQ_VSTPrograms.h", "KSQ_VSTPrograms"},
                          TCase{"dir.v2/KSQ_Unit.inc.h", "KSQ_Unit"},  // a dotted folder keeps the unit whole
                          TCase{"NoExtension", "NoExtension"}, TCase{"", ""}})
    {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(KSQ_UnitName(c.Path), c.Unit);
    }
}

TEST(Assertions, FailedCheckReportsThisUnitAndItsLine)
{
    int line = 0;
    try
    {
        // The check must stand on the line whose number is taken.
        // clang-format off
        line = __LINE__; KSQ_ASSERT(1 + 1 == 3);
        // clang-format on
        FAIL() << "the check passed";
    }
    catch (const EAssertionFailed& e)
    {
        EXPECT_EQ(e.Unit(), "KSQ_AssertionsTest");
        EXPECT_EQ(e.Line(), line);
        EXPECT_EQ(std::string(e.what()),
                  "Assertion fehlgeschlagen (KSQ_AssertionsTest, line " + std::to_string(line) + ")");
    }
}

TEST(Assertions, PassingCheckEvaluatesItsConditionOnce)
{
    int evaluations = 0;
    KSQ_ASSERT(++evaluations == 1);
    EXPECT_EQ(evaluations, 1);
}

}  // namespace
