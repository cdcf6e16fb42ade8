/*
 * Checks small helpers that number names, split text by a pattern, format wide strings and store
 * number groups through a pointer. They are independent of each other, and only the name numbering
 * keeps state between calls.
 */
#include "Engine/util.h"

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Numbering starts at 1 and runs separately for each base. The counters outlive the call, so these
// results need a process in which nobody has asked for "A" or "B" before.
TEST(UniqueNameTest, CountsPerBase) {
    std::vector<std::string> names;
    for (const char* base : {"A", "A", "B", "A"}) names.push_back(UniqueName(base));
    EXPECT_EQ(names, (std::vector<std::string>{"A1", "A2", "B1", "A3"}));
}

struct SplitCase {
    const char* text;
    const char* regex;
    std::vector<std::string> pieces;
};

TEST(SplitByRegexTest, KeepsEmptyPiecesExceptATrailingOne) {
    const SplitCase cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"no match", ";", {"no match"}},
        {",a", ",", {"", "a"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b"}},
        {"12  34\t56", "\\s+", {"12", "34", "56"}},
        {"t=1;h=2", "[=;]", {"t", "1", "h", "2"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.regex);
        // The vector starts filled to show that the split replaces old contents instead of
        // appending to them.
        std::vector<std::string> out{"left over"};
        SplitByRegex(out, c.text, c.regex);
        EXPECT_EQ(out, c.pieces);
    }
}

TEST(FormatWideStringTest, FormatsWideAndLongTexts) {
    // In these wide formats %s takes a wide string.
    EXPECT_EQ(FormatWideString(L"%s %ix%i @%iHz", L"Mode", 1280, 1024, 60), L"Mode 1280x1024 @60Hz");
    EXPECT_EQ(FormatWideString(L"%s", L"Zürich"), L"Zürich");
    // A text longer than the usual buffer comes back whole.
    const std::wstring longText(5000, L'x');
    EXPECT_EQ(FormatWideString(L"<%s>", longText.c_str()), L"<" + longText + L">");
}

TEST(AssignHelpersTest, StoreTheirValues) {
    Ogre::Vector2 pair;
    AssignFloatPair(&pair, 1.5f, -2.0f);
    EXPECT_EQ(pair, Ogre::Vector2(1.5f, -2.0f));

    Ogre::ColourValue colour;
    AssignColour(&colour, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(colour, Ogre::ColourValue(0.1f, 0.2f, 0.3f, 0.4f));
    // Channels are divided by 255, so 51 becomes 0.2 and 127.5 becomes 0.5.
    AssignColourFrom255(&colour, 255.0f, 51.0f, 0.0f, 127.5f);
    EXPECT_FLOAT_EQ(colour.r, 1.0f);
    EXPECT_FLOAT_EQ(colour.g, 0.2f);
    EXPECT_FLOAT_EQ(colour.b, 0.0f);
    EXPECT_FLOAT_EQ(colour.a, 0.5f);

    AssignColour(nullptr, 1, 1, 1, 1);  // a link without a target does nothing
}

}  // namespace
