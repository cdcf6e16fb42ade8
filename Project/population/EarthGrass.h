// All grass areas of the current theme, driven as one: per-frame culling and
// the shaders' time, the fade that hides the grass when the camera is far
// out, the render queue and the map's visibility switch.
#pragma once

#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include "Engine/ScenePart.h"
#include "Engine/TuningControl.h"

#include <cstdint>
#include <vector>

class CEarthGrassArea;

class CEarthGrass : public CTuningControlListener, public ScenePart {
public:
    CEarthGrass(TuningControl* tuning, Ogre::SceneManager* sceneManager);
    ~CEarthGrass() override;
    CEarthGrass(const CEarthGrass&) = delete;
    CEarthGrass& operator=(const CEarthGrass&) = delete;

    // Every existing cell; cells made later keep their own group.
    void SetRenderQueueGroup(std::uint8_t group);
    // Shows the cells of visible areas inside the camera's frustum and not
    // wholly behind the globe, and of those the patches that are so too;
    // gives their shaders the time.
    void Update(float time, Ogre::Camera* camera);
    // Fades every area; an area whose every fragment would fail its alpha
    // test is hidden instead.
    void SetAlpha(float alpha);

    // The scene's frame: culled for the engine camera, the shaders' time
    // from the scene clock.
    void UpdateFrame(const SceneFrame& frame) override;
    // The grass fades in between zoom scales -0.75 and -0.25.
    void SetZoom(const SceneZoom& zoom) override;

    Ogre::SceneManager* m_pSceneManager = nullptr;
    // Owned, in creation order.
    std::vector<CEarthGrassArea*> m_Areas;
    bool m_Visible = true;
    // The radius of the opaque globe centred at the origin: cells wholly
    // behind it are not drawn. 0: no such test.
    float m_fGlobeRadius = 0.0f;

private:
    bool BehindGlobe(const Ogre::AxisAlignedBox& box, const Ogre::Vector3& camera) const;
};
