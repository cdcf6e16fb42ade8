// The ocean's material and the water constants it writes, on real GLSL
// programs: written only where a program declares them.
#include "Project/atmosphere/Water.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "content/tools/DdsWriter.h"
#include "content/tools/Sprites.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreManualObject.h>
#include <OgreMeshManager.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

namespace {

using testing_support::ReadFile;
using testing_support::RenderTest;

// Checks the constants that CWater writes on small fixture materials; WaterContentTest below
// covers the project's own materials. Most tests here pass null for the effects and so exercise
// the ocean's scene material.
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

    // Searches across resource groups and gives a null pointer for an unknown name, which the
    // comparisons in the tests would then show.
    static Ogre::MaterialPtr Material(const std::string& name) {
        return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    }
    // Copies four floats from the vertex program of the first pass, so a value taken before a
    // change can be compared later. The constant has to exist and hold at least four floats: OGRE
    // throws for an unknown name.
    static Ogre::Vector4 VertexConstant(const std::string& material, const std::string& name) {
        const Ogre::GpuProgramParametersSharedPtr params =
            Material(material)->getTechnique(0)->getPass(0)->getVertexProgramParameters();
        const float* values = params->getFloatPointer(params->getConstantDefinition(name).physicalIndex);
        return {values[0], values[1], values[2], values[3]};
    }
};

TEST_F(WaterTest, WithoutTheWaterTemplatesTheOceanKeepsItsSceneMaterial) {
    Ogre::Entity* ocean = MakeOcean("Test/Water");
    // The three null pointers stand for the scattering effect, the lighting effect and the tuning,
    // which a CWater has to do without here.
    CWater water(SceneManager(), nullptr, nullptr, nullptr);
    EXPECT_EQ(water.GetOceanEntity(), ocean);
    EXPECT_EQ(water.GetMaterial(), Material("Test/Water"));

    // Swaps the material behind the water's back, so the checks in the loop pass only if
    // SetMaterialMode puts the scene material back on the ocean itself.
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
    // The reference for the modes that must not write, so it is taken before the first call to
    // SetFogColor.
    const Ogre::Vector4 untouched = VertexConstant("Test/Water", "v4FogColor");
    const struct {
        int mode;
        bool written;
    } cases[] = {{1, false}, {3, false}, {2, true}};
    // Mode 2 comes last because its colour stays in the shared material. Run earlier, it would
    // make the comparison with the untouched value fail for the modes after it.
    for (const auto& c : cases) {
        water.SetMaterialMode(c.mode);
        water.SetFogColor(Ogre::ColourValue(0.25f, 0.5f, 0.75f, 1.0f));
        EXPECT_EQ(VertexConstant("Test/Water", "v4FogColor"),
                  c.written ? Ogre::Vector4(0.25f, 0.5f, 0.75f, 1.0f) : untouched)
            << "mode " << c.mode;
    }

    // The colour reaches the shader: the ocean is drawn in it.
    const Ogre::Image frame = RenderFrame();
    // The loop ended in mode 2, so the colour it wrote is still in force when this frame is drawn.
    EXPECT_TRUE(ColourNear(PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2),
                           Ogre::ColourValue(0.25f, 0.5f, 0.75f)));
}

TEST_F(WaterTest, MaterialsWithoutTheConstantsAreLeftAlone) {
    Ogre::Entity* ocean = MakeOcean("Test/Water");
    for (const char* material : {"Test/BareWater", "Test/FixedFunctionWater"}) {
        SCOPED_TRACE(material);
        // The material goes on the ocean before the CWater is made, because the water takes the
        // ocean's material at construction as its own.
        ocean->setMaterialName(material, kGroup);
        TuningControl tuning;
        CWater water(SceneManager(), nullptr, nullptr, &tuning);
        water.SetMaterialMode(2);
        EXPECT_NO_THROW(water.SetFogColor(Ogre::ColourValue::Red));
        EXPECT_NO_THROW(water.SetHeightReduction(true));
    }
}

// With the reduction off the constant is (0, 1, 0, 0); with it on it is (EarthRadius,
// HeightReductionFactor, 0, 0).
TEST_F(WaterTest, HeightParametersFollowTheSwitchAndTheTuning) {
    MakeOcean("Test/Water");
    TuningControl tuning;
    tuning.SetParameter("EarthRadius", 6371.0f);
    tuning.SetParameter("HeightReductionFactor", 0.5f);
    CWater water(SceneManager(), nullptr, nullptr, &tuning);
    EXPECT_EQ(VertexConstant("Test/Water", "heightParameters"), Ogre::Vector4(0, 1, 0, 0));

    water.SetHeightReduction(true);
    EXPECT_EQ(VertexConstant("Test/Water", "heightParameters"), Ogre::Vector4(6371, 0.5f, 0, 0));
    // The new factor has to reach the constant while the switch is on, without a second call to
    // SetHeightReduction.
    tuning.SetParameter("HeightReductionFactor", 0.25f);
    EXPECT_EQ(VertexConstant("Test/Water", "heightParameters"), Ogre::Vector4(6371, 0.25f, 0, 0));

    water.SetHeightReduction(false);
    EXPECT_EQ(VertexConstant("Test/Water", "heightParameters"), Ogre::Vector4(0, 1, 0, 0));
}

