/*
 * Covers a surface mesh around the origin with copies of a small sample mesh and packs them into a
 * grid of entities. Places are handled as two angles seen from the origin: random directions are
 * cast at the surface's triangles, and a hit that the density texture lets through becomes a
 * blade. Rebuild runs this chain, from DistributeBlades through BuildCellGeometry to CreateCell,
 * while MakeCellFromRecord reaches CreateCell from stored vertices. Triangles, sample and material
 * must be in place before Rebuild, and density texels can be read only while it runs.
 */
#include "Project/population/EarthGrassArea.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "platform/Random.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRay.h>
#include <OgreResourceGroupManager.h>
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

namespace {

// The one surface vertex layout that is read: the position in bytes 0 to 11 and the texture
// coordinates in the last eight, 24 to 31. ExtractSurfaceTriangles refuses a buffer with another
// vertex size.
constexpr std::uint32_t kSurfaceVertexSize = 32;
constexpr std::size_t kSurfaceUVOffset = 24;

// The texture of unit `index` of the first pass of the first technique.
Ogre::TexturePtr UnitTexture(const Ogre::MaterialPtr& material, unsigned short index) {
    Ogre::Pass* pass = FirstPass(material);
    // Gives an empty pointer when there is no pass or too few units, so callers have to test the
    // result.
    if (!pass || pass->getNumTextureUnitStates() <= index) return {};
    return pass->getTextureUnitState(index)->_getTexturePtr();
}

// A texture coordinate as a normalised 16-bit value; the range's ends are
// exact.
std::uint16_t Normalised16(float value) {
    if (!(value >= 0.0f)) return 0;  // below the range or not a number
    // Rounds to the nearest step: 0.5 * 65535 = 32767.5 becomes 32768. Values above 1 end at
    // 65535, so a repeating coordinate such as 1.5 would lose its meaning here.
    return static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
}

// Area of a triangle, for the weights of a point inside it.
float Area(const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c) {
    // Half the length of the cross product of two edges. It has no sign, so the winding of the
    // corners does not matter, and it is 0 when they lie on one line.
    return (b - a).crossProduct(c - a).length() * 0.5f;
}

}  // namespace

// Builds an area from a surface and a sample. The order counts: the name is needed for the tuning
// names, the lightmap for SetupMaterial, and the material for the cells Rebuild creates. A surface
// or sample that cannot be used does not stop construction; it clears m_SurfaceUsable, and the
// area then stays without cells.
CEarthGrassArea::CEarthGrassArea(TuningControl* tuning, Ogre::SceneManager* sceneManager, Ogre::Entity* surface,
                                 Ogre::Entity* sample)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager) {
    ResetDefaults();
    m_Name = surface->getName() + "_" + sample->getName();
    // Rebuild returns at once while m_SampleMesh is unset, so a tuning callback that ran at this
    // point would not build from a half-made object.
    LinkTuning();
    m_SurfaceUsable = ExtractSurfaceTriangles(surface);
    if (surface->getNumSubEntities() > 0) {
        const Ogre::MaterialPtr& material = surface->getSubEntity(0)->getMaterial();
        m_DensityTexture = UnitTexture(material, 0);
        m_LightmapTexture = UnitTexture(material, 1);
    }
    m_SampleMesh = sample->getMesh();
    // The layout check has to come first: SampleCoordinatesInRange reads the buffers with no
    // checks of its own.
    if (!SampleLayoutUsable()) {
        LogMessage(FormatString("%s: The sample %s is not a mesh of 16-bit indices over its vertices; no blades.",
                                __PRETTY_FUNCTION__, sample->getName().c_str()));
        m_SurfaceUsable = false;
    } else if (!SampleCoordinatesInRange()) {
        // The cells keep texture coordinates as normalised 16-bit values.
        LogMessage(FormatString("%s: The sample %s has texture coordinates outside 0..1; no blades.",
                                __PRETTY_FUNCTION__, sample->getName().c_str()));
        m_SurfaceUsable = false;
    }
    if (m_SampleMesh->getNumSubMeshes() > 0) {
        const Ogre::MaterialPtr& bladeMaterial = m_SampleMesh->getSubMesh(0)->getMaterial();
        const Ogre::TexturePtr blade = UnitTexture(bladeMaterial, 0);
        if (blade) m_BladeTextureName = blade->getName();
    }
    SetupMaterial(sample->getNumSubEntities() ? sample->getSubEntity(0)->getMaterialName() : std::string());
    Rebuild();
    for (Ogre::Entity* cell : m_Cells)
        if (cell) cell->setVisible(true);
}

// Fills the area from a record, with no surface, sample or tuning links. A constructor returns
// nothing, so a failed read is left in m_Refused for the caller to look at.
CEarthGrassArea::CEarthGrassArea(TuningControl* tuning, Ogre::SceneManager* sceneManager, GrassCacheCursor& cursor)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager) {
    ResetDefaults();
    m_Refused = !ReadRecord(cursor);
}

CEarthGrassArea::~CEarthGrassArea() {
    // The cells go before the material, because their sub-meshes use it. The material was
    // registered under its own name and has to be removed from the manager, or it would stay there
    // after the area is gone.
    DestroyCells();
    m_DensityTexture.reset();
    m_LightmapTexture.reset();
    m_SampleMesh.reset();
    if (m_Material) Ogre::MaterialManager::getSingleton().remove(m_Material);
    m_Material.reset();
    // The linked callbacks capture this and must not outlive the object.
    ClearAllParameterLinks();
}

void CEarthGrassArea::ResetDefaults() {
    // An inside-out range: the first angle met is both below the minimum and above the maximum, so
    // it replaces both ends without a special case.
    const float largest = std::numeric_limits<float>::max();
    m_MinA = m_MinB = largest;
    m_MaxA = m_MaxB = -largest;
}

// ---------------------------------------------------------------------------
// Tuning and the material

