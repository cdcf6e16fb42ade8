// Material sets and map textures on the GL render system: textures found by
// name, shader constants of small GLSL templates, and rendered pixels.
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/earth/EarthMap.h"
#include "Project/materials/EarthMaterialManager.h"
#include "tests/Project/materials/MaterialManagerFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <memory>

namespace {

using testing_support::RenderTest;

// Two fixtures put objects with simple unlit materials on screen, let the code under test swap
// materials or textures, and then compare names, constants or the centre pixel. The material tests
// write files, mount them, create objects, have the manager make variants for those whose names
// match a pattern, and switch between the sets with Apply. The map tests need no manager:
// CEarthMap finds texture units by the base name of their texture and gives them another variant.
// Saturated colours tell the sets apart, so one pixel is enough to see which one is showing.
const Ogre::ColourValue kRed(1, 0, 0), kGreen(0, 1, 0), kBlue(0, 0, 1);

// Object names and material names play different parts in these tests. The manager's maps are
// keyed by object name, as in m_Scattering.at("Continent_Test"), while a variant's own name is
// built from the material's name, as in "Africa 01_ScatteringNightLight".
class EarthMaterialsRenderTest : public materials_tests::MaterialManagerFixture<RenderTest> {
protected:
    // The small templates with their programs, and the extra files of a test.
    void MountTemplates() {
        // The files are copied before the folder is mounted. Tests that need images write them
        // before calling this method too, so that one mount covers both.
        for (const char* name : {"templates.material", "height.vert", "nightfog.vert", "colour.frag", "night.frag"})
            WriteResource(name, testing_support::ReadFile(testing_support::Fixture(std::string("earth_materials/") +
                                                                                   name)));
        MountResources();
    }

    // A solid-colour image file in the resource folder.
    void WriteImage(const std::string& name, const Ogre::ColourValue& colour) {
        Ogre::Image image;
        // One colour over the whole image makes the sampled result independent of texture
        // coordinates and filtering. The file format follows from the extension in the name.
        image.create(Ogre::PF_BYTE_RGBA, 4, 4);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) image.setColourAt(colour, x, y, 0);
        image.save((ResourceDir() / name).string());
    }

    // An unlit material of one pass; its unit shows the texture, or red.
    static Ogre::MaterialPtr MakeMaterial(const std::string& name, const std::string& kind,
                                          const std::string& unitName = "", const std::string& texture = "") {
        // A newly created material already has one technique with one pass, which is why index 0
        // can be used at once. The kind is stored as the technique's name and nowhere else.
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, kGroup);
        material->getTechnique(0)->setName(kind);
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        pass->setLightingEnabled(false);
        Ogre::TextureUnitState* unit = pass->createTextureUnitState();
        unit->setName(unitName);
        // Without a texture the unit's first source is a manual colour, and LBX_SOURCE1 passes
        // that on unchanged. The object is then plain red without needing an image file.
        if (texture.empty())
            unit->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_MANUAL, Ogre::LBS_CURRENT, kRed);
        else
            unit->setTextureName(texture);
        return material;
    }

    Ogre::Entity* EntityShowing(const std::string& name, const Ogre::MaterialPtr& material) {
        // The name given here is what the patterns of the Create methods match and what the
        // variant maps use as key, so it has to be unique within a test.
        Ogre::Entity* entity = CreateEntity(name, SceneManager()->getRootSceneNode()->createChildSceneNode());
        entity->setMaterial(material);
        return entity;
    }

    static Ogre::GpuProgramParametersSharedPtr Parameters(const Ogre::MaterialPtr& material, bool vertex) {
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        return vertex ? pass->getVertexProgramParameters() : pass->getFragmentProgramParameters();
    }

    // The float constant's components, empty when the program lacks it.
    static std::vector<float> Constant(const Ogre::MaterialPtr& material, bool vertex, const std::string& name) {
        // Passing false makes the lookup return null for an unknown name instead of throwing, and
        // that becomes the empty vector. Otherwise physicalIndex locates the value in the float
        // buffer and elementSize gives its length: four for heightParameters, one for
        // fNightFogReduceFactor. The values are copied, so a result does not follow later writes
        // and a test must call this again after a change.
        const Ogre::GpuProgramParametersSharedPtr parameters = Parameters(material, vertex);
        const Ogre::GpuConstantDefinition* definition = parameters->_findNamedConstantDefinition(name, false);
        if (!definition) return {};
        const float* values = parameters->getFloatPointer(definition->physicalIndex);
        return std::vector<float>(values, values + definition->elementSize);
    }

    Ogre::ColourValue CentrePixel() {
        // Each call renders a new frame, so the pixel reflects the materials and constants as they
        // are at that moment.
        const Ogre::Image frame = RenderFrame();
        return PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
    }

    void Apply(MaterialMode mode, bool nightLights, bool heightReduction) {
        // These are plain field writes; the objects take their new materials in ApplyMaterialSet,
        // which must therefore come last.
        m_pManager->m_MaterialMode = mode;
        m_pManager->m_bNightLights = nightLights;
        m_pManager->m_bHeightReduction = heightReduction;
        m_pManager->ApplyMaterialSet();
    }
};

