// The starry sky on a test-written catalogue and test-made sky boxes: its
// nodes and sky boxes, the two star fields, what each quality shows and what
// its settings do.
#include "Project/sky/StarrySky.h"
#include "platform/Random.h"
#include "tests/Project/sky/StarCatalogueFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using sky_test::CatalogueBytes;
using sky_test::TestStar;
using testing_support::OgreTest;

// The templates of the sky's materials without programs or pictures (there
// is no texture manager here), and one material per sky box of the test
// scene.
const char* const kMaterials = R"(
material Space { technique { pass { lighting off } } }
material StarrySkyEarth { technique { pass { lighting off } } }
material StarrySkySS { technique { pass { lighting off } } }
material TestSpace01 { technique { pass { } } }
material TestSpace02 { technique { pass { } } }
material TestSpace03 { technique { pass { } } }
material TestSpaceLow { technique { pass { } } }
)";

// Corners 3e8 from the centre hold about seven significant digits.
constexpr float kSideTolerance = 64.0f;

// A vertex of a star field read back: its position and the bytes after it.
struct StarVertex {
    Ogre::Vector3 position;
    // The raw 32 bits as they lie in the buffer, so the tests can compare both the stored colour
    // and the alpha byte on top of it.
    std::uint32_t colour = 0;
    // Up to three pairs of texture coordinates in the order of the vertex declaration: the corner
    // first, then the twinkle values, then a pair that starts with the magnitude. A pair the field
    // does not have stays at 0.
    float uv[6] = {};
};

// Holds the settings and at most one sky for a test. MakeContent has to run before Sky(), because
// InitStars looks for the boxes in the scene and reads the catalogue from the mounted resources.
class StarrySkyTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        // A global outlives the test that changed it, so it is set both here and in TearDown, and
        // no test inherits the value of the one before.
        g_AllStarsInStarrySkyMode = true;
        // A fixed seed makes the random twinkle values the same on every run.
        platform::SeedRandom15(1);
    }

    void TearDown() override {
        // The sky removes its nodes, star fields and meshes when it is destroyed, so it has to go
        // while the scene manager and the mesh manager still exist, which means before the base
        // class takes them down.
        m_Sky.reset();
        g_AllStarsInStarrySkyMode = true;
        OgreTest::TearDown();
    }

    // Writes the catalogue and the materials, and makes the sky boxes, each
    // on a node of its own.
    void MakeContent(const std::vector<TestStar>& stars, bool withLowBox = true) {
        WriteResource("stars.bin", CatalogueBytes(stars));
        WriteResource("sky.material", kMaterials);
        // The mount stands between the two files and the entities: the setMaterialName calls below
        // name materials that exist only through sky.material.
        MountResources();
        Ogre::SceneNode* root = SceneManager()->getRootSceneNode();
        for (int i = 1; i <= 3; ++i) {
            const std::string name = "Space0" + std::to_string(i);
            CreateEntity(name, root->createChildSceneNode(name + "_own"))->setMaterialName("TestSpace0" + std::to_string(i));
        }
        // The name of the node tells the tests whether the low box kept its own node, as it
        // should, while the nodes of the numbered boxes disappear.
        if (withLowBox) CreateEntity("Space_low01", root->createChildSceneNode("low_own"))->setMaterialName("TestSpaceLow");
    }

    // Makes the fixture's sky and starts it. The reference belongs to m_Sky and ends with its
    // reset or with the next call of Sky().
    CStarrySky& Sky(bool lowQuality = false) {
        m_Sky = std::make_unique<CStarrySky>(&m_Tuning, "en");
        // A new sky starts in low quality, so the flag is set on every call, and before InitStars,
        // which already shows or hides the boxes by it.
        StarrySkyTestAccess(*m_Sky).LowQuality() = lowQuality;
        m_Sky->InitStars(SceneManager());
        return *m_Sky;
    }

    static Ogre::SubMesh* SubMeshOf(Ogre::Entity* entity) { return entity->getMesh()->getSubMesh(0); }

    // Copies a field's vertices out of buffer 0 by walking the vertex declaration, so the same
    // reader serves the 32-byte vertices of the Earth field and the 56-byte ones of the other.
    // Elements with other meanings are skipped.
    static std::vector<StarVertex> Vertices(Ogre::Entity* entity) {
        const Ogre::VertexData* data = SubMeshOf(entity)->vertexData;
        const Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(0);
        const auto* bytes = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
        std::vector<StarVertex> vertices(data->vertexCount);
        const Ogre::VertexDeclaration* declaration = data->vertexDeclaration;
        for (std::size_t v = 0; v < data->vertexCount; ++v) {
            // The step is the buffer's own vertex size, not the size of StarVertex: with 32 bytes
            // a vertex, vertex 5 starts at byte 160.
            const unsigned char* vertex = bytes + v * buffer->getVertexSize();
            int uv = 0;
            for (const Ogre::VertexElement& element : declaration->getElements()) {
                const unsigned char* at = vertex + element.getOffset();
                if (element.getSemantic() == Ogre::VES_POSITION) {
                    std::memcpy(vertices[v].position.ptr(), at, 12);
                } else if (element.getSemantic() == Ogre::VES_DIFFUSE) {
                    std::memcpy(&vertices[v].colour, at, 4);
                } else if (element.getSemantic() == Ogre::VES_TEXTURE_COORDINATES) {
                    // Each coordinate element is taken as two floats. StarVertex has room for
                    // three such pairs, so a declaration with a fourth needs a larger array first.
                    std::memcpy(&vertices[v].uv[uv], at, 8);
                    uv += 2;
                }
            }
        }
        // The lock must be given back before the next reader, since Ogre refuses to lock a buffer
        // that is already locked. The vertices returned are copies and stay valid when the field
        // is rebuilt.
        buffer->unlock();
        return vertices;
    }

    // The side of the quad of star number `star` of a field.
    static float Side(const std::vector<StarVertex>& vertices, std::size_t star) {
        // A star owns four vertices in a row, and corners 0 and 3 are neighbours, so their
        // distance is a side and not the diagonal. Star 2 is measured between vertices 8 and 11.
        return vertices[star * 4].position.distance(vertices[star * 4 + 3].position);
    }

    // Declared before m_Sky, so it is destroyed after it: the sky is given a pointer to these
    // settings. Values set in a test last until the fixture ends, even across a TearDown and SetUp
    // inside the test.
    TuningControl m_Tuning;
    std::unique_ptr<CStarrySky> m_Sky;
};