void CEarthGrassArea::LinkTuning() {
    auto declare = [this](const std::string& name, float value) { GetParameter(name, value); };
    const char* const xyzw[] = {"X", "Y", "Z", "W"};
    auto vector4 = [&](const std::string& prefix, Ogre::Vector4& target) {
        for (int i = 0; i < 4; ++i) declare(prefix + xyzw[i], target[i]);
        // The callback keeps a reference to target, so target has to be a member of this object
        // and not a local. The four components arrive together and the vector is replaced as a
        // whole.
        AddParameterLink(prefix + "X", prefix + "Y", prefix + "Z", prefix + "W",
                         [this, &target](float x, float y, float z, float w) {
                             target = Ogre::Vector4(x, y, z, w);
                             UpdateShaderParameters();
                         });
    };
    const std::string distort = "Grass.WaveDistort.";
    for (int i = 0; i < 3; ++i) declare(distort + xyzw[i], m_WaveDistort[i]);
    // Only three components can be tuned; the fourth is set to 0 whenever the link fires.
    AddParameterLink(distort + "X", distort + "Y", distort + "Z", [this](float x, float y, float z) {
        m_WaveDistort = Ogre::Vector4(x, y, z, 0.0f);
        UpdateShaderParameters();
    });
    vector4("Grass.WaveDirX.", m_WaveDirX);
    vector4("Grass.WaveDirY.", m_WaveDirY);
    vector4("Grass.WaveSpeed.", m_WaveSpeed);

    const std::string own = "Grass." + m_Name + ".";
    declare(own + "GrassCount", static_cast<float>(m_GrassCount));
    // The prefix is captured by copy because the local string is gone when the callback runs.
    // Zero, negative and not-a-number counts fail the comparison and become 0, which makes Rebuild
    // empty the area.
    AddParameterLink(own + "GrassCount", [this, own](float count) {
        m_GrassCount = count > 0.0f ? BoundedCount(own + "GrassCount", count, 0, kMaxGrassCount) : 0u;
        Rebuild();
    });
    declare(own + "VerticalSubdivs", static_cast<float>(m_VerticalSubdivs));
    declare(own + "HorizontalSubdivs", static_cast<float>(m_HorizontalSubdivs));
    AddParameterLink(own + "VerticalSubdivs", own + "HorizontalSubdivs", [this](float vertical, float horizontal) {
        // The fraction is dropped after clamping, so 3.7 gives 3 rows. With both values from 1 to
        // 10, tuning yields between 1 and 100 cells.
        m_VerticalSubdivs = static_cast<unsigned>(std::clamp(vertical, 1.0f, 10.0f));
        m_HorizontalSubdivs = static_cast<unsigned>(std::clamp(horizontal, 1.0f, 10.0f));
        Rebuild();
    });
    declare(own + "MinScale", m_MinScale);
    declare(own + "ScaleDelta", m_ScaleDelta);
    declare(own + "TotalScale", m_TotalScale);
    AddParameterLink(own + "MinScale", own + "ScaleDelta", own + "TotalScale",
                     [this](float minScale, float delta, float total) {
                         m_MinScale = minScale;
                         m_ScaleDelta = delta;
                         m_TotalScale = total;
                         Rebuild();
                     });
}

// The name may be that of a material or of a texture. A material gives the texture of its first
// unit; otherwise a loaded texture of that name is taken, and last the scene loader's search is
// tried. The area then gets its own clone of the \"Grass\" material, so that its lightmap and
// shader values do not spill over into other areas.
void CEarthGrassArea::SetupMaterial(const std::string& name) {
    Ogre::TexturePtr blade;
    Ogre::MaterialPtr source = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    if (source) {
        blade = UnitTexture(source, 0);
    } else if (!(blade = Ogre::TextureManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT))) {
        CSceneLoader loader;
        std::string resolved;
        if (loader.FindTexture(name, resolved))
            blade = Ogre::TextureManager::getSingleton().getByName(resolved, Ogre::RGN_AUTODETECT);
    }
    // A name already taken from the sample mesh's material wins over the one found here.
    if (blade && m_BladeTextureName.empty()) m_BladeTextureName = blade->getName();

    const std::string cloneName = UniqueName("grassMaterial");
    // Without a clone m_Material is left as it was. CreateCell copes with an empty one by setting
    // no material on the sub-meshes.
    if (!CloneMaterial("Grass", cloneName, Ogre::RGN_DEFAULT)) return;
    m_Material = Ogre::MaterialManager::getSingleton().getByName(cloneName, Ogre::RGN_DEFAULT);
    Ogre::Pass* pass = FirstPass(m_Material);
    if (pass) {
        // A unit keeps the template's texture when ours is missing: OGRE
        // draws no unit without one.
        if (Ogre::TextureUnitState* unit = pass->getTextureUnitState("Diffuse")) {
            if (blade)
                unit->setTexture(blade);
            else
                LogMessage(FormatString("%s: Blade texture %s not found.", __PRETTY_FUNCTION__, name.c_str()));
        }
        if (Ogre::TextureUnitState* unit = pass->getTextureUnitState("Lightmap")) {
            if (m_LightmapTexture)
                unit->setTexture(m_LightmapTexture);
            else
                LogMessage(FormatString("%s: %s has no lightmap.", __PRETTY_FUNCTION__, m_Name.c_str()));
        }
    }
    UpdateShaderParameters();
}

