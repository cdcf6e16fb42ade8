// Stand-in trees drawn from their caches with the content's tree materials:
// leaves from the texture the cache names, cut by its alpha; a texture the
// search cannot find leaves the material's own.
#include "Engine/SceneLoader.h"
#include "Project/population/TreesEntityManager.h"
#include "content/tools/ContentImage.h"
#include "content/tools/TreesBuilder.h"
#include "tests/Project/population/LitSetFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

using testing_support::RenderTest;

std::string ContentMaterial(const std::string& name) {
    std::ifstream in(std::string(ORBISLE_SOURCE_DIR) + "/content/materials/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class TreeCacheRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name : {"Trees.material", "TreeCrown.vert", "TreeCrown.frag", "TreeTrunk.vert", "TreeTrunk.frag"})
            WriteResource(name, ContentMaterial(name));
        content::TreesOptions options;
        options.treesPerArea = 1;
        std::string scene;
        ASSERT_TRUE(content::BuildTreesScene(options).SerializeToString(&scene));
        WriteResource("trees.SSS", scene);
        WriteResource(content::kLeafTexture, content::EncodePng(content::LeafImage()));
        content::Image grey(4, 4);
        for (size_t i = 0; i < grey.rgba.size(); ++i) grey.rgba[i] = 128 + 127 * (i % 4 == 3);
        WriteResource("grey.png", content::EncodePng(grey));
        MountResources();
        m_Loader.SetResourceGroup(kGroup);
        content::BuildTreeCaches(SceneManager(), kGroup, ResourceDir().string());

        // The crown template with a texture of its own, to tell the two apart.
        Ogre::MaterialPtr crown = Ogre::MaterialManager::getSingleton().getByName("TreeCrown", kGroup);
        ASSERT_TRUE(crown);
        crown->clone("GreyCrown")->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse")->setTextureName("grey.png");
        SceneManager()->setAmbientLight(Ogre::ColourValue::White);
    }
    void TearDown() override {
        m_pCrowns.reset();
        RenderTest::TearDown();
    }

    // Loads the crowns from the bytes and frames the first tree from its side.
    bool LoadCrowns(const std::string& bytes) {
        m_pCrowns = std::make_unique<TreesEntityManager>(SceneManager(), &m_Tuning, "Trees");
        if (!m_pCrowns->LoadCache(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "GreyCrown",
                                  m_Loader))
            return false;
        const EntityRecord& tree = m_pCrowns->m_Records[0][0];
        const Ogre::Vector3 centre = tree.worldBounds.getCenter();
        const Ogre::Vector3 up = centre.normalisedCopy();
        const Ogre::Vector3 side = up.perpendicular();
        Camera()->setNearClipDistance(1);
        Camera()->setFarClipDistance(5000);
        Camera()->setAspectRatio(1);
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setFixedYawAxis(false);
        node->setPosition(centre + side * 160);
        node->lookAt(centre, Ogre::Node::TS_WORLD);
        m_pCrowns->UpdateLOD(0, Camera());
        return true;
    }

    Ogre::Pass* FirstPass() {
        return m_pCrowns->m_LODEntities[0][0]->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    }

    // Pixels that show the leaves, that show grey, and that show nothing.
    struct Census {
        int leaves = 0, grey = 0, empty = 0;
    };
    Census Count(const Ogre::Image& frame) {
        Census census;
        for (size_t y = 0; y < frame.getHeight(); ++y)
            for (size_t x = 0; x < frame.getWidth(); ++x) {
                const Ogre::ColourValue c = PixelAt(frame, x, y);
                if (c.g > 0.15f && c.g > c.r * 1.5f && c.g > c.b * 1.5f) ++census.leaves;
                else if (c.r > 0.35f && std::abs(c.r - c.g) < 0.05f && std::abs(c.g - c.b) < 0.05f) ++census.grey;
                else if (c.r + c.g + c.b < 0.05f) ++census.empty;
            }
        return census;
    }

    TuningControl m_Tuning;
    CSceneLoader m_Loader;
    std::unique_ptr<TreesEntityManager> m_pCrowns;
};

TEST_F(TreeCacheRenderTest, CrownsDrawTheLeafTextureTheCacheNames) {
    ASSERT_TRUE(LoadCrowns(FileBytes(ResourceDir() / "TreesCrowns.bin")));
    EXPECT_EQ(FirstPass()->getTextureUnitState("Diffuse")->getTextureName(), content::kLeafTexture);
    const Census census = Count(RenderFrame());
    // The crown fills a good part of the view, with gaps between its leaves.
    EXPECT_GT(census.leaves, 64 * 64 / 10);
    EXPECT_EQ(census.grey, 0);
    EXPECT_GT(census.empty, 0);
}

TEST_F(TreeCacheRenderTest, ATextureTheSearchCannotFindLeavesTheMaterialsOwn) {
    std::string bytes = FileBytes(ResourceDir() / "TreesCrowns.bin");
    ReplaceAll(bytes, content::kLeafTexture, "Trees_nowhere.pn");
    ASSERT_TRUE(LoadCrowns(bytes));
    EXPECT_EQ(FirstPass()->getTextureUnitState("Diffuse")->getTextureName(), "grey.png");
    const Census census = Count(RenderFrame());
    EXPECT_GT(census.grey, 64 * 64 / 10);
    EXPECT_EQ(census.leaves, 0);
}

// The lit sets: the material sets give the crowns copies of the lit
// templates with their leaves, which show by day and darken by night (the
// plain crowns' leaves take the light from either side).
TEST_F(TreeCacheRenderTest, LitSetsShowTheCrownsByDayAndDarkenThemByNight) {
    using namespace population_fixtures;
    ASSERT_TRUE(LoadCrowns(FileBytes(ResourceDir() / "TreesCrowns.bin")));
    const Ogre::Entity* crown = m_pCrowns->m_LODEntities[0][0];
    const Ogre::Vector3 up = m_pCrowns->m_Records[0][0].worldBounds.getCenter().normalisedCopy();
    Ogre::Light* sun = AddSun(SceneManager());
    // The green of a frame with the Sun towards a direction.
    const auto green = [&](const Ogre::Vector3& towardsSun) {
        PointSun(sun, towardsSun);
        return GreenOf(RenderFrame());
    };
    const double plain = green(up);
    ASSERT_GT(plain, 0.0);

    const std::string plainMaterial = crown->getSubEntity(0)->getMaterialName();
    LitSets sets(SceneManager(), m_Tuning, crown->getName());
    for (const MaterialMode mode : {MaterialMode::DayNightSimple, MaterialMode::Scattering}) {
        SCOPED_TRACE(static_cast<int>(mode));
        sets.Show(mode);
        EXPECT_NE(crown->getSubEntity(0)->getMaterialName(), plainMaterial);
        const double day = green(up), night = green(-up);
        EXPECT_GT(day, plain * 0.6);
        EXPECT_LT(night, day * 0.3);
    }
}

}  // namespace
