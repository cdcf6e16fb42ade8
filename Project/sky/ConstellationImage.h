// A constellation's picture: a textured quad of the theme's artwork laid on
// the star sphere over the constellation's stars, brightening while the
// camera looks at the constellation.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/TuningControl.h"

#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

class CConstellation;

class CConstellationImage : public CTuningControlListener {
public:
    // The resource group of the pictures' meshes, materials and entities.
    static constexpr const char* kGroup = "Lumbrae";
    // The material every picture's material is a clone of.
    static constexpr const char* kTemplateMaterial = "ConstellationImage";
    static constexpr unsigned char kRenderQueue = 42;

    // Shared by every picture; set by the sky's settings.
    // Vertex colour, bytes red, green, blue, alpha from the lowest.
    static std::uint32_t s_Colour;
    static float s_MinBrightness;
    static float s_MaxBrightness;
    // The camera looks at a constellation while a star of its second figure
    // set lies within this angle of the view direction, radians.
    static float s_FixedMaxBrightnessAngle;
    // Angles of the picture's shader, radians.
    static float s_MinBrightnessAngle;
    static float s_MaxBrightnessAngle;
    // Seconds for a full swing between the two brightnesses.
    static float s_AnimationTime;

    // The colour bytes of four settings: each × 255, clamped to 0..255 and
    // truncated; red in the lowest byte.
    static std::uint32_t PackColour(float red, float green, float blue, float alpha);

    // Whether an entity's first sub-mesh is one quad that the picture's
    // buffers hold: 4 vertices with float positions and texture coordinates
    // in one buffer, 6 16-bit indices.
    static bool IsQuad(Ogre::Entity* source);

    explicit CConstellationImage(Ogre::SceneManager* sceneManager);
    ~CConstellationImage() override;

    // The picture's own mesh, material (a clone of the template with the
    // source material's texture) and entity under m_pNode. Nothing is drawn
    // until Init and the ready flag.
    void Create(CConstellation* owner, const std::string& sourceMaterialName);
    // The per-picture settings, the centre and base scale, and the shape
    // copied from the source entity. A source that is not one quad (4
    // vertices, 6 16-bit indices) is logged and leaves the shape empty;
    // returns whether the shape was taken.
    bool Init(TuningControl* tuning, Ogre::Entity* source, const Ogre::Vector3& centre, float scale);
    // "StarrySky.Images.Constellations.<name>." keys, the name without any
    // white space.
    void ReadSettings(TuningControl* tuning);
    // Lays the quad on the sky from the centre, the settings and the shape.
    // Nothing until ready.
    void UpdateGeometry();
    // One step of the brightness toward the looked-at target; writes
    // "fixedBrightness" only when the brightness moved.
    void UpdateBrightness();
    // Writes "brightnessParams".
    void ApplyBrightnessParameters();
    // The material's camera direction, "v3CameraDir".
    void SetCameraDirection(const Ogre::Vector3& direction);

    struct Vertex {
        float x, y, u, v;
    };

    bool m_Ready = false;
    float m_LatitudeOffset = 0.0f;
    float m_LongitudeOffset = 0.0f;
    float m_Rotation = 0.0f;
    float m_ScaleX = 1.0f;
    float m_ScaleY = 1.0f;
    float m_Scale = 1.0f;
    Ogre::Vector3 m_Centre = Ogre::Vector3::ZERO;
    bool m_Reflect = false;
    std::vector<Vertex> m_Vertices;
    std::vector<std::uint16_t> m_Indices;
    CConstellation* m_Owner = nullptr;
    Ogre::Entity* m_Entity = nullptr;
    Ogre::SceneNode* m_Node = nullptr;
    Ogre::SceneManager* m_SceneManager = nullptr;
    AnimationClock m_Clock;
    float m_Brightness = 0.0f;
    float m_LookedAt = 0.0f;
};
