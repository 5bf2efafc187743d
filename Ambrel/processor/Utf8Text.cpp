/*
 * Checks outside bytes as strict UTF-8 and turns them into a string. decodeUtf8Text cuts the text
 * at its first zero byte and drops a leading byte-order mark. It then has isWellFormedUtf8 check
 * every remaining byte before any conversion, and returns nothing when that check fails.
 */
#include "processor/Utf8Text.h"

#include <cstring>

namespace vemo
{

bool isWellFormedUtf8(const unsigned char* bytes, std::size_t size) noexcept
{
    std::size_t i = 0;
    while (i < size)
    {
        const unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // Sequence length and the allowed range of the second byte, which is
        // where overlong forms, surrogates and code points past U+10FFFF show.
        std::size_t length = 0;
        // These default to the plain continuation range; some lead bytes narrow it. For example,
        // lead 0xe0 needs a second byte of at least 0xa0, so E0 80 80 (an overlong form) fails.
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead == 0xe0)
            length = 3, low = 0xa0;
        else if (lead == 0xed)
            length = 3, high = 0x9f;
        else if (lead >= 0xe1 && lead <= 0xef)
            length = 3;
        else if (lead == 0xf0)
            length = 4, low = 0x90;
        else if (lead == 0xf4)
            length = 4, high = 0x8f;
        else if (lead >= 0xf1 && lead <= 0xf3)
            length = 4;
        else
            return false;

        // The size test catches a sequence cut short at the end before any byte past the text is
        // read.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::optional<juce::String> decodeUtf8Text(const void* data, std::size_t size)
{
    if (data == nullptr)
        return std::nullopt;
    auto* bytes = static_cast<const unsigned char*>(data);
    // When size is zero nothing is found, so an empty input stays empty and comes back as an empty
    // string, not nullopt.
    if (const auto* zero = static_cast<const unsigned char*>(std::memchr(bytes, 0, size)))
        size = static_cast<std::size_t>(zero - bytes);
    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        bytes += 3, size -= 3;
    if (!isWellFormedUtf8(bytes, size))
        return std::nullopt;
    return juce::String::fromUTF8(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
}

} // namespace vemo
