// Tuning values that would make the cameras invalid (a near clip distance of
// zero or less, a position that is not finite) are refused where the camera is
// built: the nearest end of the declared range, else the default, is used,
// the refusal is logged once and the tree keeps the value as read.
#include "Engine/TuningStructLoader.h"
#include "Project/camera/EarthAutoviewCamera.h"
#include "tests/Project/camera/OrbitCameraTestSupport.h"

#include <OgreCamera.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace camera_tests {
namespace {

bool Finite(const Ogre::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

using CameraTuningRefusal = OrbitCameraTest;

// The orbit radius against a globe of 6400: at or below it, negative, not
// read at all (a line the parser refused leaves it undeclared), or far
// beyond any scene; with and without a declared range.
TEST_F(CameraTuningRefusal, OrbitRadiusThatBreaksTheCameraGivesWayToItsRangeOrDefault) {
    constexpr float kDefault = 1.6f * kGlobeRadius;
    const struct {
        const char* name;
        const char* line;  // null: not declared
        float used;
    } cases[] = {
        {"usable", "Camera.Earth.OrbitRadius 9000 100 <7000, 400000>", 9000.0f},
        {"the globe's radius, range", "Camera.Earth.OrbitRadius 6400 100 <7000, 400000>", 7000.0f},
        {"inside the globe, range", "Camera.Earth.OrbitRadius 10 100 <7000, 400000>", 7000.0f},
        {"negative, range", "Camera.Earth.OrbitRadius -5 100 <7000, 400000>", 7000.0f},
        {"1e30, range", "Camera.Earth.OrbitRadius 1e30 100 <7000, 400000>", 400000.0f},
        {"1e30, no range", "Camera.Earth.OrbitRadius 1e30", kDefault},
        {"inside the globe, no range", "Camera.Earth.OrbitRadius 5000", kDefault},
        {"range inside the globe", "Camera.Earth.OrbitRadius 100 1 <10, 500>", kDefault},
        {"not declared", nullptr, kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningControl tuning;
        tuning.SetParameter("EarthRadius", kGlobeRadius);
        tuning.SetParameter("Camera.Earth.FOV", kFov);
        tuning.SetParameter("Camera.Earth.ObjectRadius", kGlobeRadius);
        tuning.SetParameter("Camera.Earth.Scale.Min", 0.5f);
        tuning.SetParameter("Camera.Earth.Scale.Mid", 1.0f);
        tuning.SetParameter("Camera.Earth.Scale.Max", 3.0f);
        if (c.line) {
            TuningControl::CStructLoader loader(&tuning.GetRoot());
            ASSERT_TRUE(loader.ParseLine(c.line));
        }
        Log().Clear();

        CCompass compass(&tuning);
        {
            OrbitCameraProbe orbit(m_Camera, &tuning);
            orbit.Init("Earth", SceneManager()->getRootSceneNode(), "");
            orbit.SetCompass(&compass);
            orbit.Attach(m_Camera);
            for (float scale : {0.0f, -1.0f, 1.0f}) {
                orbit.SetScale(scale);
                orbit.RotateToNorth(false);
                StepFrame(20);
                orbit.Update();
                EXPECT_GT(m_Camera->getNearClipDistance(), 0.0f);
                EXPECT_GT(m_Camera->getFarClipDistance(), m_Camera->getNearClipDistance());
                EXPECT_TRUE(Finite(orbit.GetNode()->_getDerivedPosition()));
            }
            orbit.SetScale(0.0f);
            EXPECT_FLOAT_EQ(orbit.GetOrbitRadius(), c.used);
            orbit.Detach();
        }
        const bool refused = c.used != 9000.0f;
        EXPECT_EQ(Log().Count("Tuning: Camera.Earth.OrbitRadius = "), refused ? 1 : 0) << "logged once";

        // The tour shares the radii and refuses the same way.
        CEarthAutoviewCamera tour(nullptr, &tuning, "Camera.Earth.FOV", 1.0f);
        float clip[2];
        tour.GetClipDistances(clip);
        EXPECT_FLOAT_EQ(clip[1], 2.0f * c.used);
        EXPECT_GT(clip[0], 0.0f);

        if (c.line) {
            // The tree keeps what the file said.
            const float read = tuning.GetParameter("Camera.Earth.OrbitRadius", 0.0f).m_Value;
            EXPECT_FLOAT_EQ(read, std::stof(std::string(c.line).substr(25)));
        }
    }
}

// A globe radius that swallows the orbit refuses itself first (it has no
// range: its default 0), and the orbit then stays as read.
TEST_F(CameraTuningRefusal, GlobeRadiusBeyondAnySceneIsRefused) {
    for (const float radius : {1e30f, -1.0f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(radius);
        Build();
        Log().Clear();
        m_Tuning.SetParameter("Camera.Earth.ObjectRadius", radius);
        m_Orbit->SetScale(0.0f);
        EXPECT_GT(m_Camera->getNearClipDistance(), 0.0f);
        EXPECT_FLOAT_EQ(m_Camera->getNearClipDistance(), kBaseOrbitRadius / 2);
        EXPECT_TRUE(Finite(NodePosition()));
        EXPECT_EQ(Log().Count("Tuning: Camera.Earth.ObjectRadius = "), 1);
    }
}

// A zoom range of a whole turn or more would put the zoomed-out camera at
// infinity or behind the globe's centre: the orbit radius stays instead.
TEST_F(CameraTuningRefusal, ZoomRangeWithoutAFiniteDistanceKeepsTheOrbit) {
    OrbitSetup setup;
    setup.scaleMin = 0.1f;
    setup.scaleMid = 2.5f;
    Build(setup);
    for (const float scale : {-0.4f, -0.6f, -1.0f}) {
        m_Orbit->SetScale(scale);
        EXPECT_GT(m_Camera->getNearClipDistance(), 0.0f) << scale;
        EXPECT_TRUE(std::isfinite(m_Camera->getFarClipDistance())) << scale;
        EXPECT_TRUE(Finite(NodePosition())) << scale;
    }
    EXPECT_EQ(Log().Count("give no usable distance"), 1);
}

}  // namespace
}  // namespace camera_tests
