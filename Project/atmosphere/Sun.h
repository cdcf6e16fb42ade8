// The Sun of the scene: a billboard far out over the sub-solar point and the
// directional light "Sun" that shines from it towards the globe.
#pragma once

#include "Engine/TuningControl.h"

#include <OgreSphere.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>

namespace Ogre {
class Entity;
class HardwareOcclusionQuery;
class Light;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CEarthCameraManager;
class CLensFlaresSystem;

class CSun : public CTuningControlListener {
public:
    // Distance of the Sun from the globe's centre, in scene units.
    static constexpr float kDistance = 3.0e8f;
    // Render queue and priority of the billboard.
    static constexpr std::uint8_t kRenderQueue = 47;
    static constexpr unsigned short kRenderPriority = 50;

    CSun();
    ~CSun() override;

    // Finds the billboard "bb2_Sun01", makes the light and puts both over the
    // sub-solar point of now. Without the billboard the Sun stays inert.
    void Init(Ogre::SceneManager* sceneManager, TuningControl* tuning);
    // Once a frame: moves the Sun and its light to the sub-solar point of the
    // current time. The camera manager is not consulted yet.
    void Update(float timeScale, CEarthCameraManager* cameras);

    // When the render queue of the Sun starts: measures the Sun against what
    // has been drawn and lets the rays fade where the occluder (the Sun body
    // of the sky, radius 0 when there is none) hides them. Nothing in low
    // quality or without a billboard. Only the occluder is kept yet.
    virtual void UpdateRays(CEarthCameraManager* cameras, const Ogre::Sphere& occluder);
    const Ogre::Sphere& GetOccluder() const { return m_Occluder; }

    // The share of the Sun's disc in sight, clamped to [0, 1]; 0 while no
    // measurement has been stored.
    float GetVisibility() const;
    // Unit vector from the globe's centre towards the Sun; (0, 1, 0) without
    // a billboard.
    Ogre::Vector3 GetDirection() const;

    Ogre::SceneNode* GetNode() const { return m_pNode; }
    Ogre::Entity* GetEntity() const { return m_pEntity; }
    Ogre::Light* GetLight() const { return m_pLight; }
    const Ogre::Vector3& GetSunPosition() const { return m_SunPosition; }
    bool IsActive() const { return m_bActive; }

    // Fields the Earth scene reads and writes directly.
    float m_fSunScale = 1.0f;
    bool m_bLensFlaresOn = true;
    // When set, the occlusion test and the flare update are skipped.
    bool m_bLowQuality = false;
    CLensFlaresSystem* m_pLensFlares = nullptr;
    // Visibility of the Sun's disc per camera key (-1 is the main camera).
    std::map<int, float> m_Visibility;

private:
    // Puts the node (when there is one) over the sub-solar point of now and
    // turns the light to shine from it.
    void PlaceAtSubSolarPoint();

    // Layout of the occlusion test points: 20 directions of 5 points each.
    std::int32_t m_nTestDirections = 20;
    std::int32_t m_nTestPointsPerDirection = 5;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::SceneNode* m_pNode = nullptr;
    Ogre::Entity* m_pEntity = nullptr;
    Ogre::Entity* m_pTestEntity = nullptr;
    Ogre::Light* m_pLight = nullptr;
    Ogre::SceneNode* m_pLightNode = nullptr;
    float m_fDiscRadius = 0.0f;
    float m_fRotationAngle = 0.0f;
    float m_fNoiseRotationSpeed = 0.0f;
    float m_fCameraMoveRotationSpeed = 0.0f;
    bool m_bActive = true;
    // The time scale last passed to Update.
    float m_fTimeScale = 1.0f;
    float m_fNoiseTime = 0.0f;
    float m_fNoiseFreq = 0.0f;
    float m_fNoiseScale = 0.0f;
    float m_fNoiseStrength = 0.0f;
    Ogre::HardwareOcclusionQuery* m_pDepthQuery = nullptr;
    Ogre::HardwareOcclusionQuery* m_pAllQuery = nullptr;
    Ogre::Vector3 m_SunPosition = Ogre::Vector3::ZERO;
    Ogre::Sphere m_Occluder{Ogre::Vector3::ZERO, 0.0f};
};
