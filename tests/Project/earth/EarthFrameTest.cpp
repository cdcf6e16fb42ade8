// Frames of the scene controller with its real cameras and hand-stepped
// clocks: the start-up fade-in, the scale return, the camera-moving flag, the
// fog's theme rule and what follows a new zoom scale.
#include "Project/camera/Compass.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/EarthGrassArea.h"
#include "tests/Project/earth/EarthTestSupport.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMeshManager.h>
#include <OgreRay.h>
#include <OgreSceneNode.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace earth_tests {
namespace {

// A camera whose motion the test decides.
class StubCamera : public CEarthCamera {
public:
    explicit StubCamera(Ogre::Camera* camera) : CEarthCamera(camera, nullptr) {}

    // One flag answers both this and IsAnimating, so a test can't set up a camera whose two
    // answers disagree.
    bool IsChanging() override { return m_Animating; }
    bool GetSecondaryState() override { return false; }
    void UpdateProjection() override {}
    // Counts its calls, so a test can tell that a frame stepped the current camera exactly once.
    void Update() override { ++m_Updates; }
    void UpdateNodePosition() override {}
    void SetScale(float scale) override { m_Scale = scale; }
    void SetFOVFactor(float) override {}
    bool IsAnimating() override { return m_Animating; }
    // Fixed round distances, easy to recognise when the controller passes them on to the Ogre
    // camera, changed or not.
    float* GetClipDistances(float out[2]) override {
        out[0] = 1000.0f;
        out[1] = 100000.0f;
        return out;
    }

