// Scene materials from the templates, the texture search, texture kinds and
// their shrinking to the device's limit, on the GL render system.
#include "Engine/DeviceInfo.h"
#include "Engine/MipChain.h"
#include "tests/support/SceneRenderSupport.h"

#include <OgreCodec.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <optional>
#include <regex>

namespace {

using namespace scene_fixtures;

// The lookup covers every resource group and neither creates nor loads anything. A name nobody
// registered gives a null pointer, so the tests use the result as an existence check as well.
Ogre::MaterialPtr MaterialNamed(const std::string& name) {
    return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
}

Ogre::TexturePtr TextureNamed(const std::string& name) {
    return Ogre::TextureManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
}

// Builds the materials of a scene the way the loader's driver does.
void BuildMaterials(CSceneLoader& loader, const ScenePack::Scene& scene) {
    // The table holds pointers into the scene's own images, so the scene must stay alive and
    // unchanged while its materials are built. If two images share a name, the later one replaces
    // the earlier.
    CSceneLoader::ImageTable images;
    for (const ScenePack::TextureImage& image : scene.images()) images[image.name()] = &image;
    for (const ScenePack::Material& material : scene.materials()) loader.CreateMaterial(material, images);
}

// Tests on this fixture write their files into the resource folder first, call Mount(), and only
// then look materials or textures up. Most drive the inherited m_Loader; those that need another
// group or fresh settings make a loader of their own.
class SceneMaterialTest : public SceneRenderTest {
protected:
    // A black and white checkerboard of 16 x 8: every smaller level is grey.
    void WriteChecker(const std::string& name) {
        // Neighbouring texels differ, so each 2 x 2 block holds two black and two white ones and
        // averages to 0.5. Level 1 is therefore already flat grey, and averaging grey again keeps
        // it there down to 1 x 1.
        Ogre::Image checker;
        checker.create(Ogre::PF_BYTE_RGBA, 16, 8);
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 16; ++x)
                checker.setColourAt((x + y) % 2 ? Ogre::ColourValue::White : Ogre::ColourValue::Black, x, y, 0);
        checker.save((ResourceDir() / name).string());
    }

    // The level as the GL texture holds it is grey all over.
    static void ExpectGreyLevel(const Ogre::TexturePtr& texture, std::uint32_t level) {
        SCOPED_TRACE(level);
        // Reads face 0 of the given level back from the hardware buffer, so the check sees what
        // was uploaded and not what the loader meant to upload. The image takes the buffer's own
        // size, so the copy does no scaling that could blur a wrong level into grey.
        const Ogre::HardwarePixelBufferSharedPtr buffer = texture->getBuffer(0, level);
        Ogre::Image read;
        read.create(Ogre::PF_BYTE_RGBA, buffer->getWidth(), buffer->getHeight());
        buffer->blitToMemory(read.getPixelBox());
        // Eight-bit grey is 127/255 or 128/255, both well within 0.02 of 0.5. A level left black
        // or white, or averaged in linear light (about 0.74 once encoded again), falls outside.
        for (std::uint32_t y = 0; y < read.getHeight(); ++y)
            for (std::uint32_t x = 0; x < read.getWidth(); ++x)
                EXPECT_NEAR(read.getColourAt(x, y, 0).g, 0.5f, 0.02f) << x << "," << y;
    }
};

// Checks the contract between the slot table and the material scripts: each name the table can
// build from these slot sets must exist as a template, have a technique this render system
// supports, and name its texture units as expected.
TEST_F(SceneMaterialTest, ContentTemplatesCompileAndCarryTheirUnits) {
    Mount();
    const std::vector<std::vector<std::string>> slotSets = {
        {"Diffuse"},
        {"DiffuseAlpha"},
        {"Alpha"},
        {"Diffuse", "Alpha"},
        {"Diffuse", "Light"},
        {"DiffuseAlpha", "Light"},
        {"Diffuse", "Bump"},
        {"DiffuseAlpha", "Bump"},
        {"Diffuse", "Environment"},
        {"Diffuse", "EnvAlpha", "Environment"},
        {"Diffuse", "Bump", "EnvAlpha", "Environment"},
    };
    const MaterialSlotTable table;
    // The empty prefix runs through all the slot sets. With "Currents-" only the DiffuseAlpha
    // template is checked, and the other names are skipped before any lookup.
    for (const std::string& prefix : {std::string(), std::string("Currents-")}) {
        for (const auto& slots : slotSets) {
            const std::string name = prefix + table.GetTemplateName(slots);
            if (!prefix.empty() && name != "Currents-DiffuseAlpha") continue;
            SCOPED_TRACE(name);
            Ogre::MaterialPtr material = MaterialNamed(name);
            ASSERT_TRUE(material);
            // Loading compiles the material, which is what sorts its techniques into supported and
            // unsupported. getBestTechnique() has an answer only after that.
            material->load();
            ASSERT_NE(material->getBestTechnique(), nullptr) << "no supported technique";
            Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
            for (const std::string& slot : slots) {
                // Unit names are not always slot names: DiffuseAlpha fills the unit "Diffuse" and
                // Light fills "Lightmap", while the others keep their name. A unit renamed in a
                // template would come back as null here.
                const std::string unit = slot == "DiffuseAlpha" ? "Diffuse" : slot == "Light" ? "Lightmap" : slot;
                EXPECT_NE(pass->getTextureUnitState(unit), nullptr) << unit;
            }
        }
    }
}

