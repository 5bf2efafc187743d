#pragma once

#include "Arguments.h"

namespace vemo::host
{

// Options several commands share, with one meaning everywhere.
OptionInfo rateOption();
OptionInfo blockOption();
OptionInfo setOption();
OptionInfo programOption();
OptionInfo stateOption();

// The sample rate (--rate) and block size (--block), with the defaults below.
double sampleRateFrom(const Arguments& args);
int blockSizeFrom(const Arguments& args);

constexpr double defaultSampleRate = 48000.0;
constexpr int defaultBlockSize = 512;

} // namespace vemo::host
