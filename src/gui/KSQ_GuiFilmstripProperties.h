// The stored property tables of the filmstrip controls: what a stored layout may set on a knob
// (TGuiDial), a switch (TGuiSwitch), a dial image list (TGuiDialImageList) and its items, under which
// names, for TDescriptionReader. Each table is its class's PublishedProperties(), declared with the class
// and defined here; knob and switch share the framework control's rows (GuiControlProperties) and those
// of their filmstrip base. Names as the layouts store them: PointerAngles.Start/.Range/.Resolution,
// StringList as one text with a line per state, component references (DialImageList, ImageList) by the
// component's Name among the root's, RightMouseButton as rmbfReset or rmbfCircular.
//
// All of it runs on the editor's user-interface thread.
#pragma once

#include "gui/KSQ_GuiDial.h"
#include "gui/KSQ_GuiDialImageList.h"
#include "gui/KSQ_GuiSwitch.h"
#include "platform/KSQ_StoredDescription.h"

#include <span>

/** The stored names of the right-button modes. */
std::span<const TStoredName<TGuiDialRMBFunc>> StoredNames(TGuiDialRMBFunc);
