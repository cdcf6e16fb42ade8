/*
 * Draws weather icons as screen-space quads, packed into batches that each have their own mesh,
 * cloned material and entity. AddIcon only queues an icon and returns its future batch and slot;
 * Flush builds the entities, and until then a handle finds nothing. Each frame SetIconPlacement
 * stores position, scale and alpha per slot, then Update uploads them to the vertex program and
 * clears them for the next frame. The geometry stays unchanged after it is built, so moving an
 * icon costs one shader constant. m_Entities and m_Batches run in parallel, and an entity may be
 * null.
 */
#include "Project/atmosphere/WeatherImageBatch.h"
#include "Project/atmosphere/WeatherIcons.h"

#include "Engine/MaterialClone.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/util.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cstring>

namespace {

// An alpha at or below this counts as invisible when SetIconPlacement decides whether a batch has
// to be drawn.
constexpr float kEpsilon = 1.1920929e-7f;

// One corner of a quad, in the byte order of the vertex declaration in CreateEntity. The z
// coordinate carries no depth but the icon's index in its batch, the same number as the handle's
// slot and the entry in text_parameters.
struct IconVertex {
    float x, y, slot;
    std::uint32_t colour;
    float u, v;
};
static_assert(sizeof(IconVertex) == 24, "the icon vertex layout is 24 bytes");

// Accepts null because m_Entities holds null for a batch that could not be built.
Ogre::MaterialPtr EntityMaterial(Ogre::Entity* entity) {
    if (!entity || entity->getNumSubEntities() == 0) return Ogre::MaterialPtr();
    return entity->getSubEntity(0)->getMaterial();
}

Ogre::Technique* FirstTechnique(Ogre::Entity* entity) {
    const Ogre::MaterialPtr material = EntityMaterial(entity);
    return material && material->getNumTechniques() > 0 ? material->getTechnique(0) : nullptr;
}

}  // namespace

WeatherImageBatch::WeatherImageBatch(Ogre::SceneManager* sceneManager, const Ogre::Vector2& picSize)
    : m_pSceneManager(sceneManager), m_PicSize(picSize) {}

WeatherImageBatch::~WeatherImageBatch() {
    for (Ogre::Entity* entity : m_Entities) {
        if (!entity) continue;
        // Mesh and material are reached through the entity, so both pointers are taken before it
        // is destroyed. The two resources belong to this one batch, and their managers would keep
        // them if they were not removed by hand.
        const Ogre::MeshPtr mesh = entity->getMesh();
        const Ogre::MaterialPtr material = EntityMaterial(entity);
        entity->detachFromParent();
        if (m_pSceneManager) m_pSceneManager->destroyEntity(entity);
        if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
        if (material) Ogre::MaterialManager::getSingleton().remove(material);
    }
}

// The handle is worked out before the batch exists, from the number of batches built so far and
// the place in the queue. With 3 batches built and kBatchSize + 2 icons waiting, the next icon
// gets batch 4, slot 2 (for a kBatchSize above 2).
WeatherImageBatch::Handle WeatherImageBatch::AddIcon(int icon, bool day) {
    const int queued = static_cast<int>(m_Queue.size());
    m_Queue.push_back({icon, day});
    return {m_nBatchCounter + queued / kBatchSize, queued % kBatchSize};
}

// Cuts the queue into chunks in the same order in which AddIcon numbered them. A last chunk that
// is not full is closed as it is: icons added later start a new batch, so queueing everything
// before one Flush gives the fewest batches.
void WeatherImageBatch::Flush() {
    for (std::size_t start = 0; start < m_Queue.size(); start += kBatchSize) {
        const std::size_t end = std::min(m_Queue.size(), start + kBatchSize);
        const std::vector<Queued> chunk(m_Queue.begin() + static_cast<std::ptrdiff_t>(start),
                                        m_Queue.begin() + static_cast<std::ptrdiff_t>(end));
        const int number = m_nBatchCounter++;
        // A null entity is stored as well, since leaving it out would shift the later entities
        // against m_Batches and the batch numbers in the handles.
        m_Entities.push_back(m_pSceneManager ? CreateEntity(chunk, number) : nullptr);
        Batch batch;
        batch.count = static_cast<int>(chunk.size());
        batch.parameters.assign(kBatchSize, Ogre::Vector4::ZERO);
        batch.lastParameters.assign(kBatchSize, Ogre::Vector4::ZERO);
        m_Batches.push_back(std::move(batch));
    }
    m_Queue.clear();
}