// Follows one scene material through CreateMaterial and compares the pass with the values put in.
// Every colour component is different, so a swapped channel or a colour written to the wrong
// property shows up.
TEST_F(SceneMaterialTest, MaterialTakesColoursCullingAndUnitSettings) {
    // The files on disk have other extensions than the maps ask for: Stone.png answers for
    // Stone.dds and Glow.tga for Glow.png. The units must end up with the names of the files
    // really found.
    WriteImage("Stone.png", 4, 4, Ogre::ColourValue::Red);
    WriteImage("Glow.tga", 4, 4, Ogre::ColourValue::Green);
    Mount();

    ScenePack::Scene scene;
    ScenePack::Material* material = AddMaterial(scene, "Wall", Ogre::ColourValue(0.1f, 0.2f, 0.3f, 0.4f), true);
    SetColor(material->mutable_ambient(), Ogre::ColourValue(0.5f, 0.6f, 0.7f));
    SetColor(material->mutable_specular(), Ogre::ColourValue(0.8f, 0.9f, 1.0f, 0.5f));
    SetColor(material->mutable_self_illumination(), Ogre::ColourValue(0.25f, 0.125f, 0.0625f));
    ScenePack::TextureMap* diffuse = AddMap(material, "Diffuse", {"Stone.dds"}, 1);
    diffuse->set_flags(0x24);
    AddMap(material, "Light", {"Glow.png"});
    AddMap(material, "Specular", {"Ignored.png"});  // not a slot: no unit, no template part
    BuildMaterials(m_Loader, scene);

    Ogre::MaterialPtr wall = MaterialNamed("Wall");
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->getGroup(), kGroup);
    // The one material of the scene is also recorded by the loader. The Specular map neither stops
    // its creation nor adds a second entry.
    ASSERT_EQ(m_Loader.m_CreatedMaterials.size(), 1u);
    Ogre::Pass* pass = wall->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getDiffuse(), Ogre::ColourValue(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(pass->getAmbient(), Ogre::ColourValue(0.5f, 0.6f, 0.7f));
    EXPECT_EQ(pass->getSpecular(), Ogre::ColourValue(0.8f, 0.9f, 1.0f, 0.5f));
    EXPECT_EQ(pass->getSelfIllumination(), Ogre::ColourValue(0.25f, 0.125f, 0.0625f));
    EXPECT_TRUE(pass->getLightingEnabled());
    // The last argument of AddMaterial above marks the material two-sided, which turns culling
    // off.
    EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_NONE);

    Ogre::TextureUnitState* unit = pass->getTextureUnitState("Diffuse");
    EXPECT_EQ(unit->getTextureName(), "Stone.png");  // found under another extension
    EXPECT_EQ(unit->getTextureCoordSet(), 1u);
    EXPECT_EQ(unit->getTextureAddressingMode().u, Ogre::TAM_MIRROR);
    EXPECT_EQ(unit->getTextureAddressingMode().v, Ogre::TAM_CLAMP);
    EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIP), Ogre::FO_LINEAR);
    EXPECT_EQ(pass->getTextureUnitState("Lightmap")->getTextureName(), "Glow.tga");
    // No Ignored.png was written, so searching for it would have logged a miss. A silent log shows
    // that maps outside the slots are not even looked for.
    EXPECT_FALSE(Log().Contains("not found"));
}

