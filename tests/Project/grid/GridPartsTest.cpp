// The captions and pick tests of the six grid parts on a small objects
// database and a font made by the tests, and in real frames the terminator's
// ring on the lit globe's day/night boundary, the prime meridian's name, and
// the tropic's name on the sample content's ocean as the tour sees it.
#include "content/tools/GlobeBuilder.h"
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "Engine/TextureFont.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/ui/EarthGridPickObjects.h"
#include "Project/grid/GridHeightMap.h"
#include "Project/grid/GridParts.h"
#include "Project/places/StaticText3D.h"
#include "tests/Engine/FontFixtures.h"
#include "tests/Project/grid/GridPartFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreGpuProgramParams.h>
#include <OgreImage.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRay.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kRadius = 18550.0f;
// Every glyph of the test font is 9 pixels wide on a 12-pixel line.
constexpr float kGlyphUnits = 9.0f * CStaticText3D::kTextUnitsPerLine / 12.0f;

std::string ReadSource(const std::string& name) {
    std::ifstream in(std::string(ORBISLE_CONTENT_MATERIALS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Printable ASCII and the degree sign, every glyph one opaque 8 x 10 cell.
std::string FontBytes() {
    font_fixtures::FontFile font;
    font.lineHeight = 12;
    font.textureWidth = 16;
    font.textureHeight = 16;
    std::vector<std::uint16_t> codes = {0xB0};
    for (std::uint16_t code = 0x20; code < 0x7F; ++code) codes.push_back(code);
    for (std::uint16_t code : codes) font.glyphs.push_back({code, 0, 1, 0, 0, 8, 10, 9});
    return font.Bytes();
}

// The grid's names; the polar circles are linked to nothing.
const char* const kGridSql = R"sql(
INSERT INTO objectTypes (id, typeName, alwaysBig) VALUES (6, 'GRIDOBJECT', 0);
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (101, 6, 1, 0, 0, 0, 0), (102, 6, 1, 0, 0, 0, 0), (105, 6, 1, 0, 0, 0, 0), (106, 6, 1, 0, 0, 0, 0),
  (107, 6, 1, 0, 0, 0, 0), (108, 6, 1, 0, 0, 0, 0);
INSERT INTO objectLabels (objectID, lang, label) VALUES
  (101, 'en', 'PRIME MERIDIAN'), (102, 'en', 'EQUATOR'), (105, 'en', 'TROPIC OF CANCER'),
  (106, 'en', 'TROPIC OF CAPRICORN'), (107, 'en', 'DATE LINE'), (108, 'en', 'TERMINATOR'),
  (101, 'de', 'NULLMERIDIAN'), (102, 'de', 'AEQUATOR');
INSERT INTO descriptions (objectID, lang, short, long) SELECT objectID, lang, label, '' FROM objectLabels;
INSERT INTO sceneObjects (id, objectName) VALUES
  (101, 'HG_Prime Meridian'), (102, 'HG_Equator'), (105, 'HG_Tropic of Cancer'), (106, 'HG_Tropic of Capricorn'),
  (107, 'HG_IDL'), (108, 'HG_Terminator');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES
  (101, 101), (102, 102), (105, 105), (106, 106), (107, 107), (108, 108);
)sql";

float Degrees(float radians) { return radians * 180.0f / 3.14159265f; }

float LatitudeOf(const Ogre::Vector3& p) { return Degrees(std::asin(p.z / p.length())); }
// In (-180, 180].
float LongitudeOf(const Ogre::Vector3& p) { return Degrees(std::atan2(p.x, -p.y)); }
// The difference b - a of two longitudes, in (-180, 180].
float LongitudeStep(float a, float b) {
    float d = std::fmod(b - a, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}

Ogre::Vector3 At(float latitude, float longitude, float radius = kRadius) {
    Ogre::Vector3 p;
    return LatLongToPosition(p, latitude, radius, longitude);
}

// A ray from far outside straight down onto the globe's point.
Ogre::Ray RayOnto(const Ogre::Vector3& point) { return Ogre::Ray(point * 3.0f, -point.normalisedCopy()); }

// A date line whose points can be given directly.
class TestDateLine : public CInternationalDateLine {
public:
    using CInternationalDateLine::CInternationalDateLine;
    void SetLine(std::vector<Ogre::Vector3> points) {
        LineGroup& group = m_LineGroups["Lines"];
        group.pointCount = static_cast<int>(points.size());
        group.polylines.assign(1, std::move(points));
    }
};

class GridPartsTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name : {"EarthGrid.material", "EarthGrid.vert", "EarthGrid.frag", "StaticText3D.material",
                                 "StaticText3D.vert", "StaticText3D.frag", "StaticText3DShadow.frag"})
            WriteResource(name, ReadSource(name));
        std::vector<Ogre::uchar> dash(16 * 4 * 4, 255);
        Ogre::Image picture;
        picture.loadDynamicImage(dash.data(), 16, 4, 1, Ogre::PF_BYTE_RGBA);
        picture.save((ResourceDir() / "Dash.png").string());
        WriteResource("Grid.fnt", FontBytes());
        font_fixtures::FontFile outline;
        outline.textureWidth = outline.textureHeight = 16;
        outline.glyphs = {{'A', 0, 0, 0, 0, 16, 16, 16}};
        WriteResource("GridOutline.tga", font_fixtures::MakeTga(16, 16, outline.glyphs));
        WriteDatabase();
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Grid.fnt", "GridOutline.tga"));
        m_pShared = std::make_unique<CStaticText3D>(SceneManager(), &m_Font, nullptr, "", "StaticText3D");
        OpenDatabase("en");
        m_Tuning.SetParameter("EarthRadius", kRadius);
    }
    void TearDown() override {
        m_Parts.clear();
        m_pShared.reset();
        delete CObjectsDB::getSingletonPtr();
        RenderTest::TearDown();
    }

    void WriteDatabase() {
        std::ifstream schemaFile(ORBISLE_SOURCE_DIR "/content/objects/schema.sql");
        std::stringstream schema;
        schema << schemaFile.rdbuf();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
        for (const std::string& sql : {schema.str(), std::string(kGridSql)}) {
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
            sqlite3_free(error);
        }
        sqlite3_close(db);
    }
    void OpenDatabase(const char* language) {
        delete CObjectsDB::getSingletonPtr();
        new CObjectsDB("objects.db", language);
    }

    template <class Part>
    Part& Make() {
        m_Parts.push_back(std::make_unique<Part>(SceneManager(), m_pShared.get(), nullptr));
        return static_cast<Part&>(*m_Parts.back());
    }
    // What the grid owner does with every part, here without a height map.
    void Build(CEarthGridPart& part, Ogre::SceneManager* gridScene = nullptr) {
        part.CreateLineEntities(gridScene);
        part.ReadTuning(&m_Tuning, "EarthGrid.");
        part.FillLineBuffers();
        part.EnsureCaptions();
    }
    const CStaticText3D::TextEntry& Entry(const CEarthGridPart::GridCaption& caption) {
        return caption.text->FindEntry(caption.handle);
    }
    static std::vector<Ogre::Vector3> PathPoints(const CStaticText3D::TextEntry& entry) {
        // Without the path's leading and trailing control records.
        const auto& records = entry.path.GetPoints();
        std::vector<Ogre::Vector3> points;
        for (size_t i = 1; i + 1 < records.size(); ++i) points.push_back(records[i].position);
        return points;
    }
    void SetColour(const std::string& key, float r, float g, float b) {
        m_Tuning.SetParameter(key + ".r", r);
        m_Tuning.SetParameter(key + ".g", g);
        m_Tuning.SetParameter(key + ".b", b);
    }
    // A light "Sun" shining along the direction, as the Sun sets it.
    Ogre::SceneNode* MakeSun(const Ogre::Vector3& direction) {
        Ogre::Light* light = SceneManager()->createLight("Sun");
        light->setType(Ogre::Light::LT_DIRECTIONAL);
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode();
        node->attachObject(light);
        node->setDirection(direction, Ogre::Node::TS_WORLD);
        return node;
    }
    // The camera some radii away from the globe's centre on -y, looking at
    // it with north up.
    void LookAtLongitudeZero(float radii = 3.0f) {
        Camera()->setNearClipDistance(100.0f);
        Camera()->setFarClipDistance(200000.0f);
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(0, -radii * kRadius, 0);
        node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    }

    // A globe a little inside the grid's radius: dim blue, and yellow where
    // a light shines on it.
    void AddGlobe() {
        Ogre::MaterialPtr globe = Ogre::MaterialManager::getSingleton().create("TestGlobe", kGroup);
        Ogre::Pass* pass = globe->getTechnique(0)->getPass(0);
        pass->setLightingEnabled(true);
        pass->setDiffuse(Ogre::ColourValue(1.0f, 1.0f, 0.0f));
        pass->setAmbient(Ogre::ColourValue::White);
        pass->setSelfIllumination(Ogre::ColourValue(0.0f, 0.0f, 0.3f));
        SceneManager()->setAmbientLight(Ogre::ColourValue::Black);
        grid_fixtures::AddSphere(SceneManager(), kGroup, "Globe", kRadius - 100.0f, 24, -90.0f, 90.0f, 0.0f, 360.0f,
                                 "TestGlobe");
    }
    // The globe's disc in a frame: the centre and the radius in pixels of
    // the pixels that are not black.
    struct Disc {
        int cx = 0, cy = 0, radius = 0;
    };
    static Disc FindDisc(const Ogre::Image& frame) {
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        for (int y = 0; y < static_cast<int>(frame.getHeight()); ++y)
            for (int x = 0; x < static_cast<int>(frame.getWidth()); ++x) {
                const Ogre::ColourValue c = PixelAt(frame, x, y);
                if (c.r + c.g + c.b < 0.1f) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        if (right < 0) return {};
        return {(left + right + 1) / 2, (top + bottom + 1) / 2, (right - left + 1) / 2};
    }

    TuningControl m_Tuning;
    TextureFont m_Font;
    std::unique_ptr<CStaticText3D> m_pShared;
    std::vector<std::unique_ptr<CEarthGridPart>> m_Parts;
};

TEST_F(GridPartsTest, NumberCaptionsReadAsDegreesWithTheirHemisphere) {
    const struct {
        float degrees;
        const wchar_t* meridian;
        const wchar_t* parallel;
    } cases[] = {
        {-180.0f, L"180\u00B0", L"180\u00B0S"}, {180.0f, L"180\u00B0", L"180\u00B0N"},
        {0.0f, L"0\u00B0", L"0\u00B0S"},       {15.0f, L"15\u00B0 E", L"15\u00B0N"},
        {-165.0f, L"165\u00B0 W", L"165\u00B0S"}, {-60.0f, L"60\u00B0 W", L"60\u00B0S"},
        {75.0f, L"75\u00B0 E", L"75\u00B0N"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(CEarthGridMeridians::LongitudeText(each.degrees), each.meridian) << each.degrees;
        EXPECT_EQ(CEarthGridParallels::LatitudeText(each.degrees), each.parallel) << each.degrees;
    }
}

TEST_F(GridPartsTest, MeridianNumbersRunEastFromTheirMeridianAndTheNamesAreCentredOnTheirLatitudes) {
    m_Tuning.GetParameter("EarthGrid.Meridians.en.TextSize", 0.002f);
    SetColour("EarthGrid.Meridians.SpecialTextColor", 255, 0, 0);
    auto& part = Make<CEarthGridMeridians>();
    Build(part);

    const auto& captions = part.GetCaptions();
    ASSERT_EQ(captions.size(), 74u);
    for (int i = 0; i < 24; ++i) {
        const float longitude = i * 15.0f - 180.0f;
        float span0 = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const auto& caption = captions[3 * i + k];
            ASSERT_EQ(caption.text, m_pShared.get());
            const auto& entry = Entry(caption);
            EXPECT_EQ(entry.text, CEarthGridMeridians::LongitudeText(longitude));
            EXPECT_FALSE(entry.centred);
            const std::vector<Ogre::Vector3> points = PathPoints(entry);
            ASSERT_EQ(points.size(), 5u);
            const float latitude = -60.0f + 60.0f * k;
            EXPECT_NEAR(LatitudeOf(points.front()), latitude, 0.01f);
            EXPECT_NEAR(LongitudeStep(longitude, LongitudeOf(points.front())), 0.0f, 0.01f) << "starts on it";
            // Four steps of the number's width (its size counted in degrees).
            const float span = LongitudeStep(LongitudeOf(points.front()), LongitudeOf(points.back()));
            EXPECT_GT(span, 0.0f) << "runs east";
            if (k == 1) {
                span0 = span;
                EXPECT_NEAR(span, 4.0f * 0.002f * kGlyphUnits * entry.text.size(), 0.01f);
            }
        }
        const float span60 = LongitudeStep(LongitudeOf(PathPoints(Entry(captions[3 * i + 2])).front()),
                                           LongitudeOf(PathPoints(Entry(captions[3 * i + 2])).back()));
        EXPECT_NEAR(span60, 2.0f * span0, 0.01f) << "twice as wide at 60 degrees";
    }
    EXPECT_EQ(Entry(captions[36]).text, L"0\u00B0");
    EXPECT_EQ(Entry(captions[39]).text, L"15\u00B0 E");
    EXPECT_EQ(Entry(captions[3]).text, L"165\u00B0 W");

    // The names run north along the prime meridian, centred on +-30 degrees.
    ASSERT_EQ(part.GetPrimeCaptionHandles().size(), 2u);
    const float centres[] = {30.0f, -30.0f};
    for (int n = 0; n < 2; ++n) {
        const auto& caption = captions[72 + n];
        ASSERT_EQ(caption.text, part.GetOwnText());
        const auto& entry = Entry(caption);
        EXPECT_EQ(entry.text, L"PRIME MERIDIAN");
        EXPECT_TRUE(entry.centred);
        EXPECT_EQ(entry.colour, Ogre::ColourValue::Red);
        const std::vector<Ogre::Vector3> points = PathPoints(entry);
        ASSERT_EQ(points.size(), 9u);
        EXPECT_NEAR((LatitudeOf(points.front()) + LatitudeOf(points.back())) / 2.0f, centres[n], 0.05f);
        EXPECT_GT(LatitudeOf(points.back()), LatitudeOf(points.front()));
        for (const Ogre::Vector3& point : points) EXPECT_NEAR(LongitudeOf(point), 0.0f, 0.01f);
        EXPECT_GT(entry.letterSize, 0.0f);
    }
    EXPECT_EQ(Entry(captions[72]).letterSize, Entry(captions[73]).letterSize) << "one size for both";

    std::vector<Ogre::Vector3> positions;
    part.GetCaptionPositions(positions, 0);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_NEAR(LatitudeOf(positions[0]), 30.0f, 1.0f);
    EXPECT_NEAR(LatitudeOf(positions[1]), -30.0f, 1.0f);

    // Only the names are picked; a click on one selects the prime meridian.
    CGridPickerLink link(nullptr);
    part.CreatePickObjects(&link);
    ASSERT_EQ(part.GetPickObjects().size(), 2u);
    EXPECT_TRUE(part.OwnsPickObject(101));
    auto* name = dynamic_cast<CEarthGridTextObject*>(part.GetPickObjects()[0].get());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetName(), "HG_Prime Meridian");
    EXPECT_TRUE(name->Intersect(RayOnto(positions[0]), 0, 0).hit);
    EXPECT_FALSE(name->Intersect(RayOnto(At(-30.0f, 0.0f)), 0, 0).hit) << "the other name is another object";
}

