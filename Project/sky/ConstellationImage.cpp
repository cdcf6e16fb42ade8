/*
 * Builds a constellation's picture as a mesh of its own, lays it on the sky and fades it with the
 * camera's gaze. Create makes the buffers, material and entity, Init copies the shape of a source
 * quad, and UpdateGeometry writes the placed vertices once the ready flag is set. Create has to
 * come before Init, because the settings keys are built from the owner's name. Changed settings
 * lead back into UpdateGeometry, while brightness and camera direction go to the vertex program.
 * Colour, brightness bounds, angles and animation time are static and shared by all pictures.
 */
#include "Project/sky/ConstellationImage.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Project/sky/Constellation.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

std::uint32_t CConstellationImage::s_Colour = 0;
float CConstellationImage::s_MinBrightness = 0.0f;
float CConstellationImage::s_MaxBrightness = 1.0f;
// 10 degrees, held as about 0.1745 radians.
float CConstellationImage::s_FixedMaxBrightnessAngle = 10.0f * std::numbers::pi_v<float> / 180.0f;
float CConstellationImage::s_MinBrightnessAngle = 40.0f;
float CConstellationImage::s_MaxBrightnessAngle = 5.0f;
float CConstellationImage::s_AnimationTime = 1.0f;

namespace {

// Position 3 floats, texture coordinates 2 floats, colour.
constexpr std::size_t kVertexSize = 24;
// Both the size of the buffers made in Create and the counts QuadProblem demands of a source, so
// an accepted shape fills the buffers exactly.
constexpr std::size_t kQuadVertices = 4;
constexpr std::size_t kQuadIndices = 6;

// 0.5 gives 127.5 and so 127. The value stands second in max, so a NaN fails the comparison and
// becomes 0 before the cast.
std::uint32_t ColourByte(float value) {
    return static_cast<std::uint32_t>(std::min(255.0f, std::max(0.0f, value * 255.0f)));
}

// A zero vector has no direction and comes back unchanged.
Ogre::Vector3 NormalisedOrSame(const Ogre::Vector3& v) {
    return v.length() > 0.0f ? v.normalisedCopy() : v;
}

// A sub-mesh either has vertices of its own or uses the mesh's shared ones. Only the first
// sub-mesh counts, and the source must not be null.
Ogre::VertexData* SourceVertexData(Ogre::Entity* source) {
    const Ogre::MeshPtr& mesh = source->getMesh();
    if (!mesh || mesh->getNumSubMeshes() == 0) return nullptr;
    Ogre::SubMesh* subMesh = mesh->getSubMesh(0);
    return subMesh->useSharedVertices ? mesh->sharedVertexData : subMesh->vertexData;
}

// Why a source entity cannot give a picture its shape; empty when it can.
std::string QuadProblem(Ogre::Entity* source) {
    if (!source) return "no entity";
    const Ogre::VertexData* vertices = SourceVertexData(source);
    if (!vertices) return "no vertex data";
    const Ogre::VertexElement* position = vertices->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION, 0);
    const Ogre::VertexElement* uv = vertices->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 0);
    if (!position || !uv) return "no positions or texture coordinates";
    // Two components are enough, because Init reads just x, y and u, v. A three-float position
    // passes with its count of 3 and its base type of one float.
    if (Ogre::VertexElement::getTypeCount(position->getType()) < 2 ||
        Ogre::VertexElement::getBaseType(position->getType()) != Ogre::VET_FLOAT1 ||
        Ogre::VertexElement::getTypeCount(uv->getType()) < 2 ||
        Ogre::VertexElement::getBaseType(uv->getType()) != Ogre::VET_FLOAT1)
        return "positions or texture coordinates are not floats";
    // Init locks a single buffer and reads both elements from it.
    if (position->getSource() != uv->getSource()) return "positions and texture coordinates in two buffers";
    if (vertices->vertexCount != kQuadVertices) return FormatString("%u vertices", unsigned(vertices->vertexCount));
    const Ogre::IndexData* indices = source->getMesh()->getSubMesh(0)->indexData;
    if (!indices || !indices->indexBuffer || indices->indexCount != kQuadIndices ||
        indices->indexBuffer->getType() != Ogre::HardwareIndexBuffer::IT_16BIT)
        return "not 6 16-bit indices";
    return {};
}

