#include "platform/KSQ_HeadlessBackend.h"
#include "platform/KSQ_WebAddress.h"

#include <gtest/gtest.h>

namespace {
class HeadlessBackendTest : public ::testing::Test
{
protected:
    void SetUp() override { SetWindowBackend(&Backend); }
    void TearDown() override { SetWindowBackend(nullptr); }
    THeadlessBackend Backend;
};
}  // namespace

TEST_F(HeadlessBackendTest, PresentsOnlyWhatWasInvalidated)
{
    TForm* form = new TForm(nullptr);
    form->SetClientSize(40, 20);
    form->SetColor(clRed);
    form->Show();
    Backend.ProcessMessages();
    const auto* w = Backend.WindowOf(*form);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->PresentCount, 1);
    EXPECT_EQ(Backend.PresentedPixel(*form, 39, 19), clRed);
    Backend.ProcessMessages();  // nothing pending: nothing presented
    EXPECT_EQ(w->PresentCount, 1);
    // Drawing on the surface outside a paint shows only once that area is painted and presented; the
    // paint erases it again, since the form's paint covers the area.
    form->Canvas().Brush().Color = clLime;
    form->Canvas().FillRect({0, 0, 40, 20});
    EXPECT_EQ(Backend.PresentedPixel(*form, 0, 0), clRed);
    form->InvalidateRect({0, 0, 5, 5});
    Backend.ProcessMessages();
    EXPECT_EQ(w->PresentCount, 2);
    EXPECT_EQ(Backend.PresentedPixel(*form, 0, 0), clRed);
    EXPECT_EQ(Backend.PresentedPixel(*form, 10, 10), clRed);  // presented before the lime fill
    form->Hide();
    form->Invalidate();
    Backend.ProcessMessages();
    EXPECT_EQ(w->PresentCount, 2);  // a hidden form paints nothing
    TComponent::Free(form);
    EXPECT_EQ(Backend.WindowCount(), 0);
}

TEST_F(HeadlessBackendTest, RecordsWebAddressesInsteadOfOpeningThem)
{
    OpenProjectWebAddress();
    ASSERT_EQ(Backend.OpenedWebAddresses.size(), 1u);
    EXPECT_EQ(Backend.OpenedWebAddresses[0], kProjectWebAddress);
    EXPECT_TRUE(IsOpenableWebAddress(kProjectWebAddress));
}

TEST(WindowBackend, DefaultIsAProcessWideHeadlessBackend)
{
    SetWindowBackend(nullptr);
    TWindowBackend& a = WindowBackend();
    EXPECT_EQ(&a, &WindowBackend());
    EXPECT_NE(dynamic_cast<THeadlessBackend*>(&a), nullptr);
}
