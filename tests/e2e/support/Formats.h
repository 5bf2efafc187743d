#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vemo::e2e
{

// One of the plug-in's built bundles under test.
struct Format
{
    std::string name; // "VST3" or "LV2", as the host names the format
    std::string bundle;
};

const Format& vst3();
const Format& lv2();
std::vector<Format> allFormats();

// GoogleTest prints parameters with this, and names test instances after it.
void PrintTo(const Format& format, std::ostream* os);
std::string formatTestName(const Format& format);

} // namespace vemo::e2e
