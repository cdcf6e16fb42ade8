// The scene loader's driver: nodes, transforms, node animations, cameras,
// lights and the node table, on a headless OGRE root.
#include "Engine/DeviceInfo.h"
#include "Engine/SceneLoader.h"
#include "tests/support/SceneFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreKeyFrame.h>
#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <OgreMesh.h>
#include <OgreResourceGroupManager.h>

#include <cmath>
#include <typeinfo>

namespace {

using namespace scene_fixtures;
using testing_support::OgreTest;

const Ogre::Matrix4 kIdentity = Ogre::Matrix4::IDENTITY;

// Every test has one loader, and repeated loads add to the same node table in it. That is what the
// tests with two files rely on.
class SceneLoaderTest : public OgreTest {
protected:
    // Writes the scene as a file, mounts the folder and loads it.
    void LoadScene(const ScenePack::Scene& scene, const std::string& file = "test.SSS") {
        WriteScene(scene, file);
        // The folder is mounted once, after the first file has been written. A test that needs
        // more files writes them before its first LoadScene.
        if (!m_Mounted) MountResources();
        m_Mounted = true;
        m_Loader.Load(file, SceneManager());
    }
    void WriteScene(const ScenePack::Scene& scene, const std::string& file) { WriteResource(file, Bytes(scene)); }

    Ogre::SceneNode* Node(const std::string& name) { return SceneManager()->getSceneNode(name); }
    // Hides the base fixture's Root(), which returns the OGRE root object. In these tests the name
    // means the root scene node.
    Ogre::SceneNode* Root() { return SceneManager()->getRootSceneNode(); }

    CSceneLoader m_Loader;
    bool m_Mounted = false;
};

void ExpectVectorNear(const Ogre::Vector3& actual, const Ogre::Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4);
    EXPECT_NEAR(actual.y, expected.y, 1e-4);
    EXPECT_NEAR(actual.z, expected.z, 1e-4);
}

TEST_F(SceneLoaderTest, HierarchyAndTransformsAsWritten) {
    ScenePack::Scene scene;
    const Ogre::Quaternion turn(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);
    AddObject(scene, "Child", "Later", {{0, Transform({0, 1, 0})}});  // parent further down the file
    AddObject(scene, "Top", "Scene Root", {{0, Transform({1, 2, 3}, turn, {2, 2, 2})}});
    AddObject(scene, "Later", "Top", {{0, Transform({0, 0, -5})}});
    // A parent that is not among the nodes and an empty parent name both lead to the root scene
    // node.
    AddObject(scene, "Stray", "Nobody", {{0, kIdentity}});
    AddObject(scene, "Unparented", "", {{0, kIdentity}});
    LoadScene(scene);

    EXPECT_EQ(Node("Top")->getParent(), Root());
    EXPECT_EQ(Node("Later")->getParent(), Node("Top"));
    EXPECT_EQ(Node("Child")->getParent(), Node("Later"));
    EXPECT_EQ(Node("Stray")->getParent(), Root());
    EXPECT_EQ(Node("Unparented")->getParent(), Root());

    ExpectVectorNear(Node("Top")->getPosition(), {1, 2, 3});
    ExpectVectorNear(Node("Top")->getScale(), {2, 2, 2});
    EXPECT_TRUE(Node("Top")->getOrientation().equals(turn, Ogre::Degree(0.1f)));
    // Local transforms stay as in the file. Through Top the -5 on Z becomes -10 on X, and Child's
    // 1 on Y becomes 2.
    ExpectVectorNear(Node("Later")->getPosition(), {0, 0, -5});
    // The world position composes the chain: Top turns -Z into -X and doubles it.
    ExpectVectorNear((Root()->_update(true, false), Node("Child")->_getDerivedPosition()), Ogre::Vector3(1, 2, 3) + Ogre::Vector3(-10, 2, 0));

    // The node table: ascending names, every entry a node, bounds checked.
    ASSERT_EQ(m_Loader.m_LoadedNodes.size(), 5u);
    // The table is ordered by name, not by place in the file: Child, Later, Stray, Top,
    // Unparented. An index below 0 or past the last entry gives null.
    EXPECT_EQ(m_Loader.GetLoadedNode(0)->getName(), "Child");
    EXPECT_EQ(m_Loader.GetLoadedNode(4)->getName(), "Unparented");
    EXPECT_EQ(m_Loader.GetLoadedNode(5), nullptr);
    EXPECT_EQ(m_Loader.GetLoadedNode(-1), nullptr);
}

