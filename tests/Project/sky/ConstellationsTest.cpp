// The constellations of the sky on test-written catalogues: loading, label
// points, the figure stars and the figure and boundary lines, clicks inside
// an outline, the looked-at test and the switch between the two views.
#include "Engine/LineRenderable.h"
#include "Project/sky/Constellation.h"
#include "Project/sky/ConstellationImage.h"
#include "Project/sky/StarrySky.h"
#include "platform/Random.h"
#include "tests/Project/sky/ConstellationFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRenderOperation.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using sky_test::ConstellationsBytes;
using sky_test::TestConstellation;
using sky_test::TestStar;

// Stars 0 to 2 a small triangle, 3 and 4 on either side of right
// ascension 0, 5 far off.
const std::vector<TestStar> kStars = {
    {1, 100.0f, 10.0f, 1.0f}, {2, 110.0f, 20.0f, 2.0f}, {3, 120.0f, 10.0f, 3.0f},
    {4, 2.0f, -5.0f, 4.0f},   {5, 358.0f, 5.0f, 5.0f},  {6, 250.0f, -60.0f, 6.0f},
};

// The square outline round stars 0 to 2.
const std::vector<std::pair<float, float>> kSquare = {{95, 5}, {125, 5}, {125, 25}, {95, 25}};

// One line segment as it is drawn: a quad whose corners lie in pairs on the segment's ends, 1 and
// 2 at the start, 0 and 3 at the far end. The normals hold no surface normal but the segment's
// unit direction, forward at corner 0 and reversed at corner 2.
struct LineQuad {
    Ogre::Vector3 corner[4];
    Ogre::Vector3 normal[4];
};

// Each test gets its own tuning, sky and file scene, and looks into the sky's private state
// through StarrySkyTestAccess. A test that calls neither Sky() nor ShownSky() leaves m_Sky and
// m_FileScene null, which TearDown allows for.
class ConstellationsTest : public sky_test::SkyOgreTest {
protected:
    void SetUp() override {
        SkyOgreTest::SetUp();
        // A fixed seed makes draws from this generator repeat from run to run.
        platform::SeedRandom15(3);
        // With the identity the world frame and the sky frame coincide, so a pick ray needs no
        // turning until a test sets another rotation.
        g_SkyInverseRotation = Ogre::Quaternion::IDENTITY;
    }

    void TearDown() override {
        // The sky goes first, while the scene managers that hold its entities and lines still
        // exist.
        m_Sky.reset();
        if (m_FileScene) Root().destroySceneManager(m_FileScene);
        g_SkyInverseRotation = Ogre::Quaternion::IDENTITY;
        // This angle is a static that the tuning can change, so a value set by one test would
        // outlive it. It is put back to 10 degrees, about 0.1745 radians.
        CConstellationImage::s_FixedMaxBrightnessAngle = 10.0f * std::numbers::pi_v<float> / 180.0f;
        SkyOgreTest::TearDown();
    }

    // The catalogues, the materials, the sky boxes and the scene file's
    // entities, then the sky with its stars.
    CStarrySky& Sky(const std::string& constellations, const std::vector<std::string>& entities = {}) {
        // The star catalogue is the same for each test; the constellations come as raw bytes so
        // that a test can hand in a damaged file. Mounting has to come before InitStars and
        // InitConstellations, which work from these files.
        MountSky(kStars, constellations);
        // The scene file's own scene manager.
        m_FileScene = Root().createSceneManager();
        // The entities share one mesh, as the tests tell them apart by name alone.
        for (const std::string& name : entities) m_FileScene->createEntity(name, "Space01_testmesh", kGroup);
        m_Sky = std::make_unique<CStarrySky>(&m_Tuning, "en");
        // The flag is set between construction and InitStars, so that the stars are built with it
        // already off.
        StarrySkyTestAccess(*m_Sky).LowQuality() = false;
        m_Sky->InitStars(SceneManager());
        return *m_Sky;
    }

    // Takes the sky through both steps, InitStars and then InitConstellations. Tests that need the
    // state in between, or bytes that are not well formed, call Sky() and do the second step
    // themselves.
    CStarrySky& ShownSky(const std::vector<TestConstellation>& constellations,
                         const std::vector<std::string>& entities = {}) {
        CStarrySky& sky = Sky(ConstellationsBytes(constellations), entities);
        sky.InitConstellations(m_FileScene);
        return sky;
    }

