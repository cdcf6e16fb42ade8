// The celestial grid made by the tests on the content's materials, a font
// and a small objects database of their own, with readers of what its parts
// built: the fixture of the grid's tests.
#pragma once

#include "Engine/FrameClock.h"
#include "tests/Project/sky/StarrySkyGridPartTestAccess.h"
#include "Engine/MaterialClone.h"
#include "Engine/TextureFont.h"
#include "Engine/TuningControl.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/StarrySkyEcliptic.h"
#include "Project/sky/StarrySkyGrid.h"
#include "Project/sky/StarrySkyGridLines.h"
#include "Project/sky/StarrySkyGridPickObjects.h"
#include "Project/sky/StarrySkyHorizon.h"
#include "tests/Engine/FontFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreImage.h>
#include <OgrePass.h>
#include <OgreRay.h>
#include <OgreRenderQueue.h>
#include <OgreRenderQueueSortingGrouping.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sky_grid_tests {

// SetUp writes this radius into the tuning under StarrySkyGrid.GridRadius, so expected values in
// tests can be worked out from this constant.
constexpr float kRadius = 18550.0f;
// MakeGrid passes this to Init as the start of the tuning keys. It has to match the start of the
// key that SetUp writes for the radius, trailing dot included.
constexpr const char* kPrefix = "StarrySkyGrid.";

