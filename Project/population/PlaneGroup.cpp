/*
 * Runs one group of planes and draws their contrails. Each frame Update retires due planes, starts
 * at most one from the pool or as a clone, flies them all, then rewrites one shared vertex and
 * index buffer from the planes' trails. LinkParameters fills m_Tuning through tuning links, and
 * the other steps read it from there. Attach has to come before the first clone or contrail,
 * because the mesh is built through the scene manager it stores. The mesh is remade only when the
 * points outgrow m_TraceCapacity, while its material is kept.
 */
#include "Project/population/PlaneGroup.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/Dispatcher.h"
#include "Project/population/Plane.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const kGroup = "Planes";
const char* const kTraceTemplate = "PlanesTrace";
const char* const kTraceTexture = "Planes_contrail.dds";

// One contrail vertex as the mesh stores it.
struct TraceVertex {
    float position[3];
    std::uint32_t colour;  // red in the low byte, alpha in the high one
    float uv[2];
};
// CreateTraceMesh declares the elements at byte offsets 0, 12 and 16, so a changed or reordered
// field here has to be changed there too.
static_assert(sizeof(TraceVertex) == 24, "a contrail vertex takes 24 bytes");

// The trails of the group in drawing order, as many whole trails as 16-bit
// indices can reach.
template <class Visit>
bool ForEachDrawnTrail(const std::vector<std::shared_ptr<CPlane>>& planes, Visit visit) {
    // UpdateTraces walks the trails twice, first to count the points and then to write them. Both
    // walks must stop at the same trail, or the second would write past the buffers sized by the
    // first.
    std::uint32_t points = 0;
    for (const auto& plane : planes)
        for (const Trail& trail : plane->m_Trails) {
            const auto size = static_cast<std::uint32_t>(trail.points.size());
            // The walk ends at the first trail that does not fit, even if a shorter one follows:
            // with 32700 points taken, a trail of 100 stops it. At the limit, 32768 points make
            // 65536 vertices, and the last one, 65535, is still a 16-bit index.
            if (points + size > CPlaneGroup::kMaxTracePoints) return false;
            points += size;
            visit(trail);
        }
    return true;
}

}  // namespace

// A group named "unique" is never cloned: once all its planes fly, StartOnePlane does nothing.
CPlaneGroup::CPlaneGroup(const std::string& name) : m_Name(name), m_bUnique(name == "unique") {}

// The planes leave the picker while the group still holds them. The picker is a raw pointer, so it
// must outlive the group or be cleared first with RegisterPickObjects(nullptr).
CPlaneGroup::~CPlaneGroup() {
    if (m_pPicker)
        for (const auto& plane : m_Planes) m_pPicker->RemoveObject(plane);
    m_Planes.clear();
    m_TraceMaterial.reset();
    m_OnPlaneCreated = nullptr;
}

// Both managers are kept as raw pointers and not owned. CPlanes::Init calls this before AddPlane,
// so that the callback also hears of the planes loaded from the scene.
void CPlaneGroup::Attach(Ogre::SceneManager* sceneManager, CEarthMaterialManager* materialManager,
                         std::function<void(CPlane*)> onPlaneCreated) {
    m_pSceneManager = sceneManager;
    m_pMaterialManager = materialManager;
    m_OnPlaneCreated = std::move(onPlaneCreated);
}

void CPlaneGroup::RegisterPickObjects(CObjectPicker* picker) {
    m_pPicker = picker;
    if (picker)
        for (const auto& plane : m_Planes) picker->AddObject(plane);
}

void CPlaneGroup::SetEnabled(bool enabled) {
    m_bEnabled = enabled;
    // CPlanes::UpdateFrame sets the state every frame, so for a disabled group this loop runs
    // again each time and has to stand repetition.
    if (!enabled)
        for (const auto& plane : m_Planes) plane->UpdateVisibility(true);
    if (m_pTraceEntity) m_pTraceEntity->setVisible(enabled);
}

