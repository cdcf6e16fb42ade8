/*
 * Each frame driver here works out a pose from an animation clock or the frame clock and writes it
 * straight to a scene node. Object looks its track up once on construction, and Update then wraps
 * the time and samples the keys. The two noise modifiers store the node's world position, call
 * Sample, and use the result before another sample overwrites the one shared vector. CBillBoard
 * advances one blend value per update, then rebuilds each entry's orientation from its stored
 * base, so its turns never accumulate.
 */
#include "Engine/NodeAnimation.h"

#include "Engine/PerlinNoise.h"
#include "Engine/util.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreKeyFrame.h>
#include <OgreMath.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Node animations

Object::Object(Ogre::SceneNode* node, Ogre::SceneManager* sceneManager)
    : m_pNode(node), m_pAnimatedNode(node), m_pSceneManager(sceneManager ? sceneManager : GetMainSceneManager()) {
    // Each early return leaves the animation and track pointers null, which makes Update do
    // nothing.
    if (!m_pNode || !m_pSceneManager) return;
    const std::string name = m_pNode->getName() + "_anim";
    if (!m_pSceneManager->hasAnimation(name)) return;
    Ogre::Animation* animation = m_pSceneManager->getAnimation(name);
    // An animation without a track for the node has nothing to play.
    if (!animation->hasNodeTrack(0)) return;
    m_pAnimation = animation;
    m_pTrack = animation->getNodeTrack(0);
    // The interval is an average that counts from time zero: 31 keys with the last at 3 s give 0.1
    // s.
    m_KeyCount = m_pTrack->getNumKeyFrames();
    // One key frame (or none) has no interval between keys.
    if (m_KeyCount > 1)
        m_KeyInterval = m_pTrack->getKeyFrame(m_KeyCount - 1)->getTime() / static_cast<float>(m_KeyCount - 1);
}

// Called only once the time has passed m_EndTime. A count of 2 gives three passes in all, and a
// negative count is never decremented. With a loop start of 1, an end of 3 and a total of 3.5, the
// result is 1 + fmod(2.5, 2) = 1.5, so the overshoot carries into the next pass.
float Object::WrapAtEnd(float total) {
    if (m_LoopsLeft == 0) {
        // The last repetition is over: hold the last pose.
        m_Playing = false;
        m_Clock.Restart();
        m_Clock.SetTotal(m_EndTime);
        return m_EndTime;
    }
    if (m_LoopsLeft > 0) --m_LoopsLeft;
    const float length = m_EndTime - m_LoopStart;
    // A loop of no length (every key at one time) holds its pose instead of
    // taking the remainder of a division by zero.
    const float wrapped = length > 0.0f ? m_LoopStart + std::fmod(total - m_LoopStart, length) : m_EndTime;
    m_Clock.Restart();
    m_Clock.SetTotal(wrapped);
    return wrapped;
}

void Object::Update() {
    if (!m_pAnimation || !m_pTrack || !m_pAnimatedNode || !m_Playing) return;
    float total = m_Clock.Advance();
    if (total > m_EndTime) total = WrapAtEnd(total);

    // A scratch key without a parent track, which only receives the interpolated values. They
    // replace the node's local transform outright rather than being added to its initial state.
    Ogre::TransformKeyFrame key(nullptr, 0.0f);
    m_pTrack->getInterpolatedKeyFrame(m_pAnimation->_getTimeIndex(total), &key);
    m_pAnimatedNode->setPosition(key.getTranslate());
    m_pAnimatedNode->setOrientation(key.getRotation());
    m_pAnimatedNode->setScale(key.getScale());
}

// ---------------------------------------------------------------------------
// Noise

namespace {

constexpr float kAmplitudeEpsilon = 1e-6f;
constexpr float kAngleEpsilon = 1.1920929e-7f;

// The noise value of every axis; shared, as the modifiers read it at once.
Ogre::Vector3& NoiseResult() {
    // A caller that needs the values beyond the next sample has to copy them.
    static Ogre::Vector3 result;
    return result;
}

}  // namespace

