// The material sets without a window: which set the objects show, how the
// variants are shared, registered and forgotten, with materials made in code
// (kinds without a lights texture: textures need the render system).
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/earth/EarthMap.h"
#include "Project/materials/EarthMaterialManager.h"
#include "tests/Project/materials/MaterialManagerFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <memory>

namespace {

using testing_support::OgreTest;

// The tests follow one path: make templates and entities, let the manager's Create methods build
// variants from what the entities show, then call Apply and read the result back with Shown, or
// look into the manager's maps and the two effects. The maps are keyed by entity name, the
// variants named after the base material. Templates must exist before the Create calls, which
// clone them.
class EarthMaterialManagerTest : public materials_tests::MaterialManagerFixture<OgreTest> {
protected:
    // A material of one pass whose first technique names its kind.
    static Ogre::MaterialPtr MakeMaterial(const std::string& name, const std::string& kind) {
        // A new material already has a technique, so index 0 is valid. A name can be created just
        // once in a group; a second use makes Ogre throw, so tests fetch an existing material by
        // name instead.
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, kGroup);
        material->getTechnique(0)->setName(kind);
        return material;
    }

    // Every template of the "Diffuse-Bump" kind, the night-light ones too.
    static void MakeBumpTemplates() {
        // A template's name is the kind followed by a suffix: a material of kind "Diffuse-Bump"
        // gets its scattering variant from "Diffuse-BumpScattering".
        for (const char* name : {"Diffuse-BumpScattering", "Diffuse-BumpDayNight", "Diffuse-BumpHeightReduction",
                                 "Diffuse-BumpScatteringNightLight", "Diffuse-BumpDayNightSimpleNightLight"})
            MakeMaterial(name, name);
    }

    // The entity's name matters as much as its material, since the Create methods pick entities by
    // matching a pattern against it. setMaterial covers every part of the entity.
    Ogre::Entity* EntityShowing(const std::string& name, const Ogre::MaterialPtr& material) {
        Ogre::Entity* entity = CreateEntity(name);
        entity->setMaterial(material);
        return entity;
    }

    // An entity whose mesh has two parts, showing those materials.
    Ogre::Entity* TwoPartEntity(const std::string& name, const std::string& first, const std::string& second) {
        Ogre::ManualObject* builder = SceneManager()->createManualObject(name + "_builder");
        // Each begin/end section becomes a submesh, and so a sub-entity with a material of its
        // own. The triangle itself is just filler, as a section needs some geometry.
        for (const std::string& material : {first, second}) {
            builder->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST, kGroup);
            builder->position(0, 0, 0);
            builder->position(1, 0, 0);
            builder->position(0, 1, 0);
            builder->triangle(0, 1, 2);
            builder->end();
        }
        Ogre::MeshPtr mesh = builder->convertToMesh(name + "_mesh", kGroup);
        // The mesh has its own copy of the geometry, so the builder can go before the entity is
        // made.
        SceneManager()->destroyManualObject(builder);
        return SceneManager()->createEntity(name, mesh);
    }

    // Looks at the first part only, so entities of several parts need a loop over their
    // sub-entities.
    static std::string Shown(Ogre::Entity* entity) { return entity->getSubEntity(0)->getMaterialName(); }

    // Takes the mode as a number so that the tables stay short: 2 shows the day/night variants and
    // 3 the scattering ones, while 0, 1 and 4 stay with the plain or height-reduced material. The
    // three fields must be set before ApplyMaterialSet, which chooses by them.
    void Apply(int mode, bool nightLights, bool heightReduction) {
        m_pManager->m_MaterialMode = static_cast<MaterialMode>(mode);
        m_pManager->m_bNightLights = nightLights;
        m_pManager->m_bHeightReduction = heightReduction;
        m_pManager->ApplyMaterialSet();
    }

    static std::vector<std::string> Names(const std::vector<Ogre::MaterialPtr>& materials) {
        std::vector<std::string> names;
        // A null entry is spelled out, so it shows up as a failed comparison instead of crashing
        // the test.
        for (const Ogre::MaterialPtr& material : materials) names.push_back(material ? material->getName() : "null");
        return names;
    }
};