    bool m_Animating = false;
    int m_Updates = 0;
    // NaN compares unequal to everything, so a check of this value passes only after SetScale has
    // really been called.
    float m_Scale = std::numeric_limits<float>::quiet_NaN();
};

// The tests below expect a camera of this type to be treated apart from StarrySkyAutoView, in its
// fog, its view of the globe and its clip distances.
constexpr auto kReservedType = static_cast<EarthCameraType>(2);

using FadeInTest = EarthFrameTest;

TEST_F(FadeInTest, TheSceneBrightensOverOneAndAHalfSecondsThenStaysWhite) {
    Ogre::SceneManager* scene = SceneManager();
    m_Earth->StartFadeIn(10.0f);

    // 0.75 s of the 1.5 s have passed, so the light stands at 0.75 / 1.5 = 0.5.
    m_Earth->SetElapsedSeconds(10.75f);
    EXPECT_TRUE(m_Earth->Frame());
    EXPECT_EQ(scene->getAmbientLight(), Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_TRUE(m_Earth->IsFadingIn());

    m_Earth->SetElapsedSeconds(11.5f);
    m_Earth->Frame();
    EXPECT_EQ(scene->getAmbientLight(), Ogre::ColourValue::White);
    EXPECT_FALSE(m_Earth->IsFadingIn());

    // Once done, the fade leaves the light alone.
    scene->setAmbientLight(Ogre::ColourValue(0.2f, 0.2f, 0.2f));
    // The clock goes back inside the fade's span on purpose. A fade that went by the time alone
    // would set about 0.07 here (0.1 / 1.5); a finished one must not write at all.
    m_Earth->SetElapsedSeconds(10.1f);
    m_Earth->Frame();
    EXPECT_EQ(scene->getAmbientLight(), Ogre::ColourValue(0.2f, 0.2f, 0.2f));
}

class ScaleReturnTest : public EarthFrameTest {
protected:
    void SetUp() override {
        EarthFrameTest::SetUp();
        // The zoom can't be set without an orbit camera, so the cameras have to exist before a
        // test calls UpdateScaleDependentAlpha.
        BuildCameras();
        SetClock(0.0f, 0.0f);
    }
    float Zoom() const { return Inside(*m_Earth).ZoomScale().load(); }
};

// The grass fades in between zoom -0.75 and -0.25, and every frame shows only
// the cells in view.
TEST_F(ScaleReturnTest, TheGrassFollowsTheZoomAndTheView) {
    // Ogre allows one texture manager at a time, so one is made only where none exists. Being
    // static, it outlives this test and serves later ones in the same process.
    static Ogre::DefaultTextureManager* textures =
        Ogre::TextureManager::getSingletonPtr() ? nullptr : new Ogre::DefaultTextureManager();
    (void)textures;
    Ogre::MaterialManager::getSingleton()
        .create("Grass", Ogre::RGN_DEFAULT)
        ->getTechnique(0)
        ->getPass(0)
        ->setAlphaRejectSettings(Ogre::CMPF_GREATER, 128);
    // One cached area of one triangle, far behind the camera.
    std::string record;
    // Appends the four bytes of the number in the machine's own byte order.
    auto u32 = [&](std::uint32_t v) { record.append(reinterpret_cast<const char*>(&v), 4); };
    // Strings go in as a four-byte length followed by the characters, without a terminator; the
    // two empty ones are a bare zero length.
    for (const char* text : {"Fade", "", ""}) {
        u32(static_cast<std::uint32_t>(std::strlen(text)));
        record += text;
    }
    // The numbers written ahead of the data must agree with what follows: three vertices of seven
    // floats and then three indices.
    u32(1);
    u32(3);
    u32(3);
    u32(4);
    // Only the first float differs between the vertices. Near one million a float still resolves
    // steps of 1/16, so adding 0, 1 and 2 keeps them distinct.
    for (int v = 0; v < 3; ++v)
        for (float f : {1.0e6f + v, -1.0e6f, 1.0e6f, 0.0f, 0.0f, 0.0f, 0.0f}) record.append(reinterpret_cast<const char*>(&f), 4);
    for (std::uint32_t i : {0u, 1u, 2u}) u32(i);
    // Points straight into the string's buffer, so it is made after the last append, which could
    // have moved that buffer, and the record must stay alive while the area is read.
    GrassCacheCursor cursor{reinterpret_cast<const std::uint8_t*>(record.data()),
                            reinterpret_cast<const std::uint8_t*>(record.data()) + record.size()};
    Inside(*m_Earth).Grass() = std::make_unique<CEarthGrass>(nullptr, SceneManager());
    Inside(*m_Earth).Grass()->m_Areas.push_back(new CEarthGrassArea(nullptr, SceneManager(), cursor));
    CEarthGrassArea* area = Inside(*m_Earth).Grass()->m_Areas[0];
    // A refused record would leave no cell to look at, so the test stops here rather than at the
    // lookup below.
    ASSERT_FALSE(area->IsRefused());
    Ogre::Entity* cell = area->m_Cells.at(0);

    // At the lower end of the fade the grass is still fully hidden, at the upper end it is shown,
    // and the cell's entity has to follow the area's flag both times.
    m_Earth->UpdateScaleDependentAlpha(-0.75f);
    EXPECT_FALSE(area->m_Visible);
    EXPECT_FALSE(cell->getVisible());
    m_Earth->UpdateScaleDependentAlpha(-0.25f);
    EXPECT_TRUE(area->m_Visible);
    EXPECT_TRUE(cell->getVisible());
    SetClock(1.0f, 0.5f);
    // The frame hides the cell because it is out of view, while m_Visible, which goes by the zoom,
    // stays true. The two reasons for hiding are kept apart, so grass that comes back into view
    // needs no new zoom.
    m_Earth->Frame();
    EXPECT_FALSE(cell->getVisible());
    EXPECT_TRUE(area->m_Visible);
    // The grass is dropped before its material. Removing the material frees the name for another
    // test that wants to create it.
    Inside(*m_Earth).Grass().reset();
    Ogre::MaterialManager::getSingleton().remove("Grass", Ogre::RGN_DEFAULT);
}

// The grass is not drawn behind the ocean's shell: the largest sphere about
// the centre inside it, which a coarse mesh keeps well under its corners.
TEST_F(EarthFrameTest, TheGlobeOccluderIsTheSphereInsideTheOceansShell) {
    EXPECT_EQ(m_Earth->GlobeOccluderRadius(), 0.0f);  // no ocean

    // A shell of 8 rings and 16 segments (22.5 degrees each way) of radius
    // 50, drawn at twice its size.
    constexpr int kRings = 8, kSegments = 16;
    constexpr float kPi = 3.14159265f;
    Ogre::ManualObject* shape = SceneManager()->createManualObject("OceanShape");
    shape->begin("BaseWhite", Ogre::RenderOperation::OT_TRIANGLE_LIST);
    // Both loops include their upper bound: 9 rings of 17 vertices. The last vertex of a ring
    // repeats the position of the first, so the triangles need no wrap-around at the seam.
    for (int ring = 0; ring <= kRings; ++ring)
        for (int segment = 0; segment <= kSegments; ++segment) {
            const float polar = kPi * ring / kRings, around = 2.0f * kPi * segment / kSegments;
            shape->position(50.0f * std::sin(polar) * std::cos(around), 50.0f * std::sin(polar) * std::sin(around),
                            50.0f * std::cos(polar));
        }
    for (int ring = 0; ring < kRings; ++ring)
        for (int segment = 0; segment < kSegments; ++segment) {
            // a and b lie one above the other on neighbouring rings. Ring 1, segment 2 gives a = 1
            // * 17 + 2 = 19 and b = 36, and so the triangles (19, 36, 20) and (20, 36, 37). At a
            // pole one of each pair collapses, as the whole ring sits in one point.
            const auto a = static_cast<Ogre::uint32>(ring * (kSegments + 1) + segment), b = a + kSegments + 1;
            shape->triangle(a, b, a + 1);
            shape->triangle(a + 1, b, b + 1);
        }
    shape->end();
    // The mesh stands on its own once converted, so the shape it came from can be destroyed
    // straight away.
    const Ogre::MeshPtr mesh = shape->convertToMesh("OceanShell");
    SceneManager()->destroyManualObject(shape);
    // Nothing hands this entity to m_Earth; GlobeOccluderRadius has to find it in the scene.
    Ogre::Entity* ocean = SceneManager()->createEntity("Ocean01", mesh);
    Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode();
    node->attachObject(ocean);
    // The vertices of the mesh are 50 from the centre, so a radius worked out without the node's
    // scale would be half of what is right.
    node->setScale(2.0f, 2.0f, 2.0f);

    // Rays from the centre in many directions meet the shell no nearer than
    // the radius, and the nearest of them only a little farther.
    std::vector<Ogre::Vector3> vertices;
    for (int ring = 0; ring <= kRings; ++ring)
        for (int segment = 0; segment <= kSegments; ++segment) {
            const float polar = kPi * ring / kRings, around = 2.0f * kPi * segment / kSegments;
            // The same order as in the mesh, so the index formula above serves again, but with the
            // drawn radius of 2 * 50 = 100.
            vertices.emplace_back(100.0f * std::sin(polar) * std::cos(around),
                                  100.0f * std::sin(polar) * std::sin(around), 100.0f * std::cos(polar));
        }
    float nearest = std::numeric_limits<float>::max();
    for (int i = 0; i < 4000; ++i) {
        // Directions spread evenly over the sphere (a spiral).
        const float z = 1.0f - 2.0f * (i + 0.5f) / 4000.0f, around = 2.39996323f * i;
        // z runs from 0.99975 down to -0.99975 and never reaches a pole, so the root is of a
        // positive number and the direction has unit length.
        const float r = std::sqrt(1.0f - z * z);
        const Ogre::Ray ray(Ogre::Vector3::ZERO, Ogre::Vector3(r * std::cos(around), r * std::sin(around), z));
        for (int ring = 0; ring < kRings; ++ring)
            for (int segment = 0; segment < kSegments; ++segment) {
                const int a = ring * (kSegments + 1) + segment, b = a + kSegments + 1;
                for (const auto& [p, q, s] : {std::tuple{a, b, a + 1}, std::tuple{a + 1, b, b + 1}}) {
                    // Both sides of a triangle count as hits, so the winding doesn't matter when
                    // looking out from the centre. With a unit direction, the second value is the
                    // distance itself.
                    const auto hit = Ogre::Math::intersects(ray, vertices[p], vertices[q], vertices[s], true, true);
                    if (hit.first) nearest = std::min(nearest, hit.second);
                }
            }
    }
    const float radius = m_Earth->GlobeOccluderRadius();
    // The sphere may not stick out of the shell, or it would hide grass that can be seen. The
    // radius of the corners, 100, would fail: the middle of an edge on the equator is only 100 *
    // cos(11.25 degrees), about 98.1, from the centre.
    EXPECT_LE(radius, nearest);
    // Guards the other side: a radius that is far too small, such as 0, would pass the check above
    // but hide next to nothing.
    EXPECT_GT(radius, 0.99f * nearest);

    // Taken down from the user to the used: the entity leaves its node, then goes itself, and the
    // mesh it was drawn from is removed last, so its name is free again.
    node->detachAllObjects();
    SceneManager()->destroyEntity(ocean);
    SceneManager()->destroySceneNode(node);
    Ogre::MeshManager::getSingleton().remove(mesh);
}

// A compass that keeps the record of every frame it steps in.
class RecordingCompass : public CCompass {
public:
    // The counter belongs to the test and must outlive the compass, whose destructor writes to it.
    explicit RecordingCompass(int* destroyed) : CCompass(nullptr), m_pDestroyed(destroyed) {}
    ~RecordingCompass() override { ++*m_pDestroyed; }
    void UpdateFrame(const SceneFrame& frame) override {
        // Copied before the base class steps, so the record shows the frame as it was handed in.
        frames.push_back(frame);
        CCompass::UpdateFrame(frame);
    }
    std::vector<SceneFrame> frames;

private:
    int* m_pDestroyed;
};

// A part steps with the scene as it stands at its turn: here the zoom that
// the scale return moved earlier in the same frame. A part replaced between
// frames is never stepped again, and a frame without it goes on.
TEST_F(ScaleReturnTest, APartStepsWithTheSceneAsItStandsAtItsTurn) {
    int destroyed = 0;
    // The raw pointer is kept only for looking at the record; the controller owns the compass, and
    // the pointer is dead after the second ReplaceCompass.
    auto* first = new RecordingCompass(&destroyed);
    m_Earth->ReplaceCompass(std::unique_ptr<CCompass>(first));
    m_Earth->UpdateScaleDependentAlpha(0.3f);
    m_Earth->GetCameraInput().StartScaleReturn(false);
    SetClock(2.5f, 0.5f);
    m_Earth->Frame();
    ASSERT_EQ(first->frames.size(), 1u);
    const SceneFrame& frame = first->frames.back();
    // Half a second at 0.4 a second takes 0.3 to 0.1. A compass given the zoom from the start of
    // the frame would have recorded 0.3.
    EXPECT_NEAR(frame.zoomScale, 0.1f, 1e-6f);
    EXPECT_EQ(frame.time, std::optional<float>(2.5f));
    EXPECT_FLOAT_EQ(frame.dt, 0.5f);
    EXPECT_EQ(frame.camera, m_Earth->GetMainCamera());
    EXPECT_EQ(frame.cameras, m_Earth->GetCameraManager());
    // The orbit camera is the current one: its turn of the frame is handed on.
    EXPECT_TRUE(frame.orbitStep.equals(m_Earth->GetOrbitCamera()->GetOrbitOrientation(), Ogre::Radian(1e-6f)));

    auto* second = new RecordingCompass(&destroyed);
    m_Earth->ReplaceCompass(std::unique_ptr<CCompass>(second));
    // The old compass is destroyed within the call, not at the next frame.
    EXPECT_EQ(destroyed, 1);
    m_Earth->Frame();
    EXPECT_EQ(second->frames.size(), 1u);
    // Besides trying a frame without a compass, this destroys the last one while the local counter
    // still exists.
    m_Earth->ReplaceCompass(nullptr);
    EXPECT_EQ(destroyed, 2);
    m_Earth->Frame();
    // The second frame had only 0.1 left, less than a full step of 0.2, so the return ended there.
    EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 0);
}

TEST_F(ScaleReturnTest, TheLinearReturnStepsByTheRateTowardsTheMiddle) {
    struct Case {
        float from;
        std::vector<float> frames;
    };
    // Rate 0.4 and half-second frames: 0.2 a frame, never past the middle.
    const Case cases[] = {
        {0.3f, {0.1f, 0.0f}},
        {-0.3f, {-0.1f, 0.0f}},
        {0.2f, {0.0f}},
        {0.0f, {0.0f}},
    };
    for (const Case& c : cases) {
        m_Earth->UpdateScaleDependentAlpha(c.from);
        m_Earth->GetCameraInput().StartScaleReturn(false);
        // The return counts as running even when the zoom is already in the middle; it takes a
        // frame to notice that nothing is left to do.
        EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 1);
        for (size_t frame = 0; frame < c.frames.size(); ++frame) {
            SetClock(0.5f * static_cast<float>(frame + 1), 0.5f);
            m_Earth->Frame();
            EXPECT_NEAR(Zoom(), c.frames[frame], 1e-6f) << "from " << c.from << " frame " << frame;
        }
        // The state drops in the very frame that reaches the middle, without an extra idle one.
        EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 0) << "from " << c.from;
    }
}