// The source's picture on the clone's unit. The artwork may lie in another
// resource group than the pictures' own, so the texture is taken from
// wherever the resources hold it; by name when it cannot be loaded now.
void SetPicture(Ogre::TextureUnitState* to, const Ogre::TextureUnitState* from) {
    const std::string& name = from->getTextureName();
    Ogre::TexturePtr texture = from->_getTexturePtr();
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // The existence test comes first because findGroupContainingResource throws for a name that no
    // group holds.
    if (!texture && !name.empty() && Ogre::TextureManager::getSingletonPtr() && groups.resourceExistsInAnyGroup(name)) {
        try {
            texture = Ogre::TextureManager::getSingleton().load(name, groups.findGroupContainingResource(name));
        } catch (const Ogre::Exception& e) {
            // A failed load is only logged; the texture stays null and the picture is set by name
            // below.
            LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getDescription().c_str()));
        }
    }
    if (texture)
        to->setTexture(texture);
    else
        to->setTextureName(name, Ogre::TEX_TYPE_2D);
}

}  // namespace

// Red 1, green 0.5, blue 0 and alpha 1 give 0xFF007FFF. The layout matches the ABGR colour element
// declared in Create.
std::uint32_t CConstellationImage::PackColour(float red, float green, float blue, float alpha) {
    return ColourByte(alpha) << 24 | ColourByte(blue) << 16 | ColourByte(green) << 8 | ColourByte(red);
}

// Runs the same test as Init, so a caller can find out beforehand whether Init will take the
// shape.
bool CConstellationImage::IsQuad(Ogre::Entity* source) { return QuadProblem(source).empty(); }

CConstellationImage::CConstellationImage(Ogre::SceneManager* sceneManager) : m_SceneManager(sceneManager) {}

CConstellationImage::~CConstellationImage() {
    if (m_Entity) {
        if (m_Node && m_Entity->getParentSceneNode() == m_Node) m_Node->detachObject(m_Entity->getName());
        // The name is copied while the entity still leads to the mesh. The entity goes first,
        // since it uses the mesh that is removed after it.
        const std::string mesh = m_Entity->getMesh()->getName();
        if (m_SceneManager) m_SceneManager->destroyEntity(m_Entity);
        if (Ogre::MeshManager::getSingletonPtr()) Ogre::MeshManager::getSingleton().remove(mesh, kGroup);
        m_Entity = nullptr;
    }
    // The picture also disposes of its node, through the parent; a node without a parent is left
    // alone.
    if (m_Node && m_Node->getParentSceneNode()) {
        m_Node->getParentSceneNode()->removeAndDestroyChild(m_Node);
        m_Node = nullptr;
    }
}

