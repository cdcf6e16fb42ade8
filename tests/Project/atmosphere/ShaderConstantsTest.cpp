// Setting a float constant only where a program declares it.
#include "Project/atmosphere/ShaderConstants.h"
#include "tests/support/OgreFixture.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

namespace {

using testing_support::ReadFile;
using testing_support::RenderTest;

class ShaderConstantsTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name : {"water.material", "water.vert", "bare.vert", "colour.frag"})
            WriteResource(name, ReadFile(testing_support::Fixture(std::string("atmosphere/") + name)));
        MountResources();
    }
    static Ogre::GpuProgramParametersSharedPtr VertexParameters(const std::string& material) {
        Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(material, Ogre::RGN_AUTODETECT);
        m->load();
        return m->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    }
};

TEST_F(ShaderConstantsTest, WritesDeclaredConstantsOnly) {
    const Ogre::GpuProgramParametersSharedPtr declared = VertexParameters("Test/Water");
    const Ogre::GpuProgramParametersSharedPtr bare = VertexParameters("Test/BareWater");

    EXPECT_TRUE(SetShaderFloatIfPresent(declared, "fLevel", 0.625f));
    EXPECT_FLOAT_EQ(*declared->getFloatPointer(declared->getConstantDefinition("fLevel").physicalIndex), 0.625f);

    EXPECT_FALSE(SetShaderFloatIfPresent(bare, "fLevel", 0.625f));
    EXPECT_FALSE(SetShaderFloatIfPresent(declared, "fNoSuchConstant", 1.0f));
    EXPECT_FALSE(SetShaderFloatIfPresent(Ogre::GpuProgramParametersSharedPtr(), "fLevel", 1.0f));
}

}  // namespace
