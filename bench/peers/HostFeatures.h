#pragma once

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace peers
{

// The host side that plug-ins ask for when they are instantiated: URI mapping,
// the fixed block length as options, and a log. It lives as long as every
// instance made with it.
class HostFeatures
{
  public:
    HostFeatures(double sampleRate, std::uint32_t blockLength);
    HostFeatures(const HostFeatures&) = delete;
    HostFeatures& operator=(const HostFeatures&) = delete;

    LV2_URID map(const char* uri);
    LV2_URID_Map* uridMap() { return &mapFeature; }
    const char* unmap(LV2_URID urid) const;

    // Null-terminated, as lilv_instance_new wants it.
    const LV2_Feature* const* list() const { return pointers.data(); }
    bool supports(const std::string& featureUri) const;

  private:
    static LV2_URID mapThunk(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapThunk(LV2_URID_Unmap_Handle handle, LV2_URID urid);
    static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...);
    static int logVprintf(LV2_Log_Handle handle, LV2_URID type, const char* fmt, va_list args);

    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris; // index = URID - 1 (URID 0 means "none")

    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};
    LV2_Log_Log logFeature{};

    float rate = 0.0f;
    std::int32_t minBlock = 0;
    std::int32_t maxBlock = 0;
    std::int32_t nominalBlock = 0;
    std::int32_t sequenceSize = 0;
    std::vector<LV2_Options_Option> options;

    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> pointers;
};

} // namespace peers
