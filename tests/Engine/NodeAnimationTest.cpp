/*
 * Exercises animation playback, noise modifiers and billboards in frame time that the test
 * controls. The fixture's clock reads m_Ms; Advance moves that value and steps the clock, so an
 * Update call sees just the time that the test let pass. The tests build nodes in the headless
 * scene manager, set the public fields of the objects directly, then call Advance and Update in
 * turn and compare the node's transform with values worked out by hand. The order matters: an
 * Update without a step before it works on the same frame again.
 */
#include "Engine/FrameClock.h"
#include "Engine/NodeAnimation.h"
#include "Engine/PerlinNoise.h"
#include "Engine/TuningControl.h"
#include "tests/support/OgreFixture.h"

#include <OgreAnimation.h>
#include <OgreKeyFrame.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <functional>

namespace {

using testing_support::OgreTest;

// Scene nodes driven by a frame clock on a timer that the test moves.
class NodeAnimationTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        // The timer function captures this and reads m_Ms, so the clock must be gone before the
        // fixture object is; TearDown destroys it first, in the reverse of the order here.
        CreateFrameClock([this]() { return m_Ms; });
    }
    void TearDown() override {
        DestroyFrameClock();
        OgreTest::TearDown();
    }

    // Moves the timer in frames of at most half a second and steps the clock.
    void Advance(std::uint32_t ms) {
        // For 1200 ms the clock steps three times, by 500, 500 and 200. Zero does not enter the
        // loop, so Advance(0) makes no frame at all.
        while (ms > 0) {
            const std::uint32_t frame = std::min<std::uint32_t>(ms, 500);
            m_Ms += frame;
            ms -= frame;
            GetFrameClock()->Step();
        }
    }

    // OGRE throws on a second scene node of the same name, so the table tests below put the case
    // name into the node name.
    Ogre::SceneNode* Node(const std::string& name) {
        return SceneManager()->getRootSceneNode()->createChildSceneNode(name);
    }

    // An animation "<node>_anim" of track 0 with keys at x = 10 per second.
    void Animate(Ogre::SceneNode* node, float length, std::initializer_list<float> keyTimes) {
        // Object looks the animation up by this name when it is constructed, so Animate has to run
        // before the Object is made.
        Ogre::Animation* animation = SceneManager()->createAnimation(node->getName() + "_anim", length);
        Ogre::NodeAnimationTrack* track = animation->createNodeTrack(0, node);
        // The constant 4 and 5 in y and z tell a posed node from one still at the origin, even
        // where x is 0.
        for (float time : keyTimes) track->createNodeKeyFrame(time)->setTranslate(Ogre::Vector3(10 * time, 4, 5));
    }

    // Puts the object into the playing state by hand. The end time is the whole length, and loops
    // counts the repetitions still to come: 0 stops at the first end, 1 wraps once and then stops,
    // and -1 wraps without end.
    static void Start(Object& object, int loops, float loopStart = 0.0f) {
        object.m_LoopStart = loopStart;
        object.m_EndTime = object.m_pAnimation->getLength();
        object.m_Playing = true;
        object.m_Clock.SetSpeed(1.0f);
        object.m_Clock.Restart();
        object.m_LoopsLeft = loops;
    }

    // Starting at 1000 and not at 0 means that the checked times hold only if they are measured as
    // differences of the timer, not taken from its reading.
    std::uint32_t m_Ms = 1000;
};

TEST_F(NodeAnimationTest, NodeWithoutAnimationStaysPut) {
    Ogre::SceneNode* node = Node("Plain");
    node->setPosition(1, 2, 3);
    Object object(node);
    EXPECT_EQ(object.m_pAnimation, nullptr);
    // Playing is forced on without an animation, so Update has to cope with the null pointer and
    // leave the node alone.
    object.m_Playing = true;
    Advance(300);
    object.Update();
    EXPECT_EQ(node->getPosition(), Ogre::Vector3(1, 2, 3));
}

TEST_F(NodeAnimationTest, AnimationIsFoundByTheNodeName) {
    Ogre::SceneNode* node = Node("Walker");
    Animate(node, 2.0f, {0.0f, 1.0f, 2.0f});
    Object object(node);  // the main scene manager
    ASSERT_NE(object.m_pAnimation, nullptr);
    EXPECT_EQ(object.m_pAnimation->getName(), "Walker_anim");
    EXPECT_EQ(object.m_KeyCount, 3);
    // The three keys at 0, 1 and 2 leave two gaps in a length of 2 seconds, which makes one second
    // per gap.
    EXPECT_FLOAT_EQ(object.m_KeyInterval, 1.0f);
    EXPECT_FALSE(object.m_Playing);
}

