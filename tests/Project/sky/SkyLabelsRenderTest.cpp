// The sky's name labels and the constellations' pictures on the GL render
// system with the sample content's materials: the label font by language,
// the records of the three caption groups and their per-constellation keys,
// and a picture that lights up as the camera turns to its constellation.
#include "Engine/FrameClock.h"
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "Engine/TextureFont.h"
#include "Engine/TuningControl.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/places/EarthObjectsGroup.h"
#include "Project/places/ObjectsGroupShared.h"
#include "Project/sky/Constellation.h"
#include "Project/sky/SkyPickObjects.h"
#include "Project/sky/StarrySky.h"
#include "content/tools/ContentImage.h"
#include "content/tools/SkyScenes.h"
#include "platform/Random.h"
#include "tests/Engine/FontFixtures.h"
#include "tests/Engine/TimeHelpers.h"
#include "tests/Project/sky/ConstellationFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreManualObject.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <sqlite3.h>

#include <fstream>
#include <sstream>

namespace {

using astronomy_test::FileTimeOf;
using astronomy_test::ScopedSystemTime;
using sky_test::CatalogueBytes;
using sky_test::ConstellationsBytes;
using testing_support::RenderTest;

const Ogre::ColourValue kDeepSpace(0.0f, 0.0f, 90 / 255.0f);
const char* const kBodies[] = {"Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

// Lyra's figure 100..110 in right ascension and 0..10 in declination;
// Serpens Caput's a little east; star 3 far off.
const std::vector<sky_test::TestStar> kStars = {
    {1, 100.0f, 0.0f, 5.0f}, {2, 110.0f, 10.0f, 5.0f}, {3, 130.0f, 5.0f, 5.0f}, {4, 300.0f, -40.0f, 5.0f}};

class SkyLabelsRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        platform::SeedRandom15(5);
        CreateFrameClock([] { return 0u; });
        g_pObjectsMainViewport = Viewport();
        WriteResource("stars.bin", CatalogueBytes(kStars));
        WriteResource("constellations.bin",
                      ConstellationsBytes({{"Lyra", {{0, 1}}, {{0, 1}}, {}}, {"Serpens Caput", {{1, 2}}, {}, {}}}));
        // The two fonts told apart by their line heights.
        font_fixtures::FontFile font = font_fixtures::SmallFont();
        WriteResource("Stars_en.fnt", font.Bytes());
        font.lineHeight = 20;
        WriteResource("Stars_ru.fnt", font.Bytes());
        WriteResource("art.material", "material LyraArt { technique { pass { texture_unit { texture Lyra_art.png } } } }");
        content::Image white(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                std::uint8_t* p = white.Pixel(x, y);
                p[0] = p[1] = p[2] = p[3] = 255;
            }
        content::SavePng(white, (ResourceDir() / "Lyra_art.png").string(), true);
        content::SavePng(content::StarSprite(1), (ResourceDir() / "Star01.png").string(), true);
        content::SavePng(content::StarSprite(2), (ResourceDir() / "Star02.png").string(), true);
        content::Image space(6, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                std::uint8_t* p = space.Pixel(x, y);
                p[0] = p[1] = 0;
                p[2] = 90;
                p[3] = 255;
            }
        const auto scene = content::BuildSpaceScene(space, "TestSpace");
        for (const auto& [name, image] : scene.images) content::SavePng(image, (ResourceDir() / name).string());
        WriteResource("space.SSS", scene.scene.SerializeAsString());
        WriteDatabase();
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("space.SSS", SceneManager());
        m_pObjects = std::make_unique<CObjectsDB>("objects.db", "en");

        Ogre::SceneNode* root = SceneManager()->getRootSceneNode();
        root->createChildSceneNode("bb2_Sun01", Ogre::Vector3(0.0f, 1.0e8f, 0.0f));
        float x = 1.0e7f;
        for (const char* body : kBodies) {
            root->createChildSceneNode(std::string("PLANET_") + body, Ogre::Vector3(x, -1.0e8f, 0.0f));
            x += 1.0e7f;
        }
        // Only the figure lines of the content; the picture's brightness
        // takes a second for a full swing.
        m_Tuning.SetParameter("StarrySky.Images.AnimationTime", 1.0f);
        m_Tuning.SetParameter("StarrySky.Stars.StarrySkyMode.MinVisibleMagnitude", 1.0f);
        Camera()->setNearClipDistance(1.0e4f);
        Camera()->setFarClipDistance(1.0e9f);
        Camera()->setFOVy(Ogre::Degree(40));
        Camera()->getParentSceneNode()->setPosition(Ogre::Vector3::ZERO);
        Camera()->getParentSceneNode()->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    }

