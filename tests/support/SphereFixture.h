// A sphere about the origin for render tests: rings of latitude, twice as
// many cells round, as an entity under the root node. Its flat faces keep
// farther from the centre than radius times cos(90 / rings degrees) squared.
#pragma once

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMath.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace testing_support {

// Faces outward, or inward for a sphere seen from within (a sky).
inline Ogre::Entity* CreateSphereEntity(Ogre::SceneManager* scene, const std::string& name,
                                        const std::string& material, const std::string& group, float radius,
                                        int rings, bool inward = false) {
    Ogre::ManualObject* shape = scene->createManualObject(name + "Shape");
    shape->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST, group);
    const int segments = 2 * rings;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            const float latitude = Ogre::Math::PI * (0.5f - static_cast<float>(r) / rings);
            const float longitude = Ogre::Math::TWO_PI * static_cast<float>(s) / segments;
            shape->position(radius * std::cos(latitude) * std::cos(longitude),
                            radius * std::cos(latitude) * std::sin(longitude), radius * std::sin(latitude));
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const auto a = static_cast<std::uint32_t>(r * (segments + 1) + s), b = a + segments + 1;
            if (inward) {
                shape->triangle(a, a + 1, b);
                shape->triangle(a + 1, b + 1, b);
            } else {
                shape->triangle(a, b, a + 1);
                shape->triangle(a + 1, b, b + 1);
            }
        }
    shape->end();
    shape->convertToMesh(name + "Mesh", group);
    scene->destroyManualObject(shape);
    Ogre::Entity* entity = scene->createEntity(name, name + "Mesh", group);
    scene->getRootSceneNode()->createChildSceneNode()->attachObject(entity);
    return entity;
}

}  // namespace testing_support