// Only the low byte of the reject value counts, and a low byte of 0 means no rejection at all. So
// 256 (0x100) gives 0 and passes everything, while 0x1FF gives 255 and rejects with CMPF_GREATER.
TEST_F(SceneMaterialTest, AlphaRejectionAndCulling) {
    Mount();
    struct Case {
        const char* name;
        std::optional<int> reject;
        bool twoSided;
        Ogre::CompareFunction function;
        unsigned value;
        Ogre::CullingMode culling;
    };
    const std::vector<Case> cases = {
        {"Absent", std::nullopt, false, Ogre::CMPF_ALWAYS_PASS, 0, Ogre::CULL_ANTICLOCKWISE},
        {"Half", 128, false, Ogre::CMPF_GREATER, 128, Ogre::CULL_ANTICLOCKWISE},
        {"Zero", 0, true, Ogre::CMPF_ALWAYS_PASS, 0, Ogre::CULL_NONE},
        {"Wrapped", 256, true, Ogre::CMPF_ALWAYS_PASS, 0, Ogre::CULL_NONE},
        {"LowByte", 0x1FF, false, Ogre::CMPF_GREATER, 255, Ogre::CULL_ANTICLOCKWISE},
    };
    ScenePack::Scene scene;
    for (const Case& c : cases) {
        ScenePack::Material* material = AddMaterial(scene, c.name, Ogre::ColourValue::White, c.twoSided);
        // The field stays unset for "Absent", so that a missing value and an explicit 0 are tested
        // apart, although both must end in CMPF_ALWAYS_PASS.
        if (c.reject) material->set_alpha_reject(*c.reject);
    }
    BuildMaterials(m_Loader, scene);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ogre::Pass* pass = MaterialNamed(c.name)->getTechnique(0)->getPass(0);
        EXPECT_EQ(pass->getAlphaRejectFunction(), c.function);
        EXPECT_EQ(pass->getAlphaRejectValue(), c.value);
        EXPECT_EQ(pass->getCullingMode(), c.culling);
    }
}

// Covers how a template is chosen from slots and prefix, and what happens when the template is
// missing or the material's name is already taken.
TEST_F(SceneMaterialTest, TemplateLookupAndExistingMaterials) {
    Mount();
    ScenePack::Scene scene;
    // The map lists no files, yet its slot still counts towards the template name. That gives
    // "Lightmap", the lookup fails, and no material named "Lit" is left behind.
    AddMap(AddMaterial(scene, "Lit"), "Light", {});       // Lightmap alone: no such template
    AddMaterial(scene, "Diffuse-Lightmap");               // a name that exists already: untouched
    AddMap(AddMaterial(scene, "Stream"), "DiffuseAlpha", {});
    BuildMaterials(m_Loader, scene);
    EXPECT_TRUE(Log().Contains("FAILED to find material Lightmap"));
    EXPECT_FALSE(MaterialNamed("Lit"));
    EXPECT_EQ(MaterialNamed("Diffuse-Lightmap")->getTechnique(0)->getPass(0)->getAmbient(),
              Ogre::ColourValue::White);
    EXPECT_EQ(MaterialNamed("Diffuse-Lightmap")->getGroup(), kGroup);
    // The transparency comes from the template: nothing in the scene material itself asks for
    // blending, only its DiffuseAlpha slot does by selecting that template.
    EXPECT_TRUE(MaterialNamed("Stream")->getTechnique(0)->getPass(0)->isTransparent());

    // The prefix goes in front of the name built from the slots. "Flow" becomes
    // Currents-DiffuseAlpha, which exists. "Plain" has no maps and falls back to Diffuse, so
    // Currents-Diffuse is looked for and reported missing.
    m_Loader.m_TemplatePrefix = "Currents-";
    ScenePack::Scene currents;
    AddMap(AddMaterial(currents, "Flow"), "DiffuseAlpha", {});
    AddMaterial(currents, "Plain");
    BuildMaterials(m_Loader, currents);
    EXPECT_TRUE(MaterialNamed("Flow"));
    EXPECT_TRUE(Log().Contains("FAILED to find material Currents-Diffuse"));
}

// A single name goes through the file search first and then the scene's embedded images, and
// leaves the unit blank if both fail. A list of several names is treated as animation frames.
TEST_F(SceneMaterialTest, MissingTexturesUseEmbeddedImagesOrNothing) {
    Mount();
    ScenePack::Scene scene;
    ScenePack::TextureImage* image = scene.add_images();
    image->set_name("Inside.png");
    image->set_data(Encoded(SolidImage(4, 4, Ogre::ColourValue::Blue), "png"));
    ScenePack::Material* material = AddMaterial(scene, "Embedded");
    AddMap(material, "Diffuse", {"Inside.png"});
    AddMap(AddMaterial(scene, "Nothing"), "Diffuse", {"Nowhere.png"});
    AddMap(AddMaterial(scene, "Frames"), "Diffuse", {"Nowhere.png", "Inside.png", "Other.png"});
    BuildMaterials(m_Loader, scene);

    // The miss is logged for Inside.png too, although the scene carries it, because the embedded
    // images are consulted only after the file search has failed.
    EXPECT_TRUE(Log().Contains("Texture Inside.png not found."));
    EXPECT_TRUE(Log().Contains("Texture Nowhere.png not found."));
    Ogre::TexturePtr inside = TextureNamed("Inside.png");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->getWidth(), 4u);
    auto unitOf = [](const char* name) {
        return MaterialNamed(name)->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse");
    };
    EXPECT_EQ(unitOf("Embedded")->getTextureName(), "Inside.png");
    EXPECT_EQ(unitOf("Nothing")->getTextureName(), "");
    Ogre::TextureUnitState* frames = unitOf("Frames");
    // All three frames keep their names as written, even the two that exist nowhere. A missing
    // frame must not shorten the animation or shift the frames after it.
    ASSERT_EQ(frames->getNumFrames(), 3u);
    EXPECT_EQ(frames->getFrameTextureName(0), "Nowhere.png");
    EXPECT_EQ(frames->getFrameTextureName(1), "Inside.png");
    EXPECT_EQ(frames->getFrameTextureName(2), "Other.png");
}

