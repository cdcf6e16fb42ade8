/*
 * Gives every globe camera a scene node of its own and the steps by which the shared OGRE camera
 * joins and leaves that node. Attaching hangs the camera on the node, then calls the derived
 * class's UpdateProjection and Update, so those overrides find it in place. Operations a camera
 * does not override only log their signature or return a neutral value. The animable layer adds a
 * timer that compares its clock with the total noted at the start.
 */
#include "Project/camera/EarthCamera.h"

#include "Engine/Log.h"
#include "Engine/util.h"

#include <OgreCamera.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// A camera without the operation leaves one line naming it and does nothing.
void LogUnsupported(const char* signature) { LogMessage(signature); }

// True while the root still owns the scene manager.
bool SceneManagerAlive(Ogre::SceneManager* manager) {
    // The manager pointer is only compared with the root's entries, never dereferenced, so a
    // pointer to a destroyed manager is harmless here.
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (!root || !manager) return false;
    for (const auto& entry : root->getSceneManagers()) {
        if (entry.second == manager) return true;
    }
    return false;
}

}  // namespace

int EarthCameraFamily(EarthCameraType type) {
    // The switch runs on the raw number because 1, 2 and 3 have no enumerators. None, with all
    // bits set, falls to the default and gives -1.
    switch (static_cast<unsigned int>(type)) {
        case 0:
        case 4:
            return 0;
        case 1:
        case 2:
        case 3:
            return 1;
        case 5:
        case 6:
            return 2;
        default:
            return -1;
    }
}

CEarthCamera::CEarthCamera(Ogre::Camera* camera, TuningControl* tuning)
    : CTuningControlListener(tuning), m_Camera(camera) {
    m_SceneManager = GetMainSceneManager();
    // Without a main scene manager m_Node stays null, and Attach then stores the camera but places
    // nothing.
    if (m_SceneManager) {
        m_NodeName = UniqueName("CameraNode");
        m_Node = m_SceneManager->getRootSceneNode()->createChildSceneNode(m_NodeName, Ogre::Vector3::ZERO,
                                                                          Ogre::Quaternion::IDENTITY);
    }
}

CEarthCamera::~CEarthCamera() {
    // The order matters: the manager must be found alive before it is asked for the name, and the
    // node must still exist before m_Node is dereferenced.
    if (m_Node && SceneManagerAlive(m_SceneManager) && m_SceneManager->hasSceneNode(m_NodeName)) {
        // Compare by pointer only: the OGRE camera may already be gone, but then
        // it is no longer attached here either.
        for (unsigned short i = 0; i < m_Node->numAttachedObjects(); ++i) {
            Ogre::MovableObject* object = m_Node->getAttachedObject(i);
            if (object == m_Camera) {
                m_Node->detachObject(object);
                break;
            }
        }
        m_SceneManager->destroySceneNode(m_NodeName);
    }
    m_Node = nullptr;
    ClearAllParameterLinks();
}

bool CEarthCamera::IsCameraOnNode() const {
    return m_Camera && m_Node && m_Camera->getParentSceneNode() == m_Node;
}

void CEarthCamera::AttachFromView(Ogre::Camera* camera, const Ogre::Vector3&, const Ogre::Quaternion&) {
    Attach(camera);
}

void CEarthCamera::Attach(Ogre::Camera* camera) {
    // The pointer is stored before the check, so attaching null makes this camera forget the
    // previous OGRE camera.
    m_Camera = camera;
    if (!m_Camera || !m_Node) return;
    // OGRE refuses to attach an object that still has a parent, so the camera leaves its old node
    // first.
    if (m_Camera->isAttached()) m_Camera->detachFromParent();
    // The camera takes its whole placement from the node. OGRE marks the
    // camera's own placement as deprecated, but a camera placed before still
    // carries it, so it is cleared here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    m_Camera->setPosition(Ogre::Vector3::ZERO);
    m_Camera->setOrientation(Ogre::Quaternion::IDENTITY);
#pragma GCC diagnostic pop
    m_Node->attachObject(m_Camera);
    UpdateProjection();
    Update();
}

void CEarthCamera::Detach() {
    // The check keeps a camera that is not current from pulling the OGRE camera off another
    // camera's node.
    if (IsCameraOnNode()) m_Camera->detachFromParent();
}

void CEarthCamera::Rotate(float, float, float) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::Pan(float, float) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::Pan(float, float, bool) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::EndPan(bool) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::LookAt(const Ogre::Vector3&) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::LookAt(float, float) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::LookAtAnimated(const Ogre::Vector3&, float) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::StopRotation() { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::RotateToNorth(bool) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::SetPan(Ogre::Quaternion) { LogUnsupported(__PRETTY_FUNCTION__); }

Ogre::Vector3 CEarthCamera::GetViewCenter() { return Ogre::Vector3::ZERO; }

float CEarthCamera::GetZoomFactor() { return 1.0f; }

const Ogre::Quaternion& CEarthCamera::GetOrbitOrientation() { throw std::logic_error("Unsupported operation"); }

CEarthAnimableCamera::CEarthAnimableCamera(Ogre::Camera* camera, TuningControl* tuning)
    : CEarthCamera(camera, tuning) {}

void CEarthAnimableCamera::Detach() {
    StopAnimation();
    CEarthCamera::Detach();
}

void CEarthAnimableCamera::StopAnimation() { m_AnimKind = 0; }

void CEarthAnimableCamera::StartAnimation(float duration, int kind) {
    m_AnimKind = kind;
    // Starting over a running animation replaces it, with progress counted again from this clock
    // total.
    m_AnimStart = m_AnimClock.Advance();
    m_AnimDuration = duration;
}

float CEarthAnimableCamera::AnimationProgress() {
    // The length test also guards the division below. The result has no upper limit: a start at
    // 10, a length of 2 and a clock at 13 give 1.5.
    if (m_AnimKind == 0 || m_AnimDuration < std::numeric_limits<float>::epsilon()) return 1.0f;
    return (m_AnimClock.Advance() - m_AnimStart) / m_AnimDuration;
}

float DecayInertia(float value, float threshold, float dt) {
    float result;
    if (std::fabs(value) > threshold) {
        // With value 10, threshold 2 and dt 0.5 the factor is about 0.224 and the result about
        // 2.24. The cap at 1 keeps a negative dt from speeding the motion up.
        result = std::min(std::pow(0.05f, dt), 1.0f) * value;
    } else {
        // With value 1, threshold 2 and dt 0.25 this gives 0.5; with dt 0.6 it gives -0.2, which
        // the sign test below turns into 0. A value of 0 also stays 0, since its product is 0.
        result = value - std::copysign(threshold * dt, value);
    }
    // Decay never reverses the motion.
    if (result * value <= 0.0f) result = 0.0f;
    return result;
}