// Builds its sky by hand in an inner scope instead of through Sky(), to see the state before
// InitStars and again after the destructor.
TEST_F(StarrySkyTest, InitStarsMakesTheNodesAndTakesTheSkyBoxesOverTheirMaterials) {
    EXPECT_TRUE(g_AllStarsInStarrySkyMode);
    MakeContent({{1, 10, 10, 1}, {2, 50, -30, 4}});
    {
        CStarrySky sky(&m_Tuning, "de");
        EXPECT_EQ(sky.GetLanguage(), "de");
        EXPECT_FALSE(StarrySkyTestAccess(sky).StarsReady());
        EXPECT_TRUE(StarrySkyTestAccess(sky).LowQuality());
        // Full quality has to be chosen before InitStars for the checks below, which expect the
        // three boxes visible and the low box hidden.
        StarrySkyTestAccess(sky).LowQuality() = false;

        sky.InitStars(SceneManager());
        EXPECT_TRUE(StarrySkyTestAccess(sky).StarsReady());
        ASSERT_TRUE(SceneManager()->hasSceneNode("StarrySky_node"));
        ASSERT_TRUE(SceneManager()->hasSceneNode("Space_node"));
        EXPECT_EQ(sky.GetSkyNode(), SceneManager()->getSceneNode("StarrySky_node"));
        EXPECT_EQ(sky.GetSkyNode()->getParent(), SceneManager()->getRootSceneNode());
        EXPECT_EQ(sky.GetSpaceNode()->getParent(), SceneManager()->getRootSceneNode());
        EXPECT_EQ(sky.GetStars().size(), 2u);

        // The boxes hang under "Space_node", their own nodes gone, each with
        // its material remade from "Space" and drawn first, over nothing.
        ASSERT_EQ(sky.GetSkyBoxes().size(), 3u);
        for (int i = 1; i <= 3; ++i) {
            Ogre::Entity* box = sky.GetSkyBoxes()[i - 1];
            EXPECT_EQ(box->getName(), "Space0" + std::to_string(i));
            EXPECT_EQ(box->getParentSceneNode(), sky.GetSpaceNode());
            EXPECT_FALSE(SceneManager()->hasSceneNode(box->getName() + "_own"));
            // Ogre draws lower queue groups first, so 41 puts the boxes behind the star fields,
            // which are in group 45.
            EXPECT_EQ(box->getRenderQueueGroup(), 41);
            EXPECT_TRUE(box->getVisible());
            const Ogre::MaterialPtr& material = box->getSubEntity(0)->getMaterial();
            // The remade material carries the old name, so the name alone does not show the
            // change; the blend and depth checks below do.
            EXPECT_EQ(material->getName(), "TestSpace0" + std::to_string(i));
            EXPECT_EQ(material->getGroup(), "General");
            Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
            EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_ONE);
            EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ZERO);
            EXPECT_TRUE(pass->getDepthCheckEnabled()) << "left out where the globe's depth, laid first, covers it";
            // With depth writing off, the boxes cannot hide anything drawn after them, whatever
            // its distance.
            EXPECT_FALSE(pass->getDepthWriteEnabled());
        }
        // The low box keeps its node, scaled to the star sphere.
        Ogre::Entity* low = sky.GetLowSkyBox();
        ASSERT_NE(low, nullptr);
        EXPECT_EQ(low->getParentSceneNode(), SceneManager()->getSceneNode("low_own"));
        // The scale is the sphere's radius over the reach of the mesh in x, the same on all axes.
        // A mesh reaching to 150 would get 3.0e8 / 150 = 2.0e6.
        EXPECT_EQ(low->getParentSceneNode()->getScale(), Ogre::Vector3(3.0e8f / low->getMesh()->getBounds().getMaximum().x));
        EXPECT_EQ(low->getRenderQueueGroup(), 41);
        EXPECT_FALSE(low->getVisible());

        // Default turn and scale of the deep-space boxes.
        const Ogre::Quaternion expected = Ogre::Quaternion(Ogre::Radian(-1.02f), Ogre::Vector3::UNIT_Y) *
                                          Ogre::Quaternion(Ogre::Radian(0.46f), Ogre::Vector3::UNIT_X) *
                                          Ogre::Quaternion(Ogre::Radian(-0.19f), Ogre::Vector3::UNIT_Z);
        // Quaternions apply from right to left: the turn about z comes first, then x, then y.
        // Another order of the same angles gives another orientation. The tolerance is an angle,
        // to allow for rounding in the products.
        EXPECT_TRUE(sky.GetSpaceOrientation().equals(expected, Ogre::Radian(1e-5f)));
        EXPECT_EQ(sky.GetSpaceNode()->getScale(), Ogre::Vector3(600000.0f));
        EXPECT_EQ(sky.GetSpaceNode()->getPosition(), Ogre::Vector3::ZERO);

        // Without a viewport the sky only keeps the camera scale.
        sky.Update(false, nullptr, 0.016f, -0.5f);
        EXPECT_FLOAT_EQ(sky.GetCameraScale(), -0.5f);
        EXPECT_EQ(sky.GetSkyNode()->getOrientation(), Ogre::Quaternion::IDENTITY);
        // Nothing here gives an object 42 a place, and the answer is then the zero vector rather
        // than an error.
        EXPECT_EQ(sky.GetObjectPosition(42), Ogre::Vector3::ZERO);
        ASSERT_NE(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
    }
    // The sky takes its nodes and star fields away; the boxes stay with the scene.
    EXPECT_FALSE(SceneManager()->hasSceneNode("StarrySky_node"));
    EXPECT_FALSE(SceneManager()->hasSceneNode("Space_node"));
    EXPECT_FALSE(SceneManager()->hasEntity("StarrySky_Stars_Earth"));
    // The mesh belongs to the mesh manager and not to the scene, so destroying the entity alone
    // would leave it behind, and the next sky could not create a mesh of the same name.
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("StarrySky_Stars_Earth_mesh", "General"));
    EXPECT_TRUE(SceneManager()->hasEntity("Space01"));
}

