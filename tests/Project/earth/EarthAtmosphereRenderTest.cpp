// The atmosphere shells, the height reduction, the caption shade and the
// display setters on the GL render system with a small shell scene file.
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/earth/Fader.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/support/SceneFixtures.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace earth_tests {
namespace {

using testing_support::RenderTest;

// Builds a fresh TestEarth per test on the GL scene manager that RenderTest supplies. The tests
// then work in two ways: they call the public setters and the object behind GetAtmosphere(), and
// they write theme, mode and other state straight through Inside(), which skips whatever a setter
// would do besides storing the value.
class AtmosphereTest : public RenderTest {
protected:
    // The base set-up comes first because it provides the scene manager used below. The power
    // manager is created only when none exists and TearDown leaves it alone, so it carries over
    // between tests in one process. The frame clock is made here and destroyed in TearDown, and
    // its time source always returns 0, so real time never enters through it.
    void SetUp() override {
        RenderTest::SetUp();
        if (!GetPowerManager()) CreatePowerManager();
        CreateFrameClock([] { return 0u; });

        // A scene with a single square under "Scene Root". The object's name must stay
        // "bb2_Atmosphere01", since the tests look the simple shell's entity up by it. The file is
        // written before MountResources so that it is there when the resources are mounted.
        ScenePack::Scene scene;
        scene_fixtures::AddSquare(scene_fixtures::AddObject(scene, "bb2_Atmosphere01", "Scene Root",
                                                            {{0, scene_fixtures::Transform({0, 0, 0})}}),
                                  "");
        WriteResource("atmosphere.SSS", scene_fixtures::Bytes(scene));
        MountResources();

        m_Earth = std::make_unique<TestEarth>();
        m_Earth->UseSceneManager(SceneManager());
        TuningControl& tuning = m_Earth->Tuning();
        // Set before BuildTestCameras, so the value is in place when the cameras are built.
        tuning.SetParameter("Camera.Earth.OrbitRadius", 30000.0f);
        earth_tests::BuildTestCameras(*m_Earth);
        // The heights and distances in the tests below are worked out from this radius of 6400;
        // changing it means recalculating them.
        Inside(*m_Earth).EarthSphere().setRadius(6400.0f);
    }
    // Runs in the reverse order of SetUp: the earth goes first, while the scene manager, the
    // resources and the frame clock it was built on still exist. Clearing the default group then
    // removes its resources, so their names are free for the next test.
    void TearDown() override {
        m_Earth.reset();
        Ogre::ResourceGroupManager::getSingleton().clearResourceGroup(Ogre::RGN_DEFAULT);
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    Ogre::SceneNode* Simple() const { return Inside(*m_Earth).SimpleAtmosphereNode(); }
    Ogre::SceneNode* Scattering() const { return Inside(*m_Earth).ScatteringAtmosphereNode(); }
    // getEntity throws on an unknown name, so the shell must have been created before this is
    // called. isVisible also takes visibility masks into account, while getVisible in NodeShown
    // reads just the object's own flag.
    bool Shown(const char* entity) { return SceneManager()->getEntity(entity)->isVisible(); }
    // Reads the first object attached to the node, so a node without an attachment must not be
    // passed in.
    bool NodeShown(const char* node) { return SceneManager()->getSceneNode(node)->getAttachedObject(0)->getVisible(); }

    std::unique_ptr<TestEarth> m_Earth;
};

TEST_F(AtmosphereTest, ShellsShowByModeAndNeitherInLumbrae) {
    m_Earth->GetAtmosphere().CreateSimpleAtmosphere();
    m_Earth->GetAtmosphere().CreateScatteringAtmosphere(4, 16, 1.05f);
    // Fatal checks, because the rest of the test looks up both entities and dereferences the
    // scattering node.
    ASSERT_NE(Simple(), nullptr);
    ASSERT_NE(Scattering(), nullptr);
    EXPECT_EQ(SceneManager()->getEntity("bb2_Atmosphere01")->getRenderQueueGroup(), 48);
    EXPECT_EQ(SceneManager()->getEntity("bb2_Atmosphere02")->getRenderQueueGroup(), 48);

    struct Case {
        const char* theme;
        int mode;
        bool simple, scattering;
    };
    // The rows run on the same two shells, so hiding is tested as well as showing: row two must
    // hide the simple shell that row one showed, and the Lumbrae rows must keep both hidden in
    // either mode.
    for (const Case& c : {Case{"Orbisle", 1, true, false}, Case{"Orbisle", 3, false, true},
                          Case{"Lumbrae", 1, false, false}, Case{"Lumbrae", 3, false, false}}) {
        Inside(*m_Earth).ThemeName() = c.theme;
        Inside(*m_Earth).MaterialMode() = c.mode;
        m_Earth->GetAtmosphere().UpdateAtmosphere();
        EXPECT_EQ(Shown("bb2_Atmosphere01"), c.simple) << c.theme << " " << c.mode;
        EXPECT_EQ(Shown("bb2_Atmosphere02"), c.scattering) << c.theme << " " << c.mode;
    }

    // The ring faces the camera: its local Y looks at the globe's centre.
    const Ogre::Vector3 toCentre = -m_Earth->GetMainCamera()->getDerivedPosition().normalisedCopy();
    // Both vectors have length one, so a dot product of 1 means they point the same way. Negating
    // the camera position gives the direction to the centre because the globe sits at the origin.
    // The camera stays put during the loop, so the result doesn't depend on which row last turned
    // the ring.
    EXPECT_NEAR((Scattering()->getOrientation() * Ogre::Vector3::UNIT_Y).dotProduct(toCentre), 1.0f, 1e-4f);
}

TEST_F(AtmosphereTest, ASecondSimpleShellOnlyLogs) {
    m_Earth->GetAtmosphere().CreateSimpleAtmosphere();
    Ogre::SceneNode* first = Simple();
    ASSERT_NE(first, nullptr);
    // The second call must keep the existing node and say so in the log; a second entity of the
    // same name would make Ogre throw.
    m_Earth->GetAtmosphere().CreateSimpleAtmosphere();
    EXPECT_EQ(Simple(), first);
    EXPECT_TRUE(Log().Contains("Simple atmosphere already initialized."));
    m_Earth->GetAtmosphere().DestroySimpleAtmosphere();
    EXPECT_EQ(Simple(), nullptr);
    // Destroying the shell has to remove the entity as well as the node, or its name would stay
    // taken in the scene manager.
    EXPECT_FALSE(SceneManager()->hasEntity("bb2_Atmosphere01"));
}

TEST_F(AtmosphereTest, MaterialModeRebuildsTheSimpleShellOnlyOnAChange) {
    m_Earth->InitTuning();
    // InitTuning comes before this, and the fog entries are read with at(), which throws if
    // "Default.Earth" or "Scattering.Earth" is missing.
    m_Earth->SetMaterialMode(1);
    Ogre::SceneNode* shell = Simple();
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(Inside(*m_Earth).FogSettings().at("Default.Earth").active);
    EXPECT_FALSE(Inside(*m_Earth).FogSettings().at("Scattering.Earth").active);

    // The same mode again: the same shell, the same fog family.
    m_Earth->SetMaterialMode(1);
    EXPECT_EQ(Simple(), shell);
    EXPECT_TRUE(Inside(*m_Earth).FogSettings().at("Default.Earth").active);

    // A real change of mode drops the simple shell, swaps the active fog entry and turns day and
    // night shading on in the object groups. Going back to mode 1 below undoes the shading and
    // builds a simple shell again.
    m_Earth->SetMaterialMode(3);
    EXPECT_EQ(Simple(), nullptr);
    EXPECT_FALSE(Inside(*m_Earth).FogSettings().at("Default.Earth").active);
    EXPECT_TRUE(Inside(*m_Earth).FogSettings().at("Scattering.Earth").active);
    for (const CEarthObjectsGroup& group : Inside(*m_Earth).ObjectGroups()) EXPECT_TRUE(group.m_bDayNightShading);

    m_Earth->SetMaterialMode(1);
    EXPECT_NE(Simple(), nullptr);
    for (const CEarthObjectsGroup& group : Inside(*m_Earth).ObjectGroups()) EXPECT_FALSE(group.m_bDayNightShading);
}

TEST_F(AtmosphereTest, HeightReductionMovesPlacesTowardTheBaseRadius) {
    CEarthObjectsGroup& group = Inside(*m_Earth).ObjectGroups()[0];
    // This place lies 100 above the base radius of 6400. The second one sits at the centre, where
    // there is no direction to move along, so it must come out as exactly zero.
    group.AddObject(EarthObject(Ogre::Vector3(0, 6500, 0), "", L"High", true, 1.0f));
    group.AddObject(EarthObject(Ogre::Vector3::ZERO, "", L"Centre", true, 1.0f));
    group.Init("City", &m_Earth->Tuning());
    m_Earth->Tuning().SetParameter("HeightReductionFactor", 0.5f);

    m_Earth->GetAtmosphere().SetHeightReduction(true);
    EXPECT_TRUE(Inside(*m_Earth).HeightReduction());
    EXPECT_FLOAT_EQ(Inside(*m_Earth).HeightReductionFactor(), 0.5f);
    // Only the part above the base radius is scaled: 6400 + 0.5 * (6500 - 6400) = 6450.
    EXPECT_NEAR(group.GetObjects()[0].m_SecondPosition.y, 6450.0f, 1e-2f);
    EXPECT_EQ(group.GetObjects()[1].m_SecondPosition, Ogre::Vector3::ZERO);

    m_Earth->GetAtmosphere().SetHeightReduction(false);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).HeightReductionFactor(), 1.0f);
    // Switching off sets the factor to 1.0 and brings back the full 6500. That works only if
    // positions are worked out from the original height: starting from the reduced 6450, a factor
    // of 1.0 would leave 6450.
    EXPECT_NEAR(group.GetObjects()[0].m_SecondPosition.y, 6500.0f, 1e-2f);
}

// A pick object that keeps what the picker tells it.
class HeightScaleRecord : public CObjectPicker::CObject {
public:
    HeightScaleRecord() : CObject(1) {}
    // The picking overrides are stubs that never report a hit; the test needs just the height
    // scale call.
    bool TestBounds(const Ogre::Ray&, float, float) override { return false; }
    CObjectPicker::IntersectionResult Intersect(const Ogre::Ray&, float, float) override { return {}; }
    Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }
    void SetHeightScale(float earthRadius, float heightScale) override {
        radius = earthRadius;
        scale = heightScale;
    }
    // Both values start at -1, which no check expects, so a call that never arrives shows up as a
    // failure.
    float radius = -1.0f;
    float scale = -1.0f;
};

