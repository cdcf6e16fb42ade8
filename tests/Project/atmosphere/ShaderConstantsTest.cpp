// Setting constants only where a program declares it: on one parameter set,
// on a material's first pass and on a material's lit variants.
#include "Project/atmosphere/ShaderConstants.h"
#include "tests/support/OgreFixture.h"

#include <functional>
#include <vector>

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

namespace {

using testing_support::ReadFile;
using testing_support::RenderTest;

// Checks that the setters write a shader constant where a program declares it and otherwise leave
// things alone without throwing. The fixture copies materials and programs into the test's
// resource location and mounts it, after which the helpers fetch a pass's parameter set by
// material name. One test calls the single-set function and checks its result; the other runs the
// material and variant setters from a table and reads the constants back.
class ShaderConstantsTest : public RenderTest {
protected:
    // The base set-up comes first, as it provides the render system and the resource location. The
    // files are written before mounting so that the materials can be found by name.
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name :
             {"water.material", "water.vert", "bare.vert", "colour.frag", "variants.material", "value.vert", "value.frag"})
            WriteResource(name, ReadFile(testing_support::Fixture(std::string("atmosphere/") + name)));
        MountResources();
    }
    static Ogre::GpuProgramParametersSharedPtr VertexParameters(const std::string& material) {
        Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(material, Ogre::RGN_AUTODETECT);
        // Loading makes the programs available, and with them the constant definitions that the
        // setter looks up.
        m->load();
        return m->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    }
    static Ogre::MaterialPtr Material(const std::string& name) {
        return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    }
    // The components of a constant, empty when the set lacks it.
    static std::vector<float> Read(const Ogre::GpuProgramParametersSharedPtr& parameters, const std::string& name) {
        // The false asks for a null result instead of an exception when the name is unknown.
        const Ogre::GpuConstantDefinition* definition = parameters->_findNamedConstantDefinition(name, false);
        // An empty result matches none of the expected values, so a constant missing from a
        // fixture program fails the comparison instead of passing as zero.
        if (!definition) return {};
        const float* values = parameters->getFloatPointer(definition->physicalIndex);
        // Copies one element: one float for fValue, four for v4Value.
        return std::vector<float>(values, values + definition->elementSize);
    }
    static Ogre::GpuProgramParametersSharedPtr Vertex(const std::string& material) {
        return Material(material)->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    }
    static Ogre::GpuProgramParametersSharedPtr Fragment(const std::string& material) {
        return Material(material)->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
    }
};

TEST_F(ShaderConstantsTest, WritesDeclaredConstantsOnly) {
    const Ogre::GpuProgramParametersSharedPtr declared = VertexParameters("Test/Water");
    const Ogre::GpuProgramParametersSharedPtr bare = VertexParameters("Test/BareWater");

    EXPECT_TRUE(SetShaderFloatIfPresent(declared, "fLevel", 0.625f));
    // This lookup throws for an unknown name, which is fine here because the program declares
    // fLevel.
    EXPECT_FLOAT_EQ(*declared->getFloatPointer(declared->getConstantDefinition("fLevel").physicalIndex), 0.625f);

    EXPECT_FALSE(SetShaderFloatIfPresent(bare, "fLevel", 0.625f));
    EXPECT_FALSE(SetShaderFloatIfPresent(declared, "fNoSuchConstant", 1.0f));
    // An empty pointer counts as a set without the constant and gives false.
    EXPECT_FALSE(SetShaderFloatIfPresent(Ogre::GpuProgramParametersSharedPtr(), "fLevel", 1.0f));
}

TEST_F(ShaderConstantsTest, MaterialAndVariantSettersWriteWhereTheConstantIsDeclared) {
    // Four different components, so that a swapped or dropped one shows.
    const Ogre::Vector4 v(0.25f, 0.5f, 0.75f, 1.0f);
    const std::vector<float> four = {0.25f, 0.5f, 0.75f, 1.0f}, zeros = {0, 0, 0, 0};
    struct Expectation {
        // A function rather than a pointer, so that the parameter set is fetched after the setter
        // has run.
        std::function<Ogre::GpuProgramParametersSharedPtr()> parameters;
        const char* constant;
        std::vector<float> value;
    };
    // The cases run in order on the same materials. The undeclared name must come first, since it
    // expects fValue still at 0 and the next case sets it to 0.5. The variant cases also expect
    // the base material to keep its zeros while its _DayNightSimple variant changes in both
    // programs.
    const struct {
        const char* what;
        std::function<void()> set;
        std::vector<Expectation> expected;
    } cases[] = {
        {"a name no program declares",
         [] { SetMaterialShaderFloat(Material("Test/FragmentOnly"), "fNoSuchValue", 0.5f); },
         {{[] { return Fragment("Test/FragmentOnly"); }, "fValue", {0.0f}}}},
        {"a float on a pass without a vertex program",
         [] { SetMaterialShaderFloat(Material("Test/FragmentOnly"), "fValue", 0.5f); },
         {{[] { return Fragment("Test/FragmentOnly"); }, "fValue", {0.5f}}}},
        {"a vector on a pass without a vertex program",
         [&] { SetMaterialShaderVector4(Material("Test/FragmentOnly"), "v4Value", v); },
         {{[] { return Fragment("Test/FragmentOnly"); }, "v4Value", four}}},
        {"a null material", [] { SetMaterialShaderFloat(Ogre::MaterialPtr(), "fValue", 0.5f); }, {}},
        {"a float on the variants",
         [] { SetMaterialVariantsShaderFloat(Material("Test/Base"), "fValue", 0.5f); },
         {{[] { return Vertex("Test/Base_DayNightSimple"); }, "fValue", {0.5f}},
          {[] { return Fragment("Test/Base_DayNightSimple"); }, "fValue", {0.5f}},
          {[] { return Vertex("Test/Base"); }, "fValue", {0.0f}},
          {[] { return Fragment("Test/Base"); }, "fValue", {0.0f}}}},
        {"a vector on the variants",
         [&] { SetMaterialVariantsShaderVector4(Material("Test/Base"), "v4Value", v); },
         {{[] { return Vertex("Test/Base_DayNightSimple"); }, "v4Value", four},
          {[] { return Fragment("Test/Base_DayNightSimple"); }, "v4Value", four},
          {[] { return Vertex("Test/Base"); }, "v4Value", zeros},
          {[] { return Fragment("Test/Base"); }, "v4Value", zeros}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For the null material this is the whole check, as its list of expectations is empty.
        EXPECT_NO_THROW(c.set());
        for (const Expectation& e : c.expected) EXPECT_EQ(Read(e.parameters(), e.constant), e.value) << e.constant;
    }
}

}  // namespace