// The expected green follows the relief factor: 1 gives full green, 0.5 gives (0, 0.5, 0). Red
// stands for the object's own material, so the pixel tells both which set is on and which factor
// the shader received.
TEST_F(EarthMaterialsRenderTest, TheSetsSwitchOnScreenAndTheReliefFactorReachesTheShader) {
    MountTemplates();
    m_Tuning.SetParameter("EarthRadius", 6400.0f);
    EntityShowing("Continent_Test", MakeMaterial("Land", "SimpleDiffuse"));
    // Making the variants does not put them on the objects: the next frame is still red, and the
    // first Apply turns it green.
    m_pManager->CreateScatteringMaterials("Continent_.*");
    // The relief constants are written when the height reduction switches.
    m_pManager->UpdateHeightParameters();
    EXPECT_TRUE(ColourNear(CentrePixel(), kRed));

    Apply(MaterialMode::Scattering, false, false);
    EXPECT_TRUE(ColourNear(CentrePixel(), kGreen));

    // The relief factor applies while the height reduction is on.
    m_pManager->m_bHeightReduction = true;
    // No update is called here. The tuning change itself must rewrite the constant, which then
    // holds the radius 6400 and the factor 0.5.
    m_Tuning.SetParameter("HeightReductionFactor", 0.5f);
    EXPECT_TRUE(ColourNear(CentrePixel(), Ogre::ColourValue(0, 0.5f, 0)));
    EXPECT_EQ(Constant(m_pManager->m_Scattering.at("Continent_Test"), true, "heightParameters"),
              (std::vector<float>{6400.0f, 0.5f, 0.0f, 0.0f}));
    // Clearing the flag changes no tuning parameter, so the update is called by hand. The factor
    // in use returns to 1 although the tuned value is still 0.5.
    m_pManager->m_bHeightReduction = false;
    m_pManager->UpdateHeightParameters();
    EXPECT_TRUE(ColourNear(CentrePixel(), kGreen));

    // The default set shows the object's own material even with the night lights switched on.
    Apply(MaterialMode::Default, true, false);
    EXPECT_TRUE(ColourNear(CentrePixel(), kRed));
}

// Two kinds of material get variants with different programs: both take the height constant, but
// only the DiffuseAlpha one is expected to have the night fog pair. The tuned numbers are exact in
// binary, so they can be compared without a tolerance.
TEST_F(EarthMaterialsRenderTest, ConstantsAreWrittenOnlyWhereTheProgramDeclaresThem) {
    MountTemplates();
    m_Tuning.SetParameter("Atmosphere.Scattering.Objects.NightFogReduceFactor", 0.25f);
    m_Tuning.SetParameter("Atmosphere.Scattering.Objects.NightFogReduceLimit", 0.75f);
    EntityShowing("Grid_Height", MakeMaterial("HeightOnly", "SimpleDiffuse"));
    EntityShowing("Grid_Fog", MakeMaterial("WithFog", "DiffuseAlpha"));
    m_pManager->CreateDayNightSimpleMaterials("Grid_.*");

    const Ogre::MaterialPtr heightOnly = m_pManager->m_DayNightSimple.at("Grid_Height");
    const Ogre::MaterialPtr withFog = m_pManager->m_DayNightSimple.at("Grid_Fog");
    m_pManager->UpdateHeightParameters();
    // This test sets no earth radius, hence the 0. The height reduction is off, hence the factor
    // 1.
    EXPECT_EQ(Constant(heightOnly, true, "heightParameters"), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Constant(heightOnly, true, "fNightFogReduceFactor").empty());
    EXPECT_EQ(Constant(withFog, true, "fNightFogReduceFactor"), std::vector<float>{0.25f});
    EXPECT_EQ(Constant(withFog, true, "fNightFogReduceLimit"), std::vector<float>{0.75f});

    // A tuning change reaches the variants through the link.
    m_Tuning.SetParameter("Atmosphere.Scattering.Objects.NightFogReduceFactor", 0.5f);
    // The variant is the one fetched before the change, so its constants must be rewritten in
    // place and not by making a new material.
    EXPECT_EQ(Constant(withFog, true, "fNightFogReduceFactor"), std::vector<float>{0.5f});
}

