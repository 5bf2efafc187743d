#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace vemo
{

// Text from outside (a host's state blob, a preset file) as a string, or
// nothing when the bytes are not well-formed UTF-8. The framework's own
// decoding trusts lead bytes and reads past the end of malformed text, so
// every outside text comes through here first. The text ends at its first zero
// byte; a leading byte-order mark is dropped.
std::optional<juce::String> decodeUtf8Text(const void* data, std::size_t size);

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing beyond U+10FFFF, no sequence cut short.
bool isWellFormedUtf8(const unsigned char* bytes, std::size_t size) noexcept;

} // namespace vemo
