// The URIs of the plug-in's LV2 bundle: one base, the two plug-ins and their UI under it.
#pragma once

#define KSQ_VELTRASONIC_LV2_BASE_URI "https://ksq.invalid/lv2/veltrasonic-compressor"
#define KSQ_VELTRASONIC_LV2_MONO_URI KSQ_VELTRASONIC_LV2_BASE_URI "/mono"
#define KSQ_VELTRASONIC_LV2_STEREO_URI KSQ_VELTRASONIC_LV2_BASE_URI "/stereo"
#define KSQ_VELTRASONIC_LV2_UI_URI KSQ_VELTRASONIC_LV2_BASE_URI "/ui"

/** The low end of the gain-reduction output's range, in dB (0 is no reduction). */
inline constexpr float kVeltrasonicLv2MeterMinimumDb = -60.0f;
