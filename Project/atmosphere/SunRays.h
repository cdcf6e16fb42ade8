// The rays around the Sun: the ray entities of the Sun's scene, each of which
// shows for a while, fades out, stays hidden, fades in again, breathes in
// length and fades fast when the line of sight to its tip is blocked.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/TuningControl.h"

#include <OgrePrerequisites.h>
#include <OgreSphere.h>
#include <OgreVector.h>

#include <cstdint>
#include <memory>
#include <vector>

class CEarthCameraManager;

// The tuning of all rays; every ray refers to the one block of its system.
struct SunRayParameters {
    float minScale = 0.0f;
    float maxScale = 0.0f;
    float noiseFreq = 0.0f;
    float noiseScale = 0.0f;
    float noiseStrength = 0.0f;
    float showTimeMin = 0.0f;
    float showTimeMax = 0.0f;
    float hiddenTimeMin = 0.0f;
    float hiddenTimeMax = 0.0f;
    float fadeTime = 0.0f;
    float obturatingAlphaTime = 0.0f;
    float zeroObturatingAlphaTimeAngle = 0.0f;
};

struct SunRay {
    // Stores the entity (which may be null in a ray made by hand) and puts the
    // tip at the ray node's place until the first update measures it.
    void Init(Ogre::Entity* entity);
    // Stretches the ray along its node's local Z axis by noise over its angle
    // around the Sun.
    void UpdateScale(float noiseTime);
    // Advances the ray's phase and writes its opacity, rayAlpha scaled by the
    // ray's obturation and phase level; factor speeds up the fade of a ray
    // whose tip went out of sight.
    void UpdateAlpha(float rayAlpha, float factor);

    // The ray's node, or null.
    Ogre::SceneNode* GetNode() const;

    Ogre::Entity* m_pEntity = nullptr;
    // Remaining time of the current phase; counts down by the Sun's time scale.
    AnimationClock m_Countdown;
    std::int32_t m_nShown = 1;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::Vector3 m_TipPosition = Ogre::Vector3::ZERO;
    const SunRayParameters* m_pParameters = nullptr;
    // 0 … 1: fades the ray while its tip is out of sight.
    float m_fObturation = 0.0f;
    // Bit k set while the tip is in sight for camera key k; 0 or 1 for key -1.
    std::uint32_t m_nVisibilityMask = 0;
    // The opacity last written to the ray's material.
    float m_fAlpha = 0.0f;
};

class SunRaySystem : public CTuningControlListener {
public:
    // 2^23, the reciprocal of the single-precision epsilon: the fastest fade.
    static constexpr float kMaxFadeFactor = 8388608.0f;

    SunRaySystem();
    ~SunRaySystem() override;

    // Finds the rays "Sunray01_01", "Sunray01_02", ... of the scene, gives
    // each a material of its own and a random start phase, and links the
    // tuning keys under "Sun.SunRays.".
    void Init(Ogre::SceneManager* sceneManager, TuningControl* tuning);
    // Tests the line of sight from the camera to every ray's tip past the
    // globe and the occluder (the Moon), for the camera key.
    void UpdateOcclusion(const Ogre::Vector3& centre, float radius, const Ogre::Sphere& occluder, int key);
    // Places the tips on the projected disc, stretches and fades the rays.
    // Returns the smaller of ownVisibility and the share of rays in sight
    // (ownVisibility itself without rays).
    float Update(CEarthCameraManager* cameras, const Ogre::Vector3& centre, float radius, float ownVisibility,
                 float totalVisibility, float noiseTime);

    // The time scale of the Sun: the system's clock speed, and every ray's
    // countdown runs at -timeScale.
    void SetTimeScale(float timeScale);
    float GetTimeScale() const { return m_Clock.GetSpeed(); }
    // Shows every ray entity and clears its sight state, or hides them.
    void SetRaysVisible(bool visible);

    // How much faster a ray out of sight fades while the orbit camera has
    // turned by angle towards limit: 1 / (1 - min(limit, angle) / limit),
    // at most kMaxFadeFactor.
    static float FadeFactor(float angle, float limit);
    // The direction from the Sun's centre towards the ray's place on the disc,
    // as the ray's parent node turns and scales it.
    static Ogre::Vector3 RayDirection(const SunRay& ray);

    // Appends a ray made by hand (the tests' rays); the system owns it.
    SunRay& AddRay(std::unique_ptr<SunRay> ray);

    std::vector<std::unique_ptr<SunRay>> m_Rays;
    SunRayParameters m_Parameters;

private:
    void LinkParameters();

    AnimationClock m_Clock;
};

// A uniform random number in [0, 1] from the project's generator.
float UniformRandom();
