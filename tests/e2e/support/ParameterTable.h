#pragma once

#include <array>
#include <string>

namespace vemo::e2e
{

// The plug-in's parameters in host order: textual id and name.
struct ParameterKey
{
    std::string id;
    std::string name;
};

inline const std::array<ParameterKey, 14> parameterTable{{
    {"low", "Low Gain"},
    {"mid", "Mid Gain"},
    {"midfreq", "Mid Frequency"},
    {"high", "High Gain"},
    {"drive", "Drive"},
    {"mix", "Mix"},
    {"hpf", "High-Pass"},
    {"hpffreq", "High-Pass Frequency"},
    {"lpf", "Low-Pass"},
    {"lpffreq", "Low-Pass Frequency"},
    {"curve", "Curve"},
    {"mode", "Drive Mode"},
    {"output", "Output"},
    {"bypass", "Bypass"},
}};

} // namespace vemo::e2e