TEST_F(GridPartsTest, ParallelNumbersBeginJustEastOfTheirMeridianAndTheEquatorNamesAreCentred) {
    // A German database without German keys takes the English ones.
    OpenDatabase("de");
    m_Tuning.GetParameter("EarthGrid.Parallels.en.CaptionLongitude1", 45.0f);
    m_Tuning.GetParameter("EarthGrid.Parallels.en.TextSize", 0.003f);
    m_Tuning.GetParameter("EarthGrid.Parallels.NumbersSize", 0.002f);
    auto& part = Make<CEarthGridParallels>();
    Build(part);
    EXPECT_EQ(part.GetCaptionLongitudes(), (std::vector<float>{0.0f, 45.0f, 180.0f, 270.0f}));
    EXPECT_FLOAT_EQ(m_Tuning.GetParameter("EarthGrid.Parallels.de.CaptionLongitude1", -1.0f).m_Value, 45.0f);
    EXPECT_FLOAT_EQ(m_Tuning.GetParameter("EarthGrid.Parallels.de.TextSize", -1.0f).m_Value, 0.003f);

    const auto& captions = part.GetCaptions();
    ASSERT_EQ(captions.size(), 44u);
    ASSERT_EQ(part.GetEquatorCaptionHandles().size(), 4u);
    for (size_t r = 0; r < captions.size(); ++r) {
        const int k = r < 20 ? static_cast<int>(r / 4) : r < 24 ? 5 : static_cast<int>((r - 24) / 4) + 6;
        const int j = static_cast<int>(r % 4);
        const float latitude = -75.0f + 15.0f * k;
        const auto& entry = Entry(captions[r]);
        const std::vector<Ogre::Vector3> points = PathPoints(entry);
        ASSERT_EQ(points.size(), 5u);
        const float span = LongitudeStep(LongitudeOf(points.front()), LongitudeOf(points.back()));
        EXPECT_NEAR(LatitudeOf(points.front()), latitude, 0.01f) << r;
        if (k == 5) {
            EXPECT_EQ(captions[r].text, part.GetOwnText());
            EXPECT_EQ(entry.text, L"AEQUATOR");
            EXPECT_TRUE(entry.centred);
            const float centre = LongitudeOf(points.front()) + span / 2.0f;
            EXPECT_NEAR(LongitudeStep(part.GetCaptionLongitudes()[j], centre), 0.0f, 0.01f) << r;
            EXPECT_NEAR(span, 4.0f * 0.003f * kGlyphUnits * 8, 0.01f);
        } else {
            EXPECT_EQ(captions[r].text, m_pShared.get());
            EXPECT_EQ(entry.text, CEarthGridParallels::LatitudeText(latitude));
            EXPECT_FALSE(entry.centred);
            // Three degrees east of the meridian, clear of its number.
            EXPECT_NEAR(LongitudeStep(90.0f * j + 3.0f, LongitudeOf(points.front())), 0.0f, 0.01f) << r;
            // The same four glyphs everywhere: 1 / cos of the latitude.
            const float cosine = std::cos(Ogre::Math::DegreesToRadians(latitude));
            EXPECT_NEAR(span * cosine, 4.0f * 0.002f * kGlyphUnits * 4, 0.01f) << r;
        }
    }
    EXPECT_EQ(Entry(captions[24]).text, L"15\u00B0N");

    CGridPickerLink link(nullptr);
    part.CreatePickObjects(&link);
    ASSERT_EQ(part.GetPickObjects().size(), 4u);
    EXPECT_TRUE(part.OwnsPickObject(102));
    std::vector<Ogre::Vector3> positions;
    part.GetCaptionPositions(positions, 0);
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_NEAR(LongitudeOf(positions[1]), 45.0f, 1.0f);
}

