#include "Project/ui/InfoPopup.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/ui/BalloonLayout.h"

#include <OgreCamera.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgrePanelOverlayElement.h>
#include <OgrePass.h>
#include <OgreRenderTarget.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <cmath>

namespace {

constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
constexpr const char* kNoCamera = "ERROR: It needs to setup camera before CInfoPopup::update calling";

float Round8Bit(float channel) { return std::round(channel * 255.0f) / 255.0f; }

}  // namespace

CInfoPopup::CInfoPopup(Ogre::SceneManager* sceneManager) : m_pSceneMgr(sceneManager) {
    m_Lines.reserve(10);
    // Without the overlay system (a scene without screen controls) there is no balloon.
    if (auto* overlays = Ogre::OverlayManager::getSingletonPtr()) m_pOverlay = overlays->getByName("Popup");
    if (m_pOverlay) {
        try {
            m_pBody = m_pOverlay->getChild("popup");
            m_pPointer = m_pBody->getChild("pointer");
        } catch (const Ogre::Exception&) {
            m_pBody = nullptr;
            m_pPointer = nullptr;
        }
    }
    if (m_pBody) {
        m_Materials.push_back(m_pBody->getMaterial());
        m_Materials.push_back(m_pPointer->getMaterial());
        // The overlay makes its vertex buffers when first shown. Clicks open
        // the balloon on the click worker, which has no GL context, so that
        // happens here, on the thread that renders.
        m_pOverlay->show();
        m_pOverlay->hide();
    } else {
        LogMessage("CInfoPopup: the overlay \"Popup\" with \"popup\" and \"pointer\" is missing");
    }

    // Black glyphs on the light balloon: an outline around them (the screen
    // texts' dark halo) would only thicken and blur them, so the balloon's
    // font has none and its text draws without the shadow pass.
    m_pFont = std::make_shared<TextureFont>();
    if (!m_pFont->LoadFromResource("captions.fnt", "")) LogMessage("CInfoPopup: cannot load captions.fnt");
    m_pText = std::make_shared<TextureText>();
    m_pText->SetFont(m_pFont.get());
    m_pText->SetSceneManager(sceneManager);
    m_pText->SetRenderQueueGroup(101);
    m_HideTimer.Restart();
}

CInfoPopup::~CInfoPopup() = default;

bool CInfoPopup::IsVisible() const { return m_pOverlay && m_pOverlay->isVisible(); }

void CInfoPopup::Show(int objectId, const Ogre::Vector3& position) {
    CObjectsDB* database = CObjectsDB::getSingletonPtr();
    if (!database) {
        LogMessage("CInfoPopup: no objects database");
        return;
    }
    const ObjectInfo info = database->GetObjectInfo(objectId, false);
    const Ogre::ColourValue colour = database->GetInfoColorForType(info.typeID);
    EarthObject object;
    const bool found = database->GetEarthObject(objectId, object, false);
    ShowText(info.shortDescription, colour, found && object.m_bCaptionOnLeft, position);
}

void CInfoPopup::ShowText(const std::wstring& text, const Ogre::ColourValue& colour, bool captionOnLeft,
                          const Ogre::Vector3& position) {
    // The side and the pointer need the viewport the balloon opens in.
    if (!m_pCamera || !m_pCamera->getViewport()) {
        LogMessage(kNoCamera);
        return;
    }
    if (!m_pBody) return;
    if (m_OnHide) m_OnHide();
    m_pOverlay->show();
    m_Position = position;

    // Wrap to a block about six times wider than tall.
    const int lineHeight = m_pFont->GetLineHeight();
    const float oneLine = m_pText->GetTextWidth(m_TextScale, text);
    int lineCount = 1, maxLineWidth = 0;
    WrapText(text, BalloonWrapWidth(oneLine, lineHeight, m_TextScale), lineCount, maxLineWidth);

    const float bodyWidth = static_cast<float>(maxLineWidth + 30);
    const float bodyHeight = static_cast<float>(lineHeight) * static_cast<float>(lineCount) * m_TextScale + 27.0f;
    m_pBody->setDimensions(bodyWidth, bodyHeight);
    m_TotalHeight = m_pPointer->getHeight() + bodyHeight - 1.0f;
    m_HideTimer.Restart();

    m_Colour = Ogre::ColourValue(Round8Bit(colour.r), Round8Bit(colour.g), Round8Bit(colour.b), m_Colour.a);
    SetAlpha(0.0f);
    SetAlpha(1.0f);  // forces the new colour into the materials

    Ogre::Viewport* viewport = m_pCamera->getViewport();
    const Ogre::Vector2 screen = GetScreenPosition(viewport);
    m_bLeftSide = BalloonOnLeft(screen.x, bodyWidth, static_cast<float>(viewport->getActualWidth()), captionOnLeft);
    PlacePointer(m_bLeftSide);
    if (m_OnPlaced) m_OnPlaced(screen);

    m_SnapOffsetX = m_SnapOffsetY = 0.0f;
    m_bSnapPending = true;
}

void CInfoPopup::PlacePointer(bool left) {
    auto* panel = dynamic_cast<Ogre::PanelOverlayElement*>(m_pPointer);
    if (left) {
        if (panel) panel->setUV(1, 0, 0, 1);  // mirrored: the tail points right
        m_pPointer->setLeft(m_pBody->getWidth() - m_pPointer->getWidth());
    } else {
        if (panel) panel->setUV(0, 0, 1, 1);
        m_pPointer->setLeft(0);
    }
}

