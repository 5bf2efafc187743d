// The LV2's parameters as control ports, met the way hosts meet them. lilv's
// lv2info lists one per parameter after the fixed ports, with the range,
// default and kind the parameter has; lilv's lv2apply (a host that gives the
// plug-in no features at all) sets one from its command line. A host that
// moves a port is heard from the next block on and is told nothing back. A
// restored state (one saved with 1.0.0, whose LV2 had no parameter ports, or
// a program) keeps its values against ports that still show something else;
// a port the host moves afterwards is taken. Through the host tool, a
// parameter moved during playback by the LV2's port gives the same samples
// as by the VST3's parameter, and a state saved with 1.0.0 plays as it did.

#include "support/ChildProcess.h"
#include "support/HostTest.h"
#include "support/Lv2Instance.h"
#include "support/SandboxedEnvironment.h"
#include "support/StateText.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>

namespace vemo::e2e
{
namespace
{

constexpr double rate = 48000.0;
constexpr int block = 512;
const char* const pluginUri = "urn:vemo-audio:ambrel";

// Each parameter's port as hosts must see it, and a value a host may set.
struct PortCase
{
    std::string symbol;
    std::string name;
    float minimum, maximum, defaultValue;
    std::string unit; // units: extension, "" for none
    std::string kind; // lv2info's port property: "toggled", "enumeration", "logarithmic" or ""
    float edit;
};

const std::vector<PortCase> portCases{
    {"low", "Low Gain", -18.0f, 18.0f, 0.0f, "db", "", -6.0f},
    {"mid", "Mid Gain", -18.0f, 18.0f, 0.0f, "db", "", 12.0f},
    {"midfreq", "Mid Frequency", 100.0f, 10000.0f, 1000.0f, "hz", "logarithmic", 4182.5f},
    {"high", "High Gain", -18.0f, 18.0f, 0.0f, "db", "", 3.5f},
    {"drive", "Drive", 0.0f, 100.0f, 25.0f, "pc", "", 41.2f},
    {"mix", "Mix", 0.0f, 100.0f, 100.0f, "pc", "", 80.0f},
    {"hpf", "High-Pass", 0.0f, 1.0f, 0.0f, "", "toggled", 1.0f},
    {"hpffreq", "High-Pass Frequency", 20.0f, 500.0f, 80.0f, "hz", "logarithmic", 120.0f},
    {"lpf", "Low-Pass", 0.0f, 1.0f, 0.0f, "", "toggled", 1.0f},
    {"lpffreq", "Low-Pass Frequency", 2000.0f, 20000.0f, 12000.0f, "hz", "logarithmic", 9000.0f},
    {"curve", "Curve", 0.0f, 1.0f, 0.0f, "", "enumeration", 1.0f},
    {"mode", "Drive Mode", 0.0f, 2.0f, 0.0f, "", "enumeration", 2.0f},
    {"output", "Output", -12.0f, 12.0f, 0.0f, "db", "", -3.0f},
};

// The ports every host already knew (1.0.0 had them), at the indices they had.
const std::vector<std::string> fixedPorts{"audio_in_1", "audio_in_2", "audio_out_1",  "audio_out_2", "in",
                                          "out",        "latency",    "freeWheeling", "enabled"};

// The state keeps plain values; a percent port shows a fraction times 100.
double stateValueOf(const PortCase& port, float portValue)
{
    return static_cast<double>(portValue) / (port.unit == "pc" ? 100.0 : 1.0);
}

// The values in the states saved with 1.0.0's LV2 (fixtures): by Ardour 7.3
// (lv2-state-1.0.0-ardour.ttl, its plugins/ID/stateN/state.ttl) and by
// 1.0.0's host tool (lv2-state-1.0.0-host-tool.ttl), both set through the
// parameters' properties as 1.0.0 offered them.
const std::map<juce::String, double> valuesSavedBy100{{"low", -6.0},    {"mid", 12.0},  {"midfreq", 4182.5},
                                                      {"drive", 0.412}, {"mode", 2.0},  {"hpf", 1.0},
                                                      {"output", -3.0}, {"bypass", 0.0}};

juce::File fixture(const juce::String& name)
{
    // Not beside __FILE__: the compiler cache makes that path relative to the
    // build folder, and the tests run in another.
    return juce::File(AMBREL_E2E_FIXTURES).getChildFile(name);
}

void expectValues(const std::map<juce::String, double>& actual,
                  const std::map<juce::String, double>& expected, const std::string& where)
{
    for (const auto& [id, value] : expected)
    {
        ASSERT_EQ(actual.count(id), 1u) << id << " missing " << where;
        EXPECT_NEAR(actual.at(id), value, 1.0e-4 * std::max(1.0, std::abs(value))) << id << " " << where;
    }
}

struct ProgramRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A program from Debian's lilv-utils, with the sandbox's environment and
// LV2_PATH holding only the built bundle.
ProgramRun runLilv(const Sandbox& sandbox, const std::vector<std::string>& argv)
{
    auto env = sandbox.environment();
    env["LV2_PATH"] = juce::File(lv2().bundle).getParentDirectory().getFullPathName().toStdString();
    const auto out = sandbox.file("lilv-out.txt");
    const auto err = sandbox.file("lilv-err.txt");
    ProgramRun run;
    {
        ChildProcess child(argv, env, sandbox.root().getFullPathName().toStdString(),
                           out.getFullPathName().toStdString(), err.getFullPathName().toStdString());
        run.exitCode = child.wait(std::chrono::seconds(120));
    }
    run.out = out.loadFileAsString().toStdString();
    run.err = err.loadFileAsString().toStdString();
    return run;
}

// lv2info's report of one port: its field lines ("Symbol:", "Minimum:", ...)
// with the text after the colon, several lines of a field joined.
using PortReport = std::map<std::string, std::string>;

std::map<int, PortReport> portsIn(const std::string& lv2info)
{
    std::map<int, PortReport> ports;
    PortReport* current = nullptr;
    std::string field;
    const std::regex portLine(R"(^\s*Port (\d+):\s*$)");
    const std::regex fieldLine(R"(^\s*([A-Z][A-Za-z ]*):\s*(.*)$)");
    std::istringstream lines(lv2info);
    for (std::string line; std::getline(lines, line);)
    {
        std::smatch m;
        if (std::regex_match(line, m, portLine))
            current = &ports[std::stoi(m[1].str())];
        else if (current != nullptr && std::regex_match(line, m, fieldLine))
            (*current)[field = m[1].str()] += m[2].str();
        else if (current != nullptr && !field.empty())
            (*current)[field] += " " + juce::String(line).trim().toStdString();
    }
    return ports;
}

// The energy of a channel in a band, in dB, from its spectrum (Goertzel, bin
// by bin at the file's resolution).
double bandDb(const juce::AudioBuffer<float>& audio, double sampleRate, double low, double high)
{
    const int n = audio.getNumSamples();
    const float* x = audio.getReadPointer(0);
    double energy = 0.0;
    for (int k = static_cast<int>(std::ceil(low * n / sampleRate)); k * sampleRate / n < high; ++k)
    {
        const double coefficient = 2.0 * std::cos(2.0 * juce::MathConstants<double>::pi * k / n);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double s0 = static_cast<double>(x[i]) + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        energy += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }
    return 10.0 * std::log10(energy);
}

TEST(Lv2Ports, Lv2InfoListsEveryParameterAsAControlPortAfterTheFixedOnes)
{
    const Sandbox sandbox;
    const auto run = runLilv(sandbox, {"/usr/bin/lv2info", pluginUri});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto ports = portsIn(run.out);
    ASSERT_EQ(ports.size(), fixedPorts.size() + portCases.size()) << run.out;

    for (size_t i = 0; i < fixedPorts.size(); ++i)
        EXPECT_EQ(ports.at(static_cast<int>(i)).at("Symbol"), fixedPorts[i]);

    const auto description =
        juce::File(lv2().bundle).getChildFile("dsp.ttl").loadFileAsString().toStdString();
    EXPECT_EQ(description.find("patch:writable"), std::string::npos)
        << "parameters still offered as properties";

    for (size_t i = 0; i < portCases.size(); ++i)
    {
        const auto& expected = portCases[i];
        const auto& port = ports.at(static_cast<int>(fixedPorts.size() + i));
        SCOPED_TRACE(expected.symbol);
        EXPECT_EQ(port.at("Symbol"), expected.symbol);
        EXPECT_EQ(port.at("Name"), expected.name);
        EXPECT_NE(port.at("Type").find("lv2core#ControlPort"), std::string::npos);
        EXPECT_NE(port.at("Type").find("lv2core#InputPort"), std::string::npos);
        EXPECT_FLOAT_EQ(std::stof(port.at("Minimum")), expected.minimum);
        EXPECT_FLOAT_EQ(std::stof(port.at("Maximum")), expected.maximum);
        EXPECT_FLOAT_EQ(std::stof(port.at("Default")), expected.defaultValue);
        const auto properties = port.count("Properties") != 0 ? port.at("Properties") : std::string();
        for (const auto* kind : {"toggled", "enumeration", "logarithmic"})
            EXPECT_EQ(properties.find(std::string("#") + kind) != std::string::npos, expected.kind == kind)
                << kind;
        if (expected.kind == "enumeration")
        {
            EXPECT_EQ(port.count("Scale Points"), 1u);
        }

        // lv2info leaves units out: the port's block in the description.
        const auto at = description.find("lv2:symbol \"" + expected.symbol + "\"");
        ASSERT_NE(at, std::string::npos);
        const auto portText = description.substr(at, description.find(']', at) - at);
        EXPECT_EQ(portText.find("units:unit units:" + expected.unit) != std::string::npos,
                  !expected.unit.empty())
            << portText;
    }
}

TEST(Lv2Ports, Lv2ApplySetsTheLowGainFromItsCommandLine)
{
    const Sandbox sandbox;
    constexpr int seconds = 2;
    ASSERT_TRUE(
        writeFloatWav(sandbox.file("noise.wav"), makeNoise(2, seconds * static_cast<int>(rate), 5), rate));

    const auto apply = [&](const std::string& out, std::vector<std::string> controls)
    {
        std::vector<std::string> argv{"/usr/bin/lv2apply", "-i", "noise.wav", "-o", out, "-c", "drive", "0"};
        argv.insert(argv.end(), controls.begin(), controls.end());
        argv.push_back(pluginUri);
        const auto run = runLilv(sandbox, argv);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        auto wav = readWav(sandbox.file(out));
        EXPECT_TRUE(wav.ok) << out;
        return wav.audio;
    };
    const auto flat = apply("flat.wav", {});
    const auto raised = apply("low.wav", {"-c", "low", "12"});
    ASSERT_EQ(flat.getNumSamples(), raised.getNumSamples());

    // The low shelf at 95 Hz reaches its gain well below its corner.
    EXPECT_NEAR(bandDb(raised, rate, 4.0, 16.0) - bandDb(flat, rate, 4.0, 16.0), 12.0, 1.0);
    EXPECT_NEAR(bandDb(raised, rate, 2000.0, 2200.0) - bandDb(flat, rate, 2000.0, 2200.0), 0.0, 0.3);
}

class Lv2PortHost : public ::testing::Test
{
  protected:
    Sandbox sandbox;
    SandboxedEnvironment environment{sandbox};
    Lv2Instance plugin{juce::File(lv2().bundle), rate, block};

