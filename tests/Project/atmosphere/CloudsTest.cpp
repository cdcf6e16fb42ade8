// The cloud layer: how it trails the camera and fades, and the textured
// shell loaded from its scene file onto real GLSL programs.
#include "Project/atmosphere/Clouds.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Engine/SceneLoader.h"
#include "content/tools/ContentImage.h"
#include "content/tools/DdsWriter.h"
#include "content/tools/SmallScenes.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/SceneFixtures.h"
#include "tests/support/SphereFixture.h"

#include <OgreCamera.h>
#include <OgreLight.h>

#include <OgreEntity.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreImage.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRenderObjectListener.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

using namespace scene_fixtures;
using testing_support::RenderTest;

float Degrees(const Ogre::Quaternion& q) {
    Ogre::Radian angle;
    Ogre::Vector3 axis;
    q.ToAngleAxis(angle, axis);
    return angle.valueDegrees();
}

// With the camera still, the lag a turn left behind shrinks every frame
// about its own axis, faster than the proportional decay alone, and is gone
// within about half a second whatever the frame rate.
TEST(CloudsLagTest, TheLagDecaysToNothingInFiniteTimeAtAnyFrameRate) {
    constexpr float kFactor = 10.0f, kMinimum = 3.0f;  // the tuning file's defaults
    const Ogre::Vector3 axis = Ogre::Vector3(1, 2, 2).normalisedCopy();
    float goneAt[3] = {};
    int index = 0;
    for (const float rate : {30.0f, 60.0f, 144.0f}) {
        SCOPED_TRACE(::testing::Message() << rate << " frames per second");
        const float frame = 1.0f / rate;
        Ogre::Quaternion lag = CClouds::DecayLag(Ogre::Quaternion(Ogre::Degree(90), axis), Ogre::Quaternion::IDENTITY,
                                                 frame, kFactor, kMinimum);
        float before = Degrees(lag);
        ASSERT_LT(before, 90.0f);
        float time = frame;
        while (before > 0.0f && time < 5.0f) {
            lag = CClouds::DecayLag(Ogre::Quaternion::IDENTITY, lag, frame, kFactor, kMinimum);
            time += frame;
            const float now = Degrees(lag);
            ASSERT_LT(now, before) << "at " << time << " s";
            if (now > 0.0f) {
                Ogre::Radian angle;
                Ogre::Vector3 turnedAbout;
                lag.ToAngleAxis(angle, turnedAbout);
                EXPECT_TRUE(turnedAbout.positionEquals(axis, 1e-3f)) << "at " << time << " s";
            }
            // Never slower than the proportional part of the decay alone.
            EXPECT_LE(now, 90.0f * std::exp(-kFactor * (time - frame)) + 0.5f) << "at " << time << " s";
            before = now;
        }
        goneAt[index++] = time;
        EXPECT_GT(time, 0.3f);
        EXPECT_LT(time, 0.7f);
        // Gone for good: it stays the identity.
        for (int more = 0; more < 10; ++more) {
            lag = CClouds::DecayLag(Ogre::Quaternion::IDENTITY, lag, frame, kFactor, kMinimum);
            EXPECT_EQ(Degrees(lag), 0.0f);
        }
    }
    EXPECT_NEAR(goneAt[0], goneAt[2], 0.1f) << "the frame rate hardly moves the time it takes";

    // A still camera keeps an unrotated layer unrotated.
    const Ogre::Quaternion still =
        CClouds::DecayLag(Ogre::Quaternion::IDENTITY, Ogre::Quaternion::IDENTITY, 1.0f / 60, 10.0f, 3.0f);
    EXPECT_TRUE(still.equals(Ogre::Quaternion::IDENTITY, Ogre::Degree(1e-3f)));
}