TEST_F(WaterTest, WithoutAnOceanNothingIsTouched) {
    CWater water(SceneManager(), nullptr, nullptr, nullptr);
    EXPECT_EQ(water.GetOceanEntity(), nullptr);
    EXPECT_FALSE(water.GetMaterial());
    // These last calls have no expectation of their own; the test passes if they return without a
    // crash or an exception when there is no ocean.
    water.SetMaterialMode(2);
    water.SetFogColor(Ogre::ColourValue::Red);
    water.SetHeightReduction(true);
}

// A scale of -1, 0 or 1 picks the first, second or third step, and values between them blend
// linearly: 0.5 gives 4 + 0.5 * (10 - 4) = 7, and -0.5 gives 4 - 0.5 * (4 - 2) = 3.
TEST(WaterStepTest, ScaleBlendsTheThreeSteps) {
    const std::array<float, 3> steps{2.0f, 4.0f, 10.0f};
    const struct {
        float scale, expected;
    } cases[] = {{-1.0f, 2.0f}, {-0.5f, 3.0f}, {0.0f, 4.0f}, {0.5f, 7.0f}, {1.0f, 10.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(InterpolateWaterStep(steps, c.scale), c.expected) << c.scale;
    const std::array<Ogre::Vector4, 3> colours{Ogre::Vector4(0, 0, 0, 1), Ogre::Vector4(1, 0, 0, 1),
                                               Ogre::Vector4(1, 1, 0, 1)};
    // Halfway from the second colour to the third only the green part moves, from 0 to 1, so it
    // comes out as 0.5.
    EXPECT_EQ(InterpolateWaterStep(colours, 0.5f), Ogre::Vector4(1, 0.5f, 0, 1));
}

// The water materials of the content on a sphere standing for the ocean, with
// the bump maps the content builder draws.
class WaterContentTest : public RenderTest {
protected:
    // Order matters here: the bump maps are written before the folder is mounted, the material
    // folder joins the group before "Diffuse" is looked up, and the sphere is made last because it
    // receives the clone.
    void SetUp() override {
        RenderTest::SetUp();
        for (int i = 1; i <= 3; ++i) {
            char name[32];
            // The names run from Sea_bump01.dds to Sea_bump03.dds; TearDown builds the same ones
            // to remove the textures.
            std::snprintf(name, sizeof(name), "Sea_bump%02i.dds", i);
            std::ofstream(ResourceDir() / name, std::ios::binary)
                << content::EncodeUncompressedDds(content::SeaBumpImage(i, 64));
        }
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation((std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(),
                                   "FileSystem", kGroup);
        MountResources();
        // The water loads its bump maps from the general group.
        groups.addResourceLocation(ResourceDir().string(), "FileSystem", Ogre::RGN_DEFAULT);
        // TearDown also runs when SetUp stops early, so it removes the general location only if
        // this flag says that it was added.
        m_bGeneralMounted = true;

        // The ocean's scene material: the plain template with a texture of the sea.
        Ogre::Image sea;
        sea.create(Ogre::PF_BYTE_RGBA, 4, 4);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) sea.setColourAt(Ogre::ColourValue(0.2f, 0.4f, 0.8f), x, y, 0);
        // Registers a texture under this name straight from memory; no file called TestSea.png is
        // needed.
        Ogre::TextureManager::getSingleton().loadImage("TestSea.png", kGroup, sea);
        // Works on a clone so that the "Diffuse" template itself keeps its texture. The material
        // is "Ocean 01" with a space, while the entity is "Ocean01" without one.
        Ogre::MaterialPtr scene =
            Ogre::MaterialManager::getSingleton().getByName("Diffuse", Ogre::RGN_AUTODETECT)->clone("Ocean 01");
        scene->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse")->setTextureName("TestSea.png");
        MakeSphere()->setMaterial(scene);
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
    }
    void TearDown() override {
        if (m_bGeneralMounted)
            Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(ResourceDir().string(),
                                                                              Ogre::RGN_DEFAULT);
        // OGRE's managers outlive a single test, so materials and textures left under these names
        // would be found by the next one. A name that this test never created is skipped.
        auto& materials = Ogre::MaterialManager::getSingleton();
        for (const char* name : {"Simple Water", "OceanWaterDiffuseDayNight", "OceanWaterDiffuseScattering", "Ocean 01"})
            if (auto material = materials.getByName(name, Ogre::RGN_AUTODETECT)) materials.remove(material);
        for (int i = 1; i <= 3; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "Sea_bump%02i.dds", i);
            Ogre::TextureManager::getSingleton().remove(name, Ogre::RGN_DEFAULT);
        }
        // The base class goes last, since the clean-up above still needs OGRE's managers.
        RenderTest::TearDown();
    }

    // "Ocean01": a unit sphere about the z axis, in front of the camera, in
    // bands of latitude (sub-entities) from north to south.
    Ogre::Entity* MakeSphere(int bands = 1) {
        // Each band becomes a section of the manual object, and convertToMesh turns each section
        // into a sub-mesh, which is how the entity comes to have one sub-entity per band.
        Ogre::ManualObject* shape = SceneManager()->createManualObject();
        const int rings = 32, segments = 64;
        for (int band = 0; band < bands; ++band) {
            shape->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_TRIANGLE_LIST, kGroup);
            // Multiplying before dividing keeps the 32 rings covered when they do not divide
            // evenly: three bands run 0-10, 10-21 and 21-32. Neighbouring bands both include the
            // ring between them, so no gap opens.
            const int first = rings * band / bands, last = rings * (band + 1) / bands;
            for (int r = first; r <= last; ++r) {
                const float latitude = Ogre::Math::PI * (0.5f - static_cast<float>(r) / rings);
                // The column at s = 64 repeats the place of s = 0 with a texture coordinate of 1
                // instead of 0, so the texture does not run backwards across the seam. A ring
                // therefore has 65 vertices.
                for (int s = 0; s <= segments; ++s) {
                    const float longitude = Ogre::Math::TWO_PI * static_cast<float>(s) / segments;
                    const Ogre::Vector3 p(std::cos(latitude) * std::cos(longitude),
                                          std::cos(latitude) * std::sin(longitude), std::sin(latitude));
                    shape->position(p);
                    // On a unit sphere about the origin a point is also its own outward normal.
                    shape->normal(p);
                    shape->textureCoord(static_cast<float>(s) / segments, static_cast<float>(r) / rings);
                }
            }
            // Indices restart at 0 in each section, so r counts from the band's own first ring and
            // not from the pole.
            for (int r = 0; r < last - first; ++r)
                for (int s = 0; s < segments; ++s) {
                    // a is a corner of the cell and b the vertex one ring further south. For r = 0
                    // and s = 0 they are 0 and 65, giving the triangles (0, 65, 1) and (1, 65,
                    // 66).
                    const Ogre::uint32 a = r * (segments + 1) + s, b = a + segments + 1;
                    shape->triangle(a, b, a + 1);
                    shape->triangle(a + 1, b, b + 1);
                }
            shape->end();
        }
        // The band count is part of the name because the sphere from SetUp leaves its mesh behind:
        // a test that asks for two bands gets TestOceanSphere2 beside TestOceanSphere1.
        const std::string mesh = "TestOceanSphere" + std::to_string(bands);
        shape->convertToMesh(mesh, kGroup);
        SceneManager()->destroyManualObject(shape);
        Ogre::Entity* ocean = SceneManager()->createEntity("Ocean01", mesh, kGroup);
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode();
        node->attachObject(ocean);
        node->setPosition(0, 0, 0.2f);
        return ocean;
    }

    static Ogre::MaterialPtr Material(const std::string& name) {
        return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    }
    // Gives an empty vector when the program does not declare the constant, and otherwise as many
    // floats as its definition holds. A comparison with an expected vector thus checks the length
    // too.
    static std::vector<float> Constant(const Ogre::MaterialPtr& material, bool vertex, const std::string& name) {
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        const Ogre::GpuProgramParametersSharedPtr parameters =
            vertex ? pass->getVertexProgramParameters() : pass->getFragmentProgramParameters();
        const Ogre::GpuConstantDefinition* definition = parameters->_findNamedConstantDefinition(name, false);
        if (!definition) return {};
        const float* values = parameters->getFloatPointer(definition->physicalIndex);
        return std::vector<float>(values, values + definition->elementSize);
    }
    // rfind with position 0 can match only at the start of a line, so a line that merely contains
    // the text is not counted.
    size_t TextureStateLines() {
        const auto lines = Log().Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("texture state: ", 0) == 0; });
    }
    // The mean brightness of a square of pixels around (x, y).
    static float Brightness(const Ogre::Image& frame, size_t x, size_t y) {
        // Adds three channels over 5 by 5 pixels, hence the division by 75. The square reaches two
        // pixels to either side, so x and y must lie at least two pixels inside the frame.
        float sum = 0.0f;
        for (size_t dy = 0; dy < 5; ++dy)
            for (size_t dx = 0; dx < 5; ++dx) {
                const Ogre::ColourValue c = PixelAt(frame, x + dx - 2, y + dy - 2);
                sum += c.r + c.g + c.b;
            }
        return sum / 75.0f;
    }

    // Belongs to the fixture so that it outlives the water and the effects, which are locals of
    // the test bodies and are given its address.
    TuningControl m_Tuning;
    bool m_bGeneralMounted = false;
};