TEST_F(GridPartsTest, CircleCaptionsComeSouthFirstAndPickTheirOwnCircle) {
    // The tropics' lines, read from a grid scene as the owner does.
    Ogre::SceneManager* gridScene = Root().createSceneManager();
    grid_fixtures::AddSphere(gridScene, kGroup, "t_Cancer", 100.0f, 2);
    grid_fixtures::AddSphere(gridScene, kGroup, "t_Capricorn", 100.0f, 2);
    m_Tuning.GetParameter("EarthGrid.Tropics.DashLength", 250.0f);
    SetColour("EarthGrid.Tropics.SpecialTextColor", 255, 0, 0);
    auto& tropics = Make<CEarthGridTropic>();
    Build(tropics, gridScene);
    Root().destroySceneManager(gridScene);

    EXPECT_EQ(tropics.GetSouthLabel(), L"TROPIC OF CAPRICORN");
    EXPECT_EQ(tropics.GetNorthId(), 105);
    EXPECT_EQ(tropics.GetSouthId(), 106);
    const auto& captions = tropics.GetCaptions();
    ASSERT_EQ(captions.size(), 8u);
    for (size_t r = 0; r < 8; ++r) {
        const bool south = r < 4;
        const auto& entry = Entry(captions[r]);
        EXPECT_EQ(entry.colour, south ? Ogre::ColourValue::Red : Ogre::ColourValue::White) << r;
        EXPECT_NEAR(LatitudeOf(captions[r].anchor), south ? -23.4378f : 23.4378f, 0.01f) << r;
        EXPECT_NEAR(LongitudeStep(90.0f * (r % 4), LongitudeOf(captions[r].anchor)), 0.0f, 0.05f) << "centred";
    }

    CGridPickerLink link(nullptr);
    tropics.CreatePickObjects(&link);
    ASSERT_EQ(tropics.GetPickObjects().size(), 8u);
    for (size_t r = 0; r < 8; ++r) {
        auto* object = dynamic_cast<CEarthGridTextObject*>(tropics.GetPickObjects()[r].get());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetName(), r < 4 ? "HG_Tropic of Capricorn" : "HG_Tropic of Cancer");
        EXPECT_TRUE(object->HasObjectID(r < 4 ? 106 : 105));
    }
    const struct {
        int id;
        float latitude;
    } asks[] = {{106, -23.4378f}, {105, 23.4378f}, {999, 23.4378f}, {-1, 23.4378f}};
    for (const auto& ask : asks) {
        std::vector<Ogre::Vector3> positions;
        tropics.GetCaptionPositions(positions, ask.id);
        ASSERT_EQ(positions.size(), 4u) << ask.id;
        for (const Ogre::Vector3& position : positions) EXPECT_NEAR(LatitudeOf(position), ask.latitude, 1.0f);
        // A click on a caption's centre hits that caption.
        const size_t first = ask.latitude < 0.0f ? 0 : 4;
        auto* object = dynamic_cast<CEarthGridTextObject*>(tropics.GetPickObjects()[first + 1].get());
        EXPECT_TRUE(object->Intersect(RayOnto(positions[1]), 0, 0).hit) << ask.id;
    }

    // The dashes: set on every group at the link, again at every change and
    // whenever the renderables are made anew.
    const auto tcScale = [](const CEarthGridPart::LineGroup& group) {
        const auto parameters = group.material->getTechnique(0)->getPass(0)->getVertexProgramParameters();
        return *parameters->getFloatPointer(parameters->getConstantDefinition("tc_scale").physicalIndex);
    };
    ASSERT_EQ(tropics.GetLineGroups().size(), 2u);
    for (const auto& [name, group] : tropics.GetLineGroups()) {
        EXPECT_TRUE(group.isMain) << name;
        const Ogre::TextureUnitState* unit = group.material->getTechnique(0)->getPass(0)->getTextureUnitState(0);
        EXPECT_EQ(unit->getTextureName(), "Dash.png");
        EXPECT_EQ(unit->getTextureAddressingMode().u, Ogre::TAM_WRAP);
        EXPECT_FLOAT_EQ(tcScale(group), 250.0f) << name;
    }
    m_Tuning.SetParameter("EarthGrid.Tropics.DashLength", 40.0f);
    for (const auto& [name, group] : tropics.GetLineGroups()) EXPECT_FLOAT_EQ(tcScale(group), 40.0f) << name;
    for (const auto& [name, group] : tropics.GetLineGroups())
        group.material->getTechnique(0)->getPass(0)->getVertexProgramParameters()->setNamedConstant("tc_scale", 0.0f);
    tropics.FillLineBuffers();
    for (const auto& [name, group] : tropics.GetLineGroups()) EXPECT_FLOAT_EQ(tcScale(group), 40.0f) << name;

    // Circles the database does not know carry their own names; two captions
    // a circle at 0 and 180 degrees.
    auto& circles = Make<CEarthGridPolarCircle>();
    Build(circles);
    EXPECT_EQ(circles.GetNorthLabel(), L"HG_Arctic Circle");
    EXPECT_EQ(circles.GetNorthId(), -1);
    ASSERT_EQ(circles.GetCaptions().size(), 4u);
    EXPECT_EQ(Entry(circles.GetCaptions()[2]).text, L"HG_Arctic Circle");
    EXPECT_NEAR(LatitudeOf(circles.GetCaptions()[0].anchor), -66.562225f, 0.01f);
    EXPECT_NEAR(std::fabs(LongitudeOf(circles.GetCaptions()[3].anchor)), 180.0f, 0.05f);
}

