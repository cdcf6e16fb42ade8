// One frame of the scene: the parts built so far are stepped in the order of
// the full per-frame update, then the application's end-of-frame step runs.
#include "Project/earth/Earth.h"

#include "Project/atmosphere/Sun.h"
#include "Project/camera/Compass.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/earth/Fader.h"

bool CEarth::UpdateFrame(const Ogre::FrameEvent& event) {
    m_bSceneChanging = false;

    if (m_pCameraManager) {
        if (CEarthCamera* camera = m_pCameraManager->GetCurrentCamera()) camera->Update();
    }
    m_BillBoards.Update();
    if (m_pSun) m_pSun->Update(1.0f, m_pCameraManager);
    if (m_pScreenFader) m_pScreenFader->Update();
    if (m_pThemeFader) m_pThemeFader->Update();
    if (m_pCompass && m_pMainCamera) m_pCompass->Update(m_pMainCamera);

    return UpdateAnimations(event);
}
