// The lighting and scattering registries: each material once, removal, and
// the lighting values the Earth scene reads.
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "tests/support/OgreFixture.h"

#include <OgreMaterialManager.h>

namespace {

using testing_support::OgreTest;

// Runs the two registries on bare Ogre materials, without a scene or a rendered frame. The
// materials are told apart by pointer.
class EffectRegistryTest : public OgreTest {
protected:
    // Ogre refuses a second material of the same name in a group, so a test has to use a new name
    // for each call.
    Ogre::MaterialPtr NewMaterial(const std::string& name) {
        return Ogre::MaterialManager::getSingleton().create(name, kGroup);
    }
};

TEST_F(EffectRegistryTest, LightingHoldsEachMaterialOnceInOrder) {
    TuningControl tuning;
    CLightingEffect lighting(&tuning);
    Ogre::MaterialPtr a = NewMaterial("A"), b = NewMaterial("B");

    lighting.AddMaterial(a);
    lighting.AddMaterial(b);
    // Adding a material again neither makes a second entry nor moves it to the back: the order
    // stays A, B.
    lighting.AddMaterial(a);
    ASSERT_EQ(lighting.GetMaterials().size(), 2u);
    EXPECT_EQ(lighting.GetMaterials().front(), a);
    EXPECT_EQ(lighting.GetMaterials().back(), b);

    // The registry shares ownership until the material is removed.
    const long sharedBefore = a.use_count();
    lighting.RemoveMaterial(a);
    // Ogre's manager holds references too, so the count is compared with its earlier value. A drop
    // of exactly 1 shows that the registry held one reference and let it go.
    EXPECT_EQ(a.use_count(), sharedBefore - 1);
    EXPECT_FALSE(lighting.HasMaterial(a));
    // Removing a material twice, or one that was never added, changes nothing.
    lighting.RemoveMaterial(a);
    lighting.RemoveMaterial(NewMaterial("C"));
    ASSERT_EQ(lighting.GetMaterials().size(), 1u);
    EXPECT_TRUE(lighting.HasMaterial(b));
}

TEST_F(EffectRegistryTest, ScatteringHoldsEachMaterialOnceInEachSet) {
    TuningControl tuning;
    CScatteringEffect scattering(nullptr, &tuning);
    Ogre::MaterialPtr a = NewMaterial("A"), b = NewMaterial("B");

    scattering.AddMaterial(a);
    scattering.AddMaterial(a);
    scattering.AddMaterial(b);
    // The atmosphere materials form a second set, so A may be in both, once in each.
    scattering.AddAtmosphereMaterial(a);
    scattering.AddAtmosphereMaterial(a);
    ASSERT_EQ(scattering.GetMaterials().size(), 2u);
    EXPECT_EQ(scattering.GetMaterials()[0].material, a);
    EXPECT_EQ(scattering.GetAtmosphereMaterials().size(), 1u);

    scattering.RemoveMaterial(a);
    scattering.RemoveMaterial(NewMaterial("C"));
    ASSERT_EQ(scattering.GetMaterials().size(), 1u);
    EXPECT_EQ(scattering.GetMaterials()[0].material, b);
    // Removal works on the objects set only.
    EXPECT_EQ(scattering.GetAtmosphereMaterials().size(), 1u);
}

TEST_F(EffectRegistryTest, LightingFollowsItsTuningKeys) {
    TuningControl tuning;
    CLightingEffect lighting(&tuning);
    // Declared defaults; the shade colour has none and reads 0.
    EXPECT_FLOAT_EQ(lighting.GetTerminatorOffset(), 0.0f);
    EXPECT_FLOAT_EQ(lighting.GetTerminatorClarity(), 1.0f);
    // The strength is the fourth component, after the three colour channels, and its default is
    // 0.3.
    EXPECT_EQ(lighting.GetTextShade(), Ogre::Vector4(0.0f, 0.0f, 0.0f, 0.3f));

    tuning.SetParameter("Atmosphere.Lighting.TextShadeColor.r", 0.25f);
    tuning.SetParameter("Atmosphere.Lighting.TextShadeColor.b", 0.75f);
    tuning.SetParameter("Atmosphere.Lighting.TextShadeStrength", 0.5f);
    tuning.SetParameter("Atmosphere.Lighting.TerminatorOffset", -0.1f);
    tuning.SetParameter("Atmosphere.Lighting.TerminatorClarity", 4.0f);
    // Green was not set and still reads 0, while the keys that were set show at once, without an
    // update call.
    EXPECT_EQ(lighting.GetTextShade(), Ogre::Vector4(0.25f, 0.0f, 0.75f, 0.5f));
    EXPECT_FLOAT_EQ(lighting.GetTerminatorOffset(), -0.1f);
    EXPECT_FLOAT_EQ(lighting.GetTerminatorClarity(), 4.0f);
}

TEST_F(EffectRegistryTest, ScatteringKeepsTheExchangedValues) {
    // Both pointers are null, so the calls below have to work without a tuning tree.
    CScatteringEffect scattering(nullptr, nullptr);
    EXPECT_FLOAT_EQ(scattering.GetHeightReductionFactor(), 1.0f);
    scattering.SetCameraPosition({1, 2, 3});
    scattering.CalculateFogColors();
    scattering.SetHeightReductionFactor(0.25f);
    scattering.UpdateParameters();
    EXPECT_EQ(scattering.GetCameraPosition(), Ogre::Vector3(1, 2, 3));
    // Without a tuning tree nothing is prepared, so there are no colours.
    EXPECT_TRUE(scattering.GetFogColors().empty());
    // The factor set before UpdateParameters is still there after it.
    EXPECT_FLOAT_EQ(scattering.GetHeightReductionFactor(), 0.25f);
}

}  // namespace
