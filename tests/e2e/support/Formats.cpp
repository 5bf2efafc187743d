/*
 * Supplies the two plug-in formats under test, each built once on first use, and the name
 * GoogleTest prints and uses for each parameterized instance.
 */
#include "Formats.h"

namespace vemo::e2e
{

const Format& vst3()
{
    static const Format format{"VST3", AMBREL_VST3_BUNDLE};
    return format;
}

const Format& lv2()
{
    static const Format format{"LV2", AMBREL_LV2_BUNDLE};
    return format;
}

std::vector<Format> allFormats()
{
    return {vst3(), lv2()};
}

void PrintTo(const Format& format, std::ostream* os)
{
    *os << format.name;
}

std::string formatTestName(const Format& format)
{
    return format.name;
}

} // namespace vemo::e2e
