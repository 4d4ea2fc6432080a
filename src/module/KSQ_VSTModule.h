// The last framework module class: it publishes the module's settings for the stored description and
// applies the description of the concrete class once that class is fully constructed.
#pragma once

#include "platform/KSQ_StoredDescription.h"
#include "module/KSQ_VSTModuleWithDsp.h"

#include <span>
#include <string>

/**
 * The module class a plug-in derives from. Created through CreateModule<T>() (the entry point), it then
 * finds the stored description registered under its class name and applies it through the setters, in
 * stored order; without one it raises and catches "Resource %s not found" and keeps its defaults. Then,
 * when the description set OldCreateOrder, OnCreate runs; an exception from it goes to the application's
 * exception handler. (A handler of the concrete class cannot run inside a C++ base constructor, so all of
 * this happens right after the most derived constructor, before the host callback is bound.)
 *
 * Threads: construction and destruction run on the thread on which the host calls the entry point or
 * effClose; everything else as in the layers below.
 */
class TVSTModule : public TDspVSTModule
{
public:
    TVSTModule();
    ~TVSTModule() override;

    /** Entry-point thread, once the concrete class is complete: description, Loaded, OnCreate. Errors in
        the description itself (a property, value or handler that does not exist) propagate. */
    void AfterConstruction() override;
    /** Runs OnDestroy while the object is still complete; exceptions go to the application's handler. */
    void BeforeDestruction() noexcept override;

    /** The class name the stored description is found under: the concrete class's unqualified name
        ("TVeltrasonicCompressorDataModule"). */
    virtual std::string ClassName() const;

    /** Applies a description to this module (as AfterConstruction does for the registered one). */
    void ReadStoredDescription(const TStoredDescription& description);

    /** Set by the description; OnCreate runs at creation only when it is set (the plug-in sets it). */
    bool OldCreateOrder() const noexcept { return FOldCreateOrder; }
    void SetOldCreateOrder(bool value) noexcept { FOldCreateOrder = value; }

    /** The module's published settings and events, by the names a description uses. */
    static std::span<const TPublishedProperty<TVSTModule>> PublishedProperties();

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;

private:
    bool FOldCreateOrder = false;
};
