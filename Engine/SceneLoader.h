// Loads ScenePack scene files (.SSS) into OGRE scene content: nodes with their
// transforms and node animations, materials cloned from templates, textures,
// meshes, cameras and lights. Also resolves texture file names for other
// material builders (FindTexture).
#pragma once

#include "Engine/EngineRecords.h"

#include <OgreDataStream.h>
#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreSkeleton.h>
#include <OgrePrerequisites.h>
#include <OgreTexture.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace ScenePack {
class Camera;
class GeomObject;
class Light;
class Material;
class Mesh;
class MeshFrame;
class ObjectProperties;
class TextureImage;
}  // namespace ScenePack

// Texture-slot names of the scene files and the template-material parts they
// select.
class MaterialSlotTable {
public:
    struct Entry {
        std::string slot;
        std::uint32_t bit;
    };

    MaterialSlotTable();

    // The template name (without prefix) for the slots a material fills.
    std::string GetTemplateName(const std::vector<std::string>& slots) const;

    std::vector<Entry> m_Slots;
    std::map<std::uint32_t, std::string> m_TemplateParts;
};

// Byte offsets of the components of one vertex record, -1 when absent.
struct VertexLayout {
    explicit VertexLayout(std::uint32_t fvf);

    int position = -1;
    int normal = -1;
    int diffuse = -1;
    int blendWeights = -1;
    int blendIndices = -1;
    std::vector<int> texCoords;
    int size = 0;  // bytes the components add up to
};

// The geometry of one piece of a Mesh cut to 16-bit indices: its own vertex
// records, 16-bit indices and counts; material, format and bones stay the Mesh's.
struct MeshPart {
    std::string vertices;
    std::vector<std::uint16_t> indices;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
};

// The pieces of a Mesh of more than 65535 vertices when 32-bit indices are
// off; empty when no cut is needed. The Mesh's indices must be valid.
std::vector<MeshPart> MeshSplitter(const ScenePack::Mesh& mesh);

// Whether meshes keep 32-bit indices (on at start). While off, meshes of more
// than 65535 vertices are cut into pieces.
void Set32BitIndicesEnabled(bool enabled);
bool Are32BitIndicesEnabled();

// True when a material of that name exists and one of its passes has a
// texture unit named "Bump".
bool HasBumpUnit(const std::string& materialName);

// The skeleton of one skinned mesh, built from the scene nodes its bones name.
class CSkeleton {
public:
    struct BoneEntry {
        std::string name;
        Ogre::SceneNode* node = nullptr;
        Ogre::Bone* bone = nullptr;
    };

    explicit CSkeleton(const std::string& name) : m_Name(name) {}

    // Builds the OGRE skeleton (group "General") from the entries; throws
    // OGRE's item-not-found exception for a bone that names no scene node.
    void Build(Ogre::SceneManager* sceneManager);

    std::string m_Name;
    Ogre::SkeletonPtr m_Skeleton;
    std::vector<BoneEntry> m_Bones;  // by the files' bone index
};

// The process-wide skeleton table (made when missing); entries live until
// ClearSkeletonTable or the engine's shutdown.
SkeletonMap& SkeletonTable();
void ClearSkeletonTable();

class CSceneLoader {
public:
    using ImageTable = std::map<std::string, const ScenePack::TextureImage*>;
    using ObjectTable = std::map<std::string, const ScenePack::GeomObject*>;

    struct LevelOverride {
        std::regex pattern;
        std::uint8_t levels;
    };

    CSceneLoader();
    ~CSceneLoader();
    CSceneLoader(const CSceneLoader&) = delete;
    CSceneLoader& operator=(const CSceneLoader&) = delete;

    void SetResourceGroup(const std::string& group);
    void SetMapVariant(const std::string& letter);
    void SetTextureSuffix(const std::string& suffix);

    // Loads one scene file into the scene manager. Throws
    // Ogre::FileNotFoundException when the file cannot be found or opened; a
    // file that does not parse is logged and builds nothing; a failure while
    // building leaves as a plain std::exception.
    void Load(const std::string& resourceName, Ogre::SceneManager* sceneManager);

    // The node of the index-th entry of m_LoadedNodes; null out of range.
    Ogre::SceneNode* GetLoadedNode(int index) const;

    // Resolves a texture file name by the map letter, the suffix and the
    // extensions .pvr, .dds, .tga, .png, and loads the first file that exists.
    // resolved receives the file found, else name. name and resolved may be
    // the same string.
    bool FindTexture(const std::string& name, std::string& resolved);
    // The first file FindTexture would try for the name that can be opened,
    // without loading it; false (resolved = name) when there is none.
    bool ResolveTextureFile(const std::string& name, std::string& resolved) const;
    // Whether the device samples S3TC (DXT) textures; without it the search
    // passes over ".dds" files and takes the next format. Decided once for
    // the process when the render system is up; logs the choice.
    static void UseCompressedTextures(bool supported);
    static bool CompressedTexturesInUse();
    Ogre::TexturePtr LoadTexture(const std::string& fileName);
    Ogre::TexturePtr CreateEmbeddedTexture(const ScenePack::TextureImage& image, int width, int height);
    void CreateMaterial(const ScenePack::Material& material, const ImageTable& images);