void CPlaneGroup::SetTraceRenderQueue(std::uint8_t queue) {
    // Remembered because CreateTraceMesh destroys the entity and has to give its successor the
    // same queue.
    m_TraceRenderQueue = queue;
    if (m_pTraceEntity) m_pTraceEntity->setRenderQueueGroup(queue);
}

void CPlaneGroup::LinkParameters(TuningControl* tuning) {
    // The control has to be set first, since the reads and links below go through it.
    SetTuningControl(tuning);
    const std::string prefix = FormatString("Airplane.%s.", m_Name.c_str());
    // A key with a default is declared with it first; the others come from
    // the tuning files.
    auto link = [this](const std::string& name, float* member) {
        // The link holds the address of a field in m_Tuning, so the group must stay at one place
        // in memory for as long as the link exists. CPlanes keeps its groups by pointer for this
        // reason to hold.
        AddParameterLink(name, [member](float value) { *member = value; });
    };
    auto linkWithDefault = [this, &link](const std::string& name, float defaultValue, float* member) {
        GetParameter(name, defaultValue);
        link(name, member);
    };
    link("Airplane.Radius.Low", &m_Tuning.radiusLow);
    link("Airplane.Radius.High", &m_Tuning.radiusHigh);
    link("Airplane.Speed.Low", &m_Tuning.speedLow);
    link("Airplane.Speed.High", &m_Tuning.speedHigh);
    link("Airplane.AngleSpeed", &m_Tuning.angleSpeed);
    linkWithDefault("Airplane.PlaneScale", 1.3f, &m_Tuning.planeScale);
    linkWithDefault("Airplane.RollAngle", 10.0f, &m_Tuning.rollAngle);
    linkWithDefault(prefix + "MinFlightTime", 30.0f, &m_Tuning.minFlightTime);
    linkWithDefault(prefix + "MaxFlightTime", 300.0f, &m_Tuning.maxFlightTime);
    linkWithDefault(prefix + "TimeBeforeHide", 10.0f, &m_Tuning.timeBeforeHide);
    GetParameter(prefix + "MaxActivePlanes", 30.0f);
    // The prefix is captured by value because the link can be called long after this function has
    // returned. The lower bound of 0 keeps the signed count from wrapping when Update casts it to
    // unsigned.
    AddParameterLink(prefix + "MaxActivePlanes", [this, prefix](float value) {
        m_Tuning.maxActivePlanes = static_cast<std::int32_t>(BoundedCount(prefix + "MaxActivePlanes", value, 0, kMaxActivePlanes));
    });
    linkWithDefault(prefix + "TraceSegnemtLength", 100.0f, &m_Tuning.traceSegmentLength);
    GetParameter(prefix + "TraceSegnemtsCount", 40.0f);
    AddParameterLink(prefix + "TraceSegnemtsCount", [this, prefix](float value) {
        // Values below 2, negative ones included, become 2 without reaching BoundedCount, and
        // larger ones are held to kMaxTraceSegments.
        m_Tuning.traceSegmentsCount = value < 2.0f ? 2u : BoundedCount(prefix + "TraceSegnemtsCount", value, 2, kMaxTraceSegments);
    });
    linkWithDefault(prefix + "TraceBaseWidth", 30.0f, &m_Tuning.traceBaseWidth);
    linkWithDefault(prefix + "TraceTilesCount", 8.0f, &m_Tuning.traceTilesCount);
    link("Airplane.TraceTCSpeed", &m_Tuning.traceTCSpeed);
    link("Airplane.TraceTCParam", &m_Tuning.traceTCParam);
    linkWithDefault("Airplane.AlphaDecreaseBase", 0.2f, &m_Tuning.alphaDecreaseBase);
    linkWithDefault("Airplane.AlphaDecreaseSpeed", 3.0f, &m_Tuning.alphaDecreaseSpeed);
    link("Airplane.TraceAlpha", &m_Tuning.traceAlpha);
    link("Airplane.TraceNoiseFrequency", &m_Tuning.traceNoiseFrequency);
    link("Airplane.TraceNoiseStrenght", &m_Tuning.traceNoiseStrength);
}