TEST_F(SceneLoaderTest, FileMatrixIsReadTransposed) {
    // Row-vector layout: the translation sits in elements 12, 13, 14.
    ScenePack::Scene scene;
    // No keys are passed to the helper, so that the sixteen elements can be written by hand in
    // file order.
    ScenePack::GeomObject* object = AddObject(scene, "Moved", "Scene Root", {});
    ScenePack::MatrixFrame* key = object->mutable_properties()->add_keys();
    key->set_time(0);
    for (float value : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 7.f, 8.f, 9.f, 1.f})
        key->mutable_matrix()->add_m(value);
    LoadScene(scene);
    ExpectVectorNear(Node("Moved")->getPosition(), {7, 8, 9});
}

TEST_F(SceneLoaderTest, AnimationTrackPlaysTheKeys) {
    ScenePack::Scene scene;
    AddObject(scene, "Mover", "Scene Root",
              {{0, Transform({0, 0, 0})},
               {500, Transform({10, 0, 0})},
               {2000, Transform({10, 20, 0}, Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z))}});
    AddObject(scene, "Still", "Scene Root", {{0, Transform({1, 1, 1})}});
    LoadScene(scene);

    // A single key is only the node's transform; an animation is made when there are more.
    EXPECT_FALSE(SceneManager()->hasAnimation("Still_anim"));
    ASSERT_TRUE(SceneManager()->hasAnimation("Mover_anim"));
    Ogre::Animation* animation = SceneManager()->getAnimation("Mover_anim");
    // Key times in the file are milliseconds and OGRE's are seconds, so the last key at 2000 gives
    // a length of 2.
    EXPECT_FLOAT_EQ(animation->getLength(), 2.0f);
    EXPECT_EQ(animation->getInterpolationMode(), Ogre::Animation::IM_LINEAR);
    ASSERT_TRUE(animation->hasNodeTrack(0));
    Ogre::NodeAnimationTrack* track = animation->getNodeTrack(0);
    EXPECT_EQ(track->getAssociatedNode(), Node("Mover"));
    ASSERT_EQ(track->getNumKeyFrames(), 3u);
    EXPECT_FLOAT_EQ(track->getKeyFrame(1)->getTime(), 0.5f);
    EXPECT_FLOAT_EQ(track->getKeyFrame(2)->getTime(), 2.0f);
    EXPECT_FALSE(SceneManager()->hasAnimationState("Mover_anim"));  // the player makes the state

    // Played between keys, the track interpolates linearly.
    Ogre::TransformKeyFrame frame(nullptr, 0);
    // 0.25 lies halfway between the keys at 0 and 0.5, hence x 5.
    track->getInterpolatedKeyFrame(animation->_getTimeIndex(0.25f), &frame);
    ExpectVectorNear(frame.getTranslate(), {5, 0, 0});
    // 1.25 is 0.75 into the 1.5 seconds between the second and third key, again halfway, hence y
    // 10.
    track->getInterpolatedKeyFrame(animation->_getTimeIndex(1.25f), &frame);
    ExpectVectorNear(frame.getTranslate(), {10, 10, 0});
    track->getInterpolatedKeyFrame(animation->_getTimeIndex(2.0f), &frame);
    EXPECT_TRUE(frame.getRotation().equals(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z),
                                           Ogre::Degree(0.1f)));
}

