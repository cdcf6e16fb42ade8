// The scattering constants and the per-sector horizon fog colours, computed
// without an engine root.
#include "Project/atmosphere/ScatteringEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Checks the scattering maths from single functions up to the effect that uses them.
// ComputeScatteringParameters turns inputs into a record, and ScatteringConstantValues turns that
// record into the values for the shaders. For the fog, PrepareFogState completes a state, from
// which ComputeFogColors works out one colour per sector for a camera and a sun direction. The
// fixture tests take that state from CScatteringEffect, which derives it from a TuningControl and
// so needs the earth radius there first. Expected lengths are multiples of the radius below.
constexpr float kR = 6400.0f;

// Fields not set here keep the defaults of ScatteringInputs. The results depend on them too: a
// scaleDepthMie of zero, for one, makes the inputs unusable.
ScatteringInputs Inputs(float inner, float outer, float h = 1.0f) {
    ScatteringInputs in;
    in.earthRadius = kR;
    in.heightReduction = h;
    in.innerRadiusFactor = inner;
    in.outerRadiusFactor = outer;
    return in;
}

TEST(ScatteringParameters, RadiiAndScaleFollowTheFactorsAndTheHeightReduction) {
    struct Case {
        float inner, outer, h, wantInner, wantOuter;
    };
    // The objects' defaults, the atmosphere's defaults, and a reduced relief.
    for (const Case& c : {Case{1.0f, 1.2f, 1.0f, kR, 1.2f * kR}, Case{0.95f, 1.2f, 1.0f, 0.95f * kR, 1.2f * kR},
                          Case{1.0f, 1.2f, 0.3f, kR, 1.06f * kR}}) {
        ScatteringParameters p;
        ASSERT_EQ(ComputeScatteringParameters(Inputs(c.inner, c.outer, c.h), p), "");
        // The height reduction shrinks only the part of the outer factor above 1: 1 + (1.2 - 1) *
        // 0.3 = 1.06. The scale is the reciprocal of the shell's thickness, here 1 / (0.06 * 6400)
        // = 1 / 384.
        const float scale = 1.0f / (c.wantOuter - c.wantInner);
        EXPECT_NEAR(p.radiusValues.z, c.wantInner, 1e-2f) << c.inner;
        EXPECT_NEAR(1.0f / p.radiusValues.x, c.wantOuter, 1e-1f) << c.outer << " " << c.h;
        // The squares need a relative tolerance: near 7680 squared, about 5.9e7, neighbouring
        // floats are already 4 apart.
        EXPECT_NEAR(p.radiusValues.y, c.wantOuter * c.wantOuter, c.wantOuter * c.wantOuter * 1e-5f);
        EXPECT_NEAR(p.radiusValues.w, c.wantInner * c.wantInner, c.wantInner * c.wantInner * 1e-5f);
        EXPECT_NEAR(p.scaleM.x, scale, scale * 1e-4f);
        EXPECT_EQ(p.heightParameters, Ogre::Vector4(kR, c.h, 0.0f, 0.0f));
        EXPECT_FLOAT_EQ(p.scaleR.x, 0.25f);
        EXPECT_NEAR(p.scaleR.y, scale / 0.25f, scale * 1e-3f);
        EXPECT_FLOAT_EQ(p.scaleR.z, 0.5f);
    }
    ScatteringParameters objects, atmosphere;
    ASSERT_EQ(ComputeScatteringParameters(Inputs(1.0f, 1.2f), objects), "");
    ASSERT_EQ(ComputeScatteringParameters(Inputs(0.95f, 1.2f), atmosphere), "");
    // Times the earth radius, the scale depends on the factors alone: 1 / (1.2 - 1.0) = 5 here and
    // 1 / (1.2 - 0.95) = 4 for the atmosphere.
    EXPECT_NEAR(objects.scaleM.x * kR, 5.0f, 1e-3f);
    EXPECT_NEAR(atmosphere.scaleM.x * kR, 4.0f, 1e-3f);
}

