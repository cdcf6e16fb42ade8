// What the material sets hand their lit variants to: an effect that keeps
// the shader constants of its registered materials in step.
#pragma once

#include <OgreMaterial.h>

class CMaterialEffect {
public:
    virtual ~CMaterialEffect() = default;
    // Registers a material once; a second call changes nothing.
    virtual void AddMaterial(Ogre::MaterialPtr material) = 0;
    // Unregisters a material; an unknown one changes nothing.
    virtual void RemoveMaterial(Ogre::MaterialPtr material) = 0;
};