void CInfoPopup::Hide() {
    if (m_pOverlay) m_pOverlay->hide();
    m_pText->Clear();
    // A click hides the balloon on the click worker, which has no GL
    // context: the emptied text reaches its vertex buffer in the next update.
    m_bTextUpdatePending = true;
    if (m_OnHide) m_OnHide();
}

void CInfoPopup::update(Ogre::Viewport* viewport) {
    if (!m_pCamera) {
        LogMessage(kNoCamera);
        return;
    }
    if (m_bTextUpdatePending) {
        m_bTextUpdatePending = false;
        m_pText->Update();
    }
    if (!m_pBody || !viewport) return;

    Ogre::Vector2 ndc;
    const bool inFront = Project(viewport, ndc);
    const float width = static_cast<float>(viewport->getActualWidth());
    const float height = static_cast<float>(viewport->getActualHeight());
    const Ogre::Vector2 screen = GetScreenPosition(viewport);

    m_pBody->setHorizontalAlignment(Ogre::GHA_LEFT);
    m_pBody->setVerticalAlignment(Ogre::GVA_TOP);
    float top = screen.y - m_TotalHeight * m_BalloonScale;
    float left = m_bLeftSide ? screen.x - m_pBody->getWidth() * m_BalloonScale : screen.x;
    // Land on whole pixels at the snap and keep that sub-pixel phase while
    // moving, so the text does not shimmer.
    if (m_bSnapPending) {
        m_SnapOffsetX = left - std::floor(left);
        m_SnapOffsetY = top - std::floor(top);
        m_bSnapPending = false;
    }
    left -= m_SnapOffsetX;
    top -= m_SnapOffsetY;
    const float cx = width / 2, cy = height / 2;
    m_pBody->setPosition((left - cx) / m_BalloonScale + cx, (top - cy) / m_BalloonScale + cy);

    // A point behind the camera would project mirrored into the view: it is
    // out of sight like one beyond the rim.
    const float alpha = !inFront ? 0.0f : m_bSkyView ? 1.0f : BalloonFade(m_pCamera->getDerivedPosition(), m_Position);
    SetAlpha(alpha);

    if (IsVisible()) {
        if (alpha > kEpsilon) {
            m_HideTimer.Restart();
        } else if (m_HideTimer.Advance() > m_HideTime) {
            Hide();
            return;
        }
        WriteText(left, top, alpha);
    }
}

void CInfoPopup::WriteText(float left, float top, float alpha) {
    m_pText->Clear();
    const float pitch = static_cast<float>(m_pFont->GetLineHeight()) * m_TextScale;
    if (std::fabs(alpha) >= kEpsilon) {
        float y = top + 12;
        for (const std::wstring& line : m_Lines) {
            m_pText->AddText(left + 15, y, line, Ogre::ColourValue(0, 0, 0, alpha), m_TextScale);
            y += pitch;
        }
    }
    m_pText->Update();
}

void CInfoPopup::SetAlpha(float alpha) {
    if (std::fabs(alpha - m_Colour.a) <= kEpsilon) return;
    m_Colour.a = alpha;
    for (const Ogre::MaterialPtr& material : m_Materials) {
        if (!material || material->getNumTechniques() == 0) continue;
        Ogre::Technique* technique = material->getTechnique(0);
        if (technique->getNumPasses() == 0) continue;
        Ogre::Pass* pass = technique->getPass(0);
        if (!pass->hasFragmentProgram()) continue;
        Ogre::GpuProgramParametersSharedPtr parameters = pass->getFragmentProgramParameters();
        SetIfDeclared(parameters, "colour", m_Colour);
    }
}

bool CInfoPopup::Project(Ogre::Viewport* viewport, Ogre::Vector2& screen) const {
    Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
    if (!camera) return false;
    const Ogre::Vector4 view = camera->getViewMatrix() * Ogre::Vector4(m_Position.x, m_Position.y, m_Position.z, 1);
    const Ogre::Vector4 clip = camera->getProjectionMatrix() * Ogre::Vector4(view.x, view.y, view.z, view.w);
    if (std::fabs(clip.w) > kEpsilon) {
        screen = Ogre::Vector2(clip.x / clip.w, clip.y / clip.w);
    } else {
        screen = Ogre::Vector2(clip.x, clip.y);
    }
    return clip.w > 0.0f;  // the camera looks down -Z: w is the distance ahead
}

Ogre::Vector2 CInfoPopup::GetScreenPosition(Ogre::Viewport* viewport) const {
    Ogre::Vector2 ndc;
    if (!viewport || !viewport->getCamera()) return Ogre::Vector2::ZERO;
    Project(viewport, ndc);
    const float width = static_cast<float>(viewport->getActualWidth());
    const float height = static_cast<float>(viewport->getActualHeight());
    return {width * (0.5f + 0.5f * ndc.x), height * (0.5f - 0.5f * ndc.y)};
}

void CInfoPopup::WrapText(const std::wstring& text, int maxWidth, int& lineCount, int& maxLineWidth) {
    const TextureFont& font = *m_pFont;
    const float scale = m_TextScale;
    const bool hasGlyphs = !font.GetGlyphs().empty();
    BalloonWrap wrap = WrapBalloonText(text, maxWidth, [&font, scale, hasGlyphs](wchar_t c) {
        return hasGlyphs ? font.GetGlyph(c).advance * scale : 0.0f;
    });
    m_Lines = std::move(wrap.lines);
    lineCount = wrap.lineCount;
    maxLineWidth = wrap.maxLineWidth;
}

void CInfoPopupUpdateListener::preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) {
    if (m_pPopup) m_pPopup->update(event.source);
}

void CInfoPopup::SetScale(float scale) {
    if (m_pOverlay) m_pOverlay->setScale(scale, scale);
    m_BalloonScale = scale;
}
