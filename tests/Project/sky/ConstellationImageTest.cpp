// The constellations' pictures without a render system: the quad laid on the
// sky from the scene file's entity, its per-picture and shared settings, the
// brightness steps and the texture names the sky reports.
#include "Engine/FrameClock.h"
#include "Project/sky/Constellation.h"
#include "Project/sky/ConstellationImage.h"
#include "Project/sky/StarrySky.h"
#include "tests/Project/sky/ConstellationFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreManualObject.h>
#include <OgreMesh.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <cstring>
#include <numbers>

namespace {

using sky_test::ConstellationsBytes;
using sky_test::TestConstellation;
using sky_test::TestStar;

// The pictures' materials, beside the sky's.
const char* const kArtMaterials = R"(
material ConstellationImage { technique { pass { lighting off texture_unit { } } } }
material LyraArt { technique { pass { } } }
material CarinaArt { technique { pass { } } }
material PlainArt { technique { pass { } } }
)";

// 0 to 2 Lyra's figure, 3 and 4 Carina's and Puppis' second sets, 5 far off.
const std::vector<TestStar> kStars = {
    {1, 100.0f, 10.0f, 1.0f}, {2, 110.0f, 20.0f, 2.0f}, {3, 120.0f, 10.0f, 3.0f},
    {4, 200.0f, -50.0f, 4.0f}, {5, 230.0f, -40.0f, 5.0f}, {6, 300.0f, 60.0f, 6.0f},
};

struct PictureVertex {
    Ogre::Vector3 position;
    float u, v;
    std::uint32_t colour;
};

class ConstellationImageTest : public sky_test::SkyOgreTest {
protected:
    void SetUp() override {
        SkyOgreTest::SetUp();
        CreateFrameClock([] { return 0u; });
        g_SkyInverseRotation = Ogre::Quaternion::IDENTITY;
    }

    void TearDown() override {
        m_Sky.reset();
        if (m_FileScene) Root().destroySceneManager(m_FileScene);
        DestroyFrameClock();
        CConstellationImage::s_Colour = 0;
        CConstellationImage::s_MinBrightness = 0.0f;
        CConstellationImage::s_MaxBrightness = 1.0f;
        CConstellationImage::s_FixedMaxBrightnessAngle = 10.0f * std::numbers::pi_v<float> / 180.0f;
        CConstellationImage::s_AnimationTime = 1.0f;
        SkyOgreTest::TearDown();
    }

    // The sky in the starry view; the scene file holds a unit quad per
    // entity name, with the material given.
    CStarrySky& ShownSky(const std::vector<TestConstellation>& constellations,
                         const std::vector<std::pair<std::string, std::string>>& entities) {
        MountSky(kStars, ConstellationsBytes(constellations), kArtMaterials);
        m_FileScene = Root().createSceneManager();
        for (const auto& [name, material] : entities) {
            Ogre::Entity* entity = m_FileScene->createEntity(name, "Space01_testmesh", kGroup);
            entity->setMaterialName(material);
        }
        // The content's animation time; a key no file declares reads 0.
        m_Tuning.SetParameter("StarrySky.Images.AnimationTime", 1.0f);
        m_Sky = std::make_unique<CStarrySky>(&m_Tuning, "en");
        m_Sky->InitStars(SceneManager());
        m_Sky->InitConstellations(m_FileScene);
        // The file's scene goes after the load: the pictures keep copies.
        Root().destroySceneManager(m_FileScene);
        m_FileScene = nullptr;
        return *m_Sky;
    }

    static std::vector<PictureVertex> Vertices(const CConstellationImage& image) {
        const Ogre::VertexData* data = image.m_Entity->getMesh()->getSubMesh(0)->vertexData;
        const Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(0);
        EXPECT_EQ(buffer->getVertexSize(), 24u);
        const auto* bytes = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
        std::vector<PictureVertex> vertices(data->vertexCount);
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            float f[5];
            std::memcpy(f, bytes + i * 24, sizeof(f));
            vertices[i].position = Ogre::Vector3(f[0], f[1], f[2]);
            vertices[i].u = f[3];
            vertices[i].v = f[4];
            std::memcpy(&vertices[i].colour, bytes + i * 24 + 20, 4);
        }
        buffer->unlock();
        return vertices;
    }

    TuningControl m_Tuning;
    std::unique_ptr<CStarrySky> m_Sky;
    Ogre::SceneManager* m_FileScene = nullptr;
};

