// The lens flares of the Sun: textured quads in screen space along the line
// from the Sun's place on the screen through the centre, turned with the
// Sun's direction from the centre and faded by how much of the Sun is seen.
#pragma once

#include "Engine/TuningControl.h"

#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <memory>
#include <string>
#include <vector>

// The current viewport height over the flares' reference height; written by
// the flare update, read by every flare's transform.
extern float flareScale;

// One flare quad: its own mesh, entity (on the root node, render queue 101)
// and material clone of "LensFlaresBillboard".
class CLensFlareBillBoard {
public:
    explicit CLensFlareBillBoard(Ogre::SceneManager* sceneManager);
    // Destroys the entity, its mesh and the material clone.
    ~CLensFlareBillBoard();
    CLensFlareBillBoard(const CLensFlareBillBoard&) = delete;
    CLensFlareBillBoard& operator=(const CLensFlareBillBoard&) = delete;

    // Clones "LensFlaresBillboard" with the texture (none when empty).
    void CreateMaterial(const std::string& textureName);
    // (Re)builds the quad of the current half size under new unique names,
    // keeping the entity's visibility.
    void CreateMesh();
    // Writes the rotation and flareScale ("m4Rotation") and the place in
    // pixels ("position") into the vertex program.
    void UpdateTransform();
    // The flare's opacity: the fragment program's "alpha", or texture unit
    // 0's alpha operation when the pass has no fragment program.
    void SetAlpha(float alpha);

    Ogre::Entity* GetEntity() const { return m_pEntity; }
    const Ogre::MeshPtr& GetMesh() const { return m_pMesh; }
    const Ogre::MaterialPtr& GetMaterial() const { return m_pMaterial; }
    float GetAlpha() const { return m_fAlpha; }

    float m_fRotationAngle = 0.0f;
    float m_fHalfSize = 256.0f;
    float m_fX = 0.0f;
    float m_fY = 0.0f;

private:
    void DestroyEntity();

    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::Entity* m_pEntity = nullptr;
    Ogre::MeshPtr m_pMesh;
    Ogre::MaterialPtr m_pMaterial;
    float m_fAlpha = 0.0f;
};

struct LensFlare {
    std::unique_ptr<CLensFlareBillBoard> pBillboard;
    float size = 0.0f;
    // 0 at the Sun, 1 at the Sun's point mirrored through the screen centre.
    float position = 0.0f;
    float alpha = 1.0f;
};

// Where the flares go on a W x H screen (pixels, y down) with the Sun at
// (sunX, sunY): the turn of every flare and each flare's centre.
struct LensFlareLayout {
    // Radians: 0 with the Sun straight below the centre or at the centre.
    static float Angle(float sunX, float sunY, float width, float height);
    // The point at position p along the line from the Sun through the centre.
    static Ogre::Vector2 Place(float p, float sunX, float sunY, float width, float height);
    // The flares' strength by the angle between the view and the Sun: 0
    // within hideMin, rising to 1 at hideMax.
    static float HideRamp(float angle, float hideMin, float hideMax);
};

class CLensFlaresSystem : public CTuningControlListener {
public:
    explicit CLensFlaresSystem(Ogre::SceneManager* sceneManager);
    // Destroys every flare with its entity, mesh and material.
    ~CLensFlaresSystem() override;

    // Appends a flare with its billboard on the main scene manager.
    void AddFlare(const std::string& textureName, float position);
    // Links "HideAngleMin", "HideAngleMax" and the flares' "Flare%.02i."
    // keys under the prefix.
    void LinkParameters(const std::string& prefix, TuningControl* tuning);
    // Places, turns and fades the flares for the current viewport; the
    // brightness is normally the Sun's visibility.
    void Update(float brightness);

    // Enables the system; disabling hides every flare.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled; }
    void HideFlares();

    float m_fReferenceHeight = 1600.0f;
    Ogre::Vector3 m_SunPosition = Ogre::Vector3::ZERO;
    std::vector<std::unique_ptr<LensFlare>> m_Flares;
    float m_fHideAngleMin = 0.0f;
    float m_fHideAngleMax = 0.0f;
    float m_fBrightnessFactor = 1.0f;

private:
    bool m_bEnabled = false;
    Ogre::SceneManager* m_pSceneManager = nullptr;
};