TEST_F(SceneMaterialTest, SceneInAGroupOfItsOwnShowsAPictureAnotherGroupMade) {
    // A theme's scene group holds its own scenes, not the shared pictures.
    SolidImage(2, 2, Ogre::ColourValue::Green).save((ResourceDir() / "Shared.png").string());
    Mount();
    // This first search, by the fixture's loader, is what creates the texture in the shared group.
    // The second loader depends on it having been done already.
    std::string resolved;
    ASSERT_TRUE(m_Loader.FindTexture("Shared.png", resolved));
    Ogre::TexturePtr shared = TextureNamed("Shared.png");
    ASSERT_TRUE(shared);

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // With false the group stays out of the global pool. It is also given no resource location, so
    // nothing can be loaded through it and Shared.png can only come from the texture that exists
    // already.
    groups.createResourceGroup("Theme", false);
    groups.initialiseResourceGroup("Theme");
    CSceneLoader loader;
    loader.SetResourceGroup("Theme");
    ScenePack::Scene scene;
    AddMap(AddMaterial(scene, "ThemeGround"), "Diffuse", {"Shared.png"});
    BuildMaterials(loader, scene);

    Ogre::MaterialPtr material = MaterialNamed("ThemeGround");
    ASSERT_TRUE(material);
    material->load();
    // Comparing the pointers proves that the unit shows the very same texture, not a second copy
    // under the same name or a placeholder for a failed load.
    EXPECT_EQ(material->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse")->_getTexturePtr(), shared);
    EXPECT_FALSE(Log().Contains("Cannot locate resource Shared.png"));
    Ogre::MaterialManager::getSingleton().remove(material);
    groups.destroyResourceGroup("Theme");
}

// Pins the order in which names are tried. With letter P and suffix _s, Earth_G1 is searched as
// Earth_P1_s, Earth_P1, Earth_G1_s and then Earth_G1. Each base goes through the extensions before
// the next base gets its turn, so Earth_P1.tga wins over Earth_G1.png.
TEST_F(SceneMaterialTest, TextureSearchOrder) {
    struct Case {
        const char* what;
        std::string mapLetter, suffix, name;
        std::vector<std::string> files;  // present in the resource folder
        bool found;
        std::string resolved;
    };
    // The letter after the underscore is replaced only if exactly one character follows it:
    // Stars_Lx becomes Stars_Nx, but Globe_Grid stays as it is. A name without an extension is not
    // searched at all, and a failed search gives back the name as written.
    const std::vector<Case> cases = {
        {"variant and suffix first", "P", "_s", "Earth_G1.dds", {"Earth_G1.png", "Earth_P1.tga", "Earth_P1_s.png"},
         true, "Earth_P1_s.png"},
        {"variant without suffix", "P", "_s", "Earth_G1.dds", {"Earth_G1.png", "Earth_P1.tga"}, true, "Earth_P1.tga"},
        {"written base last", "P", "_s", "Earth_G1.dds", {"Earth_G1.png", "Earth_G1_s.tga"}, true, "Earth_G1_s.tga"},
        {"dds before png", "", "", "Earth_G1.xyz", {"Earth_G1.png", "Earth_G1.dds"}, true, "Earth_G1.dds"},
        {"no map letter", "", "_s", "Earth_G1.dds", {"Earth_P1.png", "Earth_G1.png"}, true, "Earth_G1.png"},
        {"one more letter", "N", "", "Stars_Lx.png", {"Stars_Lx.png", "Stars_Nx.png"}, true, "Stars_Nx.png"},
        {"not a variant", "N", "", "Globe_Grid.png", {"Globe_Nrid.png", "Globe_Grid.png"}, true, "Globe_Grid.png"},
        {"no extension", "", "", "Earth", {"Earth.png"}, false, "Earth"},
        {"nothing there", "P", "", "Moon.png", {}, false, "Moon.png"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(ResourceDir() / c.what);
        for (const std::string& file : c.files) {
            Ogre::Image image = SolidImage(2, 2, Ogre::ColourValue::White);
            image.save((ResourceDir() / c.what / file).string());
        }
    }
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case in a group of its own, so that its files are all there is.
        const std::string group = std::string("Search ") + c.what;
        groups.createResourceGroup(group, false);
        groups.addResourceLocation((ResourceDir() / c.what).string(), "FileSystem", group);
        groups.initialiseResourceGroup(group);
        CSceneLoader loader;
        loader.SetResourceGroup(group);
        loader.SetMapVariant(c.mapLetter);
        loader.SetTextureSuffix(c.suffix);
        std::string name = c.name;
        // Input and output are the same string here, so FindTexture must not write its result
        // while it still needs the name it was given.
        EXPECT_EQ(loader.FindTexture(name, name), c.found);  // one string for both
        EXPECT_EQ(name, c.resolved);
        // Success means more than a file being there: the search has already created the texture
        // under the resolved name.
        if (c.found) {
            EXPECT_TRUE(TextureNamed(c.resolved));
        }
        // Destroying the group drops its textures as well. Otherwise Earth_G1.dds from the "dds
        // before png" case would still be known by name when "no map letter" asks for it, and that
        // case expects the PNG.
        groups.destroyResourceGroup(group);
    }
}

// Loads each kind of picture twice, with a limit above its size and with a limit of 8. Sizes are
// halved until both sides fit: 32 x 16 goes to 16 x 8 and then 8 x 4, keeping its proportions.
TEST_F(SceneMaterialTest, TextureKindsLoadAndShrinkToTheDeviceLimit) {
    const std::vector<Ogre::ColourValue> levels = {Ogre::ColourValue::Red, Ogre::ColourValue::Green,
                                                   Ogre::ColourValue::Blue};
    // Six levels are the full chain of a 32 x 32 picture: 32, 16, 8, 4, 2 and 1.
    WriteResource("Block.dds", Dxt1Dds(32, 32, 6, levels));
    WriteImage("Photo.png", 32, 16, Ogre::ColourValue::Red);
    WriteImage("Old.tga", 32, 32, Ogre::ColourValue::Green);
    Mount();

    ScenePack::Scene scene;
    ScenePack::TextureImage* png = scene.add_images();
    png->set_name("Packed.png");
    png->set_data(Encoded(SolidImage(32, 32, Ogre::ColourValue::Blue), "png"));
    ScenePack::TextureImage* dds = scene.add_images();
    dds->set_name("Packed.dds");
    dds->set_data(Dxt1Dds(32, 32, 6, levels));

    struct Case {
        std::string name;
        bool embedded;
        std::uint32_t width, height;       // as loaded with room to spare
        std::uint32_t smallW, smallH;      // with a device limit of 8
    };
    const std::vector<Case> cases = {
        {"Block.dds", false, 32, 32, 8, 8},  {"Photo.png", false, 32, 16, 8, 4}, {"Old.tga", false, 32, 32, 8, 8},
        {"Packed.png", true, 32, 32, 8, 8},  {"Packed.dds", true, 32, 32, 8, 8},
    };
    for (int limit : {16384, 8}) {
        SCOPED_TRACE(limit);
        // Textures from the earlier limit have to go first. A name that is still registered would
        // be answered with the old 32-texel texture, and the smaller limit would never be applied.
        for (const Case& c : cases)
            if (TextureNamed(c.name)) Ogre::TextureManager::getSingleton().remove(c.name, kGroup);
        m_Loader.m_MaxTextureSize = limit;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Ogre::TexturePtr texture;
            // Embedded pictures go straight to CreateEmbeddedTexture with their size passed along.
            // The others take the file search, which must find them under exactly the name asked
            // for.
            if (c.embedded) {
                const auto& image = c.name == "Packed.png" ? *png : *dds;
                texture = m_Loader.CreateEmbeddedTexture(image, 32, 32);
            } else {
                std::string resolved;
                ASSERT_TRUE(m_Loader.FindTexture(c.name, resolved));
                EXPECT_EQ(resolved, c.name);
                texture = TextureNamed(c.name);
            }
            ASSERT_TRUE(texture);
            EXPECT_EQ(texture->getGroup(), kGroup);
            EXPECT_EQ(texture->getWidth(), limit == 8 ? c.smallW : c.width);
            EXPECT_EQ(texture->getHeight(), limit == 8 ? c.smallH : c.height);
        }
    }
    // "While loading" opens the line logged when a picture fails to decode, so none of the kinds
    // may have needed a second try.
    EXPECT_FALSE(Log().Contains("While loading"));
}

