/*
 * Turns a click on the globe or in the sky into a ranked list of database objects. Meshes, places
 * and captions are registered as pick objects through AddObject, which hands them the current
 * height scale. Pick builds the ray, stores the click position and the sphere radius, then lets
 * FindHits question the registered objects and Ranked order the answers. FindHits and PlaceAngle
 * read the position, ray and cycle list that Pick leaves in members, so those must be set first.
 * Pick may run once more at a place's centre, or search again along a line through a chosen
 * building.
 */
#include "Project/ui/ObjectPicker.h"

#include "Engine/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/places/EarthObjectsGroup.h"
#include "Project/places/EarthText.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMath.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <regex>
#include <unordered_map>

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
// A click counted as the same spot when it moved at most this many pick
// tolerances.
constexpr float kSameSpotTolerances = 2.0f;
// Added to the type weight in Score: a caption whose type weighs 20 scores 120 and beats any hit
// without a bonus whose type weighs less than that.
constexpr int kCaptionBonus = 100;
// In the sky, hits this close to the camera are the globe's, not the sky's.
constexpr float kSkyMinimumDistance = 7.5e7f;

// Null means there is no database; callers then fall back to type 0, size 0 or an empty id set.
CObjectsDB* Database() { return CObjectsDB::getSingletonPtr(); }

int TypeIdOf(const char* name) {
    CObjectsDB* db = Database();
    return db ? db->GetTypeID(name) : 0;
}

// Process-wide values read on first use.
struct ProcessValues {
    // A once_flag can be neither rearmed nor copied, so the values are started afresh by replacing
    // the whole struct. That is why Values holds it through a pointer.
    std::once_flag earthRadiusOnce;
    float earthRadius = 0.0f;
    std::once_flag bermudaOnce;
    std::unordered_set<int> bermudaIds;
};
std::unique_ptr<ProcessValues>& Values() {
    static std::unique_ptr<ProcessValues> values = std::make_unique<ProcessValues>();
    return values;
}

// Keeps the direction from the globe's centre and stretches only the height over earthRadius. With
// radius 6000 and factor 3, a point at 6010 moves to 6030 and one at 5990 to 5970. The centre
// itself has no direction and is returned as it is, which avoids a division by zero.
Ogre::Vector3 HeightScaled(const Ogre::Vector3& point, float earthRadius, float heightScale) {
    const float length = point.length();
    if (length <= 0.0f) return point;
    return point / length * ((length - earthRadius) * heightScale + earthRadius);
}

// back() is undefined on an empty string and isdigit on a negative char, hence the test and the
// cast.
bool EndsInDigit(const std::string& name) { return !name.empty() && std::isdigit(static_cast<unsigned char>(name.back())); }

}  // namespace

// ---- Pick objects ----

std::vector<CObjectPicker::DebugLine>& CObjectPicker::DebugLines() {
    // One list serves all pick objects, and AddDebugLines only appends to it, so repeated calls
    // add the same segments again unless the list is emptied through this reference.
    static std::vector<DebugLine> lines;
    return lines;
}

CObjectPicker::CObject::CObject(int objectID) : ids{objectID} { ResolveTypes(); }

CObjectPicker::CObject::CObject(const std::unordered_set<int>& objectIDs) : ids(objectIDs) { ResolveTypes(); }

// Must run after ids is filled. An id put into ids later has no entry here, and FindHits would
// then read it as type 0.
void CObjectPicker::CObject::ResolveTypes() {
    CObjectsDB* db = Database();
    for (int id : ids) idToType[id] = db ? db->GetObjectType(id) : 0;
}

CObjectPicker::CGeomObject::CGeomObject(Ogre::Entity* entity, const std::unordered_set<int>& objectIDs)
    : CObject(objectIDs) {
    ExtractGeometry(entity);
    // The transform is a snapshot, so the object stays valid after the node is destroyed but
    // doesn't follow later moves. An entity without a node keeps the identity transform.
    if (Ogre::SceneNode* node = entity->getParentSceneNode()) {
        m_Position = node->_getDerivedPosition();
        m_Scale = node->_getDerivedScale();
        m_Orientation = node->_getDerivedOrientation();
    }
}

CObjectPicker::CGeomObject::CGeomObject(Ogre::Entity* entity, Ogre::Node* node,
                                        const std::unordered_set<int>& objectIDs)
    : CObject(objectIDs), m_pNode(node) {
    // Only the geometry is copied. The node is not owned and is read again at each test, so it
    // must outlive this object.
    ExtractGeometry(entity);
}