TEST_F(ConstellationImageTest, AScenesEntityBecomesAPictureOverItsStars) {
    CStarrySky& sky = ShownSky({{"Lyra", {{0, 1, 2}}, {}, {}}, {"Ara", {{5}}, {}, {}}}, {{"CON_Lyra", "LyraArt"}});
    const CConstellation& lyra = *StarrySkyTestAccess(sky).Constellations().at("CON_Lyra");
    ASSERT_TRUE(lyra.m_HasImage);
    EXPECT_FALSE(StarrySkyTestAccess(sky).Constellations().at("CON_Ara")->m_HasImage);
    const CConstellationImage& image = lyra.m_Image;
    ASSERT_NE(image.m_Entity, nullptr);
    EXPECT_EQ(image.m_Entity->getName(), "CON_Lyra_image");
    EXPECT_EQ(image.m_Entity->getMesh()->getName(), "CON_Lyra_image_mesh");
    EXPECT_EQ(image.m_Entity->getSubEntity(0)->getMaterialName(), "CON_Lyra_image_material");
    EXPECT_EQ(image.m_Entity->getRenderQueueGroup(), 42);
    EXPECT_EQ(image.m_Node->getParentSceneNode(), sky.GetSkyNode());

    // Centred on the chord across the figure's span, a 512th of the span's
    // longer side per unit of the source's shape.
    const Ogre::Vector3 a = CStarrySky::SkyPoint(100.0f, 20.0f), c = CStarrySky::SkyPoint(120.0f, 10.0f);
    const Ogre::Vector3 b = CStarrySky::SkyPoint(120.0f, 20.0f);
    EXPECT_LT(image.m_Centre.distance(a + (c - a) * 0.5f), 64.0f);
    EXPECT_FLOAT_EQ(image.m_Scale, std::max((c - b).length(), (a - b).length()) / 512.0f);
    const std::vector<PictureVertex> vertices = Vertices(image);
    ASSERT_EQ(vertices.size(), 4u);
    // The source's corners (-1, -1) and (1, 1) lie 2 × scale × √2 apart.
    EXPECT_NEAR(vertices[0].position.distance(vertices[2].position), 2.0f * std::sqrt(2.0f) * image.m_Scale,
                image.m_Scale * 0.01f);
    const Ogre::AxisAlignedBox& bounds = image.m_Entity->getMesh()->getBounds();
    for (const PictureVertex& vertex : vertices) EXPECT_TRUE(bounds.contains(vertex.position));
    // The source's two triangles, copied into the picture's own indices.
    const Ogre::IndexData* indexData = image.m_Entity->getMesh()->getSubMesh(0)->indexData;
    ASSERT_EQ(indexData->indexCount, 6u);
    const auto* indices = static_cast<const std::uint16_t*>(indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 6), (std::vector<std::uint16_t>{0, 1, 2, 2, 3, 0}));
    indexData->indexBuffer->unlock();

    // The shared colour: each channel × 255, clamped and truncated.
    m_Tuning.SetParameter("StarrySky.Images.Color.r", 1.2f);
    m_Tuning.SetParameter("StarrySky.Images.Color.g", -0.5f);
    m_Tuning.SetParameter("StarrySky.Images.Color.b", 0.5f);
    m_Tuning.SetParameter("StarrySky.Images.Color.alpha", 1.0f);
    for (const PictureVertex& vertex : Vertices(image)) EXPECT_EQ(vertex.colour, 0xFF7F00FFu);

    // Destroying the constellations takes the pictures with them.
    sky.DestroyConstellations();
    EXPECT_FALSE(SceneManager()->hasEntity("CON_Lyra_image"));
}