    // Reads the quads back from the vertex buffer. A vertex is six floats, position then normal,
    // which makes 24 bytes, and a quad is four vertices drawn as two triangles: 12 vertices mean 3
    // quads and 18 indices.
    static std::vector<LineQuad> Quads(CLineRenderable* lines) {
        Ogre::RenderOperation operation;
        lines->getRenderOperation(operation);
        const Ogre::HardwareVertexBufferSharedPtr buffer = operation.vertexData->vertexBufferBinding->getBuffer(0);
        // The ASSERT macros need a function returning void, so a wrong layout is only recorded
        // here and the read goes on.
        EXPECT_EQ(buffer->getVertexSize(), 24u);
        EXPECT_EQ(operation.indexData->indexCount, operation.vertexData->vertexCount / 4 * 6);
        std::vector<LineQuad> quads(operation.vertexData->vertexCount / 4);
        const auto* floats = static_cast<const float*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
        for (std::size_t q = 0; q < quads.size(); ++q)
            for (int k = 0; k < 4; ++k) {
                // The offset counts floats, not bytes: corner 2 of quad 1 starts at (1 * 4 + 2) *
                // 6 = 36.
                const float* v = floats + (q * 4 + k) * 6;
                quads[q].corner[k] = Ogre::Vector3(v[0], v[1], v[2]);
                quads[q].normal[k] = Ogre::Vector3(v[3], v[4], v[5]);
            }
        // The values are copied out by now. The buffer must be unlocked, as the same lines can be
        // read again or drawn later, and Ogre does not allow a second lock on a locked buffer.
        buffer->unlock();
        return quads;
    }

    // The star centres of the figure-star billboards, one a star, with the
    // size in w.
    static std::vector<Ogre::Vector4> BillboardCentres(Ogre::Entity* entity) {
        // This reads the submesh's own vertex data, so it holds only for a mesh that does not use
        // shared vertices.
        const Ogre::VertexData* data = entity->getMesh()->getSubMesh(0)->vertexData;
        const Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(0);
        EXPECT_EQ(buffer->getVertexSize(), 36u);
        const auto* bytes = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
        std::vector<Ogre::Vector4> centres;
        // One vertex in four is taken, the first corner of each billboard, so 16 vertices give 4
        // centres in buffer order.
        for (std::size_t v = 0; v < data->vertexCount; v += 4) {
            float xyzw[4];
            // Just the first 16 of the vertex's 36 bytes are wanted. Copying them avoids reading
            // the byte buffer through a float pointer.
            std::memcpy(xyzw, bytes + v * 36, sizeof(xyzw));
            centres.emplace_back(xyzw[0], xyzw[1], xyzw[2], xyzw[3]);
        }
        buffer->unlock();
        return centres;
    }

    // The index is the place in kStars, counted from 0 as in the figures, and not the first number
    // of the entry: index 0 is the star numbered 1. The point comes from SkyPoint, so the tests
    // check where things are put, not that conversion itself.
    static Ogre::Vector3 StarAt(int index) {
        return CStarrySky::SkyPoint(kStars[index].rightAscension, kStars[index].declination);
    }

    // At coordinates of the order of 1e8 neighbouring floats lie 8 or 16 units apart, so the
    // default of 64 forgives a few rounding steps while staying tiny beside segments of some 1e7
    // units.
    static bool Near(const Ogre::Vector3& a, const Ogre::Vector3& b, float tolerance = 64.0f) {
        return a.distance(b) <= tolerance;
    }

    // The sky is given the address of this object, so it is declared before m_Sky and outlives it.
    TuningControl m_Tuning;
    std::unique_ptr<CStarrySky> m_Sky;
    // Not owned through this pointer: Ogre's root made the scene manager and TearDown hands it
    // back. It stays null until Sky() runs.
    Ogre::SceneManager* m_FileScene = nullptr;
};

TEST_F(ConstellationsTest, LoadingKeysByNameKeepsTheFirstOfADuplicateAndReadsTheOutline) {
    CStarrySky& sky = ShownSky({{"Lyra", {{0, 1}}, {}, kSquare}, {"Ara", {}, {{2}}, {}}, {"Lyra", {{1, 2}}, {}, {}}});
    // A fatal check, since at() below throws on a missing key.
    ASSERT_EQ(StarrySkyTestAccess(sky).Constellations().size(), 2u);
    const CConstellation& lyra = *StarrySkyTestAccess(sky).Constellations().at("CON_Lyra");
    EXPECT_EQ(lyra.m_Name, "CON_Lyra");
    // This is the figure of the first Lyra record; the second one would have given {1, 2}.
    EXPECT_EQ(lyra.m_Figures, (std::vector<std::vector<int>>{{0, 1}}));
    ASSERT_EQ(lyra.m_Boundary.size(), kSquare.size());
    // Exact equality is fair here, as both sides are SkyPoint of the same numbers.
    for (std::size_t i = 0; i < kSquare.size(); ++i)
        EXPECT_EQ(lyra.m_Boundary[i], CStarrySky::SkyPoint(kSquare[i].first, kSquare[i].second));
    EXPECT_EQ(StarrySkyTestAccess(sky).Constellations().at("CON_Ara")->m_AltFigures, (std::vector<std::vector<int>>{{2}}));
    EXPECT_TRUE(StarrySkyTestAccess(sky).ConstellationsReady());
}

