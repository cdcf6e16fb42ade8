// On the GL render system: the scene fog colour reaching the vertex shaders of
// the lit material modes, and the camera of a second window following the
// first.
#include "Engine/FrameClock.h"
#include "Engine/PowerManager.h"
#include "Project/earth/Earth.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <memory>
#include <string>

namespace {

using testing_support::RenderTest;

class FrameEarth : public CEarth {
public:
    void UseScene(Ogre::SceneManager* sceneManager, Ogre::Camera* camera) {
        m_pSceneMgr = sceneManager;
        m_pMainCamera = camera;
    }
    bool Frame() { return UpdateFrame(Ogre::FrameEvent{}); }
};

class EarthRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        CreateFrameClock([] { return 0u; });
        if (!GetPowerManager()) CreatePowerManager();
        m_Earth = std::make_unique<FrameEarth>();
        m_Earth->UseScene(SceneManager(), Camera());
    }
    void TearDown() override {
        m_Earth.reset();
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    std::unique_ptr<FrameEarth> m_Earth;
};

// A vertex program that passes its fog colour constant on to the pixels.
const char* const kVertexShader = R"(#version 120
uniform mat4 worldViewProj;
uniform vec4 v4FogColor;
varying vec4 colour;
void main() {
    gl_Position = worldViewProj * gl_Vertex;
    colour = v4FogColor;
}
)";
const char* const kFragmentShader = R"(#version 120
varying vec4 colour;
void main() { gl_FragColor = colour; }
)";
// "FogFirst": technique 0 with a shader pass and a fixed-function pass, and
// a second technique; "FogLater" only ever on a second sub-entity.
const char* const kMaterials = R"(
vertex_program FogVertex glsl
{
    source fog.vert
    default_params
    {
        param_named_auto worldViewProj worldviewproj_matrix
        param_named v4FogColor float4 0 0 0 0
    }
}
fragment_program FogFragment glsl
{
    source fog.frag
}
material FogFirst
{
    technique
    {
        pass
        {
            vertex_program_ref FogVertex {}
            fragment_program_ref FogFragment {}
        }
        pass
        {
            colour_write off
        }
    }
    technique
    {
        pass
        {
            vertex_program_ref FogVertex {}
            fragment_program_ref FogFragment {}
        }
    }
}
material FogLater
{
    technique
    {
        pass
        {
            vertex_program_ref FogVertex {}
            fragment_program_ref FogFragment {}
        }
    }
}
)";

class FogShaderTest : public EarthRenderTest {
protected:
    void SetUp() override {
        EarthRenderTest::SetUp();
        WriteResource("fog.vert", kVertexShader);
        WriteResource("fog.frag", kFragmentShader);
        WriteResource("fog.material", kMaterials);
        MountResources();

        // One entity of two parts: "FogFirst" first, in sight, "FogLater"
        // second, beside it.
        Ogre::ManualObject* builder = SceneManager()->createManualObject("TwoParts_builder");
        float x = 0.0f;
        for (const char* material : {"FogFirst", "FogLater"}) {
            builder->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST, kGroup);
            builder->position(x - 1, -1, 0);
            builder->position(x + 1, -1, 0);
            builder->position(x, 1, 0);
            x += 10.0f;
            builder->triangle(0, 1, 2);
            builder->end();
        }
        Ogre::MeshPtr mesh = builder->convertToMesh("TwoParts", kGroup);
        SceneManager()->destroyManualObject(builder);
        SceneManager()->getRootSceneNode()->attachObject(SceneManager()->createEntity("TwoParts", mesh));
        for (const char* material : {"FogFirst", "FogLater"}) Material(material)->load();
    }

    static Ogre::MaterialPtr Material(const char* name) {
        return Ogre::MaterialManager::getSingleton().getByName(name, kGroup);
    }
    // The fog colour constant of a pass's vertex program.
    static Ogre::ColourValue FogColourOf(const char* material, unsigned short technique, unsigned short pass) {
        const Ogre::GpuProgramParametersSharedPtr params =
            Material(material)->getTechnique(technique)->getPass(pass)->getVertexProgramParameters();
        const Ogre::GpuConstantDefinition* constant = params->_findNamedConstantDefinition("v4FogColor");
        if (!constant) return Ogre::ColourValue(-1, -1, -1, -1);
        const float* value = params->getFloatPointer(constant->physicalIndex);
        return Ogre::ColourValue(value[0], value[1], value[2], value[3]);
    }

    // Four fog colours, each unlike the others.
    static inline const Ogre::ColourValue kColours[] = {
        Ogre::ColourValue(0.25f, 0.5f, 0.75f, 1.0f), Ogre::ColourValue(0.5f, 0.25f, 0.0f, 1.0f),
        Ogre::ColourValue(0.0f, 1.0f, 0.5f, 1.0f), Ogre::ColourValue(1.0f, 0.0f, 0.25f, 1.0f)};
    // An entity of the two-part mesh whose first part shows the material.
    Ogre::Entity* MakeTwoParts(const char* name, const char* material) {
        Ogre::Entity* entity = SceneManager()->createEntity(name, "TwoParts", kGroup);
        entity->getSubEntity(0)->setMaterialName(material, kGroup);
        return entity;
    }
    // The scene's fog in that colour, and the fog update.
    void UpdateFogIn(const Ogre::ColourValue& colour) {
        SceneManager()->setFog(Ogre::FOG_LINEAR, colour, 0.0f, 10.0f, 20.0f);
        m_Earth->GetFogRegistry().UpdateFog(0.0f);
    }
};

