// Screen texts: handle numbering across batches, the visibility bits of a
// frame's placements and the rectangles of the last frame.
#include "Project/places/EarthText.h"
#include "tests/support/OgreFixture.h"

namespace {

using testing_support::OgreTest;

class EarthTextTest : public OgreTest {};

TEST_F(EarthTextTest, HandlesCountHundredTextsABatchAndEmptyTextsBreakBatches) {
    CEarthText text(SceneManager(), nullptr, "", "EarthText");
    std::vector<TextHandle> handles;
    // One text more than a batch of 100 holds: i = 99 takes the last index of batch 0, and i = 100
    // opens batch 1 at index 0.
    for (int i = 0; i < 101; ++i) handles.push_back(text.AddText(L"T", Ogre::ColourValue::White, 0, false));
    EXPECT_EQ(handles[99].batch, 0);
    EXPECT_EQ(handles[99].index, 99);
    EXPECT_EQ(handles[100].batch, 1);
    EXPECT_EQ(handles[100].index, 0);

    // Batch 1 already holds the 101st text, so A gets index 1. The empty text gets batch -1 and
    // ends the batch, which is why B starts batch 2 although batch 1 has room left.
    const TextHandle a = text.AddText(L"A", Ogre::ColourValue::White, 0, false);
    const TextHandle empty = text.AddText(L"", Ogre::ColourValue::White, 0, false);
    const TextHandle b = text.AddText(L"B", Ogre::ColourValue::White, 0, false);
    EXPECT_EQ(a.batch, 1);
    EXPECT_EQ(a.index, 1);
    EXPECT_EQ(empty.batch, -1);
    EXPECT_EQ(b.batch, 2);
    EXPECT_EQ(b.index, 0);

    text.Flush();
    EXPECT_EQ(text.GetQueuedCount(), 0u);
    ASSERT_EQ(text.GetBatches().size(), 3u);
    // The empty text counts in no batch: 100, then the 101st text and A, then B alone.
    EXPECT_EQ(text.GetBatches()[0].count, 100);
    EXPECT_EQ(text.GetBatches()[1].count, 2);
    EXPECT_EQ(text.GetBatches()[2].count, 1);
}

TEST_F(EarthTextTest, PlacementsSetVisibilityBitsForOneFrame) {
    CEarthText text(SceneManager(), nullptr, "", "EarthText");
    const TextHandle handle = text.AddText(L"Name", Ogre::ColourValue::White, 0, false);
    text.Flush();

    // Alpha has to exceed 0.1, so 0.1 itself hides the text and 0.11 shows it. A scale of 1e-8
    // hides it just as 0 does.
    const struct {
        float scale;
        float alpha;
        bool visible;
    } cases[] = {
        {1.0f, 1.0f, true}, {1.0f, 0.1f, false}, {1.0f, 0.11f, true}, {0.0f, 1.0f, false}, {1e-8f, 1.0f, false},
    };
    const float position[2] = {120.0f, 48.0f};
    for (const auto& c : cases) {
        text.SetTextPlacement(c.scale, handle, position, c.alpha, 1.0f);
        EXPECT_EQ(text.IsTextVisible(handle), c.visible) << c.scale << " " << c.alpha;
        EXPECT_EQ(text.GetBatches()[0].active, c.visible);
        // All cases share one handle, so the frame has to end here, or a visible case would leave
        // its bit set for the next.
        text.Update();
        EXPECT_FALSE(text.GetBatches()[0].active);
    }
}

TEST_F(EarthTextTest, RectanglesComeFromTheLastFrame) {
    CEarthText text(SceneManager(), nullptr, "", "EarthText");
    const TextHandle handle = text.AddText(L"Name", Ogre::ColourValue::White, 0, false);
    text.Flush();

    const float position[2] = {120.0f, 48.0f};
    text.SetTextPlacement(1.0f, handle, position, 1.0f, 1.0f);
    EXPECT_EQ(text.GetTextRect(handle).x, 0.0f);  // not before the frame's Update
    text.Update();
    EXPECT_EQ(text.GetTextRect(handle).x, 120.0f);
    text.Update();  // a frame without a placement
    EXPECT_EQ(text.GetTextRect(handle).x, 0.0f);

    // Handles of no text are ignored.
    for (const TextHandle bad : {TextHandle{-1, 0}, TextHandle{1, 0}, TextHandle{0, 1}, TextHandle{0, -1}}) {
        // The only text is batch 0, index 0. The four handles miss it by a negative or too large
        // batch or index; batch -1 is also what an empty text returns.
        text.SetTextPlacement(1.0f, bad, position, 1.0f, 1.0f);
        EXPECT_EQ(text.GetTextRect(bad), Ogre::Vector4::ZERO);
        EXPECT_FALSE(text.IsTextVisible(bad));
    }
}

}  // namespace