TEST_F(ScaleReturnTest, TheTimedReturnEasesBackInTheTimeTheLinearOneWouldTake) {
    m_Earth->UpdateScaleDependentAlpha(-0.8f);
    // Set before the return starts, since its progress is measured from the clock's time at that
    // moment: it runs from 4 s to 6 s.
    SetClock(4.0f, 0.0f);
    m_Earth->GetCameraInput().StartScaleReturn(true);
    EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 2);
    EXPECT_TRUE(m_Earth->IsChanging());

    // 0.8 at 0.4 a second lasts 2 s; half-way the ease is half-way.
    SetClock(4.5f, 0.5f);
    m_Earth->Frame();
    // A quarter of the time has passed. The sine of -45 degrees is -0.707, the eased share (-0.707
    // + 1) / 2 = 0.146, and the zoom about -0.683; a linear return would already be at -0.6.
    EXPECT_NEAR(Zoom(), -0.8f * (1.0f - (std::sin(0.25f * Ogre::Math::PI - Ogre::Math::HALF_PI) + 1.0f) * 0.5f),
                1e-5f);
    SetClock(5.0f, 0.5f);
    m_Earth->Frame();
    EXPECT_NEAR(Zoom(), -0.4f, 1e-5f);
    EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 2);
    // Exactly 2 s after the start: the zoom must land on 0 itself, and the state must be cleared
    // in this same frame.
    SetClock(6.0f, 1.0f);
    m_Earth->Frame();
    EXPECT_FLOAT_EQ(Zoom(), 0.0f);
    EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 0);
}