TEST_F(GridPartsTest, DateLineCaptionsFollowTheLineAndOnlyRaysNearItOnTheGlobePick) {
    // TextSize so that L = 1.5 degrees for the nine glyphs of "DATE LINE".
    m_Tuning.GetParameter("EarthGrid.IDL.en.TextSize", 1.5f / (9.0f * kGlyphUnits));
    // North to south along 180 degrees, with a jog to 172.5 just south of
    // 27 N and one to 185 just north of 33 S.
    std::vector<Ogre::Vector3> line;
    for (int latitude = 90; latitude >= -90; --latitude) {
        const bool north = latitude == 27 || latitude == 26, south = latitude == -33 || latitude == -32;
        line.push_back(At(static_cast<float>(latitude), north ? 172.5f : south ? 185.0f : 180.0f));
    }
    auto& part = Make<TestDateLine>();
    part.SetLine(line);
    part.ReadTuning(&m_Tuning, "EarthGrid.");
    part.FillLineBuffers();
    part.EnsureCaptions();

    const auto& captions = part.GetCaptions();
    ASSERT_EQ(captions.size(), 2u);
    const struct {
        float from, to, longitude;
    } expected[] = {{27.0f, 33.0f, 172.5f}, {-33.0f, -27.0f, -175.0f}};
    for (int n = 0; n < 2; ++n) {
        const std::vector<Ogre::Vector3> points = PathPoints(Entry(captions[n]));
        ASSERT_EQ(points.size(), 5u);
        EXPECT_NEAR(LatitudeOf(points.front()), expected[n].from, 0.01f) << n;
        EXPECT_NEAR(LatitudeOf(points.back()), expected[n].to, 0.01f) << n;
        for (const Ogre::Vector3& point : points) EXPECT_NEAR(LongitudeOf(point), expected[n].longitude, 0.01f) << n;
        EXPECT_EQ(Entry(captions[n]).text, L"DATE LINE");
    }
    EXPECT_EQ(Entry(captions[0]).letterSize, Entry(captions[1]).letterSize);
    EXPECT_TRUE(part.GetLineGroups().at("Lines").isMain);

    // No point north of the southern caption's start: it takes the northern
    // caption's longitude, that of the line's first point.
    std::vector<Ogre::Vector3> southern = {At(-40.0f, 170.0f), At(-50.0f, 190.0f), At(-60.0f, 190.0f)};
    auto& south = Make<TestDateLine>();
    south.SetLine(southern);
    south.ReadTuning(&m_Tuning, "EarthGrid.");
    south.EnsureCaptions();
    ASSERT_EQ(south.GetCaptions().size(), 2u);
    for (const auto& caption : south.GetCaptions())
        EXPECT_NEAR(LongitudeOf(PathPoints(Entry(caption)).front()), 170.0f, 0.01f);

    // Within 100 x zoom factor of the line on the globe.
    part.SetAlpha(2.0f);
    const float perDegree = kRadius * 3.14159265f / 180.0f;
    const struct {
        Ogre::Ray ray;
        bool hit;
        const char* what;
    } rays[] = {
        {RayOnto(At(10.5f, 180.0f + 150.0f / perDegree)), true, "150 away"},
        {RayOnto(At(10.5f, 180.0f - 190.0f / perDegree)), true, "190 away"},
        {RayOnto(At(10.5f, 180.0f + 250.0f / perDegree)), false, "250 away"},
        {Ogre::Ray(Ogre::Vector3(-3.0f * kRadius, kRadius + 50.0f, 0.0f), Ogre::Vector3::UNIT_X), false,
         "passes 50 above the line, misses the globe"},
        {Ogre::Ray(At(0.0f, 180.0f, 2.0f * kRadius), At(0.0f, 180.0f, 1.0f)), false, "the globe behind"},
    };
    for (const auto& each : rays) {
        const CEarthGridPart::PickResult result = part.PickTest(each.ray, 0);
        EXPECT_EQ(result.hit, each.hit) << each.what;
        if (each.hit) EXPECT_NEAR(result.distance, 2.0f * kRadius, 1.0f) << each.what;
    }
    part.SetAlpha(3.0f);
    EXPECT_TRUE(part.PickTest(rays[2].ray, 0).hit) << "a larger zoom widens the band";

    // Pick objects: both captions and the line, under one id.
    CGridPickerLink link(nullptr);
    part.CreatePickObjects(&link);
    ASSERT_EQ(part.GetPickObjects().size(), 3u);
    for (const auto& object : part.GetPickObjects()) EXPECT_TRUE(object->HasObjectID(107));
    auto* lineObject = dynamic_cast<CEarthGridGeomObject*>(part.GetPickObjects()[2].get());
    ASSERT_NE(lineObject, nullptr);
    EXPECT_EQ(lineObject->GetName(), "HG_IDL");
    EXPECT_TRUE(lineObject->Intersect(rays[0].ray, 0, 0).hit);
}