TEST_F(ConstellationsTest, ADamagedCatalogueIsLoggedAndTheSkyGoesOnWithoutConstellations) {
    // Cut inside the second record: refused whole.
    std::string bytes = ConstellationsBytes({{"Lyra", {{0, 1}}, {}, kSquare}, {"Ara", {{2, 0}}, {}, kSquare}});
    // Lyra's record, the first, is not touched by the cut, yet it must not turn up in the map
    // either.
    bytes.resize(bytes.size() - 6);
    CStarrySky& sky = Sky(bytes);
    sky.InitConstellations(m_FileScene);
    EXPECT_TRUE(StarrySkyTestAccess(sky).Constellations().empty());
    EXPECT_EQ(Log().Count("\"constellations.bin\" is damaged"), 1);
    EXPECT_EQ(Log().Count("the sky shows no constellations"), 1);
    // The starry sky itself is shown, with no lines at all.
    EXPECT_TRUE(StarrySkyTestAccess(sky).ConstellationsReady());
    EXPECT_NE(StarrySkyTestAccess(sky).StarrySkyModeStars(), nullptr);
    EXPECT_EQ(StarrySkyTestAccess(sky).FigureLines(), nullptr);
    EXPECT_EQ(StarrySkyTestAccess(sky).BoundaryLines(), nullptr);
    EXPECT_EQ(StarrySkyTestAccess(sky).ConstellationStars(), nullptr);
    // The Earth-mode stars are gone although no constellation was read: the switch of views does
    // not depend on the catalogue.
    EXPECT_EQ(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
}

TEST_F(ConstellationsTest, ABadPolylineIsLoggedAndDroppedAndItsRecordKept) {
    // The catalogue holds six stars, 0 to 5, so index 6 is the first one outside it. The polyline
    // after it is good and has to survive.
    CStarrySky& sky = ShownSky({{"Lyra", {{0, 6}, {0, 1}}, {}, kSquare}});
    EXPECT_EQ(Log().Count("\"Lyra\", first set polyline 0 names a star outside the catalogue; dropped"), 1);
    ASSERT_EQ(StarrySkyTestAccess(sky).Constellations().size(), 1u);
    EXPECT_EQ(StarrySkyTestAccess(sky).Constellations().at("CON_Lyra")->m_Figures, (std::vector<std::vector<int>>{{0, 1}}));
    ASSERT_NE(StarrySkyTestAccess(sky).FigureLines(), nullptr);
    // The surviving polyline of two stars makes one segment, hence one quad.
    EXPECT_EQ(Quads(StarrySkyTestAccess(sky).FigureLines()).size(), 1u);
}

TEST_F(ConstellationsTest, LabelPointsTakeTheMiddleOfTheFigureStars) {
    CStarrySky& sky = Sky(ConstellationsBytes({}));
    // In the case with both sets the middle is that of the range, not the mean: declinations 10,
    // 20 and 10 give (10 + 20) / 2 = 15, where the mean would be 13.3. A constellation without
    // figure stars falls back to 0, 0.
    const struct {
        const char* what;
        std::vector<std::vector<int>> figures, altFigures;
        float rightAscension, declination;
    } cases[] = {
        {"no figure star", {}, {}, 0.0f, 0.0f},
        {"both sets count", {{0, 1}}, {{2}}, 110.0f, 15.0f},
        // 2, 10 (here 358 and 2 of the fixture's stars plus 350 and 10 as
        // extra stars below) straddle right ascension 0.
        {"across right ascension 0", {{3, 6}}, {{4, 7}}, 356.0f, 0.0f},
    };
    // Two more stars at right ascension 350 and 10.
    StarEntry extra = StarrySkyTestAccess(sky).Stars()[0];
    extra.m_Record.rightAscension = 350.0f;
    extra.m_Record.declination = -5.0f;
    // The copy becomes star 6 and the next one star 7. They exist in the sky's list only, so
    // StarAt cannot be asked for them.
    StarrySkyTestAccess(sky).Stars().push_back(extra);
    extra.m_Record.rightAscension = 10.0f;
    extra.m_Record.declination = 5.0f;
    StarrySkyTestAccess(sky).Stars().push_back(extra);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each case, so no label point carries over. It is not in the sky's
        // map; its figures are indices into the star list of the sky it is given.
        CConstellation constellation("CON_Test", SceneManager(), &sky);
        constellation.m_Figures = c.figures;
        constellation.m_AltFigures = c.altFigures;
        constellation.ComputeLabelPoint();
        // The longitude is the right ascension less a fixed offset and is not wrapped into a
        // range: 110 gives about -170.46, and the case without stars gives about -280.46. The
        // latitude is the declination as it stands.
        EXPECT_NEAR(constellation.m_LabelLongitude, c.rightAscension - 280.46061837f, 1e-3f);
        EXPECT_NEAR(constellation.m_LabelLatitude, c.declination, 1e-4f);
        EXPECT_TRUE(Near(constellation.m_LabelPoint, CStarrySky::SkyPoint(c.rightAscension, c.declination)));
    }
}

