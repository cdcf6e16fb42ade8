// The planes of the globe scene: loads the plane models, sorts them into one
// group per model, makes sure the zones are read, prepares the planes'
// material sets and shader constants, runs the groups every frame and answers
// the scene's requests (fog, picking, the zoom fade, lights, on and off).
#pragma once

#include <OgrePrerequisites.h>

#include "Engine/PowerManager.h"
#include "Engine/ScenePart.h"
#include "Engine/TuningControl.h"
#include "Project/materials/EarthFogSettings.h"

#include <functional>
#include <string>
#include <vector>

class CEarthMaterialManager;
class CObjectPicker;
class CPlane;
class CPlaneGroup;

class CPlanes : public CPowerManagerObject, public CTuningControlListener, public ScenePart {
public:
    CPlanes(Ogre::SceneManager* sceneManager, CEarthMaterialManager* materialManager);
    // Deletes the groups, the planes' material-set entries and the resource
    // group "Planes" with everything loaded into it. The zones stay.
    ~CPlanes() override;

    bool IsChanging() override { return false; }
    // True while any plane flies.
    bool GetSecondaryState() override;

    // Called with every plane a group adds or clones.
    void SetPlaneCreatedCallback(std::function<void(CPlane*)> callback);
    // Loads the scene file into the resource group "Planes" and makes a group
    // of every model named by its "Plane_<group>_NN" nodes. Errors of the
    // scene loader and of the zone table reach the caller.
    void Init(const std::string& sceneFile, TuningControl* tuning);
    // The edge fade of the bodies (planes) or of the contrails.
    void SetAlphaParams(float min, float max, float scale, float power, bool planes);

    // The camera every plane fades by, then one frame of every group.
    void Update(Ogre::Camera* camera);
    // Puts the shared camera position back at the origin (for tests).
    static void ResetCameraPosition();

    // Off retires every plane at once and hides the contrails.
    void SetEnabled(bool enabled);
    // Winding down: no plane starts, flying ones retire once out of sight.
    void SetStopping(bool stopping);
    void SetFogParameters(float start, float end, const EarthFogSettings& fog);
    void RegisterPickObjects(CObjectPicker* picker);
    // The node of the first flying plane of the first group that has planes
    // of that object id; null when none of them flies. The type is not used.
    Ogre::SceneNode* GetPlaneNode(int objectID, int objectType = 0) const;
    // The planes of the object id stand still while they are shown.
    void HoldPlanes(int objectID);
    void ReleasePlanes();
    // Fully shown from the fade-out start upwards, gone one length below it.
    void UpdateFadeOut(float scale);

    // The scene's frame: shown with the planes setting, flown as the engine
    // camera sees them, and winding down while the power manager is
    // stopped. The zoom scale fades them out.
    void UpdateFrame(const SceneFrame& frame) override;
    void SetZoom(const SceneZoom& zoom) override { UpdateFadeOut(zoom.scale); }
    void SetFlashLightsEnabled(bool enabled);

    const std::vector<CPlaneGroup*>& GetGroups() const { return m_Groups; }

    // The id a plane is picked by: the smallest of its object ids, 0 for none.
    static int FirstObjectID(const CPlane& plane);

    Ogre::SceneManager* m_pSceneManager = nullptr;
    CEarthMaterialManager* m_pMaterialManager = nullptr;
    // Owned, in ascending order of their names.
    std::vector<CPlaneGroup*> m_Groups;
    std::function<void(CPlane*)> m_OnPlaneCreated;
    float m_FadeOutStart = -0.5f;
    float m_FadeOutLength = 0.25f;
};