TEST_F(EarthMaterialManagerTest, StartsInTheDefaultModeWithNightLightsAndIsTheSingleton) {
    EXPECT_EQ(m_pManager->m_MaterialMode, MaterialMode::Default);
    EXPECT_FALSE(m_pManager->m_bHeightReduction);
    EXPECT_TRUE(m_pManager->m_bNightLights);
    EXPECT_EQ(CEarthMaterialManager::getSingletonPtr(), m_pManager.get());
    // The fallback of 0 differs from the expected 1, so the value must come from a parameter the
    // manager declared.
    EXPECT_FLOAT_EQ(m_Tuning.GetParameter("Atmosphere.NightLight.BorderlinePower", 0.0f).m_Value, 1.0f);
    // Destroying the manager must clear the singleton pointer as well, or later code would reach a
    // dead object.
    m_pManager.reset();
    EXPECT_EQ(CEarthMaterialManager::getSingletonPtr(), nullptr);
}

TEST_F(EarthMaterialManagerTest, ModeAndFlagsChooseTheSetAndTheExclusionsKeepThePlainLitMaterial) {
    MakeBumpTemplates();
    const Ogre::MaterialPtr continent = MakeMaterial("Africa 01", "Diffuse-Bump");
    // Night-light materials are listed by material name, the exclusions by entity name. Both
    // entities show "Africa 01", so whatever differs between them comes from the exclusion alone.
    m_pManager->AddNightLightMaterial("Africa 01");
    m_pManager->AddNightLightExclusion("Arctic_star01");
    Ogre::Entity* africa = EntityShowing("Continent_Africa", continent);
    Ogre::Entity* arctic = EntityShowing("Arctic_star01", continent);
    m_pManager->CreateScatteringMaterials(".*");
    m_pManager->CreateDayNightSimpleMaterials(".*");
    m_pManager->CreateHeightReduceMaterials(".*");

    const std::string plain = "Africa 01", reduced = "Africa 01_HeightReduce";
    const std::string scattering = "Africa 01_Scattering", scatteringNight = "Africa 01_ScatteringNightLight";
    const std::string dayNight = "Africa 01_DayNightSimple", dayNightNight = "Africa 01_DayNightSimpleNightLight";
    struct Case {
        int mode;
        bool nightLights;
        bool heightReduction;
        std::string shown;
        std::string arcticShown;
    };
    // Height reduction changes the plain material in modes 0, 1 and 4 but never replaces a
    // day/night or scattering variant. The exclusion shows in two rows only, modes 2 and 3 with
    // both flags on: there Africa has the night-light variant and the arctic object the one
    // without it. With height reduction off, the arctic object takes night lights like the rest.
    const Case cases[] = {
        {0, false, false, plain, plain},
        {0, true, true, reduced, reduced},
        {1, true, false, plain, plain},
        {1, false, true, reduced, reduced},
        {4, true, false, plain, plain},
        {4, false, true, reduced, reduced},
        {2, false, false, dayNight, dayNight},
        {2, false, true, dayNight, dayNight},
        {2, true, false, dayNightNight, dayNightNight},
        {2, true, true, dayNightNight, dayNight},
        {3, false, false, scattering, scattering},
        {3, false, true, scattering, scattering},
        {3, true, false, scatteringNight, scatteringNight},
        {3, true, true, scatteringNight, scattering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", night lights " << c.nightLights
                                        << ", height reduction " << c.heightReduction);
        // The cases run one after another on the same entities, so each starts from the variant
        // the last one left. The choice must therefore come from the stored sets, not from the
        // material currently shown.
        Apply(c.mode, c.nightLights, c.heightReduction);
        EXPECT_EQ(Shown(africa), c.shown);
        EXPECT_EQ(Shown(arctic), c.arcticShown);
    }
}