TEST_F(SceneMaterialTest, PicturesBringTheirLevelsMadeOnTheProcessor) {
    WriteChecker("Checker.png");
    WriteResource("Block.dds", Dxt1Dds(32, 32, 6, {Ogre::ColourValue::Red}));
    Mount();

    std::string resolved;
    ASSERT_TRUE(m_Loader.FindTexture("Checker.png", resolved));
    ASSERT_TRUE(m_Loader.FindTexture("Block.dds", resolved));
    const Ogre::TexturePtr texture = TextureNamed("Checker.png");
    // The count leaves out the base level: 16 x 8 is followed by 8 x 4, 4 x 2, 2 x 1 and 1 x 1,
    // which makes 4. In the same way the six levels of Block.dds count as 5.
    ASSERT_TRUE(texture);
    // The whole chain, given with the picture: the driver generates none.
    EXPECT_EQ(texture->getNumMipmaps(), 4u);
    EXPECT_FALSE(texture->getUsage() & Ogre::TU_AUTOMIPMAP);
    for (std::uint32_t level : {1u, 4u}) ExpectGreyLevel(texture, level);
    // A compressed file keeps the levels it was written with.
    EXPECT_EQ(TextureNamed("Block.dds")->getNumMipmaps(), 5u);
}

// Textures named in a material script are loaded by Ogre itself and not by the scene loader. While
// a ProcessorMipmaps object lives, they too must get ready-made levels, as many as the script asks
// for.
TEST_F(SceneMaterialTest, ScriptTexturesGetTheLevelsTheyAskForFromTheProcessor) {
    WriteChecker("Scripted.png");
    // The 2 after "2d" asks for two levels below the base, fewer than the four a 16 x 8 picture
    // could have. The test can thus tell the requested count from a full chain.
    WriteResource("Levels.material",
                  "material LevelsTest { technique { pass { texture_unit { texture Scripted.png 2d 2 } } } }\n");
    Ogre::Codec* const plain = Ogre::Codec::getCodec("png");
    {
        // The object swaps the PNG codec for its lifetime, so the mount and every load under test
        // must happen inside this block. When it ends, the codec seen before must be back and no
        // loading listener may remain.
        ProcessorMipmaps mipmaps;
        EXPECT_NE(Ogre::Codec::getCodec("png"), plain);
        Mount();
        const Ogre::MaterialPtr material = MaterialNamed("LevelsTest");
        ASSERT_TRUE(material);
        material->load();
        const Ogre::TexturePtr texture = TextureNamed("Scripted.png");
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getNumMipmaps(), 2u);
        EXPECT_FALSE(texture->getUsage() & Ogre::TU_AUTOMIPMAP);
        ExpectGreyLevel(texture, 2);

        // A picture decoded for its pixels stays one level.
        Ogre::Image pixels;
        pixels.load("Scripted.png", kGroup);
        EXPECT_EQ(pixels.getNumMipmaps(), 0u);
    }
    EXPECT_EQ(Ogre::Codec::getCodec("png"), plain);
    EXPECT_EQ(Ogre::ResourceGroupManager::getSingleton().getLoadingListener(), nullptr);
}