TEST(CloudsZoomTest, OpaqueBelowTheDisappearScaleAndGoneAfterItsLength) {
    const struct {
        float scale, disappearScale, length, alpha;
    } cases[] = {
        {-1.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.5f, 1.0f}, {0.25f, 0.0f, 0.5f, 0.5f},
        {0.5f, 0.0f, 0.5f, 0.0f},  {1.0f, 0.0f, 0.5f, 0.0f}, {-0.1f, 0.0f, 0.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 0.0f},  {0.3f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CSimpleClouds::ZoomAlpha(c.scale, c.disappearScale, c.length), c.alpha)
            << c.scale << " " << c.disappearScale << " " << c.length;
}

// A white 128 x 64 cover whose opacity waves about mean by amplitude.
content::Image WavyCover(double mean, double amplitude, double alongX, double alongY) {
    content::Image cover(128, 64);
    for (int y = 0; y < cover.height; ++y)
        for (int x = 0; x < cover.width; ++x) {
            std::uint8_t* p = cover.Pixel(x, y);
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<std::uint8_t>(std::lround(mean + amplitude * std::sin(x * alongX) * std::cos(y * alongY)));
        }
    return cover;
}

class CloudsRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
            (std::filesystem::path(ORBISLE_SOURCE_DIR) / "content" / "materials").string(), "FileSystem", kGroup);
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
    }
    void TearDown() override {
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (groups.resourceGroupExists("Clouds")) groups.destroyResourceGroup("Clouds");
        RenderTest::TearDown();
    }

    // "clouds.SSS" with a square shell of full cover in front of the camera,
    // named as given.
    // The cover is a small PNG, or with a picture name the caller's own file.
    // Once mounted, the folder's files are indexed: a later call rewrites the
    // scene file alone (mount false).
    void WriteClouds(const std::string& object = "Clouds01", const std::string& picture = "Cover.png",
                     bool mount = true) {
        if (picture == "Cover.png") {
            Ogre::Image cover;
            cover.create(Ogre::PF_BYTE_RGBA, 4, 4);
            for (std::uint32_t y = 0; y < 4; ++y)
                for (std::uint32_t x = 0; x < 4; ++x) cover.setColourAt(Ogre::ColourValue(1, 1, 1, 1), x, y, 0);
            WriteResource("Cover.png", cover.encode("png")->getAsString());
        }
        ScenePack::Scene scene;
        AddMap(AddMaterial(scene, "CloudCover"), "Diffuse", {picture});
        AddSquare(AddObject(scene, object, "Scene Root", {{0, Transform({0, 0, 0})}}), "CloudCover");
        WriteResource("clouds.SSS", Bytes(scene));
        if (mount) MountResources();
    }

    Ogre::ColourValue Centre() {
        const Ogre::Image frame = RenderFrame();
        return PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
    }

    TuningControl m_Tuning;
};

TEST_F(CloudsRenderTest, TheShellIsWhereItsCoverIsAndFadesAcrossTheDisappearRange) {
    WriteClouds();
    m_Tuning.SetParameter("Clouds.DisappearScale", 0.0f);
    m_Tuning.SetParameter("Clouds.DisappearLength", 0.5f);
    CLightingEffect lighting(&m_Tuning);
    CSimpleClouds clouds(SceneManager(), &lighting);
    clouds.Init(&m_Tuning);
    ASSERT_NE(clouds.GetEntity(), nullptr);
    EXPECT_EQ(clouds.GetEntity()->getRenderQueueGroup(), 98);
    EXPECT_TRUE(lighting.HasMaterial(clouds.GetLitMaterial()));
    EXPECT_EQ(clouds.GetEntity()->getSubEntity(0)->getMaterial(), clouds.GetPlainMaterial());

    const struct {
        float scale;
        float grey;
    } cases[] = {{-0.5f, 1.0f}, {0.25f, 0.5f}, {0.6f, 0.0f}};
    for (const auto& c : cases) {
        clouds.SetZoom(c.scale);
        clouds.Update(0.0f);
        EXPECT_TRUE(ColourNear(Centre(), Ogre::ColourValue(c.grey, c.grey, c.grey), 0.03f)) << c.scale;
    }

    // The tint reaches the shader.
    m_Tuning.SetParameter("Clouds.Color.g", 0.0f);
    clouds.SetZoom(-1.0f);
    clouds.Update(0.0f);
    EXPECT_TRUE(ColourNear(Centre(), Ogre::ColourValue(1, 0, 1), 0.03f));
}

// The shell's lighting as it was first written: normal and light direction
// interpolated, normalised and compared in every fragment.
const char* const kPerFragmentVertexProgram = R"(#version 120
uniform mat4 worldViewProj;
uniform mat4 worldView;
uniform vec4 lightPosition;
uniform vec4 heightParameters;
uniform vec4 fogParameters;
varying vec3 vNormal;
varying vec3 vLightDir;
varying float vFog;
void main()
{
    vec4 position = gl_Vertex;
    float radius = length(position.xyz);
    if (heightParameters.x > 0.0 && radius > 0.0)
        position.xyz *= (heightParameters.x + (radius - heightParameters.x) * heightParameters.y) / radius;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vNormal = gl_Normal;
    vLightDir = lightPosition.xyz - position.xyz * lightPosition.w;
    float distance = length((worldView * position).xyz);
    vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    gl_Position = worldViewProj * position;
}
)";

