#include "platform/KSQ_Components.h"

#include "support/KSQ_FormTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST_F(FormsTest, OwnerDestroysInReverseOrderOfCreation)
{
    auto* root = new TLoggedComponent(nullptr, "root", Log);
    new TLoggedComponent(root, "a", Log);
    auto* b = new TLoggedComponent(root, "b", Log);
    new TLoggedComponent(b, "b1", Log);
    new TLoggedComponent(root, "c", Log);
    auto* gone = new TLoggedComponent(root, "gone", Log);
    EXPECT_EQ(root->ComponentCount(), 4);
    TComponent::Free(gone);  // leaves its owner's list at once
    EXPECT_EQ(root->ComponentCount(), 3);
    Log.clear();
    TComponent::Free(root);
    // Owned components go first (while the owner is whole), the last created first; the owner hears
    // each going.
    EXPECT_EQ(Log, (std::vector<std::string>{"root hears c", "~c", "root hears b", "b hears b1", "~b1", "~b",
                                             "root hears a", "~a", "~root"}));
}

TEST_F(FormsTest, FreeNotificationTellsObserversBeforeTheComponentGoes)
{
    TOwned<TLoggedComponent> observer(new TLoggedComponent(nullptr, "observer", Log));
    auto* watched = new TLoggedComponent(nullptr, "watched", Log);
    watched->FreeNotification(observer.get());
    TComponent::Free(watched);
    EXPECT_EQ(Log, (std::vector<std::string>{"~watched", "observer hears watched"}));
    // An observer that goes first is taken off the list (no call into a freed object later).
    auto* watched2 = new TLoggedComponent(nullptr, "watched2", Log);
    auto* early = new TLoggedComponent(nullptr, "early", Log);
    watched2->FreeNotification(early);
    TComponent::Free(early);
    Log.clear();
    TComponent::Free(watched2);
    EXPECT_EQ(Log, std::vector<std::string>{"~watched2"});
}

TEST_F(FormsTest, LoadingTreeEndsWithLoadedOwnerFirst)
{
    TOwned<TLoggedComponent> root(new TLoggedComponent(nullptr, "root", Log));
    auto* a = new TLoggedComponent(root.get(), "a", Log);
    root->BeginLoadingTree();
    EXPECT_TRUE(a->Loading());
    root->EndLoadingTree();
    EXPECT_FALSE(a->Loading());
    EXPECT_EQ(Log, (std::vector<std::string>{"Loaded root", "Loaded a"}));
}
