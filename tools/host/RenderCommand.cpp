/*
 * Runs the render command. It opens the input (a file or a generated signal), loads the plug-in,
 * applies the command-line setup and picks a bus layout. It then feeds the input through the
 * plug-in block by block into a float WAV writer. Each block is cut short where the next --at
 * event is due. With --tail the total grows once, after the input is used up. Afterwards the state
 * is saved while the plug-in is still prepared, then the plug-in is released and the output is
 * finished and committed.
 */
#include "RenderCommand.h"

#include "AudioWriter.h"
#include "BlockPattern.h"
#include "BusLayouts.h"
#include "CommonOptions.h"
#include "HostError.h"
#include "HostedPlugin.h"
#include "InputBursts.h"
#include "OutputTarget.h"
#include "PluginSetup.h"
#include "ProgressBar.h"
#include "RenderEvents.h"
#include "ReportCounter.h"
#include "SignalSource.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>

namespace vemo::host
{

namespace
{

// Limits of the generated input: up to an hour, mono or stereo.
constexpr double maxGeneratedSeconds = 3600.0;
constexpr double defaultGeneratedSeconds = 1.0;

// A relative path resolves against the working directory, and an absolute one stands as given.
juce::File argumentFile(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

std::unique_ptr<SignalSource> openSource(const Arguments& args)
{
    const auto& words = args.positional();

    // Generated input takes two positional words, BUNDLE and OUT.wav. Its length comes from
    // --seconds (0 to an hour) and its channels from --channels (1 or 2).
    if (args.has("generate"))
    {
        if (words.size() != 2)
            throw HostError(ExitCode::usage, "render --generate wants BUNDLE OUT.wav");
        return generateSignal(args.text("generate"), sampleRateFrom(args),
                              args.number("seconds", defaultGeneratedSeconds, 0.0, maxGeneratedSeconds),
                              args.integer("channels", 2, 1, 2));
    }

    if (words.size() != 3)
        throw HostError(ExitCode::usage,
                        "render wants BUNDLE IN.wav OUT.wav (or BUNDLE OUT.wav with --generate)");
    // Options for generated input are refused when a file is given, not silently ignored.
    if (args.has("seconds") || args.has("channels"))
        throw HostError(ExitCode::usage, "--seconds and --channels apply to generated input only");

    auto source = openAudioFile(argumentFile(words[1]));

    // Files are never resampled: their rate is the rate.
    if (args.has("rate") && sampleRateFrom(args) != source->sampleRate())
        throw HostError(ExitCode::usage, "--rate applies to generated input only; " + source->describe() +
                                             " is at " + juce::String(source->sampleRate()) + " Hz");

    // A file with more than two channels is refused, since only mono and stereo input layouts are
    // set up below.
    if (source->numChannels() < 1 || source->numChannels() > 2)
        throw HostError(ExitCode::audioFile, source->describe() + " has " +
                                                 juce::String(source->numChannels()) +
                                                 " channels; the plug-in takes mono or stereo");
    return source;
}

// --blocks, or --block alone; with random sizes --block is the largest.
BlockPattern blockPatternFrom(const Arguments& args)
{
    // Without --blocks, every block has the --block size.
    if (!args.has("blocks"))
        return BlockPattern(blockSizeFrom(args));
    const auto text = args.text("blocks");
    // A fixed list sets its own sizes, so an explicit --block fits only as the ceiling for random
    // sizes.
    if (args.has("block") && !text.startsWith("random:"))
        throw HostError(ExitCode::usage, "--block goes with --blocks random:SEED only (as the largest size)");
    return BlockPattern::parse(text, blockSizeFrom(args));
}

void runRender(const Arguments& args)
{
    auto source = openSource(args);
    // The output is the last positional word in both forms.
    const auto outArgument = args.positional()[args.positional().size() - 1];
    // Sending both to standard output would mix the WAV and the state in one stream.
    if (outArgument == "-" && args.text("save-state") == "-")
        throw HostError(ExitCode::usage, "the audio and the state cannot both go to standard output (-)");
    const double sampleRate = source->sampleRate();
    auto blocks = blockPatternFrom(args);
    // The plug-in is prepared once for the largest size the pattern can produce, so no block is
    // longer than this.
    const int blockSize = blocks.largest();
    const auto events = parseRenderEvents(args.all("at"));
    const auto bursts = parseInputBursts(args.all("burst"));
    // Events are sorted by sample, so checking the last one covers them all. An event at or past
    // the input's end is refused.
    if (!events.empty() && events.back().position >= source->lengthInSamples())
        throw HostError(ExitCode::usage, "--at " + juce::String(events.back().position) +
                                             " is not within the input (" +
                                             juce::String(source->lengthInSamples()) + " samples)");

    HostedPlugin hosted(argumentFile(args.positional()[0]), sampleRate, blockSize);
    auto& plugin = hosted.instance();
    // Setup runs before the layout is chosen and before any prepare. Its notes are printed only
    // after the render.
    auto notes = applySetup(plugin, args);

    // Mono feeds a mono-in/stereo-out layout. A plug-in format without layout
    // negotiation (LV2 has fixed ports) refuses it; then the mono channel
    // feeds both inputs, as a DAW does for a mono track into a stereo effect.
    auto layout = layoutForInputChannels(source->numChannels());
    bool duplicateMono = false;
    // Only a mono source that the plug-in will not take as mono in, stereo out falls back to a
    // stereo layout fed from one channel.
    if (source->numChannels() == 1 && !acceptsLayout(plugin, layout.layout))
    {
        layout = layoutForInputChannels(2);
        duplicateMono = true;
        notes.add("the plug-in refuses mono/stereo: the mono input feeds both inputs");
    }
    // Set while the plug-in is not prepared. A refusal throws and the render does not start.
    setLayout(plugin, layout.name, layout.layout);

    // The channel counts are read after the layout is set, because the layout decides them.
    const int inputChannels = plugin.getTotalNumInputChannels();
    const int outputChannels = plugin.getTotalNumOutputChannels();
    OutputTarget audioOut(outArgument, ExitCode::audioFile, "audio file");
    std::optional<OutputTarget> stateOut;
    if (args.has("save-state"))
        stateOut.emplace(args.text("save-state"), ExitCode::stateFile, "state file");
    // The WAV has as many channels as the plug-in outputs, not as many as the input has.
    auto writer = createFloatWavWriter(audioOut, sampleRate, outputChannels);

    // The settings reach an LV2 plug-in only while it runs: deliver them on
    // a block of silence, so that the render proper starts from a fresh
    // prepare with every setting in place, as after a DAW's playback stop.
    settle(plugin, sampleRate, blockSize);
    // settle leaves the plug-in released, so it is prepared again here for the render proper.
    plugin.setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin.prepareToPlay(sampleRate, blockSize);

    // processBlock works in place, so one buffer must hold the larger of the input and output
    // channel counts.
    juce::AudioBuffer<float> buffer(juce::jmax(inputChannels, outputChannels), blockSize);
    juce::MidiBuffer midi;
    const juce::int64 inputLength = source->lengthInSamples();
    // Starts as the input length. With --tail, the loop raises it once.
    juce::int64 total = inputLength;
    bool tailAdded = false;
    ProgressBar progress(total);

    std::optional<ReportCounter> reports;
    if (args.has("count-reports"))
        reports.emplace(plugin);

    auto nextEvent = events.begin();

    for (juce::int64 pos = 0; pos < total;)
    {
        // Every event due at or before this block's start is applied between blocks. Blocks are
        // cut at event positions, so each event lands exactly on its sample.
        for (; nextEvent != events.end() && nextEvent->position <= pos; ++nextEvent)
            applyRenderEvent(plugin, *nextEvent);

        // A block ends where the next event is due, so that every event falls
        // on the same sample whatever the block sizes.
        auto end = juce::jmin<juce::int64>(pos + blocks.next(), total);
        // Example: at pos 0 the pattern gives 64 and the next event is at 40. The end becomes 40,
        // so a 40-sample block runs and the event applies at 40. The cut block still uses up one
        // entry of the pattern.
        if (nextEvent != events.end())
            end = juce::jmin(end, nextEvent->position);
        const auto n = static_cast<int>(end - pos);

        // A view onto the shared buffer's channels, n samples long, so no audio memory is
        // allocated per block.
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
        // Cleared first, so that output channels beyond the input's, and every channel in the
        // tail, start silent.
        block.clear();
        // In the tail nothing is read, and the block stays silent apart from any bursts.
        if (pos < inputLength)
        {
            // Only the source's channels are read, into the first channels of the block.
            juce::AudioBuffer<float> input(block.getArrayOfWritePointers(), source->numChannels(), n);
            source->read(input, pos, n);
        }
        applyInputBursts(bursts, block, source->numChannels(), pos);
        // Bursts were written to channel 0 alone, and this copy happens after them, so both
        // plug-in inputs receive identical samples.
        if (duplicateMono)
            block.copyFrom(1, 0, block, 0, 0, n);

        // Counting is on only around processBlock, so edits that applyRenderEvent makes between
        // blocks are not counted.
        if (reports)
            reports->setCounting(true);
        plugin.processBlock(block, midi);
        if (reports)
            reports->setCounting(false);
        // Cleared so that whatever the plug-in left in the MIDI buffer is not fed into the next
        // block.
        midi.clear();

        // A failed write is reported through the audio target together with the system's error
        // text.
        if (!writer->writeFromAudioSampleBuffer(block, 0, n))
            audioOut.fail(juce::String(std::strerror(errno)));

        pos += n;
        progress.update(pos);

        // The latency is known for sure only once the plug-in has processed
        // (LV2 reports it from its run), so the tail is added at the end of
        // the input.
        if (pos >= inputLength && args.has("tail") && !tailAdded)
        {
            tailAdded = true;
            // Added once, using the latency the plug-in reports by now. Example: a latency of 64
            // and a 0.5 s tail at 48000 Hz add 64 + 24000 = 24064 samples, and the loop carries on
            // over silence.
            total += plugin.getLatencySamples() +
                     static_cast<juce::int64>(std::ceil(plugin.getTailLengthSeconds() * sampleRate));
            progress.setTotal(total);
        }
    }

    // Clears the bar's line, so the summary below does not start after the bar on a terminal.
    progress.finish();
    // As a host saves its project after playing: the plug-in still prepared.
    if (stateOut)
        saveState(plugin, *stateOut);
    plugin.releaseResources();
    // Destroying the writer finishes the WAV data before the target commits it.
    writer.reset();
    audioOut.commit();

    for (const auto& note : notes)
        std::cout << "note: " << note << "\n";
    // The sample count printed is the total, tail included. The latency is read again after the
    // render.
    std::cout << "rendered " << source->describe() << " (" << inputLength << " samples, "
              << source->numChannels() << (source->numChannels() == 1 ? " channel" : " channels") << ", "
              << sampleRate << " Hz) through " << hosted.description().name << " (" << hosted.formatName()
              << ", " << layout.name << ", latency " << plugin.getLatencySamples() << ") to "
              << audioOut.describe() << " (" << total << " samples)\n";

    if (reports)
    {
        // The grand total sums the per-parameter counts. Parameters never reported are not listed.
        int all = 0;
        for (const auto& [id, count] : reports->counts())
        {
            std::cout << "reports " << id << " " << count << "\n";
            all += count;
        }
        std::cout << "reports total " << all << "\n";
    }
}

} // namespace

Command renderCommand()
{
    // The two numbers after the option list match the usages' two and three positional words.
    return {
        "render",
        "BUNDLE IN.wav OUT.wav [options]  |  BUNDLE OUT.wav --generate SIGNAL [options]",
        "process an audio file (or a generated signal) into a 32-bit float WAV file",
        "Runs IN.wav (WAV or AIFF, mono or stereo) through the plug-in block by block and writes\n"
        "OUT.wav as 32-bit float with the plug-in's output channels (stereo; a mono file feeds a\n"
        "mono-in/stereo-out layout). Nothing is resampled: the file's rate is the rate. The output\n"
        "has the input's length and is not compensated for latency: it is what the plug-in\n"
        "produced, sample for sample. With --tail, silence is fed after the input for the\n"
        "latency plus the plug-in's tail, so the output also holds what rings out.\n"
        "\n"
        "OUT.wav '-' writes the WAV to standard output; how output files are written is in\n"
        "'ambrel-host --help'.\n"
        "\n"
        "In place of IN.wav, --generate makes the input: 'impulse' (1.0 at the first sample),\n"
        "'sine:FREQ' (amplitude 0.5), 'noise' or 'noise:PEAK' (uniform, peak 0.5 by default,\n"
        "fixed seed; noise:1 is full scale, noise:1e-38 denormal), 'dc' or 'dc:LEVEL' (default\n"
        "0.5) or 'silence', --seconds long (default 1) at --rate (default 48000), with\n"
        "--channels 1 or 2 (default 2). --burst VALUE:START:LENGTH writes VALUE (nan, inf, -inf\n"
        "or a number) over LENGTH input samples from sample START on every input channel.\n"
        "\n"
        "--blocks varies the block size as a DAW does: a list such as 1,7,64,8192,333 repeats,\n"
        "random:SEED draws sizes from 1 to --block (each octave about as often). The plug-in is\n"
        "prepared for the largest. --at SAMPLE:ACTION acts on the plug-in before the block that\n"
        "starts at SAMPLE of the input (blocks are split there, so events land on the same\n"
        "sample whatever the sizes): set:ID=VALUE, program:N or state:FILE. --save-state FILE\n"
        "writes the plug-in's state after the render, as a host saves its project after playing.\n"
        "--count-reports prints how often the plug-in reported a parameter value of its own while\n"
        "it played ('reports ID N' per parameter, then 'reports total N'); the host's edits are\n"
        "not counted.\n"
        "\n"
        "Setup runs in this order: --state, --program, then each --set. A progress bar is drawn\n"
        "on stderr when it is a terminal.",
        {rateOption(),
         blockOption(),
         setOption(),
         programOption(),
         stateOption(),
         {"blocks", "SIZES", "block sizes: a list that repeats (1,7,64) or random:SEED"},
         {"at", "SAMPLE:ACTION", "set:ID=VALUE, program:N or state:FILE at SAMPLE (repeatable)", true},
         {"burst", "VALUE:START:LENGTH", "write VALUE over part of the input (repeatable)", true},
         {"save-state", "FILE", "write the plug-in's state after the render ('-': standard output)"},
         {"count-reports", {}, "count the plug-in's own parameter reports while it plays"},
         {"tail", {}, "after the input, render the latency plus the plug-in's tail"},
         {"generate", "SIGNAL", "impulse, sine:FREQ, noise[:PEAK], dc[:LEVEL] or silence in place of IN.wav"},
         {"seconds", "S", "length of the generated input (default 1)"},
         {"channels", "N", "channels of the generated input, 1 or 2 (default 2)"}},
        2,
        3,
        runRender};
}

} // namespace vemo::host
