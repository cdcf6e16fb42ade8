// The celestial grid: its parts hang on the starry-sky node (which turns with
// sidereal time) and share one 3D-text batch for their captions. The
// container makes the parts, reads their keys once, shows, hides, fades and
// finds them; the Earth scene owns it and runs the parts' fades every frame.
// Its captions are a layer of the sky's caption covering: the sky's names
// give way to them.
#pragma once

#include "Engine/PowerManager.h"
#include "Engine/ScenePart.h"
#include "Project/sky/StarrySkyGridPart.h"
#include "Project/sky/StarrySkyHorizon.h"

#include <list>
#include <string>

class TextureFont;
class TuningControl;

class CStarrySkyGrid : public CPowerManagerObject, public ScenePart, public CCaptionLayer {
public:
    // The captions' batch on the sky node with the font's own texture, then
    // the parts in this order: hour circles, declination circles, minor hour
    // circles, minor declination circles, the ecliptic, and the horizon on a
    // node of its own under the scene's root.
    CStarrySkyGrid(Ogre::SceneManager* sceneManager, TextureFont* font, Ogre::SceneNode* skyNode);
    // Deletes the parts in list order, the horizon's node, then the captions.
    ~CStarrySkyGrid() override;
    CStarrySkyGrid(const CStarrySkyGrid&) = delete;
    CStarrySkyGrid& operator=(const CStarrySkyGrid&) = delete;

    // Takes ownership; nothing once initialised or for a part listed already.
    void AddPart(CStarrySkyGridPart* part);
    // Every part's keys and lines, then its captions; builds the batch and
    // leaves out a caption that would lie over another part's.
    void Init(TuningControl* tuning, const std::string& prefix);
    // Every part but the horizon; the captions show or vanish at once.
    void SetVisible(bool visible, bool animated);
    // The zoom's alpha: the parts' captions and the captions' size.
    void SetAlpha(float alpha);
    // The scene's frame: the parts' fades, the captions' constants and the
    // horizon for the engine camera. The zoom factor sets the alpha.
    void UpdateFrame(const SceneFrame& frame) override;
    void SetZoom(const SceneZoom& zoom) override { SetAlpha(zoom.zoomFactor); }
    // The first part that goes by the name; null when none does.
    CStarrySkyGridPart* FindPart(const std::string& name);

    // The captions of every part, with the alphas they are drawn with.
    void ForEachCaption(const Visit& visit) const override;

    // True while a part fades.
    bool IsChanging() override;
    bool GetSecondaryState() override { return false; }

    // Fields, in this order; the Earth scene reads them.
    Ogre::SceneManager* m_pSceneManager = nullptr;
    TextureFont* m_pFont = nullptr;          // not owned
    CStaticText3D* m_pText = nullptr;        // owned
    std::string m_strPrefix;
    std::list<CStarrySkyGridPart*> m_Parts;  // owned
    bool m_bInitialised = false;
    bool m_bVisible = true;
    // The observer's horizon and the node it stands on; the horizon is in
    // the part list as well.
    CHorizonLine* m_pHorizon = nullptr;
    Ogre::SceneNode* m_pHorizonNode = nullptr;  // owned
};