// Pushes the wave settings into the area's material. It runs once the material exists and again
// from the wave callbacks. The time is not among these values, as CEarthGrass::Update supplies it.
void CEarthGrassArea::UpdateShaderParameters() {
    Ogre::Pass* pass = FirstPass(m_Material);
    if (!pass || !pass->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    SetIfDeclared(params, "waveDistort", m_WaveDistort);
    SetIfDeclared(params, "lightDistort", m_LightDistort);
    // The shader's names end in a small x and y, unlike the tuning names, and have to match the
    // shader's declarations letter for letter.
    SetIfDeclared(params, "waveDirx", m_WaveDirX);
    SetIfDeclared(params, "waveDiry", m_WaveDirY);
    SetIfDeclared(params, "waveSpeed", m_WaveSpeed);
}

// Reaches the material through the cells, so an area without cells sets nothing. Cells that share
// a material simply write the same value again.
void CEarthGrassArea::SetShaderAlpha(float alpha) {
    for (Ogre::Entity* cell : m_Cells) {
        if (!cell || cell->getNumSubEntities() == 0) continue;
        Ogre::Pass* pass = FirstPass(cell->getSubEntity(0)->getMaterial());
        if (!pass || !pass->hasFragmentProgram()) continue;
        const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
        SetIfDeclared(params, "alpha", alpha);
    }
}

// ---------------------------------------------------------------------------
// The surface

void CEarthGrassArea::AnglesOf(const Ogre::Vector3& direction, float& a, float& b) {
    Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z;
    Ogre::Vector3 reference = Ogre::Vector3::UNIT_Y;
    ComputeFrameAngles(direction, axis, reference, a, b);
}

Ogre::Vector3 CEarthGrassArea::DirectionOf(float a, float b) {
    // The angle b rises from the XY plane towards +Z, and a turns around Z starting at -Y. So a =
    // 0, b = 0 gives (0, -1, 0), a = 90 degrees gives (1, 0, 0), and b = 90 degrees gives (0, 0,
    // 1) whatever a is. The result has length 1.
    return Ogre::Vector3(std::cos(b) * std::sin(a), -std::cos(b) * std::cos(a), std::sin(b));
}

// Copies the first sub-mesh's triangles into m_Triangles in world space, each with the range of
// angles its corners span, and widens the area's range to hold them all. It returns false, leaving
// no triangles, when the layout does not fit. The node's transform is applied once, so moving the
// surface later does not move the grass.
bool CEarthGrassArea::ExtractSurfaceTriangles(Ogre::Entity* surface) {
    const Ogre::MeshPtr& mesh = surface->getMesh();
    const Ogre::SubMesh* subMesh = mesh && mesh->getNumSubMeshes() ? mesh->getSubMesh(0) : nullptr;
    const Ogre::VertexData* vertexData =
        subMesh ? (subMesh->useSharedVertices ? mesh->sharedVertexData : subMesh->vertexData) : nullptr;
    const Ogre::IndexData* indexData = subMesh ? subMesh->indexData : nullptr;
    // Asked first because OGRE's getBuffer throws when nothing is bound to the source.
    const bool bound = vertexData && vertexData->vertexBufferBinding->isBufferBound(0);
    const Ogre::HardwareVertexBufferSharedPtr vertices =
        bound ? vertexData->vertexBufferBinding->getBuffer(0) : Ogre::HardwareVertexBufferSharedPtr();
    const Ogre::HardwareIndexBufferSharedPtr indices = indexData ? indexData->indexBuffer : nullptr;
    // The sums are made in 64 bits, so a large start plus a count cannot wrap round to a small
    // number and pass the test.
    if (!vertices || vertices->getVertexSize() != kSurfaceVertexSize || !indices ||
        indices->getType() != Ogre::HardwareIndexBuffer::IT_16BIT || indexData->indexCount % 3 != 0 ||
        std::uint64_t(indexData->indexStart) + indexData->indexCount > indices->getNumIndexes() ||
        std::uint64_t(vertexData->vertexStart) + vertexData->vertexCount > vertices->getNumVertices()) {
        LogMessage(FormatString("%s: The surface %s is not a mesh of 32-byte vertices and 16-bit indices; no blades.",
                                __PRETTY_FUNCTION__, surface->getName().c_str()));
        return false;
    }

    Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
    Ogre::Vector3 scale = Ogre::Vector3::UNIT_SCALE, offset = Ogre::Vector3::ZERO;
    if (Ogre::SceneNode* node = surface->getParentSceneNode()) {
        orientation = node->_getDerivedOrientation();
        scale = node->_getDerivedScale();
        offset = node->_getDerivedPosition();
    }

    Ogre::HardwareBufferLockGuard vertexLock(vertices, Ogre::HardwareBuffer::HBL_READ_ONLY);
    Ogre::HardwareBufferLockGuard indexLock(indices, Ogre::HardwareBuffer::HBL_READ_ONLY);
    const auto* vertexBytes =
        static_cast<const std::uint8_t*>(vertexLock.pData) + std::size_t(vertexData->vertexStart) * kSurfaceVertexSize;
    const auto* index = static_cast<const std::uint16_t*>(indexLock.pData) + indexData->indexStart;
    // Every index is checked before the first triangle is stored, so a bad one near the end cannot
    // leave half a surface or ranges that belong to it.
    for (std::size_t k = 0; k < indexData->indexCount; ++k) {
        if (index[k] >= vertexData->vertexCount) {
            LogMessage(FormatString("%s: An index of the surface %s lies past its vertices; no blades.",
                                    __PRETTY_FUNCTION__, surface->getName().c_str()));
            m_Triangles.clear();
            return false;
        }
    }
    m_Triangles.reserve(indexData->indexCount / 3);
    for (std::size_t k = 0; k + 2 < indexData->indexCount; k += 3) {
        GrassTriangle triangle;
        triangle.minA = triangle.minB = std::numeric_limits<float>::max();
        triangle.maxA = triangle.maxB = -std::numeric_limits<float>::max();
        for (int corner = 0; corner < 3; ++corner) {
            const std::uint8_t* vertex = vertexBytes + std::size_t(index[k + corner]) * kSurfaceVertexSize;
            float raw[5];
            // Copied bytewise because the buffer is plain bytes with no promise of float
            // alignment. raw[0] to raw[2] take the position, and raw[3] and raw[4] the texture
            // coordinates; the bytes between are skipped.
            std::memcpy(raw, vertex, 12);
            std::memcpy(raw + 3, vertex + kSurfaceUVOffset, 8);
            const Ogre::Vector3 position = (orientation * Ogre::Vector3(raw[0], raw[1], raw[2])) * scale + offset;
            triangle.p[corner] = position;
            triangle.t[corner] = Ogre::Vector2(raw[3], raw[4]);
            float a = 0, b = 0;
            AnglesOf(position, a, b);
            // The corner angles form a box that lets HitSurface pass over most triangles with four
            // comparisons instead of a ray test.
            triangle.minA = std::min(triangle.minA, a);
            triangle.maxA = std::max(triangle.maxA, a);
            triangle.minB = std::min(triangle.minB, b);
            triangle.maxB = std::max(triangle.maxB, b);
        }
        m_MinA = std::min(m_MinA, triangle.minA);
        m_MaxA = std::max(m_MaxA, triangle.maxA);
        m_MinB = std::min(m_MinB, triangle.minB);
        m_MaxB = std::max(m_MaxB, triangle.maxB);
        m_Triangles.push_back(triangle);
    }
    return true;
}

// Checks all that BuildCellGeometry takes for granted about the sample. The vertex count matters
// twice: 0 would be a division by zero when blades per patch are worked out, and more than
// kMaxPatchVertices would make that quotient 0, so the loop over the blades would never advance.
bool CEarthGrassArea::SampleLayoutUsable() const {
    if (!m_SampleMesh || m_SampleMesh->getNumSubMeshes() == 0) return false;
    const Ogre::SubMesh* subMesh = m_SampleMesh->getSubMesh(0);
    const Ogre::VertexData* data = subMesh->useSharedVertices ? m_SampleMesh->sharedVertexData : subMesh->vertexData;
    const Ogre::IndexData* indexData = subMesh->indexData;
    if (!data || !indexData || !indexData->indexBuffer || indexData->indexCount == 0 || data->vertexCount == 0 ||
        data->vertexCount > kMaxPatchVertices ||
        indexData->indexCount % 3 != 0 ||
        indexData->indexBuffer->getType() != Ogre::HardwareIndexBuffer::IT_16BIT ||
        std::uint64_t(indexData->indexStart) + indexData->indexCount > indexData->indexBuffer->getNumIndexes())
        return false;
    const Ogre::VertexElement* position = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* uv = data->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 0);
    // Position and coordinates are read as raw floats from buffer 0, so their types and source
    // must be exactly these. The next test makes sure that their 12 and 8 bytes fit inside one
    // vertex.
    if (!position || !uv || position->getSource() != 0 || uv->getSource() != 0 ||
        position->getType() != Ogre::VET_FLOAT3 || uv->getType() != Ogre::VET_FLOAT2 ||
        !data->vertexBufferBinding->isBufferBound(0))
        return false;
    const Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(0);
    if (std::uint64_t(data->vertexStart) + data->vertexCount > buffer->getNumVertices() ||
        position->getOffset() + 12 > buffer->getVertexSize() || uv->getOffset() + 8 > buffer->getVertexSize())
        return false;
    Ogre::HardwareBufferLockGuard lock(indexData->indexBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    const auto* index = static_cast<const std::uint16_t*>(lock.pData) + indexData->indexStart;
    // Indices count from vertexStart, so the limit is the vertex count and not the size of the
    // buffer.
    for (std::size_t k = 0; k < indexData->indexCount; ++k)
        if (index[k] >= data->vertexCount) return false;
    return true;
}

bool CEarthGrassArea::SampleCoordinatesInRange() const {
    const Ogre::SubMesh* subMesh = m_SampleMesh->getSubMesh(0);
    const Ogre::VertexData* data = subMesh->useSharedVertices ? m_SampleMesh->sharedVertexData : subMesh->vertexData;
    const Ogre::VertexElement* uv = data->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 0);
    const Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(0);
    const std::size_t stride = buffer->getVertexSize();
    Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    const auto* bytes = static_cast<const std::uint8_t*>(lock.pData) + std::size_t(data->vertexStart) * stride;
    for (std::size_t k = 0; k < data->vertexCount; ++k) {
        float value[2];
        std::memcpy(value, bytes + k * stride + uv->getOffset(), 8);
        // Written as a negated condition so that a coordinate that is not a number is refused as
        // well; every comparison with it is false.
        if (!(value[0] >= 0.0f && value[0] <= 1.0f && value[1] >= 0.0f && value[1] <= 1.0f)) return false;
    }
    return true;
}

