/*
 * Builds an activated plug-in instance from its lilv description and drives it block by block over
 * a Programme. The constructor checks required features and sorts every port by kind. It resolves
 * each setting onto a control port, or else into a queued patch message, then instantiates,
 * connects every buffer and activates. runThrough repoints the audio inputs along the programme,
 * lays out the atom buffers again, delivers queued messages, runs one block and calls a per-block
 * hook. outputPeak and cpuSeconds are the two uses of that hook.
 */
#include "PluginRunner.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace peers
{

namespace
{
// The URIs that tell the kinds of port apart, freed with the lookup.
struct PortClasses
{
    // Each class URI is created once per construction and reused for every port test.
    explicit PortClasses(LilvWorld* w)
        : input(lilv_new_uri(w, LV2_CORE__InputPort))
        , audio(lilv_new_uri(w, LV2_CORE__AudioPort))
        , control(lilv_new_uri(w, LV2_CORE__ControlPort))
        , cv(lilv_new_uri(w, LV2_CORE__CVPort))
        , atom(lilv_new_uri(w, LV2_ATOM__AtomPort))
        , optional(lilv_new_uri(w, LV2_CORE__connectionOptional))
        , patchMessage(lilv_new_uri(w, LV2_PATCH__Message))
        , minimumSize(lilv_new_uri(w, LV2_RESIZE_PORT__minimumSize))
    {
    }
    ~PortClasses()
    {
        for (LilvNode* n : {input, audio, control, cv, atom, optional, patchMessage, minimumSize})
            lilv_node_free(n);
    }
    PortClasses(const PortClasses&) = delete;
    PortClasses& operator=(const PortClasses&) = delete;

    LilvNode* input;
    LilvNode* audio;
    LilvNode* control;
    LilvNode* cv;
    LilvNode* atom;
    LilvNode* optional;
    LilvNode* patchMessage;
    LilvNode* minimumSize;
};

std::string pluginName(const LilvPlugin* plugin)
{
    LilvNode* name = lilv_plugin_get_name(plugin);
    // Falls back to the plug-in's URI when it declares no name.
    std::string text =
        name != nullptr ? lilv_node_as_string(name) : lilv_node_as_uri(lilv_plugin_get_uri(plugin));
    lilv_node_free(name);
    return text;
}

std::string formatValue(float value)
{
    char text[32];
    // %g keeps numbers short: 1.0f prints as 1 and 0.25f as 0.25.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

double threadCpuSeconds()
{
    timespec now{};
    // Counts only this thread's CPU time, and the plug-in runs on the calling thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The value a setting asks for, within the port's declared range.
float resolve(const ControlSetting& setting, float min, float max, float def)
{
    // The words min, max and default pick the declared value; a bound the plug-in leaves
    // undeclared is NaN and becomes an error, not a silent value.
    if (setting.value == "min" || setting.value == "max" || setting.value == "default")
    {
        const float v = setting.value == "min" ? min : setting.value == "max" ? max : def;
        if (std::isnan(v))
            throw std::runtime_error("control '" + setting.symbol + "' declares no " + setting.value);
        return v;
    }
    std::size_t used = 0;
    float v = 0.0f;
    try
    {
        // stof throws when the text does not start with a number or the number is out of range;
        // used then stays 0 so the check below rejects it.
        v = std::stof(setting.value, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    // Trailing text also fails: "0.5dB" parses 0.5 with used 3 of 5 and is rejected.
    if (used != setting.value.size())
        throw std::runtime_error("control '" + setting.symbol + "': '" + setting.value +
                                 "' is not a number, min, max or default");
    // A NaN bound is not enforced, so a port with no declared range takes any number.
    if ((!std::isnan(min) && v < min) || (!std::isnan(max) && v > max))
        throw std::runtime_error("control '" + setting.symbol + "': " + setting.value + " is outside " +
                                 formatValue(min) + " to " + formatValue(max));
    return v;
}
} // namespace

PluginRunner::PluginRunner(LilvWorld* world, const LilvPlugin* plugin, HostFeatures& host, double sampleRate,
                           std::uint32_t blockLength, const std::vector<ControlSetting>& settings)
    : block(blockLength)
    , zeros(blockLength, 0.0f)
    , cvOut(blockLength, 0.0f)
    , parameters(world, plugin, host)
{
    const std::string name = pluginName(plugin);

    // Checked before any port is examined, so an unsupported plug-in fails at once, with the
    // missing feature named.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH(nodes, it, required)
    {
        const std::string feature = lilv_node_as_uri(lilv_nodes_get(required, it));
        if (!host.supports(feature))
        {
            // Freed here too, because the throw skips the free after the loop.
            lilv_nodes_free(required);
            throw std::runtime_error(name + " requires a feature this host lacks: " + feature);
        }
    }
    lilv_nodes_free(required);

    const PortClasses is(world);
    const std::uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(portCount), maxs(portCount), defs(portCount);
    // Undeclared minimum, maximum or default values come back as NaN, which the defaults below and
    // resolve test for.
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    // One float per port index, so each control port can be connected to its own slot; the vector
    // is never resized afterwards, so those addresses hold.
    controls.assign(portCount, 0.0f);

    // Marks which settings found a control port; the rest are tried as parameters after the loop.
    std::vector<bool> settled(settings.size(), false);
    struct AtomPort
    {
        std::uint32_t index;
        bool input;
        std::size_t capacity;
    };
    std::vector<AtomPort> atomPorts;
    bool hasPatchInput = false;
    for (std::uint32_t i = 0; i < portCount; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, is.input);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        if (lilv_port_is_a(plugin, port, is.audio))
            (input ? audioIn : audioOut).push_back(i);
        else if (lilv_port_is_a(plugin, port, is.atom))
        {
            LilvNode* size = lilv_port_get(plugin, port, is.minimumSize);
            const int wanted = size != nullptr ? lilv_node_as_int(size) : 0;
            lilv_node_free(size);
            // Only the first input atom port that takes patch messages becomes the patch input;
            // patchInput indexes atomPorts, and atoms is built later in the same order.
            if (input && !hasPatchInput && lilv_port_supports_event(plugin, port, is.patchMessage))
            {
                patchInput = atomPorts.size();
                hasPatchInput = true;
            }
            // Capacity is the larger of the default and rsz:minimumSize, with a missing or
            // negative size counting as 0: 131072 wanted gives 131072, while 1024 gives 65536.
            atomPorts.push_back(
                {i, input,
                 std::max(AtomBuffers::defaultCapacityBytes, static_cast<std::size_t>(std::max(wanted, 0)))});
        }
        else if (lilv_port_is_a(plugin, port, is.control))
        {
            // No default: the bottom of the range, else zero.
            controls[i] = !std::isnan(defs[i]) ? defs[i] : !std::isnan(mins[i]) ? mins[i] : 0.0f;
            // Every setting that names this symbol is applied in order, so a repeated setting
            // leaves the last value on the port while each one appears in applied.
            for (std::size_t s = 0; s < settings.size(); ++s)
            {
                if (settings[s].symbol != symbol)
                    continue;
                if (!input)
                    throw std::runtime_error(name + ": control '" + symbol + "' is an output");
                controls[i] = resolve(settings[s], mins[i], maxs[i], defs[i]);
                settled[s] = true;
                applied += (applied.empty() ? "" : ", ") + symbol + "=" + formatValue(controls[i]);
            }
        }
        else if (!lilv_port_is_a(plugin, port, is.cv) && !lilv_port_has_property(plugin, port, is.optional))
            throw std::runtime_error(name + ": port '" + symbol + "' is of a kind this host cannot feed");
    }
    // Settings left over go to patch:writable parameters, matched by the end of the URI, and are
    // queued for the first block.
    for (std::size_t s = 0; s < settings.size(); ++s)
    {
        if (settled[s])
            continue;
        ParameterMessages::Parameter parameter;
        if (!parameters.find(settings[s].symbol, parameter))
            throw std::runtime_error(name + " has no control or parameter '" + settings[s].symbol + "'");
        if (!hasPatchInput)
            throw std::runtime_error(name + " has parameter '" + settings[s].symbol +
                                     "' but no atom input that takes messages");
        const float value = resolve(settings[s], parameter.min, parameter.max, parameter.def);
        parameters.add(parameter.urid, value);
        applied += (applied.empty() ? "" : ", ") + settings[s].symbol + "=" + formatValue(value);
    }
    if (applied.empty())
        applied = "defaults";
    if (audioIn.empty() || audioOut.empty())
        throw std::runtime_error(name + " has no audio input or no audio output");

    // Instantiated only after every check, so a failed check leaves no instance to free.
    instance = lilv_plugin_instantiate(plugin, sampleRate, host.list());
    if (instance == nullptr)
        throw std::runtime_error(name + " did not instantiate");

    // Each audio output gets its own scratch block, connected once and overwritten by every run.
    outputBlocks.assign(audioOut.size(), std::vector<float>(block, 0.0f));
    for (std::size_t o = 0; o < audioOut.size(); ++o)
        lilv_instance_connect_port(instance, audioOut[o], outputBlocks[o].data());

    const LV2_URID sequence = host.map(LV2_ATOM__Sequence);
    const LV2_URID chunk = host.map(LV2_ATOM__Chunk);
    atoms.reserve(atomPorts.size());
    // atoms is filled in atomPorts order, so patchInput indexes it as well.
    for (const auto& a : atomPorts)
    {
        atoms.emplace_back(a.input, a.capacity, sequence, chunk);
        lilv_instance_connect_port(instance, a.index, atoms.back().data());
    }

    // This second pass connects controls, CV and leftover optional ports; audio inputs are
    // connected per block in runThrough.
    for (std::uint32_t i = 0; i < portCount; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, is.control))
            lilv_instance_connect_port(instance, i, &controls[i]);
        else if (lilv_port_is_a(plugin, port, is.cv))
            lilv_instance_connect_port(instance, i,
                                       lilv_port_is_a(plugin, port, is.input) ? zeros.data() : cvOut.data());
        else if (lilv_port_has_property(plugin, port, is.optional) &&
                 !lilv_port_is_a(plugin, port, is.audio) && !lilv_port_is_a(plugin, port, is.atom))
            lilv_instance_connect_port(instance, i, nullptr);
    }

    // Activated last, once every port except the audio inputs has a buffer.
    lilv_instance_activate(instance);
}

PluginRunner::~PluginRunner()
{
    // Deactivates before freeing, undoing the constructor's activate and instantiate.
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

template <typename AfterBlock>
void PluginRunner::runThrough(Programme& programme, AfterBlock&& afterBlock)
{
    // Only whole blocks run: with 1000 frames and a block of 256, offsets 0, 256 and 512 run and
    // the last 232 frames are skipped.
    for (std::size_t offset = 0; offset + block <= programme.frames(); offset += block)
    {
        // Inputs move along the programme instead of copying it into place,
        // so the timed loop holds nothing but the plug-in's own work.
        for (std::size_t c = 0; c < audioIn.size(); ++c)
            lilv_instance_connect_port(instance, audioIn[c], programme.channel(c) + offset);
        // Every atom header is laid out again, because the plug-in may have filled an output chunk
        // or consumed an input in the previous run.
        for (auto& a : atoms)
            a.prepare();
        // Messages reach only the first block, since writeInto empties the queue; a second pass
        // over a programme sends none.
        if (!parameters.empty())
            parameters.writeInto(atoms[patchInput].sequence(), atoms[patchInput].capacity());
        lilv_instance_run(instance, block);
        // Runs after the block, while outputBlocks still holds this block's output.
        afterBlock();
    }
}

float PluginRunner::outputPeak(Programme& programme)
{
    float peak = 0.0f;
    bool finite = true;
    runThrough(programme,
               [&]
               {
                   for (const auto& out : outputBlocks)
                       for (const float s : out)
                       {
                           // One non-finite sample makes the result NaN, even when every later
                           // sample is finite.
                           finite = finite && std::isfinite(s);
                           peak = std::max(peak, std::abs(s));
                       }
               });
    return finite ? peak : std::numeric_limits<float>::quiet_NaN();
}

double PluginRunner::cpuSeconds(Programme& programme)
{
    const double start = threadCpuSeconds();
    // With an empty hook, the time covers each block's run plus its port repointing and atom
    // layout.
    runThrough(programme, [] {});
    return threadCpuSeconds() - start;
}

} // namespace peers