// Joins all submeshes into one vertex list and one index list. Each submesh's indices are shifted
// by the place where its vertices start: if the first submesh brought 4 vertices, index 0 of the
// second becomes 4.
void CObjectPicker::CGeomObject::ExtractGeometry(Ogre::Entity* entity) {
    const Ogre::MeshPtr& mesh = entity->getMesh();
    // Shared vertex data is stored once, at the offset of its first use.
    std::optional<std::size_t> sharedOffset;
    for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i) {
        Ogre::SubMesh* subMesh = mesh->getSubMesh(i);
        Ogre::VertexData* vertexData = subMesh->useSharedVertices ? mesh->sharedVertexData : subMesh->vertexData;
        std::size_t offset = m_Vertices.size();
        const bool copyVertices = !subMesh->useSharedVertices || !sharedOffset;
        if (subMesh->useSharedVertices) {
            // A later submesh on the shared vertices points back to the first copy: with that copy
            // at offset 10, its index 3 becomes 13.
            if (sharedOffset) offset = *sharedOffset;
            else sharedOffset = offset;
        }
        if (copyVertices && vertexData) {
            const Ogre::VertexElement* element =
                vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
            if (element && element->getType() == Ogre::VET_FLOAT3) {
                Ogre::HardwareVertexBufferSharedPtr buffer =
                    vertexData->vertexBufferBinding->getBuffer(element->getSource());
                auto* base = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
                for (std::size_t v = 0; v < vertexData->vertexCount; ++v) {
                    // The position may be interleaved with other elements, so the step is the
                    // buffer's whole vertex size. Copying starts at vertexStart, which makes that
                    // vertex the first one of this block.
                    const unsigned char* vertex = base + (vertexData->vertexStart + v) * buffer->getVertexSize();
                    float* position = nullptr;
                    element->baseVertexPointerToElement(const_cast<unsigned char*>(vertex), &position);
                    m_Vertices.emplace_back(position[0], position[1], position[2]);
                }
                buffer->unlock();
            }
        }
        Ogre::IndexData* indexData = subMesh->indexData;
        // Without an index buffer the submesh adds no triangles, so Intersect can't hit it.
        if (!indexData || !indexData->indexBuffer) continue;
        Ogre::HardwareIndexBufferSharedPtr indexBuffer = indexData->indexBuffer;
        const bool wide = indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
        const void* data = indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
        for (std::size_t n = 0; n < indexData->indexCount; ++n) {
            const std::size_t at = indexData->indexStart + n;
            // Index buffers hold 16-bit or 32-bit values; reading with the wrong width would give
            // wrong vertices and run past the buffer. Both are widened to 32 bits, since the
            // joined list can exceed the 16-bit range.
            const std::uint32_t index = wide ? static_cast<const std::uint32_t*>(data)[at]
                                             : static_cast<const std::uint16_t*>(data)[at];
            m_Indices.push_back(index + static_cast<std::uint32_t>(offset));
        }
        indexBuffer->unlock();
    }
    // A null box matches neither branch and leaves m_LocalBounds null, which TestBounds answers
    // with a miss.
    const Ogre::AxisAlignedBox& bounds = entity->getBoundingBox();
    if (bounds.isFinite()) {
        m_LocalBounds.setExtents(bounds.getMinimum(), bounds.getMaximum());
    } else if (bounds.isInfinite()) {
        m_LocalBounds.setInfinite();
    }
}

Ogre::Matrix4 CObjectPicker::CGeomObject::WorldTransform() const {
    if (m_pNode) return m_pNode->_getFullTransform();
    Ogre::Matrix4 transform;
    transform.makeTransform(m_Position, m_Scale, m_Orientation);
    return transform;
}

// A factor within float epsilon of 1 counts as no scaling, so the points are then used unchanged.
bool CObjectPicker::CGeomObject::HeightScaling() const { return std::fabs(m_HeightScale - 1.0f) > kEpsilon; }

Ogre::Vector3 CObjectPicker::CGeomObject::Scaled(const Ogre::Vector3& point) const {
    return HeightScaling() ? HeightScaled(point, m_EarthRadius, m_HeightScale) : point;
}

std::vector<Ogre::Vector3> CObjectPicker::CGeomObject::WorldVertices(bool heightScaled) const {
    const Ogre::Vector3 position = m_pNode ? m_pNode->_getDerivedPosition() : m_Position;
    const Ogre::Vector3 scale = m_pNode ? m_pNode->_getDerivedScale() : m_Scale;
    const Ogre::Quaternion orientation = m_pNode ? m_pNode->_getDerivedOrientation() : m_Orientation;
    std::vector<Ogre::Vector3> world;
    world.reserve(m_Vertices.size());
    for (const Ogre::Vector3& vertex : m_Vertices) {
        // Scale, then rotation, then translation, the same order as Ogre's node transform. Height
        // scaling comes last because it measures from the world origin, the globe's centre.
        const Ogre::Vector3 p = position + orientation * (scale * vertex);
        world.push_back(heightScaled ? Scaled(p) : p);
    }
    return world;
}

bool CObjectPicker::CGeomObject::TestBounds(const Ogre::Ray& ray, float, float) {
    if (m_LocalBounds.isNull()) return false;
    if (m_LocalBounds.isInfinite()) return true;
    // The ray is brought into the mesh's local space, where the box is axis-aligned. Transforming
    // two points and subtracting them cancels the translation, which a direction must not get.
    // With a node at (10,0,0) scaled by 2, a step of (-1,0,0) becomes (-0.5,0,0); the changed
    // length doesn't matter, as only hit or miss is used.
    const Ogre::Matrix4 inverse = WorldTransform().inverse();
    const Ogre::Vector3 origin = inverse * ray.getOrigin();
    const Ogre::Vector3 end = inverse * (ray.getOrigin() + ray.getDirection());
    return Ogre::Math::intersects(Ogre::Ray(origin, end - origin), m_LocalBounds).first;
}