TEST_F(WaterContentTest, AnimatedScatteringWaterIsMadeOnceAfterTheAnimatedWater) {
    CLightingEffect lighting(&m_Tuning);
    CScatteringEffect scattering(nullptr, &m_Tuning);
    CWater water(SceneManager(), &scattering, &lighting, &m_Tuning);
    // Construction alone fills the simple slot; the animated slot stays empty until an animated
    // mode is chosen.
    ASSERT_TRUE(water.GetSlot(CWater::kSimple));
    EXPECT_EQ(water.GetOceanEntity()->getSubEntity(0)->getMaterial(), Material("Simple Water"));
    EXPECT_FALSE(water.GetSlot(CWater::kAnimated));

    // Setting the field changes nothing on the ocean by itself; the SetMaterialMode call after it
    // picks the material and makes it if needed.
    water.m_bAnimated = true;
    water.SetMaterialMode(3);
    const Ogre::MaterialPtr animated = water.GetSlot(CWater::kAnimated);
    const Ogre::MaterialPtr bumped = water.GetSlot(CWater::kBumpScattering);
    ASSERT_TRUE(animated);
    ASSERT_TRUE(bumped);
    EXPECT_EQ(animated->getName(), "OceanWater");
    EXPECT_EQ(bumped->getName(), "OceanWaterBumpScattering");
    EXPECT_EQ(water.GetOceanEntity()->getSubEntity(0)->getMaterial(), bumped);
    // Slots are filled on demand: going to mode 3 with animation leaves the day/night and the
    // plain scattering slots empty.
    EXPECT_FALSE(water.GetSlot(CWater::kBumpDayNight));
    EXPECT_FALSE(water.GetSlot(CWater::kDiffuseScattering));
    EXPECT_TRUE(lighting.HasMaterial(bumped));
    EXPECT_TRUE(scattering.HasMaterial(bumped));
    // The animated water of the default mode is made along the way but stays out of the lighting
    // effect's registry, unlike the scattering one.
    EXPECT_FALSE(lighting.HasMaterial(animated));

    // The bump maps sit on their units, the ocean's texture under them; each
    // unit is logged once.
    Ogre::Pass* pass = bumped->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getTextureUnitState("Diffuse")->getTextureName(), "TestSea.png");
    EXPECT_EQ(pass->getTextureUnitState("Bump2")->getTextureName(), "Sea_bump02.dds");
    EXPECT_TRUE(Log().Contains("texture state: Bump1 [Sea_bump01.dds]"));
    // Two animated materials exist by now, yet the log holds four unit lines in total.
    EXPECT_EQ(TextureStateLines(), 4u);

    // Goes back and forth through the modes, including mode 2, whose slot is still empty here. The
    // two existing materials must be reused, and no further unit lines may be logged.
    for (int mode : {1, 3, 2, 3, 1}) water.SetMaterialMode(mode);
    EXPECT_EQ(water.GetSlot(CWater::kAnimated), animated);
    EXPECT_EQ(water.GetSlot(CWater::kBumpScattering), bumped);
    EXPECT_EQ(TextureStateLines(), 4u);
}

