// The scattering registry writing its constants into compiled GLSL programs:
// which constants each pass declares, the two sets, and when values change.
#include "Project/atmosphere/ScatteringEffect.h"
#include "tests/support/OgreFixture.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using testing_support::ReadFile;
using testing_support::RenderTest;

// The planet radius of these tests. Expected values are written as multiples of it, so the ratios
// behind them stay visible.
constexpr float kR = 6400.0f;

// Each test registers materials with one effect and reads the constants back from the vertex
// programs. Expected values are worked out from kR and the default settings, so a changed default
// in the effect shows up here.
class ScatteringEffectRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const char* name : {"scattering.material", "scatter_all.vert", "scatter_scale_r.vert",
                                 "scatter_depths.vert", "colour.frag"})
            WriteResource(name, ReadFile(testing_support::Fixture(std::string("atmosphere/") + name)));
        MountResources();
        // Asking with a default creates a missing key with that value. This comes before the
        // effect is built, so it starts from these numbers.
        m_Tuning.GetParameter("EarthRadius", kR);
        m_Tuning.GetParameter("Atmosphere.Scattering.Objects.NightFogReduceFactor", 0.5f);
        m_Tuning.GetParameter("Atmosphere.Scattering.Objects.NightFogReduceLimit", 0.4f);
        m_pEffect = std::make_unique<CScatteringEffect>(nullptr, &m_Tuning);
    }
    void TearDown() override {
        // The effect may still hold registered materials, so it goes before the base class tears
        // down.
        m_pEffect.reset();
        RenderTest::TearDown();
    }

    static Ogre::MaterialPtr Load(const std::string& name) {
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
        material->load();
        return material;
    }
    static Ogre::GpuProgramParametersSharedPtr Parameters(const Ogre::MaterialPtr& material, unsigned short pass) {
        // The pass is a parameter because one test material has two passes with different
        // programs.
        return material->getTechnique(0)->getPass(pass)->getVertexProgramParameters();
    }
    // The constant's components, empty when the program does not declare it.
    static std::vector<float> Read(const Ogre::MaterialPtr& material, const std::string& name,
                                   unsigned short pass = 0) {
        const Ogre::GpuProgramParametersSharedPtr parameters = Parameters(material, pass);
        const Ogre::GpuConstantDefinition* definition = parameters->_findNamedConstantDefinition(name, false);
        if (!definition) return {};
        const float* values = parameters->getFloatPointer(definition->physicalIndex);
        return std::vector<float>(values, values + definition->elementSize);
    }
    static void Write(const Ogre::MaterialPtr& material, const std::string& name, float value) {
        // Always the first pass, which suffices for the materials that the tests overwrite.
        const Ogre::GpuProgramParametersSharedPtr parameters = Parameters(material, 0);
        const Ogre::GpuConstantDefinition& definition = parameters->getConstantDefinition(name);
        float* values = parameters->getFloatPointer(definition.physicalIndex);
        std::fill(values, values + definition.elementSize, value);
    }
    // Within tolerance, relative to values above 1.
    static void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance) {
        // Ends this helper, not the calling test, and keeps the loop within bounds. An undeclared
        // constant fails here with a size of 0.
        ASSERT_EQ(got.size(), want.size());
        // Large values get a proportional margin: 1.44 * kR * kR is 58982400, so a tolerance of
        // 1e-6 allows about 59. A tolerance of 0 demands equality.
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i]))) << i;
    }

    TuningControl m_Tuning;
    std::unique_ptr<CScatteringEffect> m_pEffect;
};

