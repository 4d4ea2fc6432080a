/*
 * Turns typed options into plug-in settings, opens a plug-in with them and feeds it audio in
 * blocks. Option parsing stores names and values as text; they are resolved later against an open
 * instance, since the plug-in itself knows its programs, parameters and units.
 * OpenPluginForProcessing does this through ApplyPluginSettings and leaves the instance running;
 * ClosePlugin takes it down again. In between, the caller of a TVstBlockRunner fills Input, calls
 * Run and reads Output, block after block. Refusals surface as EVstToolError, into which the load
 * and create steps also translate the host library's EVstHostError.
 */
#include "vsttool/KSQ_VstToolPluginSetup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

const char* const kPluginSettingUsage = "[--program N | --preset NAME] [--param Name=value ...] [--noise-seed N]";

namespace {
// The vendor-specific request with which our plug-ins seed their noise sources, so that two runs can be
// compared bit for bit: effVendorSpecific, index 'KSQn', value the seed, ptr the 16 key bytes; a plug-in
// that took it answers 0x5EED. It is part of the plug-ins' binary interface, like any opcode.
constexpr VstInt32 kNoiseSeedRequest = 0x4B53516E;
constexpr char kNoiseSeedKey[] = "ksq-noise-seed-1";
constexpr VstIntPtr kNoiseSeedAnswer = 0x5EED;

// A normalised value read back may differ from 0..1 by the rounding of the plug-in's own mapping.
constexpr double kNormalisedSlack = 1e-6;
// How far a display text may lie from the value typed: rounding to two decimals (half a hundredth, and a
// little for the float) and to three significant digits (half a unit of the third digit, at most 0.5 %).
constexpr double kDisplayRoundingAbs = 0.0051;
constexpr double kDisplayRoundingRel = 0.005;

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text that is empty or all blanks has no first character to keep; passing npos on to substr
    // would throw std::out_of_range.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed. The change is made byte by byte, so
    // multi-byte UTF-8 letters are not folded.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/** Parses a whole number (C locale); false unless the whole text is one. */
bool ParseLong(const std::string& text, long long& value)
{
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise make a good number look bad.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(t.c_str(), &end, 10);
    // Overflow shows in errno, trailing text in *end: "12x" stops at the x and is refused. A lone
    // "-" converts nothing, which leaves end on the minus sign, so it is refused too.
    return errno == 0 && end != nullptr && *end == '\0';
}

/** Parses a leading number; `rest` receives what follows it, trimmed. False when there is no number. */
bool ParseLeadingNumber(const std::string& text, double& value, std::string& numberText, std::string& rest)
{
    // For "-30 dB" this gives value -30, numberText "-30" and rest "dB". value is written even
    // when the result is false, while numberText and rest then stay as they were.
    const std::string t = Trim(text);
    errno = 0;
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    // strtod also accepts "inf" and "nan", and these pass here; callers that need a real number
    // test std::isfinite themselves.
    if (end == t.c_str() || errno == ERANGE)
        return false;
    numberText.assign(t.c_str(), static_cast<std::size_t>(end - t.c_str()));
    rest = Trim(std::string(end));
    return true;
}

/** The number a display text shows, if it is one ("-14.5", "10"); false for texts like "off". */
bool DisplayNumber(const std::string& display, double& value)
{
    // Parsed into a local so that the caller's value is untouched when the text is not a plain
    // number. Trailing text counts as failure: "10" is accepted, "10 dB" is not.
    double v = 0;
    std::string number, rest;
    if (!ParseLeadingNumber(display, v, number, rest) || !rest.empty() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

std::string DisplayWithLabel(TVstPluginInstance& fx, VstInt32 index)
{
    std::string text = Trim(fx.ParameterDisplay(index));
    const std::string label = Trim(fx.ParameterLabel(index));
    if (!label.empty())
        text += " " + label;
    return text;
}

/** "-40 dB to 10 dB": the texts the plug-in shows at normalised 0 and 1 (changes the parameter). */
std::string RangeText(TVstPluginInstance& fx, VstInt32 index)
{
    // The parameter is left at normalised 1.0 and its former value is lost, so this suits callers
    // that are about to throw. The texts at both ends come from the plug-in's own mapping, so no
    // range has to be known here.
    fx.SetParameter(index, 0.0f);
    const std::string low = DisplayWithLabel(fx, index);
    fx.SetParameter(index, 1.0f);
    const std::string high = DisplayWithLabel(fx, index);
    return low + " to " + high;
}

VstInt32 FindParameter(TVstPluginInstance& fx, const std::string& name)
{
    // Case and surrounding blanks are ignored on both sides, and the first match wins if two
    // parameters share a name. The names passed on the way are collected for the error, whose list
    // is complete because it is raised after the whole loop.
    const std::string wanted = Lower(Trim(name));
    std::string known;
    for (VstInt32 i = 0; i < fx.NumParams(); ++i)
    {
        const std::string reported = fx.ParameterName(i);
        if (Lower(Trim(reported)) == wanted)
            return i;
        known += (known.empty() ? "" : ", ") + reported;
    }
    throw EVstToolError("unknown parameter '" + name + "' (the plug-in has: " + (known.empty() ? "none" : known) + ")");
}

/** Sets one parameter; its index. */
VstInt32 ApplyParameter(TVstPluginInstance& fx, const TVstParamSetting& setting)
{
    const VstInt32 index = FindParameter(fx, setting.Name);
    const std::string name = fx.ParameterName(index);
    const std::string given = name + "=" + setting.Value;
    const std::string valueText = Trim(setting.Value);

    // rfind with position 0 tests for a prefix. "norm:0.25" goes straight to SetParameter as 0.25
    // and bypasses the plug-in's text parser, so neither the unit check nor the display comparison
    // below applies.
    if (Lower(valueText).rfind("norm:", 0) == 0)
    {
        double v = 0;
        std::string number, rest;
        if (!ParseLeadingNumber(valueText.substr(5), v, number, rest) || !rest.empty() || !std::isfinite(v))
            throw EVstToolError(given + ": a normalised value is a number from 0 to 1");
        if (v < 0.0 || v > 1.0)
            throw EVstToolError(given + " is out of range (normalised values go from 0 to 1)");
        fx.SetParameter(index, static_cast<float>(v));
        return index;
    }

    double v = 0;
    std::string number, rest;
    const std::string label = Trim(fx.ParameterLabel(index));
    if (!ParseLeadingNumber(valueText, v, number, rest) || !std::isfinite(v))
        throw EVstToolError(given + ": not a number");
    // The unit is optional and its case is free: with the label "dB", the values "-30", "-30 dB"
    // and "-30db" pass, while "-30 ms" is refused. A parameter without a label takes the bare
    // number.
    if (!rest.empty() && Lower(rest) != Lower(label))
        throw EVstToolError(given + ": not a number in the parameter's unit" +
                            (label.empty() ? std::string() : " (" + label + ")"));

    // A plug-in may change its unit with the value. If the label differs after the change, the
    // typed and the shown number are not in the same unit, so the comparison below is skipped.
    const std::string displayLabelBefore = label;
    // The plug-in gets the number without its unit, and an answer other than 1 counts as having no
    // text entry.
    if (fx.StringToParameter(index, number) != 1)
        throw EVstToolError("parameter " + name + " does not take typed values; give a normalised value, e.g. " + name +
                            "=norm:0.25");
    const double normalised = fx.GetParameter(index);
    // Written as a negated range test so that a NaN read back is refused as well.
    if (!(normalised >= -kNormalisedSlack && normalised <= 1.0 + kNormalisedSlack))
        throw EVstToolError(given + " is out of range (" + RangeText(fx, index) + ")");

    // A plug-in whose parser clamps keeps the normalised value in range: compare what it now shows. The
    // display may round to two decimals and to three significant digits, nothing coarser.
    double shown = 0;
    if (Trim(fx.ParameterLabel(index)) == displayLabelBefore && DisplayNumber(fx.ParameterDisplay(index), shown))
    {
        // For 20 typed into a parameter that stops at 10, the tolerance is 0.0051 + 0.005 * 20 =
        // 0.1051 and the difference is 10, so the value is refused. For -14.567 shown as "-14.57"
        // the tolerance is about 0.078 and the difference 0.003, which passes.
        const double tolerance = kDisplayRoundingAbs + kDisplayRoundingRel * std::max(std::fabs(v), std::fabs(shown));
        if (!(std::fabs(shown - v) < tolerance))
        {
            // Must be read before RangeText, which overwrites the parameter with 0 and then 1.
            const std::string now = DisplayWithLabel(fx, index);
            const std::string range = RangeText(fx, index);
            throw EVstToolError(given + " is out of range (" + range + "; the plug-in made it " + now + ")");
        }
    }
    return index;
}

/** Selects the program asked for; its number, or -1 when none was asked for. */
VstInt32 ApplyProgram(TVstPluginInstance& fx, const TVstPluginSettings& settings)
{
    VstInt32 program = settings.Program;
    // A preset name takes precedence over the stored number. The loop ends at the first match, so
    // the list of known names is complete just when it is needed, after no match.
    if (!settings.Preset.empty())
    {
        const std::string wanted = Lower(Trim(settings.Preset));
        std::string known;
        program = -1;
        for (VstInt32 i = 0; i < fx.NumPrograms() && program < 0; ++i)
        {
            const std::string name = fx.ProgramNameIndexed(i);
            if (Lower(Trim(name)) == wanted)
                program = i;
            known += (known.empty() ? "'" : ", '") + name + "'";
        }
        if (program < 0)
            throw EVstToolError("no program named '" + settings.Preset +
                                "' (the plug-in has: " + (known.empty() ? "no programs" : known) + ")");
    }
    // No program was asked for, so the plug-in stays on its current one and SetProgram is not
    // called.
    if (program < 0)
        return -1;
    if (program >= fx.NumPrograms())
        throw EVstToolError("no program " + std::to_string(program) +
                            (fx.NumPrograms() > 0
                                 ? " (the plug-in has programs 0 to " + std::to_string(fx.NumPrograms() - 1) + ")"
                                 : std::string(" (the plug-in has no programs)")));
    fx.SetProgram(program);
    // The program is read back because a plug-in can ignore the request; going on would render the
    // audio with the wrong settings.
    if (fx.GetProgram() != program)
        throw EVstToolError("the plug-in did not switch to program " + std::to_string(program));
    return program;
}
}  // namespace

bool TakePluginSettingOption(const std::vector<std::string>& args, std::size_t& i, TVstPluginSettings& settings)
{
    const std::string& option = args[i];
    if (option != "--program" && option != "--preset" && option != "--param" && option != "--noise-seed")
        return false;
    if (i + 1 >= args.size())
        throw EVstToolError(option + " needs a value");
    // Moves i onto the value, so a caller whose own loop does ++i continues with the next option.
    const std::string& value = args[++i];
    if (option == "--noise-seed")
    {
        long long n = 0;
        // The range is checked while the number is still a long long, so 4294967296 is refused
        // instead of wrapping to seed 0 in the cast.
        if (!ParseLong(value, n) || n < 0 || n > 0xFFFFFFFFLL)
            throw EVstToolError("--noise-seed needs a whole number 0..4294967295, not '" + value + "'");
        settings.SeedNoise = true;
        settings.NoiseSeed = static_cast<std::uint32_t>(n);
    }
    else if (option == "--program")
    {
        // The --preset branch holds the matching test, so the pair is refused in either order.
        // Giving --program twice is accepted, and the last number counts.
        if (!settings.Preset.empty())
            throw EVstToolError("give either --program or --preset, not both");
        long long n = 0;
        if (!ParseLong(value, n) || n < 0 || n > 0x7FFFFFFF)
            throw EVstToolError("--program needs a program number (0, 1, ...), not '" + value + "'");
        settings.Program = static_cast<int>(n);
    }
    else if (option == "--preset")
    {
        if (settings.Program >= 0)
            throw EVstToolError("give either --program or --preset, not both");
        if (Trim(value).empty())
            throw EVstToolError("--preset needs a program name");
        settings.Preset = value;
    }
    else
    {
        // Splits at the first '=', so a value may itself contain one. An empty value, as in
        // "Threshold=", passes here and is refused as not a number when the parameter is applied.
        const auto eq = value.find('=');
        if (eq == std::string::npos || Trim(value.substr(0, eq)).empty())
            throw EVstToolError("--param needs Name=value, not '" + value + "'");
        // The order of the command line is kept and repeats are not merged; as they are applied in
        // turn, the last setting of a parameter wins.
        settings.Params.push_back({Trim(value.substr(0, eq)), value.substr(eq + 1)});
    }
    return true;
}

std::string DefaultPluginPath(int channels)
{
    namespace fs = std::filesystem;
    fs::path folder;
#if defined(_WIN32)
    std::wstring self(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    // A result equal to the buffer size means that Windows cut the path off. It is then not used,
    // and the current folder serves instead.
    if (n > 0 && n < self.size())
        folder = fs::path(self.substr(0, n)).parent_path();
    const char* extension = ".dll";
#else
    const char* extension = ".so";
    char self[4096];
    // readlink does not terminate the text, so one byte is held back for the zero written below.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0)
    {
        self[n] = '\0';
        folder = fs::path(self).parent_path();
    }
#endif
    if (folder.empty())
        folder = fs::current_path();
    const char* variant = channels == 1 ? "Mono" : "Stereo";
    // lexically_normal works on the text alone: "bin/../plugins" becomes "plugins" without looking
    // at the disk or following links. Whether the file exists shows when it is loaded.
    const std::u8string path =
        (folder / ".." / "plugins" / (std::string("VeltrasonicCompressor") + variant + extension))
            .lexically_normal()
            .u8string();
    return std::string(path.begin(), path.end());  // UTF-8, as every path of the tools
}

void CheckHostSampleRate(double rateHz)
{
    if (!(rateHz > 10.0))
        throw EVstToolError("sample rate " + std::to_string(static_cast<long long>(rateHz)) +
                            " Hz is refused by the plug-in (it takes rates above 10 Hz)");
}

int ParseIntOption(const std::string& option, const std::string& text, int min, int max)
{
    long long n = 0;
    // Both bounds are inclusive and are compared as long long, so a number too large for int is
    // refused before the cast could change it.
    if (!ParseLong(text, n) || n < min || n > max)
        throw EVstToolError(option + " needs a whole number from " + std::to_string(min) + " to " +
                            std::to_string(max) + ", not '" + text + "'");
    return static_cast<int>(n);
}

double ParseDoubleOption(const std::string& option, const std::string& text, double min, double max)
{
    double v = 0;
    std::string number, rest;
    // The finite test is needed besides the bounds, because NaN compares false with both min and
    // max and would slip through.
    if (!ParseLeadingNumber(text, v, number, rest) || !rest.empty() || !std::isfinite(v) || v < min || v > max)
    {
        char range[96];
        std::snprintf(range, sizeof(range), "a number from %g to %g", min, max);
        throw EVstToolError(option + " needs " + range + ", not '" + text + "'");
    }
    return v;
}

std::shared_ptr<TVstPluginFile> LoadPluginFile(const std::string& path)
{
    try
    {
        return TVstPluginFile::Load(path);
    }
    catch (const EVstHostError& e)
    {
        throw EVstToolError(e.what());
    }
}

std::unique_ptr<TVstPluginInstance> CreatePluginInstance(const std::shared_ptr<TVstPluginFile>& file)
{
    const std::string& path = file->Path();
    TVstHostConfig config;
    config.RecordRequests = false;
    std::unique_ptr<TVstPluginInstance> fx;
    try
    {
        fx = file->CreateInstance(config);
    }
    catch (const EVstHostError& e)
    {
        throw EVstToolError(e.what());
    }
    // Has to come before the magic test, which reads through the effect record.
    if (!fx->IsCreated())
        throw EVstToolError("the entry point of " + path + " returned no effect record");
    if (fx->Effect()->Magic != kEffectMagic)
        throw EVstToolError(path + " returned a record that is not an effect (magic " +
                            FourCharText(fx->Effect()->Magic) + ")");
    return fx;
}

std::string OpenPluginForProcessing(TVstPluginInstance& fx, float rateHz, int blockFrames,
                                    const TVstPluginSettings& settings)
{
    // Rate and block size are given before Open, so the plug-in knows them when it opens and when
    // the settings are applied.
    fx.SetSampleRate(rateHz);
    fx.SetBlockSize(blockFrames);
    fx.Open();
    std::string shown;
    try
    {
        shown = ApplyPluginSettings(fx, settings);
        if (settings.SeedNoise)
        {
            // The array has 17 bytes, the 16 of the key and the terminating zero. The plug-in gets
            // a local copy because the request takes a writable pointer and the key is a constant.
            char key[sizeof(kNoiseSeedKey)];
            std::memcpy(key, kNoiseSeedKey, sizeof(key));
            if (fx.Dispatch(effVendorSpecific, kNoiseSeedRequest, static_cast<VstIntPtr>(settings.NoiseSeed), key) !=
                kNoiseSeedAnswer)
                throw EVstToolError("--noise-seed: this plug-in does not take a noise seed");
        }
    }
    catch (...)
    {
        // At this point the instance is open but not yet resumed or started, so Close alone undoes
        // what was done; ClosePlugin would also send stop and suspend.
        fx.Close();
        throw;
    }
    fx.Resume();
    fx.StartProcess();
    return shown;
}

void ClosePlugin(TVstPluginInstance& fx)
{
    if (!fx.IsCreated())
        return;
    // Mirrors the opening in reverse order: start, resume, open become stop, suspend, close.
    fx.StopProcess();
    fx.Suspend();
    fx.Close();
}

std::string ApplyPluginSettings(TVstPluginInstance& fx, const TVstPluginSettings& settings)
{
    std::string shown;
    // The program goes first because selecting one loads its own parameter values, which would
    // overwrite settings made earlier.
    const VstInt32 program = ApplyProgram(fx, settings);
    if (program >= 0)
        shown = "program " + std::to_string(program) + " (" + fx.ProgramNameIndexed(program) + ")";
    for (const TVstParamSetting& p : settings.Params)
    {
        const VstInt32 index = ApplyParameter(fx, p);
        // Name and value are read back from the plug-in, so the text shows its spelling and
        // rounding, and a value given as norm: appears in the parameter's unit. Each text is taken
        // right after its own change, so it does not show a later parameter's effect on it.
        shown += (shown.empty() ? "" : "; ") + fx.ParameterName(index) + " = " + DisplayWithLabel(fx, index);
    }
    return shown;
}

// ---------------------------------------------------------------------------------------------------------
// TVstBlockRunner

TVstBlockRunner::TVstBlockRunner(TVstPluginInstance& fx, int mainChannels, int maxFrames, bool doublePrecision,
                                 bool copySideChain)
    : FFx(fx), FMainChannels(mainChannels), FMaxFrames(maxFrames), FDouble(doublePrecision),
      FCopySideChain(copySideChain)
{
    // For a stereo signal, a plug-in with 4 inputs and 2 outputs fits and has 2 side-chain inputs.
    // The same plug-in is refused for a mono signal, because its 2 outputs do not equal 1 channel.
    const int ins = fx.NumInputs();
    const int outs = fx.NumOutputs();
    const auto count = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    if (outs != mainChannels)
        throw EVstToolError("the plug-in has " + count(outs, "output") + " but the signal has " +
                            count(mainChannels, "channel"));
    if (ins < mainChannels)
        throw EVstToolError("the plug-in has " + count(ins, "input") + " but the signal has " +
                            count(mainChannels, "channel"));
    if (doublePrecision && fx.Effect()->Process64Replacing == nullptr)
        throw EVstToolError("the plug-in has no 64-bit processing entry (leave out --double)");
    if (!doublePrecision && fx.Effect()->Process32Replacing == nullptr)
        throw EVstToolError("the plug-in has no replacing 32-bit processing entry");

    // Used in both precisions, so Output hands out doubles whichever entry runs.
    FStageOut.Resize(mainChannels, maxFrames);
    if (doublePrecision)
    {
        FIn64.Resize(ins, maxFrames);
        FOut64.Resize(outs, maxFrames);
        // The caller writes straight into the plug-in's input buffer.
        FStageIn.Resize(0, 0);
    }
    else
    {
        FStageIn.Resize(mainChannels, maxFrames);
        FIn32.Resize(ins, maxFrames);
        FOut32.Resize(outs, maxFrames);
    }
}

void TVstBlockRunner::Run(int frames)
{
    // The buffers hold FMaxFrames per channel, so a larger request is cut to that without an
    // error. Zero or a negative count leaves the previous output in place and does not call the
    // plug-in.
    frames = std::clamp(frames, 0, FMaxFrames);
    if (frames == 0)
        return;
    // The buffers were sized from this count in the constructor, so it must not change during the
    // runner's life.
    const int ins = FFx.NumInputs();
    if (FDouble)
    {
        // The main channels are already in FIn64, where Input pointed the caller, so just the
        // side-chain is filled here. With 2 main channels and 4 inputs, channel 2 copies channel 0
        // and channel 3 copies channel 1.
        for (int ch = FMainChannels; ch < ins; ++ch)
        {
            double* side = FIn64.Channel(ch);
            if (FCopySideChain)
                std::copy_n(FIn64.Channel(ch % FMainChannels), frames, side);
            else
                std::fill_n(side, frames, 0.0);
        }
        FOut64.Fill(0.0);
        FFx.ProcessDoubleReplacing(FIn64.Pointers(), FOut64.Pointers(), frames);
        for (int ch = 0; ch < FMainChannels; ++ch)
            std::copy_n(FOut64.Channel(ch), frames, FStageOut.Channel(ch));
        return;
    }
    // Here the main channels must be converted too, because the caller wrote them as doubles into
    // FStageIn, which has no side-chain channels; the modulo keeps the source index inside it.
    for (int ch = 0; ch < ins; ++ch)
    {
        const double* from = ch < FMainChannels ? FStageIn.Channel(ch) : FStageIn.Channel(ch % FMainChannels);
        float* to = FIn32.Channel(ch);
        if (ch < FMainChannels || FCopySideChain)
            for (int i = 0; i < frames; ++i)
                to[i] = static_cast<float>(from[i]);
        else
            std::fill_n(to, frames, 0.0f);
    }
    FOut32.Fill(0.0f);
    FFx.ProcessReplacing(FIn32.Pointers(), FOut32.Pointers(), frames);
    // Widening float to double is exact, so this copy adds no rounding of its own.
    for (int ch = 0; ch < FMainChannels; ++ch)
    {
        const float* from = FOut32.Channel(ch);
        double* to = FStageOut.Channel(ch);
        for (int i = 0; i < frames; ++i)
            to[i] = from[i];
    }
}