TEST_F(AtmosphereTest, HeightReductionReachesEveryPickObject) {
    // Called before the picker is built, so that the starting scale of 1.0 checked below doesn't
    // depend on an earlier test.
    CObjectPicker::ResetProcessValuesForTests();
    // The same radius as the fixture's earth sphere, so the tuning value and the sphere agree.
    m_Earth->Tuning().SetParameter("EarthRadius", 6400.0f);
    Inside(*m_Earth).Picker() = std::make_unique<CObjectPicker>(m_Earth->GetMainCamera(), &m_Earth->Tuning());
    auto object = std::make_shared<HeightScaleRecord>();
    Inside(*m_Earth).Picker()->AddObject(object);
    // The record began at -1, so a 1.0 here means that AddObject itself hands the current scale to
    // the new object.
    EXPECT_EQ(object->scale, 1.0f);
    m_Earth->Tuning().SetParameter("HeightReductionFactor", 0.5f);

    m_Earth->GetAtmosphere().SetHeightReduction(true);
    EXPECT_EQ(object->radius, 6400.0f);
    EXPECT_EQ(object->scale, 0.5f);
    EXPECT_EQ(Inside(*m_Earth).Picker()->m_fHeightScale, 0.5f);
    // Objects registered later get the factor from the picker.
    auto later = std::make_shared<HeightScaleRecord>();
    Inside(*m_Earth).Picker()->AddObject(later);
    EXPECT_EQ(later->scale, 0.5f);

    m_Earth->GetAtmosphere().SetHeightReduction(false);
    // Switching off must reach both objects, the one added before the reduction and the one added
    // during it.
    EXPECT_EQ(object->scale, 1.0f);
    EXPECT_EQ(later->scale, 1.0f);
}