TEST_F(ScaleReturnTest, ATimedReturnFromTheMiddleEndsAtOnce) {
    m_Earth->UpdateScaleDependentAlpha(0.0f);
    m_Earth->GetCameraInput().StartScaleReturn(true);
    SetClock(0.0f, 0.0f);
    m_Earth->Frame();
    // The time needed for no distance is 0, and dividing the elapsed 0 by it would give NaN, which
    // would then spread to whatever uses the zoom.
    EXPECT_FALSE(std::isnan(Zoom()));
    EXPECT_FLOAT_EQ(Zoom(), 0.0f);
    EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 0);
}

TEST_F(ScaleReturnTest, ARunningFlightKeepsItsZoom) {
    m_Earth->UpdateScaleDependentAlpha(0.5f);
    Inside(*m_Earth).OrbitCamera()->StartAnimation(3.0f, 1);
    // Setting the zoom has already raised the flag. Lowered here, it shows below that a refused
    // return doesn't raise it again.
    Inside(*m_Earth).SceneChanging() = false;
    // Both kinds are tried: while the orbit camera flies, neither may take over the zoom.
    m_Earth->GetCameraInput().StartScaleReturn(true);
    m_Earth->GetCameraInput().StartScaleReturn(false);
    EXPECT_EQ(Inside(*m_Earth).ScaleReturnState(), 0);
    EXPECT_FALSE(m_Earth->IsChanging());
}