TEST_F(EarthMaterialManagerTest, ObjectsSharingAMaterialShareOneVariantRegisteredOnce) {
    MakeMaterial("Diffuse-AlphaScattering", "Diffuse-AlphaScattering");
    MakeMaterial("Diffuse-AlphaDayNight", "Diffuse-AlphaDayNight");
    const Ogre::MaterialPtr land = MakeMaterial("Land", "Diffuse-Alpha");
    EntityShowing("Island1", land);
    EntityShowing("Island2", land);

    // The variant is named after the material, "Land_Scattering", so the second island has to
    // reuse the first one's clone: another clone under that name would clash.
    m_pManager->CreateScatteringMaterials("Island.*");
    m_pManager->CreateDayNightSimpleMaterials("Island.*");

    const Ogre::MaterialPtr variant = Ogre::MaterialManager::getSingleton().getByName("Land_Scattering", kGroup);
    ASSERT_TRUE(variant);
    EXPECT_EQ(m_pManager->m_Scattering.at("Island1"), variant);
    EXPECT_EQ(m_pManager->m_Scattering.at("Island2"), variant);
    // Without a lights texture the night-light entry is the plain variant.
    EXPECT_EQ(m_pManager->m_ScatteringNightLight.at("Island2"), variant);
    // Two objects, one entry: registering once per object would list the variant twice.
    ASSERT_EQ(m_pScattering->GetMaterials().size(), 1u);
    EXPECT_EQ(m_pScattering->GetMaterials()[0].material, variant);

    // Day/night variants take the lighting effect only.
    const Ogre::MaterialPtr dayNight = m_pManager->m_DayNightSimple.at("Island1");
    EXPECT_EQ(dayNight->getName(), "Land_DayNightSimple");
    EXPECT_FALSE(m_pScattering->HasMaterial(dayNight));
    // Lighting holds both variants, in the order they were made: scattering first, then day/night.
    EXPECT_EQ(m_pLighting->GetMaterials(), (std::list<Ogre::MaterialPtr>{variant, dayNight}));
    // The variant is a clone of the template in the material's group.
    EXPECT_EQ(variant->getGroup(), std::string(kGroup));
    // The technique's name comes along with the clone, so it tells which template the variant was
    // made from.
    EXPECT_EQ(variant->getTechnique(0)->getName(), "Diffuse-AlphaScattering");
}

TEST_F(EarthMaterialManagerTest, ARegisteredObjectKeepsItsFirstDefaultAndItsBuiltEntries) {
    MakeMaterial("Diffuse-AlphaScattering", "Diffuse-AlphaScattering");
    MakeMaterial("Diffuse-AlphaHeightReduction", "Diffuse-AlphaHeightReduction");
    Ogre::Entity* island = EntityShowing("Island", MakeMaterial("Land", "Diffuse-Alpha"));
    m_pManager->CreateScatteringMaterials("Island");

    // The theme is loaded again: the object now shows another material.
    island->setMaterial(MakeMaterial("Sea", "Diffuse-Alpha"));
    // The object is already known, so this second call must keep "Land" as its default and
    // "Land_Scattering" as its variant, although the entity now shows "Sea".
    m_pManager->CreateScatteringMaterials("Island");
    m_pManager->CreateHeightReduceMaterials("Island");

    // Height reduction had no entry yet, so it was built from the material shown at that moment,
    // "Sea". The last name is the night-light scattering entry, which falls back to the plain
    // variant; the day/night sets were never built and add nothing.
    EXPECT_EQ(Names(m_pManager->FindMaterials("Island")),
              (std::vector<std::string>{"Land", "Land_Scattering", "Sea_HeightReduce", "Land_Scattering"}));
}

