// The lighting registry writing its constants into compiled GLSL programs:
// what each program declares, when it is written, and from which keys.
#include "Project/atmosphere/LightingEffect.h"
#include "tests/support/OgreFixture.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <cmath>
#include <vector>

namespace {

using testing_support::ReadFile;
using testing_support::RenderTest;

// Both materials are loaded anew for each test, while the tuning values and the lighting effect
// are made by the test itself. Results are read straight from the parameter buffers of the
// programs, so no frame has to be rendered.
class LightingEffectRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name : {"lighting.material", "lit_all.vert", "lit_all.frag", "lit_ambient.vert",
                                 "lit_ambient.frag"})
            WriteResource(name, ReadFile(testing_support::Fixture(std::string("atmosphere/") + name)));
        // The files are written before the mount and the materials fetched after it, because
        // Load() finds a material by name only once its script is known.
        MountResources();
        m_A = Load("Test/LitAll");
        m_B = Load("Test/LitAmbient");
    }
    void TearDown() override {
        // The fixture lets go of its materials before the base class tears down what they were
        // created in.
        m_A.reset();
        m_B.reset();
        RenderTest::TearDown();
    }

    static Ogre::MaterialPtr Load(const std::string& name) {
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
        // Loading brings in the programs whose constants the tests read. A name that is not found
        // gives a null pointer, so a misspelt one fails right here.
        material->load();
        return material;
    }
    static Ogre::GpuProgramParametersSharedPtr Parameters(const Ogre::MaterialPtr& material, bool vertex) {
        // Only the first pass of the first technique is looked at, so a fixture material must keep
        // its programs there.
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        return vertex ? pass->getVertexProgramParameters() : pass->getFragmentProgramParameters();
    }
    // The constant's components, empty when the program does not declare it.
    static std::vector<float> Read(const Ogre::MaterialPtr& material, bool vertex, const std::string& name) {
        const Ogre::GpuProgramParametersSharedPtr parameters = Parameters(material, vertex);
        // The false asks for a null result instead of an exception when the name is unknown.
        const Ogre::GpuConstantDefinition* definition = parameters->_findNamedConstantDefinition(name, false);
        if (!definition) return {};
        // physicalIndex is the position in the float buffer and elementSize the number of floats
        // in one element, so v3LightCol gives three values and fTerminatorOffset one.
        const float* values = parameters->getFloatPointer(definition->physicalIndex);
        return std::vector<float>(values, values + definition->elementSize);
    }
    static void Write(const Ogre::MaterialPtr& material, bool vertex, const std::string& name, float value) {
        const Ogre::GpuProgramParametersSharedPtr parameters = Parameters(material, vertex);
        // Unlike Read(), this lookup throws for an undeclared name, so a test cannot overwrite
        // nothing unnoticed.
        const Ogre::GpuConstantDefinition& definition = parameters->getConstantDefinition(name);
        float* values = parameters->getFloatPointer(definition.physicalIndex);
        std::fill(values, values + definition.elementSize, value);
    }

    Ogre::MaterialPtr m_A, m_B;
};

// About 0.70711, which makes the expected contortion colour roughly (0.70711, 0.70711, 0.29289).
const float kHalfRoot2 = std::sqrt(0.5f);