// Binary mode keeps the bytes as they are on disk. A file that can't be opened raises no error
// here and gives an empty string.
inline std::string ReadSource(const std::string& name) {
    std::ifstream in(std::string(ORBISLE_CONTENT_MATERIALS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Printable ASCII and the degree sign, every glyph one opaque 8 x 10 cell.
inline std::string FontBytes() {
    font_fixtures::FontFile font;
    font.lineHeight = 12;
    font.textureWidth = 16;
    font.textureHeight = 16;
    std::vector<std::uint16_t> codes = {0xB0};
    // 0x20 to 0x7E gives 95 codes, so with the degree sign already in the list the font has 96
    // glyphs.
    for (std::uint16_t code = 0x20; code < 0x7F; ++code) codes.push_back(code);
    for (std::uint16_t code : codes) font.glyphs.push_back({code, 0, 1, 0, 0, 8, 10, 9});
    return font.Bytes();
}

// The order of the statements matters: the descriptions are copied from objectLabels, so the
// labels must be in first, and their four rows give four descriptions. Only object 201 has a
// German label. The HG_ names link the objects to scene names, and MakeGrid looks up HG_Horizon
// among the parts by the same spelling.
inline const char* const kSkySql = R"sql(
INSERT INTO objectTypes (id, typeName, alwaysBig) VALUES (11, 'GRIDOBJECTLUMBRAE', 0);
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES (201, 11, 1, 0, 0, 0, 0);
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES (202, 11, 1, 0, 0, 0, 0);
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES (203, 11, 1, 0, 0, 0, 0);
INSERT INTO objectLabels (objectID, lang, label) VALUES (201, 'en', 'CELESTIAL EQUATOR'), (201, 'de', 'AEQUATOR');
INSERT INTO objectLabels (objectID, lang, label) VALUES (202, 'en', 'ECLIPTIC'), (203, 'en', 'HORIZON');
INSERT INTO descriptions (objectID, lang, short, long) SELECT objectID, lang, label, '' FROM objectLabels;
INSERT INTO sceneObjects (id, objectName) VALUES (201, 'HG_Celestial equator');
INSERT INTO sceneObjects (id, objectName) VALUES (202, 'HG_Ecliptic'), (203, 'HG_Horizon');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (201, 201), (202, 202), (203, 203);
)sql";

inline float Degrees(float radians) { return radians * 180.0f / 3.14159265f; }

// Right ascension and declination (degrees) of a point of a part's sphere.
struct SkyCoordinates {
    float rightAscension;
    float declination;
};
// The azimuth is zero along -y and grows towards +x, and it is taken relative to the part's own
// zero point, so a turned origin drops out. With the origin along -y, a point on +x gives 90 and
// one on -x gives -90, which becomes 270. The point is divided by its length, so it must not be
// the zero vector.
inline SkyCoordinates CoordinatesOf(const CStarrySkyGridPart& part, const Ogre::Vector3& p) {
    const Ogre::Vector3 origin = part.SkyPoint(0.0f, 0.0f);
    float alpha = Degrees(std::atan2(p.x, -p.y) - std::atan2(origin.x, -origin.y));
    // The difference of two atan2 results lies between -360 and 360, so adding 720 makes it
    // positive before fmod, which would otherwise keep a negative sign.
    alpha = std::fmod(alpha + 720.0f, 360.0f);
    // Rounding can push the ratio just past 1 at a pole, where asin would return NaN; the clamp
    // prevents that.
    return {alpha, Degrees(std::asin(std::clamp(p.z / p.length(), -1.0f, 1.0f)))};
}

struct LineVertex {
    Ogre::Vector3 position;
    std::uint32_t colour;
};

// The vertices the builder wrote into a renderable's first buffer.
inline std::vector<LineVertex> ReadLines(CLineRenderable* lines) {
    std::vector<LineVertex> vertices;
    if (!lines) return vertices;
    Ogre::RenderOperation operation;
    lines->getRenderOperation(operation);
    const Ogre::HardwareVertexBufferSharedPtr buffer = operation.vertexData->vertexBufferBinding->getBuffer(0);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    for (size_t i = 0; i < operation.vertexData->vertexCount; ++i) {
        LineVertex vertex;
        // A vertex takes 48 bytes, with the position in the first 12 and the packed colour in the
        // last 4. Vertex 2 therefore has its position at byte 96 and its colour at byte 140. If
        // the builder's vertex layout changes, these offsets must change with it.
        std::memcpy(vertex.position.ptr(), bytes + i * 48, 12);
        std::memcpy(&vertex.colour, bytes + i * 48 + 44, 4);
        vertices.push_back(vertex);
    }
    buffer->unlock();
    return vertices;
}

// The whole-degree right ascensions of the hour circles (poles left out)
// and the whole-degree declinations of the points.
inline std::set<int> RightAscensions(const CStarrySkyGridPart& part, CLineRenderable* lines) {
    std::set<int> values;
    for (const LineVertex& v : ReadLines(lines)) {
        const SkyCoordinates c = CoordinatesOf(part, v.position);
        // All hour circles meet at the poles, where right ascension has no meaning, so points at
        // 89 degrees or beyond are skipped. The modulo folds a value such as 359.6, which rounds
        // to 360, back to 0.
        if (std::fabs(c.declination) < 89.0f) values.insert(static_cast<int>(std::lround(c.rightAscension)) % 360);
    }
    return values;
}
// Unlike RightAscensions this keeps the polar points, so lines that reach a pole contribute 90 or
// -90.
inline std::set<int> Declinations(const CStarrySkyGridPart& part, CLineRenderable* lines) {
    std::set<int> values;
    for (const LineVertex& v : ReadLines(lines))
        values.insert(static_cast<int>(std::lround(CoordinatesOf(part, v.position).declination)));
    return values;
}
inline std::set<std::uint32_t> Colours(CLineRenderable* lines) {
    std::set<std::uint32_t> values;
    for (const LineVertex& v : ReadLines(lines)) values.insert(v.colour);
    return values;
}

// The priority with which a renderable queues itself in its group.
inline int QueuePriority(CLineRenderable* lines) {
    // A fresh local queue holds nothing but what this renderable adds, so the first key in its
    // group is the renderable's own priority. If it adds nothing, the result is -1.
    Ogre::RenderQueue queue;
    lines->_updateRenderQueue(&queue);
    auto groups = queue.getQueueGroup(lines->getRenderQueueGroup())->getIterator();
    return groups.hasMoreElements() ? static_cast<int>(groups.peekNextKey()) : -1;
}

// A float constant of a material's first pass (vertex program).
inline float VertexConstant(const Ogre::MaterialPtr& material, const std::string& name) {
    Ogre::Pass* pass = FirstPass(material);
    if (!pass || !pass->hasVertexProgram()) return NAN;
    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
    const Ogre::GpuConstantDefinition* definition = parameters->_findNamedConstantDefinition(name, false);
    return definition ? *parameters->getFloatPointer(definition->physicalIndex) : NAN;
}

// SetUp prepares files, font, clock and tuning but no grid, so a test can change the tuning or
// open another language first and then call MakeGrid. The part accessors, UpdateFades,
// CaptionTexts and PathPoints need that grid to exist.
class StarrySkyGridTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The clock reads the fixture's own counter, so time stands still until AdvanceSeconds
        // moves it and the results don't depend on the speed of the machine.
        CreateFrameClock([this] { return m_Milliseconds; });
        GetFrameClock()->Step();
        for (const char* name : {"StarrySkyGrid.material", "StarrySkyGrid.vert", "StarrySkyGrid.frag",
                                 "StaticText3D.material", "StaticText3D.vert", "StaticText3D.frag",
                                 "StaticText3DShadow.frag", "HorizonGradient.material", "HorizonGradient.vert",
                                 "HorizonGradient.frag"})
            WriteResource(name, ReadSource(name));
        // A dash over the first half of the picture, a gap over the second.
        std::vector<Ogre::uchar> dash(16 * 4 * 4, 255);
        // Only the alpha byte is cleared, so the gap stays white but fully transparent. For x = 8,
        // y = 1 the index is (16 + 8) * 4 + 3 = 99.
        for (size_t y = 0; y < 4; ++y)
            for (size_t x = 8; x < 16; ++x) dash[(y * 16 + x) * 4 + 3] = 0;
        Ogre::Image picture;
        picture.loadDynamicImage(dash.data(), 16, 4, 1, Ogre::PF_BYTE_RGBA);
        picture.save((ResourceDir() / "Dash.png").string());
        WriteResource("Sky.fnt", FontBytes());
        font_fixtures::FontFile outline;
        outline.glyphs = {{'A', 0, 0, 0, 0, 16, 16, 16}};
        WriteResource("SkyOutline.tga", font_fixtures::MakeTga(16, 16, outline.glyphs));
        WriteDatabase();
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Sky.fnt", "SkyOutline.tga"));
        m_pSkyNode = SceneManager()->getRootSceneNode()->createChildSceneNode();
        // This is a global that outlives a test, so it is put back to identity for each one.
        g_SkyInverseRotation = Ogre::Quaternion::IDENTITY;
        m_Tuning.SetParameter("StarrySkyGrid.GridRadius", kRadius);
    }
    void TearDown() override {
        // The grid was built on the scene manager, the font and the sky node, so it goes before
        // the base class takes the scene down.
        m_pGrid.reset();
        delete CObjectsDB::getSingletonPtr();
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    void WriteDatabase() {
        std::ifstream schemaFile(ORBISLE_SOURCE_DIR "/content/objects/schema.sql");
        std::stringstream schema;
        schema << schemaFile.rdbuf();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
        // The schema has to run first because the rows need its tables. A failing script is
        // reported with SQLite's message, and sqlite3_free accepts the null left by a successful
        // one.
        for (const std::string& sql : {schema.str(), std::string(kSkySql)}) {
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
            sqlite3_free(error);
        }
        sqlite3_close(db);
    }
    // The old singleton is deleted before the new one is made, so two never exist at once;
    // deleting null is harmless when none is open.
    void OpenDatabase(const char* language) {
        delete CObjectsDB::getSingletonPtr();
        new CObjectsDB("objects.db", language);
    }

    // The grid as its owner makes it: the camera's position in every part,
    // then the keys, lines and captions; the horizon hidden until the camera
    // stands on the ground.
    CStarrySkyGrid& MakeGrid(const Ogre::Vector3& camera = Ogre::Vector3(0.0f, -1.0f, 0.5f)) {
        // English is only the default: a test that called OpenDatabase("de") beforehand keeps its
        // German database.
        if (!CObjectsDB::getSingletonPtr()) OpenDatabase("en");
        // Without this reset, make_unique would build the new grid while the old one was still
        // alive. References from an earlier MakeGrid are invalid from here on.
        m_pGrid.reset();
        m_pGrid = std::make_unique<CStarrySkyGrid>(SceneManager(), &m_Font, m_pSkyNode);
        for (CStarrySkyGridPart* part : m_pGrid->m_Parts) part->SetCameraPosition(camera);
        m_pGrid->Init(&m_Tuning, kPrefix);
        if (CStarrySkyGridPart* horizon = m_pGrid->FindPart("HG_Horizon")) horizon->SetVisible(false, false);
        return *m_pGrid;
    }
    template <class Part>
    Part& PartAt(size_t index) {
        // The index is the position in the grid's m_Parts, and the dynamic_cast checks that this
        // position holds the type asked for.
        auto it = m_pGrid->m_Parts.begin();
        std::advance(it, index);
        auto* part = dynamic_cast<Part*>(*it);
        EXPECT_NE(part, nullptr);
        return *part;
    }
    // These six indices repeat the order in which the grid keeps its parts, so a change to that
    // order must be followed here.
    CStarrySkyGridMeridians& Meridians() { return PartAt<CStarrySkyGridMeridians>(0); }
    CStarrySkyGridParallels& Parallels() { return PartAt<CStarrySkyGridParallels>(1); }
    CStarrySkyGridMeridiansMinor& MinorMeridians() { return PartAt<CStarrySkyGridMeridiansMinor>(2); }
    CStarrySkyGridParallelsMinor& MinorParallels() { return PartAt<CStarrySkyGridParallelsMinor>(3); }
    CEclipticLine& Ecliptic() { return PartAt<CEclipticLine>(4); }
    CHorizonLine& Horizon() { return PartAt<CHorizonLine>(5); }

    // Seconds are rounded to whole milliseconds, so 0.25 adds 250. The new time reaches the clock
    // only through Step, and the parts' fades are not touched until UpdateFades is called.
    void AdvanceSeconds(float seconds) {
        m_Milliseconds += static_cast<std::uint32_t>(std::lround(seconds * 1000.0f));
        GetFrameClock()->Step();
    }
    void UpdateFades() {
        for (CStarrySkyGridPart* part : m_pGrid->m_Parts) part->UpdateFade();
    }
    // The key is used as given, without kPrefix, so callers pass it in full and only the channel
    // ending is added.
    void SetColour(const std::string& key, float r, float g, float b) {
        m_Tuning.SetParameter(key + ".r", r);
        m_Tuning.SetParameter(key + ".g", g);
        m_Tuning.SetParameter(key + ".b", b);
    }
    // The texts of the captions in the batch, in handle order.
    std::vector<std::wstring> CaptionTexts(const CStarrySkyGridPart& part) {
        std::vector<std::wstring> texts;
        for (const CStarrySkyGridPart::Caption& caption : Inside(part).Captions())
            texts.push_back(m_pGrid->m_pText->FindEntry(caption.handle).text);
        return texts;
    }
    // The path's real points of a caption.
    std::vector<Ogre::Vector3> PathPoints(const CStarrySkyGridPart::Caption& caption) {
        const auto& records = m_pGrid->m_pText->FindEntry(caption.handle).path.GetPoints();
        std::vector<Ogre::Vector3> points;
        // The first and last records of the path are left out, so five records give the three at
        // indices 1 to 3. Writing i + 1 < size() avoids the unsigned wraparound that size() - 1
        // would have on an empty path.
        for (size_t i = 1; i + 1 < records.size(); ++i) points.push_back(records[i].position);
        return points;
    }

    std::uint32_t m_Milliseconds = 0;
    TuningControl m_Tuning;
    TextureFont m_Font;
    // Created through the scene manager's root node, which owns it, so the fixture doesn't delete
    // it.
    Ogre::SceneNode* m_pSkyNode = nullptr;
    // Empty until MakeGrid is called, and declared after the tuning and the font so that they
    // outlive it.
    std::unique_ptr<CStarrySkyGrid> m_pGrid;
};


}  // namespace sky_grid_tests