CObjectPicker::IntersectionResult CObjectPicker::CGeomObject::Intersect(const Ogre::Ray& ray, float, float) {
    IntersectionResult result;
    const std::vector<Ogre::Vector3> world = WorldVertices(HeightScaling());
    // Adding 2 to i, rather than subtracting from the size, keeps an empty list from wrapping
    // round. It also drops an incomplete last triangle: with 7 indices the loop runs for 0 and 3
    // only.
    for (std::size_t i = 0; i + 2 < m_Indices.size(); i += 3) {
        if (m_Indices[i] >= world.size() || m_Indices[i + 1] >= world.size() || m_Indices[i + 2] >= world.size())
            continue;
        const Ogre::Vector3& a = world[m_Indices[i]];
        const Ogre::Vector3& b = world[m_Indices[i + 1]];
        const Ogre::Vector3& c = world[m_Indices[i + 2]];
        const Ogre::Vector3 normal = (b - a).crossProduct(c - a);
        // Both sides of the triangle count, so the winding of the pick mesh doesn't matter. The
        // normal needn't have unit length for this test.
        const auto hit = Ogre::Math::intersects(ray, a, b, c, normal, true, true);
        if (hit.first) {
            // The first triangle in index order wins, near or far.
            result.hit = true;
            result.point = ray.getOrigin() + ray.getDirection() * hit.second;
            return result;
        }
    }
    return result;
}

// Gives the height-scaled origin of the mesh, not the middle of its triangles. Pick aims its
// second search through this point.
Ogre::Vector3 CObjectPicker::CGeomObject::GetPosition() {
    return Scaled(m_pNode ? m_pNode->_getDerivedPosition() : m_Position);
}

void CObjectPicker::CGeomObject::AddDebugLines() {
    const std::vector<Ogre::Vector3> world = WorldVertices(HeightScaling());
    std::vector<DebugLine>& lines = DebugLines();
    for (std::size_t i = 0; i + 2 < m_Indices.size(); i += 3) {
        const Ogre::Vector3& a = world[m_Indices[i]];
        const Ogre::Vector3& b = world[m_Indices[i + 1]];
        const Ogre::Vector3& c = world[m_Indices[i + 2]];
        // Each triangle brings its own three edges, so an edge shared by two triangles is listed
        // twice.
        lines.push_back({a, b, Ogre::ColourValue::White});
        lines.push_back({b, c, Ogre::ColourValue::White});
        lines.push_back({c, a, Ogre::ColourValue::White});
    }
}

CObjectPicker::CSphereObject::CSphereObject(int objectID, EarthObject* entry, float radius)
    : CObject(objectID), m_pEntry(entry), m_Radius(radius), m_Centre(entry ? entry->m_Position : Ogre::Vector3::ZERO) {}

bool CObjectPicker::CSphereObject::TestBounds(const Ogre::Ray&, float, float) {
    // Only places whose caption is on screen, or that are pickable without one.
    return m_pEntry && (m_pEntry->m_bFlag2 || m_pEntry->m_bPickableWithoutCaption);
}

CObjectPicker::IntersectionResult CObjectPicker::CSphereObject::Intersect(const Ogre::Ray& ray, float, float) {
    IntersectionResult result;
    const auto hit = Ogre::Math::intersects(ray, Ogre::Sphere(m_Centre, m_Radius), false);
    // Ogre can report a sphere behind the ray's origin as hit at a negative distance, so the sign
    // has to be checked as well.
    result.hit = hit.first && hit.second > 0.0f;
    result.point = m_Centre;
    return result;
}

// Starts from the entry's stored position each time, so repeated calls don't pile up. The centre
// is a copy: if the entry moves, the sphere follows only at the next call.
void CObjectPicker::CSphereObject::SetHeightScale(float earthRadius, float heightScale) {
    if (!m_pEntry) return;
    m_Centre = std::fabs(heightScale - 1.0f) > kEpsilon ? HeightScaled(m_pEntry->m_Position, earthRadius, heightScale)
                                                         : m_pEntry->m_Position;
}

CObjectPicker::CTextObject::CTextObject(int objectID, CEarthText* text, EarthObject* entry, float globeRadius)
    : CObject(objectID), m_pText(text), m_pEntry(entry), m_GlobeRadius(globeRadius) {}