TEST_F(SceneLoaderTest, DuplicateNameWarnsOnceAndFirstWins) {
    ScenePack::Scene scene;
    AddObject(scene, "Twin", "Scene Root", {{0, Transform({1, 0, 0})}});
    // The second object differs in everything that could leak through: another position, a second
    // key that would make an animation, and a mesh that would make an entity.
    AddSquare(AddObject(scene, "Twin", "Scene Root", {{0, Transform({2, 0, 0})}, {100, kIdentity}}), "");
    LoadScene(scene);
    EXPECT_EQ(Log().Count("Warning: Already has Twin when loading test.SSS"), 1);
    ExpectVectorNear(Node("Twin")->getPosition(), {1, 0, 0});
    EXPECT_EQ(Node("Twin")->numAttachedObjects(), 0u);  // the second one's geometry is not used
    EXPECT_FALSE(SceneManager()->hasAnimation("Twin_anim"));
}

TEST_F(SceneLoaderTest, SecondFileKeepsNodesAlreadyLoaded) {
    ScenePack::Scene first;
    AddObject(first, "Shared", "Scene Root", {{0, Transform({1, 0, 0})}});
    ScenePack::Scene second;
    AddObject(second, "Shared", "Scene Root", {{0, Transform({5, 0, 0})}});
    AddObject(second, "Other", "Shared", {{0, kIdentity}});
    // The second file is written first because LoadScene below mounts the folder.
    WriteScene(second, "second.SSS");
    LoadScene(first, "first.SSS");
    m_Loader.Load("second.SSS", SceneManager());
    // The table carries over from one load to the next and Shared is entered once, so there are
    // two names after three objects.
    EXPECT_EQ(m_Loader.m_LoadedNodes.size(), 2u);
    ExpectVectorNear(Node("Shared")->getPosition(), {1, 0, 0});
    // A parent may come from a file loaded earlier; it is found although its repeated definition
    // was skipped.
    EXPECT_EQ(Node("Other")->getParent(), Node("Shared"));
}

TEST_F(SceneLoaderTest, ParentLoopIsRefusedWithALogLine) {
    ScenePack::Scene scene;
    AddObject(scene, "A", "B", {{0, kIdentity}});
    AddObject(scene, "B", "C", {{0, kIdentity}});
    AddObject(scene, "C", "A", {{0, kIdentity}});
    AddObject(scene, "UnderLoop", "B", {{0, kIdentity}});
    AddObject(scene, "Self", "Self", {{0, kIdentity}});
    AddObject(scene, "Fine", "Scene Root", {{0, kIdentity}});
    LoadScene(scene);
    // One line for the ring of A, B and C and one for Self, which is its own parent. UnderLoop
    // only hangs below the ring: it is dropped with it but gets no line of its own.
    EXPECT_EQ(Log().Count("loops back on itself"), 2);
    for (const char* name : {"A", "B", "C", "UnderLoop", "Self"}) EXPECT_FALSE(SceneManager()->hasSceneNode(name)) << name;
    EXPECT_TRUE(SceneManager()->hasSceneNode("Fine"));
    // The refused objects don't enter the node table either, and an object outside the loops loads
    // as usual.
    EXPECT_EQ(m_Loader.m_LoadedNodes.size(), 1u);
}

TEST_F(SceneLoaderTest, NodesCarryTheApplicationValue) {
    // The value is put on a node named App before the load, and the loader hands it on to the
    // nodes it makes, for objects and lights alike.
    Ogre::SceneNode* app = SceneManager()->createSceneNode("App");
    app->getUserObjectBindings().setUserAny(Ogre::Any(42));
    ScenePack::Scene scene;
    AddObject(scene, "Holder", "Scene Root", {{0, kIdentity}});
    AddLight(scene, "Lamp", ScenePack::LIGHT_POINT, Ogre::ColourValue::White, Ogre::ColourValue::White,
             {{0, kIdentity}});
    LoadScene(scene);
    for (const char* name : {"Holder", "Lamp"})
        EXPECT_EQ(Ogre::any_cast<int>(Node(name)->getUserObjectBindings().getUserAny()), 42) << name;
}

