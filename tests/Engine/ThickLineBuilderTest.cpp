/*
 * Checks ThickLineBuilder by feeding it lists of steps and reading back the vertex and index
 * buffers it filled. Draw turns the steps into builder calls and passes x and y of the point as
 * texture coordinates, so buffer 1 can be matched to the points as well. MakeLines supplies the
 * buffers; its first argument chooses between thick strips and a plain line list, the others set
 * the room for vertices and indices. The contents are read only once End or the destructor has
 * unlocked the buffers and set the counts.
 */
#include "Engine/ThickLineBuilder.h"
#include "tests/Engine/LineBuffers.h"
#include "tests/support/OgreFixture.h"

#include <OgreHardwareVertexBuffer.h>

#include <optional>
#include <variant>

namespace {

using line_test::ListVertex;
using line_test::MakeLines;
using line_test::ReadIndices;
using line_test::ReadVertices;
using line_test::ThickVertex;
using testing_support::OgreTest;

// A step of exactly this length is dropped too, as one of the strip cases checks.
constexpr float kMinimum = 0.001f;
// Four different bytes, so swapped channels would show.
constexpr std::uint32_t kColour = 0xFF336699u;

// Has the same shape as Add but is a type of its own, so that the variant can tell the start of a
// polyline from its continuation.
struct MoveTo {
    Ogre::Vector3 point;
};
struct Add {
    Ogre::Vector3 point;
};
using Step = std::variant<MoveTo, Add>;

// Does not call End, so each test decides when, or whether, building is finished.
void Draw(ThickLineBuilder& builder, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (const auto* move = std::get_if<MoveTo>(&step)) {
            const float t[2] = {move->point.x, move->point.y};
            // No colour is given here, yet the start point's vertices are expected to have
            // kColour: it comes with the first Add.
            builder.MoveTo(move->point, t);
        } else {
            const Ogre::Vector3& p = std::get<Add>(step).point;
            const float t[2] = {p.x, p.y};
            builder.AddPoint(p, kColour, t);
        }
    }
}

class ThickLineBuilderTest : public OgreTest {};

struct BuildCase {
    const char* name;
    std::vector<Step> steps;
    size_t vertices;
    std::vector<std::uint16_t> indices;
};

TEST_F(ThickLineBuilderTest, CountsAndStripIndices) {
    const Ogre::Vector3 o(0, 0, 0), x(1, 0, 0), xy(1, 1, 0), y(0, 1, 0);
    const std::vector<std::uint16_t> eight{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<std::uint16_t> twelve{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const BuildCase cases[] = {
        {"a polyline of one point writes nothing", {MoveTo{o}}, 0, {}},
        {"no polyline at all", {}, 0, {}},
        {"two points", {MoveTo{o}, Add{x}}, 8, eight},
        {"steps of the minimum length or less are dropped",
         {MoveTo{o}, Add{{0.001f, 0, 0}}, Add{{0.0005f, 0, 0}}, Add{x}},
         8,
         eight},
        {"three points", {MoveTo{o}, Add{x}, Add{xy}}, 12, twelve},
        {"a far MoveTo joins the strips with two indices",
         {MoveTo{o}, Add{x}, MoveTo{y}, Add{xy}},
         16,
         {0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"a MoveTo to the last point continues the strip", {MoveTo{o}, Add{x}, MoveTo{x}, Add{xy}}, 12, twelve},
    };
    // In thick mode each kept point writes four vertices, so two points give 8. The far MoveTo
    // gives 16 vertices but 18 indices: repeating 7 and 8 makes triangles without area that join
    // the two strips invisibly.
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for 64 of each is well above the largest case, 16 vertices and 18 indices, so no
        // point is refused here.
        auto lines = MakeLines(true, 64, 64);
        {
            ThickLineBuilder builder(*lines, kMinimum);
            Draw(builder, c.steps);
            builder.End();
        }
        EXPECT_EQ(line_test::OperationOf(*lines).vertexData->vertexCount, c.vertices);
        EXPECT_EQ(ReadIndices(*lines), c.indices);
    }
}

// Every vertex at a point carries +-d by corner, with the corner codes of the strip.
void ExpectPoint(const std::vector<ThickVertex>& vertices, size_t first, const Ogre::Vector3& position,
                 const Ogre::Vector3& incoming, const Ogre::Vector3& outgoing) {
    // The sign alternates because neighbouring vertices of the strip lie on opposite sides of the
    // line. u tells the first pair at a point from the second.
    const float signs[4] = {-1, 1, -1, 1};
    const float us[4] = {0, 0, 1, 1}, vs[4] = {1, 0, 1, 0};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "vertex " << first + i);
        // at() throws if fewer vertices were written than expected, where an index would read past
        // the end.
        const ThickVertex& vertex = vertices.at(first + i);
        EXPECT_EQ(vertex.position, position);
        // Multiplying by -1 turns zero components into -0, which still compares equal to 0.
        EXPECT_EQ(vertex.incoming, incoming * signs[i]);
        EXPECT_EQ(vertex.outgoing, outgoing * signs[i]);
        EXPECT_EQ(vertex.u, us[i]);
        EXPECT_EQ(vertex.v, vs[i]);
        EXPECT_EQ(vertex.colour, kColour);
    }
}

