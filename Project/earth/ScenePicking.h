// Clicks on the globe: what the picker finds is selected, the next of several
// overlapping objects is offered on repeated clicks at one spot, and the
// point where the object's information is shown is chosen by its kind. Also
// the invisible pick geometry of the Earth's scene files.
#pragma once

#include "Project/ui/ObjectPicker.h"

#include <OgreVector.h>

namespace Ogre {
class Camera;
}

#include <memory>
#include <string>
#include <vector>

class CEarth;

class ScenePicking {
    friend class CEarthTestAccess;

public:
    // Where the information about a picked object is anchored.
    struct PickAnchor {
        Ogre::Vector3 position = Ogre::Vector3::ZERO;
        std::string nodeName;
    };

    explicit ScenePicking(CEarth& earth) : m_Earth(earth) {}
    ScenePicking(const ScenePicking&) = delete;
    ScenePicking& operator=(const ScenePicking&) = delete;

    // A click at viewport pixels: selects what lies under it, offering the
    // next of several overlapping objects on repeated clicks at one spot.
    void PickAt(unsigned x, unsigned y);
    void SelectPickedObject(const std::vector<CObjectPicker::SelectionResult>& hits);
    // Takes the highlight off routes and planes.
    void ClearSelection();
    PickAnchor DescribeObject(const CObjectPicker::SelectionResult& chosen);
    // The ships whose hit volumes stand for the object stand still.
    void SelectShips(int objectID);
    // A picked ship: shown at its node's first child, named by its node;
    // without one, nowhere.
    PickAnchor DescribeShip(const CObjectPicker::SelectionResult& chosen);
    // Pick geometry of the scene file name + ".SSS": registered and kept with
    // the Earth's pick objects; returns the objects made.
    std::vector<std::shared_ptr<CObjectPicker::CObject>> LoadHelpers(const std::string& name);
    // The next click starts a new cycle, wherever it lands.
    void ClearClickCycle() { m_ClickCycle.clear(); }

private:
    // The view the camera shows now: its place, looking direction and up.
    struct View {
        Ogre::Vector3 position = Ogre::Vector3::ZERO;
        Ogre::Vector3 direction = Ogre::Vector3::ZERO;
        Ogre::Vector3 up = Ogre::Vector3::ZERO;
    };
    static View ViewOf(const Ogre::Camera& camera);
    // Whether the view moved by about a pixel or more since the last click:
    // the same pixel then shows another spot of the globe.
    bool ViewMovedSince(const View& view, const Ogre::Camera& camera) const;

    CEarth& m_Earth;
    float m_fLastPickX = 0.0f;
    float m_fLastPickY = 0.0f;
    // The view the last click was made in.
    View m_LastPickView;
    // The hits of the last click at that spot.
    std::vector<CObjectPicker::SelectionResult> m_ClickCycle;
    float m_fPickTolerance = 1.0f;
    // The object the last click selected (0: none) and where it is shown.
    int m_nSelectedObjectID = 0;
    PickAnchor m_SelectedAnchor;
};