// m_Node has to be set before this call, as the entity is attached to it only here. Mesh, material
// and entity names all derive from the owner's name, and OGRE refuses duplicates, so that name
// must be unique among the pictures.
void CConstellationImage::Create(CConstellation* owner, const std::string& sourceMaterialName) {
    m_Owner = owner;
    const std::string name = owner->m_Name + "_image";
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (!groups.resourceGroupExists(kGroup)) groups.createResourceGroup(kGroup);

    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name + "_mesh", kGroup);
    Ogre::SubMesh* subMesh = mesh->createSubMesh();
    subMesh->useSharedVertices = false;
    subMesh->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    subMesh->vertexData = new Ogre::VertexData();
    subMesh->vertexData->vertexStart = 0;
    subMesh->vertexData->vertexCount = kQuadVertices;
    Ogre::VertexDeclaration* declaration = subMesh->vertexData->vertexDeclaration;
    // The offsets 0, 12 and 20 plus 4 colour bytes add up to kVertexSize. UpdateGeometry writes
    // with the same offsets, so the two must change together.
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    declaration->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    declaration->addElement(0, 20, Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE);
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    // Write-only and without a shadow copy, so nothing can be read back; UpdateGeometry lays the
    // quad anew from m_Vertices each time.
    subMesh->vertexData->vertexBufferBinding->setBinding(
        0, buffers.createVertexBuffer(kVertexSize, kQuadVertices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false));
    subMesh->indexData->indexBuffer = buffers.createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, kQuadIndices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    subMesh->indexData->indexStart = 0;
    subMesh->indexData->indexCount = kQuadIndices;

    const std::string material = name + "_material";
    if (CloneMaterial(kTemplateMaterial, material, kGroup)) {
        subMesh->setMaterialName(material, kGroup);
        Ogre::MaterialPtr source = Ogre::MaterialManager::getSingleton().getByName(sourceMaterialName,
                                                                                   Ogre::RGN_AUTODETECT);
        Ogre::Pass* from = source ? FirstPass(source) : nullptr;
        Ogre::Pass* to = FirstPass(Ogre::MaterialManager::getSingleton().getByName(material, kGroup));
        // Without a source material or a texture unit on both sides, the clone keeps the
        // template's own texture.
        if (from && to && from->getNumTextureUnitStates() > 0 && to->getNumTextureUnitStates() > 0)
            SetPicture(to->getTextureUnitState(0), from->getTextureUnitState(0));
    }

    // The buffers hold nothing meaningful yet. A null box is culled, which keeps the picture off
    // the screen until UpdateGeometry sets real bounds.
    mesh->_setBounds(Ogre::AxisAlignedBox::BOX_NULL, true);
    mesh->load();

    m_Entity = m_SceneManager->createEntity(name, mesh);
    m_Entity->setRenderQueueGroup(kRenderQueue);
    if (Ogre::Pass* pass = FirstPass(m_Entity)) {
        // Adds the picture's colour times its alpha to what is already drawn, so black artwork
        // leaves the sky as it was. With depth check and write off, the render queue alone decides
        // what it is drawn over.
        pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
        pass->setDepthCheckEnabled(false);
        pass->setDepthWriteEnabled(false);
    }
    if (m_Node) m_Node->attachObject(m_Entity);

    // Returns at once while m_Ready is false, so after raising the flag UpdateGeometry has to be
    // called again.
    UpdateGeometry();
    ApplyBrightnessParameters();
}

bool CConstellationImage::Init(TuningControl* tuning, Ogre::Entity* source, const Ogre::Vector3& centre,
                               float scale) {
    ReadSettings(tuning);
    m_Centre = centre;
    m_Scale = scale;
    m_Vertices.clear();
    m_Indices.clear();

    // Everything below dereferences elements and buffers without further tests and depends on this
    // check. On refusal the centre and scale are already set, but the shape is empty.
    const std::string problem = QuadProblem(source);
    if (!problem.empty()) {
        LogMessage(FormatString("%s: The picture of \"%s\" is not one quad (%s); it is left out.", __PRETTY_FUNCTION__,
                                m_Owner ? m_Owner->m_Name.c_str() : "", problem.c_str()));
        return false;
    }

    const Ogre::VertexData* vertices = SourceVertexData(source);
    const Ogre::VertexElement* position = vertices->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION, 0);
    const Ogre::VertexElement* uv = vertices->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 0);
    const Ogre::HardwareVertexBufferSharedPtr buffer = vertices->vertexBufferBinding->getBuffer(position->getSource());
    // The quad may start inside a larger buffer: vertexStart 8 with 32-byte vertices begins at
    // byte 256.
    const auto* base = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY)) +
                       vertices->vertexStart * buffer->getVertexSize();
    for (std::size_t i = 0; i < vertices->vertexCount; ++i) {
        const unsigned char* vertex = base + i * buffer->getVertexSize();
        // Only two position components are taken; the source's depth is ignored, because
        // UpdateGeometry spans the quad with two axes.
        float xy[2], st[2];
        std::memcpy(xy, vertex + position->getOffset(), sizeof(xy));
        std::memcpy(st, vertex + uv->getOffset(), sizeof(st));
        m_Vertices.push_back({xy[0], xy[1], st[0], st[1]});
    }
    buffer->unlock();

    const Ogre::IndexData* indexData = source->getMesh()->getSubMesh(0)->indexData;
    const auto* indices = static_cast<const std::uint16_t*>(
        indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    // The index values need no shift: they count from the source's vertexStart, and the copied
    // vertices begin at 0 as well.
    m_Indices.assign(indices + indexData->indexStart, indices + indexData->indexStart + indexData->indexCount);
    indexData->indexBuffer->unlock();
    return true;
}

