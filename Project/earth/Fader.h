// A full-screen fade to black and back: a dark quad over the whole picture
// whose opacity rises, calls a function while the screen is black, then falls.
// It can also show centred captions (such as "Loading...") while it is dark.
#pragma once

#include "Engine/Fade.h"
#include "Engine/FrameClock.h"
#include "Engine/PowerManager.h"

#include <OgreColourValue.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace Ogre {
class Pass;
class Rectangle2D;
class SceneManager;
class TextureUnitState;
}  // namespace Ogre

class TextureText;

class CFader : public CPowerManagerObject {
public:
    // A caption drawn centred on (x, y), in pixels of its window.
    struct Caption {
        std::shared_ptr<TextureText> text;
        float x = 0.0f;
        float y = 0.0f;
        Ogre::ColourValue colour = Ogre::ColourValue::White;
        float scale = 1.0f;
    };

    // The fader's material: black, alpha-blended, drawn over everything.
    static const char* const kMaterialName;
    static constexpr std::uint8_t kRenderQueue = 104;

    explicit CFader(Ogre::SceneManager* sceneManager);
    // Takes the quad out of the scene and deletes it: OGRE has no factory for
    // it, so nothing else would.
    ~CFader() override;
    CFader(const CFader&) = delete;
    CFader& operator=(const CFader&) = delete;

    bool IsChanging() override { return m_bRunning; }
    bool GetSecondaryState() override { return false; }

    // The function called once the screen is black.
    void SetCallback(const std::function<void()>& callback) { m_Callback = callback; }

    // Starts a fade from transparent; a fade already running starts over (a
    // callback still pending runs at the next update).
    void Start();

    // Once a frame: steps the opacity and draws it.
    void Update();

    // The opacity that is drawn for an alpha: slow at the start of a fade to
    // black.
    static float VisibleOpacity(float alpha);

    // From the start of a fade to its end back at transparent.
    bool IsRunning() const { return m_bRunning; }
    // 0 transparent, 1 black.
    float GetAlpha() const { return m_Fade.GetAlpha(); }

    // What every caption shows, and one more caption to show it in.
    void SetCaptionText(const std::wstring& text) { m_strCaptionText = text; }
    void AddCaption(const Caption& caption) { m_Captions.push_back(caption); }
    const std::wstring& GetCaptionText() const { return m_strCaptionText; }
    const std::list<Caption>& GetCaptions() const { return m_Captions; }

    // Seconds of the fader's clock that a fade each way takes.
    static constexpr float kFadeSeconds = 0.6f;

private:
    friend class CFaderTestAccess;

    // Draws the opacity f into the material and the captions.
    void Apply(float f);

    // Rises toward black, then falls back; the alpha is its.
    Fade m_Fade;
    // Seconds of the fader's clock since the fade started.
    float m_fTime = 0.0f;
    bool m_bRunning = false;
    bool m_bCallbackPending = false;
    std::function<void()> m_Callback;
    // Null when the material is missing: the fade then runs without a picture.
    Ogre::Pass* m_pPass = nullptr;
    Ogre::TextureUnitState* m_pTextureUnit = nullptr;
    // The full-screen quad, attached to the root node; null when the
    // material is missing.
    Ogre::Rectangle2D* m_pRectangle = nullptr;
    AnimationClock m_Clock;
    std::list<Caption> m_Captions;
    // What every caption shows.
    std::wstring m_strCaptionText;
};
