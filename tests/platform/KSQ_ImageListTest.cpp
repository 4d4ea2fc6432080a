/*
 * Cuts a strip bitmap into an image list, draws single images from it and asks for indexes outside
 * it. Images are as large as the last SetSize says, so each test sets the size before adding a
 * strip. Drawing with a bad index does nothing, while Image and Delete throw std::out_of_range
 * with the index in the text.
 */
#include "platform/KSQ_ImageList.h"

#include "support/KSQ_FormTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>

TEST_F(FormsTest, ImageListSlicesStripsAndDrawsByIndex)
{
    TOwned<TCustomImageList> list(new TCustomImageList(nullptr));
    int changes = 0;
    auto onChange = [&](TObject*) { ++changes; };
    list->OnChange = TObjectNotifyEvent::FromCallable(&onChange);
    list->SetSize(2, 2);
    TBitmap strip(6, 2);
    for (int i = 0; i < 3; ++i)
    {
        // Each image gets its own red, 10, 20 and 30, so a drawn pixel tells which index it came
        // from.
        strip.Canvas().Brush().Color = RGBColor(std::uint8_t(10 * (i + 1)), 0, 0);
        strip.Canvas().FillRect(Bounds(2 * i, 0, 2, 2));
    }
    EXPECT_EQ(list->Add(strip), 0);
    EXPECT_EQ(list->Count(), 3);
    // SetSize gave one notification and Add the other: a strip of three images counts as one
    // change.
    EXPECT_EQ(changes, 2);
    TBitmap target(4, 4);
    // Image 2 at (1, 1) covers x and y from 1 to 2, so (3, 3) stays black.
    list->Draw(target.Canvas(), 1, 1, 2);
    EXPECT_EQ(target.Pixel(1, 1), RGBColor(30, 0, 0));
    EXPECT_EQ(target.Pixel(2, 2), RGBColor(30, 0, 0));
    EXPECT_EQ(target.Pixel(3, 3), clBlack);
    list->Draw(target.Canvas(), 0, 0, 3);  // outside the list: nothing
    EXPECT_EQ(target.Pixel(0, 0), clBlack);
    EXPECT_THROW(list->Image(-1), std::out_of_range);
    list->SetSize(3, 3);  // a new size empties the list
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(FormsTest, ImageListIndexErrorsNameTheIndex)
{
    TOwned<TCustomImageList> list(new TCustomImageList(nullptr));
    list->SetSize(2, 2);
    list->Add(TBitmap(4, 2));  // two images
    struct TCase
    {
        const char* Name;
        std::function<void()> Call;
        const char* Text;
    };
    const TCase cases[] = {
        {"ImageNegative", [&] { list->Image(-1); }, "Index out of bounds (-1)"},
        {"ImagePastEnd", [&] { list->Image(2); }, "Index out of bounds (2)"},
        {"DeletePastEnd", [&] { list->Delete(2); }, "Index out of bounds (2)"},
        {"DeleteNegative", [&] { list->Delete(-7); }, "Index out of bounds (-7)"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        try
        {
            c.Call();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ(e.what(), c.Text);
        }
    }
    EXPECT_EQ(list->Count(), 2);  // a refused delete removes nothing
}
