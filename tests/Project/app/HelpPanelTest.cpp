// The help panel of F1 and the timed screen texts under it, on a frame clock
// that the tests move by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/FrameClock.h"
#include "tests/Project/app/AppTestAccess.h"
#include "Engine/TextureText.h"
#include "Project/app/OnScreenMessages.h"
#include "Project/app/ScreensaverApp.h"

namespace {

// One frame clock for the whole program, only ever moved forward, so that the
// queue's clock (made once per process) never sees time run backwards.
class FrameClockEnvironment : public ::testing::Environment {
public:
    // The time source is a constant zero, so time moves just when a test calls Wait.
    void SetUp() override { CreateFrameClock([] { return 0u; }); }
    void TearDown() override { DestroyFrameClock(); }
};
// GoogleTest takes ownership of the environment, so it is not deleted here. Registration runs
// during static initialisation, before the tests start.
[[maybe_unused]] auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new FrameClockEnvironment);

// Waits add up across tests, as the clock is not reset between them. Tests therefore compare start
// times with each other, not with fixed values.
void Wait(float seconds) { GetFrameClock()->SetTime(GetFrameClock()->GetTime() + seconds); }

class HelpApp : public CScreensaverApp {
public:
    HelpApp() : CScreensaverApp("") {
        Inside(*this).CurMonitor() = 1;
        Inside(*this).Monitors()[1].hMonitor = 1;
        Inside(*this).Monitors()[1].rc = {0, 0, 1800, 1152};
        // About 1.758 across and 1.5 down: unequal, so a mix-up of the two axes shows in the
        // expected positions.
        Inside(*this).ViewportScaleX() = 1800.0f / 1024.0f;
        Inside(*this).ViewportScaleY() = 1152.0f / 768.0f;
        Inside(*this).HelpTextScale() = 0.8f;
        Inside(*this).HelpTextColour()[3] = 0.5f;
    }
    void InitScene() override {}
    void ReleaseScene() override {}
    void OnFrame() override {}

    void Bind(const std::wstring& label, const std::wstring& description) {
        KeyBinding binding;
        binding.label = label;
        binding.description = description;
        Inside(*this).KeyBindings().push_back(binding);
    }
};

class HelpPanel : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue is a singleton that outlives each test; texts left by an earlier one would
        // upset the counts.
        OnScreenMessages::Instance().Clear();
        m_App.Bind(L"Enter", L"- Interactive mode");
        m_App.Bind(L"", L"no label");
        m_App.Bind(L"M", L"- Mute");
        m_App.Bind(L"X", L"");
        m_App.Bind(L"S", L"- Open settings");
    }

    // The texts one frame draws, shadows included.
    static std::vector<TextureText::Item> Frame() {
        TextureText text;
        // Update also drops texts whose time is over, so drawing a frame can change what Queued
        // returns.
        OnScreenMessages::Instance().Update(text);
        return text.GetItems();
    }
    // The labels a frame shows, top to bottom.
    static std::vector<std::wstring> VisibleLabels() {
        std::vector<std::wstring> labels;
        // The black shadows fail the red test. Length tells labels from descriptions: "Enter" has
        // five characters, the shortest description "- Mute" has six. Alpha is not looked at, so a
        // fading label still counts.
        for (const TextureText::Item& item : Frame())
            if (item.colour.r > 0.5f && item.text.size() < 6) labels.push_back(item.text);
        return labels;
    }
    static std::size_t Queued() { return OnScreenMessages::Instance().GetMessages().size(); }

    HelpApp m_App;
};

TEST_F(HelpPanel, BindingsWithLabelAndDescriptionBecomeStaggeredLines) {
    m_App.ShowHelp();
    const auto& queue = OnScreenMessages::Instance().GetMessages();
    // Must stop the test on failure, because the loop below steps through exactly six messages.
    ASSERT_EQ(queue.size(), 6u) << "three lines of label and description; incomplete bindings take no line";

    const float sx = 1800.0f / 1024.0f, sy = 1152.0f / 768.0f;
    const std::wstring texts[] = {L"Enter", L"- Interactive mode", L"M", L"- Mute", L"S", L"- Open settings"};
    auto message = queue.begin();
    const float start = message->start;
    for (int line = 0; line < 3; ++line) {
        for (int column = 0; column < 2; ++column, ++message) {
            SCOPED_TRACE(testing::Message() << "line " << line << " column " << column);
            EXPECT_EQ(message->text, texts[2 * line + column]);
            EXPECT_FLOAT_EQ(message->x, column == 0 ? 37.0f * sx : 87.0f * sx);
            // Gives 150, 182 and 214: lines are 20 * 1.5 + 2 = 32 pixels apart.
            EXPECT_FLOAT_EQ(message->y, 100.0f * sy + line * (20.0f * sy + 2.0f));
            EXPECT_NEAR(message->start - start, 0.05f * line, 1e-5f);
            // With the staggered starts, the lines end 7.0, 6.925 and 6.85 s after the first
            // start, so the last line goes first here too.
            EXPECT_FLOAT_EQ(message->duration, 7.0f - 0.125f * line);
            EXPECT_FLOAT_EQ(message->size, 1800.0f * 0.8f / 1200.0f);
            EXPECT_FLOAT_EQ(message->colour[3], 0.5f);
        }
    }
}

