// Point sprites of an object group: the cloned points material with its
// numbered texture, the billboard set and one billboard per object.
#include "Project/places/EarthObjectsGroup.h"
#include "tests/support/OgreFixture.h"

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

namespace {

using testing_support::RenderTest;

// Checks how an object group turns a texture number and a texture rectangle into point sprites,
// using resources written by the fixture itself. SetUp puts a template material and two textures
// into the resource directory and mounts it last, so that the template can be looked up by name
// and cloned. One test follows the points from material to billboard; the other passes no scene
// manager and expects a recorded object without a billboard.
class ObjectsGroupPointsTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        WriteResource("points.material",
                      "material Points\n{\n technique\n {\n  pass\n  {\n   texture_unit\n   {\n"
                      "    texture Points01.tga\n   }\n  }\n }\n}\n");
        for (const char* name : {"Points01.tga", "Points03.tga"}) {
            Ogre::Image image;
            image.create(Ogre::PF_BYTE_RGBA, 4, 4);
            image.save((ResourceDir() / name).string());
        }
        MountResources();
    }

    static Ogre::MaterialPtr Material(const std::string& name) {
        return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    }
};

TEST_F(ObjectsGroupPointsTest, PointsUseTheNumberedMaterialAndTheOneRectangle) {
    CEarthObjectsGroup group;
    // The braces give left, top, right and bottom in texture coordinates, and 3 turns into the two
    // digits 03 in both names checked below. The points must exist before AddObject, which makes
    // the billboard.
    group.CreatePoints(SceneManager(), {0.5f, 0.75f, 0.75f, 1.0f}, 3);

    const Ogre::MaterialPtr material = Material("bb2_Points 03");
    ASSERT_TRUE(material);
    const Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getTextureUnitState(0)->getTextureName(), "Points03.tga");
    EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_NONE);
    EXPECT_FALSE(pass->getDepthWriteEnabled());
    // The template itself is left as it was.
    EXPECT_EQ(Material("Points")->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName(),
              "Points01.tga");

    Ogre::BillboardSet* points = group.GetPoints();
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->getMaterial(), material);
    EXPECT_EQ(points->getRenderQueueGroup(), 55);
    EXPECT_EQ(points->getPoolSize(), 400u);
    EXPECT_FLOAT_EQ(points->getDefaultWidth(), 100.0f);
    // An Ogre billboard set starts with one rectangle over the whole texture, so the count alone
    // proves little; the values checked next show that it was replaced.
    ASSERT_EQ(points->getTextureCoords().size(), 1u);
    EXPECT_EQ(points->getTextureCoords()[0], Ogre::FloatRect(0.5f, 0.75f, 0.75f, 1.0f));
    EXPECT_NE(points->getParentSceneNode(), nullptr);

    // Objects added now get a white billboard at their position.
    group.AddObject(EarthObject({1, 2, 3}, "Place", L"Place", true, 1.0f));
    const EarthObject& object = group.GetObjects().front();
    ASSERT_TRUE(object.m_bHasBillboard);
    EXPECT_EQ(object.m_pBillboard->getPosition(), Ogre::Vector3(1, 2, 3));
    EXPECT_EQ(object.m_pBillboard->getColour(), Ogre::ColourValue::White);
    EXPECT_EQ(points->getNumBillboards(), 1u);

    // A second group of the same texture shares the material.
    CEarthObjectsGroup second;
    second.CreatePoints(SceneManager(), {0, 0, 0.5f, 0.5f}, 3);
    // Both sides are pointers to one material object: a second request for number 3 has to find
    // the existing clone, while the rectangle belongs to each set and needs a set of its own.
    EXPECT_EQ(second.GetPoints()->getMaterial(), material);
    EXPECT_NE(second.GetPoints(), points);
}

TEST_F(ObjectsGroupPointsTest, WithoutASceneManagerThereAreNoPoints) {
    CEarthObjectsGroup group;
    group.CreatePoints(nullptr, {0, 0, 1, 1}, 1);
    group.AddObject(EarthObject({1, 2, 3}, "Place", L"Place", true, 1.0f));
    EXPECT_EQ(group.GetPoints(), nullptr);
    EXPECT_FALSE(group.GetObjects().front().m_bHasBillboard);
}

}  // namespace
