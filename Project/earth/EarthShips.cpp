// The ships in the scene controller: their step of the frame and their
// visibility.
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
