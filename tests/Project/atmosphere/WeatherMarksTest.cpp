// The weather marks: icons and temperatures from the feed, their batches and
// placement beside the caption points, and what a rendered frame shows.
#include "Engine/OriginalViewportSize.h"
#include "Engine/TextureFont.h"
#include "content/tools/ContentImage.h"
#include "Project/atmosphere/Weather.h"
#include "Project/atmosphere/WeatherImageBatch.h"
#include "Project/places/EarthText.h"
#include "tests/Engine/FontFixtures.h"
#include "tests/Project/atmosphere/WeatherTestSupport.h"

#include <OgreEntity.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreResourceGroupManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace weather_testing;
using testing_support::LoopbackHttpServer;

// An atlas whose day cells are red and night cells blue, transparent between.
content::Image Atlas() {
    content::Image atlas(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // The colour hangs on the 64-pixel row alone: y 0 to 63 and 128 to 191 are blue, 64 to
            // 127 and 192 to 255 red. A test can therefore tell day from night whichever column
            // the icon comes from.
            const bool day = (y / 64) % 2 == 1;
            std::uint8_t* pixel = atlas.Pixel(x, y);
            pixel[0] = day ? 255 : 0;
            pixel[1] = 0;
            pixel[2] = day ? 0 : 255;
            pixel[3] = 255;
        }
    return atlas;
}

// Digits, the minus and the degree sign as solid boxes 6 x 10 on a line of 12.
font_fixtures::FontFile DigitsFont() {
    font_fixtures::FontFile font;
    // The 13 glyphs stand 8 pixels apart, so the last one starts at 96 and fits into the 128.
    font.textureWidth = 128;
    font.textureHeight = 16;
    const std::u16string codes = u"?0123456789-\u00B0";
    for (std::size_t i = 0; i < codes.size(); ++i)
        font.glyphs.push_back({codes[i], 0, 1, static_cast<std::int32_t>(8 * i), 0, 6, 10, 8});
    return font;
}

// Adds an atlas and a digits font to the weather fixture. Both are written as resource files for
// each test, so the marks are drawn from known colours and glyph boxes instead of the shipped
// pictures.
class WeatherMarksTest : public WeatherFixture<testing_support::RenderTest> {
protected:
    void SetUp() override {
        WeatherFixture::SetUp();
        content::SavePng(Atlas(), (ResourceDir() / "Weather256.png").string(), true);
        WriteResource("Digits.fnt", DigitsFont().Bytes());
        WriteResource("DigitsOutline.tga", font_fixtures::MakeTga(128, 16, DigitsFont().glyphs));
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        // The files are written before the resources are mounted, and the font, which is looked up
        // by resource name, is loaded last.
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Digits.fnt", "DigitsOutline.tga"));
        // Both layout sizes live outside the fixture and one test below sets them to 240. Setting
        // them here keeps that value from reaching the next test.
        const auto width = static_cast<float>(Viewport()->getActualWidth());
        const auto height = static_cast<float>(Viewport()->getActualHeight());
        WeatherOverlayViewportSize().Set(width, height);
        EarthTextViewportSize().Set(width, height);
    }

    // Tests pass its address to Make. As a fixture member it outlives the weather object, which is
    // local to the test body.
    TextureFont m_Font;
};

TEST_F(WeatherMarksTest, TheIconFollowsCloudinessThenTheFlags) {
    CWeather weather(SceneManager(), nullptr, &m_Tuning);
    const struct {
        float cloudiness;
        bool flag3, flag4, flag5;
        int icon;
    } cases[] = {
        {0, false, false, false, 1},  {32.9f, false, false, false, 1}, {33, false, false, false, 7},
        {40, false, false, false, 7}, {66, false, false, false, 3},    {80, false, false, false, 3},
        {70, false, true, false, 4},  {75, false, true, false, 4},     {80, false, true, false, 2},
        {10, true, false, false, 5},  {10, true, true, false, 4},      {10, false, false, true, 6},
        {90, true, true, true, 6},
    };
    for (const auto& c : cases) {
        const WeatherRecord record{0.0f, c.cloudiness, c.flag3, c.flag4, c.flag5};
        EXPECT_EQ(weather.ChooseIcon(record), c.icon)
            << c.cloudiness << " " << c.flag3 << c.flag4 << c.flag5;
    }
}