TEST_F(EarthMaterialsRenderTest, ListedContinentsTakeTheNightLightsTextureAndTheBorderline) {
    WriteImage("Continents_GL.png", kBlue);
    MountTemplates();
    m_Tuning.SetParameter("Atmosphere.NightLight.BorderlineStart", 0.125f);
    // The list holds material names, not object names: "Africa 01" is the material that
    // Continent_Africa wears.
    m_pManager->AddNightLightMaterial("Africa 01");
    EntityShowing("Continent_Africa", MakeMaterial("Africa 01", "Diffuse-Bump"));
    m_pManager->CreateScatteringMaterials("Continent_.*");

    const Ogre::MaterialPtr night = m_pManager->m_ScatteringNightLight.at("Continent_Africa");
    EXPECT_EQ(night->getName(), "Africa 01_ScatteringNightLight");
    // The texture is looked up through the unit's name, "Night", so the unit's position in the
    // pass does not matter.
    EXPECT_EQ(night->getTechnique(0)->getPass(0)->getTextureUnitState("Night")->getTextureName(),
              "Continents_GL.png");
    EXPECT_EQ(Constant(night, false, "nightBorderlineAngleStart"), std::vector<float>{0.125f});
    // The power is not tuned in this test, so 1 is the value used when the parameter is absent.
    EXPECT_EQ(Constant(night, false, "nightBorderlinePower"), std::vector<float>{1.0f});
    // The night variant has to be registered with both effects as well as stored in the manager's
    // map.
    EXPECT_TRUE(m_pScattering->HasMaterial(night));
    EXPECT_TRUE(m_pLighting->HasMaterial(night));
}

// From Town_G.png the name Town_Light.png is reached by replacing the _G ending, and from
// Village_G.png the name Village_G_Light.png by appending to it. Farm has neither file and covers
// the fallback.
TEST_F(EarthMaterialsRenderTest, PlainObjectsFindTheirLightsTextureByEitherName) {
    WriteImage("Town_G.png", kRed);
    WriteImage("Town_Light.png", kBlue);
    WriteImage("Village_G.png", kRed);
    WriteImage("Village_G_Light.png", kBlue);
    WriteImage("Farm_G.png", kRed);
    MountTemplates();
    EntityShowing("Place_Town", MakeMaterial("Town", "SimpleDiffuse", "Diffuse", "Town_G.png"));
    EntityShowing("Place_Village", MakeMaterial("Village", "SimpleDiffuse", "Diffuse", "Village_G.png"));
    EntityShowing("Place_Farm", MakeMaterial("Farm", "SimpleDiffuse", "Diffuse", "Farm_G.png"));
    m_pManager->CreateScatteringMaterials("Place_.*");
    Apply(MaterialMode::Scattering, true, false);

    const std::pair<const char*, const char*> cases[] = {{"Place_Town", "Town_Light.png"},
                                                         {"Place_Village", "Village_G_Light.png"}};
    for (const auto& [object, lights] : cases) {
        const Ogre::MaterialPtr night = m_pManager->m_ScatteringNightLight.at(object);
        // This stops the test if the night entry is just the plain variant. The next line would
        // otherwise ask that material for a "Light" unit and use the result without a check.
        ASSERT_NE(night, m_pManager->m_Scattering.at(object)) << object;
        EXPECT_EQ(night->getTechnique(0)->getPass(0)->getTextureUnitState("Light")->getTextureName(), lights);
    }
    // No lights texture: the night entry is the plain variant.
    EXPECT_EQ(m_pManager->m_ScatteringNightLight.at("Place_Farm"), m_pManager->m_Scattering.at("Place_Farm"));

    // The day/night lights template is missing: logged, and the plain variant stands in.
    Apply(MaterialMode::Default, true, false);
    // The log is emptied so that the message can only come from the call that follows.
    Log().Clear();
    m_pManager->CreateDayNightSimpleMaterials("Place_Town");
    EXPECT_TRUE(Log().Contains("Failed to clone material from DiffuseLightDayNight to Town_DayNightSimpleNightLight"));
    // The entry exists in the night map in spite of the failed clone, but the material under it
    // bears the plain variant's name.
    EXPECT_EQ(m_pManager->m_DayNightSimpleNightLight.at("Place_Town")->getName(), "Town_DayNightSimple");
}

