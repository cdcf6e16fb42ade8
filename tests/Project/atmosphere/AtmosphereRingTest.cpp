// The scattering shell's ring and the angle its shader bends the glow by.
#include "Project/atmosphere/AtmosphereRing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(AtmosphereRing, LayersAndSectorsStayWithinOneToAHundred) {
    struct Case {
        int layers, sectors, wantLayers, wantSectors;
    };
    for (const Case& c : {Case{0, -3, 1, 1}, Case{-3, 0, 1, 1}, Case{101, 250, 100, 100}, Case{40, 64, 40, 64}}) {
        const AtmosphereRing ring = BuildAtmosphereRing(c.layers, c.sectors, 1.05f, 100.0f);
        EXPECT_EQ(ring.layers, c.wantLayers) << c.layers;
        EXPECT_EQ(ring.sectors, c.wantSectors) << c.sectors;
        EXPECT_EQ(ring.vertices.size(), static_cast<std::size_t>(c.wantSectors * (c.wantLayers + 1)));
        EXPECT_EQ(ring.indices.size(), static_cast<std::size_t>(2 * (c.wantSectors + 1) * c.wantLayers));
    }
}

TEST(AtmosphereRing, SpansFromJustInsideTheRimToTheOuterFactor) {
    const AtmosphereRing flat = BuildAtmosphereRing(4, 8, 1.0f, 100.0f);
    EXPECT_FLOAT_EQ(flat.innerRadius, 99.0f);
    EXPECT_FLOAT_EQ(flat.outerRadius, 100.0f);

    const AtmosphereRing ring = BuildAtmosphereRing(4, 8, 1.1f, 100.0f);
    // Ring 0 is the outer edge, ring 4 the inner edge, all in the XZ plane.
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(ring.vertices[i].length(), 120.0f, 1e-3f);
        EXPECT_NEAR(ring.vertices[4 * 8 + i].length(), 99.0f, 1e-3f);
        EXPECT_FLOAT_EQ(ring.vertices[i].y, 0.0f);
    }
    EXPECT_NEAR(ring.vertices[0].x, 120.0f, 1e-3f);
    EXPECT_NEAR(ring.vertices[2].z, -120.0f, 1e-2f);  // a quarter turn about +Y
    // The strip: pairs of a ring and the next, then the closing pair.
    EXPECT_EQ(ring.indices[0], 0);
    EXPECT_EQ(ring.indices[1], 8);
    EXPECT_EQ(ring.indices[16], 0);
    EXPECT_EQ(ring.indices[17], 8);
    EXPECT_EQ(ring.indices[18], 8);
    EXPECT_EQ(ring.indices[19], 16);
}

TEST(AtmosphereRing, TheLargestRingStillFitsSixteenBitIndices) {
    const AtmosphereRing ring = BuildAtmosphereRing(100, 100, 1.05f, 6400.0f);
    EXPECT_EQ(ring.vertices.size(), 10100u);
    EXPECT_LT(*std::max_element(ring.indices.begin(), ring.indices.end()), 65536u);
    EXPECT_EQ(*std::max_element(ring.indices.begin(), ring.indices.end()), 10099u);
}

TEST(AtmosphereRing, AngleContortionOnTheSurfaceAndFarAway) {
    const Ogre::Vector3 surface = AtmosphereAngleContortion(6400.0f, 6400.0f);
    EXPECT_NEAR(surface.x, 1.0f, 1e-6f);
    EXPECT_NEAR(surface.y, 0.0f, 1e-6f);
    EXPECT_NEAR(surface.z, 1.0f, 1e-6f);
    const Ogre::Vector3 far = AtmosphereAngleContortion(6400.0f, 6.4e9f);
    EXPECT_NEAR(far.x, 0.0f, 1e-5f);
    EXPECT_NEAR(far.y, 1.0f, 1e-5f);
    EXPECT_NEAR(far.z, 0.0f, 1e-5f);
    // Inside the globe the angle stays at the surface's.
    EXPECT_NEAR(AtmosphereAngleContortion(6400.0f, 100.0f).x, 1.0f, 1e-6f);
}

}  // namespace