    std::int32_t m_MaxTextureSize;
    // Every node this loader made, by name; also the names already loaded.
    std::map<std::string, Ogre::SceneNode*> m_LoadedNodes;
    std::vector<Ogre::MeshPtr> m_CreatedMeshes;
    std::vector<Ogre::MaterialPtr> m_CreatedMaterials;
    std::vector<LevelOverride> m_LevelOverrides;
    std::vector<std::vector<std::uint8_t>> m_BlendBuffers;
    // Output of the tangent builder for the sub-mesh in work.
    std::vector<std::uint8_t> m_TangentVertices;
    std::vector<Ogre::Vector3> m_Tangents;
    std::vector<Ogre::Vector3> m_Binormals;
    std::vector<std::uint32_t> m_TangentIndices32;
    std::vector<std::uint16_t> m_TangentIndices16;
    std::uint32_t m_CurrentVertexCount = 0;
    std::string m_MapLetter;
    std::string m_TextureSuffix;
    bool m_ShrinkLargeTextures = false;
    std::uint32_t m_ShrinkThreshold = 2048;
    std::string m_ResourceGroup = "General";
    MaterialSlotTable m_SlotTable;
    std::string m_TemplatePrefix;

private:
    Ogre::SceneNode* CreateGeomNode(Ogre::SceneManager* sceneManager, const ObjectTable& objects,
                                    const ScenePack::GeomObject& object, std::set<std::string>& refused);
    Ogre::SceneNode* CreateNode(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                const ScenePack::ObjectProperties& properties);
    Ogre::SceneNode* CreateCamera(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                  const ScenePack::Camera& camera);
    Ogre::SceneNode* CreateLight(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                 const ScenePack::Light& light);
    Ogre::SceneNode* ParentNodeOf(Ogre::SceneManager* sceneManager, const ScenePack::ObjectProperties& properties);

    // Meshes. A sub-mesh is built from a whole Mesh or from one of its parts.
    struct SubMeshSource {
        const ScenePack::Mesh* mesh = nullptr;
        const MeshPart* part = nullptr;
        std::uint32_t VertexCount() const;
        std::uint32_t IndexCount() const;
        const std::uint8_t* VertexBytes() const;
        size_t VertexByteCount() const;
        const std::uint8_t* IndexBytes() const;
        size_t IndexSize() const;  // 2 or 4
    };

    void CreateEntity(Ogre::SceneManager* sceneManager, Ogre::SceneNode* node, const ScenePack::GeomObject& object);
    Ogre::MeshPtr CreateStaticMesh(Ogre::SceneManager* sceneManager, const std::string& meshName,
                                   const ScenePack::MeshFrame& frame);
    Ogre::MeshPtr CreateMorphMesh(const std::string& meshName, const ScenePack::GeomObject& object);
    Ogre::SubMesh* CreateSubMesh(const std::string& subMeshName, Ogre::Mesh* mesh, const SubMeshSource& source,
                                 Ogre::Vector3& boundsMin, Ogre::Vector3& boundsMax,
                                 std::vector<std::uint8_t>& blendBuffer);
    Ogre::SubMesh* CreateMorphSubMesh(const std::string& subMeshName, Ogre::Mesh* mesh, const ScenePack::Mesh& source,
                                      Ogre::Vector3& boundsMin, Ogre::Vector3& boundsMax);
    bool BuildTangents(const SubMeshSource& source);
    // Checks a Mesh's records and indices against its counts and format.
    bool CheckMesh(const std::string& name, const ScenePack::Mesh& mesh) const;

    // Textures: how many top mip levels to drop from a texture of that name
    // and header size; false when no rule applies.
    bool LevelsToDrop(const std::string& name, std::uint32_t width, std::uint32_t height, std::uint32_t& levels) const;
    Ogre::TexturePtr DecodeAndRegister(const std::string& name, Ogre::DataStreamPtr stream, std::uint32_t width,
                                       std::uint32_t height);
    // A picture whose header claims more than its data holds, or more than
    // the device takes, is refused before it is decoded: logged once for the
    // process ("Texture <name> refused: <why>."), and thrown as an exception
    // of the standard library that FindTexture passes over like a missing file.
    void RefuseDamagedPicture(const std::string& name, const std::string& codec, Ogre::DataStreamPtr& stream) const;
    [[noreturn]] static void RefusePicture(const std::string& name, std::uint64_t size, const std::string& why);
    // CreateEmbeddedTexture; false, and no texture, for a refused picture.
    bool CreateEmbeddedTextureUnlessRefused(const ScenePack::TextureImage& image, int width, int height);

    std::string m_CurrentFile;

    // The files FindTexture tries for a name, in order; none for a name
    // without an extension.
    std::vector<std::string> TextureFileCandidates(const std::string& name) const;
};

// Copies of a PVR version 3 or DDS texture stream without its `skip` largest
// mip levels. Headers are checked against the stream's size; a bad header
// throws Ogre::InvalidParametersException.
Ogre::DataStreamPtr removeTopMipMapsFromPVR3(Ogre::DataStreamPtr& stream, std::uint32_t numberOfTopMipMapToSkip);
Ogre::DataStreamPtr RemoveTopMipMapsFromDDS(Ogre::DataStreamPtr& stream, std::uint32_t numberOfTopMipMapToSkip);

// Largest texture edge for a Direct3D feature level.
std::int32_t MaxTextureSizeForFeatureLevel(std::uint32_t featureLevel);