const Ogre::Vector3& CNoiseCoord::Sample(float t) {
    // Only x is tested, but all three phases are copied. After the first sample, changing
    // m_InitialPhase has no effect.
    if (m_Phase.x == kUnsetPhase) m_Phase = m_InitialPhase;

    // Each output reads the two other coordinates, so moving a node along X alone leaves its X
    // noise unchanged.
    const Ogre::Vector3 at = m_Position * m_Frequency;
    Ogre::Vector3& v = NoiseResult();
    v.x = m_AxisEnabled[0] ? PerlinNoise(at.y, at.z, m_Phase.x + t * m_Speed.x) : 0.0f;
    v.y = m_AxisEnabled[1] ? PerlinNoise(at.x, at.z, m_Phase.y + t * m_Speed.y) : 0.0f;
    v.z = m_AxisEnabled[2] ? PerlinNoise(at.x, at.y, m_Phase.z + t * m_Speed.z) : 0.0f;

    for (int axis = 0; axis < 3; ++axis) {
        // This runs before the enabled test, so without the sign a disabled axis yields 0.5,
        // unscaled.
        if (!m_Signed) v[axis] = (v[axis] + 1.0f) * 0.5f;
        if (!m_AxisEnabled[axis]) continue;
        // With a minimum of 2 and an amplitude of 6, unsigned raw noise of 0.5 becomes 0.75 and
        // then 2 + 4 * 0.75 = 5.
        v[axis] = m_UseRange ? m_Minimum[axis] + (m_Amplitude[axis] - m_Minimum[axis]) * v[axis]
                             : m_Amplitude[axis] * v[axis];
    }
    return v;
}

void CNoiseCoord::SetSpeed(float x, float y, float z) { m_Speed = Ogre::Vector3(x, y, z); }

void CNoiseCoord::SetFrequency(float x, float y, float z) { m_Frequency = Ogre::Vector3(x, y, z); }

void CNoiseCoord::SetAmplitude(float x, float y, float z) {
    m_Amplitude = Ogre::Vector3(x, y, z);
    m_Signed = true;
    m_UseRange = false;
    for (int axis = 0; axis < 3; ++axis)
        if (std::abs(m_Amplitude[axis]) > kAmplitudeEpsilon) m_AxisEnabled[axis] = true;
}

void CNoiseRotation::Update(Ogre::SceneNode* node) {
    if (!m_Enabled || !node) return;
    // The clock is not advanced here while the modifier is disabled.
    const float t = m_Clock.Advance();
    m_Position = node->_getFullTransform().getTrans();
    const Ogre::Vector3 v = Sample(t);

    Ogre::Quaternion q = Ogre::Quaternion::IDENTITY;
    if (std::abs(v.y) > kAngleEpsilon) q = q * Ogre::Quaternion(Ogre::Radian(v.y), Ogre::Vector3::UNIT_Y);
    if (std::abs(v.x) > kAngleEpsilon) q = q * Ogre::Quaternion(Ogre::Radian(v.x), Ogre::Vector3::UNIT_X);
    if (std::abs(v.z) > kAngleEpsilon) q = q * Ogre::Quaternion(Ogre::Radian(v.z), Ogre::Vector3::UNIT_Z);
    // Applied on top of the current orientation: the node keeps turning.
    node->setOrientation(node->getOrientation() * q);
}

void CNoiseScaling::Update(Ogre::SceneNode* node) {
    if (!node) return;
    const float t = m_Clock.Advance();
    m_Position = node->_getFullTransform().getTrans();
    const Ogre::Vector3& v = Sample(t);
    // Starting from the initial scale keeps the noise from building up: 1 plus 0.2 gives 1.2 on
    // any update.
    node->setScale(node->getInitialScale() + v);
}

// ---------------------------------------------------------------------------
// Billboards

namespace {

// Below this angle between the node's Z axis and the target's Y axis the two
// are too close to be crossed, and the target's -Z axis is used instead.
const Ogre::Radian kParallelLimit = Ogre::Degree(10.0f);

}  // namespace