const char* const kPerFragmentFragmentProgram = R"(#version 120
uniform sampler2D diffuseMap;
uniform vec4 ambientColour;
uniform vec4 tintColor;
uniform float alphaFactor;
uniform vec4 v4AmbientColor;
uniform vec4 v4DayAmbientColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
varying vec3 vNormal;
varying vec3 vLightDir;
varying float vFog;
vec3 SafeNormalize(vec3 v)
{
    float len = length(v);
    return len > 1e-6 ? v / len : vec3(0.0);
}
void main()
{
    vec4 texel = texture2D(diffuseMap, gl_TexCoord[0].xy);
    float cosSun = dot(SafeNormalize(vNormal), SafeNormalize(vLightDir));
    float dayWeight = smoothstep(-0.15, 0.15, cosSun * fTerminatorClarity + fTerminatorOffset);
    vec3 light = mix(v4AmbientColor.rgb * v4AmbientColor.a, v4DayAmbientColor.rgb * v4DayAmbientColor.a, dayWeight);
    vec3 colour = texel.rgb * tintColor.rgb * light * ambientColour.rgb;
    gl_FragColor = vec4(colour, texel.a * alphaFactor * (1.0 - vFog));
}
)";

// The content's own shell (its sphere of cells) with a cover of full
// opacity, lit from the side so that the terminator runs down the middle of
// the frame: the lighting taken per vertex gives the frame that the lighting
// taken per fragment gave.
TEST_F(CloudsRenderTest, TheLitShellAcrossTheTerminatorLooksAsWithLightingPerFragment) {
    content::Image cover(64, 32);
    std::fill(cover.rgba.begin(), cover.rgba.end(), std::uint8_t{255});
    WriteResource("clouds.SSS", Bytes(content::BuildCloudsScene(cover)));
    MountResources();

    CLightingEffect lighting(&m_Tuning);
    CSimpleClouds clouds(SceneManager(), &lighting);
    clouds.Init(&m_Tuning);
    ASSERT_NE(clouds.GetEntity(), nullptr);
    clouds.SetLitMaterial(true);
    clouds.SetZoom(-1.0f);
    clouds.Update(0.0f);

    const float radius = 1.01f * 18550.0f;
    Camera()->setNearClipDistance(radius * 0.1f);
    Camera()->setFarClipDistance(radius * 10.0f);
    Camera()->setFOVy(Ogre::Degree(45));
    Camera()->getParentSceneNode()->setPosition(0, 0, radius * 2.8f);
    Ogre::Light* sun = SceneManager()->createLight("Sun");
    sun->setType(Ogre::Light::LT_DIRECTIONAL);
    // Mostly from the right and a little from the camera's side.
    SceneManager()->getRootSceneNode()->createChildSceneNode()->attachObject(sun);
    sun->getParentSceneNode()->setDirection(Ogre::Vector3(-1.0f, 0.2f, -0.3f).normalisedCopy(), Ogre::Node::TS_WORLD);

    Ogre::Pass* pass = clouds.GetLitMaterial()->getTechnique(0)->getPass(0);
    const auto setConstants = [pass] {
        const Ogre::GpuProgramParametersSharedPtr fragment = pass->getFragmentProgramParameters();
        fragment->setNamedConstant("v4AmbientColor", Ogre::Vector4(0.1f, 0.15f, 0.45f, 1.0f));
        fragment->setNamedConstant("v4DayAmbientColor", Ogre::Vector4(1.0f, 0.95f, 0.9f, 1.0f));
        fragment->setNamedConstant("fTerminatorClarity", 3.0f);
        fragment->setNamedConstant("fTerminatorOffset", 0.1f);
        fragment->setNamedConstant("alphaFactor", 1.0f);
        fragment->setNamedConstant("tintColor", Ogre::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
        pass->getVertexProgramParameters()->setNamedConstant("heightParameters", Ogre::Vector4(0, 1, 0, 0));
        pass->getVertexProgramParameters()->setNamedConstant("fogParameters", Ogre::Vector4(0, 0, 0, 0));
    };
    setConstants();
    const Ogre::Image perVertex = RenderFrame();

    auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
    const auto makeProgram = [&](const char* name, const char* source, Ogre::GpuProgramType type) {
        Ogre::HighLevelGpuProgramPtr program = programs.createProgram(name, kGroup, "glsl", type);
        program->setSource(source);
        program->load();
        return program;
    };
    makeProgram("CloudsPerFragment/VS", kPerFragmentVertexProgram, Ogre::GPT_VERTEX_PROGRAM);
    makeProgram("CloudsPerFragment/FS", kPerFragmentFragmentProgram, Ogre::GPT_FRAGMENT_PROGRAM);
    pass->setVertexProgram("CloudsPerFragment/VS");
    pass->setFragmentProgram("CloudsPerFragment/FS");
    Ogre::GpuProgramParametersSharedPtr vertex = pass->getVertexProgramParameters();
    vertex->setNamedAutoConstant("worldViewProj", Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
    vertex->setNamedAutoConstant("worldView", Ogre::GpuProgramParameters::ACT_WORLDVIEW_MATRIX);
    vertex->setNamedAutoConstant("lightPosition", Ogre::GpuProgramParameters::ACT_LIGHT_POSITION_OBJECT_SPACE, 0);
    pass->getFragmentProgramParameters()->setNamedAutoConstant("ambientColour",
                                                               Ogre::GpuProgramParameters::ACT_DERIVED_AMBIENT_LIGHT_COLOUR);
    pass->getFragmentProgramParameters()->setNamedConstant("diffuseMap", 0);
    setConstants();
    const Ogre::Image perFragment = RenderFrame();

    // The frame shows both sides of the terminator and the band between.
    size_t day = 0, night = 0, band = 0;
    float largest = 0.0f;
    for (size_t y = 0; y < perFragment.getHeight(); ++y)
        for (size_t x = 0; x < perFragment.getWidth(); ++x) {
            const Ogre::ColourValue expected = PixelAt(perFragment, x, y);
            const Ogre::ColourValue actual = PixelAt(perVertex, x, y);
            largest = std::max({largest, std::abs(actual.r - expected.r), std::abs(actual.g - expected.g),
                                std::abs(actual.b - expected.b)});
            if (expected.r > 0.85f) ++day;
            else if (expected.b > 0.4f && expected.r < 0.15f) ++night;
            else if (expected.b > 0.4f) ++band;
        }
    const size_t pixels = perFragment.getWidth() * perFragment.getHeight();
    EXPECT_GT(day, pixels / 20);
    EXPECT_GT(night, pixels / 20);
    EXPECT_GT(band, pixels / 100);
    EXPECT_LE(largest, 2.5f / 255.0f);
    SceneManager()->destroyLight(sun);
}

// The content's shell over an opaque globe: the patches of its far side that
// the globe hides are left out and the frame stays what it was, seen from far
// off and from close by with the globe's outline across the frame (where the
// far side's rim shows beside the outline); without the globe in front, the
// views of the whole globe show the far side gone.
TEST_F(CloudsRenderTest, TheFarSideThatTheGlobeHidesIsLeftOutAndTheFrameStaysTheSame) {
    const content::Image cover = WavyCover(140.0, 100.0, 0.4, 0.5);
    WriteResource("clouds.SSS", Bytes(content::BuildCloudsScene(cover)));
    MountResources();
    CSimpleClouds clouds(SceneManager(), nullptr);
    clouds.Init(&m_Tuning);
    ASSERT_NE(clouds.GetEntity(), nullptr);
    clouds.SetZoom(-1.0f);
    clouds.Update(0.0f);

    // The globe: a sphere of 90 rings, blue and opaque, drawn before the
    // clouds; its flat faces keep farther than 0.999 of its radius from its
    // centre.
    const float earth = 18550.0f, occluder = 0.999f * earth;
    Ogre::MaterialPtr blue = Ogre::MaterialManager::getSingleton().create("TestGlobeBlue", kGroup);
    blue->getTechnique(0)->getPass(0)->setAmbient(0, 0, 0);
    blue->getTechnique(0)->getPass(0)->setDiffuse(0, 0, 0, 1);
    blue->getTechnique(0)->getPass(0)->setSelfIllumination(0.1f, 0.2f, 0.6f);
    Ogre::Entity* globe =
        testing_support::CreateSphereEntity(SceneManager(), "TestGlobe", "TestGlobeBlue", kGroup, earth, 90);
    globe->setRenderQueueGroup(48);

    Camera()->setNearClipDistance(earth * 0.01f);
    Camera()->setFarClipDistance(earth * 10.0f);
    const auto frames = [&] {
        clouds.SetGlobeOccluder(0.0f);
        Ogre::Image whole = RenderFrame();
        clouds.SetGlobeOccluder(occluder);
        return std::pair<Ogre::Image, Ogre::Image>(whole, RenderFrame());
    };
    const auto largestDifference = [](const Ogre::Image& a, const Ogre::Image& b, size_t& differing) {
        float largest = 0.0f;
        differing = 0;
        for (size_t y = 0; y < a.getHeight(); ++y)
            for (size_t x = 0; x < a.getWidth(); ++x) {
                const Ogre::ColourValue p = PixelAt(a, x, y), q = PixelAt(b, x, y);
                const float d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
                largest = std::max(largest, d);
                if (d > 0.02f) ++differing;
            }
        return largest;
    };

    // {camera's distance from the centre in Earth radii, the direction it
    // stands in, whether it looks at the centre (the whole globe in a view of
    // 45 degrees) or at a point of the outline (in a view of 5 degrees, where
    // the rim is several pixels wide)}
    const struct {
        float distance;
        Ogre::Vector3 direction;
        bool atOutline;
    } views[] = {
        {3.0f, {0, 0, 1}, false},
        {2.0f, {0.3f, -0.8f, 0.5f}, false},
        {1.3f, {0, 0, 1}, true},
        {1.08f, {0.6f, 0.6f, -0.5f}, true},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.distance);
        const Ogre::Vector3 up = view.direction.normalisedCopy();
        const Ogre::Vector3 position = up * view.distance * earth;
        Camera()->getParentSceneNode()->setPosition(position);
        Ogre::Vector3 target = Ogre::Vector3::ZERO;
        if (view.atOutline) {
            // The point where the line of sight grazes the globe.
            const float angle = std::acos(1.0f / view.distance);
            target = earth * (std::cos(angle) * up + std::sin(angle) * up.perpendicular());
        }
        Camera()->getParentSceneNode()->lookAt(target, Ogre::Node::TS_WORLD);
        Camera()->setFOVy(Ogre::Degree(view.atOutline ? 5.0f : 45.0f));

        globe->setVisible(true);
        const auto [whole, leftOut] = frames();
        size_t differing = 0;
        EXPECT_LE(largestDifference(whole, leftOut, differing), 1.5f / 255.0f);

        // Without the globe in front, the far side shows through where the
        // layer kept it alone.
        if (view.atOutline) continue;
        globe->setVisible(false);
        const auto [seeThrough, farSideLeftOut] = frames();
        largestDifference(seeThrough, farSideLeftOut, differing);
        EXPECT_GT(differing, whole.getWidth() * whole.getHeight() / 10);
    }
    Ogre::SceneNode* globeNode = globe->getParentSceneNode();
    SceneManager()->destroyEntity(globe);
    SceneManager()->destroySceneNode(globeNode);
}

// Things that stand on the ground stand far taller than the shell floats
// (so that they show from orbit), in the render queues of the grass, ships
// and buildings (53), trunks and branches (96, 97) and people, animals and
// tree crowns (98, by distance or at the default priority): the clouds still
// cover them. What is drawn after the shell's queue (a plane) stays in front.
TEST_F(CloudsRenderTest, WhatStandsOnTheGroundIsUnderTheCloudsHoweverTallItIs) {
    content::Image cover(64, 32);
    std::fill(cover.rgba.begin(), cover.rgba.end(), std::uint8_t{255});
    WriteResource("clouds.SSS", Bytes(content::BuildCloudsScene(cover)));
    MountResources();
    CSimpleClouds clouds(SceneManager(), nullptr);
    clouds.Init(&m_Tuning);
    ASSERT_NE(clouds.GetEntity(), nullptr);
    clouds.SetZoom(-1.0f);
    clouds.Update(0.0f);

    const float earth = 18550.0f;
    Ogre::MaterialPtr blue = Ogre::MaterialManager::getSingleton().create("TestGroundBlue", kGroup);
    blue->getTechnique(0)->getPass(0)->setAmbient(0, 0, 0);
    blue->getTechnique(0)->getPass(0)->setDiffuse(0, 0, 0, 1);
    blue->getTechnique(0)->getPass(0)->setSelfIllumination(0.1f, 0.2f, 0.6f);
    Ogre::Entity* globe =
        testing_support::CreateSphereEntity(SceneManager(), "TestGround", "TestGroundBlue", kGroup, earth, 90);
    globe->setRenderQueueGroup(48);
    clouds.SetGlobeOccluder(0.999f * earth);

    // Red columns a tenth of the radius tall, seen from straight above (the
    // camera on +Z): their tops stand far in front of the shell.
    Ogre::MaterialPtr red = Ogre::MaterialManager::getSingleton().create("TestColumnRed", kGroup);
    red->getTechnique(0)->getPass(0)->setAmbient(0, 0, 0);
    red->getTechnique(0)->getPass(0)->setDiffuse(0, 0, 0, 1);
    red->getTechnique(0)->getPass(0)->setSelfIllumination(1, 0, 0);
    red->getTechnique(0)->getPass(0)->setCullingMode(Ogre::CULL_NONE);
    const auto column = [&](const std::string& name, const Ogre::Vector2& at, float top) {
        Ogre::ManualObject* box = SceneManager()->createManualObject(name);
        box->begin("TestColumnRed", Ogre::RenderOperation::OT_TRIANGLE_LIST, kGroup);
        const float half = 0.07f * earth;
        for (int corner = 0; corner < 8; ++corner)
            box->position(at.x + ((corner & 1) ? half : -half), at.y + ((corner & 2) ? half : -half),
                          (corner & 4) ? top : 0.9f * earth);
        const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        for (const auto& f : faces) box->quad(f[0], f[1], f[2], f[3]);
        box->end();
        SceneManager()->getRootSceneNode()->attachObject(box);
        return box;
    };
    const struct {
        std::uint8_t queue;
        std::uint16_t priority;
        Ogre::Vector2 at;  // across the globe, in Earth radii from its centre line
    } grounded[] = {
        {53, 100, {-0.3f, -0.3f}}, {96, 100, {0.3f, -0.3f}}, {97, 100, {-0.3f, 0.3f}},
        {98, 0, {0.3f, 0.3f}},     {98, 100, {0.0f, 0.0f}},
    };
    std::vector<Ogre::ManualObject*> columns;
    for (const auto& g : grounded) {
        Ogre::ManualObject* box = column("Column" + std::to_string(columns.size()), g.at * earth, 1.1f * earth);
        box->setRenderQueueGroupAndPriority(g.queue, g.priority);
        columns.push_back(box);
    }
    // A plane: a column above the shell, drawn in the planes' queue.
    Ogre::ManualObject* plane = column("Plane", Ogre::Vector2(0.0f, -0.45f) * earth, 1.1f * earth);
    plane->setRenderQueueGroup(99);

    const float distance = 3.0f * earth;
    Camera()->setNearClipDistance(earth * 0.01f);
    Camera()->setFarClipDistance(earth * 10.0f);
    Camera()->setFOVy(Ogre::Degree(45));
    Camera()->setAspectRatio(1.0f);
    Camera()->getParentSceneNode()->setPosition(0, 0, distance);
    Camera()->getParentSceneNode()->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    const auto screenOf = [&](const Ogre::Vector3& point, const Ogre::Image& frame) {
        const Ogre::Vector3 clip = Camera()->getProjectionMatrix() * (Camera()->getViewMatrix() * point);
        return std::pair<size_t, size_t>(static_cast<size_t>((clip.x * 0.5f + 0.5f) * frame.getWidth()),
                                         static_cast<size_t>((0.5f - clip.y * 0.5f) * frame.getHeight()));
    };
    const auto colourOn = [&](const Ogre::Image& frame, const Ogre::Vector2& at) {
        const auto [x, y] = screenOf(Ogre::Vector3(at.x * earth, at.y * earth, 1.1f * earth), frame);
        return PixelAt(frame, x, y);
    };

    const Ogre::Image frame = RenderFrame();
    for (const auto& g : grounded) {
        SCOPED_TRACE(::testing::Message() << "queue " << int(g.queue) << ", priority " << g.priority);
        EXPECT_TRUE(ColourNear(colourOn(frame, g.at), Ogre::ColourValue::White, 0.05f));
    }
    EXPECT_TRUE(ColourNear(colourOn(frame, {0.0f, -0.45f}), Ogre::ColourValue::Red, 0.05f)) << "the plane";

    // The globe's depth is laid down with the shell alone.
    ASSERT_NE(clouds.GetGroundDepth(), nullptr);
    clouds.SetVisible(false);
    EXPECT_FALSE(clouds.GetGroundDepth()->getVisible());
    clouds.SetVisible(true);
    EXPECT_TRUE(clouds.GetGroundDepth()->getVisible());

    for (Ogre::ManualObject* box : columns) SceneManager()->destroyManualObject(box);
    SceneManager()->destroyManualObject(plane);
    Ogre::SceneNode* globeNode = globe->getParentSceneNode();
    SceneManager()->destroyEntity(globe);
    SceneManager()->destroySceneNode(globeNode);
}

// Counts the draws of one entity's sub-entities.
class DrawCounter : public Ogre::RenderObjectListener {
public:
    explicit DrawCounter(const Ogre::Entity* entity) : m_pEntity(entity) {}
    void notifyRenderSingleObject(Ogre::Renderable* renderable, const Ogre::Pass*, const Ogre::AutoParamDataSource*,
                                  const Ogre::LightList*, bool) override {
        if (auto* sub = dynamic_cast<Ogre::SubEntity*>(renderable); sub && sub->getParent() == m_pEntity) ++m_nDraws;
    }
    int m_nDraws = 0;

private:
    const Ogre::Entity* m_pEntity;
};

TEST_F(CloudsRenderTest, AFadedOutLayerIsNotDrawnAndComesBackAsItsAlphaReturns) {
    WriteClouds();
    m_Tuning.SetParameter("Clouds.DisappearScale", 0.0f);
    m_Tuning.SetParameter("Clouds.DisappearLength", 0.5f);
    CSimpleClouds clouds(SceneManager(), nullptr);
    clouds.Init(&m_Tuning);
    ASSERT_NE(clouds.GetEntity(), nullptr);
    DrawCounter counter(clouds.GetEntity());
    SceneManager()->addRenderObjectListener(&counter);

    // {scale, the layer's visibility flag, drawn, grey at the centre}
    const struct {
        float scale;
        bool visible;
        bool drawn;
        float grey;
    } steps[] = {
        {0.6f, true, false, 0.0f}, {0.25f, true, true, 0.5f}, {0.5f, true, false, 0.0f},
        {0.6f, false, false, 0.0f}, {0.0f, false, false, 0.0f}, {0.0f, true, true, 1.0f},
    };
    for (const auto& step : steps) {
        clouds.SetVisible(step.visible);
        clouds.SetZoom(step.scale);
        clouds.Update(0.0f);
        counter.m_nDraws = 0;
        const Ogre::ColourValue centre = Centre();
        EXPECT_EQ(counter.m_nDraws > 0, step.drawn) << step.scale << " " << step.visible;
        EXPECT_TRUE(ColourNear(centre, Ogre::ColourValue(step.grey, step.grey, step.grey), 0.03f)) << step.scale;
        // Fading never touches the flag that the layer's switch owns.
        EXPECT_EQ(clouds.GetEntity()->isVisible(), step.visible);
    }
    SceneManager()->removeRenderObjectListener(&counter);
}

TEST_F(CloudsRenderTest, AtLowTextureQualityALargeCoverIsLoadedHalved) {
    // Block-compressed, and the cover alone in one byte a pixel.
    content::Image wide(2048, 16);
    for (size_t i = 0; i < wide.rgba.size(); i += 4) wide.rgba[i] = wide.rgba[i + 1] = wide.rgba[i + 2] = 255;
    for (size_t i = 3; i < wide.rgba.size(); i += 4) wide.rgba[i] = static_cast<std::uint8_t>(i / 4 % 256);
    const struct {
        const char* file;
        std::string bytes;
        Ogre::PixelFormat format;
    } covers[] = {{"Wide.dds", Dxt1Dds(2048, 16, 3, {Ogre::ColourValue::White}), Ogre::PF_DXT1},
                  {"WideCover.dds", content::EncodeLuminanceDds(wide), Ogre::PF_L8}};
    for (const auto& c : covers) WriteResource(c.file, c.bytes);
    CLightingEffect lighting(&m_Tuning);
    bool mounted = false;
    for (const auto& c : covers) {
        WriteClouds("Clouds01", c.file, !mounted);
        mounted = true;
        for (const bool shrink : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (shrink ? " shrunk" : ""));
            CSimpleClouds clouds(SceneManager(), &lighting);
            clouds.m_bShrinkTextures = shrink;
            clouds.Init(&m_Tuning);
            const Ogre::TexturePtr cover = Ogre::TextureManager::getSingleton().getByName(c.file, "Clouds");
            ASSERT_TRUE(cover);
            EXPECT_EQ(cover->getWidth(), shrink ? 1024u : 2048u);
            EXPECT_EQ(cover->getHeight(), shrink ? 8u : 16u);
            EXPECT_EQ(cover->getFormat(), c.format);
        }
    }
}