CObjectPicker::IntersectionResult CObjectPicker::CTextObject::Intersect(const Ogre::Ray& ray, float x, float y) {
    IntersectionResult result;
    // A group that rebuilt its captions draws them with a new batcher.
    const CEarthText* text = m_pEntry && m_pEntry->m_pGroup ? m_pEntry->m_pGroup->GetCaptions() : m_pText;
    if (!text || !m_pEntry || !text->IsTextVisible(m_pEntry->m_TextHandle)) return result;
    // x and y are the left and top edge, z the width and w the height, in the pixels FindHits
    // passes in. A rectangle (100, 50, 80, 20) takes clicks from 100 to 180 across and 50 to 70
    // down, edges included.
    const Ogre::Vector4 rect = text->GetTextRect(m_pEntry->m_TextHandle);
    if (x < rect.x || x > rect.x + rect.z || y < rect.y || y > rect.y + rect.w) return result;
    // The globe point under the cursor.
    const auto hit = Ogre::Math::intersects(ray, Ogre::Sphere(Ogre::Vector3::ZERO, m_GlobeRadius), false);
    // A caption clicked where the ray misses the globe is no hit, as there is no globe point to
    // report.
    result.hit = hit.first;
    result.point = ray.getOrigin() + ray.getDirection() * hit.second;
    return result;
}

Ogre::Vector3 CObjectPicker::CTextObject::GetPosition() { return m_pEntry ? m_pEntry->m_Position : Ogre::Vector3::ZERO; }

// ---- The picker ----

CObjectPicker::CObjectPicker(Ogre::Camera* camera, TuningControl* tuning)
    : CTuningControlListener(tuning), m_pCamera(camera) {
    if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) {
        const auto& managers = root->getSceneManagers();
        if (!managers.empty()) m_pSceneManager = managers.begin()->second;
    }
    GetParameter("ObjectPicker.Radius", 200.0f);
    AddParameterLink("ObjectPicker.Radius", [this](float radius) { SetRadius(radius); });
    AddParameterLink("ObjectPicker.Radius_MaxZoom", [this](float radius) { SetRadiusMaxZoom(radius); });
    // This feeds GetEarthRadius only. The pick objects get the radius that AddObject reads once
    // per process.
    AddParameterLink("EarthRadius", [this](float radius) { m_fEarthRadius = radius; });
    if (CObjectsDB* db = Database()) {
        for (const auto& [type, weight] : db->GetTypeWeights())
            m_Weights[type] = TypeWeight{weight.weight, weight.splineWeightDelta};
    }
}

void CObjectPicker::ResetProcessValuesForTests() { Values() = std::make_unique<ProcessValues>(); }

std::vector<std::shared_ptr<CObjectPicker::CObject>> CObjectPicker::PrepareObjects(const std::string& pattern,
                                                                                   Ogre::SceneManager* sceneManager,
                                                                                   bool removeNodes) {
    std::vector<std::shared_ptr<CObject>> result;
    if (!sceneManager) return result;
    // A malformed pattern throws std::regex_error here, before anything in the scene has been
    // changed.
    const std::regex expression(pattern);

    // Entities in name order; the list is taken first, as entities go.
    std::vector<Ogre::Entity*> entities;
    for (const auto& [name, object] : sceneManager->getMovableObjects("Entity"))
        if (std::regex_match(name, expression)) entities.push_back(static_cast<Ogre::Entity*>(object));
    // Objects are registered in this order, and FindHits keeps the first of two equal hits, so
    // sorting makes the outcome independent of the order in which the scene manager lists them.
    std::sort(entities.begin(), entities.end(),
              [](const Ogre::Entity* a, const Ogre::Entity* b) { return a->getName() < b->getName(); });

    CObjectsDB* db = Database();
    for (Ogre::Entity* entity : entities) {
        std::string name = entity->getName();
        std::unordered_set<int> ids = db ? db->GetSceneObjectIDs(name) : std::unordered_set<int>{};
        if (ids.empty()) {
            // A counter at the end of the name stands for the same object.
            while (EndsInDigit(name)) name.pop_back();
            if (db && !name.empty()) ids = db->GetSceneObjectIDs(name);
        }
        if (ids.empty()) {
            LogMessage(FormatString("%s: %s not found in DB.", __PRETTY_FUNCTION__, name.c_str()));
            // An entity without an id is left in the scene, together with its mesh and node.
            continue;
        }

        Ogre::SceneNode* node = entity->getParentSceneNode();
        std::shared_ptr<CObject> object;
        if (removeNodes || !node) {
            // The node may be destroyed below, so this form copies the transform instead of
            // keeping the node.
            object = std::make_shared<CGeomObject>(entity, ids);
        } else {
            // The geometry comes from the first object on the node when that is an entity, which
            // needn't be the entity whose name matched.
            auto* first = node->numAttachedObjects() > 0 ? dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0)) : nullptr;
            object = std::make_shared<CGeomObject>(first ? first : entity, node, ids);
        }
        AddObject(object);
        result.push_back(object);

        // The pick meshes exist only for picking.
        const std::string meshName = entity->getMesh()->getName();
        sceneManager->destroyEntity(entity);
        if (Ogre::MeshManager::getSingleton().resourceExists(meshName, Ogre::RGN_AUTODETECT))
            Ogre::MeshManager::getSingleton().remove(meshName, Ogre::RGN_AUTODETECT);
        // Runs after destroyEntity, which detaches the entity. A node that still carries something
        // else is kept.
        if (removeNodes && node && node->numAttachedObjects() == 0) sceneManager->destroySceneNode(node);
    }
    return result;
}

