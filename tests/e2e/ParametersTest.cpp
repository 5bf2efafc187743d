// The parameters as a host sees them through each format, and --set turning
// plain values into exactly the normalised values a host would send.

#include "support/HostTest.h"
#include "support/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace vemo::e2e
{
namespace
{

class Parameters : public HostTest
{
};

TEST_F(Parameters, Vst3ListsTheFourteenInOrderThenTheFrameworksProgramParameter)
{
    const auto report = info(vst3());
    const auto& parameters = report["parameters"];
    // The framework's VST3 wrapper adds a "Program" parameter after the
    // plug-in's own when the plug-in has more than one program.
    ASSERT_EQ(parameters.size(), static_cast<int>(parameterTable.size()) + 1);

    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& [id, name] = parameterTable[i];
        const auto& parameter = parameters[static_cast<int>(i)];
        EXPECT_EQ(parameter["name"].toString(), juce::String(name)) << i;
        // The wrapper's VST3 id is the hash of the textual id, top bit cleared.
        const auto vstId = juce::VST3ClientExtensions::convertJuceParameterId(id, true);
        EXPECT_EQ(parameter["id"].toString(), juce::String(vstId)) << name;
        EXPECT_TRUE(static_cast<bool>(parameter["automatable"])) << name;
    }
    EXPECT_EQ(parameters[14]["name"].toString(), "Program");
    EXPECT_EQ(report["bypassParameter"].toString(), parameters[13]["id"].toString());
}

TEST_F(Parameters, Lv2ListsTheEnabledPortThenAPortPerParameterInOrder)
{
    const auto report = info(lv2());
    const auto& parameters = report["parameters"];
    ASSERT_EQ(parameters.size(), static_cast<int>(parameterTable.size()));

    // The framework's LV2 host lists the lv2:enabled port (the plug-in's
    // bypass) first, then the other control ports, named by their symbols,
    // which are the parameters' ids.
    EXPECT_EQ(parameters[0]["id"].toString(), "sym:enabled");
    EXPECT_EQ(report["bypassParameter"].toString(), "sym:enabled");
    for (size_t i = 0; i + 1 < parameterTable.size(); ++i)
    {
        const auto& [id, name] = parameterTable[i];
        const auto& parameter = parameters[static_cast<int>(i) + 1];
        EXPECT_EQ(parameter["id"].toString(), "sym:" + juce::String(id)) << i;
        EXPECT_EQ(parameter["name"].toString(), juce::String(name)) << i;
    }
}

// A text the host shows for a parameter: at a normalised point ("0", "0.5",
// "1") or at its default ("default").
struct TextCase
{
    std::string name;
    std::string at;
    std::string text;
    std::string label;
};

void PrintTo(const TextCase& textCase, std::ostream* os)
{
    *os << textCase.name << " at " << textCase.at;
}

class Vst3Texts
    : public HostTest
    , public ::testing::WithParamInterface<TextCase>
{
};

TEST_P(Vst3Texts, ShowsTheTextAndLabel)
{
    const auto& textCase = GetParam();
    const auto parameter = parameterNamed(info(vst3()), textCase.name);
    const auto text =
        textCase.at == "default" ? parameter["default"]["text"] : parameter["texts"][textCase.at.c_str()];
    EXPECT_EQ(text.toString(), juce::String(textCase.text));
    EXPECT_EQ(parameter["label"].toString(), juce::String(textCase.label));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Vst3Texts,
    ::testing::Values(TextCase{"Low Gain", "0", "-18.0", "dB"}, TextCase{"Low Gain", "default", "0.0", "dB"},
                      TextCase{"Mid Frequency", "0.5", "1000", "Hz"},
                      TextCase{"Mid Frequency", "1", "10000", "Hz"},
                      TextCase{"Drive", "default", "25.0", "%"}, TextCase{"Mix", "1", "100.0", "%"},
                      TextCase{"High-Pass", "default", "Off", ""}, TextCase{"High-Pass", "1", "On", ""},
                      TextCase{"High-Pass Frequency", "0", "20", "Hz"},
                      TextCase{"High-Pass Frequency", "default", "80", "Hz"},
                      TextCase{"Low-Pass Frequency", "1", "20000", "Hz"},
                      TextCase{"Low-Pass Frequency", "default", "12000", "Hz"},
                      TextCase{"Curve", "1", "Bold", ""}, TextCase{"Drive Mode", "0.5", "Tube", ""},
                      TextCase{"Drive Mode", "1", "Sat", ""}, TextCase{"Output", "0", "-12.0", "dB"},
                      TextCase{"Bypass", "default", "Off", ""}),
    [](const auto& p)
    {
        auto name = juce::String(p.param.name + "_" + p.param.at)
                        .retainCharacters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789");
        return name.toStdString() + "_" + std::to_string(p.index);
    });

TEST_F(Parameters, Lv2ShowsPlainPortValues)
{
    // LV2 parameters are plain values between the port's minimum and maximum
    // (fractions in percent); the host maps them linearly and shows the number
    // without a unit.
    const auto report = info(lv2());
    EXPECT_EQ(parameterNamed(report, "High-Pass Frequency")["texts"]["0"].toString(), "20");
    EXPECT_EQ(parameterNamed(report, "Low-Pass Frequency")["texts"]["1"].toString(), "20000");
    EXPECT_EQ(parameterNamed(report, "Mid Frequency")["default"]["text"].toString(), "1000");
    EXPECT_EQ(parameterNamed(report, "Drive")["default"]["text"].toString(), "25");
    EXPECT_EQ(parameterNamed(report, "Drive Mode")["texts"]["1"].toString(), "Sat");
}

// One --set and the value the host then holds.
struct SetCase
{
    Format format;
    std::string setting;
    std::string name;
    float normalised;
    std::string text;
};

void PrintTo(const SetCase& setCase, std::ostream* os)
{
    *os << setCase.format.name << " " << setCase.setting;
}

class SetValues
    : public HostTest
    , public ::testing::WithParamInterface<SetCase>
{
};

TEST_P(SetValues, ReachExactlyTheNormalisedValue)
{
    const auto& setCase = GetParam();
    const auto value =
        parameterNamed(info(setCase.format, {"--set", setCase.setting}), setCase.name)["value"];
    EXPECT_EQ(static_cast<float>(static_cast<double>(value["normalised"])), setCase.normalised);
    EXPECT_EQ(value["text"].toString(), juce::String(setCase.text));
}

// Expected normalised values follow each parameter's mapping: linear gains
// (v + 18) / 36, percentages v / 100, choices index / (count - 1); on LV2 every
// value maps linearly over its plain range.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetValues,
    ::testing::Values(
        SetCase{vst3(), "low=-6.5", "Low Gain", 11.5f / 36.0f, "-6.5"},
        SetCase{vst3(), "Mid Gain=18", "Mid Gain", 1.0f, "18.0"},
        SetCase{vst3(), "midfreq=1000", "Mid Frequency", 0.5f, "1000"},
        SetCase{vst3(), "midfreq=10000 Hz", "Mid Frequency", 1.0f, "10000"},
        SetCase{vst3(), "hpffreq=20", "High-Pass Frequency", 0.0f, "20"},
        SetCase{vst3(), "drive=30", "Drive", 0.3f, "30.0"}, SetCase{vst3(), "mix=0", "Mix", 0.0f, "0.0"},
        SetCase{vst3(), "hpf=on", "High-Pass", 1.0f, "On"}, SetCase{vst3(), "lpf=1", "Low-Pass", 1.0f, "On"},
        SetCase{vst3(), "curve=bold", "Curve", 1.0f, "Bold"},
        SetCase{vst3(), "mode=1", "Drive Mode", 0.5f, "Tube"},
        SetCase{vst3(), "Drive Mode=SAT", "Drive Mode", 1.0f, "Sat"},
        SetCase{vst3(), "output=-12", "Output", 0.0f, "-12.0"},
        SetCase{vst3(), "bypass=on", "Bypass", 1.0f, "On"},
        SetCase{lv2(), "low=-6.5", "Low Gain", 11.5f / 36.0f, "-6.5"},
        SetCase{lv2(), "midfreq=1000", "Mid Frequency", 900.0f / 9900.0f, "1000"},
        SetCase{lv2(), "drive=30", "Drive", 0.3f, "30"}, SetCase{lv2(), "mix=0", "Mix", 0.0f, "0"},
        SetCase{lv2(), "hpf=on", "High-Pass", 1.0f, "On"},
        SetCase{lv2(), "mode=Sat", "Drive Mode", 1.0f, "Sat"}),
    [](const auto& p) { return p.param.format.name + "_" + std::to_string(p.index); });

} // namespace
} // namespace vemo::e2e
