// Planes on screen with the sample content's materials: a plane fades out
// towards the globe's edge as the camera sees it, and its lights show only on
// the night side.
#include "content/tools/ContentImage.h"
#include "tests/Project/population/PlaneFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace plane_fixtures;
using testing_support::RenderTest;

// Where the orbit camera of the sample content flies.
const Ogre::Vector3 kCamera(0.0f, -30000.0f, 0.0f);

class PlaneRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
        // A white body texture: the picture shows the alpha the plane is drawn with.
        const std::filesystem::path folder = ResourceDir() / "planes";
        std::filesystem::create_directories(folder);
        content::Image white(8, 8);
        std::fill(white.rgba.begin(), white.rgba.end(), 255);
        content::SavePng(white, (folder / content::kPlanesLiveryTexture).string(), true);
        SceneManager()->getRootSceneNode()->createChildSceneNode("bb2_Sun01");
        LoadPlanesScene(m_Loader, SceneManager(), folder.string(), 1, true);
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
        CDispatcher::ResetForTests();
        SampleFlight(m_Group);
        m_Tuning.SetParameter("Atmosphere.NightLight.BorderlineStart", 0.1f);
        m_Tuning.SetParameter("Atmosphere.NightLight.BorderlineWidth", 0.2f);
        m_pPlane = std::make_unique<CPlane>(BodyOf(SceneManager(), "Plane_Jet_01"), &m_Group);
        m_pPlane->LinkParameters(&m_Tuning);
        m_pPlane->Start();
        Camera()->setNearClipDistance(10.0f);
        Camera()->setFarClipDistance(1.0e5f);
    }
    void TearDown() override {
        m_pPlane.reset();
        RenderTest::TearDown();
        Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("Planes");
    }

    // The plane over the meridian of longitude 0 at the latitude, heading north.
    void PlacePlane(float latitude) {
        Ogre::Vector3 position;
        LatLongToPosition(position, latitude, m_pPlane->m_Radius, 0.0f);
        const Ogre::Vector3 up = position.normalisedCopy();
        const Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - up * up.z).normalisedCopy();
        m_pPlane->m_pNode->setPosition(position);
        m_pPlane->m_pNode->setOrientation(Ogre::Quaternion(up.crossProduct(north), up, north));
    }
    // The camera at a point, looking at the plane with a narrow view; the
    // planes fade as this camera sees them.
    void LookAtPlane(const Ogre::Vector3& from, float fieldOfView) {
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(from);
        node->lookAt(m_pPlane->m_pNode->getPosition(), Ogre::Node::TS_WORLD);
        Camera()->setFOVy(Ogre::Degree(fieldOfView));
        CPlane::SetCameraPosition(from);
    }
    // One flight step that does not move the plane: it takes its fade and lights.
    void Settle(float time) {
        m_Clock.SetTime(time);
        m_Clock.Frame(0.0f);
        m_pPlane->Fly();
    }
    Ogre::ColourValue Centre(const Ogre::Image& image) {
        return PixelAt(image, image.getWidth() / 2, image.getHeight() / 2);
    }
    size_t RedPixels(const Ogre::Image& image) {
        size_t count = 0;
        for (size_t y = 0; y < image.getHeight(); ++y)
            for (size_t x = 0; x < image.getWidth(); ++x) {
                const Ogre::ColourValue c = PixelAt(image, x, y);
                if (c.r > 0.5f && c.g < 0.35f && c.b < 0.35f) ++count;
            }
        return count;
    }

    ManualClock m_Clock;
    ScriptedRandom m_Random;
    TuningControl m_Tuning;
    CSceneLoader m_Loader;
    CPlaneGroup m_Group{"Jet"};
    std::unique_ptr<CPlane> m_pPlane;
};

// The latitude on the meridian of longitude 0 where the cosine between the
// plane's up and the camera's view of it reaches k.
float LatitudeSeenAt(float k, float radius) {
    for (float latitude = 0.0f; latitude < 90.0f; latitude += 0.01f) {
        Ogre::Vector3 position;
        LatLongToPosition(position, latitude, radius, 0.0f);
        if (position.normalisedCopy().dotProduct((position - kCamera).normalisedCopy()) >= k) return latitude;
    }
    return 90.0f;
}