TEST_F(ConstellationsTest, FigureLinesAndStarsFollowTheFigureSetInUse) {
    // Without an indent the quads end on the stars themselves, so the corners can be compared with
    // StarAt.
    m_Tuning.SetParameter("StarrySky.Constellations.LinesIndent", 0.0f);
    CStarrySky& sky = ShownSky({{"Lyra", {{0, 1, 2}, {5}}, {{3, 4}}, kSquare}, {"Ara", {{2, 0}}, {}, {}}});
    ASSERT_EQ(StarrySkyTestAccess(sky).ConstellationsMode(), 1);

    // Mode 1: the first sets, key order (Ara, then Lyra); a lone star draws no
    // segment but gets its billboard.
    ASSERT_NE(StarrySkyTestAccess(sky).FigureLines(), nullptr);
    std::vector<LineQuad> quads = Quads(StarrySkyTestAccess(sky).FigureLines());
    ASSERT_EQ(quads.size(), 3u);
    const std::pair<int, int> segments[] = {{2, 0}, {0, 1}, {1, 2}};
    for (std::size_t q = 0; q < quads.size(); ++q) {
        SCOPED_TRACE(q);
        const Ogre::Vector3 a = StarAt(segments[q].first), b = StarAt(segments[q].second);
        const Ogre::Vector3 u = (b - a).normalisedCopy();
        EXPECT_TRUE(Near(quads[q].corner[0], b));
        EXPECT_TRUE(Near(quads[q].corner[1], a));
        EXPECT_TRUE(Near(quads[q].corner[2], a));
        EXPECT_TRUE(Near(quads[q].corner[3], b));
        EXPECT_TRUE(quads[q].normal[0].positionEquals(u, 1e-5f));
        EXPECT_TRUE(quads[q].normal[2].positionEquals(-u, 1e-5f));
    }
    EXPECT_EQ(StarrySkyTestAccess(sky).FigureLines()->getRenderQueueGroup(), 43);
    // Hanging on the sky node, the lines turn together with the sky.
    EXPECT_EQ(StarrySkyTestAccess(sky).FigureLines()->getParentSceneNode(), sky.GetSkyNode());
    EXPECT_EQ(StarrySkyTestAccess(sky).FigureLines()->getMaterial()->getName(), "ConstellationsLines");
    ASSERT_NE(StarrySkyTestAccess(sky).ConstellationStars(), nullptr);
    EXPECT_EQ(StarrySkyTestAccess(sky).ConstellationStars()->getName(), "StarrySky_ConStars_SS");
    // Ogre renders lower queue groups first, so the figure stars are drawn after the lines in
    // group 43.
    EXPECT_EQ(StarrySkyTestAccess(sky).ConstellationStars()->getRenderQueueGroup(), 45);
    std::vector<Ogre::Vector4> centres = BillboardCentres(StarrySkyTestAccess(sky).ConstellationStars());
    ASSERT_EQ(centres.size(), 4u);  // stars 0, 1, 2 and 5, each once
    // The billboards come in star order, not in the order of the figures, where Ara's stars 2 and
    // 0 lead. Stars 0 and 2 belong to both constellations and still get one billboard each.
    const int shown[] = {0, 1, 2, 5};
    // Sizes from the brightest star of the catalogue (magnitude 1) to the
    // faintest of either set (6), scales 0.5 to 2, times the multiplier 2.
    const float sizes[] = {4.0f, 3.4f, 2.8f, 1.0f};
    // The scale falls evenly from 2 at magnitude 1 to 0.5 at magnitude 6. Star 1, of magnitude 2,
    // gets 2 - 1.5 * 1 / 5 = 1.7, doubled to 3.4; star 5, the faintest, gets 0.5, doubled to 1.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(shown[i]);
        EXPECT_TRUE(Near(centres[i].xyz(), StarAt(shown[i])));
        EXPECT_NEAR(centres[i].w, sizes[i], 1e-5f);
    }

    // Mode 2: the second sets.
    m_Tuning.SetParameter("StarrySky.Test.ConstellationsMode", -1.0f);
    // A setting outside 0 to 2 still lands on a valid mode: -1 gives 2 here, and 3 gives 0 further
    // down. The change takes effect within SetParameter, with no frame or new InitConstellations
    // call needed.
    ASSERT_EQ(StarrySkyTestAccess(sky).ConstellationsMode(), 2);
    // The lines are fetched through the access again, since a pointer kept from before the change
    // need not be valid any more.
    quads = Quads(StarrySkyTestAccess(sky).FigureLines());
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(Near(quads[0].corner[1], StarAt(3)));
    EXPECT_TRUE(Near(quads[0].corner[0], StarAt(4)));
    centres = BillboardCentres(StarrySkyTestAccess(sky).ConstellationStars());
    ASSERT_EQ(centres.size(), 2u);

    // Mode 0: no figure lines and no figure stars.
    m_Tuning.SetParameter("StarrySky.Test.ConstellationsMode", 3.0f);
    EXPECT_EQ(StarrySkyTestAccess(sky).FigureLines(), nullptr);
    EXPECT_EQ(StarrySkyTestAccess(sky).ConstellationStars(), nullptr);
    // The entity has to leave the scene manager as well, because Ogre refuses a second one of the
    // same name when the mode is switched back.
    EXPECT_FALSE(SceneManager()->hasEntity("StarrySky_ConStars_SS"));
    // The boundary lines stay: one quad a boundary point, Ara has none.
    ASSERT_NE(StarrySkyTestAccess(sky).BoundaryLines(), nullptr);
    EXPECT_EQ(Quads(StarrySkyTestAccess(sky).BoundaryLines()).size(), kSquare.size());
}