TEST_F(SceneLoaderTest, CameraTakesItsProjection) {
    ScenePack::Scene scene;
    AddObject(scene, "Rig", "Scene Root", {{0, Transform({0, 0, 10})}});
    ScenePack::Camera* camera = AddCamera(scene, "Eye", "Rig", {{0, Transform({0, 1, 0})}}, 1.0f, 1.5f, 1.0f, 10.0f);
    // The projection of near 0.1 and far 1000, given by its elements.
    camera->mutable_projection()->set_m(10, 1.0001f);
    camera->mutable_projection()->set_m(14, -0.10001f);
    AddCamera(scene, "Taken", "Nowhere", {{0, kIdentity}}, 1.0f, 1.0f, 1.0f, 10.0f);
    // The name is occupied before the load, so the file's camera is skipped with a log line. No
    // node is made for it, not even one without a camera.
    SceneManager()->createCamera("Taken");
    LoadScene(scene);

    Ogre::Camera* eye = SceneManager()->getCamera("Eye");
    // The elements replace the 1 and 10 passed to the helper. The far distance is m14 / (1 - m10),
    // -0.10001 / -0.0001, about 1000. The small difference from 1 keeps few digits in a float,
    // hence the wide tolerance.
    EXPECT_NEAR(eye->getFarClipDistance(), 1000.0f, 1.0f);
    // The near distance is -m14 / m10, 0.10001 / 1.0001, which is 0.1.
    EXPECT_NEAR(eye->getNearClipDistance(), 0.1f, 1e-3f);
    EXPECT_NEAR(eye->getFOVy().valueRadians(), 1.0f, 1e-5f);
    EXPECT_NEAR(eye->getAspectRatio(), 1.5f, 1e-5f);
    // The camera hangs on a node of its own name, and that node, not the camera, is the child of
    // Rig.
    EXPECT_EQ(eye->getParentSceneNode(), Node("Eye"));
    EXPECT_EQ(Node("Eye")->getParent(), Node("Rig"));
    ExpectVectorNear(Node("Eye")->getPosition(), {0, 1, 0});
    EXPECT_EQ(m_Loader.m_LoadedNodes.count("Eye"), 1u);

    EXPECT_TRUE(Log().Contains("Already has camera: Taken"));
    EXPECT_FALSE(SceneManager()->hasSceneNode("Taken"));
    EXPECT_EQ(m_Loader.m_LoadedNodes.count("Taken"), 0u);
}