// The diffuse map is white, so a blue pixel can only come from the lights texture. This ties what
// is on screen to the file whose loading is being watched.
TEST_F(EarthMaterialsRenderTest, ALightsTextureIsReadWhenItsNightSetFirstShows) {
    WriteImage("Hamlet_G.png", Ogre::ColourValue::White);
    WriteImage("Hamlet_Light.png", kBlue);
    MountTemplates();
    EntityShowing("Place_Hamlet", MakeMaterial("Hamlet", "SimpleDiffuse", "Diffuse", "Hamlet_G.png"));
    m_pManager->CreateScatteringMaterials("Place_.*");
    const auto lightsLoaded = [] {
        // The lookup gives null until the texture manager has a resource of that name, so this
        // asks whether the texture exists there without creating it.
        return static_cast<bool>(Ogre::TextureManager::getSingleton().getByName("Hamlet_Light.png", Ogre::RGN_AUTODETECT));
    };

    // The plain material and the lit set without the lights leave it unread.
    const struct {
        MaterialMode mode;
        bool nightLights;
    } withoutLights[] = {{MaterialMode::Default, true}, {MaterialMode::Scattering, false}};
    for (const auto& set : withoutLights) {
        Apply(set.mode, set.nightLights, false);
        // A frame is drawn for each set because a texture could also be read during rendering;
        // checking after Apply alone would miss that.
        RenderFrame();
        EXPECT_FALSE(lightsLoaded()) << static_cast<int>(set.mode);
    }

    // The night-light set's first frame shows the diffuse map lit by it.
    Apply(MaterialMode::Scattering, true, false);
    // Checked before the next frame is drawn, so the texture has to be there once Apply returns.
    EXPECT_TRUE(lightsLoaded());
    EXPECT_TRUE(ColourNear(CentrePixel(), kBlue));
    // Back and again: the same texture, still on screen.
    Apply(MaterialMode::Default, true, false);
    EXPECT_TRUE(ColourNear(CentrePixel(), Ogre::ColourValue::White));
    Apply(MaterialMode::Scattering, true, false);
    EXPECT_TRUE(ColourNear(CentrePixel(), kBlue));
}

TEST_F(EarthMaterialsRenderTest, StaticTextVariantsFollowTheTextsPasses) {
    MountResources();
    Ogre::MaterialPtr textTemplate = Ogre::MaterialManager::getSingleton().create("StaticText3DScattering", kGroup);
    // The created material already has a pass, so this one is the template's second. Single, with
    // one pass, must lose it in its variant, while Outlined must keep it.
    textTemplate->getTechnique(0)->createPass()->createTextureUnitState("Template.png");
    // One text draws its glyphs in one pass, the other has an outline pass.
    EntityShowing("StaticText_Single", MakeMaterial("Single", "StaticText3D"));
    Ogre::MaterialPtr outlined = MakeMaterial("Outlined", "StaticText3D");
    outlined->getTechnique(0)->createPass()->createTextureUnitState("Glyphs.png");
    EntityShowing("StaticText_Outlined", outlined);
    m_pManager->CreateScatteringMaterials("StaticText_.*");

    EXPECT_EQ(m_pManager->m_Scattering.at("StaticText_Single")->getTechnique(0)->getNumPasses(), 1u);
    const Ogre::MaterialPtr variant = m_pManager->m_Scattering.at("StaticText_Outlined");
    // The pass count is asserted first because the next line reads pass 1. That pass must show the
    // text's own Glyphs.png instead of the template's Template.png. Only names are compared, so
    // neither image has to exist.
    ASSERT_EQ(variant->getTechnique(0)->getNumPasses(), 2u);
    EXPECT_EQ(variant->getTechnique(0)->getPass(1)->getTextureUnitState(0)->getTextureName(), "Glyphs.png");
}