TEST_F(NodeAnimationTest, RepetitionsWrapAndTheLastOneHolds) {
    struct LoopCase {
        const char* name;
        int loops;
        float loopStart;
        std::uint32_t playMs;
        float expectedX;
        bool playing;
        int loopsLeft;
    };
    // The animation is 2 seconds long and x is 10 times the pose time. After 2500 ms with one
    // repetition left, the clock has wrapped and stands at 0.5, so x is 5. With a loop start of 1
    // the same half second counts from there: 1 + 0.5 gives 15. Endless play for 9500 ms passes
    // four ends and stands at 1.5, again 15.
    const LoopCase cases[] = {
        {"before the end", 1, 0.0f, 1500, 15.0f, true, 1},
        {"one repetition left: the first end wraps", 1, 0.0f, 2500, 5.0f, true, 0},
        {"the second end stops on the last pose", 1, 0.0f, 5000, 20.0f, false, 0},
        {"nothing left: the first end stops", 0, 0.0f, 2500, 20.0f, false, 0},
        {"endless wraps to the loop start", -1, 1.0f, 2500, 15.0f, true, -1},
        {"endless keeps wrapping", -1, 0.0f, 9500, 15.0f, true, -1},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ogre::SceneNode* node = Node(std::string("Loop ") + c.name);
        Animate(node, 2.0f, {0.0f, 1.0f, 2.0f});
        Object object(node, SceneManager());
        Start(object, c.loops, c.loopStart);
        // The play times are multiples of 500, so this makes one Update per half second and an end
        // is met in the course of play, not jumped over in one large step.
        for (std::uint32_t played = 0; played < c.playMs; played += 500) {
            Advance(500);
            object.Update();
        }
        EXPECT_NEAR(node->getPosition().x, c.expectedX, 1e-3f);
        EXPECT_EQ(object.m_Playing, c.playing);
        EXPECT_EQ(object.m_LoopsLeft, c.loopsLeft);
        // A stopped animation no longer moves the node.
        node->setPosition(-1, -1, -1);
        Advance(500);
        object.Update();
        // A pose of the track has y 4 and z 5, so it can't equal (-1, -1, -1). The marker position
        // survives exactly when the object has stopped.
        EXPECT_EQ(node->getPosition() == Ogre::Vector3(-1, -1, -1), !c.playing);
    }
}

TEST_F(NodeAnimationTest, ZeroLengthAnimationHoldsItsPose) {
    Ogre::SceneNode* node = Node("Still");
    // Both keys sit at time 0, so the length and the gap between the keys are zero. A division by
    // either would show up as NaN in the checks below.
    Animate(node, 0.0f, {0.0f, 0.0f});
    Object object(node);
    EXPECT_EQ(object.m_KeyInterval, 0.0f);
    Start(object, -1);
    for (int frame = 0; frame < 3; ++frame) {
        Advance(400);
        object.Update();
        const Ogre::Vector3 position = node->getPosition();
        ASSERT_FALSE(position.isNaN());
        // The same position after three updates also shows that the track's translation is not
        // added up from frame to frame.
        EXPECT_EQ(position, Ogre::Vector3(0, 4, 5));
        EXPECT_FALSE(node->getOrientation().isNaN());
        // Each update finds the end already passed and goes back to the loop start 0, so the 400
        // ms of the frame don't remain in the clock. Endless play keeps m_Playing true all the
        // same.
        EXPECT_EQ(object.m_Clock.GetTotal(), 0.0f);
    }
    EXPECT_TRUE(object.m_Playing);
}

// ---------------------------------------------------------------------------