TEST_F(FogShaderTest, TheDayNightModeWritesTheSceneFogColourIntoFirstPartsOnly) {
    const Ogre::ColourValue fog(0.25f, 0.5f, 0.75f, 1.0f);
    const Ogre::ColourValue untouched(0.0f, 0.0f, 0.0f, 0.0f);
    SceneManager()->setFog(Ogre::FOG_LINEAR, fog, 0.0f, 10.0f, 20.0f);

    // The plain materials take no shader colours.
    Inside(*m_Earth).MaterialMode() = 1;
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    EXPECT_EQ(FogColourOf("FogFirst", 0, 0), untouched);

    Inside(*m_Earth).MaterialMode() = 2;
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    EXPECT_EQ(FogColourOf("FogFirst", 0, 0), fog);
    EXPECT_EQ(FogColourOf("FogFirst", 1, 0), untouched);
    EXPECT_EQ(FogColourOf("FogLater", 0, 0), untouched);

    // What the shader draws is the scene's fog colour.
    Camera()->getParentSceneNode()->setPosition(0, 0, 1.5f);
    const Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, 32, 40), fog, 0.02f));
}

// The fog reaches the first parts of entities made after the first fog
// update, and a first part's material that changes: the new one takes it.
TEST_F(FogShaderTest, FirstPartsMadeOrChangedLaterTakeTheFogColourToo) {
    Inside(*m_Earth).MaterialMode() = 2;
    const Ogre::ColourValue first(0.25f, 0.5f, 0.75f, 1.0f), second(0.5f, 0.25f, 0.0f, 1.0f),
        third(0.0f, 1.0f, 0.5f, 1.0f);
    SceneManager()->setFog(Ogre::FOG_LINEAR, first, 0.0f, 10.0f, 20.0f);
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    ASSERT_EQ(FogColourOf("FogFirst", 0, 0), first);
    ASSERT_EQ(FogColourOf("FogLater", 0, 0), Ogre::ColourValue(0, 0, 0, 0));

    Ogre::Entity* later = SceneManager()->createEntity("Later", "TwoParts", kGroup);
    later->getSubEntity(0)->setMaterialName("FogLater", kGroup);
    SceneManager()->setFog(Ogre::FOG_LINEAR, second, 0.0f, 10.0f, 20.0f);
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    EXPECT_EQ(FogColourOf("FogFirst", 0, 0), second);
    EXPECT_EQ(FogColourOf("FogLater", 0, 0), second);

    Material("FogLater")->clone("FogCopy")->load();
    later->getSubEntity(0)->setMaterialName("FogCopy", kGroup);
    SceneManager()->setFog(Ogre::FOG_LINEAR, third, 0.0f, 10.0f, 20.0f);
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    EXPECT_EQ(FogColourOf("FogCopy", 0, 0), third);
    EXPECT_EQ(FogColourOf("FogLater", 0, 0), second) << "no entity shows it first any more";
    EXPECT_EQ(FogColourOf("FogFirst", 0, 0), third);
}