// Tries the shrink rules one by one. The threshold is compared with the width passed in from the
// file's header, not with the decoded size, so pictures whose header width is unknown count as 0.
TEST_F(SceneMaterialTest, ShrinkFlagAndLevelOverrides) {
    WriteResource("Big.dds", Dxt1Dds(64, 64, 7, {Ogre::ColourValue::Red}));
    WriteImage("Plain.png", 16, 16, Ogre::ColourValue::Red);
    WriteImage("Chosen.png", 16, 16, Ogre::ColourValue::Red);
    Mount();
    m_Loader.m_ShrinkLargeTextures = true;
    m_Loader.m_ShrinkThreshold = 64;
    // The override is a number of halvings for names matching the pattern: 16 goes to 8 and then
    // 4. It takes effect here because the threshold rule has left Chosen.png alone.
    m_Loader.m_LevelOverrides.push_back({std::regex("Chosen\\..*"), 2});
    std::string resolved;
    for (const char* name : {"Big.dds", "Plain.png", "Chosen.png"}) ASSERT_TRUE(m_Loader.FindTexture(name, resolved));
    EXPECT_EQ(TextureNamed("Big.dds")->getWidth(), 32u);   // header width reaches the threshold
    EXPECT_EQ(TextureNamed("Plain.png")->getWidth(), 16u); // no header width: below any threshold but 0
    EXPECT_EQ(TextureNamed("Chosen.png")->getWidth(), 4u); // no rule applied: the override's two levels

    // With a threshold of 0 even an unknown width of 0 reaches it. The picture is halved once,
    // from 16 to 8.
    m_Loader.m_ShrinkThreshold = 0;
    ScenePack::TextureImage image;
    image.set_name("Half.png");
    image.set_data(Encoded(SolidImage(16, 16, Ogre::ColourValue::Red), "png"));
    EXPECT_EQ(m_Loader.CreateEmbeddedTexture(image, 0, 0)->getWidth(), 8u);
}