TEST_F(WeatherMarksTest, TemperaturesAreWholeDegreesWithTheDegreeSign) {
    // Declared before the weather object, so it is destroyed after it and is still there while the
    // weather shuts down.
    LoopbackHttpServer server;
    // The fractions show that degrees are cut toward zero, not rounded: -0.7 becomes 0 and 21.9
    // becomes 21. Fahrenheit is worked out from the stored whole number and cut again: 21 gives
    // 69.8 and shows 69, whereas 21.9 would have given 71.
    server.SetAnswer(Sized(Feed({"1\t20\t0\t0\t0\t0", "2\t-10\t0\t0\t0\t0", "3\t-0.7\t0\t0\t0\t0", "4\t21.9\t0\t0\t0\t0"})));
    auto weather = Make(server.Port());
    for (int id = 1; id <= 4; ++id) AddLocation(*weather, id, 0);
    Download(*weather);
    const struct {
        int celsius;
        const wchar_t* fahrenheit;
        const wchar_t* shownCelsius;
    } expected[] = {{20, L"68\u00B0", L"20\u00B0"}, {-10, L"14\u00B0", L"-10\u00B0"}, {0, L"32\u00B0", L"0\u00B0"},
                    {21, L"69\u00B0", L"21\u00B0"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m_Locations[i]->m_nTemperature, expected[i].celsius) << i;
        // The first accepted feed has the stamp 1, and each place found in it takes that number.
        EXPECT_EQ(m_Locations[i]->m_nStamp, 1) << i;
        EXPECT_EQ(weather->FormatTemperature(m_Locations[i]->m_nTemperature), expected[i].fahrenheit) << i;
    }
    // The unit is chosen when the text is formatted, so the stored Celsius values serve both units
    // without another download.
    weather->m_bUseCelsius = true;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(weather->FormatTemperature(m_Locations[i]->m_nTemperature), expected[i].shownCelsius) << i;
}

TEST_F(WeatherMarksTest, APlaceMissingFromTheLatestFeedKeepsItsMarkButIsNotCurrent) {
    LoopbackHttpServer server;
    server.SetAnswer(Sized(Feed({"1\t20\t90\t0\t0\t0", "2\t5\t0\t0\t0\t0"})));
    auto weather = Make(server.Port());
    WeatherLocation& kept = AddLocation(*weather, 1, 0);
    WeatherLocation& refreshed = AddLocation(*weather, 2, 2);
    WeatherLocation& unknown = AddLocation(*weather, 3, 1);
    Download(*weather);
    EXPECT_EQ(kept.m_nIcon, 3);
    // The feed has no row for id 3, and -1 is the stamp of a place that no feed has named yet.
    EXPECT_EQ(unknown.m_nStamp, -1);

    server.SetAnswer(Sized(Feed({"2\t6\t0\t0\t0\t0"})));
    // The test clock jumps 2200 s ahead, so nothing has to wait for the second download.
    m_Clock.Advance(2200s);
    Download(*weather);
    // The stamp rises by one with the second feed. Only place 2 follows it, which is how a mark
    // from an older feed is told from a current one.
    EXPECT_EQ(weather->GetStamp(), 2);
    EXPECT_EQ(refreshed.m_nStamp, 2);
    EXPECT_EQ(refreshed.m_nTemperature, 6);
    // The object groups draw a mark only with the current stamp.
    EXPECT_EQ(kept.m_nStamp, 1);
    EXPECT_EQ(kept.m_nIcon, 3);
    EXPECT_EQ(kept.m_nTemperature, 20);
}