TEST(ScatteringParameters, ShaderValuesOfTheMiePhaseAndTheWavelengths) {
    ScatteringParameters p;
    ASSERT_EQ(ComputeScatteringParameters(Inputs(1.0f, 1.2f), p), "");
    // Set on the record directly, as they pass through unchanged to entries 13 and 14.
    p.nightFogReduceFactor = 0.5f;
    p.nightFogReduceLimit = 0.4f;
    const auto values = ScatteringConstantValues(p);
    // With g = -0.95, g squared is 0.9025, so this is 1.5 * (1 - 0.9025) / (2 + 0.9025). The next
    // two entries are 2 * g and 1 + g squared.
    EXPECT_NEAR(values[0][0], 0.0504f, 1e-4f);  // gtemp
    EXPECT_FLOAT_EQ(values[1][0], -1.9f);       // two_g
    EXPECT_FLOAT_EQ(values[2][0], 1.9025f);     // g2_add1
    // Blue scatters most: 1/0.475^4 against 1/0.65^4.
    ASSERT_EQ(values[3].size(), 3u);
    // The first term falls with the fourth power of the wavelength, the second is the same for
    // each colour: about 0.617 + 0.013 = 0.630.
    EXPECT_NEAR(values[3][2], 0.0025f * 4.0f * 3.1415927f / std::pow(0.475f, 4.0f) + 0.001f * 4.0f * 3.1415927f,
                1e-5f);
    EXPECT_GT(values[4][2], values[4][0]);
    EXPECT_FLOAT_EQ(values[5][0], 0.03f);
    // The exponent is -1 divided by the scale depth of 0.25.
    EXPECT_NEAR(values[10][0], std::exp(-4.0f), 1e-7f);   // Rayleigh start depth
    EXPECT_NEAR(values[11][0], std::exp(-10.0f), 1e-9f);  // Mie start depth
    EXPECT_FLOAT_EQ(values[12][0], 0.9f);
    EXPECT_FLOAT_EQ(values[13][0], 0.5f);
    EXPECT_FLOAT_EQ(values[14][0], 0.4f);
}

TEST(ScatteringParameters, UnusableValuesLeaveTheRecordAsItWas) {
    ScatteringParameters p;
    ASSERT_EQ(ComputeScatteringParameters(Inputs(1.0f, 1.2f), p), "");
    const ScatteringParameters before = p;
    ScatteringInputs noRadius = Inputs(1.0f, 1.2f);
    noRadius.earthRadius = 0.0f;
    ScatteringInputs inverted = Inputs(1.2f, 1.1f);
    ScatteringInputs zeroDepth = Inputs(1.0f, 1.2f);
    zeroDepth.scaleDepthMie = 0.0f;
    for (const ScatteringInputs& in : {noRadius, inverted, zeroDepth}) {
        // A non-empty string reports the failure. The three inputs share one record, so a partial
        // write by an earlier one would still show in a later comparison.
        EXPECT_NE(ComputeScatteringParameters(in, p), "");
        EXPECT_EQ(p.radiusValues, before.radiusValues);
        EXPECT_EQ(p.scaleM, before.scaleM);
    }
}

TEST(FogSectors, TruncatedAndKeptWithinOneToAHundred) {
    struct Case {
        float value;
        int want;
    };
    // NaN needs its own case because it compares false with both limits, and converting it to int
    // is undefined.
    for (const Case& c : {Case{0.0f, 1}, Case{-5.0f, 1}, Case{250.0f, 100}, Case{12.9f, 12}, Case{100.0f, 100},
                          Case{NAN, 1}})
        EXPECT_EQ(ClampFogSectors(c.value), c.want) << c.value;

    FogScatteringState state;
    state.sectors = 12;
    state.innerRadius = 0.95f * kR;
    state.outerRadius = 1.2f * kR;
    PrepareFogState(state, kR);
    // 360 degrees / 12 sectors.
    EXPECT_FLOAT_EQ(state.sectorAngle, 30.0f);
}

