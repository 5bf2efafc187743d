// What the VST3 calls back into its host, and when. A host written on the
// SDK's interfaces alone (support/Vst3Host) records every call the plug-in
// makes to its component handler together with the host call in progress on
// that thread. A DAW may hold its own locks while it calls the plug-in:
// Ardour 7.3 holds its processing lock while it sets the program parameter
// and takes that lock again in restartComponent, so a restart made from
// inside that call froze it for good. So nothing may call back into the host
// from inside any of its calls: edits, restarts and dirty marks reach it
// through its run loop after the call has returned, while what it reads at
// once (parameter values, the state) is already right.

#include "support/Formats.h"
#include "support/Sandbox.h"
#include "support/SandboxedEnvironment.h"
#include "support/Vst3Host.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;
using namespace Steinberg;

constexpr double rate = 48000.0;
constexpr int block = 512;
// The factory bank has 25 programs; 7 is "Deep Canopy" (Low Gain +4.5 dB).
constexpr int programs = 25;
constexpr int deepCanopy = 7;
constexpr double deepCanopyLow = (4.5 + 18.0) / 36.0;
// Long enough for the run loop to deliver whatever waits, on a busy machine.
constexpr auto delivery = 10s;

std::string describe(const std::vector<Vst3Host::Callback>& callbacks)
{
    std::string text;
    for (const auto& c : callbacks)
        text += "\n  " + c.name + "(" + std::to_string(c.argument) +
                (c.name == "performEdit" ? ", " + std::to_string(c.value) : "") + ")" +
                (c.during.empty() ? "" : " inside " + c.during);
    return text.empty() ? " none" : text;
}

bool hasRestart(const std::vector<Vst3Host::Callback>& callbacks, int32 flag)
{
    for (const auto& c : callbacks)
        if (c.name == "restartComponent" && (c.argument & flag) != 0)
            return true;
    return false;
}

bool hasCall(const std::vector<Vst3Host::Callback>& callbacks, const std::string& name)
{
    for (const auto& c : callbacks)
        if (c.name == name)
            return true;
    return false;
}

std::string stateText(const std::vector<uint8_t>& state)
{
    return std::string(state.begin(), state.end());
}

double programValue(int program)
{
    return static_cast<double>(program) / (programs - 1);
}

// A loaded plug-in, set up, active and processing, as a DAW keeps one.
class HostCallbacks : public ::testing::Test
{
  public:
    Sandbox sandbox;
    SandboxedEnvironment environment{sandbox};
    std::unique_ptr<Vst3Host> host;
    Vst::ParamID program = 0;
    Vst::ParamID low = 0;

    void SetUp() override
    {
        host = std::make_unique<Vst3Host>(juce::File(vst3().bundle));
        ASSERT_EQ(host->problem(), "");
        const auto programId = host->programParameter();
        const auto lowId = host->parameterTitled("Low Gain");
        ASSERT_TRUE(programId.has_value()) << "no program parameter";
        ASSERT_TRUE(lowId.has_value()) << "no Low Gain";
        program = *programId;
        low = *lowId;
    }

    void start()
    {
        ASSERT_TRUE(host->setupProcessing(rate, block));
        ASSERT_TRUE(host->setActive(true));
        ASSERT_TRUE(host->setProcessing(true));
        ParameterChanges none;
        ASSERT_TRUE(host->process(block, none));
    }

    // Lets the run loop deliver what the calls so far left waiting.
    void settle()
    {
        host->runLoop().serveFor(300ms);
        host->forgetCallbacks();
    }

    bool setParameter(Vst::ParamID id, double value)
    {
        return host->call("setParamNormalized",
                          [&] { return host->controller().setParamNormalized(id, value); }) == kResultOk;
    }

    double parameter(Vst::ParamID id)
    {
        return host->call("getParamNormalized", [&] { return host->controller().getParamNormalized(id); });
    }

    bool waitForRestart(int32 flag)
    {
        return host->runLoop().serveUntil([&] { return hasRestart(host->callbacks(), flag); }, delivery);
    }

    bool programChange(int index) { return setParameter(program, programValue(index)); }
};

// Each drives one kind of host call, the way a DAW makes it.
struct EntryPoint
{
    const char* name;
    std::function<void(HostCallbacks&, Vst3Host&)> drive;
};

const EntryPoint entryPoints[] = {
    {"ProgramChange", [](HostCallbacks& t, Vst3Host&) { EXPECT_TRUE(t.programChange(deepCanopy)); }},
    {"ParameterSet", [](HostCallbacks& t, Vst3Host&) { EXPECT_TRUE(t.setParameter(t.low, 0.9)); }},
    {"ComponentStateRestore",
     [](HostCallbacks& t, Vst3Host& host)
     {
         EXPECT_TRUE(t.programChange(deepCanopy));
         const auto state = host.componentState();
         EXPECT_TRUE(t.programChange(0));
         EXPECT_TRUE(host.setComponentState(state));
         EXPECT_TRUE(host.syncController(state));
     }},
    {"ControllerStateRestore",
     [](HostCallbacks&, Vst3Host& host)
     {
         MemoryStream saved;
         host.call("getState", [&] { return host.controller().getState(&saved); });
         saved.rewind();
         host.call("setState", [&] { return host.controller().setState(&saved); });
     }},
    {"BusArrangement",
     [](HostCallbacks&, Vst3Host& host)
     {
         EXPECT_TRUE(host.setProcessing(false));
         EXPECT_TRUE(host.setActive(false));
         for (auto input : {Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo})
         {
             Vst::SpeakerArrangement in = input;
             Vst::SpeakerArrangement out = Vst::SpeakerArr::kStereo;
             EXPECT_EQ(host.call("setBusArrangements",
                                 [&] { return host.processor().setBusArrangements(&in, 1, &out, 1); }),
                       kResultTrue);
         }
         EXPECT_TRUE(host.setActive(true));
         EXPECT_TRUE(host.setProcessing(true));
     }},
    {"ProcessingSetupAndActivation",
     [](HostCallbacks&, Vst3Host& host)
     {
         EXPECT_TRUE(host.setProcessing(false));
         EXPECT_TRUE(host.setActive(false));
         EXPECT_TRUE(host.setupProcessing(44100.0, 256));
         EXPECT_TRUE(host.setActive(true));
         EXPECT_TRUE(host.setProcessing(true));
     }},
    {"ProcessWithParameterChanges",
     [](HostCallbacks& t, Vst3Host& host)
     {
         ParameterChanges changes;
         int32 index = 0;
         if (auto* queue = changes.addParameterData(t.low, index))
             queue->addPoint(0, 0.2, index);
         EXPECT_TRUE(host.process(block, changes));
     }},
};