// The content's shell seen whole against black, with the cover as the
// content writes it for a device that samples S3TC (one luminance channel in
// a DDS) and for one that does not (the alpha of white pixels in a PNG): the
// plain layer shows each pixel's cover as its grey, the same in both.
TEST_F(CloudsRenderTest, ACoverInOneChannelLooksAsTheCoverInTheAlphaOfWhitePixels) {
    const content::Image cover = WavyCover(127.5, 127.5, 0.2, 0.3);
    ScenePack::Scene scene = content::BuildCloudsScene(cover);
    scene.clear_images();
    WriteResource("clouds.SSS", Bytes(scene));
    content::SavePng(cover, (ResourceDir() / "Clouds01.png").string(), true);
    WriteResource("Clouds01.dds", content::EncodeLuminanceDds(cover));
    MountResources();

    const float radius = 1.01f * 18550.0f;
    Camera()->setNearClipDistance(radius * 0.1f);
    Camera()->setFarClipDistance(radius * 10.0f);
    Camera()->setFOVy(Ogre::Degree(45));
    Camera()->getParentSceneNode()->setPosition(0, 0, radius * 2.8f);

    const bool compressed = CSceneLoader::CompressedTexturesInUse();
    Ogre::Image frames[2];
    for (const bool dds : {false, true}) {
        SCOPED_TRACE(dds);
        CSceneLoader::UseCompressedTextures(dds);
        CSimpleClouds clouds(SceneManager(), nullptr);
        clouds.Init(&m_Tuning);
        ASSERT_NE(clouds.GetEntity(), nullptr);
        const Ogre::TextureUnitState* unit =
            clouds.GetPlainMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
        EXPECT_EQ(unit->getTextureName(), dds ? "Clouds01.dds" : "Clouds01.png");
        clouds.SetZoom(-1.0f);
        clouds.Update(0.0f);
        frames[dds] = RenderFrame();
    }
    CSceneLoader::UseCompressedTextures(compressed);

    size_t clear = 0, thick = 0;
    float largest = 0.0f;
    for (size_t y = 0; y < frames[0].getHeight(); ++y)
        for (size_t x = 0; x < frames[0].getWidth(); ++x) {
            const Ogre::ColourValue png = PixelAt(frames[0], x, y), dds = PixelAt(frames[1], x, y);
            largest = std::max({largest, std::abs(png.r - dds.r), std::abs(png.g - dds.g), std::abs(png.b - dds.b)});
            if (png.r < 0.1f) ++clear;
            if (png.r > 0.9f) ++thick;
        }
    const size_t pixels = frames[0].getWidth() * frames[0].getHeight();
    EXPECT_GT(clear, pixels / 10) << "space and the clear sky show black";
    EXPECT_GT(thick, pixels / 50) << "thick cover shows white";
    EXPECT_LE(largest, 2.0f / 255.0f);
}

