// The Sun's pure geometry and the rays' phases on a hand-stepped frame clock:
// the occlusion test points, the flare layout and the fades of one ray.
#include "Engine/FrameClock.h"
#include "Project/atmosphere/LensFlares.h"
#include "Project/atmosphere/Sun.h"
#include "Project/atmosphere/SunRays.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Occlusion test points

TEST(SunTestPoints, CoverTheDiscAcrossTheAxisWithoutItsCentre) {
    const Ogre::Vector3 centre(10, -20, 30);
    const Ogre::Vector3 axis = Ogre::Vector3(1, 2, -2).normalisedCopy();
    const Ogre::Vector3 radius = axis.perpendicular() * 7.0f;
    const std::vector<Ogre::Vector3> points = CSun::TestPoints(centre, radius, axis);

    ASSERT_EQ(points.size(), 100u);
    float nearest = 1e9f, farthest = 0.0f;
    Ogre::Vector3 sum = Ogre::Vector3::ZERO;
    for (const Ogre::Vector3& point : points) {
        const Ogre::Vector3 offset = point - centre;
        EXPECT_NEAR(offset.dotProduct(axis), 0.0f, 1e-4f) << "every point lies in the disc's plane";
        nearest = std::min(nearest, offset.length());
        farthest = std::max(farthest, offset.length());
        sum += offset;
    }
    EXPECT_NEAR(nearest, 7.0f / 5.0f, 1e-4f) << "the innermost ring is a fifth of the radius out";
    EXPECT_NEAR(farthest, 7.0f, 1e-4f) << "the rim is the radius out";
    EXPECT_LT((sum / 100.0f).length(), 1e-3f) << "the points are spread evenly round the centre";

    // Direction by direction, rim last: the first five run out along the
    // radius vector itself.
    for (int k = 1; k <= 5; ++k) {
        const Ogre::Vector3 expected = centre + radius * (static_cast<float>(k) / 5.0f);
        EXPECT_LT((points[k - 1] - expected).length(), 1e-4f) << k;
    }
    // The second direction is turned by -18 degrees about the axis.
    const Ogre::Vector3 second = (points[9] - centre).normalisedCopy();
    EXPECT_NEAR(second.angleBetween(radius.normalisedCopy()).valueDegrees(), 18.0f, 1e-3f);
    EXPECT_LT(radius.crossProduct(second).dotProduct(axis), 0.0f);
}

// ---------------------------------------------------------------------------
// Lens-flare layout

TEST(LensFlareLayoutTest, TheSunAtTheCentrePutsEveryFlareThereUnturned) {
    EXPECT_FLOAT_EQ(LensFlareLayout::Angle(400, 300, 800, 600), 0.0f);
    for (const float p : {0.0f, 0.3f, 1.0f, 1.7f}) {
        const Ogre::Vector2 place = LensFlareLayout::Place(p, 400, 300, 800, 600);
        EXPECT_FLOAT_EQ(place.x, 400.0f) << p;
        EXPECT_FLOAT_EQ(place.y, 300.0f) << p;
    }
}

TEST(LensFlareLayoutTest, HalfWayIsTheCentreAndOneTheMirroredSun) {
    const struct {
        float x, y;
    } suns[] = {{100, 50}, {790, 10}, {-300, 900}, {400, 580}};
    for (const auto& sun : suns) {
        const Ogre::Vector2 middle = LensFlareLayout::Place(0.5f, sun.x, sun.y, 800, 600);
        EXPECT_FLOAT_EQ(middle.x, 400.0f);
        EXPECT_FLOAT_EQ(middle.y, 300.0f);
        const Ogre::Vector2 mirrored = LensFlareLayout::Place(1.0f, sun.x, sun.y, 800, 600);
        EXPECT_FLOAT_EQ(mirrored.x, 800 - sun.x);
        EXPECT_FLOAT_EQ(mirrored.y, 600 - sun.y);
        const Ogre::Vector2 atSun = LensFlareLayout::Place(0.0f, sun.x, sun.y, 800, 600);
        EXPECT_FLOAT_EQ(atSun.x, sun.x);
        EXPECT_FLOAT_EQ(atSun.y, sun.y);
    }
}

TEST(LensFlareLayoutTest, TheFlaresTurnWithTheSunsDirectionFromTheCentre) {
    const float pi = 3.14159265f;
    const struct {
        float x, y, angle;
    } cases[] = {
        {400, 500, 0.0f},           // straight below
        {200, 300, pi / 2},         // left
        {600, 300, -pi / 2},        // right
        {400, 100, -pi},            // straight above
        {200, 100, 3 * pi / 4},     // upper left
        {600, 100, -3 * pi / 4},    // upper right
        {600, 500, -pi / 4},        // lower right
    };
    for (const auto& c : cases)
        EXPECT_NEAR(LensFlareLayout::Angle(c.x, c.y, 800, 600), c.angle, 1e-5f) << c.x << ", " << c.y;
    // The centre is the whole pixel below the middle of an odd size.
    EXPECT_FLOAT_EQ(LensFlareLayout::Angle(400, 300, 801, 601), 0.0f);
}