TEST_F(WeatherMarksTest, MarksAreRebuiltAtTheFirstUpdateAndEveryFiveSecondsOfFrameTime) {
    LoopbackHttpServer server;
    server.SetAnswer(Sized(Feed({"1\t20\t0\t0\t0\t0"})));
    auto weather = Make(server.Port());
    WeatherLocation& place = AddLocation(*weather, 1, 0, Ogre::Vector3::UNIT_X);
    // Every rebuild makes new icon batches, each with a name of its own.
    const auto batchName = [&weather] {
        const WeatherImageBatch* batch = weather->GetImageBatch(0);
        // Before the first Update there may be no batch or an empty one. Both give an empty name,
        // which the check below relies on.
        return batch && !batch->GetEntities().empty() ? batch->GetEntities().front()->getName() : std::string();
    };
    EXPECT_EQ(batchName(), "");
    weather->Update();
    const std::string first = batchName();
    EXPECT_NE(first, "") << "the first Update builds the marks";
    // 4.5 s fall short of the interval and the next 0.5 s complete it, so frame time has to add up
    // across Update calls.
    RunFrames(4.5f);
    weather->Update();
    EXPECT_EQ(batchName(), first);
    RunFrames(0.5f);
    weather->Update();
    EXPECT_NE(batchName(), first);

    // The place was added at UNIT_X: a sun in the same direction makes it day there, the opposite
    // one night.
    weather->m_SunDirection = Ogre::Vector3::UNIT_X;
    Download(*weather);
    EXPECT_TRUE(place.m_bDay);
    // Night falls on the place: its icon follows at the next rebuild, 5 s on.
    weather->m_SunDirection = Ogre::Vector3::NEGATIVE_UNIT_X;
    RunFrames(4.5f);
    weather->Update();
    // The sun has already turned, but m_bDay changes only with a rebuild, so up to five seconds of
    // the old icon are expected.
    EXPECT_TRUE(place.m_bDay);
    RunFrames(0.5f);
    weather->Update();
    EXPECT_FALSE(place.m_bDay);
}

TEST_F(WeatherMarksTest, AHundredAndOnePlacesMakeTwoIconBatches) {
    std::string body = "2019-03-04 18.30.00\n";
    for (int id = 1; id <= 101; ++id) body += std::to_string(id) + "\t10\t0\t0\t0\t0\n";
    LoopbackHttpServer server;
    server.SetAnswer(Sized(body));
    auto weather = Make(server.Port());
    // Places are added in the order of their ids, so m_Locations[99] has the id 100 and
    // m_Locations[100] the id 101.
    for (int id = 1; id <= 101; ++id) AddLocation(*weather, id, 1);
    Download(*weather);
    ASSERT_NE(weather->GetImageBatch(1), nullptr);
    EXPECT_EQ(weather->GetImageBatch(1)->GetBatchCount(), 2);
    // A group without places still has a batch object, just with no batches in it.
    EXPECT_EQ(weather->GetImageBatch(0)->GetBatchCount(), 0);
    // A batch holds 100 icons. Index 99 takes the last slot of batch 0, and index 100 opens batch
    // 1 at slot 0.
    EXPECT_EQ(m_Locations[99]->m_ImageHandle.batch, 0);
    EXPECT_EQ(m_Locations[99]->m_ImageHandle.slot, 99);
    EXPECT_EQ(m_Locations[100]->m_ImageHandle.batch, 1);
    EXPECT_EQ(m_Locations[100]->m_ImageHandle.slot, 0);
    // The temperatures are split at the same count as the icons.
    EXPECT_EQ(weather->GetMarkTexts(1)->GetBatches().size(), 2u);
    // The batches draw in their group's caption queue, one after the other.
    const auto& entities = weather->GetImageBatch(1)->GetEntities();
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(entities[1]->getRenderQueueGroup(), 88);
}