TEST_F(CloudsRenderTest, TheSpinFollowsTheAnimationTimeAlone) {
    WriteClouds();
    m_Tuning.SetParameter("Clouds.RotationSpeedY", 0.5f);
    CSimpleClouds clouds(SceneManager(), nullptr);
    clouds.Init(&m_Tuning);
    ASSERT_NE(clouds.GetNode(), nullptr);
    clouds.Update(2.0f);
    const Ogre::Quaternion first = clouds.GetNode()->getOrientation();
    clouds.Update(2.0f);
    EXPECT_TRUE(clouds.GetNode()->getOrientation().equals(first, Ogre::Degree(1e-3f)));
    EXPECT_NEAR(Degrees(first), Ogre::Radian(1.0f).valueDegrees(), 0.01f);
    clouds.Update(0.0f);
    EXPECT_TRUE(clouds.GetNode()->getOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Degree(1e-3f)));
}

TEST_F(CloudsRenderTest, WithoutTheShellTheLayerIsInertAndSaysSo) {
    WriteClouds("SomethingElse");
    CSimpleClouds clouds(SceneManager(), nullptr);
    clouds.Init(&m_Tuning);
    EXPECT_EQ(clouds.GetEntity(), nullptr);
    EXPECT_TRUE(Log().Contains("Scene object \"Clouds01\" not found."));
    clouds.SetZoom(0.5f);
    clouds.Update(1.0f);
    clouds.SetLitMaterial(true);
    clouds.SetVisible(false);
    clouds.SetFogParameters(1.0f, 2.0f, Ogre::ColourValue::Red);
}