// The passes of the first parts are checked afresh every update: a pass that
// takes a vertex program and a technique that gains a pass take the colour,
// whichever of several materials of different pass counts they belong to.
TEST_F(FogShaderTest, PassesThatTakeAProgramOrAreAddedLaterTakeTheFogColour) {
    Inside(*m_Earth).MaterialMode() = 2;
    const Ogre::ColourValue first(0.25f, 0.5f, 0.75f, 1.0f), second(0.5f, 0.25f, 0.0f, 1.0f),
        third(0.0f, 1.0f, 0.5f, 1.0f);
    // "Later" (one pass) comes before "TwoParts" (two passes) in the scene's order.
    SceneManager()->createEntity("Later", "TwoParts", kGroup)->getSubEntity(0)->setMaterialName("FogLater", kGroup);
    SceneManager()->setFog(Ogre::FOG_LINEAR, first, 0.0f, 10.0f, 20.0f);
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    ASSERT_EQ(FogColourOf("FogFirst", 0, 0), first);
    ASSERT_EQ(FogColourOf("FogLater", 0, 0), first);

    Ogre::Pass* fixed = Material("FogFirst")->getTechnique(0)->getPass(1);
    fixed->setVertexProgram("FogVertex");
    fixed->setFragmentProgram("FogFragment");
    SceneManager()->setFog(Ogre::FOG_LINEAR, second, 0.0f, 10.0f, 20.0f);
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    EXPECT_EQ(FogColourOf("FogFirst", 0, 1), second);
    EXPECT_EQ(FogColourOf("FogFirst", 0, 0), second);
    EXPECT_EQ(FogColourOf("FogLater", 0, 0), second);

    Ogre::Pass* added = Material("FogLater")->getTechnique(0)->createPass();
    added->setVertexProgram("FogVertex");
    added->setFragmentProgram("FogFragment");
    SceneManager()->setFog(Ogre::FOG_LINEAR, third, 0.0f, 10.0f, 20.0f);
    m_Earth->GetFogRegistry().UpdateFog(0.0f);
    EXPECT_EQ(FogColourOf("FogLater", 0, 1), third);
    EXPECT_EQ(FogColourOf("FogLater", 0, 0), third);
    EXPECT_EQ(FogColourOf("FogFirst", 0, 1), third);
    EXPECT_EQ(FogColourOf("FogFirst", 1, 0), Ogre::ColourValue(0, 0, 0, 0)) << "the second technique takes none";
}

// Entities destroyed and made between updates, the scene's count of them
// unchanged: the new first parts take the colour, and an entity that has a
// listener of its own keeps it and is fogged all the same.
TEST_F(FogShaderTest, EntitiesReplacedBetweenUpdatesTakeTheFogColour) {
    struct Listener : Ogre::MovableObject::Listener {
        void objectDestroyed(Ogre::MovableObject*) override { ++destroyed; }
        int destroyed = 0;
    };
    Inside(*m_Earth).MaterialMode() = 2;
    for (const char* copy : {"FogCopy1", "FogCopy2", "FogCopy3"}) Material("FogLater")->clone(copy)->load();

    MakeTwoParts("Replaced", "FogLater");
    UpdateFogIn(kColours[0]);
    ASSERT_EQ(FogColourOf("FogLater", 0, 0), kColours[0]);

    // One out, one in.
    SceneManager()->destroyEntity("Replaced");
    MakeTwoParts("Replacement", "FogCopy1");
    UpdateFogIn(kColours[1]);
    EXPECT_EQ(FogColourOf("FogCopy1", 0, 0), kColours[1]);
    EXPECT_EQ(FogColourOf("FogLater", 0, 0), kColours[0]) << "no entity shows it any more";
    EXPECT_EQ(FogColourOf("FogFirst", 0, 0), kColours[1]);

    // With an entity that listens for itself in the scene.
    Listener own;
    Ogre::Entity* listened = MakeTwoParts("Listened", "FogCopy2");
    listened->setListener(&own);
    UpdateFogIn(kColours[2]);
    EXPECT_EQ(listened->getListener(), &own);
    EXPECT_EQ(FogColourOf("FogCopy2", 0, 0), kColours[2]);
    SceneManager()->destroyEntity("Replacement");
    MakeTwoParts("Another", "FogCopy3");
    UpdateFogIn(kColours[3]);
    EXPECT_EQ(FogColourOf("FogCopy3", 0, 0), kColours[3]);
    EXPECT_EQ(FogColourOf("FogCopy1", 0, 0), kColours[2]) << "the colour of the last update that showed it";
    EXPECT_EQ(FogColourOf("FogCopy2", 0, 0), kColours[3]);
    SceneManager()->destroyEntity(listened);
    EXPECT_EQ(own.destroyed, 1);
}