TEST_F(GridPartsTest, TheTerminatorStandsAcrossTheSunlightAndPicksABandAroundIt) {
    // Shade keys are not in the tuning values: both shades are empty.
    m_Tuning.SetParameter("EarthRadius", 20000.0f);
    Ogre::SceneNode* sun = MakeSun(Ogre::Vector3(-1.0f, 0.0f, 0.4f));
    auto& part = Make<CTerminatorLine>();
    Build(part);
    EXPECT_EQ(part.GetLineShade(), Ogre::Vector4::ZERO);
    EXPECT_EQ(part.GetTextShade(), Ogre::Vector4::ZERO);
    m_Tuning.SetParameter("Atmosphere.Lighting.GridTerminatorShadeStrength", 0.5f);
    part.Update(nullptr);
    EXPECT_EQ(part.GetGridShade(), Ogre::Vector4(0.0f, 0.0f, 0.0f, 0.5f)) << "the ring takes its own shade";

    // The ring keeps the radius the part was made with; captions lie on the
    // tuned one.
    const auto& ring = part.GetLineGroups().at("Line").polylines.at(0);
    ASSERT_EQ(ring.size(), 120u);
    for (const Ogre::Vector3& point : ring) EXPECT_NEAR(point.length(), kRadius, 0.05f);
    ASSERT_EQ(part.GetCaptions().size(), 4u);
    for (const auto& caption : part.GetCaptions())
        for (const Ogre::Vector3& point : PathPoints(Entry(caption))) EXPECT_NEAR(point.length(), 20000.0f, 0.1f);

    // Built with the Sun south of the equatorial plane (light going north):
    // the captions run east in the ring's frame, at 45, 135, 225 and 315.
    const float angles[] = {45.0f, 135.0f, -135.0f, -45.0f};
    std::vector<std::vector<Ogre::Vector3>> paths;
    for (int n = 0; n < 4; ++n) {
        paths.push_back(PathPoints(Entry(part.GetCaptions()[n])));
        EXPECT_NEAR(LongitudeOf(part.GetCaptions()[n].anchor), angles[n], 0.05f);
        EXPECT_GT(LongitudeStep(LongitudeOf(paths[n].front()), LongitudeOf(paths[n].back())), 0.0f) << n;
    }
    // With the Sun north of it (light going south) at the build they run west.
    sun->setDirection(Ogre::Vector3(-1.0f, 0.0f, -0.4f), Ogre::Node::TS_WORLD);
    auto& northern = Make<CTerminatorLine>();
    Build(northern);
    for (int n = 0; n < 4; ++n) {
        const std::vector<Ogre::Vector3> points = PathPoints(Entry(northern.GetCaptions()[n]));
        EXPECT_LT(LongitudeStep(LongitudeOf(points.front()), LongitudeOf(points.back())), 0.0f) << n;
    }
    // The first part keeps its reading direction.
    part.Update(nullptr);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(PathPoints(Entry(part.GetCaptions()[n])), paths[n]);

    // The light in the equatorial plane from +x: the ring through both poles
    // across x, its local Y the world's north.
    sun->setDirection(Ogre::Vector3(-1.0f, 0.0f, 0.0f), Ogre::Node::TS_WORLD);
    part.Update(nullptr);
    const Ogre::Quaternion orientation = part.GetNode()->getOrientation();
    EXPECT_TRUE(orientation.yAxis().positionEquals(Ogre::Vector3::UNIT_Z, 1e-4f));
    EXPECT_TRUE(orientation.zAxis().positionEquals(Ogre::Vector3(-1.0f, 0.0f, 0.0f), 1e-4f));
    for (const Ogre::Vector3& point : ring) EXPECT_NEAR((orientation * point).x, 0.0f, 0.05f);
    std::vector<Ogre::Vector3> positions;
    part.GetCaptionPositions(positions, 12345);
    ASSERT_EQ(positions.size(), 4u);
    for (const Ogre::Vector3& position : positions) EXPECT_NEAR(position.x, 0.0f, 150.0f) << "turned with the ring";

    // Within zoom x 0.0025 radians of the ring's plane, anywhere along it, on
    // the tuned radius.
    part.SetAlpha(2.0f);
    const float degrees = Degrees(0.001f);
    const struct {
        float latitude, longitude;
        bool hit;
    } clicks[] = {{0.0f, 90.0f - 4.0f * degrees, true},  {0.0f, 90.0f + 4.9f * degrees, true},
                  {0.0f, 90.0f + 5.2f * degrees, false}, {60.0f, 90.0f - 4.0f / 0.5f * degrees, true},
                  {60.0f, 90.0f + 6.0f / 0.5f * degrees, false}, {-80.0f, -90.0f, true}};
    for (const auto& click : clicks) {
        // Longitude 90 is +x: measured from the plane x = 0 this is 90 off.
        const Ogre::Vector3 point = At(click.latitude, click.longitude - 90.0f, 20000.0f);
        const CEarthGridPart::PickResult result = part.PickTest(RayOnto(point), 0);
        EXPECT_EQ(result.hit, click.hit) << click.latitude << " " << click.longitude;
        if (click.hit) EXPECT_NEAR(result.distance, 40000.0f, 1.0f);
    }
    part.SetAlpha(4.0f);
    EXPECT_TRUE(part.PickTest(RayOnto(At(0.0f, 5.2f * degrees, 20000.0f)), 0).hit) << "wider";
    part.SetVisible(false, false);
    EXPECT_FALSE(part.PickTest(RayOnto(At(0.0f, 0.0f, 20000.0f)), 0).hit) << "hidden";
    part.SetPrimeLinesVisible(true, false);
    EXPECT_TRUE(part.PickTest(RayOnto(At(0.0f, 0.0f, 20000.0f)), 0).hit) << "its line alone shown";

    CGridPickerLink link(nullptr);
    part.CreatePickObjects(&link);
    ASSERT_EQ(part.GetPickObjects().size(), 5u);
    for (const auto& object : part.GetPickObjects()) EXPECT_TRUE(object->HasObjectID(108));
    EXPECT_NE(dynamic_cast<CEarthGridGeomObject*>(part.GetPickObjects()[4].get()), nullptr);
}

