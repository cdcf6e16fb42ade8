// Clicks on the globe: what the picker finds is selected, the next of several
// overlapping objects is offered on repeated clicks at one spot, and the
// point where the object's information is shown is chosen by its kind. Also
// the invisible pick geometry of the Earth's scene files.
#include "Project/earth/ScenePicking.h"

#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Engine/SceneLoader.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/ui/InfoPopup.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/population/Planes.h"
#include "Project/population/ShipControl.h"
#include "Project/sky/StarrySky.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The type ids the anchor rules tell apart, looked up once a process.
struct AnchorTypes {
    int plane = 0;
    int vehicle = 0;
    int island = 0;
    int star = 0;
    int building = 0;
};

const AnchorTypes& Types(CObjectsDB& db) {
    static std::once_flag once;
    static AnchorTypes types;
    std::call_once(once, [&] {
        types = {db.GetTypeID("PLANE"), db.GetTypeID("VEHICLE"), db.GetTypeID("ISLAND"), db.GetTypeID("STAR"),
                 db.GetTypeID("BUILDING")};
    });
    return types;
}

std::unordered_set<int> IdsOf(const std::vector<CObjectPicker::SelectionResult>& results) {
    std::unordered_set<int> ids;
    for (const auto& result : results) ids.insert(result.objectID);
    return ids;
}

// Each id of one list is found in the other: order and repetition aside.
bool SameIds(const std::vector<CObjectPicker::SelectionResult>& a, const std::vector<CObjectPicker::SelectionResult>& b) {
    return IdsOf(a) == IdsOf(b);
}

// The objects database's size threshold of a type; 1 without one.
float SizeThreshold(CObjectsDB& db, int type) {
    std::lock_guard<std::recursive_mutex> lock(CObjectsDB::Mutex());
    sqlite3_stmt* statement = db.GetStatement("GetTypeSizeThreshold");
    if (!statement) return 1.0f;
    sqlite3_bind_int(statement, 1, type);
    if (sqlite3_step(statement) != SQLITE_ROW) return 1.0f;
    return db.NormalizeSize(type, static_cast<float>(sqlite3_column_double(statement, 0)));
}

const char* const kRouteSuffix = "route";

}  // namespace

void ScenePicking::PickAt(unsigned x, unsigned y) {
    if (m_Earth.m_CameraInput.IsAutoViewActive()) {
        m_Earth.m_bSceneChanging = true;
        return;
    }
    if (m_Earth.m_pOrbitCamera) {
        m_Earth.m_pOrbitCamera->StopRotation();
        m_Earth.m_pOrbitCamera->StopAnimation();
    }
    m_Earth.m_nScaleReturnState = 0;

    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    if (std::hypot(fx - m_fLastPickX, fy - m_fLastPickY) > 2.0f * m_fPickTolerance) m_ClickCycle.clear();
    m_fLastPickX = fx;
    m_fLastPickY = fy;
    // After a drag, a zoom or a turn the pointer may stand where it stood, but
    // over another spot of the globe: that click is a first click there, not
    // a request for the next of the objects the last one found.
    if (m_Earth.m_pMainCamera) {
        const View view = ViewOf(*m_Earth.m_pMainCamera);
        if (ViewMovedSince(view, *m_Earth.m_pMainCamera)) {
            m_ClickCycle.clear();
            if (m_Earth.m_pPicker) m_Earth.m_pPicker->CycleList().clear();
        }
        m_LastPickView = view;
    }

    std::vector<CObjectPicker::SelectionResult> hits;
    if (m_Earth.m_pPicker && m_Earth.m_pMainViewport && m_Earth.m_pMainViewport->getActualWidth() > 0 && m_Earth.m_pMainViewport->getActualHeight() > 0) {
        const float zoom = std::clamp(m_Earth.m_fZoomScale.load(), 0.0f, 1.0f);
        hits = m_Earth.m_pPicker->Pick(fx / static_cast<float>(m_Earth.m_pMainViewport->getActualWidth()),
                               fy / static_cast<float>(m_Earth.m_pMainViewport->getActualHeight()), zoom, true);
    }
    SelectPickedObject(hits);
    m_Earth.m_bSceneChanging = true;
}

ScenePicking::View ScenePicking::ViewOf(const Ogre::Camera& camera) {
    return View{camera.getDerivedPosition(), camera.getDerivedDirection(), camera.getDerivedUp()};
}

bool ScenePicking::ViewMovedSince(const View& view, const Ogre::Camera& camera) const {
    // A pixel's angle, seen from the camera.
    const Ogre::Viewport* viewport = camera.getViewport();
    const float height = viewport && viewport->getActualHeight() > 0 ? static_cast<float>(viewport->getActualHeight()) : 720.0f;
    const float pixel = camera.getFOVy().valueRadians() / height;
    const Ogre::Vector3& last = m_LastPickView.position;
    const float distance = std::max(std::max(last.length(), view.position.length()), 1.0f);
    return view.position.distance(last) > pixel * distance ||
           view.direction.distance(m_LastPickView.direction) > pixel || view.up.distance(m_LastPickView.up) > pixel;
}