void CConstellationImage::ReadSettings(TuningControl* tuning) {
    SetTuningControl(tuning);
    // The first four characters of the owner's name are not part of the key: "001 Ursa Major"
    // leads to "UrsaMajor".
    std::string name = m_Owner && m_Owner->m_Name.size() > 4 ? m_Owner->m_Name.substr(4) : std::string();
    // The unsigned char parameter matters, since isspace is undefined for negative values, which
    // bytes above 127 can be as plain char.
    name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
               name.end());
    const std::string prefix = "StarrySky.Images.Constellations." + name + ".";
    GetParameter(prefix + "LatitudeOffset", 0.0f);
    GetParameter(prefix + "LongitudeOffset", 0.0f);
    GetParameter(prefix + "Rotation", 0.0f);
    GetParameter(prefix + "ScaleX", 1.0f);
    GetParameter(prefix + "ScaleY", 1.0f);
    GetParameter(prefix + "Reflect", 0.0f);
    // Without tuning control no link is made, and the members keep the values they have.
    if (!m_TuningControl) return;
    // One link for all five keys, so a change lays the quad with a complete set of values. The
    // lambda's parameters follow the order of the keys. The callbacks hold this, so they must not
    // run after the picture is gone.
    AddParameterLink(prefix + "LatitudeOffset", prefix + "LongitudeOffset", prefix + "Rotation", prefix + "ScaleX",
                     prefix + "ScaleY", [this](float latitude, float longitude, float rotation, float sx, float sy) {
                         m_LatitudeOffset = latitude;
                         m_LongitudeOffset = longitude;
                         m_Rotation = rotation;
                         m_ScaleX = sx;
                         m_ScaleY = sy;
                         UpdateGeometry();
                     });
    AddParameterLink(prefix + "Reflect", [this](float reflect) {
        // The fraction is cut off and the lowest bit decides: 1.9 mirrors, 0.5 and 2 do not, -1
        // does.
        m_Reflect = (static_cast<long long>(std::trunc(reflect)) & 1) != 0;
        UpdateGeometry();
    });
}