TEST_F(GridPartsTest, TheRingLiesOnTheLitGlobesDayNightBoundary) {
    // A globe lit by the Sun from +x, seen from -y: day on the right, a dim
    // blue night on the left.
    AddGlobe();
    MakeSun(Ogre::Vector3(-1.0f, 0.0f, 0.0f));
    LookAtLongitudeZero(2.0f);
    SetColour("EarthGrid.Terminator.Line.Color", 0, 255, 0);
    m_Tuning.SetParameter("EarthGrid.Terminator.Line.LineWidth", 2.0f);
    auto& part = Make<CTerminatorLine>();
    Build(part);
    part.SetAlpha(1.0f);
    part.Update(Camera());
    const Ogre::Image frame = RenderFrame();

    const Disc globe = FindDisc(frame);
    ASSERT_GT(globe.radius, 10);
    const auto green = [](const Ogre::ColourValue& c) { return c.g > 0.5f && c.r < 0.3f && c.b < 0.3f; };
    // Down the globe's middle column the ring; either side of it day and
    // night.
    for (int y = globe.cy - globe.radius / 2; y <= globe.cy + globe.radius / 2; ++y) {
        bool ring = false;
        for (int x = globe.cx - 1; x <= globe.cx + 1; ++x) ring = ring || green(PixelAt(frame, x, y));
        EXPECT_TRUE(ring) << "row " << y;
        for (const int side : {-1, 1}) {
            const Ogre::ColourValue c = PixelAt(frame, globe.cx + side * globe.radius / 2, y);
            EXPECT_FALSE(green(c)) << y;
            if (side > 0)
                EXPECT_GT(c.r, 0.3f) << "day at row " << y;
            else
                EXPECT_LT(c.r, 0.05f) << "night at row " << y;
        }
    }
}

