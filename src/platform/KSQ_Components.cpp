/*
 * Keeps the ownership tree and the observer links consistent while components come and go. Both
 * kinds of link are recorded at both ends, so whichever side goes first can take itself out of the
 * other's list. Free runs the teardown in order, and notifications pass through GuardedCall so
 * that a throwing handler cannot stop it.
 */
#include "platform/KSQ_Components.h"

#include "platform/KSQ_Application.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : FOwner(owner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    FDestroying = true;
    // Observers first, while the pointer still names a component being destroyed.
    while (!FFreeNotifies.empty())
    {
        // The link is removed from both lists before the call, so the loop moves on even when the
        // handler throws.
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        auto& back = other->FFreeNotifies;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        GuardedCall([&] { other->Notification(this, opRemove); });
    }
    DestroyComponents();
    if (FOwner)
    {
        auto& list = FOwner->FComponents;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        GuardedCall([&] { FOwner->Notification(this, opRemove); });
        FOwner = nullptr;
    }
}

void TComponent::DestroyComponents() noexcept
{
    while (!FComponents.empty())
    {
        TComponent* last = FComponents.back();
        FComponents.pop_back();
        // With the owner cleared, the child's destructor skips its owner branch, and the owner
        // hears opRemove once.
        last->FOwner = nullptr;
        GuardedCall([&] { Notification(last, opRemove); });
        Free(last);
    }
}

void TComponent::Free(TComponent* component) noexcept
{
    if (!component)
        return;
    // Called here because a virtual call from the base destructor would no longer reach a derived
    // override.
    if (!component->FDestroying)
        component->BeforeDestruction();
    // What it owns goes while the component is still whole, before its own destructor runs.
    component->DestroyComponents();
    delete component;
}

void TComponent::EndLoading()
{
    FLoading = false;
    Loaded();
}

void TComponent::BeginLoadingTree() noexcept
{
    FLoading = true;
    for (TComponent* c : FComponents)
        c->BeginLoadingTree();
}

void TComponent::EndLoadingTree()
{
    EndLoading();
    // Indexed rather than iterated, because a Loaded override may create components and reallocate
    // the list.
    for (std::size_t i = 0; i < FComponents.size(); ++i)
        FComponents[i]->EndLoadingTree();
}

void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this)
        return;
    // Each side lists the other once, so the notice works both ways and repeated requests add
    // nothing.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
        FFreeNotifies.push_back(component);
    auto& back = component->FFreeNotifies;
    if (std::find(back.begin(), back.end(), this) == back.end())
        back.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) noexcept
{
    if (!component)
        return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
    auto& back = component->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TComponent::Notification(TComponent*, TOperation)
{}
