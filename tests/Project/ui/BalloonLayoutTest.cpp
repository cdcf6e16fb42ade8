// The balloon's word wrapping, wrap width, fade and side, with a font whose
// every character (the blank too) is 10 pixels wide.
#include "Project/ui/BalloonLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

float FixedAdvance(wchar_t) { return 10.0f; }

TEST(BalloonLayoutTest, WrapsAtBlanksWithoutBreakingWords) {
    struct Case {
        const wchar_t* text;
        int maxWidth;
        std::vector<std::wstring> lines;
        int maxLineWidth;
    };
    const Case cases[] = {
        // One word: one line without a blank, even when wider than the width.
        {L"Hello", 100, {L"Hello"}, 50},
        {L"Hello", 20, {L"Hello"}, 50},
        {L"", 100, {L""}, 0},
        {L"aa bb cc", 100, {L"aa bb cc"}, 80},
        // A line may fill the width exactly; the next word moves down.
        {L"aaa bbb ccc", 70, {L"aaa bbb", L"ccc"}, 70},
        // A word wider than the width stands on a line of its own; the last
        // line counts towards the widest (its width includes its blank).
        {L"aa bbbbbbbbbb cc", 50, {L"aa", L"bbbbbbbbbb", L"cc"}, 110},
        {L"aa bb cccccccccccc", 50, {L"aa bb", L"cccccccccccc"}, 130},
        // A blank after a blank makes an empty word.
        {L"a  b", 100, {L"a  b"}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::wcslen(c.text)));
        const BalloonWrap wrap = WrapBalloonText(c.text, c.maxWidth, FixedAdvance);
        EXPECT_EQ(wrap.lines, c.lines);
        EXPECT_EQ(wrap.lineCount, static_cast<int>(c.lines.size()));
        EXPECT_EQ(wrap.maxLineWidth, c.maxLineWidth);
    }
}

TEST(BalloonLayoutTest, LongTextWrapsIntoAWideBlock) {
    std::wstring text;
    for (int i = 0; i < 40; ++i) text += i ? L" word" : L"word";
    const int lineHeight = 20;
    const float oneLine = 10.0f * static_cast<float>(text.size());
    const int width = BalloonWrapWidth(oneLine, lineHeight, 1.0f);
    EXPECT_EQ(width, static_cast<int>(std::sqrt(oneLine * lineHeight) * std::sqrt(6.0f)));

    const BalloonWrap wrap = WrapBalloonText(text, width, FixedAdvance);
    ASSERT_GT(wrap.lineCount, 1);
    for (const std::wstring& line : wrap.lines) {
        EXPECT_LE(10 * static_cast<int>(line.size()), width);
        EXPECT_NE(line.front(), L' ');
        EXPECT_NE(line.back(), L' ');
    }
    // About six times wider than tall.
    const float ratio = static_cast<float>(wrap.maxLineWidth) / static_cast<float>(wrap.lineCount * lineHeight);
    EXPECT_GT(ratio, 4.0f);
    EXPECT_LT(ratio, 8.0f);
}

TEST(BalloonLayoutTest, FadesTowardsTheRim) {
    const Ogre::Vector3 object(6400, 0, 0);
    struct Case {
        float degrees;
        float alpha;
    };
    const Case cases[] = {{0, 1.0f},       {30, 1.0f}, {41.3f, 1.0f}, {60, std::sqrt(0.5f / 0.75f)},
                          {89.9f, 0.0482f}, {90, 0.0f}, {135, 0.0f},   {180, 0.0f}};
    for (const Case& c : cases) {
        const float a = Ogre::Degree(c.degrees).valueRadians();
        const Ogre::Vector3 camera = object + Ogre::Vector3(std::cos(a), std::sin(a), 0) * 5000;
        EXPECT_NEAR(BalloonFade(camera, object), c.alpha, 2e-3f) << c.degrees << " degrees";
    }
}

TEST(BalloonLayoutTest, ChoosesTheSideWithRoom) {
    struct Case {
        float x;
        bool captionOnLeft;
        bool left;
    };
    // A body 50 pixels wide in an 800-pixel-wide viewport.
    const Case cases[] = {{100, false, false}, {780, false, true}, {100, true, true},
                          {30, true, false},   {780, true, true}};
    for (const Case& c : cases)
        EXPECT_EQ(BalloonOnLeft(c.x, 50, 800, c.captionOnLeft), c.left) << c.x << " " << c.captionOnLeft;
}

}  // namespace