TEST_F(ConstellationsTest, LinesStopShortOfTheirStarsAndAShortSegmentSwapsItsEnds) {
    // Stars 0 and 1 lie about 3.7e7 apart; an indent of 10 star units is 5e6.
    m_Tuning.SetParameter("StarrySky.Constellations.LinesIndent", 10.0f);
    CStarrySky& sky = ShownSky({{"Lyra", {{0, 1}}, {}, {}}});
    const Ogre::Vector3 a = StarAt(0), b = StarAt(1), u = (b - a).normalisedCopy();
    std::vector<LineQuad> quads = Quads(StarrySkyTestAccess(sky).FigureLines());
    ASSERT_EQ(quads.size(), 1u);
    // Both ends are drawn in by the indent, so about 2.7e7 of the 3.7e7 units remain.
    EXPECT_TRUE(Near(quads[0].corner[1], a + u * 5.0e6f));
    EXPECT_TRUE(Near(quads[0].corner[0], b - u * 5.0e6f));

    // An indent longer than the segment: the ends change places.
    m_Tuning.SetParameter("StarrySky.Constellations.LinesIndent", 1000.0f);
    quads = Quads(StarrySkyTestAccess(sky).FigureLines());
    ASSERT_EQ(quads.size(), 1u);
    // An indent of 1000 star units is 5e8, far more than the segment's length. The quad then runs
    // from star to star with no indent, from b back to a, and its direction normals turn round
    // with it.
    EXPECT_TRUE(Near(quads[0].corner[1], b));
    EXPECT_TRUE(Near(quads[0].corner[0], a));
    EXPECT_TRUE(quads[0].normal[0].positionEquals(-u, 1e-5f));
}

TEST_F(ConstellationsTest, BoundaryLinesCloseEveryOutline) {
    CStarrySky& sky = ShownSky({{"Ara", {}, {}, {{10, 10}, {20, 10}, {15, 20}}}, {"Lyra", {}, {}, kSquare}});
    ASSERT_NE(StarrySkyTestAccess(sky).BoundaryLines(), nullptr);
    const std::vector<LineQuad> quads = Quads(StarrySkyTestAccess(sky).BoundaryLines());
    // An outline of n points makes n quads, as the closing side counts too: 3 for Ara and 4 for
    // Lyra. Ara comes first by key, so Lyra's quads start at index 3.
    ASSERT_EQ(quads.size(), 7u);
    // Ara's first quad runs from its last point to its first.
    EXPECT_TRUE(Near(quads[0].corner[1], CStarrySky::SkyPoint(15, 20)));
    EXPECT_TRUE(Near(quads[0].corner[0], CStarrySky::SkyPoint(10, 10)));
    EXPECT_TRUE(Near(quads[3].corner[1], CStarrySky::SkyPoint(95, 25)));
    EXPECT_EQ(StarrySkyTestAccess(sky).BoundaryLines()->getMaterial()->getName(), "BoundariesLines");
    EXPECT_EQ(StarrySkyTestAccess(sky).BoundaryLines()->getRenderQueueGroup(), 43);
    EXPECT_TRUE(StarrySkyTestAccess(sky).BoundaryLines()->getVisible());
    // No constellation has a figure: no figure lines.
    EXPECT_EQ(StarrySkyTestAccess(sky).FigureLines(), nullptr);
    // An even setting hides the outlines.
    m_Tuning.SetParameter("StarrySky.Test.Boundaries", 2.0f);
    // The outlines are hidden, not destroyed: the object is still there to be asked, unlike the
    // figure lines, whose pointer becomes null when there is nothing to draw.
    EXPECT_FALSE(StarrySkyTestAccess(sky).BoundaryLines()->getVisible());
}

TEST_F(ConstellationsTest, WithoutAnyOutlineThereAreNoBoundaryLines) {
    CStarrySky& sky = ShownSky({{"Ara", {{0, 1}}, {}, {}}});
    // With no outline the pointer is null instead of an empty line object, so code using it has to
    // check for that.
    EXPECT_EQ(StarrySkyTestAccess(sky).BoundaryLines(), nullptr);
    EXPECT_NE(StarrySkyTestAccess(sky).FigureLines(), nullptr);
}

