// What our LV2 plug-in files tell about themselves beyond the LV2 interface: the description interface
// the Turtle generator reads from a live instance (names, symbols, ranges, defaults, units, programs), and
// the URIs of our own that only our tools use. Plain C types only: the tools include this header, and
// reach the plug-in through the C ABI alone.
#pragma once

#include <cstdint>

/** The extension_data URI of TLv2DescriptionInterface. */
#define KSQ_LV2_DESCRIPTION_URI "https://ksq.invalid/lv2/ns#description"
/**
 * The LV2 option (an atom:Int, the seed's 32 bits) that seeds the process-wide noise states, so that two
 * runs give the same bits. Only our host sends it, at instantiate: a plug-in that finds it seeds both
 * generators before its first block (the generators are shared by every instance in the process, as in
 * the VST 2 files). No host sends it by accident: the URI is ours.
 */
#define KSQ_LV2_NOISE_SEED_OPTION_URI "https://ksq.invalid/lv2/ns#noiseSeed"

/** The kinds of port, in the order the ports come: control inputs, control outputs, audio in, audio out. */
enum TLv2PortKind : std::uint32_t
{
    kLv2ControlInput = 0,
    kLv2ControlOutput = 1,
    kLv2AudioInput = 2,
    kLv2AudioOutput = 3,
};

/** One port as the module describes it. The texts stay valid while the instance lives. */
struct TLv2PortFacts
{
    std::uint32_t Kind;  // TLv2PortKind
    const char* Symbol;  // an LV2 symbol: [A-Za-z_][A-Za-z0-9_]*
    const char* Name;    // as the module names the parameter ("Output Gain")
    const char* Unit;    // the module's unit text ("dB", "ms", "" for a ratio); audio ports: ""
    float Minimum;       // control ports: the range and the start-up value, in plain units
    float Maximum;
    float Default;
    std::uint32_t Logarithmic;  // 1 when the module maps the parameter through a logarithmic curve
};

/**
 * The description interface (extension_data(KSQ_LV2_DESCRIPTION_URI)). Every function takes the
 * instance's handle; none may be called from the audio thread (they read the module's programs).
 */
struct TLv2DescriptionInterface
{
    std::uint32_t (*PortCount)(void* instance);
    /** 1 and facts filled for a port below PortCount, else 0. */
    int (*PortFacts)(void* instance, std::uint32_t port, TLv2PortFacts* facts);
    std::uint32_t (*ProgramCount)(void* instance);
    /** The program's name (valid until the next call on this instance); null past the last program. */
    const char* (*ProgramName)(void* instance, std::uint32_t program);
    /** The value program gives the control input port (plain units); 0 for any other pair. */
    float (*ProgramValue)(void* instance, std::uint32_t program, std::uint32_t port);
    /** The module's effect name, vendor and version texts. */
    const char* (*EffectName)(void* instance);
    const char* (*VendorName)(void* instance);
    const char* (*Version)(void* instance);
};