TEST_F(ConstellationImageTest, ASourceThatIsNotOneQuadLeavesNoPicture) {
    MountSky(kStars, ConstellationsBytes({{"Lyra", {{0, 1, 2}}, {}, {}}}), kArtMaterials);
    m_FileScene = Root().createSceneManager();
    // A triangle: three vertices, three indices.
    Ogre::ManualObject* triangle = m_FileScene->createManualObject("triangle_builder");
    triangle->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_TRIANGLE_LIST, kGroup);
    for (const Ogre::Vector3& p : {Ogre::Vector3(0, 0, 0), Ogre::Vector3(1, 0, 0), Ogre::Vector3(0, 1, 0)}) {
        triangle->position(p);
        triangle->textureCoord(p.x, p.y);
    }
    triangle->triangle(0, 1, 2);
    triangle->end();
    triangle->convertToMesh("triangle_mesh", kGroup);
    m_FileScene->createEntity("CON_Lyra", "triangle_mesh", kGroup);
    m_Sky = std::make_unique<CStarrySky>(&m_Tuning, "en");
    m_Sky->InitStars(SceneManager());
    m_Sky->InitConstellations(m_FileScene);

    EXPECT_EQ(Log().Count("The picture of \"CON_Lyra\" is not one quad"), 1);
    const CConstellation& lyra = *StarrySkyTestAccess(*m_Sky).Constellations().at("CON_Lyra");
    EXPECT_FALSE(lyra.m_HasImage);
    EXPECT_EQ(lyra.m_Image.m_Entity, nullptr);
    EXPECT_FALSE(SceneManager()->hasEntity("CON_Lyra_image"));
    // The name still stands over the figure.
    EXPECT_LT(lyra.m_LabelPoint.distance(CStarrySky::SkyPoint(110.0f, 15.0f)), 64.0f);
}

// The picture's own settings: the key takes the name without its blanks;
// the frame stands on the centre's direction, or on x and y at the pole;
// only an odd whole Reflect mirrors.
TEST_F(ConstellationImageTest, PlacementSettingsTurnScaleAndMirrorThePicture) {
    WriteResource("sky.material", std::string(sky_test::kSkyMaterials) + kArtMaterials);
    MountResources();
    Ogre::Entity* source = CreateEntity("Source");
    source->setMaterialName("PlainArt");
    CConstellation owner("CON_Serpens Caput", SceneManager(), nullptr);
    CConstellationImage& image = owner.m_Image;
    image.m_Node = SceneManager()->getRootSceneNode()->createChildSceneNode();
    image.Create(&owner, "PlainArt");
    ASSERT_TRUE(image.Init(&m_Tuning, source, Ogre::Vector3(0.0f, 0.0f, 3.0e8f), 2.0f));
    image.m_Ready = true;
    image.UpdateGeometry();
    const std::string prefix = "StarrySky.Images.Constellations.SerpensCaput.";
    ASSERT_TRUE(m_Tuning.HasParameter(prefix + "Reflect"));

    // At the pole: right is x, up is y. Corner 0 of the source is (-1, -1)
    // with u = 0, corner 1 is (1, -1) with u = 1.
    std::vector<PictureVertex> v = Vertices(image);
    EXPECT_EQ(v[0].position, Ogre::Vector3(-2.0f, -2.0f, 3.0e8f));
    EXPECT_EQ(v[1].position, Ogre::Vector3(2.0f, -2.0f, 3.0e8f));
    EXPECT_EQ(v[0].u, 0.0f);

    const struct {
        float reflect;
        bool mirrored;
    } kReflect[] = {{1.0f, true}, {2.0f, false}, {0.9f, false}, {3.0f, true}, {0.0f, false}};
    for (const auto& c : kReflect) {
        m_Tuning.SetParameter(prefix + "Reflect", c.reflect);
        v = Vertices(image);
        EXPECT_EQ(v[0].u, c.mirrored ? 1.0f : 0.0f) << c.reflect;
        EXPECT_EQ(v[1].u, c.mirrored ? 0.0f : 1.0f) << c.reflect;
        // Mirroring never moves the corners.
        EXPECT_EQ(v[0].position, Ogre::Vector3(-2.0f, -2.0f, 3.0e8f)) << c.reflect;
    }

    // Scales stretch along right and up.
    m_Tuning.SetParameter(prefix + "ScaleX", 3.0f);
    m_Tuning.SetParameter(prefix + "ScaleY", 0.5f);
    v = Vertices(image);
    EXPECT_EQ(v[1].position, Ogre::Vector3(6.0f, -1.0f, 3.0e8f));

    // Away from the pole, on the x axis: right is n × z = -y, up is n × right
    // = -z.
    m_Tuning.SetParameter(prefix + "ScaleX", 1.0f);
    m_Tuning.SetParameter(prefix + "ScaleY", 1.0f);
    image.m_Centre = Ogre::Vector3(3.0e8f, 0.0f, 0.0f);
    image.UpdateGeometry();
    v = Vertices(image);
    EXPECT_EQ(v[1].position, Ogre::Vector3(3.0e8f, -2.0f, 2.0f));
    // A longitude offset of 90 degrees carries it round the pole axis to y.
    m_Tuning.SetParameter(prefix + "LongitudeOffset", std::numbers::pi_v<float> / 2.0f);
    v = Vertices(image);
    EXPECT_LT(v[1].position.distance(Ogre::Vector3(2.0f, 3.0e8f, 2.0f)), 64.0f);
}