TEST_F(CloudsRenderTest, WithoutAFragmentProgramTextureUnitZeroFadesAndTints) {
    WriteClouds();
    Ogre::MaterialPtr layerTemplate =
        Ogre::MaterialManager::getSingleton().getByName("CloudsLighting", Ogre::RGN_AUTODETECT);
    layerTemplate->getTechnique(0)->getPass(0)->setFragmentProgram("");
    CSimpleClouds clouds(SceneManager(), nullptr);
    clouds.Init(&m_Tuning);
    m_Tuning.SetParameter("Clouds.Color.r", 0.25f);
    clouds.SetZoom(0.25f);  // the disappear keys are missing: 0 and 0
    clouds.Update(0.0f);
    const Ogre::TextureUnitState* unit = clouds.GetPlainMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
    EXPECT_EQ(unit->getAlphaBlendMode().operation, Ogre::LBX_MODULATE);
    EXPECT_EQ(unit->getAlphaBlendMode().alphaArg2, 0.0f);
    EXPECT_EQ(unit->getColourBlendMode().operation, Ogre::LBX_MODULATE);
    EXPECT_EQ(unit->getColourBlendMode().colourArg2, Ogre::ColourValue(0.25f, 1, 1, 1));
}

TEST_F(CloudsRenderTest, DestructionLeavesNothingBehind) {
    WriteClouds();
    CLightingEffect lighting(&m_Tuning);
    std::string plain, lit, mesh;
    {
        CSimpleClouds clouds(SceneManager(), &lighting);
        clouds.Init(&m_Tuning);
        ASSERT_NE(clouds.GetEntity(), nullptr);
        plain = clouds.GetPlainMaterial()->getName();
        lit = clouds.GetLitMaterial()->getName();
        mesh = clouds.GetEntity()->getMesh()->getName();
        EXPECT_NE(plain, lit);
    }
    EXPECT_FALSE(SceneManager()->hasEntity("Clouds01"));
    EXPECT_FALSE(SceneManager()->hasSceneNode("Clouds01"));
    EXPECT_TRUE(lighting.GetMaterials().empty());
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Clouds"));
    auto& materials = Ogre::MaterialManager::getSingleton();
    EXPECT_FALSE(materials.getByName(plain, Ogre::RGN_AUTODETECT));
    EXPECT_FALSE(materials.getByName(lit, Ogre::RGN_AUTODETECT));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().getByName(mesh, Ogre::RGN_AUTODETECT));
}

}  // namespace
