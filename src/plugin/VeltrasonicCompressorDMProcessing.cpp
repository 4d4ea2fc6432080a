// The module's block handlers over the signal path (part of the module's unit, VeltrasonicCompressorDM.h):
// the only code of the module that reaches the signal path's block routines. Every binary that processes
// links this file; one whose module never processes links VeltrasonicCompressorDMSilent.cpp instead.
#include "plugin/VeltrasonicCompressorDM.h"

// Audio thread, each takes the lock for the whole block.

void TVeltrasonicCompressorDataModule::VSTModuleProcess32Mono(float** Inputs, float** Outputs, VstInt32 SampleFrames)
{
    TCriticalSectionGuard guard(FCriticalSection);
    FSignalPath.Process32Mono(Inputs[0], Outputs[0], SampleFrames);
}

void TVeltrasonicCompressorDataModule::VSTModuleProcess64Mono(double** Inputs, double** Outputs, VstInt32 SampleFrames)
{
    TCriticalSectionGuard guard(FCriticalSection);
    FSignalPath.Process64Mono(Inputs[0], Outputs[0], SampleFrames);
}

void TVeltrasonicCompressorDataModule::VSTModuleProcess32Stereo(float** Inputs, float** Outputs, VstInt32 SampleFrames)
{
    TCriticalSectionGuard guard(FCriticalSection);
    FSignalPath.Process32Stereo(Inputs, Outputs, SampleFrames);
}

void TVeltrasonicCompressorDataModule::VSTModuleProcess64Stereo(double** Inputs, double** Outputs,
                                                                VstInt32 SampleFrames)
{
    TCriticalSectionGuard guard(FCriticalSection);
    FSignalPath.Process64Stereo(Inputs, Outputs, SampleFrames);
}
