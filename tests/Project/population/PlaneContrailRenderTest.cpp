// Contrails on screen with the sample content's materials and texture, and
// the planes controller's shader constants: the zoom fade and the edge fades
// of the bodies and of the contrails.
#include "content/tools/ContentImage.h"
#include "tests/Project/population/PlaneGroupTestAccess.h"
#include "tests/Project/population/PlaneGroupFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreSubEntity.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace {

using namespace plane_fixtures;
using testing_support::RenderTest;

// Pass 0 of technique 0 of a material.
Ogre::Pass* PassOf(const Ogre::MaterialPtr& material) { return material->getTechnique(0)->getPass(0); }

// Reads the parameters' own float buffer on the CPU side, so no frame has to be rendered first.
// The constant must be declared by the program under this name and be four floats wide, since four
// consecutive floats are copied from its physical index.
Ogre::Vector4 Constant4(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name) {
    return Ogre::Vector4(parameters->getFloatPointer(parameters->getConstantDefinition(name).physicalIndex));
}
float Constant1(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name) {
    return *parameters->getFloatPointer(parameters->getConstantDefinition(name).physicalIndex);
}

// Holds either a single group or a whole controller, whichever a test builds. Both pointers are
// declared after the clock, random source, tuning and loader, so even without TearDown they would
// be destroyed before those.
class PlaneContrailRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        // Both textures go into this folder under the names the content uses; the tests later add
        // their scene from the same place.
        m_Folder = ResourceDir() / "planes";
        std::filesystem::create_directories(m_Folder);
        // An opaque white livery, so the texture takes nothing away from the plane's brightness.
        content::Image white(8, 8);
        std::fill(white.rgba.begin(), white.rgba.end(), 255);
        content::SavePng(white, (m_Folder / content::kPlanesLiveryTexture).string(), true);
        content::SavePng(content::BuildPlanesContrail(), (m_Folder / content::kPlanesContrailTexture).string(), true);
        SceneManager()->getRootSceneNode()->createChildSceneNode("bb2_Sun01");
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
        CDispatcher::ResetForTests();
        // The clip range has to contain the close view used below, where the eye is 3000 units
        // from the trail.
        Camera()->setNearClipDistance(10.0f);
        Camera()->setFarClipDistance(1.0e5f);
    }
    // The planes and the group are released while the scene manager still exists, and only then
    // does the base class tear down. The resource group goes last, behind an existence check,
    // because removing a missing group would throw.
    void TearDown() override {
        m_pPlanes.reset();
        m_pGroup.reset();
        CDispatcher::ResetForTests();
        CPlanes::ResetCameraPosition();
        RenderTest::TearDown();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (groups.resourceGroupExists("Planes")) groups.destroyResourceGroup("Planes");
    }

    // Pixels brighter than the black background.
    static size_t BrightPixels(const Ogre::Image& image) {
        size_t count = 0;
        for (size_t y = 0; y < image.getHeight(); ++y)
            for (size_t x = 0; x < image.getWidth(); ++x) {
                const Ogre::ColourValue c = PixelAt(image, x, y);
                // The three channels are summed, so a dim grey of 0.1 each (0.3) is ignored while
                // 0.3 each (0.9) counts.
                if (c.r + c.g + c.b > 0.6f) ++count;
            }
        return count;
    }

    ManualClock m_Clock;
    ScriptedRandom m_Random;
    TuningControl m_Tuning;
    CSceneLoader m_Loader;
    std::filesystem::path m_Folder;
    std::unique_ptr<CPlaneGroup> m_pGroup;
    std::unique_ptr<CPlanes> m_pPlanes;
};