TEST_F(EarthFrameTest, HeldMoveKeysMarkTheSceneChangingButControlAndEscapeDoNot) {
    const CEarthTestAccess inside(*m_Earth);
    // Pointers to the controller's own flags, so that one loop can press and release the keys in
    // turn. The test builds no cameras, so no camera motion can raise the flag instead.
    bool* const keys[] = {&inside.KeyShift(), &inside.KeyLeft(),   &inside.KeyRight(),  &inside.KeyUp(),
                          &inside.KeyDown(),  &inside.KeyZoomIn(), &inside.KeyZoomOut()};
    for (bool* key : keys) {
        *key = true;
        m_Earth->Frame();
        EXPECT_TRUE(m_Earth->IsChanging());
        *key = false;
    }
    Inside(*m_Earth).KeyControl() = true;
    Inside(*m_Earth).KeyEscape() = true;
    // Raised beforehand, so the check shows that a frame works the flag out anew and clears it,
    // rather than just leaving it alone.
    Inside(*m_Earth).SceneChanging() = true;
    m_Earth->Frame();
    EXPECT_FALSE(m_Earth->IsChanging());
}

TEST_F(EarthFrameTest, ThePowerManagerKnowsWhetherTheCurrentCameraMoves) {
    BuildCameras();
    // The manager takes ownership below; this pointer stays usable as long as the camera remains
    // registered there.
    auto* camera = new StubCamera(m_Earth->GetMainCamera());
    Inside(*m_Earth).CameraManager()->AddCamera(std::unique_ptr<CEarthCamera>(camera), EarthCameraType::StarrySkyAutoView);
    Inside(*m_Earth).CameraManager()->SetCamera(EarthCameraType::StarrySkyAutoView);
    CPowerManager* power = GetPowerManager();

    SetClock(3.0f, 0.0f);
    // Puts seven seconds of still time on the clock, so that a reset to 0 can be told from a clock
    // that was never touched.
    power->GetClock().Restart(7.0f);
    camera->m_Animating = true;
    // Read after the camera was selected, so updates made during the selection don't count towards
    // the frame.
    const int updates = camera->m_Updates;
    m_Earth->Frame();
    EXPECT_EQ(camera->m_Updates, updates + 1);
    EXPECT_TRUE(power->IsCameraMoving());
    // A moving view starts the still time again.
    EXPECT_FLOAT_EQ(power->GetClock().GetTotal(), 0.0f);
    // The still time restarts from the scene clock's present time, 3 s, so the next difference is
    // not measured from an old moment.
    EXPECT_FLOAT_EQ(power->GetClock().GetLastTime(), 3.0f);

    power->GetClock().Restart(7.0f);
    camera->m_Animating = false;
    m_Earth->Frame();
    EXPECT_FALSE(power->IsCameraMoving());
    // Nothing moved and the scene clock stood still, so the seven seconds remain.
    EXPECT_FLOAT_EQ(power->GetClock().GetTotal(), 7.0f);
}