// A damaged "space.SSS" makes no sky boxes: the sky goes on without them,
// named in one line; the low box is optional.
TEST_F(StarrySkyTest, MissingSkyBoxesAreLeftOutAndTheLowBoxIsOptional) {
    MakeContent({{1, 0, 0, 1}}, false);
    Sky();
    EXPECT_EQ(m_Sky->GetLowSkyBox(), nullptr);
    EXPECT_EQ(m_Sky->GetSkyBoxes().size(), 3u);
    // The first sky holds pointers to the boxes, so it has to go before Space02 is destroyed. The
    // boxes themselves stay in the scene for the second sky.
    m_Sky.reset();

    SceneManager()->destroyEntity("Space02");
    // Sky() is not used here, so that InitStars alone stands inside the check for exceptions.
    m_Sky = std::make_unique<CStarrySky>(&m_Tuning, "en");
    ASSERT_NO_THROW(m_Sky->InitStars(SceneManager()));
    EXPECT_EQ(m_Sky->GetSkyBoxes().size(), 2u);
    EXPECT_EQ(Log().Count("The scene has no Space02; the sky goes on without them."), 1);
}

TEST_F(StarrySkyTest, TheCatalogueKeepsEveryIndexAndLeavesUnusableStarsOut) {
    // NaN compares false with everything, so a plain range check may let it pass or drop it
    // depending on how it is written. One star has it as a position, another as a magnitude.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string bytes = CatalogueBytes({{11, 10, 10, 2}, {12, nan, 0, 1}, {13, 30, 5, 3}, {14, 40, 5, nan}});
    bytes += std::string(50, '\x7F');  // a partial record at the end
    WriteResource("stars.bin", bytes);
    WriteResource("sky.material", kMaterials);
    MountResources();
    // No low box and no nodes of the test's own are needed here; only the three numbered boxes are
    // made, so the log stays about the catalogue.
    for (int i = 1; i <= 3; ++i) CreateEntity("Space0" + std::to_string(i))->setMaterialName("TestSpace0" + std::to_string(i));

    Sky();
    const std::vector<StarEntry>& stars = m_Sky->GetStars();
    ASSERT_EQ(stars.size(), 4u);
    // The star after the bad record keeps its index.
    EXPECT_EQ(stars[2].m_Record.hd, 13);
    // Index 2 still holds star 13 with its magnitude 3, so the bad record before it was kept in
    // the list and only left out of the drawing. Anything that refers to stars by index depends on
    // this.
    EXPECT_EQ(stars[2].m_Record.magnitude, 3.0f);
    EXPECT_TRUE(stars[2].m_ObjectIDs.empty());
    EXPECT_EQ(Log().Count("2 stars of stars.bin have no usable position or magnitude"), 1);

    // Only the two usable stars are drawn, in catalogue order.
    ASSERT_NE(StarrySkyTestAccess(*m_Sky).EarthModeStars(), nullptr);
    // Four vertices a star: 8 means that stars 11 and 13 are in, and that 12 and 14 are not.
    EXPECT_EQ(SubMeshOf(StarrySkyTestAccess(*m_Sky).EarthModeStars())->vertexData->vertexCount, 8u);
    StarrySkyTestAccess(*m_Sky).ConstellationsReady() = true;
    m_Sky->CreateStarsMesh();
    ASSERT_NE(StarrySkyTestAccess(*m_Sky).StarrySkyModeStars(), nullptr);
    EXPECT_EQ(SubMeshOf(StarrySkyTestAccess(*m_Sky).StarrySkyModeStars())->vertexData->vertexCount, 8u);
    // Twinkle rates exist for every index, the unusable ones too.
    EXPECT_GE(g_StarTwinklePairs.size(), 4u);
}