TEST_F(ConstellationImageTest, BrightnessStepsWithFrameTimeTowardItsTarget) {
    CConstellation owner("CON_Lyra", SceneManager(), nullptr);
    CConstellationImage& image = owner.m_Image;
    image.m_LookedAt = 1.0f;
    GetFrameClock()->SetFrameDelta(0.25f);
    // A full swing takes AnimationTime seconds: 1 second of frames.
    for (const float expected : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}) {
        image.UpdateBrightness();
        EXPECT_FLOAT_EQ(image.m_Brightness, expected);
    }
    image.m_LookedAt = 0.0f;
    image.UpdateBrightness();
    EXPECT_FLOAT_EQ(image.m_Brightness, 0.75f);

    // No animation time: the brightness jumps to its target, also when the
    // two brightnesses are equal.
    CConstellationImage::s_AnimationTime = 0.0f;
    image.UpdateBrightness();
    EXPECT_EQ(image.m_Brightness, 0.0f);
    CConstellationImage::s_MinBrightness = CConstellationImage::s_MaxBrightness = 0.3f;
    image.UpdateBrightness();
    EXPECT_FLOAT_EQ(image.m_Brightness, 0.3f);
    GetFrameClock()->SetFrameDelta(0.0f);
    image.m_LookedAt = 1.0f;
    CConstellationImage::s_MaxBrightness = 0.6f;
    image.UpdateBrightness();
    EXPECT_FLOAT_EQ(image.m_Brightness, 0.6f);
}

// Carina's picture lights when Puppis is looked at; Puppis' never lights for
// Carina. Each keeps its own brightness.
TEST_F(ConstellationImageTest, LookingAtAPartLightsTheWholeOnly) {
    CStarrySky& sky = ShownSky({{"Carina", {}, {{3}}, {}}, {"Puppis", {}, {{4}}, {}}},
                               {{"CON_Carina", "CarinaArt"}, {"CON_Puppis", "LyraArt"}});
    CConstellation& carina = *StarrySkyTestAccess(sky).Constellations().at("CON_Carina");
    CConstellation& puppis = *StarrySkyTestAccess(sky).Constellations().at("CON_Puppis");
    ASSERT_TRUE(carina.m_HasImage && puppis.m_HasImage);
    GetFrameClock()->SetFrameDelta(0.5f);
    const auto lookAt = [&](int star) {
        const Ogre::Vector3 direction = CStarrySky::SkyPoint(kStars[star].rightAscension, kStars[star].declination);
        for (CConstellation* c : {&carina, &puppis})
            c->Update(Ogre::Vector3::ZERO, direction.normalisedCopy(), Ogre::Quaternion::IDENTITY);
    };
    lookAt(4);  // Puppis
    EXPECT_FLOAT_EQ(carina.m_Image.m_Brightness, 0.5f);
    EXPECT_FLOAT_EQ(puppis.m_Image.m_Brightness, 0.5f);
    lookAt(3);  // Carina
    EXPECT_FLOAT_EQ(carina.m_Image.m_Brightness, 1.0f);
    EXPECT_FLOAT_EQ(puppis.m_Image.m_Brightness, 0.0f);
    lookAt(5);  // neither
    EXPECT_FLOAT_EQ(carina.m_Image.m_Brightness, 0.5f);
    EXPECT_FLOAT_EQ(puppis.m_Image.m_Brightness, 0.0f);
}

}  // namespace
