// The geographic grid of the globe: owns its six parts, builds them once from
// the grid scene and forwards visibility, zoom and screen-scale changes.
#pragma once

#include "Engine/PowerManager.h"
#include "Project/grid/EarthGridPart.h"

#include <string>
#include <vector>

namespace Ogre {
class SceneManager;
}

class CObjectPicker;
class CStaticText3D;
class TextureFont;
class TuningControl;

class CEarthGrid : public CPowerManagerObject {
public:
    CEarthGrid(Ogre::SceneManager* sceneManager, TextureFont* font);
    ~CEarthGrid() override;
    CEarthGrid(const CEarthGrid&) = delete;
    CEarthGrid& operator=(const CEarthGrid&) = delete;

    // True while a part fades.
    bool IsChanging() override;
    bool GetSecondaryState() override { return false; }

    // Appends a part; ignored once the grid is built or for a part already in.
    // The grid owns the parts.
    void AddPart(CEarthGridPart* part);
    // Builds the parts from "grid.SSS" (the scene file argument is not read).
    void Init(const std::string& sceneFile, TuningControl* tuning, const std::string& prefix, CObjectPicker* picker);
    void SetAlpha(float zoomFactor);
    void SetScaleFactor(float factor);
    void SetVisible(bool visible, bool animated);
    // The place-names setting: captions of the parts' own texts on or off.
    void SetCaptionsVisible(bool visible);

    const std::vector<CEarthGridPart*>& GetParts() const { return m_Parts; }
    // The first part that answers to the name, or null.
    CEarthGridPart* FindPartByHighlightName(const std::string& name) const;
    CStaticText3D* GetSharedText() const { return m_pSharedText; }
    bool IsInitialised() const { return m_bInitialised; }
    bool IsVisible() const { return m_bVisible; }

private:
    Ogre::SceneManager* m_pSceneManager = nullptr;
    TextureFont* m_pFont = nullptr;
    CStaticText3D* m_pSharedText = nullptr;
    std::vector<CEarthGridPart*> m_Parts;
    bool m_bInitialised = false;
    bool m_bVisible = true;
    // Relief heights under the captions; not read yet.
    GridHeightMap* m_pHeightMap = nullptr;
};
