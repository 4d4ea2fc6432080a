/*
 * Tests the links between stitched controls (dials and switches) and the image lists that supply
 * their frames. A control is given a list first and an item index second; it then takes frame
 * size, frame count and stitch direction from the item, and the item records the control among its
 * linked controls. Later changes to the item must reach the control, and deleting the control, the
 * item or the whole list must clear the link on the surviving side. The last test does the same
 * with a framework image list.
 */
#include "gui/KSQ_GuiDial.h"
#include "gui/KSQ_GuiDialImageList.h"
#include "gui/KSQ_GuiSwitch.h"
#include "platform/KSQ_ImageList.h"

#include "support/KSQ_GuiDialTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
// Adds an image list to the dial fixture. The base SetUp runs first, because the list is
// constructed with Form.
class TGuiDialImageListTest : public TGuiDialTest
{
protected:
    void SetUp() override
    {
        TGuiDialTest::SetUp();
        List = new TGuiDialImageList(Form);
    }
    // Sets count and direction before the bitmap, so the item already knows how to divide the
    // strip when it arrives. The item stays in List, so a second call in the same test gets the
    // next index.
    TGuiDialImageCollectionItem& AddItem(int frames, int frameWidth, int frameHeight, TGuiStitchKind kind)
    {
        TGuiDialImageCollectionItem& item = List->DialImages().Add();
        item.SetGlyphCount(frames);
        item.SetStitchKind(kind);
        TBitmap strip;
        MakeStrip(strip, frames, frameWidth, frameHeight, kind);
        item.SetDialBitmap(strip);
        return item;
    }
    TGuiDialImageList* List = nullptr;
};

TEST_F(TGuiDialImageListTest, LinkingSizesTheControlToOneFrame)
{
    struct TCase
    {
        const char* Name;
        TGuiStitchKind Kind;
        int ExpectedWidth, ExpectedHeight;
    };
    // 63 frames of 60 x 46 make a strip of 63 * 60 = 3780 by 46 side by side, or 60 by 63 * 46 =
    // 2898 stacked.
    const TCase cases[] = {{"Horizontal3780x46", skHorizontal, 60, 46}, {"Vertical60x2898", skVertical, 60, 46}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TGuiDialImageCollectionItem& item = AddItem(63, 60, 46, c.Kind);
        EXPECT_EQ(item.Width(), c.Kind == skHorizontal ? 3780 : 60);
        EXPECT_EQ(item.Height(), c.Kind == skHorizontal ? 46 : 2898);
        // The size 17 x 9 and the count 65 differ from the item's on purpose, so the checks below
        // pass only if linking replaces them.
        TGuiDial& dial = Place<TGuiDial>(10, 10, 17, 9);
        dial.SetGlyphCount(65);
        dial.SetDialImageList(List);
        dial.SetDialImageIndex(item.Index());
        EXPECT_EQ(dial.Width(), c.ExpectedWidth);
        EXPECT_EQ(dial.Height(), c.ExpectedHeight);
        EXPECT_EQ(dial.GlyphCount(), 63);
        EXPECT_EQ(dial.StitchKind(), c.Kind);
        EXPECT_EQ(dial.DialImageIndex(), item.Index());
        EXPECT_EQ(item.LinkedControls(), (std::vector<TCustomGuiStitchedControl*>{&dial}));
        dial.SetPosition(100);
        EXPECT_EQ(ShownFrame(dial), 62);
        dial.SetPosition(50);
        EXPECT_EQ(ShownFrame(dial), 31);
        TComponent::Free(&dial);
        EXPECT_TRUE(item.LinkedControls().empty());  // the control unlinked itself
    }
}

TEST_F(TGuiDialImageListTest, ItemChangesReachTheLinkedControls)
{
    TGuiDialImageCollectionItem& item = AddItem(63, 60, 46, skHorizontal);
    TGuiDial& a = Place<TGuiDial>(0, 0, 1, 1);
    TGuiSwitch& b = Place<TGuiSwitch>(0, 100, 1, 1);
    // The casts give the braced list one element type; a dial pointer and a switch pointer would
    // not deduce to a common one.
    for (TCustomGuiStitchedControl* c :
         {static_cast<TCustomGuiStitchedControl*>(&a), static_cast<TCustomGuiStitchedControl*>(&b)})
    {
        c->SetDialImageList(List);
        c->SetDialImageIndex(0);
    }
    item.SetGlyphCount(45);
    EXPECT_EQ(a.GlyphCount(), 45);
    EXPECT_EQ(b.GlyphCount(), 45);
    item.SetStitchKind(skVertical);
    EXPECT_EQ(a.StitchKind(), skVertical);
    TBitmap strip;
    MakeStrip(strip, 2, 45, 50, skHorizontal);
    // The item is still vertical with 45 frames here, so direction and count are set to match the
    // new 90 x 50 strip before it is handed over.
    item.SetStitchKind(skHorizontal);
    item.SetGlyphCount(2);
    item.SetDialBitmap(strip);
    b.SetGlyphNr(1);
    EXPECT_EQ(ShownFrame(b), 1);
}

