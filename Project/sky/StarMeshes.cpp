// The star catalogue and the two star fields of the sky: one quad a star on
// the star sphere, the Earth-mode field sized and faded by magnitude here, the
// starry-sky field shaped by its vertex program.
#include "Project/sky/StarrySky.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/SunPosition.h"
#include "FileUtils/FileUtils.h"
#include "Project/sky/Constellation.h"
#include "ObjectsDB/ObjectsDB.h"
#include "desktop/Text.h"
#include "platform/Random.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <set>

namespace {

// The resource group of the star meshes and materials; creation, lookup and removal have to name
// the same one. The entity names below are also the stems of the mesh and material names.
constexpr const char* kGroup = "General";
constexpr const char* kEarthStars = "StarrySky_Stars_Earth";
constexpr const char* kStarrySkyStars = "StarrySky_Stars_SS";
constexpr const char* kConstellationStars = "StarrySky_ConStars_SS";
constexpr const char* kStarTexture = "Star01.dds";
constexpr const char* kFigureStarTexture = "Star02.dds";

float RandomUnit() { return static_cast<float>(platform::Random15()) / static_cast<float>(platform::kRandomMax); }

// Where a star stands on the star sphere, in the sphere node's frame.
Ogre::Vector3 StarPoint(const StarRecord& record) {
    // The last argument is 0 for every star and no clock is read, so the points depend on the
    // catalogue alone.
    float latitude = 0.0f, longitude = 0.0f;
    EquatorialToGeographic(latitude, longitude, record.rightAscension, record.declination, 0.0);
    Ogre::Vector3 point;
    LatLongToPosition(point, latitude, CStarrySky::kSphereRadius, longitude);
    return point;
}

// The four corners of a star's quad of side s round p, in drawing order.
void StarQuad(const Ogre::Vector3& p, float side, Ogre::Vector3 corners[4]) {
    const Ogre::Vector3 n = p.normalisedCopy();
    // Both candidates are perpendicular to p, as their dot products with it cancel. The choice
    // avoids a vanishing one: the first is used only when x is not 0, and the second is zero only
    // when p itself is. The length test below therefore matters just for a p at the origin.
    Ogre::Vector3 u = std::fabs(p.x) > std::fabs(p.z) ? Ogre::Vector3(-p.y, p.x, 0.0f) : Ogre::Vector3(0.0f, -p.z, p.y);
    if (u.length() > 0.0f) u.normalise();
    const Ogre::Vector3 w = n.crossProduct(u);
    const Ogre::Vector3 bigU = u * side, bigW = w * side;
    // The corners go round the quad from the low end of both axes: along w, then u, then back.
    // kCornerUV lists its pairs in this same order, its first coordinate growing along u and its
    // second along w, so the two must be changed together.
    corners[0] = p - (bigU + bigW) / 2.0f;
    corners[1] = corners[0] + bigW;
    corners[2] = corners[0] + bigU + bigW;
    corners[3] = corners[0] + bigU;
}

constexpr float kCornerUV[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

// A mesh of one sub-mesh with its own vertices: the caller fills the vertex
// and index buffers, locked for discard.
struct StarMeshBuffers {
    Ogre::MeshPtr mesh;
    Ogre::SubMesh* sub = nullptr;
    Ogre::HardwareVertexBufferSharedPtr vertices;
    Ogre::HardwareIndexBufferSharedPtr indices;
};

// Builds an empty quad mesh for the given number of stars, four vertices and six indices each. The
// three lists run in parallel, one entry per vertex element, and their order fixes the byte layout
// that the caller must then write exactly. The name must be free in the group, since OGRE refuses
// a second manual mesh of that name; the callers run RemoveStarEntity first for this reason.
StarMeshBuffers CreateStarMesh(const std::string& name, std::size_t stars, bool wideIndices,
                               const std::vector<Ogre::VertexElementSemantic>& semantics,
                               const std::vector<Ogre::VertexElementType>& types,
                               const std::vector<unsigned short>& indicesOf) {
    StarMeshBuffers result;
    result.mesh = Ogre::MeshManager::getSingleton().createManual(name, kGroup);
    result.sub = result.mesh->createSubMesh();
    result.sub->useSharedVertices = false;
    result.sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    // The sub-mesh owns this and deletes it with itself.
    auto* data = new Ogre::VertexData();
    result.sub->vertexData = data;
    data->vertexStart = 0;
    data->vertexCount = stars * 4;
    Ogre::VertexDeclaration* declaration = data->vertexDeclaration;
    std::size_t offset = 0;
    // Each element starts where the last one ended, and the final offset is the vertex size. The
    // Earth field's float3, colour and two float2 give 12 + 4 + 8 + 8 = 32 bytes.
    for (std::size_t i = 0; i < semantics.size(); ++i)
        offset += declaration->addElement(0, offset, types[i], semantics[i], indicesOf[i]).getSize();
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    // Write-only and without a shadow copy, so the contents cannot be read back later; a change of
    // the stars means building a new mesh.
    result.vertices = buffers.createVertexBuffer(offset, data->vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                                                 false);
    data->vertexBufferBinding->setBinding(0, result.vertices);
    result.indices = buffers.createIndexBuffer(wideIndices ? Ogre::HardwareIndexBuffer::IT_32BIT
                                                           : Ogre::HardwareIndexBuffer::IT_16BIT,
                                               stars * 6, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    result.sub->indexData->indexBuffer = result.indices;
    result.sub->indexData->indexStart = 0;
    result.sub->indexData->indexCount = stars * 6;
    return result;
}

// Writes two triangles a quad, 0-1-2 and 2-3-0 from its first vertex: quad 2 becomes 8, 9, 10, 10,
// 11, 8. Index must have the width the index buffer was created with, and 4 * quads - 1 must fit
// in it.
template <typename Index>
void FillQuadIndices(void* target, std::size_t quads) {
    auto* out = static_cast<Index*>(target);
    for (std::size_t q = 0; q < quads; ++q) {
        const auto b = static_cast<Index>(q * 4);
        const Index quad[6] = {b, static_cast<Index>(b + 1), static_cast<Index>(b + 2),
                               static_cast<Index>(b + 2), static_cast<Index>(b + 3), b};
        std::memcpy(out + q * 6, quad, sizeof(quad));
    }
}

// Appends at the cursor and moves it on, so successive calls write the vertex elements one after
// another. The calls for one vertex must add up to the vertex size of the declaration, or every
// later vertex is shifted.
void PutFloats(unsigned char*& cursor, std::initializer_list<float> values) {
    for (float value : values) {
        std::memcpy(cursor, &value, sizeof(value));
        cursor += sizeof(value);
    }
}

void PutColour(unsigned char*& cursor, std::uint32_t colour) {
    // Little-endian: red, green, blue, alpha in memory.
    const unsigned char bytes[4] = {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
                                    static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 24)};
    std::memcpy(cursor, bytes, 4);
    cursor += 4;
}

// Sets one constant on the entity's first pass. An entity without a pass or a vertex program, as
// when its material was not found, is left alone, so callers need no check of their own.
void SetVertexConstant(Ogre::Entity* entity, const char* name, float value) {
    Ogre::Pass* pass = FirstPass(entity);
    if (!pass || !pass->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
    SetIfDeclared(parameters, name, value);
}

}  // namespace

// Fills m_Stars with one entry per record in file order. The constellation figures and the twinkle
// rates refer to stars by their index here, so unusable records are stored as well and are left
// out only when a mesh is built.
void CStarrySky::LoadStars() {
    m_pStarsFile = OpenResourceFile("stars.bin");
    const std::vector<StarRecord> records =
        ReadStarRecords(m_pStarsFile->m_pData, m_pStarsFile->m_pData ? static_cast<std::size_t>(m_pStarsFile->m_Size) : 0);
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    m_Stars.clear();
    m_Stars.reserve(records.size());
    std::size_t unusable = 0;
    for (const StarRecord& record : records) {
        StarEntry entry;
        entry.m_Record = record;
        if (!record.IsUsable()) ++unusable;
        // The scene objects are looked up by HD number: number 48915 asks for "STAR_HD_48915".
        // Without a database the entry keeps its default list.
        if (db) entry.m_ObjectIDs = db->GetSceneObjectIDs(FormatString("STAR_HD_%d", record.hd));
        m_Stars.push_back(std::move(entry));
    }
    if (unusable > 0)
        LogMessage(FormatString("%s: %zu stars of stars.bin have no usable position or magnitude and are not shown.",
                                __PRETTY_FUNCTION__, unusable));
}

// Destroys a star field and its mesh and clears the caller's pointer; a null entity is ignored.
// The mesh has to go too, because the next build creates one under the same name.
void CStarrySky::RemoveStarEntity(Ogre::Entity*& entity) {
    if (!entity) return;
    if (entity->isAttached()) entity->detachFromParent();
    // Copied before the entity is destroyed, as the name is reached through it.
    const std::string meshName = entity->getMesh()->getName();
    if (m_pSceneManager) m_pSceneManager->destroyEntity(entity);
    Ogre::MeshManager::getSingleton().remove(meshName, kGroup);
    entity = nullptr;
}

// Turns a filled mesh into an entity on the sky node. The mesh must already exist as the entity
// name plus "_mesh", because it is fetched by name and used without a test; the callers pass the
// same name stem to CreateStarMesh. The material is given to the sub-mesh before the entity is
// created, so that the entity picks it up.
Ogre::Entity* CStarrySky::FinishStarEntity(const std::string& entityName, const std::string& templateName,
                                           Ogre::uint8 queuePriority, const char* texture) {
    const std::string meshName = entityName + "_mesh";
    const std::string materialName = entityName + "_material";
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName(meshName, kGroup);
    // Each field works on a material of its own name, which keeps the blending and depth settings
    // made by the callers apart from the other fields.
    CloneMaterial(templateName, materialName, kGroup);
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(materialName, kGroup);
    if (material) {
        mesh->getSubMesh(0)->setMaterialName(materialName, kGroup);
        // The star picture; without a texture manager (no render system)
        // there is nothing to show it with.
        if (Ogre::TextureManager::getSingletonPtr() && material->getNumTechniques() > 0 &&
            material->getTechnique(0)->getNumPasses() > 0) {
            CSceneLoader loader;
            std::string resolved = texture;
            loader.FindTexture(resolved, resolved);
            Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
            // A template without a texture unit gets one, so the picture always lands in unit 0.
            Ogre::TextureUnitState* unit =
                pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0) : pass->createTextureUnitState();
            unit->setTextureName(resolved, Ogre::TEX_TYPE_2D);
        }
    } else {
        LogMessage(FormatString("%s: Material \"%s\" not found, the stars are drawn plain.", __PRETTY_FUNCTION__,
                                templateName.c_str()));
    }
    // OGRE does not work out bounds for a manual mesh. Infinite ones keep the field from being
    // culled, whichever way the camera looks.
    mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
    mesh->load();
    Ogre::Entity* entity = m_pSceneManager->createEntity(entityName, meshName, kGroup);
    m_pSkyNode->attachObject(entity);
    // All star fields share one queue, where lower priorities are drawn first: the starry-sky
    // field at 10 comes before the figure stars at 100.
    entity->setRenderQueueGroupAndPriority(kStarsQueue, queuePriority);
    return entity;
}

// Rebuilds the Earth-mode field from the current settings. Size and alpha are baked into the
// vertices, so a change of the limit, the scales or the alpha range shows only after another call.
// The old field is removed before any test, so an early return leaves no field and a null pointer.
void CStarrySky::CreateEarthStarsMesh() {
    RemoveStarEntity(m_pEarthModeStars);
    if (!m_pSceneManager || !m_pSkyNode) return;

    const float limit = m_fEarthMinVisibleMagnitude;
    std::vector<const StarEntry*> selected;
    float brightest = std::numeric_limits<float>::infinity();
    for (const StarEntry& star : m_Stars) {
        // A star exactly at the limit is included. The negated comparison also rejects every star
        // should the limit be NaN.
        if (!star.m_Record.IsUsable() || !(star.m_Record.magnitude <= limit)) continue;
        selected.push_back(&star);
        // Taken over the selected stars only; the selection is not empty past the check below, so
        // the starting infinity never reaches the size formula.
        brightest = std::min(brightest, star.m_Record.magnitude);
    }
    if (selected.empty()) return;

    StarMeshBuffers buffers =
        CreateStarMesh(std::string(kEarthStars) + "_mesh", selected.size(), true,
                       {Ogre::VES_POSITION, Ogre::VES_DIFFUSE, Ogre::VES_TEXTURE_COORDINATES, Ogre::VES_TEXTURE_COORDINATES},
                       {Ogre::VET_FLOAT3, Ogre::VET_UBYTE4_NORM, Ogre::VET_FLOAT2, Ogre::VET_FLOAT2}, {0, 0, 0, 1});
    auto* cursor = static_cast<unsigned char*>(buffers.vertices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (const StarEntry* star : selected) {
        const StarRecord& record = star->m_Record;
        // Size is relative to the selection, while the alpha below runs over its own magnitude
        // range. The two can therefore be tuned independently.
        const float side = sky::EarthStarSide(record.magnitude, limit, brightest, m_fEarthMinVisibleScale,
                                              m_fEarthMaxVisibleScale);
        const std::uint8_t alpha = sky::EarthStarAlphaByte(record.magnitude, m_fFaintestMagnitude,
                                                           m_fBrightestMagnitude, m_fEarthAlphaBegin, m_fEarthAlphaEnd);
        // The stored fourth byte is replaced by the alpha: colour 0x00FFD0B0 with alpha 128
        // becomes 0x80FFD0B0.
        const std::uint32_t colour = (record.colour & 0x00FFFFFFu) | static_cast<std::uint32_t>(alpha) << 24;
        Ogre::Vector3 corners[4];
        StarQuad(StarPoint(record), side, corners);
        // Two random values from 0 to pi, drawn once per star so that all four corners carry the
        // same pair. They are not kept, so a rebuild gives the star new ones.
        const float r1 = RandomUnit() * std::numbers::pi_v<float>;
        const float r2 = RandomUnit() * std::numbers::pi_v<float>;
        for (int k = 0; k < 4; ++k) {
            // These three writes follow the declaration above: position, colour, then both texture
            // coordinate sets in one run.
            PutFloats(cursor, {corners[k].x, corners[k].y, corners[k].z});
            PutColour(cursor, colour);
            PutFloats(cursor, {kCornerUV[k][0], kCornerUV[k][1], r1, r2});
        }
    }
    buffers.vertices->unlock();
    FillQuadIndices<std::uint32_t>(buffers.indices->lock(Ogre::HardwareBuffer::HBL_DISCARD), selected.size());
    buffers.indices->unlock();

    m_pEarthModeStars = FinishStarEntity(kEarthStars, "StarrySkyEarth", 100, kStarTexture);
    if (Ogre::Pass* pass = FirstPass(m_pEarthModeStars)) {
        pass->setSceneBlending(Ogre::SBT_ADD);
        // The colour is weighted by its alpha and added to what is behind, so a fragment with
        // alpha 0 adds nothing.
        pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
        // Depth is neither tested nor written; the queue and priority alone decide what the stars
        // are drawn over.
        pass->setDepthCheckEnabled(false);
        pass->setDepthWriteEnabled(false);
    }
    SetVertexConstant(m_pEarthModeStars, "twinkleAmbient", m_fTwinkleAmbient);
    SetVertexConstant(m_pEarthModeStars, "scaleFactor", m_fScaleFactor);
    // The program reads a star's brightness back from its side.
    SetVertexConstant(m_pEarthModeStars, "minScale", m_fEarthMinVisibleScale);
    // Together with minScale this undoes the size formula: with scales 1 and 3, a side of 2 units
    // gives (2 - 1) / 2 = 0.5.
    SetVertexConstant(m_pEarthModeStars, "scaleAmplitude", m_fEarthMaxVisibleScale - m_fEarthMinVisibleScale);
    // A new OGRE entity starts out visible, so the visibility has to be settled again after each
    // rebuild.
    UpdateVisibility();
}

// Rebuilds the starry-sky field. Unlike the Earth field, every quad has the same side and the
// magnitude travels with the vertices, so the scales and magnitude limits can change through
// ApplyStarsShaderParameters without a new mesh.
void CStarrySky::CreateStarsMesh() {
    RemoveStarEntity(m_pStarrySkyModeStars);
    if (!m_pSceneManager || !m_pSkyNode) return;

    // Every star keeps its twinkle rates for the whole run.
    if (g_StarTwinklePairs.empty()) {
        // One pair per catalogue star, not per selected star, so a change of the selection leaves
        // each star its rates. The first lies between 0.75 and about 0.9, the second between 1.1
        // and about 1.25.
        g_StarTwinklePairs.resize(m_Stars.size());
        for (auto& [first, second] : g_StarTwinklePairs) {
            first = 0.75f + RandomUnit() * 0.14999998f;
            second = 1.1f + RandomUnit() * 0.14999998f;
        }
    }

    // The comparison below is strict, so a star of exactly magnitude 7 is left out of the smaller
    // selection.
    const float limit = g_AllStarsInStarrySkyMode ? 100.0f : 7.0f;
    // Indices rather than pointers, because the twinkle rates are found by catalogue index.
    std::vector<std::size_t> selected;
    for (std::size_t i = 0; i < m_Stars.size(); ++i) {
        const StarRecord& record = m_Stars[i].m_Record;
        if (record.IsUsable() && record.magnitude < limit) selected.push_back(i);
    }
    // No star below the limit: no field at all.
    if (selected.empty()) return;

    // 16383 stars need 65532 vertices and stay with 16-bit indices; 16384 need 65536 and switch to
    // 32-bit.
    const bool wide = selected.size() * 4 > 65535;
    StarMeshBuffers buffers = CreateStarMesh(
        std::string(kStarrySkyStars) + "_mesh", selected.size(), wide,
        {Ogre::VES_POSITION, Ogre::VES_NORMAL, Ogre::VES_DIFFUSE, Ogre::VES_TEXTURE_COORDINATES,
         Ogre::VES_TEXTURE_COORDINATES, Ogre::VES_TEXTURE_COORDINATES},
        {Ogre::VET_FLOAT4, Ogre::VET_FLOAT3, Ogre::VET_UBYTE4_NORM, Ogre::VET_FLOAT2, Ogre::VET_FLOAT2, Ogre::VET_FLOAT2},
        {0, 0, 0, 0, 1, 2});
    auto* cursor = static_cast<unsigned char*>(buffers.vertices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (const std::size_t index : selected) {
        const StarRecord& record = m_Stars[index].m_Record;
        const Ogre::Vector3 centre = StarPoint(record);
        Ogre::Vector3 corners[4];
        StarQuad(centre, sky::kStarQuadUnit, corners);
        // A catalogue that grew since the rates were made gives the new stars
        // steady rates.
        const std::pair<float, float> rates =
            index < g_StarTwinklePairs.size() ? g_StarTwinklePairs[index] : std::pair<float, float>(0.75f, 1.1f);
        for (int k = 0; k < 4; ++k) {
            // The normal slot carries the star's centre, not a direction, so every corner also
            // knows the point its quad was built round.
            PutFloats(cursor, {corners[k].x, corners[k].y, corners[k].z, 1.0f, centre.x, centre.y, centre.z});
            PutColour(cursor, record.colour);
            // The third coordinate set holds the magnitude and a filler 0, completing the 56 bytes
            // of a vertex.
            PutFloats(cursor, {kCornerUV[k][0], kCornerUV[k][1], rates.first, rates.second, record.magnitude, 0.0f});
        }
    }
    buffers.vertices->unlock();
    // The element type must follow the same flag as the buffer's creation, or the indices would be
    // written at the wrong width.
    if (wide)
        FillQuadIndices<std::uint32_t>(buffers.indices->lock(Ogre::HardwareBuffer::HBL_DISCARD), selected.size());
    else
        FillQuadIndices<std::uint16_t>(buffers.indices->lock(Ogre::HardwareBuffer::HBL_DISCARD), selected.size());
    buffers.indices->unlock();

    m_pStarrySkyModeStars = FinishStarEntity(kStarrySkyStars, "StarrySkySS", 10, kStarTexture);
    if (Ogre::Pass* pass = FirstPass(m_pStarrySkyModeStars)) {
        pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
        pass->setDepthCheckEnabled(false);
        pass->setDepthWriteEnabled(false);
    }
    SetVertexConstant(m_pStarrySkyModeStars, "scaleFactor", m_fScaleFactor);
    // Must come after FinishStarEntity, since the entity is looked up in the scene by name.
    ApplyStarsShaderParameters();
}

// Hands the current scales and magnitudes to the starry-sky field's vertex program. It returns
// quietly while the field does not exist.
void CStarrySky::ApplyStarsShaderParameters() {
    if (!m_pSceneManager || !m_pSceneManager->hasEntity(kStarrySkyStars)) return;
    Ogre::Entity* stars = m_pSceneManager->getEntity(kStarrySkyStars);
    // Starting from the visibility limit keeps the amplitude below from going negative. With a
    // limit of 6.5 and a brightest star of -1.5 it is 8; with no brighter star it is 0. All usable
    // stars count here, not just those in the mesh.
    float brightest = m_fStarrySkyMinVisibleMagnitude;
    for (const StarEntry& star : m_Stars)
        if (star.m_Record.IsUsable()) brightest = std::min(brightest, star.m_Record.magnitude);
    SetVertexConstant(stars, "twinkleAmbient", m_fTwinkleAmbient);
    SetVertexConstant(stars, "minVisibleMagn", m_fStarrySkyMinVisibleMagnitude);
    SetVertexConstant(stars, "magnAmplitude", m_fStarrySkyMinVisibleMagnitude - brightest);
    SetVertexConstant(stars, "minScale", m_fStarrySkyMinVisibleScale);
    SetVertexConstant(stars, "scaleAmplitude", m_fStarrySkyMaxVisibleScale - m_fStarrySkyMinVisibleScale);
    m_pStarrySkyModeStars = stars;
}

// Rebuilds the field of the stars that the current constellation figures join. Mode 0 collects
// nothing, so the old field is removed and none takes its place.
void CStarrySky::CreateConstellationStarsMesh() {
    RemoveStarEntity(m_pConstellationStars);
    if (!m_pSceneManager || !m_pSkyNode) return;

    // Sizes run from the faintest star of either figure set down to the
    // brightest star of the catalogue.
    float magMin = 40.0f;
    for (const StarEntry& star : m_Stars)
        if (star.m_Record.IsUsable()) magMin = std::min(magMin, star.m_Record.magnitude);
    // Starts brighter than the catalogue's stars are expected to be, as magMin starts fainter, so
    // the first usable star replaces it.
    float magMax = -10.0f;
    // A set, because a star may occur in several polylines or figures and must be drawn once; with
    // additive blending a second quad would brighten it.
    std::set<int> figureStars;
    if (m_nConstellationsMode != 0) {
        for (const auto& [key, constellation] : m_Constellations) {
            const std::vector<std::vector<int>>& drawn = constellation->FigureSet(m_nConstellationsMode);
            const std::vector<std::vector<int>>& other =
                m_nConstellationsMode == 1 ? constellation->m_AltFigures : constellation->m_Figures;
            // Both sets feed magMax but only the drawn one feeds the mesh, so a star keeps its
            // size when the mode changes between the two sets.
            for (const auto* set : {&drawn, &other})
                for (const std::vector<int>& polyline : *set)
                    for (const int index : polyline) {
                        // at() throws for an index outside the catalogue; a negative one becomes a
                        // huge unsigned value and throws too. The plain indexing in the vertex
                        // loop relies on this check.
                        const StarRecord& record = m_Stars.at(static_cast<std::size_t>(index)).m_Record;
                        if (!record.IsUsable()) continue;
                        if (set == &drawn) figureStars.insert(index);
                        magMax = std::max(magMax, record.magnitude);
                    }
        }
    }
    if (figureStars.empty()) return;

    // 16-bit indices while they reach every vertex.
    const bool wide = figureStars.size() * 4 > 65535;
    StarMeshBuffers buffers = CreateStarMesh(
        std::string(kConstellationStars) + "_mesh", figureStars.size(), wide,
        {Ogre::VES_POSITION, Ogre::VES_DIFFUSE, Ogre::VES_TEXTURE_COORDINATES, Ogre::VES_TEXTURE_COORDINATES},
        {Ogre::VET_FLOAT4, Ogre::VET_UBYTE4_NORM, Ogre::VET_FLOAT2, Ogre::VET_FLOAT2}, {0, 0, 0, 1});
    const float span = magMax - magMin;
    auto* cursor = static_cast<unsigned char*>(buffers.vertices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (const int index : figureStars) {
        const StarRecord& record = m_Stars[static_cast<std::size_t>(index)].m_Record;
        // All figure stars as bright as the brightest: each the largest.
        const float brightness = span > 0.0f ? (magMax - record.magnitude) / span : 1.0f;
        const float size =
            brightness * (m_fStarrySkyMaxVisibleScale - m_fStarrySkyMinVisibleScale) + m_fStarrySkyMinVisibleScale;
        const Ogre::Vector3 centre = StarPoint(record);
        // Every corner at the star's centre; the vertex program spreads them
        // by their corner coordinates and the size in w.
        for (int k = 0; k < 4; ++k) {
            PutFloats(cursor, {centre.x, centre.y, centre.z, size * m_fStarsMultiplier});
            PutColour(cursor, record.colour);
            // The second coordinate set is declared but carries zeros here, as these stars have no
            // twinkle values; it must still be written to keep the 36-byte stride.
            PutFloats(cursor, {kCornerUV[k][0], kCornerUV[k][1], 0.0f, 0.0f});
        }
    }
    buffers.vertices->unlock();
    if (wide)
        FillQuadIndices<std::uint32_t>(buffers.indices->lock(Ogre::HardwareBuffer::HBL_DISCARD), figureStars.size());
    else
        FillQuadIndices<std::uint16_t>(buffers.indices->lock(Ogre::HardwareBuffer::HBL_DISCARD), figureStars.size());
    buffers.indices->unlock();

    m_pConstellationStars = FinishStarEntity(kConstellationStars, "StarrySkyBB", 100, kFigureStarTexture);
    if (Ogre::Pass* pass = FirstPass(m_pConstellationStars)) {
        // Plain adding ignores alpha, so the catalogue's fourth colour byte, passed on unchanged,
        // does not dim these stars.
        pass->setSceneBlending(Ogre::SBT_ADD);
        pass->setDepthCheckEnabled(false);
        pass->setDepthWriteEnabled(false);
    }
    SetVertexConstant(m_pConstellationStars, "scaleFactor", m_fScaleFactor);
    m_pConstellationStars->setVisible(true);
}
