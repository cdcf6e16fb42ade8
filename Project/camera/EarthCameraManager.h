// Holds one camera behaviour per camera type, knows the current one and hands
// the view over on a switch so that the picture does not jump.
#pragma once

#include "Project/camera/EarthCamera.h"

#include <memory>
#include <vector>

class CEarthCameraManager : public CPowerManagerObject {
public:
    explicit CEarthCameraManager(Ogre::Camera* camera);
    // Deletes every camera it holds.
    ~CEarthCameraManager() override;
    CEarthCameraManager(const CEarthCameraManager&) = delete;
    CEarthCameraManager& operator=(const CEarthCameraManager&) = delete;

    // Both forward to the current camera; false while there is none.
    bool IsChanging() override;
    bool GetSecondaryState() override;

    // Takes ownership of the camera for the type. A camera already there is
    // logged and deleted; with a type outside 0..6 the camera is deleted
    // unused.
    void AddCamera(std::unique_ptr<CEarthCamera> camera, EarthCameraType type);
    // Makes the camera of the type current, carrying the view over. A type
    // without a camera is logged and changes nothing.
    void SetCamera(EarthCameraType type);
    // The current camera, or null.
    CEarthCamera* GetCurrentCamera() const;
    EarthCameraType GetCurrentType() const { return m_Current; }
    // The camera of the type, or null.
    CEarthCamera* GetCamera(EarthCameraType type) const {
        const auto index = static_cast<std::size_t>(type);
        return index < m_Cameras.size() ? m_Cameras[index].get() : nullptr;
    }

private:
    // The sky camera starts on the ground at the point the previous camera
    // looked at.
    void ActivateStarrySky(CEarthCamera* sky, const Ogre::Vector3& groundPoint, const Ogre::Quaternion& orientation,
                           bool fromSameFamily);

    Ogre::Camera* m_Camera = nullptr;
    std::vector<std::unique_ptr<CEarthCamera>> m_Cameras;
    EarthCameraType m_Current = EarthCameraType::None;
};