void PrintTo(const EntryPoint& entry, std::ostream* out)
{
    *out << entry.name;
}

class EveryEntryPoint
    : public HostCallbacks
    , public ::testing::WithParamInterface<EntryPoint>
{
};

TEST_P(EveryEntryPoint, CallsNothingBackInsideTheHostsCall)
{
    ASSERT_NO_FATAL_FAILURE(start());
    settle();
    GetParam().drive(*this, *host);
    // What waited for the run loop arrives; none of it may have come inside a call.
    host->runLoop().serveFor(300ms);
    const auto inside = host->callbacksDuringCalls();
    EXPECT_TRUE(inside.empty()) << "called back inside the host's call:" << describe(inside)
                                << "\nall callbacks:" << describe(host->callbacks());
}

INSTANTIATE_TEST_SUITE_P(Vst3, EveryEntryPoint, ::testing::ValuesIn(entryPoints),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostCallbacks, LoadingSettingUpAndStartingCallNothingBackAndTheLatencyIsKnownFromTheStart)
{
    // Before any set-up, as a host asks when it builds its routing.
    EXPECT_EQ(host->call("getLatencySamples", [&] { return host->processor().getLatencySamples(); }), 112u);
    ASSERT_NO_FATAL_FAILURE(start());
    host->runLoop().serveFor(300ms);
    const auto all = host->callbacks();
    EXPECT_TRUE(host->callbacksDuringCalls().empty()) << describe(all);
    // A constant latency is never reported as a change.
    EXPECT_FALSE(hasRestart(all, Vst::kLatencyChanged)) << describe(all);
    EXPECT_EQ(host->call("getLatencySamples", [&] { return host->processor().getLatencySamples(); }), 112u);
}

TEST_F(HostCallbacks, HostProgramChangeIsInForceAtOnceAndReportedAfterTheCall)
{
    ASSERT_NO_FATAL_FAILURE(start());
    settle();

    ASSERT_TRUE(setParameter(program, programValue(deepCanopy)));
    // What the host reads right after its call: the preset's values and state.
    EXPECT_NEAR(parameter(low), deepCanopyLow, 1e-4);
    EXPECT_NEAR(parameter(program), programValue(deepCanopy), 1e-9);
    EXPECT_NE(stateText(host->componentState()).find("presetName=\"Deep Canopy\""), std::string::npos);

    // The host learns that the values moved and which program is current
    // (hosts showing the program by name read it again), after its call.
    EXPECT_TRUE(waitForRestart(Vst::kParamValuesChanged)) << describe(host->callbacks());
    EXPECT_TRUE(host->runLoop().serveUntil(
        [&] { return hasCall(host->callbacks(), "notifyProgramListChange"); }, delivery))
        << describe(host->callbacks());
    EXPECT_TRUE(host->callbacksDuringCalls().empty()) << describe(host->callbacks());
}

// A host opening a session sets the saved program, then restores the state,
// in one go: the state names its own program, and a report of a new program
// choice after that would make the host mark the session as changed.
TEST_F(HostCallbacks, ProgramThenStateAsASessionOpensIsNoNewProgramChoice)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto state = host->componentState();
    settle();

    ASSERT_TRUE(setParameter(program, programValue(deepCanopy)));
    ASSERT_TRUE(host->setComponentState(state));
    ASSERT_TRUE(host->syncController(state));
    EXPECT_TRUE(waitForRestart(Vst::kParamValuesChanged)) << describe(host->callbacks());
    host->runLoop().serveFor(300ms);
    EXPECT_FALSE(hasCall(host->callbacks(), "notifyProgramListChange")) << describe(host->callbacks());
    EXPECT_NEAR(parameter(program), 0.0, 1e-9);
}

TEST_F(HostCallbacks, RestoredStateIsReadableAtOnceAndReportedAfterTheCall)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(setParameter(program, programValue(deepCanopy)));
    const auto state = host->componentState();
    ASSERT_TRUE(setParameter(program, 0.0));
    settle();

    ASSERT_TRUE(host->setComponentState(state));
    ASSERT_TRUE(host->syncController(state));
    EXPECT_NEAR(parameter(low), deepCanopyLow, 1e-4);
    EXPECT_NEAR(parameter(program), programValue(deepCanopy), 1e-9);
    EXPECT_TRUE(waitForRestart(Vst::kParamValuesChanged)) << describe(host->callbacks());
    EXPECT_TRUE(host->callbacksDuringCalls().empty()) << describe(host->callbacks());
}

} // namespace
} // namespace vemo::e2e
