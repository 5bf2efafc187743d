/*
 * Reads the plug-in's patch:writable parameters, each with its range and default, once at
 * construction, then turns queued values into patch:Set messages. find matches a short name
 * against the stored URIs. add queues a value, and writeInto forges every queued value into a
 * sequence and then clears the queue, so each value goes out in one block only.
 */
#include "ParameterMessages.h"

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <cmath>
#include <limits>

namespace peers
{

namespace
{
// Returns NaN when the property is absent, which resolve in the runner treats as undeclared.
float numberOf(LilvWorld* world, const LilvNode* subject, const char* predicateUri)
{
    LilvNode* predicate = lilv_new_uri(world, predicateUri);
    LilvNode* value = lilv_world_get(world, subject, predicate, nullptr);
    const float number =
        value != nullptr ? lilv_node_as_float(value) : std::numeric_limits<float>::quiet_NaN();
    lilv_node_free(value);
    lilv_node_free(predicate);
    return number;
}
} // namespace

ParameterMessages::ParameterMessages(LilvWorld* world, const LilvPlugin* plugin, HostFeatures& host)
    : features(host)
{
    LilvNode* writableUri = lilv_new_uri(world, LV2_PATCH__writable);
    LilvNodes* nodes = lilv_plugin_get_value(plugin, writableUri);
    LILV_FOREACH(nodes, it, nodes)
    {
        const LilvNode* node = lilv_nodes_get(nodes, it);
        // Blank nodes have no URI to map or match, so they are skipped.
        if (!lilv_node_is_uri(node))
            continue;
        Named named{lilv_node_as_uri(node), {}};
        named.parameter = {host.map(named.uri.c_str()), numberOf(world, node, LV2_CORE__minimum),
                           numberOf(world, node, LV2_CORE__maximum),
                           numberOf(world, node, LV2_CORE__default)};
        writable.push_back(named);
    }
    lilv_nodes_free(nodes);
    lilv_node_free(writableUri);
}

bool ParameterMessages::find(const std::string& symbol, Parameter& found) const
{
    for (const auto& named : writable)
    {
        const std::string& uri = named.uri;
        const bool whole = uri == symbol;
        // A tail match needs a ':', '#' or '/' just before it: symbol drive matches a URI ending
        // in #drive or /drive, but not one ending in overdrive.
        const bool tail = uri.size() > symbol.size() &&
                          uri.compare(uri.size() - symbol.size(), symbol.size(), symbol) == 0 &&
                          std::string(":#/").find(uri[uri.size() - symbol.size() - 1]) != std::string::npos;
        // The first match in the plug-in's listed order wins.
        if (whole || tail)
        {
            found = named.parameter;
            return true;
        }
    }
    return false;
}

void ParameterMessages::writeInto(LV2_Atom_Sequence* sequence, std::size_t capacityBytes)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, features.uridMap());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(sequence), capacityBytes);

    const LV2_URID patchSet = features.map(LV2_PATCH__Set);
    const LV2_URID property = features.map(LV2_PATCH__property);
    const LV2_URID value = features.map(LV2_PATCH__value);

    LV2_Atom_Forge_Frame sequenceFrame;
    lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
    for (const auto& set : pending)
    {
        LV2_Atom_Forge_Frame objectFrame;
        // Every message is stamped at frame 0, the start of the block.
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &objectFrame, 0, patchSet);
        lv2_atom_forge_key(&forge, property);
        lv2_atom_forge_urid(&forge, set.parameter);
        lv2_atom_forge_key(&forge, value);
        lv2_atom_forge_float(&forge, set.value);
        lv2_atom_forge_pop(&forge, &objectFrame);
    }
    // Popping the outer frame closes the sequence, so its size covers every message written.
    lv2_atom_forge_pop(&forge, &sequenceFrame);
    // Cleared, so the next block's sequence, laid out empty by prepare, gets no repeat.
    pending.clear();
}

} // namespace peers