TEST_F(SceneLoaderTest, LightSettings) {
    struct Case {
        const char* name;
        ScenePack::LightType type;
        Ogre::Light::LightTypes expected;
        bool allAttenuation;
    };
    const std::vector<Case> cases = {{"Point", ScenePack::LIGHT_POINT, Ogre::Light::LT_POINT, true},
                                     {"Spot", ScenePack::LIGHT_SPOT, Ogre::Light::LT_SPOTLIGHT, false},
                                     {"Sun", ScenePack::LIGHT_DIRECTIONAL, Ogre::Light::LT_DIRECTIONAL, false}};
    ScenePack::Scene scene;
    AddObject(scene, "Stand", "Scene Root", {{0, Transform({0, 3, 0})}});
    for (const Case& c : cases) {
        ScenePack::Light* light = AddLight(scene, c.name, c.type, Ogre::ColourValue(0.1f, 0.2f, 0.3f),
                                           Ogre::ColourValue(0.4f, 0.5f, 0.6f), {{0, Transform({1, 0, 0})}});
        light->set_range(50);
        light->set_attenuation_constant(0.5f);
        light->set_attenuation_quadratic(0.25f);
        // The attenuation is taken over only when range, constant, linear and quadratic are all
        // present. One missing value leaves the other three unused as well.
        if (c.allAttenuation) light->set_attenuation_linear(0.125f);  // the others lack one of the four
    }
    // Light 0 is Point, the first case. It alone gets a parent from the file; Sun shows below that
    // a light otherwise goes to the root.
    scene.mutable_lights(0)->mutable_properties()->set_parent("Stand");
    LoadScene(scene);

    // A fresh light supplies OGRE's own default attenuation, so the checks don't depend on what
    // those defaults are.
    const Ogre::Light defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ogre::Light* light = SceneManager()->getLight(c.name);
        EXPECT_EQ(light->getType(), c.expected);
        EXPECT_EQ(light->getDiffuseColour(), Ogre::ColourValue(0.1f, 0.2f, 0.3f));
        EXPECT_EQ(light->getSpecularColour(), Ogre::ColourValue(0.4f, 0.5f, 0.6f));
        EXPECT_EQ(light->getParentSceneNode(), Node(c.name));
        if (c.allAttenuation) {
            EXPECT_FLOAT_EQ(light->getAttenuationRange(), 50);
            EXPECT_FLOAT_EQ(light->getAttenuationConstant(), 0.5f);
            EXPECT_FLOAT_EQ(light->getAttenuationLinear(), 0.125f);
            EXPECT_FLOAT_EQ(light->getAttenuationQuadric(), 0.25f);
        } else {
            EXPECT_EQ(light->getAttenuationRange(), defaults.getAttenuationRange());
            EXPECT_EQ(light->getAttenuationConstant(), defaults.getAttenuationConstant());
            EXPECT_EQ(light->getAttenuationQuadric(), defaults.getAttenuationQuadric());
        }
    }
    EXPECT_EQ(Node("Point")->getParent(), Node("Stand"));
    EXPECT_EQ(Node("Sun")->getParent(), Root());
}

TEST_F(SceneLoaderTest, UnparsableFileIsLoggedAndBuildsNothing) {
    ScenePack::Scene scene;
    AddObject(scene, "Ghost", "Scene Root", {{0, kIdentity}});
    ScenePack::Material* material = AddMaterial(scene, "GhostMaterial");
    // One missing required field, and in a material at that, fails the whole file. Ghost is valid
    // on its own and must still not appear.
    material->clear_two_sided();
    // The partial form writes the message in spite of the missing field.
    WriteResource("broken.SSS", scene.SerializePartialAsString());
    WriteResource("empty.SSS", "");
    MountResources();
    m_Loader.Load("broken.SSS", SceneManager());
    EXPECT_TRUE(Log().Contains("FAILED to parse scene file: : broken.SSS"));
    EXPECT_FALSE(SceneManager()->hasSceneNode("Ghost"));
    EXPECT_TRUE(m_Loader.m_LoadedNodes.empty());

    // An empty file is an empty scene, not a failure.
    Log().Clear();
    // The log was cleared first, because it still held the failure line of the broken file.
    m_Loader.Load("empty.SSS", SceneManager());
    EXPECT_FALSE(Log().Contains("FAILED to parse"));
}

TEST_F(SceneLoaderTest, MissingFileThrowsFileNotFound) {
    MountResources();
    try {
        // The source text checked below shows that the loader raises this exception itself, under
        // its own name.
        m_Loader.Load("absent.SSS", SceneManager());
        FAIL() << "no exception";
    } catch (const Ogre::FileNotFoundException& e) {
        EXPECT_EQ(e.getSource(), "CSceneLoader::Load()");
    }
}

