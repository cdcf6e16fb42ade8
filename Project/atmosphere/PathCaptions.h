// Names written along curves that the scene artist drew on the globe
// (rivers, routes, a theme's currents). One object serves one group of the
// objects database's path groups: its scene file holds every curve as a row
// of "Dummy_" nodes, each curve's name is looked up in the database and its
// label laid along the curve. Place, letter size and spacing of every
// caption, per language, come from the tuning tree and follow it live.
#pragma once

#include "Engine/SplinePath.h"
#include "Engine/TuningControl.h"
#include "Project/atmosphere/MulticaptionObject.h"
#include "Project/places/CaptionLayout.h"
#include "Project/places/StaticText3D.h"

#include <OgreColourValue.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CObjectPicker;
class CStaticText3DPickerObject;
class TextureFont;

class CPathCaptions : public CMulticaptionObject, public CTuningControlListener, public CCaptionLayer {
public:
    static constexpr std::uint8_t kRenderQueue = 52;

    struct PathCaption {
        CStaticText3D* text = nullptr;
        TextHandle handle;
        CSplinePath path;
        float width = 0.0f;  // the label in text units
        int length = 0;      // letters of the label
        bool individualColor = false;
        int customProperty = 0;
        std::string name;  // the caption's name in the database, with pick objects only
        int objectId = 0;
        // Laid out from the far end of its path, as a view upside down asks.
        bool turned = false;
    };

    // prefix: the group's tuning prefix and resource group; name: the group's
    // name, which prefixes its curves' names in the database and its scene
    // nodes.
    CPathCaptions(const std::string& prefix, const std::string& name, const std::string& sceneFile,
                  TuningControl* tuning, TextureFont* font, bool createHelpers);
    ~CPathCaptions() override;
    CPathCaptions(const CPathCaptions&) = delete;
    CPathCaptions& operator=(const CPathCaptions&) = delete;

    std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) override;
    // Adds the captions' pick objects (made with createHelpers) to the
    // picker; the destructor takes them out again.
    void RegisterPickObjects(CObjectPicker* picker);
    // Shows or hides every caption.
    void SetVisible(bool shown);
    // One frame: every caption gets the alpha of the camera scale; captions
    // of objects with a custom property only while those are shown.
    void UpdateFading();
    // Each caption reads upright in the view (the camera's view matrix):
    // a caption that the view shows reading backwards turns around. Whether
    // any turned.
    bool TurnUpright(const Ogre::Matrix4& view);

    const std::map<std::string, PathCaption>& GetCaptions() const { return m_Captions; }
    // Every caption laid out along the paths, with the alpha it was drawn
    // with in the last frame.
    void ForEachCaption(const Visit& visit) const override;
    CStaticText3D* GetMainText() const { return m_pMainText.get(); }
    CStaticText3D* GetAlternativeText() const { return m_pAlternativeText.get(); }
    const std::vector<std::shared_ptr<CStaticText3DPickerObject>>& GetPickObjects() const { return m_PickObjects; }
    const std::string& GetPrefix() const { return m_strPrefix; }

    bool drawSplines = false;
    bool visible = true;
    bool showCustomCaptions = true;
    float cameraScale = 0.0f;
    float scaleLimitMin = -1.0f;
    float scaleLimitMax = 0.0f;
    float minAlpha = 0.0f;
    float maxAlpha = 1.0f;
    Ogre::ColourValue textColor = Ogre::ColourValue::White;
    bool uppercase = false;

private:
    void LoadPathDummies(const std::string& sceneFile);
    void InitCaptions();
    void DisableShadows();
    void CreateAlternativeText();
    // A caption's start, size or spacing changed: its range follows.
    void UpdateCaptionRange(const std::string& key, bool english, float start, float size, float letterSpacing);
    void LinkCaption(const std::string& key, const std::string& language, bool english);
    // The pick strips follow the captions as they are laid out now.
    void PreparePickStrips();
    void LinkTextShade(CStaticText3D* text, const std::string& shade);
    std::string CaptionKeyBase(const std::string& key) const { return m_strPrefix + ".Captions." + key + "."; }

    // Curve key -> the names of its dummy nodes; emptied once the captions
    // are made.
    std::map<std::string, std::vector<std::string>> m_PathRows;
    std::map<std::string, PathCaption> m_Captions;
    // The alpha of the last UpdateFading.
    float m_fDrawnAlpha = 0.0f;
    std::unique_ptr<CStaticText3D> m_pMainText;
    std::unique_ptr<CStaticText3D> m_pAlternativeText;
    TextureFont* m_pFont = nullptr;
    std::string m_strPrefix;
    std::string m_strName;
    bool m_bInitialised = false;
    bool m_bCreateHelpers = false;
    std::vector<std::shared_ptr<CStaticText3DPickerObject>> m_PickObjects;
    CObjectPicker* m_pPicker = nullptr;
};