TEST_F(EarthMaterialManagerTest, FindMaterialsListsTheSetsInTheirOrder) {
    MakeBumpTemplates();
    // Without this listing the last two entries would repeat the plain variants instead of naming
    // night-light ones.
    m_pManager->AddNightLightMaterial("Europa 01");
    EntityShowing("Continent_Europa", MakeMaterial("Europa 01", "Diffuse-Bump"));
    // The sets are built in another order than they are listed in, so the result can't simply
    // follow the order of creation.
    m_pManager->CreateHeightReduceMaterials("Continent_.*");
    m_pManager->CreateDayNightSimpleMaterials("Continent_.*");
    m_pManager->CreateScatteringMaterials("Continent_.*");

    EXPECT_EQ(Names(m_pManager->FindMaterials("Continent_Europa")),
              (std::vector<std::string>{"Europa 01", "Europa 01_Scattering", "Europa 01_HeightReduce",
                                        "Europa 01_DayNightSimple", "Europa 01_ScatteringNightLight",
                                        "Europa 01_DayNightSimpleNightLight"}));
    EXPECT_TRUE(m_pManager->FindMaterials("Continent_Asia").empty());
    // The pattern must match the whole name.
    EXPECT_TRUE(m_pManager->FindMaterials("Continent_").empty());
}

TEST_F(EarthMaterialManagerTest, OnlyEntitiesOfOneMaterialAndOfTheWholePatternEnter) {
    MakeBumpTemplates();
    MakeMaterial("Africa 01", "Diffuse-Bump");
    MakeMaterial("Asia 01", "Diffuse-Bump");
    // Two different materials leave no single base to name and clone a variant from, so this
    // entity must stay out.
    TwoPartEntity("Continent_Two", "Africa 01", "Asia 01");
    // A surface in sectors: its parts share one material.
    Ogre::Entity* sectors = TwoPartEntity("Continent_Sectors", "Africa 01", "Africa 01");
    EntityShowing("Continent_One_Extra", Ogre::MaterialManager::getSingleton().getByName("Africa 01", kGroup));
    // No entity is called Continent_One. A search that accepted part of a name would wrongly take
    // in Continent_One_Extra through the first alternative.
    const char* const pattern = "Continent_One|Continent_Two|Continent_Sectors";
    m_pManager->CreateScatteringMaterials(pattern);
    m_pManager->CreateDayNightSimpleMaterials(pattern);
    m_pManager->CreateHeightReduceMaterials(pattern);

    // An empty list means that not even a default entry was made, so applying a set leaves this
    // entity's materials alone.
    EXPECT_TRUE(m_pManager->FindMaterials("Continent_Two").empty());
    EXPECT_TRUE(m_pManager->FindMaterials("Continent_One_Extra").empty());
    EXPECT_FALSE(m_pManager->FindMaterials("Continent_Sectors").empty());

    // Every sector shows the variant of the set.
    Apply(3, false, false);
    for (const Ogre::SubEntity* part : sectors->getSubEntities())
        EXPECT_EQ(part->getMaterialName(), "Africa 01_Scattering");
    // Going back must reach every sector too; a part left behind would still show the scattering
    // variant.
    Apply(1, false, false);
    for (const Ogre::SubEntity* part : sectors->getSubEntities()) EXPECT_EQ(part->getMaterialName(), "Africa 01");
}

TEST_F(EarthMaterialManagerTest, AnUnlistedBumpMaterialHasThePlainVariantsForNightLights) {
    // The night-light templates are present, so the plain variants below follow from "Mars 01" not
    // being listed with AddNightLightMaterial, not from a missing template.
    MakeBumpTemplates();
    EntityShowing("Continent_Mars", MakeMaterial("Mars 01", "Diffuse-Bump"));
    m_pManager->CreateScatteringMaterials("Continent_.*");
    m_pManager->CreateDayNightSimpleMaterials("Continent_.*");

    // The night-light maps still get an entry, so applying a set with night lights on finds a
    // material for the object.
    EXPECT_EQ(m_pManager->m_ScatteringNightLight.at("Continent_Mars")->getName(), "Mars 01_Scattering");
    EXPECT_EQ(m_pManager->m_DayNightSimpleNightLight.at("Continent_Mars")->getName(), "Mars 01_DayNightSimple");
    // The fallback is the plain variant itself, not a copy of it under a night-light name.
    EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists("Mars 01_ScatteringNightLight", kGroup));
}