TEST_F(WeatherMarksTest, MarksStandBesideTheCaptionPointOrMirroredLeftOfIt) {
    LoopbackHttpServer server;
    server.SetAnswer(Sized(Feed({"1\t20\t0\t0\t0\t0", "2\t20\t70\t0\t1\t0"})));
    auto weather = Make(server.Port(), &m_Font);
    WeatherLocation& right = AddLocation(*weather, 1, 0);  // icon 1, width factor 1
    WeatherLocation& left = AddLocation(*weather, 2, 2);   // icon 4, width factor 66/64
    Download(*weather);
    ASSERT_EQ(left.m_nIcon, 4);

    // Both marks get the same caption point and scale, so their rectangles differ only by the
    // icon's width factor and the mirroring.
    for (WeatherLocation* location : {&right, &left}) {
        location->m_fScreenX = 100.0f;
        location->m_fScreenY = 50.0f;
        location->m_fScale = 2.0f;
        location->m_fAlpha = 1.0f;
        weather->AddVisibleMark(location);
    }
    left.m_bMirrored = true;
    left.m_TextHandle = TextHandle{-1, -1};  // a text of no batch measures 0 wide
    weather->UpdateMarks();
    // UpdateMarks empties the list after placing the marks, so every frame has to hand over its
    // marks anew.
    EXPECT_TRUE(weather->m_VisibleMarks.empty());

    const Ogre::Vector4 icon = weather->GetIconRect(right);
    // The offsets 18 and 14 grow with the scale of 2, which puts the icon's corner at (136, 78).
    // Its 32 units become 64 pixels.
    EXPECT_FLOAT_EQ(icon.x, 100.0f + 2 * 18);
    EXPECT_FLOAT_EQ(icon.y, 50.0f + 2 * 14);
    EXPECT_FLOAT_EQ(icon.z, 64.0f);
    EXPECT_FLOAT_EQ(icon.w, 64.0f);
    const Ogre::Vector4 text = weather->GetMarkTexts(0)->GetTextRect(right.m_TextHandle);
    // The text starts 37 units right of the icon's left edge: 32 for the icon and a gap of 5. At
    // scale 2 this is 136 + 74 = 210.
    EXPECT_FLOAT_EQ(text.x, 136.0f + 2 * (32 + 37 - 32));

    // Mirrored: the whole mark moves left by the icon, the gap and the text (0 here).
    const float wf = 66.0f / 64.0f;
    // The icon is 66 wide and the gap 10, so e is 76 and the mirrored icon starts at 100 - 36 - 76
    // = -12. A mark may thus reach past the left screen edge.
    const float e = 2 * 32 * wf + 2 * (37 - 32);
    const Ogre::Vector4 mirrored = weather->GetIconRect(left);
    EXPECT_FLOAT_EQ(mirrored.x, 100.0f - 2 * 18 - e);
    EXPECT_FLOAT_EQ(mirrored.y, 50.0f + 2 * 14);

    // The room a mark takes where it stands: its icon and its temperature as
    // drawn, also before the frame draws them.
    ASSERT_GT(text.z, 0.0f);
    // The room is the smallest rectangle around icon and text. The checks compare its right and
    // lower edges, since x and y may come from one part and the far edge from the other.
    const Ogre::Vector4 room = weather->GetMarkRect(right);
    EXPECT_FLOAT_EQ(room.x, std::min(icon.x, text.x));
    EXPECT_FLOAT_EQ(room.y, std::min(icon.y, text.y));
    EXPECT_FLOAT_EQ(room.x + room.z, std::max(icon.x + icon.z, text.x + text.z));
    EXPECT_FLOAT_EQ(room.y + room.w, std::max(icon.y + icon.w, text.y + text.w));
    // Mirrored, the icon as drawn (its width factor too); a temperature of
    // no batch takes no room.
    const Ogre::Vector4 mirroredRoom = weather->GetMarkRect(left);
    EXPECT_FLOAT_EQ(mirroredRoom.x, mirrored.x);
    EXPECT_FLOAT_EQ(mirroredRoom.y, mirrored.y);
    // This is 66, the icon alone. A zero-sized text rectangle must not stretch the room toward the
    // screen's corner.
    EXPECT_FLOAT_EQ(mirroredRoom.z, 2 * 32 * wf);
    EXPECT_FLOAT_EQ(mirroredRoom.w, mirrored.w);

    // A frame without marks clears them.
    weather->UpdateMarks();
    EXPECT_EQ(weather->GetIconRect(right), Ogre::Vector4::ZERO);
}