TEST_F(ConstellationsTest, UnknownEntitiesAreLoggedAndTheCompanionsLinkOneWay) {
    CStarrySky& sky = ShownSky({{"Carina", {}, {{0}}, kSquare},
                                {"Puppis", {}, {{1}}, kSquare},
                                {"Ophiuchus", {}, {{2}}, kSquare},
                                {"Serpens Cauda", {}, {{5}}, kSquare}},
                               {"CON_Carina", "CON_Nowhere", "Space_extra"});
    // The "CON_" prefix alone does not make an entity a constellation; the name must be a key of
    // the catalogue. Either stray is logged once and the loading carries on.
    EXPECT_EQ(Log().Count("The entity \"CON_Nowhere\" is no constellation"), 1);
    EXPECT_EQ(Log().Count("The entity \"Space_extra\" is no constellation"), 1);
    EXPECT_TRUE(StarrySkyTestAccess(sky).ConstellationsReady());
    // Vela and Serpens Caput are missing: left out.
    const auto& carina = StarrySkyTestAccess(sky).Constellations().at("CON_Carina");
    ASSERT_EQ(carina->m_Companions.size(), 1u);
    // The companion is the very object in the map, not a copy, so a state set on one is seen
    // through the other.
    EXPECT_EQ(carina->m_Companions[0], StarrySkyTestAccess(sky).Constellations().at("CON_Puppis"));
    const auto& ophiuchus = StarrySkyTestAccess(sky).Constellations().at("CON_Ophiuchus");
    ASSERT_EQ(ophiuchus->m_Companions.size(), 1u);
    EXPECT_EQ(ophiuchus->m_Companions[0], StarrySkyTestAccess(sky).Constellations().at("CON_Serpens Cauda"));
    EXPECT_TRUE(StarrySkyTestAccess(sky).Constellations().at("CON_Puppis")->m_Companions.empty());
    // Every constellation has its label point.
    EXPECT_TRUE(Near(StarrySkyTestAccess(sky).Constellations().at("CON_Puppis")->m_LabelPoint, StarAt(1)));

    // Looking at a star of Puppis' second set lights Carina's picture; looking
    // at Carina leaves Puppis dark.
    for (const auto& [key, constellation] : StarrySkyTestAccess(sky).Constellations()) constellation->m_HasImage = true;
    const Ogre::Quaternion turn(Ogre::Radian(0.3f), Ogre::Vector3::UNIT_Z);
    // The star's direction is turned as the sky is, and then each constellation is updated with
    // the same view, as one frame would do.
    const auto lookAt = [&](int star) {
        const Ogre::Vector3 direction = (turn * StarAt(star)).normalisedCopy();
        for (const auto& [key, constellation] : StarrySkyTestAccess(sky).Constellations())
            constellation->Update(Ogre::Vector3::ZERO, direction, turn);
    };
    lookAt(1);
    EXPECT_EQ(carina->m_Image.m_LookedAt, 1.0f);
    EXPECT_EQ(StarrySkyTestAccess(sky).Constellations().at("CON_Puppis")->m_Image.m_LookedAt, 1.0f);
    // Stars 0 and 1 are about 13.9 degrees apart, more than the 10 degrees that count as looked
    // at, so aiming at one does not reach the other. Puppis could light up here only through a
    // link back from Carina, which it does not have.
    lookAt(0);
    EXPECT_EQ(carina->m_Image.m_LookedAt, 1.0f);
    EXPECT_EQ(StarrySkyTestAccess(sky).Constellations().at("CON_Puppis")->m_Image.m_LookedAt, 0.0f);
    // The angle is the pictures' setting; the unturned direction misses.
    EXPECT_FALSE(carina->IsLookedAt(Ogre::Vector3::ZERO, StarAt(0).normalisedCopy(), turn));
    // The turn of 0.3 radians moves a star by at most about 17 degrees: too far for the angle of
    // 10 degrees, but within 30.
    m_Tuning.SetParameter("StarrySky.Images.FixedMaxBrightnessAngle", 30.0f);
    EXPECT_TRUE(carina->IsLookedAt(Ogre::Vector3::ZERO, StarAt(0).normalisedCopy(), turn));
}

