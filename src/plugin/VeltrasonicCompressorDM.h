// The compressor plug-in's module: its identity and settings, parameters, programs and signal path.
#pragma once

#include "KSQ_VSTModule.h"

/** The plug-in module; one per plug-in instance. Its settings come from its stored description. */
class TVeltrasonicCompressorDataModule : public TVSTModule
{
public:
    TVeltrasonicCompressorDataModule();
    ~TVeltrasonicCompressorDataModule() override;
};