Ogre::Entity* WeatherImageBatch::CreateEntity(const std::vector<Queued>& icons, int number) {
    const std::string name = UniqueName("WeatherImages");
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
    Ogre::SubMesh* subMesh = mesh->createSubMesh();
    subMesh->useSharedVertices = false;
    subMesh->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    // The submesh takes ownership and frees this with Ogre's own deallocation, hence OGRE_NEW.
    subMesh->vertexData = OGRE_NEW Ogre::VertexData();
    Ogre::VertexDeclaration* declaration = subMesh->vertexData->vertexDeclaration;
    // The offsets come out as 0, 12 and 16, which with the last 8 bytes makes the 24 of
    // IconVertex.
    std::size_t offset = 0;
    offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
    offset += declaration->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE).getSize();
    declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);

    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    // Both buffers have room for a full batch; the vertex and index counts set below limit drawing
    // to the icons present. The indices have 16 bits, so 4 * kBatchSize must not exceed 65536.
    const Ogre::HardwareVertexBufferSharedPtr vertexBuffer = buffers.createVertexBuffer(
        declaration->getVertexSize(0), 4 * kBatchSize, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
    subMesh->vertexData->vertexBufferBinding->setBinding(0, vertexBuffer);
    subMesh->indexData->indexBuffer = buffers.createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, 6 * kBatchSize, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);

    std::vector<IconVertex> vertices;
    std::vector<std::uint16_t> indices;
    vertices.reserve(4 * icons.size());
    indices.reserve(6 * icons.size());
    const std::uint32_t white = Ogre::ColourValue::White.getAsABGR();
    for (std::size_t k = 0; k < icons.size(); ++k) {
        const WeatherIconCell& cell = WeatherIcon(icons[k].icon).Of(icons[k].day);
        // Only the width follows the cell: icon 7 by day has width 79, so a 32 by 32 picture size
        // gives a quad 39.5 wide and 32 high.
        const float w = m_PicSize.x * cell.WidthFactor(), h = m_PicSize.y;
        const float left = cell.left / 256.0f, top = cell.top / 256.0f;
        const float right = cell.right / 256.0f, bottom = cell.bottom / 256.0f;
        const auto z = static_cast<float>(k);
        vertices.push_back({0.0f, 0.0f, z, white, left, top});
        vertices.push_back({w, 0.0f, z, white, right, top});
        vertices.push_back({w, h, z, white, right, bottom});
        vertices.push_back({0.0f, h, z, white, left, bottom});
        // Two triangles share the diagonal from the first to the third corner; for k = 1 the
        // indices are 4, 5, 6, 6, 7, 4.
        const auto v = static_cast<std::uint16_t>(4 * k);
        for (std::uint16_t i : {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 2),
                                static_cast<std::uint16_t>(v + 2), static_cast<std::uint16_t>(v + 3), v})
            indices.push_back(i);
    }
    if (!vertices.empty()) {
        vertexBuffer->writeData(0, vertices.size() * sizeof(IconVertex), vertices.data(), true);
        subMesh->indexData->indexBuffer->writeData(0, indices.size() * sizeof(std::uint16_t), indices.data(), true);
    }
    subMesh->vertexData->vertexStart = 0;
    subMesh->vertexData->vertexCount = vertices.size();
    subMesh->indexData->indexStart = 0;
    subMesh->indexData->indexCount = indices.size();

    // Without its material (logged by the clone) the batch draws nothing.
    const std::string materialName = UniqueName("WeatherImagesMaterial");
    const Ogre::MaterialPtr material =
        CloneMaterial("Weather", materialName)
            ? Ogre::MaterialManager::getSingleton().getByName(materialName, Ogre::RGN_AUTODETECT)
            : Ogre::MaterialPtr();
    if (!material) {
        Ogre::MeshManager::getSingleton().remove(mesh);
        return nullptr;
    }
    subMesh->setMaterialName(materialName, material->getGroup());
    const OriginalViewportSize& size = WeatherOverlayViewportSize();
    const Ogre::Vector4 viewport(size.width, size.height, size.invWidth, size.invHeight);
    for (Ogre::Technique* technique : material->getTechniques())
        for (Ogre::Pass* pass : technique->getPasses()) {
            pass->setTransparentSortingEnabled(false);
            // Ogre throws when a constant is set that the program does not declare, so the
            // declaration is checked first.
            if (pass->hasVertexProgram() && DeclaresConstant(pass->getVertexProgramParameters(), "original_viewport_size"))
                pass->getVertexProgramParameters()->setNamedConstant("original_viewport_size", viewport);
            // Batches built after a call of SetShadeColor get the current colour here.
            if (pass->hasFragmentProgram() && DeclaresConstant(pass->getFragmentProgramParameters(), "shadeColor"))
                pass->getFragmentProgramParameters()->setNamedConstant("shadeColor", m_ShadeColor);
        }

    // Screen-space icons are never culled.
    mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
    mesh->_setBoundingSphereRadius(100000.0f);
    mesh->load();

    Ogre::Entity* entity = m_pSceneManager->createEntity(name, name, Ogre::RGN_DEFAULT);
    m_pSceneManager->getRootSceneNode()->attachObject(entity);
    // The priority is the batch index plus one, so later batches draw over earlier ones;
    // SetRenderQueueGroup has to keep the same rule.
    entity->setRenderQueueGroupAndPriority(m_nRenderQueueGroup, static_cast<Ogre::ushort>(number + 1));
    // Hidden until Update finds an icon placed with a visible alpha.
    entity->setVisible(false);
    return entity;
}

