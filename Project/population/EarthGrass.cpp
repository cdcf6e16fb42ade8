/*
 * Drives a set of grass areas as one: culls their cells and patches, feeds the time to their
 * shaders, and fades or hides whole areas. SetAlpha settles whether an area may be seen at all and
 * leaves the answer in the area's m_Visible. Update reads that flag and then decides cell by cell,
 * so it overrides the visibility SetAlpha gave the entities.
 */
#include "Engine/MaterialClone.h"
#include "Project/population/EarthGrass.h"

#include "Project/population/EarthGrassArea.h"
#include "Engine/GlobeGeometry.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>

bool CEarthGrass::BehindGlobe(const Ogre::AxisAlignedBox& box, const Ogre::Vector3& camera) const {
    return WhollyBehindGlobe(box, camera, m_fGlobeRadius);
}

CEarthGrass::CEarthGrass(TuningControl* tuning, Ogre::SceneManager* sceneManager)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager) {}

CEarthGrass::~CEarthGrass() {
    for (CEarthGrassArea* area : m_Areas) delete area;
    m_Areas.clear();
}

void CEarthGrass::SetRenderQueueGroup(std::uint8_t group) {
    for (CEarthGrassArea* area : m_Areas)
        for (Ogre::Entity* cell : area->m_Cells)
            if (cell) cell->setRenderQueueGroup(group);
}

void CEarthGrass::Update(float time, Ogre::Camera* camera) {
    const Ogre::Vector3 eye = camera ? camera->getDerivedPosition() : Ogre::Vector3::ZERO;
    // The cells of an area share their material: its time is set once.
    const Ogre::Pass* timed = nullptr;
    for (CEarthGrassArea* area : m_Areas) {
        for (std::size_t c = 0; c < area->m_Cells.size(); ++c) {
            Ogre::Entity* cell = area->m_Cells[c];
            if (!cell) continue;
            // Hidden first, so that each continue below leaves the cell undrawn.
            cell->setVisible(false);
            if (!area->m_Visible || !camera) continue;
            const Ogre::AxisAlignedBox& box = cell->getWorldBoundingBox(true);
            if (!camera->isVisible(box) || BehindGlobe(box, eye)) continue;
            cell->setVisible(true);
            // The same for each patch: the cell stands at the origin
            // unturned, so the patches' boxes are in world space.
            const std::vector<GrassPatch>* patches = c < area->m_CellPatches.size() ? &area->m_CellPatches[c] : nullptr;
            for (unsigned i = 0; i < cell->getNumSubEntities(); ++i) {
                // Sub-entity i draws patch i, because CreateCell makes the sub-meshes in patch
                // order. One without a patch entry is shown along with its cell.
                const bool shown = !patches || i >= patches->size() ||
                                   (camera->isVisible((*patches)[i].box) && !BehindGlobe((*patches)[i].box, eye));
                cell->getSubEntity(i)->setVisible(shown);
            }
            if (cell->getNumSubEntities() == 0) continue;
            Ogre::Pass* pass = FirstPass(cell->getSubEntity(0)->getMaterial());
            // Remembering only the last pass is enough, since the cells of an area follow one
            // another.
            if (!pass || pass == timed || !pass->hasVertexProgram()) continue;
            timed = pass;
            const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
            SetIfDeclared(params, "time", time);
        }
    }
}

void CEarthGrass::UpdateFrame(const SceneFrame& frame) {
    const float time = frame.SceneTime();
    if (frame.camera) Update(time, frame.camera);
}

// A scale of -0.5 gives 2 * -0.5 + 1.5 = 0.5, half faded.
void CEarthGrass::SetZoom(const SceneZoom& zoom) { SetAlpha(std::clamp(2.0f * zoom.scale + 1.5f, 0.0f, 1.0f)); }

void CEarthGrass::SetAlpha(float alpha) {
    for (CEarthGrassArea* area : m_Areas) {
        float threshold = 0.01f;
        // The pass's own test sets the threshold: a reject value of 128 gives 128 / 255 = 0.502,
        // so an alpha of 0.5 already hides the area. Other compare functions keep 0.01.
        if (Ogre::Pass* pass = FirstPass(area->m_Material)) {
            const Ogre::CompareFunction function = pass->getAlphaRejectFunction();
            if (function == Ogre::CMPF_GREATER_EQUAL || function == Ogre::CMPF_GREATER)
                threshold = static_cast<float>(pass->getAlphaRejectValue()) / 255.0f;
        }
        if (threshold > alpha) {
            for (Ogre::Entity* cell : area->m_Cells)
                if (cell) cell->setVisible(false);
            area->m_Visible = false;
            continue;
        }
        // The map's switch reaches the areas here, so a change of m_Visible shows after the next
        // SetAlpha.
        for (Ogre::Entity* cell : area->m_Cells)
            if (cell) cell->setVisible(m_Visible);
        area->m_Visible = m_Visible;
        area->SetShaderAlpha(alpha);
    }
}
