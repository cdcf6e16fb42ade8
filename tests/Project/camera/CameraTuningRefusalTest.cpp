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
#include <optional>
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

// A field of view OGRE's projection cannot take (none, negative, beyond a
// half turn, not a number) or a middle zoom scale that divides it into one,
// or neither line in the file: refused with one line each, and the cameras
// keep a usable angle at every zoom.
TEST_F(CameraTuningRefusal, FieldOfViewAndMiddleScaleThatBreakTheProjectionAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::optional<float> fov, mid;  // none: not declared
        float usedFov, usedMid;
    } cases[] = {
        {"usable", kFov, 1.0f, kFov, 1.0f},
        {"FOV 0", 0.0f, 1.0f, 0.8f, 1.0f},
        {"FOV nan", nan, 1.0f, 0.8f, 1.0f},
        {"FOV -1", -1.0f, 1.0f, 0.8f, 1.0f},
        {"FOV 1e30", 1e30f, 1.0f, 0.8f, 1.0f},
        {"FOV 3.2", 3.2f, 1.0f, 0.8f, 1.0f},
        {"Scale.Mid 0", kFov, 0.0f, kFov, 1.0f},
        {"Scale.Mid nan", kFov, nan, kFov, 1.0f},
        {"Scale.Mid 1e30", kFov, 1e30f, kFov, 1.0f},
        {"neither declared", std::nullopt, std::nullopt, 0.8f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningControl tuning;
        tuning.SetParameter("EarthRadius", kGlobeRadius);
        tuning.SetParameter("Camera.Earth.ObjectRadius", kGlobeRadius);
        tuning.SetParameter("Camera.Earth.OrbitRadius", kBaseOrbitRadius);
        tuning.SetParameter("Camera.Earth.Scale.Min", 0.5f);
        tuning.SetParameter("Camera.Earth.Scale.Max", 3.0f);
        if (c.fov) tuning.SetParameter("Camera.Earth.FOV", *c.fov);
        if (c.mid) tuning.SetParameter("Camera.Earth.Scale.Mid", *c.mid);
        Log().Clear();

        CCompass compass(&tuning);
        {
            OrbitCameraProbe orbit(m_Camera, &tuning);
            orbit.Init("Earth", SceneManager()->getRootSceneNode(), "");
            orbit.SetCompass(&compass);
            orbit.Attach(m_Camera);
            for (float scale : {0.0f, -1.0f, 1.0f, 0.5f}) {
                orbit.SetScale(scale);
                StepFrame(20);
                orbit.Update();
                const float fov = m_Camera->getFOVy().valueRadians();
                EXPECT_GT(fov, 0.0f) << scale;
                EXPECT_LT(fov, Ogre::Math::PI) << scale;
                EXPECT_TRUE(m_Camera->getProjectionMatrix()[0][0] == m_Camera->getProjectionMatrix()[0][0]);
            }
            orbit.SetScale(0.0f);
            EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), c.usedFov / c.usedMid, 1e-5f);
            orbit.Detach();
        }
        // The tour divides the angle by the middle scale, read as the scene reads it.
        CEarthAutoviewCamera tour(nullptr, &tuning, "Camera.Earth.FOV", c.usedMid);
        tour.Attach(m_Camera);
        tour.UpdateProjection();
        EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), c.usedFov / c.usedMid, 1e-5f);
        tour.Detach();

        const bool fovRefused = c.usedFov != (c.fov ? *c.fov : -1.0f);
        const bool midRefused = c.usedMid != (c.mid ? *c.mid : -1.0f);
        EXPECT_EQ(Log().Count("Tuning: Camera.Earth.FOV = "), fovRefused ? 1 : 0) << "logged once";
        EXPECT_EQ(Log().Count("Tuning: Camera.Earth.Scale.Mid = "), midRefused ? 1 : 0) << "logged once";
    }
}

}  // namespace
}  // namespace camera_tests