TEST_F(AtmosphereTest, TheCaptionShadeStaysWhiteInModeOneAndOffTheGlobe) {
    Inside(*m_Earth).MaterialMode() = 1;
    m_Earth->GetAtmosphere().UpdateCaptionShade();
    EXPECT_EQ(Inside(*m_Earth).CaptionShadeColour()[0], 1.0f);
    // Looking away from the globe: the ray through the centre misses it.
    Inside(*m_Earth).MaterialMode() = 2;
    Ogre::Camera* camera = m_Earth->GetMainCamera();
    // The camera stands at z = 30000 and looks toward z = 60000, with the globe behind it at the
    // origin.
    camera->getParentSceneNode()->setPosition(0, 0, 30000);
    camera->getParentSceneNode()->lookAt(Ogre::Vector3(0, 0, 60000), Ogre::Node::TS_WORLD);
    m_Earth->GetAtmosphere().UpdateCaptionShade();
    for (float channel : Inside(*m_Earth).CaptionShadeColour()) EXPECT_EQ(channel, 1.0f);
}

TEST_F(AtmosphereTest, PoleMarkersShowWithTheGridOrInQuessa) {
    // Node and entity share one name. NodeShown looks up the node and then reads the flag of its
    // attached entity.
    Ogre::SceneNode* star = SceneManager()->getRootSceneNode()->createChildSceneNode("Arctic_star01");
    star->attachObject(SceneManager()->createEntity("Arctic_star01", Ogre::SceneManager::PT_CUBE));
    Ogre::SceneNode* letter = SceneManager()->getRootSceneNode()->createChildSceneNode("bb_N_letter01");
    letter->attachObject(SceneManager()->createEntity("bb_N_letter01", Ogre::SceneManager::PT_CUBE));
    // The letter is added to the marker names by hand, the star is not, and both are expected to
    // follow the same rule.
    Inside(*m_Earth).PoleMarkerNames().push_back("bb_N_letter01");
    // No grid: the markers show in Quessa only.
    for (const auto& [theme, shown] : {std::pair{"Orbisle", false}, std::pair{"Quessa", true}, std::pair{"Tovrin", false}}) {
        Inside(*m_Earth).ThemeName() = theme;
        m_Earth->UpdatePoleMarkers();
        EXPECT_EQ(NodeShown("Arctic_star01"), shown) << theme;
        EXPECT_EQ(NodeShown("bb_N_letter01"), shown) << theme;
    }
}

