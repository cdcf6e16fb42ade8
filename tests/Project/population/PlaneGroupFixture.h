// Plane groups and the planes controller without a window: the stand-in
// planes scene (its nodes renamed as a test needs), stand-in materials for
// the planes and the contrails, a zone table, a hand-moved clock, a scripted
// generator and readers of the contrail mesh.
#pragma once

#include "Engine/util.h"
#include "tests/Project/population/PlaneGroupTestAccess.h"
#include "Project/population/Planes.h"
#include "tests/Project/population/PlaneFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreHardwareBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plane_fixtures {

// One contrail vertex as the group writes it.
struct WrittenVertex {
    Ogre::Vector3 position;
    std::uint8_t rgba[4];
    float u = 0.0f;
    float v = 0.0f;
};

// What the contrail mesh draws now: its vertices and indices.
struct WrittenTraces {
    std::vector<WrittenVertex> vertices;
    std::vector<std::uint16_t> indices;
};

inline WrittenTraces ReadTraces(const CPlaneGroup& group) {
    WrittenTraces traces;
    if (!group.GetTraceEntity()) return traces;
    Ogre::SubMesh* sub = group.GetTraceEntity()->getMesh()->getSubMesh(0);
    const auto& vertexBuffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
    const auto* bytes = static_cast<const std::uint8_t*>(vertexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    for (size_t i = 0; i < sub->vertexData->vertexCount; ++i) {
        const std::uint8_t* record = bytes + 24 * i;
        WrittenVertex vertex;
        float floats[3];
        std::memcpy(floats, record, 12);
        vertex.position = Ogre::Vector3(floats);
        std::memcpy(vertex.rgba, record + 12, 4);
        std::memcpy(&vertex.u, record + 16, 4);
        std::memcpy(&vertex.v, record + 20, 4);
        traces.vertices.push_back(vertex);
    }
    vertexBuffer->unlock();
    const auto& indexBuffer = sub->indexData->indexBuffer;
    const auto* indices = static_cast<const std::uint16_t*>(indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    traces.indices.assign(indices, indices + sub->indexData->indexCount);
    indexBuffer->unlock();
    return traces;
}

// A straight trail of points along +X from the origin, spaced by step.
inline Trail StraightTrail(size_t points, float step) {
    Trail trail;
    for (size_t i = 0; i < points; ++i) {
        TracePoint point;
        point.position = Ogre::Vector3(step * static_cast<float>(i), 0.0f, 0.0f);
        point.direction = Ogre::Vector3::UNIT_X;
        trail.points.push_back(point);
    }
    return trail;
}

// The stand-in planes scene with its plane nodes (and their children)
// renamed: each "Plane_Jet_01" -> "Plane_A_01" pair renames the plane node,
// and the planes not named are left out.
inline ScenePack::Scene RenamedPlanesScene(const std::map<std::string, std::string>& renames) {
    content::PlanesOptions options;
    options.planesPerModel = 3;
    ScenePack::Scene source = content::BuildPlanesScene(options);
    for (ScenePack::Material& material : *source.mutable_materials()) material.clear_maps();
    ScenePack::Scene scene = source;
    scene.clear_objects();
    // Children carry the plane's suffix ("Dummy_Jet_01_L"): they follow it.
    auto renamed = [&](const std::string& name, bool& keep) {
        for (const auto& [from, to] : renames) {
            const std::string fromSuffix = from.substr(std::string("Plane_").size());
            const std::string toSuffix = to.substr(std::string("Plane_").size());
            const size_t at = name.find(fromSuffix);
            if (at != std::string::npos && (at + fromSuffix.size() == name.size() || name[at + fromSuffix.size()] == '_')) {
                keep = true;
                return name.substr(0, at) + toSuffix + name.substr(at + fromSuffix.size());
            }
        }
        return name;
    };
    for (const ScenePack::GeomObject& object : source.objects()) {
        bool keep = false;
        const std::string name = renamed(object.properties().name(), keep);
        if (!keep) continue;
        ScenePack::GeomObject* copy = scene.add_objects();
        *copy = object;
        copy->mutable_properties()->set_name(name);
        if (object.properties().has_parent()) {
            bool parentKept = false;
            copy->mutable_properties()->set_parent(renamed(object.properties().parent(), parentKept));
        }
    }
    return scene;
}

inline void WriteScene(const ScenePack::Scene& scene, const std::filesystem::path& path) {
    std::string bytes;
    scene.SerializeToString(&bytes);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Two zones that link to each other, both on the far side of the globe.
inline const char* const kTwoZones = "Z:\tWest\n-100\t0\t5\n1\nZ:\tEast\n100\t0\t5\n0\n";

inline void MakeTestMaterial(const std::string& name, const std::string& group, const std::string& technique = "") {
    auto& materials = Ogre::MaterialManager::getSingleton();
    if (materials.resourceExists(name, group)) return;
    Ogre::MaterialPtr material = materials.create(name, group);
    if (!technique.empty()) material->getTechnique(0)->setName(technique);
    material->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("Diffuse");
}

// Groups and controllers on the headless root.
class PlaneGroupTest : public testing_support::OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        // Texture units are copied with the materials: they need a texture
        // manager, which the headless root lacks.
        static Ogre::DefaultTextureManager* textures =
            Ogre::TextureManager::getSingletonPtr() ? nullptr : new Ogre::DefaultTextureManager();
        (void)textures;
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.createResourceGroup("Planes");
        MakeTemplates();
        SceneManager()->getRootSceneNode()->createChildSceneNode("bb2_Sun01", Ogre::Vector3(0, -1e6f, 0));
        CDispatcher::ResetForTests();
        CPlane::SetCameraPosition(Ogre::Vector3(0, -3 * kEarthRadius, 0));
    }
    void TearDown() override {
        m_Groups.clear();
        CDispatcher::ResetForTests();
        CPlanes::ResetCameraPosition();
        OgreTest::TearDown();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (groups.resourceGroupExists("Planes")) groups.destroyResourceGroup("Planes");
    }

    // The templates the planes and the contrails clone, without shaders.
    static void MakeTemplates() {
        MakeTestMaterial("Diffuse", Ogre::RGN_DEFAULT);
        MakeTestMaterial("Planes", "Planes", "Planes");
        MakeTestMaterial("Planes_RedLight", "Planes");
        MakeTestMaterial("Planes_WhiteLight", "Planes");
        MakeTestMaterial("PlanesTrace", "Planes", "PlanesTrace");
    }

    // A group of the flight settings of the sample content on the scene's
    // planes of that name ("Plane_Jet_01", ...), flying straight (no zones).
    CPlaneGroup& MakeGroup(const std::string& name, const std::vector<std::string>& planes) {
        if (!m_bSceneLoaded) {
            const std::filesystem::path folder = ResourceDir() / "planes";
            std::filesystem::create_directories(folder);
            LoadPlanesScene(m_Loader, SceneManager(), folder.string(), 3, false);
            m_bSceneLoaded = true;
        }
        auto& group = *m_Groups.emplace_back(std::make_unique<CPlaneGroup>(name));
        SampleFlight(group);
        Inside(group).SceneManager() = SceneManager();
        for (const std::string& plane : planes) group.AddPlane(SceneManager()->getSceneNode(plane));
        return group;
    }
    // One frame of dt seconds for the group.
    void Frame(CPlaneGroup& group, float dt) {
        m_Clock.Frame(dt);
        group.Update();
    }
    static size_t Flying(const CPlaneGroup& group) {
        size_t count = 0;
        for (const auto& plane : group.GetPlanes()) count += plane->m_bActive ? 1 : 0;
        return count;
    }
    // Puts a flying plane where the camera sees it, over the camera's side of
    // the globe, heading north; or straight behind the globe.
    void PlaceInView(CPlane& plane, bool seen = true) {
        Ogre::Vector3 position;
        LatLongToPosition(position, 0.0f, plane.m_Radius, seen ? 0.0f : 180.0f);
        const Ogre::Vector3 up = position.normalisedCopy();
        Ogre::Vector3 north = Ogre::Vector3::UNIT_Z - up * up.z;
        north.normalise();
        plane.m_pNode->setPosition(position);
        plane.m_pNode->setOrientation(Ogre::Quaternion(up.crossProduct(north), up, north));
    }

    ManualClock m_Clock;
    ScriptedRandom m_Random;
    TuningControl m_Tuning;
    CSceneLoader m_Loader;
    bool m_bSceneLoaded = false;
    std::vector<std::unique_ptr<CPlaneGroup>> m_Groups;
};

}  // namespace plane_fixtures