TEST_F(WaterContentTest, TheWaterSwitchReachesEverySectorOfTheOcean) {
    // Entity names are unique within a scene manager, so the one-band ocean from SetUp has to go
    // before the two-band one can take its name.
    SceneManager()->destroyEntity("Ocean01");
    Ogre::Entity* ocean = MakeSphere(2);
    // The sphere comes with a plain white material. Assigning through the entity sets it on both
    // sub-entities, and it has to be there before the CWater is made.
    ocean->setMaterial(Material("Ocean 01"));
    CLightingEffect lighting(&m_Tuning);
    CScatteringEffect scattering(nullptr, &m_Tuning);
    CWater water(SceneManager(), &scattering, &lighting, &m_Tuning);
    ASSERT_EQ(ocean->getNumSubEntities(), 2u);
    for (int mode : {1, 3}) {
        water.SetMaterialMode(mode);
        // Covers switching on, off and on again, so the last step shows materials that already
        // exist.
        for (bool animated : {true, false, true}) {
            water.SetAnimated(animated);
            const Ogre::MaterialPtr shown = water.GetMaterial();
            ASSERT_TRUE(shown);
            // The plain choice is "Simple Water" in mode 1 and the diffuse scattering slot in mode
            // 3. The shown material must be one of these exactly when animation is off.
            EXPECT_EQ(shown == Material("Simple Water") || shown == water.GetSlot(CWater::kDiffuseScattering),
                      !animated);
            for (const Ogre::SubEntity* sector : ocean->getSubEntities())
                EXPECT_EQ(sector->getMaterial(), shown) << "mode " << mode << (animated ? ", animated" : "");
        }
    }
}