// Casts a ray from the origin and gives the point hit and the surface's texture coordinates there.
// The angles must belong to the direction, as they choose which triangles are tried. The first
// triangle hit in list order wins, not the nearest. On a miss both outputs stay untouched. The
// scan is linear and runs for each scattering attempt and each blade vertex, so its cost weighs on
// the whole rebuild.
bool CEarthGrassArea::HitSurface(float a, float b, const Ogre::Vector3& direction, Ogre::Vector3& position,
                                 Ogre::Vector2& uv) const {
    const Ogre::Ray ray(Ogre::Vector3::ZERO, direction);
    for (const GrassTriangle& triangle : m_Triangles) {
        if (a < triangle.minA || a > triangle.maxA || b < triangle.minB || b > triangle.maxB) continue;
        // Both faces count as hits, so the winding of the surface does not matter.
        const auto hit = Ogre::Math::intersects(ray, triangle.p[0], triangle.p[1], triangle.p[2], true, true);
        if (!hit.first) continue;
        position = ray.getPoint(hit.second);
        const float whole = Area(triangle.p[0], triangle.p[1], triangle.p[2]);
        // A triangle without area has no weights to divide by, so its first corner stands in for
        // the whole.
        if (whole <= 0.0f) {
            uv = triangle.t[0];
            return true;
        }
        // Each corner weighs as much as the part of the triangle opposite to it. At corner 0 the
        // weights are 1, 0, 0, and at the centre each is one third.
        const float w0 = Area(position, triangle.p[1], triangle.p[2]) / whole;
        const float w1 = Area(triangle.p[0], position, triangle.p[2]) / whole;
        const float w2 = Area(triangle.p[0], triangle.p[1], position) / whole;
        uv = triangle.t[0] * w0 + triangle.t[1] * w1 + triangle.t[2] * w2;
        return true;
    }
    return false;
}

bool CEarthGrassArea::FindSurfacePoint(float a, float b, Ogre::Vector3& position, Ogre::Vector2& uv) const {
    return HitSurface(a, b, DirectionOf(a, b), position, uv);
}

// Gives the surface's coordinates straight below or above a point, by looking from the origin
// through it. Zero stands for a miss, and a true (0, 0) cannot be told from it, so the caller
// needs a fallback that suits both.
Ogre::Vector2 CEarthGrassArea::SurfaceUVAt(const Ogre::Vector3& point) const {
    float a = 0, b = 0;
    AnglesOf(point, a, b);
    Ogre::Vector3 position;
    Ogre::Vector2 uv;
    if (point.isZeroLength() || !HitSurface(a, b, point.normalisedCopy(), position, uv)) return Ogre::Vector2::ZERO;
    return uv;
}

// Reads the red channel of the nearest texel as the density. It gives 0 when no texels are
// available, which is the case outside Rebuild and for areas with no readable density texture.
float CEarthGrassArea::SampleDensity(float u, float v) const {
    if (!m_DensityLocked || !std::isfinite(u) || !std::isfinite(v)) return 0.0f;
    const Ogre::PixelBox& box = m_DensityBox;
    const std::size_t width = box.getWidth(), height = box.getHeight();
    if (width == 0 || height == 0) return 0.0f;
    auto texel = [](float at, std::size_t size) {
        const float scaled = std::max(0.0f, static_cast<float>(size) * at);
        // The upper edge falls back onto the last texel: with 256 texels, 0.5 gives 128, while 1.0
        // gives 256 and is cut to 255. The value is capped before the cast because converting a
        // float too large for the integer type is undefined.
        return std::min(static_cast<std::size_t>(std::min(scaled, 1.0e9f)), size - 1);
    };
    const std::size_t column = texel(u, width), row = texel(v, height);
    const std::size_t texelSize = Ogre::PixelUtil::getNumElemBytes(box.format);
    // OGRE's rowPitch counts pixels and not bytes, so the texel size is multiplied in after row
    // and column are added.
    const std::uint8_t* pixel = box.getTopLeftFrontPixelPtr() + (row * box.rowPitch + column) * texelSize;
    Ogre::ColourValue colour;
    Ogre::PixelUtil::unpackColour(&colour, box.format, pixel);
    return colour.r;
}

