/*
 * Applies the command-line setup to a plug-in instance and provides the steps around processing:
 * restoring and saving state, selecting a program, setting a layout, and preparing with one silent
 * block. applySetup runs in a fixed order: state, then program, then --set values. Explicit
 * settings therefore land on top of what the state and the program loaded. While selectProgram
 * runs, ProgramReport listens to the plug-in and runs the message loop until a VST3 reports the
 * change.
 */
#include "PluginSetup.h"

#include "HostError.h"
#include "Parameters.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace vemo::host
{
namespace
{

// A VST3 tells its host what a program change did to the other parameters
// only after the host's call has returned, through the message loop (a DAW
// may hold locks while it calls the plug-in): until the host takes that
// report, its copies of the values are the old ones. Waits for it as a DAW's
// loop would take it; a generous limit only guards against a plug-in that
// never reports.
class ProgramReport final : private juce::AudioProcessorListener
{
public:
    // Registers itself on construction and unregisters on destruction, so it must not outlive
    // plugin.
    explicit ProgramReport(juce::AudioPluginInstance& p) : plugin(p) { plugin.addListener(this); }
    ~ProgramReport() override { plugin.removeListener(this); }
    ProgramReport(const ProgramReport&) = delete;
    ProgramReport& operator=(const ProgramReport&) = delete;

    void waitForIt()
    {
        // Runs the message loop in 10 ms slices and checks between slices. It stops at the first
        // report or after 30000 ms, whichever comes first, without raising an error on timeout.
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (!arrived && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    // Any processor-changed notification counts as the report; parameter-value callbacks are
    // ignored.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override { arrived = true; }

    juce::AudioPluginInstance& plugin;
    bool arrived = false;
};

} // namespace

juce::StringArray applySetup(juce::AudioPluginInstance& plugin, const Arguments& args)
{
    juce::StringArray notes;

    // A relative state path is resolved against the working directory. A non-empty result is a
    // note, not an error.
    if (args.has("state"))
        if (const auto note = restoreState(
                plugin, juce::File::getCurrentWorkingDirectory().getChildFile(args.text("state")));
            note.isNotEmpty())
            notes.add(note);

    if (args.has("program"))
        selectProgram(plugin, args.integer("program", 0, 0, std::numeric_limits<int>::max()));

    applySettings(plugin, args.all("set"));
    return notes;
}

juce::String restoreState(juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data))
        throw HostError(ExitCode::stateFile, "cannot read state file: " + file.getFullPathName());

    // An empty file leaves the plug-in's state untouched and comes back as a note instead of an
    // error.
    if (data.isEmpty())
        return "state file " + file.getFileName() + " is empty: nothing restored";

    plugin.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
    return {};
}

size_t saveState(juce::AudioPluginInstance& plugin, OutputTarget& target)
{
    juce::MemoryBlock data;
    plugin.getStateInformation(data);
    // The stream is a temporary that is destroyed at the end of this statement, before commit(),
    // as OutputTarget requires. errno carries the failed write's reason.
    if (!target.createStream()->write(data.getData(), data.getSize()))
        target.fail(juce::String(std::strerror(errno)));
    target.commit();
    return data.getSize();
}

void selectProgram(juce::AudioPluginInstance& plugin, int index)
{
    const int count = plugin.getNumPrograms();
    if (index < 0 || index >= count)
        throw HostError(ExitCode::parameter, "no program " + juce::String(index) + ": the plug-in has " +
                                                 juce::String(count) +
                                                 (count == 1 ? " program" : " programs"));
    // Read before setCurrentProgram, since afterwards the current program is index itself.
    const bool changes = index != plugin.getCurrentProgram();
    // The listener is attached before the program changes, so a report delivered during the call
    // is not missed.
    ProgramReport report(plugin);
    plugin.setCurrentProgram(index);
    if (changes && plugin.getPluginDescription().pluginFormatName == "VST3")
        report.waitForIt();
}

void prepareAndRunSilence(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin.prepareToPlay(sampleRate, blockSize);
    // processBlock uses one buffer for inputs and outputs, so it is sized to the larger channel
    // count. It is cleared so the block really is silent.
    juce::AudioBuffer<float> silence(
        juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock(silence, midi);
}

void settle(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    // Runs the same prepare and silent block as the report, then releases resources again.
    prepareAndRunSilence(plugin, sampleRate, blockSize);
    plugin.releaseResources();
}

void setLayout(juce::AudioPluginInstance& plugin, const juce::String& name,
               const juce::AudioProcessor::BusesLayout& layout)
{
    if (!plugin.setBusesLayout(layout))
        throw HostError(ExitCode::plugin, "the plug-in refuses the " + name + " layout");
}

} // namespace vemo::host