TEST_F(WaterContentTest, HeightParametersReachEveryMadeSlot) {
    m_Tuning.SetParameter("EarthRadius", 100.0f);
    m_Tuning.SetParameter("HeightReductionFactor", 0.5f);
    CLightingEffect lighting(&m_Tuning);
    CScatteringEffect scattering(nullptr, &m_Tuning);
    CWater water(SceneManager(), &scattering, &lighting, &m_Tuning);
    // Both animation states combined with the three modes fill the full set of slots, which the
    // assertion further down confirms.
    for (bool animated : {false, true})
        for (int mode : {1, 2, 3}) {
            water.m_bAnimated = animated;
            water.SetMaterialMode(mode);
        }
    std::vector<Ogre::MaterialPtr> made;
    // Slots are collected in enumerator order, and the lambda below drops the first by its
    // position, so the plain water has to stay the first slot.
    for (int i = 0; i < CWater::kSlotCount; ++i) made.push_back(water.GetSlot(static_cast<CWater::Slot>(i)));
    for (const Ogre::MaterialPtr& material : made) ASSERT_TRUE(material);
    // The plain water of the default mode has no relief to reduce.
    auto slots = [&made] { return std::vector<Ogre::MaterialPtr>(made.begin() + 1, made.end()); };

    water.SetHeightReduction(true);
    for (const Ogre::MaterialPtr& material : slots())
        EXPECT_EQ(Constant(material, true, "heightParameters"), (std::vector<float>{100, 0.5f, 0, 0}))
            << material->getName();
    // Changes the radius while the reduction is on: the new value must arrive in the slots without
    // another call on the water.
    m_Tuning.SetParameter("EarthRadius", 200.0f);
    for (const Ogre::MaterialPtr& material : slots())
        EXPECT_EQ(Constant(material, true, "heightParameters"), (std::vector<float>{200, 0.5f, 0, 0}))
            << material->getName();
    water.SetHeightReduction(false);
    for (const Ogre::MaterialPtr& material : slots())
        EXPECT_EQ(Constant(material, true, "heightParameters"), (std::vector<float>{0, 1, 0, 0}))
            << material->getName();
}

TEST_F(WaterContentTest, BumpTilingReachesTheAnimatedAndScatteringWaterOnly) {
    CWater water(SceneManager(), nullptr, nullptr, &m_Tuning);
    water.m_bAnimated = true;
    // The materials must exist before the parameters change, because the test is about updates
    // reaching finished slots.
    for (int mode : {1, 2, 3}) water.SetMaterialMode(mode);
    m_Tuning.SetParameter("Water.Bump.Tile", 3.0f);
    m_Tuning.SetParameter("Water.Bump.Displ2.x", 0.5f);
    EXPECT_EQ(Constant(water.GetSlot(CWater::kAnimated), true, "bumpTile"), std::vector<float>{3.0f});
    EXPECT_EQ(Constant(water.GetSlot(CWater::kBumpScattering), true, "bumpTile"), std::vector<float>{3.0f});
    // The day/night water keeps its tiling of 10, although the parameter has been set to 3.
    EXPECT_EQ(Constant(water.GetSlot(CWater::kBumpDayNight), true, "bumpTile"), std::vector<float>{10.0f});
    // Setting the x parameter replaces the first component and leaves the second at 0.01.
    EXPECT_EQ(Constant(water.GetSlot(CWater::kBumpScattering), true, "bumpDispl2"),
              (std::vector<float>{0.5f, 0.01f, 0, 0}));
}

TEST_F(WaterContentTest, DestructionLeavesNoSlotInEitherRegistry) {
    CLightingEffect lighting(&m_Tuning);
    CScatteringEffect scattering(nullptr, &m_Tuning);
    {
        // The inner block ends the water's life while both effects still exist, so their
        // registries can be examined after its destructor has run.
        CWater water(SceneManager(), &scattering, &lighting, &m_Tuning);
        for (bool animated : {false, true})
            for (int mode : {2, 3}) {
                water.m_bAnimated = animated;
                water.SetMaterialMode(mode);
            }
        // Two animation states in modes 2 and 3 give four materials, and the lighting effect must
        // hold exactly those.
        EXPECT_EQ(lighting.GetMaterials().size(), 4u);
        // The day/night slots must be in the scattering registry as well, so the destructor has to
        // take them out of both.
        for (CWater::Slot slot : {CWater::kDiffuseDayNight, CWater::kBumpDayNight}) {
            EXPECT_TRUE(lighting.HasMaterial(water.GetSlot(slot)));
            EXPECT_TRUE(scattering.HasMaterial(water.GetSlot(slot)));
        }
    }
    EXPECT_TRUE(lighting.GetMaterials().empty());
    // The slots went with the water, so the materials are looked up by name.
    for (const char* name : {"OceanWaterDiffuseDayNight", "OceanWaterBumpDayNight", "OceanWaterDiffuseScattering",
                             "OceanWaterBumpScattering"})
        EXPECT_FALSE(scattering.HasMaterial(Material(name))) << name;
}

