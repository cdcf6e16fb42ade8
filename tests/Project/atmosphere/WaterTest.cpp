// The ocean's material and the water constants it writes, on real GLSL
// programs: written only where a program declares them.
#include "Project/atmosphere/Water.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

namespace {

using testing_support::ReadFile;
using testing_support::RenderTest;

class WaterTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name : {"water.material", "water.vert", "bare.vert", "colour.frag"})
            WriteResource(name, ReadFile(testing_support::Fixture(std::string("atmosphere/") + name)));
        MountResources();
    }

    // The ocean entity, a quad that fills the view, with the material.
    Ogre::Entity* MakeOcean(const std::string& material) {
        Ogre::Entity* ocean = CreateEntity("Ocean01", SceneManager()->getRootSceneNode());
        ocean->setMaterialName(material, kGroup);
        return ocean;
    }

    static Ogre::MaterialPtr Material(const std::string& name) {
        return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    }
    static Ogre::Vector4 VertexConstant(const std::string& material, const std::string& name) {
        const Ogre::GpuProgramParametersSharedPtr params =
            Material(material)->getTechnique(0)->getPass(0)->getVertexProgramParameters();
        const float* values = params->getFloatPointer(params->getConstantDefinition(name).physicalIndex);
        return {values[0], values[1], values[2], values[3]};
    }
};

TEST_F(WaterTest, TheOceanKeepsItsSceneMaterialInEveryMode) {
    Ogre::Entity* ocean = MakeOcean("Test/Water");
    CWater water(SceneManager(), nullptr, nullptr, nullptr);
    EXPECT_EQ(water.GetOceanEntity(), ocean);
    EXPECT_EQ(water.GetMaterial(), Material("Test/Water"));

    ocean->setMaterialName("Test/BareWater", kGroup);
    for (int mode : {1, 2, 3}) {
        water.SetMaterialMode(mode);
        EXPECT_EQ(water.GetMaterialMode(), mode);
        EXPECT_EQ(ocean->getSubEntity(0)->getMaterial(), Material("Test/Water")) << "mode " << mode;
    }
}

TEST_F(WaterTest, FogColourIsWrittenInTheSimpleDayNightModeOnly) {
    MakeOcean("Test/Water");
    CWater water(SceneManager(), nullptr, nullptr, nullptr);
    const Ogre::Vector4 untouched = VertexConstant("Test/Water", "v4FogColor");
    const struct {
        int mode;
        bool written;
    } cases[] = {{1, false}, {3, false}, {2, true}};
    for (const auto& c : cases) {
        water.SetMaterialMode(c.mode);
        water.SetFogColor(Ogre::ColourValue(0.25f, 0.5f, 0.75f, 1.0f));
        EXPECT_EQ(VertexConstant("Test/Water", "v4FogColor"),
                  c.written ? Ogre::Vector4(0.25f, 0.5f, 0.75f, 1.0f) : untouched)
            << "mode " << c.mode;
    }

    // The colour reaches the shader: the ocean is drawn in it.
    const Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2),
                           Ogre::ColourValue(0.25f, 0.5f, 0.75f)));
}

TEST_F(WaterTest, MaterialsWithoutTheConstantsAreLeftAlone) {
    Ogre::Entity* ocean = MakeOcean("Test/Water");
    for (const char* material : {"Test/BareWater", "Test/FixedFunctionWater"}) {
        SCOPED_TRACE(material);
        ocean->setMaterialName(material, kGroup);
        TuningControl tuning;
        CWater water(SceneManager(), nullptr, nullptr, &tuning);
        water.SetMaterialMode(2);
        EXPECT_NO_THROW(water.SetFogColor(Ogre::ColourValue::Red));
        EXPECT_NO_THROW(water.SetHeightReduction(true));
    }
}

TEST_F(WaterTest, HeightParametersFollowTheSwitchAndTheTuning) {
    MakeOcean("Test/Water");
    TuningControl tuning;
    tuning.SetParameter("EarthRadius", 6371.0f);
    tuning.SetParameter("HeightReductionFactor", 0.5f);
    CWater water(SceneManager(), nullptr, nullptr, &tuning);
    EXPECT_EQ(VertexConstant("Test/Water", "heightParameters"), Ogre::Vector4(0, 1, 0, 0));

    water.SetHeightReduction(true);
    EXPECT_EQ(VertexConstant("Test/Water", "heightParameters"), Ogre::Vector4(6371, 0.5f, 0, 0));
    tuning.SetParameter("HeightReductionFactor", 0.25f);
    EXPECT_EQ(VertexConstant("Test/Water", "heightParameters"), Ogre::Vector4(6371, 0.25f, 0, 0));

    water.SetHeightReduction(false);
    EXPECT_EQ(VertexConstant("Test/Water", "heightParameters"), Ogre::Vector4(0, 1, 0, 0));
}

TEST_F(WaterTest, WithoutAnOceanNothingIsTouched) {
    CWater water(SceneManager(), nullptr, nullptr, nullptr);
    EXPECT_EQ(water.GetOceanEntity(), nullptr);
    EXPECT_FALSE(water.GetMaterial());
    water.SetMaterialMode(2);
    water.SetFogColor(Ogre::ColourValue::Red);
    water.SetHeightReduction(true);
}

}  // namespace