std::vector<std::shared_ptr<CObjectPicker::CObject>> CObjectPicker::CreateSphereObjects(CEarthObjectsGroup& group) {
    std::vector<std::shared_ptr<CObject>> result;
    // Each held id: is every pick object holding it pick geometry? Looked up
    // once rather than over all pick objects for every place.
    std::unordered_map<int, bool> onlyGeometryOf;
    for (const auto& object : m_Objects)
        for (const int id : object->ids) {
            // emplace leaves an existing entry alone, so once an object of another kind has turned
            // the flag to false, later geometry can't turn it back.
            const auto [it, added] = onlyGeometryOf.emplace(id, true);
            if (object->GetKind() != kPickGeometry) it->second = false;
        }
    for (EarthObject& entry : group.GetObjects()) {
        const auto held = onlyGeometryOf.find(entry.m_nObjectID);
        // A place with a pick object of its own keeps it; one that only has
        // pick geometry gets a sphere when it shows a point mark.
        if (held != onlyGeometryOf.end() && (!held->second || !entry.m_bHasBillboard)) continue;
        // The sphere keeps a pointer to the entry, so the group's entries must stay where they are
        // for as long as the sphere is registered.
        auto sphere = std::make_shared<CSphereObject>(entry.m_nObjectID, &entry, m_fCurrentSphereRadius);
        AddObject(sphere);
        // Marks the id as having a pick object of its own, so a second entry with the same id in
        // this group gets no second sphere.
        for (const int id : sphere->ids) onlyGeometryOf[id] = false;
        result.push_back(sphere);
    }
    return result;
}

void CObjectPicker::AddObject(const std::shared_ptr<CObject>& object) {
    if (!object) return;
    ProcessValues& values = *Values();
    // The radius is read by whichever comes first in the process, this or SetHeightScale. The
    // object receives its scale before it is registered, so a later Pick never meets an unscaled
    // one.
    std::call_once(values.earthRadiusOnce, [&] { values.earthRadius = GetParameter("EarthRadius", 0.0f); });
    object->SetHeightScale(values.earthRadius, m_fHeightScale);
    m_Objects.push_back(object);
}

void CObjectPicker::SetHeightScale(float heightScale) {
    m_fHeightScale = heightScale;
    ProcessValues& values = *Values();
    std::call_once(values.earthRadiusOnce, [&] { values.earthRadius = GetParameter("EarthRadius", 0.0f); });
    for (const auto& object : m_Objects) object->SetHeightScale(values.earthRadius, m_fHeightScale);
}

void CObjectPicker::RemoveObject(const std::shared_ptr<CObject>& object) {
    const auto found = std::find(m_Objects.begin(), m_Objects.end(), object);
    if (found != m_Objects.end()) m_Objects.erase(found);
    // The cycle list holds shared pointers to pick objects. Clearing it keeps a removed object
    // from living on there and from steering the next click.
    m_CycleList.clear();
}

void CObjectPicker::SetTypeEnabled(int typeID, bool enabled) {
    if (enabled) {
        m_DisabledTypes.erase(typeID);
    } else {
        // The filter works on ids, not on whole pick objects: an object with several ids still
        // reports those of enabled types.
        m_DisabledTypes.insert(typeID);
    }
}

std::vector<std::shared_ptr<CObjectPicker::CObject>> CObjectPicker::FindObjectsWithId(int objectID) const {
    std::vector<std::shared_ptr<CObject>> found;
    for (const auto& object : m_Objects)
        if (object->ids.count(objectID)) found.push_back(object);
    return found;
}

float CObjectPicker::ViewportWidth() const {
    const Ogre::Viewport* viewport = m_pCamera ? m_pCamera->getViewport() : nullptr;
    // The fallback of 1 keeps the divisions in Pick defined when there is no camera or viewport.
    return viewport ? static_cast<float>(viewport->getActualWidth()) : 1.0f;
}

float CObjectPicker::ViewportHeight() const {
    const Ogre::Viewport* viewport = m_pCamera ? m_pCamera->getViewport() : nullptr;
    return viewport ? static_cast<float>(viewport->getActualHeight()) : 1.0f;
}

float CObjectPicker::DistanceFromCamera(const Ogre::Vector3& point) const {
    return m_pCamera ? point.distance(m_pCamera->getDerivedPosition()) : point.length();
}