void CConstellationImage::UpdateGeometry() {
    if (!m_Ready || !m_Entity) return;
    Ogre::SubMesh* subMesh = m_Entity->getMesh()->getSubMesh(0);
    const Ogre::HardwareVertexBufferSharedPtr buffer = subMesh->vertexData->vertexBufferBinding->getBuffer(0);

    Ogre::Vector3 p = m_Centre;
    const Ogre::Vector3 n = NormalisedOrSame(p);
    Ogre::Vector3 right, up;
    // The sum is the absolute cosine between the centre's direction and the Z axis. Above 0.99999,
    // within about 0.26 degrees of a pole, the cross product below would be too short to give a
    // steady direction.
    if (std::fabs(n.x * 0.0f) + std::fabs(n.y * 0.0f) + std::fabs(n.z * 1.0f) > 0.99999f) {
        // Over a pole the pole axis gives no direction.
        right = Ogre::Vector3::UNIT_X;
        up = Ogre::Vector3::UNIT_Y;
    } else {
        // For a centre along +X this gives right = (0, -1, 0) and up = (0, 0, -1), so up points
        // away from +Z.
        right = NormalisedOrSame(n.crossProduct(Ogre::Vector3::UNIT_Z));
        up = NormalisedOrSame(n.crossProduct(right));
    }
    // The three turns are in radians and their order matters. Longitude goes first, about the pole
    // axis, and carries both quad axes along.
    const Ogre::Quaternion q1(Ogre::Radian(m_LongitudeOffset), Ogre::Vector3::UNIT_Z);
    p = q1 * p;
    right = q1 * right;
    up = q1 * up;
    // Turns about the already moved right axis, which therefore stays as it is. A centre on +X
    // moves toward +Z for a positive offset.
    const Ogre::Quaternion q2(Ogre::Radian(m_LatitudeOffset), right);
    p = q2 * p;
    up = q2 * up;
    // Spins the quad in its own plane: the axis runs through the centre, so p does not move. It
    // must have unit length for the quaternion to be a pure rotation.
    const Ogre::Quaternion q3(Ogre::Radian(m_Rotation), p.normalisedCopy());
    right = q3 * right;
    up = q3 * up;
    const float sx = m_Scale * m_ScaleX;
    const float sy = m_Scale * m_ScaleY;

    // Never more than the buffer holds, whatever the shape.
    const std::size_t count = std::min(m_Vertices.size(), subMesh->vertexData->vertexCount);
    // Discarding gives up the old contents, so every vertex to be drawn has to be written again.
    auto* out = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    // Starts out null and stays so when the shape is empty, which keeps a refused picture
    // invisible.
    Ogre::AxisAlignedBox box;
    for (std::size_t i = 0; i < count; ++i) {
        const Vertex& vertex = m_Vertices[i];
        const Ogre::Vector3 position = p + right * (vertex.x * sx) + up * (vertex.y * sy);
        // Mirrors the texture only, 0.25 becoming 0.75; the corners and their winding stay the
        // same.
        const float values[5] = {position.x, position.y, position.z, m_Reflect ? 1.0f - vertex.u : vertex.u, vertex.v};
        std::memcpy(out + i * kVertexSize, values, sizeof(values));
        // The shared colour is baked into the vertices, so a new s_Colour shows only after the
        // next UpdateGeometry.
        std::memcpy(out + i * kVertexSize + 20, &s_Colour, sizeof(s_Colour));
        if (i == 0)
            box.setExtents(position, position);
        else
            box.merge(position);
    }
    buffer->unlock();

    Ogre::IndexData* indexData = subMesh->indexData;
    auto* indices = static_cast<std::uint16_t*>(indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    std::copy_n(m_Indices.begin(), std::min(m_Indices.size(), indexData->indexCount), indices);
    indexData->indexBuffer->unlock();

    m_Entity->getMesh()->_setBounds(box, false);
    // Makes the node work out its world bounds again from the mesh's new box.
    if (m_Node) m_Node->needUpdate();
}

void CConstellationImage::UpdateBrightness() {
    // m_LookedAt serves as a flag: any value other than 0 means looked at.
    const float target = m_LookedAt != 0.0f ? s_MaxBrightness : s_MinBrightness;
    // The exact comparison works because the clamp at the end lands precisely on a bound.
    if (m_Brightness == target) return;
    const FrameClock* clock = GetFrameClock();
    const float frameTime = clock ? clock->GetFrameDelta() : 0.0f;
    // With bounds 0 and 1, an animation time of 2 seconds, speed 1 and frames of 0.02 seconds, the
    // step is 0.01 and a full swing takes about 100 frames. Without a frame clock the time is 0
    // and the brightness stands still.
    const float swing = s_MaxBrightness - s_MinBrightness;
    // No animation time: the brightness goes to its target at once (the
    // step would be 0 × infinity with equal bounds).
    const float step = s_AnimationTime > 0.0f ? frameTime * m_Clock.GetSpeed() / s_AnimationTime * swing
                                              : std::numeric_limits<float>::infinity();
    if (std::isinf(step))
        m_Brightness = target;
    else
        m_Brightness += m_LookedAt != 0.0f ? step : -step;
    // Cuts off the overshoot of the last step, and pulls the value back in when the shared bounds
    // have changed.
    m_Brightness = std::min(s_MaxBrightness, std::max(s_MinBrightness, m_Brightness));
    if (Ogre::Pass* pass = FirstPass(m_Entity); pass && pass->hasVertexProgram())
        SetIfDeclared(pass->getVertexProgramParameters(), "fixedBrightness", m_Brightness);
}

// The values are shared but each picture has its own material, so after a change this has to be
// called for each of them. The vector's order is minimum and maximum brightness, then their
// angles.
void CConstellationImage::ApplyBrightnessParameters() {
    if (Ogre::Pass* pass = FirstPass(m_Entity); pass && pass->hasVertexProgram())
        SetIfDeclared(pass->getVertexProgramParameters(), "brightnessParams",
                      Ogre::Vector4(s_MinBrightness, s_MaxBrightness, s_MinBrightnessAngle, s_MaxBrightnessAngle));
}

// The direction is passed on untransformed, and a pass without a vertex program is skipped.
void CConstellationImage::SetCameraDirection(const Ogre::Vector3& direction) {
    if (Ogre::Pass* pass = FirstPass(m_Entity); pass && pass->hasVertexProgram())
        SetIfDeclared(pass->getVertexProgramParameters(), "v3CameraDir", direction);
}
