/*
 * Registers the editor form class with the module at open and, on idle calls, fetches the form
 * back through the module so that it can pull its changes.
 */
#include "plugin/VeltrasonicCompressorEditorBinding.h"

#ifndef KSQ_PLUGIN_WITH_EDITOR
#define KSQ_PLUGIN_WITH_EDITOR 1
#endif

#include "host/KSQ_VSTCustomModule.h"
#if KSQ_PLUGIN_WITH_EDITOR
#include "gui/VeltrasonicCompressorGUI.h"
#include "platform/KSQ_WindowBackend.h"
#endif

void BindVeltrasonicCompressorEditor([[maybe_unused]] TCustomVSTModule& module)
{
#if KSQ_PLUGIN_WITH_EDITOR
    if (EditorEmbeddingSupported())
        module.SetEditorFormClass(&TFmVeltrasonicCompressor::FormClass());
#endif
}

void ConsumeVeltrasonicCompressorEditorUpdates([[maybe_unused]] TCustomVSTModule& module)
{
#if KSQ_PLUGIN_WITH_EDITOR
    // The pointer is null when there is no form or it has another class, and the idle call then
    // does nothing.
    if (module.Flags().Contains(effFlagsHasEditor))
        if (auto* editor = dynamic_cast<TFmVeltrasonicCompressor*>(module.EditorForm()))
            editor->ConsumePendingUpdates();
#endif
}