TEST_F(AtmosphereTest, TheLockFollowsTheOrbitCameraAndTheBlendOnlyInTheInteractiveMode) {
    // Starts at 1.0 so that a lock wrongly writing 0 outside the interactive mode would be
    // noticed.
    Inside(*m_Earth).BillBoards().m_TargetBlend = 1.0f;
    m_Earth->SetCameraLocked(true, false);
    EXPECT_TRUE(m_Earth->IsCameraLocked());
    EXPECT_FLOAT_EQ(Inside(*m_Earth).BillBoards().m_TargetBlend, 1.0f);
    m_Earth->SetCameraLocked(false, false);
    EXPECT_FALSE(m_Earth->IsCameraLocked());

    // Set directly and not through ToggleInteractiveMode, so the camera switch stays out of this
    // test. From here a lock sends the target blend to 0 and an unlock sends it back to 1.
    Inside(*m_Earth).InteractiveMode() = true;
    m_Earth->SetCameraLocked(true, false);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).BillBoards().m_TargetBlend, 0.0f);
    m_Earth->SetCameraLocked(false, false);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).BillBoards().m_TargetBlend, 1.0f);
}

TEST_F(AtmosphereTest, TheInteractiveModeSwitchesCamerasAndTheScaleReturn) {
    Inside(*m_Earth).CameraManager()->SetCamera(EarthCameraType::AutoView);
    // The lock is taken before the mode is entered, where it leaves the blend alone.
    // ToggleInteractiveMode has to pick it up, which is why the target is 0 straight after the
    // switch.
    m_Earth->SetCameraLocked(true, false);

    m_Earth->ToggleInteractiveMode();
    EXPECT_TRUE(Inside(*m_Earth).InteractiveMode());
    EXPECT_EQ(Inside(*m_Earth).CameraManager()->GetCurrentType(), EarthCameraType::Orbital);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).BillBoards().m_TargetBlend, 0.0f);  // locked
    // The current blend is 0 as well as the target, so there is nothing left to fade on entry.
    EXPECT_FLOAT_EQ(Inside(*m_Earth).BillBoards().m_Blend, 0.0f);

    m_Earth->UpdateScaleDependentAlpha(-0.5f);
    m_Earth->ToggleInteractiveMode();
    EXPECT_FALSE(Inside(*m_Earth).InteractiveMode());
    EXPECT_EQ(Inside(*m_Earth).CameraManager()->GetCurrentType(), EarthCameraType::AutoView);
    EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 2);
    // The target returns to 1 on leaving the mode, although this test never unlocks the camera.
    EXPECT_FLOAT_EQ(Inside(*m_Earth).BillBoards().m_TargetBlend, 1.0f);
}

