// Outside text is decoded only when it is well-formed UTF-8; the framework's
// decoder would read past the end of malformed sequences.

#include "processor/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Every case goes through both the validator and the decoder, so the decoder must yield a value
// exactly when the validator accepts the bytes.
TEST(Utf8Text, AcceptsWellFormedAndRefusesMalformedSequences)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        {"ASCII", "plain text", true},
        {"two bytes", "caf\xc3\xa9", true},
        {"three bytes", "\xe2\x82\xac", true},
        {"four bytes", "\xf0\x9f\x8e\xb9", true},
        {"highest code point", "\xf4\x8f\xbf\xbf", true},
        {"stray continuation", "a\x80", false},
        {"overlong two bytes", "\xc0\x80", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
        {"bad second byte", "\x06\xeb\x68\x37", false},
        {"bad third byte", "\xe2\x82\x41", false},
        {"cut short", "ok\xe2\x82", false},
        {"five-byte lead", "\xf8t", false},
        {"invalid byte", "\xff", false},
    };
    for (const auto& c : cases)
    {
        // The validator takes unsigned bytes and the decoder takes chars, so the same storage is
        // reinterpreted for the validator.
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(vemo::isWellFormedUtf8(bytes, c.bytes.size()), c.wellFormed) << c.name;
        EXPECT_EQ(vemo::decodeUtf8Text(c.bytes.data(), c.bytes.size()).has_value(), c.wellFormed) << c.name;
    }
}

TEST(Utf8Text, EndsAtTheFirstZeroAndDropsAByteOrderMark)
{
    // An explicit length of seven keeps the zero and the bytes after it. Those trailing bytes are
    // refused on their own, as the invalid-byte case shows, so a value here means decoding stops
    // at the zero before checking them.
    const std::string withZero("text\0\xff\xfe", 7);
    const auto cut = vemo::decodeUtf8Text(withZero.data(), withZero.size());
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(*cut, "text");

    const std::string withMark = "\xef\xbb\xbf{\"a\": 1}";
    const auto marked = vemo::decodeUtf8Text(withMark.data(), withMark.size());
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(*marked, "{\"a\": 1}");

    // value_or gives a marker, so a refused decode makes the comparison fail instead of throwing.
    EXPECT_EQ(vemo::decodeUtf8Text("\xc3\xa9", 2).value_or("?"), juce::String::fromUTF8("\xc3\xa9"));
    // A null pointer with a nonzero length must give no value rather than be read.
    EXPECT_FALSE(vemo::decodeUtf8Text(nullptr, 3).has_value());
}

} // namespace
