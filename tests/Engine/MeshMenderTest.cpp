// The tangent-space builder on small meshes with known answers.
#include "Engine/MeshMender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Vertex = MeshMender::VertexRecord;

Vertex V(Ogre::Vector3 position, float s, float t, Ogre::Vector3 normal = Ogre::Vector3::UNIT_Z) {
    Vertex v;
    v.pos = position;
    v.normal = normal;
    v.s = s;
    v.t = t;
    return v;
}

void ExpectNear(const Ogre::Vector3& actual, const Ogre::Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5) << what;
}

struct Result {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices, mapping;
};

Result Build(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices, float creaseCosine = 0.0f) {
    Result r{std::move(vertices), std::move(indices), {}};
    MeshMender mender;
    EXPECT_TRUE(mender.BuildTangentSpace(r.vertices, r.indices, r.mapping, 0.0f, creaseCosine, creaseCosine, 1.0f));
    return r;
}

TEST(MeshMender, FlatQuadKeepsItsVertices) {
    const Result r = Build({V({0, 0, 0}, 0, 0), V({2, 0, 0}, 1, 0), V({2, 2, 0}, 1, 1), V({0, 2, 0}, 0, 1)},
                           {0, 1, 2, 0, 2, 3});
    ASSERT_EQ(r.vertices.size(), 4u);
    EXPECT_EQ(r.mapping, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(r.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    for (const Vertex& v : r.vertices) {
        ExpectNear(v.tangent, Ogre::Vector3::UNIT_X, "tangent along +s");
        ExpectNear(v.binormal, Ogre::Vector3::UNIT_Y, "binormal along +t");
        ExpectNear(v.normal, Ogre::Vector3::UNIT_Z, "normal unchanged");
    }
}

TEST(MeshMender, CubeTangentsFollowEachFacesTextureDirection) {
    // Six faces of a unit cube, four vertices each, s along `right` and t
    // along `up` of the face.
    struct Face {
        Ogre::Vector3 normal, right, up;
    };
    const std::vector<Face> faces = {
        {Ogre::Vector3::UNIT_Z, Ogre::Vector3::UNIT_X, Ogre::Vector3::UNIT_Y},
        {Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::NEGATIVE_UNIT_X, Ogre::Vector3::UNIT_Y},
        {Ogre::Vector3::UNIT_X, Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::UNIT_Y},
        {Ogre::Vector3::NEGATIVE_UNIT_X, Ogre::Vector3::UNIT_Z, Ogre::Vector3::UNIT_Y},
        {Ogre::Vector3::UNIT_Y, Ogre::Vector3::UNIT_X, Ogre::Vector3::NEGATIVE_UNIT_Z},
        {Ogre::Vector3::NEGATIVE_UNIT_Y, Ogre::Vector3::UNIT_X, Ogre::Vector3::UNIT_Z},
    };
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for (const Face& f : faces) {
        const auto base = static_cast<std::uint32_t>(vertices.size());
        const Ogre::Vector3 centre = f.normal;
        vertices.push_back(V(centre - f.right - f.up, 0, 0, f.normal));
        vertices.push_back(V(centre + f.right - f.up, 1, 0, f.normal));
        vertices.push_back(V(centre + f.right + f.up, 1, 1, f.normal));
        vertices.push_back(V(centre - f.right + f.up, 0, 1, f.normal));
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
    }
    // With a crease of 60 degrees the perpendicular faces never join: every
    // vertex, and every copy split off one (only two neighbours of a face are
    // looked at, so a corner may be claimed twice), has its face's frame.
    const Result sharp = Build(vertices, indices, 0.5f);
    ASSERT_EQ(sharp.mapping.size(), sharp.vertices.size());
    for (size_t i = 0; i < sharp.vertices.size(); ++i) {
        const Face& f = faces[sharp.mapping[i] / 4];
        SCOPED_TRACE(i);
        ExpectNear(sharp.vertices[i].tangent, f.right, "tangent");
        ExpectNear(sharp.vertices[i].binormal, f.up, "binormal");
    }

    // With the loader's crease of 90 degrees faces across a cube edge may
    // share a frame; whatever joins, every frame stays orthonormal to the
    // normal it was given, and copies keep their source vertex.
    const Result smooth = Build(vertices, indices, 0.0f);
    ASSERT_EQ(smooth.mapping.size(), smooth.vertices.size());
    for (size_t i = 0; i < smooth.vertices.size(); ++i) {
        const Vertex& v = smooth.vertices[i];
        const Vertex& from = vertices.at(smooth.mapping[i]);
        SCOPED_TRACE(i);
        ExpectNear(v.pos, from.pos, "position");
        ExpectNear(v.normal, from.normal, "normal");
        EXPECT_NEAR(v.tangent.length(), 1.0f, 1e-5);
        EXPECT_NEAR(v.binormal.length(), 1.0f, 1e-5);
        EXPECT_NEAR(v.tangent.dotProduct(v.normal), 0.0f, 1e-5);
        EXPECT_NEAR(v.binormal.dotProduct(v.normal), 0.0f, 1e-5);
    }
    for (size_t f = 0; f < indices.size(); ++f) EXPECT_EQ(smooth.mapping[smooth.indices[f]], indices[f]);
}

TEST(MeshMender, MirroredTextureSeamSplitsTheSharedVertices) {
    // Two triangles share the edge 1-2; the second one's s runs backwards.
    const Result r = Build({V({0, 0, 0}, 0, 0), V({1, 0, 0}, 1, 0), V({1, 1, 0}, 1, 1), V({2, 0, 0}, 0, 0)},
                           {0, 1, 2, 1, 3, 2});
    ASSERT_EQ(r.vertices.size(), 6u);
    ASSERT_EQ(r.mapping.size(), 6u);
    EXPECT_EQ(std::vector<std::uint32_t>(r.mapping.begin(), r.mapping.begin() + 4),
              (std::vector<std::uint32_t>{0, 1, 2, 3}));
    std::vector<std::uint32_t> split(r.mapping.begin() + 4, r.mapping.end());
    std::sort(split.begin(), split.end());
    EXPECT_EQ(split, (std::vector<std::uint32_t>{1, 2}));
    // The first face keeps its vertices; the second uses the copies.
    EXPECT_EQ(std::vector<std::uint32_t>(r.indices.begin(), r.indices.begin() + 3),
              (std::vector<std::uint32_t>{0, 1, 2}));
    for (int corner : {3, 5}) EXPECT_GE(r.indices[corner], 4u);
    EXPECT_EQ(r.indices[4], 3u);
    for (std::uint32_t i = 0; i < 6; ++i) {
        const Vertex& v = r.vertices[i];
        const Ogre::Vector3 expected = (i == 0 || i == 1 || i == 2) ? Ogre::Vector3::UNIT_X
                                                                    : Ogre::Vector3::NEGATIVE_UNIT_X;
        ExpectNear(v.tangent, expected, "tangent");
        // A copy keeps the position, normal and texture coordinates of its source.
        const Vertex& from = r.vertices[r.mapping[i]];
        ExpectNear(v.pos, from.pos, "position");
        EXPECT_EQ(v.s, from.s);
        EXPECT_EQ(v.t, from.t);
    }
}

TEST(MeshMender, UnconnectedFansAtOnePositionEachGetTheirVertex) {
    // Two triangles meeting only at the origin (no shared edge), same tangents.
    const std::vector<Vertex> shared = {V({0, 0, 0}, 0, 0), V({1, 0, 0}, 1, 0), V({1, 1, 0}, 1, 1),
                                        V({-1, 0, 0}, 1, 0), V({-1, -1, 0}, 0, 0)};
    const Result one = Build(shared, {0, 1, 2, 0, 4, 3});
    EXPECT_EQ(one.vertices.size(), 6u);  // vertex 0 is split for the second fan
    EXPECT_EQ(one.mapping.back(), 0u);

    std::vector<Vertex> separate = shared;
    separate.push_back(V({0, 0, 0}, 0, 0));  // the second fan has its own vertex there
    const Result two = Build(separate, {0, 1, 2, 5, 4, 3});
    EXPECT_EQ(two.vertices.size(), 6u);
    EXPECT_EQ(two.mapping, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(MeshMender, DegenerateFramesAreRebuilt) {
    // Texture s runs along the normal: the tangent vanishes in the plane and
    // is rebuilt from the binormal, T = B x N.
    const Ogre::Vector3 n = Ogre::Vector3::UNIT_Z;
    const Result along = Build({V({0, 0, 0}, 0, 0, n), V({0, 0, 1}, 1, 0, n), V({0, 1, 0}, 0, 1, n)}, {0, 1, 2});
    for (const Vertex& v : along.vertices) {
        ExpectNear(v.binormal, Ogre::Vector3::UNIT_Y, "binormal");
        ExpectNear(v.tangent, Ogre::Vector3::UNIT_Y.crossProduct(n), "tangent from binormal");
    }

    // Texture coordinates without area: no division by zero, finite frames.
    const Result flat = Build({V({0, 0, 0}, 0.5f, 0.5f), V({1, 0, 0}, 0.5f, 0.5f), V({0, 1, 0}, 0.5f, 0.5f),
                               V({1, 1, 0}, 1, 1), V({2, 1, 0}, 2, 1), V({1, 2, 0}, 1, 2)},
                              {0, 1, 2, 3, 4, 5});
    ASSERT_EQ(flat.vertices.size(), 6u);
    for (const Vertex& v : flat.vertices) {
        for (float c : {v.tangent.x, v.tangent.y, v.tangent.z, v.binormal.x, v.binormal.y, v.binormal.z})
            EXPECT_TRUE(std::isfinite(c));
        EXPECT_NEAR(v.tangent.dotProduct(v.normal), 0.0f, 1e-5);
        EXPECT_GT(v.tangent.length(), 0.5f);
    }
    ExpectNear(flat.vertices[3].tangent, Ogre::Vector3::UNIT_X, "a good face beside it is unaffected");
}

TEST(MeshMender, NegativeZeroIsTheSamePosition) {
    EXPECT_EQ(MeshMender::KeyOf({-0.0f, 1, 2}), MeshMender::KeyOf({0.0f, 1, 2}));
    EXPECT_NE(MeshMender::KeyOf({1e-30f, 1, 2}), MeshMender::KeyOf({0.0f, 1, 2}));
}

}  // namespace