TEST_F(PlaneRenderTest, APlaneFadesOutAtTheGlobesEdge) {
    struct Case {
        float cosine;  // of the view against the plane's up
        float alpha;
    };
    for (const Case& c : {Case{-0.5f, 1.0f}, Case{0.1f, 0.3f}, Case{0.3f, 0.0f}}) {
        PlacePlane(LatitudeSeenAt(c.cosine, m_pPlane->m_Radius));
        LookAtPlane(kCamera, 0.5f);
        Settle(1.0f);
        ASSERT_NEAR(m_pPlane->GetVisibility(m_pPlane->m_pNode->getPosition()), c.alpha, 0.01f);
        const Ogre::ColourValue centre = Centre(RenderFrame());
        // White drawn over black with the plane's alpha.
        EXPECT_TRUE(ColourNear(centre, Ogre::ColourValue(c.alpha, c.alpha, c.alpha), 0.04f)) << "cosine " << c.cosine;
    }
}

TEST_F(PlaneRenderTest, LightsShowOnlyOnTheNightSide) {
    m_pPlane->m_bFlashLights = true;
    PlacePlane(0.0f);
    const Ogre::Vector3 position = m_pPlane->m_pNode->getPosition();
    // From close above the red light on the left wing tip (the plane's size
    // comes with its first flight step).
    Settle(0.0f);
    SceneManager()->getRootSceneNode()->_update(true, false);
    Ogre::SceneNode* red = m_pPlane->m_RedLights[0]->getParentSceneNode();
    LookAtPlane(position * (1.0f + 60.0f / position.length()), 15.0f);
    Camera()->getParentSceneNode()->translate(red->_getDerivedPosition() - position);
    Camera()->getParentSceneNode()->lookAt(red->_getDerivedPosition(), Ogre::Node::TS_WORLD);
    Ogre::SceneNode* sun = SceneManager()->getSceneNode("bb2_Sun01");

    // Night: the Sun on the far side of the globe; in the red light's window.
    sun->setPosition(-position.normalisedCopy() * 1.0e6f);
    Settle(0.2f);
    const size_t night = RedPixels(RenderFrame());
    EXPECT_GT(night, 10u);
    // Day: nothing red.
    sun->setPosition(position.normalisedCopy() * 1.0e6f);
    Settle(0.3f);
    EXPECT_EQ(RedPixels(RenderFrame()), 0u);
    // Night again but between the flashes: the red light is off.
    sun->setPosition(-position.normalisedCopy() * 1.0e6f);
    Settle(1.0f);
    EXPECT_EQ(RedPixels(RenderFrame()), 0u);
}

TEST_F(PlaneRenderTest, TheBodysFogRangeGoesToItsShader) {
    EarthFogSettings fog;
    m_pPlane->SetFogParameters(1000.0f, 5000.0f, fog);
    Ogre::Pass* pass = BodyOf(SceneManager(), "Plane_Jet_01")->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    ASSERT_TRUE(pass->hasVertexProgram());
    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
    const float* value = parameters->getFloatPointer(parameters->getConstantDefinition("fogParameters").physicalIndex);
    EXPECT_EQ(Ogre::Vector4(value), Ogre::Vector4(0.0f, 1000.0f, 5000.0f, 1.0f / 4000.0f));
    // An empty range scales by 0, not by infinity.
    m_pPlane->SetFogParameters(3000.0f, 3000.0f, fog);
    value = parameters->getFloatPointer(parameters->getConstantDefinition("fogParameters").physicalIndex);
    EXPECT_EQ(Ogre::Vector4(value), Ogre::Vector4(0.0f, 3000.0f, 3000.0f, 0.0f));
    EXPECT_FALSE(pass->getFogOverride());

    // Fogged from close by: the plane takes the fog's colour.
    SceneManager()->setFog(Ogre::FOG_LINEAR, Ogre::ColourValue(0.0f, 0.0f, 1.0f), 0.0f, 10.0f, 20.0f);
    PlacePlane(0.0f);
    const Ogre::Vector3 position = m_pPlane->m_pNode->getPosition();
    LookAtPlane(position * (1.0f + 600.0f / position.length()), 15.0f);
    Settle(1.0f);
    m_pPlane->SetFogParameters(10.0f, 20.0f, fog);
    EXPECT_TRUE(ColourNear(Centre(RenderFrame()), Ogre::ColourValue(0.0f, 0.0f, 1.0f), 0.04f));
}

}  // namespace
