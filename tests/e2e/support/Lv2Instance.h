#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemo::e2e
{

// A built LV2 bundle loaded the way the simplest host does it: its library
// opened, one instance made with the features the plug-in requires, every
// port connected, run block by block. The parameter messages on its atom
// ports are open to the test: what goes in (patch:Set, patch:Get) and every
// patch:Set the plug-in sends back. Stereo audio in is silence unless set.
class Lv2Instance
{
  public:
    struct Report
    {
        std::string property; // the parameter's URI
        float value = 0.0f;
    };

    // How a host states the longest block it runs (buf-size:maxBlockLength).
    struct BlockLength
    {
        std::string type;           // an atom type's URI; empty: the option is left out
        std::vector<uint8_t> value; // the value's bytes, in that type
        bool optionsFeature = true; // false: no options at all
    };

    // maxBlock: the longest block the test runs (the audio buffers' length),
    // announced as an atom:Int of four bytes unless `announced` says otherwise.
    Lv2Instance(const juce::File& bundle, double sampleRate, int maxBlock,
                const std::optional<BlockLength>& announced = std::nullopt);
    ~Lv2Instance();

    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    // Empty when the instance runs; otherwise what went wrong.
    const std::string& problem() const noexcept { return failure; }

    // Messages for the next block.
    void sendSet(const std::string& property, float value);
    void sendGet();
    // The host's lv2:enabled port, from the next block on.
    void setEnabled(bool on) noexcept { enabled = on ? 1.0f : 0.0f; }
    // What the plug-in last wrote into its latency port.
    float reportedLatency() const noexcept { return latency; }

    // The plug-in's other control input ports (its parameters), by symbol:
    // each starts at its lv2:default, as hosts set them, and the plug-in reads
    // it at the start of every block.
    std::vector<std::string> controlSymbols() const;
    void setControl(const std::string& symbol, float value) { controls.at(symbol) = value; }
    float control(const std::string& symbol) const { return controls.at(symbol); }

    // The plug-in's state through its state interface, as a host saves and
    // restores it: the framework's state text (empty when none was stored);
    // restoring such a text, or the index of one of its program presets.
    std::string saveState();
    bool restoreState(const std::string& text);
    bool restoreProgram(int index);

    // What a UI of the plug-in needs (Lv2Ui): the opened library, the
    // instance, the URID map it was given (an LV2_URID_Map), a port's index.
    void* libraryHandle() const noexcept;
    void* instanceHandle() const noexcept;
    void* uridMap() const noexcept;
    std::optional<uint32_t> portIndex(const std::string& symbol) const;

    // Runs one block; returns the patch:Set messages the plug-in sent in it.
    std::vector<Report> run(int samples);

    // The audio going into the next block and coming out of the last one:
    // maxBlock samples per channel (0 left, 1 right); the input stays as set.
    float* audioIn(int channel) noexcept { return audio[static_cast<size_t>(channel & 1)].data(); }
    const float* audioOut(int channel) const noexcept
    {
        return audio[2 + static_cast<size_t>(channel & 1)].data();
    }

  private:
    struct Library;

    // Allocates only for a URI it has not seen (the real-time test counts).
    uint32_t map(std::string_view uri);
    void queueObject(uint32_t otype, const std::vector<uint8_t>& properties);

    std::string failure;
    std::unique_ptr<Library> library;
    std::map<std::string, uint32_t, std::less<>> uris;
    std::map<uint32_t, std::string> names;
    std::vector<std::vector<float>> audio;
    std::vector<uint64_t> input;  // the atom sequence going in (8-byte aligned)
    std::vector<uint64_t> output; // the atom sequence the plug-in writes
    std::vector<uint8_t> pending; // events queued for the next block
    float latency = 0.0f;
    float freeWheeling = 0.0f;
    float enabled = 1.0f;
    std::map<std::string, float> controls; // the ports point into it
    std::map<std::string, uint32_t> portIndices;
    std::string pluginUri;
    int blockLimit = 0;
};

} // namespace vemo::e2e
