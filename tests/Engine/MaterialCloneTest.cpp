/*
 * Tests copying materials at three levels: cloning under a new or existing name, copying
 * properties between two materials, and copying shader constants between parameter sets. The
 * fixture writes the scripts, shaders and two small single-coloured pictures, then mounts them.
 * Tests alter one side, run a copy, and read back passes, texture units and constants; several
 * also draw a quad, proving that the copied state really reaches the screen. The recurring rule is
 * that the target takes what has a counterpart in the source and keeps everything else.
 */
#include "Engine/MaterialClone.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>

namespace {

using testing_support::ReadFile;
using testing_support::RenderTest;

const Ogre::ColourValue kRed(1, 0, 0), kGreen(0, 1, 0), kBlue(0, 0, 1), kYellow(1, 1, 0);

// The accessors return live Ogre objects rather than copies, so a change made through them alters
// the material itself and is seen by later checks.
class MaterialCloneTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name : {"clone.material", "colour.vert", "colour.frag", "palette4.frag", "palette2.frag",
                                 "textured.frag"})
            WriteResource(name, ReadFile(testing_support::Fixture(std::string("materials/") + name)));
        // Every texel of a picture has the same colour, so the sampled result does not depend on
        // coordinates, filtering or addressing.
        for (const auto& [name, colour] : {std::pair{"red.png", kRed}, std::pair{"green.png", kGreen}}) {
            Ogre::Image image;
            image.create(Ogre::PF_BYTE_RGBA, 2, 2);
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 2; ++x) image.setColourAt(colour, x, y, 0);
            image.save((ResourceDir() / name).string());
        }
        // Mounting comes last, after the scripts, shaders and pictures are all in the folder.
        MountResources();
    }

    static Ogre::MaterialPtr Material(const std::string& name) {
        // The lookup searches across groups and yields a null pointer for an unknown name, which
        // the clone tests assert against.
        return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    }
    static Ogre::Pass* PassOf(const std::string& material, size_t technique = 0, size_t pass = 0) {
        // Access through at() throws on a missing technique or pass instead of reading past the
        // end.
        return Material(material)->getTechniques().at(technique)->getPasses().at(pass);
    }
    static Ogre::GpuProgramParametersSharedPtr FragmentParams(const std::string& material) {
        return PassOf(material)->getFragmentProgramParameters();
    }
    static std::vector<float> Floats(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name) {
        const Ogre::GpuConstantDefinition& def = params->getConstantDefinition(name);
        const float* values = params->getFloatPointer(def.physicalIndex);
        // The number of floats is element size times array length, so an array of four colours
        // gives 16. The result is a copy and can serve as a snapshot before a later change.
        return std::vector<float>(values, values + def.elementSize * def.arraySize);
    }

    // The colour of the centre of a quad drawn with the material.
    Ogre::ColourValue DrawCentre(Ogre::Entity* /*quad*/) { return PixelAt(RenderFrame(), 32, 32); }
};

TEST_F(MaterialCloneTest, MissingMaterialsAreLoggedAndChangeNothing) {
    Ogre::MaterialPtr existing = Material("Test/OneTechnique");
    // The destination exists while the source does not: the call must fail before it touches the
    // destination, as the unchanged pointer below confirms.
    EXPECT_FALSE(CloneMaterial("Test/Nope", "Test/OneTechnique", kGroup));
    EXPECT_TRUE(Log().Contains("FAILED to find cloned material: Test/Nope"));
    EXPECT_EQ(Material("Test/OneTechnique"), existing);

    // Source missing, target missing and both missing are tried in turn. Different names keep an
    // earlier log line from satisfying a later check. With both missing, it is the source that
    // gets reported.
    CloneMaterialProperties("Test/Nope", "Test/Red");
    EXPECT_TRUE(Log().Contains("Failed to find material Test/Nope on clone properties"));
    CloneMaterialProperties("Test/Red", "Test/Nope2");
    EXPECT_TRUE(Log().Contains("Failed to find material Test/Nope2 on clone properties"));
    CloneMaterialProperties("Test/Nope3", "Test/Nope4");
    EXPECT_TRUE(Log().Contains("Failed to find material Test/Nope3 on clone properties"));
    EXPECT_EQ(PassOf("Test/Red")->getDiffuse(), kRed);
}

TEST_F(MaterialCloneTest, CloneDrawsLikeItsSourceAndGoesToGeneral) {
    // With no group argument the copy lands in General.
    ASSERT_TRUE(CloneMaterial("Test/Red", "Clone/Plain"));
    Ogre::MaterialPtr clone = Material("Clone/Plain");
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->getGroup(), "General");
    EXPECT_NE(clone, Material("Test/Red"));

    Ogre::Entity* quad = CreateEntity("Quad", SceneManager()->getRootSceneNode());
    quad->setMaterial(clone);
    EXPECT_TRUE(ColourNear(DrawCentre(quad), kRed));
    // This copy is not in a group the test named, so the test removes it by hand.
    Ogre::MaterialManager::getSingleton().remove(clone);
}

