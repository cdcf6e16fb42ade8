// The scene's tuning values: defaults, corrections of old values, values read
// once and values that follow the tree.
#include "Engine/SunPosition.h"
#include "Project/places/ObjectsGroupShared.h"
#include "tests/Project/earth/EarthTestSupport.h"

#include <string>

namespace earth_tests {
namespace {

// The helpers reach the scene's tuning tree by parameter name, so a test can write a value before
// InitTuning, as if it had been read from a file, or after it, as a live change. Which of the two
// moments a value reacts to is what these tests tell apart.
class TuningTest : public EarthFrameTest {
protected:
    // No test expects -1, so a result that came from this second argument shows up as a failed
    // comparison.
    float Value(const std::string& name) { return m_Earth->Tuning().GetParameter(name, -1.0f).m_Value; }
    void Set(const std::string& name, float value) { m_Earth->Tuning().SetParameter(name, value); }
};

TEST_F(TuningTest, TheDefaultsAreDeclaredAndRead) {
    m_Earth->InitTuning();
    EXPECT_FLOAT_EQ(Inside(*m_Earth).ScaleReturnRate(), 0.4f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).KeyboardMoveSpeed(), 100.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).KeyboardScaleSpeed(), 0.2f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).KeyboardRotationSpeed(), 0.7f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).MouseRotationSpeed(), 0.01f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).MouseLockedRotationSpeed(), 3.5f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).PanFactors()[CEarth::kTrackpadShiftZoomSpeed], 0.001f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).PanFactors()[CEarth::kTrackpadShiftRotationSpeed], 0.001f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).TrackpadScrollSpeedsLumbrae()[0], 1.3f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).TrackpadScrollSpeedsLumbrae()[1], 1.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).TrackpadScrollSpeedsLumbrae()[2], 0.7f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).LumbraeMarkFactor(), 5000.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).AtmosphereHeightFactor(), 1.0f);
    // These three are checked for being declared and not for a value.
    for (const char* name : {"TimeOffset.Hours", "TimeOffset.Days", "TimeOffset.Months"})
        EXPECT_TRUE(m_Earth->Tuning().HasParameter(name)) << name;
}

TEST_F(TuningTest, OldTinyScrollSpeedsGiveWayToTheTunedOnes) {
    struct Case {
        const char* what;
        bool inFile;
        float mid;
        float expected[3];
    };
    // The middle stop alone decides. With 0.05 the whole triple gives way, even the 2.0 and 0.3
    // set beside it; with exactly 0.1 the triple stays, so the limit itself counts as a valid
    // speed.
    const Case cases[] = {
        {"missing", false, 0.0f, {1.5f, 0.5f, 0.15f}},
        {"tiny", true, 0.05f, {1.5f, 0.5f, 0.15f}},
        {"exactly 0.1", true, 0.1f, {2.0f, 0.1f, 0.3f}},
        {"larger", true, 0.8f, {2.0f, 0.8f, 0.3f}},
    };
    for (const Case& c : cases) {
        // Without a new scene the values set for one case would still be in the tree for the next,
        // and "missing" would hold just for the first row.
        RenewEarth();
        if (c.inFile) {
            Set("UI.TrackpadScrollSpeed.Min", 2.0f);
            Set("UI.TrackpadScrollSpeed.Mid", c.mid);
            Set("UI.TrackpadScrollSpeed.Max", 0.3f);
        }
        m_Earth->InitTuning();
        const char* stops[] = {"Min", "Mid", "Max"};
        for (int i = 0; i < 3; ++i) {
            // A corrected triple has to reach both places: the tree, which holds the parameters,
            // and the scene's own array, which the scrolling speeds are taken from.
            EXPECT_FLOAT_EQ(Value(std::string("UI.TrackpadScrollSpeed.") + stops[i]), c.expected[i]) << c.what;
            EXPECT_FLOAT_EQ(Inside(*m_Earth).TrackpadScrollSpeeds()[i], c.expected[i]) << c.what;
        }
    }
}

