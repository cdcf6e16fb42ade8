/*
 * Checks the conversions between wide strings, UTF-8 and UTF-16, first by round trips of valid
 * text, then with malformed input, which must yield U+FFFD instead of failing.
 */
#include "platform/Utf8.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Utf8, EncodesAndDecodesEveryPlane) {
    const std::wstring text = L"A\u00e9\u0416\u4e16\U0001F30D";
    const std::string utf8 = "A\xC3\xA9\xD0\x96\xE4\xB8\x96\xF0\x9F\x8C\x8D";
    EXPECT_EQ(EncodeUtf8(text), utf8);
    EXPECT_EQ(DecodeUtf8(utf8), text);
    EXPECT_EQ(DecodeUtf16(EncodeUtf16(text)), text);
    // 0x1F30D less 0x10000 is 0xF30D: its upper ten bits, 0x3C, give 0xD83C and its lower ten,
    // 0x30D, give 0xDF0D.
    EXPECT_EQ(EncodeUtf16(L"\U0001F30D"), (std::u16string{0xD83C, 0xDF0D}));
}

TEST(Utf8, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string input;
        std::wstring expected;
    } cases[] = {
        {"\xFF", L"\uFFFD"},                       // never valid
        {"a\xC3", L"a\uFFFD"},                     // truncated
        {"\xC0\xAF", L"\uFFFD\uFFFD"},             // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},   // surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeUtf8(c.input), c.expected) << c.input;
    // A lone surrogate is replaced when encoding too.
    EXPECT_EQ(EncodeUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(DecodeUtf16(std::u16string{0xDC00, u'x'}), L"\uFFFDx");
}