TEST_F(EarthFrameTest, TheEarthFogFollowsTheZoomExceptInLumbrae) {
    BuildCameras();
    int calls = 0;
    m_Earth->GetFogRegistry().AddFogSettings("Default.Test", [&](const CEarth::EarthFogSettings&) { ++calls; }, true);
    // Registering may already have called the callback; only the frames below should count.
    calls = 0;
    // One call for each of the three frames, the one without a theme name included.
    for (const char* theme : {"", "Orbisle", "Tovrin"}) {
        Inside(*m_Earth).ThemeName() = theme;
        m_Earth->Frame();
    }
    EXPECT_EQ(calls, 3);
    Inside(*m_Earth).ThemeName() = "Lumbrae";
    m_Earth->Frame();
    // The count stays at 3: in this theme the frame leaves the entry alone, although it is still
    // active.
    EXPECT_EQ(calls, 3);
}

TEST_F(EarthFrameTest, AReservedCameraGetsTheFogOfTheMiddleZoom) {
    BuildCameras();
    std::vector<float> starts;
    m_Earth->GetFogRegistry().AddFogSettings("Default.Test", [&](const CEarth::EarthFogSettings& fog) { starts.push_back(fog.start); },
                            true);
    m_Earth->Tuning().SetParameter("Fog.Default.Test.MidStart", 100.0f);
    m_Earth->Tuning().SetParameter("Fog.Default.Test.MaxStart", 500.0f);
    m_Earth->UpdateScaleDependentAlpha(1.0f);
    // A function rather than a number, because a frame may move the camera; the distance has to be
    // taken after the frame it is compared with.
    const auto beyondOrbit = [&] { return m_Earth->GetMainCamera()->getDerivedPosition().length() - kOrbitRadius; };

    starts.clear();
    m_Earth->Frame();
    ASSERT_EQ(starts.size(), 1u);
    // The zoom is 1, so the start comes from MaxStart.
    EXPECT_NEAR(starts[0], 500.0f + beyondOrbit(), 0.05f);

    auto* camera = new StubCamera(m_Earth->GetMainCamera());
    Inside(*m_Earth).CameraManager()->AddCamera(std::unique_ptr<CEarthCamera>(camera), kReservedType);
    Inside(*m_Earth).CameraManager()->SetCamera(kReservedType);
    starts.clear();
    m_Earth->Frame();
    ASSERT_EQ(starts.size(), 1u);
    // The zoom has not changed and is still 1, yet the start now comes from MidStart.
    EXPECT_NEAR(starts[0], 100.0f + beyondOrbit(), 0.05f);
}