TEST_F(WaterContentTest, AnimatedWaterMovesWithTheWaterClock) {
    CWater water(SceneManager(), nullptr, nullptr, &m_Tuning);
    water.m_bAnimated = true;
    water.SetMaterialMode(1);
    // Ripples large enough for the small frame to show them; smaller ones
    // fade into flat water there.
    m_Tuning.SetParameter("Water.Bump.Tile", 2.0f);
    // The two calls differ in their last argument alone, 0 against 1, so a difference between the
    // frames comes from that step.
    water.UpdateShaderParameters(Camera(), 0.0f, 0.0f);
    const Ogre::Image first = RenderFrame();
    water.UpdateShaderParameters(Camera(), 0.0f, 1.0f);
    const Ogre::Image second = RenderFrame();
    size_t differing = 0;
    for (size_t y = 0; y < first.getHeight(); ++y)
        for (size_t x = 0; x < first.getWidth(); ++x)
            if (!ColourNear(PixelAt(first, x, y), PixelAt(second, x, y), 0.01f)) ++differing;
    // Asks for more than a handful of changed pixels, each differing by more than 0.01, so a stray
    // rounding difference does not count as movement.
    EXPECT_GT(differing, 8u);
    const size_t cx = first.getWidth() / 2, cy = first.getHeight() / 2;
    // The ocean's colour shows through.
    const Ogre::ColourValue edge = PixelAt(first, cx - first.getWidth() / 4, cy);
    // The sea texture is (0.2, 0.4, 0.8), so its blue has to stay above its red in the water.
    EXPECT_GT(edge.b, edge.r);
}

// Compares two spots at equal distances right and left of the centre, with the light coming from
// the right, for the plain and the animated day/night water.
TEST_F(WaterContentTest, TheNightSideOfTheDayNightWaterIsDarker) {
    Ogre::Light* sun = SceneManager()->createLight("Sun");
    sun->setType(Ogre::Light::LT_DIRECTIONAL);
    sun->setDirection(-1, 0, 0);  // from the right of the view
    SceneManager()->getRootSceneNode()->attachObject(sun);
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "plain");
        CWater water(SceneManager(), nullptr, nullptr, &m_Tuning);
        water.m_bAnimated = animated;
        water.SetMaterialMode(2);
        water.UpdateShaderParameters(Camera(), 0.0f, 0.0f);
        const Ogre::Image frame = RenderFrame();
        const size_t cx = frame.getWidth() / 2, cy = frame.getHeight() / 2, dx = frame.getWidth() / 5;
        const float day = Brightness(frame, cx + dx, cy);
        const float night = Brightness(frame, cx - dx, cy);
        // The day side must be visibly lit first; otherwise the ratio below would compare two
        // nearly black patches.
        EXPECT_GT(day, 0.1f);
        EXPECT_LT(night, day * 0.5f);
    }
    SceneManager()->destroyLight(sun);
}

