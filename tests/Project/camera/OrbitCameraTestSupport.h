// Set-up of the orbit camera and compass tests: an orbit camera on a globe
// of radius 6400 at the world origin, driven frame by frame.
#pragma once

#include "Project/camera/Compass.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "tests/Project/camera/CameraTestSupport.h"

#include <OgreMath.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <memory>

namespace camera_tests {

constexpr float kGlobeRadius = 6400.0f;
constexpr float kBaseOrbitRadius = 9000.0f;
constexpr float kFov = 0.8f;

// The zoom stops and tilts (degrees) of one orbit camera.
struct OrbitSetup {
    float pitch = 20.0f;
    float minScalePitch = 0.0f;
    float maxScalePitch = 40.0f;
    float scaleMin = 0.5f;
    float scaleMid = 1.0f;
    float scaleMax = 3.0f;
};

inline float Deg(float degrees) { return Ogre::Degree(degrees).valueRadians(); }

// The orbit orientation that puts the camera above a place with north up on
// the screen (not at a pole).
inline Ogre::Quaternion NorthUpAt(float latitude, float longitude) {
    const float lat = Deg(latitude);
    const float lon = Deg(longitude);
    const Ogre::Vector3 y(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
    const Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - y * y.z).normalisedCopy();
    const Ogre::Vector3 z = -north;
    return Ogre::Quaternion(y.crossProduct(z), y, z);
}

inline float LatitudeOf(const Ogre::Vector3& p) { return Ogre::Math::ASin(p.z / p.length()).valueDegrees(); }
inline float LongitudeOf(const Ogre::Vector3& p) { return Ogre::Math::ATan2(p.y, p.x).valueDegrees(); }

// The orbit camera with a hand-made turn to north, as the turn that starts
// the fixed mode plays it.
class OrbitCameraProbe : public COrbitalControlledCamera {
public:
    using COrbitalControlledCamera::COrbitalControlledCamera;

    void StartTurn(const Ogre::Quaternion& turn, float duration) {
        m_StartOrientation = m_Orientation;
        m_SlerpFrom = Ogre::Quaternion::IDENTITY;
        m_SlerpTo = turn;
        StartAnimation(duration, kAnimNorth);
    }
};

class OrbitCameraTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        m_Tuning.SetParameter("EarthRadius", kGlobeRadius);
        m_Compass = std::make_unique<CCompass>(&m_Tuning);
    }
    void TearDown() override {
        m_Orbit.reset();
        m_Compass.reset();
        CameraTest::TearDown();
    }

    // A fresh orbit camera with the zoom stops, made current as the scene does.
    void Build(const OrbitSetup& setup = {}) {
        m_Orbit.reset();
        m_Tuning.SetParameter("Camera.Earth.FOV", kFov);
        m_Tuning.SetParameter("Camera.Earth.Pitch", setup.pitch);
        m_Tuning.SetParameter("Camera.Earth.MinScalePitch", setup.minScalePitch);
        m_Tuning.SetParameter("Camera.Earth.MaxScalePitch", setup.maxScalePitch);
        m_Tuning.SetParameter("Camera.Earth.OrbitRadius", kBaseOrbitRadius);
        m_Tuning.SetParameter("Camera.Earth.ObjectRadius", kGlobeRadius);
        m_Tuning.SetParameter("Camera.Earth.Scale.Min", setup.scaleMin);
        m_Tuning.SetParameter("Camera.Earth.Scale.Mid", setup.scaleMid);
        m_Tuning.SetParameter("Camera.Earth.Scale.Max", setup.scaleMax);
        m_Orbit = std::make_unique<OrbitCameraProbe>(m_Camera, &m_Tuning);
        m_Orbit->Init("Earth", SceneManager()->getRootSceneNode(), "");
        m_Orbit->SetCompass(m_Compass.get());
        m_Orbit->Attach(m_Camera);
    }

    // One frame of the given length with the camera's update.
    void Frame(std::uint32_t milliseconds = 20) {
        StepFrame(milliseconds);
        m_Orbit->Update();
    }

    // A mouse drag from one viewport point to another in even samples, one a
    // frame; the drag is not released.
    void Drag(Ogre::Vector2 from, Ogre::Vector2 to, int samples, bool inertia = true) {
        m_Orbit->Pan(from.x, from.y, inertia);
        for (int i = 1; i <= samples; ++i) {
            StepFrame(20);
            const Ogre::Vector2 at = from + (to - from) * (static_cast<float>(i) / samples);
            m_Orbit->Pan(at.x, at.y, inertia);
            m_Orbit->Update();
        }
    }

    // The globe point under a viewport position, or NaN off the globe.
    Ogre::Vector3 PointUnder(float x, float y) {
        Ogre::Sphere sphere;
        Ogre::Ray ray;
        const auto hit = m_Orbit->IntersectEarth(x, y, sphere, ray);
        return hit.first ? ray.getPoint(hit.second) : Ogre::Vector3(NAN, NAN, NAN);
    }

    Ogre::Vector3 NodePosition() { return m_Orbit->GetNode()->_getDerivedPosition(); }

    std::unique_ptr<CCompass> m_Compass;
    std::unique_ptr<OrbitCameraProbe> m_Orbit;
};

}  // namespace camera_tests
