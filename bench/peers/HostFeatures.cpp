/*
 * Supplies the features a plug-in is instantiated with. The constructor points each C feature
 * struct at this object through its handle and a static thunk, maps the URIs the options need, and
 * points each option at a member that holds its value. The object must therefore stay in place and
 * outlive every instance. map and unmap share a two-way URI table, and list hands out the
 * null-terminated pointer array built last.
 */
#include "HostFeatures.h"

#include "AtomBuffers.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>

#include <cstdarg>
#include <cstdio>

namespace peers
{

HostFeatures::HostFeatures(double sampleRate, std::uint32_t blockLength)
    : rate(static_cast<float>(sampleRate))
    , minBlock(static_cast<std::int32_t>(blockLength))
    , maxBlock(static_cast<std::int32_t>(blockLength))
    , nominalBlock(static_cast<std::int32_t>(blockLength))
    , sequenceSize(static_cast<std::int32_t>(AtomBuffers::defaultCapacityBytes))
{
    // Each handle is this object, so the static thunks can cast back to it and reach its table.
    mapFeature = {this, &HostFeatures::mapThunk};
    unmapFeature = {this, &HostFeatures::unmapThunk};
    logFeature = {this, &HostFeatures::logPrintf, &HostFeatures::logVprintf};

    const LV2_URID atomFloat = map(LV2_ATOM__Float);
    const LV2_URID atomInt = map(LV2_ATOM__Int);
    const auto option = [](LV2_URID key, std::uint32_t size, LV2_URID type, const void* value)
    { return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, key, size, type, value}; };
    // Options point at the members rate, minBlock and so on rather than holding values, so those
    // members must live as long as the array; the last, empty entry ends the list.
    options = {
        option(map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat, &rate),
        option(map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), atomInt, &minBlock),
        option(map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), atomInt, &maxBlock),
        option(map(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t), atomInt, &nominalBlock),
        option(map(LV2_BUF_SIZE__sequenceSize), sizeof(std::int32_t), atomInt, &sequenceSize),
        LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };

    // Every block has the same power-of-two length, so these promises hold.
    features = {
        {LV2_URID__map, &mapFeature},
        {LV2_URID__unmap, &unmapFeature},
        {LV2_LOG__log, &logFeature},
        {LV2_OPTIONS__options, options.data()},
        {LV2_BUF_SIZE__boundedBlockLength, nullptr},
        {LV2_BUF_SIZE__fixedBlockLength, nullptr},
        {LV2_BUF_SIZE__powerOf2BlockLength, nullptr},
    };
    // Built only once features is complete: adding a feature later could reallocate it and leave
    // these pointers dangling.
    for (const auto& feature : features)
        pointers.push_back(&feature);
    pointers.push_back(nullptr);
}

LV2_URID HostFeatures::map(const char* uri)
{
    // A new URI gets one more than the count so far, so ids start at 1 and stay dense: the first
    // URI mapped gets 1, the next distinct one 2, and mapping a known URI again returns its old id
    // without growing uris.
    const auto [it, added] = ids.try_emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
    if (added)
        uris.emplace_back(uri);
    return it->second;
}

const char* HostFeatures::unmap(LV2_URID urid) const
{
    // Zero and ids never handed out give null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

bool HostFeatures::supports(const std::string& featureUri) const
{
    // Compares against the features listed in the constructor, including the three block-length
    // promises that carry no data.
    for (const auto& feature : features)
        if (featureUri == feature.URI)
            return true;
    return false;
}

LV2_URID HostFeatures::mapThunk(LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<HostFeatures*>(handle)->map(uri);
}

const char* HostFeatures::unmapThunk(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    return static_cast<const HostFeatures*>(handle)->unmap(urid);
}

int HostFeatures::logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...)
{
    // Forwards to the va_list form, so both log entry points print the same way.
    va_list args;
    va_start(args, fmt);
    const int written = logVprintf(handle, type, fmt, args);
    va_end(args);
    return written;
}

int HostFeatures::logVprintf(LV2_Log_Handle, LV2_URID, const char* fmt, va_list args)
{
    // Beside the progress lines, so a plug-in's complaint shows next to the case that caused it.
    std::fputs("plug-in log: ", stderr);
    return std::vfprintf(stderr, fmt, args);
}

} // namespace peers
