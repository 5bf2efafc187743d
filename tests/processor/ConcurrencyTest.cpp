// One thread plays a tone through the plug-in in host blocks of random size
// while this thread, the message thread, does at once everything a host and
// the page do to a running plug-in, as fast as it can: factory and user
// presets, undo and redo, the page's A/B values, state save and restore, host
// programs and host automation with gestures. Built with ThreadSanitizer this
// shows that the two threads share nothing but atomics; in every build the
// output must stay finite and free of steps.
//
// AMBREL_SOAK_SECONDS sets how long the message thread works (3 s by default,
// longer if the audio thread has not yet played a few hundred blocks, as in
// unoptimised sanitizer builds); AMBREL_SOAK_SEED replays a run whose seed a
// failure printed.

#include "PluginFixture.h"
#include "StepDetector.h"
#include "editor/NativeFunctions.h"
#include "editor/UiLog.h"
#include "editor/WebEditor.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using testing_support::PluginTest;

constexpr double rate = 48000.0;
constexpr int preparedBlock = 512;
// Hosts may send blocks beyond the prepared size; the frame cuts them.
constexpr int largestBlock = 2 * preparedBlock;
// The output is judged in pieces of this many samples (plus their overlap),
// so that a long soak keeps little memory.
constexpr std::size_t pieceLength = 1 << 19;
// The least number of blocks that meet the message thread's work.
constexpr long fewestBlocks = 200;

double envNumber(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    const double value = text != nullptr ? std::atof(text) : 0.0;
    return value > 0.0 ? value : fallback;
}

// The audio thread's side: the tone in, blocks of random size out, every
// sample checked, the output judged for steps piece by piece.
class AudioSide
{
  public:
    AudioSide(juce::AudioProcessor& p, unsigned seed)
        : plugin(p)
        , random(seed)
        , context(static_cast<std::size_t>(testing_support::stepContext(rate)))
        , onset(p.getLatencySamples() + static_cast<int>(std::ceil(rate / testing_support::toneHz)))
    {
        piece.reserve(pieceLength + 2 * context + largestBlock);
    }

    void run(const std::stop_token& stop)
    {
        juce::AudioBuffer<float> buffer(2, largestBlock);
        juce::MidiBuffer midi;
        std::uniform_int_distribution<int> blockSize(1, largestBlock);
        while (!stop.stop_requested())
        {
            const int n = blockSize(random);
            buffer.setSize(2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                const float x = testing_support::toneSample(rate, position + i);
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            plugin.processBlock(buffer, midi);
            for (int i = 0; i < n; ++i)
            {
                const float left = buffer.getSample(0, i);
                const float right = buffer.getSample(1, i);
                if (!std::isfinite(left) || !std::isfinite(right))
                    ++nonFinite;
                // Both channels get the same input and every setting treats
                // them alike.
                if (left != right)
                    ++unequal;
                peak = std::max(peak, std::abs(left));
                piece.push_back(std::isfinite(left) ? left : 0.0f);
            }
            position += n;
            blocks.fetch_add(1, std::memory_order_relaxed);
            if (piece.size() >= pieceLength + 2 * context)
                judge(false);
        }
        judge(true);
    }

    std::atomic<long> blocks{0};
    long position = 0;
    long nonFinite = 0;
    long unequal = 0;
    long stepCount = 0;
    float peak = 0.0f;
    std::string firstSteps;

  private:
    // Judges the piece where the bound sees its whole context (from the
    // tone's onset and to the end of the stream, as far as they go), then
    // keeps the overlap the next piece needs.
    void judge(bool last)
    {
        const auto size = static_cast<int>(piece.size());
        const int from = pieceStart == 0 ? onset : static_cast<int>(context);
        const int to = last ? size : size - static_cast<int>(context);
        std::vector<int> found;
        for (const int i : testing_support::steps(piece, rate))
            if (i >= from && i < to)
                found.push_back(i);
        if (!found.empty() && firstSteps.empty())
            firstSteps = testing_support::describeSteps(piece, found, pieceStart);
        stepCount += static_cast<long>(found.size());

        const auto keep = std::min(piece.size(), 2 * context);
        pieceStart += static_cast<long>(piece.size() - keep);
        piece.erase(piece.begin(), piece.end() - static_cast<std::ptrdiff_t>(keep));
    }

    juce::AudioProcessor& plugin;
    std::mt19937 random;
    const std::size_t context;
    // The tone starts at full level on its first sample: a kink the settings
    // may sharpen (a high shelf or high-pass before the first block makes a
    // step there), not a click. Judging starts one period of the tone after
    // it comes out of the delay.
    const int onset;
    std::vector<float> piece;
    // Stream position of the piece's first sample.
    long pieceStart = 0;
};

class Concurrency : public PluginTest
{
  protected:
    enum Operation
    {
        factoryPreset,
        userPreset,
        savePreset,
        deletePreset,
        undo,
        redo,
        applyValues,
        saveState,
        restoreState,
        automation,
        hostProgram,
        timers,
        operationCount
    };

