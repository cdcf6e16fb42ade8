// The major ocean currents on the globe: ribbons laid on the sea whose
// texture flows along each current at its own speed, and the current's name
// along each captioned stretch, coloured as a cold or a warm current. All of
// it comes from one scene file: ribbon entities on one base material (two
// texture units, the second scrolled), "Dummy_" nodes that mark the points of
// the caption paths and "HCUR_" pick geometry; the names come from the
// objects database.
#pragma once

#include "Engine/ScenePart.h"
#include "Engine/SplinePath.h"
#include "Engine/TuningControl.h"
#include "Project/atmosphere/MulticaptionObject.h"
#include "Project/places/CaptionLayout.h"
#include "Project/places/StaticText3D.h"

#include <OgreMaterial.h>
#include <OgrePrerequisites.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CEarthMaterialManager;
class CObjectPicker;
class CStaticText3DPickerObject;
class TextureFont;

class CCurrents : public CMulticaptionObject, public CTuningControlListener, public ScenePart, public CCaptionLayer {
public:
    // The resource group of everything the currents load and clone.
    static constexpr const char* kResourceGroup = "Currents";
    // The captions' render queue, with the other 3D captions.
    static constexpr std::uint8_t kCaptionRenderQueue = 52;

    struct CurrentMaterial {
        Ogre::MaterialPtr material;
        float speed = 0.0f;
    };
    struct CurrentCaption {
        CStaticText3D* text = nullptr;
        TextHandle handle;
        CSplinePath path;
        int objectId = 0;
        std::string pickName;
        // Laid out from the far end of its path, as a view upside down asks.
        bool turned = false;
    };

    // Loads the scene file into the scene manager "Main" and builds the
    // ribbons, the captions and their material variants.
    CCurrents(const std::string& sceneFile, TuningControl* tuning, TextureFont* font,
              CEarthMaterialManager* materials);
    ~CCurrents() override;
    CCurrents(const CCurrents&) = delete;
    CCurrents& operator=(const CCurrents&) = delete;

    // Once a frame: the ribbons' textures flow, the captions fade with scale.
    void Update(float animationSpeed);
    // The scene's frame: the flow at the speed factor. The zoom scale fades
    // the captions.
    void UpdateFrame(const SceneFrame& frame) override { Update(frame.speedFactor); }
    void SetZoom(const SceneZoom& zoom) override { scale = zoom.scale; }
    void SetVisible(bool currents, bool captions);
    // Each name reads upright in the view (the camera's view matrix): a name
    // that the view shows reading backwards turns around. Whether any turned.
    bool TurnUpright(const Ogre::Matrix4& view);
    // The ribbons are shown.
    bool IsVisible() const { return m_bCurrentsVisible; }
    bool AreCaptionsVisible() const { return m_bCaptionsVisible; }
    // Every name laid out along the currents, with the alpha it was drawn
    // with in the last frame.
    void ForEachCaption(const Visit& visit) const override;
    std::vector<Ogre::Vector3> GetCaptionPositions(int objectId) override;
    // Adds every caption's pick object to the picker, which the destructor
    // takes them out of again.
    void RegisterPickObjects(CObjectPicker* picker);

    const std::vector<CurrentMaterial>& GetCurrentMaterials() const { return m_CurrentMaterials; }
    const std::vector<Ogre::Entity*>& GetCurrentEntities() const { return m_CurrentEntities; }
    const std::map<std::string, CurrentCaption>& GetCaptions() const { return m_Captions; }
    CStaticText3D* GetColdText() const { return m_pColdText.get(); }
    CStaticText3D* GetWarmText() const { return m_pWarmText.get(); }
    const std::vector<std::shared_ptr<CStaticText3DPickerObject>>& GetPickObjects() const { return m_PickObjects; }
    float GetSpeedFactor() const { return m_fSpeedFactor; }

    // The camera scale in [-1, 1], written by the Earth scene.
    float scale = 0.0f;

private:
    void BuildRibbons(const std::string& sceneFile, Ogre::SceneManager* sceneManager);
    void BuildCaptions(Ogre::SceneManager* sceneManager);
    void LinkCaption(const std::string& key);
    void LinkColours(CStaticText3D* text, const std::string& base);
    void SetAlpha(float alpha);
    // The pick strips follow the names as they are laid out now.
    void PreparePickStrips();

    std::vector<CurrentMaterial> m_CurrentMaterials;
    CEarthMaterialManager* m_pMaterialManager = nullptr;
    float m_fSpeedFactor = 1.0f;
    bool m_bCurrentsVisible = true;
    bool m_bCaptionsVisible = true;
    // The captions' alpha of the last frame.
    float m_fDrawnAlpha = 0.0f;
    float m_fScaleLimitMin = -1.0f;
    float m_fScaleLimitMax = 0.0f;
    std::vector<Ogre::Entity*> m_CurrentEntities;
    // Caption key -> the names of its path points; emptied once the captions
    // are made.
    std::map<std::string, std::vector<std::string>> m_PathPointNames;
    std::map<std::string, CurrentCaption> m_Captions;
    std::unique_ptr<CStaticText3D> m_pColdText;
    std::unique_ptr<CStaticText3D> m_pWarmText;
    float m_ColdColour[3] = {1.0f, 1.0f, 1.0f};
    float m_WarmColour[3] = {1.0f, 1.0f, 1.0f};
    std::vector<std::shared_ptr<CStaticText3DPickerObject>> m_PickObjects;
    CObjectPicker* m_pPicker = nullptr;
    std::string m_strLanguage;
    bool m_bInitialised = false;
};