    void SetUp() override { ASSERT_EQ(plugin.problem(), ""); }

    // Runs blocks; every message the plug-in sent in them fails the test.
    void play(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            const auto reports = plugin.run(block);
            ASSERT_TRUE(reports.empty()) << "the plug-in sent " << reports.size()
                                         << " messages, the first for " << reports.front().property;
        }
    }

    std::map<juce::String, double> values() { return parameterValuesIn(plugin.saveState()); }

    void setEveryPortToItsEdit()
    {
        for (const auto& port : portCases)
            plugin.setControl(port.symbol, port.edit);
    }
};

TEST_F(Lv2PortHost, APortTheHostMovesIsTakenAtTheNextBlockAndNotReportedBack)
{
    std::vector<std::string> symbols;
    for (const auto& port : portCases)
        symbols.push_back(port.symbol);
    ASSERT_EQ(plugin.controlSymbols().size(), symbols.size());

    play(4);
    std::map<juce::String, double> defaults, edits;
    for (const auto& port : portCases)
    {
        defaults[port.symbol] = stateValueOf(port, port.defaultValue);
        edits[port.symbol] = stateValueOf(port, port.edit);
    }
    expectValues(values(), defaults, "before any edit");

    setEveryPortToItsEdit();
    play(1);
    expectValues(values(), edits, "one block after the host set the ports");

    // Back to the defaults one by one: each port alone moves its parameter.
    for (const auto& port : portCases)
    {
        plugin.setControl(port.symbol, port.defaultValue);
        play(1);
        edits[port.symbol] = defaults[port.symbol];
        expectValues(values(), edits, "after " + port.symbol + " went back");
    }
}

TEST_F(Lv2PortHost, AStateSavedWith100KeepsItsValuesAgainstPortsAtTheirDefaults)
{
    const auto saved = stateTextIn(fixture("lv2-state-1.0.0-ardour.ttl").loadFileAsString());
    ASSERT_TRUE(saved.isNotEmpty());
    play(2);

    // As a host opens an old session: the ports at their defaults, the state
    // restored, then blocks.
    ASSERT_TRUE(plugin.restoreState(saved.toStdString()));
    play(20);
    expectValues(values(), valuesSavedBy100, "after the restore");

    // The host moves a port afterwards: taken, the rest stays.
    plugin.setControl("low", 4.5f);
    play(1);
    auto expected = valuesSavedBy100;
    expected["low"] = 4.5;
    expectValues(values(), expected, "after the host moved Low Gain");
}

TEST_F(Lv2PortHost, AfterARestoreAPortAtItsDefaultIsNotedAndOneMovedElsewhereIsTaken)
{
    // A host may save a port it moved before the plug-in ran a block with it
    // (so the state still holds the value before): such a port differs from
    // the restored value and from its default, and is taken. A port at its
    // default (1.0.0 had none) is only noted, as is one that agrees.
    const auto saved = stateTextIn(fixture("lv2-state-1.0.0-ardour.ttl").loadFileAsString()).toStdString();
    plugin.setControl("mid", 12.0f); // agrees with the state
    plugin.setControl("high", 5.0f); // moved by the host after the state was saved
    play(2);
    ASSERT_TRUE(plugin.restoreState(saved));
    play(2);
    auto expected = valuesSavedBy100;
    expected["high"] = 5.0;
    expectValues(values(), expected, "after the restore");

    // A program chosen from the host's list while the ports show their
    // defaults again: the program's values stay.
    for (const auto& port : portCases)
        plugin.setControl(port.symbol, port.defaultValue);
    play(2);
    ASSERT_TRUE(plugin.restoreProgram(3));
    play(4);
    const auto program = values();
    plugin.run(block);
    EXPECT_EQ(values(), program);
    auto differences = 0;
    for (const auto& port : portCases)
        differences +=
            std::abs(program.at(port.symbol) - stateValueOf(port, port.defaultValue)) > 1.0e-4 ? 1 : 0;
    EXPECT_GT(differences, 0) << "the program holds only default values";
}

TEST_F(Lv2PortHost, PropertiesFromOlderHostsAreStillTaken)
{
    // 1.0.0 offered its parameters as properties (patch:Set): a host that
    // still sends them is heard, and nothing is sent back, not even to patch:Get.
    play(2);
    plugin.sendSet(std::string(pluginUri) + ":mid", 5.0f);
    plugin.sendSet(std::string(pluginUri) + ":midfreq", 2500.0f);
    plugin.sendGet();
    play(2);
    const auto taken = values();
    EXPECT_NEAR(taken.at("mid"), 5.0, 1.0e-4);
    EXPECT_NEAR(taken.at("midfreq"), 2500.0, 0.01);
}

TEST_F(HostTest, Lv2PortsMovedDuringPlaybackGiveTheSamplesOfTheVst3)
{
    const auto input = makeNoise(2, 48000, 17);
    ASSERT_TRUE(writeFloatWav(sandbox.file("in.wav"), input, rate));
    // The same moves at the same samples: a gain glides, a switch fades.
    const std::vector<std::string> moves{"--at", "12000:set:low=12", "--at", "24000:set:midfreq=2500",
                                         "--at", "24000:set:mid=-9", "--at", "36000:set:mode=1"};
    const auto render = [&](const Format& format, const std::string& name, std::vector<std::string> extra)
    {
        std::vector<std::string> arguments{"render", format.bundle, path("in.wav"), path(name),
                                           "--count-reports"};
        arguments.insert(arguments.end(), moves.begin(), moves.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("reports total 0"), std::string::npos) << format.name << ": " << result.out;
        return readWav(sandbox.file(name));
    };
    const auto fromVst3 = render(vst3(), "vst3.wav", {"--set", "drive=40"});
    const auto fromLv2 = render(lv2(), "lv2.wav", {"--set", "drive=40"});
    ASSERT_TRUE(fromVst3.ok && fromLv2.ok);
    ASSERT_EQ(fromVst3.audio.getNumSamples(), fromLv2.audio.getNumSamples());
    const auto bytes = sizeof(float) * static_cast<size_t>(fromVst3.audio.getNumSamples());
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(fromVst3.audio.getReadPointer(c), fromLv2.audio.getReadPointer(c), bytes), 0)
            << "channel " << c;
}