// The pixel position comes from the last click and not from the ray. In Pick's second search the
// captions are therefore still tested under the pointer, while the other shapes are tested along
// the new line.
std::vector<CObjectPicker::SelectionResult> CObjectPicker::FindHits(const Ogre::Ray& ray) {
    const float px = ViewportWidth() * m_fLastX;
    const float py = ViewportHeight() * m_fLastY;
    const Ogre::Vector3 camera = m_pCamera ? m_pCamera->getDerivedPosition() : Ogre::Vector3::ZERO;
    CObjectsDB* db = Database();
    const int islandType = db ? db->GetTypeID("ISLAND") : 0;

    std::vector<SelectionResult> hits;
    for (const auto& object : m_Objects) {
        if (object->GetKind() == kPickSphere && !m_bSpheresEnabled) continue;
        if (!object->TestBounds(ray, px, py)) continue;
        const IntersectionResult hit = object->Intersect(ray, px, py);
        if (!hit.hit) continue;
        // The dot product with the hit point is positive where the globe's surface faces the
        // camera. With the camera at (0,0,10) and a radius of 5, the hit (0,0,5) gives 25 and
        // counts, while (0,0,-5) gives -75 and is dropped.
        const Ogre::Vector3 toCamera = camera - hit.point;
        // In the sky only far hits count; on the globe only the near side.
        const bool counts = m_bSkyMode ? toCamera.length() > kSkyMinimumDistance : toCamera.dotProduct(hit.point) > 0.0f;
        if (!counts) continue;

        for (int id : object->ids) {
            const int type = object->idToType[id];
            if (m_DisabledTypes.count(type)) continue;
            SelectionResult result{id, type, db ? db->GetObjectSize(id) : 0.0f, hit.point, 0, object};
            const int kind = object->GetKind();
            if (kind == kPickScreenCaption) {
                result.bonus = kCaptionBonus;
            } else if (kind == kPickSphere && type == islandType) {
                const auto* sphere = static_cast<const CSphereObject*>(object.get());
                // An island's sphere gets the same bonus as a screen caption while its entry has
                // this flag set.
                if (sphere->GetEntry() && sphere->GetEntry()->m_bFlag2) result.bonus = kCaptionBonus;
            } else if (kind == kPickCaption3D && m_CycleList.empty()) {
                // Withheld while buildings are cycled: Pick fills the cycle list before its second
                // search, so these captions don't compete there with the chosen building.
                result.bonus += WeightOf(type).splineBonus;
            }
            // One result per id: the higher score wins, the first on a tie.
            const auto same = std::find_if(hits.begin(), hits.end(), [id](const SelectionResult& r) { return r.objectID == id; });
            // A place can be hit by both its sphere and its caption. With a type weight of 10 they
            // score 10 and 110, and the place is reported once, through the caption.
            if (same == hits.end()) {
                hits.push_back(result);
            } else if (Score(*same) < Score(result)) {
                hits.erase(same);
                hits.push_back(result);
            }
        }
    }
    return hits;
}

namespace {

bool IsAreaHit(const CObjectPicker::SelectionResult& result) {
    // The cast gives null for a missing object as well as for another kind, so both count as no
    // area.
    const auto* geometry = dynamic_cast<const CObjectPicker::CGeomObject*>(result.object.get());
    return geometry && geometry->IsArea();
}

// A hit on something drawn over the areas of the globe: a place's point mark,
// a caption of any kind (a place's name, a name along a current, a river or a
// grid line), or the pick shape of what stands or flows on the globe (a
// current's ribbon, a person, a ship, a plane).
bool LiesOverAreas(const CObjectPicker::SelectionResult& result) {
    const int kind = result.object ? result.object->GetKind() : kPickGeneric;
    switch (kind) {
        case kPickSphere:
        case kPickScreenCaption:
        case kPickCaption3D: return true;
        // Geometry falls on either side: an area shape is what others lie over, and any other mesh
        // lies over it.
        case kPickGeometry: return !IsAreaHit(result);
        default: return false;
    }
}

}  // namespace

std::optional<float> CObjectPicker::PlaceAngle(const SelectionResult& result) const {
    if (!result.object) return std::nullopt;
    Ogre::Vector3 place;
    if (result.object->GetKind() == kPickSphere) {
        place = result.object->GetPosition();
    } else if (IsAreaHit(result)) {
        // The area's place as the database gives it, on the globe at the hit.
        CObjectsDB* db = Database();
        // Without a database, or with a zero position stored, there is no direction to normalise,
        // and the hit gets no angle.
        const Ogre::Vector3 stored = db ? db->GetObjectPosition(result.objectID) : Ogre::Vector3::ZERO;
        if (stored.squaredLength() < 1e-12f) return std::nullopt;
        // Only the direction of the stored position is used: (0,0,2) with a hit 6000 from the
        // centre becomes (0,0,6000).
        place = stored.normalisedCopy() * result.point.length();
    } else {
        return std::nullopt;
    }
    // Measured against the ray of the click, even for hits found along the line through a
    // building.
    const Ogre::Vector3 towards = place - m_Ray.getOrigin();
    if (towards.squaredLength() < 1e-12f) return 0.0f;
    return m_Ray.getDirection().angleBetween(towards).valueRadians();
}

