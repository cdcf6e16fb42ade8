// The registered fog entries: ranges by zoom, the camera's distance beyond its
// orbit, the shared colour, registration, selection and removal.
#include "tests/Project/earth/EarthTestSupport.h"

#include <OgreSceneNode.h>

#include <string>
#include <vector>

namespace earth_tests {
namespace {

// Checks the fog registry by its results: what UpdateFog hands to an entry's callback, or which
// fog the scene ends up with. The fixture puts a camera a known distance beyond the orbit, so an
// expected start or end is the value read from the tuning keys plus that distance. Recording
// callbacks append to one shared list, m_Received. Registration and key changes can run callbacks
// too, so a test empties the list just before the step it measures.
class FogTest : public EarthFrameTest {
protected:
    void SetUp() override {
        EarthFrameTest::SetUp();
        // The camera stands 2000 beyond its orbit.
        Ogre::Camera* camera = SceneManager()->createCamera("Camera");
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode(
            Ogre::Vector3(0.0f, 0.0f, kOrbitRadius + kBeyondOrbit));
        node->attachObject(camera);
        m_Earth->UseCamera(camera);
    }

    // An entry whose callback keeps what it receives.
    void AddRecorded(const std::string& name, bool active = true) {
        // The name is captured by value: the registry runs the callback after this function has
        // returned, when the caller's temporary string is gone.
        m_Earth->GetFogRegistry().AddFogSettings(
            name, [this, name](const CEarth::EarthFogSettings& settings) { m_Received.push_back({name, settings}); },
            active);
    }
    // Sets the six range keys of an entry.
    void SetRanges(const std::string& name, float minStart, float minEnd, float midStart, float midEnd,
                   float maxStart, float maxEnd) {
        // For "Default.Test" the first key becomes "Fog.Default.Test.MinStart".
        const std::string prefix = "Fog." + name + ".";
        TuningControl& tuning = m_Earth->Tuning();
        // On an entry that is already registered, a key change can update the fog at once, so
        // records may pile up here before the test proper begins.
        tuning.SetParameter(prefix + "MinStart", minStart);
        tuning.SetParameter(prefix + "MinEnd", minEnd);
        tuning.SetParameter(prefix + "MidStart", midStart);
        tuning.SetParameter(prefix + "MidEnd", midEnd);
        tuning.SetParameter(prefix + "MaxStart", maxStart);
        tuning.SetParameter(prefix + "MaxEnd", maxEnd);
    }
    // Names come in the order of the calls, with repeats, so comparing the whole list also catches
    // an extra, missing or doubled call.
    std::vector<std::string> ReceivedNames() const {
        std::vector<std::string> names;
        for (const auto& [name, settings] : m_Received) names.push_back(name);
        return names;
    }