TEST_F(SceneMaterialTest, UndecodableCandidatesAreLoggedAndSkipped) {
    // A PVR file (no decoder here) and a DDS whose header promises more data
    // than the file holds, each shadowed by a PNG of the same base name.
    WriteResource("Ice.pvr", Pvr3(16, 16, 4, 2, 0, 512));
    WriteImage("Ice.png", 4, 4, Ogre::ColourValue::White);
    std::string corrupt = Dxt1Dds(16, 16, 1, {Ogre::ColourValue::Red});
    // DDS stores its sizes in little-endian order, height at byte 12 and width at byte 16. Setting
    // the second byte to 0x10 adds 4096 to the 16 already there, hence the 4112 in the log line
    // below. A side of 4112 halves down to 1 in 13 levels, so the level count is consistent with
    // the false size.
    corrupt[17] = 0x10;  // width 4096 over 16 x 16 of data
    corrupt[13] = 0x10;
    corrupt[28] = 13;
    WriteResource("Rock.dds", corrupt);
    WriteImage("Rock.png", 4, 4, Ogre::ColourValue::White);
    WriteResource("Lone.dds", corrupt);
    Mount();
    m_Loader.m_MaxTextureSize = 2048;  // the header's size must be cut down

    std::string resolved;
    // The extension asked for does not decide what is tried. Ice.dds does not exist, Ice.pvr is
    // found but fails to decode and is logged, and the search carries on to Ice.png.
    EXPECT_TRUE(m_Loader.FindTexture("Ice.dds", resolved));
    EXPECT_EQ(resolved, "Ice.png");
    EXPECT_TRUE(Log().Contains("While loading Ice.pvr:"));

    // The DDS claims more than it holds: refused before anything decodes it.
    EXPECT_TRUE(m_Loader.FindTexture("Rock.png", resolved));
    EXPECT_EQ(resolved, "Rock.png");
    EXPECT_EQ(Log().Count("Texture Rock.dds refused: its 4112 x 4112 pixels in 13 levels need"), 1);
    EXPECT_FALSE(Log().Contains("While loading Rock.dds:"));

    // With no other file of that base name the search fails, returns the name unchanged and leaves
    // no half-made texture registered.
    EXPECT_FALSE(m_Loader.FindTexture("Lone.dds", resolved));
    EXPECT_EQ(resolved, "Lone.dds");
    EXPECT_FALSE(TextureNamed("Lone.dds"));
}

