// Fixed tables of the scene loader: template names, vertex layouts and the
// texture-size limit of each feature level.
#include "Engine/DeviceInfo.h"
#include "Engine/SceneLoader.h"

#include <gtest/gtest.h>

namespace {

// Each case gives a material's slot names and the template name they must yield. The parts come
// out in the table's own order, not the caller's: Environment before EnvAlpha still gives
// "EnvironmentAlpha-Environment". A repeated slot counts once, and slots without a part of their
// own, such as "Specular" or "Unknown", are dropped. "Diffuse" is the fallback only when no part
// is left, so "diffuse" with "Bump" gives plain "Bump".
TEST(MaterialSlotTable, TemplateNameFromSlots) {
    const MaterialSlotTable table;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"Diffuse"}, "Diffuse"},
        {{}, "Diffuse"},
        {{"Light", "Diffuse"}, "Diffuse-Lightmap"},
        {{"Bump", "Diffuse", "Bump"}, "Diffuse-Bump"},
        {{"Specular"}, "Diffuse"},
        {{"DiffuseAlpha"}, "DiffuseAlpha"},
        {{"Environment", "EnvAlpha", "Diffuse"}, "Diffuse-EnvironmentAlpha-Environment"},
        {{"Alpha", "Diffuse", "Unknown"}, "Diffuse-Alpha"},
        {{"diffuse", "Bump"}, "Bump"},  // names match exactly
    };
    for (const auto& [slots, expected] : cases) {
        // The joined slot names serve only as the failure message.
        std::string joined;
        for (const std::string& slot : slots) joined += slot + " ";
        EXPECT_EQ(table.GetTemplateName(slots), expected) << joined;
    }
}

// Offsets are in bytes from the start of a vertex record, and -1 marks an element the format code
// does not contain. In 0x111C the position takes bytes 0 to 11, three float weights start at 12,
// four packed indices at 24, the normal at 28 and one texture pair at 40, which makes 48 bytes.
TEST(VertexLayout, OffsetsFromFormatCode) {
    struct Case {
        std::uint32_t fvf;
        int position, normal, diffuse, weights, indices;
        std::vector<int> texCoords;
        int size;
    };
    const std::vector<Case> cases = {
        {0x112, 0, 12, -1, -1, -1, {24}, 32},
        {0x152, 0, 12, 24, -1, -1, {28}, 36},
        {0x111C, 0, 28, -1, 12, 24, {40}, 48},
        {0x092, 0, 12, -1, -1, -1, {}, 24},
        {0x240, -1, -1, 0, -1, -1, {4, 12}, 20},  // no position: the colour starts the record
        {0x006, 0, -1, -1, -1, -1, {}, 12},       // 0x002 decides: plain position
    };
    for (const Case& c : cases) {
        const VertexLayout layout(c.fvf);
        SCOPED_TRACE(testing::Message() << std::hex << "fvf 0x" << c.fvf);
        EXPECT_EQ(layout.position, c.position);
        EXPECT_EQ(layout.normal, c.normal);
        EXPECT_EQ(layout.diffuse, c.diffuse);
        EXPECT_EQ(layout.blendWeights, c.weights);
        EXPECT_EQ(layout.blendIndices, c.indices);
        EXPECT_EQ(layout.texCoords, c.texCoords);
        EXPECT_EQ(layout.size, c.size);
    }
}

// The lookup matches exact levels and is no threshold: level 11_1, though above 11_0, falls back
// to 2048 just like 0 or an unknown code.
TEST(DeviceLimits, MaxTextureSizeByFeatureLevel) {
    using namespace DeviceInfo;
    const std::vector<std::pair<std::uint32_t, std::int32_t>> cases = {
        {kFeatureLevel9_1, 2048},  {kFeatureLevel9_2, 2048},  {kFeatureLevel9_3, 4096},
        {kFeatureLevel10_0, 8192}, {kFeatureLevel10_1, 8192}, {kFeatureLevel11_0, 16384},
        {kFeatureLevel11_1, 2048}, {0xC000, 2048},            {0, 2048},
    };
    for (const auto& [level, size] : cases) EXPECT_EQ(MaxTextureSizeForFeatureLevel(level), size) << std::hex << level;
}

// A level needs its complete set of stages. Tessellation without compute stays at 10_0, and
// without geometry shaders the result is 9_3, which is also the floor. A shading language of 0
// means unknown and leaves the GL version to decide, whereas a known old one (130 under GL 3.3)
// pulls the level down.
TEST(DeviceLimits, FeatureLevelFromTheStagesTheDriverOffers) {
    using namespace DeviceInfo;
    struct Case {
        const char* what;
        Stages stages;
        std::uint32_t level;
    };
    const Case cases[] = {
        {"no GL, no stages", {}, kFeatureLevel9_3},
        {"GL 2.1", {2, 1, 120}, kFeatureLevel9_3},
        {"GL 3.1", {3, 1, 140}, kFeatureLevel9_3},
        {"GL 3.1 with the geometry extension", {3, 1, 140, true}, kFeatureLevel10_0},
        {"GL 3.2: geometry shaders in the core", {3, 2, 150}, kFeatureLevel10_0},
        {"GL 3.3, shading language unknown", {3, 3, 0}, kFeatureLevel10_0},
        {"GL 3.3 naming an old shading language", {3, 3, 130}, kFeatureLevel9_3},
        {"GL 4.1: tessellation, no compute", {4, 1, 410}, kFeatureLevel10_0},
        {"GL 4.3: tessellation and compute", {4, 3, 430}, kFeatureLevel11_0},
        {"GL 4.5 (Mesa's llvmpipe)", {4, 5, 450}, kFeatureLevel11_0},
        {"another API with both stages", {0, 0, 0, true, true, true}, kFeatureLevel11_0},
        {"another API with tessellation only", {0, 0, 0, true, true, false}, kFeatureLevel10_0},
    };
    for (const Case& c : cases) EXPECT_EQ(FeatureLevelOf(c.stages), c.level) << c.what;
}

// Overrides nest like a stack, so the inner one has to end before the outer one.
TEST(DeviceLimits, OverrideReplacesAndRestores) {
    DeviceInfo::Record outer;
    outer.featureLevel = DeviceInfo::kFeatureLevel10_0;
    outer.vendorId = DeviceInfo::kVendorIntel;
    {
        DeviceInfo::ScopedOverride first(outer);
        {
            DeviceInfo::Record inner;
            inner.featureLevel = DeviceInfo::kFeatureLevel9_1;
            DeviceInfo::ScopedOverride second(inner);
            EXPECT_EQ(DeviceInfo::Get().featureLevel, DeviceInfo::kFeatureLevel9_1);
        }
        EXPECT_EQ(DeviceInfo::Get().featureLevel, DeviceInfo::kFeatureLevel10_0);
        // The vendor is checked as well as the level because an override swaps the whole record,
        // not single fields.
        EXPECT_EQ(DeviceInfo::Get().vendorId, DeviceInfo::kVendorIntel);
    }
    // No root here: nothing to read.
    EXPECT_EQ(DeviceInfo::Get().featureLevel, 0u);
}

}  // namespace