bool CObjectPicker::Before(const SelectionResult& a, const SelectionResult& b,
                           const std::unordered_map<int, float>& placeAngle) {
    // Score decides first. Within one type the smaller angle to the click wins, then the smaller
    // size, so a lake of size 5 goes before one of size 500. Hits of different types, or without
    // any size, fall through to the distance from the camera.
    const int scoreA = Score(a);
    const int scoreB = Score(b);
    if (scoreA != scoreB) return scoreA > scoreB;
    if (a.typeID == b.typeID) {
        // Two point marks, or two areas, of one type overlap under the click:
        // the one whose place lies nearer the click.
        const auto angleA = placeAngle.find(a.objectID);
        const auto angleB = placeAngle.find(b.objectID);
        // Angles are compared only between two marks or two areas; a mark against an area of the
        // same type is settled by size or distance.
        const bool alike = a.object && b.object && a.object->GetKind() == b.object->GetKind() &&
                           IsAreaHit(a) == IsAreaHit(b);
        if (alike && angleA != placeAngle.end() && angleB != placeAngle.end() && angleA->second != angleB->second)
            return angleA->second < angleB->second;
        if (a.size > kEpsilon || b.size > kEpsilon) return a.size < b.size;
    }
    return DistanceFromCamera(a.point) < DistanceFromCamera(b.point);
}

std::vector<CObjectPicker::SelectionResult> CObjectPicker::Ranked(std::vector<SelectionResult> hits) {
    std::unordered_map<int, float> placeAngle;
    // Keyed by object id, which works because the list holds each id once.
    for (const SelectionResult& hit : hits)
        if (const std::optional<float> angle = PlaceAngle(hit)) placeAngle[hit.objectID] = *angle;

    // The pairwise order is not a strict weak ordering (sizes and distances
    // mix), so the list is sorted by stable insertion with the rule as it is.
    std::vector<SelectionResult> sorted;
    sorted.reserve(hits.size());
    for (SelectionResult& hit : hits) {
        // Each hit stops at the first entry it goes before. If it goes before none it is appended,
        // so equal hits keep the order they came in.
        auto at = sorted.begin();
        while (at != sorted.end() && !Before(hit, *at, placeAngle)) ++at;
        sorted.insert(at, std::move(hit));
    }

    // What lies over the areas under the pointer is what was clicked, not the
    // continent, ocean or lake under it: the areas ranked before the last such
    // hit move behind it, in their order.
    const auto lastOver = std::find_if(sorted.rbegin(), sorted.rend(), LiesOverAreas);
    if (lastOver == sorted.rend()) return sorted;
    // Turns the reverse iterator into a forward index: in a list of 4 with the match second from
    // the end, the difference is 3 and the index 2.
    const std::size_t last = static_cast<std::size_t>(sorted.rend() - lastOver) - 1;
    std::vector<SelectionResult> ranked;
    std::vector<SelectionResult> areas;
    ranked.reserve(sorted.size());
    // Areas ranked before that index are held back and put in right after it. The order ocean,
    // current, lake, mark, continent has its last such hit at 3 and becomes current, mark, ocean,
    // lake, continent.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i < last && IsAreaHit(sorted[i])) {
            areas.push_back(std::move(sorted[i]));
            continue;
        }
        ranked.push_back(std::move(sorted[i]));
        if (i == last) std::move(areas.begin(), areas.end(), std::back_inserter(ranked));
    }
    return ranked;
}