void ScenePicking::SelectPickedObject(const std::vector<CObjectPicker::SelectionResult>& hits) {
    ClearSelection();

    std::size_t index = 0;
    if (hits.size() > 1 && !m_ClickCycle.empty() && SameIds(m_ClickCycle, hits)) {
        // The same objects again: the next one is offered.
        std::rotate(m_ClickCycle.begin(), m_ClickCycle.begin() + 1, m_ClickCycle.end());
        const int next = m_ClickCycle.front().objectID;
        const auto found = std::find_if(hits.begin(), hits.end(),
                                        [next](const CObjectPicker::SelectionResult& r) { return r.objectID == next; });
        index = found == hits.end() ? 0 : static_cast<std::size_t>(found - hits.begin());
    } else {
        m_ClickCycle = hits;
    }

    if (hits.empty()) {
        m_nSelectedObjectID = 0;
        m_SelectedAnchor = PickAnchor{};
        if (m_Earth.m_pInfoPopup) m_Earth.m_pInfoPopup->Hide();
        return;
    }
    const CObjectPicker::SelectionResult& chosen = hits[index];
    // A shown plane stands still.
    if (m_Earth.m_pPlanes) m_Earth.m_pPlanes->HoldPlanes(chosen.objectID);
    SelectShips(chosen.objectID);
    m_nSelectedObjectID = chosen.objectID;
    m_SelectedAnchor = DescribeObject(chosen);
    if (m_Earth.m_pInfoPopup) {
        m_Earth.m_pInfoPopup->SetSkyView(m_Earth.m_pPicker && m_Earth.m_pPicker->m_bSkyMode);
        m_Earth.m_pInfoPopup->Show(chosen.objectID, m_SelectedAnchor.position);
    }
    m_Earth.m_bSceneChanging = true;
}

void ScenePicking::ClearSelection() {
    // Ships and planes carry the highlight.
    if (m_Earth.m_pPlanes) m_Earth.m_pPlanes->ReleasePlanes();
    if (m_Earth.m_pShipControl)
        for (std::list<ShipState>* fleet : {&m_Earth.m_pShipControl->m_Ships, &m_Earth.m_pShipControl->m_Icebreakers})
            for (ShipState& ship : *fleet) ship.selected = false;
}

ScenePicking::PickAnchor ScenePicking::DescribeObject(const CObjectPicker::SelectionResult& chosen) {
    PickAnchor anchor;
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    CObjectPicker::CObject* object = chosen.object.get();
    const int kind = object ? object->GetKind() : kPickGeneric;
    const Ogre::Vector3 objectPosition = object ? object->GetPosition() : chosen.point;
    if (!db) {
        anchor.position = chosen.point;
        return anchor;
    }
    const AnchorTypes& types = Types(*db);

    if (chosen.typeID == types.vehicle) return DescribeShip(chosen);
    if (chosen.typeID == types.plane && m_Earth.m_pPlanes) {
        // A plane anchors at its node; one that no longer flies where it was
        // clicked.
        if (Ogre::SceneNode* node = m_Earth.m_pPlanes->GetPlaneNode(chosen.objectID)) {
            anchor.position = node->_getDerivedPosition();
            anchor.nodeName = node->getName();
        } else {
            anchor.position = chosen.point;
        }
        return anchor;
    }
    if (chosen.typeID == types.star) {
        if (m_Earth.m_pStarrySky) anchor.position = m_Earth.m_pStarrySky->GetObjectPosition(chosen.objectID);
        return anchor;
    }

    bool big = db->GetBigObjectTypes().count(chosen.typeID) > 0;
    if (!big && chosen.typeID == types.island) {
        // An island whose caption never shows is anchored where it was hit.
        const auto& islands = m_Earth.m_ObjectGroups[2].GetObjects();
        const auto entry = std::find_if(islands.begin(), islands.end(),
                                        [&](const EarthObject& o) { return o.m_nObjectID == chosen.objectID; });
        big = entry == islands.end() || !entry->m_bCaptioned;
    }
    if (!big) big = db->GetObjectSize(chosen.objectID) > SizeThreshold(*db, chosen.typeID);

    if (kind == kPickSphere) {
        anchor.position = objectPosition;
    } else if (big) {
        anchor.position = chosen.point;
    } else if (chosen.typeID == types.building && kind == kPickGeometry) {
        anchor.position = objectPosition;
        auto* geometry = static_cast<CObjectPicker::CGeomObject*>(object);
        const std::string name = geometry->GetNode() ? geometry->GetNode()->getName() : std::string();
        if (name.size() >= 7 && name.compare(name.size() - 5, 5, kRouteSuffix) == 0) {
            // A building on a route is shown at the route's own node.
            const std::string base = name.substr(0, name.size() - 6);
            for (const std::string& candidate : {base, base + "01"}) {
                if (m_Earth.m_pSceneMgr && m_Earth.m_pSceneMgr->hasSceneNode(candidate)) {
                    anchor.position = m_Earth.m_pSceneMgr->getSceneNode(candidate)->_getDerivedPosition();
                    break;
                }
            }
        }
    } else {
        anchor.position = db->GetObjectPosition(chosen.objectID);
        if (anchor.position.squaredLength() < 1e-12f) anchor.position = object ? objectPosition : chosen.point;
    }
    return anchor;
}