// ---------------------------------------------------------------------------

class EarthMapRenderTest : public RenderTest {
protected:
    void WriteImage(const std::string& name, const Ogre::ColourValue& colour) {
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGBA, 4, 4);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) image.setColourAt(colour, x, y, 0);
        image.save((ResourceDir() / name).string());
    }

    // A quad whose unlit material shows the texture.
    Ogre::TextureUnitState* TexturedQuad(const std::string& name, const std::string& texture) {
        // The material's name does not contain the texture's base name, so a map switch has to
        // find the unit through its texture.
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name + "Material", kGroup);
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        pass->setLightingEnabled(false);
        Ogre::TextureUnitState* unit = pass->createTextureUnitState(texture);
        CreateEntity(name, SceneManager()->getRootSceneNode()->createChildSceneNode())->setMaterial(material);
        // The unit belongs to the pass. The pointer is good for as long as the material exists and
        // must not be deleted by the test.
        return unit;
    }

    Ogre::ColourValue CentrePixel() {
        const Ogre::Image frame = RenderFrame();
        return PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
    }

    static bool TextureKnown(const std::string& name) {
        // This turns false once a texture has been removed from the manager, which is how the
        // tests see that an old map was dropped.
        return static_cast<bool>(Ogre::TextureManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT));
    }
};

// For Tovrin's political map the candidates are tried in the order Africa_PA, Africa_P, Africa_GA,
// Africa_G. The first four cases take away the front file one step at a time; the last step leaves
// none of them. With the type None the search starts at the geographical pair, so Quessa gets
// Africa_GB before Africa_G even though Africa_P is present.
TEST_F(EarthMapRenderTest, TheVariantIsTheThemesMapThenTheMapThenTheGeography) {
    struct Case {
        const char* theme;
        EarthMapType type;
        std::vector<std::string> files;
        std::string shown;  // empty: nothing found, the texture stays
    };
    const Case cases[] = {
        {"Tovrin", EarthMapType::Political, {"Africa_PA.png", "Africa_P.png", "Africa_GA.png"}, "Africa_PA.png"},
        {"Tovrin", EarthMapType::Political, {"Africa_P.png", "Africa_GA.png"}, "Africa_P.png"},
        {"Tovrin", EarthMapType::Political, {"Africa_GA.png"}, "Africa_GA.png"},
        {"Tovrin", EarthMapType::Political, {}, ""},
        {"Lumbrae", EarthMapType::Political, {"Africa_P.png", "Africa_G.png"}, "Africa_P.png"},
        {"Orbisle", EarthMapType::Vegetation, {"Africa_NP.png"}, "Africa_NP.png"},
        {"Quessa", EarthMapType::Languages, {"Africa_L.png", "Africa_GB.png"}, "Africa_L.png"},
        // A theme without pictures of its own, and the map type "none", show
        // the plain geographical map.
        {"Tovrin", EarthMapType::Political, {"Africa_G.png"}, "Africa_G.png"},
        {"Tovrin", EarthMapType::None, {"Africa_G.png", "Africa_P.png", "Africa_L.png"}, "Africa_G.png"},
        {"Quessa", EarthMapType::None, {"Africa_G.png", "Africa_P.png"}, "Africa_G.png"},
        {"Quessa", EarthMapType::None, {"Africa_GB.png", "Africa_G.png"}, "Africa_GB.png"},
        {"Calvane", EarthMapType::None, {"Africa_G.png", "Africa_P.png"}, "Africa_G.png"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.theme << " map " << static_cast<int>(c.type));
        // Each case has a folder of its own: the variants of earlier cases
        // must not be found.
        const std::string group = "Map" + std::to_string(index++);
        testing_support::TempDir folder;
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGBA, 4, 4);
        for (const std::string& file : c.files) image.save((folder.Path() / file).string());
        // The starting texture is in no case's list, so a unit that still shows it was not
        // switched.
        image.save((folder.Path() / "Africa_GT.png").string());
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        // False keeps the group out of the global pool, so the same file names can be used in case
        // after case without clashing.
        groups.createResourceGroup(group, false);
        groups.addResourceLocation(folder.Path().string(), "FileSystem", group);
        groups.initialiseResourceGroup(group);
        // Nothing is rendered in this test, so the starting texture is loaded by hand.
        Ogre::TextureManager::getSingleton().load("Africa_GT.png", group);

        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("Africa" + group, group);
        Ogre::TextureUnitState* unit = material->getTechnique(0)->getPass(0)->createTextureUnitState("Africa_GT.png");
        CEarthMap map;
        map.AddEntity("Africa");
        // The theme letter is set before SetMap, which uses it to build the candidate names.
        map.m_strThemeLetter = CEarthMap::GetThemeLetter(c.theme);
        Log().Clear();
        map.SetMap(c.type, false);

        // The map type is recorded even when no file was found and the texture stays.
        EXPECT_EQ(map.m_MapType, c.type);
        EXPECT_EQ(unit->getTextureName(), c.shown.empty() ? "Africa_GT.png" : c.shown);
        if (c.shown.empty()) {
            // The message names the last candidate, the plain geographical map.
            EXPECT_TRUE(Log().Contains("CEarthMap::SetMap(EarthMapType, bool): Texture Africa_G.dds not found."));
        } else {
            EXPECT_FALSE(Log().Contains("not found"));
            EXPECT_EQ(Ogre::TextureManager::getSingleton().getByName(c.shown, group)->getGroup(), group);
        }
        // The material goes before its group so that the next case's search meets no Africa unit
        // left over from this one.
        Ogre::MaterialManager::getSingleton().remove(material);
        groups.destroyResourceGroup(group);
    }
}