void CBillBoard::StepBlend() {
    const FrameClock* frameClock = GetFrameClock();
    const float delta = frameClock ? frameClock->GetFrameDelta() : 0.0f;
    const float difference = m_TargetBlend - m_Blend;
    // No blend time means an immediate change (and no division by zero).
    if (m_BlendTime <= 0.0f) {
        m_Blend = m_TargetBlend;
        return;
    }
    // A delta of 0.03 s at speed 1 with a blend time of 0.3 s moves the blend by 0.1. The last
    // step lands exactly on the target, which IsChanging needs because it compares for equality.
    const float step = delta * m_Clock.GetSpeed() / m_BlendTime;
    if (step >= std::abs(difference))
        m_Blend = m_TargetBlend;
    else
        m_Blend += difference > 0.0f ? step : -step;
}

void CBillBoard::AlignWithTarget(const Entry& entry) const {
    Ogre::SceneNode* node = entry.m_pNode;
    node->setOrientation(entry.m_BaseOrientation);
    const Ogre::Quaternion q = node->_getDerivedOrientation();
    const Ogre::Vector3 a = q * Ogre::Vector3::UNIT_Z;
    const Ogre::Vector3 b = q * Ogre::Vector3::UNIT_Y;
    const Ogre::Quaternion target = entry.m_pTarget->_getDerivedOrientation();
    Ogre::Vector3 d = target * Ogre::Vector3::UNIT_Y;
    if (Ogre::Math::ACos(std::clamp(a.dotProduct(d), -1.0f, 1.0f)) <= kParallelLimit)
        d = target * Ogre::Vector3::NEGATIVE_UNIT_Z;
    // The double cross product gives minus the part of d perpendicular to a. Both b and v are
    // therefore perpendicular to a, and the turn is about the node's own Z axis; a is also the
    // fallback axis when they are opposite.
    const Ogre::Vector3 v = d.crossProduct(a).crossProduct(a);
    const Ogre::Quaternion r = b.getRotationTo(v, a);
    // A blend of 0 keeps the base orientation and 1 applies the whole turn.
    node->rotate(Ogre::Quaternion::Slerp(m_Blend, Ogre::Quaternion::IDENTITY, r, false), Ogre::Node::TS_WORLD);
}

void CBillBoard::TurnTowardTarget(const Entry& entry) const {
    Ogre::SceneNode* node = entry.m_pNode;
    node->setOrientation(entry.m_BaseOrientation);
    const Ogre::Quaternion q = node->_getDerivedOrientation();
    const Ogre::Vector3 a = q * Ogre::Vector3::UNIT_Z;
    // Since v points away from the target, turning -Y onto it brings +Y toward the target. With a
    // along Z and the target along +X, v lies along -X, so +Y ends on +X. The blend plays no part
    // here.
    const Ogre::Vector3 b = q * Ogre::Vector3::NEGATIVE_UNIT_Y;
    const Ogre::Vector3 d = entry.m_pTarget->_getDerivedPosition() - node->_getDerivedPosition();
    const Ogre::Vector3 v = d.crossProduct(a).crossProduct(a);
    node->rotate(b.getRotationTo(v, a), Ogre::Node::TS_WORLD);
}

void CBillBoard::Update() {
    // Stepped once, ahead of the loop, so that all entries share the same blend.
    StepBlend();
    for (const Entry& entry : m_Entries) {
        // Entries wait for their target, which the scene sets once it is built.
        if (!entry.m_pNode || !entry.m_pTarget) continue;
        if (entry.m_Mode == 2)
            AlignWithTarget(entry);
        else
            TurnTowardTarget(entry);
    }
}

void CBillBoard::SetTarget(Ogre::SceneNode* target) {
    // A null target makes Update skip the entries, leaving their nodes as last posed.
    for (Entry& entry : m_Entries) entry.m_pTarget = target;
}

void CBillBoard::RemoveNode(const std::string& name) {
    // Names are read through the stored pointers, so call this while the registered nodes still
    // exist.
    std::erase_if(m_Entries, [&](const Entry& entry) { return entry.m_pNode && entry.m_pNode->getName() == name; });
}