TEST_F(TGuiDialImageListTest, LinksComeUndoneFromEitherSide)
{
    // The frame counts 4 and 8 differ so that GlyphCount() tells which item the dial took its
    // values from.
    AddItem(4, 10, 10, skHorizontal);
    AddItem(8, 10, 10, skHorizontal);
    TGuiDial& dial = Place<TGuiDial>(0, 0, 1, 1);
    dial.SetDialImageIndex(0);  // no list: nothing
    EXPECT_EQ(dial.DialImageIndex(), -1);
    dial.SetDialImageList(List);
    dial.SetDialImageIndex(0);
    EXPECT_EQ(List->Items(0).LinkedControls().size(), 1u);

    dial.SetDialImageIndex(7);  // clamped to the last item; the old link goes
    EXPECT_EQ(dial.DialImageIndex(), 1);
    EXPECT_TRUE(List->Items(0).LinkedControls().empty());
    EXPECT_EQ(List->Items(1).LinkedControls().size(), 1u);
    EXPECT_EQ(dial.GlyphCount(), 8);

    dial.SetDialImageIndex(-1);
    EXPECT_EQ(dial.DialImageIndex(), -1);
    EXPECT_TRUE(List->Items(1).LinkedControls().empty());

    dial.SetDialImageIndex(1);
    List->DialImages().Delete(1);  // the item goes first: the control forgets it
    EXPECT_EQ(dial.DialImageIndex(), -1);
    EXPECT_EQ(dial.DialImageItem(), nullptr);
    // Errors are compared with an earlier count, so the check covers just the repaint after the
    // item is gone.
    const int before = ReportedErrors();
    dial.Repaint();
    EXPECT_EQ(ReportedErrors(), before);

    dial.SetDialImageIndex(0);
    dial.SetDialImageList(nullptr);  // clearing the list drops the item as well
    EXPECT_EQ(dial.DialImageItem(), nullptr);
    EXPECT_TRUE(List->Items(0).LinkedControls().empty());

    // Links again first, so that freeing the list has both a list and an item to clear.
    dial.SetDialImageList(List);
    dial.SetDialImageIndex(0);
    TComponent::Free(List);  // the list goes first
    // The fixture's pointer would dangle after the free.
    List = nullptr;
    EXPECT_EQ(dial.DialImageList(), nullptr);
    EXPECT_EQ(dial.DialImageItem(), nullptr);
    dial.Repaint();
    EXPECT_EQ(ReportedErrors(), before);
}

TEST_F(TGuiDialImageListTest, ItemsOfAFormsListTakeTheFormsColour)
{
    Form->SetColor(clLime);
    TGuiDialImageCollectionItem& item = List->DialImages().Add();
    EXPECT_EQ(item.DialBitmap().Canvas().Brush().Color, clLime);
    EXPECT_EQ(item.Index(), 0);
    // Inserting in front moves the first item to index 1, and the reference to it must stay valid.
    TGuiDialImageCollectionItem& first = List->DialImages().Insert(0);
    EXPECT_EQ(first.Index(), 0);
    EXPECT_EQ(item.Index(), 1);
    item.SetWidth(30);
    item.SetHeight(-1);
    EXPECT_EQ(item.Width(), 30);
    EXPECT_EQ(item.Height(), 0);
}

TEST_F(TGuiDialImageListTest, FrameworkImageListGivesSizeCountAndFrames)
{
    auto* images = new TCustomImageList(Form);
    // The image size is set before Add because it decides how the 60 x 8 strip is divided: 60 / 12
    // = 5 images.
    images->SetSize(12, 8);
    TBitmap strip;
    MakeStrip(strip, 5, 12, 8, skHorizontal);
    images->Add(strip);
    TGuiSwitch& sw = Place<TGuiSwitch>(0, 0, 1, 1);
    sw.SetImageList(images);
    EXPECT_EQ(sw.Width(), 12);
    EXPECT_EQ(sw.Height(), 8);
    EXPECT_EQ(sw.GlyphCount(), 5);
    sw.SetGlyphCount(3);  // ignored while an image list is set
    EXPECT_EQ(sw.GlyphCount(), 5);
    sw.SetGlyphNr(4);
    EXPECT_EQ(ShownFrame(sw), 4);
    TComponent::Free(images);
    EXPECT_EQ(sw.ImageList(), nullptr);
    const int before = ReportedErrors();
    sw.Repaint();
    EXPECT_EQ(ReportedErrors(), before);
}
}  // namespace