// Splits the area's angle range into a grid with a along the columns and b along the rows,
// numbered row by row. With 4 columns, row 2 and column 1 give cell 2 * 4 + 1 = 9. The result
// indexes m_Cells, so the grid here must be the one Rebuild sizes it by.
int CEarthGrassArea::CellIndexAt(float a, float b) const {
    const unsigned columns = std::max(1u, m_HorizontalSubdivs), rows = std::max(1u, m_VerticalSubdivs);
    const float width = (m_MaxA - m_MinA) / static_cast<float>(columns);
    const float height = (m_MaxB - m_MinB) / static_cast<float>(rows);
    auto place = [](float offset, float size, unsigned count) {
        const float at = size > 0.0f ? offset / size : 0.0f;
        // The clamp keeps a point on the upper edge, or just outside through rounding, in the last
        // row or column. A range without width puts everything in the first.
        return static_cast<unsigned>(std::clamp(at, 0.0f, static_cast<float>(count - 1)));
    };
    return static_cast<int>(place(b - m_MinB, height, rows) * columns + place(a - m_MinA, width, columns));
}

// Undoes the numbering of CellIndexAt to find the cell's corner: cell 9 with 4 columns is column 9
// % 4 = 1, row 9 / 4 = 2. The cell's own rectangle is then divided again by PatchIndexIn.
int CEarthGrassArea::PatchIndexAt(int cell, float a, float b) const {
    const unsigned columns = std::max(1u, m_HorizontalSubdivs), rows = std::max(1u, m_VerticalSubdivs);
    const float width = (m_MaxA - m_MinA) / static_cast<float>(columns);
    const float height = (m_MaxB - m_MinB) / static_cast<float>(rows);
    const unsigned column = static_cast<unsigned>(cell) % columns, row = static_cast<unsigned>(cell) / columns;
    const float cellA = m_MinA + width * static_cast<float>(column);
    const float cellB = m_MinB + height * static_cast<float>(row);
    return PatchIndexIn(cellA, cellB, cellA + width, cellB + height, a, b);
}

// Numbers the kPatchSplit by kPatchSplit patches of a rectangle row by row. Points outside fall
// into the nearest edge patch, so the result is usable as an index without a check.
int CEarthGrassArea::PatchIndexIn(float minA, float minB, float maxA, float maxB, float a, float b) {
    const float width = (maxA - minA) / static_cast<float>(kPatchSplit);
    const float height = (maxB - minB) / static_cast<float>(kPatchSplit);
    auto place = [](float offset, float size) {
        const float at = size > 0.0f ? offset / size : 0.0f;
        return static_cast<unsigned>(std::clamp(at, 0.0f, static_cast<float>(kPatchSplit - 1)));
    };
    return static_cast<int>(place(b - minB, height) * kPatchSplit + place(a - minA, width));
}

// ---------------------------------------------------------------------------
// Scattering

void CEarthGrassArea::Rebuild() {
    if (!m_SampleMesh) return;
    // The old cells go before the count is tested, so a count of 0 clears the area instead of
    // leaving the previous grass standing.
    DestroyCells();
    if (m_GrassCount == 0 || !m_SurfaceUsable) return;

    // The density comes from the texture's own picture when it has one: a
    // read-back of the GL texture does not give every row of a 24-bit
    // picture. A texture made in memory is read through its pixel buffer.
    Ogre::Image picture;
    // The picture and this buffer both live until the end of the function, because m_DensityBox
    // only points into the memory of whichever one is used.
    Ogre::HardwarePixelBufferSharedPtr density;
    if (m_DensityTexture) {
        try {
            // The scene loader makes its textures in its own group from
            // pictures that may lie in any group (the content's).
            const std::string& name = m_DensityTexture->getName();
            auto& groups = Ogre::ResourceGroupManager::getSingleton();
            std::string group = m_DensityTexture->getGroup();
            if (!groups.resourceExists(group, name) && groups.resourceExistsInAnyGroup(name))
                group = groups.findGroupContainingResource(name);
            picture.load(name, group);
        } catch (const Ogre::Exception&) {
            // A picture that cannot be loaded is no failure: an empty image sends the code on to
            // the texture's pixel buffer.
            picture = Ogre::Image();
        }
        if (picture.getData() && !Ogre::PixelUtil::isCompressed(picture.getFormat())) {
            m_DensityBox = picture.getPixelBox();
            m_DensityLocked = true;
        } else if (m_DensityTexture->getNumFaces() > 0) {
            density = m_DensityTexture->getBuffer(0, 0);
        }
    }
    // Compressed formats hold blocks instead of single texels, so SampleDensity could not address
    // them. With the buffer dropped it returns 0 everywhere.
    if (density && Ogre::PixelUtil::isCompressed(density->getFormat())) {
        LogMessage(FormatString("%s: The density texture of %s is compressed; no blades.", __PRETTY_FUNCTION__,
                                m_Name.c_str()));
        density.reset();
    }
    if (density) {
        m_DensityBox = density->lock(Ogre::Box(0, 0, density->getWidth(), density->getHeight()),
                                     Ogre::HardwareBuffer::HBL_READ_ONLY);
        m_DensityLocked = true;
    }

    // The three lists run side by side and share the cell index. A cell that gets no blades keeps
    // its null entity, which is why loops over m_Cells test for null.
    m_Cells.assign(std::size_t(m_VerticalSubdivs) * m_HorizontalSubdivs, nullptr);
    m_CellPatches.assign(m_Cells.size(), {});
    m_CellGeometry.assign(m_Cells.size(), CellGeometry());
    std::vector<GrassBlade> blades;
    DistributeBlades(blades);

    const Ogre::SubMesh* sample = m_SampleMesh->getSubMesh(0);
    const Ogre::VertexData* sampleData = sample->useSharedVertices ? m_SampleMesh->sharedVertexData : sample->vertexData;
    const std::uint64_t sampleVertices = sampleData->vertexCount, sampleIndices = sample->indexData->indexCount;
    std::vector<int> counts(m_Cells.size(), 0);
    for (const GrassBlade& blade : blades) ++counts[std::size_t(blade.cell)];
    for (std::size_t c = 0; c < m_Cells.size(); ++c) {
        const int count = counts[c];
        LogMessage(FormatString("%i: %i", static_cast<int>(c), count));
        if (count == 0) continue;
        // Counted in 64 bits, because the products may exceed the 32-bit limit they are compared
        // with.
        const std::uint64_t vertices = sampleVertices * std::uint64_t(count), indices = sampleIndices * std::uint64_t(count);
        if (vertices > std::numeric_limits<std::uint32_t>::max() || indices > std::numeric_limits<std::uint32_t>::max()) {
            LogMessage(FormatString("%s: Cell %i of %s would hold too many vertices; left empty.", __PRETTY_FUNCTION__,
                                    static_cast<int>(c), m_Name.c_str()));
            continue;
        }
        BuildCellGeometry(blades, static_cast<int>(c));
    }

    if (density) density->unlock();
    // Cleared together with the box, which would otherwise point at unlocked memory or at the
    // picture that is freed on return.
    m_DensityLocked = false;
    m_DensityBox = Ogre::PixelBox();
}

