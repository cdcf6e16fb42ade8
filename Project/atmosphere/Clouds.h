// The cloud layer over the globe. CClouds keeps what every kind of layer
// shares: the lag rotation by which the clouds trail the orbit camera's
// movement and relax back; CSimpleClouds is the textured shell of
// "clouds.SSS", spun about its axes, faded out as the camera comes close and
// tinted by tuning keys.
#pragma once

#include "Engine/DepthSphere.h"
#include "Engine/ScenePart.h"
#include "Engine/TuningControl.h"

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgrePrerequisites.h>
#include <OgreQuaternion.h>

#include <cstdint>
#include <memory>

class CLightingEffect;

class CClouds : public CTuningControlListener, public ScenePart {
public:
    CClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting);
    ~CClouds() override;

    virtual void Init(TuningControl* tuning);
    // Once a frame with the scene's animation time in seconds.
    virtual void Update(float animationTime) = 0;
    // The camera scale in [-1, 1].
    virtual void SetZoom(float cameraScale) = 0;
    virtual void SetVisible(bool visible) = 0;
    // The lit material (day and night) or the plain one.
    virtual void SetLitMaterial(bool lit) = 0;
    virtual void SetFogParameters(float start, float end, const Ogre::ColourValue& colour) = 0;
    // The opaque globe under the layer: a sphere of that radius about the
    // world's origin that hides whatever lies behind it (0: none).
    virtual void SetGlobeOccluder(float /*radius*/) {}

    // The scene's frame: the layer trails the orbit camera's turn and moves
    // by the scene clock. It fades by the scale the current camera zooms by.
    void UpdateFrame(const SceneFrame& frame) override;
    void SetZoom(const SceneZoom& zoom) override { SetZoom(zoom.effective); }

    // The orbit camera's movement in this frame; set before each Update.
    void SetCameraStepRotation(const Ogre::Quaternion& rotation) { m_CameraStepRotation = rotation; }
    const Ogre::Quaternion& GetLagRotation() const { return m_LagRotation; }

    // The lag after one frame: the camera's step taken in, then the angle
    // reduced by (angle x factor + minimum) degrees per second, never below 0.
    static Ogre::Quaternion DecayLag(const Ogre::Quaternion& cameraStep, const Ogre::Quaternion& lag,
                                     float frameSeconds, float angleSpeedFactor, float minAngleSpeed);

protected:
    // Takes in the camera step and relaxes the lag for the frame.
    void UpdateLag(float frameSeconds);

    Ogre::SceneManager* m_pSceneManager = nullptr;
    CLightingEffect* m_pLighting = nullptr;
    float m_fMinAngleSpeed = 3.0f;
    float m_fAngleSpeedFactor = 10.0f;
    Ogre::Quaternion m_CameraStepRotation = Ogre::Quaternion::IDENTITY;
    Ogre::Quaternion m_LagRotation = Ogre::Quaternion::IDENTITY;
};

class CSimpleClouds : public CClouds {
public:
    // The shell's render queue, and its priority there: after everything
    // else of that queue, so that it covers what stands on the ground.
    static constexpr std::uint8_t kRenderQueue = 98;
    static constexpr std::uint16_t kRenderPriority = 60000;

    CSimpleClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting);
    ~CSimpleClouds() override;

    void Init(TuningControl* tuning) override;
    void Update(float animationTime) override;
    using CClouds::SetZoom;
    void SetZoom(float cameraScale) override;
    void SetVisible(bool visible) override;
    void SetLitMaterial(bool lit) override;
    void SetFogParameters(float start, float end, const Ogre::ColourValue& colour) override;
    // The shell's far side behind the globe is not rasterised (see
    // Clouds.vert). Before the shell, the globe's depth is laid down again
    // over whatever the frame holds in front of it: the people, animals,
    // trees, buildings and ships stand far taller than the clouds float
    // (else they would not show from orbit), and the clouds still cover them.
    void SetGlobeOccluder(float radius) override;

    // For a shell about its origin that comes in patches (the content's
    // shell: a patch's centre and reach in the second and third sets of
    // texture coordinates): its largest radius over its smallest. A mesh
    // without the patches, or whose radius varies by more than a
    // ten-thousandth, is no such shell (patches false).
    struct ShellShape {
        bool patches = false;
        float radiusSpread = 0.0f;
    };
    static ShellShape MeasureShell(const Ogre::MeshPtr& mesh);

    void SetHeightParameters(float earthRadius, float heightFactor);
    void SetTintColor(float r, float g, float b);

    // The layer's opacity at a camera scale: 1 below the disappear scale,
    // falling linearly to 0 over the disappear length; with no length, 0 from
    // the disappear scale on.
    static float ZoomAlpha(float cameraScale, float disappearScale, float disappearLength);

    // Set before Init: the cloud picture is loaded halved from 2048 texels up,
    // as the scene's other textures are at the low texture quality.
    bool m_bShrinkTextures = false;

    float GetAlphaFactor() const { return m_fAlphaFactor; }
    Ogre::Entity* GetEntity() const { return m_pEntity; }
    // The sphere that lays the globe's depth down before the shell; null
    // without a globe.
    Ogre::ManualObject* GetGroundDepth() const { return m_pGroundDepth ? m_pGroundDepth->GetObject() : nullptr; }
    Ogre::SceneNode* GetNode() const { return m_pNode; }
    const Ogre::MaterialPtr& GetPlainMaterial() const { return m_PlainMaterial; }
    const Ogre::MaterialPtr& GetLitMaterial() const { return m_LitMaterial; }

private:
    void CreateLitMaterial();
    // The ground depth sphere at that radius (none at 0), drawn while the
    // shell is.
    void MakeGroundDepth(float radius);
    void UpdateGroundDepthVisibility();

    Ogre::Entity* m_pEntity = nullptr;
    Ogre::SceneNode* m_pNode = nullptr;
    Ogre::MaterialPtr m_PlainMaterial;
    Ogre::MaterialPtr m_LitMaterial;
    bool m_bLit = false;
    float m_fRotationSpeed[3] = {0.0f, 0.0f, 0.0f};
    float m_fDisappearScale = 0.0f;
    float m_fDisappearLength = 0.0f;
    float m_TintColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_fAlphaFactor = 1.0f;
    ShellShape m_Shell;
    std::unique_ptr<CDepthSphere> m_pGroundDepth;
    // The entity's visibility mask while the layer is drawn; the mask is 0
    // while the alpha factor is 0.
    Ogre::uint32 m_nVisibilityFlags = 0xFFFFFFFF;
};