TEST_F(AtmosphereTest, AShellProgramWithoutTheAngleConstantStillDraws) {
    auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
    Ogre::HighLevelGpuProgramPtr vertex =
        programs.createProgram("PlainShellVertex", Ogre::RGN_DEFAULT, "glsl", Ogre::GPT_VERTEX_PROGRAM);
    // The matrix is the program's sole uniform. Setting a named constant that a program lacks
    // normally makes Ogre throw, so UpdateAtmosphere has to cope with its absence.
    vertex->setSource("#version 120\nuniform mat4 worldViewProj;\n"
                      "void main() { gl_Position = worldViewProj * gl_Vertex; }\n");
    vertex->load();
    // The material must exist under this name before the shell is created, so that the ring is
    // drawn with it.
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("ScatteringAtmosphere", Ogre::RGN_DEFAULT);
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    pass->setVertexProgram("PlainShellVertex");
    pass->getVertexProgramParameters()->setNamedAutoConstant("worldViewProj",
                                                              Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);

    m_Earth->GetAtmosphere().CreateScatteringAtmosphere(2, 8, 1.05f);
    Inside(*m_Earth).MaterialMode() = 3;
    Inside(*m_Earth).ThemeName() = "Orbisle";
    Window()->getViewport(0)->setCamera(m_Earth->GetMainCamera());
    // Two rounds, so that UpdateAtmosphere also runs once after a frame has been drawn.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_NO_THROW(m_Earth->GetAtmosphere().UpdateAtmosphere());
        EXPECT_NO_THROW(Window()->update());
    }

    // The entity goes first because it uses the mesh and the material. The names must be freed,
    // since other tests create them again and Ogre rejects duplicates.
    SceneManager()->destroyEntity("bb2_Atmosphere02");
    Ogre::MeshManager::getSingleton().remove("bb2_Atmosphere02_mesh", Ogre::RGN_DEFAULT);
    Ogre::MaterialManager::getSingleton().remove("ScatteringAtmosphere", Ogre::RGN_DEFAULT);
    programs.remove("PlainShellVertex", Ogre::RGN_DEFAULT);
}