// Hidden entities: one whose material takes fog is fogged all the same, and
// one given a material that takes fog while it was hidden takes the colour at
// the first update after it shows.
TEST_F(FogShaderTest, HiddenEntitiesTakeTheFogColourWhereTheirMaterialTakesIt) {
    Inside(*m_Earth).MaterialMode() = 2;
    Ogre::MaterialManager::getSingleton().create("FogNone", kGroup)->load();
    Material("FogLater")->clone("FogCopy")->load();

    Ogre::Entity* plain = MakeTwoParts("Plain", "FogNone");
    Ogre::Entity* fogged = MakeTwoParts("Fogged", "FogLater");
    UpdateFogIn(kColours[0]);
    ASSERT_EQ(FogColourOf("FogLater", 0, 0), kColours[0]);

    plain->setVisible(false);
    fogged->setVisible(false);
    UpdateFogIn(kColours[1]);
    EXPECT_EQ(FogColourOf("FogLater", 0, 0), kColours[1]);

    plain->getSubEntity(0)->setMaterialName("FogCopy", kGroup);
    UpdateFogIn(kColours[2]);
    plain->setVisible(true);
    UpdateFogIn(kColours[3]);
    EXPECT_EQ(FogColourOf("FogCopy", 0, 0), kColours[3]);
    EXPECT_EQ(FogColourOf("FogLater", 0, 0), kColours[3]);
}

class SecondWindowTest : public EarthRenderTest {
protected:
    void SetUp() override {
        EarthRenderTest::SetUp();
        Ogre::NameValuePairList options;
        options["vsync"] = "false";
        options["FSAA"] = "0";
        m_pSecondWindow = Root().createRenderWindow("Orbisle second window", 64, 64, false, &options);
        m_pSecondCamera = SceneManager()->createCamera("Camera_01");
        m_pSecondCamera->setAspectRatio(1.0f);
        m_pSecondWindow->addViewport(m_pSecondCamera)->setBackgroundColour(Ogre::ColourValue::Black);

        RenderWindowRecord first;
        first.pRenderWindow = Window();
        first.pCamera = Camera();
        RenderWindowRecord second;
        second.pRenderWindow = m_pSecondWindow;
        second.pCamera = m_pSecondCamera;
        m_Earth->m_WindowRecords = {first, second};
    }
    void TearDown() override {
        m_pSecondWindow->removeAllViewports();
        Root().getRenderSystem()->destroyRenderWindow(m_pSecondWindow->getName());
        EarthRenderTest::TearDown();
    }

    Ogre::ColourValue SecondWindowCentre() {
        m_pSecondWindow->update(false);
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGBA, m_pSecondWindow->getWidth(), m_pSecondWindow->getHeight());
        m_pSecondWindow->copyContentsToMemory(
            Ogre::Box(0, 0, m_pSecondWindow->getWidth(), m_pSecondWindow->getHeight()), image.getPixelBox(),
            Ogre::RenderTarget::FB_BACK);
        m_pSecondWindow->swapBuffers();
        return image.getColourAt(32, 32, 0);
    }

    Ogre::RenderWindow* m_pSecondWindow = nullptr;
    Ogre::Camera* m_pSecondCamera = nullptr;
};

TEST_F(SecondWindowTest, TheSecondWindowShowsWhatTheFirstShows) {
    // A white quad before the first camera, which looks from the side.
    Ogre::SceneNode* quad = SceneManager()->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(5, 0, 0));
    CreateEntity("Quad", quad);
    quad->yaw(Ogre::Degree(-90));
    Ogre::SceneNode* eye = Camera()->getParentSceneNode();
    eye->setPosition(3, 0, 0);
    eye->setOrientation(Ogre::Quaternion(Ogre::Degree(-90), Ogre::Vector3::UNIT_Y));
    Camera()->setFOVy(Ogre::Degree(60));
    Camera()->setNearClipDistance(0.5f);
    Camera()->setFarClipDistance(50.0f);
    EXPECT_TRUE(ColourNear(PixelAt(RenderFrame(), 32, 32), Ogre::ColourValue::White));

    // Before the frame the second camera looks elsewhere.
    EXPECT_TRUE(ColourNear(SecondWindowCentre(), Ogre::ColourValue::Black));

    m_Earth->Frame();
    EXPECT_TRUE(m_pSecondCamera->getDerivedPosition().positionEquals(Ogre::Vector3(3, 0, 0)));
    EXPECT_TRUE(m_pSecondCamera->getDerivedOrientation().equals(eye->getOrientation(), Ogre::Degree(0.01f)));
    EXPECT_EQ(m_pSecondCamera->getFOVy(), Ogre::Radian(Ogre::Degree(60)));
    EXPECT_FLOAT_EQ(m_pSecondCamera->getNearClipDistance(), 0.5f);
    EXPECT_FLOAT_EQ(m_pSecondCamera->getFarClipDistance(), 50.0f);
    EXPECT_TRUE(ColourNear(SecondWindowCentre(), Ogre::ColourValue::White));

    // And it keeps following.
    eye->setPosition(2, 0, 0);
    m_Earth->Frame();
    EXPECT_TRUE(m_pSecondCamera->getDerivedPosition().positionEquals(Ogre::Vector3(2, 0, 0)));
}

}  // namespace