TEST_F(ScatteringEffectRenderTest, EachPassTakesOnlyWhatItsVertexProgramDeclares) {
    const Ogre::MaterialPtr scaleR = Load("Test/ScatterScaleR");
    const Ogre::MaterialPtr twoPasses = Load("Test/ScatterTwoPasses");
    m_pEffect->AddMaterial(scaleR);
    m_pEffect->AddMaterial(twoPasses);

    // One over the thickness of the atmosphere: the outer radius is 1.2 * kR, so 1 / (0.2 * 6400)
    // = 0.00078125, the same as 5 / kR.
    const float scale = 5.0f / kR;
    ExpectNear(Read(scaleR, "v3ScaleR"), {0.25f, scale / 0.25f, 0.5f}, 1e-6f);
    const CScatteringEffect::ScatteringMaterial& record = m_pEffect->GetMaterials()[0];
    ASSERT_EQ(record.indices.size(), 1u);
    // This program declares a single constant, so one slot has an index and the others stay
    // negative.
    for (std::size_t slot = 0; slot < kScatteringConstantCount; ++slot)
        EXPECT_EQ(record.indices[0][slot] >= 0, slot == 9) << kScatteringConstantNames[slot];

    // The second pass has its own program and its own indices.
    ASSERT_EQ(m_pEffect->GetMaterials()[1].indices.size(), 2u);
    ExpectNear(Read(twoPasses, "v3ScaleR", 0), {0.25f, scale / 0.25f, 0.5f}, 1e-6f);
    // The depths are exp(-1 / 0.25) = exp(-4), about 0.0183, and for the other one exp(-1 / 0.1) =
    // exp(-10), about 0.000045. Such small numbers need the tighter tolerances.
    ExpectNear(Read(twoPasses, "fStartDepthR", 1), {std::exp(-4.0f)}, 1e-7f);
    ExpectNear(Read(twoPasses, "fStartDepthM", 1), {std::exp(-10.0f)}, 1e-9f);
}

TEST_F(ScatteringEffectRenderTest, AddingAgainRestoresTheConstantsWithoutASecondRecord) {
    const Ogre::MaterialPtr all = Load("Test/ScatterAll");
    m_pEffect->AddMaterial(all);
    // The three values agree with g = -0.95: 2 * g is -1.9, 1 + g * g is 1.9025, and 1.5 * (1 - g
    // * g) / (2 + g * g) is about 0.05039.
    ExpectNear(Read(all, "gtemp"), {0.0504f}, 1e-4f);
    ExpectNear(Read(all, "two_g"), {-1.9f}, 1e-6f);
    ExpectNear(Read(all, "g2_add1"), {1.9025f}, 1e-6f);
    ExpectNear(Read(all, "heightParameters"), {kR, 1.0f, 0.0f, 0.0f}, 0.0f);
    // One over the outer radius, its square, then the inner radius and its square. The outer one
    // is 7680 and the inner one 6400.
    ExpectNear(Read(all, "v4RadiusValues"), {1.0f / (1.2f * kR), 1.44f * kR * kR, kR, kR * kR}, 1e-6f);
    ExpectNear(Read(all, "fNightFogReduceFactor"), {0.5f}, 0.0f);
    ExpectNear(Read(all, "fNightFogReduceLimit"), {0.4f}, 0.0f);
    ExpectNear(Read(all, "fStartFadingHeight"), {0.9f}, 0.0f);

    Write(all, "gtemp", 7.0f);
    Write(all, "v3ScaleM", 7.0f);
    // Unlike the lighting registry, this one writes the constants again for a known material,
    // which replaces the sevens.
    m_pEffect->AddMaterial(all);
    EXPECT_EQ(m_pEffect->GetMaterials().size(), 1u);
    ExpectNear(Read(all, "gtemp"), {0.0504f}, 1e-4f);
    ExpectNear(Read(all, "v3ScaleM"), {5.0f / kR, 0.1f, 50.0f / kR}, 1e-6f);
}

