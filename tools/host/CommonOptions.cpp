/*
 * Defines options shared by several commands and reads the sample rate and block size from parsed
 * arguments, so that every command uses the same limits and defaults.
 */
#include "CommonOptions.h"

namespace vemo::host
{

namespace
{

// Limits of --rate and --block: beyond them no real host runs a plug-in.
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;
constexpr int maxBlockSize = 65536;

} // namespace

OptionInfo rateOption()
{
    return {"rate", "R", "sample rate in Hz (default 48000)"};
}

OptionInfo blockOption()
{
    return {"block", "N", "block size in samples (default 512)"};
}

OptionInfo setOption()
{
    // Only this option sets the fourth field, repeatable, so --set may appear many times.
    return {
        "set", "ID=VALUE",
        "set a parameter by id or name to a plain value in its units; a choice by index or name, a switch "
        "by 0/1 or off/on (repeatable, applied in order)",
        true};
}

OptionInfo programOption()
{
    return {"program", "N", "select the plug-in's program N (0-based)"};
}

OptionInfo stateOption()
{
    return {"state", "FILE", "restore a state saved by 'state --save' first"};
}

double sampleRateFrom(const Arguments& args)
{
    // With --rate absent the rate is 48000; a value such as 1000, below the minimum, throws a
    // usage error.
    return args.number("rate", defaultSampleRate, minSampleRate, maxSampleRate);
}

int blockSizeFrom(const Arguments& args)
{
    // Goes through integer, so a fractional block size such as 2.5 and a block size of 0 are both
    // refused.
    return args.integer("block", defaultBlockSize, 1, maxBlockSize);
}

} // namespace vemo::host