TEST_F(SceneLoaderTest, BuildFailureLeavesAsPlainExceptionKeepingWhatWasMade) {
    // This node was made outside the loader and is not in its table, so it isn't treated as a
    // duplicate with a warning. OGRE refuses the second node of that name with an exception.
    SceneManager()->getRootSceneNode()->createChildSceneNode("Occupied");
    ScenePack::Scene scene;
    // Before comes first both in the file and by name, so it exists by the time the clash occurs.
    AddObject(scene, "Before", "Scene Root", {{0, kIdentity}});
    AddObject(scene, "Occupied", "Scene Root", {{0, kIdentity}});
    WriteScene(scene, "clash.SSS");
    MountResources();
    try {
        m_Loader.Load("clash.SSS", SceneManager());
        FAIL() << "no exception";
    } catch (const Ogre::Exception&) {
        FAIL() << "OGRE's exception left the loader";
    } catch (const std::exception& e) {
        // typeid of a reference gives the dynamic type, so this demands exactly std::exception.
        // OGRE's exception class derives from it, which is why its handler has to stand first.
        EXPECT_EQ(typeid(e), typeid(std::exception));
    }
    // There is no rollback: nodes made before the failure stay in the scene manager.
    EXPECT_TRUE(SceneManager()->hasSceneNode("Before"));
}

TEST_F(SceneLoaderTest, MaxTextureSizeFollowsTheDevice) {
    DeviceInfo::Record record;
    record.featureLevel = DeviceInfo::kFeatureLevel9_3;
    {
        DeviceInfo::ScopedOverride device(record);
        // The limit is fixed when a loader is constructed, so a new one is made while the override
        // is in force; the fixture's m_Loader would not notice it. The lower feature level has the
        // larger limit.
        EXPECT_EQ(CSceneLoader().m_MaxTextureSize, 4096);
    }
    record.featureLevel = DeviceInfo::kFeatureLevel11_1;
    DeviceInfo::ScopedOverride device(record);
    EXPECT_EQ(CSceneLoader().m_MaxTextureSize, 2048);
}

TEST_F(SceneLoaderTest, StaticMeshEntityOnItsNode) {
    ScenePack::Scene scene;
    ScenePack::GeomObject* object = AddObject(scene, "Panel", "Scene Root", {{0, kIdentity}});
    // The material does not exist, and the entity is made nevertheless.
    AddSquare(object, "NoSuchMaterial", 2.0f);
    LoadScene(scene);
    ASSERT_TRUE(SceneManager()->hasEntity("Panel"));
    Ogre::Entity* entity = SceneManager()->getEntity("Panel");
    EXPECT_EQ(entity->getParentSceneNode(), Node("Panel"));
    EXPECT_EQ(entity->getMesh()->getName(), "Panel_mesh");
    ASSERT_EQ(entity->getMesh()->getNumSubMeshes(), 1u);
    // The size 2 reaches 2 to each side of the centre, so the square has a side of 4. Its diagonal
    // is the square root of 32, and half of that is the radius, about 2.83.
    EXPECT_NEAR(entity->getMesh()->getBoundingSphereRadius(), std::sqrt(32.0f) / 2, 1e-4);
    ASSERT_EQ(m_Loader.m_CreatedMeshes.size(), 1u);
}

TEST_F(SceneLoaderTest, MeshWithIndexPastItsVerticesIsRefused) {
    ScenePack::Scene scene;
    ScenePack::GeomObject* object = AddObject(scene, "Bad", "Scene Root", {{0, kIdentity}});
    // Four vertices allow the indices 0 to 3, so 4 is the first one out of range.
    AddSquare(object, "")->set_indices(Indices16({0, 2, 1, 0, 4, 2}));
    ScenePack::Mesh* shortRecords = AddSquare(object, "");
    // With 36 bytes per record the four vertices would need 144 bytes, but the helper has written
    // 128.
    shortRecords->set_fvf(0x152);  // 36-byte records expected, 32 given
    LoadScene(scene);
    EXPECT_TRUE(Log().Contains("index 4 past its 4 vertices"));
    EXPECT_TRUE(Log().Contains("32-byte vertex records"));
    // Refusal works per mesh: both are left out, while the object still gets its node, its mesh
    // and an entity without submeshes.
    EXPECT_EQ(SceneManager()->getEntity("Bad")->getMesh()->getNumSubMeshes(), 0u);
}

}  // namespace
