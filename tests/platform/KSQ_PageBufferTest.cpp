// Whole pages from the system: sizes round up to pages, the memory is zero and page-aligned, ownership
// moves, and (Linux, where mincore can tell) untouched pages cost no resident memory.
#include "platform/KSQ_PageBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

TEST(PageBuffer, SizesRoundUpToWholeZeroFilledAlignedPages)
{
    const std::size_t page = TPageBuffer::PageBytes();
    ASSERT_GE(page, 4096u);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0.
    ASSERT_EQ(page & (page - 1), 0u) << "a page is a power of two";
    struct TCase
    {
        std::size_t Asked, Pages;
    };
    // With pages of 4096 bytes, 4095 and 4096 both give one page and 4097 gives two, 8192 bytes; a
    // whole multiple such as 40960 gains no extra page.
    for (const TCase& c : {TCase{1, 1}, TCase{page - 1, 1}, TCase{page, 1}, TCase{page + 1, 2}, TCase{10 * page, 10}})
    {
        SCOPED_TRACE(c.Asked);
        TPageBuffer buffer(c.Asked);
        ASSERT_NE(buffer.Data(), nullptr);
        EXPECT_EQ(buffer.Size(), c.Pages * page);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % page, 0u);
        const auto* bytes = static_cast<const unsigned char*>(buffer.Data());
        // Counting first gives one failure for the whole buffer instead of one for each byte that
        // is not zero.
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < buffer.Size(); ++i)
            nonZero += bytes[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        static_cast<unsigned char*>(buffer.Data())[buffer.Size() - 1] = 1;  // the last byte is ours
    }
    const TPageBuffer empty(0);
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.Size(), 0u);
}

TEST(PageBuffer, MovingHandsOverThePagesAndLeavesTheSourceEmpty)
{
    TPageBuffer a(1);
    static_cast<char*>(a.Data())[0] = 'a';
    // Kept as a raw pointer because a.Data() is null after the move; b must hold this same
    // address, which shows that nothing was copied.
    void* const pages = a.Data();
    TPageBuffer b(std::move(a));
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(b.Data(), pages);
    EXPECT_EQ(static_cast<char*>(b.Data())[0], 'a');

    // Three pages against b's one, so the size check after the assignment shows that the size
    // moves along with the pointer.
    TPageBuffer c(3 * TPageBuffer::PageBytes());
    c = std::move(b);  // c's own pages go back to the system
    EXPECT_EQ(c.Data(), pages);
    EXPECT_EQ(c.Size(), TPageBuffer::PageBytes());
    EXPECT_EQ(b.Data(), nullptr);
    // Assigning an empty buffer is the way to let go of the pages early.
    c = TPageBuffer();
    EXPECT_EQ(c.Data(), nullptr);
    EXPECT_EQ(c.Size(), 0u);
}

TEST(PageBuffer, OnlyTouchedPagesAreResident)
{
#if !defined(__linux__)
    GTEST_SKIP() << "residency is asked of mincore, on Linux";
#else
    constexpr std::size_t kPages = 16;
    TPageBuffer buffer(kPages * TPageBuffer::PageBytes());
    // mincore writes one byte per page, whose lowest bit says whether the page is in memory. It
    // needs a page-aligned start, which the buffer gives. The result lists the indexes of the
    // resident pages.
    const auto residentPages = [&] {
        std::vector<unsigned char> residency(kPages);
        EXPECT_EQ(mincore(buffer.Data(), buffer.Size(), residency.data()), 0);
        std::vector<std::size_t> resident;
        for (std::size_t i = 0; i < kPages; ++i)
            if (residency[i] & 1)
                resident.push_back(i);
        return resident;
    };
    EXPECT_EQ(residentPages(), std::vector<std::size_t>{});
    // With 4096-byte pages this is byte 20497, inside page 5, so only index 5 may appear.
    static_cast<char*>(buffer.Data())[5 * TPageBuffer::PageBytes() + 17] = 1;
    EXPECT_EQ(residentPages(), std::vector<std::size_t>{5});
#endif
}

}  // namespace