// A missing node, a node with nothing attached or a first object that is not an entity gives
// CPlane a null body, and the plane still joins the pool. The callback comes last, when the plane
// is linked and pickable but not yet started.
void CPlaneGroup::AddPlane(Ogre::SceneNode* node) {
    Ogre::Entity* body =
        node && node->numAttachedObjects() > 0 ? dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0)) : nullptr;
    auto plane = std::make_shared<CPlane>(body, this);
    m_Planes.push_back(plane);
    plane->LinkParameters(GetTuningControl());
    if (m_pPicker) m_pPicker->AddObject(plane);
    if (m_OnPlaneCreated) m_OnPlaneCreated(plane.get());
}

std::size_t CPlaneGroup::CountFlying() const {
    return static_cast<std::size_t>(
        std::count_if(m_Planes.begin(), m_Planes.end(), [](const auto& plane) { return plane->m_bActive; }));
}

void CPlaneGroup::Update() {
    // A plane due for retirement goes at the first check that finds it out of
    // sight; while it is seen, it is checked again TimeBeforeHide later.
    for (const auto& plane : m_Planes) {
        if (!plane->m_bActive) continue;
        const float progress = plane->m_FlightClock.Advance();
        // Stopping makes every flying plane due at once, whatever flight time it has left.
        const bool due = progress >= plane->m_FlightTime || m_bStopping;
        // With a flight time of 30, a last visible time of 25 and TimeBeforeHide 10, the plane is
        // due at 30, but the difference is only 5, so the check first runs at 35.
        if (due && progress - plane->m_LastVisibleTime >= m_Tuning.timeBeforeHide) plane->UpdateVisibility(!m_bEnabled);
    }
    // Hidden planes neither start nor fly; the controller hides the contrails.
    if (!m_bEnabled) return;

    // Retirement runs first, so a plane that became inactive above frees its place in the same
    // frame. With one start a frame, filling an empty group up to 30 planes takes at least 30
    // frames.
    if (!m_bStopping && CountFlying() < static_cast<std::uint32_t>(m_Tuning.maxActivePlanes)) StartOnePlane();
    for (const auto& plane : m_Planes) plane->Fly();
    // Comes after Fly so that the mesh is built from the trails as this frame leaves them.
    UpdateTraces();
}

void CPlaneGroup::StartOnePlane() {
    const std::size_t flying = CountFlying();
    // Fewer flying planes than planes means that at least one is idle, so the modulo below never
    // divides by zero. With 5 planes and 3 flying, the index is 0 or 1.
    if (flying < m_Planes.size()) {
        std::vector<CPlane*> idle;
        for (const auto& plane : m_Planes)
            if (!plane->m_bActive) idle.push_back(plane.get());
        idle[static_cast<std::size_t>(PlaneRandom()) % idle.size()]->Start();
        return;
    }
    // Reached only when no plane is idle. An empty pool has no model to copy and would make the
    // next modulo divide by zero.
    if (m_bUnique || m_Planes.empty()) return;

    // Clones join the pool and can be models themselves. As cloning needs every plane in the air
    // and fewer of them than maxActivePlanes, it never takes the pool past that limit.
    CPlane& model = *m_Planes[static_cast<std::size_t>(PlaneRandom()) % m_Planes.size()];
    std::shared_ptr<CPlane> clone(model.Clone());
    m_Planes.push_back(clone);
    if (m_pMaterialManager) {
        // The pattern covers every name that starts with "Plane_", not just the clone's.
        // ApplyMaterialSet follows once both sets have been made, as in CPlanes::Init.
        m_pMaterialManager->CreateScatteringMaterials("Plane_.*");
        m_pMaterialManager->CreateDayNightSimpleMaterials("Plane_.*");
        m_pMaterialManager->ApplyMaterialSet();
    }
    // Linked before Start, so that the flight begins with the tuning in place. Unlike in AddPlane,
    // the callback receives a plane that has already been started.
    clone->LinkParameters(GetTuningControl());
    if (m_pPicker) m_pPicker->AddObject(clone);
    clone->Start();
    if (m_OnPlaneCreated) m_OnPlaneCreated(clone.get());
}

