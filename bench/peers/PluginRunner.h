#pragma once

#include "AtomBuffers.h"
#include "HostFeatures.h"
#include "ParameterMessages.h"
#include "Programme.h"

#include <lilv/lilv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace peers
{

// A control input set away from its default: a number, or min, max or default.
struct ControlSetting
{
    std::string symbol;
    std::string value;
};

// One activated plug-in instance with every port connected: audio inputs to
// the programme, audio outputs to scratch blocks, control inputs to their
// defaults or the given settings, atom ports to empty sequences. Settings of
// parameters that have no control port go out as messages in the first block.
class PluginRunner
{
  public:
    PluginRunner(LilvWorld* world, const LilvPlugin* plugin, HostFeatures& host, double sampleRate,
                 std::uint32_t blockLength, const std::vector<ControlSetting>& settings);
    ~PluginRunner();
    PluginRunner(const PluginRunner&) = delete;
    PluginRunner& operator=(const PluginRunner&) = delete;

    std::size_t audioInputs() const { return audioIn.size(); }
    std::size_t audioOutputs() const { return audioOut.size(); }
    // The settings as applied, e.g. "drive=1"; "defaults" when there are none.
    const std::string& appliedControls() const { return applied; }

    // Runs the whole programme untimed and returns the output's peak (NaN if
    // any sample was not finite): shows the plug-in really processed it.
    float outputPeak(Programme& programme);
    // Runs the whole programme and returns the CPU time this thread spent in it.
    double cpuSeconds(Programme& programme);

  private:
    template <typename AfterBlock>
    void runThrough(Programme& programme, AfterBlock&& afterBlock);

    LilvInstance* instance = nullptr;
    std::uint32_t block;
    std::vector<std::uint32_t> audioIn;
    std::vector<std::uint32_t> audioOut;
    std::vector<std::vector<float>> outputBlocks;
    std::vector<float> zeros; // CV inputs, which nothing here modulates
    std::vector<float> cvOut;
    std::vector<float> controls; // by port index; output controls land here too
    std::vector<AtomBuffers> atoms;
    ParameterMessages parameters;
    std::size_t patchInput = 0; // into atoms
    std::string applied;
};

} // namespace peers