TEST_F(EarthMaterialManagerTest, KindsWithoutTemplatesAreSkippedAndOnlyUnknownKindsAreLogged) {
    EntityShowing("Odd", MakeMaterial("OddMaterial", "NoSuchKind"));
    // A known kind whose template is not among the resources.
    EntityShowing("Tree", MakeMaterial("Crown", "TreeCrown"));
    // Drops the messages of the setup, so the counts below cover just the two Create calls.
    Log().Clear();
    m_pManager->CreateScatteringMaterials("Odd|Tree");
    m_pManager->CreateDayNightSimpleMaterials("Odd|Tree");

    // One message from each of the two calls.
    EXPECT_EQ(Log().Count("Skipping Odd (OddMaterial)."), 2u);
    EXPECT_FALSE(Log().Contains("Tree"));
    // The total equals the count for "Odd", so no other object was reported as skipped.
    EXPECT_EQ(Log().Count("Skipping"), 2u);
    // Both keep only their Default entries.
    EXPECT_EQ(Names(m_pManager->FindMaterials("Odd")), (std::vector<std::string>{"OddMaterial"}));
    EXPECT_EQ(Names(m_pManager->FindMaterials("Tree")), (std::vector<std::string>{"Crown"}));
}

// The five entities stand for the possible results: "Halo" gets a clone, the grid lines and the
// text enter with their own material, the "Routes" kind has no entry, and neither has the kind
// whose template can't be found.
TEST_F(EarthMaterialManagerTest, HeightReductionClonesUsesTheMaterialItselfOrLeavesTheObjectOut) {
    MakeMaterial("DiffuseHeightReduction", "DiffuseHeightReduction");
    EntityShowing("bb2_Atmosphere01", MakeMaterial("Halo", "AtmosphereSimple"));
    EntityShowing("EarthGrid_Lines", MakeMaterial("GridLines", "EarthGridLines"));
    EntityShowing("StaticText_Pole", MakeMaterial("PoleText", "StaticText3D"));
    EntityShowing("Continent_Plain", MakeMaterial("Plain", "Routes"));
    // The template of this kind is missing: a failed clone enters nothing.
    EntityShowing("Continent_Alpha", MakeMaterial("Alpha", "DiffuseAlpha"));
    m_pManager->CreateHeightReduceMaterials(".*");

    const auto& reduced = m_pManager->m_HeightReduce;
    EXPECT_EQ(reduced.at("bb2_Atmosphere01")->getName(), "Halo_HeightReduce");
    EXPECT_EQ(reduced.at("EarthGrid_Lines")->getName(), "GridLines");
    EXPECT_EQ(reduced.at("StaticText_Pole")->getName(), "PoleText");
    // Being left out differs from entering with its own material, as the grid lines do. Both look
    // the same once applied, so the map itself is checked.
    EXPECT_EQ(reduced.count("Continent_Plain"), 0u);
    EXPECT_EQ(reduced.count("Continent_Alpha"), 0u);
    for (const auto& [name, material] : reduced) EXPECT_TRUE(material) << name;
    // Height-reduction materials take no effect.
    EXPECT_TRUE(m_pScattering->GetMaterials().empty());
    EXPECT_TRUE(m_pLighting->GetMaterials().empty());

    // Objects without a height-reduction entry show their own material.
    Apply(1, true, true);
    // With no entry in the chosen set, the object falls back to its default material.
    EXPECT_EQ(Shown(SceneManager()->getEntity("Continent_Plain")), "Plain");
    EXPECT_EQ(Shown(SceneManager()->getEntity("bb2_Atmosphere01")), "Halo_HeightReduce");
    // Only the flag changes here: the halo must return from its clone to the original, which the
    // manager kept as its default.
    Apply(1, true, false);
    EXPECT_EQ(Shown(SceneManager()->getEntity("bb2_Atmosphere01")), "Halo");
}