    void TearDown() override {
        m_Sky.reset();
        m_Picker.reset();
        m_pObjects.reset();
        if (m_FileScene) Root().destroySceneManager(m_FileScene);
        g_pObjectsMainViewport = nullptr;
        g_SkyInverseRotation = Ogre::Quaternion::IDENTITY;
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // Vega (star 1), the Sun and Mars carry labels; the other bodies have no
    // rows.
    void WriteDatabase() {
        std::ifstream schemaFile(ORBISLE_SOURCE_DIR "/content/objects/schema.sql");
        std::stringstream schema;
        schema << schemaFile.rdbuf();
        std::string rows = "INSERT INTO objectTypes (id, typeName, alwaysBig) VALUES (24, 'STAR', 1), (25, 'PLANET', 1);";
        const struct {
            int id;
            int type;
            const char* scene;
            const char* label;
        } kRows[] = {{1, 24, "STAR_HD_2", "Vega"}, {2, 24, "STAR_Sun", "Sun"}, {3, 25, "PLANET_Mars", "Mars"}};
        for (const auto& row : kRows) {
            const std::string id = std::to_string(row.id);
            rows += "INSERT INTO objects (id, typeID) VALUES (" + id + ", " + std::to_string(row.type) + ");";
            rows += "INSERT INTO objectLabels (objectID, lang, label) VALUES (" + id + ", 'en', '" + row.label + "');";
            rows += "INSERT INTO labelProps (objectID, styleKey) VALUES (" + id + ", '" + row.scene + "');";
            rows += "INSERT INTO descriptions (objectID, lang, short, long) VALUES (" + id + ", 'en', '', '');";
            rows += "INSERT INTO sceneObjects (id, objectName) VALUES (" + id + ", '" + row.scene + "');";
            rows += "INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (" + id + ", " + id + ");";
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
        for (const std::string& sql : {schema.str(), rows})
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // The sky in the starry view, its picks made; the scene file carries
    // a picture for Lyra when asked, a square of ±256 units as the art.
    CStarrySky& ShownSky(bool withPicture) {
        m_FileScene = Root().createSceneManager();
        if (withPicture) {
            Ogre::ManualObject* quad = m_FileScene->createManualObject("art_builder");
            quad->begin("LyraArt", Ogre::RenderOperation::OT_TRIANGLE_LIST, kGroup);
            const float corners[4][4] = {{-256, -256, 0, 1}, {256, -256, 1, 1}, {256, 256, 1, 0}, {-256, 256, 0, 0}};
            for (const auto& c : corners) {
                quad->position(c[0], c[1], 0.0f);
                quad->textureCoord(c[2], c[3]);
            }
            quad->quad(0, 1, 2, 3);
            quad->end();
            quad->convertToMesh("art_mesh", kGroup);
            m_FileScene->createEntity("CON_Lyra", "art_mesh", kGroup);
        }
        m_Sky = std::make_unique<CStarrySky>(&m_Tuning, "en");
        StarrySkyTestAccess(*m_Sky).LowQuality() = false;
        m_Sky->InitStars(SceneManager());
        m_Sky->InitConstellations(m_FileScene);
        Root().destroySceneManager(m_FileScene);
        m_FileScene = nullptr;
        m_Picker = std::make_unique<CObjectPicker>(Camera(), &m_Tuning);
        m_Sky->CreatePickObjects(m_Picker.get());
        return *m_Sky;
    }

    void LookAt(const Ogre::Vector3& skyPoint) {
        const Ogre::Quaternion turn = m_Sky->GetSkyNode()->getOrientation();
        Camera()->getParentSceneNode()->setDirection((turn * skyPoint).normalisedCopy(), Ogre::Node::TS_WORLD);
    }

    TuningControl m_Tuning;
    std::unique_ptr<CObjectsDB> m_pObjects;
    std::unique_ptr<CStarrySky> m_Sky;
    std::unique_ptr<CObjectPicker> m_Picker;
    Ogre::SceneManager* m_FileScene = nullptr;
};

TEST_F(SkyLabelsRenderTest, TheRussianFontIsTakenForExactlyRu) {
    const struct {
        const char* language;
        bool russian;
    } kCases[] = {{"ru", true}, {"RU", false}, {"rus", false}, {"en", false}, {"", false}};
    for (const auto& c : kCases) {
        TuningControl tuning;
        CStarrySky sky(&tuning, c.language);
        sky.CreateLabels();
        ASSERT_NE(sky.GetLabelFont(), nullptr);
        EXPECT_EQ(sky.GetLabelFont()->GetLineHeight(), c.russian ? 20 : 12) << c.language;
        EXPECT_EQ(sky.GetLabelFont()->GetOutlineTextureName(), "Outline.tga");
        for (CEarthObjectsGroup* group : {StarrySkyTestAccess(sky).ConstellationLabels(), StarrySkyTestAccess(sky).StarLabels(), StarrySkyTestAccess(sky).BodyLabels()}) {
            EXPECT_EQ(group->m_strOutlineTexture, c.russian ? "Stars_outline_ru.dds" : "Stars_outline_en.dds")
                << c.language;
            EXPECT_EQ(group->m_pFont, sky.GetLabelFont());
            EXPECT_EQ(group->m_nRenderQueueGroup, 98);
            EXPECT_TRUE(group->m_bSkyMode);
        }
        // The sky releases its labels and font when it goes (the leak checker
        // watches).
    }
}

TEST_F(SkyLabelsRenderTest, LabelsNameTheConstellationsTheNamedStarsAndTheBodies) {
    ScopedSystemTime clock(FileTimeOf(2024, 3, 1, 21, 30));
    CStarrySky& sky = ShownSky(false);
    // Star names large enough to show, never faded by the camera scale.
    const std::pair<const char*, float> kStarKind[] = {
        {"Scale.StartDisappearing", -2}, {"Scale.EndDisappearing", -3}, {"Scale.StartDisappearing2", -2},
        {"Scale.EndDisappearing2", -3},  {"Scale.MinimalVisibleScale", 0}, {"Scale.BaseScaleMax", 1000},
        {"Name.Size.Min", 1},            {"Name.Size.Max", 1}};
    for (const auto& [name, value] : kStarKind) m_Tuning.SetParameter(std::string("Objects.Star.") + name, value);
    // No frame yet: no current viewport, so nothing is settled or placed.
    sky.CreateLabels();
    ASSERT_NE(StarrySkyTestAccess(sky).ConstellationLabels(), nullptr);
    for (const CEarthObjectsGroup* group : {StarrySkyTestAccess(sky).ConstellationLabels(), StarrySkyTestAccess(sky).StarLabels(), StarrySkyTestAccess(sky).BodyLabels()})
        for (const EarthObject& record : group->GetObjects())
            EXPECT_EQ(record.m_ScreenRect[3], 0.0f) << record.Name();

    // Constellations by key, their keys without "CON_" and blanks as "_".
    const auto& constellations = StarrySkyTestAccess(sky).ConstellationLabels()->GetObjects();
    ASSERT_EQ(constellations.size(), 2u);
    EXPECT_EQ(constellations[0].Name(), "CON_Lyra");
    EXPECT_EQ(constellations[1].Name(), "CON_Serpens Caput");
    EXPECT_EQ(constellations[1].m_Label, L"CON_Serpens Caput");  // no database label: the key
    for (const char* key : {"StarrySky.Constellations.Serpens_Caput.Size", "StarrySky.Constellations.Serpens_Caput.NameShift.x",
                            "StarrySky.Constellations.Serpens_Caput.NameShift.y", "StarrySky.Constellations.Lyra.Size"})
        EXPECT_TRUE(m_Tuning.HasParameter(key)) << key;
    EXPECT_FALSE(m_Tuning.HasParameter("StarrySky.Constellations.CON_Lyra.Size"));
    EXPECT_FALSE(m_Tuning.HasParameter("StarrySky.Constellations.Serpens Caput.Size"));

    // A size reaches its own record only.
    m_Tuning.SetParameter("StarrySky.Constellations.Serpens_Caput.Size", 0.7f);
    EXPECT_FLOAT_EQ(constellations[1].m_fSize, 0.7f);
    EXPECT_FLOAT_EQ(constellations[0].m_fSize, 0.0f);
    // NameShift.x moves the name 2 degrees north (declination), not east.
    CConstellation& serpens = *StarrySkyTestAccess(sky).Constellations().at("CON_Serpens Caput");
    const Ogre::Vector3 before = serpens.m_LabelPoint;
    m_Tuning.SetParameter("StarrySky.Constellations.Serpens_Caput.NameShift.x", 2.0f);
    EXPECT_LT(serpens.m_LabelPoint.distance(CStarrySky::SkyPoint(120.0f, 7.5f + 2.0f)), 256.0f);
    EXPECT_EQ(constellations[1].m_Position, serpens.m_LabelPoint);
    EXPECT_GT(serpens.m_LabelPoint.distance(before), 1.0e6f);

    // Stars: only the one the database names, where its pick object stands.
    const auto& stars = StarrySkyTestAccess(sky).StarLabels()->GetObjects();
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_EQ(stars[0].m_Label, L"Vega");
    EXPECT_LT(stars[0].m_Position.distance(CStarrySky::SkyPoint(110.0f, 10.0f)), 64.0f);

    // Bodies: every one, named after the first "_" of its database name.
    const auto& bodies = StarrySkyTestAccess(sky).BodyLabels()->GetObjects();
    ASSERT_EQ(bodies.size(), 10u);
    EXPECT_EQ(bodies[0].Name(), "Sun");
    EXPECT_EQ(bodies[0].m_Label, L"Sun");
    EXPECT_EQ(bodies[4].Name(), "Mars");
    EXPECT_EQ(bodies[4].m_Position, SceneManager()->getSceneNode("PLANET_Mars")->_getDerivedPosition());
    EXPECT_EQ(bodies[1].Name(), "");  // the Moon has no row
    // The frame's update keeps the names on their bodies as the solar system
    // moves them; a name of no body stands at the Sun.
    Ogre::SceneNode* marsNode = SceneManager()->getSceneNode("PLANET_Mars");
    sky.GetSolarSystem().FindBody("Mars")->m_pNode = marsNode;
    RenderFrame();
    sky.Update(true, nullptr, 0.0f, 1.0f);
    EXPECT_GT(marsNode->_getDerivedPosition().distance(Ogre::Vector3(4.0e7f, -1.0e8f, 0.0f)), 1.0f);
    EXPECT_EQ(bodies[4].m_Position, marsNode->_getDerivedPosition());
    EXPECT_EQ(bodies[1].m_Position, SceneManager()->getSceneNode("bb2_Sun01")->_getDerivedPosition());
    // A body without a node keeps its name where it was.
    sky.GetSolarSystem().FindBody("Mars")->m_pNode = nullptr;
    const Ogre::Vector3 mars = bodies[4].m_Position;
    marsNode->setPosition(1.0f, 2.0f, 3.0f);
    sky.Update(true, nullptr, 0.0f, 1.0f);
    EXPECT_EQ(bodies[4].m_Position, mars);

    // Rebuilt labels keep the font; the old groups' keys no longer move the
    // names.
    TextureFont* font = sky.GetLabelFont();
    sky.DestroyLabels(false);
    EXPECT_EQ(StarrySkyTestAccess(sky).ConstellationLabels(), nullptr);
    EXPECT_EQ(sky.GetLabelFont(), font);
    const Ogre::Vector3 shifted = serpens.m_LabelPoint;
    m_Tuning.SetParameter("StarrySky.Constellations.Serpens_Caput.NameShift.x", -3.0f);
    EXPECT_EQ(serpens.m_LabelPoint, shifted);
    sky.CreateLabels();
    EXPECT_EQ(sky.GetLabelFont(), font);
    // With a current viewport the new captions are settled at once: the
    // names in view are placed.
    LookAt(CStarrySky::SkyPoint(110.0f, 10.0f));
    RenderFrame();
    sky.DestroyLabels(false);
    sky.CreateLabels();
    // Vega's caption starts at the middle of the view, where the star is.
    const EarthObject& vega = StarrySkyTestAccess(sky).StarLabels()->GetObjects()[0];
    EXPECT_NEAR(vega.m_ScreenRect[0], Window()->getWidth() / 2.0f, 1.0f);
    EXPECT_GT(vega.m_ScreenRect[3], 0.0f);

    // The figure set's change rebuilds picks and labels.
    sky.SetConstellationsMode(2);
    EXPECT_EQ(StarrySkyTestAccess(sky).StarPickObjects().size(), 2u);
    ASSERT_NE(StarrySkyTestAccess(sky).StarLabels(), nullptr);
    EXPECT_EQ(sky.GetLabelFont(), font);
}

// A picture over its fixture stars: dark while the camera looks away, then
// brighter at every frame as it turns there, and no constant writes once it
// is at full brightness.
TEST_F(SkyLabelsRenderTest, APictureGrowsBrighterAsTheCameraTurnsToIt) {
    ScopedSystemTime clock(FileTimeOf(2024, 3, 1, 21, 30));
    CStarrySky& sky = ShownSky(true);
    sky.SetConstellationsMode(0);  // no figure lines over the picture
    CConstellation& lyra = *StarrySkyTestAccess(sky).Constellations().at("CON_Lyra");
    ASSERT_TRUE(lyra.m_HasImage);
    EXPECT_EQ(sky.GetImageTextureNames(), std::set<std::string>{"Lyra_art.png"});
    RenderFrame();  // the scene's viewport becomes current
    sky.Update(true, nullptr, 0.0f, 1.0f);

    const size_t cx = Window()->getWidth() / 2, cy = Window()->getHeight() / 2;
    const Ogre::Vector3 centre = CStarrySky::SkyPoint(105.0f, 5.0f);
    GetFrameClock()->SetFrameDelta(0.25f);
    // Looking 15 degrees west of the picture: its stars lie beyond the
    // looked-at angle, so it stays dark even where it is in view.
    LookAt(CStarrySky::SkyPoint(88.0f, 5.0f));
    sky.Update(true, nullptr, 0.0f, 1.0f);
    sky.Update(true, nullptr, 0.0f, 1.0f);
    EXPECT_EQ(lyra.m_Image.m_Brightness, 0.0f);

    LookAt(centre);
    Ogre::Image frame = RenderFrame();
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), kDeepSpace, 0.03f)) << PixelAt(frame, cx, cy);
    float last = PixelAt(frame, cx, cy).r;
    for (int step = 1; step <= 4; ++step) {
        sky.Update(true, nullptr, 0.0f, 1.0f);
        frame = RenderFrame();
        const float red = PixelAt(frame, cx, cy).r;
        EXPECT_GT(red, last + 0.15f) << step;
        last = red;
    }
    // Full brightness: white over the deep blue, a little less than full
    // toward the picture's corners, 7 degrees off the view's centre.
    EXPECT_TRUE(ColourNear(PixelAt(frame, cx, cy), Ogre::ColourValue::White, 0.08f)) << PixelAt(frame, cx, cy);

    // At its target the brightness is left alone: a constant set by hand
    // stays.
    Ogre::Pass* pass = lyra.m_Image.m_Entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
    const size_t index = parameters->getConstantDefinition("fixedBrightness").physicalIndex;
    EXPECT_FLOAT_EQ(*parameters->getFloatPointer(index), 1.0f);
    parameters->setNamedConstant("fixedBrightness", 0.5f);
    sky.Update(true, nullptr, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(*parameters->getFloatPointer(index), 0.5f);
}

}  // namespace