TEST_F(WeatherMarksTest, AFeedForTwoCitiesDrawsTheirIconsAndTemperatures) {
    LoopbackHttpServer server;
    server.SetAnswer(Sized(Feed({"100\t25\t0\t0\t0\t0", "200\t-5\t90\t0\t0\t0"})));
    auto weather = Make(server.Port(), &m_Font);
    // Celsius keeps the feed's numbers, so the texts drawn are "25°" and "-5°".
    weather->m_bUseCelsius = true;
    weather->m_SunDirection = Ogre::Vector3::UNIT_X;
    WeatherLocation& sunny = AddLocation(*weather, 100, 0, Ogre::Vector3::UNIT_X);         // day: red
    WeatherLocation& cloudy = AddLocation(*weather, 200, 2, Ogre::Vector3::NEGATIVE_UNIT_X);  // night: blue
    Download(*weather);
    ASSERT_EQ(sunny.m_nStamp, weather->GetStamp());
    ASSERT_EQ(cloudy.m_nStamp, weather->GetStamp());

    // What the object groups hand over for the captions at (40, 40) and (40, 140).
    const auto place = [&weather](WeatherLocation& location, float y) {
        location.m_fScreenX = 40.0f;
        location.m_fScreenY = y;
        location.m_fScale = 1.0f;
        location.m_fAlpha = 1.0f;
        weather->AddVisibleMark(&location);
    };
    // A window large enough for both marks, the screen size they are laid out in.
    constexpr int kSize = 240;
    Ogre::RenderWindow* window = Root().createRenderWindow("WeatherMarks", kSize, kSize, false);
    // The window is then left out of Ogre's automatic updates, and it is drawn only when the
    // render lambda below asks for it.
    window->setAutoUpdated(false);
    Ogre::Viewport* viewport = window->addViewport(Camera());
    viewport->setBackgroundColour(Ogre::ColourValue::Black);
    viewport->setOverlaysEnabled(false);
    // These replace the sizes from SetUp: marks laid out for another screen size would miss the
    // pixels checked below.
    WeatherOverlayViewportSize().Set(kSize, kSize);
    EarthTextViewportSize().Set(kSize, kSize);
    // The rebuild comes after the new sizes and before any mark is placed, because it makes new
    // batches and a mark placed earlier would be lost with the old ones.
    weather->RebuildMarks();
    const auto render = [window] {
        // Updating without a swap leaves the finished picture in the back buffer, where the copy
        // reads it. Swapping first would leave that buffer's content undefined.
        window->update(false);
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGBA, kSize, kSize);
        window->copyContentsToMemory(Ogre::Box(0, 0, kSize, kSize), image.getPixelBox(), Ogre::RenderTarget::FB_BACK);
        window->swapBuffers();
        return image;
    };

    place(sunny, 40.0f);
    place(cloudy, 140.0f);
    weather->UpdateMarks();
    const Ogre::Image frame = render();

    // The icons: 32 x 32 at the caption point moved by (18, 14).
    EXPECT_TRUE(ColourNear(PixelAt(frame, 58 + 16, 54 + 16), Ogre::ColourValue::Red, 0.1f));
    // Adding 16 gives the middle of a 32-pixel icon, away from its edges. The second caption is
    // 100 lower, so its icon starts at y = 154.
    EXPECT_TRUE(ColourNear(PixelAt(frame, 58 + 16, 154 + 16), Ogre::ColourValue::Blue, 0.1f));
    // A point above and left of both icons shows the bare background, so the colours found are not
    // simply filling the window.
    EXPECT_TRUE(ColourNear(PixelAt(frame, 30, 30), Ogre::ColourValue::Black, 0.1f));

    // The temperatures "25°" and "-5°" start 37 right of the icons and 9 below
    // their tops, white glyphs 0.3 lines of 122 units high.
    const auto whiteIn = [&frame](int left, int top, int width, int height) {
        int count = 0;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x) {
                const Ogre::ColourValue c = PixelAt(frame, x, y);
                // All three channels must be high, so the pure red and blue of the icons do not
                // count as text.
                if (c.r > 0.8f && c.g > 0.8f && c.b > 0.8f) ++count;
            }
        return count;
    };
    // The text starts at 58 + 37 = 95 and 54 + 9 = 63. Its height of 0.3 * 122, about 37 pixels,
    // fits into the 40 searched.
    const int sunnyText = whiteIn(95, 63, 90, 40);
    const int cloudyText = whiteIn(95, 163, 90, 40);
    // The limit only shows that glyphs were drawn in the right place; it does not check which
    // digits they are.
    EXPECT_GT(sunnyText, 200);
    EXPECT_GT(cloudyText, 200);
    EXPECT_EQ(whiteIn(58, 54, 32, 32), 0) << "the text stays right of the icon";

    // A frame in which no caption hands over its mark shows none.
    weather->UpdateMarks();
    const Ogre::Image empty = render();
    EXPECT_TRUE(ColourNear(PixelAt(empty, 58 + 16, 54 + 16), Ogre::ColourValue::Black, 0.1f));
    int white = 0;
    // The area covers the place of both marks. Testing the red channel alone is stricter than
    // whiteIn, as a leftover red icon would count too.
    for (int y = 40; y < 220; ++y)
        for (int x = 40; x < 200; ++x)
            if (PixelAt(empty, x, y).r > 0.8f) ++white;
    EXPECT_EQ(white, 0);
    // The window was made by the Ogre root, which outlives this test body, so it is removed here
    // explicitly.
    Root().destroyRenderTarget(window);
}

}  // namespace
