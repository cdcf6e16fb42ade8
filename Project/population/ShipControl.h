// Ships and icebreakers sailing closed routes around the globe. Each fleet
// and its routes come from numbered nodes of the ship scene; a ship takes a
// free route at random, sails it at a tunable speed and distance from the
// globe's centre, turns smoothly and scrolls its wake. Ships appear, and
// after a full lap retire, only while the camera cannot see them.
#pragma once

#include <OgrePrerequisites.h>

#include "Engine/SplinePath.h"
#include "Engine/TuningControl.h"
#include "Project/ui/ObjectPicker.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

// One closed route: unit vectors with the first point repeated at the end.
struct ShipRoute {
    CSplinePath path;
    // A ship holds the route; at most one at a time.
    bool inUse = false;
    // Sailed in the order of its points when true, against it when false.
    bool forward = false;
};

// One ship. Its node is its local frame: X to the side, Y the heading, Z
// away from the globe's centre.
struct ShipState {
    // Holds a route and sails it.
    bool active = false;
    // Revealed since it took its current route.
    bool shown = false;
    // Picked by the user: it stands still.
    bool selected = false;
    Ogre::SceneNode* node = nullptr;
    // The current route (not owned); null when none.
    ShipRoute* route = nullptr;
    // Travelled in the current lap, 0 to the route's length.
    float distance = 0.0f;
    std::int32_t laps = 0;
    // The wake and its texture's scroll speed and offset (always in (-1, 1)).
    Ogre::Entity* wavesEntity = nullptr;
    float wavesSpeed = 0.0f;
    float wavesOffset = 0.0f;
    // The object id of the hit volume's pick object; 0 without one.
    std::int32_t objectId = 0;
};

class CShipControl : public CTuningControlListener {
public:
    // Builds both fleets and their routes from the first scene manager of the
    // root and declares "Ships.Radius" and "Ships.Speed". Without a scene
    // manager the control stays empty. The picker is required.
    CShipControl(Ogre::Camera* camera, TuningControl* tuning, CObjectPicker* picker);
    // Deletes the routes and takes the ships' pick objects out of the picker;
    // the ships' nodes, wakes and materials belong to the scene.
    ~CShipControl() override;
    CShipControl(const CShipControl&) = delete;
    CShipControl& operator=(const CShipControl&) = delete;

    // Moves the ships, then the icebreakers; nothing while paused or for a
    // step of at most 1.1920929e-7.
    void Update(float dt);
    // One step of one fleet.
    void MoveAlongRoute(float dt, std::list<ShipState>& fleet, const std::vector<ShipRoute*>& routes);
    // Apply from the next step on.
    void SetSpeed(float speed) { m_Speed = speed; }
    void SetRadius(float radius) { m_Radius = radius; }

    Ogre::SceneManager* m_pSceneManager = nullptr;
    Ogre::Camera* m_pCamera = nullptr;
    std::list<ShipState> m_Ships;
    std::list<ShipState> m_Icebreakers;
    std::vector<ShipRoute*> m_ShipRoutes;
    std::vector<ShipRoute*> m_IcebreakerRoutes;
    bool m_Paused = false;
    // Route length (of the unit-vector routes) per second.
    float m_Speed = 0.0f;
    float m_Radius = 0.0f;
    CObjectPicker* m_pPicker = nullptr;
    std::vector<std::shared_ptr<CObjectPicker::CObject>> m_PickObjects;

private:
    // The nodes prefix01, prefix02, ... and the routes routePrefixGG_LL.
    void SetupFleet(std::list<ShipState>& fleet, std::vector<ShipRoute*>& routes, const std::string& prefix,
                    const std::string& routePrefix);
    // Advances and places one active ship.
    void StepShip(float dt, ShipState& ship);
    // Takes a free route for an idle ship and places it; false after ten
    // draws that all hit routes in use.
    bool TakeRoute(float dt, ShipState& ship, const std::vector<ShipRoute*>& routes);
};

// The point of a route at a distance sailed: the end of the route from its
// length on, looked up from the far end when the route runs backwards. A
// distance that no segment holds (a route of one point, or exactly its
// length) gives the route's last point.
Ogre::Vector3 ShipRoutePoint(ShipRoute& route, float distance);
