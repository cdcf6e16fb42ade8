// The linear fog that the scene's parts share: the shaders' range constant
// and the fixed-function fog of passes without programs.
#include "Project/materials/LinearFog.h"
#include "tests/support/OgreFixture.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <string>

namespace {

using testing_support::OgreTest;

class LinearFogTest : public OgreTest {};

// The range scale of the shaders' fog: never infinite.
TEST_F(LinearFogTest, EmptyRangesScaleByZero) {
    const struct {
        float start, end, scale;
    } cases[] = {{100.0f, 200.0f, 0.01f}, {200.0f, 100.0f, -0.01f}, {100.0f, 100.0f, 0.0f}, {0.0f, 1e-8f, 0.0f}};
    for (const auto& c : cases) {
        const Ogre::Vector4 parameters = LinearFogParameters(c.start, c.end);
        EXPECT_EQ(parameters, Ogre::Vector4(0.0f, c.start, c.end, c.scale)) << c.start << " " << c.end;
    }
}

// A pass without a program takes the fog unless it is asked to keep the fog
// of a "depthCheck" technique and its technique bears that name.
TEST_F(LinearFogTest, KeepsTheTheFogOfDepthCheckTechniquesOnlyWhenAsked) {
    const struct {
        const char* technique;
        DepthCheckFog depthCheck;
        bool fogged;
    } cases[] = {{"depthCheck", DepthCheckFog::Keep, false},
                 {"depthCheck", DepthCheckFog::Apply, true},
                 {"other", DepthCheckFog::Keep, true},
                 {"", DepthCheckFog::Apply, true}};
    const Ogre::ColourValue colour(0.1f, 0.2f, 0.3f);
    int index = 0;
    for (const auto& c : cases) {
        Ogre::MaterialPtr material =
            Ogre::MaterialManager::getSingleton().create("FogCase" + std::to_string(index++), OgreTest::kGroup);
        material->getTechnique(0)->setName(c.technique);
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        ApplyLinearFog(pass, colour, 10.0f, 20.0f, c.depthCheck);
        EXPECT_EQ(pass->getFogOverride(), c.fogged) << c.technique;
        if (!c.fogged) continue;
        EXPECT_EQ(pass->getFogMode(), Ogre::FOG_LINEAR);
        EXPECT_EQ(pass->getFogColour(), colour);
        EXPECT_EQ(pass->getFogDensity(), 0.0f);
        EXPECT_EQ(pass->getFogStart(), 10.0f);
        EXPECT_EQ(pass->getFogEnd(), 20.0f);
    }
    // No pass: nothing to do, and no crash.
    ApplyLinearFog(nullptr, colour, 10.0f, 20.0f);
}

}  // namespace