// Draws random places until m_GrassCount blades are accepted. A ray that misses and a blade that
// comes out too small cost an attempt but add nothing. The order of the random draws is part of
// the result: a miss uses two numbers and a hit four, so moving a draw changes all the blades
// after it.
void CEarthGrassArea::DistributeBlades(std::vector<GrassBlade>& blades) {
    constexpr float kRandomMax = static_cast<float>(platform::kRandomMax);
    auto next = [] { return static_cast<float>(platform::Random15()) / kRandomMax; };
    const float sinMin = std::sin(m_MinB), sinMax = std::sin(m_MaxB);
    // A surface the rays miss, or one without density, would never give the
    // blades asked for.
    const std::uint64_t limit = std::uint64_t(m_GrassCount) * 100u;
    std::uint64_t attempts = 0;
    // Capped at 1048576 so that a huge count does not claim its memory before a single blade is
    // found.
    blades.reserve(std::min<std::size_t>(m_GrassCount, 1u << 20));
    while (blades.size() < m_GrassCount) {
        if (attempts++ >= limit) {
            LogMessage(FormatString("%s: %s: stopped after %llu attempts with %zu of %u blades.", __PRETTY_FUNCTION__,
                                    m_Name.c_str(), static_cast<unsigned long long>(limit), blades.size(),
                                    m_GrassCount));
            break;
        }
        const float r1 = next(), r2 = next();
        // Drawing the sine evenly, and not the angle, spreads the blades evenly over a sphere
        // instead of crowding them near the poles. For b from 0 to 90 degrees, r1 = 0.5 gives
        // asin(0.5) = 30 degrees, and half of that hemisphere's area does lie below it. The clamp
        // keeps rounding from pushing asin out of its domain.
        const float b = std::asin(std::clamp(r1 * (sinMax - sinMin) + sinMin, -1.0f, 1.0f));
        const float a = r2 * (m_MaxA - m_MinA) + m_MinA;
        GrassBlade blade;
        blade.a = a;
        blade.b = b;
        if (!FindSurfacePoint(a, b, blade.position, blade.uv)) continue;
        blade.turn = next() * 2.0f * std::numbers::pi_v<float>;
        const float density = SampleDensity(blade.uv.x, blade.uv.y);
        // Density 0.5, a draw of 0.4 and m_ScaleDelta 1 give 0.5 * 1.4 = 0.7. With m_MinScale 0.8
        // the blade is dropped; with 0.6 and m_TotalScale 2 it stands 1.4 high. Thin density
        // therefore makes the grass both shorter and sparser.
        const float scale = density * (next() * m_ScaleDelta + 1.0f);
        if (m_MinScale > scale) continue;
        blade.height = scale * m_TotalScale;
        blade.cell = CellIndexAt(a, b);
        blades.push_back(blade);
    }
}