std::vector<std::shared_ptr<CObjectPicker::CObject>> ScenePicking::LoadHelpers(const std::string& name) {
    std::vector<std::shared_ptr<CObjectPicker::CObject>> made;
    if (!m_Earth.m_pPicker) return made;
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (!root) return made;

    // The pick geometry is loaded into a scene of its own, copied, and gone.
    Ogre::SceneManager* scene = root->createSceneManager();
    scene->getRootSceneNode()->createChildSceneNode("App");
    const std::string group = name + "SSS";
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (!groups.resourceGroupExists(group)) groups.createResourceGroup(group);
    try {
        CSceneLoader loader;
        loader.SetResourceGroup(group);
        loader.Load(name + ".SSS", scene);
    } catch (const std::exception& error) {
        LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, name.c_str(), error.what()));
    }

    std::vector<Ogre::Entity*> entities;
    for (const auto& [entityName, entity] : scene->getMovableObjects("Entity"))
        entities.push_back(static_cast<Ogre::Entity*>(entity));
    std::sort(entities.begin(), entities.end(),
              [](const Ogre::Entity* a, const Ogre::Entity* b) { return a->getName() < b->getName(); });

    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    for (Ogre::Entity* entity : entities) {
        const std::string& entityName = entity->getName();
        std::unordered_set<int> ids = db ? db->GetSceneObjectIDs(entityName) : std::unordered_set<int>{};
        // A two-digit counter at the end names the same object.
        if (ids.empty() && db) ids = db->GetSceneObjectIDs(entityName.size() >= 2 ? entityName.substr(0, entityName.size() - 2) : entityName);
        if (ids.empty()) {
            LogMessage(FormatString("LoadHelpers(%s): No IDs for \"%s\" found.", name.c_str(), entityName.c_str()));
            continue;
        }
        auto object = std::make_shared<CObjectPicker::CGeomObject>(entity, ids);
        // The places in these areas are picked before them.
        object->SetArea(true);
        m_Earth.m_EarthPickObjects.push_back(object);
        m_Earth.m_pPicker->AddObject(object);
        made.push_back(object);
    }

    root->destroySceneManager(scene);
    if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
    return made;
}

void ScenePicking::SelectShips(int objectID) {
    if (!m_Earth.m_pShipControl || objectID == 0) return;
    for (std::list<ShipState>* fleet : {&m_Earth.m_pShipControl->m_Ships, &m_Earth.m_pShipControl->m_Icebreakers})
        for (ShipState& ship : *fleet)
            if (ship.objectId == objectID) ship.selected = true;
}

ScenePicking::PickAnchor ScenePicking::DescribeShip(const CObjectPicker::SelectionResult& chosen) {
    PickAnchor anchor;
    if (!m_Earth.m_pShipControl) return anchor;
    // Ships of one kind share their object: the ship whose hit volume was
    // clicked is the one shown, else the first of that object.
    const Ogre::Node* hitNode = nullptr;
    if (chosen.object && chosen.object->GetKind() == kPickGeometry)
        hitNode = static_cast<CObjectPicker::CGeomObject*>(chosen.object.get())->GetNode();
    const ShipState* first = nullptr;
    const ShipState* clicked = nullptr;
    for (const std::list<ShipState>* fleet : {&m_Earth.m_pShipControl->m_Ships, &m_Earth.m_pShipControl->m_Icebreakers}) {
        for (const ShipState& ship : *fleet) {
            if (ship.objectId != chosen.objectID) continue;
            if (!first) first = &ship;
            if (hitNode && hitNode->getParent() == ship.node) clicked = &ship;
        }
    }
    const ShipState* found = clicked ? clicked : first;
    if (!found) return anchor;
    const Ogre::Node* anchorNode = found->node->numChildren() > 0 ? found->node->getChild(0) : found->node;
    anchor.position = anchorNode->_getDerivedPosition();
    anchor.nodeName = found->node->getName();
    return anchor;
}