TEST_F(GridPartsTest, ThePrimeMeridianNameShowsNearThirtyNorth) {
    AddGlobe();
    LookAtLongitudeZero(3.0f);
    m_Tuning.GetParameter("EarthGrid.Meridians.en.TextSize", 0.005f);
    SetColour("EarthGrid.Meridians.SpecialTextColor", 255, 255, 0);
    // The prime meridian itself, drawn black.
    SetColour("EarthGrid.Meridians.Prime.Color", 0, 0, 0);
    Ogre::SceneManager* gridScene = Root().createSceneManager();
    grid_fixtures::AddSphere(gridScene, kGroup, "m_Prime", kRadius, 30, -90.0f, 90.0f, 0.0f, 0.0f);
    auto& part = Make<CEarthGridMeridians>();
    Build(part, gridScene);
    Root().destroySceneManager(gridScene);
    part.SetAlpha(1.0f);
    part.Update(Camera());
    const Ogre::Image frame = RenderFrame();

    // Seen from three radii away, 30 degrees north on the facing meridian
    // lies 0.663 of the disc's radius above its centre.
    const Disc globe = FindDisc(frame);
    ASSERT_GT(globe.radius, 8);
    const float offset = (0.5f / (3.0f - std::cos(Ogre::Math::PI / 6.0f))) * std::sqrt(8.0f) * globe.radius;
    // The thin letters cover a part of their pixels: some yellow in the
    // blue, where nothing else has red or green.
    const auto yellow = [](const Ogre::ColourValue& c) { return c.r > 0.05f && c.g > 0.05f; };
    int north = 0, south = 0, elsewhere = 0;
    for (int y = 0; y < static_cast<int>(frame.getHeight()); ++y)
        for (int x = 0; x < static_cast<int>(frame.getWidth()); ++x) {
            if (!yellow(PixelAt(frame, x, y))) continue;
            const float dy = static_cast<float>(y - globe.cy);
            if (std::fabs(dy + offset) <= 4.0f) ++north;
            else if (std::fabs(dy - offset) <= 4.0f) ++south;
            else ++elsewhere;
            EXPECT_LE(std::abs(x - globe.cx), 1) << x << "," << y;
        }
    EXPECT_GT(north, 2);
    EXPECT_GT(south, 2);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(GridPartsTest, ANumberOnTheFacetedGlobeDrawsEveryGlyph) {
    // The sample globe: whole-degree facets with their corners on the radius
    // of the ground, drawn dark, seen as the tour sees it, from 1.6 radii with
    // the clip range of its camera, narrowed onto the caption.
    Ogre::MaterialPtr dark = Ogre::MaterialManager::getSingleton().create("DarkGlobe", kGroup);
    dark->getTechnique(0)->getPass(0)->setDiffuse(Ogre::ColourValue::Black);
    dark->getTechnique(0)->getPass(0)->setAmbient(Ogre::ColourValue::Black);
    dark->getTechnique(0)->getPass(0)->setSelfIllumination(Ogre::ColourValue(0.0f, 0.0f, 0.3f));
    SceneManager()->setAmbientLight(Ogre::ColourValue::Black);
    // Both windings: the facets in front hide what lies under them.
    dark->getTechnique(0)->getPass(0)->setCullingMode(Ogre::CULL_NONE);
    Ogre::Entity* globe =
        grid_fixtures::AddSphere(SceneManager(), kGroup, "Facets", kRadius, 180, -90.0f, 90.0f, 0.0f, 360.0f, "DarkGlobe");
    const float orbit = 1.6f * kRadius;
    Camera()->setNearClipDistance((orbit - kRadius) * 0.5f);
    Camera()->setFarClipDistance(2.0f * orbit);
    Camera()->setFOVy(Ogre::Degree(6.0f));

    // The caption on the ground's radius, and a few units under it, as
    // heights read between the cells of a coast can put it.
    for (const float below : {0.0f, 8.0f}) {
        SCOPED_TRACE(::testing::Message() << below << " under the ground");
        m_Parts.clear();
        m_pShared->RemoveTexts();
        m_Tuning.SetParameter("EarthRadius", kRadius - below);
        auto& part = Make<CEarthGridParallels>();
        Build(part);
        m_pShared->Build();
        // "75°S" from longitude 0 eastwards: the first number caption.
        const auto& captions = part.GetCaptions();
        ASSERT_FALSE(captions.empty());
        const CEarthGridPart::GridCaption& caption = captions.front();
        ASSERT_EQ(Entry(caption).text, L"75\u00B0S");
        const std::vector<Ogre::Vector3> points = PathPoints(Entry(caption));
        ASSERT_EQ(points.size(), 5u);
        const float middle = LongitudeOf(points.back()) / 2.0f;
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(At(-75.3f, middle, orbit));
        node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        node->lookAt(At(-75.3f, middle), Ogre::Node::TS_WORLD);

        const auto letterPixels = [&] {
            m_pShared->SetEntryAlpha(1.0f, caption.handle);
            m_pShared->UpdateShaderParameters();
            const Ogre::Image frame = RenderFrame();
            int count = 0;
            for (size_t y = 0; y < frame.getHeight(); ++y)
                for (size_t x = 0; x < frame.getWidth(); ++x) count += PixelAt(frame, x, y).r > 0.5f;
            return count;
        };
        globe->setVisible(false);
        const int alone = letterPixels();
        globe->setVisible(true);
        const int onGlobe = letterPixels();
        EXPECT_GT(alone, 250) << "the caption fills a good part of the frame";
        EXPECT_GE(onGlobe, alone * 995 / 1000) << "the globe's facets hide none of the letters";
    }
    m_Tuning.SetParameter("EarthRadius", kRadius);
}

// The tour's camera: Camera.Earth.OrbitRadius from the centre and the clip
// range of its camera; the field of view narrowed so that a pixel of the
// 64-pixel frame spans two of a 720-line picture at its 0.8 radians (the
// whole caption fits in the frame).
constexpr float kTourOrbit = 29700.0f;
constexpr float kTourFov = 2.0f * 0.8f * 64.0f / 720.0f;

TEST_F(GridPartsTest, TheTropicsNameOnTheSampleOceanDrawsEveryGlyph) {
    Ogre::MaterialPtr dark = Ogre::MaterialManager::getSingleton().create("DarkOcean", kGroup);
    dark->getTechnique(0)->getPass(0)->setDiffuse(Ogre::ColourValue::Black);
    dark->getTechnique(0)->getPass(0)->setAmbient(Ogre::ColourValue::Black);
    dark->getTechnique(0)->getPass(0)->setSelfIllumination(Ogre::ColourValue(0.0f, 0.0f, 0.3f));
    SceneManager()->setAmbientLight(Ogre::ColourValue::Black);

    // The sample content's ocean sectors, as its builder makes them for the
    // full and the low Earth, loaded by the scene loader; no land.
    const auto loadOcean = [&](int degrees) {
        content::GlobeOptions options;
        options.oceanDegrees = degrees;
        options.polarCaps = false;
        options.poles = false;
        std::string bytes;
        content::BuildGlobeScene(content::LandMask(degrees, std::vector<bool>((180 / degrees) * (360 / degrees), false)),
                                 content::EarthContinents(), options)
            .SerializeToString(&bytes);
        const std::string file = "ocean" + std::to_string(degrees) + ".SSS";
        // A folder of its own, indexed as it is added.
        const std::string folder = "globe" + std::to_string(degrees);
        if (!std::filesystem::exists(ResourceDir() / folder / file)) {
            WriteResource(folder + "/" + file, bytes);
            Ogre::ResourceGroupManager::getSingleton().addResourceLocation((ResourceDir() / folder).string(),
                                                                           "FileSystem", kGroup);
        }
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load(file, SceneManager());
        Ogre::Entity* ocean = SceneManager()->getEntity("Ocean01");
        ocean->setMaterialName("DarkOcean", kGroup);
        return ocean;
    };
    const auto unloadOcean = [&](Ogre::Entity* ocean) {
        const Ogre::MeshPtr mesh = ocean->getMesh();
        Ogre::SceneNode* node = ocean->getParentSceneNode();
        SceneManager()->destroyEntity(ocean);
        Ogre::MeshManager::getSingleton().remove(mesh);
        if (node) SceneManager()->destroySceneNode(node);
    };

    const struct {
        int measured, drawn;
    } cases[] = {{1, 1}, {2, 2}, {2, 1}, {1, 2}};
    for (const auto& each : cases) {
        SCOPED_TRACE(::testing::Message() << "heights of the " << each.measured << "-degree ocean on the "
                                          << each.drawn << "-degree ocean");
        GridHeightMap heights;
        heights.SetEarthRadius(kRadius);
        {
            Ogre::Entity* measured = loadOcean(each.measured);
            heights.Compute(1.0f, SceneManager());
            unloadOcean(measured);
        }
        ASSERT_TRUE(heights.HasGround());
        Ogre::Entity* ocean = loadOcean(each.drawn);

        m_Parts.clear();
        m_Parts.push_back(std::make_unique<CEarthGridTropic>(SceneManager(), m_pShared.get(), &heights));
        auto& part = static_cast<CEarthGridTropic&>(*m_Parts.back());
        SetColour("EarthGrid.Tropics.TextColor", 255, 255, 255);
        SetColour("EarthGrid.Tropics.SpecialTextColor", 255, 255, 255);
        Build(part);
        part.SetAlpha(1.0f);
        const auto& captions = part.GetCaptions();
        ASSERT_EQ(captions.size(), 8u);
        for (size_t c = 0; c < 4; ++c) {
            const CEarthGridPart::GridCaption& caption = captions[c];
            ASSERT_EQ(Entry(caption).text, L"TROPIC OF CAPRICORN");
            const Ogre::Vector3 anchor = caption.anchor;
            const float latitude = LatitudeOf(anchor), longitude = LongitudeOf(anchor);
            // The tour looks 24 degrees off straight down: the camera stands
            // south of the caption by the angle that puts it there.
            float lo = 0.0f, hi = 40.0f;
            for (int i = 0; i < 40; ++i) {
                const float mid = (lo + hi) / 2.0f;
                const Ogre::Vector3 eye = At(latitude - mid, longitude, kTourOrbit);
                const float off = Ogre::Degree((anchor - eye).angleBetween(-eye)).valueDegrees();
                (off < 24.0f ? lo : hi) = mid;
            }
            Ogre::SceneNode* node = Camera()->getParentSceneNode();
            node->setPosition(At(latitude - lo, longitude, kTourOrbit));
            node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
            node->lookAt(anchor, Ogre::Node::TS_WORLD);
            Camera()->setNearClipDistance((kTourOrbit - kRadius) * 0.5f);
            Camera()->setFarClipDistance(2.0f * kTourOrbit);
            Camera()->setFOVy(Ogre::Radian(kTourFov));
            const auto letterPixels = [&] {
                for (const auto& each : captions) part.GetOwnText()->SetEntryAlpha(0.0f, each.handle);
                part.GetOwnText()->SetEntryAlpha(1.0f, caption.handle);
                part.GetOwnText()->UpdateShaderParameters();
                const Ogre::Image frame = RenderFrame();
                int count = 0;
                for (size_t y = 0; y < frame.getHeight(); ++y)
                    for (size_t x = 0; x < frame.getWidth(); ++x) count += PixelAt(frame, x, y).r > 0.3f;
                return count;
            };
            ocean->setVisible(false);
            const int alone = letterPixels();
            ocean->setVisible(true);
            const int onGlobe = letterPixels();
            EXPECT_GT(alone, 40);
            EXPECT_GE(onGlobe, alone * 98 / 100) << "caption " << c << " at " << latitude << ", " << longitude;
        }
        m_Parts.clear();
        unloadOcean(ocean);
    }
}

}  // namespace
