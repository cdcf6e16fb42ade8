// A whole scene file loaded and drawn: nodes, an animated node, the scene's
// camera and light, and textured squares with the content templates.
#include "tests/support/SceneRenderSupport.h"

#include <OgreAnimation.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreSubMesh.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <tuple>

namespace {

using namespace scene_fixtures;

class SceneFileRenderTest : public SceneRenderTest {};

// The fixture scene: "World" holds a node "Turntable" animated over two
// seconds, which holds two squares side by side, one textured from a file
// (red) and one from an image embedded in the scene (blue); a camera five
// units in front looks at them under a directional light.
ScenePack::Scene TexturedScene(const std::string& embeddedPng) {
    ScenePack::Scene scene;
    ScenePack::TextureImage* image = scene.add_images();
    image->set_name("Sky.png");
    image->set_data(embeddedPng);
    AddMap(AddMaterial(scene, "Brick"), "Diffuse", {"Brick.dds"});
    AddMap(AddMaterial(scene, "Sky"), "Diffuse", {"Sky.png"});

    AddObject(scene, "World", "Scene Root", {{0, Ogre::Matrix4::IDENTITY}});
    AddObject(scene, "Turntable", "World",
              {{0, Transform({0, 0, 0})},
               {1000, Transform({0, 0, 0}, Ogre::Quaternion(Ogre::Degree(180), Ogre::Vector3::UNIT_Y))},
               {2000, Transform({0, 0, 0}, Ogre::Quaternion(Ogre::Degree(360), Ogre::Vector3::UNIT_Y))}});
    AddSquare(AddObject(scene, "Left", "Turntable", {{0, Transform({-1, 0, 0})}}), "Brick");
    AddSquare(AddObject(scene, "Right", "Turntable", {{0, Transform({1, 0, 0})}}), "Sky");
    AddCamera(scene, "Viewer", "World", {{0, Transform({0, 0, 5})}}, Ogre::Math::PI / 3, 1.0f, 0.5f, 50.0f);
    AddLight(scene, "Sun", ScenePack::LIGHT_DIRECTIONAL, Ogre::ColourValue::White, Ogre::ColourValue::Black,
             {{0, Ogre::Matrix4::IDENTITY}});
    return scene;
}

TEST_F(SceneFileRenderTest, LoadedSceneDrawsItsTexturedObjects) {
    WriteResource("Brick.png", "");  // never reached: the DDS comes first
    WriteResource("Brick.dds", Dxt1Dds(8, 8, 1, {Ogre::ColourValue::Red}));
    WriteResource("scene.SSS", Bytes(TexturedScene(Encoded(SolidImage(4, 4, Ogre::ColourValue::Blue), "png"))));
    Mount();
    m_Loader.Load("scene.SSS", SceneManager());

    ASSERT_TRUE(SceneManager()->hasAnimation("Turntable_anim"));
    EXPECT_EQ(SceneManager()->getEntity("Left")->getParentSceneNode()->getParent(),
              SceneManager()->getSceneNode("Turntable"));
    Viewport()->setCamera(SceneManager()->getCamera("Viewer"));

    const Ogre::Image frame = RenderFrame();
    // The squares span x -2..0 and 0..2 at distance 5 with a 60 degree view:
    // the left one covers about pixels 4..31 of the 64-pixel frame.
    EXPECT_TRUE(ColourNear(PixelAt(frame, 16, 32), Ogre::ColourValue::Red, 0.05f));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 48, 32), Ogre::ColourValue::Blue, 0.05f));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 32, 2), Ogre::ColourValue::Black, 0.05f));

    // Half-way through its animation the turntable shows the squares' backs,
    // which are culled: the frame is empty.
    Ogre::SceneNode* turntable = SceneManager()->getSceneNode("Turntable");
    turntable->setInitialState();
    Ogre::AnimationState* state = SceneManager()->createAnimationState("Turntable_anim");
    state->setEnabled(true);
    state->setTimePosition(1.0f);
    SceneManager()->_applySceneAnimations();
    const Ogre::Image turned = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(turned, 16, 32), Ogre::ColourValue::Black, 0.05f));
    EXPECT_TRUE(ColourNear(PixelAt(turned, 48, 32), Ogre::ColourValue::Black, 0.05f));
}

TEST_F(SceneFileRenderTest, BumpMappedMeshDrawsThroughItsTangents) {
    // Two squares lit by a light straight in front of them. A flat normal map
    // leaves the left one fully lit; the right one's map turns its normals
    // along the tangent, away from the light, so it stays dark.
    WriteImage("Wall.png", 4, 4, Ogre::ColourValue(0, 1, 0));
    WriteImage("Flat_n.png", 4, 4, Ogre::ColourValue(0.5f, 0.5f, 1.0f));
    WriteImage("Tilted_n.png", 4, 4, Ogre::ColourValue(1.0f, 0.5f, 0.5f));
    ScenePack::Scene scene;
    for (const auto& [name, map, x] : {std::tuple{"Flat", "Flat_n.png", -1.0f}, std::tuple{"Tilted", "Tilted_n.png", 1.0f}}) {
        ScenePack::Material* material = AddMaterial(scene, std::string(name) + "Wall");
        AddMap(material, "Diffuse", {"Wall.png"});
        AddMap(material, "Bump", {map});
        AddSquare(AddObject(scene, name, "Scene Root", {{0, Transform({x, 0, 0})}}), std::string(name) + "Wall");
    }
    AddLight(scene, "Lamp", ScenePack::LIGHT_DIRECTIONAL, Ogre::ColourValue::White, Ogre::ColourValue::Black,
             {{0, Ogre::Matrix4::IDENTITY}});
    WriteResource("wall.SSS", Bytes(scene));
    Mount();
    m_Loader.Load("wall.SSS", SceneManager());

    const Ogre::VertexData* data = SceneManager()->getEntity("Flat")->getMesh()->getSubMesh(0)->vertexData;
    ASSERT_NE(data->vertexDeclaration->findElementBySemantic(Ogre::VES_TANGENT), nullptr);
    const Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, 16, 32), Ogre::ColourValue(0, 1, 0), 0.05f));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 48, 32), Ogre::ColourValue::Black, 0.05f));
}

}  // namespace