    // How often each operation is drawn: automation most, as hosts send it
    // most; state and file operations less, as they are slow.
    static constexpr std::array<double, operationCount> weights{4, 2, 1, 1, 2, 2, 3, 1, 1, 8, 1, 1};
    static constexpr int userNames = 4;

    void perform(Operation operation)
    {
        const auto userName = [this]
        { return "Soak " + juce::String(static_cast<int>(random() % userNames)); };
        const auto& factory = fx->getFactoryPresets();
        switch (operation)
        {
        case factoryPreset:
            bridge->call("loadPreset", {juce::var("factory"), factory[random() % factory.size()].name});
            break;
        case userPreset:
            bridge->call("loadPreset", {juce::var("user"), userName()});
            break;
        case savePreset:
            bridge->call("savePreset", {userName()});
            break;
        case deletePreset:
            bridge->call("deletePreset", {userName()});
            break;
        case undo:
        case redo:
            bridge->call(operation == undo ? "undo" : "redo", {});
            break;
        case applyValues:
            bridge->call("applyValues", {pageValues()});
            break;
        case saveState:
        {
            juce::MemoryBlock state;
            fx->getStateInformation(state);
            states[random() % states.size()] = std::move(state);
            break;
        }
        case restoreState:
        {
            const auto& state = states[random() % states.size()];
            fx->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            break;
        }
        case automation:
            moveParameter();
            break;
        case hostProgram:
            fx->setCurrentProgram(static_cast<int>(random() % factory.size()));
            break;
        case timers:
            // Lets the framework's timers run: the tree's parameter flush and
            // the editor's levels tick.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            break;
        case operationCount:
            break;
        }
    }

    // An A/B slot as the page keeps it: some preset's values, not always all.
    juce::var pageValues()
    {
        const auto& factory = fx->getFactoryPresets();
        const auto object = fx->presetVar(factory[random() % factory.size()]);
        auto* values = new juce::DynamicObject();
        for (const auto& member : object["values"].getDynamicObject()->getProperties())
            if (random() % 4 != 0)
                values->setProperty(member.name, member.value);
        return juce::var(values);
    }

    // A host's automation: one gesture moving one parameter, bypass included,
    // through a few values.
    void moveParameter()
    {
        const auto& parameters = fx->getParameters();
        auto* parameter = parameters[static_cast<int>(random() % static_cast<unsigned>(parameters.size()))];
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        parameter->beginChangeGesture();
        for (int move = 1 + static_cast<int>(random() % 8); move > 0; --move)
            parameter->setValueNotifyingHost(unit(random));
        parameter->endChangeGesture();
    }

    std::mt19937 random;
    std::unique_ptr<vemo::WebEditor> editor;
    std::unique_ptr<vemo::NativeFunctions> bridge;
    std::array<juce::MemoryBlock, 4> states;
};

TEST_F(Concurrency, MessageThreadWorkDuringPlaybackIsRaceFreeAndClickFree)
{
    const auto seed = static_cast<unsigned>(envNumber("AMBREL_SOAK_SEED", std::random_device{}()));
    const double seconds = envNumber("AMBREL_SOAK_SECONDS", 3.0);
    SCOPED_TRACE("AMBREL_SOAK_SEED=" + std::to_string(seed));
    random.seed(seed);

    editor = std::make_unique<vemo::WebEditor>(*fx);
    bridge = std::make_unique<vemo::NativeFunctions>(*fx, *editor, vemo::uilog::logFile(fx->getName()));
    for (auto& state : states)
        fx->getStateInformation(state);
    fx->prepareToPlay(rate, preparedBlock);

    AudioSide audio(*fx, seed + 1);
    std::array<long, operationCount> done{};
    double elapsed = 0.0;
    {
        std::jthread player([&audio](std::stop_token stop) { audio.run(stop); });
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end ||
               audio.blocks.load(std::memory_order_relaxed) < fewestBlocks)
        {
            const auto operation = static_cast<Operation>(pick(random));
            perform(operation);
            ++done[static_cast<std::size_t>(operation)];
        }
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } // the player stops and joins here

    bridge.reset();
    editor.reset();

    long operations = 0;
    for (const long count : done)
        operations += count;
    std::cout << "[ soak     ] " << elapsed << " s: " << operations << " message-thread operations, "
              << audio.blocks.load() << " blocks, " << audio.position / rate << " s of audio\n";

    for (std::size_t k = 0; k < done.size(); ++k)
        EXPECT_GT(done[k], 0) << "operation " << k << " never ran";
    EXPECT_EQ(audio.nonFinite, 0);
    EXPECT_EQ(audio.unequal, 0);
    EXPECT_GT(audio.peak, 0.01f) << "the tone must be heard";
    EXPECT_EQ(audio.stepCount, 0) << "steps:" << audio.firstSteps;
}

} // namespace
