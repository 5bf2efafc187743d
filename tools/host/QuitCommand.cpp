#include "QuitCommand.h"

#include "CommonOptions.h"
#include "HostError.h"
#include "HostedPlugin.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

namespace vemo::host
{

namespace
{

// The plug-ins and the player stay reachable from here to the end: a host
// that exits does not tear down its engine first, and the leak checker must
// not count them as lost.
struct Session
{
    std::unique_ptr<HostedPlugin> hosted;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> extra;
    std::vector<juce::AudioPluginInstance*> playing;
    std::atomic<long long> blocks{0};
};

Session* session = nullptr;

// The engine: noise through every instance, block after block, until the
// process is gone. Never joined: that is the point.
void play(Session& s, int blockSize)
{
    int channels = 0;
    for (auto* plugin : s.playing)
        channels =
            juce::jmax(channels, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer midi;
    juce::Random random(7);
    for (;;)
    {
        for (auto* plugin : s.playing)
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample(c, i, 0.5f * (random.nextFloat() - 0.5f));
            plugin->processBlock(block, midi);
        }
        s.blocks.fetch_add(1, std::memory_order_relaxed);
    }
}

void runQuit(const Arguments& args)
{
    const double sampleRate = sampleRateFrom(args);
    const int blockSize = blockSizeFrom(args);
    const int count = args.integer("instances", 1, 1, 16);
    const double after = args.number("after", 0.2, 0.0, 60.0);
    const auto how = args.text("how", "exit");
    if (how != "exit" && how != "return")
        throw HostError(ExitCode::usage, "--how takes exit or return, not '" + how + "'");

    session = new Session;
    session->hosted = std::make_unique<HostedPlugin>(
        juce::File::getCurrentWorkingDirectory().getChildFile(args.positional()[0]), sampleRate, blockSize);
    session->playing.push_back(&session->hosted->instance());
    for (int n = 1; n < count; ++n)
        session->playing.push_back(
            session->extra.emplace_back(session->hosted->createAnother(sampleRate, blockSize)).get());
    for (auto* plugin : session->playing)
    {
        plugin->setRateAndBufferSizeDetails(sampleRate, blockSize);
        plugin->prepareToPlay(sampleRate, blockSize);
    }

    std::thread(play, std::ref(*session), blockSize).detach();

    // Ends only once the engine is really playing, so that every run ends
    // mid-play whatever the machine's load.
    while (session->blocks.load(std::memory_order_relaxed) < 2)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::duration<double>(after));

    std::cout << "quitting after " << session->blocks.load() << " blocks (" << how << ")" << std::endl;
    if (how == "exit")
        std::exit(0);
    // "return": back through main, which returns 0 with the engine still running.
}

} // namespace

Command quitCommand()
{
    return {"quit",
            "BUNDLE [--after SECONDS] [--how exit|return] [--instances N] [--rate R] [--block N]",
            "end the process while an audio thread still plays the plug-in",
            "Loads BUNDLE, prepares --instances instances and plays noise through them on an audio\n"
            "thread of its own without pause, as a DAW's engine does. Once that thread plays, waits\n"
            "--after seconds (default 0.2) and ends the process from the main thread without stopping\n"
            "the engine or releasing the plug-ins: --how exit calls exit(0) (the default), --how\n"
            "return returns from main. Static objects are destroyed while the audio thread still\n"
            "runs; a plug-in that keeps what its audio thread reads alive to the end exits with 0.",
            {{"after", "SECONDS", "how long to play before ending (default 0.2)"},
             {"how", "exit|return", "how the process ends (default exit)"},
             {"instances", "N", "how many instances play (default 1)"},
             rateOption(),
             blockOption()},
            1,
            1,
            runQuit};
}

} // namespace vemo::host
