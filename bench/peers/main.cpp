// Measures the CPU time LV2 plug-ins spend on the same programme, side by side.
//
//   ambrel_peer_bench --list
//   ambrel_peer_bench [--rounds N] [--seconds S] [--rate HZ] [--block N] [--signal SIGNAL] --case CASE...
//
// CASE is LABEL|SETTING|URI or LABEL|SETTING|URI|name=value,name=value, where
// a name is a control port's symbol or the last part of a parameter's URI, and
// a value is a number, min, max or default. Plug-ins are found on LV2_PATH.
// SIGNAL is programme (the default), silence, sine or noise:PEAK (Programme.h).
// Progress goes to stderr, the markdown table to stdout.

#include "HostFeatures.h"
#include "PluginRunner.h"
#include "Programme.h"

#include <lilv/lilv.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// One parsed --case argument. The label and setting only appear in progress lines and the table;
// the uri selects the plug-in, and the controls go to PluginRunner unchanged.
struct CaseSetup
{
    std::string label;
    std::string setting;
    std::string uri;
    std::vector<peers::ControlSetting> controls;
};

struct Options
{
    bool list = false;
    int rounds = 7;
    double seconds = 10.0;
    double rate = 48000.0;
    std::uint32_t block = 512;
    std::string signal = "programme";
    std::vector<CaseSetup> cases;
};

// Keeps empty fields, so "a||b" gives three parts and an empty text gives one empty part. On the
// last field, end is npos, and substr with a length of npos - start simply takes the rest.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Splits on '|' into three or four fields. An empty label or URI is rejected, but an empty setting
// is allowed. For "Sat|warm|urn:x|drive=max,mix=0.5" the controls are {drive, max} and {mix, 0.5}.
// An empty fourth field means no controls.
CaseSetup parseCase(const std::string& text)
{
    const auto fields = split(text, '|');
    if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() || fields[2].empty())
        throw std::runtime_error("--case wants LABEL|SETTING|URI[|symbol=value,...], got: " + text);
    CaseSetup setup{fields[0], fields[1], fields[2], {}};
    if (fields.size() == 4 && !fields[3].empty())
        for (const auto& pair : split(fields[3], ','))
        {
            const std::size_t eq = pair.find('=');
            // Rejects "drive" (no '='), "=1" (no name) and "drive=" (no value). Only the first '='
            // splits, so "a=b=c" keeps "b=c" as the value.
            if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size())
                throw std::runtime_error("control setting wants symbol=value, got: " + pair);
            setup.controls.push_back({pair.substr(0, eq), pair.substr(eq + 1)});
        }
    return setup;
}

// Arguments are read left to right, so a repeated option keeps its last value and each --case adds
// one more case. std::stoi and std::stod throw on text that is not a number, and main reports that
// like any other error.
Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing i, so the main loop does not read the value
        // again as an option.
        const auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " wants a value");
            return argv[++i];
        };
        if (arg == "--list")
            options.list = true;
        else if (arg == "--rounds")
            options.rounds = std::stoi(value());
        else if (arg == "--seconds")
            options.seconds = std::stod(value());
        else if (arg == "--rate")
            options.rate = std::stod(value());
        else if (arg == "--block")
            options.block = static_cast<std::uint32_t>(std::stoul(value()));
        else if (arg == "--signal")
            options.signal = value();
        else if (arg == "--case")
            options.cases.push_back(parseCase(value()));
        else
            throw std::runtime_error("unknown argument: " + arg);
    }
    // Checked after all arguments are read, so these values must be positive even with --list,
    // which does not use them.
    if (options.rounds < 1 || options.seconds <= 0.0 || options.rate <= 0.0 || options.block == 0)
        throw std::runtime_error("rounds, seconds, rate and block must be positive");
    if (!options.list && options.cases.empty())
        throw std::runtime_error("nothing to measure: give --case or --list");
    return options;
}

// Hosts run their audio threads with denormals flushed; so does this one, so
// that no plug-in pays for a host that forgot.
void flushDenormals()
{
#if defined(__SSE__)
    // These are the MXCSR flush-to-zero bit and denormals-are-zero bit. They are ORed into the
    // current control word, so its other settings are kept.
    constexpr unsigned flushToZero = 0x8000;
    constexpr unsigned denormalsAreZero = 0x0040;
    _mm_setcsr(_mm_getcsr() | flushToZero | denormalsAreZero);
#endif
}

// Takes the vector by value, so sorting does not reorder the caller's rounds. For {3, 1, 2, 4} it
// sorts to {1, 2, 3, 4} and returns 0.5 * (2 + 3) = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct LoadedCase
{
    CaseSetup setup;
    std::unique_ptr<peers::PluginRunner> runner;
    // One CPU percentage per round, in round order.
    std::vector<double> percents;
};

