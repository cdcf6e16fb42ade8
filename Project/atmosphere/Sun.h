// The Sun of the scene: a billboard far out over the sub-solar point, the
// directional light "Sun" that shines from it towards the globe, and the
// measure of how much of its disc the camera sees, which drives its lens
// flares and rays.
#pragma once

#include "Engine/ScenePart.h"
#include "Engine/TuningControl.h"
#include "Project/atmosphere/SunRays.h"

#include <OgrePrerequisites.h>
#include <OgreSphere.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <vector>

class CEarthCameraManager;
class CLensFlaresSystem;

class CSun : public CTuningControlListener, public ScenePart {
public:
    // Distance of the Sun from the globe's centre, in scene units.
    static constexpr float kDistance = 3.0e8f;
    // Render queue and priority of the billboard.
    static constexpr std::uint8_t kRenderQueue = 47;
    static constexpr unsigned short kRenderPriority = 50;

    CSun();
    ~CSun() override;

    // Finds the billboard "bb2_Sun01", makes the light, the occlusion test
    // entity, the lens flares and the rays, and puts the Sun over the
    // sub-solar point of now. Without the billboard the Sun stays inert.
    void Init(Ogre::SceneManager* sceneManager, TuningControl* tuning);
    // Once a frame: moves the Sun and its light to the sub-solar point of the
    // current time, turns the billboard to the camera and spins it, and (in
    // high quality) lays out the occlusion test points and the flares' Sun.
    // Without a camera manager the current viewport's camera is used; with
    // no camera at all only the Sun and its light move.
    void Update(float timeScale, CEarthCameraManager* cameras);
    // The scene's frame: the Sun moves at the normal time scale, seen by the
    // scene's current camera.
    void UpdateFrame(const SceneFrame& frame) override { Update(1.0f, frame.cameras); }

    // When the render queue of the Sun starts: measures the Sun against what
    // has been drawn and lets the rays fade where the globe or the occluder
    // (radius 0 when there is none) hides them. Nothing in low quality or
    // without a billboard. Without a camera manager the current viewport's
    // camera is used.
    virtual void UpdateRays(CEarthCameraManager* cameras, const Ogre::Sphere& occluder);
    const Ogre::Sphere& GetOccluder() const { return m_Occluder; }

    // The quality switch: low quality clears the measurements, ends the
    // flares (with one update at brightness 0 when they were showing) and
    // hides the rays; high quality shows the rays and enables the flares
    // when they are on.
    void SetHighQuality(bool high);
    // The lens-flare switch.
    void SetLensFlaresOn(bool on);
    // The user's brightness factor (0.5 to 1.5) into the flares' brightness.
    void SetLensFlaresBrightness(float factor);
    static float LensFlaresBrightness(float factor) { return (1.0f - factor) * 0.7f + factor * 1.3f; }

    // The share of the disc around centre that the depth buffer does not
    // hide, measured by the queries issued one call earlier; 0 when the
    // camera does not see the disc (no queries are issued then).
    float TestVisibility(const Ogre::Vector3& centre, float radius);
    // Writes the test points of the disc of radius |radius| around centre in
    // the plane across axis.
    void FillTestPoints(const Ogre::Vector3& centre, const Ogre::Vector3& radius, const Ogre::Vector3& axis);
    // The 100 test points: 20 directions, 5 points each from the rim inwards
    // to a fifth of the radius, direction by direction.
    static std::vector<Ogre::Vector3> TestPoints(const Ogre::Vector3& centre, const Ogre::Vector3& radius,
                                                 const Ogre::Vector3& axis);
    // Forgets the camera seen by the previous spin step (shared by the whole
    // program), so that the next step adds nothing.
    static void ResetCameraMoveSpin();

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
    Ogre::Entity* GetTestEntity() const { return m_pTestEntity; }
    bool HasOcclusionQueries() const { return m_pDepthQuery || m_pAllQuery; }
    float GetDiscRadius() const { return m_fDiscRadius; }
    float GetRotationAngle() const { return m_fRotationAngle; }
    float GetNoiseTime() const { return m_fNoiseTime; }
    SunRaySystem& GetRays() { return m_Rays; }

    // Fields the Earth scene reads and writes directly.
    float m_fSunScale = 1.0f;
    bool m_bLensFlaresOn = true;
    // When set, the occlusion test and the flare update are skipped.
    bool m_bLowQuality = false;
    // Owned: made by Init, deleted with the Sun.
    CLensFlaresSystem* m_pLensFlares = nullptr;
    // Visibility of the Sun's disc per camera key (-1 is the main camera).
    std::map<int, float> m_Visibility;

private:
    // Puts the node (when there is one) over the sub-solar point of now and
    // turns the light to shine from it.
    void PlaceAtSubSolarPoint();
    void CreateTestEntity();
    void LinkParameters();
    // The current camera of the manager, else the current viewport's.
    Ogre::Camera* CurrentCamera(CEarthCameraManager* cameras) const;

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
    SunRaySystem m_Rays;
    float m_fNoiseTime = 0.0f;
    float m_fNoiseFreq = 0.0f;
    float m_fNoiseScale = 0.0f;
    float m_fNoiseStrength = 0.0f;
    Ogre::HardwareOcclusionQuery* m_pDepthQuery = nullptr;
    Ogre::HardwareOcclusionQuery* m_pAllQuery = nullptr;
    // The queries hold a measurement to read.
    bool m_bQueriesIssued = false;
    Ogre::Vector3 m_SunPosition = Ogre::Vector3::ZERO;
    Ogre::Sphere m_Occluder{Ogre::Vector3::ZERO, 0.0f};
};
