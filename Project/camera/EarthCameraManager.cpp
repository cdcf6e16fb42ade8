/*
 * Keeps the camera behaviours in slots indexed by type and switches between them. A switch runs in
 * a fixed order: check the target slot, capture the view, detach the old camera, record the new
 * type, then attach the new camera. Which view is captured, and whether it is used, depends on the
 * families of the two types. A sky camera entered from outside its family gets a ground point
 * instead of the camera's own position.
 */
#include "Project/camera/EarthCameraManager.h"

#include "Engine/Log.h"
#include "Project/camera/StarrySkyCamera.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreSceneNode.h>

namespace {

// These must match the numbers EarthCameraFamily returns.
constexpr int kGlobeFamily = 0;
constexpr int kReservedFamily = 1;
constexpr int kSkyFamily = 2;

// None becomes the largest unsigned value, so the same upper bound check rejects it along with
// other bad types.
unsigned int Index(EarthCameraType type) { return static_cast<unsigned int>(type); }

// The view handed from one camera to the next.
struct CapturedView {
    Ogre::Vector3 position = Ogre::Vector3::ZERO;
    Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
};

CapturedView DerivedView(const Ogre::Camera* camera) {
    CapturedView view;
    if (camera) {
        view.position = camera->getDerivedPosition();
        view.orientation = camera->getDerivedOrientation();
    }
    return view;
}

}  // namespace

CEarthCameraManager::CEarthCameraManager(Ogre::Camera* camera)
    : m_Camera(camera), m_Cameras(kEarthCameraTypeCount) {}

CEarthCameraManager::~CEarthCameraManager() {
    for (std::unique_ptr<CEarthCamera>& camera : m_Cameras) camera.reset();
}

bool CEarthCameraManager::IsChanging() {
    CEarthCamera* camera = GetCurrentCamera();
    return camera && camera->IsChanging();
}

bool CEarthCameraManager::GetSecondaryState() {
    CEarthCamera* camera = GetCurrentCamera();
    return camera && camera->GetSecondaryState();
}

void CEarthCameraManager::AddCamera(std::unique_ptr<CEarthCamera> camera, EarthCameraType type) {
    const unsigned int index = Index(type);
    if (index >= kEarthCameraTypeCount) return;
    std::unique_ptr<CEarthCamera>& slot = m_Cameras[index];
    if (slot) {
        LogMessage(FormatString("%s: Already has camera %i", __PRETTY_FUNCTION__, static_cast<int>(index)));
        // The camera replaced goes (its destructor takes the OGRE camera off
        // its node). A replaced current camera leaves no camera current: the
        // next switch attaches the new one.
        slot.reset();
        if (m_Current == type) m_Current = EarthCameraType::None;
    }
    // Adding a camera does not make it current; SetCamera does that. A null pointer leaves the
    // slot empty.
    slot = std::move(camera);
}

CEarthCamera* CEarthCameraManager::GetCurrentCamera() const {
    const unsigned int index = Index(m_Current);
    return index < kEarthCameraTypeCount ? m_Cameras[index].get() : nullptr;
}

