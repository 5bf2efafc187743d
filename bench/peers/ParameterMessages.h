#pragma once

#include "HostFeatures.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace peers
{

// Plug-ins made with some frameworks take their parameters as patch:Set
// messages on an atom input instead of on control ports. This finds such a
// parameter by its short name (the end of its URI) and writes the messages
// that set it into an input sequence.
class ParameterMessages
{
  public:
    struct Parameter
    {
        LV2_URID urid = 0;
        float min = 0.0f;
        float max = 0.0f;
        float def = 0.0f;
    };

    ParameterMessages(LilvWorld* world, const LilvPlugin* plugin, HostFeatures& host);

    // False when the plug-in has no writable parameter of that name.
    bool find(const std::string& symbol, Parameter& found) const;

    void add(LV2_URID parameter, float value) { pending.push_back({parameter, value}); }
    bool empty() const { return pending.empty(); }
    // Fills an input sequence with every pending message, then forgets them.
    void writeInto(LV2_Atom_Sequence* sequence, std::size_t capacityBytes);

  private:
    struct Named
    {
        std::string uri;
        Parameter parameter;
    };
    struct Set
    {
        LV2_URID parameter;
        float value;
    };

    HostFeatures& features;
    std::vector<Named> writable;
    std::vector<Set> pending;
};

} // namespace peers
