/*
 * Darkens the whole screen and clears it again, calling back in between so that a change of scene
 * happens unseen. Start resets the fade and shows a black rectangle; Update, called once a frame,
 * advances it and passes the opacity to the material and the captions. When black is reached, the
 * callback waits for the next Update, so that a black frame can be drawn before a slow switch. The
 * fade then runs back and the rectangle is hidden.
 */
#include "Project/earth/Fader.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/TextureText.h"
#include "desktop/Text.h"

#include <OgreAxisAlignedBox.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRectangle2D.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <cmath>

const char* const CFader::kMaterialName = "Materials/Fader";

CFader::CFader(Ogre::SceneManager* sceneManager) {
    m_Fade.SetAlpha(0.0f);
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(kMaterialName, Ogre::RGN_AUTODETECT);
    if (material && material->getNumTechniques() > 0 && material->getTechnique(0)->getNumPasses() > 0)
        m_pPass = material->getTechnique(0)->getPass(0);
    if (!m_pPass) {
        // The fade still runs and calls back; only the picture is missing.
        LogMessage(FormatString("%s: Material %s not found.", __PRETTY_FUNCTION__, kMaterialName));
        // The rectangle stays null from here on, which is why the other methods test it before
        // use.
        return;
    }
    if (m_pPass->getNumTextureUnitStates() > 0) m_pTextureUnit = m_pPass->getTextureUnitState(0);

    m_pRectangle = OGRE_NEW Ogre::Rectangle2D(true);
    // Left, top, right and bottom in screen coordinates from -1 to 1, which cover the whole view.
    m_pRectangle->setCorners(-1.0f, 1.0f, 1.0f, -1.0f);
    m_pRectangle->setMaterial(material);
    m_pRectangle->setRenderQueueGroup(kRenderQueue);
    // Never culled, whatever the camera looks at.
    Ogre::AxisAlignedBox box;
    box.setInfinite();
    m_pRectangle->setBoundingBox(box);
    m_pRectangle->setVisible(false);
    if (sceneManager) sceneManager->getRootSceneNode()->attachObject(m_pRectangle);
}

CFader::~CFader() {
    // Detached before it is deleted, so that the root node keeps no pointer to it.
    if (!m_pRectangle) return;
    m_pRectangle->detachFromParent();
    OGRE_DELETE m_pRectangle;
}

void CFader::Start() {
    m_fTime = 0.0f;
    m_Fade.SetAlpha(0.0f);
    m_Fade.Start(true, m_fTime);
    if (m_pRectangle) m_pRectangle->setVisible(true);
    m_bRunning = true;
}

// Bends the even progress so that darkness sets in slowly: 0 gives 0, 0.5 gives about 0.29 and 1
// gives 1.
float CFader::VisibleOpacity(float alpha) { return 1.0f - std::cos(alpha * Ogre::Math::HALF_PI); }

void CFader::Update() {
    if (!m_bRunning) return;

    // The screen has been black for a frame: the switch happens now.
    if (m_bCallbackPending) {
        if (m_Callback) m_Callback();
        m_bCallbackPending = false;
    }

    // Read after the callback on purpose: SetTheme sets the frame delta to 0, so the time spent
    // switching does not eat into the way back.
    const FrameClock* frameClock = GetFrameClock();
    m_fTime += m_Clock.GetSpeed() * (frameClock ? frameClock->GetFrameDelta() : 0.0f);
    if (m_Fade.IsFadingIn()) {
        if (m_Fade.Advance(m_fTime, kFadeSeconds)) {
            // Black: the way back starts from here, after the callback.
            m_bCallbackPending = true;
            m_Fade.Start(false, m_fTime);
        }
    } else if (m_Fade.Advance(m_fTime, kFadeSeconds)) {
        m_bRunning = false;
        if (m_pRectangle) m_pRectangle->setVisible(false);
    }
    Apply(VisibleOpacity(m_Fade.GetAlpha()));
}

void CFader::Apply(float f) {
    if (m_pTextureUnit)
        m_pTextureUnit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_MANUAL, Ogre::LBS_TEXTURE, f, 1.0f, 0.0f);
    // A shader version of the material takes the opacity as a constant.
    if (m_pPass && m_pPass->hasFragmentProgram()) {
        const Ogre::GpuProgramParametersSharedPtr& params = m_pPass->getFragmentProgramParameters();
        if (DeclaresConstant(params, "vertexColor"))
            params->setNamedConstant("vertexColor", Ogre::ColourValue(0.0f, 0.0f, 0.0f, f));
    }

    // The text is rebuilt at each step because its colour carries the opacity; when almost
    // transparent it is left empty.
    for (Caption& caption : m_Captions) {
        caption.colour.a = f;
        if (!caption.text) continue;
        caption.text->Clear();
        if (f > 0.001f)
            caption.text->AddAlignedText(caption.x, caption.y, 0.5f, 0.5f, m_strCaptionText, caption.colour,
                                         caption.scale);
        caption.text->Update();
    }
}