// The shell's material joins the atmosphere set, so it takes the atmosphere's
// radii, and not the objects set.
TEST_F(AtmosphereTest, TheShellMaterialJoinsTheAtmosphereSet) {
    auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
    Ogre::HighLevelGpuProgramPtr vertex =
        programs.createProgram("RadiiShellVertex", Ogre::RGN_DEFAULT, "glsl", Ogre::GPT_VERTEX_PROGRAM);
    // The varying gives v4RadiusValues a use, because a GLSL compiler may drop a uniform that
    // nothing reads.
    vertex->setSource("#version 120\nuniform mat4 worldViewProj;\nuniform vec4 v4RadiusValues;\n"
                      "varying vec4 c;\n"
                      "void main() { c = v4RadiusValues; gl_Position = worldViewProj * gl_Vertex; }\n");
    vertex->load();
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("ScatteringAtmosphere", Ogre::RGN_DEFAULT);
    material->getTechnique(0)->getPass(0)->setVertexProgram("RadiiShellVertex");
    material->load();

    TuningControl& tuning = m_Earth->Tuning();
    tuning.SetParameter("EarthRadius", 6400.0f);
    // The effect must be in place before InitScattering, which registers the shell's material with
    // it. EarthRadius is set earlier still, as the radii derive from it.
    Inside(*m_Earth).ScatteringEffect() = std::make_unique<CScatteringEffect>(nullptr, &tuning);
    m_Earth->GetAtmosphere().InitScattering();

    CScatteringEffect& effect = *Inside(*m_Earth).ScatteringEffect();
    EXPECT_TRUE(effect.GetMaterials().empty());
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(effect.GetAtmosphereMaterials().size(), 1u);
    EXPECT_EQ(effect.GetAtmosphereMaterials()[0].material, material);
    const Ogre::GpuProgramParametersSharedPtr parameters =
        material->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    // The definition's physicalIndex is the offset of the constant in the float buffer, so the
    // pointer leads to its four components.
    const float* radii =
        parameters->getFloatPointer(parameters->getConstantDefinition("v4RadiusValues").physicalIndex);
    // The third component is 0.95 times the earth radius: 0.95 * 6400 = 6080.
    EXPECT_NEAR(radii[2], 0.95f * 6400.0f, 0.01f);

    // The effect holds a pointer to the material, so it is released before the material is
    // removed.
    Inside(*m_Earth).ScatteringEffect().reset();
    SceneManager()->destroyEntity("bb2_Atmosphere02");
    Ogre::MeshManager::getSingleton().remove("bb2_Atmosphere02_mesh", Ogre::RGN_DEFAULT);
    Ogre::MaterialManager::getSingleton().remove("ScatteringAtmosphere", Ogre::RGN_DEFAULT);
    programs.remove("RadiiShellVertex", Ogre::RGN_DEFAULT);
}

}  // namespace
}  // namespace earth_tests

namespace earth_tests {
namespace {

// The ring drawn with a plain white material: a glowing band around the
// globe's rim, nothing over the middle of the globe.
TEST_F(AtmosphereTest, TheRingShellDrawsABandAroundTheRim) {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("ScatteringAtmosphere", Ogre::RGN_DEFAULT);
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    // Without lighting the pass draws plain white whatever lights the scene has, and without
    // culling the winding of the ring's triangles doesn't matter.
    pass->setLightingEnabled(false);
    pass->setCullingMode(Ogre::CULL_NONE);
    m_Earth->GetAtmosphere().CreateScatteringAtmosphere(8, 64, 1.05f);
    Inside(*m_Earth).MaterialMode() = 3;
    Inside(*m_Earth).ThemeName() = "Orbisle";

    Ogre::Camera* camera = m_Earth->GetMainCamera();
    // Seen from the z axis, the ring lies in the x-y plane, which is why the sample points below
    // have z = 0. The camera must be placed before UpdateAtmosphere, which turns the ring toward
    // it.
    camera->getParentSceneNode()->setPosition(0, 0, 30000);
    camera->getParentSceneNode()->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    camera->setAspectRatio(1.0f);
    Viewport()->setCamera(camera);
    Viewport()->setBackgroundColour(Ogre::ColourValue::Black);
    m_Earth->GetAtmosphere().UpdateAtmosphere();

    const Ogre::Image image = RenderFrame();
    // Projects a world point to a pixel. Multiplying a Matrix4 by a Vector3 in Ogre divides by w,
    // so the result is already in the range -1 to 1 for points in view. In an image 101 pixels
    // wide, x = 0 gives 50 and x = 1 gives 100. Y is flipped because image rows count downward.
    // Points out of view must not be passed, as a negative value doesn't fit size_t.
    const auto pixelOf = [&](const Ogre::Vector3& world) {
        const Ogre::Vector3 ndc = camera->getProjectionMatrix() * (camera->getViewMatrix() * world);
        return std::pair<size_t, size_t>((ndc.x * 0.5f + 0.5f) * (image.getWidth() - 1),
                                         (0.5f - ndc.y * 0.5f) * (image.getHeight() - 1));
    };
    // The band spans 0.99 R to 1.1 R; the middle of the globe stays dark.
    for (const Ogre::Vector3& onBand : {Ogre::Vector3(6700, 0, 0), Ogre::Vector3(0, -6700, 0)}) {
        const auto [x, y] = pixelOf(onBand);
        EXPECT_TRUE(ColourNear(PixelAt(image, x, y), Ogre::ColourValue::White, 0.1f)) << x << "," << y;
    }
    const auto [cx, cy] = pixelOf(Ogre::Vector3::ZERO);
    EXPECT_TRUE(ColourNear(PixelAt(image, cx, cy), Ogre::ColourValue::Black, 0.1f));
    // 8000 is beyond the outer edge at 7040, so the background must show here.
    const auto [ox, oy] = pixelOf(Ogre::Vector3(0, 8000, 0));
    EXPECT_TRUE(ColourNear(PixelAt(image, ox, oy), Ogre::ColourValue::Black, 0.1f));

    SceneManager()->destroyEntity("bb2_Atmosphere02");
    Ogre::MeshManager::getSingleton().remove("bb2_Atmosphere02_mesh", Ogre::RGN_DEFAULT);
    Ogre::MaterialManager::getSingleton().remove("ScatteringAtmosphere", Ogre::RGN_DEFAULT);
}

}  // namespace
}  // namespace earth_tests

