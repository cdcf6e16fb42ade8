// Shared set-up of the camera tests: the headless OGRE fixture with the scene's
// one OGRE camera, a tuning tree and a frame clock stepped by hand.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/TuningControl.h"
#include "Project/camera/EarthCamera.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>

#include <cstdint>
#include <string>
#include <vector>

namespace camera_tests {

// Gives the camera tests a scene with one OGRE camera and a frame clock that moves when StepFrame
// is called, along with a camera double that notes the calls made to it. The clock reads m_TimerMs
// through a callback, so time stands still between steps. RecordingCamera logs the names of calls
// in order in m_Calls, passes attaching and detaching on to CEarthCamera, and answers queries from
// fields a test can set.
class CameraTest : public testing_support::OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        CreateFrameClock([this]() { return m_TimerMs; });
        m_Camera = SceneManager()->createCamera("Camera");
        // These distances differ from the 10 and 500 that RecordingCamera reports, so a test can
        // tell whose values are in force.
        m_Camera->setNearClipDistance(1000.0f);
        m_Camera->setFarClipDistance(100000.0f);
    }

    void TearDown() override {
        // The clock's callback holds this fixture, so the clock goes first.
        DestroyFrameClock();
        OgreTest::TearDown();
    }

    // Advances the frame clock by one frame of the given length.
    void StepFrame(std::uint32_t milliseconds) {
        // Advanced before Step, which takes the new time from this value.
        m_TimerMs += milliseconds;
        GetFrameClock()->Step();
    }

    float Now() const { return GetFrameClock()->GetTime(); }

    Ogre::Camera* m_Camera = nullptr;
    TuningControl m_Tuning;
    std::uint32_t m_TimerMs = 0;
};

// A camera that records what is asked of it and answers with set values.
class RecordingCamera : public CEarthCamera {
public:
    explicit RecordingCamera(Ogre::Camera* camera, bool* destroyed = nullptr)
        : CEarthCamera(camera, nullptr), m_Destroyed(destroyed) {}
    ~RecordingCamera() override {
        // The flag belongs to the test and has to outlive the camera.
        if (m_Destroyed) *m_Destroyed = true;
    }

    bool IsChanging() override { return m_Changing; }
    bool GetSecondaryState() override { return m_Secondary; }
    void UpdateProjection() override { m_Calls.push_back("UpdateProjection"); }
    void AttachFromView(Ogre::Camera* camera, const Ogre::Vector3& position,
                        const Ogre::Quaternion& orientation) override {
        m_Calls.push_back("AttachFromView");
        m_ViewPosition = position;
        m_ViewOrientation = orientation;
        // Taken before the base class attaches, so these are the distances the previous user left.
        // The vector stays empty when the camera is null.
        if (camera) m_ClipsAtHandOver = {camera->getNearClipDistance(), camera->getFarClipDistance()};
        CEarthCamera::AttachFromView(camera, position, orientation);
    }
    void Attach(Ogre::Camera* camera) override {
        m_Calls.push_back("Attach");
        CEarthCamera::Attach(camera);
    }
    void Detach() override {
        m_Calls.push_back("Detach");
        CEarthCamera::Detach();
    }
    void Update() override { m_Calls.push_back("Update"); }
    void UpdateNodePosition() override {}
    void SetScale(float) override {}
    void SetFOVFactor(float) override {}
    bool IsAnimating() override { return false; }
    float* GetClipDistances(float out[2]) override {
        out[0] = m_Clip[0];
        out[1] = m_Clip[1];
        return out;
    }
    Ogre::Vector3 GetViewCenter() override { return m_ViewCenter; }

    std::vector<std::string> m_Calls;
    // NaN equals nothing, not even itself, so a comparison cannot succeed before a view was handed
    // over.
    Ogre::Vector3 m_ViewPosition = Ogre::Vector3(NAN, NAN, NAN);
    Ogre::Quaternion m_ViewOrientation = Ogre::Quaternion(NAN, NAN, NAN, NAN);
    std::vector<float> m_ClipsAtHandOver;

    bool m_Changing = false;
    bool m_Secondary = false;
    float m_Clip[2] = {10.0f, 500.0f};
    Ogre::Vector3 m_ViewCenter = Ogre::Vector3::ZERO;

private:
    bool* m_Destroyed;
};

}  // namespace camera_tests