std::vector<CObjectPicker::SelectionResult> CObjectPicker::Pick(float x, float y, float zoom, bool snapToSphere) {
    CObjectsDB* db = Database();
    ProcessValues& values = *Values();
    // These ids are kept out of the building cycle below, whatever their type.
    std::call_once(values.bermudaOnce, [&] {
        if (db) values.bermudaIds = db->GetSceneObjectIDs("HB_Bermuda triangle");
    });

    if (m_pCamera) m_Ray = m_pCamera->getCameraToViewportRay(x, y);
    // Must be compared before the new position is stored. With a tolerance of 1 and a viewport
    // 1000 pixels wide the limit is 0.002, or 2 pixels. The starting value of -10 lies outside the
    // viewport, so the first click counts as a new spot.
    if (std::fabs(x - m_fLastX) > kSameSpotTolerances * m_fPixelTolerance / ViewportWidth() ||
        std::fabs(y - m_fLastY) > kSameSpotTolerances * m_fPixelTolerance / ViewportHeight())
        m_CycleList.clear();
    m_fLastX = x;
    m_fLastY = y;

    // Blends linearly from the normal radius at zoom 0 to the other at zoom 1: 200 and 50 at zoom
    // 0.5 give 125, before the scale factor.
    m_fCurrentSphereRadius = ((1.0f - zoom) * m_fRadius + zoom * m_fRadiusMaxZoom) * m_fRadiusScale;
    // The spheres need the new radius before FindHits tests them. The cast relies on kPickSphere
    // being reported by CSphereObject alone.
    for (const auto& object : m_Objects)
        if (object->GetKind() == kPickSphere) static_cast<CSphereObject*>(object.get())->SetRadius(m_fCurrentSphereRadius);

    std::vector<SelectionResult> hits = FindHits(m_Ray);

    const std::unordered_set<int> special = {TypeIdOf("BUILDING"), TypeIdOf("ANTARCTICSTATION"), TypeIdOf("ANIMAL")};
    std::vector<SelectionResult> spheres;
    std::vector<SelectionResult> buildings;
    for (const SelectionResult& hit : hits) {
        if (hit.object->GetKind() == kPickSphere) {
            spheres.push_back(hit);
        } else if (special.count(hit.typeID) && !values.bermudaIds.count(hit.objectID)) {
            buildings.push_back(hit);
        }
    }

    // A point object under the click wins: pick again at its centre. A
    // caption under the pointer names its place itself.
    const bool captionHit = std::any_of(hits.begin(), hits.end(), [](const SelectionResult& hit) {
        return hit.object->GetKind() == kPickScreenCaption;
    });
    if (snapToSphere && !spheres.empty() && !captionHit && m_pCamera) {
        const Ogre::Matrix4 toScreen = m_pCamera->getProjectionMatrix() * m_pCamera->getViewMatrix();
        float best = std::numeric_limits<float>::max();
        Ogre::Vector2 snap(x, y);
        for (const SelectionResult& sphere : spheres) {
            const Ogre::Vector3 ndc = toScreen * sphere.point;
            // Maps -1..1 to 0..1 and turns y over, as the viewport counts downwards: (0.5, 1)
            // becomes (0.75, 0).
            const Ogre::Vector2 screen(ndc.x * 0.5f + 0.5f, 0.5f - ndc.y * 0.5f);
            const float distance = screen.squaredDistance(Ogre::Vector2(x, y));
            if (distance < best) {
                best = distance;
                snap = screen;
            }
        }
        // Passing false ends the recursion after one level. The inner call also stores the snapped
        // spot as the last click position.
        return Pick(snap.x, snap.y, zoom, false);
    }

    if (!buildings.empty() && spheres.empty()) {
        // Overlapping buildings are offered in turn, nearest first.
        std::stable_sort(buildings.begin(), buildings.end(), [this](const SelectionResult& a, const SelectionResult& b) {
            return DistanceFromCamera(a.point) < DistanceFromCamera(b.point);
        });
        const auto idsOf = [](const std::vector<SelectionResult>& list) {
            std::unordered_set<int> ids;
            for (const SelectionResult& r : list) ids.insert(r.objectID);
            return ids;
        };
        // The id sets are compared, not the lists, because the distance order may change between
        // clicks. The list is turned until the last choice is in front, then once more: from A, B,
        // C with B chosen last it becomes B, C, A and then C, A, B, so C is next.
        if (buildings.size() > 1 && !m_CycleList.empty() && idsOf(m_CycleList) == idsOf(buildings)) {
            const int first = m_CycleList.front().objectID;
            for (std::size_t i = 0; i < buildings.size() && buildings.front().objectID != first; ++i)
                std::rotate(buildings.begin(), buildings.begin() + 1, buildings.end());
            std::rotate(buildings.begin(), buildings.begin() + 1, buildings.end());
        }
        // Stored before the second search, which checks whether this list is empty. The front
        // entry tells the next click what was chosen last.
        m_CycleList = buildings;
        SelectionResult chosen = buildings.front();

        // Look again along the line from the globe's centre through it.
        Ogre::Vector3 through = chosen.object->GetPosition();
        // A mesh whose node sits at the globe's centre has no direction from there, so the point
        // that was hit is used instead.
        if (through.squaredLength() < 1e-12f) through = chosen.point;
        hits = FindHits(Ogre::Ray(Ogre::Vector3::ZERO, through.normalisedCopy()));
        const auto found = std::find_if(hits.begin(), hits.end(),
                                        [&](const SelectionResult& r) { return r.objectID == chosen.objectID; });
        if (found != hits.end()) {
            // Lifts the chosen building over other hits along the line. The bonus goes to this
            // result only; the copy in the cycle list keeps its old score.
            found->bonus += kCaptionBonus;
        } else {
            // The line through its anchor may miss the building's own triangles. The hit from the
            // click is then put back, so the choice isn't lost.
            chosen.bonus += kCaptionBonus;
            hits.push_back(chosen);
        }
    } else {
        // Any click that finds a place's sphere, or no building at all, ends the cycle, and the
        // next one starts at the nearest building.
        m_CycleList.clear();
    }

    for (const SelectionResult& sphere : spheres) {
        const bool present = std::any_of(hits.begin(), hits.end(),
                                         [&](const SelectionResult& r) { return r.objectID == sphere.objectID; });
        if (!present) hits.push_back(sphere);
    }

    std::vector<SelectionResult> sorted = Ranked(std::move(hits));

    const bool anySphere =
        std::any_of(sorted.begin(), sorted.end(), [](const SelectionResult& r) { return r.object->GetKind() == kPickSphere; });
    // A place's mark that is still in the list pushes out buildings and animals altogether,
    // however they scored; Antarctic stations stay.
    if (anySphere) {
        const int building = TypeIdOf("BUILDING");
        const int animal = TypeIdOf("ANIMAL");
        sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                    [&](const SelectionResult& r) { return r.typeID == building || r.typeID == animal; }),
                     sorted.end());
    }
    return sorted;
}