void CPlaneGroup::SetBaseAlpha(float alpha) {
    auto fade = [this, alpha](Ogre::Entity* entity) {
        if (!entity) return;
        std::vector<Ogre::MaterialPtr> materials;
        // The lookup goes by entity name and can give several materials; each gets the alpha, not
        // just the one on show. A material that appears twice in the list simply gets the same
        // value again.
        if (m_pMaterialManager) materials = m_pMaterialManager->FindMaterials(entity->getName());
        // What the entity shows now, whether a set holds it or not.
        if (entity->getNumSubEntities() > 0) materials.push_back(entity->getSubEntity(0)->getMaterial());
        for (const Ogre::MaterialPtr& material : materials) {
            Ogre::Pass* pass = FirstPass(material);
            if (pass && pass->hasFragmentProgram())
                SetIfDeclared(pass->getFragmentProgramParameters(), "baseAlpha", alpha);
        }
    };
    fade(m_pTraceEntity);
    for (const auto& plane : m_Planes) {
        Ogre::SceneNode* node = plane->m_pNode;
        fade(node && node->numAttachedObjects() > 0 ? dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0))
                                                    : nullptr);
    }
}

void CPlaneGroup::UpdateTraces() {
    std::uint32_t points = 0;
    const bool allFit = ForEachDrawnTrail(m_Planes, [&points](const Trail& trail) {
        points += static_cast<std::uint32_t>(trail.points.size());
    });
    // This runs every frame, so the flag, which is never cleared, limits the message to one per
    // group.
    if (!allFit && !m_bTraceLimitLogged) {
        m_bTraceLimitLogged = true;
        LogMessage(FormatString("%s: the contrails of group %s have more points than 16-bit indices reach; "
                                "the trails beyond %u points are not drawn.",
                                __PRETTY_FUNCTION__, m_Name.c_str(), kMaxTracePoints));
    }
    // Without points the entity and its buffers stay for the next contrail, and zero counts make
    // it draw nothing. Leaving the old counts would keep the last contrails on screen.
    if (points == 0) {
        if (m_pTraceEntity) {
            Ogre::SubMesh* sub = m_pTraceEntity->getMesh()->getSubMesh(0);
            sub->vertexData->vertexCount = 0;
            sub->indexData->indexCount = 0;
        }
        return;
    }
    // The capacity grows to exactly the count needed and never shrinks, so each new peak remakes
    // the mesh and fewer points reuse it.
    if (points > m_TraceCapacity) CreateTraceMesh(points);
    if (!m_pTraceEntity) return;

    Ogre::SubMesh* sub = m_pTraceEntity->getMesh()->getSubMesh(0);
    const Ogre::HardwareVertexBufferSharedPtr& vertexBuffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
    const Ogre::HardwareIndexBufferSharedPtr& indexBuffer = sub->indexData->indexBuffer;
    // Discarding drops the old contents, so all drawn vertices and indices have to be written
    // again below.
    auto* vertices = static_cast<TraceVertex*>(vertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    auto* indices = vertices ? static_cast<std::uint16_t*>(indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD))
                             : nullptr;
    if (!vertices || !indices) {
        // If only the index lock failed, the vertex buffer must be released here, or it would
        // still be locked at the next frame's attempt.
        if (vertices) vertexBuffer->unlock();
        LogMessage(FormatString("%s: failed to lock buffer.", __PRETTY_FUNCTION__));
        return;
    }

    const Ogre::Vector3& camera = CPlane::GetCameraPosition();
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    ForEachDrawnTrail(m_Planes, [&](const Trail& trail) {
        // Each trail starts at its own base vertex, so no quad joins the end of one contrail to
        // the start of the next.
        const auto b = vertexCount;
        const auto size = static_cast<std::uint32_t>(trail.points.size());
        // Written as i + 1 < size because size - 1 would wrap for an empty trail. A trail of one
        // point gets vertices but no quad.
        for (std::uint32_t i = 0; i + 1 < size; ++i) {
            const auto v = static_cast<std::uint16_t>(b + 2 * i);
            // Two triangles between neighbouring points, even vertices left and odd ones right.
            // For b = 10 and i = 1, v is 12 and the indices are 12, 13, 15 and 15, 14, 12.
            const std::uint16_t quad[6] = {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 3),
                                           static_cast<std::uint16_t>(v + 3), static_cast<std::uint16_t>(v + 2), v};
            std::memcpy(indices + indexCount, quad, sizeof(quad));
            indexCount += 6;
        }
        for (const TracePoint& point : trail.points) {
            // The camera's position vector from the origin stands in for the view direction, which
            // turns the ribbon's flat side towards the camera. If the two vectors are parallel or
            // the camera is at the origin, side stays zero and adds no width.
            Ogre::Vector3 side = point.direction.crossProduct(camera);
            if (side.length() > 0.0f) side.normalise();
            const float f = point.lengthFraction;
            // This is half the ribbon's width, as it is applied to both sides. With a base of 30
            // it grows from 6 at f = 0 to 66 at f = 1.
            const float width = (2.0f * f + 0.2f) * m_Tuning.traceBaseWidth;
            // Fades in over the first sixth of the length and out towards the end.
            const float alpha = std::sin(std::clamp(6.0f * f, 0.0f, 1.0f) * Ogre::Math::HALF_PI) * (1.0f - f) *
                                point.visibility * m_Tuning.traceAlpha;
            // Clamped before the cast, as a negative float has no defined unsigned value and
            // anything above 255 would lose its high bits in the shift.
            const auto alphaByte = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
            const std::uint32_t colour = (alphaByte << 24) | 0x00FFFFFFu;
            // The exponent spreads the tiles unevenly along the trail: with 8 tiles, f = 0.5 gives
            // 4 for an exponent of 1 but 2 for an exponent of 2, before the scroll and offset are
            // added.
            const float u = std::pow(f, m_Tuning.traceTCParam) * m_Tuning.traceTilesCount + trail.textureScroll + trail.textureOffset;
            // The noise is part of the offset, so it pushes the two edges in opposite directions
            // and the middle of the ribbon stays on the flown path. It grows with f from nothing.
            const Ogre::Vector3 offset = width * side + f * point.noise;
            const Ogre::Vector3 left = point.position + offset;
            const Ogre::Vector3 right = point.position - offset;
            vertices[vertexCount++] = TraceVertex{{left.x, left.y, left.z}, colour, {u, 0.0f}};
            vertices[vertexCount++] = TraceVertex{{right.x, right.y, right.z}, colour, {u, 1.0f}};
        }
    });
    indexBuffer->unlock();
    vertexBuffer->unlock();
    // The buffers may be larger than this frame needs, and what lies past the written part is
    // undefined after the discard, so the counts must be exactly what was written.
    sub->vertexData->vertexStart = 0;
    sub->vertexData->vertexCount = vertexCount;
    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = indexCount;
}