TEST(FogColours, MiePhaseIsStrongestLookingAgainstTheSun) {
    // Looking against the sun, the base of the denominator is 1.9025 - 1.9 = 0.0025, which gives
    // about 806. With the cosine at 1 it is 3.8025, and the phase drops to about 0.014.
    EXPECT_NEAR(MiePhase(-1.0f, -0.95f), 1.5f * (0.0975f / 2.9025f) * 2.0f / std::pow(0.0025f, 1.5f), 0.5f);
    EXPECT_NEAR(MiePhase(-1.0f, -0.95f), 806.0f, 1.0f);
    EXPECT_LT(MiePhase(1.0f, -0.95f), 1.0f);
}

class FogColoursTest : public testing::Test {
protected:
    void SetUp() override {
        // The radius must be in place before the effect is built, because the constructor already
        // derives the fog state.
        m_Tuning.GetParameter("EarthRadius", kR);
        m_pEffect = std::make_unique<CScatteringEffect>(nullptr, &m_Tuning);
    }
    // Calls the free function on the effect's state and drops the start vector, giving a result to
    // hold against the colours the effect computes itself.
    std::vector<Ogre::ColourValue> Colours(const Ogre::Vector3& camera, const Ogre::Vector3& sun) {
        Ogre::Vector3 start;
        std::vector<Ogre::ColourValue> colours;
        ComputeFogColors(m_pEffect->GetFogState(), camera, sun, start, colours);
        return colours;
    }
    static void ExpectValid(const std::vector<Ogre::ColourValue>& colours) {
        for (const Ogre::ColourValue& c : colours) {
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_TRUE(std::isfinite(c[ch]));
                EXPECT_GE(c[ch], 0.0f);
                EXPECT_LE(c[ch], 1.0f);
            }
            EXPECT_EQ(c.a, 1.0f);
        }
    }

    // Declared before the effect, which keeps a pointer to it, so that it is destroyed after the
    // effect.
    TuningControl m_Tuning;
    std::unique_ptr<CScatteringEffect> m_pEffect;
};

TEST_F(FogColoursTest, ReferenceRayIsPreparedFromTheDefaults) {
    const FogScatteringState& s = m_pEffect->GetFogState();
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.sectors, 100);
    EXPECT_FLOAT_EQ(s.eyeHeight, 1.01f * kR);
    ASSERT_EQ(s.height.size(), 9u);
    // The ray enters and leaves the shell and grazes the eye-height sphere.
    for (float h : s.height) {
        EXPECT_GE(h, s.eyeHeight * 0.999f);
        EXPECT_LE(h, s.outerRadius * 1.001f);
    }
    // The ray is a chord touching the inner sphere at its middle, so both ends lie at the same
    // height.
    EXPECT_NEAR(s.height.front(), s.height.back(), 1.0f);
    EXPECT_EQ(m_pEffect->GetFogColors().size(), 100u);
}

TEST_F(FogColoursTest, SectorsMirrorAboutThePlaneOfTheSunAndTheCamera) {
    const Ogre::Vector3 camera(0.0f, 0.0f, 3.0f * kR);
    const Ogre::Vector3 start = FogStartVector(m_pEffect->GetFogState(), camera);
    // The start vector touches the eye-height sphere, seen from the camera.
    EXPECT_NEAR(start.length(), 1.01f * kR, 1.0f);
    // At a tangent point the line to the camera is perpendicular to the radius. The product is in
    // squared lengths, hence the tolerance scaled by kR squared.
    EXPECT_NEAR((camera - start).dotProduct(start), 0.0f, kR * kR * 1e-4f);

    // The sun in the plane of the camera axis and sector 0.
    Ogre::Vector3 sun = start.normalisedCopy() + Ogre::Vector3(0.0f, 0.0f, 0.5f);
    sun.normalise();
    const std::vector<Ogre::ColourValue> colours = Colours(camera, sun);
    ASSERT_EQ(colours.size(), 100u);
    ExpectValid(colours);
    // Sectors are 3.6 degrees wide, so i and 100 - i lie at equal angles on either side of the
    // plane. Sectors 0 and 50 lie in it and have no partner.
    for (std::size_t i = 1; i < 50; ++i)
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(colours[i][ch], colours[100 - i][ch], 2e-3f) << i;
    // The sunlit side is brighter than the far side.
    EXPECT_GT(colours[0].b, colours[50].b);

    // The sun behind the camera lights every sector alike.
    const std::vector<Ogre::ColourValue> even = Colours(camera, camera.normalisedCopy());
    ExpectValid(even);
    for (const Ogre::ColourValue& c : even)
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(c[ch], even[0][ch], 2e-3f);
    EXPECT_GT(even[0].b, even[0].r);
}