class ScaleDependentTest : public EarthFrameTest {
protected:
    void SetUp() override {
        EarthFrameTest::SetUp();
        BuildCameras();
        // The controller owns the compass; m_Compass only watches it and holds as long as no test
        // replaces it.
        m_Compass = new CCompass(nullptr);
        m_Earth->ReplaceCompass(std::unique_ptr<CCompass>(m_Compass));
        // The pan factors at zoom -1, 0 and 1. Values between them are blended, so -0.5 gives (1.5
        // + 0.5) / 2 = 1.0 and 0.5 gives (0.5 + 0.15) / 2 = 0.325. The second table is used in the
        // same way, but for its own theme.
        const float plain[3] = {1.5f, 0.5f, 0.15f};
        const float lumbrae[3] = {1.3f, 1.0f, 0.7f};
        std::copy(plain, plain + 3, Inside(*m_Earth).TrackpadScrollSpeeds());
        std::copy(lumbrae, lumbrae + 3, Inside(*m_Earth).TrackpadScrollSpeedsLumbrae());
    }
    float PanFactor() const { return Inside(*m_Earth).PanFactors()[CEarth::kPanFactor]; }

    CCompass* m_Compass = nullptr;
};

TEST_F(ScaleDependentTest, ANewZoomScaleReachesTheCameraTheCompassAndThePanFactor) {
    struct Case {
        const char* theme;
        float scale;
        float panFactor;
        float viewScale;
    };
    // The compass's scale is 0.5, 1 and 3 at the three stops, with a straight line on each side of
    // the middle: -0.5 gives 0.75, but 0.5 gives 2. It is the same for both themes, while the pan
    // factor is not.
    const Case cases[] = {
        {"Orbisle", -1.0f, 1.5f, 0.5f}, {"Orbisle", -0.5f, 1.0f, 0.75f}, {"Orbisle", 0.0f, 0.5f, 1.0f},
        {"Orbisle", 0.5f, 0.325f, 2.0f}, {"Orbisle", 1.0f, 0.15f, 3.0f},  {"Lumbrae", -1.0f, 1.3f, 0.5f},
        {"Lumbrae", 0.0f, 1.0f, 1.0f},   {"Lumbrae", 1.0f, 0.7f, 3.0f},
    };
    for (const Case& c : cases) {
        Inside(*m_Earth).ThemeName() = c.theme;
        // Lowered for every case, or the flags raised by the first one would satisfy the checks of
        // the rest.
        Inside(*m_Earth).SceneChanging() = false;
        Inside(*m_Earth).CaptionsDirty() = false;
        m_Earth->UpdateScaleDependentAlpha(c.scale);
        const std::string where = std::string(c.theme) + " " + std::to_string(c.scale);
        EXPECT_FLOAT_EQ(Inside(*m_Earth).ZoomScale().load(), c.scale) << where;
        EXPECT_FLOAT_EQ(Inside(*m_Earth).OrbitCamera()->GetScale(), c.scale) << where;
        EXPECT_NEAR(PanFactor(), c.panFactor, 1e-6f) << where;
        EXPECT_NEAR(m_Compass->GetCameraScale(), c.viewScale, 1e-6f) << where;
        EXPECT_TRUE(m_Earth->IsChanging()) << where;
        EXPECT_TRUE(Inside(*m_Earth).CaptionsDirty()) << where;
    }
}