// A picture whose header claims more than its data holds, or more than the
// device takes, is refused before it is decoded: one log line for the
// process, and the search goes on to the next file as if it were not there.
TEST_F(SceneMaterialTest, PicturesClaimingMoreThanTheyHoldAreRefusedOnce) {
    // Overwrites four bytes, lowest first, as DDS headers store numbers. The string is taken by
    // value, so the calls can be nested and the source picture stays intact for the next case.
    const auto patch32 = [](std::string bytes, size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    // The same with the highest byte first, the order PNG uses for the width at byte 16 and the
    // height at byte 20.
    const auto patch32BigEndian = [](std::string bytes, size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * (3 - i)));
        return bytes;
    };
    const std::string dxt1 = Dxt1Dds(16, 16, 1, {Ogre::ColourValue::Red});
    // The same bytes read as uncompressed RGBA of 32 bits a pixel.
    std::string rgba = patch32(patch32(dxt1, 80, 0x41), 84, 0);
    // Byte 88 holds the bits per pixel, and the four masks from byte 92 on put red in the lowest
    // byte and alpha in the highest.
    rgba = patch32(patch32(rgba, 88, 32), 92, 0xFF);
    rgba = patch32(patch32(patch32(rgba, 96, 0xFF00), 100, 0xFF0000), 104, 0xFF000000u);
    const std::string png = Encoded(SolidImage(16, 16, Ogre::ColourValue::Red), "png");
    // Each case breaks one rule, and its text must appear in the log. SmallRgba claims 64 x 64 x 4
    // = 16384 bytes, but a 16 x 16 DXT1 picture holds 16 blocks of 8, or 128. Dxt5 keeps its size
    // but doubles the bytes per block, so 2048 bytes stand where 4096 are needed. Levels claims 40
    // levels where 16 x 16 allows 5. Device.dds is truthful, but too large for its limit of 32 and
    // has no smaller level to offer.
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
        std::int32_t deviceLimit = 16384;
    } cases[] = {
        {"HugeDxt1.dds", patch32(patch32(dxt1, 12, 65536), 16, 65536), "65536 x 65536 pixels, more than 16384"},
        {"LargeDxt1.dds", patch32(patch32(dxt1, 12, 16384), 16, 16384), "16384 x 16384 pixels in 1 levels need"},
        {"LargeRgba.dds", patch32(patch32(rgba, 12, 12000), 16, 12000), "12000 x 12000 pixels in 1 levels need"},
        {"SmallRgba.dds", patch32(patch32(rgba, 12, 64), 16, 64), "64 x 64 pixels in 1 levels need"},
        {"Dxt5.dds", patch32(Dxt1Dds(64, 64, 1, {Ogre::ColourValue::Red}), 84, 0x35545844), "64 x 64 pixels"},
        {"Levels.dds", patch32(dxt1, 28, 40), "40 mip levels"},
        {"Wide.png", patch32BigEndian(patch32BigEndian(png, 16, 16000), 20, 16000), "cannot be packed"},
        {"Glacier.pvr", Pvr3(8192, 8192, 1, 2, 0, 512), "8192 x 8192 pixels need"},
        {"Device.dds", Dxt1Dds(64, 64, 1, {Ogre::ColourValue::Red}), "the device takes 32 a side", 32},
    };
    // What the search takes in its place, where it looks after the refused
    // file (".png" is the last it tries).
    const auto fallback = [](const char* name) {
        // An empty result means that no replacement exists. The search for such a name must then
        // fail and hand the name back.
        const std::filesystem::path path(name);
        return path.extension() == ".png" ? std::string() : path.stem().string() + ".tga";
    };
    for (const auto& c : cases) {
        WriteResource(c.name, c.bytes);
        if (!fallback(c.name).empty()) WriteImage(fallback(c.name), 4, 4, Ogre::ColourValue::Green);
    }
    Mount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second round uses a new loader, so the single log line counted below shows that
        // refusals are remembered outside the loader. The outcome of the search must be the same
        // in both rounds.
        for (int round = 0; round < 2; ++round) {
            CSceneLoader loader;  // each owner makes its own, as the map does
            loader.SetResourceGroup(kGroup);
            loader.m_MaxTextureSize = c.deviceLimit;
            std::string resolved;
            bool found = false;
            ASSERT_NO_THROW(found = loader.FindTexture(c.name, resolved));
            EXPECT_EQ(found, !fallback(c.name).empty());
            EXPECT_EQ(resolved, found ? fallback(c.name) : std::string(c.name));
        }
        EXPECT_EQ(Log().Count(std::string("Texture ") + c.name + " refused: "), 1);
        EXPECT_TRUE(Log().Contains(c.why));
        EXPECT_FALSE(TextureNamed(c.name));
    }
    EXPECT_FALSE(Log().Contains("While loading"));

    // A scene's embedded picture that claims too much leaves its unit blank.
    ScenePack::Scene scene;
    ScenePack::TextureImage* image = scene.add_images();
    image->set_name("Claimed.dds");
    // These are the bytes of LargeDxt1.dds under a name not refused so far, so this picture gets a
    // log line of its own.
    image->set_data(cases[1].bytes);
    AddMap(AddMaterial(scene, "WithClaimed"), "Diffuse", {"Claimed.dds"});
    ASSERT_NO_THROW(BuildMaterials(m_Loader, scene));
    EXPECT_EQ(Log().Count("Texture Claimed.dds refused: "), 1);
    const Ogre::Pass* pass = MaterialNamed("WithClaimed")->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getTextureUnitState("Diffuse")->getTextureName(), "");
}

// A newly made loader must start with the limit that follows from the device's feature level,
// without anyone setting it. The tests above that need another limit overwrite the member
// afterwards.
TEST_F(SceneMaterialTest, DeviceRecordComesFromTheRenderSystem) {
    const DeviceInfo::Record device = DeviceInfo::Get();
    EXPECT_NE(device.featureLevel, 0u);
    EXPECT_FALSE(device.deviceName.empty());
    EXPECT_EQ(CSceneLoader().m_MaxTextureSize, MaxTextureSizeForFeatureLevel(device.featureLevel));
}

}  // namespace
