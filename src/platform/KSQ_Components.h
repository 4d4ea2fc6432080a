// Components: the objects of the form framework (controls, forms, timers, image lists) that an owner
// destroys, and the free notification that tells one component another is going. The owner destroys what
// it owns in reverse order of creation, through TComponent::Free.
//
// Threads: everything here belongs to the editor's thread (the host's UI thread).
#pragma once

#include "platform/KSQ_Event.h"

#include <string>
#include <vector>

enum TOperation
{
    opInsert,
    opRemove
};

/**
 * A component with an owner. The owner destroys what it owns in reverse order of creation; destroying
 * an owned component first removes it from its owner. Components that asked for FreeNotification of
 * another hear Notification(other, opRemove) before it goes.
 */
class TComponent : public TObject
{
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const noexcept { return FOwner; }
    std::string Name;

    int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(static_cast<std::size_t>(index)); }
    /** Destroys every owned component, the last created first. */
    void DestroyComponents() noexcept;

    /** True while a stored description is being applied to the component. */
    bool Loading() const noexcept { return FLoading; }
    void BeginLoading() noexcept { FLoading = true; }
    /** Clears the loading state and calls Loaded(). */
    void EndLoading();
    /** The same for the component and everything it owns (owner first, then in creation order). */
    void BeginLoadingTree() noexcept;
    void EndLoadingTree();
    /** True once destruction has begun (BeforeDestruction ran): nothing paints any more. */
    bool Destroying() const noexcept { return FDestroying; }

    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component) noexcept;

    /** Runs just before the component is deleted through Free (or by its owner). Must not throw. */
    virtual void BeforeDestruction() noexcept { FDestroying = true; }
    /** BeforeDestruction, DestroyComponents (while the component is whole), then delete; null is
        allowed. Owners free what they own this way. */
    static void Free(TComponent* component) noexcept;

protected:
    /** After the stored description was applied. */
    virtual void Loaded() {}
    /** Another component this one observes is going (opRemove) or was made (opInsert). */
    virtual void Notification(TComponent* component, TOperation operation);

private:
    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;    // owned, in creation order
    std::vector<TComponent*> FFreeNotifies;  // told when this one goes (not owned)
    bool FLoading = false;
    bool FDestroying = false;
};
