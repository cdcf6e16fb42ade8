// Scene files: any file is refused with a log line or builds its nodes,
// meshes, materials, cameras and lights into a scene manager, never crashes,
// and a failure while building leaves as the loader's plain exception.
//
// The target runs without a render system, so embedded images are taken out
// of a file that parses (their decoding is the image codecs' business and is
// fuzzed through the mip stripping); texture names still resolve, to nothing.
#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTextureManager.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/SceneLoader.h"
#include "Engine/Scene/Scene.pb.h"
#include "tests/support/OgreFixture.h"

namespace {

// The headless root and a resource folder of this process holding
// "fuzz.SSS" and two template materials, removed when it ends.
struct SceneEnvironment {
    SceneEnvironment() : path(std::filesystem::temp_directory_path() / ("scene-file-fuzz-" + std::to_string(getpid()))) {
        testing_support::OgreHarness::Get(testing_support::OgreMode::Headless);
        std::filesystem::create_directories(path);
        // Templates without programs, which need a render system.
        {
            std::ofstream templates(path / "Templates.material");
            for (const char* name : {"Diffuse", "DiffuseAlpha"})
                templates << "material " << name << "\n{\n technique\n {\n  pass\n  {\n   texture_unit Diffuse\n   {\n   }\n  }\n }\n}\n";
        }
        std::ofstream(path / "fuzz.SSS").put('\0');
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation(path.string(), "FileSystem", "Fuzz");
        groups.initialiseResourceGroup("Fuzz");
    }
    ~SceneEnvironment() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

const std::filesystem::path& SceneFile() {
    static const SceneEnvironment environment;
    static const std::filesystem::path file = environment.path / "fuzz.SSS";
    return file;
}

// The file as the loader gets it: without embedded images when it parses.
std::string WithoutImages(const std::uint8_t* data, size_t size) {
    ScenePack::Scene scene;
    if (!scene.ParsePartialFromArray(data, static_cast<int>(size)) || scene.images_size() == 0)
        return std::string(reinterpret_cast<const char*>(data), size);
    scene.clear_images();
    return scene.SerializePartialAsString();
}

// What one load made goes again, so inputs do not meet each other's names.
void Forget(CSceneLoader& loader, Ogre::SceneManager* sceneManager) {
    Ogre::Root::getSingleton().destroySceneManager(sceneManager);
    ClearSkeletonTable();
    for (const Ogre::MeshPtr& mesh : loader.m_CreatedMeshes) Ogre::MeshManager::getSingleton().remove(mesh);
    for (const Ogre::MaterialPtr& material : loader.m_CreatedMaterials)
        Ogre::MaterialManager::getSingleton().remove(material);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1024 * 1024) return 0;
    {
        std::ofstream out(SceneFile(), std::ios::binary | std::ios::trunc);
        const std::string bytes = WithoutImages(data, size);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Without a render system there is no texture manager: one for this input
    // alone, gone before the root is.
    std::unique_ptr<Ogre::DefaultTextureManager> textures;
    if (!Ogre::TextureManager::getSingletonPtr()) textures = std::make_unique<Ogre::DefaultTextureManager>();
    Ogre::SceneManager* sceneManager =
        Ogre::Root::getSingleton().createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "Main");
    {
        CSceneLoader loader;
        loader.SetResourceGroup("Fuzz");
        try {
            loader.Load("fuzz.SSS", sceneManager);
        } catch (const Ogre::Exception&) {
            // The loader lets only its own plain exception out of a build.
            std::abort();
        } catch (const std::exception&) {
        }
        Forget(loader, sceneManager);
    }
    if (textures) textures->removeAll();
    // The loader's log lines are not kept from one input to the next.
    testing_support::OgreHarness::Get(testing_support::OgreMode::Headless).Log().Clear();
    return 0;
}