TEST_F(MaterialCloneTest, SecondCloneKeepsWhatTheFirstAcquiredAndEntitiesFollow) {
    ASSERT_TRUE(CloneMaterial("Test/Red", "Clone/B", kGroup));
    Ogre::MaterialPtr first = Material("Clone/B");
    Ogre::Entity* quad = CreateEntity("Quad", SceneManager()->getRootSceneNode());
    quad->setMaterial(first);
    EXPECT_TRUE(ColourNear(DrawCentre(quad), kRed));

    // The first copy takes colours, a texture and a shader constant of its own.
    Ogre::Pass* pass = first->getTechniques()[0]->getPasses()[0];
    pass->setDiffuse(kGreen);
    pass->getTextureUnitStates()[0]->setTextureName("green.png");
    pass->getFragmentProgramParameters()->setNamedConstant("colour", kGreen);

    // Cloning onto a name already taken builds a new material from the source, then moves over
    // what the old one had acquired.
    ASSERT_TRUE(CloneMaterial("Test/Red", "Clone/B", kGroup));
    Ogre::MaterialPtr second = Material("Clone/B");
    // Holding the old material in first keeps it alive, so the two pointers cannot match through
    // reuse of its address.
    ASSERT_NE(second, first);
    // The quad was never given the second material by the test; the clone call has to redirect
    // entities that used the first.
    EXPECT_EQ(quad->getSubEntity(0)->getMaterial(), second);

    Ogre::Pass* copied = PassOf("Clone/B");
    EXPECT_EQ(copied->getDiffuse(), kGreen);
    EXPECT_EQ(copied->getTextureUnitStates()[0]->getTextureName(), "green.png");
    // The fourth value is alpha, which a colour built from three components leaves at 1.
    EXPECT_EQ(Floats(copied->getFragmentProgramParameters(), "colour"), (std::vector<float>{0, 1, 0, 1}));
    EXPECT_TRUE(ColourNear(DrawCentre(quad), kGreen));

    // The template is untouched.
    EXPECT_EQ(PassOf("Test/Red")->getDiffuse(), kRed);
    EXPECT_EQ(Floats(FragmentParams("Test/Red"), "colour"), (std::vector<float>{1, 0, 0, 1}));
}

// A copy's sampling settings are its own: changing them leaves the template
// (here one whose script sets them) and every other copy as they were.
TEST_F(MaterialCloneTest, ACopysAddressingAndFilteringAreItsOwn) {
    // Both copies come from one source, so sampling state shared between them, or with the
    // template, would show up when one is changed.
    ASSERT_TRUE(CloneMaterial("Test/ThreePasses", "Clone/Clamped", kGroup));
    ASSERT_TRUE(CloneMaterial("Test/ThreePasses", "Clone/Wrapped", kGroup));
    Ogre::TextureUnitState* wrapped = PassOf("Clone/Wrapped")->getTextureUnitStates()[0];
    wrapped->setTextureAddressingMode(Ogre::TAM_WRAP);
    // Trilinear sets the minification, magnification and mip filters to linear in one call; the
    // check below reads the minification filter.
    wrapped->setTextureFiltering(Ogre::TFO_TRILINEAR);

    for (const char* material : {"Test/ThreePasses", "Clone/Clamped"}) {
        SCOPED_TRACE(material);
        const Ogre::TextureUnitState* unit = PassOf(material)->getTextureUnitStates()[0];
        EXPECT_EQ(unit->getTextureAddressingMode().u, Ogre::TAM_CLAMP);
        EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_POINT);
    }
    EXPECT_EQ(wrapped->getTextureAddressingMode().u, Ogre::TAM_WRAP);
    EXPECT_EQ(wrapped->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_LINEAR);
}

