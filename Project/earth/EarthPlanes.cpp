// The planes' step of the frame: the planes setting shows or retires them,
// they fly as the engine camera sees them, and they wind down while the power
// manager is stopped.
#include "Project/earth/Earth.h"

#include "Project/population/Planes.h"

void CEarth::UpdatePlanes(bool running) {
    if (!m_pPlanes) return;
    m_pPlanes->SetEnabled(m_bPlanes);
    m_pPlanes->Update(m_pMainCamera);
    m_pPlanes->SetStopping(!running);
}