TEST_F(HostTest, Lv2StateSavedWith100PlaysAsTheVst3WithItsValues)
{
    ASSERT_TRUE(writeFloatWav(sandbox.file("in.wav"), makeNoise(2, 24000, 23), rate));
    const auto render = [&](const Format& format, const std::string& name, std::vector<std::string> setup)
    {
        std::vector<std::string> arguments{"render", format.bundle, path("in.wav"), path(name)};
        arguments.insert(arguments.end(), setup.begin(), setup.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return readWav(sandbox.file(name));
    };
    const auto fromLv2 =
        render(lv2(), "lv2.wav",
               {"--state", fixture("lv2-state-1.0.0-host-tool.ttl").getFullPathName().toStdString()});
    const auto fromVst3 =
        render(vst3(), "vst3.wav",
               {"--set", "low=-6", "--set", "mid=12", "--set", "midfreq=4182.5", "--set", "drive=41.2",
                "--set", "mode=Sat", "--set", "hpf=on", "--set", "output=-3"});
    const auto defaults = render(lv2(), "defaults.wav", {});
    ASSERT_TRUE(fromLv2.ok && fromVst3.ok && defaults.ok);
    const auto bytes = sizeof(float) * static_cast<size_t>(fromLv2.audio.getNumSamples());
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(std::memcmp(fromLv2.audio.getReadPointer(c), fromVst3.audio.getReadPointer(c), bytes), 0)
            << "channel " << c;
        EXPECT_NE(std::memcmp(fromLv2.audio.getReadPointer(c), defaults.audio.getReadPointer(c), bytes), 0)
            << "channel " << c << ": the state was not taken";
    }
}

} // namespace
} // namespace vemo::e2e