TEST_F(MaterialCloneTest, LastSourcePassWinsAndTextureUnitsMatchByName) {
    // The source has three passes and the target two. Pass settings are applied from each source
    // pass in turn, so the last one's values remain in both target passes.
    CloneMaterialProperties("Test/ThreePasses", "Test/TwoPasses");
    Ogre::MaterialPtr target = Material("Test/TwoPasses");
    for (Ogre::Pass* pass : target->getTechniques()[0]->getPasses()) {
        SCOPED_TRACE(pass->getIndex());
        EXPECT_EQ(pass->getDiffuse(), kBlue);
        EXPECT_EQ(pass->getAmbient(), Ogre::ColourValue(0.5f, 0.5f, 0.5f));
        EXPECT_FALSE(pass->getDepthWriteEnabled());
        EXPECT_TRUE(pass->getDepthCheckEnabled());
        EXPECT_FALSE(pass->getLightingEnabled());
        EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_NONE);
        EXPECT_EQ(pass->getAlphaRejectFunction(), Ogre::CMPF_GREATER);
        EXPECT_EQ(pass->getAlphaRejectValue(), 128);

        // Both units called "map" take the first source unit of that name.
        const Ogre::TextureUnitState* map = pass->getTextureUnitState("map");
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->getTextureName(), "first.png");
        EXPECT_EQ(map->getTextureCoordSet(), 1u);
        EXPECT_EQ(map->getTextureAddressingMode().u, Ogre::TAM_CLAMP);
        EXPECT_EQ(map->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_POINT);
        EXPECT_EQ(map->getTextureFiltering(Ogre::FT_MIP), Ogre::FO_NONE);
        EXPECT_FLOAT_EQ(map->getTextureMipmapBias(), -1.5f);
    }
    // An animated unit has to bring all its frames and its duration, not just the current picture.
    // Index 2 is the last of three frames.
    const Ogre::TextureUnitState* frames = PassOf("Test/TwoPasses", 0, 1)->getTextureUnitState("frames");
    ASSERT_EQ(frames->getNumFrames(), 3u);
    EXPECT_EQ(frames->getFrameTextureName(2), "frame_c.png");
    EXPECT_FLOAT_EQ(frames->getAnimationDuration(), 3.0f);
    // A target unit whose name the source lacks keeps its own picture.
    EXPECT_EQ(PassOf("Test/TwoPasses")->getTextureUnitState("unmatched")->getTextureName(), "untouched.png");
    // The other unit of the source's second pass went nowhere else.
    EXPECT_EQ(PassOf("Test/ThreePasses", 0, 1)->getTextureUnitState("map")->getTextureName(), "ignored.png");
}

TEST_F(MaterialCloneTest, OnlyTechniquesPresentInBothAreCopied) {
    // From two techniques to one: the target takes the first and does not grow a second.
    CopyMaterialProperties(Material("Test/TwoTechniques"), Material("Test/OneTechnique"));
    EXPECT_EQ(Material("Test/OneTechnique")->getTechniques().size(), 1u);
    EXPECT_EQ(PassOf("Test/OneTechnique")->getDiffuse(), Ogre::ColourValue(0.25f, 0.25f, 0.25f));

    // The reverse direction needs a value that differs from both originals. Technique 0 turns
    // yellow, while technique 1 has no counterpart and stays at 0.75.
    PassOf("Test/OneTechnique")->setDiffuse(kYellow);
    CopyMaterialProperties(Material("Test/OneTechnique"), Material("Test/TwoTechniques"));
    EXPECT_EQ(PassOf("Test/TwoTechniques", 0)->getDiffuse(), kYellow);
    EXPECT_EQ(PassOf("Test/TwoTechniques", 1)->getDiffuse(), Ogre::ColourValue(0.75f, 0.75f, 0.75f));
}