const WeatherImageBatch::Batch* WeatherImageBatch::FindBatch(const Handle& handle) const {
    if (handle.batch < 0 || static_cast<std::size_t>(handle.batch) >= m_Batches.size()) return nullptr;
    const Batch& batch = m_Batches[handle.batch];
    // The limit is the number of icons present, not kBatchSize, so the unused tail of a partly
    // filled batch cannot be addressed.
    if (handle.slot < 0 || handle.slot >= batch.count) return nullptr;
    return &batch;
}

// Holds for the next Update only, so a visible icon has to be placed again each frame. One visible
// icon shows the whole batch; its neighbours without a placement keep scale and alpha 0.
void WeatherImageBatch::SetIconPlacement(const Handle& handle, float x, float y, float scale, float alpha) {
    if (!FindBatch(handle)) return;
    Batch& batch = m_Batches[handle.batch];
    batch.parameters[handle.slot] = Ogre::Vector4(x, y, scale, alpha);
    if (alpha > kEpsilon) batch.visible = true;
}

void WeatherImageBatch::Update() {
    for (std::size_t j = 0; j < m_Batches.size(); ++j) {
        Batch& batch = m_Batches[j];
        Ogre::Entity* entity = m_Entities[j];
        if (entity && batch.visible) {
            entity->setVisible(true);
            if (Ogre::Technique* technique = FirstTechnique(entity))
                for (Ogre::Pass* pass : technique->getPasses()) {
                    if (!pass->hasVertexProgram()) continue;
                    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
                    const Ogre::GpuConstantDefinition* definition =
                        FindDeclaredConstant(parameters, "text_parameters");
                    if (!definition) continue;
                    // Limited to the array the program declares, so the upload never writes past
                    // it.
                    const std::size_t count =
                        std::min<std::size_t>(static_cast<std::size_t>(batch.count), definition->arraySize);
                    parameters->setNamedConstant("text_parameters", batch.parameters[0].ptr(), count, 4);
                }
        } else if (entity) {
            entity->setVisible(false);
        }
        // Kept before the reset because GetIconRect is answered from the placements of the last
        // Update.
        batch.lastParameters = batch.parameters;
        std::fill(batch.parameters.begin(), batch.parameters.end(), Ogre::Vector4::ZERO);
        batch.visible = false;
    }
}

void WeatherImageBatch::SetShadeColor(const Ogre::ColourValue& colour) {
    m_ShadeColor = colour;
    for (Ogre::Entity* entity : m_Entities)
        if (Ogre::Technique* technique = FirstTechnique(entity))
            for (Ogre::Pass* pass : technique->getPasses())
                if (pass->hasFragmentProgram() && DeclaresConstant(pass->getFragmentProgramParameters(), "shadeColor"))
                    pass->getFragmentProgramParameters()->setNamedConstant("shadeColor", colour);
}

void WeatherImageBatch::SetRenderQueueGroup(std::uint8_t group) {
    m_nRenderQueueGroup = group;
    for (std::size_t j = 0; j < m_Entities.size(); ++j)
        if (m_Entities[j]) m_Entities[j]->setRenderQueueGroupAndPriority(group, static_cast<Ogre::ushort>(j + 1));
}

// Gives left, top, width and height: an icon placed at (100, 50) with scale 0.5 and a 32 by 32
// picture size gives (100, 50, 16, 16). An unknown handle, or an icon not placed before the last
// Update, gives zeros.
Ogre::Vector4 WeatherImageBatch::GetIconRect(const Handle& handle) const {
    const Batch* batch = FindBatch(handle);
    if (!batch) return Ogre::Vector4::ZERO;
    const Ogre::Vector4& placed = batch->lastParameters[handle.slot];
    return {placed.x, placed.y, placed.z * m_PicSize.x, placed.z * m_PicSize.y};
}
