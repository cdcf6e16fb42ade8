// The glow of air around the globe (a flat ring that always faces the
// camera, drawn over the rim) in its simple and its scattering form, the
// relief height reduction and the shade of the captions on the night side.
#pragma once

#include <OgrePrerequisites.h>

#include <string>
#include <unordered_set>

class CEarth;

class AtmosphereShells {
    friend class CEarthTestAccess;

public:
    explicit AtmosphereShells(CEarth& earth) : m_Earth(earth) {}
    AtmosphereShells(const AtmosphereShells&) = delete;
    AtmosphereShells& operator=(const AtmosphereShells&) = delete;

    // The simple shell from its scene file, for material modes 1 and 2.
    void CreateSimpleAtmosphere();
    void DestroySimpleAtmosphere();
    // The scattering shell and the scattering variants of the grid and texts.
    void InitScattering();
    // Builds the ring shell again with the given layers, sectors and outer
    // radius factor.
    void CreateScatteringAtmosphere(int layers, int sectors, float outerRadiusFactor);
    // Turns the shell of the mode toward the camera and feeds its shader.
    void UpdateAtmosphere();
    // Flattens the heights above the Earth's surface, or restores them.
    void SetHeightReduction(bool on);
    // Darkens the captions when the view's centre lies on the night side.
    void UpdateCaptionShade();
    // The fragment program's "alpha" of the simple atmosphere's billboard,
    // where the scene has it and its program uses the value.
    void SetSimpleAtmosphereBillboardAlpha(float alpha);

    // The simple shell's node while the shell is made.
    Ogre::SceneNode* GetSimpleAtmosphereNode() const { return m_pSimpleAtmosphereNode; }

private:
    CEarth& m_Earth;
    Ogre::SceneNode* m_pSimpleAtmosphereNode = nullptr;
    // Shell materials found missing, each reported once.
    std::unordered_set<std::string> m_MissingAtmosphereMaterials;
    Ogre::SceneNode* m_pScatteringAtmosphereNode = nullptr;
    bool m_bHeightReduction = false;
    float m_fHeightReductionFactor = 1.0f;
    float m_CaptionShadeColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};