TEST_F(StarrySkyTest, TheEarthFieldSizesAndFadesStarsByMagnitude) {
    // Magnitude 7 at the limit 7 is in; 7.5 is not.
    MakeContent({{1, 10, 10, 0, 0x00336699}, {2, 100, -20, 7}, {3, 200, 40, 7.5f}, {4, 300, 60, -1}});
    // Both scales are set before the sky exists, so this also shows that values given early are
    // picked up when the field is first built.
    m_Tuning.SetParameter("StarrySky.Stars.EarthMode.MinVisibleScale", 0.5f);
    m_Tuning.SetParameter("StarrySky.Stars.EarthMode.MaxVisibleScale", 2.0f);
    CStarrySky& sky = Sky();
    Ogre::Entity* stars = StarrySkyTestAccess(sky).EarthModeStars();
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(stars->getName(), "StarrySky_Stars_Earth");
    EXPECT_EQ(stars->getMesh()->getName(), "StarrySky_Stars_Earth_mesh");
    EXPECT_EQ(stars->getSubEntity(0)->getMaterialName(), "StarrySky_Stars_Earth_material");
    EXPECT_EQ(stars->getParentSceneNode(), sky.GetSkyNode());
    EXPECT_EQ(stars->getRenderQueueGroup(), 45);
    // Ogre never culls an object with infinite bounds, so the field that surrounds the camera is
    // drawn in every direction of view.
    EXPECT_TRUE(stars->getMesh()->getBounds().isInfinite());

    Ogre::SubMesh* sub = SubMeshOf(stars);
    EXPECT_FALSE(sub->useSharedVertices);
    // 12 bytes of position, 4 of colour and two pairs of coordinates at 8 each make 32.
    EXPECT_EQ(sub->vertexData->vertexDeclaration->getVertexSize(0), 32u);
    // This field takes 32-bit indices even for three stars, while the other field chooses the
    // width by its number of stars.
    EXPECT_EQ(sub->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
    // Two triangles for each quad: 3 stars times 6 indices. The star of magnitude 7.5 adds none.
    EXPECT_EQ(sub->indexData->indexCount, 18u);

    const std::vector<StarVertex> vertices = Vertices(stars);
    ASSERT_EQ(vertices.size(), 12u);
    // Catalogue order: magnitudes 0, 7, -1. The brightest has the largest
    // side, the one at the limit the smallest.
    EXPECT_NEAR(Side(vertices, 2), 2.0f * 500000.0f, kSideTolerance);
    EXPECT_NEAR(Side(vertices, 1), 0.5f * 500000.0f, kSideTolerance);
    // The size runs linearly from the limit to the brightest star drawn, here from 7 to -1, a span
    // of 8. Magnitude 0 lies 7/8 of the way, so its scale is 0.875 * 1.5 + 0.5 = 1.8125 and its
    // side 906250.
    EXPECT_NEAR(Side(vertices, 0), (7.0f / 8.0f * 1.5f + 0.5f) * 500000.0f, kSideTolerance);
    // Alpha in the top byte over the stored colour.
    EXPECT_EQ(vertices[0].colour, 0x00336699u | 204u << 24);
    // Vertex 4 is the first of the second star, the one at the limit. Its 230 is above the 204 of
    // magnitude 0, so of these two the fainter star is the more opaque, though smaller.
    EXPECT_EQ(vertices[4].colour >> 24, 230u);
    // Corners round the star's point on the sphere, with their corner
    // coordinates and one pair of phases a star.
    const Ogre::Vector3 centre = (vertices[0].position + vertices[2].position) / 2.0f;
    // Corners 0 and 2 lie opposite each other, so their middle is the star's own point. Floats
    // near 3e8 are 32 apart, which is why the tolerance is as wide as 100.
    EXPECT_NEAR(centre.length(), 3.0e8f, 100.0f);
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(vertices[k].uv[0], corners[k][0]);
        EXPECT_EQ(vertices[k].uv[1], corners[k][1]);
        // All four corners must carry the same phase, or the value would be interpolated and one
        // star would twinkle unevenly across its quad.
        EXPECT_EQ(vertices[k].uv[2], vertices[0].uv[2]);
        EXPECT_GE(vertices[k].uv[2], 0.0f);
        EXPECT_LE(vertices[k].uv[2], 3.1416f);
    }

    Ogre::Pass* pass = stars->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
    // Source alpha with a destination factor of one adds the star's light to the sky behind it and
    // never darkens it.
    EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ONE);
    EXPECT_FALSE(pass->getDepthCheckEnabled());
    EXPECT_FALSE(pass->getDepthWriteEnabled());
}