// In the scattering mode the sea fades, with the scene's fog, into the
// colours of the horizon's sectors that the scattering effect works out for
// the camera: fully fogged, a water pixel takes those colours; without fog it
// keeps the sea's own.
TEST_F(WaterContentTest, TheScatteringWaterFadesIntoTheHorizonsColours) {
    // Matches the unit sphere that stands for the ocean.
    m_Tuning.SetParameter("EarthRadius", 1.0f);
    m_Tuning.SetParameter("Atmosphere.Scattering.Objects.FogSectors", 6.0f);
    Ogre::Light* sun = SceneManager()->createLight("Sun");
    sun->setType(Ogre::Light::LT_DIRECTIONAL);
    sun->setDirection(0, 0, -1);  // from behind the camera
    SceneManager()->getRootSceneNode()->attachObject(sun);
    CLightingEffect lighting(&m_Tuning);
    CScatteringEffect scattering(nullptr, &m_Tuning);
    // The colours are worked out for a camera position, so it has to be set before
    // CalculateFogColors runs.
    scattering.SetCameraPosition(Camera()->getDerivedPosition());
    scattering.CalculateFogColors();
    const std::vector<Ogre::ColourValue>& colours = scattering.GetFogColors();
    ASSERT_EQ(colours.size(), 6u);
    // The range of the sectors' colours, per channel.
    Ogre::ColourValue low(1, 1, 1), high(0, 0, 0);
    for (const Ogre::ColourValue& c : colours)
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], c[i]);
            high[i] = std::max(high[i], c[i]);
        }
    // With a black horizon the range check below would accept a black pixel, so some colour is
    // required first.
    ASSERT_GT(high.r + high.g + high.b, 0.1f) << "the horizon has a colour";

    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "plain");
        CWater water(SceneManager(), &scattering, &lighting, &m_Tuning);
        water.m_bAnimated = animated;
        water.SetMaterialMode(3);
        water.UpdateShaderParameters(Camera(), 0.0f, 0.0f);
        // Linear fog that starts at 100 lies far behind the small sphere, so this frame shows the
        // sea's own colour.
        SceneManager()->setFog(Ogre::FOG_LINEAR, Ogre::ColourValue::Black, 0.0f, 100.0f, 200.0f);
        const Ogre::Image clear = RenderFrame();
        const size_t x = 3 * clear.getWidth() / 5, y = 2 * clear.getHeight() / 5;
        const Ogre::ColourValue sea = PixelAt(clear, x, y);
        // Fog that is complete at 0.001 covers the whole sphere. The scene's fog colour is black,
        // so a coloured result has to come from the water's own constants.
        SceneManager()->setFog(Ogre::FOG_LINEAR, Ogre::ColourValue::Black, 0.0f, 0.0f, 0.001f);
        const Ogre::ColourValue fogged = PixelAt(RenderFrame(), x, y);
        // The pixel may lie between sectors and show a blend, so it is checked against the range
        // of the colours, with 0.03 to spare, and not against one of them.
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(fogged[i], low[i] - 0.03f) << "channel " << i;
            EXPECT_LE(fogged[i], high[i] + 0.03f) << "channel " << i;
        }
        // Guards against a pass without fading: if the fog had no effect, the pixel would keep the
        // sea's colour and this sum would be close to 0.
        EXPECT_GT(std::fabs(sea.r - fogged.r) + std::fabs(sea.g - fogged.g) + std::fabs(sea.b - fogged.b), 0.1f)
            << "the sea's own colour differs from the horizon's";
    }
    SceneManager()->setFog(Ogre::FOG_NONE);
    SceneManager()->destroyLight(sun);
}

// In the day/night mode the sea fades into the one fog colour the fog update
// hands it.
TEST_F(WaterContentTest, TheDayNightWaterFadesIntoTheFogColour) {
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "plain");
        CWater water(SceneManager(), nullptr, nullptr, &m_Tuning);
        water.m_bAnimated = animated;
        water.SetMaterialMode(2);
        // Magenta differs from both the blue sea and the black scene fog, so finding it in the
        // picture shows that the water used the colour handed to it.
        water.SetFogColor(Ogre::ColourValue(1.0f, 0.0f, 1.0f, 1.0f));
        SceneManager()->setFog(Ogre::FOG_LINEAR, Ogre::ColourValue::Black, 0.0f, 0.0f, 0.001f);
        const Ogre::Image frame = RenderFrame();
        EXPECT_TRUE(ColourNear(PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2),
                               Ogre::ColourValue(1.0f, 0.0f, 1.0f)));
    }
    SceneManager()->setFog(Ogre::FOG_NONE);
}

}  // namespace