void CPlaneGroup::CreateTraceMesh(std::uint32_t points) {
    auto& meshes = Ogre::MeshManager::getSingleton();
    std::string name;
    if (m_pTraceEntity) {
        name = m_pTraceEntity->getName();
        // The entity goes before its mesh, and the mesh before createManual, which refuses a name
        // already in use. Keeping the name lets the existing material and its sets serve the new
        // entity.
        m_pTraceEntity->detachFromParent();
        m_pSceneManager->destroyEntity(m_pTraceEntity);
        m_pTraceEntity = nullptr;
        meshes.remove(name, kGroup);
    } else {
        name = UniqueName(FormatString("Traces_%s", m_Name.c_str()));
    }

    Ogre::MeshPtr mesh = meshes.createManual(name, kGroup);
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    // The submesh takes ownership and deletes this with itself.
    sub->vertexData = new Ogre::VertexData();
    Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    declaration->addElement(0, 12, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
    declaration->addElement(0, 16, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    const std::size_t vertexCount = 2 * static_cast<std::size_t>(points);
    // Enough for one trail holding all points: 5 points need 24 indices. Split into trails of 3
    // and 2 they need only 18, so more trails never need more room.
    const std::size_t indexCount = points > 1 ? 6 * static_cast<std::size_t>(points) - 6 : 0;
    sub->vertexData->vertexBufferBinding->setBinding(
        0, buffers.createVertexBuffer(sizeof(TraceVertex), vertexCount,
                                      Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false));
    sub->vertexData->vertexStart = 0;
    sub->vertexData->vertexCount = vertexCount;
    // A single point needs no index, so room for one quad is the least asked for and the buffer is
    // never of size zero.
    sub->indexData->indexBuffer =
        buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, std::max<std::size_t>(indexCount, 6),
                                  Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false);
    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = indexCount;

    // Noted before the material is made, because the sets further down need to know. If cloning
    // the template fails, m_TraceMaterial stays null and the next remake tries again.
    const bool newMaterial = !m_TraceMaterial;
    if (newMaterial) CreateTraceMaterial(name);
    if (m_TraceMaterial) sub->setMaterialName(m_TraceMaterial->getName(), m_TraceMaterial->getGroup());
    // Drawn wherever the camera looks: the contrails span the globe.
    mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), false);
    mesh->_setBoundingSphereRadius(100000.0f);
    mesh->load();

    // Created after the material and bounds are set, since an entity takes its materials from the
    // submeshes when it is made.
    m_pTraceEntity = m_pSceneManager->createEntity(name, name, kGroup);
    m_pSceneManager->getRootSceneNode()->attachObject(m_pTraceEntity);
    m_pTraceEntity->setRenderQueueGroup(m_TraceRenderQueue);

    if (m_pMaterialManager) {
        if (newMaterial) {
            // The name is used as a pattern, so any special characters in it are escaped to match
            // only this entity. A remade mesh skips this step and only has the sets applied again.
            m_pMaterialManager->CreateScatteringMaterials(EscapeRegex(name));
            m_pMaterialManager->CreateDayNightSimpleMaterials(EscapeRegex(name));
        }
        m_pMaterialManager->ApplyMaterialSet();
    }
    m_TraceCapacity = points;
}

