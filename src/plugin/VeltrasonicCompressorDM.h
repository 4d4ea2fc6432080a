// The compressor plug-in's module: its identity and settings, parameters, programs and signal path.
#pragma once

#include "KSQ_VSTModuleWithMidi.h"

/** The plug-in module; one per plug-in instance. */
class TVeltrasonicCompressorDataModule : public TVSTModuleWithMidi
{
public:
    TVeltrasonicCompressorDataModule();
    ~TVeltrasonicCompressorDataModule() override;
};