// Flies one plane long enough to draw a trail, then renders the same view with and without the
// trail entity, so the difference in bright pixels comes from the contrail alone.
TEST_F(PlaneContrailRenderTest, AFlyingPlaneLeavesAVisibleContrail) {
    MountResources();
    LoadPlanesScene(m_Loader, SceneManager(), m_Folder.string(), 1, true);
    m_pGroup = std::make_unique<CPlaneGroup>("Jet");
    CPlaneGroup& group = *m_pGroup;
    SampleFlight(group);
    Inside(group).SceneManager() = SceneManager();
    // Equal limits leave the speed range a single value.
    Inside(group).Tuning().speedLow = Inside(group).Tuning().speedHigh = 3.0f;
    Inside(group).Tuning().maxActivePlanes = 1;
    Inside(group).Tuning().traceBaseWidth = 100.0f;
    Inside(group).Tuning().traceAlpha = 1.0f;
    Inside(group).Tuning().traceTCSpeed = 0.1f;
    Inside(group).Tuning().traceTCParam = 1.0f;
    group.AddPlane(SceneManager()->getSceneNode("Plane_Jet_01"));
    CPlane& plane = *group.GetPlanes()[0];

    // Starts out of the camera's sight, then flies under a camera high
    // above its start.
    CPlane::SetCameraPosition(Ogre::Vector3(0.0f, -3.0f * kEarthRadius, 0.0f));
    m_Clock.Frame(0.1f);
    group.Update();
    ASSERT_TRUE(plane.m_bActive);
    // Three times the position vector keeps the camera on the plane's own radial line, at three
    // times its distance from the origin.
    CPlane::SetCameraPosition(plane.m_pNode->getPosition() * 3.0f);
    // Forty frames of 0.1 make 4 seconds of manual clock time for the trail to grow.
    for (int frame = 0; frame < 40; ++frame) {
        m_Clock.Frame(0.1f);
        group.Update();
    }
    // Has to stop the test on failure, because the first trail is taken by front() below.
    ASSERT_EQ(plane.m_Trails.size(), 2u);
    // The texture search finds the content's picture for the name asked for.
    EXPECT_EQ(PassOf(Inside(group).TraceMaterial())->getTextureUnitState(0)->getTextureName(), content::kPlanesContrailTexture);

    // Look down on the middle of the drawn trail (fraction 0.5) from 3000
    // units above it.
    const std::list<TracePoint>& points = plane.m_Trails.front().points;
    // Picks the point whose fraction is nearest to 0.5: of 0.3, 0.45 and 0.6 the distances are
    // 0.2, 0.05 and 0.1, so 0.45 wins. The result is dereferenced at once, so the list must not be
    // empty.
    const Ogre::Vector3 middle =
        std::min_element(points.begin(), points.end(), [](const TracePoint& a, const TracePoint& b) {
            return std::fabs(a.lengthFraction - 0.5f) < std::fabs(b.lengthFraction - 0.5f);
        })->position;
    // Lengthens the radial vector: a middle at (0, 0, 19000) gives an eye at (0, 0, 22000).
    const Ogre::Vector3 eye = middle.normalisedCopy() * (middle.length() + 3000.0f);
    Ogre::SceneNode* node = Camera()->getParentSceneNode();
    node->setPosition(eye);
    node->lookAt(middle, Ogre::Node::TS_WORLD);
    // At 3000 units a 90 degree view spans 2 * 3000 * tan(45°) = 6000 units in height, so a width
    // of 100 units covers about a sixtieth of the frame.
    Camera()->setFOVy(Ogre::Degree(90.0f));
    // The planes keep their own static camera position, separate from the Ogre camera, so both
    // must be given the same eye.
    CPlane::SetCameraPosition(eye);
    // A frame of zero length lets the group update for the new camera position without advancing
    // the clock.
    m_Clock.Frame(0.0f);
    group.Update();

    const size_t withTrail = BrightPixels(RenderFrame());
    group.GetTraceEntity()->setVisible(false);
    const size_t without = BrightPixels(RenderFrame());
    // A white ribbon across the small window; without it only the plane.
    EXPECT_GT(withTrail, without + 40) << "with " << withTrail << ", without " << without;
    // Bounds what the plane and background contribute; a bright background would fail here instead
    // of hiding in the comparison above.
    EXPECT_LE(without, 4u);
}

