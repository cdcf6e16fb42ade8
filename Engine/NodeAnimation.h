// Per-frame drivers of scene nodes: the node animations that scene files carry,
// the noise modifiers that make nodes wobble or breathe, and the billboards that
// keep nodes turned toward a target.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/PowerManager.h"

#include <OgrePrerequisites.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

// Plays the node animation named after the node with "_anim" appended. The
// owner starts playback by setting the fields directly and calls Update once
// per frame.
class Object {
public:
    // A null manager means the scene's main manager.
    Object(Ogre::SceneNode* node, Ogre::SceneManager* sceneManager = nullptr);
    virtual ~Object() = default;

    // Advances the clock, handles the end of a repetition and poses the node.
    virtual void Update();

    Ogre::SceneNode* m_pNode = nullptr;
    AnimationClock m_Clock;
    Ogre::Animation* m_pAnimation = nullptr;
    Ogre::NodeAnimationTrack* m_pTrack = nullptr;
    bool m_Playing = false;
    std::uint16_t m_KeyCount = 0;
    std::int32_t m_LoopsLeft = -1;  // repetitions still to play; 0: stop at the next end; negative: endless
    float m_LoopStart = 0.0f;       // seconds
    float m_EndTime = 0.0f;         // seconds
    float m_KeyInterval = 0.0f;     // seconds between key frames
    Ogre::SceneNode* m_pAnimatedNode = nullptr;
    Ogre::SceneManager* m_pSceneManager = nullptr;

private:
    // The animation time after the end of a repetition was passed.
    float WrapAtEnd(float total);
};

// Base of the per-frame node modifiers.
class ObjectModifier {
public:
    virtual ~ObjectModifier() = default;
    virtual void Update(Ogre::SceneNode* node) = 0;
    virtual std::string GetName() const { return "Undefined"; }
};

// Three independent axes of gradient noise over time and the node's position.
class CNoiseCoord {
public:
    // The phase holds this (the smallest normal float) until the first sample.
    static constexpr float kUnsetPhase = 1.1754944e-38f;

    CNoiseCoord() = default;

    // The three outputs at time t. The vector is shared by every noise value of
    // the process and holds until the next sample.
    const Ogre::Vector3& Sample(float t);

    // Targets of three-value tuning links.
    void SetSpeed(float x, float y, float z);
    void SetFrequency(float x, float y, float z);
    // Plain signed output scaled by the amplitudes; enables every axis whose
    // amplitude is not about zero and never disables one.
    void SetAmplitude(float x, float y, float z);

    Ogre::Vector3 m_Phase{kUnsetPhase, kUnsetPhase, kUnsetPhase};
    Ogre::Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Ogre::Vector3 m_Speed{1.0f, 1.0f, 1.0f};
    Ogre::Vector3 m_Frequency{1.0f, 1.0f, 1.0f};
    Ogre::Vector3 m_InitialPhase{0.0f, 0.0f, 0.0f};
    Ogre::Vector3 m_Amplitude{1.0f, 1.0f, 1.0f};
    Ogre::Vector3 m_Minimum{0.0f, 0.0f, 0.0f};
    bool m_Signed = true;     // false: remapped from about -1..1 to 0..1
    bool m_UseRange = false;  // true: output runs from the minimum to the amplitude
    bool m_AxisEnabled[3] = {false, false, false};
};

// Turns the node a little further on every update by the noise values, in
// radians about its Y, X and Z axes.
class CNoiseRotation : public ObjectModifier, public CNoiseCoord {
public:
    void Update(Ogre::SceneNode* node) override;

    bool m_Enabled = true;
    AnimationClock m_Clock;
};

// Scales the node to its initial scale plus the noise values.
class CNoiseScaling : public ObjectModifier, public CNoiseCoord {
public:
    void Update(Ogre::SceneNode* node) override;

    AnimationClock m_Clock;
};

// Keeps registered nodes turned toward a target node. Mode 2 aligns a node with
// the target's attitude and is blended in and out; every other mode turns the
// node about its own Z axis toward the target's position.
class CBillBoard : public CPowerManagerObject {
public:
    struct Entry {
        Ogre::SceneNode* m_pNode = nullptr;
        Ogre::SceneNode* m_pTarget = nullptr;
        Ogre::Quaternion m_BaseOrientation = Ogre::Quaternion::IDENTITY;
        std::int32_t m_Mode = 1;
    };

    void Update();
    void SetTarget(Ogre::SceneNode* target);
    // Forgets every entry of a node of that name.
    void RemoveNode(const std::string& name);

    bool IsChanging() override { return m_Blend != m_TargetBlend; }
    bool GetSecondaryState() override { return false; }

    std::vector<Entry> m_Entries;
    AnimationClock m_Clock;  // its speed scales the blend rate
    float m_TargetBlend = 1.0f;
    float m_Blend = 1.0f;
    float m_BlendTime = 0.3f;  // seconds for a whole change

private:
    void StepBlend();
    void AlignWithTarget(const Entry& entry) const;
    void TurnTowardTarget(const Entry& entry) const;
};