TEST_F(ConstellationsTest, AClickCountsStrictlyInsideTheOutline) {
    CStarrySky& sky = Sky(ConstellationsBytes({}));
    // An outline seen straight down -z from the origin's plane: a ray along
    // -z from (x, y, 0) meets the test at (x, y).
    CConstellation constellation("CON_Test", SceneManager(), &sky);
    // Set by hand in the plane of the outlines, because nothing in this test computes it.
    constellation.m_LabelPoint = Ogre::Vector3(0, 0, -3.0e8f);
    const float s = 1.0e8f;
    // The winding of the outline does not matter, while its corners and edges count as outside.
    // Fewer than three points enclose nothing, and an outline behind the ray's origin is not hit.
    const struct {
        const char* what;
        std::vector<Ogre::Vector3> outline;
        Ogre::Vector3 origin, direction;
        bool hit;
    } cases[] = {
        {"inside", {{-s, -s, -3e8f}, {s, -s, -3e8f}, {s, s, -3e8f}, {-s, s, -3e8f}}, {0.5e8f, 0.25e8f, 0}, {0, 0, -1}, true},
        {"inside, the other way round", {{-s, s, -3e8f}, {s, s, -3e8f}, {s, -s, -3e8f}, {-s, -s, -3e8f}}, {0, 0, 0}, {0, 0, -1}, true},
        {"outside", {{-s, -s, -3e8f}, {s, -s, -3e8f}, {s, s, -3e8f}, {-s, s, -3e8f}}, {2 * s, 0, 0}, {0, 0, -1}, false},
        {"through a corner", {{-s, -s, -3e8f}, {s, -s, -3e8f}, {s, s, -3e8f}, {-s, s, -3e8f}}, {s, s, 0}, {0, 0, -1}, false},
        {"on an edge", {{-s, -s, -3e8f}, {s, -s, -3e8f}, {s, s, -3e8f}, {-s, s, -3e8f}}, {s, 0, 0}, {0, 0, -1}, false},
        {"two points", {{-s, -s, -3e8f}, {s, s, -3e8f}}, {0, 0, 0}, {0, 0, -1}, false},
        {"behind the ray", {{-s, -s, -3e8f}, {s, -s, -3e8f}, {s, s, -3e8f}, {-s, s, -3e8f}}, {0, 0, 0}, {0, 0, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One constellation serves all the cases, so the test also relies on the outline being
        // read anew at each call.
        constellation.m_Boundary = c.outline;
        const CObjectPicker::IntersectionResult result =
            constellation.IntersectInSky(Ogre::Ray(c.origin, c.direction), 0, 0);
        EXPECT_EQ(result.hit, c.hit);
        // The bounds test lets through even the rays that miss; the decision is left to
        // IntersectInSky.
        EXPECT_TRUE(constellation.TestBoundsInSky(Ogre::Ray(c.origin, c.direction), 0, 0));
        if (c.hit) {
            EXPECT_EQ(result.point, c.origin + c.direction * 3.0e8f);
        }
    }
}

TEST_F(ConstellationsTest, ClicksAndPositionsFollowTheTurnOfTheSky) {
    CStarrySky& sky = ShownSky({{"Lyra", {{0, 1, 2}}, {}, kSquare}});
    const std::shared_ptr<CConstellation> lyra = StarrySkyTestAccess(sky).Constellations().at("CON_Lyra");
    // The middle of the square, whose right ascension runs from 95 to 125 and declination from 5
    // to 25.
    const Ogre::Vector3 inside = CStarrySky::SkyPoint(110.0f, 15.0f).normalisedCopy();
    const Ogre::Vector3 origin(1000.0f, -2000.0f, 500.0f);

    // Unturned: the ray towards the middle hits, 3e8 along it.
    CObjectPicker::IntersectionResult result = lyra->Intersect(Ogre::Ray(origin, inside), 0, 0);
    EXPECT_TRUE(result.hit);
    // The hit is found in the sky frame, and its distance from the world origin, not from the
    // ray's origin, is what is laid off along the world ray. The ray starts about 2291 units off
    // the origin, so the two distances can differ by up to that much, well above the tolerance.
    EXPECT_TRUE(Near(result.point, origin + inside * (origin + inside * 3.0e8f).length(), 256.0f));

    // Turned by 40 degrees: only the turned ray hits, and the hit lies on the
    // world ray.
    const Ogre::Quaternion turn(Ogre::Radian(0.7f), Ogre::Vector3::UNIT_Z);
    // The global holds the inverse of the sky's turn, as it serves to bring world rays into the
    // sky frame.
    g_SkyInverseRotation = turn.Inverse();
    EXPECT_FALSE(lyra->Intersect(Ogre::Ray(Ogre::Vector3::ZERO, inside), 0, 0).hit);
    const Ogre::Vector3 turned = turn * inside;
    result = lyra->Intersect(Ogre::Ray(Ogre::Vector3::ZERO, turned), 0, 0);
    EXPECT_TRUE(result.hit);
    EXPECT_TRUE(Near(result.point, turned * 3.0e8f, 256.0f));
    EXPECT_TRUE(lyra->TestBounds(Ogre::Ray(Ogre::Vector3::ZERO, turned), 0, 0));

    // The position is the label point turned into the world; the sky answers
    // it for the constellation's ids.
    EXPECT_TRUE(Near(lyra->GetPosition(), turn * lyra->m_LabelPoint));
    // The id is put in by hand, which is enough for the sky to find the constellation by it.
    lyra->ids.insert(120042);
    EXPECT_TRUE(Near(sky.GetObjectPosition(120042), turn * lyra->m_LabelPoint));
    // An id that belongs to no sky object gives the zero vector, not an error.
    EXPECT_EQ(sky.GetObjectPosition(7), Ogre::Vector3::ZERO);
}

// A sky object that records the ray it is asked with.
class RecordingPickObject : public CStarrySkyPickObject {
public:
    RecordingPickObject() : CStarrySkyPickObject({}) {}
    bool TestBoundsInSky(const Ogre::Ray& ray, float, float) override {
        m_Ray = ray;
        return true;
    }
    IntersectionResult IntersectInSky(const Ogre::Ray& ray, float, float) override {
        m_Ray = ray;
        // A fixed hit 5 units from the origin, whatever the ray, so that what the base class makes
        // of it can be worked out by hand.
        return {true, Ogre::Vector3(0, 0, 5)};
    }
    Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
    Ogre::Ray m_Ray;
};

// The counterpart on the base that does not turn rays. Its bounds test answers false where the
// other answers true, so the test can see that each answer is passed on unchanged.
class RecordingStillObject : public CStarrySkyNoRotationPickObject {
public:
    RecordingStillObject() : CStarrySkyNoRotationPickObject({}) {}
    bool TestBoundsInSky(const Ogre::Ray& ray, float, float) override {
        m_Ray = ray;
        return false;
    }
    IntersectionResult IntersectInSky(const Ogre::Ray& ray, float, float) override {
        m_Ray = ray;
        return {true, Ogre::Vector3(0, 0, 5)};
    }
    Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
    Ogre::Ray m_Ray;
};

TEST_F(ConstellationsTest, ThePickBasesTurnTheRayOrLeaveItAlone) {
    const Ogre::Quaternion inverse(Ogre::Radian(-0.5f), Ogre::Vector3::UNIT_Z);
    g_SkyInverseRotation = inverse;
    // The direction has length 2 on purpose: with a unit vector a missing division by the length
    // would go unnoticed.
    const Ogre::Ray ray(Ogre::Vector3(1, 2, 3), Ogre::Vector3(0, 2, 0));

    RecordingPickObject turning;
    EXPECT_TRUE(turning.TestBounds(ray, 0, 0));
    EXPECT_TRUE(turning.m_Ray.getOrigin().positionEquals(inverse * ray.getOrigin(), 1e-5f));
    EXPECT_TRUE(turning.m_Ray.getDirection().positionEquals(inverse * ray.getDirection(), 1e-5f));
    // The sky-frame hit, 5 from the world origin, comes back 5 / |direction|
    // along the world ray.
    const CObjectPicker::IntersectionResult turned = turning.Intersect(ray, 0, 0);
    EXPECT_TRUE(turned.hit);
    // The ray parameter is 5 / 2 = 2.5, and (1, 2, 3) + 2.5 * (0, 2, 0) = (1, 7, 3).
    EXPECT_TRUE(turned.point.positionEquals(Ogre::Vector3(1, 7, 3), 1e-4f));

    RecordingStillObject still;
    EXPECT_FALSE(still.TestBounds(ray, 0, 0));
    // Exact equality, although the sky's rotation is still set: the ray goes through without any
    // arithmetic, and so does the hit below.
    EXPECT_EQ(still.m_Ray.getDirection(), ray.getDirection());
    const CObjectPicker::IntersectionResult unchanged = still.Intersect(ray, 0, 0);
    EXPECT_EQ(still.m_Ray.getOrigin(), ray.getOrigin());
    EXPECT_EQ(unchanged.point, Ogre::Vector3(0, 0, 5));
}

TEST_F(ConstellationsTest, TheViewsSwitchAndConstellationsWantTheStarsFirst) {
    {
        // Before InitStars: logged, nothing built.
        CStarrySky early(&m_Tuning, "en");
        // InitStars has not run on this sky, and Sky() has not made the file scene yet, so the
        // fixture's own scene manager stands in for it.
        early.InitConstellations(SceneManager());
        EXPECT_EQ(Log().Count("CStarrySky::InitStars should be called first."), 1);
        EXPECT_FALSE(StarrySkyTestAccess(early).ConstellationsReady());
        EXPECT_TRUE(StarrySkyTestAccess(early).Constellations().empty());
    }
    CStarrySky& sky = Sky(ConstellationsBytes({{"Lyra", {{0, 1}}, {}, kSquare}}));
    // After InitStars alone the sky is in the Earth view; InitConstellations then swaps its stars
    // for those of the starry view.
    ASSERT_NE(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
    sky.InitConstellations(m_FileScene);
    EXPECT_EQ(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
    EXPECT_NE(StarrySkyTestAccess(sky).StarrySkyModeStars(), nullptr);
    EXPECT_NE(StarrySkyTestAccess(sky).ConstellationStars(), nullptr);
    EXPECT_NE(StarrySkyTestAccess(sky).FigureLines(), nullptr);
    EXPECT_NE(StarrySkyTestAccess(sky).BoundaryLines(), nullptr);

    // The screen scale reaches both lines' width.
    sky.SetScaleFactor(2.0f);
    EXPECT_EQ(StarrySkyTestAccess(sky).FigureLines()->m_ScaleFactor, 2.0f);
    EXPECT_EQ(StarrySkyTestAccess(sky).BoundaryLines()->m_ScaleFactor, 2.0f);

    // Undoes the whole of InitConstellations: the starry view's objects go, the map is emptied and
    // the Earth-mode stars are built again.
    sky.DestroyConstellations();
    EXPECT_FALSE(StarrySkyTestAccess(sky).ConstellationsReady());
    EXPECT_NE(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
    EXPECT_EQ(StarrySkyTestAccess(sky).StarrySkyModeStars(), nullptr);
    EXPECT_EQ(StarrySkyTestAccess(sky).ConstellationStars(), nullptr);
    EXPECT_EQ(StarrySkyTestAccess(sky).FigureLines(), nullptr);
    EXPECT_EQ(StarrySkyTestAccess(sky).BoundaryLines(), nullptr);
    EXPECT_TRUE(StarrySkyTestAccess(sky).Constellations().empty());
    EXPECT_FALSE(SceneManager()->hasEntity("StarrySky_ConStars_SS"));
    // The mesh is a resource apart from its entity and would stay behind under its name. Both
    // names must be free before the constellations can be built again below.
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("StarrySky_ConStars_SS_mesh", "General"));
    // A line object or star entity left attached to the node would show up in this count.
    EXPECT_EQ(sky.GetSkyNode()->numAttachedObjects(), 1u);  // the Earth-mode stars

    // And back again.
    sky.InitConstellations(m_FileScene);
    // The map was emptied above, so this entry comes from loading the catalogue a second time.
    EXPECT_EQ(StarrySkyTestAccess(sky).Constellations().size(), 1u);
    EXPECT_NE(StarrySkyTestAccess(sky).FigureLines(), nullptr);
}

}  // namespace