void CEarthCameraManager::SetCamera(EarthCameraType type) {
    const EarthCameraType old = m_Current;
    // Choosing the current type again neither detaches nor attaches anything.
    if (type == old) return;

    const unsigned int index = Index(type);
    // This comes before any change, so a failed switch leaves the old camera attached and current.
    // None is refused here too and logged as -1.
    if (index >= kEarthCameraTypeCount || !m_Cameras[index]) {
        LogMessage(FormatString("%s: No camera of type %i", __PRETTY_FUNCTION__, static_cast<int>(index)));
        return;
    }
    // Null on the first switch and after the current camera was replaced in its slot, hence the
    // checks below.
    CEarthCamera* oldCamera = GetCurrentCamera();
    CEarthCamera* newCamera = m_Cameras[index].get();

    const int oldFamily = EarthCameraFamily(old);
    const int newFamily = EarthCameraFamily(type);
    const bool bothReserved = oldFamily == kReservedFamily && newFamily == kReservedFamily;
    // True for 0 to 4, 4 to 0, 5 to 6 and 6 to 5. From None the old family is -1, so neither flag
    // is set.
    const bool sameFamily = oldFamily == newFamily && (newFamily == kGlobeFamily || newFamily == kSkyFamily);

    // Capture the view the next camera continues from.
    CapturedView view;
    float savedClip[2] = {0.0f, 0.0f};
    if (bothReserved) {
        if (m_Camera) {
            savedClip[0] = m_Camera->getNearClipDistance();
            savedClip[1] = m_Camera->getFarClipDistance();
            if (oldCamera) {
                // Starts from the present distances, then the old camera writes its own; these
                // apply only until the handover is done.
                float clip[2] = {savedClip[0], savedClip[1]};
                oldCamera->GetClipDistances(clip);
                m_Camera->setNearClipDistance(clip[0]);
                m_Camera->setFarClipDistance(clip[1]);
            }
        }
        view = DerivedView(m_Camera);
    } else if (sameFamily || type == EarthCameraType::AutoView) {
        view = DerivedView(m_Camera);
    } else if (type == EarthCameraType::StarrySky) {
        // Only a switch from outside the sky family gets here, since 6 to 5 was taken by the
        // branch above.
        if (oldCamera) view.position = oldCamera->GetViewCenter();
        // The view centre missed the globe: stand under the camera's node.
        Ogre::SceneNode* parent = m_Camera ? m_Camera->getParentSceneNode() : nullptr;
        // The limit is on the squared length, so a centre within a millionth of a unit of the
        // origin counts as missing.
        if (view.position.squaredLength() < 1e-12f && parent) view.position = parent->_getDerivedPosition();
        if (parent) view.orientation = parent->_getDerivedOrientation();
    }

    // The view has to be captured before this, because a detached camera no longer derives its
    // placement from the old node.
    if (oldCamera) oldCamera->Detach();
    // Set between the two calls, so GetCurrentCamera gives the old camera during Detach and the
    // new one during the attach.
    m_Current = type;

    // Hand over to the new camera.
    if (bothReserved) {
        newCamera->AttachFromView(m_Camera, view.position, view.orientation);
        if (m_Camera) {
            // Attaching may have written new clip distances through UpdateProjection; the values
            // from before the switch go back last so that they win.
            m_Camera->setNearClipDistance(savedClip[0]);
            m_Camera->setFarClipDistance(savedClip[1]);
        }
    } else if (type == EarthCameraType::Orbital) {
        // Only the automatic globe view hands its view on to the orbital camera. Coming from the
        // sky or from no camera, the plain Attach receives no view.
        if (old == EarthCameraType::AutoView) {
            newCamera->AttachFromView(m_Camera, view.position, view.orientation);
        } else {
            newCamera->Attach(m_Camera);
        }
    } else if (type == EarthCameraType::AutoView || type == EarthCameraType::StarrySkyAutoView) {
        newCamera->AttachFromView(m_Camera, view.position, view.orientation);
    } else if (type == EarthCameraType::StarrySky) {
        ActivateStarrySky(newCamera, view.position, view.orientation, old == EarthCameraType::StarrySkyAutoView);
    } else {
        // Reached only by types 1 to 3 when entered from outside their family.
        newCamera->Attach(m_Camera);
    }
}

void CEarthCameraManager::ActivateStarrySky(CEarthCamera* sky, const Ogre::Vector3& groundPoint,
                                            const Ogre::Quaternion& orientation, bool fromSameFamily) {
    // AddCamera does not check the class against the slot, so the type is tested here. When
    // fromSameFamily is true, groundPoint holds the OGRE camera's derived position, not a view
    // centre.
    if (auto* starry = dynamic_cast<CStarrySkyCamera*>(sky)) {
        starry->ActivateFromOrbit(m_Camera, groundPoint, orientation, fromSameFamily);
        return;
    }
    // Any other camera in the sky slot continues from the captured view.
    sky->AttachFromView(m_Camera, groundPoint, orientation);
}