TEST_F(StarrySkyTest, EarthFieldEdgeCasesOfTheLimit) {
    // Both stars are as bright as the limit set below, so the span between the limit and the
    // brightest star is 0. The size formula would divide 0 by 0, and the field has to give a
    // definite size instead.
    MakeContent({{1, 10, 10, 5}, {2, 100, -20, 5}});
    // Every selected star at the limit: each takes the largest side.
    m_Tuning.SetParameter("StarrySky.Stars.EarthMode.MinVisibleMagnitude", 5.0f);
    CStarrySky& sky = Sky();
    ASSERT_NE(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
    const std::vector<StarVertex> vertices = Vertices(StarrySkyTestAccess(sky).EarthModeStars());
    // The maximum scale is not set in this test, so the 2.0 is its default.
    EXPECT_NEAR(Side(vertices, 0), 2.0f * 500000.0f, kSideTolerance);
    EXPECT_NEAR(Side(vertices, 1), 2.0f * 500000.0f, kSideTolerance);

    // No star at or below the limit: no field, and no empty mesh left over.
    m_Tuning.SetParameter("StarrySky.Stars.EarthMode.MinVisibleMagnitude", 4.0f);
    // SetParameter alone rebuilds or removes the field; no update call comes between. An entity
    // pointer fetched before a setting change must therefore not be used after it, and the test
    // asks for it again each time.
    EXPECT_EQ(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
    EXPECT_FALSE(SceneManager()->hasEntity("StarrySky_Stars_Earth"));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("StarrySky_Stars_Earth_mesh", "General"));
    m_Tuning.SetParameter("StarrySky.Stars.EarthMode.MinVisibleMagnitude", 5.0f);
    EXPECT_NE(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
}

TEST_F(StarrySkyTest, TheStarrySkyFieldSelectsStrictlyAndKeepsItsTwinkleRates) {
    // The magnitudes stand at the edges: 7 lies exactly on the strict limit, 6.99 just under it,
    // and 99 passes only the limit of 100.
    MakeContent({{1, 10, 10, 7, 0x00A0B0C0}, {2, 100, -20, 6.99f}, {3, 200, 40, 99}});
    CStarrySky& sky = Sky();
    StarrySkyTestAccess(sky).ConstellationsReady() = true;

    // With the all-stars flag clear the limit is 7, strict: only one star.
    g_AllStarsInStarrySkyMode = false;
    sky.CreateStarsMesh();
    ASSERT_NE(StarrySkyTestAccess(sky).StarrySkyModeStars(), nullptr);
    Ogre::Entity* stars = StarrySkyTestAccess(sky).StarrySkyModeStars();
    EXPECT_EQ(stars->getName(), "StarrySky_Stars_SS");
    EXPECT_EQ(stars->getRenderQueueGroup(), 45);
    EXPECT_EQ(stars->getSubEntity(0)->getMaterialName(), "StarrySky_Stars_SS_material");
    Ogre::SubMesh* sub = SubMeshOf(stars);
    EXPECT_EQ(sub->vertexData->vertexDeclaration->getVertexSize(0), 56u);
    // One quad, that of magnitude 6.99. The Earth field would also take the star of magnitude 7,
    // since its limit is inclusive.
    EXPECT_EQ(sub->vertexData->vertexCount, 4u);
    EXPECT_EQ(sub->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
    Ogre::Pass* pass = stars->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
    // This field blends over the background by alpha, where the Earth field adds to it.
    EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ONE_MINUS_SOURCE_ALPHA);

    // With the flag set every star below 100: all three, each with its
    // index's twinkle pair and its magnitude.
    g_AllStarsInStarrySkyMode = true;
    sky.CreateStarsMesh();
    // A copy, not a reference, because it is compared with the global again after the rebuild
    // below.
    const std::vector<std::pair<float, float>> pairs = g_StarTwinklePairs;
    std::vector<StarVertex> vertices = Vertices(StarrySkyTestAccess(sky).StarrySkyModeStars());
    ASSERT_EQ(vertices.size(), 12u);
    for (std::size_t star = 0; star < 3; ++star) {
        // With every star selected, the quad number equals the catalogue index, so quad and pair
        // can be compared by the same number.
        EXPECT_EQ(vertices[star * 4].uv[2], pairs[star].first);
        EXPECT_EQ(vertices[star * 4].uv[3], pairs[star].second);
        EXPECT_GE(pairs[star].first, 0.75f);
        EXPECT_LE(pairs[star].first, 0.9f);
        EXPECT_GE(pairs[star].second, 1.1f);
        EXPECT_LE(pairs[star].second, 1.25f);
        // Every side is the same here whatever the magnitude, unlike in the Earth field; the
        // magnitude itself travels in the vertex.
        EXPECT_NEAR(Side(vertices, star), 500000.0f, kSideTolerance);
    }
    EXPECT_EQ(vertices[0].uv[4], 7.0f);
    // The stored colour goes in unchanged with a top byte of 0; the Earth field puts an alpha
    // there.
    EXPECT_EQ(vertices[0].colour, 0x00A0B0C0u);

    // A rebuild after a setting change keeps every pair.
    m_Tuning.SetParameter("StarrySky.Stars.TwinkleAmbient", 0.25f);
    EXPECT_EQ(g_StarTwinklePairs, pairs);
    // The buffers are read again because the setting change rebuilt the field. The check then uses
    // corner 2 instead of corner 0, so another vertex of each quad is covered too.
    vertices = Vertices(StarrySkyTestAccess(sky).StarrySkyModeStars());
    for (std::size_t star = 0; star < 3; ++star) EXPECT_EQ(vertices[star * 4 + 2].uv[3], pairs[star].second);

    // No star below the limit: no field at all.
    g_AllStarsInStarrySkyMode = false;
    m_Sky.reset();
    EXPECT_FALSE(SceneManager()->hasEntity("StarrySky_Stars_SS"));
}

TEST_F(StarrySkyTest, TheStarrySkyFieldWidensItsIndicesFrom16384Stars) {
    // The two counts lie on either side of the change: 16383 stars make 65532 vertices, 16384 make
    // 65536, one more than a 16-bit number can count.
    for (const std::size_t count : {16383u, 16384u}) {
        std::vector<TestStar> stars(count);
        // Right ascension repeats every 360 stars and declination every 170, so positions recur
        // after 6120 stars. Stars at the same place are still drawn one by one, as the vertex
        // count shows.
        for (std::size_t i = 0; i < count; ++i)
            stars[i] = {static_cast<std::int32_t>(i), static_cast<float>(i % 360), static_cast<float>(i % 170) - 85.0f, 5.0f};
        // The all-stars flag set in SetUp still leaves the limit at 100, so this star adds no quad
        // and the count stays exactly at the edge.
        stars.push_back({-1, 0, 0, 120.0f});  // beyond every limit
        // Each round needs a new scene and new resources, since the second one makes entities of
        // the same names and writes another catalogue. The framework's own SetUp and TearDown
        // still enclose the whole test.
        TearDown();
        SetUp();
        MakeContent(stars, false);
        CStarrySky& sky = Sky(true);
        sky.CreateStarsMesh();
        ASSERT_NE(StarrySkyTestAccess(sky).StarrySkyModeStars(), nullptr);
        Ogre::SubMesh* sub = SubMeshOf(StarrySkyTestAccess(sky).StarrySkyModeStars());
        EXPECT_EQ(sub->vertexData->vertexCount, count * 4);
        EXPECT_EQ(sub->indexData->indexBuffer->getType(), count == 16383u ? Ogre::HardwareIndexBuffer::IT_16BIT
                                                                           : Ogre::HardwareIndexBuffer::IT_32BIT)
            << count;
    }
}

TEST_F(StarrySkyTest, TheQualityDecidesBetweenTheLowBoxAndTheFullSky) {
    MakeContent({{1, 10, 10, 1}, {2, 50, -30, 4}});
    CStarrySky& sky = Sky(true);
    // Low quality: the low box behind the Earth field.
    EXPECT_TRUE(sky.GetLowSkyBox()->getVisible());
    for (Ogre::Entity* box : sky.GetSkyBoxes()) EXPECT_FALSE(box->getVisible());
    ASSERT_NE(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
    EXPECT_TRUE(StarrySkyTestAccess(sky).EarthModeStars()->getVisible());

    // A star setting changed in low quality reshapes the field.
    m_Tuning.SetParameter("StarrySky.Stars.EarthMode.MaxVisibleScale", 3.0f);
    m_Tuning.SetParameter("StarrySky.Stars.EarthMode.AlphaEnd", 0.9f);
    m_Tuning.SetParameter("StarrySky.Stars.TwinkleAmbient", 0.7f);
    // Three settings were changed in a row; the field has to exist after the last one, so it is
    // fetched anew.
    ASSERT_NE(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
    // Magnitude 1 is the brightest star here, so it takes the new maximum: 3 * 500000 = 1500000.
    EXPECT_NEAR(Side(Vertices(StarrySkyTestAccess(sky).EarthModeStars()), 0), 3.0f * 500000.0f, kSideTolerance);

    // High quality: the full boxes with the same field; low and high again
    // swap the boxes only.
    for (const bool low : {false, true, false}) {
        StarrySkyTestAccess(sky).LowQuality() = low;
        // Setting the flag does nothing by itself; UpdateVisibility is the call that brings the
        // boxes in line with it.
        sky.UpdateVisibility();
        EXPECT_EQ(sky.GetLowSkyBox()->getVisible(), low);
        for (Ogre::Entity* box : sky.GetSkyBoxes()) EXPECT_EQ(box->getVisible(), !low);
        ASSERT_NE(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
        EXPECT_TRUE(StarrySkyTestAccess(sky).EarthModeStars()->getVisible());
        EXPECT_TRUE(SceneManager()->hasEntity("StarrySky_Stars_Earth"));
    }
    // The side is still that of the changed setting, so switching the quality did not take the
    // field back to its defaults.
    EXPECT_NEAR(Side(Vertices(StarrySkyTestAccess(sky).EarthModeStars()), 0), 3.0f * 500000.0f, kSideTolerance);

    // In the constellations' view the full boxes show at any quality and the
    // Earth field goes.
    StarrySkyTestAccess(sky).LowQuality() = true;
    StarrySkyTestAccess(sky).ConstellationsReady() = true;
    sky.UpdateVisibility();
    EXPECT_FALSE(sky.GetLowSkyBox()->getVisible());
    for (Ogre::Entity* box : sky.GetSkyBoxes()) EXPECT_TRUE(box->getVisible());
    // The Earth field is removed here, not just hidden, so the pointer is null, whereas the low
    // box stays in the scene with its visibility off.
    EXPECT_EQ(StarrySkyTestAccess(sky).EarthModeStars(), nullptr);
}

TEST_F(StarrySkyTest, SettingsReachTheSkyAsDeclared) {
    MakeContent({{1, 10, 10, 1}});
    CStarrySky& sky = Sky(true);
    // Declared with their defaults; the link-only keys read 0 when no file
    // gives them.
    EXPECT_FLOAT_EQ(StarrySkyTestAccess(sky).EarthMinVisibleMagnitude(), 7.0f);
    EXPECT_FLOAT_EQ(StarrySkyTestAccess(sky).TwinkleSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(StarrySkyTestAccess(sky).TwinkleAmbient(), 0.5f);
    EXPECT_FLOAT_EQ(StarrySkyTestAccess(sky).StarsMultiplier(), 2.0f);
    // The setting's 3 is multiplied by the same 500000 that scales the star quads, so the indent
    // is kept in scene units.
    EXPECT_FLOAT_EQ(StarrySkyTestAccess(sky).LinesIndent(), 3.0f * 500000.0f);
    EXPECT_EQ(StarrySkyTestAccess(sky).ConstellationsMode(), 1);
    EXPECT_TRUE(StarrySkyTestAccess(sky).BoundariesVisible());
    EXPECT_EQ(StarrySkyTestAccess(sky).LinesColor(), Ogre::ColourValue(1, 1, 1, 1));
    EXPECT_EQ(StarrySkyTestAccess(sky).BoundariesColor(), Ogre::ColourValue(0, 0, 0, 0));
    EXPECT_EQ(StarrySkyTestAccess(sky).BoundariesLinesWidth(), 0.0f);
    EXPECT_TRUE(m_Tuning.HasParameter("TextLetterSpacing"));

    // The rows run in order on one sky and their settings add up. Modes are cut to whole numbers
    // and wrapped at 3: 4.7 becomes 4, then 1, and -1 becomes 2. Boundaries show for odd whole
    // parts: 1.9 counts as 1, 2.0 hides them. A minimum scale above the maximum is held to it, and
    // a negative maximum gives 0 for both.
    const struct {
        const char* key;
        float value;
        // A function rather than a value, so the sky is read only after the row's setting has been
        // made.
        std::function<bool()> holds;
    } cases[] = {
        {"StarrySky.Test.ConstellationsMode", 3.0f, [&] { return StarrySkyTestAccess(sky).ConstellationsMode() == 0; }},
        {"StarrySky.Test.ConstellationsMode", 4.7f, [&] { return StarrySkyTestAccess(sky).ConstellationsMode() == 1; }},
        {"StarrySky.Test.ConstellationsMode", -1.0f, [&] { return StarrySkyTestAccess(sky).ConstellationsMode() == 2; }},
        {"StarrySky.Test.Boundaries", 2.0f, [&] { return !StarrySkyTestAccess(sky).BoundariesVisible(); }},
        {"StarrySky.Test.Boundaries", 1.9f, [&] { return StarrySkyTestAccess(sky).BoundariesVisible(); }},
        {"StarrySky.Test.Boundaries", -1.0f, [&] { return StarrySkyTestAccess(sky).BoundariesVisible(); }},
        {"StarrySky.Stars.EarthMode.MinVisibleScale", 3.0f,
         [&] { return StarrySkyTestAccess(sky).EarthMinVisibleScale() == 2.0f && StarrySkyTestAccess(sky).EarthMaxVisibleScale() == 2.0f; }},
        {"StarrySky.Stars.EarthMode.MaxVisibleScale", -1.0f,
         [&] { return StarrySkyTestAccess(sky).EarthMinVisibleScale() == 0.0f && StarrySkyTestAccess(sky).EarthMaxVisibleScale() == 0.0f; }},
        {"StarrySky.Stars.StarrySkyMode.MinVisibleScale", 3.0f,
         [&] { return StarrySkyTestAccess(sky).StarrySkyMinVisibleScale() == 2.0f && StarrySkyTestAccess(sky).StarrySkyMaxVisibleScale() == 2.0f; }},
        {"StarrySky.Stars.StarrySkyMode.MinVisibleMagnitude", 5.5f,
         [&] { return StarrySkyTestAccess(sky).StarrySkyMinVisibleMagnitude() == 5.5f; }},
        {"StarrySky.Stars.EarthMode.AlphaBegin", 1.5f, [&] { return StarrySkyTestAccess(sky).EarthAlphaBegin() == 1.0f; }},
        {"StarrySky.Stars.EarthMode.AlphaBegin", -0.2f, [&] { return StarrySkyTestAccess(sky).EarthAlphaBegin() == 0.0f; }},
        {"StarrySky.Space.Scale", 2.0f,
         [&] { return sky.GetSpaceNode()->getScale() == Ogre::Vector3(600000.0f, 600000.0f, 1200000.0f); }},
        {"StarrySky.Space.Offset", 1.0f,
         [&] {
             // The offset moves the boxes along their own turned z axis, in steps of 600000. The
             // scale of 2 from the row before is still in force and does not lengthen it.
             return sky.GetSpaceNode()->getPosition().positionEquals(
                 sky.GetSpaceOrientation().zAxis() * 600000.0f, 0.01f);
         }},
        {"StarrySky.Constellations.BoundariesColor.g", 0.5f,
         [&] { return StarrySkyTestAccess(sky).BoundariesColor() == Ogre::ColourValue(0, 0.5f, 0, 0); }},
        {"StarrySky.Constellations.BoundariesLinesWidth", -2.0f, [&] { return StarrySkyTestAccess(sky).BoundariesLinesWidth() == 0.0f; }},
        {"StarrySky.Constellations.LinesWidth", 2.5f, [&] { return StarrySkyTestAccess(sky).LinesWidth() == 2.5f; }},
        {"StarrySky.Constellations.Color.r", 0.25f,
         [&] { return StarrySkyTestAccess(sky).LinesColor() == Ogre::ColourValue(0.25f, 1, 1, 1); }},
        {"StarrySky.Stars.TwinkleSpeed", 3.0f, [&] { return StarrySkyTestAccess(sky).TwinkleSpeed() == 3.0f; }},
    };
    for (const auto& c : cases) {
        // The result is checked straight after the call, so each setting has to take effect at
        // once, without an Update in between.
        m_Tuning.SetParameter(c.key, c.value);
        EXPECT_TRUE(c.holds()) << c.key << " = " << c.value;
    }
    // The space boxes' turn stays what the angles give, the scale only in z.
    EXPECT_EQ(sky.GetSpaceNode()->getOrientation(), sky.GetSpaceOrientation());
}

}  // namespace