namespace earth_tests {
namespace {

// Enter asks for the switch: the screen fades to black, the mode switches
// while it is black, and the screen fades back into the orbit camera.
TEST_F(AtmosphereTest, TheInteractiveSwitchFadesToBlackAndBackIntoTheOrbitCamera) {
    // The script is written before the second MountResources call, and both come before the fader
    // is constructed, so the material is available to it.
    WriteResource("fader.material",
                  "material Materials/Fader\n"
                  "{ technique { pass {\n"
                  "  lighting off\n  depth_check off\n  depth_write off\n  scene_blend alpha_blend\n"
                  "  texture_unit { colour_op_ex source1 src_manual src_current 0 0 0 }\n"
                  "} } }\n");
    MountResources();
    Inside(*m_Earth).ScreenFader().reset(new CFader(SceneManager()));
    // The fader does the actual switch through this callback; the test itself never calls
    // ToggleInteractiveMode.
    Inside(*m_Earth).ScreenFader()->SetCallback([this] { m_Earth->ToggleInteractiveMode(); });
    Inside(*m_Earth).CameraManager()->SetCamera(EarthCameraType::AutoView);
    // A fixed step makes the fade advance equally in every run, whatever the speed of the machine.
    GetFrameClock()->SetFrameDelta(0.1f);

    Inside(*m_Earth).InteractiveSwitchRequest() = true;
    EXPECT_TRUE(m_Earth->IsInteractiveSwitchPending());
    int blackFrame = -1;
    int switchFrame = -1;
    // The limit of 60 frames ends the loop if the switch never completes, and the checks below
    // then fail instead of the test hanging.
    for (int frame = 0; frame < 60 && m_Earth->IsInteractiveSwitchPending(); ++frame) {
        m_Earth->Frame();
        // Both frame numbers are taken after Frame() has run, and the tests for a negative value
        // keep the first occurrence. If the screen is first black after frame 9, the mode must be
        // seen switched after frame 10, so one frame is fully black before the cameras change.
        if (blackFrame < 0 && Inside(*m_Earth).ScreenFader()->GetAlpha() >= 1.0f) blackFrame = frame;
        if (switchFrame < 0 && Inside(*m_Earth).InteractiveMode()) switchFrame = frame;
    }
    // The mode switches in the frame after the screen went black.
    ASSERT_GE(blackFrame, 0);
    EXPECT_EQ(switchFrame, blackFrame + 1);
    EXPECT_FALSE(m_Earth->IsInteractiveSwitchPending());
    EXPECT_EQ(Inside(*m_Earth).CameraManager()->GetCurrentType(), EarthCameraType::Orbital);
    // The request counts as pending until the screen is clear again, so the loop can't end halfway
    // through the fade back.
    EXPECT_FLOAT_EQ(Inside(*m_Earth).ScreenFader()->GetAlpha(), 0.0f);
}

}  // namespace
}  // namespace earth_tests
