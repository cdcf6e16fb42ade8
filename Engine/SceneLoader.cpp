// Scene loader: the driver, nodes, node animations, cameras and lights.
#include "Engine/SceneLoader.h"

#include "Engine/DeviceInfo.h"
#include "Engine/Log.h"
#include "Engine/Scene/Scene.pb.h"
#include "FileUtils/FileUtils.h"
#include "desktop/Text.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreKeyFrame.h>
#include <OgreLight.h>
#include <OgreMatrix4.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <google/protobuf/io/coded_stream.h>

#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// 512 MiB, held as an int because the protobuf stream takes its sizes as int.
constexpr int kTotalBytesLimit = 536870912;
// The parent name that marks an object as top-level; CreateGeomNode hangs such an object directly
// under the engine's root node.
const char* const kSceneRoot = "Scene Root";

// The engine's column-vector matrix of a file matrix (its transpose). A
// matrix without its 16 elements reads as the identity.
Ogre::Matrix4 EngineMatrix(const ScenePack::Matrix& matrix, const std::string& owner) {
    if (matrix.m_size() != 16) {
        LogMessage(FormatString("%s: Matrix of %s has %d elements instead of 16; identity used.",
                                __PRETTY_FUNCTION__, owner.c_str(), matrix.m_size()));
        return Ogre::Matrix4::IDENTITY;
    }
    // The file's element 4 * c + r goes to row r, column c, so elements 12 to 14, the translation,
    // land in the last column where the engine expects them.
    Ogre::Matrix4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) result[r][c] = matrix.m(4 * c + r);
    return result;
}

bool IsFinite(const Ogre::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Whether a transform can be split into position, scale and orientation: its
// elements are finite and its 3x3 part is invertible (a matrix of zeros, say,
// has no orientation; the engine would stop on it). The split makes the
// columns orthonormal one after another and divides by their lengths: each
// column, less its parts along the columns before it, must keep a length
// whose square is a normal float, or the division meets 0 (a column of
// subnormal elements can still give a normal determinant).
bool IsDecomposable(const Ogre::Affine3& transform) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(transform[r][c])) return false;
    const Ogre::Matrix3 linear = transform.linear();
    // isnormal turns away zero, subnormal, infinite and NaN determinants in one test.
    if (!std::isnormal(linear.determinant())) return false;
    Ogre::Vector3 axes[3];
    for (int c = 0; c < 3; ++c) {
        Ogre::Vector3 axis = linear.GetColumn(c);
        // Takes away the part of this column that lies along an earlier axis. With columns (2, 0,
        // 0) and (1, 3, 0), the second loses (1, 0, 0) and keeps (0, 3, 0), whose squared length
        // is 9.
        for (int k = 0; k < c; ++k) axis -= axes[k].dotProduct(axis) * axes[k];
        const float squared = axis.squaredLength();
        if (!std::isnormal(squared)) return false;
        axes[c] = axis / std::sqrt(squared);
    }
    return true;
}

// A key's position, scale and orientation; a key whose matrix cannot be split
// leaves the identity, with a log line.
void Decompose(const ScenePack::MatrixFrame& key, const std::string& owner, Ogre::Vector3& position,
               Ogre::Vector3& scale, Ogre::Quaternion& orientation) {
    const Ogre::Affine3 transform(EngineMatrix(key.matrix(), owner));
    if (IsDecomposable(transform)) {
        transform.decomposition(position, scale, orientation);
        // The results are tested again after the split, because finite input can still overflow or
        // underflow on the way.
        if (IsFinite(position) && IsFinite(scale) && scale.x != 0 && scale.y != 0 && scale.z != 0 &&
            !orientation.isNaN() && std::isfinite(orientation.Norm()))
            return;
    }
    LogMessage(FormatString("%s: Matrix of %s cannot be decomposed; identity used.", __PRETTY_FUNCTION__,
                            owner.c_str()));
    // All three are reset together, as the split may already have written some of them.
    position = Ogre::Vector3::ZERO;
    scale = Ogre::Vector3::UNIT_SCALE;
    orientation = Ogre::Quaternion::IDENTITY;
}

}  // namespace

// Gives the largest texture side for a Direct3D feature level. Levels not listed get 2048, the
// smallest of the limits.
std::int32_t MaxTextureSizeForFeatureLevel(std::uint32_t featureLevel) {
    switch (featureLevel) {
        case DeviceInfo::kFeatureLevel9_3: return 4096;
        case DeviceInfo::kFeatureLevel10_0:
        case DeviceInfo::kFeatureLevel10_1: return 8192;
        case DeviceInfo::kFeatureLevel11_0: return 16384;
        default: return 2048;
    }
}

// The feature level is read here, so DeviceInfo has to know it before a loader is made.
CSceneLoader::CSceneLoader() : m_MaxTextureSize(MaxTextureSizeForFeatureLevel(DeviceInfo::Get().featureLevel)) {}

