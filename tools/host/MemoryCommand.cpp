#include "MemoryCommand.h"

#include "CommonOptions.h"
#include "HostError.h"
#include "HostedPlugin.h"
#include "PluginSetup.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace vemo::host
{

namespace
{

// Enough for a large session; each instance holds its own buffers.
constexpr int maxInstances = 1000;

// Resident memory of this process in KiB, from the kernel's own accounting
// (VmRSS in /proc/self/status), or -1 where there is none.
juce::int64 residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

// Prepares an instance and runs one block of noise through it, so that what
// it allocates on first use and the pages its processing touches count.
void prepareAndRun(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin.prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> block(
        juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    juce::Random random(1);
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample(c, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;
    plugin.processBlock(block, midi);
}

// Counts after which the memory is reported: 1, 10, 100, ... and the last.
bool isCheckpoint(int count, int last)
{
    if (count == last)
        return true;
    for (int power = 1; power <= count; power *= 10)
        if (power == count)
            return true;
    return false;
}

void runMemory(const Arguments& args)
{
    const double sampleRate = sampleRateFrom(args);
    const int blockSize = blockSizeFrom(args);
    const int count = args.integer("instances", 1, 1, maxInstances);

    // The first figure is the host alone, before the bundle is even loaded.
    const auto base = residentKiB();
    HostedPlugin hosted(juce::File::getCurrentWorkingDirectory().getChildFile(args.positional()[0]),
                        sampleRate, blockSize);

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> extra;
    juce::int64 firstRss = 0;
    std::cout << "instances\tVmRSS KiB\n0\t" << base << "\n";
    for (int n = 1; n <= count; ++n)
    {
        auto& plugin =
            n == 1 ? hosted.instance() : *extra.emplace_back(hosted.createAnother(sampleRate, blockSize));
        prepareAndRun(plugin, sampleRate, blockSize);
        if (!isCheckpoint(n, count))
            continue;
        const auto rss = residentKiB();
        if (n == 1)
            firstRss = rss;
        std::cout << n << "\t" << rss << "\n";
    }

    if (count > 1)
        std::cout << "each instance after the first: "
                  << juce::String(static_cast<double>(residentKiB() - firstRss) / (count - 1), 1) << " KiB\n";

    for (auto& plugin : extra)
        plugin->releaseResources();
    hosted.instance().releaseResources();
}

} // namespace

Command memoryCommand()
{
    return {"memory",
            "BUNDLE [--instances N] [--rate R] [--block N]",
            "resident memory with 1, 10, 100, ... instances loaded, prepared and run",
            "Loads BUNDLE, then makes --instances instances of its plug-in one after another (as a\n"
            "DAW puts it on N tracks), prepares each at --rate and --block and runs one block of noise\n"
            "through it. Prints the process's resident memory (VmRSS) before the bundle is loaded,\n"
            "then after 1, 10, 100, ... and all instances, and the growth per instance after the\n"
            "first (which alone carries what the instances share: code, tables built once).",
            {{"instances", "N", "how many instances (default 1)"}, rateOption(), blockOption()},
            1,
            1,
            runMemory};
}

} // namespace vemo::host
