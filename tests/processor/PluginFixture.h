// The real plug-in built through its entry point, in a hermetic home.

#pragma once

#include "ScopedHome.h"
#include "processor/FxProcessor.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace testing_support
{

// The real plug-in in a hermetic home, with this thread as the message thread
// (preset loads are undoable only there).
class PluginTest : public ::testing::Test
{
  protected:
    void SetUp() override { fx = makePlugin(); }

    static std::unique_ptr<vemo::FxProcessor> makePlugin()
    {
        std::unique_ptr<juce::AudioProcessor> plugin{createPluginFilter()};
        auto* fx = dynamic_cast<vemo::FxProcessor*>(plugin.get());
        if (fx != nullptr)
            plugin.release();
        return std::unique_ptr<vemo::FxProcessor>(fx);
    }

    juce::RangedAudioParameter& param(const juce::String& id)
    {
        return *fx->getParameterTree().getParameter(id);
    }
    float plain(const juce::String& id) { return param(id).convertFrom0to1(param(id).getValue()); }
    void setPlain(const juce::String& id, float value)
    {
        param(id).setValueNotifyingHost(param(id).convertTo0to1(value));
    }

    // Every parameter's normalised value, in parameter order.
    std::vector<float> values() const
    {
        std::vector<float> v;
        for (auto* p : fx->getParameters())
            v.push_back(p->getValue());
        return v;
    }

    ScopedHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<vemo::FxProcessor> fx;
};

} // namespace testing_support
