/*
 * Tests the static mapping of key codes as a web page names them to X keycodes, the mapping of
 * modifier bits to X modifier masks, and that sending a key without a window fails.
 */
#include "editor/HostKeys.h"

#include <gtest/gtest.h>

namespace
{

using vemo::HostKeys;

// Each failing case is reported with its code name through the streamed message.
TEST(HostKeys, KeyCodesAreTheKeysPlacesAsXNumbersThem)
{
    // What `xmodmap -pke` shows on a Linux X server (Xorg, Xwayland, Xvfb).
    const std::pair<const char*, int> cases[] = {
        {"Escape", 9},        {"Digit1", 10},      {"Digit0", 19},        {"KeyQ", 24},
        {"KeyZ", 52},         {"Space", 65},       {"Enter", 36},         {"Tab", 23},
        {"Backspace", 22},    {"F1", 67},          {"F12", 96},           {"ArrowUp", 111},
        {"ArrowLeft", 113},   {"ArrowRight", 114}, {"ArrowDown", 116},    {"Home", 110},
        {"End", 115},         {"PageUp", 112},     {"Delete", 119},       {"Numpad0", 90},
        {"NumpadEnter", 104}, {"Slash", 61},       {"IntlBackslash", 94}, {"F24", 202},
    };
    for (const auto& [code, keycode] : cases)
        EXPECT_EQ(HostKeys::keyCode(code), keycode) << code;
}

TEST(HostKeys, UnknownCodesHaveNoKey)
{
    // Matching is exact: wrong case, an extra character, a trailing space, the empty string and
    // codes missing from the table all give 0.
    for (const auto* code : {"", "Unidentified", "keyq", "KeyQQ", "Space ", "AudioVolumeUp"})
        EXPECT_EQ(HostKeys::keyCode(code), 0) << code;
}

TEST(HostKeys, ModifierBitsBecomeXMasks)
{
    // No modifier bits give an empty mask.
    EXPECT_EQ(HostKeys::modifierMask(0), 0);
    EXPECT_EQ(HostKeys::modifierMask(HostKeys::shift), 1);
    EXPECT_EQ(HostKeys::modifierMask(HostKeys::ctrl), 4);
    EXPECT_EQ(HostKeys::modifierMask(HostKeys::alt), 8);
    EXPECT_EQ(HostKeys::modifierMask(HostKeys::meta), 64);
    // All four together add up: shift 1 + control 4 + alt 8 + meta 64 = 77.
    EXPECT_EQ(HostKeys::modifierMask(HostKeys::shift | HostKeys::ctrl | HostKeys::alt | HostKeys::meta), 77);
    // Bits the page does not send are ignored.
    EXPECT_EQ(HostKeys::modifierMask(16 | 256), 0);
}

TEST(HostKeys, NothingIsSentWithoutAWindow)
{
    HostKeys keys;
    // A null window is refused before anything is sent.
    EXPECT_FALSE(keys.send(nullptr, true, "Space", 0));
}

} // namespace