// Prints one line per plug-in: its URI, a tab, then its name, or nothing when lilv has no name.
// The name node is freed on each pass.
int listPlugins(LilvWorld* world)
{
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    LILV_FOREACH(plugins, it, plugins)
    {
        const LilvPlugin* plugin = lilv_plugins_get(plugins, it);
        LilvNode* name = lilv_plugin_get_name(plugin);
        std::printf("%s\t%s\n", lilv_node_as_uri(lilv_plugin_get_uri(plugin)),
                    name != nullptr ? lilv_node_as_string(name) : "");
        lilv_node_free(name);
    }
    return 0;
}

int measure(LilvWorld* world, Options& options)
{
    flushDenormals();
    peers::HostFeatures host(options.rate, options.block);
    // Truncates to whole blocks. With the defaults, 10 * 48000 / 512 = 937.5 gives 937 blocks,
    // that is 479744 frames. The percentages below divide by the resulting 9.995 s, not by the 10
    // s asked for.
    const auto blocks = static_cast<std::size_t>(options.seconds * options.rate / options.block);
    if (blocks == 0)
        throw std::runtime_error("--seconds is shorter than one block");
    peers::Programme programme(options.rate, blocks * options.block, options.signal);
    const double audioSeconds = static_cast<double>(programme.frames()) / options.rate;
    std::fprintf(stderr, "%s: %.2f s at %g Hz, %u-sample blocks, peak %.1f dBFS\n", options.signal.c_str(),
                 audioSeconds, options.rate, options.block,
                 20.0 * std::log10(static_cast<double>(programme.peak())));

    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    std::vector<LoadedCase> cases;
    for (auto& setup : options.cases)
    {
        LilvNode* uri = lilv_new_uri(world, setup.uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(plugins, uri);
        lilv_node_free(uri);
        if (plugin == nullptr)
            throw std::runtime_error("no plug-in " + setup.uri + " on LV2_PATH");
        // Turns the library's file URI into a local path for the progress line; lilv allocates the
        // string, so lilv_free releases it.
        char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
        std::fprintf(stderr, "loading %s (%s) from %s\n", setup.label.c_str(), setup.setting.c_str(), binary);
        lilv_free(binary);
        auto runner = std::make_unique<peers::PluginRunner>(world, plugin, host, options.rate, options.block,
                                                            setup.controls);
        // One untimed pass settles glides, first-use tables and caches, and
        // shows the output is alive and finite.
        const float peak = runner->outputPeak(programme);
        // Only a NaN peak stops the run here. A silent output, peak 0, is kept, and the log below
        // is clamped at 1e-12 so it prints about -240 dBFS.
        if (std::isnan(peak))
            throw std::runtime_error(setup.label + " produced samples that are not finite");
        std::fprintf(stderr, "  %zu in, %zu out, %s; output peak %.1f dBFS\n", runner->audioInputs(),
                     runner->audioOutputs(), runner->appliedControls().c_str(),
                     20.0 * std::log10(std::max(static_cast<double>(peak), 1e-12)));
        cases.push_back({setup, std::move(runner), {}});
    }
    // Checked once after every case's untimed pass, and again after each timed round.
    if (!programme.intact())
        throw std::runtime_error("a plug-in wrote into its input buffers");

    // Interleaved: every round runs every case once, starting one further
    // along each time, so a slow patch of the machine touches them all alike.
    for (int round = 0; round < options.rounds; ++round)
    {
        for (std::size_t k = 0; k < cases.size(); ++k)
        {
            // With three cases, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0, and round 2 runs 2, 0,
            // 1.
            auto& c = cases[(k + static_cast<std::size_t>(round)) % cases.size()];
            // CPU time as a share of the audio's duration. For example, 0.05 s of CPU over 9.995 s
            // of audio is about 0.50 %.
            const double percent = 100.0 * c.runner->cpuSeconds(programme) / audioSeconds;
            c.percents.push_back(percent);
            std::fprintf(stderr, "round %d/%d: %-24s %-20s %7.3f %%\n", round + 1, options.rounds,
                         c.setup.label.c_str(), c.setup.setting.c_str(), percent);
        }
        if (!programme.intact())
            throw std::runtime_error("a plug-in wrote into its input buffers");
    }

    std::printf("| Plug-in | Setting | Controls | Channels | Best %% | Median %% |\n");
    std::printf("|---|---|---|---|---:|---:|\n");
    for (const auto& c : cases)
    {
        // Each list has one entry per round and rounds is at least 1, so it is never empty here.
        const double best = *std::min_element(c.percents.begin(), c.percents.end());
        std::printf("| %s | %s | %s | %s | %.2f | %.2f |\n", c.setup.label.c_str(), c.setup.setting.c_str(),
                    c.runner->appliedControls().c_str(), c.runner->audioInputs() >= 2 ? "stereo" : "mono",
                    best, median(c.percents));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Starts as null so the catch block frees the world only if it was created. Errors thrown by
    // parseOptions happen before any world exists.
    LilvWorld* world = nullptr;
    try
    {
        Options options = parseOptions(argc, argv);
        world = lilv_world_new();
        lilv_world_load_all(world);
        const int status = options.list ? listPlugins(world) : measure(world, options);
        lilv_world_free(world);
        return status;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "ambrel_peer_bench: %s\n", e.what());
        if (world != nullptr)
            lilv_world_free(world);
        return 1;
    }
}