    static constexpr float kBeyondOrbit = 2000.0f;
    // Holds copies of the settings, so a check doesn't depend on the reference the callback was
    // given.
    std::vector<std::pair<std::string, CEarth::EarthFogSettings>> m_Received;
};

TEST_F(FogTest, TheRangeFollowsTheZoomBetweenTheStopsAndIsMeasuredBeyondTheOrbit) {
    AddRecorded("Default.Test");
    SetRanges("Default.Test", 100.0f, 1100.0f, 300.0f, 3300.0f, 500.0f, 5500.0f);
    struct Case {
        float scale;
        float start;
        float end;
    };
    // The stops lie at zoom -1, 0 and 1, with straight lines between them: -0.5 is half-way from
    // 100 to 300, which gives a start of 200, and half-way from 1100 to 3300, which gives an end
    // of 2200. Zooms of -2 and 2 lie outside and hold the values of the nearest stop.
    const Case cases[] = {
        {-2.0f, 100.0f, 1100.0f}, {-1.0f, 100.0f, 1100.0f}, {-0.5f, 200.0f, 2200.0f}, {0.0f, 300.0f, 3300.0f},
        {0.5f, 400.0f, 4400.0f},  {1.0f, 500.0f, 5500.0f},  {2.0f, 500.0f, 5500.0f},
    };
    for (const Case& c : cases) {
        m_Received.clear();
        m_Earth->GetFogRegistry().UpdateFog(c.scale);
        // An ASSERT, because the lines below index the first record.
        ASSERT_EQ(m_Received.size(), 1u) << c.scale;
        EXPECT_NEAR(m_Received[0].second.start, c.start + kBeyondOrbit, 1e-2f) << c.scale;
        EXPECT_NEAR(m_Received[0].second.end, c.end + kBeyondOrbit, 1e-2f) << c.scale;
    }
}

TEST_F(FogTest, WithoutKeysTheFogIsBlackAndStartsAndEndsWhereTheOrbitIsLeft) {
    AddRecorded("Default.Test");
    // Two stops and a zoom between stops: blending unset ranges must give zero as well, leaving
    // only the 2000 of the camera.
    for (const float scale : {-1.0f, 0.0f, 0.3f}) {
        m_Received.clear();
        m_Earth->GetFogRegistry().UpdateFog(scale);
        ASSERT_EQ(m_Received.size(), 1u);
        const CEarth::EarthFogSettings& settings = m_Received[0].second;
        EXPECT_FLOAT_EQ(settings.start, kBeyondOrbit);
        EXPECT_FLOAT_EQ(settings.end, kBeyondOrbit);
        EXPECT_EQ(settings.colour, Ogre::ColourValue(0.0f, 0.0f, 0.0f, 1.0f));
    }
}

TEST_F(FogTest, EveryEntryTakesTheSharedColourAndARangeChangeUpdatesTheFog) {
    TuningControl& tuning = m_Earth->Tuning();
    // Colour keys count up to 255: 51 / 255 gives the 0.2 expected below, and the blue key, never
    // set, stays at 0.
    tuning.SetParameter("Fog.Default.Color.r", 255.0f);
    tuning.SetParameter("Fog.Default.Color.g", 51.0f);
    AddRecorded("Default.Test");
    m_Received.clear();

    // A range key updates the fog at the current zoom.
    tuning.SetParameter("Fog.Default.Test.MidStart", 700.0f);
    // The zoom has not been moved from 0, so MidStart alone decides the start: 700 + 2000 = 2700.
    ASSERT_EQ(m_Received.size(), 1u);
    EXPECT_EQ(m_Received[0].second.colour, Ogre::ColourValue(1.0f, 0.2f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(m_Received[0].second.start, 700.0f + kBeyondOrbit);
}

TEST_F(FogTest, TheSharedColourLinkRecoloursEveryEntry) {
    // This also registers the earth's own entries, but they don't record, so m_Received still
    // hears from "Default.Test" alone.
    m_Earth->InitTuning();
    AddRecorded("Default.Test");
    m_Received.clear();
    m_Earth->Tuning().SetParameter("Fog.Default.Color.b", 255.0f);
    // Nobody has called UpdateFog since the list was emptied, so the colour key itself must have
    // reached the entry.
    ASSERT_FALSE(m_Received.empty());
    // Both ends of the zoom are tried because the colour, unlike the range, must not depend on it.
    for (const float scale : {-1.0f, 1.0f}) {
        m_Received.clear();
        m_Earth->GetFogRegistry().UpdateFog(scale);
        ASSERT_EQ(ReceivedNames(), std::vector<std::string>{"Default.Test"});
        EXPECT_EQ(m_Received[0].second.colour, Ogre::ColourValue(0.0f, 0.0f, 1.0f, 1.0f));
    }
}

TEST_F(FogTest, TheEarthEntriesSetTheSceneFogAndThePlainOneServesFirst) {
    TuningControl& tuning = m_Earth->Tuning();
    tuning.SetParameter("Fog.Default.Color.r", 255.0f);
    tuning.SetParameter("Fog.Default.Earth.MidStart", 1000.0f);
    tuning.SetParameter("Fog.Default.Earth.MidEnd", 9000.0f);
    tuning.SetParameter("Fog.Scattering.Earth.MidStart", 5.0f);
    // Runs after the keys are set, so the entries it registers have to pick up values that are
    // already there.
    m_Earth->InitTuning();
    ASSERT_EQ(Inside(*m_Earth).FogSettings().size(), 2u);
    EXPECT_TRUE(Inside(*m_Earth).FogSettings().at("Default.Earth").active);
    EXPECT_FALSE(Inside(*m_Earth).FogSettings().at("Scattering.Earth").active);

    // Only the active "Default.Earth" may write to the scene; the start becomes 1000 + 2000 = 3000
    // and the end 9000 + 2000 = 11000.
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    Ogre::SceneManager* scene = SceneManager();
    EXPECT_EQ(scene->getFogMode(), Ogre::FOG_LINEAR);
    EXPECT_EQ(scene->getFogColour(), Ogre::ColourValue(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(scene->getFogStart(), 1000.0f + kBeyondOrbit);
    EXPECT_FLOAT_EQ(scene->getFogEnd(), 9000.0f + kBeyondOrbit);
    EXPECT_FLOAT_EQ(scene->getFogDensity(), 0.0f);

    // Selection moves the active flag to the other entry, and the next update then writes its
    // start, 5 + 2000 = 2005.
    m_Earth->GetFogRegistry().SelectFogSettings("Scattering.*");
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    EXPECT_FLOAT_EQ(scene->getFogStart(), 5.0f + kBeyondOrbit);
}

TEST_F(FogTest, ANameIsRegisteredOnceAndKeepsItsFirstCallbackAndFlag) {
    AddRecorded("Default.Test", true);
    int second = 0;
    // Differs from the first registration in both callback and flag. Had the flag been taken over,
    // the update below would reach nobody; had the callback been, it would count in second.
    m_Earth->GetFogRegistry().AddFogSettings("Default.Test", [&](const CEarth::EarthFogSettings&) { ++second; }, false);
    m_Received.clear();
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    EXPECT_EQ(ReceivedNames(), std::vector<std::string>{"Default.Test"});
    EXPECT_EQ(second, 0);
    // The repeated call must not add links, or one key change would update the fog more than once.
    EXPECT_EQ(Inside(*m_Earth).FogSettings().at("Default.Test").links.size(), 3u);
}

TEST_F(FogTest, SelectionMatchesWholeNames) {
    // Registered inactive, so an entry can be served below only because a pattern selected it.
    for (const char* name : {"Default.Animals", "Default.Earth", "Scattering.Earth", "XDefault.Earth"})
        AddRecorded(name, false);
    struct Case {
        const char* pattern;
        std::vector<std::string> served;
    };
    // Patterns are regular expressions that must cover the whole name: "Default" alone matches
    // nothing, and "Default.*" leaves out "XDefault.Earth". The cases run on the same registry, so
    // each selection must also switch off what the one before it had switched on.
    const Case cases[] = {
        {"Default.*", {"Default.Animals", "Default.Earth"}},
        {"Scattering.*", {"Scattering.Earth"}},
        {".*Earth", {"Default.Earth", "Scattering.Earth", "XDefault.Earth"}},
        {"Default", {}},
        {"Nothing.*", {}},
    };
    for (const Case& c : cases) {
        m_Earth->GetFogRegistry().SelectFogSettings(c.pattern);
        m_Received.clear();
        m_Earth->GetFogRegistry().UpdateFog(0.0f);
        EXPECT_EQ(ReceivedNames(), c.served) << c.pattern;
    }
}

TEST_F(FogTest, ARemovedEntryLeavesNoLinksBehind) {
    AddRecorded("Default.Test");
    m_Earth->GetFogRegistry().RemoveFogSettings("Default.Test");
    // Removing a name that was never registered must do no harm.
    m_Earth->GetFogRegistry().RemoveFogSettings("Default.Unknown");
    EXPECT_TRUE(Inside(*m_Earth).FogSettings().empty());
    m_Received.clear();
    // A link left over from the removed entry would show up here as a call.
    m_Earth->Tuning().SetParameter("Fog.Default.Test.MinStart", 10.0f);
    EXPECT_TRUE(m_Received.empty());

    // Registered again, one key change updates the fog once, not once for
    // every registration there has been.
    AddRecorded("Default.Test");
    m_Received.clear();
    m_Earth->Tuning().SetParameter("Fog.Default.Test.MaxEnd", 10.0f);
    EXPECT_EQ(m_Received.size(), 1u);
}

TEST_F(FogTest, AnEntryWithoutACallbackIsPassedOver) {
    // Active but with nothing to call: the update must skip it and still serve the other entry.
    m_Earth->GetFogRegistry().AddFogSettings("Default.Empty", nullptr, true);
    AddRecorded("Default.Test");
    m_Received.clear();
    EXPECT_NO_THROW(m_Earth->GetFogRegistry().UpdateFog(0.0f));
    EXPECT_EQ(ReceivedNames(), std::vector<std::string>{"Default.Test"});
}

}  // namespace
}  // namespace earth_tests
