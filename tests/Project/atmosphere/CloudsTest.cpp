// The cloud layer: how it trails the camera and fades, and the textured
// shell loaded from its scene file onto real GLSL programs.
#include "Project/atmosphere/Clouds.h"
#include "Project/atmosphere/LightingEffect.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/SceneFixtures.h"

#include <OgreEntity.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <filesystem>

namespace {

using namespace scene_fixtures;
using testing_support::RenderTest;

float Degrees(const Ogre::Quaternion& q) {
    Ogre::Radian angle;
    Ogre::Vector3 axis;
    q.ToAngleAxis(angle, axis);
    return angle.valueDegrees();
}

TEST(CloudsLagTest, TheLagDecaysToNothingInFiniteTime) {
    const Ogre::Quaternion step(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);
    Ogre::Quaternion lag = CClouds::DecayLag(step, Ogre::Quaternion::IDENTITY, 1.0f / 60, 10.0f, 3.0f);
    for (int frame = 2; frame <= 6; ++frame)
        lag = CClouds::DecayLag(Ogre::Quaternion::IDENTITY, lag, 1.0f / 60, 10.0f, 3.0f);
    EXPECT_NEAR(Degrees(lag), 30.0f, 0.5f);
    for (int frame = 7; frame <= 25; ++frame)
        lag = CClouds::DecayLag(Ogre::Quaternion::IDENTITY, lag, 1.0f / 60, 10.0f, 3.0f);
    EXPECT_GT(Degrees(lag), 0.5f);
    for (int frame = 26; frame <= 32; ++frame)
        lag = CClouds::DecayLag(Ogre::Quaternion::IDENTITY, lag, 1.0f / 60, 10.0f, 3.0f);
    EXPECT_EQ(Degrees(lag), 0.0f);

    // A still camera keeps an unrotated layer unrotated.
    const Ogre::Quaternion still =
        CClouds::DecayLag(Ogre::Quaternion::IDENTITY, Ogre::Quaternion::IDENTITY, 1.0f / 60, 10.0f, 3.0f);
    EXPECT_TRUE(still.equals(Ogre::Quaternion::IDENTITY, Ogre::Degree(1e-3f)));
}

TEST(CloudsZoomTest, OpaqueBelowTheDisappearScaleAndGoneAfterItsLength) {
    const struct {
        float scale, disappearScale, length, alpha;
    } cases[] = {
        {-1.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.5f, 1.0f}, {0.25f, 0.0f, 0.5f, 0.5f},
        {0.5f, 0.0f, 0.5f, 0.0f},  {1.0f, 0.0f, 0.5f, 0.0f}, {-0.1f, 0.0f, 0.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 0.0f},  {0.3f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CSimpleClouds::ZoomAlpha(c.scale, c.disappearScale, c.length), c.alpha)
            << c.scale << " " << c.disappearScale << " " << c.length;
}

class CloudsRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
            (std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(), "FileSystem", kGroup);
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
    }
    void TearDown() override {
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (groups.resourceGroupExists("Clouds")) groups.destroyResourceGroup("Clouds");
        RenderTest::TearDown();
    }

    // "clouds.SSS" with a square shell of full cover in front of the camera,
    // named as given.
    // The cover is a small PNG, or with a picture name the caller's own file.
    void WriteClouds(const std::string& object = "Clouds01", const std::string& picture = "Cover.png") {
        if (picture == "Cover.png") {
            Ogre::Image cover;
            cover.create(Ogre::PF_BYTE_RGBA, 4, 4);
            for (std::uint32_t y = 0; y < 4; ++y)
                for (std::uint32_t x = 0; x < 4; ++x) cover.setColourAt(Ogre::ColourValue(1, 1, 1, 1), x, y, 0);
            WriteResource("Cover.png", cover.encode("png")->getAsString());
        }
        ScenePack::Scene scene;
        AddMap(AddMaterial(scene, "CloudCover"), "Diffuse", {picture});
        AddSquare(AddObject(scene, object, "Scene Root", {{0, Transform({0, 0, 0})}}), "CloudCover");
        WriteResource("clouds.SSS", Bytes(scene));
        MountResources();
    }

    Ogre::ColourValue Centre() {
        const Ogre::Image frame = RenderFrame();
        return PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
    }

    TuningControl m_Tuning;
};

TEST_F(CloudsRenderTest, TheShellIsWhereItsCoverIsAndFadesAcrossTheDisappearRange) {
    WriteClouds();
    m_Tuning.SetParameter("Clouds.DisappearScale", 0.0f);
    m_Tuning.SetParameter("Clouds.DisappearLength", 0.5f);
    CLightingEffect lighting(&m_Tuning);
    CSimpleClouds clouds(SceneManager(), &lighting);
    clouds.Init(&m_Tuning);
    ASSERT_NE(clouds.GetEntity(), nullptr);
    EXPECT_EQ(clouds.GetEntity()->getRenderQueueGroup(), 98);
    EXPECT_TRUE(lighting.HasMaterial(clouds.GetLitMaterial()));
    EXPECT_EQ(clouds.GetEntity()->getSubEntity(0)->getMaterial(), clouds.GetPlainMaterial());

    const struct {
        float scale;
        float grey;
    } cases[] = {{-0.5f, 1.0f}, {0.25f, 0.5f}, {0.6f, 0.0f}};
    for (const auto& c : cases) {
        clouds.SetZoom(c.scale);
        clouds.Update(0.0f);
        EXPECT_TRUE(ColourNear(Centre(), Ogre::ColourValue(c.grey, c.grey, c.grey), 0.03f)) << c.scale;
    }

    // The tint reaches the shader.
    m_Tuning.SetParameter("Clouds.Color.g", 0.0f);
    clouds.SetZoom(-1.0f);
    clouds.Update(0.0f);
    EXPECT_TRUE(ColourNear(Centre(), Ogre::ColourValue(1, 0, 1), 0.03f));
}