TEST_F(ScatteringEffectRenderTest, TheAtmosphereSetTakesItsOwnRadii) {
    const Ogre::MaterialPtr all = Load("Test/ScatterAll");
    m_pEffect->AddAtmosphereMaterial(all);
    // The two sets are kept apart, and GetMaterials() lists only the objects' set.
    EXPECT_TRUE(m_pEffect->GetMaterials().empty());
    ExpectNear(Read(all, "v4RadiusValues"), {1.0f / (1.2f * kR), 1.44f * kR * kR, 0.95f * kR, 0.9025f * kR * kR},
               1e-6f);
    // The inner radius is 0.95 * kR here, so the thickness is 0.25 * kR and the scale 1 / 1600 = 4
    // / kR. Dividing by 0.1 gives the third component.
    ExpectNear(Read(all, "v3ScaleM"), {4.0f / kR, 0.1f, 40.0f / kR}, 1e-6f);

    // A reduced relief lowers the objects' outer radius only through the
    // next recompute.
    const Ogre::MaterialPtr objects = Load("Test/ScatterScaleR");
    m_pEffect->AddMaterial(objects);
    m_pEffect->SetHeightReductionFactor(0.3f);
    ExpectNear(Read(objects, "v3ScaleR"), {0.25f, 5.0f / kR / 0.25f, 0.5f}, 1e-6f);
    m_pEffect->UpdateParameters();
    // A factor of 0.3 shrinks the thickness from 0.2 to 0.06 of the radius, so the scale becomes 1
    // / 384, about 0.0026, and the second component about 0.0104.
    ExpectNear(Read(objects, "v3ScaleR"), {0.25f, 1.0f / (0.06f * kR) / 0.25f, 0.5f}, 1e-5f);
    // The recompute reaches the atmosphere set too, which gets the factor in its second component.
    ExpectNear(Read(all, "heightParameters"), {kR, 0.3f, 0.0f, 0.0f}, 1e-6f);
}

TEST_F(ScatteringEffectRenderTest, NightFogKeysRewriteWithoutRecomputingTheRest) {
    const Ogre::MaterialPtr all = Load("Test/ScatterAll");
    m_pEffect->AddMaterial(all);
    // A new radius waits for the next recompute.
    m_Tuning.SetParameter("EarthRadius", 1000.0f);
    // This key refreshes the night fog value but must leave the pending radius alone, as the old
    // kR below shows.
    m_Tuning.SetParameter("Atmosphere.Scattering.Objects.NightFogReduceFactor", 0.25f);
    ExpectNear(Read(all, "fNightFogReduceFactor"), {0.25f}, 0.0f);
    ExpectNear(Read(all, "heightParameters"), {kR, 1.0f, 0.0f, 0.0f}, 0.0f);

    // Any other scattering key recomputes with the new radius.
    m_Tuning.SetParameter("Atmosphere.Scattering.Kr", 0.003f);
    ExpectNear(Read(all, "heightParameters"), {1000.0f, 1.0f, 0.0f, 0.0f}, 0.0f);
    ExpectNear(Read(all, "fNightFogReduceFactor"), {0.25f}, 0.0f);
}

TEST_F(ScatteringEffectRenderTest, UnusableValuesKeepTheLastConstants) {
    const Ogre::MaterialPtr all = Load("Test/ScatterAll");
    m_pEffect->AddMaterial(all);
    // With a radius of 0 the outer and inner radii coincide, and the scale would divide by zero.
    // The radius alone changes nothing yet, so the next key sets off the recompute.
    m_Tuning.SetParameter("EarthRadius", 0.0f);
    m_Tuning.SetParameter("Atmosphere.Scattering.Kr", 0.003f);
    // The whole previous set stays in place, not a mixture of old and new values.
    ExpectNear(Read(all, "heightParameters"), {kR, 1.0f, 0.0f, 0.0f}, 0.0f);
    ExpectNear(Read(all, "v4RadiusValues"), {1.0f / (1.2f * kR), 1.44f * kR * kR, kR, kR * kR}, 1e-6f);
}

TEST_F(ScatteringEffectRenderTest, APassWithoutAVertexProgramTakesNothing) {
    // A newly created material has one technique with one pass and no programs.
    Ogre::MaterialPtr plain = Ogre::MaterialManager::getSingleton().create("Plain", kGroup);
    m_pEffect->AddMaterial(plain);
    ASSERT_EQ(m_pEffect->GetMaterials().size(), 1u);
    ASSERT_EQ(m_pEffect->GetMaterials()[0].indices.size(), 1u);
    // The pass still gets its row of indices, with -1 marking each constant as absent.
    for (std::int32_t index : m_pEffect->GetMaterials()[0].indices[0]) EXPECT_EQ(index, -1);
    // Must pass over the -1 entries. There is no value to compare, so getting through the call is
    // the check.
    m_pEffect->UpdateParameters();
    m_pEffect->RemoveMaterial(plain);
    EXPECT_TRUE(m_pEffect->GetMaterials().empty());
}

}  // namespace