void CPlaneGroup::CreateTraceMaterial(const std::string& name) {
    // On failure the mesh is still built, just without a material of its own.
    if (!CloneMaterial(kTraceTemplate, name, kGroup)) return;
    m_TraceMaterial = Ogre::MaterialManager::getSingleton().getByName(name, kGroup);
    Ogre::Pass* pass = FirstPass(m_TraceMaterial);
    if (!pass) return;

    std::string texture;
    CSceneLoader finder;
    finder.FindTexture(kTraceTexture, texture);
    Ogre::TextureUnitState* unit =
        pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0) : pass->createTextureUnitState();
    ShowTexture(*unit, texture);
    unit->setTextureFiltering(Ogre::TFO_TRILINEAR);
    // The ribbon is a single layer of triangles, so both faces are drawn.
    pass->setCullingMode(Ogre::CULL_NONE);
    // Translucent contrails that wrote depth would hide whatever is drawn behind them later.
    pass->setDepthWriteEnabled(false);

    if (pass->hasVertexProgram()) {
        // The material appears only with the first contrail, so it reads its starting values here;
        // the links in CPlanes::Init reach only materials that exist when they are called.
        const Ogre::Vector4 alphaParams(
            GetParameter("Airplane.TraceAlpha.Min", 0.0f), GetParameter("Airplane.TraceAlpha.Max", 0.0f),
            GetParameter("Airplane.TraceAlpha.Scale", 0.0f), GetParameter("Airplane.TraceAlpha.Power", 0.0f));
        SetIfDeclared(pass->getVertexProgramParameters(), "alpha_params", alphaParams);
    }
}