TEST_F(ScaleDependentTest, NotANumberChangesNothing) {
    m_Earth->UpdateScaleDependentAlpha(0.5f);
    Inside(*m_Earth).SceneChanging() = false;
    Inside(*m_Earth).CaptionsDirty() = false;
    // A NaN fails every comparison, so a plain range check could let it through to the camera and
    // the blends. It must be dropped before anything is written, the two flags included.
    m_Earth->UpdateScaleDependentAlpha(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(Inside(*m_Earth).ZoomScale().load(), 0.5f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).OrbitCamera()->GetScale(), 0.5f);
    EXPECT_NEAR(PanFactor(), 0.325f, 1e-6f);
    EXPECT_FALSE(m_Earth->IsChanging());
    EXPECT_FALSE(Inside(*m_Earth).CaptionsDirty());
}

TEST_F(ScaleDependentTest, AReservedCameraSeesTheGlobeFromTheFarthestStopWithAShortClipRange) {
    auto* camera = new StubCamera(m_Earth->GetMainCamera());
    Inside(*m_Earth).CameraManager()->AddCamera(std::unique_ptr<CEarthCamera>(camera), kReservedType);
    Inside(*m_Earth).CameraManager()->SetCamera(kReservedType);

    m_Earth->UpdateScaleDependentAlpha(0.5f);
    // The camera itself still gets the true zoom; only what is derived for the globe's view uses
    // the replacement.
    EXPECT_FLOAT_EQ(camera->m_Scale, 0.5f);
    // The stub reports 1000 and 100000, and the Ogre camera receives half of each.
    EXPECT_FLOAT_EQ(m_Earth->GetMainCamera()->getNearClipDistance(), 500.0f);
    EXPECT_FLOAT_EQ(m_Earth->GetMainCamera()->getFarClipDistance(), 50000.0f);
    // The effective scale is -1 whatever the zoom.
    EXPECT_FLOAT_EQ(m_Compass->GetCameraScale(), 0.5f);
}

TEST_F(ScaleDependentTest, OtherCamerasSeeTheGlobeFromTheMiddleStop) {
    auto* camera = new StubCamera(m_Earth->GetMainCamera());
    Inside(*m_Earth).CameraManager()->AddCamera(std::unique_ptr<CEarthCamera>(camera), EarthCameraType::StarrySkyAutoView);
    Inside(*m_Earth).CameraManager()->SetCamera(EarthCameraType::StarrySkyAutoView);
    // Noted before the call, because for this type the clip distances must be left as they are
    // instead of being taken from the camera.
    const float nearClip = m_Earth->GetMainCamera()->getNearClipDistance();

    m_Earth->UpdateScaleDependentAlpha(-0.7f);
    EXPECT_FLOAT_EQ(camera->m_Scale, -0.7f);
    // 1 belongs to zoom 0; the true zoom of -0.7 would have given 0.65.
    EXPECT_FLOAT_EQ(m_Compass->GetCameraScale(), 1.0f);
    EXPECT_FLOAT_EQ(m_Earth->GetMainCamera()->getNearClipDistance(), nearClip);
}

TEST_F(EarthFrameTest, WithoutAnOrbitCameraTheZoomScaleStays) {
    // No cameras were built, so the new value is dropped whole: the zoom keeps its initial 0 and
    // the scene isn't marked as changing.
    m_Earth->UpdateScaleDependentAlpha(0.5f);
    EXPECT_FLOAT_EQ(Inside(*m_Earth).ZoomScale().load(), 0.0f);
    EXPECT_FALSE(m_Earth->IsChanging());
}

}  // namespace
}  // namespace earth_tests