CSceneLoader::~CSceneLoader() = default;

void CSceneLoader::SetResourceGroup(const std::string& group) {
    m_ResourceGroup = group;
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // OGRE throws when a group is created twice, hence the test. The false keeps the group out of
    // the global pool, so its resources are found only by naming the group.
    if (!groups.resourceGroupExists(group)) groups.createResourceGroup(group, false);
}

void CSceneLoader::SetMapVariant(const std::string& letter) { m_MapLetter = letter; }

void CSceneLoader::SetTextureSuffix(const std::string& suffix) { m_TextureSuffix = suffix; }

// Counts from the container's first entry, so index follows its order, not the order of loading,
// and the same index may mean another node after a further Load. An index out of range gives null.
Ogre::SceneNode* CSceneLoader::GetLoadedNode(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_LoadedNodes.size()) return nullptr;
    auto it = m_LoadedNodes.begin();
    std::advance(it, index);
    return it->second;
}

// Parses the whole file first, then builds materials, geometry nodes, cameras, entities and lights
// in that order. A file that does not parse is logged and leaves the scene as it was. A failure
// while building is thrown to the caller, and what was made up to then is not taken back here.
void CSceneLoader::Load(const std::string& resourceName, Ogre::SceneManager* sceneManager) {
    Ogre::DataStreamPtr stream = OpenResourceOrThrow(resourceName, Ogre::Exception::ERR_FILE_NOT_FOUND,
                                                     "CSceneLoader::Load()", ResourceErrorText::FullDescription);

    auto scene = std::make_unique<ScenePack::Scene>();
    {
        const size_t size = stream->size();
        bool parsed = false;
        // A file over the parser's limit fails like a malformed one.
        if (size <= static_cast<size_t>(kTotalBytesLimit)) {
            std::vector<std::uint8_t> buffer(size);
            // An empty file skips the read; a short read leaves parsed false and so counts as a
            // failed parse.
            const size_t read = size ? stream->read(buffer.data(), size) : 0;
            if (read == size) {
                // The cast cannot overflow, since size was compared with the int limit above.
                google::protobuf::io::CodedInputStream input(buffer.data(), static_cast<int>(size));
                input.SetTotalBytesLimit(kTotalBytesLimit);
                // Parse whole, then require every required field of the tree.
                scene->Clear();
                parsed = scene->MergePartialFromCodedStream(&input) && input.ConsumedEntireMessage() &&
                         scene->IsInitialized();
            }
        }
        // Closed before the result is looked at, so both outcomes release the stream.
        stream->close();
        if (!parsed) {
            LogMessage("FAILED to parse scene file: : " + resourceName);
            return;
        }
    }

    // Named in log lines while building, and cleared again on each way out below.
    m_CurrentFile = resourceName;
    try {
        // Both this table and the object table hold pointers into scene, which lives until Load
        // returns. When two images share a name the later one wins.
        ImageTable images;
        for (const ScenePack::TextureImage& image : scene->images()) images[image.name()] = &image;

        for (const ScenePack::Material& material : scene->materials()) CreateMaterial(material, images);

        ObjectTable objects;
        for (const ScenePack::GeomObject& object : scene->objects()) {
            const std::string& name = object.properties().name();
            // emplace keeps the first object of a name; a later one is only logged and gets no
            // node.
            if (!objects.emplace(name, &object).second)
                LogMessage(FormatString("Warning: Already has %s when loading %s", name.c_str(),
                                        resourceName.c_str()));
        }

        // Names of objects whose parent chain cannot be resolved. Kept across the whole loop, so a
        // loop of parents is reported once and its members are not walked again.
        std::set<std::string> refused;
        for (const ScenePack::GeomObject& object : scene->objects()) {
            const std::string& name = object.properties().name();
            if (objects.at(name) != &object) continue;  // a later object of a name already taken
            // The object may already have a node, as an ancestor of one handled before or from an
            // earlier Load.
            if (m_LoadedNodes.count(name) || refused.count(name)) continue;
            // The result is not needed: CreateGeomNode enters the nodes it makes into
            // m_LoadedNodes itself.
            CreateGeomNode(sceneManager, objects, object, refused);
        }

        // Cameras follow the geometry so that ParentNodeOf can find their parents. One whose
        // parent is a camera further on in the file goes under the root.
        for (const ScenePack::Camera& camera : scene->cameras()) {
            Ogre::SceneNode* node = CreateCamera(sceneManager, ParentNodeOf(sceneManager, camera.properties()), camera);
            // Null means the scene already has a camera of that name.
            if (node) m_LoadedNodes[node->getName()] = node;
        }

        for (const auto& [name, object] : objects) {
            // Refused objects have no node and so get no entity.
            auto node = m_LoadedNodes.find(name);
            if (node != m_LoadedNodes.end()) CreateEntity(sceneManager, node->second, *object);
        }

        // Coming last, lights can hang under geometry or under cameras.
        for (const ScenePack::Light& light : scene->lights()) {
            Ogre::SceneNode* node = CreateLight(sceneManager, ParentNodeOf(sceneManager, light.properties()), light);
            if (node) m_LoadedNodes[node->getName()] = node;
        }
    } catch (const Ogre::Exception&) {
        m_CurrentFile.clear();
        // The engine's exception also derives from std::exception, so its handler must stand
        // first. Callers get a plain std::exception without the engine's text.
        throw std::exception();
    } catch (const std::exception& e) {
        m_CurrentFile.clear();
        // The message is kept, but the original type is lost to the caller.
        throw std::runtime_error(e.what());
    }
    m_CurrentFile.clear();
}