TEST_F(FogColoursTest, WithoutASunTheLightComesDownTheYAxis) {
    // Off the Y axis on purpose: a sun on the camera's own axis would light the sectors alike and
    // hide a wrong direction.
    const Ogre::Vector3 camera(2.0f * kR, 0.5f * kR, 1.0f * kR);
    m_pEffect->SetCameraPosition(camera);
    m_pEffect->CalculateFogColors();
    const std::vector<Ogre::ColourValue> want = Colours(camera, Ogre::Vector3::UNIT_Y);
    ASSERT_EQ(m_pEffect->GetFogColors().size(), want.size());
    // Exact equality, since the same inputs must run through the same computation.
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(m_pEffect->GetFogColors()[i], want[i]) << i;
    EXPECT_EQ(m_pEffect->GetStartVector(), FogStartVector(m_pEffect->GetFogState(), camera));
}

TEST_F(FogColoursTest, TheSectorCountFollowsItsKey) {
    // Takes effect without a call to UpdateParameters; 12.9 is cut to 12 sectors of 30 degrees.
    m_Tuning.SetParameter("Atmosphere.Scattering.Objects.FogSectors", 12.9f);
    m_pEffect->SetCameraPosition({0.0f, 0.0f, 3.0f * kR});
    m_pEffect->CalculateFogColors();
    EXPECT_EQ(m_pEffect->GetFogColors().size(), 12u);
    EXPECT_FLOAT_EQ(m_pEffect->GetFogState().sectorAngle, 30.0f);
}

TEST_F(FogColoursTest, ACameraBelowTheEyeHeightStillGivesColours) {
    // No tangent exists from inside the eye-height sphere: at distance kR the squared tangent
    // length is (1 - 1.0201) * kR squared, below zero. The origin has no direction to the camera
    // either.
    for (const Ogre::Vector3& camera : {Ogre::Vector3(0.0f, kR, 0.0f), Ogre::Vector3::ZERO,
                                        Ogre::Vector3(0.3f * kR, 0.0f, 0.0f)}) {
        Ogre::Vector3 start;
        std::vector<Ogre::ColourValue> colours;
        ComputeFogColors(m_pEffect->GetFogState(), camera, Ogre::Vector3::UNIT_X, start, colours);
        EXPECT_TRUE(std::isfinite(start.x) && std::isfinite(start.y) && std::isfinite(start.z));
        ASSERT_EQ(colours.size(), 100u);
        ExpectValid(colours);
    }
}

TEST(ScatteringEffectTuning, NoEarthRadiusWritesNothing) {
    TuningControl tuning;
    CScatteringEffect effect(nullptr, &tuning);
    // Without a radius nothing is derived: the records stay at zero.
    EXPECT_EQ(effect.GetObjectsParameters().radiusValues, Ogre::Vector4::ZERO);
    EXPECT_FALSE(effect.GetFogState().valid);

    tuning.SetParameter("EarthRadius", kR);
    // Setting the radius is followed by this call to derive the records again. Both share the
    // outer factor 1.2 and differ in the inner one.
    effect.UpdateParameters();
    EXPECT_NEAR(1.0f / effect.GetObjectsParameters().radiusValues.x, 1.2f * kR, 0.1f);
    EXPECT_NEAR(1.0f / effect.GetAtmosphereParameters().radiusValues.x, 1.2f * kR, 0.1f);
    EXPECT_NEAR(effect.GetAtmosphereParameters().radiusValues.z, 0.95f * kR, 0.01f);
}

}  // namespace
