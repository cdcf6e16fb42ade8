// The grid's lines and captions in real frames: the line material with the
// constants the parts give it, the captions' camera-facing fade, and a
// meridian drawn in its tuned colour that fades away on the globe's far side.
#include "Engine/LineRenderable.h"
#include "Engine/TextureFont.h"
#include "Project/grid/EarthGrid.h"
#include "Project/grid/GridParts.h"
#include "Project/places/StaticText3D.h"
#include "tests/Project/grid/GridPartFixtures.h"
#include "tests/Project/places/StaticText3DFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreGpuProgramParams.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreRenderWindow.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using grid_fixtures::TestPart;

std::string ReadSource(const std::string& name) {
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // string instead of an error, so a wrong name shows up later, when the material or shader is
    // used.
    std::ifstream in(std::string(ORBISLE_CONTENT_MATERIALS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A point of the sphere of radius 100 (longitude 0 faces -y).
Ogre::Vector3 OnSphere(float latitude, float longitude) {
    // Longitude 90 faces +x and latitude 90 is +z. For example, latitude 0 and longitude 30 give
    // (50, -86.6, 0), which is in front of a camera on -y and to the right of its centre.
    const float phi = Ogre::Math::DegreesToRadians(latitude);
    const float lambda = Ogre::Math::DegreesToRadians(longitude);
    return {100.0f * std::cos(phi) * std::sin(lambda), -100.0f * std::cos(phi) * std::cos(lambda),
            100.0f * std::sin(phi)};
}

// Points of a half great circle from pole to pole at a longitude.
std::vector<Ogre::Vector3> Meridian(float longitude) {
    // 91 points with both poles included. The ends do not meet, so a part that is to draw this as
    // it stands needs SetOpenLines(true) before the polyline is added.
    std::vector<Ogre::Vector3> points;
    for (int latitude = -90; latitude <= 90; latitude += 2)
        points.push_back(OnSphere(static_cast<float>(latitude), longitude));
    return points;
}

// Closed circles on the sphere, a point every two degrees: the great circle
// through the poles at a longitude, and a parallel.
std::vector<Ogre::Vector3> GreatCircle(float longitude) {
    // The angle goes on past the pole: at longitude 0 an angle of 120 gives (0, 50, 86.6), which
    // is latitude 60 at longitude 180. One circle therefore covers two opposite meridians. The
    // first point is not repeated at the end; closing the line is left to the part.
    std::vector<Ogre::Vector3> points;
    for (int angle = 0; angle < 360; angle += 2) points.push_back(OnSphere(static_cast<float>(angle), longitude));
    return points;
}

std::vector<Ogre::Vector3> Parallel(float latitude) {
    std::vector<Ogre::Vector3> points;
    for (int longitude = 0; longitude < 360; longitude += 2)
        points.push_back(OnSphere(latitude, static_cast<float>(longitude)));
    return points;
}

// The camera must already hang on a scene node, because it is the node that moves. The position is
// set before lookAt, which works out the direction from where the node stands at that moment.
void LookFrom(Ogre::Camera* camera, const Ogre::Vector3& eye, const Ogre::Vector3& target) {
    Ogre::SceneNode* node = camera->getParentSceneNode();
    node->setPosition(eye);
    node->lookAt(target, Ogre::Node::TS_WORLD);
}

// SetUp writes the shipped grid and text materials, a made-up dash picture and a test font into
// the resource directory, then builds one shared caption text. Tests take parts from MakePart,
// fill them, and either read back constants and batches or compare rendered pixels.
class GridLinesRenderTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        // The base comes first: the scene manager, camera and resource directory used below come
        // from it.
        RenderTest::SetUp();
        for (const char* name : {"EarthGrid.material", "EarthGrid.vert", "EarthGrid.frag", "StaticText3D.material",
                                 "StaticText3D.vert", "StaticText3D.frag", "StaticText3DShadow.frag"})
            WriteResource(name, ReadSource(name));
        // One dash and one gap.
        std::vector<Ogre::uchar> dash(16 * 4 * 4, 255);
        // The index picks the alpha byte of a four-byte pixel: for x = 8, y = 1 it is (16 + 8) * 4
        // + 3 = 99. The left eight columns stay opaque white and the right eight become
        // transparent.
        for (int y = 0; y < 4; ++y)
            for (int x = 8; x < 16; ++x) dash[(y * 16 + x) * 4 + 3] = 0;
        Ogre::Image picture;
        // The image uses the vector's memory without taking a copy, so the vector has to live
        // until the picture is saved.
        picture.loadDynamicImage(dash.data(), 16, 4, 1, Ogre::PF_BYTE_RGBA);
        picture.save((ResourceDir() / "Dash.png").string());
        WriteResource("Text3D.fnt", text3d_fixtures::FontBytes());
        WriteResource("Text3DOutline.tga", text3d_fixtures::OutlineBytes());
        // Everything written above has to be in place before mounting, as the font is then loaded
        // by resource name.
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Text3D.fnt", "Text3DOutline.tga"));
        m_pShared = std::make_unique<CStaticText3D>(SceneManager(), &m_Font, nullptr, "", "StaticText3D");

        // The globe seen from -y, 300 units away.
        Camera()->setNearClipDistance(1.0f);
        // The globe of radius 100 lies between 200 and 400 units from the eye, well inside the
        // range of 1 to 1000.
        Camera()->setFarClipDistance(1000.0f);
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(0, -300, 0);
        node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
        node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        // Fixing the yaw axis does not turn the node by itself; looking at the target again
        // applies it, so that z points up in the picture and +x to the right.
        node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    }
    void TearDown() override {
        // The parts were given raw pointers to the shared text and the scene manager, so they go
        // first, then the text, and last the scene in the base's TearDown.
        m_Parts.clear();
        m_pShared.reset();
        RenderTest::TearDown();
    }

    // The part's name "Test" is the middle piece of tuning keys such as EarthGrid.Test.MinAlpha.
    // Parts are held by pointer, so a returned reference stays good when a later call makes the
    // vector grow.
    TestPart& MakePart(const std::string& mainGroup = "") {
        m_Parts.push_back(std::make_unique<TestPart>(SceneManager(), m_pShared.get(), "Test", "", mainGroup));
        return *m_Parts.back();
    }

    // Goes through the renderable's material, not the group's own pointer, so the constants read
    // are those the line is really drawn with.
    static Ogre::GpuProgramParametersSharedPtr LineParameters(const CEarthGridPart::LineGroup& group) {
        return group.renderable->getMaterial()->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    }
    static Ogre::Vector4 Constant4(const Ogre::GpuProgramParametersSharedPtr& parameters, const char* name) {
        // The definition gives the constant's offset in the program's float buffer. Four floats
        // are read from there, so the constant must be a vec4; single floats are read directly in
        // the tests.
        const float* f = parameters->getFloatPointer(parameters->getConstantDefinition(name).physicalIndex);
        return Ogre::Vector4(f[0], f[1], f[2], f[3]);
    }

    // Meridians and parallels every fifteen degrees round the globe of
    // radius 100, the equator wider than the rest.
    TestPart& MakeGlobeGrid() {
        // The tests rely on the first GetParameter of a key planting the value passed with it.
        // These calls therefore come before ReadTuning, and later changes go through SetParameter.
        m_Tuning.GetParameter("EarthGrid.Test.Lines.LineWidth", 3.0f);
        m_Tuning.GetParameter("EarthGrid.Test.Equator.LineWidth", 6.0f);
        m_Tuning.GetParameter("EarthGrid.Test.AlphaPower", 1.0f);
        TestPart& part = MakePart();
        // Stopping short of 180 is enough, as each great circle also draws the meridian opposite.
        // Twelve circles make 24 meridians without drawing one twice.
        for (int longitude = 0; longitude < 180; longitude += 15)
            part.AddPolyline("Lines", GreatCircle(static_cast<float>(longitude)));
        for (int latitude = -75; latitude <= 75; latitude += 15)
            part.AddPolyline(latitude == 0 ? "Equator" : "Lines", Parallel(static_cast<float>(latitude)));
        // The order matters to the tests: polylines first, then the tuning, then the buffers made
        // from both, and last the alpha and the camera.
        part.ReadTuning(&m_Tuning, "EarthGrid.");
        part.FillLineBuffers();
        part.SetAlpha(1.0f);
        part.Update(Camera());
        return part;
    }

    // Renders the frame with every run drawn, then with the culling; true
    // when both hold the same bytes. Counts the lit pixels of the frame.
    ::testing::AssertionResult CullingKeepsTheFrame(TestPart& part, size_t& lit) {
        // Taking the listener off is not enough, since the strips would keep the last culled
        // choice; SetRunCulling(false) also writes all runs back.
        part.SetRunCulling(false);
        const Ogre::Image whole = RenderFrame();
        // Culling stays on after this function, and the culled frame is the last one drawn, so
        // callers can ask DrawnIndices what that frame left out.
        part.SetRunCulling(true);
        const Ogre::Image culled = RenderFrame();
        if (whole.getSize() != culled.getSize()) return ::testing::AssertionFailure() << "frame sizes differ";
        // Counted from the frame without culling. Callers check it as well, because two black
        // frames would also compare equal. If the sizes differ, the function has returned before
        // this and the count is left as it was.
        lit = 0;
        size_t differing = 0;
        for (size_t y = 0; y < whole.getHeight(); ++y)
            for (size_t x = 0; x < whole.getWidth(); ++x) {
                const Ogre::ColourValue a = PixelAt(whole, x, y), b = PixelAt(culled, x, y);
                if (a.r + a.g + a.b > 0.0f) ++lit;
                // The comparison is exact, with no tolerance: leaving out a run may not change a
                // pixel even by a rounding step.
                if (a != b) ++differing;
            }
        if (differing > 0) return ::testing::AssertionFailure() << differing << " pixels differ";
        return ::testing::AssertionSuccess();
    }

    TextureFont m_Font;
    std::unique_ptr<CStaticText3D> m_pShared;
    std::vector<std::unique_ptr<TestPart>> m_Parts;
    // Parts get a pointer to this in ReadTuning, and the tests expect later changes to take effect
    // without reading the tuning again. TearDown drops the parts while it still exists.
    TuningControl m_Tuning;
};

TEST_F(GridLinesRenderTest, EveryGroupDrawsWithItsOwnCloneAndTheConstantsOfItsState) {
    m_Tuning.GetParameter("EarthGrid.Test.MinAlpha", 0.2f);
    m_Tuning.GetParameter("EarthGrid.Test.AlphaPower", 3.0f);
    m_Tuning.GetParameter("EarthGrid.Test.Other.LineWidth", 2.5f);
    m_Tuning.GetParameter("Atmosphere.Lighting.GridShadeColor.r", 0.5f);
    TestPart& part = MakePart("Prime");
    part.AddPolyline("Prime", Meridian(0));
    part.AddPolyline("Other", Meridian(30));
    part.ReadTuning(&m_Tuning, "EarthGrid.");
    part.FillLineBuffers();
    // Above 1 on purpose: "Other" is not the main group "Prime", and the two units above 1 are
    // expected to dim it.
    part.SetAlpha(3.0f);
    part.Update(Camera());

    const auto& prime = part.GetLineGroups().at("Prime");
    const auto& other = part.GetLineGroups().at("Other");
    ASSERT_TRUE(prime.renderable && other.renderable);
    // With one material for both groups, the constants of one would overwrite those of the other.
    EXPECT_NE(prime.material->getName(), other.material->getName());
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(prime.material->getName().rfind("TestMaterial", 0), 0u);
    EXPECT_EQ(other.renderable->getMaterial(), other.material);

    const Ogre::Vector4 alpha = Constant4(LineParameters(other), "alpha_params");
    EXPECT_NEAR(alpha.x, 0.2f, 1e-6f);
    // An alpha of 3 costs a line outside the main group 0.15 for each of the two units above 1,
    // leaving 0.7.
    EXPECT_NEAR(alpha.y, 1.0f - 2.0f * 0.15f, 1e-6f);
    // The factor 1 / (1 - 0.2) = 1.25 stretches the range from the threshold to 1 back onto 0 to
    // 1.
    EXPECT_NEAR(alpha.z, 1.0f / 0.8f, 1e-5f);
    EXPECT_NEAR(alpha.w, 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(*LineParameters(other)->getFloatPointer(
                        LineParameters(other)->getConstantDefinition("line_width").physicalIndex),
                    2.5f);
    EXPECT_NEAR(Constant4(LineParameters(other), "v4ShadeColor").x, 0.5f, 1e-6f);
    // The part has an empty line pattern and was not set to dashed, so its texture scale is
    // expected to be zero.
    EXPECT_FLOAT_EQ(*LineParameters(other)->getFloatPointer(
                        LineParameters(other)->getConstantDefinition("tc_scale").physicalIndex),
                    0.0f);
}

TEST_F(GridLinesRenderTest, CaptionsFadeAwayFromTheCameraAndSmallScaleStepsRefreshNothing) {
    TestPart& part = MakePart();
    part.AddPolyline("Lines", Meridian(0));
    // A near and a far caption in the part's own text, then the same pair in the shared text.
    // GetCaptions keeps this order, so indices 0 and 1 are own captions and 2 and 3 shared ones.
    part.captionSpecs = {{{0, -110, 0}, false}, {{0, 110, 0}, false}, {{0, -110, 20}, true}, {{0, 110, 20}, true}};
    part.ReadTuning(&m_Tuning, "EarthGrid.");
    part.FillLineBuffers();
    part.EnsureCaptions();
    // The shared text is built here by the test, in the place of its owner, after the part has
    // added its captions to it.
    m_pShared->Build();
    ASSERT_EQ(part.GetCaptions().size(), 4u);
    part.EnsureCaptions();
    EXPECT_EQ(part.buildCount, 1) << "built once";

    part.Update(Camera());
    // Own captions: the near one shows, the far one not.
    const auto& captions = part.GetCaptions();
    const auto* ownBatch = part.GetOwnText()->FindBatch(captions[0].handle);
    ASSERT_NE(ownBatch, nullptr);
    EXPECT_TRUE(ownBatch->visibleFlags[captions[0].handle.index]);
    EXPECT_FALSE(ownBatch->visibleFlags[captions[1].handle.index]);
    // Shared captions keep their alphas until the owner uploads them.
    const auto* sharedBatch = m_pShared->FindBatch(captions[2].handle);
    ASSERT_NE(sharedBatch, nullptr);
    // The anchor (0, -110, 20) is 111.8 long, so its direction has a dot product of 110 / 111.8 =
    // 0.984 with the camera's side. The far caption has -0.984 and must be exactly zero.
    EXPECT_GT(sharedBatch->parameters[captions[2].handle.index].x, 0.9f);
    EXPECT_EQ(sharedBatch->parameters[captions[3].handle.index].x, 0.0f);

    // Scale steps of at most 0.02 leave the laid-out letters alone.
    const std::vector<CStaticText3D::TextVertex> before = part.GetOwnText()->GetBatchVertices(0);
    // 0.015 away from the scale of 1, so within the step that is ignored; 0.5 further down is well
    // beyond it.
    part.SetAlpha(0.985f);
    EXPECT_FLOAT_EQ(part.GetOwnText()->scale, 1.0f);
    const std::vector<CStaticText3D::TextVertex> same = part.GetOwnText()->GetBatchVertices(0);
    ASSERT_EQ(same.size(), before.size());
    EXPECT_EQ(std::memcmp(same.data(), before.data(), same.size() * sizeof(CStaticText3D::TextVertex)), 0);
    part.SetAlpha(0.5f);
    EXPECT_FLOAT_EQ(part.GetOwnText()->scale, 0.5f);
    const std::vector<CStaticText3D::TextVertex> smaller = part.GetOwnText()->GetBatchVertices(0);
    EXPECT_NE(std::memcmp(smaller.data(), before.data(), smaller.size() * sizeof(CStaticText3D::TextVertex)), 0);
}

TEST_F(GridLinesRenderTest, ACaptionsFacingFadeIsRaisedToAlphaPower) {
    // A caption 60 degrees round from the camera's side: d . c = 0.5; with
    // MinAlpha 0.2 the facing is 0.375 before the exponent.
    const Ogre::Vector3 anchor(110.0f * std::sin(Ogre::Math::PI / 3.0f), -110.0f * 0.5f, 0.0f);
    m_Tuning.GetParameter("EarthGrid.Test.MinAlpha", 0.2f);
    TestPart& part = MakePart();
    part.AddPolyline("Lines", Meridian(0));
    part.captionSpecs = {{anchor, true}};
    part.ReadTuning(&m_Tuning, "EarthGrid.");
    part.FillLineBuffers();
    part.EnsureCaptions();
    m_pShared->Build();
    part.SetAlpha(1.0f);
    const CEarthGridPart::GridCaption& caption = part.GetCaptions().front();
    // The expected alphas are 0.375, 0.1406, 0.0527 and 0.6124. An exponent below 1 raises the
    // alpha, which a clamp at 1 would hide.
    for (const float power : {1.0f, 2.0f, 3.0f, 0.5f}) {
        m_Tuning.SetParameter("EarthGrid.Test.AlphaPower", power);
        part.Update(Camera());
        const auto* batch = m_pShared->FindBatch(caption.handle);
        ASSERT_NE(batch, nullptr);
        EXPECT_NEAR(batch->parameters[caption.handle.index].x, std::pow(0.375f, power), 1e-4f) << power;
        // Uploading is the job of the shared text's owner, played here by the test. It comes after
        // the check, which reads the parameters as Update left them.
        m_pShared->UpdateShaderParameters();
    }
}

TEST_F(GridLinesRenderTest, AMeridianDrawsInItsTunedColourAndFadesOnTheFarSide) {
    m_Tuning.GetParameter("EarthGrid.Test.Lines.Color.r", 0.0f);
    m_Tuning.GetParameter("EarthGrid.Test.Lines.Color.g", 255.0f);
    m_Tuning.GetParameter("EarthGrid.Test.Lines.Color.b", 0.0f);
    m_Tuning.GetParameter("EarthGrid.Test.Lines.LineWidth", 3.0f);
    m_Tuning.GetParameter("EarthGrid.Test.AlphaPower", 1.0f);
    TestPart& part = MakePart();
    // Must come before AddPolyline, which counts one more point for a closed line according to the
    // flag at that moment.
    part.SetOpenLines(true);
    // One meridian in front, right of the centre; one behind, left of it.
    part.AddPolyline("Lines", Meridian(30));
    // On the equator, longitude -150 lies at (-50, 86.6), behind the globe's centre and to the
    // left, while longitude 30 lies at (50, -86.6). The sides of the picture thus tell the two
    // lines apart.
    part.AddPolyline("Lines", Meridian(-150));
    part.ReadTuning(&m_Tuning, "EarthGrid.");
    part.FillLineBuffers();
    part.SetAlpha(1.0f);
    part.Update(Camera());
    const Ogre::Image frame = RenderFrame();

    // Along the middle row: green on the right, nothing on the left.
    const size_t y = frame.getHeight() / 2;
    int right = 0, left = 0;
    float brightest = 0.0f;
    for (size_t x = 0; x < frame.getWidth(); ++x) {
        const Ogre::ColourValue c = PixelAt(frame, x, y);
        if (c.g > 0.2f) {
            (x > frame.getWidth() / 2 ? right : left) += 1;
            EXPECT_LT(c.r, 0.1f) << x;
            EXPECT_LT(c.b, 0.1f) << x;
            brightest = std::max(brightest, c.g);
        }
    }
    EXPECT_GT(right, 0);
    EXPECT_EQ(left, 0) << "the far side's line fades out";
    EXPECT_GT(brightest, 0.5f);

    // A threshold above cos 30 degrees fades the front line out as well.
    m_Tuning.SetParameter("EarthGrid.Test.MinAlpha", 0.9f);
    const Ogre::Image faded = RenderFrame();
    for (size_t x = 0; x < faded.getWidth(); ++x) EXPECT_LT(PixelAt(faded, x, y).g, 0.1f) << x;
    // Put back so that the line would show again; otherwise the next frame would be dark from
    // fading and prove nothing about hiding.
    m_Tuning.SetParameter("EarthGrid.Test.MinAlpha", 0.0f);

    // Hidden: nothing drawn.
    part.SetVisible(false, false);
    const Ogre::Image hidden = RenderFrame();
    for (size_t x = 0; x < hidden.getWidth(); ++x) EXPECT_LT(PixelAt(hidden, x, y).g, 0.1f) << x;
}

TEST_F(GridLinesRenderTest, RunsThatCannotReachThePictureAreLeftOutAndTheFrameStaysTheSame) {
    struct View {
        const char* name;
        Ogre::Vector3 eye, target;
        float fovDegrees;
        Ogre::Quaternion turn;  // of the part's node
        float minAlpha;
        bool empty;  // nothing of the grid in view
    };
    // The views cover different reasons to drop a run: the fade on the far side, the edges of a
    // narrow view, a turned part, and a grid wholly behind the camera. The close eye is 114.8 from
    // the centre, so about 15 above the surface.
    const View views[] = {
        {"the whole globe", {0, -300, 0}, {0, 0, 0}, 90.0f, Ogre::Quaternion::IDENTITY, 0.05f, false},
        {"close over the surface", {0, -112, 25}, {45, -80, 10}, 40.0f, Ogre::Quaternion::IDENTITY, 0.0f, false},
        {"a turned node and a high threshold", {0, -300, 0}, {0, 0, 0}, 90.0f,
         Ogre::Quaternion(Ogre::Degree(40), Ogre::Vector3::UNIT_X) *
             Ogre::Quaternion(Ogre::Degree(25), Ogre::Vector3::UNIT_Z),
         0.6f, false},
        {"looking away", {0, -300, 0}, {0, -600, 0}, 90.0f, Ogre::Quaternion::IDENTITY, 0.05f, true},
    };
    TestPart& part = MakeGlobeGrid();
    for (const View& view : views) {
        Camera()->setFOVy(Ogre::Degree(view.fovDegrees));
        LookFrom(Camera(), view.eye, view.target);
        // The points stay in the node's own space, so culling has to allow for this turn;
        // comparing frames shows whether it does.
        part.GetNode()->setOrientation(view.turn);
        m_Tuning.SetParameter("EarthGrid.Test.MinAlpha", view.minAlpha);
        size_t lit = 0;
        EXPECT_TRUE(CullingKeepsTheFrame(part, lit)) << view.name;
        for (const auto& [name, group] : part.GetLineGroups()) {
            // Still the choice made for the culled frame just rendered. In views that show the
            // grid, both groups must have lost something, or the equal frames would say nothing
            // about culling.
            const size_t drawn = TestPart::DrawnIndices(group);
            if (view.empty)
                EXPECT_EQ(drawn, 0u) << view.name << ": " << name;
            else
                EXPECT_LT(drawn, group.strip.size()) << view.name << ": " << name;
        }
        if (view.empty)
            EXPECT_EQ(lit, 0u) << view.name;
        else
            EXPECT_GT(lit, 50u) << view.name;
    }
}

TEST_F(GridLinesRenderTest, EachViewportOfAFrameDrawsTheRunsItSees) {
    // The globe's two sides in the two halves of one window.
    Ogre::Camera* back = SceneManager()->createCamera("BackCamera");
    back->setNearClipDistance(1.0f);
    back->setFarClipDistance(1000.0f);
    back->setFOVy(Ogre::Degree(90));
    Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode();
    node->attachObject(back);
    // Set before LookFrom, so that its lookAt already keeps z up.
    node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    LookFrom(back, {0, 300, 0}, Ogre::Vector3::ZERO);
    Viewport()->setDimensions(0.0f, 0.0f, 0.5f, 1.0f);
    // The z-order has to differ from those of the window's other viewports.
    Ogre::Viewport* right = Window()->addViewport(back, 1, 0.5f, 0.0f, 0.5f, 1.0f);
    right->setBackgroundColour(Ogre::ColourValue::Black);
    Camera()->setAspectRatio(0.5f);
    back->setAspectRatio(0.5f);

    TestPart& part = MakeGlobeGrid();
    m_Tuning.SetParameter("EarthGrid.Test.MinAlpha", 0.05f);
    part.SetRunCulling(false);
    const Ogre::Image whole = RenderFrame();
    size_t lit = 0;
    // The cameras see opposite sides of the globe, so a choice of runs carried over from one
    // viewport to the other would leave lines missing and change the frame.
    EXPECT_TRUE(CullingKeepsTheFrame(part, lit));
    int leftLit = 0, rightLit = 0;
    for (size_t y = 0; y < whole.getHeight(); ++y)
        for (size_t x = 0; x < whole.getWidth(); ++x)
            if (PixelAt(whole, x, y).g > 0.1f) (x < whole.getWidth() / 2 ? leftLit : rightLit) += 1;
    EXPECT_GT(leftLit, 50);
    EXPECT_GT(rightLit, 50);
}

TEST_F(GridLinesRenderTest, ALineJustOutsideTheViewThatReachesInByItsWidthIsKept) {
    // A line along z a pixel and a half left of the view's left edge, 200
    // units deep; six pixels wide, it reaches a pixel and a half in.
    const float pixel = 2.0f * 200.0f / static_cast<float>(Window()->getWidth());
    std::vector<Ogre::Vector3> line;
    for (int z = -100; z <= 100; ++z)
        line.emplace_back(-(200.0f + 1.5f * pixel), -100.0f, static_cast<float>(z));
    m_Tuning.GetParameter("EarthGrid.Test.Lines.LineWidth", 6.0f);
    m_Tuning.GetParameter("EarthGrid.Test.AlphaPower", 1.0f);
    TestPart& part = MakePart();
    part.SetOpenLines(true);
    part.AddPolyline("Lines", line);
    part.ReadTuning(&m_Tuning, "EarthGrid.");
    part.FillLineBuffers();
    part.SetAlpha(1.0f);
    part.Update(Camera());

    size_t lit = 0;
    // All the line's points are outside the view, so culling by points alone would drop it and the
    // frames would differ.
    EXPECT_TRUE(CullingKeepsTheFrame(part, lit));
    EXPECT_GT(lit, 10u);
    const Ogre::Image frame = RenderFrame();
    // The line's half width of three pixels, less the pixel and a half outside, covers column 0
    // but does not reach column 3.
    EXPECT_GT(PixelAt(frame, 0, frame.getHeight() / 2).g, 0.1f);
    EXPECT_LT(PixelAt(frame, 3, frame.getHeight() / 2).g, 0.01f);
}

TEST_F(GridLinesRenderTest, ARunIsFadedOutOnlyWhenEveryPointLiesBeyondTheThreshold) {
    // An arc from 75 to 85 degrees round from the camera's side (one run):
    // its nearest point has d . c = cos 75 = 0.2588, its middle cos 80.
    std::vector<Ogre::Vector3> arc;
    // Six points, at 75, 77, 79, 81, 83 and 85 degrees.
    for (int angle = 75; angle <= 85; angle += 2) {
        const float t = Ogre::Math::DegreesToRadians(static_cast<float>(angle));
        arc.emplace_back(100.0f * std::sin(t), -100.0f * std::cos(t), 0.0f);
    }
    struct Case {
        float minAlpha;
        Ogre::Quaternion turn;
        bool drawn;
    };
    const Ogre::Quaternion identity = Ogre::Quaternion::IDENTITY;
    const Ogre::Quaternion halfTurn(Ogre::Degree(180), Ogre::Vector3::UNIT_Z);
    // The 0.25 and 0.26 thresholds enclose cos 75 = 0.2588. The half turn moves the arc to between
    // 95 and 105 degrees from the camera's side, with dot products from -0.087 to -0.2588: all
    // below 0, but all above -0.5.
    const Case cases[] = {
        {0.05f, identity, true},
        {0.25f, identity, true},  // the middle lies beyond, the nearest point not
        {0.26f, identity, false},
        {0.0f, halfTurn, false},  // turned to the far side
        {-0.5f, halfTurn, true},  // cos 105 = -0.2588 lies above
    };
    TestPart& part = MakePart();
    part.SetOpenLines(true);
    part.AddPolyline("Lines", arc);
    part.ReadTuning(&m_Tuning, "EarthGrid.");
    part.FillLineBuffers();
    const CEarthGridPart::LineGroup& group = part.GetLineGroups().at("Lines");
    // With a single run the group draws either its whole strip or nothing, which the check below
    // depends on.
    ASSERT_EQ(group.runs.size(), 1u);
    for (const Case& each : cases) {
        m_Tuning.SetParameter("EarthGrid.Test.MinAlpha", each.minAlpha);
        part.GetNode()->setOrientation(each.turn);
        // Called directly, without rendering a frame, so the result is this one choice for the
        // given threshold and turn.
        part.CullLineRuns(*Camera(), *Viewport());
        EXPECT_EQ(TestPart::DrawnIndices(group), each.drawn ? group.strip.size() : 0u) << each.minAlpha;
    }
}

}  // namespace
