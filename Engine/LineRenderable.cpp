/*
 * Draws lines whose width travels by two routes. preRender gives it to the render system at each
 * draw, while ApplyLineWidth writes it into a constant of the material's vertex program. A direct
 * change of m_LineWidth or m_ScaleFactor thus reaches the first route by itself, but the shader
 * only after ApplyLineWidth is called. That constant belongs to the material's pass, so lines
 * sharing a material share its value.
 */
#include "Engine/LineRenderable.h"

#include "Engine/MaterialClone.h"
#include "Engine/util.h"

#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderQueue.h>
#include <OgreRenderSystem.h>
#include <OgreTechnique.h>

namespace {

// Lines sort after the other objects of their queue group unless told otherwise.
constexpr Ogre::ushort kDefaultQueuePriority = 100;

}  // namespace

CLineRenderable::CLineRenderable(const std::string& name) : Ogre::SimpleRenderable(UniqueName(name)) {
    mBox.setInfinite();
}

CLineRenderable::~CLineRenderable() {
    // The data must come from new and belong to this object alone, since it is deleted here.
    delete mRenderOp.vertexData;
    delete mRenderOp.indexData;
    mRenderOp.vertexData = nullptr;
    mRenderOp.indexData = nullptr;
}

void CLineRenderable::_updateRenderQueue(Ogre::RenderQueue* queue) {
    // Index buffers emptied for this viewport draw nothing.
    if (mRenderOp.useIndexes && mRenderOp.indexData && mRenderOp.indexData->indexCount == 0) return;
    const Ogre::ushort priority = mRenderQueuePrioritySet ? mRenderQueuePriority : kDefaultQueuePriority;
    queue->addRenderable(this, mRenderQueueID, priority);
}

void CLineRenderable::setMaterial(const Ogre::MaterialPtr& material) {
    // Holding the old material keeps it alive past the base call, which replaces mMaterial, so its
    // constants can still be read.
    const Ogre::MaterialPtr previous = mMaterial;
    Ogre::SimpleRenderable::setMaterial(material);

    const Ogre::Pass* from = FirstPass(previous);
    const Ogre::Pass* to = FirstPass(mMaterial);
    // The first material set has no predecessor, and an unchanged pass already holds its
    // constants.
    if (!from || !to || from == to) return;
    if (from->hasVertexProgram() && to->hasVertexProgram())
        CopyGpuProgramParameters(from->getVertexProgramParameters(), to->getVertexProgramParameters());
    if (from->hasFragmentProgram() && to->hasFragmentProgram())
        CopyGpuProgramParameters(from->getFragmentProgramParameters(), to->getFragmentProgramParameters());
}

void CLineRenderable::setMaterial(const std::string& name) {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    // Raised before the switch, so a failed lookup leaves the current material in place.
    if (!material)
        OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, "Could not find material " + name,
                    "CLineRenderable::setMaterial");
    setMaterial(material);
}

bool CLineRenderable::preRender(Ogre::SceneManager*, Ogre::RenderSystem* renderSystem) {
    renderSystem->_setLineWidth(m_LineWidth * m_ScaleFactor);
    Ogre::Sampler sampler;
    sampler.setFiltering(Ogre::FO_POINT, Ogre::FO_POINT, Ogre::FO_POINT);
    sampler.setAddressingMode(Ogre::TAM_WRAP);
    renderSystem->_setSampler(0, sampler);
    // True lets OGRE go on with the draw; false would skip it.
    return true;
}

void CLineRenderable::ApplyLineWidth() {
    Ogre::Pass* pass = FirstPass(mMaterial);
    if (!pass || !pass->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    // OGRE raises an exception when a constant that the program does not declare is set by name,
    // so materials without a width are passed over.
    if (!DeclaresConstant(params, "line_width")) return;
    params->setNamedConstant("line_width", m_LineWidth * m_ScaleFactor);
}