TEST_F(TuningTest, AScrollSpeedChangeRecomputesThePanFactorAtTheCurrentZoom) {
    BuildCameras();
    m_Earth->InitTuning();
    // At alpha 1 the pan factor equals the Max stop, 0.15 by default. The alpha is set once here
    // and not again after the change below, so the new factor must come from the change of the
    // parameter itself.
    m_Earth->UpdateScaleDependentAlpha(1.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).PanFactors()[CEarth::kPanFactor], 0.15f);
    Set("UI.TrackpadScrollSpeed.Max", 0.25f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).PanFactors()[CEarth::kPanFactor], 0.25f);
}

TEST_F(TuningTest, MouseSpeedsAreReadOnceAndLinkedValuesFollowTheTree) {
    m_Earth->InitTuning();
    // These three are changed after InitTuning and must have no effect: the scene goes on with the
    // defaults it read there, 0.01, 3.5 and 0.4.
    Set("UI.MouseRotationSpeed", 0.5f);
    Set("UI.MouseLockedRotationSpeed", 9.0f);
    Set("Scale.AnimationSpeed", 2.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).MouseRotationSpeed(), 0.01f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).MouseLockedRotationSpeed(), 3.5f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).ScaleReturnRate(), 0.4f);

    Set("EarthRadius", 6400.0f);
    Set("Atmosphere.HeightFactor", 1.2f);
    Set("Mark.Size.LumbraeFactor", 300.0f);
    Set("UI.TrackpadShiftZoomSpeed", 0.02f);
    // Colour parts are given on a scale of 0 to 255 and stored from 0 to 1: 255 becomes 1.0 and 51
    // becomes 51 / 255 = 0.2. Green is not set and stays 0, and the alpha is 1.
    Set("Objects.ShadowColor.r", 255.0f);
    Set("Objects.ShadowColor.b", 51.0f);
    Set("Objects.AlphaPlane.NearAngle", 10.0f);
    Set("Objects.AlphaPlane.FarAngle", 40.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).EarthSphere().getRadius(), 6400.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).AtmosphereHeightFactor(), 1.2f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).LumbraeMarkFactor(), 300.0f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).PanFactors()[CEarth::kTrackpadShiftZoomSpeed], 0.02f);
    EXPECT_EQ(g_ObjectShadowColour, Ogre::ColourValue(1.0f, 0.0f, 0.2f, 1.0f));
    EXPECT_FLOAT_EQ(g_fAlphaPlaneNearAngle, 10.0f);
    EXPECT_FLOAT_EQ(g_fAlphaPlaneFarAngle, 40.0f);
}

TEST_F(TuningTest, FontPaddingsAndLetterSpacingFollowTheTree) {
    m_Earth->UseFonts();
    // Set before InitTuning, so the first pair of checks covers the values taken at start; the
    // change to 20 further down covers the link that stays afterwards.
    Set("FontPaddingX", 12.0f);
    Set("FontPaddingY", 12.0f);
    Set("FontPaddingItalicX", 8.0f);
    Set("FontPaddingItalicY", 6.0f);
    m_Earth->InitTuning();
    EXPECT_EQ(m_Earth->RegularFont()->GetPadding(), Ogre::Vector2(12.0f, 12.0f));
    EXPECT_EQ(m_Earth->ItalicFont()->GetPadding(), Ogre::Vector2(8.0f, 6.0f));

    // One axis of one font changes. The regular padding keeps its Y of 12 and the italic font
    // keeps both of its values, so the four parameters act independently.
    Set("FontPaddingX", 20.0f);
    EXPECT_EQ(m_Earth->RegularFont()->GetPadding(), Ogre::Vector2(20.0f, 12.0f));
    EXPECT_EQ(m_Earth->ItalicFont()->GetPadding(), Ogre::Vector2(8.0f, 6.0f));

    Set("TextLetterSpacing", 1.0f);
    Set("TextLetterSpacingItalic", 3.0f);
    for (size_t group = 0; group < CEarth::kObjectGroupCount; ++group) {
        // Groups 2, 3, 6 and 8 take the italic spacing and the rest the regular one. The list
        // follows the order of the scene's object groups and has to change with it.
        const bool italic = group == 2 || group == 3 || group == 6 || group == 8;
        EXPECT_FLOAT_EQ(Inside(*m_Earth).ObjectGroups()[group].m_fLetterSpacing, italic ? 3.0f : 1.0f) << group;
    }
}

}  // namespace
}  // namespace earth_tests
