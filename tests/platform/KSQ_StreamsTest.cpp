// Byte streams: the read-only stream over borrowed bytes (presets, host chunks) and the owned, growing
// stream of a program's chunk; short reads, positions past the end and the zero-filled gap.
#include "platform/KSQ_Streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

TEST(ReadOnlyMemoryStream, ReadsAreCutAtTheEndAndPositionsClampToIt)
{
    const char bytes[] = {'a', 'b', 'c', 'd', 'e'};
    struct TCase
    {
        std::size_t Start, Count;
        std::string Expected;
        std::size_t PositionAfter;
    };
    for (const TCase& c :
         {TCase{0, 2, "ab", 2}, TCase{3, 9, "de", 5}, TCase{5, 1, "", 5}, TCase{99, 1, "", 5}, TCase{1, 0, "", 1}})
    {
        SCOPED_TRACE("start " + std::to_string(c.Start) + " count " + std::to_string(c.Count));
        TReadOnlyMemoryStream stream(bytes, sizeof(bytes));
        stream.SetPosition(c.Start);
        char got[16] = {};
        EXPECT_EQ(stream.Read(got, c.Count), c.Expected.size());
        EXPECT_EQ(std::string(got, c.Expected.size()), c.Expected);
        EXPECT_EQ(stream.Position(), c.PositionAfter);
    }
}

TEST(ReadOnlyMemoryStream, ReadBufferWantsEveryByte)
{
    const char bytes[] = {1, 2, 3};
    TReadOnlyMemoryStream stream(bytes, sizeof(bytes));
    char got[3] = {};
    stream.ReadBuffer(got, 2);
    EXPECT_EQ(got[1], 2);
    try
    {
        stream.ReadBuffer(got, 2);
        FAIL() << "a short read was accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_EQ(stream.Position(), 3u);  // what was there was consumed
}

TEST(MemoryStream, WritesGrowOverwriteAndZeroFillAGap)
{
    TMemoryStream stream;
    stream.Write("abcd", 4);
    stream.SetPosition(1);
    stream.Write("XY", 2);  // inside: overwrites, no growth
    EXPECT_EQ(stream.Size(), 4u);
    stream.SetPosition(6);
    stream.Write("Z", 1);  // past the end: the gap reads as zeros
    ASSERT_EQ(stream.Size(), 7u);
    EXPECT_EQ(std::string(stream.Memory(), stream.Size()), std::string("aXYd\0\0Z", 7));
    EXPECT_EQ(stream.Position(), 7u);
    stream.Write(nullptr, 0);  // nothing to write moves nothing
    EXPECT_EQ(stream.Size(), 7u);
}

TEST(MemoryStream, ReadsFromThePositionAndClearEmpties)
{
    TMemoryStream stream;
    stream.Write("hello", 5);
    stream.SetPosition(3);
    char got[8] = {};
    EXPECT_EQ(stream.Read(got, sizeof(got)), 2u);
    EXPECT_EQ(std::string(got, 2), "lo");
    stream.SetPosition(9);
    EXPECT_EQ(stream.Read(got, 1), 0u);  // past the end
    EXPECT_EQ(stream.Position(), 9u);
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0u);
    EXPECT_EQ(stream.Position(), 0u);
}

}  // namespace