TEST_F(ThickLineBuilderTest, ThickVerticesCarryTheSegmentDirections) {
    auto lines = MakeLines(true, 64, 64);
    // The segments have different lengths, 2 and 3, so the test also shows that directions are
    // stored at full length and not normalised.
    const Ogre::Vector3 p0(0, 0, 0), p1(2, 0, 0), p2(2, 3, 0);
    {
        ThickLineBuilder builder(*lines, kMinimum);
        Draw(builder, {MoveTo{p0}, Add{p1}, Add{p2}});
        builder.End();
    }
    const auto vertices = ReadVertices<ThickVertex>(*lines);
    const Ogre::Vector3 d1 = p1 - p0, d2 = p2 - p1;
    // An end point touches only one segment, which therefore serves as both incoming and outgoing
    // direction.
    ExpectPoint(vertices, 0, p0, d1, d1);
    // The middle point learns the leaving segment when the third point comes.
    ExpectPoint(vertices, 4, p1, d1, d2);
    ExpectPoint(vertices, 8, p2, d2, d2);

    // Texture coordinates of each point in buffer 1 (the steps pass x, y).
    const auto texCoords = ReadVertices<Ogre::Vector2>(*lines, 1);
    // Vertex index divided by four gives the point: 3 belongs to p0, 5 to p1 and 11 to p2.
    EXPECT_EQ(texCoords[3], Ogre::Vector2(0, 0));
    EXPECT_EQ(texCoords[5], Ogre::Vector2(2, 0));
    EXPECT_EQ(texCoords[11], Ogre::Vector2(2, 3));
}

TEST_F(ThickLineBuilderTest, LineListWritesTwoVerticesPerSegment) {
    auto lines = MakeLines(false, 8);
    {
        ThickLineBuilder builder(*lines, kMinimum);
        // No distance test in this mode: the repeated point is a segment too.
        Draw(builder, {MoveTo{{0, 0, 0}}, Add{{1, 0, 0}}, Add{{1, 0, 0}}});
        builder.End();
    }
    // Three points make two segments with two vertices each. The middle point is written twice, as
    // the end of one segment and the start of the next.
    EXPECT_EQ(line_test::OperationOf(*lines).vertexData->vertexCount, 4u);
    const auto vertices = ReadVertices<ListVertex>(*lines);
    const Ogre::Vector3 expected[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(vertices[i].position, expected[i]) << "vertex " << i;
        EXPECT_EQ(vertices[i].colour, kColour) << "vertex " << i;
    }
    const auto texCoords = ReadVertices<Ogre::Vector2>(*lines, 1);
    EXPECT_EQ(texCoords[0], Ogre::Vector2(0, 0));
    EXPECT_EQ(texCoords[1], Ogre::Vector2(1, 0));
}