// Used for cameras and lights. A parent without a loaded node, which includes an empty name, leads
// to the root.
Ogre::SceneNode* CSceneLoader::ParentNodeOf(Ogre::SceneManager* sceneManager,
                                            const ScenePack::ObjectProperties& properties) {
    auto parent = m_LoadedNodes.find(properties.parent());
    return parent != m_LoadedNodes.end() ? parent->second : sceneManager->getRootSceneNode();
}

// Makes the node of one object together with those ancestors that still lack one. If C hangs under
// B, B under A and A under the scene root, the walk collects C, B, A and the nodes are made as A,
// B, C. Returns null, and creates nothing, when the chain is refused.
Ogre::SceneNode* CSceneLoader::CreateGeomNode(Ogre::SceneManager* sceneManager, const ObjectTable& objects,
                                              const ScenePack::GeomObject& object, std::set<std::string>& refused) {
    // Walk up the parent chain to the first ancestor that has a node (or hangs
    // under the root), then make the nodes downwards. A chain that comes back
    // to an object already on it is refused as a whole.
    std::vector<const ScenePack::GeomObject*> chain{&object};
    // Each pass of the walk either stops or adds a new name here, so it ends after at most one
    // pass per object in the table.
    std::set<std::string> onChain{object.properties().name()};
    Ogre::SceneNode* parentNode = nullptr;
    for (;;) {
        const ScenePack::ObjectProperties& properties = chain.back()->properties();
        const std::string& parentName = properties.parent();
        if (parentName == kSceneRoot) {
            parentNode = sceneManager->getRootSceneNode();
            break;
        }
        auto parentObject = objects.find(parentName);
        // A parent that names no object of the file is treated like the scene root.
        if (parentObject == objects.end()) {
            parentNode = sceneManager->getRootSceneNode();
            break;
        }
        auto existing = m_LoadedNodes.find(parentName);
        if (existing != m_LoadedNodes.end()) {
            parentNode = existing->second;
            break;
        }
        // Whatever hangs below a refused object is refused too, without a second log line.
        if (refused.count(parentName)) {
            for (const ScenePack::GeomObject* member : chain) refused.insert(member->properties().name());
            return nullptr;
        }
        // insert reports false for a name already on the chain, as with A under B under A, or an
        // object that names itself as parent.
        if (!onChain.insert(parentName).second) {
            LogMessage(FormatString("%s: Parent chain of %s loops back on itself when loading %s; not loaded.",
                                    __PRETTY_FUNCTION__, object.properties().name().c_str(),
                                    m_CurrentFile.c_str()));
            // The chain can include objects that only lead into the loop; they are refused as
            // well, as they have no way to the root.
            for (const ScenePack::GeomObject* member : chain) refused.insert(member->properties().name());
            return nullptr;
        }
        chain.push_back(parentObject->second);
    }

    Ogre::SceneNode* node = nullptr;
    // From the topmost ancestor down, so each node's parent exists before it. The last one made
    // belongs to the requested object.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        node = CreateNode(sceneManager, parentNode, (*it)->properties());
        m_LoadedNodes[node->getName()] = node;
        parentNode = node;
    }
    return node;
}