namespace {

// An ocean in sectors of 30 degrees (a sub-entity each, of 5-degree cells):
// each camera draws the sectors it can see, and its picture is the one of the
// whole ocean, from far off, from close by with the outline in view, and with
// a second camera beside the main one in the same frame; the sectors behind
// the globe or out of view are left out.
TEST_F(WaterTest, AnOceanInSectorsIsDrawnInTheSectorsEachCameraCanSee) {
    const float radius = 100.0f;
    Ogre::ManualObject* shape = SceneManager()->createManualObject();
    // Six bands of latitude by twelve of longitude make the 72 sectors asserted below.
    for (int north = 90; north > -90; north -= 30)
        for (int west = -180; west < 180; west += 30) {
            shape->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
            // Seven by seven vertices bound six by six cells of 5 degrees. A sector repeats the
            // vertices on the edges it shares with its neighbours, since each is a section with
            // indices of its own.
            for (int r = 0; r <= 6; ++r)
                for (int s = 0; s <= 6; ++s) {
                    const float latitude = Ogre::Math::DegreesToRadians(static_cast<float>(north - 5 * r));
                    const float longitude = Ogre::Math::DegreesToRadians(static_cast<float>(west + 5 * s));
                    shape->position(radius * std::cos(latitude) * std::cos(longitude),
                                    radius * std::cos(latitude) * std::sin(longitude), radius * std::sin(latitude));
                }
            for (int r = 0; r < 6; ++r)
                for (int s = 0; s < 6; ++s) {
                    // A row has seven vertices, so b lies one row south of a. For r = 1 and s = 2
                    // they are 9 and 16, giving the triangles (9, 16, 10) and (10, 16, 17).
                    const auto a = static_cast<Ogre::uint32>(r * 7 + s), b = a + 7;
                    shape->triangle(a, b, a + 1);
                    shape->triangle(a + 1, b, b + 1);
                }
            shape->end();
        }
    shape->convertToMesh("TestSectoredOcean", kGroup);
    SceneManager()->destroyManualObject(shape);
    Ogre::Entity* ocean = SceneManager()->createEntity("Ocean01", "TestSectoredOcean", kGroup);
    SceneManager()->getRootSceneNode()->createChildSceneNode()->attachObject(ocean);
    ASSERT_EQ(ocean->getNumSubEntities(), 72u);

    // The 5-degree cells keep farther than 0.99 of the radius from the centre.
    const float globe = 0.99f * radius;
    Camera()->setNearClipDistance(radius * 0.01f);
    Camera()->setFarClipDistance(radius * 10.0f);
    // Counts pixels that differ at all, with no tolerance. Both images must have the same size.
    const auto differing = [](const Ogre::Image& a, const Ogre::Image& b) {
        size_t count = 0;
        for (size_t y = 0; y < a.getHeight(); ++y)
            for (size_t x = 0; x < a.getWidth(); ++x) count += PixelAt(a, x, y) != PixelAt(b, x, y);
        return count;
    };
    // Reads the visibility flags as they stand at the moment of the call, so it tells about
    // culling only after a frame has been drawn.
    const auto shown = [ocean] {
        size_t count = 0;
        for (Ogre::SubEntity* sector : ocean->getSubEntities()) count += sector->isVisible();
        return count;
    };

    // {camera position, the point it looks at, view angle, sectors at most in view}
    const struct {
        Ogre::Vector3 position;
        Ogre::Vector3 target;
        float fov;
        // An upper bound and not an exact count: of the 72 sectors, at least 8 must be left out in
        // the first view, 42 in the second and 60 in the third.
        size_t most;
    } views[] = {
        {{0, -3 * radius, 0}, {0, 0, 0}, 45.0f, 64},
        {{0.5f * radius, -1.1f * radius, 0.4f * radius}, {radius, 0, 0.6f * radius}, 50.0f, 30},
        {{0, 0, 1.05f * radius}, {0, radius, 0.9f * radius}, 30.0f, 12},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.position);
        // The position is set before lookAt, which turns the node from where it stands at that
        // moment.
        Camera()->getParentSceneNode()->setPosition(view.position);
        Camera()->getParentSceneNode()->lookAt(view.target, Ogre::Node::TS_WORLD);
        Camera()->setFOVy(Ogre::Degree(view.fov));
        // Held by pointer so that the water can be destroyed halfway through the round, while the
        // ocean and the camera stay as they are.
        auto water = std::make_unique<CWater>(SceneManager(), nullptr, nullptr, nullptr);
        water->SetGlobeRadius(globe);
        const Ogre::Image culled = RenderFrame();
        EXPECT_LE(shown(), view.most);
        EXPECT_GT(shown(), 0u);
        // Destroying the water must make the hidden sectors visible again; the frame drawn next is
        // then the reference picture.
        water.reset();
        EXPECT_EQ(shown(), 72u) << "the whole ocean once the water is gone";
        const Ogre::Image whole = RenderFrame();
        // Not one pixel may change, which shows that the sectors left out added nothing to the
        // picture.
        EXPECT_EQ(differing(culled, whole), 0u);
    }

    // A second camera, on the far side, in the right half of the window.
    Camera()->getParentSceneNode()->setPosition(0, -3 * radius, 0);
    Camera()->getParentSceneNode()->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    Camera()->setFOVy(Ogre::Degree(45));
    Ogre::Camera* other = SceneManager()->createCamera("TestOtherCamera");
    other->setNearClipDistance(radius * 0.01f);
    other->setFarClipDistance(radius * 10.0f);
    // The second viewport has half the window's width, so the camera has to take its aspect ratio
    // from there.
    other->setAutoAspectRatio(true);
    Ogre::SceneNode* otherNode = SceneManager()->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 3 * radius, 0));
    otherNode->attachObject(other);
    otherNode->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    // Order 1 draws this viewport after the main one, over the right half of the window.
    Window()->addViewport(other, 1, 0.5f, 0.0f, 0.5f, 1.0f);
    auto water = std::make_unique<CWater>(SceneManager(), nullptr, nullptr, nullptr);
    water->SetGlobeRadius(globe);
    const Ogre::Image both = RenderFrame();
    // The reference frame is drawn with both viewports still in place, so the two pictures differ
    // only in whether sectors were culled.
    water.reset();
    EXPECT_EQ(differing(both, RenderFrame()), 0u);
    // The viewport refers to the camera, so it is removed before the camera is destroyed.
    Window()->removeViewport(1);
    SceneManager()->destroyCamera(other);
}

}  // namespace