// The keys are set before the effect is built, so registration alone has to deliver them.
// Components without a key keep their defaults.
TEST_F(LightingEffectRenderTest, RegistrationWritesEachDeclaredConstantOnce) {
    TuningControl tuning;
    tuning.SetParameter("Atmosphere.Lighting.NightAmbientColor.a", 0.5f);
    tuning.SetParameter("Atmosphere.Lighting.DayAmbientColor.a", 0.75f);
    // The fog colour's alpha is fixed, whatever the file says.
    tuning.SetParameter("Atmosphere.Lighting.FogNightAmbientColor.a", 0.25f);
    // Green shows that the fog colour does follow its keys: the result is (0, 0.125, 0, 1), with
    // the alpha of 0.25 ignored.
    tuning.SetParameter("Atmosphere.Lighting.FogNightAmbientColor.g", 0.125f);
    CLightingEffect lighting(&tuning);

    EXPECT_NO_THROW(lighting.AddMaterial(m_A));
    EXPECT_NO_THROW(lighting.AddMaterial(m_B));

    // The two stages have separate parameter buffers, so a constant declared in both must be
    // written twice.
    for (const bool vertex : {true, false}) {
        SCOPED_TRACE(vertex ? "vertex program" : "fragment program");
        EXPECT_EQ(Read(m_A, vertex, "v3LightCol"), (std::vector<float>{5.4f, 2.2f, 2.5f}));
        EXPECT_EQ(Read(m_A, vertex, "v4FogNightAmbientColor"), (std::vector<float>{0.0f, 0.125f, 0.0f, 1.0f}));
        EXPECT_EQ(Read(m_A, vertex, "v4AmbientColor"), (std::vector<float>{0.2f, 0.5f, 0.9f, 0.5f}));
        EXPECT_EQ(Read(m_A, vertex, "v4DayAmbientColor"), (std::vector<float>{0.9f, 0.9f, 0.9f, 0.75f}));
        const std::vector<float> contortion = Read(m_A, vertex, "v3AngleContortionColor");
        // Stops the test before the indexing below, since Read() returns an empty vector for an
        // undeclared constant.
        ASSERT_EQ(contortion.size(), 3u);
        EXPECT_NEAR(contortion[0], kHalfRoot2, 1e-6f);
        EXPECT_NEAR(contortion[1], kHalfRoot2, 1e-6f);
        EXPECT_NEAR(contortion[2], 1.0f - kHalfRoot2, 1e-6f);
        EXPECT_EQ(Read(m_A, vertex, "fTerminatorOffset"), std::vector<float>{0.0f});
        EXPECT_EQ(Read(m_A, vertex, "fTerminatorClarity"), std::vector<float>{1.0f});

        // B declares the night ambient colour alone and gets it.
        EXPECT_EQ(Read(m_B, vertex, "v4AmbientColor"), (std::vector<float>{0.2f, 0.5f, 0.9f, 0.5f}));
        EXPECT_TRUE(Read(m_B, vertex, "v3LightCol").empty());
    }

    // Registering A again writes nothing.
    Write(m_A, true, "v3LightCol", 7.0f);
    Write(m_A, false, "fTerminatorClarity", 7.0f);
    // The sevens written by hand survive only if a material that is already registered is skipped.
    lighting.AddMaterial(m_A);
    EXPECT_EQ(Read(m_A, true, "v3LightCol"), (std::vector<float>{7.0f, 7.0f, 7.0f}));
    EXPECT_EQ(Read(m_A, false, "fTerminatorClarity"), std::vector<float>{7.0f});
    EXPECT_EQ(lighting.GetMaterials().size(), 2u);
}

// Nothing is called between setting a key and reading the constants, so the effect itself must
// react to the change.
TEST_F(LightingEffectRenderTest, AKeyChangeReachesEveryRegisteredMaterial) {
    // Declared before the effect that is given its address, and therefore destroyed after it.
    TuningControl tuning;
    CLightingEffect lighting(&tuning);
    lighting.AddMaterial(m_A);
    lighting.AddMaterial(m_B);

    // A constant overwritten by hand shows that a change re-applies all seven.
    Write(m_A, false, "v3LightCol", 7.0f);
    tuning.SetParameter("Atmosphere.Lighting.NightAmbientColor.r", 0.5f);

    // Red moves from 0.2 to 0.5, green and blue keep their defaults, and the alpha is 0 because no
    // key sets it here.
    const std::vector<float> night = {0.5f, 0.5f, 0.9f, 0.0f};
    EXPECT_EQ(Read(m_A, true, "v4AmbientColor"), night);
    EXPECT_EQ(Read(m_A, false, "v4AmbientColor"), night);
    EXPECT_EQ(Read(m_B, true, "v4AmbientColor"), night);
    EXPECT_EQ(Read(m_B, false, "v4AmbientColor"), night);
    EXPECT_EQ(Read(m_A, false, "v3LightCol"), (std::vector<float>{5.4f, 2.2f, 2.5f}));

    tuning.SetParameter("Atmosphere.FakeScattering.AngleContortionAtmosphere", 120.0f);
    // The first component was about 0.70711 in the registration test with the angle left at its
    // default, so an exact 1 shows that the new angle was used.
    EXPECT_EQ(Read(m_A, false, "v3AngleContortionColor")[0], 1.0f);
    tuning.SetParameter("Atmosphere.Lighting.TerminatorOffset", -0.25f);
    EXPECT_EQ(Read(m_A, true, "fTerminatorOffset"), std::vector<float>{-0.25f});

    // A removed material keeps what it had.
    lighting.RemoveMaterial(m_B);
    // Blue drops from 0.9 to 0.125 in A alone, while B still shows the 0.9 of the earlier change.
    tuning.SetParameter("Atmosphere.Lighting.NightAmbientColor.b", 0.125f);
    EXPECT_EQ(Read(m_A, true, "v4AmbientColor"), (std::vector<float>{0.5f, 0.5f, 0.125f, 0.0f}));
    EXPECT_EQ(Read(m_B, true, "v4AmbientColor"), night);
}

// The night and day alphas come from keys and fall back to 0, whereas the fog alpha is 1 without
// any key.
TEST_F(LightingEffectRenderTest, WithoutATuningFileTheAmbientAlphasAreZero) {
    TuningControl tuning;
    CLightingEffect lighting(&tuning);
    lighting.AddMaterial(m_A);
    EXPECT_EQ(Read(m_A, true, "v4AmbientColor")[3], 0.0f);
    EXPECT_EQ(Read(m_A, true, "v4DayAmbientColor")[3], 0.0f);
    EXPECT_EQ(Read(m_A, true, "v4FogNightAmbientColor")[3], 1.0f);
}

}  // namespace