TEST_F(NodeAnimationTest, NoiseSamplesOnlyEnabledAxes) {
    // The noise is zero at whole coordinates, so the time has to be a fraction; otherwise an
    // enabled axis could not be told from a disabled one.
    const float t = 0.37f;
    const float raw = PerlinNoise(0.0f, 0.0f, t);
    ASSERT_NE(raw, 0.0f);
    struct NoiseCase {
        const char* name;
        std::function<void(CNoiseCoord&)> setUp;
        Ogre::Vector3 expected;
    };
    // Signed noise gives 0 on a disabled axis and unsigned noise gives one half, the middle of its
    // range from 0 to 1. An axis becomes enabled when SetAmplitude gets a nonzero value for it.
    const NoiseCase cases[] = {
        {"amplitude (0, 2, 0) enables only y", [](CNoiseCoord& n) { n.SetAmplitude(0, 2, 0); },
         Ogre::Vector3(0, 2 * raw, 0)},
        {"unsigned without an axis is one half everywhere", [](CNoiseCoord& n) { n.m_Signed = false; },
         Ogre::Vector3(0.5f, 0.5f, 0.5f)},
        {"unsigned range from the minimum to the amplitude",
         [](CNoiseCoord& n) {
             // The unsigned value (raw + 1) / 2 is stretched between the minimum 1 and the
             // amplitude 3, hence 1 + 2 times that value on y. The other axes are not enabled and
             // stay at one half.
             n.SetAmplitude(0, 3, 0);
             n.m_Signed = false;
             n.m_UseRange = true;
             n.m_Minimum = Ogre::Vector3(0, 1, 0);
         },
         Ogre::Vector3(0.5f, 1 + 2 * (raw + 1) * 0.5f, 0.5f)},
        {"an amplitude never disables an axis",
         [](CNoiseCoord& n) {
             n.SetAmplitude(0, 0, 1);
             n.SetAmplitude(0, 0, 0);
         },
         Ogre::Vector3(0, 0, 0)},
        {"speed scales time per axis",
         [](CNoiseCoord& n) {
             n.SetAmplitude(1, 0, 0);
             n.SetSpeed(2, 1, 1);
         },
         Ogre::Vector3(PerlinNoise(0, 0, 2 * t), 0, 0)},
        {"frequency scales the position",
         [](CNoiseCoord& n) {
             // The frequency multiplies the position per component: 0.3 * 2 is 0.6 and 0.6 * 0.5
             // is 0.3. Time enters through the third noise coordinate.
             n.SetAmplitude(0, 0, 1);
             n.m_Position = Ogre::Vector3(0.3f, 0.6f, 0.0f);
             n.SetFrequency(2, 0.5f, 1);
         },
         Ogre::Vector3(0, 0, PerlinNoise(0.6f, 0.3f, t))},
    };
    for (const NoiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CNoiseCoord noise;
        c.setUp(noise);
        const Ogre::Vector3 v = noise.Sample(t);
        EXPECT_NEAR(v.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(v.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(v.z, c.expected.z, 1e-6f);
    }
}

TEST_F(NodeAnimationTest, InitialPhaseIsTakenOnTheFirstSample) {
    CNoiseCoord noise;
    noise.SetAmplitude(1, 0, 0);
    noise.m_InitialPhase = Ogre::Vector3(0.25f, 0, 0);
    EXPECT_EQ(noise.m_Phase.x, CNoiseCoord::kUnsetPhase);
    // The phase is added to the time, 0.5 + 0.25. The first sample copies the initial phase into
    // m_Phase, which held the unset marker until then.
    EXPECT_NEAR(noise.Sample(0.5f).x, PerlinNoise(0, 0, 0.75f), 1e-6f);
    EXPECT_EQ(noise.m_Phase.x, 0.25f);
    // Later changes of the initial phase no longer count.
    noise.m_InitialPhase.x = 5.0f;
    EXPECT_NEAR(noise.Sample(0.5f).x, PerlinNoise(0, 0, 0.75f), 1e-6f);
}

TEST_F(NodeAnimationTest, ThreeNameLinksDriveTheNoiseSetters) {
    TuningControl tuning;
    CNoiseScaling noise;
    using namespace std::placeholders;
    // The parameter names and the setters cross over: Freq drives the speed and Scale drives the
    // frequency. The bound functions keep a plain pointer to noise, so no parameter may change
    // once noise is gone.
    tuning.AddLink("Noise.Fountain.Freq.x", "Noise.Fountain.Freq.y", "Noise.Fountain.Freq.z",
                   std::bind(&CNoiseCoord::SetSpeed, &noise, _1, _2, _3));
    tuning.AddLink("Noise.Fountain.Scale.x", "Noise.Fountain.Scale.y", "Noise.Fountain.Scale.z",
                   std::bind(&CNoiseCoord::SetFrequency, &noise, _1, _2, _3));
    tuning.AddLink("Noise.Fountain.Strength.x", "Noise.Fountain.Strength.y", "Noise.Fountain.Strength.z",
                   std::bind(&CNoiseCoord::SetAmplitude, &noise, _1, _2, _3));
    // The links ran at once with the tree's values (0): no axis yet.
    EXPECT_FALSE(noise.m_AxisEnabled[0] || noise.m_AxisEnabled[1] || noise.m_AxisEnabled[2]);

    // One changed name calls the setter with all three current values, here (0, 0.4, 0), so the
    // other two components stay 0 and their axes stay off.
    tuning.SetParameter("Noise.Fountain.Strength.y", 0.4f);
    tuning.SetParameter("Noise.Fountain.Freq.z", 3.0f);
    tuning.SetParameter("Noise.Fountain.Scale.x", 7.0f);
    EXPECT_EQ(noise.m_Amplitude, Ogre::Vector3(0, 0.4f, 0));
    EXPECT_TRUE(noise.m_AxisEnabled[1]);
    EXPECT_FALSE(noise.m_AxisEnabled[0] || noise.m_AxisEnabled[2]);
    EXPECT_EQ(noise.m_Speed, Ogre::Vector3(0, 0, 3));
    EXPECT_EQ(noise.m_Frequency, Ogre::Vector3(7, 0, 0));
}

TEST_F(NodeAnimationTest, ModifiersMoveNodesByTheNoise) {
    Ogre::SceneNode* node = Node("Fountain");
    node->setPosition(0.3f, 0.7f, 0.2f);
    node->setScale(2, 2, 2);
    node->setInitialState();
    CNoiseScaling scaling;
    scaling.SetAmplitude(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(scaling.GetName(), "Undefined");

    // The same noise, sampled by hand where the node is.
    CNoiseCoord reference;
    // The reference needs the node's position because the modifier samples the noise where its
    // node stands.
    reference.SetAmplitude(0.5f, 0.5f, 0.5f);
    reference.m_Position = Ogre::Vector3(0.3f, 0.7f, 0.2f);

    Advance(370);
    scaling.Update(node);
    // The noise is added to the scale of 2 that was stored as the initial state, it does not
    // multiply it.
    const Ogre::Vector3 expected = Ogre::Vector3(2, 2, 2) + reference.Sample(0.37f);
    EXPECT_TRUE(node->getScale().positionEquals(expected, 1e-5f)) << node->getScale() << " vs " << expected;

    Ogre::SceneNode* turning = Node("Cloud");
    CNoiseRotation rotation;
    rotation.SetAmplitude(0, 0.5f, 0);
    rotation.m_Enabled = false;
    Advance(100);
    rotation.Update(turning);
    EXPECT_EQ(turning->getOrientation(), Ogre::Quaternion::IDENTITY);

    // Enabled, it turns about Y by the noise value on top of the last turn.
    rotation.m_Enabled = true;
    CNoiseCoord turns;
    turns.SetAmplitude(0, 0.5f, 0);
    // The rotation's time counts from its own start: the samples are taken at 0.1 and 0.2 seconds,
    // without the 370 ms that passed before it was made.
    const float first = turns.Sample(0.1f).y;
    rotation.Update(turning);
    Advance(100);
    const float second = turns.Sample(0.2f).y;
    rotation.Update(turning);
    Ogre::Radian angle;
    Ogre::Vector3 axis;
    turning->getOrientation().ToAngleAxis(angle, axis);
    // ToAngleAxis gives a positive angle and puts the sign into the axis, so the product with
    // axis.y is the signed turn about Y.
    EXPECT_NEAR(angle.valueRadians() * axis.y, first + second, 1e-5f);
}

// ---------------------------------------------------------------------------

TEST_F(NodeAnimationTest, BillboardBlendFollowsTheTarget) {
    CBillBoard billboard;
    EXPECT_FALSE(billboard.IsChanging());
    EXPECT_FALSE(billboard.GetSecondaryState());
    billboard.m_TargetBlend = 0.0f;
    EXPECT_TRUE(billboard.IsChanging());
    Advance(200);
    billboard.Update();
    // The blend falls from 1 in a straight line: 200 ms of a blend time of 0.3 seconds take off
    // two thirds.
    EXPECT_NEAR(billboard.m_Blend, 1.0f / 3.0f, 1e-4f);
    EXPECT_TRUE(billboard.IsChanging());
    Advance(110);
    billboard.Update();
    // By now 310 ms have passed, more than the blend time. The value has to stop exactly at the
    // target, or IsChanging would stay true.
    EXPECT_EQ(billboard.m_Blend, 0.0f);
    EXPECT_FALSE(billboard.IsChanging());

    // No blend time: the change is immediate, never a division by zero.
    billboard.m_TargetBlend = 1.0f;
    billboard.m_BlendTime = 0.0f;
    Advance(0);
    // Advance(0) has made no step, so this one makes a frame in which the timer has not moved.
    // Elapsed time and blend time are then both zero.
    GetFrameClock()->Step();
    billboard.Update();
    EXPECT_EQ(billboard.m_Blend, 1.0f);
}

// The world direction of one of the node's axes.
Ogre::Vector3 WorldAxis(Ogre::SceneNode* node, const Ogre::Vector3& axis) {
    return node->_getDerivedOrientation() * axis;
}

TEST_F(NodeAnimationTest, BillboardModesTurnNodes) {
    struct TurnCase {
        const char* name;
        int mode;
        float blend;
        Ogre::Quaternion base;
        Ogre::Quaternion targetOrientation;
        Ogre::Vector3 targetPosition;
        Ogre::Vector3 expectedY, expectedZ;
    };
    const Ogre::Quaternion none = Ogre::Quaternion::IDENTITY;
    const Ogre::Quaternion zUp(Ogre::Degree(-90), Ogre::Vector3::UNIT_X);  // node Z on world Y
    const Ogre::Quaternion quarterZ(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
    const float h = std::sqrt(0.5f);
    // In mode 2 the node keeps its Z and turns about it until its Y points opposite to the
    // target's Y. A quarter turn about Z puts the target's Y on -X, so the node's Y ends on +X,
    // and half a blend stops at 45 degrees, (h, h, 0). In the other modes Y points at the target
    // with the part along Z dropped, (5, 0, 3) giving +X, and the blend plays no part: case five
    // turns fully at blend 0.
    const TurnCase cases[] = {
        {"attitude, whole blend", 2, 1.0f, none, quarterZ, Ogre::Vector3::ZERO, {1, 0, 0}, {0, 0, 1}},
        {"attitude, half blend", 2, 0.5f, none, quarterZ, Ogre::Vector3::ZERO, {h, h, 0}, {0, 0, 1}},
        {"attitude, no blend", 2, 0.0f, none, quarterZ, Ogre::Vector3::ZERO, {0, 1, 0}, {0, 0, 1}},
        {"node Z along the target's Y uses the target's -Z", 2, 1.0f, zUp, none, Ogre::Vector3::ZERO, {0, 0, 1}, {0, 1, 0}},
        {"about its own Z toward the target", 1, 0.0f, none, none, {5, 0, 3}, {1, 0, 0}, {0, 0, 1}},
        {"any mode other than 2 turns likewise", 7, 1.0f, none, none, {-4, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ogre::SceneNode* node = Node(std::string("Board ") + c.name);
        Ogre::SceneNode* target = Node(std::string("Target ") + c.name);
        target->setOrientation(c.targetOrientation);
        target->setPosition(c.targetPosition);
        CBillBoard billboard;
        billboard.m_Entries.push_back({node, nullptr, c.base, c.mode});
        billboard.SetTarget(target);
        // With the blend already at its target, Update has nothing to move and the case is checked
        // at exactly this blend.
        billboard.m_Blend = billboard.m_TargetBlend = c.blend;
        // Every update starts again from the base orientation.
        for (int frame = 0; frame < 2; ++frame) {
            Advance(20);
            billboard.Update();
            const Ogre::Vector3 y = WorldAxis(node, Ogre::Vector3::UNIT_Y);
            const Ogre::Vector3 z = WorldAxis(node, Ogre::Vector3::UNIT_Z);
            EXPECT_TRUE(y.positionEquals(c.expectedY, 1e-4f)) << "Y " << y;
            EXPECT_TRUE(z.positionEquals(c.expectedZ, 1e-4f)) << "Z " << z;
        }
    }
}

TEST_F(NodeAnimationTest, BillboardEntriesWaitForTargetsAndGoByName) {
    Ogre::SceneNode* a = Node("bb2_a");
    Ogre::SceneNode* b = Node("bb2_b");
    CBillBoard billboard;
    billboard.m_Entries.push_back({a, nullptr, Ogre::Quaternion::IDENTITY, 1});
    billboard.m_Entries.push_back({b, nullptr, Ogre::Quaternion::IDENTITY, 2});
    billboard.m_Entries.push_back({a, nullptr, Ogre::Quaternion::IDENTITY, 2});
    Advance(20);
    billboard.Update();  // no target yet: nothing turns
    EXPECT_EQ(a->getOrientation(), Ogre::Quaternion::IDENTITY);

    // Both entries of the node go, whatever their mode, which leaves one of the three.
    billboard.RemoveNode("bb2_a");
    ASSERT_EQ(billboard.m_Entries.size(), 1u);
    EXPECT_EQ(billboard.m_Entries[0].m_pNode, b);
    billboard.RemoveNode("nothing of that name");
    EXPECT_EQ(billboard.m_Entries.size(), 1u);
}

}  // namespace