// Uploads packed vertices and indices and wraps them in a mesh with one sub-mesh per patch. The
// patches must be listed in the order their data is packed, since the offsets are running sums of
// their counts. The boxes of the patches are filled in here, so callers store the list only after
// this call.
Ogre::Entity* CEarthGrassArea::CreateCell(std::vector<GrassPatch>& patches, const std::uint8_t* vertices,
                                          const std::uint8_t* indices) {
    std::uint64_t vertexCount = 0, indexCount = 0;
    for (const GrassPatch& patch : patches) {
        vertexCount += patch.vertexCount;
        indexCount += patch.indexCount;
    }
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    // Both buffers are shared by all sub-meshes of the cell. They are write-only and have no
    // shadow copy, so the geometry cannot be read back from them later.
    const Ogre::HardwareVertexBufferSharedPtr vertexBuffer =
        buffers.createVertexBuffer(kCellVertexSize, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    const Ogre::HardwareIndexBufferSharedPtr indexBuffer = buffers.createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, indexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    vertexBuffer->writeData(0, vertexCount * kCellVertexSize, vertices, true);
    indexBuffer->writeData(0, indexCount * 2, indices, true);

    const std::string name = UniqueName("GrassArea");
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
    Ogre::AxisAlignedBox bounds;
    std::size_t firstVertex = 0, firstIndex = 0;
    for (GrassPatch& patch : patches) {
        // Each patch a sub-mesh over its own stretch of the cell's buffers.
        Ogre::SubMesh* subMesh = mesh->createSubMesh();
        subMesh->useSharedVertices = false;
        subMesh->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
        subMesh->vertexData = new Ogre::VertexData();
        // The start offset is what lets each patch count its 16-bit indices from 0, even when the
        // cell as a whole holds more vertices than such an index can reach.
        subMesh->vertexData->vertexStart = firstVertex;
        subMesh->vertexData->vertexCount = patch.vertexCount;
        Ogre::VertexDeclaration* declaration = subMesh->vertexData->vertexDeclaration;
        declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
        // One element of four values: the blade texture's coordinates in the first two and the
        // surface's in the last two.
        declaration->addElement(0, 12, Ogre::VET_USHORT4_NORM, Ogre::VES_TEXTURE_COORDINATES, 0);
        subMesh->vertexData->vertexBufferBinding->setBinding(0, vertexBuffer);
        subMesh->indexData->indexBuffer = indexBuffer;
        subMesh->indexData->indexStart = firstIndex;
        subMesh->indexData->indexCount = patch.indexCount;
        if (m_Material) subMesh->setMaterial(m_Material);

        patch.box.setNull();
        // Measured from the caller's bytes, as the hardware buffer is write-only.
        for (std::size_t k = firstVertex; k < firstVertex + patch.vertexCount; ++k) {
            Ogre::Vector3 position;
            std::memcpy(position.ptr(), vertices + k * kCellVertexSize, 12);
            patch.box.merge(position);
        }
        bounds.merge(patch.box);
        firstVertex += patch.vertexCount;
        firstIndex += patch.indexCount;
    }
    // With no vertices the box is still null, and a box of size zero at the origin takes its place
    // so that the corners below can be read.
    if (bounds.isNull()) bounds = Ogre::AxisAlignedBox(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO);
    mesh->_setBounds(bounds, true);
    mesh->_setBoundingSphereRadius(std::max(bounds.getMaximum().length(), bounds.getMinimum().length()));
    mesh->load();

    Ogre::Entity* entity = m_pSceneManager->createEntity(name, mesh);
    // The vertices are already in world space, so the entity hangs from the root node with no
    // transform of its own.
    m_pSceneManager->getRootSceneNode()->attachObject(entity);
    // The group a new cell starts in. Rebuilding creates new entities, so a group set on the old
    // ones is not carried over.
    entity->setRenderQueueGroup(100);
    return entity;
}

// Turns the blades of one cell into packed vertices, patch by patch, and creates its entity. Each
// blade is a full copy of the sample, turned, scaled and moved to its place. The packed data stays
// in m_CellGeometry after the upload, until ReleaseRecordGeometry or DestroyCells drops it.
void CEarthGrassArea::BuildCellGeometry(const std::vector<GrassBlade>& blades, int cell) {
    const Ogre::SubMesh* sample = m_SampleMesh->getSubMesh(0);
    const Ogre::VertexData* data = sample->useSharedVertices ? m_SampleMesh->sharedVertexData : sample->vertexData;
    const Ogre::VertexElement* positionElement = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* uvElement =
        data->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 0);
    const Ogre::HardwareVertexBufferSharedPtr sampleBuffer = data->vertexBufferBinding->getBuffer(0);
    const std::size_t stride = sampleBuffer->getVertexSize();

    // The sample, read once.
    std::vector<Ogre::Vector3> positions(data->vertexCount);
    std::vector<Ogre::Vector2> uvs(data->vertexCount);
    {
        Ogre::HardwareBufferLockGuard lock(sampleBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        const auto* bytes = static_cast<const std::uint8_t*>(lock.pData) + std::size_t(data->vertexStart) * stride;
        for (std::size_t k = 0; k < data->vertexCount; ++k) {
            std::memcpy(positions[k].ptr(), bytes + k * stride + positionElement->getOffset(), 12);
            std::memcpy(uvs[k].ptr(), bytes + k * stride + uvElement->getOffset(), 8);
        }
    }
    std::vector<std::uint16_t> sampleIndices(sample->indexData->indexCount);
    {
        Ogre::HardwareBufferLockGuard lock(sample->indexData->indexBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        std::memcpy(sampleIndices.data(), static_cast<const std::uint16_t*>(lock.pData) + sample->indexData->indexStart,
                    sampleIndices.size() * 2);
    }

    // The cell's blades by patch, in the order they were scattered inside
    // each; a patch of more than 16-bit indices reach goes in several.
    std::vector<std::vector<const GrassBlade*>> byPatch(std::size_t(kPatchSplit) * kPatchSplit);
    // Pointers into blades are kept, so the list must not change while this function runs.
    for (const GrassBlade& blade : blades)
        if (blade.cell == cell) byPatch[std::size_t(PatchIndexAt(cell, blade.a, blade.b))].push_back(&blade);
    // With room for 100 vertices and a sample of 12, a patch takes 8 blades, so 20 blades in one
    // place become patches of 8, 8 and 4. SampleLayoutUsable guarantees that the quotient is at
    // least 1.
    const std::size_t bladesPerPatch = kMaxPatchVertices / positions.size();

    std::size_t bladeCount = 0;
    for (const std::vector<const GrassBlade*>& patchBlades : byPatch) bladeCount += patchBlades.size();
    CellGeometry& geometry = m_CellGeometry[std::size_t(cell)];
    geometry = CellGeometry();
    geometry.vertices.reserve(bladeCount * positions.size() * kCellVertexSize);
    geometry.indices.reserve(bladeCount * sampleIndices.size());
    for (const std::vector<const GrassBlade*>& patchBlades : byPatch) {
        for (std::size_t first = 0; first < patchBlades.size(); first += bladesPerPatch) {
            const std::size_t count = std::min(bladesPerPatch, patchBlades.size() - first);
            GrassPatch patch;
            patch.vertexCount = static_cast<std::uint32_t>(count * positions.size());
            patch.indexCount = static_cast<std::uint32_t>(count * sampleIndices.size());
            geometry.patches.push_back(patch);
            for (std::size_t n = 0; n < count; ++n) {
                const GrassBlade& blade = *patchBlades[first + n];
                // Counts from the start of the patch and not of the cell. For the third blade of a
                // 12-vertex sample the base is 24, so the sample's index 5 becomes 29.
                const auto base = static_cast<std::uint16_t>(n * positions.size());
                for (std::uint16_t index : sampleIndices)
                    geometry.indices.push_back(static_cast<std::uint16_t>(base + index));
                // Tips the sample's Z axis onto the outward direction at the blade's place. The
                // random turn stands on the right of the product and so acts first, about the
                // sample's own axis, and cannot tilt the blade.
                const Ogre::Quaternion upright = Ogre::Vector3::UNIT_Z.getRotationTo(blade.position.normalisedCopy());
                const Ogre::Quaternion orientation =
                    upright * Ogre::Quaternion(Ogre::Radian(blade.turn), Ogre::Vector3::UNIT_Z);
                for (std::size_t k = 0; k < positions.size(); ++k) {
                    const Ogre::Vector3 position = (orientation * positions[k]) * blade.height + blade.position;
                    // Looked up for each vertex, so the surface's coordinates vary across a blade.
                    // A vertex leaning past the surface's edge finds nothing and takes the values
                    // at the blade's root.
                    Ogre::Vector2 light = SurfaceUVAt(position);
                    if (light == Ogre::Vector2::ZERO) light = blade.uv;
                    std::uint8_t vertex[kCellVertexSize];
                    std::memcpy(vertex, position.ptr(), 12);
                    const std::uint16_t coordinates[4] = {Normalised16(uvs[k].x), Normalised16(uvs[k].y),
                                                          Normalised16(light.x), Normalised16(light.y)};
                    std::memcpy(vertex + 12, coordinates, 8);
                    geometry.vertices.insert(geometry.vertices.end(), vertex, vertex + kCellVertexSize);
                }
            }
        }
    }
    m_Cells[std::size_t(cell)] = CreateCell(geometry.patches, geometry.vertices.data(),
                                            reinterpret_cast<const std::uint8_t*>(geometry.indices.data()));
    // Copied after CreateCell, which has filled in the boxes by then; copied earlier, the culling
    // would get boxes without content.
    m_CellPatches[std::size_t(cell)] = geometry.patches;
}

// Rebuilds a cell from plain triangles, where the split into blades is no longer known. A vertex
// is seven floats: position, blade coordinates, surface coordinates. Each index must be below
// vertices.size() / 7. Triangles are sorted into patches by the angles of their first corner,
// within the range these corners span and not the cell's place in the area's grid.
void CEarthGrassArea::MakeCellFromRecord(int cell, const std::vector<float>& vertices,
                                         const std::vector<std::uint32_t>& indices) {
    const std::size_t triangles = indices.size() / 3;
    std::vector<float> angles(triangles * 2);
    float minA = std::numeric_limits<float>::max(), minB = minA;
    float maxA = -minA, maxB = -minA;
    for (std::size_t t = 0; t < triangles; ++t) {
        float a = 0, b = 0;
        AnglesOf(Ogre::Vector3(&vertices[std::size_t(indices[t * 3]) * 7]), a, b);
        angles[t * 2] = a;
        angles[t * 2 + 1] = b;
        minA = std::min(minA, a);
        maxA = std::max(maxA, a);
        minB = std::min(minB, b);
        maxB = std::max(maxB, b);
    }
    std::vector<std::vector<std::uint32_t>> byPatch(std::size_t(kPatchSplit) * kPatchSplit);
    for (std::size_t t = 0; t < triangles; ++t)
        byPatch[std::size_t(PatchIndexIn(minA, minB, maxA, maxB, angles[t * 2], angles[t * 2 + 1]))].push_back(
            static_cast<std::uint32_t>(t));

    // Each patch's vertices copied in the order its triangles first use
    // them; a patch reaching past 16-bit indices goes on in another.
    std::vector<std::uint8_t> packed;
    std::vector<std::uint16_t> packedIndices;
    packedIndices.reserve(indices.size());
    std::vector<GrassPatch> patches;
    std::vector<std::int32_t> remap(vertices.size() / 7, -1);
    std::vector<std::uint32_t> used;
    // Forgets the vertices of the finished patch. Only the entries in use are reset, which spares
    // a pass over the whole table for each patch.
    auto close = [&] {
        for (std::uint32_t v : used) remap[v] = -1;
        used.clear();
    };
    for (const std::vector<std::uint32_t>& patchTriangles : byPatch) {
        if (patchTriangles.empty()) continue;
        patches.emplace_back();
        for (std::uint32_t t : patchTriangles) {
            const std::uint32_t* corner = &indices[std::size_t(t) * 3];
            // Counts the vertices this triangle would add, each once: corners 5, 5 and 7, none of
            // them copied yet, give 1 + 0 + 1 = 2. Known before anything is written, it keeps a
            // triangle from being split between two patches.
            const std::uint32_t fresh = (remap[corner[0]] < 0) +
                                        (remap[corner[1]] < 0 && corner[1] != corner[0]) +
                                        (remap[corner[2]] < 0 && corner[2] != corner[0] && corner[2] != corner[1]);
            if (patches.back().vertexCount + fresh > kMaxPatchVertices) {
                // The table is emptied with the change of patch, so a vertex used on both sides is
                // copied into each; a patch can only reach its own stretch of vertices.
                close();
                patches.emplace_back();
            }
            // Taken after the possible emplace_back, which may move the list and leave an earlier
            // reference dangling.
            GrassPatch& patch = patches.back();
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = corner[k];
                if (remap[v] < 0) {
                    // The running count doubles as the new vertex's index within the patch: the
                    // first one copied gets 0, and the count is then 1.
                    remap[v] = static_cast<std::int32_t>(patch.vertexCount++);
                    used.push_back(v);
                    const float* source = &vertices[std::size_t(v) * 7];
                    std::uint8_t vertex[kCellVertexSize];
                    std::memcpy(vertex, source, 12);
                    const std::uint16_t coordinates[4] = {Normalised16(source[3]), Normalised16(source[4]),
                                                          Normalised16(source[5]), Normalised16(source[6])};
                    std::memcpy(vertex + 12, coordinates, 8);
                    packed.insert(packed.end(), vertex, vertex + kCellVertexSize);
                }
                packedIndices.push_back(static_cast<std::uint16_t>(remap[v]));
            }
            patch.indexCount += 3;
        }
        // The next patch numbers its vertices from 0 again, so no mapping may carry over.
        close();
    }
    m_Cells[std::size_t(cell)] =
        CreateCell(patches, packed.data(), reinterpret_cast<const std::uint8_t*>(packedIndices.data()));
    m_CellPatches[std::size_t(cell)] = std::move(patches);
}

// Swapping with an empty vector gives the memory back, whereas clear would keep the capacity. The
// cells stay, but m_CellGeometry can no longer be indexed by cell until Rebuild sizes it again.
void CEarthGrassArea::ReleaseRecordGeometry() { std::vector<CellGeometry>().swap(m_CellGeometry); }

// Takes the cells out of the scene and empties the lists that run beside them, so that no stale
// index survives. It can be called with no cells and is the first step of a rebuild as well as of
// destruction.
void CEarthGrassArea::DestroyCells() {
    for (Ogre::Entity* cell : m_Cells) {
        if (!cell) continue;
        // Fetched while the entity still exists. The mesh is removed after the entity that uses
        // it; left in the manager, one mesh per cell would pile up with each rebuild.
        Ogre::MeshPtr mesh = cell->getMesh();
        if (Ogre::SceneNode* node = cell->getParentSceneNode()) node->detachObject(cell);
        m_pSceneManager->destroyEntity(cell);
        Ogre::MeshManager::getSingleton().remove(mesh);
    }
    m_Cells.clear();
    m_CellPatches.clear();
    m_CellGeometry.clear();
}