TEST_F(EarthMaterialManagerTest, ApplyingForgetsObjectsThatWentAway) {
    MakeMaterial("Diffuse-AlphaScattering", "Diffuse-AlphaScattering");
    const Ogre::MaterialPtr land = MakeMaterial("Land", "Diffuse-Alpha");
    EntityShowing("Island1", land);
    EntityShowing("Island2", land);
    m_pManager->CreateScatteringMaterials("Island.*");
    // The manager isn't told. It knows its objects by name, and finds out when it looks the name
    // up in the scene.
    SceneManager()->destroyEntity("Island1");

    Log().Clear();
    Apply(3, false, false);
    EXPECT_TRUE(Log().Contains("Object not found: Island1."));
    EXPECT_TRUE(m_pManager->FindMaterials("Island1").empty());
    // The three are the default, the scattering variant and the night-light entry, which is the
    // same variant again.
    EXPECT_EQ(m_pManager->FindMaterials("Island2").size(), 3u);
    // The shared variant stays with the object that still shows it.
    EXPECT_TRUE(m_pScattering->HasMaterial(m_pManager->m_Scattering.at("Island2")));
    EXPECT_EQ(Shown(SceneManager()->getEntity("Island2")), "Land_Scattering");

    // Once no object shows it, the variant leaves the effects.
    const Ogre::MaterialPtr variant = m_pManager->m_Scattering.at("Island2");
    SceneManager()->destroyEntity("Island2");
    // Called directly this time, to show that the cleanup works without applying a set.
    m_pManager->RemoveDeletedObjects();
    EXPECT_TRUE(m_pManager->m_Default.empty());
    EXPECT_FALSE(m_pScattering->HasMaterial(variant));
    EXPECT_FALSE(m_pLighting->HasMaterial(variant));
}

TEST_F(EarthMaterialManagerTest, RemovingMaterialsDestroysThemAndLeavesTheOtherObjects) {
    MakeMaterial("Diffuse-AlphaScattering", "Diffuse-AlphaScattering");
    EntityShowing("Animals_Cat", MakeMaterial("Cat", "Diffuse-Alpha"));
    EntityShowing("Continent_Asia", MakeMaterial("Asia", "Diffuse-Alpha"));
    m_pManager->CreateScatteringMaterials(".*");
    // This pointer keeps the material object alive after the manager destroys the resource, so the
    // effects can still be asked about it.
    const Ogre::MaterialPtr catVariant = m_pManager->m_Scattering.at("Animals_Cat");

    m_pManager->RemoveMaterials("Animals_.*");
    auto& materials = Ogre::MaterialManager::getSingleton();
    EXPECT_TRUE(m_pManager->FindMaterials("Animals_Cat").empty());
    // The base material goes as well as its variants.
    EXPECT_FALSE(materials.resourceExists("Cat", kGroup));
    EXPECT_FALSE(materials.resourceExists("Cat_Scattering", kGroup));
    EXPECT_FALSE(m_pScattering->HasMaterial(catVariant));
    EXPECT_FALSE(m_pLighting->HasMaterial(catVariant));
    // Default, scattering and the night-light fallback are all still there for the object that
    // didn't match.
    EXPECT_EQ(m_pManager->FindMaterials("Continent_Asia").size(), 3u);
    EXPECT_TRUE(materials.resourceExists("Asia_Scattering", kGroup));

    // A pattern that is no pattern removes nothing and throws nothing.
    m_pManager->RemoveMaterials("Continent_(");
    EXPECT_EQ(m_pManager->FindMaterials("Continent_Asia").size(), 3u);
}