// Shared by geometry, cameras and lights. OGRE throws when the scene already has a node of this
// name, which ends the load through the handlers in Load.
Ogre::SceneNode* CSceneLoader::CreateNode(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                          const ScenePack::ObjectProperties& properties) {
    const std::string& name = properties.name();
    Ogre::SceneNode* node = parent->createChildSceneNode(name);
    // Gives the new node the same user value as the App node, when there is one, so that code
    // holding any loaded node can get at it.
    if (sceneManager->hasSceneNode("App"))
        node->getUserObjectBindings().setUserAny(
            sceneManager->getSceneNode("App")->getUserObjectBindings().getUserAny());

    // The first key is the resting pose. Without keys the node stays at its parent's origin,
    // unscaled and unrotated.
    if (properties.keys_size() > 0) {
        Ogre::Vector3 position, scale;
        Ogre::Quaternion orientation;
        Decompose(properties.keys(0), name, position, scale, orientation);
        node->resetOrientation();
        node->setPosition(position);
        node->setScale(scale);
        node->setOrientation(orientation);
    }

    const std::string animationName = name + "_anim";
    // One key is only a pose; motion needs two. An animation that already has the name is kept,
    // and no second one is made.
    if (properties.keys_size() >= 2 && !sceneManager->hasAnimation(animationName)) {
        // The last key's time sets the length, so the keys have to be in rising order. Times are
        // in milliseconds: a last key at 2500 gives 2.5 seconds.
        const auto& keys = properties.keys();
        Ogre::Animation* animation =
            sceneManager->createAnimation(animationName, keys.rbegin()->time() / 1000.0f);
        animation->setInterpolationMode(Ogre::Animation::IM_LINEAR);
        Ogre::NodeAnimationTrack* track = animation->createNodeTrack(0, node);
        for (const ScenePack::MatrixFrame& key : keys) {
            Ogre::Vector3 position, scale;
            Ogre::Quaternion orientation;
            // Each key holds the full transform, not an offset from the first. One that cannot be
            // split becomes an identity key, so the track keeps its number of keys.
            Decompose(key, name, position, scale, orientation);
            Ogre::TransformKeyFrame* frame = track->createNodeKeyFrame(key.time() / 1000.0f);
            frame->setTranslate(position);
            frame->setScale(scale);
            frame->setRotation(orientation);
        }
    }
    return node;
}

// The name is tested before the node is made, so a refused camera leaves no empty node behind. The
// projection matrix is then turned back into clip distances, aspect ratio and field of view.
Ogre::SceneNode* CSceneLoader::CreateCamera(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                            const ScenePack::Camera& camera) {
    const std::string& name = camera.properties().name();
    if (sceneManager->hasCamera(name)) {
        LogMessage(FormatString("Already has camera: %s", name.c_str()));
        return nullptr;
    }
    Ogre::SceneNode* node = CreateNode(sceneManager, parent, camera.properties());
    Ogre::Camera* ogreCamera = sceneManager->createCamera(name);

    const ScenePack::Matrix& projection = camera.projection();
    // Elements past the end of the matrix read as 0.
    auto element = [&](int i) { return i < projection.m_size() ? projection.m(i) : 0.0f; };
    // Undoes a left-handed projection with depth 0 to 1, where element 10 is f / (f - n) and
    // element 14 is -n * f / (f - n). For n = 1 and f = 5 these are 1.25 and -1.25: far is -1.25 /
    // -0.25 = 5, and near is (1 - 0.8) * 5 = 1.
    const float farDistance = element(14) / (1.0f - element(10));
    const float nearDistance = (1.0f - 1.0f / element(10)) * farDistance;
    // Elements 0 and 5 are the horizontal and vertical scales, so 1.25 and 2 give an aspect of
    // 1.6.
    ogreCamera->setAspectRatio(element(5) / element(0));
    ogreCamera->setFarClipDistance(farDistance);
    ogreCamera->setNearClipDistance(nearDistance);
    // Element 5 is the cotangent of half the vertical angle: 1 gives 2 * 45 = 90 degrees.
    ogreCamera->setFOVy(Ogre::Radian(2.0f * std::atan(1.0f / element(5))));

    node->attachObject(ogreCamera);
    return node;
}

Ogre::SceneNode* CSceneLoader::CreateLight(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                           const ScenePack::Light& light) {
    Ogre::SceneNode* node = CreateNode(sceneManager, parent, light.properties());
    Ogre::Light* ogreLight = sceneManager->createLight(light.properties().name());
    switch (light.type()) {
        case ScenePack::LIGHT_SPOT: ogreLight->setType(Ogre::Light::LT_SPOTLIGHT); break;
        case ScenePack::LIGHT_DIRECTIONAL: ogreLight->setType(Ogre::Light::LT_DIRECTIONAL); break;
        // Point lights, and any type not handled above.
        default: ogreLight->setType(Ogre::Light::LT_POINT); break;
    }
    ogreLight->setDiffuseColour(light.diffuse().r(), light.diffuse().g(), light.diffuse().b());
    ogreLight->setSpecularColour(light.specular().r(), light.specular().g(), light.specular().b());
    // Set only when all four values are present; a partial set is ignored and the engine's
    // defaults stay.
    if (light.has_range() && light.has_attenuation_constant() && light.has_attenuation_linear() &&
        light.has_attenuation_quadratic())
        ogreLight->setAttenuation(light.range(), light.attenuation_constant(), light.attenuation_linear(),
                                  light.attenuation_quadratic());
    // Attached to the node, the light takes its place and direction from it and follows its
    // animation.
    node->attachObject(ogreLight);
    return node;
}
