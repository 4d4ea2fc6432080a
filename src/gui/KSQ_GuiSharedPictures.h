// The editor's decoded pictures, shared by every editor of the process: each "PNG" resource is decoded
// once, while some editor holds it, and freed when the last holder lets go. Bitmaps assigned from a
// shared picture share its pixels (TBitmap copies on write), so the controls of fifty editors hold one
// copy of the meter strip.
#pragma once

#include "platform/KSQ_Graphics.h"

#include <memory>
#include <string>

/**
 * The "PNG" resource called name, decoded at 24 bits (the editor draws no alpha: a picture that has it
 * is flattened, one without is kept as it is). The picture must not change: hold it, assign from it.
 * Raises the resource loader's EResNotFound for a missing resource and the decoder's error for a
 * damaged one; nothing is kept then. Any thread: one lock guards the table, and the decoding runs under it.
 */
std::shared_ptr<const TBitmap> SharedPicture(const std::string& name);

/** How many decoded pictures some holder keeps at present (any thread). */
int SharedPicturesHeld();