TEST_F(CloudsRenderTest, AtLowTextureQualityALargeCoverIsLoadedHalved) {
    WriteResource("Wide.dds", Dxt1Dds(2048, 16, 3, {Ogre::ColourValue::White}));
    WriteClouds("Clouds01", "Wide.dds");
    CLightingEffect lighting(&m_Tuning);
    for (const bool shrink : {false, true}) {
        SCOPED_TRACE(shrink);
        CSimpleClouds clouds(SceneManager(), &lighting);
        clouds.m_bShrinkTextures = shrink;
        clouds.Init(&m_Tuning);
        const Ogre::TexturePtr cover = Ogre::TextureManager::getSingleton().getByName("Wide.dds", "Clouds");
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->getWidth(), shrink ? 1024u : 2048u);
    }
}

TEST_F(CloudsRenderTest, TheSpinFollowsTheAnimationTimeAlone) {
    WriteClouds();
    m_Tuning.SetParameter("Clouds.RotationSpeedY", 0.5f);
    CSimpleClouds clouds(SceneManager(), nullptr);
    clouds.Init(&m_Tuning);
    ASSERT_NE(clouds.GetNode(), nullptr);
    clouds.Update(2.0f);
    const Ogre::Quaternion first = clouds.GetNode()->getOrientation();
    clouds.Update(2.0f);
    EXPECT_TRUE(clouds.GetNode()->getOrientation().equals(first, Ogre::Degree(1e-3f)));
    EXPECT_NEAR(Degrees(first), Ogre::Radian(1.0f).valueDegrees(), 0.01f);
    clouds.Update(0.0f);
    EXPECT_TRUE(clouds.GetNode()->getOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Degree(1e-3f)));
}

TEST_F(CloudsRenderTest, WithoutTheShellTheLayerIsInertAndSaysSo) {
    WriteClouds("SomethingElse");
    CSimpleClouds clouds(SceneManager(), nullptr);
    clouds.Init(&m_Tuning);
    EXPECT_EQ(clouds.GetEntity(), nullptr);
    EXPECT_TRUE(Log().Contains("Scene object \"Clouds01\" not found."));
    clouds.SetZoom(0.5f);
    clouds.Update(1.0f);
    clouds.SetLitMaterial(true);
    clouds.SetVisible(false);
    clouds.SetFogParameters(1.0f, 2.0f, Ogre::ColourValue::Red);
}

TEST_F(CloudsRenderTest, WithoutAFragmentProgramTextureUnitZeroFadesAndTints) {
    WriteClouds();
    Ogre::MaterialPtr layerTemplate =
        Ogre::MaterialManager::getSingleton().getByName("CloudsLighting", Ogre::RGN_AUTODETECT);
    layerTemplate->getTechnique(0)->getPass(0)->setFragmentProgram("");
    CSimpleClouds clouds(SceneManager(), nullptr);
    clouds.Init(&m_Tuning);
    m_Tuning.SetParameter("Clouds.Color.r", 0.25f);
    clouds.SetZoom(0.25f);  // the disappear keys are missing: 0 and 0
    clouds.Update(0.0f);
    const Ogre::TextureUnitState* unit = clouds.GetPlainMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
    EXPECT_EQ(unit->getAlphaBlendMode().operation, Ogre::LBX_MODULATE);
    EXPECT_EQ(unit->getAlphaBlendMode().alphaArg2, 0.0f);
    EXPECT_EQ(unit->getColourBlendMode().operation, Ogre::LBX_MODULATE);
    EXPECT_EQ(unit->getColourBlendMode().colourArg2, Ogre::ColourValue(0.25f, 1, 1, 1));
}

TEST_F(CloudsRenderTest, DestructionLeavesNothingBehind) {
    WriteClouds();
    CLightingEffect lighting(&m_Tuning);
    std::string plain, lit, mesh;
    {
        CSimpleClouds clouds(SceneManager(), &lighting);
        clouds.Init(&m_Tuning);
        ASSERT_NE(clouds.GetEntity(), nullptr);
        plain = clouds.GetPlainMaterial()->getName();
        lit = clouds.GetLitMaterial()->getName();
        mesh = clouds.GetEntity()->getMesh()->getName();
        EXPECT_NE(plain, lit);
    }
    EXPECT_FALSE(SceneManager()->hasEntity("Clouds01"));
    EXPECT_FALSE(SceneManager()->hasSceneNode("Clouds01"));
    EXPECT_TRUE(lighting.GetMaterials().empty());
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Clouds"));
    auto& materials = Ogre::MaterialManager::getSingleton();
    EXPECT_FALSE(materials.getByName(plain, Ogre::RGN_AUTODETECT));
    EXPECT_FALSE(materials.getByName(lit, Ogre::RGN_AUTODETECT));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().getByName(mesh, Ogre::RGN_AUTODETECT));
}

}  // namespace