TEST_F(EarthMapRenderTest, TheContinentsSwitchOnScreenAndTheOldTextureGoesOnlyWhenReplaced) {
    WriteImage("Africa_G.png", kRed);
    WriteImage("Africa_P.png", kGreen);
    MountResources();
    TexturedQuad("Continent_Africa", "Africa_G.png");
    CEarthMap map;
    map.AddEntity("Africa");
    EXPECT_TRUE(ColourNear(CentrePixel(), kRed));

    // The unit already shows the geographical map, so old and new name are equal. Unloading the
    // old texture here would remove the one still in use.
    map.SetMap(EarthMapType::Geographical, false);
    EXPECT_TRUE(TextureKnown("Africa_G.png"));  // the same name: nothing unloaded
    EXPECT_TRUE(ColourNear(CentrePixel(), kRed));

    map.SetMap(EarthMapType::Political, false);
    EXPECT_EQ(map.m_strMapTypeLetter, "P");
    EXPECT_TRUE(ColourNear(CentrePixel(), kGreen));
    EXPECT_FALSE(TextureKnown("Africa_G.png"));

    // Africa_G.png was dropped by the previous switch, so going back has to load it from its file
    // again.
    map.SetMap(EarthMapType::Geographical, false);
    EXPECT_TRUE(ColourNear(CentrePixel(), kRed));
}

// As a regular expression "Odd(1" has an unclosed group and would throw, and the dot in "Odd.1"
// would match the bracket. Base names must therefore be compared as literal text.
TEST_F(EarthMapRenderTest, BaseNamesWithoutObjectsOrWithPatternCharactersAreHarmless) {
    WriteImage("Odd(1_G.png", kRed);
    WriteImage("Odd(1_P.png", kGreen);
    MountResources();
    Ogre::TextureUnitState* odd = TexturedQuad("Odd", "Odd(1_G.png");

    CEarthMap map;
    map.AddEntity("Crimea");  // nothing of it is loaded
    map.AddEntity("Odd(1");
    map.AddEntity("Odd.1");  // would match Odd(1_G.png as a pattern
    Log().Clear();
    EXPECT_NO_THROW(map.SetMap(EarthMapType::Political, false));
    EXPECT_EQ(odd->getTextureName(), "Odd(1_P.png");
    // Crimea and Odd.1 match no unit, and a base name without units must pass silently instead of
    // reporting a missing texture.
    EXPECT_FALSE(Log().Contains("not found"));

    // The list starts out with a unit in it, so finding it empty afterwards shows both that
    // nothing matched and that old contents are cleared.
    std::list<Ogre::TextureUnitState*> units{odd};
    map.FindTextureUnits("Odd.1", units);
    EXPECT_TRUE(units.empty());
}

}  // namespace
