// The registry of lit materials: every material that takes the lighting
// constants registers here once, and the caption shading values of the
// lighting model are read from here.
#pragma once

#include "Engine/TuningControl.h"
#include "Project/materials/MaterialEffect.h"

#include <OgreMaterial.h>
#include <OgreVector.h>

#include <list>

class CLightingEffect : public CTuningControlListener, public CMaterialEffect {
public:
    explicit CLightingEffect(TuningControl* tuning);
    ~CLightingEffect() override;

    // Registers a material once; a second call for the same material does
    // nothing.
    void AddMaterial(Ogre::MaterialPtr material) override;
    // Unregisters a material; one that is not registered changes nothing.
    void RemoveMaterial(Ogre::MaterialPtr material) override;
    bool HasMaterial(const Ogre::MaterialPtr& material) const;
    const std::list<Ogre::MaterialPtr>& GetMaterials() const { return m_Materials; }

    // Text shade colour and strength (r, g, b, strength).
    Ogre::Vector4 GetTextShade() const { return m_TextShade; }
    float GetTerminatorOffset() const { return m_fTerminatorOffset; }
    float GetTerminatorClarity() const { return m_fTerminatorClarity; }

private:
    void LinkParameters();

    Ogre::Vector4 m_TextShade{1.0f, 1.0f, 1.0f, 1.0f};
    float m_fTerminatorOffset = 0.0f;
    float m_fTerminatorClarity = 1.0f;
    std::list<Ogre::MaterialPtr> m_Materials;
};