TEST_F(HelpPanel, SecondPressWhileTheLinesAppearIsIgnored) {
    m_App.ShowHelp();
    // The third line starts 0.1 s after the first, so the panel is still appearing at this press.
    Wait(0.1f);
    m_App.ShowHelp();
    EXPECT_EQ(Queued(), 6u);
    Wait(0.5f);
    EXPECT_EQ(VisibleLabels(), (std::vector<std::wstring>{L"Enter", L"M", L"S"}));
}

TEST_F(HelpPanel, PressWhileShownHidesTheLinesLastFirstAndThenShowsAgain) {
    m_App.ShowHelp();
    Wait(3.0f);
    EXPECT_EQ(VisibleLabels(), (std::vector<std::wstring>{L"Enter", L"M", L"S"}));
    m_App.ShowHelp();
    EXPECT_EQ(Queued(), 6u) << "hiding adds nothing";

    // 0.225, 0.15 and 0.075 s left: the last line goes first.
    Wait(0.01f);
    EXPECT_EQ(VisibleLabels(), (std::vector<std::wstring>{L"Enter", L"M", L"S"}));
    Wait(0.1f);
    EXPECT_EQ(VisibleLabels(), (std::vector<std::wstring>{L"Enter", L"M"}));
    Wait(0.07f);
    EXPECT_EQ(VisibleLabels(), (std::vector<std::wstring>{L"Enter"}));
    Wait(0.06f);
    // This frame must come before the count below: its Update is what removes the expired texts.
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(Queued(), 0u) << "texts that ran out leave the queue";

    m_App.ShowHelp();
    EXPECT_EQ(Queued(), 6u) << "right after, F1 shows the panel again";
    Wait(0.5f);
    EXPECT_EQ(VisibleLabels(), (std::vector<std::wstring>{L"Enter", L"M", L"S"}));
}

TEST_F(HelpPanel, PressWhileFadingOutDoesNothingAndAfterSevenSecondsShowsAnew) {
    m_App.ShowHelp();
    // The third line ended at 6.85 s; the other two are within their last 0.1 s.
    Wait(6.9f);
    std::vector<float> starts;
    for (const auto& message : OnScreenMessages::Instance().GetMessages()) starts.push_back(message.start);
    m_App.ShowHelp();
    std::vector<float> after;
    for (const auto& message : OnScreenMessages::Instance().GetMessages()) after.push_back(message.start);
    // Comparing whole vectors catches both a moved start and an added line.
    EXPECT_EQ(after, starts);

    // At 7.1 s all the old lines are past their end, but the test has drawn no frame, so they
    // still count in the queue.
    Wait(0.2f);
    m_App.ShowHelp();
    EXPECT_EQ(Queued(), 12u) << "a new panel joins the old lines, which are running out";
}

TEST(OnScreenMessagesFade, AlphaRampsAndTheShadowSitsBehindTheText) {
    OnScreenMessages& queue = OnScreenMessages::Instance();
    queue.Clear();
    // The last two arguments are the delay and the duration: the text lives from 1.0 to 3.0 s
    // after this call.
    queue.Add(L"hello", Ogre::Vector2(100.0f, 50.0f), Ogre::ColourValue(0.2f, 0.4f, 0.6f, 0.8f), 1.5f, 1.0f, 2.0f);

    // The waits add up to 0.5, 1.125, 1.625, 2.875 and 3.125 s. At 1.125 s the text is 0.125 s old
    // and has half of its 0.8 alpha, so the fade-in takes 0.25 s; the fade-out mirrors it before
    // 3.0 s.
    const struct {
        float wait;   // since the previous row
        float alpha;  // of both texts; < 0: nothing drawn
    } rows[] = {{0.5f, -1.0f},  // still waiting for its start
                {0.625f, 0.4f},  // half-way through the fade-in
                {0.5f, 0.8f},
                {1.25f, 0.4f},   // half-way through the fade-out
                {0.25f, -1.0f}}; // gone
    for (const auto& row : rows) {
        Wait(row.wait);
        SCOPED_TRACE(row.alpha);
        TextureText text;
        queue.Update(text);
        if (row.alpha < 0.0f) {
            EXPECT_TRUE(text.GetItems().empty());
            continue;
        }
        ASSERT_EQ(text.GetItems().size(), 2u);
        // The shadow comes first in the list, ahead of the text it belongs to.
        const TextureText::Item& shadow = text.GetItems()[0];
        const TextureText::Item& main = text.GetItems()[1];
        EXPECT_FLOAT_EQ(shadow.x, 100.0f);
        EXPECT_FLOAT_EQ(shadow.y, 50.0f);
        EXPECT_EQ(shadow.colour.r + shadow.colour.g + shadow.colour.b, 0.0f);
        EXPECT_NEAR(shadow.colour.a, row.alpha, 1e-4f);
        // The shadow keeps the position given to Add; the text itself is shifted by 0.8 left and
        // 0.9 up.
        EXPECT_FLOAT_EQ(main.x, 99.2f);
        EXPECT_FLOAT_EQ(main.y, 49.1f);
        EXPECT_FLOAT_EQ(main.colour.g, 0.4f);
        EXPECT_NEAR(main.colour.a, row.alpha, 1e-4f);
        EXPECT_FLOAT_EQ(main.scale, 1.5f);
        // lastAlpha is on a scale of 0 to 255: 0.4 gives 102 and 0.8 gives 204. The tolerance of 1
        // leaves room for rounding.
        EXPECT_NEAR(queue.GetMessages().front().lastAlpha, row.alpha * 255.0f, 1.0f);
    }
    // The Update of the last row, 0.125 s past the end, has removed the message.
    EXPECT_TRUE(queue.GetMessages().empty());
}

}  // namespace