TEST_F(PlaneContrailRenderTest, TheControllerFadesAndTunesTheBodiesAndTheContrails) {
    // The scene file is written before its folder is added, because Ogre indexes a location's
    // files at that moment.
    WriteScene(content::BuildPlanesScene({1}), m_Folder / "planes.SSS");
    WriteResource("PlaneZones.txt", kTwoZones);
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(m_Folder.string(), "FileSystem", kGroup);
    MountResources();
    m_Tuning.SetParameter("Airplane.Radius.Low", 18850.0f);
    m_Tuning.SetParameter("Airplane.Radius.High", 19050.0f);
    m_Tuning.SetParameter("Airplane.Speed.Low", 0.5f);
    m_Tuning.SetParameter("Airplane.Speed.High", 0.8f);
    m_Tuning.SetParameter("Airplane.AngleSpeed", 12.0f);
    // The body and trace values differ in each of the four parameters, so a mix-up between the two
    // kinds cannot pass unnoticed.
    m_Tuning.SetParameter("Airplane.Alpha.Min", 0.1f);
    m_Tuning.SetParameter("Airplane.Alpha.Max", 0.9f);
    m_Tuning.SetParameter("Airplane.Alpha.Scale", 2.0f);
    m_Tuning.SetParameter("Airplane.Alpha.Power", 3.0f);
    m_Tuning.SetParameter("Airplane.TraceAlpha.Min", 0.2f);
    m_Tuning.SetParameter("Airplane.TraceAlpha.Max", 0.8f);
    m_Tuning.SetParameter("Airplane.TraceAlpha.Scale", 1.0f);
    m_Tuning.SetParameter("Airplane.TraceAlpha.Power", 2.0f);
    m_pPlanes = std::make_unique<CPlanes>(SceneManager(), nullptr);
    m_pPlanes->Init("planes.SSS", &m_Tuning);
    ASSERT_EQ(m_pPlanes->GetGroups().size(), 2u);
    for (int frame = 0; frame < 3; ++frame) {
        m_Clock.Frame(0.1f);
        m_pPlanes->Update(nullptr);
    }
    const CPlaneGroup& jets = *m_pPlanes->GetGroups()[0];
    ASSERT_NE(jets.GetTraceEntity(), nullptr);
    // These two material pointers are kept to the end of the tuning checks, so later changes must
    // arrive in the existing materials and not in replacements.
    const Ogre::MaterialPtr trace = Inside(jets).TraceMaterial();
    const Ogre::MaterialPtr body =
        static_cast<Ogre::Entity*>(jets.GetPlanes()[0]->m_pNode->getAttachedObject(0))->getSubEntity(0)->getMaterial();
    ASSERT_TRUE(trace);
    ASSERT_TRUE(body);
    // The vector packs the parameters as x = Min, y = Max, z = Scale, w = Power.
    EXPECT_EQ(Constant4(PassOf(body)->getVertexProgramParameters(), "alpha_params"), Ogre::Vector4(0.1f, 0.9f, 2.0f, 3.0f));
    EXPECT_EQ(Constant4(PassOf(trace)->getVertexProgramParameters(), "alpha_params"),
              Ogre::Vector4(0.2f, 0.8f, 1.0f, 2.0f));
    // A change of one kind reaches only that kind.
    m_Tuning.SetParameter("Airplane.TraceAlpha.Max", 0.5f);
    // No Update runs after SetParameter, so the new value must reach the constants during that
    // call.
    EXPECT_EQ(Constant4(PassOf(trace)->getVertexProgramParameters(), "alpha_params").y, 0.5f);
    EXPECT_EQ(Constant4(PassOf(body)->getVertexProgramParameters(), "alpha_params").y, 0.9f);
    m_Tuning.SetParameter("Airplane.Alpha.Min", 0.3f);
    EXPECT_EQ(Constant4(PassOf(body)->getVertexProgramParameters(), "alpha_params").x, 0.3f);
    EXPECT_EQ(Constant4(PassOf(trace)->getVertexProgramParameters(), "alpha_params").x, 0.2f);

    // The zoom fade: full from -0.5 up, none from -0.75 down.
    struct Case {
        float scale;
        float alpha;
    };
    // Between the limits the fade is linear: (-0.625 + 0.75) / 0.25 = 0.5. The last case follows a
    // complete fade-out, so it also shows that the alpha returns to 1.
    for (const Case& c : {Case{-0.625f, 0.5f}, Case{0.3f, 1.0f}, Case{-0.9f, 0.0f}, Case{-0.5f, 1.0f}}) {
        m_pPlanes->UpdateFadeOut(c.scale);
        for (const CPlaneGroup* group : m_pPlanes->GetGroups()) {
            for (const auto& plane : group->GetPlanes()) {
                auto* entity = static_cast<Ogre::Entity*>(plane->m_pNode->getAttachedObject(0));
                // The fade is a fragment program constant, unlike alpha_params, which is read from
                // the vertex program.
                EXPECT_FLOAT_EQ(Constant1(PassOf(entity->getSubEntity(0)->getMaterial())->getFragmentProgramParameters(),
                                          "baseAlpha"),
                                c.alpha)
                    << plane->m_pNode->getName() << " at " << c.scale;
            }
            // Checked for each group, since the next line dereferences the material.
            ASSERT_TRUE(Inside(*group).TraceMaterial());
            EXPECT_FLOAT_EQ(Constant1(PassOf(Inside(*group).TraceMaterial())->getFragmentProgramParameters(), "baseAlpha"),
                            c.alpha)
                << group->GetName() << " at " << c.scale;
        }
    }
}

}  // namespace
