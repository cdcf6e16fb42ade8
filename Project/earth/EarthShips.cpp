// The ships in the scene controller: their step of the frame, their
// visibility, and what a click on one selects and where it is shown.
#include "Project/earth/Earth.h"

#include "Engine/PowerManager.h"
#include "Project/population/ShipControl.h"

#include <OgreSceneNode.h>

#include <limits>

void CEarth::UpdateShipVisibility() {
    if (!m_pShipControl) return;
    // A retired ship keeps its shown flag until it takes a new route; it
    // stays hidden meanwhile.
    for (std::list<ShipState>* fleet : {&m_pShipControl->m_Ships, &m_pShipControl->m_Icebreakers})
        for (ShipState& ship : *fleet) ship.node->setVisible(ship.active && ship.shown, true);
}

void CEarth::UpdateShips(float dt, float speedFactor) {
    CPowerManager* powerManager = GetPowerManager();
    if (!m_pShipControl || (powerManager && !powerManager->IsRunning())) return;
    if (!m_bShipsVisible) {
        for (std::list<ShipState>* fleet : {&m_pShipControl->m_Ships, &m_pShipControl->m_Icebreakers})
            for (ShipState& ship : *fleet) ship.node->setVisible(false, true);
        m_pShipControl->m_Paused = true;
        return;
    }
    UpdateShipVisibility();
    m_pShipControl->m_Paused = false;
    const float step = dt * speedFactor;
    if (step > std::numeric_limits<float>::epsilon()) {
        m_pShipControl->MoveAlongRoute(step, m_pShipControl->m_Ships, m_pShipControl->m_ShipRoutes);
        m_pShipControl->MoveAlongRoute(step, m_pShipControl->m_Icebreakers, m_pShipControl->m_IcebreakerRoutes);
    }
}

void CEarth::SelectShips(int objectID) {
    if (!m_pShipControl || objectID == 0) return;
    for (std::list<ShipState>* fleet : {&m_pShipControl->m_Ships, &m_pShipControl->m_Icebreakers})
        for (ShipState& ship : *fleet)
            if (ship.objectId == objectID) ship.selected = true;
}

CEarth::PickAnchor CEarth::DescribeShip(const CObjectPicker::SelectionResult& chosen) {
    PickAnchor anchor;
    if (!m_pShipControl) return anchor;
    // Ships of one kind share their object: the ship whose hit volume was
    // clicked is the one shown, else the first of that object.
    const Ogre::Node* hitNode = nullptr;
    if (chosen.object && chosen.object->GetKind() == kPickGeometry)
        hitNode = static_cast<CObjectPicker::CGeomObject*>(chosen.object.get())->GetNode();
    const ShipState* first = nullptr;
    const ShipState* clicked = nullptr;
    for (const std::list<ShipState>* fleet : {&m_pShipControl->m_Ships, &m_pShipControl->m_Icebreakers}) {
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