TEST_F(ThickLineBuilderTest, PointsBeyondTheBuffersAreRefusedOncePerRebuild) {
    struct FullCase {
        const char* name;
        bool thick;
        size_t vertices, indices;
        std::vector<Step> steps;
        size_t keptVertices, keptIndices;
    };
    const FullCase cases[] = {
        {"vertex buffer full", true, 8, 64, {MoveTo{{0, 0, 0}}, Add{{1, 0, 0}}, Add{{2, 0, 0}}, Add{{3, 0, 0}}}, 8, 8},
        {"index buffer full before the join",
         true,
         64,
         17,
         {MoveTo{{0, 0, 0}}, Add{{1, 0, 0}}, MoveTo{{0, 5, 0}}, Add{{1, 5, 0}}},
         8,
         8},
        {"line list full", false, 3, 0, {MoveTo{{0, 0, 0}}, Add{{1, 0, 0}}, Add{{2, 0, 0}}}, 2, 0},
    };
    // Eight vertices hold two points, so the last two Adds are refused. In the second case the
    // first strip takes 8 indices and the next needs 2 + 8 more, 18 against room for 17, so even
    // the join is left out. Three list vertices hold one segment, as a second needs four.
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = MakeLines(c.thick, c.vertices, c.indices);
        // The second round uses the same buffers with a new builder and a cleared log: the message
        // must come once again, not once per line object and not once per refused point.
        for (int rebuild = 0; rebuild < 2; ++rebuild) {
            Log().Clear();
            ThickLineBuilder builder(*lines, kMinimum);
            Draw(builder, c.steps);
            builder.End();
            EXPECT_EQ(Log().Count("line buffers are full"), 1u);
            EXPECT_EQ(line_test::OperationOf(*lines).vertexData->vertexCount, c.keptVertices);
            // A line list has no indices to read.
            if (c.thick) EXPECT_EQ(ReadIndices(*lines).size(), c.keptIndices);
        }
    }
}

TEST_F(ThickLineBuilderTest, DestructorWithoutEndUnlocksAndCounts) {
    auto lines = MakeLines(true, 16, 16);
    // A copy, but its vertexData and indexData point to the live objects, so the counts checked
    // below are those the builder sets.
    const Ogre::RenderOperation op = line_test::OperationOf(*lines);
    {
        ThickLineBuilder builder(*lines, kMinimum);
        // The constructor itself locks the buffers, before any point is added.
        EXPECT_TRUE(op.vertexData->vertexBufferBinding->getBuffer(0)->isLocked());
        EXPECT_TRUE(op.indexData->indexBuffer->isLocked());
        Draw(builder, {MoveTo{{0, 0, 0}}, Add{{1, 0, 0}}});
    }
    EXPECT_FALSE(op.vertexData->vertexBufferBinding->getBuffer(0)->isLocked());
    EXPECT_FALSE(op.vertexData->vertexBufferBinding->getBuffer(1)->isLocked());
    EXPECT_FALSE(op.indexData->indexBuffer->isLocked());
    EXPECT_EQ(op.vertexData->vertexCount, 8u);
    EXPECT_EQ(op.indexData->indexCount, 8u);

    // After End nothing more is written.
    ThickLineBuilder builder(*lines, kMinimum);
    // Ends at once, so the steps that follow must be ignored and the second End must do no harm.
    // The vertex count falls from 8 to 0 because each builder starts from empty buffers.
    builder.End();
    Draw(builder, {MoveTo{{0, 0, 0}}, Add{{1, 0, 0}}});
    builder.End();
    EXPECT_EQ(op.vertexData->vertexCount, 0u);
}

}  // namespace