TEST_F(EarthMaterialManagerTest, WithoutATuningControlReadsYieldTheirDefaults) {
    // The manager is a singleton, so the fixture's own must be gone before another is constructed.
    m_pManager.reset();
    Log().Clear();
    // The effects are null along with the tuning control, so creating a variant must also work
    // with nothing to register it in.
    CEarthMaterialManager manager(SceneManager(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(Log().Contains("Tuning control isn't set."));
    MakeMaterial("Diffuse-AlphaDayNight", "Diffuse-AlphaDayNight");
    EntityShowing("Island", MakeMaterial("Land", "Diffuse-Alpha"));
    manager.CreateDayNightSimpleMaterials("Island");
    // Night lights are on by default, so this mode reads the night-light entry. "Land" was never
    // listed for night lights, which is why the plain day/night variant is expected.
    manager.m_MaterialMode = MaterialMode::DayNightSimple;
    manager.ApplyMaterialSet();
    EXPECT_EQ(Shown(SceneManager()->getEntity("Island")), "Land_DayNightSimple");
}

// The map object's list of base names.
TEST(EarthMapNamesTest, BaseNamesAreKeptOnceInOrderAndRemovedByPattern) {
    CEarthMap map;
    // "Africa" comes twice: the second is dropped and the first keeps its place at the front.
    for (const char* name : {"Africa", "Animals_Lion", "Eurasia", "Africa", "Animals_Bear", "Crimea"})
        map.AddEntity(name);
    EXPECT_EQ(map.m_EntityNames,
              (std::vector<std::string>{"Africa", "Animals_Lion", "Eurasia", "Animals_Bear", "Crimea"}));
    // Takes a pattern, not a plain name. Both animals go, though they aren't neighbours in the
    // list, and the others keep their order.
    map.RemoveEntity("Animals_.*");
    EXPECT_EQ(map.m_EntityNames, (std::vector<std::string>{"Africa", "Eurasia", "Crimea"}));
    map.RemoveEntity("Afr");  // whole names only
    EXPECT_EQ(map.m_EntityNames.size(), 3u);
}

TEST(EarthMapNamesTest, ThemeAndMapTypeLetters) {
    // The comparison heeds case: "tovrin" does not get the letter of "Tovrin". Not every theme
    // name has a letter.
    const std::pair<const char*, const char*> themes[] = {{"Tovrin", "A"},  {"Quessa", "B"},  {"Harrowin", "T"},
                                                          {"Orbisle", "P"}, {"Calvane", ""},  {"Lumbrae", ""},
                                                          {"", ""},         {"tovrin", ""}};
    for (const auto& [theme, letter] : themes) EXPECT_EQ(CEarthMap::GetThemeLetter(theme), letter) << theme;
    // "P" is also a theme letter, so a letter has a meaning only together with the function it
    // came from.
    const std::pair<EarthMapType, const char*> maps[] = {{EarthMapType::None, ""},
                                                         {EarthMapType::Geographical, "G"},
                                                         {EarthMapType::Political, "P"},
                                                         {EarthMapType::Vegetation, "N"},
                                                         {EarthMapType::Languages, "L"}};
    for (const auto& [type, letter] : maps) EXPECT_EQ(MapTypeLetter(type), letter);
}

TEST(LightsTextureTest, CandidatesReplaceTheLastPartThenAppendLight) {
    // With "Big_Town_PA.png" only the part after the last underscore is replaced, giving
    // "Big_Town_Light.png"; then "_Light" is added to the full stem, giving
    // "Big_Town_PA_Light.png". Without an underscore the whole stem counts as the last part, so
    // "Town.dds" yields "Light.dds" first. The extension is kept, and none is added where there
    // was none.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"Town_G.dds", {"Town_Light.dds", "Town_G_Light.dds"}},
        {"Big_Town_PA.png", {"Big_Town_Light.png", "Big_Town_PA_Light.png"}},
        {"Town.dds", {"Light.dds", "Town_Light.dds"}},
        {"Town_G", {"Town_Light", "Town_G_Light"}},
        {"", {}},
    };
    // Comparing whole vectors checks the order too: the name with the replaced part comes before
    // the longer one.
    for (const auto& [name, candidates] : cases) EXPECT_EQ(LightsTextureCandidates(name), candidates) << name;
}

}  // namespace