TEST(LensFlareLayoutTest, FlaresRiseFromTheHideAngleToFullStrength) {
    const float min = 0.5f, max = 7.0f;
    const struct {
        float angle, strength;
    } cases[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {3.75f, 0.5f}, {7.0f, 1.0f}, {90.0f, 1.0f}, {0.4f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(LensFlareLayout::HideRamp(c.angle, min, max), c.strength, 1e-6f) << c.angle;
    // Equal limits switch at the limit.
    EXPECT_EQ(LensFlareLayout::HideRamp(1.0f, 2.0f, 2.0f), 0.0f);
    EXPECT_EQ(LensFlareLayout::HideRamp(2.0f, 2.0f, 2.0f), 1.0f);
}

// ---------------------------------------------------------------------------
// Rays

TEST(SunRayFadeFactor, GrowsWithTheOrbitCamerasTurnAndStaysFinite) {
    const float most = SunRaySystem::kMaxFadeFactor;
    const struct {
        float angle, limit, factor;
    } cases[] = {
        {0.0f, 0.5f, 1.0f}, {0.25f, 0.5f, 2.0f}, {0.375f, 0.5f, 4.0f},
        {0.5f, 0.5f, most}, {2.0f, 0.5f, most},  {0.1f, 0.0f, most},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(SunRaySystem::FadeFactor(c.angle, c.limit), c.factor) << c.angle << " of " << c.limit;
}

class SunRayTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyFrameClock();
        CreateFrameClock([] { return 0u; });
        platform::SeedRandom15(7);
        // Show 2 s, hide 1 s, fade over 1 s; an obstructed ray goes in 0.2 s.
        SunRayParameters& p = m_Rays.m_Parameters;
        p.showTimeMin = p.showTimeMax = 2.0f;
        p.hiddenTimeMin = p.hiddenTimeMax = 1.0f;
        p.fadeTime = 1.0f;
        p.obturatingAlphaTime = 0.2f;
        p.zeroObturatingAlphaTimeAngle = 0.5f;
        p.minScale = 0.1f;
        p.maxScale = 1.5f;

        m_pRay = &m_Rays.AddRay(std::make_unique<SunRay>());
        m_pRay->m_Countdown.Restart(2.0f);
        m_pRay->m_Countdown.SetSpeed(-1.0f);
        m_pRay->m_nVisibilityMask = 1;
        m_pRay->m_fObturation = 1.0f;
    }
    void TearDown() override { DestroyFrameClock(); }

    // Advances the frame clock by one frame and updates the ray.
    float Step(float delta, float rayAlpha = 1.0f, float factor = 1.0f) {
        FrameClock* clock = GetFrameClock();
        clock->SetTime(clock->GetTime() + delta);
        clock->SetFrameDelta(delta);
        m_pRay->UpdateAlpha(rayAlpha, factor);
        return m_pRay->m_fAlpha;
    }

    SunRaySystem m_Rays;
    SunRay* m_pRay = nullptr;
};

TEST_F(SunRayTest, AShownRayFadesOutStaysHiddenAndFadesIn) {
    // Every 0.25 s for 7 s: full for 2 s, out over 1 s (the level in steps
    // of 1/255), the switch to hidden once the fade is over (3.25 s), hidden
    // for 1 s, in over 1 s, then shown again from 5.5 s.
    const struct {
        float time, alpha;
    } expected[] = {{1.0f, 1.0f},   {2.0f, 1.0f},   {2.5f, 0.498f}, {3.0f, 0.0f},  {3.25f, 0.0f},
                    {4.0f, 0.0f},   {4.25f, 0.0f},  {4.5f, 0.247f}, {4.75f, 0.498f}, {5.0f, 0.749f},
                    {5.25f, 1.0f},  {5.5f, 1.0f},   {6.5f, 1.0f},   {7.0f, 1.0f}};
    float time = 0.0f;
    std::vector<std::pair<float, float>> seen;
    while (time < 7.0f - 1e-4f) {
        const float alpha = Step(0.25f);
        time += 0.25f;
        seen.emplace_back(time, alpha);
    }
    for (const auto& e : expected) {
        const auto at = std::find_if(seen.begin(), seen.end(),
                                     [&](const auto& s) { return std::fabs(s.first - e.time) < 1e-3f; });
        ASSERT_NE(at, seen.end()) << e.time;
        EXPECT_NEAR(at->second, e.alpha, 0.01f) << "at " << e.time << " s";
    }
    EXPECT_EQ(m_pRay->m_nShown, 1);
}

TEST_F(SunRayTest, TheRaysAlphaScalesTheFade) {
    EXPECT_NEAR(Step(0.1f, 0.4f), 0.4f, 1e-6f);
    m_pRay->m_fObturation = 0.5f;
    m_pRay->m_nVisibilityMask = 1;
    // Back in sight the obturation climbs by 0.1 / 0.2 at once.
    EXPECT_NEAR(Step(0.1f, 0.4f), 0.4f, 1e-6f);
    m_pRay->m_fObturation = 0.25f;
    EXPECT_NEAR(Step(0.05f, 0.4f), 0.4f * 0.5f, 1e-6f);
}

TEST_F(SunRayTest, AnObstructedRayFreezesThenCatchesUpInOneFrame) {
    Step(0.1f);
    m_pRay->m_nVisibilityMask = 0;
    // Out of sight it fades over 0.2 s ...
    EXPECT_NEAR(Step(0.1f), 0.5f, 1e-5f);
    EXPECT_NEAR(Step(0.1f), 0.0f, 1e-5f);
    EXPECT_EQ(m_pRay->m_fObturation, 0.0f);
    const float remaining = m_pRay->m_Countdown.GetTotal();
    // ... and then nothing moves: not even its phase clock.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Step(0.1f), 0.0f);
    EXPECT_EQ(m_pRay->m_Countdown.GetTotal(), remaining);
    EXPECT_EQ(m_pRay->m_nShown, 1);

    // In sight again, the five seconds missed count at once: the shown phase
    // (1.8 s left) and its fade are over in that frame.
    m_pRay->m_nVisibilityMask = 1;
    EXPECT_EQ(Step(0.1f), 0.0f);
    EXPECT_EQ(m_pRay->m_nShown, 0);
    EXPECT_NEAR(m_pRay->m_Countdown.GetTotal(), 1.0f, 1e-5f);
}

TEST_F(SunRayTest, PastTheOrbitAngleAnObstructedRayGoesThatFrame) {
    Step(0.1f);
    m_pRay->m_nVisibilityMask = 0;
    const float factor = SunRaySystem::FadeFactor(0.6f, m_Rays.m_Parameters.zeroObturatingAlphaTimeAngle);
    EXPECT_EQ(Step(0.016f, 1.0f, factor), 0.0f);
    EXPECT_EQ(m_pRay->m_fObturation, 0.0f);
}

TEST_F(SunRayTest, AFrameWithoutTimeStaysFinite) {
    Step(0.1f);
    m_pRay->m_nVisibilityMask = 0;
    const float factor = SunRaySystem::FadeFactor(0.6f, m_Rays.m_Parameters.zeroObturatingAlphaTimeAngle);
    const float alpha = Step(0.0f, 1.0f, factor);
    EXPECT_TRUE(std::isfinite(alpha));
    EXPECT_TRUE(std::isfinite(m_pRay->m_fObturation));
    EXPECT_FLOAT_EQ(alpha, 1.0f);
}

TEST_F(SunRayTest, TheShareOfRaysInSightLimitsTheSunsVisibility) {
    SunRaySystem none;
    EXPECT_FLOAT_EQ(none.Update(nullptr, Ogre::Vector3::ZERO, 1.0f, 0.8f, 0.9f, 0.0f), 0.8f);

    for (int i = 0; i < 3; ++i) {
        SunRay& ray = m_Rays.AddRay(std::make_unique<SunRay>());
        ray.m_Countdown.SetSpeed(-1.0f);
        ray.m_fObturation = 1.0f;
    }
    m_Rays.m_Rays[1]->m_nVisibilityMask = 1;
    // Two of four rays in sight.
    EXPECT_FLOAT_EQ(m_Rays.Update(nullptr, Ogre::Vector3::ZERO, 1.0f, 0.8f, 0.3f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(m_Rays.Update(nullptr, Ogre::Vector3::ZERO, 1.0f, 0.4f, 0.9f, 0.0f), 0.4f);
    // The rays' alpha is the smaller of the share and the Sun's total.
    EXPECT_NEAR(m_pRay->m_fAlpha, 0.5f, 1e-6f);
}

TEST_F(SunRayTest, TheTimeScaleRunsEveryCountdown) {
    m_Rays.SetTimeScale(2.0f);
    EXPECT_FLOAT_EQ(m_Rays.GetTimeScale(), 2.0f);
    EXPECT_FLOAT_EQ(m_pRay->m_Countdown.GetSpeed(), -2.0f);
    Step(0.5f);
    EXPECT_NEAR(m_pRay->m_Countdown.GetTotal(), 1.0f, 1e-5f);
}

}  // namespace
