// Where the plug-in's module meets its editor form. The module reaches the form only through these two
// calls, so a binary without an editor (the LV2 DSP binary, whose UI is a binary of its own) is built
// with KSQ_PLUGIN_WITH_EDITOR=0 and links no GUI code: both calls then do nothing.
#pragma once

class TCustomVSTModule;

/** Open (host UI thread, no lock): names the editor form class on the module, where a window back-end
    can embed it in a host's window (not yet on Windows: effEditOpen keeps answering 0 there). */
void BindVeltrasonicCompressorEditor(TCustomVSTModule& module);
/** effEditIdle (host UI thread, no lock): an open editor takes the module's pending updates. */
void ConsumeVeltrasonicCompressorEditorUpdates(TCustomVSTModule& module);