TEST_F(MaterialCloneTest, ShaderConstantsCopyNoMoreThanTheTargetHolds) {
    auto wide = FragmentParams("Test/Palette4");
    auto narrow = FragmentParams("Test/Palette2");
    // Four colours of four floats each: red, green, blue and yellow.
    const float palette[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1};
    wide->setNamedConstant("colours", palette, 4);
    // 300 elements of four floats make 1200. Each float equals its own index, so a block that is
    // dropped, repeated or shifted during the copy changes the comparison.
    std::vector<float> table(1200);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i);
    wide->setNamedConstant("big", table.data(), 300);
    // Taken before the copy: this constant would be the first to suffer if the longer array ran
    // over its end.
    const std::vector<float> after = Floats(narrow, "after");
    // What the whole buffer of the target must hold after the copy: the first
    // two colours and the long table, and nothing else changed.
    std::vector<float> expectedBuffer = narrow->getFloatConstantList();
    // The physical index is a constant's position in the float buffer, so it serves directly as an
    // offset into the snapshot.
    const size_t coloursAt = narrow->getConstantDefinition("colours").physicalIndex;
    const size_t bigAt = narrow->getConstantDefinition("big").physicalIndex;
    // The target holds two colours, hence 2 * 4 = 8 of the 16 palette floats.
    std::copy(palette, palette + 8, expectedBuffer.begin() + coloursAt);
    std::copy(table.begin(), table.end(), expectedBuffer.begin() + bigAt);

    // Four colours into two: the first two arrive, the constant after them stays.
    CopyMaterialProperties(Material("Test/Palette4"), Material("Test/Palette2"));
    EXPECT_EQ(Floats(narrow, "colours"), std::vector<float>(palette, palette + 8));
    EXPECT_EQ(Floats(narrow, "after"), after);
    // A constant larger than the staging buffer arrives whole.
    EXPECT_EQ(Floats(narrow, "big"), table);
    // Comparing the full buffer also catches stray writes to constants that the test does not
    // name.
    EXPECT_EQ(narrow->getFloatConstantList(), expectedBuffer);

    Ogre::Entity* quad = CreateEntity("Quad", SceneManager()->getRootSceneNode());
    quad->setMaterialName("Test/Palette2", kGroup);
    const Ogre::Image frame = RenderFrame();
    // Neighbouring pixels show entries 0 and 1 of the palette, so both copied colours are seen in
    // the drawing.
    EXPECT_TRUE(ColourNear(PixelAt(frame, 32, 32), kRed));
    EXPECT_TRUE(ColourNear(PixelAt(frame, 33, 32), kGreen));

    // Two colours into four: the last two keep their values.
    const float dark[8] = {0.5f, 0, 0, 1, 0, 0.5f, 0, 1};
    // Halved colours differ from the palette's, which tells the copied entries apart from those
    // left alone.
    narrow->setNamedConstant("colours", dark, 2);
    CopyGpuProgramParameters(narrow, wide);
    // Eight floats from the narrow array, then palette floats 8 to 15, the blue and yellow that
    // were already there.
    std::vector<float> expected(dark, dark + 8);
    expected.insert(expected.end(), palette + 8, palette + 16);
    EXPECT_EQ(Floats(wide, "colours"), expected);
    EXPECT_EQ(Floats(wide, "big"), table);
}

TEST_F(MaterialCloneTest, SamplerConstantsGoThroughTheIntegerBuffers) {
    ASSERT_TRUE(CloneMaterial("Test/Textured", "Clone/Textured", kGroup));
    auto source = FragmentParams("Test/Textured");
    auto clone = FragmentParams("Clone/Textured");
    // Setting a value other than the source's gives the copy something to correct; without it the
    // check for 0 would pass even if no integer were copied.
    clone->setNamedConstant("map", 5);
    CopyGpuProgramParameters(source, clone);
    EXPECT_EQ(*clone->getIntPointer(clone->getConstantDefinition("map").physicalIndex), 0);

    Ogre::Entity* quad = CreateEntity("Quad", SceneManager()->getRootSceneNode());
    quad->setMaterialName("Clone/Textured", kGroup);
    // With the sampler back on unit 0, the quad shows the red picture.
    EXPECT_TRUE(ColourNear(DrawCentre(quad), kRed));
}

TEST_F(MaterialCloneTest, CloneInAGroupWithoutThePicturesFolderDrawsTheSourcesPicture) {
    // A theme's group holds its own scenes, not the shared pictures: the
    // copy must still find the texture its source names.
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // Passing false keeps the group out of Ogre's global pool, so its resources are not found by
    // lookups that name no group.
    groups.createResourceGroup("Elsewhere", false);
    groups.initialiseResourceGroup("Elsewhere");
    ASSERT_TRUE(CloneMaterial("Test/Textured", "Clone/Elsewhere", "Elsewhere"));

    Ogre::Entity* quad = CreateEntity("Quad", SceneManager()->getRootSceneNode());
    quad->setMaterialName("Clone/Elsewhere", "Elsewhere");
    EXPECT_TRUE(ColourNear(DrawCentre(quad), kRed));

    // A variant made from a template in that group and given the copy's
    // properties draws the copy's picture, not the template's.
    ASSERT_TRUE(CloneMaterial("Test/Textured", "Clone/Template", kGroup));
    PassOf("Clone/Template")->getTextureUnitStates()[0]->setTextureName("green.png");
    ASSERT_TRUE(CloneMaterial("Clone/Template", "Clone/Variant", "Elsewhere"));
    // The variant would draw green up to here; copying the properties must replace both the
    // texture name and the means of finding it.
    CloneMaterialProperties("Clone/Elsewhere", "Clone/Variant");
    quad->setMaterialName("Clone/Variant", "Elsewhere");
    EXPECT_TRUE(ColourNear(DrawCentre(quad), kRed));
    // A failed lookup would leave this message in the log.
    EXPECT_FALSE(Log().Contains("Cannot locate resource red.png"));

    // The quad still uses a material of this group, so it goes before the group is destroyed.
    SceneManager()->destroyEntity(quad);
    groups.destroyResourceGroup("Elsewhere");
}

}  // namespace
